// The OneClick Setups Listing (object name "oneclick-setups": every OneClick setup with Add,
// Update, Copy, Rename, Delete and Clear Results) and the Rename OneClick dialog. The table work
// is that of oneclick/OneClickListing.h; the setup dialog is OneClickSetupDialog.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "db/SignalRecords.h"
#include "setups/ui/StrategyDialogs.h"

class QGroupBox;
class QLineEdit;
class QListWidget;

namespace mv {

class OneClickListingDialog : public QDialog {
  Q_OBJECT
 public:
  explicit OneClickListingDialog(QWidget* parent);

  QListWidget* list = nullptr;

  void Add();
  void Update();
  void Copy();
  void Rename();
  void Delete();
  void ClearResults();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The selected row's setup copy, or null after the "No Items" box.
  OneClickSetup* Selected(int* row = nullptr);
  // Opens the setup dialog on the record (null adds); a new setup joins the list, selected.
  void OpenSetup(const OneClickSetup* record, OneClickSetup* edited);
  void InsertRow(size_t recordIndex);

  QGroupBox* iconBox_ = nullptr;
  std::vector<std::unique_ptr<OneClickSetup>> rows_;  // the rows' copies, by item data
};

class RenameOneClickDialog : public RenameSetupDialog {
  Q_OBJECT
 public:
  RenameOneClickDialog(QWidget* parent, const std::string& currentName);
};

}  // namespace mv
