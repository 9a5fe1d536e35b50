// The Strategy Groups Listing and the Trading Rule Groups Listing (one window for both kinds,
// with Add, Rename and Delete) and the setup dialog that adds or renames a group. The checks and
// table work are those of setups/Groups.h; these windows only show them.
#pragma once

#include <QDialog>
#include <vector>

#include "setups/Groups.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace mv {

class GroupsListingDialog : public QDialog {
  Q_OBJECT
 public:
  GroupsListingDialog(QWidget* parent, GroupKind kind);

  QListWidget* list = nullptr;

  GroupKind Kind() const { return kind_; }
  // The rows as the list holds them (name and ident).
  std::vector<GroupRow> Rows() const;
  // Puts a row at the place its name sorts into and selects it.
  void InsertRow(const GroupRow& row);
  void Add();
  void Rename();
  void Delete();

 private:
  GroupKind kind_;
  // The selected row, or -1 after the "No Items" box.
  int SelectedRow();
};

class GroupSetupDialog : public QDialog {
  Q_OBJECT
 public:
  // `row` is the listing's row to rename, or -1 to add a group.
  GroupSetupDialog(GroupsListingDialog* listing, int row);

  QLineEdit* name = nullptr;

  void accept() override;

 private:
  GroupsListingDialog* listing_;
  int row_;
};

}  // namespace mv
