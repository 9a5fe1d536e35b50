/*
 * Builds and drives the Portfolio Manager window: it opens the named portfolio, loads its
 * transactions from the tables and derives positions, the daily equity ledger and the report
 * statistics into one PortfolioWindowState that the lists, report pane, chart and dialogs all
 * share. Rebuild is the single refresh path; it is called once the window is constructed and again
 * through state_.rebuild whenever a dialog stores a row or a delete runs. The view combo picks
 * which child is shown, and LayOut places every child for the current view. Context menus route
 * list rows back to the state vectors through the source index stored in each row's first cell.
 */
#include "signals/ui/PortfolioManagerWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

#include "core/AppState.h"
#include "core/Clock.h"
#include "core/Dates.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/LookupCache.h"
#include "core/MessageBox.h"
#include "core/Numbers.h"
#include "core/WindowHelpers.h"
#include "core/ui/DialogHelpers.h"
#include "analysis/ui/ReportPainter.h"
#include "charts/ui/ChartWidget.h"
#include "db/CacheLoaders.h"
#include "run/TradeSettings.h"
#include "shell/ui/MainFrame.h"
#include "signals/PortfolioMarket.h"
#include "signals/PortfolioReportPage.h"
#include "signals/PortfolioTables.h"
#include "signals/PortfolioTrades.h"

namespace mv {

namespace {

// Kind code handed to GetColumnWidth and SaveColumnWidth for all three lists, so each list's saved
// widths are keyed by kind, list name and column index.
constexpr int32_t kColumnWidthKind = 1;
constexpr int kReportLineHeight = 15;
constexpr int kReportLines = 60;

// Listing cell format: the currency prefix and a date order of 1 for day-first dates, 0 otherwise.
PortfolioCellStyle CellStyle() { return {PortfolioCurrency(), DayFirstDates ? 1 : 0}; }

// Creates a read-only, single-row-selection table whose column widths come from saved settings,
// falling back to each column's default width; widths the user settles on are saved back under the
// same name and index.
QTableWidget* MakeList(QWidget* parent, const char* name, const std::vector<PortfolioColumn>& columns,
                       const std::string& widthsName) {
  auto* list = new QTableWidget(parent);
  list->setObjectName(name);
  list->setColumnCount(static_cast<int>(columns.size()));
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setShowGrid(true);
  list->verticalHeader()->hide();
  list->setContextMenuPolicy(Qt::NoContextMenu);
  list->setWordWrap(false);
  for (size_t i = 0; i < columns.size(); ++i) {
    const PortfolioColumn& c = columns[i];
    auto* header = new QTableWidgetItem(c.title);
    header->setTextAlignment((c.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    list->setHorizontalHeaderItem(static_cast<int>(i), header);
    list->setColumnWidth(static_cast<int>(i), GetColumnWidth(kColumnWidthKind, widthsName, c.widthIndex, c.width));
  }
  // The program's list font: the desktop's sans face at 11 pixels, so that the 96-dpi column
  // widths hold their texts.
  QFont font = list->font();
  font.setPixelSize(11);
  list->setFont(font);
  list->horizontalHeader()->setFont(font);
  // A non-positive ListRowHeight setting falls back to 18-pixel rows.
  list->verticalHeader()->setDefaultSectionSize(ListRowHeight.load() > 0 ? ListRowHeight.load() : 18);
  OnColumnWidthSettled(list->horizontalHeader(), list, [columns, widthsName](int column, int width) {
    // The header may report a column outside the list's column set; such reports are ignored
    // rather than indexing past `columns`.
    if (column < 0 || column >= static_cast<int>(columns.size())) return;
    (void)SaveColumnWidth(kColumnWidthKind, widthsName, columns[static_cast<size_t>(column)].widthIndex, width);
  });
  return list;
}

// Replaces a list's contents with a built listing, with repaints off until every cell is in, so a
// large listing is drawn once.
void FillList(QTableWidget* list, const std::vector<PortfolioColumn>& columns, const PortfolioListing& listing) {
  list->setUpdatesEnabled(false);
  list->clearContents();
  list->setRowCount(static_cast<int>(listing.rows.size()));
  for (size_t r = 0; r < listing.rows.size(); ++r) {
    // Cells beyond the column count are dropped, and a short row leaves its trailing cells without
    // items, which ExportListing reads as empty text.
    for (size_t c = 0; c < listing.rows[r].size() && c < columns.size(); ++c) {
      auto* item = new QTableWidgetItem(QString::fromStdString(listing.rows[r][c]));
      item->setTextAlignment((columns[c].right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
      // Only column 0 carries the index of the row's source record in the state vectors, so menus
      // still find the right transaction or position after the listing has been sorted.
      if (c == 0) item->setData(Qt::UserRole, static_cast<qulonglong>(listing.source[r]));
      list->setItem(static_cast<int>(r), static_cast<int>(c), item);
    }
  }
  list->setUpdatesEnabled(true);
}

// The source index a row of a list keeps; -1 without one.
long long SourceOf(QTableWidget* list, int row) {
  // A row of -1, for example with no current row, or a row without a first-cell item yields -1,
  // which every caller treats as nothing selected.
  QTableWidgetItem* item = row >= 0 ? list->item(row, 0) : nullptr;
  return item ? static_cast<long long>(item->data(Qt::UserRole).toULongLong()) : -1;
}

QRect ToRect(const PortfolioRect& r) { return {r.x, r.y, r.width, r.height}; }

PortfolioChartSettingsOpener& ChartSettingsOpener() {
  // One opener shared by every window; it stays empty until SetPortfolioChartSettingsOpener
  // installs one, and the Settings menu item is disabled while it is empty.
  static PortfolioChartSettingsOpener opener;
  return opener;
}

}  // namespace

// ---- Report pane ----

PortfolioReportPane::PortfolioReportPane(QWidget* parent, const PortfolioWindowState& state)
    : QWidget(parent), state_(state) {
  setObjectName("reportPane");
  // The pane fills its background white even outside the painted report items.
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
}

void PortfolioReportPane::SetTopLine(int line) {
  // Slot for the report scroll bar: the new top line takes effect at the next repaint, which Items
  // passes as the scroll line.
  topLine_ = line;
  update();
}

namespace {

ReportScale ScreenReportScale() {
  ReportScale scale;
  // A DPI setting that is zero or unset falls back to 96 for both axes.
  scale.dpiX = ScreenDpiX.load() > 0 ? ScreenDpiX.load() : 96;
  scale.dpiY = ScreenDpiY.load() > 0 ? ScreenDpiY.load() : 96;
  return scale;
}

}  // namespace

// Builds the report's drawing items from the statistics already computed into state_.report;
// fullPage true gives the whole page for saving and printing, false gives the on-screen portion
// scrolled to topLine_.
std::vector<ReportItem> PortfolioReportPane::Items(bool fullPage) const {
  PortfolioReportContext context;
  context.scale = ScreenReportScale();
  context.currency = PortfolioCurrency();
  context.dateOrder = DayFirstDates ? 1 : 0;
  context.scrollLine = topLine_;
  context.fullPage = fullPage;
  return BuildPortfolioReport(&state_.report, state_.portfolio, context);
}

QImage PortfolioReportPane::PageImage() const {
  const ReportScale scale = ScreenReportScale();
  // The image size comes from the same scale as the items, so the full page fits it exactly.
  QImage image(PortfolioReportImageWidth(scale), PortfolioReportImageHeight(scale), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  PaintReport(painter, Items(true), scale);
  return image;
}

bool PortfolioReportPane::PrintTo(QPrinter& printer) const {
  const ReportScale scale = ScreenReportScale();
  const std::vector<ReportItem> items = Items(true);
  const QSize size(PortfolioReportImageWidth(scale), PortfolioReportImageHeight(scale));
  // Items are built once, before printing, and the paint callback only draws them.
  return PrintReportPage(printer, size, [&](QPainter& painter) { PaintReport(painter, items, scale); });
}

void PortfolioReportPane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  PaintReport(painter, Items(false), ScreenReportScale());
}

// The opener is stored once for every window; windows already open see the new one the next time
// their chart menu or settings are used.
void SetPortfolioChartSettingsOpener(PortfolioChartSettingsOpener opener) { ChartSettingsOpener() = std::move(opener); }

// ---- Window ----

PortfolioManagerWindow::PortfolioManagerWindow(QWidget* parent, const std::string& portfolioName)
    : QWidget(parent) {
  setObjectName("DisplaySignalsPort");
  SetWindowClass(this, "DisplaySignalsPort");
  setWindowTitle(QString::fromStdString(portfolioName));
  state_.name = portfolioName;
  // The window keeps its own copy of the current trade settings, and the market is built over that
  // copy, so later changes to the global settings do not reach an open window.
  state_.settings = CurrentTradeSettings;
  state_.market = std::make_unique<StoredPortfolioMarket>(state_.settings);
  // Dialogs call this through the shared state after they store a row, so the window reloads from
  // the tables.
  state_.rebuild = [this] { Rebuild(); };
  DialogCheck notice;
  // A notice is shown only when opening reports 0 and the check did not pass; a non-zero result
  // shows nothing here.
  if (OpenPortfolio(portfolioName, state_.portfolio, &notice) == 0 && !notice.Passed())
    ShowMessageBox(this, notice.text, notice.title, MB_OK | MB_ICONINFORMATION);

  sharesButton = new QPushButton("Shares...", this);
  sharesButton->setObjectName("sharesButton");
  cashButton = new QPushButton("Cash...", this);
  cashButton->setObjectName("cashButton");
  exitButton = new QPushButton("Exit...", this);
  exitButton->setObjectName("exitButton");
  enterButton = new QPushButton("Enter...", this);
  enterButton->setObjectName("enterButton");
  auto* viewLabel = new QLabel("View:", this);
  viewLabel->setGeometry(15, 4, 40, 13);
  QFont captionFont("Sans");
  captionFont.setPixelSize(14);
  captionFont.setBold(true);
  horizontalCaption = new QLabel("Horizontal Text", this);
  horizontalCaption->setAlignment(Qt::AlignCenter);
  horizontalCaption->setFont(captionFont);
  verticalCaption = new QLabel("Vertical Text", this);
  verticalCaption->setAlignment(Qt::AlignCenter);
  verticalCaption->setFont(captionFont);
  // Both captions start hidden; SelectView shows them only for views 16 and 17.
  verticalCaption->hide();
  horizontalCaption->hide();
  viewCombo = new QComboBox(this);
  viewCombo->setObjectName("viewCombo");
  viewCombo->setGeometry(50, 1, 300, 22);
  // Each combo item carries its view number as item data, which SelectView reads back instead of
  // the index.
  for (const PortfolioView& v : PortfolioViews()) viewCombo->addItem(v.text, v.view);
  viewCombo->setMaxVisibleItems(25);
  activityList = MakeList(this, "activityList", ActivityColumns(), kActivityWidthsName);
  positionsList = MakeList(this, "positionsList", PositionColumns(), kPositionWidthsName);
  equityList = MakeList(this, "equityList", EquityColumns(), kEquityWidthsName);
  // Each list is striped with its own colour stored on the portfolio record.
  SetListStripes(activityList, static_cast<uint32_t>(state_.portfolio.actcolor));
  SetListStripes(positionsList, static_cast<uint32_t>(state_.portfolio.poscolor));
  SetListStripes(equityList, static_cast<uint32_t>(state_.portfolio.eqcolor));
  positionsList->hide();
  equityList->hide();
  reportPane = new PortfolioReportPane(this, state_);
  reportPane->hide();
  reportScroll = new QScrollBar(Qt::Vertical, this);
  reportScroll->setObjectName("reportScroll");
  reportScroll->setSingleStep(1);
  reportScroll->hide();
  chart = new ChartWidget(this);
  chart->setObjectName("chart");
  chart->hide();

  connect(enterButton, &QPushButton::clicked, this, [this] { OpenDialog(0); });
  connect(exitButton, &QPushButton::clicked, this, [this] { OpenDialog(1); });
  connect(cashButton, &QPushButton::clicked, this, [this] { OpenDialog(2); });
  connect(sharesButton, &QPushButton::clicked, this, [this] { OpenDialog(3); });
  connect(viewCombo, &QComboBox::currentIndexChanged, this, [this] { SelectView(); });
  // Scrolling only moves the report pane's top line; the report items are rebuilt at the next
  // paint.
  connect(reportScroll, &QScrollBar::valueChanged, reportPane, &PortfolioReportPane::SetTopLine);
  connect(activityList->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    // A header click changes the sort kept in the state and refills that one list from the data
    // already loaded, without reading the tables again.
    ClickPortfolioSort(state_.activitySort, column);
    FillActivity();
  });
  connect(positionsList->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    ClickPortfolioSort(state_.positionSort, column);
    FillPositions();
  });
  // Activating a position row (double-click or Enter) opens its chart just as the menu's Display
  // Chart does.
  connect(positionsList, &QTableWidget::cellActivated, this, [this](int row, int) { (void)DisplayPositionChart(row); });
  resize(900, 500);
  // Runs only after every child widget exists, because Rebuild fills the lists, updates the report
  // pane and calls SelectView.
  Rebuild();
}

PortfolioManagerWindow::~PortfolioManagerWindow() = default;

// Order matters: positions are derived from the freshly loaded transactions, the ledger from both,
// and the statistics need all three before the report or the chart is redrawn by SelectView.
void PortfolioManagerWindow::Rebuild() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const DateInt today = TodayDate();
  state_.transactions = LoadPortfolioTransactions(state_.portfolio.portident);
  state_.positions = DerivePositions(state_.portfolio, state_.transactions, *state_.market, today);
  FillActivity();
  FillPositions();
  DialogCheck warning;
  // Ledger problems are collected in `warning` and shown only after the wait cursor is restored,
  // so the message box is not covered by it.
  state_.rows = BuildDailyLedger(state_.portfolio, state_.transactions, *state_.market, today, &warning);
  FillEquity();
  PortfolioInputs inputs;
  inputs.portfolio = state_.portfolio;
  inputs.transactions = &state_.transactions;
  inputs.positions = &state_.positions;
  inputs.rows = &state_.rows;
  // Statistics take the money-market rate from the window's own copy of the trade settings.
  inputs.moneyMarketRate = state_.settings.MoneyMarketRate;
  ComputePortfolioStatistics(inputs, state_.report);
  reportPane->update();
  SelectView();
  QApplication::restoreOverrideCursor();
  if (!warning.Passed()) ShowMessageBox(this, warning.text, warning.title, MB_OK | MB_ICONWARNING);
}

void PortfolioManagerWindow::FillActivity() {
  FillList(activityList, ActivityColumns(), BuildActivityListing(state_.transactions, state_.activitySort, CellStyle()));
}

void PortfolioManagerWindow::FillPositions() {
  FillList(positionsList, PositionColumns(), BuildPositionListing(state_.positions, state_.positionSort, CellStyle()));
}

void PortfolioManagerWindow::FillEquity() {
  FillList(equityList, EquityColumns(), BuildEquityListing(state_.rows, CellStyle()));
}

// Applies the combo's view: an out-of-range value leaves the current view unchanged; otherwise
// view_ is set before LayOut because the layout depends on it.
void PortfolioManagerWindow::SelectView() {
  const int32_t view = viewCombo->currentData().toInt();
  if (view < 0 || view > kPortfolioLastView) return;
  view_ = view;
  LayOut();
  // Only views 16 and 17 have axis captions.
  const bool captions = view == 16 || view == 17;
  horizontalCaption->setVisible(captions);
  verticalCaption->setVisible(captions);
  if (captions) {
    horizontalCaption->setText(QString::fromStdString(PortfolioHorizontalCaption(view)));
    QString vertical;
    // Builds the vertical caption by putting each character on its own line; trimmed() drops the
    // final newline.
    for (QChar c : QString(kPortfolioVerticalCaption)) vertical += QString(c) + "\n";
    verticalCaption->setText(vertical.trimmed());
  }
  activityList->setVisible(view == kPortfolioActivityView);
  positionsList->setVisible(view == kPortfolioPositionsView);
  equityList->setVisible(view == kPortfolioEquityView);
  reportPane->setVisible(view == kPortfolioReportView);
  reportScroll->setVisible(view == kPortfolioReportView);
  // Every view numbered above the report view is a chart, and it is redrawn from the current state
  // each time it is selected.
  chart->setVisible(view > kPortfolioReportView);
  if (view > kPortfolioReportView) DrawChart(view);
}

void PortfolioManagerWindow::DrawChart(int32_t view) {
  PortfolioChartData data;
  data.portfolio = state_.portfolio;
  data.transactions = &state_.transactions;
  data.positions = &state_.positions;
  data.rows = &state_.rows;
  // Benchmark bars are read only when a market exists; otherwise the chart data carries none.
  if (state_.market) data.benchmarkBars = ReadPortfolioBenchmark(state_.portfolio, state_.rows, *state_.market);
  // The chart gets the screen's vertical DPI, falling back to 96.
  data.dpiY = ScreenDpiY.load() > 0 ? ScreenDpiY.load() : 96;
  // The chart host is not repainted while the markers go in.
  chart->setUpdatesEnabled(false);
  (void)BuildPortfolioChart(*chart, view, data, chartSlot_, chart);
  chart->setUpdatesEnabled(true);
}

void PortfolioManagerWindow::OpenChartSettings() {
  // Does nothing unless an opener is installed, a chart slot was recorded by BuildPortfolioChart
  // and a chart view is showing; the chart is then redrawn to take up any changed settings.
  if (!ChartSettingsOpener() || chartSlot_ < 0 || view_ <= kPortfolioReportView) return;
  (void)ChartSettingsOpener()(this, chartSlot_);
  DrawChart(view_);
}

void PortfolioManagerWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

// Geometry is computed at 96 DPI from the window size, the current view and the style's scroll-bar
// width.
void PortfolioManagerWindow::LayOut() {
  const int scrollWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const PortfolioLayout l = LayOutPortfolioWindow(width(), height(), view_, 96, scrollWidth);
  sharesButton->setGeometry(ToRect(l.shares));
  cashButton->setGeometry(ToRect(l.cash));
  exitButton->setGeometry(ToRect(l.exit));
  enterButton->setGeometry(ToRect(l.enter));
  // The three lists share one rectangle; SelectView decides which one is visible.
  for (QTableWidget* list : {activityList, positionsList, equityList}) list->setGeometry(ToRect(l.list));
  chart->setGeometry(ToRect(l.chart));
  horizontalCaption->setGeometry(ToRect(l.horizontalCaption));
  verticalCaption->setGeometry(ToRect(l.verticalCaption));
  reportPane->setGeometry(ToRect(l.report));
  reportScroll->setGeometry(ToRect(l.scrollBar));
  // The report scroll range depends on the report height, so it is reset on every resize.
  const int max = PortfolioReportScrollMax(l.report.height);
  reportScroll->setRange(0, max);
  // A page step is one line less than the lines that fit, and at least 1; for example a 300-pixel
  // report gives 300 / 15 - 1 = 19 lines.
  reportScroll->setPageStep(std::max(1, l.report.height / kReportLineHeight - 1));
}

// Buttons open dialogs with 0 entry, 1 exit, 2 cash and anything else the shares calculation.
void PortfolioManagerWindow::OpenDialog(int which) {
  // Entry, exit and cash dialogs open for a new transaction, so any stale update target is
  // cleared; the shares calculation never reads it and leaves it as it is.
  if (which != 3) state_.editing.reset();
  switch (which) {
    case 0: PositionEntryDialog(this, state_).exec(); break;
    case 1: PositionExitDialog(this, state_).exec(); break;
    case 2: CashTransactionDialog(this, state_).exec(); break;
    default: SharesCalculationDialog(this, state_).exec(); break;
  }
}

// Exports the cells as displayed, so the CSV follows the list's current sort; any view other than
// activity or positions exports the equity list.
std::string PortfolioManagerWindow::ExportListing(int32_t view, bool open) {
  QTableWidget* list = view == kPortfolioActivityView ? activityList
                       : view == kPortfolioPositionsView ? positionsList
                                                         : equityList;
  std::vector<std::string> titles;
  for (int c = 0; c < list->columnCount(); ++c) titles.push_back(list->horizontalHeaderItem(c)->text().toStdString());
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < list->rowCount(); ++r) {
    std::vector<std::string> cells;
    for (int c = 0; c < list->columnCount(); ++c) {
      QTableWidgetItem* item = list->item(r, c);
      cells.push_back(item ? item->text().toStdString() : std::string());
    }
    rows.push_back(std::move(cells));
  }
  std::string path;
  // On a write failure the user is told and an empty path is returned; the document is opened only
  // on success and only when asked.
  if (WritePortfolioCsv(titles, rows, GetDataFolder(), PortfolioCurrency(), &path) != 0) {
    ShowMessageBox(this, "Unable to create temporary csv file.", "File Error", MB_OK | MB_ICONWARNING);
    return {};
  }
  if (open) (void)OpenDocument(path);
  return path;
}

// Command 1 updates and command 2 deletes the transaction behind the given activity row; other
// commands and rows without a valid source do nothing.
void PortfolioManagerWindow::ActivityCommand(int row, int command) {
  const long long source = SourceOf(activityList, row);
  if (source < 0 || source >= static_cast<long long>(state_.transactions.size())) return;
  // A copy, not a reference: a dialog or delete triggers Rebuild, which replaces
  // state_.transactions while `t` is still used.
  const PortfolioActivity t = state_.transactions[static_cast<size_t>(source)];
  bool exited = false;
  // An entry counts as exited when any exit in the loaded transactions shares its ident.
  for (const PortfolioActivity& u : state_.transactions)
    if (u.ident == t.ident && u.type == kPortfolioExit) exited = true;
  if (command == 1) {
    if (t.type == kPortfolioEntry && exited) {
      ShowMessageBox(this,
                     "The selected position has been exited.  Position entries cannot be updated after an exit has "
                     "been entered.",
                     "Unable to Update", MB_OK | MB_ICONINFORMATION);
      return;
    }
    // The activity is sliced to its transaction part, which the dialog reads to prefill its fields
    // and to know it is updating.
    state_.editing = static_cast<const PortfolioTransaction&>(t);
    if (t.type == kPortfolioEntry) PositionEntryDialog(this, state_).exec();
    else if (t.type == kPortfolioExit) PositionExitDialog(this, state_).exec();
    else CashTransactionDialog(this, state_).exec();
    // Cleared after the dialog closes so a later button press does not update this transaction.
    state_.editing.reset();
    return;
  }
  if (command != 2) return;
  const char* question = nullptr;
  if (t.type == kPortfolioEntry)
    question = exited ? "The Entry as well as all Exits will be deleted.  Are you sure you want to delete the selected "
                        "Position Entry?"
                      : "Are you sure you want to delete the selected Position Entry?";
  else if (t.type == kPortfolioExit)
    question = "Are you sure you want to delete the selected Position Exit?";
  else
    question = "Are you sure you want to delete the selected Cash Transaction?";
  // Only Yes deletes; No, Cancel and closing the box all leave the transaction.
  if (ShowMessageBox(this, question, "Confirm Delete", MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) return;
  // Deleting an entry removes the whole position by portfolio and position ident, which is why the
  // question warns that its exits go too.
  if (t.type == kPortfolioEntry) (void)DeletePortfolioPosition(t.portident, t.ident);
  else if (t.type == kPortfolioExit) (void)DeletePortfolioExit(t);
  else (void)DeletePortfolioCash(t);
  // A delete that failed leaves its row; the refresh shows the table as it is.
  Rebuild();
}

// Routes a right-click to the menu of whichever visible pane contains the clicked child, so hidden
// views under the point get no menu.
void PortfolioManagerWindow::contextMenuEvent(QContextMenuEvent* event) {
  const QPoint at = event->globalPos();
  QWidget* under = childAt(event->pos());
  auto inside = [under](QWidget* w) { return w->isVisible() && under && (under == w || w->isAncestorOf(under)); };
  if (inside(activityList)) ActivityMenu(at);
  else if (inside(positionsList)) ListMenu(positionsList, kPortfolioPositionsView, at);
  else if (inside(equityList)) ListMenu(equityList, kPortfolioEquityView, at);
  else if (inside(reportPane)) ReportMenu(at);
  else if (inside(chart)) ChartMenu(at);
}

void PortfolioManagerWindow::ActivityMenu(const QPoint& at) {
  // Uses the current row, not the clicked one, so the menu acts on the selection.
  const int row = activityList->currentRow();
  const long long source = SourceOf(activityList, row);
  if (source < 0) return;  // no menu without a selected row
  // The transaction type picks the row of menu texts: 0 entry, 1 exit, 2 cash.
  const int32_t type = state_.transactions[static_cast<size_t>(source)].type;
  QMenu menu(this);
  const char* names[3][2] = {{"Update Position Entry", "Delete Position"},
                             {"Update Position Exit", "Delete Position Exit"},
                             {"Update Cash Transaction", "Delete Cash Transaction"}};
  QAction* update = menu.addAction(names[type][0]);
  QAction* remove = menu.addAction(names[type][1]);
  menu.addSeparator();
  QAction* exportAction = menu.addAction("Export Listing");
  QAction* chosen = menu.exec(at);
  if (chosen == update) ActivityCommand(row, 1);
  else if (chosen == remove) ActivityCommand(row, 2);
  else if (chosen == exportAction) ExportListing(kPortfolioActivityView);
}

// Shared menu for the positions and equity lists; only positions get Display Chart, enabled only
// when a row with a source is current.
void PortfolioManagerWindow::ListMenu(QTableWidget* list, int32_t view, const QPoint& at) {
  QMenu menu(this);
  QAction* display = nullptr;
  if (view == kPortfolioPositionsView) {
    display = menu.addAction("Display Chart");
    display->setEnabled(SourceOf(list, list->currentRow()) >= 0);
    menu.addSeparator();
  }
  QAction* exportAction = menu.addAction("Export Listing");
  QAction* chosen = menu.exec(at);
  // `chosen` is checked first because `display` stays null for the equity list and a dismissed
  // menu also returns null.
  if (chosen && chosen == display) (void)DisplayPositionChart(list->currentRow());
  else if (chosen == exportAction) ExportListing(view);
}

// Builds chart arguments whose entry and exit rules mark the position's dates on a result chart;
// for example an entry date stored as 20240115 gives the rule text ref(date, 1) = 20240115.
ResultChartArgs PositionChartArgs(const PortfolioPosition& position, DateInt today) {
  ResultChartArgs args;
  args.sector = "All Securities";
  args.symbol = position.symbol;
  args.entry = "ref(date, 1) = " + std::to_string(position.EntryDate);
  // The exit date is the one the Positions Listing shows: a closed position's with one.
  const bool exited = !IsNonZero(position.shares) && position.ExitDate != 0;
  // An open position gets the exit rule 0 = 1, which is never true, and its chart runs up to
  // today.
  args.exit = exited ? "ref(date, 1) = " + std::to_string(position.ExitDate) : std::string("0 = 1");
  args.firstDay = DateIntToDayNumber(position.EntryDate);
  args.lastDay = DateIntToDayNumber(exited ? position.ExitDate : today);
  args.context = 0;
  // Any non-zero ls marks the position as short.
  args.isShort = position.ls != 0;
  args.templateKey = 4;
  return args;
}

QMdiSubWindow* PortfolioManagerWindow::DisplayPositionChart(int row) {
  const long long source = SourceOf(positionsList, row);
  if (source < 0 || static_cast<size_t>(source) >= state_.positions.size()) return nullptr;
  QMdiArea* mdi = nullptr;
  // Looks for an enclosing MDI area among the window's ancestors first, then falls back to the
  // main window's MDI client; with neither, no chart opens and null is returned.
  for (QWidget* w = parentWidget(); w && !mdi; w = w->parentWidget()) mdi = qobject_cast<QMdiArea*>(w);
  if (!mdi && MainWindow()) mdi = MainWindow()->MdiClient();
  if (!mdi) return nullptr;
  return OpenResultChart(mdi, PositionChartArgs(state_.positions[static_cast<size_t>(source)], TodayDate()));
}

void PortfolioManagerWindow::ReportMenu(const QPoint& at) {
  QMenu menu(this);
  QAction* save = menu.addAction("Save Report to file...");
  menu.addSeparator();
  QAction* print = menu.addAction("Print Report...");
  QAction* chosen = menu.exec(at);
  if (chosen == save) {
    // Saves the full report page, not just the scrolled part, in the format chosen in the file
    // dialog.
    const QString name = QFileDialog::getSaveFileName(this, "Save Report To File...", QString::fromStdString(FileDialogStart("*.jpg")),
                                                      "JPEG (*.jpg);;PNG (*.png);;Bitmap (*.bmp);;GIF (*.gif)");
    if (name.isEmpty()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string written = WriteChartImage(reportPane->PageImage(), name.toStdString());
    QApplication::restoreOverrideCursor();
    // WriteChartImage returns the written path, empty on failure.
    if (written.empty()) ShowMessageBox(this, "Error creating file.", "Error", MB_OK | MB_ICONWARNING);
  } else if (chosen == print) {
    QPrinter printer;
    printer.setDocName(kResultsReportDocName);
    QPrintDialog dialog(&printer, this);
    // Printing happens only if the print dialog is accepted.
    if (dialog.exec() != QDialog::Accepted) return;
    (void)reportPane->PrintTo(printer);
  }
}

void PortfolioManagerWindow::ChartMenu(const QPoint& at) {
  QMenu menu(this);
  QAction* zoomIn = menu.addAction("Zoom &In");
  QAction* zoomOut = menu.addAction("Zoom &Out");
  menu.addSeparator();
  QAction* settings = menu.addAction("&Settings");
  settings->setEnabled(static_cast<bool>(ChartSettingsOpener()));
  menu.addSeparator();
  QAction* save = menu.addAction("&Save Image To File...");
  menu.addSeparator();
  QAction* print = menu.addAction("&Print Chart...");
  QAction* chosen = menu.exec(at);
  // Zoom In zooms the chart by 10; Zoom Out reselects the view, which redraws the chart at its
  // default extent.
  if (chosen == zoomIn) chart->zoomIn(10);
  else if (chosen == zoomOut) SelectView();
  else if (chosen == settings) OpenChartSettings();
  else if (chosen == save) {
    const QString name = QFileDialog::getSaveFileName(this, "Save Chart To File...", QString::fromStdString(FileDialogStart("*.jpg")),
                                                      "JPEG (*.jpg);;PNG (*.png);;Bitmap (*.bmp);;GIF (*.gif)");
    if (name.isEmpty()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Saves the chart as rendered at its current widget size.
    const std::string written = WriteChartImage(chart->renderImage(chart->size()), name.toStdString());
    QApplication::restoreOverrideCursor();
    if (written.empty()) ShowMessageBox(this, "Error creating file.", "Error", MB_OK | MB_ICONWARNING);
  } else if (chosen == print) {
    chart->print();
  }
}

}  // namespace mv
