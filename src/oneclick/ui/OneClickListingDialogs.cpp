/*
 * Builds the OneClick setups listing and its rename dialog. The listing owns one OneClickSetup
 * record per stored setup in rows_; each list item carries its record's index in Qt::UserRole, and
 * InsertRow keeps the items in case-insensitive name order. Add, Update and Copy all go through
 * OpenSetup, which runs OneClickSetupDialog and either overwrites the edited record or appends a
 * new one. Rename, Delete and Clear Results act on the selected record through the listing
 * functions and show their refusals.
 */
#include "oneclick/ui/OneClickListingDialogs.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "core/DpiScale.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "oneclick/OneClickForm.h"
#include "oneclick/OneClickListing.h"
#include "oneclick/OneClickSetups.h"
#include "oneclick/ui/OneClickSetupDialog.h"
#include "prices/ui/DialogBoxes.h"
#include "setups/Strategies.h"
#include "setups/ui/FormulaVerifierBox.h"
#include "setups/ui/ListingWidgets.h"

namespace mv {
namespace {

constexpr int kListingIcon = 406;
constexpr int kListingHelp = 10248;
constexpr int kRenameHelp = 10568;

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Shows a refusal of the listing's functions with its icon.
void ShowRefusal(QWidget* owner, const DialogCheck& check) { ShowCheck(owner, check, MB_OK | StrategyRefusalIcon(check)); }

bool AskYes(QWidget* owner, const DialogCheck& question) {
  return ShowMessageBox(owner, question.text, question.title, MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES;
}

}  // namespace

OneClickListingDialog::OneClickListingDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("OneClick Setups Listing");
  setObjectName("oneclick-setups");
  list = NewListingList(this);
  connect(list, &QAbstractItemView::doubleClicked, this, [this] { Update(); });

  auto* column = new QVBoxLayout;
  const struct {
    const char* text;
    const char* name;
    void (OneClickListingDialog::*action)();
  } buttons[] = {
      {"&Add", "addButton", &OneClickListingDialog::Add},
      {"&Update", "updateButton", &OneClickListingDialog::Update},
      {"&Copy", "copyButton", &OneClickListingDialog::Copy},
      {"&Rename", "renameButton", &OneClickListingDialog::Rename},
      {"&Delete", "deleteButton", &OneClickListingDialog::Delete},
      {"&Clear Results", "clearResultsButton", &OneClickListingDialog::ClearResults},
  };
  // Each table entry creates a named button in the column and binds its click to the matching
  // member function.
  for (const auto& b : buttons) connect(NamedButton(b.text, b.name, this, column), &QPushButton::clicked, this, b.action);
  AddHelpAndClose(this, column, kListingHelp);
  column->addStretch();
  iconBox_ = AddIconBox(this, column);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list, 1);
  layout->addLayout(column);
  resize(ScaleForDpiX(420), ScaleForDpiY(360));

  for (std::unique_ptr<OneClickSetup>& setup : ListOneClickSetups()) {
    setup->fieldsPage = nullptr;
    setup->walkForward = nullptr;
    rows_.push_back(std::move(setup));
    InsertRow(rows_.size() - 1);
  }
  // Drops the current row left by the inserts, so the dialog opens with no setup current.
  list->setCurrentRow(-1);
}

void OneClickListingDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  PaintDialogIcon(this, iconBox_, kListingIcon);
}

OneClickSetup* OneClickListingDialog::Selected(int* row) {
  // The list is sorted by name while rows_ is in load order, so the item's stored index, not its
  // row, picks the record.
  const int at = SelectedRowOrNoItems(this, list);
  if (row) *row = at;
  if (at < 0) return nullptr;
  return rows_[static_cast<size_t>(list->item(at)->data(Qt::UserRole).toInt())].get();
}

void OneClickListingDialog::InsertRow(size_t recordIndex) {
  const QString name = Text(rows_[recordIndex]->name);
  int at = 0;
  while (at < list->count() && QString::compare(list->item(at)->text(), name, Qt::CaseInsensitive) < 0) ++at;
  auto* item = new QListWidgetItem(name);
  item->setData(Qt::UserRole, static_cast<int>(recordIndex));
  list->insertItem(at, item);
  list->setCurrentRow(at);
}

void OneClickListingDialog::OpenSetup(const OneClickSetup* record, OneClickSetup* edited) {
  OneClickSetupDialog dialog(this, record);
  // A cancelled dialog changes nothing.
  if (dialog.exec() != QDialog::Accepted) return;
  if (edited) {
    *edited = dialog.Stored();
    return;
  }
  // New and copied setups are appended, so the indices held by existing items stay valid.
  rows_.push_back(std::make_unique<OneClickSetup>(dialog.Stored()));
  InsertRow(rows_.size() - 1);
}

void OneClickListingDialog::Add() { OpenSetup(nullptr, nullptr); }

void OneClickListingDialog::Update() {
  OneClickSetup* setup = Selected();
  if (!setup) return;
  // An update opens the record itself with isTemplate cleared; a copy opens a temporary record
  // with it set and is kept only as a new row.
  setup->isTemplate = 0;
  OpenSetup(setup, setup);
}

void OneClickListingDialog::Copy() {
  const OneClickSetup* setup = Selected();
  if (!setup) return;
  auto copy = std::make_unique<OneClickSetup>(*setup);
  copy->isTemplate = 1;
  OpenSetup(copy.get(), nullptr);
}

void OneClickListingDialog::Rename() {
  int row = -1;
  OneClickSetup* setup = Selected(&row);
  if (!setup) return;
  RenameOneClickDialog dialog(this, setup->name);
  if (dialog.exec() != QDialog::Accepted || dialog.renamedTo.empty()) return;
  // snprintf cuts the new name to the name buffer and always terminates it.
  std::snprintf(setup->name, sizeof setup->name, "%s", dialog.renamedTo.c_str());
  // The item is taken out and reinserted at its new sorted place with the same record index.
  const int recordIndex = list->item(row)->data(Qt::UserRole).toInt();
  delete list->takeItem(row);
  InsertRow(static_cast<size_t>(recordIndex));
}

void OneClickListingDialog::Delete() {
  int row = -1;
  const OneClickSetup* setup = Selected(&row);
  if (!setup || !AskYes(this, OneClickDeleteQuestion())) return;
  bool askAssociated = false;
  DialogCheck check;
  {
    WaitCursor wait;
    // The wait cursor lasts only through the delete, so the questions that follow show the normal
    // cursor.
    check = DeleteOneClickSetup(this, *setup, &askAssociated);
  }
  if (!check.Passed()) {
    ShowRefusal(this, check);
    return;
  }
  // Associated walk-forward setups are deleted only when the delete flagged them and the user
  // answers Yes; the record stays in rows_, so the other items' indices still hold.
  if (askAssociated && AskYes(this, OneClickAssociatedQuestion())) DeleteWalkForwardSetups(this, setup->name);
  delete list->takeItem(row);
  ListSelectClamped(list, row);
}

void OneClickListingDialog::ClearResults() {
  const OneClickSetup* setup = Selected();
  if (!setup) return;
  // A nonzero return from ShowVerifyResult stops before the question is asked.
  if (ShowVerifyResult(this, ClearResultsRefusal(setup->ident), nullptr, nullptr) != 0) return;
  if (!AskYes(this, ListingClearResultsQuestion())) return;
  WaitCursor wait;
  ClearOneClickResults(this, *setup, nullptr);
}

// ---- Rename OneClick ----

RenameOneClickDialog::RenameOneClickDialog(QWidget* parent, const std::string& currentName)
    : RenameSetupDialog(parent, "Rename OneClick", "rename-oneclick", currentName, kOneClickNameLength, kRenameHelp,
                        [this, currentName](const std::string& name, std::string* stored, bool* renamed) {
                          std::vector<DialogCheck> warnings;
                          // Warnings are collected during the rename and shown one by one
                          // afterwards; *renamed is true only when the check passed and a stored
                          // name came back.
                          const DialogCheck check = RenameOneClickSetup(this, currentName, name, stored, &warnings);
                          // Multi-Systems or strategies that kept their old names are told; the
                          // rename stands.
                          for (const DialogCheck& warning : warnings) ShowRefusal(this, warning);
                          *renamed = check.Passed() && !stored->empty();
                          return check;
                        }) {}

}  // namespace mv
