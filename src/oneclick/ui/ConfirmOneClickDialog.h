// "Confirm OneClick Settings" (object name "confirm-oneclick"), shown once per setup before its
// first run to confirm the evaluation period and the sectors, and ConfirmOneClickRun, which the
// run dialogs call before they queue a OneClick setup. The logic is oneclick/OneClickConfirm.h.
#pragma once

#include <QDialog>
#include <cstdint>

class QListWidget;
class QPushButton;
class QRadioButton;

namespace mv {

class DateEdit;

class ConfirmOneClickDialog : public QDialog {
  Q_OBJECT
 public:
  ConfirmOneClickDialog(QWidget* owner, int32_t setupIdent);

  // 1 when the setup could not be read: the dialog is not shown and counts as confirmed.
  bool Unreadable() const { return unreadable_; }

  DateEdit* start = nullptr;  // 1200
  DateEdit* end = nullptr;    // 1217
  QRadioButton* anySectors = nullptr;       // 1646
  QRadioButton* selectedSectors = nullptr;  // 1647
  QListWidget* sectors = nullptr;           // 1612
  QPushButton* checkAll = nullptr;          // 1264
  QPushButton* uncheckAll = nullptr;        // 1265

  void accept() override;

 private:
  void EnableSectors();

  int32_t ident_;
  bool unreadable_ = false;
};

// 0 when the setup's run may be queued, 1 when it must not: the "Confirm Continued Run" question
// (anything but Yes stops; Yes sets the idle seconds back to 0), then, until the user has once
// pressed its OK, the Confirm OneClick Settings dialog (Cancel stops).
int ConfirmOneClickRun(QWidget* owner, int32_t setupIdent);

}  // namespace mv
