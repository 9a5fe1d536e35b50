// Import Database (File menu): the file chosen and unpacked, then the Import Database dialog
// with what the file holds per kind (three-state boxes: all, some through the Import Filtering
// list, none), Keep or Replace Existing Items, and OK that runs the import.
#pragma once

#include <QDialog>
#include <array>
#include <string>

#include "exchange/ImportDatabase.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace mv {

class ImportDatabaseDialog : public QDialog {
  Q_OBJECT
 public:
  // `recordFile` is the unpacked record file of the export file `exportPath`.
  ImportDatabaseDialog(QWidget* parent, const std::string& exportPath, const std::string& recordFile,
                       const std::string& workFolder);
  // True when the record file's header was refused (the dialog is then of no use).
  bool Refused() const { return refused_; }

  // The label of a kind's box from its item table and its state.
  void UpdateLabel(size_t index);
  // The Import Filtering list of a kind, then the box's label.
  void OpenFilter(size_t index);
  // "Check All" / "&Uncheck All".
  void CheckAll(bool checked);
  std::array<ImportBox, 12> BoxStates() const;
  // OK: runs the import; stays open when nothing is selected.
  void accept() override;

  ImportContext context;
  std::array<QCheckBox*, 12> boxes{};
  std::array<QPushButton*, 12> filters{};
  QRadioButton* keepButton = nullptr;
  QRadioButton* replaceButton = nullptr;
  QLabel* originText = nullptr;
  QLabel* dateText = nullptr;
  QLabel* timeText = nullptr;

 private:
  QGroupBox* BuildInformationBox();
  QGroupBox* BuildItemsBox();
  bool ShowHeader();
  std::string recordFile_;
  bool refused_ = false;
};

// The Import Filtering list of one kind: its items, each marked or not; double-click toggles.
class ImportFilterDialog : public QDialog {
  Q_OBJECT
 public:
  ImportFilterDialog(QWidget* parent, ImportContext& context, int32_t kind);
  void SetAllMarks(bool marked);
  // OK: the item flags from the marks.
  void accept() override;
  // The state the kind's box takes after OK.
  ImportBox Result() const { return result_; }

  QListWidget* list = nullptr;

 private:
  ImportContext& context_;
  int32_t kind_;
  ImportBox result_ = ImportBox::Unchecked;
};

// The whole command: setting 97, the file dialog, unpacking into tempimp/, the dialog, and the
// folder removed afterwards.
void ImportDatabaseCommand(QWidget* owner);
// The command after the choice of file (the picture tool starts here).
void ImportDatabaseFile(QWidget* owner, const std::string& exportPath);
// Makes File > Import Database run the command.
void InstallImportDatabase();

}  // namespace mv
