/*
 * Shows the groups of one kind in a listing and edits one group's name in a setup dialog. Each
 * listing row holds the group's name as text and its ident under Qt::UserRole, and Rows reads them
 * back for the setup dialog's name check. Add and Rename open the setup dialog, which changes the
 * listing itself when it is accepted. It removes a renamed row and inserts the saved row at its
 * sorted place. Delete asks first, deletes through DeleteGroup and removes the row only when that
 * passes.
 */
#include "setups/ui/GroupDialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/DpiScale.h"
#include "core/HelpTopic.h"
#include "core/ui/DialogHelpers.h"
#include "prices/ui/DialogBoxes.h"
#include "setups/ui/ListingWidgets.h"

namespace mv {
namespace {

// Every kind other than Strategy uses the trading-rule help topic.
int HelpTopicOf(GroupKind kind) {
  return kind == GroupKind::Strategy ? kStrategyGroupsHelp : kTradingRuleGroupsHelp;
}

// A refusal of the table work (caption "Error") shows a warning, a refused entry information.
void ShowRefusal(QWidget* owner, const DialogCheck& check) {
  ShowCheck(owner, check, MB_OK | (check.title == "Error" ? MB_ICONWARNING : MB_ICONINFORMATION));
}

}  // namespace

// ---- The listing ----

GroupsListingDialog::GroupsListingDialog(QWidget* parent, GroupKind kind) : QDialog(parent), kind_(kind) {
  const bool strategy = kind == GroupKind::Strategy;
  setWindowTitle(strategy ? "Strategy Groups Listing" : "Trading Rule Groups Listing");
  setObjectName(strategy ? "strategy-groups" : "trading-rule-groups");
  list = NewListingList(this);
  // A double click renames the selected row, through the same path as the Rename button.
  connect(list, &QListWidget::itemDoubleClicked, this, &GroupsListingDialog::Rename);

  auto* column = new QVBoxLayout;
  connect(NamedButton("&Add", "addButton", this, column), &QPushButton::clicked, this,
          &GroupsListingDialog::Add);
  connect(NamedButton("&Rename", "renameButton", this, column), &QPushButton::clicked, this,
          &GroupsListingDialog::Rename);
  connect(NamedButton("&Delete", "deleteButton", this, column), &QPushButton::clicked, this,
          &GroupsListingDialog::Delete);
  AddHelpAndClose(this, column, HelpTopicOf(kind_));
  column->addStretch();

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list, 1);
  layout->addLayout(column);
  resize(ScaleForDpiX(380), ScaleForDpiY(300));

  // Rows are shown in the order ListGroups returns them. InsertRow's scan finds the sorted place
  // only if the list is already in that order.
  for (const GroupRow& row : ListGroups(kind)) {
    auto* item = new QListWidgetItem(QString::fromStdString(row.name), list);
    item->setData(Qt::UserRole, row.ident);
  }
}

// The rows are rebuilt from the list on every call, so they include any rows added or renamed
// during this session.
std::vector<GroupRow> GroupsListingDialog::Rows() const {
  std::vector<GroupRow> rows;
  for (int i = 0; i < list->count(); ++i) {
    rows.push_back({list->item(i)->text().toStdString(), list->item(i)->data(Qt::UserRole).toInt()});
  }
  return rows;
}

void GroupsListingDialog::InsertRow(const GroupRow& row) {
  const QString name = QString::fromStdString(row.name);
  int at = 0;
  while (at < list->count() && QString::compare(list->item(at)->text(), name, Qt::CaseInsensitive) < 0) ++at;
  auto* item = new QListWidgetItem(name);
  item->setData(Qt::UserRole, row.ident);
  list->insertItem(at, item);
  list->setCurrentRow(at);
}

int GroupsListingDialog::SelectedRow() { return SelectedRowOrNoItems(this, list); }

// Adding passes -1. The setup dialog inserts the row itself on accept, so nothing follows the
// exec.
void GroupsListingDialog::Add() { GroupSetupDialog(this, -1).exec(); }

void GroupsListingDialog::Rename() {
  const int row = SelectedRow();
  if (row >= 0) GroupSetupDialog(this, row).exec();
}

void GroupsListingDialog::Delete() {
  const int row = SelectedRow();
  if (row < 0) return;
  // The name and ident are read before the question, so the deletion works on the row that was
  // selected when Delete ran.
  const GroupRow group{list->item(row)->text().toStdString(), list->item(row)->data(Qt::UserRole).toInt()};
  const std::string question = DeleteGroupQuestion(kind_, this, group.ident);
  // Only Yes goes on; No and Cancel both leave the group in place.
  if (ShowMessageBox(this, question, "Confirm Delete", MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) return;
  const DialogCheck check = DeleteGroup(kind_, this, group);
  if (!check.Passed()) {
    ShowRefusal(this, check);
    return;
  }
  // The row is removed only after DeleteGroup has passed.
  delete list->takeItem(row);
  ListSelectClamped(list, row);
}

// ---- The setup dialog ----

GroupSetupDialog::GroupSetupDialog(GroupsListingDialog* listing, int row)
    : QDialog(listing), listing_(listing), row_(row) {
  const bool strategy = listing->Kind() == GroupKind::Strategy;
  setWindowTitle(strategy ? "Strategy Group Setup" : "Trading Rule Groups Setup");
  setObjectName(strategy ? "strategy-group-setup" : "trading-rule-group-setup");
  name = new QLineEdit(this);
  name->setObjectName("c1017");
  name->setMaxLength(static_cast<int>(kGroupNameLength));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(strategy ? "Strategy Group Name" : "Trading Rule Group Name", this));
  layout->addWidget(name);
  auto* buttons = OkCancelButtons(this);
  auto* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
  help->setObjectName("helpButton");
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, HelpTopicOf(listing_->Kind())); });
  layout->addWidget(buttons);
  setMinimumWidth(ScaleForDpiX(320));
  // When renaming, the current name is shown and Cancel takes the focus. When adding, the empty
  // name field takes it.
  if (row >= 0) {
    name->setText(listing->list->item(row)->text());
    buttons->button(QDialogButtonBox::Cancel)->setFocus();
  } else {
    name->setFocus();
  }
}

void GroupSetupDialog::accept() {
  const std::string text = name->text().toStdString();
  // self is the ident of the group being renamed, so the check and the save can tell the group
  // apart from the others. It is empty when adding.
  const std::optional<int32_t> self =
      row_ >= 0 ? std::optional<int32_t>(listing_->list->item(row_)->data(Qt::UserRole).toInt())
                : std::nullopt;
  DialogCheck check = CheckGroupName(listing_->Kind(), text, listing_->Rows(), self);
  int32_t ident = 0;
  // The save runs only when the name check passed. Whichever check fails is shown, the name keeps
  // the focus and the dialog stays open.
  if (check.Passed()) check = SaveGroup(listing_->Kind(), this, text, self, &ident);
  if (!check.Passed()) {
    ShowRefusal(this, check);
    name->setFocus();
    return;
  }
  // On a rename the old row is removed first, so InsertRow places the new name at its sorted spot
  // without the stale row.
  if (row_ >= 0) delete listing_->list->takeItem(row_);
  listing_->InsertRow({text, ident});
  QDialog::accept();
}

}  // namespace mv
