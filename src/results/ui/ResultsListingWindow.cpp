/*
 * Shows one Results Listing as an MDI child: a view bar with a view combo and buttons above a
 * table. The table's ListingModel is built on the window's state_ and rows_ and is reset after
 * each rebuild. Rows come from BuildResultsListing and columns from LoadListingColumns for the
 * chosen view; a reload keeps the selection by ident, not by position. Each window joins a
 * registry that OpenRunResultsListing searches, and other code reaches the windows through
 * ChildRefresh messages. InstallResultsListing wires the hooks that rebuild open listings and
 * registers the command and the layout rows that open new ones.
 */
#include "results/ui/ResultsListingWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTableView>
#include <QTimer>
#include <algorithm>

#include "core/AppState.h"
#include "core/FixedText.h"
#include "core/HelpTopic.h"
#include "core/JobControl.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "db/DatabaseLock.h"
#include "db/TableRows.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "jobs/ProcessorHooks.h"
#include "results/Views.h"
#include "run/SearchRun.h"
#include "setups/ResultsDeletion.h"
#include "setups/SetupWalkThrough.h"
#include "results/ui/ListingExportCsv.h"
#include "results/ui/ResultsListingMenu.h"
#include "results/ui/ViewDialogs.h"
#include "shell/SystemValues.h"
#include "shell/WindowLayout.h"

namespace mv {

namespace {

constexpr int kViewBarHelpTopic = 10255;
// The listing's one-time tip shows half a second after the first show.
constexpr int kListingTip = 2;
constexpr int kTipDelayMs = 500;
// The lessons of the walk-through that open a listing, and the step they go on with.
constexpr int kLessonCustomize = 32843, kLessonAnalysis = 32846, kLessonSignal = 32847;
constexpr int kListingLessonStep = 3;
// The analysis lesson's step once its Detailed Analysis has ended.
constexpr int kAnalysisDoneStep = 5;
// The bar's height.
constexpr int kBarHeight = 27;
// Rows whose memos are read at once: about a screen of them.
constexpr size_t kMemoBatch = 64;

// Each constructed window adds itself and its destructor removes it; OpenListings returns a copy.
std::vector<ResultsListingWindow*>& Registry() {
  static std::vector<ResultsListingWindow*> windows;
  return windows;
}

// The side that OpenRunResultsListing matches listings on, read fresh on each call.
int32_t SideSetting() { return GetSettingInt(&ResultsDb, 304, 0); }

}  // namespace

// ---- The model ----

int ListingModel::rowCount(const QModelIndex& parent) const {
  // A flat table: a valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}
int ListingModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant ListingModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  if (role == Qt::DisplayRole) {
    const ListingRow& row = *rows_[static_cast<size_t>(index.row())];
    // The memos of the rows about to be painted are read together, with one opening of the table.
    if (!row.textsRead && IsListingMemoColumn(state_, index.column())) {
      std::vector<const ListingRow*> batch;
      for (size_t i = static_cast<size_t>(index.row()); i < rows_.size() && batch.size() < kMemoBatch; ++i)
        batch.push_back(rows_[i].get());
      ReadListingRowTexts(batch);
    }
    return QString::fromStdString(GetListingCellText(state_, row, index.column()));
  }
  if (role == Qt::TextAlignmentRole) {
    const bool right = columns_[static_cast<size_t>(index.column())].rightAligned;
    return QVariant::fromValue(Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft));
  }
  return {};
}

QVariant ListingModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal headers have text; the window hides the vertical one.
  if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns_.size())) return {};
  if (role == Qt::DisplayRole) return QString::fromStdString(columns_[static_cast<size_t>(section)].header);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignVCenter | Qt::AlignLeft);
  return {};
}

// Replacing the columns needs a full reset, since every column index may change.
void ListingModel::Reset(std::vector<ListingColumn> columns) {
  beginResetModel();
  columns_ = std::move(columns);
  endResetModel();
}

// Used after rows_ has been rebuilt outside the model: no data changes here, and the reset makes
// the views drop their old indexes.
void ListingModel::ResetRows() {
  beginResetModel();
  endResetModel();
}

// ---- The cells ----

bool ListingCellDelegate::SurelyFits(const QString& text, const QFont& font, int width) const {
  // Advances of the 128 ASCII characters are cached per font; any non-ASCII character answers no.
  // For example, 10 characters of 6 pixels need 60 + 2 + 5 = 67, so a 66-pixel cell goes to
  // elidedText.
  if (!measured_ || measuredFont_ != font) {
    const QFontMetricsF metrics(font);
    for (int c = 0; c < 128; ++c) advances_[static_cast<size_t>(c)] = metrics.horizontalAdvance(QChar(c));
    measuredFont_ = font;
    measured_ = true;
  }
  qreal sum = 0;
  // A false answer only costs an elidedText call; it never cuts text by itself.
  for (const QChar c : text) {
    if (c.unicode() >= 128) return false;
    sum += advances_[c.unicode()];
  }
  // Kerning moves a pair by a pixel or two at most: a text this far inside needs no elision.
  return sum + 2 + text.size() * 0.5 <= width;
}

// The cell is painted here: the style draws the background from an option with its text taken out,
// then the text is drawn in the selected or normal colour, elided unless SurelyFits vouches for
// it.
void ListingCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  const QString text = opt.text;
  opt.text.clear();
  painter->save();
  // Background: the row's stripe or the selection.
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
  QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
  // An enabled cell in an inactive window uses the Inactive group; the table's palette makes that
  // highlight equal to the active one, so the selection keeps its colour.
  if (group == QPalette::Normal && !(opt.state & QStyle::State_Active)) group = QPalette::Inactive;
  const bool selected = (opt.state & QStyle::State_Selected) != 0;
  if (!text.isEmpty()) {
    // The text sits one pixel further in than the focus frame's margin on each side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area = opt.rect.adjusted(margin, 0, -margin, 0);
    const QString shown = SurelyFits(text, opt.font, area.width())
                              ? text
                              : QFontMetrics(opt.font).elidedText(text, opt.textElideMode, area.width());
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    // Single line, because word wrap is off in the table.
    painter->drawText(area, static_cast<int>(opt.displayAlignment) | Qt::TextSingleLine, shown);
  }
  if (opt.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(opt);
    focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &opt, widget);
    focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
    focus.backgroundColor = opt.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
  }
  painter->restore();
}

// ---- The window ----

ResultsListingWindow::ResultsListingWindow(ListingState state, QWidget* parent) : QWidget(parent), state_(std::move(state)) {
  // The bar and the table are built first, then the view, columns and rows are loaded. Only after
  // that does the window join the menu, the registry and the walk-through.
  setObjectName(kListingClass);
  SetWindowClass(this, kListingClass);
  setWindowTitle("Listing");
  // The widget deletes itself on close, as its MDI subwindow does in OpenResultsListing.
  setAttribute(Qt::WA_DeleteOnClose);

  bar_ = new QWidget(this);
  bar_->setObjectName("viewBar");
  auto* barLayout = new QHBoxLayout(bar_);
  barLayout->setContentsMargins(3, 1, 3, 1);
  barLayout->addWidget(new QLabel("View:", bar_));
  views_ = new QComboBox(bar_);
  views_->setObjectName("viewCombo");
  views_->setMinimumContentsLength(24);
  barLayout->addWidget(views_);
  barLayout->addStretch(1);
  auto button = [&](const char* text, const char* name) {
    auto* b = new QPushButton(text, bar_);
    b->setObjectName(name);
    barLayout->addWidget(b);
    return b;
  };
  viewsButton_ = button("&Views...", "viewsButton");
  custom_ = button("&Custom...", "customButton");
  export_ = button("&Export", "exportButton");
  refresh_ = button("&Refresh", "refreshButton");
  help_ = button("&Help", "helpButton");

  table_ = new QTableView(this);
  table_->setObjectName("resultsList");
  model_ = new ListingModel(state_, rows_, this);
  table_->setModel(model_);
  table_->setItemDelegate(new ListingCellDelegate(table_));
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setShowGrid(true);
  table_->setWordWrap(false);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setSectionsClickable(true);
  table_->horizontalHeader()->setHighlightSections(false);
  // Rows as high as the list font's, as the program's other report lists.
  const int rowHeight = ListRowHeight.load() > 0 ? ListRowHeight.load() : table_->fontMetrics().height() + 4;
  table_->verticalHeader()->setMinimumSectionSize(rowHeight);
  table_->verticalHeader()->setDefaultSectionSize(rowHeight);
  SetListStripes(table_, CurrentSystemValues()->ResultsGridColour);
  QPalette palette = table_->palette();
  palette.setColor(QPalette::HighlightedText, Qt::white);
  // Selected text is white, and the inactive highlight copies the active one, so the selection
  // looks the same after the listing loses focus.
  palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::white);
  table_->setPalette(palette);

  // A header click rebuilds the rows with that section as the request, keeping the selection.
  connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) { Reload(section); });
  // A width is kept once the user lets go of the divider: the last size of a drag is saved.
  OnColumnWidthSettled(table_->horizontalHeader(), this, [this](int section, int size) {
    // A column outside the catalogue has no width to keep.
    (void)SaveListingColumnWidth(state_, section, size, logicalDpiX());
  });
  // Choosing a view rebuilds the columns and the title, not the rows.
  connect(views_, &QComboBox::currentTextChanged, this, [this](const QString&) { RefreshHeader(); });
  connect(viewsButton_, &QPushButton::clicked, this, [this] { ViewsListingDialog(this, 0).exec(); });
  connect(custom_, &QPushButton::clicked, this, [this] { CustomizeOpenListing(this); });
  // Export is given the bar, whose parent is this window, as ExportListingCsv looks for.
  connect(export_, &QPushButton::clicked, this, [this] { (void)ExportListingCsv(bar_); });
  connect(refresh_, &QPushButton::clicked, this, [this] { OnChildRefresh(ChildRefresh::ListingReloadRows, 0); });
  connect(help_, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kViewBarHelpTopic); });

  // The view of the block (the layout's, or the one last chosen), else the first.
  const std::string view = state_.viewName;
  {
    // Signals are blocked while filling, so adding items does not run RefreshHeader before the
    // columns are loaded below.
    const QSignalBlocker block(views_);
    std::vector<std::string> names;
    (void)LoadViewNames(&SystemDb, 0, names);
    for (const std::string& name : names) views_->addItem(QString::fromStdString(name));
    const int at = views_->findText(QString::fromStdString(view));
    views_->setCurrentIndex(at >= 0 ? at : (views_->count() > 0 ? 0 : -1));
    // The state takes the view actually shown: an unknown name falls back to the first, and it is
    // empty when there are no views.
    state_.viewName = views_->currentText().toStdString();
  }
  // A zero sort code becomes the default before the first build.
  if (state_.sortCode == 0) state_.sortCode = kListingDefaultSort;
  model_->Reset(LoadListingColumns(state_));
  // Saved widths are turned into pixels for this screen's DPI.
  for (int i = 0; i < static_cast<int>(model_->Columns().size()); ++i)
    table_->horizontalHeader()->resizeSection(i, ListingColumnPixels(model_->Columns()[static_cast<size_t>(i)].width, logicalDpiX()));
  Reload(-1);
  setWindowTitle(QString::fromStdString(ListingTitle(state_)));

  AttachListingMenu(this);
  Registry().push_back(this);
  const int32_t lesson = SetupWalkThroughLesson();
  // The lessons that open a listing move to their step 3 on it.
  if (lesson == kLessonCustomize || lesson == kLessonAnalysis || lesson == kLessonSignal)
    SetupWalkThroughShowStep(kListingLessonStep, this);
}

ResultsListingWindow::~ResultsListingWindow() {
  auto& windows = Registry();
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

void ResultsListingWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A listing opened while the program starts (the layout) shows no tip.
  if (tipShown_ || StartupInProgress.load()) return;
  tipShown_ = true;
  // The timer is tied to this window, so it does not fire once the window is gone.
  QTimer::singleShot(kTipDelayMs, this, [this] {
    SetupShowOneTimeTip(kListingTip, this);
  });
}

void ResultsListingWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void ResultsListingWindow::LayOut() {
  // The bar is kBarHeight + 6 = 33 pixels high and the table fills the rest, never a negative
  // height.
  bar_->setGeometry(0, 0, width(), kBarHeight + 6);
  table_->setGeometry(0, bar_->height(), width(), std::max(0, height() - bar_->height()));
}

std::vector<int32_t> ResultsListingWindow::SelectedIdents() const {
  std::vector<int32_t> idents;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
    if (index.row() < static_cast<int>(rows_.size())) idents.push_back(rows_[static_cast<size_t>(index.row())]->ident);
  }
  return idents;
}

// Selection goes by ident, so moved rows stay selected and rows whose ident is gone do not;
// several rows with one ident are all selected.
void ResultsListingWindow::SelectIdents(const std::vector<int32_t>& idents) {
  table_->clearSelection();
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (std::find(idents.begin(), idents.end(), rows_[i]->ident) == idents.end()) continue;
    table_->selectionModel()->select(model_->index(static_cast<int>(i), 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

void ResultsListingWindow::Reload(int request) {
  // The selection is taken before the rows change; on a failed build the model is not reset and
  // the selection is not restored.
  const std::vector<int32_t> selected = SelectedIdents();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::string error;
  if (BuildResultsListing(state_, rows_, request, &error) == 0) {
    model_->ResetRows();
    SelectIdents(selected);
  }
  QApplication::restoreOverrideCursor();
}

void ResultsListingWindow::Rebuild() {
  // Rows first, then the columns and the title for the current view.
  Reload(-1);
  RefreshHeader();
}

void ResultsListingWindow::RefreshHeader() {
  state_.viewName = views_->currentText().toStdString();
  model_->Reset(LoadListingColumns(state_));
  for (int i = 0; i < static_cast<int>(model_->Columns().size()); ++i)
    table_->horizontalHeader()->resizeSection(i, ListingColumnPixels(model_->Columns()[static_cast<size_t>(i)].width, logicalDpiX()));
  setWindowTitle(QString::fromStdString(ListingTitle(state_)));
}

void ResultsListingWindow::ReloadViews() {
  // The current name is kept through the refill, falling back to the first view if it is gone;
  // RefreshHeader runs once, after the signals are unblocked.
  const QString current = views_->currentText();
  {
    const QSignalBlocker block(views_);
    views_->clear();
    std::vector<std::string> names;
    (void)LoadViewNames(&SystemDb, 0, names);
    for (const std::string& name : names) views_->addItem(QString::fromStdString(name));
    const int at = views_->findText(current);
    views_->setCurrentIndex(at >= 0 ? at : (views_->count() > 0 ? 0 : -1));
  }
  RefreshHeader();
}

void ResultsListingWindow::OnChildRefresh(ChildRefresh refresh, intptr_t param) {
  switch (refresh) {
    case ChildRefresh::ListingRepaint: table_->viewport()->update(); break;
    case ChildRefresh::ListingReloadRows: {
      Reload(-1);
      // The title and the column list follow; the columns themselves stay.
      std::string fields;
      state_.viewName = views_->currentText().toStdString();
      const std::vector<ListingColumn> columns = LoadListingColumns(state_);
      // Columns are reset only when their count differs, so a reload with the same number keeps
      // the header and its widths.
      if (columns.size() != model_->Columns().size()) model_->Reset(columns);
      setWindowTitle(QString::fromStdString(ListingTitle(state_)));
      table_->viewport()->update();
      break;
    }
    case ChildRefresh::ListingReloadViews: ReloadViews(); break;
    case ChildRefresh::ListingWalkThroughNext: SetupWalkThroughShowStep(kAnalysisDoneStep, this); break;
    case ChildRefresh::ListingMarkAnalyses:
      // Every row's analysis mark is read again; only column 0 is reported changed, and the
      // repaint broadcast that follows in the menu code redraws the rest.
      for (auto& row : rows_) MarkListingAnalysis(*row, ResultsPath + Database);
      if (!rows_.empty()) emit model_->dataChanged(model_->index(0, 0), model_->index(static_cast<int>(rows_.size()) - 1, 0));
      break;
    case ChildRefresh::ListingRefreshResult:
      // Only rows whose ident equals param are reread: the record is filled from the row, then
      // read through cbchain under the database lock.
      for (auto& row : rows_) {
        if (row->ident != static_cast<int32_t>(param)) continue;
        auto record = std::make_unique<CombinationResult>();
        CopyRowToResult(*row, *record);
        DatabaseLockGuard lock;
        LocalTableHandle itr(&ResultsDb);
        // A failed read leaves the row as it was.
        if (cbchain(nullptr, &itr.handle, record.get(), nullptr, 0, nullptr) != 0) continue;
        // The names are not fields of the row: they stay.
        CopyFixedText(record->setupName, row->setupName.str());
        CopyFixedText(record->databaseName, row->creatorName.str());
        CopyFixedText(record->sectorName, row->sectorName.str());
        CopyResultToRow(*record, *row);
      }
      // After the update every row's analysis mark is read again, not just the changed row's.
      for (auto& row : rows_) MarkListingAnalysis(*row, ResultsPath + Database);
      table_->viewport()->update();
      break;
    default: break;
  }
}

void ResultsListingWindow::closeEvent(QCloseEvent* event) {
  // During program shutdown no question is asked, and the view is still saved.
  if (!ProgramClosing.load()) {
    const int32_t lesson = SetupWalkThroughLesson();
    const int32_t step = SetupWalkThroughStep();
    // Any lesson except step 5 of the customize lesson asks first: No keeps the window open, Yes
    // ends the walk-through.
    if (lesson != 0 && !(lesson == kLessonCustomize && step == 5)) {
      if (ShowMessageBox(this, "This will terminate the Interactive Walk-Through.  Is this what you want to do?",
                         "Confirm Cancel", MB_YESNO | MB_ICONQUESTION) != IDYES) {
        event->ignore();
        return;
      }
      SetupWalkThroughEnd();
    }
  }
  // The view chosen last is the next listing's.
  (void)PutSettingString(&ResultsDb, 54, 0, views_->currentText().toStdString());
  event->accept();
}

// ---- Opening ----

QMdiSubWindow* OpenResultsListing(QMdiArea* area, std::optional<ListingState> state) {
  // A missing state gets FreshListingState; the subwindow fills the area's viewport and becomes
  // the active one.
  auto* window = new ResultsListingWindow(state ? std::move(*state) : FreshListingState());
  QMdiSubWindow* child = area->addSubWindow(window);
  child->setAttribute(Qt::WA_DeleteOnClose);
  child->setGeometry(QRect(QPoint(0, 0), area->viewport()->size()));
  child->show();
  area->setActiveSubWindow(child);
  return child;
}

std::vector<ResultsListingWindow*> OpenListings() { return Registry(); }

void OpenRunResultsListing(QMdiArea* area) {
  // Runs only while a strategy job is active and its request is set.
  if (!StrategyJobActive.load()) return;
  const auto* request = static_cast<const StrategyJobRequest*>(CurrentJobRequest.load());
  if (!request) return;
  const int32_t side = SideSetting();
  const ListingState wanted = ListingStateForRun(*request, side);
  // An open listing that already shows the run is restored and activated instead of opening
  // another.
  for (ResultsListingWindow* open : Registry()) {
    if (!ListingShowsRun(open->State(), wanted, side)) continue;
    // The registry holds widgets, so the matching subwindow is looked up in this area; a listing
    // not found there is passed over.
    for (QMdiSubWindow* child : area->subWindowList()) {
      if (child->widget() != open) continue;
      child->showNormal();
      area->setActiveSubWindow(child);
      return;
    }
  }
  auto payload = std::make_unique<ListingStartPayload>();
  payload->state = wanted;
  // The payload carries the state, so the command opens the listing without the Customize dialog.
  PostMainCommand(CMD_COMBINATION_RESULTS, std::move(payload));
}

void InstallResultsListing() {
  InstallResultsListingServices();
  // After a run or a deletion every open listing reads its rows again; both may come from the
  // job thread, so the rebuild is posted to the main thread.
  const auto rebuild = [] {
    QMetaObject::invokeMethod(
        qApp,
        [] {
          if (MainFrame* frame = MainWindow()) BroadcastChildRefresh(frame->MdiClient(), ChildRefresh::ListingReloadRows);
        },
        Qt::QueuedConnection);
  };
  ResultDeletionHooks deletion = GetResultDeletionHooks();
  deletion.rebuildResultsListings = rebuild;
  SetResultDeletionHooks(deletion);
  SetSearchRunWindowHooks(nullptr, rebuild);
  SetRunResultsOpener([] {
    if (MainFrame* frame = MainWindow()) OpenRunResultsListing(frame->MdiClient());
  });
  SetViewsReloadHook([](int32_t kind) {
    // View kinds other than 0 are ignored.
    if (kind != 0) return;
    if (MainFrame* frame = MainWindow()) BroadcastChildRefresh(frame->MdiClient(), ChildRefresh::ListingReloadViews);
  });
  // Command 32795 (and Display Results through it) and the layout rows of class
  // "Morvelandium_Listing".
  WindowRegistration listing;
  listing.owner = "Results Listing";
  listing.commands.push_back({CMD_COMBINATION_RESULTS, [](FrameWindow& frame, CommandCall& call) {
    std::optional<ListingState> state;
    if (auto* start = dynamic_cast<ListingStartPayload*>(call.payload.get())) {
      state = start->state;
    } else {
      // From the menu the Customize dialog comes first, on a block that starts from the
      // Results Database's defaults; Cancel opens no listing.
      ListingState fresh = FreshListingState();
      fresh.sector = kListingSectorUnset;
      if (!CustomizeListingState(frame.Window(), fresh)) return;
      state = std::move(fresh);
    }
    OpenResultsListing(frame.MdiClient(), std::move(state));
  }});
  LayoutWindowKind kind;
  // A layout row is written from the window's state and placement; on restore it opens through
  // OpenResultsListing, the placement is applied afterwards, and a row that does not parse opens
  // nothing.
  kind.saveRow = [](QMdiSubWindow* child) -> std::string {
    auto* window = dynamic_cast<ResultsListingWindow*>(child->widget());
    if (!window) return {};
    return FormatListingLayoutRow(ListingLayoutRowOf(window->State(), FormatWindowPlacement(child)));
  };
  kind.restoreRow = [](FrameWindow& frame, const std::string& text, bool) -> QMdiSubWindow* {
    ListingLayoutRow row;
    if (!ParseListingLayoutRow(text, &row)) return nullptr;
    QMdiSubWindow* child = OpenResultsListing(frame.MdiClient(), ListingStateOf(row));
    ApplyWindowPlacement(child, row.placement);
    return child;
  };
  listing.kinds.push_back({QLatin1String(kListingClass), std::move(kind)});
  // A refusal (another window holding the id or the kind) is written to the event log.
  (void)RegisterWindows(std::move(listing));
}

}  // namespace mv
