/*
 * Drives the symbol editor: a listing of all securities, and a setup window that edits one
 * security with its price bars and fundamental values held in memory until OK. SymbolListModel
 * holds every row plus a visible_ index list that FilterSymbolRows rebuilds for the current filter
 * and sort. The listing's commands open SymbolSetupDialog and merge its saved record back by
 * ident. In the setup, PriceListModel keeps bars ascending by date and only flips the row mapping
 * for descending display. FundamentalListModel keeps entries in load order behind a sorted order_
 * index. PriceSetupDialog and FundamentalValueDialog edit those models directly, and nothing
 * reaches the tables until SymbolSetupDialog::accept hands it all to SaveSymbolSetup.
 */
#include "prices/ui/SymbolDialogs.h"

#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/DpiScale.h"
#include "core/FixedText.h"
#include "core/Forex.h"
#include "core/HelpTopic.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "prices/ExchangeSetup.h"
#include "prices/ui/DialogBoxes.h"

namespace mv {

namespace {

constexpr int kHelpListing = 10237;
constexpr int kHelpSetup = 10238;
constexpr int kHelpProduct = 10570;
constexpr int kHelpPriceSetup = 10239;
constexpr int kHelpFundamentalSetup = 10315;

// Both conversions go through QString's UTF-8 routines for std::string.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// The common set-up for the read-only, row-selecting lists. The fixed row height is the scaled 15
// plus 4 pixels, and the last column stretches.
QTableView* MakeListView(QWidget* parent, QAbstractItemModel* model) {
  auto* view = new QTableView(parent);
  view->setModel(model);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->verticalHeader()->hide();
  view->verticalHeader()->setDefaultSectionSize(ScaleForDpiY(15, 0) + 4);
  view->horizontalHeader()->setStretchLastSection(true);
  view->setShowGrid(false);
  return view;
}

// Widens each column but the last (which fills the rest) to at least its title and the texts
// of its rows: the widths given for the dialog's own font are too narrow for wider fonts.
void WidenColumnsToContents(QTableView* view) {
  // column + 1 < count stops before the last column, which stretches anyway.
  for (int column = 0; column + 1 < view->model()->columnCount(); ++column) {
    const int given = view->columnWidth(column);
    view->resizeColumnToContents(column);
    // A column whose contents need more room keeps the content width; a narrower one goes back to
    // its given width, so widths only grow.
    if (view->columnWidth(column) < given) view->setColumnWidth(column, given);
  }
}

std::vector<int> SelectedRows(QTableView* view) {
  std::vector<int> rows;
  for (const QModelIndex& index : view->selectionModel()->selectedRows()) rows.push_back(index.row());
  // Sorted ascending, so front() is the topmost selected view row. The delete commands rely on
  // this to reselect near the deleted rows.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The selected rows; none shows "No Items".
std::vector<int> RowsOrNoItems(QWidget* owner, QTableView* view) {
  std::vector<int> rows = SelectedRows(view);
  if (rows.empty()) ShowNoItems(owner);
  return rows;
}

bool ConfirmDelete(QWidget* owner, const char* question) {
  // Only Yes confirms; No and Cancel both return false.
  return ShowMessageBox(owner, question, "Confirm Delete", MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES;
}

void SelectRow(QTableView* view, int row) {
  // Rows out of range are ignored. This covers the -1 passed once the last row of a list has been
  // deleted.
  if (row < 0 || row >= view->model()->rowCount()) return;
  view->selectionModel()->select(view->model()->index(row, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->scrollTo(view->model()->index(row, 0), QAbstractItemView::PositionAtTop);
}

QPushButton* Button(QWidget* parent, const char* text, QLayout* layout) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  layout->addWidget(button);
  return button;
}

QString FormatValue(double value, int decimals) {
  std::string text;
  FormatDecimal(value, text, decimals == 6 ? 1 : 0, decimals);
  return Q(text);
}

}  // namespace

// ---- SymbolListModel ----

SymbolListModel::SymbolListModel(std::vector<SymbolListRow> rows, QObject* parent) : QAbstractTableModel(parent) {
  // Reset also builds the first visible list, from the initial filter_ and sort_.
  Reset(std::move(rows));
}

// Replaces every row but keeps the current filter and sort, so a list rebuilt after an edit still
// shows the same view.
void SymbolListModel::Reset(std::vector<SymbolListRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  visible_ = FilterSymbolRows(rows_, filter_, sort_);
  endResetModel();
}

int SymbolListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(visible_.size());
}
int SymbolListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant SymbolListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  // View rows map through visible_ to the full row list, as in the sector model.
  const SymbolListRow& row = rows_[visible_[static_cast<size_t>(index.row())]];
  const SecurityRecord& s = row.security;
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case 0: return QString::fromUtf8(s.symbol);
      case 1: return QString::fromUtf8(s.desc);
      case 2: return Q(FormatDateInt(DayFirstDates, s.firstdate));
      case 3: return Q(FormatDateInt(DayFirstDates, s.lastdate));
      // The Fundamentals column shows Yes or stays blank.
      case 4: return row.hasFundamentals ? QStringLiteral("Yes") : QString();
      default: return {};
    }
  }
  // Excluded symbols are drawn in red.
  if (role == Qt::ForegroundRole && s.exclude[0] == 'Y') return QBrush(Qt::red);
  return {};
}

QVariant SymbolListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const titles[] = {"Symbol", "Name", "First Date", "Last Date", "Fundamentals"};
  // Sections outside the five columns get an empty variant.
  return section >= 0 && section < 5 ? QString::fromUtf8(titles[section]) : QVariant();
}

// The new filter and sort are stored before the rebuild, so later Reset calls keep them.
void SymbolListModel::SetView(int32_t filter, int sort) {
  beginResetModel();
  filter_ = filter;
  sort_ = sort;
  visible_ = FilterSymbolRows(rows_, filter_, sort_);
  endResetModel();
}

// ---- SymbolListDialog ----

SymbolListDialog::SymbolListDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Symbols Listing");
  auto* layout = new QGridLayout(this);
  filterCombo = new QComboBox(this);
  // Each of the six fixed filters carries its index 0..5 as item data.
  for (int i = 0; i < 6; ++i) filterCombo->addItem(kSymbolFilterTexts[i], i);
  std::vector<ExchangeRecord> exchanges = ListExchanges();
  // Exchanges are listed by name. Each carries its negated ident as item data, and Refill passes
  // that data on as the filter.
  std::sort(exchanges.begin(), exchanges.end(),
            [](const ExchangeRecord& a, const ExchangeRecord& b) { return std::string(a.name) < std::string(b.name); });
  for (const ExchangeRecord& exchange : exchanges) filterCombo->addItem(QString::fromUtf8(exchange.name), -exchange.ident);
  sortCombo = new QComboBox(this);
  for (const char* text : kSymbolSortTexts) sortCombo->addItem(text);
  symbolSearch = new QLineEdit(this);
  symbolSearch->setMaxLength(15);
  nameSearch = new QLineEdit(this);
  nameSearch->setMaxLength(35);
  // The field starts from the stored VolumeMultiplier. Its text is checked and stored only when
  // the dialog closes, in done().
  factorEdit = new QLineEdit(Q(FormatVolumeFactor(VolumeMultiplier)), this);
  factorEdit->setMaxLength(20);
  auto* goSymbol = new QPushButton("Go", this);
  auto* goName = new QPushButton("Go", this);

  layout->addWidget(new QLabel("Filter:", this), 0, 0);
  layout->addWidget(filterCombo, 0, 1);
  layout->addWidget(new QLabel("Sort:", this), 0, 2);
  layout->addWidget(sortCombo, 0, 3);
  layout->addWidget(new QLabel("Symbol:", this), 1, 0);
  layout->addWidget(symbolSearch, 1, 1);
  layout->addWidget(goSymbol, 1, 2);
  layout->addWidget(new QLabel("Name:", this), 2, 0);
  layout->addWidget(nameSearch, 2, 1);
  layout->addWidget(goName, 2, 2);

  model = new SymbolListModel(LoadSymbolListRows(), this);
  view = MakeListView(this, model);
  // Widths are given at the scaled design size; WidenColumnsToContents then widens them for the
  // actual font.
  view->setColumnWidth(0, ScaleForDpiX(95, 5));
  view->setColumnWidth(1, ScaleForDpiX(239, 10));
  view->setColumnWidth(2, ScaleForDpiX(75, 5));
  view->setColumnWidth(3, ScaleForDpiX(91, 0));
  WidenColumnsToContents(view);
  layout->addWidget(view, 3, 0, 1, 4);
  auto* factorRow = new QHBoxLayout;
  factorRow->addWidget(new QLabel("Volume Multiplication Factor:", this));
  factorRow->addWidget(factorEdit);
  factorRow->addStretch();
  layout->addLayout(factorRow, 4, 0, 1, 4);

  auto* buttons = new QVBoxLayout;
  QPushButton* add = Button(this, "Add", buttons);
  QPushButton* update = Button(this, "Update", buttons);
  QPushButton* remove = Button(this, "Delete", buttons);
  QPushButton* product = Button(this, "Product", buttons);
  buttons->addStretch();
  QPushButton* help = Button(this, "Help", buttons);
  QPushButton* close = Button(this, "Close", buttons);
  layout->addLayout(buttons, 0, 4, 5, 1);
  resize(ScaleForDpiX(760, 0), ScaleForDpiY(520, 0));

  connect(filterCombo, &QComboBox::currentIndexChanged, this, [this] { Refill(); });
  connect(sortCombo, &QComboBox::currentIndexChanged, this, [this] { Refill(); });
  connect(goSymbol, &QPushButton::clicked, this, [this] { Go(false); });
  connect(goName, &QPushButton::clicked, this, [this] { Go(true); });
  connect(add, &QPushButton::clicked, this, [this] { Add(); });
  connect(update, &QPushButton::clicked, this, [this] { Update(); });
  connect(remove, &QPushButton::clicked, this, [this] { Delete(); });
  connect(product, &QPushButton::clicked, this, [this] { ChangeProduct(); });
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kHelpListing); });
  // Close goes through done(), where the factor field is checked and stored.
  connect(close, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  connect(view, &QTableView::doubleClicked, this, [this] { Update(); });
  // Update opens one symbol, so it is disabled while two or more rows are selected. Delete and
  // Product take any number.
  connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this, update] { update->setEnabled(view->selectionModel()->selectedRows().size() < 2); });
}

// The filter is currentData, not the index, so the exchange entries pass their negated ident.
void SymbolListDialog::Refill() { model->SetView(filterCombo->currentData().toInt(), sortCombo->currentIndex()); }

// Maps each selected view row through Visible() to its full row, topmost first.
std::vector<SecurityRecord> SymbolListDialog::Selected() const {
  std::vector<SecurityRecord> selected;
  for (int row : SelectedRows(view)) selected.push_back(model->Rows()[model->Visible()[static_cast<size_t>(row)]].security);
  return selected;
}

void SymbolListDialog::Go(bool byName) {
  int position = -1;
  const DialogCheck check =
      FindSymbolRow(model->Rows(), model->Visible(), S((byName ? nameSearch : symbolSearch)->text()), byName, &position);
  if (!check.Passed()) {
    ShowCheck(this, check);
    return;
  }
  SelectRow(view, position);
}

void SymbolListDialog::OpenSetup(const SecurityRecord* security) {
  // The setup is given the factor text as typed, before done() has checked it. A setup whose price
  // read failed is dropped without being shown.
  SymbolSetupDialog setup(this, security, factorEdit->text());
  if (!setup.Loaded()) return;
  if (setup.exec() != QDialog::Accepted) return;
  const SecurityRecord saved = setup.Saved();
  // The saved record replaces the row with the same ident, or is appended when Add created a new
  // symbol. Reset then reapplies the filter and sort, so the row may move or drop out of view.
  std::vector<SymbolListRow> rows = model->Rows();
  auto found = std::find_if(rows.begin(), rows.end(), [&](const SymbolListRow& r) { return r.security.ident == saved.ident; });
  // The Fundamentals column follows whether the setup's fundamentals model holds any entries.
  SymbolListRow row{saved, !setup.fundamentals->Entries().empty()};
  if (found == rows.end()) rows.push_back(row); else *found = row;
  model->Reset(std::move(rows));
}

// A null record opens an empty setup for a new symbol.
void SymbolListDialog::Add() { OpenSetup(nullptr); }

void SymbolListDialog::Update() {
  const std::vector<SecurityRecord> selected = Selected();
  if (selected.empty()) {
    ShowNoItems(this);
    return;
  }
  // With several rows selected, for example by a double-click, only the topmost is opened.
  OpenSetup(&selected.front());
}

void SymbolListDialog::Delete() {
  const std::vector<SecurityRecord> selected = Selected();
  if (selected.empty()) {
    ShowNoItems(this);
    return;
  }
  if (!ConfirmDelete(this, "Are you sure you want to delete the selected Symbol(s)?")) return;
  // Remembers the topmost selected view row, so the row that slides into its place can be selected
  // afterwards.
  const int first = SelectedRows(view).front();
  std::string error;
  // A row that could not be deleted stays in the Symbols Listing.
  (void)DeleteSymbols(selected, &error);
  std::vector<SymbolListRow> rows = model->Rows();
  std::erase_if(rows, [&](const SymbolListRow& r) {
    return std::any_of(selected.begin(), selected.end(), [&](const SecurityRecord& s) { return s.ident == r.security.ident; });
  });
  model->Reset(std::move(rows));
  // Clamping to the last row keeps the selection near the deleted rows. An emptied list gives -1,
  // which SelectRow ignores.
  SelectRow(view, std::min(first, model->rowCount() - 1));
}

void SymbolListDialog::ChangeProduct() {
  std::vector<SecurityRecord> selected = Selected();
  if (selected.empty()) {
    ShowNoItems(this);
    return;
  }
  ChangeProductDialog dialog(this);
  // Cancel, or an OK with category 0, changes nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.Category() == 0) return;
  std::string error;
  // A nonzero return leaves the list as it was and shows no confirmation.
  if (ChangeSymbolsProduct(selected, dialog.Category(), &error) != 0) return;
  std::vector<SymbolListRow> rows = model->Rows();
  // Rows are matched to the selected copies by ident, and each matched row takes its copy's
  // category.
  for (SymbolListRow& row : rows) {
    for (const SecurityRecord& s : selected) {
      if (s.ident == row.security.ident) row.security.category = s.category;
    }
  }
  model->Reset(std::move(rows));
  ShowMessageBox(this, "The selected symbol(s) have been successfully updated.", "Complete", MB_OK | MB_ICONINFORMATION);
}

// Close, Escape and the title bar all close through done(), so the factor is checked before the
// dialog goes.
void SymbolListDialog::done(int result) {
  double factor = 0;
  const DialogCheck check = CheckVolumeFactorText(S(factorEdit->text()), &factor);
  if (!check.Passed()) {
    // A bad factor asks Yes or No. Yes returns to the field with the dialog still open; No closes
    // without storing the factor.
    if (ShowCheck(this, check, MB_YESNO | MB_ICONQUESTION) == IDYES) {
      factorEdit->setFocus();
      return;
    }
  } else if (StoreVolumeFactor(factor) != 0) {
    // Every window that shows volumes paints them with the new factor.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      for (QMdiArea* mdi : widget->findChildren<QMdiArea*>()) mdi->viewport()->update();
    }
  }
  // Closes with the result asked for; Close passes Rejected.
  QDialog::done(result);
}

// ---- PriceListModel ----

int PriceListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(bars_.size()); }
// Seven columns: date, open, high, low, close, volume and open interest.
int PriceListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 7; }

// bars_ is always ascending by date; descending display only reverses the row mapping. With 5 bars
// descending, row 0 is bar 4 and row 4 is bar 0.
size_t PriceListModel::BarIndex(int row) const {
  return descending_ ? bars_.size() - 1 - static_cast<size_t>(row) : static_cast<size_t>(row);
}
// The inverse of BarIndex, with the same size - 1 - index flip.
int PriceListModel::RowOf(size_t barIndex) const {
  return static_cast<int>(descending_ ? bars_.size() - 1 - barIndex : barIndex);
}

QVariant PriceListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Prices& bar = bars_[BarIndex(index.row())];
  // Every column except the date is right-aligned.
  if (role == Qt::TextAlignmentRole && index.column() > 0) return int(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 0: return Q(FormatDateInt(DayFirstDates, bar.date));
    case 1: return Q(FormatFixed(bar.open, 5));
    case 2: return Q(FormatFixed(bar.high, 5));
    case 3: return Q(FormatFixed(bar.low, 5));
    case 4: return Q(FormatFixed(bar.close, 5));
    // Volume goes through ShownVolume with the page's factor, so the list follows the factor typed
    // in the listing.
    case 5: return QString::number(ShownVolume(bar.volume, factor_));
    case 6: return QString::number(bar.openInterest);
    default: return {};
  }
}

QVariant PriceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const titles[] = {"Date", "Open", "High", "Low", "Close", "Volume", "Open Int"};
  return section >= 0 && section < 7 ? QString::fromUtf8(titles[section]) : QVariant();
}

// Sorts ascending by date once, on load. stable_sort keeps bars that share a date in their read
// order. Every later insert and lookup depends on this order.
void PriceListModel::SetBars(std::vector<Prices> bars) {
  beginResetModel();
  bars_ = std::move(bars);
  std::stable_sort(bars_.begin(), bars_.end(), [](const Prices& a, const Prices& b) { return a.date < b.date; });
  endResetModel();
}

// Only the mapping flips and bars_ is untouched, so bar indexes held elsewhere stay valid.
void PriceListModel::SetDescending(bool descending) {
  beginResetModel();
  descending_ = descending;
  endResetModel();
}

// Emits nothing. BuildPricesPage sets the factor before any bars are loaded.
void PriceListModel::SetFactor(double factor) { factor_ = factor; }

size_t PriceListModel::Insert(const Prices& bar) {
  // upper_bound puts a new bar after any bar with the same date, keeping bars_ sorted.
  auto at = std::upper_bound(bars_.begin(), bars_.end(), bar.date, [](int32_t d, const Prices& b) { return d < b.date; });
  const size_t position = static_cast<size_t>(at - bars_.begin());
  // The view row is worked out before the insert. With 3 bars and position 1, ascending gives row
  // 1. Descending gives 3 - 1 = 2, which is where bar 1 sits once there are 4 bars (4 - 1 - 1).
  const int row = descending_ ? static_cast<int>(bars_.size() - position) : static_cast<int>(position);
  beginInsertRows({}, row, row);
  bars_.insert(at, bar);
  endInsertRows();
  // Returns the bar index; callers turn it into a view row with RowOf.
  return position;
}

// There is no re-sort here, so the bar stays where its old date placed it, and only its row's
// seven columns are repainted.
void PriceListModel::Replace(size_t barIndex, const Prices& bar) {
  bars_[barIndex] = bar;
  const int row = RowOf(barIndex);
  emit dataChanged(index(row, 0), index(row, 6));
}

void PriceListModel::Remove(std::vector<size_t> barIndexes) {
  // Erasing from the highest index down leaves the lower indexes pointing at the same bars. A full
  // reset follows because the removed rows need not be adjacent.
  std::sort(barIndexes.begin(), barIndexes.end());
  beginResetModel();
  for (auto it = barIndexes.rbegin(); it != barIndexes.rend(); ++it) bars_.erase(bars_.begin() + static_cast<long>(*it));
  endResetModel();
}

bool PriceListModel::HasDate(int32_t date) const {
  // A binary search by date, which holds only because bars_ stays ascending.
  return std::binary_search(bars_.begin(), bars_.end(), Prices{date},
                            [](const Prices& a, const Prices& b) { return a.date < b.date; });
}

// ---- FundamentalListModel ----

int FundamentalListModel::rowCount(const QModelIndex& parent) const {
  // Rows follow order_, which Sort keeps at the length of entries_.
  return parent.isValid() ? 0 : static_cast<int>(order_.size());
}
int FundamentalListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant FundamentalListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  // entries_ keeps insertion order, and view rows map through order_.
  const FundamentalEntry& entry = entries_[order_[static_cast<size_t>(index.row())]];
  if (role == Qt::TextAlignmentRole && index.column() == 2) return int(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 0: return Q(FundamentalDateText(entry.date, DayFirstDates));
    case 1: return Q(entry.name);
    // Values are shown with 6 decimals through FormatValue.
    case 2: return FormatValue(entry.value, 6);
    default: return {};
  }
}

QVariant FundamentalListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const titles[] = {"Date", "Fundamental", "Value"};
  return section >= 0 && section < 3 ? QString::fromUtf8(titles[section]) : QVariant();
}

void FundamentalListModel::Sort() {
  // Rebuilds order_ as 0..n-1, then sorts it. Order 0 puts the newest date first and order 1 the
  // oldest, both breaking ties by name. Order 2 sorts by name, then oldest date first. Names
  // compare with case here.
  order_.resize(entries_.size());
  for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  std::stable_sort(order_.begin(), order_.end(), [this](size_t a, size_t b) {
    const FundamentalEntry& x = entries_[a];
    const FundamentalEntry& y = entries_[b];
    if (sortOrder_ == 2) return x.name != y.name ? x.name < y.name : x.date < y.date;
    if (x.date != y.date) return sortOrder_ == 0 ? x.date > y.date : x.date < y.date;
    return x.name < y.name;
  });
}

// Called with the sort combo's index, whose three entries match Sort's three codes.
void FundamentalListModel::SetOrder(int order) {
  beginResetModel();
  sortOrder_ = order;
  Sort();
  endResetModel();
}

void FundamentalListModel::SetEntries(std::vector<FundamentalEntry> entries) {
  beginResetModel();
  entries_ = std::move(entries);
  Sort();
  endResetModel();
}

// Every add re-sorts the whole index list and resets the model, so a view row held across this
// call may now show another entry.
void FundamentalListModel::Add(const FundamentalEntry& entry) {
  beginResetModel();
  entries_.push_back(entry);
  Sort();
  endResetModel();
}

// row is a view row. It is mapped through order_ to the entry that is erased, and order_ is then
// rebuilt for the shorter list.
void FundamentalListModel::Remove(int row) {
  beginResetModel();
  entries_.erase(entries_.begin() + static_cast<long>(order_[static_cast<size_t>(row)]));
  Sort();
  endResetModel();
}

// Only the value changes through this path, and the value is not a sort key, so the row keeps its
// position and a repaint is enough.
void FundamentalListModel::Changed(int row) { emit dataChanged(index(row, 0), index(row, 2)); }

// A date and name pair is in use when any entry has the same date and the same name ignoring case.
// All entries are checked, whatever the sort.
bool FundamentalListModel::InUse(int32_t date, std::string_view name) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const FundamentalEntry& e) { return e.date == date && EqualsNoCase(e.name, name); });
}

// ---- SymbolSetupDialog ----

SymbolSetupDialog::SymbolSetupDialog(QWidget* parent, const SecurityRecord* security, const QString& factorText)
    : QDialog(parent), factor_(PageVolumeFactor(S(factorText))) {
  // factor_ comes from the listing's factor text as typed. PageVolumeFactor turns it into the
  // number that both the price list and PriceSetupDialog use.
  setWindowTitle("Symbol Setup");
  // With a null security, security_ keeps its initial value, and the symbol field stays editable
  // only in that case.
  if (security) security_ = *security;
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  symbolEdit = new QLineEdit(QString::fromUtf8(security_.symbol), this);
  symbolEdit->setMaxLength(15);
  symbolEdit->setReadOnly(security != nullptr);
  nameEdit = new QLineEdit(QString::fromUtf8(security_.desc), this);
  nameEdit->setMaxLength(35);
  productCombo = new QComboBox(this);
  for (const char* text : kProductTexts) productCombo->addItem(text);
  // Categories start at 1 and combo indexes at 0, so the category is shifted and clamped into
  // 0..4. A new symbol starts on the first entry.
  productCombo->setCurrentIndex(security ? std::clamp(security_.category - 1, 0, 4) : 0);
  exchangeCombo = new QComboBox(this);
  exchangeCombo->addItem("N/A", 0);
  for (const ExchangeRecord& exchange : ListExchanges()) {
    exchangeCombo->addItem(QString::fromUtf8(exchange.name), exchange.ident);
  }
  // Exchange idents are item data after N/A's 0. An ident not in the list gives findData -1, which
  // max turns into N/A.
  exchangeCombo->setCurrentIndex(std::max(0, exchangeCombo->findData(security_.exchange)));
  excludeBox = new QCheckBox("Exclude From Processing", this);
  excludeBox->setChecked(security_.exclude[0] == 'Y');
  fields->addWidget(new QLabel("Symbol:", this), 0, 0);
  fields->addWidget(symbolEdit, 0, 1);
  fields->addWidget(new QLabel("Ident:", this), 0, 2);
  fields->addWidget(new QLabel(security ? QString::number(security_.ident) : QString(), this), 0, 3);
  fields->addWidget(new QLabel("Name:", this), 1, 0);
  fields->addWidget(nameEdit, 1, 1, 1, 3);
  fields->addWidget(new QLabel("Product:", this), 2, 0);
  fields->addWidget(productCombo, 2, 1);
  fields->addWidget(new QLabel("Exchange:", this), 2, 2);
  fields->addWidget(exchangeCombo, 2, 3);
  fields->addWidget(excludeBox, 3, 1);
  layout->addLayout(fields);
  // The forex group is built only now, because it connects to productCombo and symbolEdit, which
  // must already exist.
  layout->addWidget(BuildForexGroup());

  // The tabs must be built before the read below, since BuildPricesPage and BuildFundamentalsPage
  // create the prices and fundamentals models it fills.
  tabs = new QTabWidget(this);
  tabs->addTab(BuildPricesPage(), "Prices");
  tabs->addTab(BuildFundamentalsPage(), "Fundamentals");
  layout->addWidget(tabs, 1);
  auto* row = new QHBoxLayout;
  QPushButton* help = Button(this, "Help", row);
  row->addStretch();
  row->addWidget(OkCancelButtons(this));
  layout->addLayout(row);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kHelpSetup); });
  resize(ScaleForDpiX(780, 0), ScaleForDpiY(600, 0));

  // An existing symbol loads its bars and fundamentals; a new one starts empty, with focus on the
  // symbol.
  if (security) {
    std::vector<Prices> bars;
    int32_t appended = 0;
    // A failed read shows an error and returns early with loaded_ false, skipping ShowForex.
    // OpenSetup then discards the dialog without showing it.
    if (ReadSymbolBars(security_.ident, bars, &appended) != 0) {
      ShowMessageBox(this, "Error retrieving prices.", "Error", MB_OK | MB_ICONWARNING);
      loaded_ = false;
      return;
    }
    // firstAppendedDate_ is taken from the bars and the appended count before the bars move into
    // the model, and is handed back with them on save.
    firstAppendedDate_ = FirstAppendedDate(bars, appended);
    prices->SetBars(std::move(bars));
    fundamentals->SetEntries(ReadSymbolFundamentals(security_.ident));
    // Every price column, "Open Int" the last, within the list's width.
    priceView->resizeColumnsToContents();
  } else {
    symbolEdit->setFocus();
  }
  ShowForex();
}

QGroupBox* SymbolSetupDialog::BuildForexGroup() {
  forexGroup = new QGroupBox("Settings", this);
  auto* grid = new QGridLayout(forexGroup);
  // The saved forex entry for this symbol fills the fields. maxLength 0 leaves an edit unlimited,
  // and the currency fields take three characters.
  const ForexEntry entry = LoadForexEntry(security_.symbol);
  auto edit = [this](const std::string& text, int maxLength) {
    auto* e = new QLineEdit(Q(text), this);
    if (maxLength) e->setMaxLength(maxLength);
    return e;
  };
  tickEdit = edit(entry.tick, 0);
  spreadEdit = edit(entry.spread, 0);
  marginEdit = edit(entry.margin, 0);
  carryEdit = edit(entry.costToCarry, 0);
  baseEdit = edit(entry.base, 3);
  quoteEdit = edit(entry.quote, 3);
  // Each row pairs the address of a member check box with its edit. One loop then creates the box,
  // sets it from the saved entry and ties the edit's enabled state to it.
  const struct {
    QCheckBox** box;
    QLineEdit* edit;
    const char* label;
    bool checked;
  } checks[] = {{&tickBox, tickEdit, "Minimum Tick:", entry.tickChecked},
                {&spreadBox, spreadEdit, "Custom Spread:", entry.spreadChecked},
                {&marginBox, marginEdit, "Custom Margin:", entry.marginChecked}};
  int row = 0;
  for (const auto& c : checks) {
    *c.box = new QCheckBox("Check to Edit", this);
    (*c.box)->setChecked(c.checked);
    // Sets the starting state directly: setChecked ran before the connect below, so its toggled
    // signal reached nothing.
    c.edit->setEnabled(c.checked);
    connect(*c.box, &QCheckBox::toggled, c.edit, &QLineEdit::setEnabled);
    grid->addWidget(new QLabel(c.label, this), row, 0);
    grid->addWidget(c.edit, row, 1);
    grid->addWidget(*c.box, row, 2);
    ++row;
  }
  grid->addWidget(new QLabel("Cost To Carry:", this), row, 0);
  grid->addWidget(carryEdit, row, 1);
  currenciesBox = new QCheckBox("Use Custom Currencies", this);
  currenciesBox->setChecked(entry.customCurrencies);
  auto* reverse = new QPushButton("Reverse", this);
  // The currency fields sit in columns 3 and 4, beside the check rows.
  grid->addWidget(currenciesBox, 0, 3, 1, 2);
  grid->addWidget(new QLabel("Base Currency:", this), 1, 3);
  grid->addWidget(baseEdit, 1, 4);
  grid->addWidget(new QLabel("Quote Currency:", this), 2, 3);
  grid->addWidget(quoteEdit, 2, 4);
  grid->addWidget(reverse, 3, 4);
  connect(reverse, &QPushButton::clicked, this, [this] {
    const QString base = baseEdit->text();
    baseEdit->setText(quoteEdit->text());
    quoteEdit->setText(base);
  });
  connect(productCombo, &QComboBox::currentIndexChanged, this, [this] { ShowForex(); });
  // textEdited fires only for typing, not for setText, so the currency fields are refilled from
  // the symbol as the user types it.
  connect(symbolEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
    std::string base, quote;
    // A symbol without the layout leaves both texts empty.
    (void)ExtractForexCurrencies(S(text), base, quote, "", "USD");
    baseEdit->setText(Q(base));
    quoteEdit->setText(Q(quote));
  });
  return forexGroup;
}

// The combo index is the category minus one, hence the + 1 before the comparison with
// PRODUCT_FOREX.
void SymbolSetupDialog::ShowForex() { forexGroup->setVisible(productCombo->currentIndex() + 1 == PRODUCT_FOREX); }

QWidget* SymbolSetupDialog::BuildPricesPage() {
  auto* page = new QWidget(this);
  auto* layout = new QGridLayout(page);
  priceSort = new QComboBox(page);
  priceSort->addItems({"Descending", "Ascending"});
  prices = new PriceListModel(page);
  // The factor is set before any bars arrive, so the first painting already uses it.
  prices->SetFactor(factor_);
  priceView = MakeListView(page, prices);
  findDate = new QLineEdit(page);
  findDate->setMaxLength(10);
  auto* go = new QPushButton("Go", page);
  layout->addWidget(new QLabel("Sort:", page), 0, 0);
  layout->addWidget(priceSort, 0, 1);
  layout->addWidget(new QLabel("Find Date:", page), 0, 2);
  layout->addWidget(findDate, 0, 3);
  layout->addWidget(go, 0, 4);
  layout->addWidget(priceView, 1, 0, 1, 5);
  auto* buttons = new QVBoxLayout;
  QPushButton* add = Button(page, "Add", buttons);
  QPushButton* update = Button(page, "Update", buttons);
  QPushButton* remove = Button(page, "Delete", buttons);
  buttons->addStretch();
  layout->addLayout(buttons, 1, 5);
  // Index 0 is Descending. Changing the sort only flips the model's row mapping.
  connect(priceSort, &QComboBox::currentIndexChanged, this, [this](int i) { prices->SetDescending(i == 0); });
  connect(go, &QPushButton::clicked, this, [this] { FindDate(); });
  connect(add, &QPushButton::clicked, this, [this] { AddPrice(); });
  connect(update, &QPushButton::clicked, this, [this] { UpdatePrice(); });
  connect(remove, &QPushButton::clicked, this, [this] { DeletePrices(); });
  connect(priceView, &QTableView::doubleClicked, this, [this] { UpdatePrice(); });
  // Update opens one bar, so it is disabled with two or more rows selected; Delete takes any
  // number.
  connect(priceView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this, update] { update->setEnabled(priceView->selectionModel()->selectedRows().size() < 2); });
  return page;
}

QWidget* SymbolSetupDialog::BuildFundamentalsPage() {
  auto* page = new QWidget(this);
  auto* layout = new QGridLayout(page);
  fundamentalSort = new QComboBox(page);
  fundamentalSort->addItems({"Descending Date", "Ascending Date", "Description"});
  fundamentals = new FundamentalListModel(page);
  fundamentalView = MakeListView(page, fundamentals);
  // Single selection, because Update and Delete each act on one fundamental value.
  fundamentalView->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(new QLabel("Sort:", page), 0, 0);
  layout->addWidget(fundamentalSort, 0, 1);
  layout->addWidget(fundamentalView, 1, 0, 1, 3);
  auto* buttons = new QVBoxLayout;
  QPushButton* add = Button(page, "Add", buttons);
  QPushButton* update = Button(page, "Update", buttons);
  QPushButton* remove = Button(page, "Delete", buttons);
  buttons->addStretch();
  layout->addLayout(buttons, 1, 3);
  connect(fundamentalSort, &QComboBox::currentIndexChanged, this, [this](int i) { fundamentals->SetOrder(i); });
  connect(add, &QPushButton::clicked, this, [this] { AddFundamental(); });
  connect(update, &QPushButton::clicked, this, [this] { UpdateFundamental(); });
  connect(remove, &QPushButton::clicked, this, [this] { DeleteFundamental(); });
  connect(fundamentalView, &QTableView::doubleClicked, this, [this] { UpdateFundamental(); });
  return page;
}

// Bar index -1 opens an empty Price Setup for new bars; exec blocks until it closes.
void SymbolSetupDialog::AddPrice() { PriceSetupDialog(this, prices, -1, factor_).exec(); }

void SymbolSetupDialog::UpdatePrice() {
  const std::vector<int> rows = RowsOrNoItems(this, priceView);
  if (rows.empty()) return;
  // The topmost selected row becomes a bar index, because PriceSetupDialog works on bars_ and not
  // on view rows.
  PriceSetupDialog(this, prices, static_cast<long>(prices->BarIndex(rows.front())), factor_).exec();
}

void SymbolSetupDialog::DeletePrices() {
  const std::vector<int> rows = RowsOrNoItems(this, priceView);
  if (rows.empty()) return;
  if (!ConfirmDelete(this, "Are you sure you want to delete the selected price(s)?")) return;
  std::vector<size_t> indexes;
  // Rows become bar indexes before removal, so the delete works in either sort direction.
  for (int row : rows) indexes.push_back(prices->BarIndex(row));
  prices->Remove(indexes);
  // Selects the row that moved into the topmost deleted place, clamped to the last row.
  SelectRow(priceView, std::min(rows.front(), prices->rowCount() - 1));
  // changed_ makes Cancel ask before the unsaved deletes are dropped.
  changed_ = true;
}

// Adds the first bar on or after date to the selection without clearing it, and scrolls so up to
// two rows above it stay in view. A date after the last bar selects nothing.
void SymbolSetupDialog::SelectPriceDate(int32_t date) {
  const std::vector<Prices>& bars = prices->Bars();
  auto at = std::lower_bound(bars.begin(), bars.end(), date, [](const Prices& b, int32_t d) { return b.date < d; });
  if (at == bars.end()) return;
  const int row = prices->RowOf(static_cast<size_t>(at - bars.begin()));
  priceView->selectionModel()->select(prices->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  priceView->scrollTo(prices->index(std::max(0, row - 2), 0), QAbstractItemView::PositionAtTop);
}

void SymbolSetupDialog::FindDate() {
  DateInt date = 0;
  // A nonzero return from ParseSlashDate means the text could not be read as a date.
  if (ParseSlashDate(DayFirstDates, S(findDate->text()), date) != 0) {
    ShowMessageBox(this, "The entered date is invalid.", "Error", MB_OK | MB_ICONWARNING);
    return;
  }
  // The nearest date on or after the one asked for.
  const std::vector<Prices>& bars = prices->Bars();
  auto at = std::lower_bound(bars.begin(), bars.end(), date, [](const Prices& b, int32_t d) { return b.date < d; });
  if (at == bars.end()) {
    ShowMessageBox(this, "The entered date was not found.", "Not Found", MB_OK | MB_ICONINFORMATION);
    return;
  }
  // SelectRow replaces the selection and puts the found row at the top.
  SelectRow(priceView, prices->RowOf(static_cast<size_t>(at - bars.begin())));
}

// Row -1 opens an empty dialog for new values.
void SymbolSetupDialog::AddFundamental() { FundamentalValueDialog(this, fundamentals, -1).exec(); }

void SymbolSetupDialog::UpdateFundamental() {
  const std::vector<int> rows = RowsOrNoItems(this, fundamentalView);
  if (rows.empty()) return;
  // The view is single-selection, so front() is the one selected row.
  FundamentalValueDialog(this, fundamentals, rows.front()).exec();
}

void SymbolSetupDialog::DeleteFundamental() {
  const std::vector<int> rows = RowsOrNoItems(this, fundamentalView);
  if (rows.empty()) return;
  if (!ConfirmDelete(this, "Are you sure you want to delete the selected Fundamental Value?")) return;
  // Remove maps the view row through the order index itself.
  fundamentals->Remove(rows.front());
  changed_ = true;
}

// Maps the field code of a failed check to a widget. Code 1 is the symbol, and codes 11 up to
// kCostToCarryField run through tick, spread, margin, base, quote and cost to carry in that order.
// Other codes leave focus where it is.
void SymbolSetupDialog::FocusField(int field) {
  QLineEdit* edits[] = {tickEdit, spreadEdit, marginEdit, baseEdit, quoteEdit, carryEdit};
  if (field == 1) symbolEdit->setFocus();
  if (field >= 11 && field <= kCostToCarryField) edits[field - 11]->setFocus();
}

void SymbolSetupDialog::accept() {
  SymbolSave save;
  save.security = security_;
  const std::string symbol = S(symbolEdit->text());
  // An ident of 0 marks a new symbol. Only then is the typed symbol stored and optionable cleared;
  // an existing symbol keeps its symbol text.
  if (security_.ident == 0) {
    CopyFixedText(save.security.symbol, symbol);
    save.security.optionable = 0;
  }
  CopyFixedText(save.security.desc, S(nameEdit->text()));
  // Exclude is stored as the text Y or as empty text.
  CopyFixedText(save.security.exclude, excludeBox->isChecked() ? "Y" : "");
  // The category is the combo index plus one, and the exchange is the item data, 0 for N/A.
  save.security.category = productCombo->currentIndex() + 1;
  save.security.exchange = exchangeCombo->currentData().toInt();

  ForexPair pair{};
  const bool forex = save.security.category == PRODUCT_FOREX;
  // Forex fields are checked only for the forex product. The check fills pair, which is written
  // only after the save succeeds.
  if (forex) {
    ForexEntry entry{tickBox->isChecked(), spreadBox->isChecked(), marginBox->isChecked(), currenciesBox->isChecked(),
                     S(tickEdit->text()),   S(spreadEdit->text()),  S(marginEdit->text()),  S(carryEdit->text()),
                     S(baseEdit->text()),   S(quoteEdit->text())};
    const DialogCheck check = CheckForexEntry(entry, symbol, pair);
    if (!check.Passed()) {
      ShowCheck(this, check);
      FocusField(check.field);
      return;
    }
  }
  // All bars and fundamentals go to SaveSymbolSetup together, exactly as edited in memory.
  save.bars = prices->Bars();
  save.firstAppendedDate = firstAppendedDate_;
  save.fundamentals = FundamentalRecordsForSave(fundamentals->Entries());
  int32_t errorDate = 0;
  // The callback shows each finding SaveSymbolSetup raises, with OK and Cancel. It returns true on
  // OK, which lets the save continue.
  const DialogCheck check = SaveSymbolSetup(
      save, DayFirstDates,
      [this](const DialogCheck& finding) { return ShowCheck(this, finding, MB_OKCANCEL | MB_ICONINFORMATION) == IDOK; },
      &errorDate);
  if (!check.Passed()) {
    // A price error selects the bar with the date it names. For an excluded symbol this happens
    // without a message.
    if (check.title == "Price Error") {
      priceView->clearSelection();
      SelectPriceDate(errorDate);
      if (save.security.exclude[0] != 'Y') ShowCheck(this, check);
    } else {
      // A File Error gets a warning icon and any other failure an information icon; focus then
      // moves to the field the check names.
      ShowCheck(this, check, check.title == "File Error" ? MB_OK | MB_ICONWARNING : MB_OK | MB_ICONINFORMATION);
      FocusField(check.field);
    }
    return;
  }
  // The forex pair is written only after the symbol itself has saved.
  if (forex) SaveForexPair(pair, tickBox->isChecked());
  // Saved() hands this copy back to the listing.
  saved_ = save.security;
  QDialog::accept();
}

// Cancel, Escape and the title bar all end here. With unsaved edits, only Yes discards them.
void SymbolSetupDialog::reject() {
  if (changed_ && ShowMessageBox(this, "Cancel the price updates?", "Confirm Cancel", MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
    return;
  }
  QDialog::reject();
}

// ---- PriceSetupDialog ----

PriceSetupDialog::PriceSetupDialog(SymbolSetupDialog* setup, PriceListModel* model, long barIndex, double factor)
    : QDialog(setup), setup_(setup), model_(model), barIndex_(barIndex), factor_(factor) {
  // setup_ is also the Qt parent. model_ is the setup's price list, which this dialog edits in
  // place.
  setWindowTitle("Price Setup");
  auto* grid = new QGridLayout(this);
  // Addresses of the seven member pointers let one loop create, size and place the fields. The
  // date takes 10 characters and the others 20.
  QLineEdit** edits[] = {&date, &open, &high, &low, &close, &volume, &openInterest};
  const char* labels[] = {"Date:", "Open:", "High:", "Low:", "Close:", "Volume:", "Open Interest:"};
  for (int i = 0; i < 7; ++i) {
    *edits[i] = new QLineEdit(this);
    (*edits[i])->setMaxLength(i == 0 ? 10 : 20);
    grid->addWidget(new QLabel(labels[i], this), i, 0);
    grid->addWidget(*edits[i], i, 1);
  }
  dateLabel = new QLabel(DateLabel(DayFirstDates), this);
  grid->addWidget(dateLabel, 0, 2);
  auto* row = new QHBoxLayout;
  QPushButton* help = Button(this, "Help", row);
  row->addWidget(OkCancelButtons(this));
  grid->addLayout(row, 7, 0, 1, 3);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kHelpPriceSetup); });
  // An existing bar fills the fields from bars_ through FormatPriceEntry, with volume at the same
  // factor the list shows. The date is locked because it fixes the bar's place in bars_.
  if (barIndex_ >= 0) {
    const PriceEntry entry = FormatPriceEntry(model_->Bars()[static_cast<size_t>(barIndex_)], DayFirstDates, factor_);
    const std::string* texts[] = {&entry.date, &entry.open,   &entry.high,        &entry.low,
                                  &entry.close, &entry.volume, &entry.openInterest};
    for (int i = 0; i < 7; ++i) (*edits[i])->setText(Q(*texts[i]));
    date->setEnabled(false);
  }
}

void PriceSetupDialog::accept() {
  const PriceEntry entry{S(date->text()), S(open->text()),   S(high->text()),        S(low->text()),
                         S(close->text()), S(volume->text()), S(openInterest->text())};
  const bool isNew = barIndex_ < 0;
  // An existing bar starts as a copy of its stored values, and CheckPriceEntry fills bar from the
  // texts.
  Prices bar = isNew ? Prices{} : model_->Bars()[static_cast<size_t>(barIndex_)];
  // HasDate lets the check find a date already present among the bars in memory.
  const DialogCheck check = CheckPriceEntry(entry, isNew, DayFirstDates, factor_,
                                            [this](int32_t d) { return model_->HasDate(d); }, bar);
  if (!check.Passed()) {
    ShowCheck(this, check);
    QLineEdit* edits[] = {date, open, high, low, close, volume, openInterest};
    // Field codes 1..7 match the edits in form order; other codes leave focus alone.
    if (check.field >= 1 && check.field <= 7) edits[check.field - 1]->setFocus();
    return;
  }
  // Marks the setup as changed, so its Cancel asks before the edit is dropped.
  setup_->MarkChanged();
  if (!isNew) {
    // An update replaces the bar at its index and closes the dialog.
    model_->Replace(static_cast<size_t>(barIndex_), bar);
    QDialog::accept();
    return;
  }
  // A new bar joins the list and the fields clear for the next one.
  const size_t position = model_->Insert(bar);
  // The new bar's index goes through RowOf, so the right row is selected in either sort order.
  SelectRow(setup_->priceView, model_->RowOf(position));
  // The dialog stays open for further bars until Cancel.
  for (QLineEdit* edit : {date, open, high, low, close, volume, openInterest}) edit->clear();
  date->setFocus();
}

// ---- FundamentalValueDialog ----

FundamentalValueDialog::FundamentalValueDialog(SymbolSetupDialog* setup, FundamentalListModel* model, int row)
    : QDialog(setup), setup_(setup), model_(model), row_(row) {
  // row_ is a view row of the fundamentals list, or -1 for a new value.
  setWindowTitle("Funamental Value Setup");
  auto* grid = new QGridLayout(this);
  date = new QLineEdit(this);
  date->setMaxLength(10);
  name = new QComboBox(this);
  name->setEditable(true);
  name->lineEdit()->setMaxLength(50);
  // The name combo lists the known names but takes free text of up to 50 characters. Index -1
  // starts it blank.
  for (const std::string& text : ListFundamentalNames()) name->addItem(Q(text));
  name->setCurrentIndex(-1);
  value = new QLineEdit(this);
  value->setMaxLength(20);
  grid->addWidget(new QLabel("Date:", this), 0, 0);
  grid->addWidget(date, 0, 1);
  grid->addWidget(new QLabel(DateLabel(DayFirstDates), this), 0, 2);
  grid->addWidget(new QLabel("Fund Value:", this), 1, 0);
  grid->addWidget(name, 1, 1, 1, 2);
  grid->addWidget(new QLabel("Value:", this), 2, 0);
  grid->addWidget(value, 2, 1);
  auto* buttons = new QHBoxLayout;
  QPushButton* help = Button(this, "Help", buttons);
  buttons->addWidget(OkCancelButtons(this));
  grid->addLayout(buttons, 3, 0, 1, 3);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kHelpFundamentalSetup); });
  // An existing value shows its date and name locked, so only the value can change.
  if (row_ >= 0) {
    const FundamentalEntry& entry = model_->At(row_);
    date->setText(Q(FundamentalDateText(entry.date, DayFirstDates)));
    name->setEditText(Q(entry.name));
    value->setText(FormatValue(entry.value, 6));
    date->setEnabled(false);
    name->setEnabled(false);
  }
}

void FundamentalValueDialog::accept() {
  const bool isNew = row_ < 0;
  // An update starts from the stored entry, so its date, name and ident carry through;
  // CheckFundamentalEntry fills in the checked texts.
  FundamentalEntry entry = isNew ? FundamentalEntry{} : model_->At(row_);
  const DialogCheck check =
      CheckFundamentalEntry(S(date->text()), S(name->currentText()), S(value->text()), isNew, DayFirstDates,
                            [this](int32_t d, std::string_view n) { return model_->InUse(d, n); }, entry);
  if (!check.Passed()) {
    ShowCheck(this, check);
    QWidget* fields[] = {date, name, value};
    if (check.field >= 1 && check.field <= 3) fields[check.field - 1]->setFocus();
    return;
  }
  setup_->MarkChanged();
  if (!isNew) {
    // Only the value is written back, so Changed repaints the row without any re-sort.
    model_->At(row_).value = entry.value;
    model_->Changed(row_);
    QDialog::accept();
    return;
  }
  // A new entry needs the ident for its name. A nonzero return leaves the dialog open with the
  // fields as typed.
  if (FundamentalIdentForName(entry.name, entry.ident) != 0) return;
  // A name not yet in the combo, compared without case, is added there for the next entry.
  if (name->findText(Q(entry.name), Qt::MatchFixedString) < 0) name->addItem(Q(entry.name));
  // The model re-sorts with the new entry, then the fields clear so another value can be entered.
  model_->Add(entry);
  date->clear();
  name->setCurrentIndex(-1);
  value->clear();
  date->setFocus();
}

// ---- ChangeProductDialog ----

ChangeProductDialog::ChangeProductDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Change Product");
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox("Type", this);
  auto* inner = new QVBoxLayout(group);
  // One radio button per product text; a button's position plus one is its category.
  for (const char* text : kProductTexts) {
    types.push_back(new QRadioButton(text, group));
    inner->addWidget(types.back());
  }
  layout->addWidget(group);
  auto* row = new QHBoxLayout;
  QPushButton* help = Button(this, "Help", row);
  row->addWidget(OkCancelButtons(this));
  layout->addLayout(row);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kHelpProduct); });
}

void ChangeProductDialog::accept() {
  // Radio buttons in one group are exclusive, so at most one of them sets category_ to its
  // one-based position.
  for (size_t i = 0; i < types.size(); ++i) {
    if (types[i]->isChecked()) category_ = static_cast<int32_t>(i + 1);
  }
  // Zero means no type was chosen, and the dialog stays open.
  if (category_ == 0) {
    ShowMessageBox(this, "Please select the Type that the selected symbols should be changed to.",
                   "Type Selection Required", MB_OK | MB_ICONINFORMATION);
    return;
  }
  QDialog::accept();
}

}  // namespace mv
