// The Strategies Listing (the user's strategies with Add, Update, Copy, Rename and Delete) and
// the Rename Strategy dialog. The checks and table work are those of setups/Strategies.h; these
// windows only show them.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/SystemRecords.h"
#include "prices/DialogCheck.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace mv {

class StrategiesListingDialog : public QDialog {
  Q_OBJECT
 public:
  explicit StrategiesListingDialog(QWidget* parent);

  QListWidget* list = nullptr;
  QCheckBox* showHidden = nullptr;
  QPushButton* addButton = nullptr;
  QPushButton* updateButton = nullptr;
  QPushButton* copyButton = nullptr;

  // Refills the list from table str.
  void Reload();
  // Open the Strategy Setup dialog: a new strategy, the selected one, or a copy of it.
  void Add();
  void Update();
  void Copy();
  void Rename();
  void Delete();
  // The record copy of a list row (null for no row).
  const StrategySetup* RowRecord(int row) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The record copies of the rows; each list row holds the index of its copy.
  std::vector<std::unique_ptr<StrategySetup>> rows_;
  QGroupBox* iconBox_ = nullptr;
  // The selected row, or -1 after the "No Items" box.
  int SelectedRow();
  // Opens the Strategy Setup dialog; a strategy stored as new gets a row of its own.
  void OpenSetup(StrategySetup* setup, bool copy);
  // Inserts a row for the record copy at the place its name sorts into and selects it.
  void InsertRow(const QString& name, int recordIndex);
};

// The rename dialog of a setup listing: the current name (disabled) and the new name; OK hands
// the new name to the listing's rename function and shows its refusal.
class RenameSetupDialog : public QDialog {
  Q_OBJECT
 public:
  // Renames to the typed name: on success `*stored` is the name stored and `*renamed` whether
  // anything changed.
  using Renamer = std::function<DialogCheck(const std::string& newName, std::string* stored, bool* renamed)>;
  RenameSetupDialog(QWidget* parent, const char* title, const char* objectName, const std::string& currentName,
                    size_t maxLength, int helpTopic, Renamer renamer);

  QLineEdit* newName = nullptr;
  // The stored name after a rename; empty when nothing changed.
  std::string renamedTo;

  void accept() override;

 private:
  Renamer renamer_;
};

class RenameStrategyDialog : public RenameSetupDialog {
  Q_OBJECT
 public:
  RenameStrategyDialog(QWidget* parent, const std::string& currentName);
};

}  // namespace mv
