// The installation dialogs: "Select Morvelandium Data Folder" (575), which chooses the
// installation to open before any database is open, and its two children "Create Data Folder"
// (576) and "Rename Data Folder" (578). Every decision is taken by the rules of
// shell/Installations.h; these windows show the lists and the messages.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace mv {

class SelectDataFolderDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SelectDataFolderDialog(QWidget* parent = nullptr);

  QListWidget* List() const { return list_; }
  // The names of the list, in its order.
  std::vector<std::string> Names() const;
  // The selected name; empty when none is selected.
  std::string SelectedName() const;
  // Adds a name (sorted in) and selects it.
  void AddAndSelect(const std::string& name, bool isDefault);

  void OnSelect();
  void OnNew();
  void OnRename();
  void OnRemove();
  void OnSetDefault();

 private:
  void Fill();

  std::string base_;
  QListWidget* list_;
};

class CreateDataFolderDialog : public QDialog {
  Q_OBJECT

 public:
  CreateDataFolderDialog(SelectDataFolderDialog* parent, std::vector<std::string> names);

  // The created installation's name (valid after OK).
  const std::string& CreatedName() const { return created_; }
  void accept() override;

 private:
  void ApplyMode(int mode);
  int Mode() const;

  std::string base_;
  std::vector<std::string> names_;
  std::string created_;
  QLineEdit* name_;
  QRadioButton* modes_[4];
  QComboBox* existing_;
  QLineEdit* movePath_;
  QLineEdit* copyPath_;
  QPushButton* browseMove_;
  QPushButton* browseCopy_;
  QPushButton* cancel_;
};

class RenameDataFolderDialog : public QDialog {
  Q_OBJECT

 public:
  RenameDataFolderDialog(QWidget* parent, std::string oldName, std::vector<std::string> names);

  const std::string& NewName() const { return newName_; }
  void accept() override;

 private:
  std::string base_;
  std::string oldName_;
  std::vector<std::string> names_;
  std::string newName_;
  QLineEdit* edit_;
};

// Runs dialog 575 (modal, no owner); 1 with the chosen name in InstallationName, 2 when
// cancelled.
int RunSelectDataFolderDialog();

}  // namespace mv
