/*
 * Puts the sector table work behind four dialogs. The listing reads every sector into sectors_ and
 * tags each tree row with its index there, so its commands can map the selection back to records,
 * open the setup, rename or prefix dialog for the first one, and reload afterwards. The setup
 * dialog keeps every security in SectorSetupModel. That model keeps the member marks on the full
 * rows_ list, while its visible_ index list is rebuilt on each filter or sort change. OK turns the
 * marks into member idents and creates or updates the sector.
 */
#include "prices/ui/SectorDialogs.h"

#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <string>

#include "core/MessageBox.h"
#include "prices/ui/DialogBoxes.h"

namespace mv {

namespace {

// Turns the literal titles and labels into QString through UTF-8.
QString Std(const char* text) { return QString::fromUtf8(text); }

}  // namespace

// ---- SectorSetupModel ----

SectorSetupModel::SectorSetupModel(std::vector<SectorSetupRow> rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(std::move(rows)) {
  // Starts with every row shown in symbol order (byName false); after this the view changes only
  // through SetView.
  visible_ = FilterSectorSetupRows(rows_, kShowAll, false);
}

// A flat table: only the invisible root has children, one per visible row.
int SectorSetupModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(visible_.size());
}
// Three columns: the member check box, the symbol and the name.
int SectorSetupModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

// Each view row is mapped through visible_ to its place in rows_, so filtering and sorting never
// move the row copies themselves.
QVariant SectorSetupModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const SectorSetupRow& row = rows_[visible_[static_cast<size_t>(index.row())]];
  // The member mark shows only as a check state in column 0, which has no text of its own.
  if (role == Qt::CheckStateRole && index.column() == 0) return row.member ? Qt::Checked : Qt::Unchecked;
  if (role == Qt::DisplayRole) {
    if (index.column() == 1) return QString::fromUtf8(row.security.symbol);
    if (index.column() == 2) return QString::fromUtf8(row.security.desc);
  }
  // Excluded symbols are drawn in grey.
  if (role == Qt::ForegroundRole && std::string_view(row.security.exclude) == "Y") return QBrush(Qt::gray);
  return {};
}

// The first title is blank because that column holds only the check boxes.
QVariant SectorSetupModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const titles[] = {"", "Symbol", "Name"};
  return Std(titles[section]);
}

// Resets the whole model because the visible list can change both length and order. filter is the
// filter combo's index, and byName picks name order over symbol order.
void SectorSetupModel::SetView(int filter, bool byName) {
  beginResetModel();
  visible_ = FilterSectorSetupRows(rows_, filter, byName);
  endResetModel();
}

// visibleRow is a row of the current view, mapped through visible_. The mark lands on the full
// row, so it survives later filter and sort changes. Only the check column is reported as changed.
void SectorSetupModel::SetMember(int visibleRow, bool member) {
  rows_[visible_[static_cast<size_t>(visibleRow)]].member = member;
  emit dataChanged(index(visibleRow, 0), index(visibleRow, 0));
}

// Reads the mark through the same visible-row mapping that SetMember uses.
bool SectorSetupModel::IsMember(int visibleRow) const { return rows_[visible_[static_cast<size_t>(visibleRow)]].member; }

// ---- Sectors Setup ----

SectorSetupDialog::SectorSetupDialog(QWidget* parent, int32_t sectorIdent) : QDialog(parent), ident_(sectorIdent) {
  setWindowTitle(Std("Sectors Setup"));
  SectorRecord sector{};
  std::vector<int32_t> members;
  // An existing sector is found by scanning ListSectors for its ident. If no row matches, sector
  // keeps its value-initialized state.
  if (ident_ >= 0) {
    for (const SectorRecord& row : ListSectors()) {
      if (row.grp_ident == ident_) sector = row;
    }
    // The current member idents decide which rows LoadSectorSetupRows marks. A new sector starts
    // with none.
    members = ReadSectorMembers(ident_);
  }
  model = new SectorSetupModel(LoadSectorSetupRows(members), this);

  nameEdit = new QLineEdit(this);
  nameEdit->setMaxLength(50);
  excludeBox = new QCheckBox(Std("Exclude From [Random Sectors]"), this);
  filterCombo = new QComboBox(this);
  for (const char* text : kSectorFilterTexts) filterCombo->addItem(Std(text));
  sortCombo = new QComboBox(this);
  sortCombo->addItems({Std("Symbol"), Std("Name")});
  symbolSearch = new QLineEdit(this);
  symbolSearch->setMaxLength(15);
  nameSearch = new QLineEdit(this);
  nameSearch->setMaxLength(35);
  auto* goSymbol = new QPushButton(Std("Go"), this);
  auto* goName = new QPushButton(Std("Go"), this);
  auto* check = new QPushButton(Std("Check"), this);
  auto* uncheck = new QPushButton(Std("Uncheck"), this);

  view = new QTableView(this);
  view->setModel(model);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->verticalHeader()->hide();
  // Fixed row heights keep a list of tens of thousands of rows quick to open.
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Each row is one text line plus two pixels.
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 2);
  view->horizontalHeader()->setStretchLastSection(true);
  // Column 0 only needs room for the check box; the stretched last column, the name, takes what is
  // left.
  view->setColumnWidth(0, 22);
  view->setColumnWidth(1, 95);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(Std("Sector:"), this), 0, 0);
  grid->addWidget(nameEdit, 0, 1, 1, 3);
  grid->addWidget(excludeBox, 1, 1, 1, 3);
  grid->addWidget(new QLabel(Std("Filter:"), this), 2, 0);
  grid->addWidget(filterCombo, 2, 1);
  grid->addWidget(new QLabel(Std("Sort:"), this), 2, 2);
  grid->addWidget(sortCombo, 2, 3);
  grid->addWidget(new QLabel(Std("Symbol:"), this), 3, 0);
  grid->addWidget(symbolSearch, 3, 1);
  grid->addWidget(goSymbol, 3, 2);
  grid->addWidget(new QLabel(Std("Name:"), this), 4, 0);
  grid->addWidget(nameSearch, 4, 1);
  grid->addWidget(goName, 4, 2);
  auto* marks = new QHBoxLayout;
  marks->addWidget(check);
  marks->addWidget(uncheck);
  marks->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(view, 1);
  layout->addLayout(marks);
  layout->addWidget(OkCancelButtons(this));
  resize(520, 560);

  // An existing sector shows its name but locks it, because UpdateSector is given no name.
  // Renaming goes through SectorNameDialog.
  if (ident_ >= 0) {
    nameEdit->setText(QString::fromUtf8(sector.grp_name));
    nameEdit->setEnabled(false);
    excludeBox->setChecked(sector.ex_random != 0);
  } else {
    nameEdit->setFocus();
  }
  // A change of the exclude box counts as an edit, so OK writes the sector even when no member
  // mark moved.
  connect(excludeBox, &QCheckBox::toggled, this, [this] { changed_ = true; });
  // Both combos rebuild the view from their current indexes. Sort index 1 is the Name entry.
  auto rebuild = [this] { model->SetView(filterCombo->currentIndex(), sortCombo->currentIndex() == 1); };
  connect(filterCombo, &QComboBox::currentIndexChanged, this, rebuild);
  connect(sortCombo, &QComboBox::currentIndexChanged, this, rebuild);
  // A double-click flips the mark of the clicked view row.
  connect(view, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { ToggleRow(index.row()); });
  connect(check, &QPushButton::clicked, this, [this] { MarkSelected(true); });
  connect(uncheck, &QPushButton::clicked, this, [this] { MarkSelected(false); });
  connect(goSymbol, &QPushButton::clicked, this, [this] { Go(false); });
  connect(goName, &QPushButton::clicked, this, [this] { Go(true); });
}

// This body runs before Qt deletes the child model, so model->Rows() can still be handed over
// here.
SectorSetupDialog::~SectorSetupDialog() {
  // Freeing tens of thousands of copies is left to an idle-priority thread.
  FreeRecordCopies(std::move(model->Rows()));
}

// Ignores rows outside the current view, such as an index from a view that has since been rebuilt.
void SectorSetupDialog::ToggleRow(int visibleRow) {
  if (visibleRow < 0 || visibleRow >= model->rowCount()) return;
  model->SetMember(visibleRow, !model->IsMember(visibleRow));
  changed_ = true;
}

// Applies one mark to every selected view row. changed_ is set even when nothing is selected.
void SectorSetupDialog::MarkSelected(bool member) {
  for (const QModelIndex& index : view->selectionModel()->selectedRows()) model->SetMember(index.row(), member);
  changed_ = true;
}

// Only the visible rows are searched, so a row hidden by the filter is not found. position comes
// back as a view row.
void SectorSetupDialog::Go(bool byName) {
  QLineEdit* field = byName ? nameSearch : symbolSearch;
  int position = -1;
  const DialogCheck check =
      FindSectorSetupRow(model->Rows(), model->Visible(), field->text().toStdString(), byName, &position);
  if (!check.Passed()) {
    ShowCheck(this, check);
    return;
  }
  // Column 1 is the symbol column. ClearAndSelect with Rows replaces the selection with the whole
  // found row, and the scroll puts that row at the top.
  const QModelIndex index = model->index(position, 1);
  view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->scrollTo(index, QAbstractItemView::PositionAtTop);
}

void SectorSetupDialog::accept() {
  // Members come from the marks on all rows, including rows the filter currently hides.
  const std::vector<int32_t> members = SectorSetupMembers(model->Rows());
  // A new sector is always created, even with no members. A failed check with field 1 points at
  // the name.
  if (ident_ < 0) {
    const DialogCheck check = CreateSector(nameEdit->text().toStdString(), excludeBox->isChecked(), members, &saved);
    if (!check.Passed()) {
      ShowCheck(this, check);
      if (check.field == 1) nameEdit->setFocus();
      return;
    }
  } else if (changed_) {
    const DialogCheck check = UpdateSector(ident_, excludeBox->isChecked(), members, &saved);
    if (!check.Passed()) {
      ShowCheck(this, check);
      return;
    }
  }
  QDialog::accept();
}

// ---- Sectors Listing ----

SectorListDialog::SectorListDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Std("Sectors Listing"));
  list = new QTreeWidget(this);
  list->setColumnCount(2);
  list->setHeaderLabels({Std("Sector"), Std("Symbols")});
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->header()->setStretchLastSection(false);
  list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  auto* buttons = new QVBoxLayout;
  // Each button is wired to the member named next to its text, and that text also becomes the
  // button's object name.
  const std::pair<const char*, void (SectorListDialog::*)()> commands[] = {
      {"Add", &SectorListDialog::Add},       {"Update", &SectorListDialog::Update},
      {"Delete", &SectorListDialog::Delete}, {"Rename", &SectorListDialog::Rename},
      {"Expand", &SectorListDialog::Expand}};
  std::vector<QPushButton*> single;
  for (const auto& [text, command] : commands) {
    auto* button = new QPushButton(Std(text), this);
    button->setObjectName(Std(text));
    connect(button, &QPushButton::clicked, this, command);
    buttons->addWidget(button);
    // Every button except Add and Delete goes into single, for the selection handler below.
    if (command != &SectorListDialog::Add && command != &SectorListDialog::Delete) single.push_back(button);
  }
  auto* close = new QPushButton(Std("Close"), this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addStretch();
  buttons->addWidget(close);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list, 1);
  layout->addLayout(buttons);
  // Update, Rename and Expand work on one row only.
  connect(list, &QTreeWidget::itemSelectionChanged, this, [this, single] {
    // The buttons are enabled with zero or one selected row; with zero, the commands show No Items
    // themselves.
    for (QPushButton* button : single) button->setEnabled(list->selectedItems().size() < 2);
  });
  connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { Update(); });
  resize(480, 420);
  // Fills the list at once, before the dialog is shown.
  Reload();
}

void SectorListDialog::Reload() {
  // The current row is remembered by its name, because clearing the tree destroys the items and
  // sectors_ is read anew. A row with that name becomes current again.
  const QString current = list->currentItem() ? list->currentItem()->text(0) : QString();
  sectors_ = ListSectors();
  list->clear();
  for (size_t i = 0; i < sectors_.size(); ++i) {
    auto* item = new QTreeWidgetItem(list, {QString::fromUtf8(sectors_[i].grp_name),
                                            QString::number(sectors_[i].sym_count)});
    // UserRole holds the row's index into sectors_. That index is valid only until the next
    // Reload, which replaces both the items and sectors_ together.
    item->setData(0, Qt::UserRole, static_cast<int>(i));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    if (item->text(0) == current) list->setCurrentItem(item);
  }
}

// Maps each selected item back to its record through the stored index, in the order of the tree's
// selection.
std::vector<SectorRecord> SectorListDialog::Selected() const {
  std::vector<SectorRecord> rows;
  for (QTreeWidgetItem* item : list->selectedItems()) {
    rows.push_back(sectors_[static_cast<size_t>(item->data(0, Qt::UserRole).toInt())]);
  }
  return rows;
}

void SectorListDialog::Add() {
  SectorSetupDialog dialog(this, -1);
  // Reloads only after OK, which means CreateSector has written a row.
  if (dialog.exec() == QDialog::Accepted) Reload();
}

namespace {
bool NoneSelected(QWidget* owner, const std::vector<SectorRecord>& rows) {
  if (!rows.empty()) return false;
  ShowNoItems(owner);
  return true;
}
}  // namespace

void SectorListDialog::Update() {
  const auto rows = Selected();
  if (NoneSelected(this, rows)) return;
  // With several rows selected, for example by a double-click, only the first is opened.
  SectorSetupDialog dialog(this, rows.front().grp_ident);
  if (dialog.exec() == QDialog::Accepted) Reload();
}

void SectorListDialog::Delete() {
  const auto rows = Selected();
  if (NoneSelected(this, rows)) return;
  // Only Yes goes on; No and Cancel both leave every sector in place.
  if (ShowMessageBox(this, "Are you sure you want to delete the selected Sector(s)?", "Confirm Delete",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
    return;
  }
  // Deletes in selection order and stops at the first nonzero return. The reload runs either way,
  // so the sectors deleted before a failure leave the list.
  for (const SectorRecord& row : rows) {
    std::string error;
    if (DeleteSector(row, &error) != 0) {
      ShowMessageBox(this, "Error deleting item from database: " + error, "Error", MB_OK | MB_ICONWARNING);
      break;
    }
  }
  Reload();
}

void SectorListDialog::Rename() {
  const auto rows = Selected();
  if (NoneSelected(this, rows)) return;
  SectorNameDialog dialog(this, rows.front());
  if (dialog.exec() == QDialog::Accepted) Reload();
}

void SectorListDialog::Expand() {
  const auto rows = Selected();
  if (NoneSelected(this, rows)) return;
  SectorPrefixDialog dialog(this, rows.front());
  // Reloads whether the dialog was closed with OK or with Cancel.
  dialog.exec();
  Reload();
}

// ---- Rename Sector ----

SectorNameDialog::SectorNameDialog(QWidget* parent, const SectorRecord& sector) : QDialog(parent), sector_(sector) {
  setWindowTitle(Std("Rename Sector"));
  // The current name is shown disabled for reference; only newName is read on OK.
  auto* current = new QLineEdit(QString::fromUtf8(sector.grp_name), this);
  current->setEnabled(false);
  newName = new QLineEdit(this);
  newName->setMaxLength(50);
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(Std("Current Name:"), this), 0, 0);
  grid->addWidget(current, 0, 1);
  grid->addWidget(new QLabel(Std("New Name:"), this), 1, 0);
  grid->addWidget(newName, 1, 1);
  grid->addWidget(OkCancelButtons(this), 2, 0, 1, 2);
  newName->setFocus();
}

void SectorNameDialog::accept() {
  bool changed = false;
  // RenameSector reports through changed whether it wrote anything. An unchanged name closes as
  // Cancel, so the listing skips its reload.
  const DialogCheck check = RenameSector(sector_, newName->text().toStdString(), &changed);
  if (!check.Passed()) {
    ShowCheck(this, check);
    newName->setFocus();
    return;
  }
  if (changed) {
    QDialog::accept();
  } else {
    reject();
  }
}

// ---- Expand Symbols ----

SectorPrefixDialog::SectorPrefixDialog(QWidget* parent, const SectorRecord& sector)
    : QDialog(parent), sector_(sector) {
  setWindowTitle(Std("Expand Symbols"));
  prefix = new QLineEdit(this);
  prefix->setMaxLength(30);
  clearBox = new QCheckBox(Std("First Clear Existing Sectors With This Prefix"), this);
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(Std("Sector:"), this), 0, 0);
  grid->addWidget(new QLabel(QString::fromUtf8(sector.grp_name), this), 0, 1);
  grid->addWidget(new QLabel(Std("Symbols:"), this), 1, 0);
  grid->addWidget(new QLabel(QString::number(sector.sym_count), this), 1, 1);
  grid->addWidget(new QLabel(Std("Prefix:"), this), 2, 0);
  grid->addWidget(prefix, 2, 1);
  grid->addWidget(clearBox, 3, 1);
  grid->addWidget(OkCancelButtons(this), 4, 0, 1, 2);
}

void SectorPrefixDialog::accept() {
  int created = 0;
  // The callback is used when ExpandSector finds the prefix in use. A Yes answer lets it continue.
  const DialogCheck check = ExpandSector(sector_, prefix->text().toStdString(), clearBox->isChecked(), [this] {
    return ShowMessageBox(this, "One or more sectors have already been expanded with this Prefix.  Do you wish to continue?",
                          "Prefix In Use", MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES;
  }, &created);
  if (!check.Passed()) {
    ShowCheck(this, check);
    // A sector that is gone closes the dialog.
    if (check.title == "Sector Not Found") reject();
    return;
  }
  // A negative created count keeps the dialog open without a message.
  if (created < 0) return;
  QDialog::accept();
}

}  // namespace mv
