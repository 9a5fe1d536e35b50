// The Filter Import Sectors dialog: a check list of every sector the chosen source offers.
// Unchecked sectors are stored as the source's exclusions when OK is pressed, and every later
// sector import of that source leaves them out.
#pragma once

#include <QDialog>
#include <vector>

#include "import/SectorImportFilters.h"

class QListWidget;

namespace mv {

class SectorFilterDialog : public QDialog {
  Q_OBJECT
 public:
  SectorFilterDialog(const SectorFilterRequest& request, QWidget* parent);

  // The items as the list shows them (sorted without regard to case), with their checks.
  std::vector<SectorFilterItem> Items() const;
  // "Check" and "Uncheck": the selected items; "Check All" and "&Uncheck All": every item.
  void SetSelectedChecks(bool checked);
  void SetAllChecks(bool checked);
  // OK: stores the unchecked items as the source's exclusions, then closes.
  void accept() override;

  QListWidget* list = nullptr;

 private:
  int32_t source_;
};

// Runs the dialog modally for the request. 1 when OK stored the filters, 0 on Cancel.
int RunSectorFilterDialog(QWidget* owner, const SectorFilterRequest& request);

// Makes the scheduler's Import Sectors page open this dialog from its "&Filter..." button.
void InstallSectorFilterDialog();

}  // namespace mv
