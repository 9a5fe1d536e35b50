/*
 * Builds the Daily Signals Listing: a Display bar, a table of the chosen setup's day or of a
 * securities list, a splitter, and a tab bar over one report window per enabled tab. It also holds
 * the Tab Settings and Tab Setup dialogs and the command and layout registration that open the
 * listing. A Display or Date choice runs ReloadListing or LoadSignalDay, which fill
 * SignalListingModel through ShowRows and then queue RowToTabs, whose symbolChanged signal carries
 * the current row's symbol that a ListingTabWindow takes in OnSymbolChanged. choices_ matches the
 * Display combo's entries index for index, and tabWindows_ holds one entry per tab of the bar. The
 * dialogs write the stored tabs and set state_.tabsChanged, after which the window rebuilds its
 * tabs.
 */
#include "signals/ui/DailySignalsWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "charts/ChartOpen.h"
#include "core/AppState.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/Numbers.h"
#include "core/Clock.h"
#include "core/ui/DateEdit.h"
#include "core/ui/DialogHelpers.h"
#include "db/CombinationCounts.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "results/TempCsvExport.h"
#include "run/ui/TradeSettingsDialog.h"
#include "shell/MainFrameLogic.h"
#include "shell/SystemValues.h"
#include "shell/Tips.h"
#include "shell/ui/ChildWindows.h"
#include "shell/ui/MainFrame.h"
#include "signals/PortfolioTables.h"
#include "signals/SignalSetups.h"
#include "signals/ui/ListingTabWindows.h"
#include "signals/ui/PortfolioManagerWindow.h"

namespace mv {

namespace {

// The Display bar's height: the list starts below it, and LayOut never places the splitter above
// it.
constexpr int kBarHeight = 27;
constexpr int kSplitterHeight = 2;
constexpr int kListingHelpTopic = 10303;
constexpr int kTabsHelpTopic = 10306;
constexpr int kSetupIcon = 379;
constexpr int kSecuritiesIcon = 372;
constexpr int32_t kListingTip = 6;

// Converts a std::string to a QString, reading it as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// autoDefault is off, so Enter in the window does not press a bar button.
QPushButton* BarButton(QWidget* parent, const char* text, const char* name) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// ---- The list's model ----

void SignalListingModel::Reset(bool signalView, std::vector<SignalListingRow> rows) {
  // The column count depends on signalView, so the view and the rows change inside one model
  // reset; attached views drop their old indices and selection.
  beginResetModel();
  signalView_ = signalView;
  rows_ = std::move(rows);
  endResetModel();
}

// Out-of-range rows or columns give "", so callers may ask for row 0 of an empty list.
std::string SignalListingModel::Cell(int row, int column) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  const auto& cells = rows_[row].cells;
  return column >= 0 && column < static_cast<int>(cells.size()) ? cells[column] : std::string();
}

// In the sector view, rows alternate by parity: even rows are white and odd rows take the sector
// colour. In the signal view, rows take the entry, exit or holding colour of their class. The
// colours are read from the current system values on each call, so data() picks up a changed
// colour at the next repaint.
uint32_t SignalListingModel::RowColour(int row) const {
  const auto values = CurrentSystemValues();
  if (!signalView_) {
    return row % 2 == 0 ? 0xFFFFFFu : values->SignalSectorColour;
  }
  if (row < 0 || row >= static_cast<int>(rows_.size())) return 0xFFFFFFu;
  switch (rows_[row].rowClass) {
    case SignalRowClass::Entry: return values->SignalEntryColour;
    case SignalRowClass::Exit: return values->SignalExitColour;
    // Held rows, and any other class, take the holding colour.
    default: return values->SignalHoldingColour;
  }
}

int SignalListingModel::rowCount(const QModelIndex& parent) const {
  // The model is a flat table: only the invisible root has rows, and any valid parent has none.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SignalListingModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // The column count follows the view's table: fifteen for the signal view, two for the sector
  // view.
  return static_cast<int>((signalView_ ? SignalViewColumns() : SectorViewColumns()).size());
}

QVariant SignalListingModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole: return Q(Cell(index.row(), index.column()));
    // The background comes from the row's class or parity; text is drawn black whatever the
    // background.
    case Qt::BackgroundRole: return ColourFromSetting(RowColour(index.row()));
    case Qt::ForegroundRole: return QColor(Qt::black);
    case Qt::TextAlignmentRole: {
      const auto& columns = signalView_ ? SignalViewColumns() : SectorViewColumns();
      // Columns outside the table fall back to left alignment.
      const bool right = index.column() < static_cast<int>(columns.size()) && columns[index.column()].rightAligned;
      return static_cast<int>((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    default: return {};
  }
}

QVariant SignalListingModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  const auto& columns = signalView_ ? SignalViewColumns() : SectorViewColumns();
  if (section < 0 || section >= static_cast<int>(columns.size())) return {};
  // The titles come from the column tables; ExportList reads them back through this role for the
  // CSV header.
  if (role == Qt::DisplayRole) return QString::fromLatin1(columns[section].title);
  if (role == Qt::TextAlignmentRole) {
    return static_cast<int>((columns[section].rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  }
  return {};
}

// ---- Tab windows ----

ListingTabWindow::ListingTabWindow(DailySignalsWindow* listing, const ListingTab& tab)
    : QWidget(listing), listing_(listing), tab_(tab) {
  // The tab type picks the window class; a type without a kind gets "DisplaySignalsTab".
  const ListingTabKind* kind = FindListingTabKind(tab.type);
  setObjectName(QString::fromLatin1(kind ? kind->windowClass : "DisplaySignalsTab"));
  SetWindowClass(this, kind ? kind->windowClass : "DisplaySignalsTab");
  setAutoFillBackground(true);
}

void ListingTabWindow::OnSymbolChanged(const QString& symbol) {
  // Keeps the last symbol and counts deliveries in received_ before passing the symbol on to
  // ShowSymbol.
  symbol_ = symbol;
  ++received_;
  ShowSymbol(symbol);
}

// ---- The listing ----

DailySignalsWindow::DailySignalsWindow(QWidget* parent, int32_t signalIdent, int32_t day) : QWidget(parent) {
  setObjectName(QString::fromLatin1(kDailySignalsClass));
  SetWindowClass(this, kDailySignalsClass);
  setWindowTitle(kDailySignalsTitle);
  setWindowIcon(LoadResourceIcon(290));
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  // The wait cursor stays while the constructor fills the lists and lays them out, and is restored
  // at its end.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  state_.signalIdent = signalIdent;

  model_ = new SignalListingModel(this);
  list = new QTableView(this);
  list->setObjectName("signalList");
  list->setModel(model_);
  StyleListingTable(list);
  list->setTabKeyNavigation(false);
  QPalette selection = list->palette();
  selection.setColor(QPalette::HighlightedText, Qt::white);
  list->setPalette(selection);
  connect(list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            // Invalid indices and a row that is already current are ignored, and currentRow_ is
            // set before queueing. RowToTabs is queued, so the tabs receive the symbol only after
            // the selection change has been handled.
            if (!current.isValid() || current.row() == currentRow_) return;
            currentRow_ = current.row();
            const int row = current.row();
            QMetaObject::invokeMethod(this, [this, row] { RowToTabs(row); }, Qt::QueuedConnection);
          });
  // A width equal to the stored or default one is not written, so re-applying widths after a reset
  // stores nothing.
  OnColumnWidthSettled(list->horizontalHeader(), this, [this](int column, int width) {
    const bool signalView = model_->SignalView();
    if (width != ListingColumnWidth(signalView, column)) SaveListingColumnWidth(signalView, column, width);
  });

  tabBar = new QTabBar(this);
  tabBar->setObjectName("tabs");
  tabBar->setAccessibleName("Report:");
  tabBar->setExpanding(false);
  tabBar->setDrawBase(true);
  // A tab change only switches which window is visible; RebuildTabs blocks this signal while it
  // changes the bar.
  connect(tabBar, &QTabBar::currentChanged, this, [this](int index) { ShowTab(index); });

  splitter = new QFrame(this);
  splitter->setObjectName("splitter");
  splitter->setFrameShape(QFrame::HLine);
  splitter->setFrameShadow(QFrame::Sunken);
  splitter->setCursor(Qt::SizeVerCursor);
  // The window filters the splitter's mouse events so that it can drag the splitter in
  // eventFilter.
  splitter->installEventFilter(this);

  // The Display bar.
  displayBar = new QWidget(this);
  displayBar->setObjectName("displayBar");
  auto* displayLabel = new QLabel("Display:", displayBar);
  displayLabel->setGeometry(5, 5, 52, 16);
  displayCombo = new QComboBox(displayBar);
  displayCombo->setObjectName("displayCombo");
  displayCombo->setGeometry(58, 2, 204, 22);
  displayCombo->setMaxVisibleItems(25);
  dateLabel = new QLabel("Date:", displayBar);
  dateLabel->setObjectName("dateLabel");
  dateLabel->setGeometry(272, 5, 32, 16);
  dateCombo = new QComboBox(displayBar);
  dateCombo->setObjectName("dateCombo");
  dateCombo->setGeometry(305, 2, 110, 22);
  dateCombo->setMaxVisibleItems(25);
  portfolioOnly = new QCheckBox("Portfolio Only", displayBar);
  portfolioOnly->setObjectName("portfolioOnly");
  portfolioOnly->setGeometry(425, 4, 110, 18);
  viewsButton = BarButton(displayBar, "&Views...", "viewsButton");
  // Views is hidden; LayOutBar skips hidden buttons, so the others close up to the right.
  viewsButton->hide();
  tabsButton = BarButton(displayBar, "&Tabs...", "tabsButton");
  exportButton = BarButton(displayBar, "&Export", "exportButton");
  refreshButton = BarButton(displayBar, "&Refresh", "refreshButton");
  helpButton = BarButton(displayBar, "&Help", "helpButton");
  // Choosing a Display entry reloads with the box taken from the setup, while clicking Portfolio
  // Only reloads keeping the user's tick. Both pass date 0, so the date shown is kept when the new
  // folder holds it.
  connect(displayCombo, &QComboBox::activated, this, [this] { ReloadListing(false, 0); });
  connect(dateCombo, &QComboBox::activated, this, [this] { LoadSignalDay(); });
  connect(portfolioOnly, &QCheckBox::clicked, this, [this] { ReloadListing(true, 0); });
  // The returned path is not needed here; the exported file is opened.
  connect(exportButton, &QPushButton::clicked, this, [this] { (void)ExportList(true); });
  connect(refreshButton, &QPushButton::clicked, this, [this] { Refresh(); });
  connect(tabsButton, &QPushButton::clicked, this, [this] { RunTabSettings(); });
  connect(helpButton, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kListingHelpTopic); });

  // The size is set first so that the split starts at a third of the height: 600 gives 200. Tabs
  // are built before the first load, so the first row's queued symbol finds the tab windows in
  // place. A nonzero day number becomes the date selected in the Date combo.
  resize(900, 600);
  splitY_ = height() / 3;
  FillDisplayChoices(signalIdent);
  RebuildTabs();
  ReloadListing(false, day != 0 ? DayNumberToDateInt(day) : 0);
  LayOut();
  // The listing's tip, once, after the window has shown (not while the program starts).
  if (!StartupInProgress) QTimer::singleShot(500, this, [this] { (void)ShowTipOnce(this, kListingTip); });
  QApplication::restoreOverrideCursor();
}

// The text stored in the destructor is the `lastChoice` that FillDisplayChoices reads when no
// index or ident picks a choice.
DailySignalsWindow::~DailySignalsWindow() {
  // The Display choice is kept for the next window.
  (void)PutSettingString(&SystemDb, kLastDisplayChoiceSetting, 0, displayCombo->currentText().toStdString());
}

bool DailySignalsWindow::SignalChoice() const {
  // True only for a setup choice. The name test also keeps out "All Securities", which already
  // carries the securities item data.
  const int index = displayCombo->currentIndex();
  if (index < 0 || index >= static_cast<int>(choices_.size())) return false;
  return choices_[index].itemData == kDisplaySignalSetup && choices_[index].name != kDisplayAllSecurities;
}

void DailySignalsWindow::FillDisplayChoices(int32_t preselectIdent) {
  // The index is taken before clearing, so Refresh keeps the same position. A new window has no
  // index yet and falls back to the preselected ident or the stored last choice.
  const int previous = displayCombo->currentIndex();
  displayCombo->clear();
  choices_ = ListDisplayChoices();
  const QIcon setupIcon = LoadResourceIcon(kSetupIcon);
  const QIcon securitiesIcon = LoadResourceIcon(kSecuritiesIcon);
  for (const DisplayChoice& choice : choices_) {
    displayCombo->addItem(choice.itemData == kDisplaySignalSetup ? setupIcon : securitiesIcon, Q(choice.name),
                          choice.itemData);
  }
  std::string last;
  (void)GetSettingString(&SystemDb, kLastDisplayChoiceSetting, 0, &last);
  // ChooseDisplayIndex returns -1 only when the list is empty.
  displayCombo->setCurrentIndex(ChooseDisplayIndex(choices_, previous, preselectIdent, last));
}

void DailySignalsWindow::ReloadListing(bool keepBox, DateInt date) {
  const int index = displayCombo->currentIndex();
  // With no Display choice, an empty signal view is shown.
  if (index < 0) {
    ShowRows(true, {});
    return;
  }
  const DisplayChoice choice = choices_[index];
  if (SignalChoice()) {
    portfolioOnly->setEnabled(false);
    dateLabel->show();
    dateCombo->show();
    portfolioOnly->show();
    SetColumns(true);
    portfolioOnly->setEnabled(true);
    // keepBox is set only by a Portfolio Only click; every other reload takes the box from the
    // setup's portonly.
    if (!keepBox) {
      const auto setup = LoadSignalSetup(choice.signalIdent);
      portfolioOnly->setChecked(setup && setup->portonly != 0);
    }
    // An explicit date is formatted the same way as the items, so the text match finds it;
    // otherwise the date shown now is kept if the new list holds it. With no match, the first
    // (newest) day is chosen. An empty folder leaves no date, and LoadSignalDay then shows an
    // empty list.
    const QString wanted = date != 0 ? Q(FormatDateInt(DayFirstDates.load(), date)) : dateCombo->currentText();
    dateCombo->clear();
    for (DateInt day : ListSignalDays(choice.name)) dateCombo->addItem(Q(FormatDateInt(DayFirstDates.load(), day)), day);
    const int found = dateCombo->findText(wanted, Qt::MatchExactly);
    dateCombo->setCurrentIndex(found >= 0 ? found : (dateCombo->count() ? 0 : -1));
    LoadSignalDay();
    return;
  }
  portfolioOnly->setEnabled(false);
  // Securities lists have no days or portfolio filter, so the date controls are hidden and the box
  // is unticked.
  portfolioOnly->setChecked(false);
  dateLabel->hide();
  dateCombo->hide();
  portfolioOnly->hide();
  SetColumns(false);
  ShowRows(false, LoadSecurityRows(choice.name));
  // Queued like a row change, so the tabs get the first security's symbol; an empty list sends "".
  QMetaObject::invokeMethod(this, [this] { RowToTabs(0); }, Qt::QueuedConnection);
}

void DailySignalsWindow::SetColumns(bool signalView) {
  // Only a change of view resets the model and applies the stored widths; the same view keeps the
  // widths the user has.
  if (columnsShown_ == (signalView ? 1 : 0)) return;
  model_->Reset(signalView, {});
  columnsShown_ = signalView ? 1 : 0;
  // The stored widths, or the defaults in logical pixels: the toolkit scales them once.
  for (int c = 0; c < model_->columnCount(); ++c) list->setColumnWidth(c, ListingColumnWidth(signalView, c));
}

// Shows the rows and makes row 0 current without telling the tabs. currentRow_ is set to 0 to
// match the silent selection, so the row-change handler treats row 0 as already sent. An empty
// list leaves currentRow_ as it was.
void DailySignalsWindow::ShowRows(bool signalView, std::vector<SignalListingRow> rows) {
  SetColumns(signalView);
  const bool any = !rows.empty();
  // The widths shown stay as they are (a reset of the model may size the header afresh).
  std::vector<int> widths;
  // Widths are read before the reset and set again after it.
  for (int c = 0; c < model_->columnCount(); ++c) widths.push_back(list->columnWidth(c));
  {
    // The selection model is silenced, so selecting row 0 queues no RowToTabs; each caller queues
    // its own.
    const QSignalBlocker quiet(list->selectionModel());
    model_->Reset(signalView, std::move(rows));
    for (size_t c = 0; c < widths.size(); ++c) list->setColumnWidth(static_cast<int>(c), widths[c]);
    if (any) {
      list->selectionModel()->setCurrentIndex(model_->index(0, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
  }
  // The first row becomes current; the caller tells the tabs.
  if (any) currentRow_ = 0;
}

void DailySignalsWindow::LoadSignalDay() {
  const int index = displayCombo->currentIndex();
  // Does nothing unless a setup is chosen.
  if (index < 0 || !SignalChoice()) return;
  const DisplayChoice& choice = choices_[index];
  // The setup is read on each load, so the adjusted or plain entry and gain follow its usetopnet
  // as currently stored.
  const auto setup = LoadSignalSetup(choice.signalIdent);
  const bool useToPNet = setup && setup->usetopnet != 0;
  // The date comes from the item's data, not its text, so the display format of dates does not
  // matter here.
  const DateInt date = dateCombo->currentIndex() >= 0 ? dateCombo->currentData().toInt() : 0;
  std::vector<SignalListingRow> rows;
  if (!LoadSignalDayRows(choice.name, date, useToPNet, portfolioOnly->isChecked(), rows)) {
    // Nothing to show: the tabs keep the symbol they had.
    ShowRows(true, {});
    return;
  }
  ShowRows(true, std::move(rows));
  // A loaded day, even an empty one, sends row 0's symbol; an empty day sends "".
  QMetaObject::invokeMethod(this, [this] { RowToTabs(0); }, Qt::QueuedConnection);
}

void DailySignalsWindow::SelectRow(int row) {
  // Out-of-range rows are ignored. Selecting through the live selection model fires the row-change
  // handler, which queues RowToTabs.
  if (row < 0 || row >= model_->rowCount()) return;
  list->selectionModel()->setCurrentIndex(model_->index(row, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void DailySignalsWindow::RowToTabs(int row) {
  // A negative row sends nothing.
  if (row < 0) return;
  const std::string symbol = model_->Cell(row, ListingSymbolColumn(model_->SignalView()));
  // The symbol is cut to 260 characters before it is sent.
  emit symbolChanged(Q(symbol.substr(0, 260)));
}

void DailySignalsWindow::RebuildTabs() {
  // The old windows are deleted before the lists are refilled, so tabWindows_ holds no pointer to
  // a deleted window.
  for (QWidget* window : tabWindows_) delete window;
  tabWindows_.clear();
  {
    // The bar is emptied with its signals blocked, so currentChanged does not reach ShowTab while
    // the windows are gone.
    const QSignalBlocker quiet(tabBar);
    while (tabBar->count() > 0) tabBar->removeTab(0);
  }
  std::vector<ListingTab> all;
  (void)LoadListingTabs(all);
  // Only enabled tabs are shown; the Tab Settings dialog lists them all.
  tabs_ = EnabledListingTabs(all);
  for (size_t i = 0; i < tabs_.size(); ++i) {
    const ListingTab& tab = tabs_[i];
    {
      const QSignalBlocker quiet(tabBar);
      tabBar->addTab(Q(tab.name));
    }
    QWidget* window = nullptr;
    // Recent Trades settings go to state_.recent; with several such tabs, the last one's settings
    // are kept.
    if (tab.type == kRecentTradesTab) state_.recent = ParseRecentTradesSettings(tab.settings);
    if (tab.type == kPortfolioTab) {
      window = new PortfolioManagerWindow(this, tab.name);
    } else if (FindListingTabKind(tab.type)) {
      window = CreateListingTabWindow(this, tab);
    }
    if (window) {
      // The geometry is a placeholder until LayOut runs. Only the first window starts visible,
      // matching the bar's index 0.
      window->setGeometry(10, 10, 100, 100);
      window->setVisible(i == 0);
    }
    tabWindows_.push_back(window);
  }
  {
    const QSignalBlocker quiet(tabBar);
    if (tabBar->count() > 0) tabBar->setCurrentIndex(0);
  }
  LayOut();
}

void DailySignalsWindow::ShowTab(int index) {
  // An index of -1 hides every window.
  for (size_t i = 0; i < tabWindows_.size(); ++i) {
    if (tabWindows_[i]) tabWindows_[i]->setVisible(static_cast<int>(i) == index);
  }
}

void DailySignalsWindow::Refresh() {
  // The tab is remembered because RebuildTabs returns the bar to its first tab. It is restored
  // only while the bar still has that many tabs.
  const int tab = tabBar->currentIndex();
  // Passing 0 as preselect keeps the current Display index through FillDisplayChoices.
  FillDisplayChoices(0);
  RebuildTabs();
  ReloadListing(false, 0);
  if (tab >= 0 && tab < tabBar->count()) {
    tabBar->setCurrentIndex(tab);
    ShowTab(tab);
  }
  LayOut();
}

void DailySignalsWindow::RunTabSettings() {
  // The dialog is parented to the main window when there is one and sets state_.tabsChanged for
  // any change. Only then are the tabs rebuilt and the listing reloaded, so the new windows get a
  // symbol.
  TabSettingsDialog dialog(MainWindow() ? static_cast<QWidget*>(MainWindow()) : this, state_);
  dialog.exec();
  if (state_.tabsChanged) {
    RebuildTabs();
    ReloadListing(false, 0);
    LayOut();
  }
}

void DailySignalsWindow::LayOutBar() {
  // Buttons are placed right to left, Help first, each at least 70 wide, in a bar taken as at
  // least 820 wide. For example, a 900-wide bar with 70-wide buttons puts Help at x 827, Refresh
  // at 757, Export at 687 and Tabs at 617.
  const int width = std::max(displayBar->width(), 820);
  int right = width - 3;
  for (QPushButton* button : {helpButton, refreshButton, exportButton, tabsButton, viewsButton}) {
    if (!button->isVisibleTo(displayBar)) continue;
    const int w = std::max(button->sizeHint().width(), 70);
    right -= w;
    button->setGeometry(right, 1, w, 24);
  }
}

void DailySignalsWindow::LayOut() {
  const int w = width();
  const int h = height();
  // The split is kept between the bar's bottom and the splitter's height above the window's
  // bottom. In a window shorter than the bar it stays at 27.
  splitY_ = std::clamp(splitY_, kBarHeight, std::max(kBarHeight, h - kSplitterHeight));
  displayBar->setGeometry(0, 0, w, kBarHeight);
  LayOutBar();
  // The list fills the space from under the bar down to the splitter, and its height is never
  // negative.
  list->setGeometry(0, kBarHeight, w, std::max(0, splitY_ - kBarHeight));
  splitter->setGeometry(0, splitY_, w, kSplitterHeight);
  const int barHeight = tabBar->sizeHint().height();
  tabBar->setGeometry(0, splitY_ + kSplitterHeight, w, barHeight);
  // Tab windows start one pixel under the tab bar and fill down to the bottom. Hidden windows get
  // the same geometry, so showing one needs no layout.
  const int top = splitY_ + kSplitterHeight + barHeight + 1;
  for (QWidget* window : tabWindows_) {
    if (window) window->setGeometry(0, top, w, std::max(0, h - top));
  }
}

void DailySignalsWindow::DragSplitterTo(int y) {
  // Drags use ClampListingSplit with the bar's bottom as the list top, so the split stays at least
  // 110 down and, when the window allows, 8 above the bottom; LayOut then clamps it again.
  splitY_ = ClampListingSplit(y, height(), kBarHeight);
  LayOut();
}

void DailySignalsWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

bool DailySignalsWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == splitter) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        // Only a left-button press starts a drag, and every splitter press, move and release is
        // consumed.
        dragging_ = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        return true;
      case QEvent::MouseMove:
        if (dragging_) {
          // The position is mapped from splitter to window coordinates before it is clamped.
          DragSplitterTo(splitter->mapToParent(static_cast<QMouseEvent*>(event)->position().toPoint()).y());
        }
        return true;
      case QEvent::MouseButtonRelease:
        dragging_ = false;
        return true;
      default: break;
    }
  }
  // Events of other objects go on to the base class.
  return QWidget::eventFilter(watched, event);
}

void DailySignalsWindow::keyPressEvent(QKeyEvent* event) {
  // Typed characters go to the tab shown, as they would to its chart.
  const int index = tabBar->currentIndex();
  // Keys without text, such as arrows, and keys pressed while the shown tab has no window, go to
  // the base class.
  if (index >= 0 && index < static_cast<int>(tabWindows_.size()) && tabWindows_[index] && !event->text().isEmpty()) {
    // A key the tab leaves travels back up to this window and ends here.
    ForwardKeyPress(tabWindows_[index], event, forwardingKey_);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

std::string DailySignalsWindow::ExportList(bool open) {
  // The header titles come from the model, so the export follows the view shown: fifteen columns
  // for a setup's day, two for securities.
  std::vector<std::string> titles;
  for (int c = 0; c < model_->columnCount(); ++c) {
    titles.push_back(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
  }
  std::vector<std::vector<std::string>> rows;
  rows.reserve(model_->Rows().size());
  // Cells are exported as stored, not as drawn.
  for (const SignalListingRow& row : model_->Rows()) rows.push_back(row.cells);
  std::string path;
  // The CSV is written as a temporary file in the data folder; a failure shows a warning and
  // returns "". When `open` is set, the file goes to OpenDocument, and the path is returned either
  // way.
  if (WriteTempCsvText(ListingCsvText(titles, rows), GetDataFolder(), &path) != 0) {
    ShowMessageBox(this, kTempCsvFailText, kTempCsvFailTitle, MB_OK | MB_ICONWARNING);
    return {};
  }
  if (open) (void)OpenDocument(path);
  return path;
}

// ---- Tab Settings ----

namespace {

// The Tab Settings list: the name at x 5, "Yes" under "Disabled" for a disabled tab.
class TabListDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Draws each row itself: a highlight or base fill, the name inset 5 pixels, and "Yes"
  // right-aligned 13 pixels from the right edge (under the "Disabled" heading). "Yes" appears when
  // the item's UserRole, set by Fill from the tab's disabled flag, is nonzero.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
    painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
    const QRect text = option.rect.adjusted(5, 0, -13, 0);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    if (index.data(Qt::UserRole).toInt() != 0) painter->drawText(text, Qt::AlignRight | Qt::AlignVCenter, "Yes");
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Rows are the font's height plus 2, and at least 15 pixels high.
    size.setHeight(std::max(15, option.fontMetrics.height() + 2));
    return size;
  }
};

}  // namespace

TabSettingsDialog::TabSettingsDialog(QWidget* parent, SignalsListingState& state) : QDialog(parent), state_(state) {
  setObjectName("tabSettings");
  setWindowTitle("Tab Settings");
  // The flag is reset on opening, so the window rebuilds only for changes made while this dialog
  // runs.
  state_.tabsChanged = false;
  auto* nameLabel = new QLabel("Name", this);
  nameLabel->setGeometry(12, 8, 100, 16);
  auto* disabledLabel = new QLabel("Disabled", this);
  disabledLabel->setGeometry(222, 8, 60, 16);
  tabList = new QListWidget(this);
  tabList->setObjectName("tabList");
  tabList->setGeometry(10, 26, 280, 220);
  tabList->setItemDelegate(new TabListDelegate(tabList));
  const struct {
    QPushButton** button;
    const char* text;
    const char* name;
  } buttons[] = {{&addButton, "&Add", "addButton"},         {&updateButton, "&Update", "updateButton"},
                 {&deleteButton, "&Delete", "deleteButton"}, {&upButton, "Move Up", "upButton"},
                 {&downButton, "Move Down", "downButton"},   {&helpButton, "&Help", "helpButton"},
                 {&closeButton, "Close", "closeButton"}};
  int y = 26;
  for (const auto& b : buttons) {
    *b.button = new QPushButton(b.text, this);
    (*b.button)->setObjectName(b.name);
    (*b.button)->setAutoDefault(false);
    (*b.button)->setGeometry(300, y, 90, 24);
    // Buttons stack at x 300 from y 26, 30 pixels apart, with a 40-pixel step after Move Down that
    // sets Help and Close apart.
    y += b.button == &downButton ? 40 : 30;
  }
  resize(400, 260);
  connect(addButton, &QPushButton::clicked, this, [this] { Add(); });
  connect(updateButton, &QPushButton::clicked, this, [this] { Update(); });
  connect(tabList, &QListWidget::itemDoubleClicked, this, [this] { Update(); });
  connect(deleteButton, &QPushButton::clicked, this, [this] { Delete(); });
  connect(upButton, &QPushButton::clicked, this, [this] { Move(-1); });
  connect(downButton, &QPushButton::clicked, this, [this] { Move(1); });
  connect(helpButton, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kTabsHelpTopic); });
  // Close only rejects. Added and edited tabs are stored by the Tab Setup dialog's Save, and
  // deletes by DeleteListingTab, before Close is pressed.
  connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
  (void)LoadListingTabs(entries_);
  // Lists every stored tab, disabled ones included, with the first selected.
  Fill(0);
}

void TabSettingsDialog::Fill(int select) {
  tabList->clear();
  for (const ListingTab& tab : entries_) {
    auto* item = new QListWidgetItem(Q(tab.name), tabList);
    // The disabled flag is carried in UserRole for TabListDelegate.
    item->setData(Qt::UserRole, tab.disabled);
  }
  // ListSelectClamped selects `select`, kept within the list.
  if (!entries_.empty()) ListSelectClamped(tabList, select);
}

bool TabSettingsDialog::HasSelection() {
  const int row = tabList->currentRow();
  // A current row must also be selected; otherwise a notice is shown and false is returned.
  if (row >= 0 && row < static_cast<int>(entries_.size()) && tabList->item(row)->isSelected()) return true;
  ShowMessageBox(this, "No items are currently selected.", "No Items", MB_OK | MB_ICONINFORMATION);
  return false;
}

void TabSettingsDialog::Renumber() {
  // Renumbers the tabs in the order of entries_. A failure only shows its message, leaving
  // entries_ as it is.
  const DialogCheck check = RenumberListingTabs(entries_);
  if (!check.Passed()) ShowMessageBox(this, check.text, check.title, MB_OK | MB_ICONWARNING);
}

void TabSettingsDialog::Add() { RunSetup(nullptr); }

void TabSettingsDialog::Update() {
  if (!HasSelection()) return;
  RunSetup(&entries_[tabList->currentRow()]);
}

void TabSettingsDialog::RunSetup(const ListingTab* edited) {
  // The row is taken before the dialog runs. Update calls here only after HasSelection, so an
  // edited tab's row is valid.
  const int row = tabList->currentRow();
  TabSetupDialog setup(this, edited, entries_);
  // An accepted setup dialog has already stored the tab, since its done runs Save, so only the
  // list is updated here.
  if (setup.exec() != QDialog::Accepted) return;
  state_.tabsChanged = true;
  if (edited) {
    entries_[row] = setup.Result();
    Fill(row);
    return;
  }
  const bool selected = row >= 0 && row < static_cast<int>(entries_.size());
  // A new tab goes after the selected row, at the end when nothing is selected, or first in an
  // empty list. For example, three tabs with row 1 selected put the new tab at index 2.
  const int at = entries_.empty() ? 0 : selected ? row + 1 : static_cast<int>(entries_.size());
  entries_.insert(entries_.begin() + at, setup.Result());
  Fill(at);
  Renumber();
}

void TabSettingsDialog::Delete() {
  // tabsChanged is set before the checks, so the window rebuilds its tabs after the dialog even
  // when no tab is deleted.
  state_.tabsChanged = true;
  if (!HasSelection()) return;
  if (ShowMessageBox(this, "Are you sure you want to delete the selected item?", "Confirm Delete",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
    return;
  }
  const int row = tabList->currentRow();
  // The stored tab is deleted by name first, and entries_ changes only when that succeeds.
  const DialogCheck check = DeleteListingTab(entries_[row].name);
  if (!check.Passed()) {
    ShowMessageBox(this, check.text, check.title, MB_OK | MB_ICONWARNING);
    return;
  }
  entries_.erase(entries_.begin() + row);
  // Fill clamps the row, so deleting the last tab selects the new last one.
  Fill(row);
  Renumber();
}

void TabSettingsDialog::Move(int by) {
  // Marks a change before the checks, as Delete does.
  state_.tabsChanged = true;
  if (!HasSelection()) return;
  const int row = tabList->currentRow();
  const int to = row + by;
  // A move past either end does nothing.
  if (to < 0 || to >= static_cast<int>(entries_.size())) return;
  std::swap(entries_[row], entries_[to]);
  Fill(to);
  Renumber();
}

// ---- Tab Setup ----

TabSetupDialog::TabSetupDialog(QWidget* parent, const ListingTab* edited, const std::vector<ListingTab>& entries)
    : QDialog(parent), edited_(edited), entries_(entries) {
  setObjectName("tabSetup");
  setWindowTitle("Tab Setup");
  auto* nameLabel = new QLabel("Tab Name:", this);
  nameLabel->setGeometry(12, 14, 70, 16);
  nameEdit = new QLineEdit(this);
  nameEdit->setObjectName("nameEdit");
  nameEdit->setGeometry(85, 10, 200, 22);
  // The name is limited to the width of the stored field.
  nameEdit->setMaxLength(static_cast<int>(kTabNameWidth));
  auto* typeLabel = new QLabel("Tab Type:", this);
  typeLabel->setGeometry(12, 44, 70, 16);
  typeCombo = new QComboBox(this);
  typeCombo->setObjectName("typeCombo");
  typeCombo->setGeometry(85, 40, 200, 22);
  // Each item's data is the tab type, which Save and the page switch read.
  for (const ListingTabKind& kind : ListingTabKinds()) typeCombo->addItem(kind.text, kind.type);
  disableCheck = new QCheckBox("Disable Use of This Tab", this);
  disableCheck->setObjectName("disableCheck");
  disableCheck->setGeometry(85, 68, 250, 20);
  auto* group = new QGroupBox(this);
  group->setGeometry(10, 92, 420, 178);
  okButton = new QPushButton("OK", this);
  okButton->setObjectName("okButton");
  okButton->setGeometry(440, 10, 80, 24);
  okButton->setDefault(true);
  helpButton = new QPushButton("&Help", this);
  helpButton->setObjectName("helpButton");
  helpButton->setGeometry(440, 40, 80, 24);
  helpButton->setAutoDefault(false);
  cancelButton = new QPushButton("Cancel", this);
  cancelButton->setObjectName("cancelButton");
  cancelButton->setGeometry(440, 70, 80, 24);
  cancelButton->setAutoDefault(false);
  resize(530, 280);
  connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(helpButton, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kTabsHelpTopic); });
  // Shows the page of the newly chosen type. lastIndex_, which ShowPage updates, keeps the same
  // index from rebuilding the page. The handler is connected after the items are added, so filling
  // the combo shows no page.
  connect(typeCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index == lastIndex_ || index < 0) return;
    ShowPage(typeCombo->itemData(index).toInt());
  });

  // A new tab starts on the Chart page with the name field focused.
  if (!edited_) {
    lastIndex_ = 0;
    ShowPage(kChartTab);
    nameEdit->setFocus();
    return;
  }
  nameEdit->setText(Q(edited_->name));
  // An edited tab's name and type are fixed; only its settings and disabled flag can change.
  nameEdit->setEnabled(false);
  SelectComboByData(typeCombo, edited_->type);
  lastIndex_ = typeCombo->currentIndex();
  ShowPage(edited_->type);
  disableCheck->setChecked(edited_->disabled != 0);
  typeCombo->setEnabled(false);
  switch (edited_->type) {
    case kChartTab: {
      // The stored chart is chosen by exact name; a chart no longer stored leaves the first one
      // selected.
      const int found = chartCombo->findText(Q(edited_->settings), Qt::MatchExactly);
      if (found >= 0) chartCombo->setCurrentIndex(found);
      break;
    }
    case kWebPageTab: addressEdit->setText(Q(edited_->settings)); break;
    case kRecentTradesTab: {
      // The stored text is parsed into the days, the entry or exit date choice, the grid colour
      // and the raw-prices flag.
      const RecentTradesSettings s = ParseRecentTradesSettings(edited_->settings);
      daysEdit->setText(QString::number(s.days));
      (s.useExitDate ? exitDateRadio : entryDateRadio)->setChecked(true);
      gridColour = s.gridColour;
      PaintColourButton();
      rawPricesCheck->setChecked(s.rawPrices != 0);
      break;
    }
    // The Portfolio page is filled from the portfolio stored under the tab's name.
    case kPortfolioTab: LoadPortfolioPage(edited_->name); break;
    default: break;
  }
}

namespace {

// Makes a 40 by 20 button at x, y, whose icon PaintSwatch sets.
QToolButton* SwatchButton(QWidget* parent, const char* name, int x, int y) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setGeometry(x, y, 40, 20);
  return button;
}

// Shows the colour as a 28 by 12 filled pixmap used as the button's icon.
void PaintSwatch(QToolButton* button, uint32_t colour) {
  QPixmap swatch(28, 12);
  swatch.fill(ColourFromSetting(colour));
  button->setIcon(QIcon(swatch));
  button->setIconSize(swatch.size());
}

// A cancelled colour dialog keeps `colour`. A chosen colour is packed with red in the low byte,
// green next and blue at bits 16 to 23: red 255, green 128, blue 0 give 0x0080FF.
uint32_t PickSwatchColour(QWidget* owner, uint32_t colour) {
  const QColor chosen = QColorDialog::getColor(ColourFromSetting(colour), owner);
  if (!chosen.isValid()) return colour;
  return static_cast<uint32_t>(chosen.red() | chosen.green() << 8 | chosen.blue() << 16);
}

// Formats the beginning equity with six places through FormatDecimal's flag 1.
std::string EquityText(double value) {
  std::string text;
  FormatDecimal(value, text, 1, 6);
  return text;
}

}  // namespace

void TabSetupDialog::PaintPortfolioColours() {
  // The buttons exist only while the Portfolio page is shown, so null ones are skipped.
  for (int i = 0; i < 3; ++i) {
    if (portfolioColourButtons[i]) PaintSwatch(portfolioColourButtons[i], portfolioColours[i]);
  }
}

void TabSetupDialog::LoadPortfolioPage(const std::string& name) {
  // The tab's pm1 row, made with the defaults when it is missing, then shown on the page.
  PortfolioRecord record{};
  // A portfolio that cannot be opened or loaded leaves the page's defaults in place, with no
  // message.
  if (OpenPortfolio(name, record) != 0) return;
  DialogCheck notice;
  if (LoadPortfolioSettings(record.portident, name, record, &notice) != 0) return;
  // LoadPortfolioSettings may return a notice along with success; it is shown as information.
  if (!notice.Passed()) ShowMessageBox(this, notice.text, notice.title, MB_OK | MB_ICONINFORMATION);
  equityEdit->setText(Q(EquityText(record.begequity)));
  SetupDateEdit(startDateEdit, record.startdate, 0);
  // The size field shows the stored portsize plus one: a stored 4 appears as 5.
  sizeEdit->setText(QString::number(record.portsize + 1));
  reinvestCombo->setCurrentIndex(record.reinvest ? 1 : 0);
  includeOpenCheck->setChecked(record.includeop != 0);
  // Colour slots: 0 is the activity grid, 1 the positions grid and 2 the detailed equity, matching
  // the page's three swatch buttons.
  portfolioColours[0] = static_cast<uint32_t>(record.actcolor);
  portfolioColours[1] = static_cast<uint32_t>(record.poscolor);
  portfolioColours[2] = static_cast<uint32_t>(record.eqcolor);
  PaintPortfolioColours();
  // The benchmark field need not end in a NUL; strnlen caps it at the field's size.
  benchmarkEdit->setText(QString::fromLatin1(record.benchmark, static_cast<int>(strnlen(record.benchmark, sizeof record.benchmark))));
}

bool TabSetupDialog::SavePortfolioPage(const std::string& name) {
  PortfolioSettingsEntry entry;
  entry.beginningEquity = equityEdit->text().toStdString();
  // CommitText runs first, so a typed but not yet committed date is the one read.
  startDateEdit->CommitText();
  entry.startDate = startDateEdit->Read();
  entry.portfolioSize = sizeEdit->text().toStdString();
  entry.benchmark = benchmarkEdit->text().toStdString();
  entry.reinvest = reinvestCombo->currentIndex() == 1 ? 1 : 0;
  entry.includeOpen = includeOpenCheck->isChecked() ? 1 : 0;
  entry.activityColor = static_cast<int32_t>(portfolioColours[0]);
  entry.positionsColor = static_cast<int32_t>(portfolioColours[1]);
  entry.equityColor = static_cast<int32_t>(portfolioColours[2]);
  // The record starts from the defaults for this tab name with ident 0. CheckPortfolioSettings,
  // given the first price date, fills it from the entries, and only a record that passes is
  // stored.
  PortfolioRecord record = DefaultPortfolio(0, name);
  const DialogCheck check = CheckPortfolioSettings(entry, FirstPriceDate.load(), record);
  if (!check.Passed()) {
    ShowMessageBox(this, check.text, check.title, MB_OK | MB_ICONINFORMATION);
    // The field number of a failed check picks which control gets focus: equity, start date, size
    // or benchmark.
    if (check.field == 1036) equityEdit->setFocus();
    if (check.field == 1200) startDateEdit->LineEdit()->setFocus();
    if (check.field == 1642) sizeEdit->setFocus();
    if (check.field == 1909) benchmarkEdit->setFocus();
    return false;
  }
  const DialogCheck stored = StorePortfolioTabSettings(name, record);
  if (!stored.Passed()) {
    ShowMessageBox(this, stored.text, stored.title, MB_OK | MB_ICONWARNING);
    return false;
  }
  return true;
}

void TabSetupDialog::ShowPage(int32_t type) {
  // The previous page and all its controls are deleted, and every control pointer is cleared. Save
  // and the paint helpers therefore see null for controls of pages not shown.
  delete page;
  chartCombo = nullptr;
  addressEdit = nullptr;
  daysEdit = nullptr;
  entryDateRadio = exitDateRadio = nullptr;
  rawPricesCheck = nullptr;
  colourButton = nullptr;
  equityEdit = nullptr;
  startDateEdit = nullptr;
  sizeEdit = nullptr;
  reinvestCombo = nullptr;
  includeOpenCheck = nullptr;
  benchmarkEdit = nullptr;
  for (QToolButton*& button : portfolioColourButtons) button = nullptr;
  layoutPage = nullptr;
  // Recorded so that the combo handler does not rebuild the page for the index now shown.
  lastIndex_ = typeCombo->currentIndex();
  page = new QWidget(this);
  page->setObjectName("tabPage");
  page->setGeometry(15, 104, 410, 155);
  // The dialog returns to its standard size; the Fundamentals page may enlarge it again.
  resize(530, 280);
  switch (type) {
    case kChartTab: BuildChartPage(); break;
    case kWebPageTab: BuildWebPage(); break;
    case kRecentTradesTab: BuildRecentTradesPage(); break;
    case kPortfolioTab: BuildPortfolioPage(); break;
    case kFundamentalsTab: BuildFundamentalsPage(); break;
    // Notes and unknown types get an empty page.
    case kNotesTab:
    default: break;
  }
  page->show();
}

// The Chart tab: the chart it opens with.
void TabSetupDialog::BuildChartPage() {
  auto* label = new QLabel("Initial Chart:", page);
  label->setGeometry(5, 8, 80, 16);
  chartCombo = new QComboBox(page);
  chartCombo->setObjectName("chartCombo");
  chartCombo->setGeometry(90, 4, 250, 22);
  for (const std::string& name : StoredChartNames()) chartCombo->addItem(Q(name));
  // The first stored chart is preselected; an edited tab then selects its own.
  if (chartCombo->count()) chartCombo->setCurrentIndex(0);
}

// The Web Page tab: its address.
void TabSetupDialog::BuildWebPage() {
  auto* label = new QLabel("Address:", page);
  label->setGeometry(5, 8, 60, 16);
  addressEdit = new QLineEdit("http://", page);
  addressEdit->setObjectName("addressEdit");
  addressEdit->setGeometry(70, 4, 330, 22);
  addressEdit->setMaxLength(static_cast<int>(kWebAddressWidth));
  addressEdit->setFocus();
}

// The Recent Trades tab: the days shown, counted from the entry or the exit, raw prices and the
// grid colour.
void TabSetupDialog::BuildRecentTradesPage() {
  auto* label = new QLabel("Display trades from last", page);
  // As wide as the font needs, the edit and "days:" following it: a fixed width cut the text.
  const int labelWidth = std::max(140, label->sizeHint().width());
  label->setGeometry(5, 8, labelWidth, 16);
  // Defaults to 90 days, at most three characters, counted from the entry date.
  daysEdit = new QLineEdit("90", page);
  daysEdit->setObjectName("daysEdit");
  daysEdit->setGeometry(10 + labelWidth, 4, 40, 22);
  daysEdit->setMaxLength(3);
  auto* days = new QLabel("days:", page);
  days->setGeometry(daysEdit->geometry().right() + 7, 8, std::max(40, days->sizeHint().width()), 16);
  entryDateRadio = new QRadioButton("Use Days Since Entry Date", page);
  entryDateRadio->setObjectName("entryDateRadio");
  entryDateRadio->setGeometry(20, 32, 250, 20);
  entryDateRadio->setChecked(true);
  exitDateRadio = new QRadioButton("Use Days Since Exit Date", page);
  exitDateRadio->setObjectName("exitDateRadio");
  exitDateRadio->setGeometry(20, 54, 250, 20);
  rawPricesCheck = new QCheckBox("Display Entry and Exit Prices without Spread and Slippage", page);
  rawPricesCheck->setObjectName("rawPricesCheck");
  rawPricesCheck->setGeometry(5, 82, 400, 20);
  auto* colourLabel = new QLabel("Grid Color:", page);
  colourLabel->setGeometry(5, 114, 70, 16);
  colourButton = new QToolButton(page);
  colourButton->setObjectName("colourButton");
  colourButton->setGeometry(80, 110, 40, 22);
  // The grid colour starts from the last one saved, which Save stores again.
  gridColour = LastRecentStripeColour();
  PaintColourButton();
  connect(colourButton, &QToolButton::clicked, this, [this] {
    const QColor chosen = QColorDialog::getColor(ColourFromSetting(gridColour), this);
    if (!chosen.isValid()) return;
    // Packed as PickSwatchColour packs it: red in the low byte, blue highest.
    gridColour = static_cast<uint32_t>(chosen.red() | chosen.green() << 8 | chosen.blue() << 16);
    PaintColourButton();
  });
  daysEdit->setFocus();
}

// The Portfolio tab: the beginning equity and start date, the size, reinvestment, open
// positions, the grid colours and the benchmark.
void TabSetupDialog::BuildPortfolioPage() {
  // The Portfolio page sits 4 pixels higher and is 10 pixels taller than the other pages.
  page->setGeometry(15, 100, 410, 165);
  auto label = [this](const char* text, int x, int y, int w) {
    auto* l = new QLabel(text, page);
    l->setGeometry(x, y, w, 16);
    return l;
  };
  label("Beginning Equity:", 5, 6, 110);
  equityEdit = new QLineEdit(page);
  equityEdit->setObjectName("equityEdit");
  equityEdit->setGeometry(115, 2, 90, 22);
  label("Start Date:", 215, 6, 70);
  startDateEdit = new DateEdit(page);
  startDateEdit->setObjectName("startDateEdit");
  startDateEdit->setGeometry(285, 2, 120, 22);
  // The start date defaults to today; for an edited tab, LoadPortfolioPage replaces it with the
  // stored one.
  SetupDateEdit(startDateEdit, TodayDate(), 0);
  label("Portfolio Size:", 5, 32, 110);
  sizeEdit = new QLineEdit("5", page);
  sizeEdit->setObjectName("sizeEdit");
  sizeEdit->setGeometry(115, 28, 40, 22);
  sizeEdit->setMaxLength(3);
  sizeEdit->setValidator(new QIntValidator(0, 999, sizeEdit));
  label("Reinvest Profits:", 165, 32, 100);
  reinvestCombo = new QComboBox(page);
  reinvestCombo->setObjectName("reinvestCombo");
  reinvestCombo->setGeometry(265, 28, 140, 22);
  reinvestCombo->addItems({"No (Fixed Trade Equity)", "Yes (Variable Trade Equity)"});
  includeOpenCheck = new QCheckBox("Include Open Positions in Performance Report and Charts", page);
  includeOpenCheck->setObjectName("includeOpenCheck");
  includeOpenCheck->setGeometry(5, 56, 400, 20);
  const char* colourLabels[3] = {"Activity Grid Color:", "Positions Grid Color:", "Detailed Equity Color:"};
  const char* colourNames[3] = {"activityColourButton", "positionsColourButton", "equityColourButton"};
  // The swatch colours start from the defaults of an unnamed portfolio; LoadPortfolioPage replaces
  // them for an edited tab.
  const PortfolioRecord defaults = DefaultPortfolio(0, "");
  portfolioColours[0] = static_cast<uint32_t>(defaults.actcolor);
  portfolioColours[1] = static_cast<uint32_t>(defaults.poscolor);
  portfolioColours[2] = static_cast<uint32_t>(defaults.eqcolor);
  for (int i = 0; i < 3; ++i) {
    label(colourLabels[i], 5, 84 + 24 * i, 140);
    // Each colour row sits 24 pixels below the last, and the click handler captures its slot index
    // i.
    portfolioColourButtons[i] = SwatchButton(page, colourNames[i], 145, 82 + 24 * i);
    connect(portfolioColourButtons[i], &QToolButton::clicked, this, [this, i] {
      portfolioColours[i] = PickSwatchColour(this, portfolioColours[i]);
      PaintPortfolioColours();
    });
  }
  PaintPortfolioColours();
  // Ends next to its edit, as wide as the font needs: a fixed width cut the text.
  QLabel* benchmarkLabel = label("Benchmark Symbol:", 205, 86, 110);
  const int benchmarkWidth = std::max(110, benchmarkLabel->sizeHint().width());
  // The label's right edge stays at x 313, two pixels left of the edit, and it widens leftwards as
  // the font needs.
  benchmarkLabel->setGeometry(313 - benchmarkWidth, 86, benchmarkWidth, 16);
  benchmarkEdit = new QLineEdit(page);
  benchmarkEdit->setObjectName("benchmarkEdit");
  benchmarkEdit->setGeometry(315, 82, 90, 22);
  benchmarkEdit->setMaxLength(15);
  auto* lookup = new QPushButton("Lookup", page);
  lookup->setObjectName("lookupButton");
  lookup->setAutoDefault(false);
  lookup->setGeometry(315, 108, 90, 24);
  // The lookup dialog is given the benchmark edit and runs modally.
  connect(lookup, &QPushButton::clicked, this, [this] { SymbolSelectionDialog(this, benchmarkEdit).exec(); });
}

// The Fundamentals tab: the layout editor, which needs more room than the other pages.
void TabSetupDialog::BuildFundamentalsPage() {
  layoutPage = new FundamentalsLayoutPage(page);
  // The page takes the layout editor's size, and the dialog grows to fit it with a 15-pixel
  // margin, never narrower than 530.
  page->setGeometry(15, 104, layoutPage->width(), layoutPage->height());
  resize(std::max(530, page->geometry().right() + 15), page->geometry().bottom() + 15);
  // A stored layout is loaded only for an edited tab whose layout ident is found.
  const int32_t ident = edited_ ? FundamentalsLayoutIdent(edited_->name, false) : 0;
  if (ident != 0) layoutPage->Load(ident);
}

void TabSetupDialog::PaintColourButton() {
  // Null unless the Recent Trades page is shown.
  if (!colourButton) return;
  QPixmap swatch(28, 14);
  swatch.fill(ColourFromSetting(gridColour));
  colourButton->setIcon(QIcon(swatch));
  colourButton->setIconSize(swatch.size());
}

bool TabSetupDialog::Save() {
  ListingTab tab;
  const int32_t type = typeCombo->currentData().toInt();
  // An edited tab keeps its stored name, since the name edit is disabled.
  std::string name = edited_ ? edited_->name : nameEdit->text().toStdString();
  // The name and type are checked against the other tabs, as a new tab when nothing is edited;
  // field 1 of a failed check is the name.
  const DialogCheck check = CheckListingTab(name, type, edited_ == nullptr, entries_);
  if (!check.Passed()) {
    ShowMessageBox(this, check.text, check.title, MB_OK | MB_ICONINFORMATION);
    if (check.field == 1) nameEdit->setFocus();
    return false;
  }
  tab.name = name;
  tab.type = type;
  tab.disabled = disableCheck->isChecked() ? 1 : 0;
  switch (type) {
    // A Chart tab's settings are the chart name, or "" when no chart page exists.
    case kChartTab: tab.settings = chartCombo ? chartCombo->currentText().toStdString() : std::string(); break;
    case kWebPageTab:
      // The address is cut to the stored width before it is checked.
      tab.settings = addressEdit->text().left(static_cast<int>(kWebAddressWidth)).toStdString();
      // Refused as the tab itself would refuse it.
      if (!IsNavigableTemplate(tab.settings)) {
        ShowMessageBox(this, kRefusedAddressText, kRefusedAddressTitle, MB_OK | MB_ICONINFORMATION);
        addressEdit->setFocus();
        return false;
      }
      break;
    case kRecentTradesTab: {
      int32_t days = 0;
      const DialogCheck daysCheck = CheckRecentTradesDays(daysEdit->text().toStdString(), days);
      if (!daysCheck.Passed()) {
        ShowMessageBox(this, daysCheck.text, daysCheck.title, MB_OK | MB_ICONINFORMATION);
        daysEdit->setFocus();
        return false;
      }
      tab.settings = FormatRecentTradesSettings(
          {days, exitDateRadio->isChecked() ? 1 : 0, gridColour, rawPricesCheck->isChecked() ? 1 : 0});
      // The chosen grid colour becomes the starting colour of the next Recent Trades page.
      SaveRecentStripeColour(gridColour);
      break;
    }
    case kFundamentalsTab: {
      DialogCheck layout;
      // Looks up the layout ident for this tab name, passing true as the second argument. An ident
      // of 0 is a failure, and its message is in `layout`.
      const int32_t ident = FundamentalsLayoutIdent(tab.name, true, &layout);
      if (ident == 0) {
        ShowMessageBox(this, layout.text, layout.title, MB_OK | MB_ICONWARNING);
        return false;
      }
      // The layout editor, when one exists, is saved under that ident.
      if (layoutPage && !layoutPage->Save(ident)) return false;
      break;
    }
    case kPortfolioTab:
      // Portfolio settings are checked and stored here; a failure keeps the dialog open.
      if (!SavePortfolioPage(tab.name)) return false;
      break;
    default: break;
  }
  DialogCheck stored;
  // An edited tab keeps its sequence number, and a new one goes in with 0. Settings stored by the
  // type cases above are written before the tab row itself.
  if (edited_) {
    tab.seq = edited_->seq;
    stored = UpdateListingTab(tab);
  } else {
    tab.seq = 0;
    stored = InsertListingTab(tab);
  }
  if (!stored.Passed()) {
    ShowMessageBox(this, stored.text, stored.title, MB_OK | MB_ICONWARNING);
    return false;
  }
  // result_ is set only after the tab is stored, so Result() of an accepted dialog is the stored
  // tab.
  result_ = tab;
  return true;
}

void TabSetupDialog::done(int result) {
  // Every accept, by OK or by Enter on the default button, runs Save first; a failed save keeps
  // the dialog open.
  if (result == QDialog::Accepted && !Save()) return;
  QDialog::done(result);
}

// ---- Opening ----

QMdiSubWindow* OpenDailySignalsListing(QMdiArea* area, int32_t signalIdent, int32_t day) {
  // One listing per MDI area. An open listing is shown, restored if minimized, activated and
  // focused, and nullptr is returned, so the caller gets no new window.
  if (QMdiSubWindow* open = FindMdiChild(area, kDailySignalsClass)) {
    open->show();
    if (open->isMinimized()) open->showNormal();
    area->setActiveSubWindow(open);
    if (open->widget()) open->widget()->setFocus();
    return nullptr;
  }
  // The window has no parent until addSubWindow adopts it.
  auto* window = new DailySignalsWindow(nullptr, signalIdent, day);
  QMdiSubWindow* sub = area->addSubWindow(window);
  // Deleted on close, so its destructor stores the Display choice.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setWindowTitle(kDailySignalsTitle);
  sub->setWindowIcon(window->windowIcon());
  const QSize client = area->viewport()->size();
  // A new listing fills the area's viewport.
  sub->setGeometry(0, 0, client.width(), client.height());
  sub->show();
  area->setActiveSubWindow(sub);
  return sub;
}

void StyleListingTable(QTableView* list) {
  // Sets whole-row single selection with no editing. Rows use ListRowHeight when it is positive,
  // else 18 pixels, and the body and header share an 11-pixel font.
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setShowGrid(true);
  list->setWordWrap(false);
  list->verticalHeader()->hide();
  QFont listFont = list->font();
  listFont.setPixelSize(11);
  list->setFont(listFont);
  list->horizontalHeader()->setFont(listFont);
  list->verticalHeader()->setDefaultSectionSize(ListRowHeight.load() > 0 ? ListRowHeight.load() : 18);
  list->horizontalHeader()->setHighlightSections(false);
}

void InstallDailySignalsListing() {
  // Command 32883 (also run by MsgOpenDailySignals, whose request is the call's payload) and the
  // layout rows of class "Morvelandium_DisplaySignals2".
  WindowRegistration listing;
  listing.owner = "Daily Signals Listing";
  listing.commands.push_back({CMD_DAILY_SIGNALS, [](FrameWindow& frame, CommandCall& call) {
    int32_t ident = 0;
    int32_t day = 0;
    // A call without a DailySignalsRequest payload opens with no preselected setup or day, so the
    // stored last choice decides what is shown.
    if (auto* request = dynamic_cast<DailySignalsRequest*>(call.payload.get())) {
      ident = static_cast<int32_t>(request->signal);
      day = static_cast<int32_t>(request->date);
    }
    (void)OpenDailySignalsListing(frame.MdiClient(), ident, day);
  }});
  // Setting 146: the placement, then the texts chosen in the display and date lists, which the
  // restore chooses again (as the user would) when they are still listed.
  LayoutWindowKind kind;
  kind.saveRow = [](QMdiSubWindow* child) -> std::string {
    auto* window = child ? qobject_cast<DailySignalsWindow*>(child->widget()) : nullptr;
    // A child that is not a listing saves its placement only.
    if (!window) return FormatWindowPlacement(child);
    return FormatSignalsLayoutRow({FormatWindowPlacement(child), window->displayCombo->currentText().toStdString(),
                                   window->dateCombo->currentText().toStdString()});
  };
  kind.restoreRow = [](FrameWindow& frame, const std::string& text, bool) -> QMdiSubWindow* {
    const SignalsLayoutRow row = ParseSignalsLayoutRow(text);
    // Opened with the default arguments. If a listing is already open, nullptr comes back and
    // nothing is restored into it.
    QMdiSubWindow* child = OpenDailySignalsListing(frame.MdiClient());
    if (!child) return nullptr;
    ApplyWindowPlacement(child, row.placement);
    if (auto* window = qobject_cast<DailySignalsWindow*>(child->widget())) {
      const std::pair<QComboBox*, std::string> choices[] = {{window->displayCombo, row.signal},
                                                            {window->dateCombo, row.choice}};
      // The Display text is applied before the Date text, and each selection emits activated as a
      // user's pick would. The Display reload refills the days of that setup, and the Date pick
      // then loads the saved day. Texts that are empty or no longer listed are skipped.
      for (const auto& [combo, wanted] : choices) {
        const int index = wanted.empty() ? -1 : combo->findText(QString::fromStdString(wanted), Qt::MatchExactly);
        if (index < 0) continue;
        combo->setCurrentIndex(index);
        emit combo->activated(index);
      }
    }
    return child;
  };
  listing.kinds.push_back({QLatin1String(kDailySignalsClass), std::move(kind)});
  // A refusal (another window holding the id or the kind) is written to the event log.
  (void)RegisterWindows(std::move(listing));
}

}  // namespace mv
