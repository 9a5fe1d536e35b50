/*
 * Builds the Strategies Listing window and the rename dialog it opens. Reload fills rows_ with
 * record copies from ListStrategies, and each list item keeps the index of its copy under
 * Qt::UserRole. Because of that index, rows can be re-sorted or reinserted by name without keeping
 * list order and rows_ in step. Add, Update and Copy all go through OpenSetup, which either writes
 * the saved record back into the selected copy or appends a new copy with a sorted row. Rename and
 * Delete hand the name to the Strategies functions and then patch only the affected row.
 */
#include "setups/ui/StrategyDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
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
#include "setups/Strategies.h"
#include "setups/ui/ListingWidgets.h"
#include "setups/ui/StrategySetupDialog.h"

namespace mv {
namespace {

constexpr int kListingIcon = 373;

// QString::fromStdString reads the bytes as UTF-8.
QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// ---- Strategies Listing ----

StrategiesListingDialog::StrategiesListingDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Strategies Listing");
  setObjectName("strategies");
  list = NewListingList(this);

  auto* column = new QVBoxLayout;
  addButton = NamedButton("&Add", "addButton", this, column);
  updateButton = NamedButton("&Update", "updateButton", this, column);
  copyButton = NamedButton("&Copy", "copyButton", this, column);
  connect(addButton, &QPushButton::clicked, this, &StrategiesListingDialog::Add);
  connect(updateButton, &QPushButton::clicked, this, &StrategiesListingDialog::Update);
  connect(copyButton, &QPushButton::clicked, this, &StrategiesListingDialog::Copy);
  // A double-click runs the same path as the Update button, which acts on the selected row rather
  // than the clicked item.
  connect(list, &QListWidget::itemDoubleClicked, this, &StrategiesListingDialog::Update);
  connect(NamedButton("&Rename", "renameButton", this, column), &QPushButton::clicked, this,
          &StrategiesListingDialog::Rename);
  connect(NamedButton("&Delete", "deleteButton", this, column), &QPushButton::clicked, this,
          &StrategiesListingDialog::Delete);
  AddHelpAndClose(this, column, kStrategiesListingHelp);
  showHidden = new QCheckBox("Show Hidden", this);
  showHidden->setObjectName("c1190");
  // Toggling the box rebuilds rows_ and every stored index from scratch.
  connect(showHidden, &QCheckBox::toggled, this, &StrategiesListingDialog::Reload);
  column->addStretch();
  column->addWidget(showHidden);
  // The box is kept so paintEvent knows where to draw the icon.
  iconBox_ = AddIconBox(this, column);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list, 1);
  layout->addLayout(column);
  resize(ScaleForDpiX(420), ScaleForDpiY(340));
  // Runs last because Reload reads showHidden, which must exist by then.
  Reload();
}

void StrategiesListingDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // Drawn after the base paint so the icon lands on top of the dialog background.
  PaintDialogIcon(this, iconBox_, kListingIcon);
}

void StrategiesListingDialog::Reload() {
  // The list is cleared before rows_ is replaced, so no item is left holding an index into the old
  // vector.
  list->clear();
  // Assigning rows_ destroys the previous copies, so any pointer from RowRecord stays valid only
  // until the next Reload.
  rows_ = ListStrategies(showHidden->isChecked());
  for (size_t i = 0; i < rows_.size(); ++i) {
    auto* item = new QListWidgetItem(Text(rows_[i]->name), list);
    // At this point the stored index equals the row, in the order ListStrategies returned; later
    // inserts break that equality, which is why lookups go through the stored index.
    item->setData(Qt::UserRole, static_cast<int>(i));
  }
}

const StrategySetup* StrategiesListingDialog::RowRecord(int row) const {
  const QListWidgetItem* item = list->item(row);
  // An out-of-range row gets a null item from the list, so this returns null instead of indexing
  // rows_.
  return item ? rows_[static_cast<size_t>(item->data(Qt::UserRole).toInt())].get() : nullptr;
}

// Every caller returns at once on a negative result.
int StrategiesListingDialog::SelectedRow() { return SelectedRowOrNoItems(this, list); }

void StrategiesListingDialog::Rename() {
  const int row = SelectedRow();
  if (row < 0) return;
  StrategySetup* record = rows_[static_cast<size_t>(list->item(row)->data(Qt::UserRole).toInt())].get();
  RenameStrategyDialog dialog(this, record->name);
  // A cancelled dialog, or an empty renamedTo (nothing changed), leaves the row and record as they
  // are.
  if (dialog.exec() != QDialog::Accepted || dialog.renamedTo.empty()) return;
  // snprintf copies into the fixed-size name buffer, cutting the name at sizeof - 1 characters and
  // always ending it with a terminator.
  std::snprintf(record->name, sizeof record->name, "%s", dialog.renamedTo.c_str());
  // The row moves to the place its new name sorts into.
  const int recordIndex = list->item(row)->data(Qt::UserRole).toInt();
  // The item is removed and freed, but its rows_ entry stays and its index is reused for the
  // reinserted row.
  delete list->takeItem(row);
  InsertRow(Text(record->name), recordIndex);
}

void StrategiesListingDialog::InsertRow(const QString& name, int recordIndex) {
  int at = 0;
  while (at < list->count() && QString::compare(list->item(at)->text(), name, Qt::CaseInsensitive) < 0) ++at;
  auto* item = new QListWidgetItem(name);
  item->setData(Qt::UserRole, recordIndex);
  list->insertItem(at, item);
  // The moved or added row becomes the current row.
  list->setCurrentRow(at);
}

// A null setup opens the dialog for a brand-new strategy.
void StrategiesListingDialog::Add() { OpenSetup(nullptr, false); }

void StrategiesListingDialog::Update() {
  const int row = SelectedRow();
  if (row < 0) return;
  OpenSetup(rows_[static_cast<size_t>(list->item(row)->data(Qt::UserRole).toInt())].get(), false);
}

void StrategiesListingDialog::Copy() {
  const int row = SelectedRow();
  if (row < 0) return;
  // With copy set, the dialog treats the record as new, so SavedNew is true and a separate row is
  // added.
  OpenSetup(rows_[static_cast<size_t>(list->item(row)->data(Qt::UserRole).toInt())].get(), true);
}

void StrategiesListingDialog::OpenSetup(StrategySetup* setup, bool copy) {
  StrategySetupDialog dialog(this, setup, copy);
  if (dialog.exec() != QDialog::Accepted) return;
  // SavedNew is false only when a non-null setup was opened without copy, so setup can be
  // dereferenced here.
  if (!dialog.SavedNew()) {
    // The edited row's record copy takes what was stored.
    *setup = dialog.Saved();
    return;
  }
  // The new copy's index is size - 1 right after the push, and that is what its row stores.
  rows_.push_back(std::make_unique<StrategySetup>(dialog.Saved()));
  InsertRow(Text(rows_.back()->name), static_cast<int>(rows_.size() - 1));
}

void StrategiesListingDialog::Delete() {
  const int row = SelectedRow();
  if (row < 0) return;
  // The row text is the record's name, which DeleteStrategy is looked up by.
  const std::string name = list->item(row)->text().toStdString();
  bool deleted = false;
  DialogCheck check;
  {
    // Only Yes counts as consent; No and Cancel both decline.
    const auto confirm = [this] {
      return ShowMessageBox(this,
                            "Any results created with the selected Strategy will be deleted from ALL Results "
                            "Databases.  Are you sure you want to delete the selected Strategy?",
                            "Confirm Results Delete", MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES;
    };
    // Declared inside the block so the wait cursor, created only after consent, lasts through
    // DeleteStrategy and is gone before any message box below.
    std::unique_ptr<WaitCursor> wait;
    // DeleteStrategy calls the callback to ask for consent and reports through deleted whether
    // anything was removed.
    check = DeleteStrategy(
        this, name,
        [&] {
          if (!confirm()) return false;
          wait = std::make_unique<WaitCursor>();
          return true;
        },
        &deleted);
  }
  if (!check.Passed()) {
    ShowMessageBox(this, check.text, check.title, MB_OK | StrategyRefusalIcon(check));
    return;
  }
  // A passed check with deleted still false leaves the list untouched.
  if (!deleted) return;
  // Only the list item goes; the rows_ entry is kept so the indices stored in the other rows stay
  // valid.
  delete list->takeItem(row);
  ListSelectClamped(list, row);
}

// ---- Rename ----

RenameSetupDialog::RenameSetupDialog(QWidget* parent, const char* title, const char* objectName,
                                     const std::string& currentName, size_t maxLength, int helpTopic, Renamer renamer)
    : QDialog(parent), renamer_(std::move(renamer)) {
  // The title and object name arrive as const char* and are read as Latin-1.
  setWindowTitle(QString::fromLatin1(title));
  setObjectName(QString::fromLatin1(objectName));
  auto* currentEdit = new QLineEdit(Text(currentName), this);
  currentEdit->setObjectName("c1244");
  // The current name is shown disabled, for reference only.
  currentEdit->setEnabled(false);
  newName = new QLineEdit(this);
  newName->setObjectName("c1245");
  // The limit stops typing past maxLength characters; the renamer still makes the final check.
  newName->setMaxLength(static_cast<int>(maxLength));
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Current Name:", this), 0, 0);
  grid->addWidget(currentEdit, 0, 1);
  grid->addWidget(new QLabel("New Name:", this), 1, 0);
  grid->addWidget(newName, 1, 1);
  auto* buttons = OkCancelButtons(this);
  auto* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
  help->setObjectName("helpButton");
  // helpTopic is captured by value, so the button keeps working after the constructor returns.
  connect(help, &QPushButton::clicked, this, [this, helpTopic] { ShowHelpTopic(this, helpTopic); });
  grid->addWidget(buttons, 2, 0, 1, 2);
  grid->setColumnMinimumWidth(1, ScaleForDpiX(260));
  newName->setFocus();
}

void RenameSetupDialog::accept() {
  bool renamed = false;
  std::string stored;
  // The renamer writes stored and renamed only on success, which is why both start with defaults
  // here.
  const DialogCheck check = renamer_(newName->text().toStdString(), &stored, &renamed);
  // On refusal the dialog stays open with focus back in the field, so the user can retype.
  if (!check.Passed()) {
    ShowMessageBox(this, check.text, check.title, MB_OK | StrategyRefusalIcon(check));
    newName->setFocus();
    return;
  }
  // A success with renamed false leaves renamedTo empty, which Rename reads as "nothing changed".
  renamedTo = renamed ? stored : std::string();
  QDialog::accept();
}

RenameStrategyDialog::RenameStrategyDialog(QWidget* parent, const std::string& currentName)
    : RenameSetupDialog(parent, "Rename Strategy", "renameStrategy", currentName, kStrategyNameLength,
                        kRenameStrategyHelp, [parent, currentName](const std::string& name, std::string* stored,
                                                                   bool* renamed) {
                          // currentName is captured by value, so the renamer does not depend on
                          // the caller's string outliving this constructor.
                          return RenameStrategy(parent, currentName, name, stored, renamed);
                        }) {}

}  // namespace mv
