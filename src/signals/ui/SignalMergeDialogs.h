// "Merge Signal Setups" and "Create Multi-System", opened by the Signals Listing. What they check
// and write is signals/SignalSetupMerge.h.
#pragma once

#include <QDialog>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace mv {

constexpr int kMergeSignalSetupsHelp = 10567;
constexpr int kCreateSignalMultiSystemHelp = 10338;

// Object name "merge-signal-setups". `selected` is the listing's selected setup (0: none), the
// first choice of "Merge This Signal Setup:".
class MergeSignalSetupsDialog : public QDialog {
  Q_OBJECT

 public:
  MergeSignalSetupsDialog(QWidget* parent, int32_t selected);

  QComboBox* source;
  QComboBox* target;
  QCheckBox* deleteMerged;

  void accept() override;
};

// Object name "create-signal-multi-system", for the listing's selected setup.
class CreateSignalMultiSystemDialog : public QDialog {
  Q_OBJECT

 public:
  CreateSignalMultiSystemDialog(QWidget* parent, int32_t setupIdent);

  QLineEdit* name;
  QCheckBox* hidden;
  int32_t created = 0;  // the new Multi-System's ident after OK

  void accept() override;

 private:
  int32_t setup_;
};

}  // namespace mv
