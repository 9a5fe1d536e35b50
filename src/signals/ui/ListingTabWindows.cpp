/*
 * Builds the windows behind the Daily Signals Listing's tabs and the editor for a Fundamental Data
 * tab's layout. CreateListingTabWindow picks a window class by the tab's type (a web page through
 * a factory set at start-up) and connects it to the listing's symbolChanged with a queued
 * connection, so each selected row reaches every tab through ListingTabWindow::OnSymbolChanged and
 * then the kind's ShowSymbol. The notes and recent-trades tabs ignore the symbol itself and read
 * the listing's Display and date combos instead, acting only when a signal setup is chosen. The
 * table tabs share TabList, FillModel and ExportModel. FundamentalsLayoutPage edits a
 * FundamentalsLayoutBuffer, copying it into its table with ShowLines and into the line-value
 * controls with Refresh.
 */
#include "signals/ui/ListingTabWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDate>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <algorithm>

#include "charts/ChartOpen.h"
#include "charts/ChartPanels.h"
#include "charts/ChartSeriesLoad.h"
#include "charts/ChartStore.h"
#include "charts/ui/ChartWidget.h"
#include "charts/ui/ChartWindowWidget.h"
#include "core/AppState.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/LookupCache.h"
#include "core/MessageBox.h"
#include "core/Strings.h"
#include "core/ui/DialogHelpers.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/SecuritiesRecords.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableRows.h"
#include "results/TempCsvExport.h"
#include "shell/ui/MainFrame.h"

namespace mv {

namespace {

// The width-setting kind under which every tab list's column widths are read and saved; the list
// name passed alongside tells the lists apart.
constexpr int32_t kTabColumnWidthKind = 1;
// Height of the "Chart:" row at the top; the chart control is placed below it here and in
// resizeEvent.
constexpr int kChartRowHeight = 27;

QString Qs(const std::string& text) { return QString::fromStdString(text); }

// The listing's Display choice is a signal setup (not "All Securities" or a sector).
bool ListingShowsSetup(const DailySignalsWindow* listing) {
  // The data value alone is not enough: the text check also rules out the "All Securities" entry
  // when it carries the setup value.
  const QComboBox* combo = listing->displayCombo;
  // An empty combo, or one with nothing chosen, counts as no setup.
  if (combo->currentIndex() < 0) return false;
  return combo->currentData().toInt() == kDisplaySignalSetup && combo->currentText() != kDisplayAllSecurities;
}

DateInt ListingDay(const DailySignalsWindow* listing) {
  // The day is the chosen date entry's data; 0 when no date is chosen.
  return listing->dateCombo->currentIndex() >= 0 ? listing->dateCombo->currentData().toInt() : 0;
}

// A list as the listing's: full-row selection, grid lines, the list font, columns with stored
// widths under `listName`.
QTableView* TabList(QWidget* parent, QStandardItemModel* model, const std::vector<SignalListingColumn>& columns,
                    std::string_view listName) {
  auto* list = new QTableView(parent);
  list->setObjectName("tabList");
  list->setModel(model);
  // Styling comes first so the header and widths set below are not overridden by it.
  StyleListingTable(list);
  model->setColumnCount(static_cast<int>(columns.size()));
  for (size_t c = 0; c < columns.size(); ++c) {
    model->setHeaderData(static_cast<int>(c), Qt::Horizontal, QString::fromLatin1(columns[c].title));
    model->setHeaderData(static_cast<int>(c), Qt::Horizontal,
                         static_cast<int>((columns[c].rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter),
                         Qt::TextAlignmentRole);
    // Each column starts at its saved width under `listName`, or its default when none is saved.
    list->setColumnWidth(static_cast<int>(c), GetColumnWidth(kTabColumnWidthKind, listName, columns[c].widthIndex,
                                                             columns[c].defaultWidth));
  }
  // The name is copied because the width callback runs long after this call, when the string_view
  // may no longer point at live text.
  const std::string name(listName);
  OnColumnWidthSettled(list->horizontalHeader(), list, [name, &columns](int column, int width) {
    // A column index outside the column list is ignored instead of being saved.
    if (column < 0 || column >= static_cast<int>(columns.size())) return;
    (void)SaveColumnWidth(kTabColumnWidthKind, name, columns[column].widthIndex, width);
  });
  return list;
}

void FillModel(QStandardItemModel* model, const std::vector<SignalListingColumn>& columns,
               const std::vector<std::vector<std::string>>& rows) {
  // Old rows are removed first so no item from the previous symbol survives; rows shorter than the
  // column list leave their last cells empty, and cells beyond it are dropped.
  model->removeRows(0, model->rowCount());
  model->setRowCount(static_cast<int>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size() && c < columns.size(); ++c) {
      auto* item = new QStandardItem(Qs(rows[r][c]));
      item->setTextAlignment((columns[c].rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
      model->setItem(static_cast<int>(r), static_cast<int>(c), item);
    }
  }
}

// Rebuilds the CSV from what the model holds: the header titles, then each row's cell text, with
// an empty string where a cell has no item.
std::string ExportModel(QWidget* owner, const QStandardItemModel* model, bool open) {
  std::vector<std::string> titles;
  for (int c = 0; c < model->columnCount(); ++c) {
    titles.push_back(model->headerData(c, Qt::Horizontal).toString().toStdString());
  }
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < model->rowCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < model->columnCount(); ++c) {
      const QStandardItem* item = model->item(r, c);
      row.push_back(item ? item->text().toStdString() : std::string());
    }
    rows.push_back(std::move(row));
  }
  std::string path;
  // A non-zero result means no file was written: the user is warned and an empty path tells the
  // caller.
  if (WriteTempCsvText(ListingCsvText(titles, rows), GetDataFolder(), &path) != 0) {
    ShowMessageBox(owner, kTempCsvFailText, kTempCsvFailTitle, MB_OK | MB_ICONWARNING);
    return {};
  }
  // The file is opened only when `open` is true; the path is returned either way.
  if (open) (void)OpenDocument(path);
  return path;
}

// Set at start-up, read on the GUI thread.
WebPageTabFactory& WebPageTabs() {
  // Created on first use and kept for the life of the program.
  static WebPageTabFactory factory;
  return factory;
}

void ConnectSymbol(DailySignalsWindow* listing, ListingTabWindow* window) {
  QObject::connect(listing, &DailySignalsWindow::symbolChanged, window, &ListingTabWindow::OnSymbolChanged,
                   Qt::QueuedConnection);
}

}  // namespace

WebPageTabFactory SetWebPageTabFactory(WebPageTabFactory factory) {
  // The swap installs the new factory and leaves the old one in `factory`, so the caller gets the
  // previous factory back and can restore it.
  std::swap(WebPageTabs(), factory);
  return factory;
}

// Returns null for a type it does not know, and for a web page tab when no factory is set or the
// factory makes no window; only windows that were made get connected.
ListingTabWindow* CreateListingTabWindow(DailySignalsWindow* listing, const ListingTab& tab) {
  ListingTabWindow* window = nullptr;
  switch (tab.type) {
    case kChartTab: window = new ChartTabWindow(listing, tab); break;
    case kNotesTab: window = new NotesTabWindow(listing, tab); break;
    case kWebPageTab:
      if (WebPageTabFactory& factory = WebPageTabs(); factory) window = factory(listing, tab);
      if (!window) return nullptr;
      break;
    case kRecentTradesTab: window = new RecentTradesTabWindow(listing, tab); break;
    case kFundamentalsTab: window = new FundamentalsTabWindow(listing, tab); break;
    default: return nullptr;
  }
  // Queued, so a tab handles the new symbol after the event that changed the selection has
  // finished.
  ConnectSymbol(listing, window);
  return window;
}

// ---- Chart ----

ChartTabWindow::ChartTabWindow(DailySignalsWindow* listing, const ListingTab& tab) : ListingTabWindow(listing, tab) {
  auto* label = new QLabel("Chart:", this);
  label->setGeometry(26, 6, 36, 16);
  chartCombo = new QComboBox(this);
  chartCombo->setObjectName("combobox");
  chartCombo->setGeometry(64, 3, 310, 22);
  // The chooser lists the charts stored when the tab is built; charts stored later show only after
  // the tab is rebuilt.
  for (const std::string& name : StoredChartNames()) chartCombo->addItem(Qs(name));
  control_ = new ChartWidget(this);
  control_->setObjectName("chartControl");
  control_->setGeometry(0, kChartRowHeight, 400, 300);
  // The chart is set to a fixed symbol so it shows the listing's row and not a symbol of its own.
  InitChartWindow(this, chart_);
  chart_.hostWindow = this;
  chart_.controlWindow = control_;
  chart_.fixedSymbol = true;
  // The chart the settings name when it still exists, else the first.
  const int named = tab.settings.empty() ? -1 : chartCombo->findText(Qs(tab.settings), Qt::MatchExactly);
  chartCombo->setCurrentIndex(named >= 0 ? named : (chartCombo->count() ? 0 : -1));
  // Only the chart's layout loads here; its series load when the first symbol arrives.
  LoadChosenChart();
  // activated fires only on the user's choice, not on setCurrentIndex above.
  connect(chartCombo, &QComboBox::activated, this, [this] { SwitchChart(); });
}

ChartTabWindow::~ChartTabWindow() { FreeChartItems(chart_); }

void ChartTabWindow::LoadChosenChart() {
  // InitChartWindow resets the whole chart state, so the symbol is kept and put back; without this
  // a switch of chart would lose the row's symbol.
  const std::string keepName = chart_.fixedSymbolName;
  const int32_t keepId = chart_.fixedSymbolId, keepExchange = chart_.fixedExchangeId;
  // The previous chart's items are freed and the control emptied before the new chart is set up.
  FreeChartItems(chart_);
  control_->removeAll();
  InitChartWindow(this, chart_);
  chart_.hostWindow = this;
  chart_.controlWindow = control_;
  chart_.fixedSymbol = true;
  chart_.fixedSymbolName = keepName;
  chart_.fixedSymbolId = keepId;
  chart_.fixedExchangeId = keepExchange;
  if (chartCombo->currentIndex() >= 0) {
    chart_.isStored = true;
    (void)LoadChart(this, chartCombo->currentText().toStdString(), chart_);
  }
  // Settings are applied even when no chart is chosen, so the control matches the reset state.
  ApplyChartSettings(chart_, *control_);
}

void ChartTabWindow::SwitchChart() {
  // With no chart chosen nothing changes; otherwise the series load at once, because the symbol is
  // already known.
  if (chartCombo->currentIndex() < 0) return;
  LoadChosenChart();
  (void)LoadAllChartSeries(chart_, *control_);
}

void ChartTabWindow::ShowSymbol(const QString& symbol) {
  chart_.fixedSymbolName = symbol.toStdString();
  // The listing's symbol text is turned into the security ident and exchange the series loader
  // needs.
  const ListingSecurity security = FindListingSecurity(chart_.fixedSymbolName);
  chart_.fixedSymbolId = security.ident;
  chart_.fixedExchangeId = security.exchange;
  (void)LoadAllChartSeries(chart_, *control_);
}

void ChartTabWindow::resizeEvent(QResizeEvent* event) {
  ListingTabWindow::resizeEvent(event);
  // The max keeps the height at zero when the tab is shorter than the chooser row.
  control_->setGeometry(0, kChartRowHeight, width(), std::max(0, height() - kChartRowHeight));
}

void ChartTabWindow::keyPressEvent(QKeyEvent* event) {
  // Typed characters are the chart's; one the chart leaves comes back here and ends.
  ForwardKeyPress(control_, event, forwardingKey_);
  // Accepting keeps the key from travelling on to the parent widgets.
  event->accept();
}

// ---- Notes ----

NotesTabWindow::NotesTabWindow(DailySignalsWindow* listing, const ListingTab& tab) : ListingTabWindow(listing, tab) {
  edit = new QPlainTextEdit(this);
  edit->setObjectName("notesEdit");
  // Tab moves focus away instead of being typed into the notes.
  edit->setTabChangesFocus(true);
}

// Edits not yet written are saved when the tab is destroyed.
NotesTabWindow::~NotesTabWindow() { Save(); }

void NotesTabWindow::Save() {
  // Ident 0 means no notes are loaded, so there is nothing to write.
  if (notesIdent_ == 0) return;
  // A row that cannot be read any more drops the notes: the setup is gone.
  (void)SaveSignalNotes(notesIdent_, edit->toPlainText().toStdString());
  // Cleared so a later Save, from the next row or the destructor, does not write the same text
  // again.
  notesIdent_ = 0;
}

// Notes belong to the setup, not the row: the symbol is ignored and the notes are saved and
// reloaded by the Display text; for a sector or "All Securities" the edit stays empty and disabled
// with no ident, so nothing is saved.
void NotesTabWindow::ShowSymbol(const QString&) {
  Save();
  edit->clear();
  if (!ListingShowsSetup(listing_)) {
    edit->setEnabled(false);
    return;
  }
  edit->setEnabled(true);
  const SignalNotes notes = LoadSignalNotes(listing_->displayCombo->currentText().toStdString());
  edit->setPlainText(Qs(notes.text));
  notesIdent_ = notes.ident;
}

void NotesTabWindow::resizeEvent(QResizeEvent* event) {
  ListingTabWindow::resizeEvent(event);
  edit->setGeometry(rect());
}

// ---- Recent trades ----

RecentTradesTabWindow::RecentTradesTabWindow(DailySignalsWindow* listing, const ListingTab& tab)
    : ListingTabWindow(listing, tab), settings_(ParseRecentTradesSettings(tab.settings)) {
  // The first sort order comes from the tab's settings; header clicks change it later.
  order_ = RecentTradesOrder::Initial(settings_);
  model_ = new QStandardItemModel(this);
  list = TabList(this, model_, RecentTradesColumns(), kRecentTradesListName);
  list->setAlternatingRowColors(true);
  QPalette stripes = list->palette();
  // Alternate rows take the grid colour from the tab's settings.
  stripes.setColor(QPalette::AlternateBase, ColourFromSetting(settings_.gridColour));
  stripes.setColor(QPalette::HighlightedText, Qt::white);
  list->setPalette(stripes);
  list->horizontalHeader()->setSectionsClickable(true);
  // A header click changes the order and reloads from the data, rather than sorting the model.
  connect(list->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) { SortBy(column); });
  connect(list, &QTableView::activated, this, [this](const QModelIndex& index) { OpenChart(index.row()); });
}

// The list depends on the setup, day and "Portfolio Only", not the row, so every row change
// reloads it whole.
void RecentTradesTabWindow::ShowSymbol(const QString&) { Reload(); }

void RecentTradesTabWindow::Reload() {
  std::vector<std::vector<std::string>> rows;
  // When no setup is shown the rows stay empty, which clears the list.
  if (ListingShowsSetup(listing_)) {
    (void)LoadRecentTrades(listing_->displayCombo->currentText().toStdString(), ListingDay(listing_), settings_,
                           listing_->portfolioOnly->isChecked(), order_, rows);
  }
  FillModel(model_, RecentTradesColumns(), rows);
}

void RecentTradesTabWindow::SortBy(int column) {
  order_.Click(column);
  Reload();
}

void RecentTradesTabWindow::OpenChart(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  std::vector<std::string> cells;
  // The row's cell texts and today's day number are what RecentTradeChartFor works from.
  for (int c = 0; c < model_->columnCount(); ++c) cells.push_back(model_->item(row, c)->text().toStdString());
  const RecentTradeChart trade = RecentTradeChartFor(cells, TodayDayNumber());
  MainFrame* frame = MainWindow();
  // Without the main window there is no area to open the chart in.
  if (!frame) return;
  ResultChartArgs args;
  // The chart opens with "All Securities" as its sector, with the trade's entry, exit and days.
  args.sector = kDisplayAllSecurities;
  args.symbol = trade.symbol;
  args.entry = trade.entry;
  args.exit = trade.exit;
  args.firstDay = trade.firstDay;
  args.lastDay = trade.lastDay;
  args.isShort = trade.isShort;
  args.templateKey = 3;
  (void)OpenResultChart(frame->MdiClient(), args);
}

std::string RecentTradesTabWindow::Export(bool open) { return ExportModel(this, model_, open); }

void RecentTradesTabWindow::contextMenuEvent(QContextMenuEvent* event) {
  // The menu appears only when the list has rows and the click fell inside it.
  if (model_->rowCount() == 0 || !list->geometry().contains(event->pos())) return;
  QMenu menu(this);
  QAction* chart = menu.addAction("Display Chart");
  menu.addSeparator();
  QAction* exportList = menu.addAction("Export Listing");
  const QModelIndex current = list->currentIndex();
  // "Display Chart" is disabled without a current row; a dismissed menu returns null, which
  // matches neither action.
  chart->setEnabled(current.isValid());
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == chart) OpenChart(current.row());
  if (chosen == exportList) (void)Export(true);
}

void RecentTradesTabWindow::resizeEvent(QResizeEvent* event) {
  ListingTabWindow::resizeEvent(event);
  list->setGeometry(rect());
}

// ---- Fundamentals ----

FundamentalsTabWindow::FundamentalsTabWindow(DailySignalsWindow* listing, const ListingTab& tab)
    : ListingTabWindow(listing, tab) {
  model_ = new QStandardItemModel(this);
  list = TabList(this, model_, FundamentalsColumns(), kFundamentalsListName);
}

void FundamentalsTabWindow::ShowSymbol(const QString& symbol) {
  // The report is looked up by the tab's name and the symbol, and replaces the whole list.
  FillModel(model_, FundamentalsColumns(), LoadFundamentalsReport(Tab().name, symbol.toStdString()));
}

std::string FundamentalsTabWindow::Export(bool open) { return ExportModel(this, model_, open); }

void FundamentalsTabWindow::contextMenuEvent(QContextMenuEvent* event) {
  if (model_->rowCount() == 0 || !list->geometry().contains(event->pos())) return;
  QMenu menu(this);
  QAction* exportList = menu.addAction("Export Listing");
  if (menu.exec(event->globalPos()) == exportList) (void)Export(true);
}

void FundamentalsTabWindow::resizeEvent(QResizeEvent* event) {
  ListingTabWindow::resizeEvent(event);
  list->setGeometry(rect());
}

// ---- The layout editor ----

FundamentalsLayoutPage::FundamentalsLayoutPage(QWidget* parent) : QWidget(parent) {
  setObjectName("fundamentalsPage");
  auto* availableLabel = new QLabel("Available Items", this);
  availableLabel->setGeometry(0, 0, 150, 16);
  available = new QListWidget(this);
  available->setObjectName("availableItems");
  available->setGeometry(0, 18, 170, 250);
  available->setSortingEnabled(false);
  // "[blank]" comes before the fundamental names; sorting is off so it stays first.
  available->addItem("[blank]");
  for (const std::string& name : AvailableFundamentalNames()) available->addItem(Qs(name));

  // One arrow button per layout cell, by index: D for the description, then columns 1 to 4.
  const char* arrows[kFundamentalsLayoutCells] = {"D -->", "1 -->", "2 -->", "3 -->", "4 -->"};
  for (int cell = 0; cell < kFundamentalsLayoutCells; ++cell) {
    auto* button = new QPushButton(arrows[cell], this);
    button->setObjectName(QStringLiteral("arrow%1").arg(cell));
    button->setGeometry(176, 30 + cell * 28, 50, 24);
    button->setAutoDefault(false);
    // The cell is captured by value, so each button places into its own cell.
    connect(button, &QPushButton::clicked, this, [this, cell] { Arrow(cell); });
  }
  model_ = new QStandardItemModel(this);
  model_->setColumnCount(kFundamentalsLayoutCells);
  model_->setHorizontalHeaderLabels({"Description", "Column 1", "Column 2", "Column 3", "Column 4"});
  lines = new QTableView(this);
  lines->setObjectName("layoutLines");
  lines->setModel(model_);
  lines->setGeometry(232, 0, 470, 210);
  lines->setSelectionBehavior(QAbstractItemView::SelectRows);
  lines->setSelectionMode(QAbstractItemView::SingleSelection);
  lines->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lines->verticalHeader()->setDefaultSectionSize(18);
  lines->setColumnWidth(0, 150);
  for (int c = 1; c < kFundamentalsLayoutCells; ++c) lines->setColumnWidth(c, 70);
  // Moving the selection refreshes the line-value controls for the new line.
  connect(lines->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { Refresh(); });

  struct LineButton {
    const char* text;
    const char* name;
    int x;
  } lineButtons[] = {{"Insert Line", "insertLine", 232},
                     {"Delete Line", "deleteLine", 322},
                     {"Move Up", "moveUp", 412},
                     {"Move Down", "moveDown", 502}};
  // The order of `made` follows `lineButtons`, which the connections below rely on.
  QPushButton* made[4];
  for (int i = 0; i < 4; ++i) {
    made[i] = new QPushButton(lineButtons[i].text, this);
    made[i]->setObjectName(lineButtons[i].name);
    made[i]->setGeometry(lineButtons[i].x, 214, 86, 24);
    made[i]->setAutoDefault(false);
  }
  connect(made[0], &QPushButton::clicked, this, [this] { InsertLine(); });
  connect(made[1], &QPushButton::clicked, this, [this] { DeleteLine(); });
  connect(made[2], &QPushButton::clicked, this, [this] { MoveLine(-1); });
  connect(made[3], &QPushButton::clicked, this, [this] { MoveLine(1); });

  auto* group = new QGroupBox("Line Values", this);
  group->setGeometry(232, 242, 470, 70);
  const char* radios[kFundamentalsLayoutCells] = {"Description", "Column 1", "Column 2", "Column 3", "Column 4"};
  for (int cell = 0; cell < kFundamentalsLayoutCells; ++cell) {
    cellRadios[cell] = new QRadioButton(radios[cell], group);
    cellRadios[cell]->setObjectName(QStringLiteral("cellRadio%1").arg(cell));
    cellRadios[cell]->setGeometry(8 + cell * 90, 18, 88, 18);
    connect(cellRadios[cell], &QRadioButton::clicked, this, [this] { Refresh(); });
  }
  // The description cell is checked from the start, so CheckedCell always has a radio to report.
  cellRadios[0]->setChecked(true);
  auto* displayLabel = new QLabel("Display:", group);
  displayLabel->setGeometry(8, 44, 50, 16);
  displayCombo = new QComboBox(group);
  displayCombo->setObjectName("displayCombo");
  displayCombo->setGeometry(60, 40, 90, 22);
  displayCombo->addItems({"Text", "Value"});
  auto* valueLabel = new QLabel("Value:", group);
  valueLabel->setGeometry(165, 44, 40, 16);
  valueEdit = new QLineEdit(group);
  valueEdit->setObjectName("valueEdit");
  valueEdit->setGeometry(205, 40, 255, 22);
  // Typed text is capped at the cell width.
  valueEdit->setMaxLength(static_cast<int>(kFundamentalsCellWidth));
  // The combo's index is stored as the cell's type: 0 (Text) keeps the value edit on, 1 (Value)
  // turns it off.
  connect(displayCombo, &QComboBox::activated, this, [this](int index) {
    const int line = SelectedLine();
    if (line < 0) return;
    buffer_.SetType(line, CheckedCell(), index);
    valueEdit->setEnabled(index == 0);
    ShowLines();
  });
  // textEdited fires only on the user's typing, so Refresh setting the text does not write back
  // into the buffer.
  connect(valueEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
    const int line = SelectedLine();
    if (line < 0) return;
    buffer_.SetText(line, CheckedCell(), text.toStdString());
    ShowLines();
  });
  resize(702, 312);
  ShowLines();
  SelectLine(0);
}

void FundamentalsLayoutPage::Load(int32_t ident) {
  // A fresh buffer is made before loading, so no line from a layout loaded earlier remains.
  buffer_ = FundamentalsLayoutBuffer(100);
  buffer_.Load(LoadFundamentalsLayout(ident));
  ShowLines();
  // Selects the last line; with no lines this is -1 and the selection is cleared.
  SelectLine(buffer_.LineCount() - 1);
}

bool FundamentalsLayoutPage::Save(int32_t ident) {
  const DialogCheck check = SaveFundamentalsLayout(ident, buffer_.Cells());
  // On failure the user is warned and false tells the caller nothing was stored.
  if (!check.Passed()) {
    ShowMessageBox(this, check.text, check.title, MB_OK | MB_ICONWARNING);
    return false;
  }
  return true;
}

int FundamentalsLayoutPage::SelectedLine() const {
  const QModelIndex current = lines->selectionModel()->currentIndex();
  // A current index whose row is not selected, as after the selection is cleared, counts as no
  // line.
  if (!current.isValid() || !lines->selectionModel()->isRowSelected(current.row(), {})) return -1;
  return current.row();
}

void FundamentalsLayoutPage::SelectLine(int line) {
  if (line < 0 || line >= model_->rowCount()) {
    // An out-of-range line clears the selection, and Refresh then disables the controls.
    lines->selectionModel()->clear();
  } else {
    lines->selectionModel()->setCurrentIndex(model_->index(line, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  Refresh();
}

int FundamentalsLayoutPage::CheckedCell() const {
  for (int cell = 0; cell < kFundamentalsLayoutCells; ++cell) {
    if (cellRadios[cell]->isChecked()) return cell;
  }
  // Falls back to the description cell.
  return 0;
}

void FundamentalsLayoutPage::ShowLines() {
  // Signals are blocked while rows change, so a change of row count cannot fire currentRowChanged
  // and Refresh in the middle of the update.
  const QSignalBlocker quiet(lines->selectionModel());
  if (model_->rowCount() != buffer_.LineCount()) model_->setRowCount(buffer_.LineCount());
  for (int line = 0; line < buffer_.LineCount(); ++line) {
    for (int cell = 0; cell < kFundamentalsLayoutCells; ++cell) {
      const QString text = Qs(buffer_.Shown(line, cell));
      QStandardItem* item = model_->item(line, cell);
      if (!item) {
        model_->setItem(line, cell, new QStandardItem(text));
      } else if (item->text() != text) {
        item->setText(text);
      }
    }
  }
}

void FundamentalsLayoutPage::Refresh() {
  const int line = SelectedLine();
  const bool any = line >= 0;
  displayCombo->setEnabled(any);
  valueEdit->setEnabled(any);
  for (QRadioButton* radio : cellRadios) radio->setEnabled(any);
  if (!any) return;
  const FundamentalsLayoutBuffer::Cell& cell = buffer_.At(line)[CheckedCell()];
  // setCurrentIndex does not emit activated, so showing the type does not write it back.
  displayCombo->setCurrentIndex(cell.type);
  // The value edit stays usable only for a text cell (type 0), overriding the enable above.
  valueEdit->setEnabled(cell.type == 0);
  valueEdit->setText(Qs(cell.text));
}

void FundamentalsLayoutPage::Arrow(int cell) {
  // The check is given whether an available item is selected and whether a layout line is; with
  // either missing the user is told and nothing is placed.
  const DialogCheck check = CheckLayoutArrow(available->currentRow() >= 0 && available->currentItem()->isSelected(),
                                             SelectedLine() >= 0);
  if (!check.Passed()) {
    ShowMessageBox(this, check.text, check.title, MB_OK | MB_ICONINFORMATION);
    return;
  }
  buffer_.Place(SelectedLine(), cell, available->currentItem()->text().toStdString());
  ShowLines();
  Refresh();
}

void FundamentalsLayoutPage::InsertLine() {
  // The check is given the current line count, so inserting is refused once the buffer says the
  // layout is full.
  const DialogCheck check = CheckLayoutInsert(buffer_.LineCount());
  if (!check.Passed()) {
    ShowMessageBox(this, check.text, check.title, MB_OK | MB_ICONINFORMATION);
    return;
  }
  // The new line goes at the selected line, or -1 when none is selected; the position Insert
  // returns becomes the selection.
  const int at = buffer_.Insert(SelectedLine());
  ShowLines();
  SelectLine(at);
}

void FundamentalsLayoutPage::DeleteLine() {
  const int line = SelectedLine();
  const DialogCheck check = CheckLayoutSelection(line >= 0);
  if (!check.Passed()) {
    ShowMessageBox(this, check.text, check.title, MB_OK | MB_ICONINFORMATION);
    return;
  }
  buffer_.Delete(line);
  ShowLines();
  // After a delete the last remaining line is selected, or none when the layout is empty.
  SelectLine(buffer_.LineCount() - 1);
}

void FundamentalsLayoutPage::MoveLine(int by) {
  const int line = SelectedLine();
  const DialogCheck check = CheckLayoutSelection(line >= 0);
  if (!check.Passed()) {
    ShowMessageBox(this, check.text, check.title, MB_OK | MB_ICONINFORMATION);
    return;
  }
  // The selection follows the line to the position Move returns.
  const int to = buffer_.Move(line, by);
  ShowLines();
  SelectLine(to);
}

}  // namespace mv
