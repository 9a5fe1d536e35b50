// The Schedules Listing, the Schedules Setup dialog and the settings pages of its schedule types.
// The listing shows every schedule by its time of day, adds, updates, deletes and submits them,
// and switches scheduling on and off; the Setup dialog edits one schedule with the page of its
// type. Their checks, texts and table work are those of jobs/ScheduleSetup.h and
// jobs/SchedulePages.h; these windows only show them.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/SystemRecords.h"
#include "prices/DialogCheck.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QMdiArea;
class QGroupBox;
class QRadioButton;
class QTimeEdit;

namespace mv {

// A type page: builds the settings text of its schedule type when the Setup dialog's OK asks.
class SchedulePage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  // The page's checks and, when they pass, its settings text, for the schedule of this ident.
  virtual DialogCheck BuildSettings(int32_t scheduleIdent, std::string* settings) = 0;
  // Puts the focus on the control of this dialog number.
  void FocusField(int field);

 protected:
  std::map<int, QWidget*> fields_;
};

// The page of a schedule type, filled from `record` when it is of that type; null for the types
// that have no settings.
SchedulePage* CreateSchedulePage(int32_t type, const Schedule* record, QWidget* parent);

class ScheduleSetupDialog : public QDialog {
  Q_OBJECT
 public:
  // `record` is the schedule to update (null adds one); `listing` the schedules listed.
  ScheduleSetupDialog(QWidget* parent, const Schedule* record, std::vector<Schedule> listing);

  QLineEdit* nameEdit = nullptr;
  QTimeEdit* timeEdit = nullptr;
  QCheckBox* dayBoxes[7] = {};  // Monday to Sunday, the bits 0x01 to 0x40
  QCheckBox* disableBox = nullptr;
  QComboBox* typeCombo = nullptr;
  SchedulePage* page = nullptr;
  // The row as OK saved it.
  Schedule saved{};

  void accept() override;

 private:
  void ShowTypePage();

  const Schedule* record_;
  Schedule recordCopy_{};
  std::vector<Schedule> listing_;
  QWidget* pageArea_ = nullptr;
};

class SchedulesListingDialog : public QDialog {
  Q_OBJECT
 public:
  // Submit shows the Processor window in `mdi` when one is given.
  SchedulesListingDialog(QWidget* parent, QMdiArea* mdi = nullptr);

  QRadioButton* enabledRadio = nullptr;
  QRadioButton* disabledRadio = nullptr;
  QListWidget* list = nullptr;

  void Add();
  void Update();
  void Delete();
  void Submit();
  // Closing applies the scheduling choice (start, restart or stop the scheduler).
  void done(int result) override;
  const std::vector<Schedule>& Rows() const { return rows_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Fill(int select);
  // The selected row; -1, after saying so, when none is.
  int SelectedRow();
  int InsertRow(const Schedule& row);

  QMdiArea* mdi_;
  QGroupBox* iconBox_ = nullptr;
  std::vector<Schedule> rows_;  // in the list's order
};

}  // namespace mv
