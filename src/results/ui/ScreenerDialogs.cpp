/*
 * Builds the screener's dialogs: save the panel setup under a name, list and open or delete saved
 * setups, edit the column list, edit one column, and save screened symbols to a sector. Each
 * dialog acts directly on the ScreenerWindow, column vector or idents it is given, while the
 * checks and storage run in functions that return a DialogCheck; Passed turns a failed check into
 * a shown refusal and a focus move, and the caller returns so the dialog stays open.
 * ScreenerColumnsDialog opens ScreenerColumnSetupDialog, which writes into the shared column
 * vector; the list then copies the title from that vector. Whenever column 0 changes, its formula
 * is pushed to the screener as the rank text.
 */
#include "results/ui/ScreenerDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "formula/ui/FormulaEdit.h"
#include "prices/SectorSetup.h"
#include "prices/ui/DialogBoxes.h"
#include "results/ui/ScreenerWindow.h"
#include "setups/FormulaVerifiers.h"
#include "setups/ui/CalculationBuilderDialog.h"
#include "setups/ui/FormulaVerifierBox.h"

namespace mv {

namespace {

// Help topic ids for ShowHelpTopic; the column list and the column setup dialog share
// kColumnsHelpTopic.
constexpr int kSaveAsHelpTopic = 10332;
constexpr int kListingHelpTopic = 10333;
constexpr int kColumnsHelpTopic = 10344;
constexpr int kRankHelpTopic = 10019;
constexpr int kSaveSymbolsHelpTopic = 10220;

// Shows a refusal (information icon) and gives the focus to its field. True when it passed.
bool Passed(QWidget* owner, const DialogCheck& check, QWidget* field = nullptr) {
  // Returns the check's own result, so callers can write `if (!Passed(...)) return;` and keep the
  // dialog open on a refusal; the field is optional and gets focus only on failure.
  if (check.Passed()) return true;
  ShowCheck(owner, check);
  if (field) field->setFocus();
  return false;
}

// The trailing stretch packs the buttons at the top of the column; the layout has no parent until
// the caller adds it to another layout.
QVBoxLayout* ButtonColumn(std::initializer_list<QPushButton*> buttons) {
  auto* column = new QVBoxLayout;
  for (QPushButton* b : buttons) column->addWidget(b);
  column->addStretch();
  return column;
}

}  // namespace

// The object name gives each button a fixed handle that does not depend on its mnemonic text; the
// text is read as Latin-1.
QPushButton* NamedButton(const char* text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(name);
  return button;
}

// ---- Save Screener Settings As ----

SaveScreenerSetupAsDialog::SaveScreenerSetupAsDialog(QWidget* parent, ScreenerWindow* screener)
    : QDialog(parent), screener_(screener) {
  setObjectName("save-screener-setup-as");
  setWindowTitle("Save Screener Settings As . . .");
  name = new QLineEdit(this);
  name->setObjectName("nameEdit");
  name->setMaxLength(static_cast<int>(kScreenerSetupNameLength));
  auto* ok = NamedButton("OK", "okButton", this);
  auto* cancel = NamedButton("Cancel", "cancelButton", this);
  auto* help = NamedButton("&Help", "helpButton", this);
  // Default button, so Enter runs accept() and its check.
  ok->setDefault(true);
  auto* form = new QGridLayout;
  form->addWidget(new QLabel("Name:", this), 0, 0);
  form->addWidget(name, 0, 1);
  form->setColumnMinimumWidth(1, 280);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(form, 1);
  layout->addLayout(ButtonColumn({ok, cancel, help}));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kSaveAsHelpTopic); });
  name->setFocus();
}

// On a refused name focus returns to the name field and the dialog stays open; on success the
// screener takes the name the call wrote to `saved`, not the raw field text.
void SaveScreenerSetupAsDialog::accept() {
  std::string saved;
  if (!Passed(this, SaveScreenerSetupAs(name->text().toStdString(), screener_->PanelView(), &saved), name)) return;
  screener_->SetSetupName(saved);
  QDialog::accept();
}

// ---- Screener Setups Listing ----

ScreenerSetupsDialog::ScreenerSetupsDialog(QWidget* parent, ScreenerWindow* screener)
    : QDialog(parent), screener_(screener) {
  setObjectName("screener-setups");
  setWindowTitle("Screener Setups Listing");
  list = new QListWidget(this);
  list->setObjectName("setupList");
  for (const std::string& setupName : ListScreenerSetupNames()) list->addItem(QString::fromStdString(setupName));
  // With no saved setups there is no current row, and Open or Delete then reports that nothing is
  // selected.
  if (list->count() > 0) list->setCurrentRow(0);
  list->setMinimumSize(300, 260);
  auto* open = NamedButton("&Open", "openButton", this);
  auto* remove = NamedButton("&Delete", "deleteButton", this);
  auto* help = NamedButton("&Help", "helpButton", this);
  auto* close = NamedButton("&Close", "closeButton", this);
  open->setDefault(true);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list, 1);
  layout->addLayout(ButtonColumn({open, remove, help, close}));
  connect(open, &QPushButton::clicked, this, [this] { Open(); });
  connect(list, &QListWidget::itemDoubleClicked, this, [this] { Open(); });
  connect(remove, &QPushButton::clicked, this, [this] { Delete(); });
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kListingHelpTopic); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void ScreenerSetupsDialog::Open() {
  // The row counts only when the current item is also selected; a current but deselected item
  // gives -1, which CheckScreenerItemSelected refuses.
  const int row = list->currentItem() && list->currentItem()->isSelected() ? list->currentRow() : -1;
  if (!Passed(this, CheckScreenerItemSelected(row))) return;
  OpenedScreenerSetup opened;
  // The setup is applied to the screener only after it has been read without error; then the
  // dialog closes.
  if (!Passed(this, OpenScreenerSetup(list->item(row)->text().toStdString(), &opened))) return;
  screener_->ApplySetup(opened);
  accept();
}

void ScreenerSetupsDialog::Delete() {
  const int row = list->currentItem() && list->currentItem()->isSelected() ? list->currentRow() : -1;
  if (!Passed(this, CheckScreenerItemSelected(row))) return;
  // Both No and Cancel abort the delete.
  if (ShowMessageBox(this, "Are you sure you want to delete the selected Screener Setup?", "Confirm Delete",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
    return;
  }
  // The screener's current setup name goes to the delete call, which sets `forgot` to say whether
  // the screener should drop that name.
  std::string open = screener_->SetupName();
  bool forgot = false;
  if (!Passed(this, DeleteScreenerSetup(list->item(row)->text().toStdString(), &open, &forgot))) return;
  // takeItem only detaches the item, so it is deleted here; the list row is removed only after the
  // stored setup was deleted.
  delete list->takeItem(row);
  ListSelectClamped(list, row);
  if (forgot) screener_->SetSetupName({});
}

// ---- Screener Columns ----

ScreenerColumnsDialog::ScreenerColumnsDialog(QWidget* parent, ScreenerWindow* screener)
    : QDialog(parent), screener_(screener) {
  setObjectName("screener-columns");
  setWindowTitle("Screener Columns");
  list = new QListWidget(this);
  list->setObjectName("columnList");
  const std::vector<ScreenerColumn>& columns = screener_->Columns();
  for (size_t i = 0; i < columns.size(); ++i) {
    list->addItem(QString::fromStdString(ScreenerColumnTitle(columns, i)));
  }
  // Has no effect on an empty column list, which leaves no current row.
  list->setCurrentRow(0);
  list->setMinimumSize(240, 260);
  auto* add = NamedButton("&Add", "addButton", this);
  auto* update = NamedButton("&Update", "updateButton", this);
  auto* remove = NamedButton("&Delete", "deleteButton", this);
  auto* up = NamedButton("Move &Up", "moveUpButton", this);
  auto* down = NamedButton("Move Do&wn", "moveDownButton", this);
  auto* help = NamedButton("&Help", "helpButton", this);
  auto* close = NamedButton("&Close", "closeButton", this);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list, 1);
  layout->addLayout(ButtonColumn({add, update, remove, up, down, help, close}));
  connect(add, &QPushButton::clicked, this, [this] { Add(); });
  connect(update, &QPushButton::clicked, this, [this] { Update(); });
  connect(list, &QListWidget::itemDoubleClicked, this, [this] { Update(); });
  connect(remove, &QPushButton::clicked, this, [this] { Delete(); });
  connect(up, &QPushButton::clicked, this, [this] { Move(-1); });
  connect(down, &QPushButton::clicked, this, [this] { Move(+1); });
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kColumnsHelpTopic); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

// Adding passes -1 so the setup dialog appends; updating passes the current row. The setup dialog
// writes into the same vector, and Position() gives the index it wrote, so the list text is taken
// from the vector and stays in step with it.
void ScreenerColumnsDialog::Edit(bool add) {
  std::vector<ScreenerColumn>& columns = screener_->MutableColumns();
  ScreenerColumnSetupDialog setup(this, columns, add ? -1 : list->currentRow());
  if (setup.exec() != QDialog::Accepted) return;
  const int at = setup.Position();
  const QString title = QString::fromStdString(ScreenerColumnTitle(columns, static_cast<size_t>(at)));
  // A new column always goes to the end of the vector, which is also where addItem puts the row.
  if (add) {
    list->addItem(title);
  } else {
    list->item(at)->setText(title);
  }
  list->setCurrentRow(at);
  changed_ = true;
}

void ScreenerColumnsDialog::Add() {
  // Refuses based on the current column count before the setup dialog opens.
  if (!Passed(this, CheckAddScreenerColumn(screener_->Columns().size()))) return;
  Edit(true);
}

void ScreenerColumnsDialog::Update() {
  if (!Passed(this, CheckScreenerItemSelected(list->currentRow()))) return;
  Edit(false);
}

void ScreenerColumnsDialog::Delete() {
  std::vector<ScreenerColumn>& columns = screener_->MutableColumns();
  const int row = list->currentRow();
  if (!Passed(this, CheckDeleteScreenerColumn(columns.size(), row))) return;
  // The vector and the list drop the same index, so row i of the list keeps showing columns[i].
  columns.erase(columns.begin() + row);
  delete list->takeItem(row);
  ListSelectClamped(list, row);
  // columns[0] is read after the erase, so this relies on CheckDeleteScreenerColumn refusing to
  // delete the only remaining column.
  if (row == 0) screener_->SetRankText(columns[0].formula);
  changed_ = true;
}

void ScreenerColumnsDialog::Move(int direction) {
  const int row = list->currentRow();
  if (!Passed(this, CheckScreenerItemSelected(row))) return;
  std::vector<ScreenerColumn>& columns = screener_->MutableColumns();
  bool firstChanged = false;
  // Returns the column's new index; if it equals the old one (for example moving the top row up),
  // nothing moved and changed_ stays as it was.
  const int at = MoveScreenerColumn(columns, row, direction, &firstChanged);
  if (at == row) return;
  // Only the two entries at the old and new index are retitled, since the move changes only those
  // two.
  for (int i : {row, at}) list->item(i)->setText(QString::fromStdString(ScreenerColumnTitle(columns, static_cast<size_t>(i))));
  list->setCurrentRow(at);
  if (firstChanged) screener_->SetRankText(columns[0].formula);
  changed_ = true;
}

// ---- Screener Column Setup ----

ScreenerColumnSetupDialog::ScreenerColumnSetupDialog(QWidget* parent, std::vector<ScreenerColumn>& columns,
                                                     int position)
    : QDialog(parent), columns_(columns), position_(position) {
  setObjectName("screener-column-setup");
  setWindowTitle("Screener Column Setup");
  name = new QLineEdit(this);
  name->setObjectName("nameEdit");
  name->setMaxLength(static_cast<int>(kScreenerTitleLength));
  // The field id is passed again to the verifier below, so editing and verifying use the same
  // field.
  formula = new FormulaEdit(this, kScreenerFormulaField);
  formula->setObjectName("formulaEdit");
  formula->SetMaxLength(static_cast<int>(kScreenFormulaLength));
  auto* ok = NamedButton("OK", "okButton", this);
  auto* cancel = NamedButton("Cancel", "cancelButton", this);
  auto* help = NamedButton("&Help", "helpButton", this);
  auto* verify = NamedButton("&Verify", "verifyButton", this);
  auto* builder = NamedButton("&Builder", "builderButton", this);
  auto* formulaHelp = NamedButton("&Help", "formulaHelpButton", this);
  auto* form = new QGridLayout;
  form->addWidget(new QLabel("Column Name:", this), 0, 0);
  form->addWidget(name, 0, 1);
  form->addWidget(new QLabel("Rank Formula:", this), 1, 0, Qt::AlignTop);
  form->addWidget(formula, 1, 1);
  auto* formulaButtons = new QHBoxLayout;
  formulaButtons->addStretch();
  for (QPushButton* b : {builder, verify, formulaHelp}) formulaButtons->addWidget(b);
  form->addLayout(formulaButtons, 2, 1);
  form->setColumnMinimumWidth(1, 380);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(form, 1);
  layout->addLayout(ButtonColumn({ok, cancel, help}));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kColumnsHelpTopic); });
  connect(formulaHelp, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kRankHelpTopic); });
  connect(builder, &QPushButton::clicked, this,
          [this] { OpenCalculationBuilder(this, formula, BuilderField::PlainCalculation); });
  // Verifies the same right-trimmed text that accept() stores, and the result is shown with focus
  // going back to the formula.
  connect(verify, &QPushButton::clicked, this, [this] {
    ShowVerifyResult(this, VerifyCalculationWithVars(TrimFormulaRight(formula->StoredText()), kScreenerFormulaField, 0, -1, {}),
                     nullptr, formula);
  });
  // A position inside the vector edits that column and starts with focus in its formula. Anything
  // else, such as Add's -1 or a row past the end, becomes -1, so accept() appends.
  if (position_ >= 0 && static_cast<size_t>(position_) < columns_.size()) {
    name->setText(QString::fromStdString(ScreenerColumnTitle(columns_, static_cast<size_t>(position_))));
    formula->SetStoredText(columns_[static_cast<size_t>(position_)].formula);
    formula->setFocus();
  } else {
    position_ = -1;
    name->setFocus();
  }
}

void ScreenerColumnSetupDialog::accept() {
  const std::string title = name->text().toStdString();
  const std::string text = TrimFormulaRight(formula->StoredText());
  const DialogCheck check = CheckScreenerColumnSetup(title, text);
  // Focus goes to the name field when the check names kScreenerNameField, otherwise to the
  // formula.
  if (!Passed(this, check, check.field == kScreenerNameField ? static_cast<QWidget*>(name) : formula)) return;
  if (position_ < 0) {
    columns_.push_back({title, text});
    // With three columns the new one lands at index 3; Position() reports this to
    // ScreenerColumnsDialog::Edit.
    position_ = static_cast<int>(columns_.size()) - 1;
  } else {
    columns_[static_cast<size_t>(position_)] = {title, text};
  }
  QDialog::accept();
}

// ---- Save Screener Symbols ----

SaveScreenerSymbolsDialog::SaveScreenerSymbolsDialog(QWidget* parent, std::vector<int32_t> idents)
    : QDialog(parent), idents_(std::move(idents)) {
  setObjectName("save-screener-symbols");
  setWindowTitle("Save Screener Symbols");
  existing = new QRadioButton("Save Symbols to Existing Sector", this);
  existing->setObjectName("existingRadio");
  fresh = new QRadioButton("Save Symbols to New Sector", this);
  fresh->setObjectName("newRadio");
  sectors = new QComboBox(this);
  sectors->setObjectName("sectorCombo");
  std::vector<SectorRecord> rows = ListSectors();
  // Sorted by name in byte order, so the comparison is case-sensitive; each item carries grp_ident
  // as its data.
  std::sort(rows.begin(), rows.end(),
            [](const SectorRecord& a, const SectorRecord& b) { return std::string(a.grp_name) < b.grp_name; });
  for (const SectorRecord& row : rows) sectors->addItem(QString::fromUtf8(row.grp_name), row.grp_ident);
  if (sectors->count() > 0) sectors->setCurrentIndex(0);
  newName = new QLineEdit(this);
  newName->setObjectName("newSectorEdit");
  newName->setMaxLength(50);
  clearOld = new QCheckBox("Clear Sector of Old Symbols Prior to Save", this);
  clearOld->setObjectName("clearCheck");
  // The clear-sector choice is restored from the stored setting and defaults to off.
  clearOld->setChecked(GetSettingInt(&SystemDb, kScreenerClearSectorSetting, 0) != 0);
  std::string last;
  // A nonzero return counts as no remembered sector.
  if (GetSettingString(&SystemDb, kScreenerSymbolsSectorSetting, 0, &last) != 0) last.clear();
  const int found = last.empty() ? -1 : sectors->findText(QString::fromStdString(last), Qt::MatchExactly);
  // A remembered name that matches an existing sector selects it; otherwise the name, possibly
  // empty, is proposed as a new sector name and the new-sector mode is chosen.
  if (found >= 0) {
    sectors->setCurrentIndex(found);
    existing->setChecked(true);
  } else {
    newName->setText(QString::fromStdString(last));
    fresh->setChecked(true);
  }
  auto* ok = NamedButton("OK", "okButton", this);
  auto* cancel = NamedButton("Cancel", "cancelButton", this);
  auto* help = NamedButton("&Help", "helpButton", this);
  ok->setDefault(true);
  auto* form = new QVBoxLayout;
  form->addWidget(existing);
  form->addWidget(fresh);
  form->addWidget(new QLabel("Sector:", this));
  form->addWidget(sectors);
  form->addWidget(newName);
  form->addWidget(clearOld);
  form->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(form, 1);
  layout->addLayout(ButtonColumn({ok, cancel, help}));
  setMinimumWidth(420);
  // The two radio buttons are exclusive, so toggling either one fires `toggled` on `existing`, and
  // one connection covers both.
  connect(existing, &QRadioButton::toggled, this, [this] { ShowChoice(); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kSaveSymbolsHelpTopic); });
  // The radio was checked above, before this connection existed, so the visibility has to be set
  // once here.
  ShowChoice();
}

// Only the control for the chosen mode is visible, and it gets the focus.
void SaveScreenerSymbolsDialog::ShowChoice() {
  const bool toExisting = existing->isChecked();
  sectors->setVisible(toExisting);
  newName->setVisible(!toExisting);
  (toExisting ? static_cast<QWidget*>(sectors) : newName)->setFocus();
}

void SaveScreenerSymbolsDialog::accept() {
  ScreenerSymbolsTarget target;
  target.existing = existing->isChecked();
  // With no sectors the current index is -1 and the existing name stays empty, leaving the save to
  // refuse it.
  target.existingName = sectors->currentIndex() >= 0 ? sectors->currentText().toStdString() : std::string();
  target.newName = newName->text().toStdString();
  target.clearOld = clearOld->isChecked();
  // The wait cursor is restored before Passed can show a refusal, so the message appears with the
  // normal cursor.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const DialogCheck check = SaveScreenerSymbols(target, idents_, nullptr);
  QApplication::restoreOverrideCursor();
  // Focus returns to the control of the chosen mode: the sector combo for an existing sector, the
  // name field for a new one.
  if (!Passed(this, check, target.existing ? static_cast<QWidget*>(sectors) : newName)) return;
  QDialog::accept();
}

}  // namespace mv
