/*
 * Builds and runs the Detailed Analysis child window: a body widget holds a report selector, page
 * tabs, view and portfolio-size selectors, and, depending on the page, a chart, a list, a chart
 * over a list, a painted report or a review list. Control flows in one direction. A report change
 * rebuilds the tabs, the tab change picks the visible surfaces and fills the view selector and
 * lays the window out, and RefreshPage then fills the surface. The shared state_ keeps the view
 * indexes, chart kind, split height and previous report kind across these steps, and a running
 * walk-through lesson may end or refuse each change. The free functions at the end find or open a
 * window per result and side, and hook it into the views-reload chain and the saved window
 * layouts.
 */
#include "viewer/ui/AnalysisWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFont>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTimer>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "results/Views.h"
#include "results/ui/ViewDialogs.h"
#include "setups/SetupWalkThrough.h"
#include "shell/Tips.h"
#include "shell/WindowLayout.h"
#include "shell/ui/MainFrame.h"
#include "shell/ui/WalkThroughWindow.h"
#include "viewer/AnalysisLayout.h"
#include "viewer/ui/AnalysisChartDialogs.h"
#include "viewer/ui/AnalysisChartView.h"
#include "viewer/ui/AnalysisPageList.h"
#include "viewer/ui/AnalysisReportPrint.h"
#include "viewer/ui/ReviewPage.h"

namespace mv {

namespace {

constexpr int kAnalysisHelpTopic = 10266;
constexpr int kAnalysisTip = 5;
// The kind of saved views this window lists. The Views button, the combos' loading and the
// views-reload hook all use this same value.
constexpr int kSavedViewKind = 1;
constexpr const char* kEndLessonText = "This will terminate the Interactive Walk-Through.  Is this what you want to do?";
constexpr const char* kReviewNoteText =
    "NOTE: The Review Settings provided with Morvelandium are for example purposes only.  Prior to using the Review "
    "tab, you should adjust the settings to your own requirements.";

// The read's result is ignored, so callers get whatever the text holds afterwards. SelectText then
// just finds no entry when nothing usable was read.
std::string SettingText(int32_t ident) {
  std::string text;
  (void)GetSettingString(&ResultsDb, ident, 0, &text);
  return text;
}

// Negative widths or heights from the layout become zero rather than reaching setGeometry. The
// rectangle's fifth field is not read here.
void Place(QWidget* widget, const LayoutRect& rect) {
  widget->setGeometry(rect.x, rect.y, std::max(rect.w, 0), std::max(rect.h, 0));
}

QLabel* MakeLabel(QWidget* parent, const char* text, const char* name, int x, int y, int w, int h) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(false);
  // The places are written for the narrow font of their first screen; a wider font widens the
  // label rather than cutting it.
  label->setGeometry(x, y, std::max(w, label->sizeHint().width()), std::max(h, label->sizeHint().height()));
  return label;
}

constexpr int kReportDescriptionWidth = 852;
constexpr int kPageDescriptionWidth = 600;

// A description's new text, the label widened from its least width to hold all of it.
void ShowWholeText(QLabel* label, const QString& text, int leastWidth) {
  label->setText(text);
  label->resize(std::max(leastWidth, label->sizeHint().width()), label->height());
}

// Moves a control to the right of the label before it when the label has grown into it.
void Follow(const QWidget* label, QWidget* control) {
  // right() is the last pixel column, so the control goes at least six pixels past the label. For
  // example, the Report label at x 6 and width 36 has right 41, so its combo stays at max(50, 47)
  // = 50.
  const int x = std::max(control->x(), label->geometry().right() + 6);
  control->move(x, control->y());
}

QComboBox* MakeCombo(QWidget* parent, const char* name, int x, int y, int w) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromLatin1(name));
  // Every combo gets the fixed height 21 and the given width. The list of entries is filled later
  // by the callers.
  combo->setGeometry(x, y, w, 21);
  return combo;
}

// Selects the entry of exactly this text; false when there is none.
bool SelectText(QComboBox* combo, const std::string& text) {
  const int index = combo->findText(QString::fromStdString(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) return false;
  combo->setCurrentIndex(index);
  return true;
}

// The report view: a white page on which the painted reports are drawn from the scroll bar's line.
class ReportPage : public QFrame {
 public:
  // The custom context menu policy lets ConnectControls route right-clicks to ShowReportMenu at
  // the global point.
  ReportPage(QWidget* parent, AnalysisWindow* window) : QFrame(parent), window_(window) {
    setObjectName("reportView");
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setContextMenuPolicy(Qt::CustomContextMenu);
  }

 protected:
  // Draws the white page first. The report is drawn only while Performance data is loaded, with a
  // screen context (print false) built fresh on each paint. The painter is ended before
  // QFrame::paintEvent, because that call opens its own painter on the same widget to draw the
  // sunken panel.
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.fillRect(contentsRect(), Qt::white);
    // ---- report drawing ----
    if (const PerformancePageData* data = window_->Performance()) {
      // The clip keeps the report inside the contents rectangle, so it cannot draw over the
      // frame's border.
      painter.setClipRect(contentsRect());
      const ReportContext context = AnalysisReportContext(*window_, false);
      PaintReport(painter, BuildAnalysisReport(data, context), context.scale);
    }
    // ---- report drawing: end ----
    painter.end();
    QFrame::paintEvent(event);
  }

 private:
  AnalysisWindow* window_;
};

}  // namespace

// The body: the one child of the frame that carries every control; it takes the splitter's
// mouse events.
class AnalysisBody : public QWidget {
 public:
  // Mouse tracking delivers moves without a pressed button, which the splitter needs to switch the
  // cursor over its band.
  explicit AnalysisBody(AnalysisWindow* window) : QWidget(window), window_(window) {
    setObjectName("analysisBody");
    setMouseTracking(true);
    setAutoFillBackground(true);
  }
  // Installed on the list, its viewport and its header's viewport. The global position is mapped
  // into body coordinates so OnSplitter can compare it with the list's geometry. The event is
  // swallowed only when Handle took it, so the list still gets its ordinary clicks.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint point = mapFromGlobal(mouse->globalPosition().toPoint());
        return Handle(event->type(), point, mouse->button());
      }
      default: return false;
    }
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (!Handle(QEvent::MouseButtonPress, e->position().toPoint(), e->button())) QWidget::mousePressEvent(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!Handle(QEvent::MouseMove, e->position().toPoint(), e->button())) QWidget::mouseMoveEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!Handle(QEvent::MouseButtonRelease, e->position().toPoint(), e->button())) QWidget::mouseReleaseEvent(e);
  }

 private:
  // A left press on the band starts a drag, moves during a drag resize the split, and the release
  // ends it. A move without a drag only sets or clears the size cursor and returns false, so the
  // list keeps its hover handling.
  bool Handle(QEvent::Type type, const QPoint& point, Qt::MouseButton button) {
    switch (type) {
      case QEvent::MouseButtonPress:
        if (button != Qt::LeftButton || !window_->OnSplitter(point)) return false;
        window_->SplitterPress(point);
        return true;
      case QEvent::MouseMove:
        if (window_->dragging_) {
          window_->SplitterMove(point);
          return true;
        }
        if (window_->OnSplitter(point)) {
          window_->list_->setCursor(Qt::SizeVerCursor);
        } else {
          window_->list_->unsetCursor();
        }
        return false;
      case QEvent::MouseButtonRelease:
        if (!window_->dragging_) return false;
        window_->SplitterRelease();
        return true;
      default: return false;
    }
  }
  AnalysisWindow* window_;
};

AnalysisWindow::AnalysisWindow(const AnalysisWindowKey& key, const QSize& clientSize, QWidget* parent)
    : QWidget(parent) {
  // The state is opened before any control exists, because FillSizeCombos and the tab change read
  // its sizes and view indexes.
  state_ = OpenAnalysisState(key, clientSize.height());
  setObjectName(kAnalysisClass);
  SetWindowClass(this, kAnalysisClass);
  setWindowTitle(QString::fromStdString(AnalysisWindowTitle(key)));
  resize(clientSize);
  body_ = new AnalysisBody(this);
  // The analysis lesson opens the window on the Settings report and portfolio size 5, at the
  // step that asks for the Fixed Trade Equity report.
  const bool lesson = SetupLessonRuns(kAnalysisLessonCommand);
  if (lesson) {
    (void)PutSettingString(&ResultsDb, kSettingAnalysisReport, 0, "Settings");
    (void)PutSettingString(&ResultsDb, kSettingAnalysisSize, 0, "5");
  }
  BuildControls();

  // The report kinds, then the saved choices of the last window.
  for (const ReportKindEntry& entry : AnalysisReportKinds())
    reportCombo_->addItem(QString::fromUtf8(entry.text), entry.kind);
  // Index 0 is the fallback when the saved report text matches no entry, because SelectText leaves
  // the index alone in that case.
  reportCombo_->setCurrentIndex(0);
  adjustedCheck_->setChecked(GetSettingInt(&ResultsDb, kSettingAnalysisAdjusted, 0) != 0);
  (void)SelectText(reportCombo_, SettingText(kSettingAnalysisReport));
  std::vector<std::string> views;
  (void)LoadViewNames(&SystemDb, kSavedViewKind, views);
  for (const std::string& name : views) viewCombo_->addItem(QString::fromStdString(name));
  viewCombo_->setCurrentIndex(views.empty() ? -1 : 0);
  // The saved view's position becomes the list view index only when that view still exists.
  // Otherwise the state keeps the index OpenAnalysisState gave it.
  if (SelectText(viewCombo_, SettingText(kSettingAnalysisView))) state_.listViewIndex = viewCombo_->currentIndex();
  FillSizeCombos();
  const std::string size = SettingText(kSettingAnalysisSize);
  (void)SelectText(sizeCombo_, size);
  (void)SelectText(leftSizeCombo_, size);
  // OnReportChanged rebuilds the tabs and shows a page. SelectTab(0) then forces the first tab,
  // re-running the tab change directly when tab 0 is already current, or through the tab bar's
  // signal otherwise.
  OnReportChanged();
  SelectTab(0);
  LayOut();
  if (lesson) {
    lessonArmed_ = true;
    // Shown once the window has its place in the MDI area.
    QTimer::singleShot(0, this, [this] {
      if (SetupLessonRuns(kAnalysisLessonCommand)) SetupWalkThroughShowStep(kAnalysisLessonOpenStep, this);
    });
  }
  // Skipped while startup is in progress. Otherwise the tip waits half a second after
  // construction.
  if (StartupInProgress.load() == 0) {
    QTimer::singleShot(500, this, [this] { (void)ShowTipOnce(this, kAnalysisTip); });
  }
}

// Storing again here does nothing after closeEvent has stored, because StoreSettings runs once per
// window.
AnalysisWindow::~AnalysisWindow() { StoreSettings(); }

// The order matters: Follow in BuildPanels moves controls made in BuildSelectors, and
// ConnectControls needs every widget to exist.
void AnalysisWindow::BuildControls() {
  QWidget* b = body_;
  BuildSelectors(b);
  BuildPageList(b);
  BuildPanels(b);
  ConnectControls();
}

// The report, view and portfolio size selectors, the page tabs and the buttons.
void AnalysisWindow::BuildSelectors(QWidget* b) {
  reportLabel_ = MakeLabel(b, "Report:", "reportLabel", 6, 5, 36, 13);
  reportCombo_ = MakeCombo(b, "reportCombo", 50, 3, 210);
  // A two-space label of zero size. LayOut gives it its place and lowers it beneath the other
  // controls.
  blank_ = MakeLabel(b, "  ", "blank", 0, 0, 0, 0);
  reportDescription_ = MakeLabel(b, "", "reportDescription", 6, 29, kReportDescriptionWidth, 13);
  tabs_ = new QTabBar(b);
  tabs_->setObjectName("tabs");
  tabs_->setExpanding(false);
  tabs_->setDrawBase(true);
  pageDescription_ = MakeLabel(b, "", "pageDescription", 14, 78, kPageDescriptionWidth, 13);
  viewLabel_ = MakeLabel(b, "View:", "viewLabel", 14, 101, 29, 13);
  viewCombo_ = MakeCombo(b, "viewCombo", 48, 98, 234);
  sizeLabel_ = MakeLabel(b, "Portfolio Size:", "sizeLabel", 293, 101, 69, 13);
  sizeCombo_ = MakeCombo(b, "sizeCombo", 379, 98, 60);
  adjustedCheck_ = new QCheckBox("Show Adjusted Price and Net Gain/Loss", b);
  adjustedCheck_->setObjectName("adjustedCheck");
  adjustedCheck_->setGeometry(165, 98, adjustedCheck_->sizeHint().width(), 20);
  viewsButton_ = new QPushButton("&Views...", b);
  viewsButton_->setObjectName("viewsButton");
  helpButton_ = new QPushButton("&Help", b);
  helpButton_->setObjectName("helpButton");
  exportButton_ = new QPushButton("&Export", b);
  exportButton_->setObjectName("exportButton");
  // LayOut passes the Help button's size to the layout as the size of every button, so this size
  // must be set before the first LayOut.
  for (QPushButton* button : {viewsButton_, helpButton_, exportButton_}) button->resize(64, 23);
}

// The list of a list page.
void AnalysisWindow::BuildPageList(QWidget* b) {
  // ---- page list: begin ----
  list_ = new AnalysisListView(b);
  list_->setObjectName("pageList");
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Column widths and header clicks of the list go to the window's own handlers. The list's
  // context menu does too.
  connect(list_->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int column, int, int size) { ListColumnResized(column, size); });
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) { ListHeaderClicked(column); });
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) { ListContextMenu(point); });
  // ---- page list: end ----
}

// The chart placeholder, the left size selector, the review list and its buttons, the report
// page and its scroll bar, the chart captions and the chart area.
void AnalysisWindow::BuildPanels(QWidget* b) {
  placeholder_ = new QFrame(b);
  placeholder_->setObjectName("chartPlaceholder");
  placeholder_->setFrameShape(QFrame::Box);
  leftSizeLabel_ = MakeLabel(b, "Portfolio Size:", "leftSizeLabel", 14, 101, 69, 13);
  leftSizeCombo_ = MakeCombo(b, "leftSizeCombo", 94, 98, 60);
  // Called once every label exists. leftSizeCombo_ at 94 with width 60 ends at 153, so the check
  // box stays at max(165, 159) = 165 unless a wider font pushes it right.
  Follow(reportLabel_, reportCombo_);
  Follow(viewLabel_, viewCombo_);
  Follow(sizeLabel_, sizeCombo_);
  Follow(leftSizeLabel_, leftSizeCombo_);
  Follow(leftSizeCombo_, adjustedCheck_);
  reviewList_ = new QListWidget(b);
  reviewList_->setObjectName("reviewList");
  reviewList_->setSortingEnabled(true);
  addButton_ = new QPushButton("Add", b);
  addButton_->setObjectName("addButton");
  updateButton_ = new QPushButton("Update", b);
  updateButton_->setObjectName("updateButton");
  deleteButton_ = new QPushButton("Delete", b);
  deleteButton_->setObjectName("deleteButton");
  reviewNote_ = new QLabel(QString::fromUtf8(kReviewNoteText), b);
  reviewNote_->setObjectName("reviewNote");
  reviewNote_->setWordWrap(true);
  // Hidden at first; OnTabChanged hides it on each tab change and shows it again with the other
  // review controls on a Review page.
  reviewNote_->hide();
  reportView_ = new ReportPage(b, this);
  reportScroll_ = new QScrollBar(Qt::Vertical, b);
  reportScroll_->setObjectName("reportScroll");
  QFont bold = font();
  bold.setBold(true);
  horizontalCaption_ = new QLabel("Horizontal Text", b);
  horizontalCaption_->setObjectName("horizontalCaption");
  verticalCaption_ = new QLabel("Vertical Text", b);
  verticalCaption_->setObjectName("verticalCaption");
  for (QLabel* caption : {horizontalCaption_, verticalCaption_}) {
    caption->setAlignment(Qt::AlignCenter);
    caption->setFont(bold);
  }
  // The chart area: the charts are drawn into it by the chart builders.
  chart_ = new QFrame(b);
  chart_->setObjectName("chartHost");
  chart_->setFrameShape(QFrame::Panel);
  chart_->setFrameShadow(QFrame::Sunken);
  // Lowered so the controls that share its area stay drawn above it.
  chart_->lower();
  chartWidget_ = AttachAnalysisChart(chart_);
  InstallAnalysisChartMenu(this, chartWidget_);
  // An activated row of a trades page shows the trade on its chart.
  connect(list_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) { ShowTradeOfRow(index.row()); });
}

// rowData holds one component value per row of the list page. A row past its end passes 0; for
// example, row 5 of a page with three entries gets 0.
void AnalysisWindow::ShowTradeOfRow(int listRow) {
  // A Multi-System trade finds its component's sector through the row's component strategy.
  const std::vector<int64_t>& components = ListModel()->Page().rowData;
  const size_t at = static_cast<size_t>(listRow);
  const TradeListRow row = TradeListRowOf(*list_->model(), listRow, at < components.size() ? components[at] : 0);
  (void)ShowAnalysisTrade(this, &row);
}

// The controls' signals.
void AnalysisWindow::ConnectControls() {
  // QComboBox::activated fires only on a user's choice, not on setCurrentIndex. This is why
  // SelectReport and SelectTexts call OnReportChanged themselves.
  connect(reportCombo_, qOverload<int>(&QComboBox::activated), this, [this](int) { OnReportChanged(); });
  // currentChanged also fires on programmatic changes, which is why tab rebuilds elsewhere use a
  // QSignalBlocker.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int) { OnTabChanged(); });
  connect(viewCombo_, qOverload<int>(&QComboBox::activated), this, [this](int) { RefreshPage(); });
  connect(sizeCombo_, qOverload<int>(&QComboBox::activated), this, [this](int) { SizeChanged(sizeCombo_); });
  connect(leftSizeCombo_, qOverload<int>(&QComboBox::activated), this, [this](int) { SizeChanged(leftSizeCombo_); });
  connect(adjustedCheck_, &QCheckBox::clicked, this, [this] { RefreshPage(); });
  connect(helpButton_, &QPushButton::clicked, this, [this] { (void)ShowHelpTopic(this, kAnalysisHelpTopic); });
  // While a walk-through lesson runs, the Views and Export buttons only show the current step
  // again.
  connect(viewsButton_, &QPushButton::clicked, this, [this] {
    if (SetupWalkThroughLesson() != 0) {
      SetupWalkThroughReshowStep();
      return;
    }
    ViewsListingDialog dialog(this, kSavedViewKind);
    dialog.exec();
    // The view combos are reloaded once the dialog closes, whatever it returned.
    ReloadViewCombos(kSavedViewKind);
  });
  connect(exportButton_, &QPushButton::clicked, this, [this] {
    if (SetupWalkThroughLesson() != 0) {
      SetupWalkThroughReshowStep();
      return;
    }
    (void)ExportList();
  });
  // ---- report menu and review ----
  connect(reportView_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& point) { ShowReportMenu(this, reportView_->mapToGlobal(point)); });
  connect(addButton_, &QPushButton::clicked, this, [this] { ReviewCommand(1106); });
  InstallReviewList(reviewList_);
  // ---- report menu and review: end ----
  connect(updateButton_, &QPushButton::clicked, this, [this] { ReviewCommand(1107); });
  connect(deleteButton_, &QPushButton::clicked, this, [this] { ReviewCommand(1108); });
  // A double-click on a review entry runs the same command as the Update button.
  connect(reviewList_, &QListWidget::itemDoubleClicked, this, [this] { ReviewCommand(1107); });
  // Each scroll move repaints the report view, whose paint draws the report again from scratch.
  connect(reportScroll_, &QScrollBar::valueChanged, reportView_, [this](int) { reportView_->update(); });
  // The splitter's band is the list's top rows, which the list's header covers.
  for (QWidget* w : {static_cast<QWidget*>(list_), list_->horizontalHeader()->viewport(), list_->viewport()}) {
    w->installEventFilter(body_);
    w->setMouseTracking(true);
  }
}

// Returns -1 when no entry is selected or the entry carries no data. The callers bound-check or
// compare this value before using it.
int32_t AnalysisWindow::ReportKind() const {
  const QVariant data = reportCombo_->currentData();
  return data.isValid() ? data.toInt() : -1;
}

int AnalysisWindow::CurrentTab() const { return tabs_->currentIndex(); }

void AnalysisWindow::SelectReport(int index) {
  reportCombo_->setCurrentIndex(index);
  OnReportChanged();
}

// setCurrentIndex with the current index emits nothing, so the same tab runs OnTabChanged directly
// and the page is still refreshed.
void AnalysisWindow::SelectTab(int tab) {
  if (tabs_->currentIndex() == tab) {
    OnTabChanged();
    return;
  }
  tabs_->setCurrentIndex(tab);  // the tab change follows from the signal
}

// Both combos get the same entries in the same order, which SizeChanged relies on when it copies
// one combo's index to the other.
void AnalysisWindow::FillSizeCombos() {
  for (QComboBox* combo : {sizeCombo_, leftSizeCombo_}) {
    combo->clear();
    for (const std::string& entry : PortfolioSizeEntries(state_.sizes, ReportKind()))
      combo->addItem(QString::fromStdString(entry));
    combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
  }
}

// The steps run in order: the lesson check, the reset of the chart views, the report description,
// the tab rebuild with signals blocked, the choice of tab, and then one tab change.
void AnalysisWindow::OnReportChanged() {
  const int32_t kind = ReportKind();
  if (SetupLessonRuns(kAnalysisLessonCommand)) {
    const LessonChange change = AnalysisLessonReportChange(SetupWalkThroughStep(), lessonArmed_, kind);
    // EndLesson ends the walk-through and lets the change go on. Refuse puts the combo back at
    // change.back and returns before anything is rebuilt.
    if (change.answer == LessonAnswer::EndLesson) SetupWalkThroughEnd();
    if (change.answer == LessonAnswer::Refuse) {
      reportCombo_->setCurrentIndex(change.back);
      SetupWalkThroughReshowStep();
      return;
    }
  }
  // When the report change calls for it, both chart view indexes return to 0 and the saved chart
  // view setting is cleared too.
  if (ReportChangeResetsViews(state_.previousReportKind, kind)) {
    state_.chartViewIndex = 0;
    state_.monteCarloViewIndex = 0;
    (void)PutSettingInt(&ResultsDb, kSettingAnalysisChartView, 0, 0);
  }
  // The kind is used as a position in the report kinds list, so it is bound-checked first. A kind
  // of -1 keeps the old description.
  if (kind >= 0 && kind < static_cast<int32_t>(AnalysisReportKinds().size()))
    ShowWholeText(reportDescription_, QString::fromUtf8(AnalysisReportKinds()[static_cast<size_t>(kind)].description),
                  kReportDescriptionWidth);
  // The index is read before the tabs are removed, so the new report can open on the same tab
  // position.
  const int remembered = tabs_->currentIndex();
  {
    const QSignalBlocker block(tabs_);
    while (tabs_->count() > 0) tabs_->removeTab(0);
    for (const std::string& tab : AnalysisTabs(kind)) tabs_->addTab(QString::fromStdString(tab));
  }
  state_.previousReportKind = kind;
  // The Settings report always opens on its first tab. Otherwise the old tab is clamped to the new
  // count: old tab 4 with three new tabs gives 2, and no tabs gives 0.
  const int wanted = kind == kReportSettings ? 0 : std::clamp(remembered, 0, std::max(tabs_->count() - 1, 0));
  {
    const QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(wanted);
  }
  OnTabChanged();
}

void AnalysisWindow::OnTabChanged() {
  const int32_t kind = ReportKind();
  const int tab = tabs_->currentIndex();
  if (SetupLessonRuns(kAnalysisLessonCommand)) {
    // The lesson may arm itself on this change. A refusal restores change.back with signals
    // blocked, so the restore does not re-enter this method.
    const LessonChange change = AnalysisLessonTabChange(SetupWalkThroughStep(), lessonArmed_, shownTab_, tab);
    if (change.arm) lessonArmed_ = true;
    if (change.answer == LessonAnswer::EndLesson) SetupWalkThroughEnd();
    if (change.answer == LessonAnswer::Refuse) {
      const QSignalBlocker block(tabs_);
      tabs_->setCurrentIndex(change.back);
      SetupWalkThroughReshowStep();
      return;
    }
  }
  shownTab_ = tab;
  // "[All]" belongs to the Trades Report only.
  const bool allFlag = state_.sizes.flags.size() >= 22 && state_.sizes.flags[21] == '1';
  if (allFlag) {
    if (kind == kReportTrades && sizeCombo_->count() == state_.sizes.count) {
      for (QComboBox* combo : {sizeCombo_, leftSizeCombo_}) combo->addItem("[All]");
    } else if (kind != kReportTrades && sizeCombo_->count() == state_.sizes.count + 1) {
      for (QComboBox* combo : {sizeCombo_, leftSizeCombo_}) combo->removeItem(state_.sizes.count);
      // If no entry is left selected after the removal, both combos go back to their first entry.
      if (sizeCombo_->currentIndex() < 0) {
        for (QComboBox* combo : {sizeCombo_, leftSizeCombo_}) combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
      }
    }
  }
  reviewNote_->hide();
  // For an undefined page, the surfaces and selectors stay as they were, but the window is still
  // laid out and refreshed.
  const AnalysisPage page = AnalysisPageOf(kind, tab);
  if (page.defined) {
    ShowWholeText(pageDescription_, QString::fromUtf8(page.description), kPageDescriptionWidth);
    viewsButton_->setEnabled(page.viewsEnabled);
    exportButton_->setEnabled(page.exportEnabled);
    const bool chart = page.surface == PageSurface::Chart || page.surface == PageSurface::ChartAndList;
    const bool list = page.surface == PageSurface::List || page.surface == PageSurface::ChartAndList;
    const bool review = page.surface == PageSurface::Review;
    chart_->setVisible(chart);
    list_->setVisible(list);
    reportView_->setVisible(page.surface == PageSurface::Report);
    for (QWidget* w : std::initializer_list<QWidget*>{reviewList_, addButton_, updateButton_, deleteButton_, reviewNote_})
      w->setVisible(review);
    viewLabel_->setVisible(page.viewSelector);
    viewCombo_->setVisible(page.viewSelector);
    sizeLabel_->setVisible(page.rightSizes);
    sizeCombo_->setVisible(page.rightSizes);
    leftSizeLabel_->setVisible(page.leftSizes);
    leftSizeCombo_->setVisible(page.leftSizes);
    adjustedCheck_->setVisible(page.adjustedCheck);
    // Each entry carries its chart kind as item data, which RefreshPage reads back as the state's
    // chart kind.
    const auto fillCharts = [this](const std::vector<ChartViewEntry>& entries, int32_t index) {
      viewCombo_->clear();
      for (const ChartViewEntry& entry : entries) viewCombo_->addItem(QString::fromUtf8(entry.text), entry.chartKind);
      viewCombo_->setCurrentIndex(index);
    };
    switch (page.view) {
      case ViewContent::Empty: viewCombo_->clear(); break;
      case ViewContent::EquityCharts:
      case ViewContent::TradesCharts: {
        bool reset = false;
        // ChartViewIndexFor may replace the kept index for this report. When it does, the saved
        // chart view setting is cleared as well.
        state_.chartViewIndex = ChartViewIndexFor(kind, state_.chartViewIndex, &reset);
        if (reset) (void)PutSettingInt(&ResultsDb, kSettingAnalysisChartView, 0, 0);
        fillCharts(page.view == ViewContent::EquityCharts ? EquityChartViews() : TradesChartViews(),
                   state_.chartViewIndex);
        break;
      }
      case ViewContent::MonteCarlo: fillCharts(MonteCarloViews(), state_.monteCarloViewIndex); break;
      case ViewContent::SavedViews: {
        viewCombo_->clear();
        std::vector<std::string> views;
        (void)LoadViewNames(&SystemDb, kSavedViewKind, views);
        for (const std::string& name : views) viewCombo_->addItem(QString::fromStdString(name));
        // The kept list index is clamped to the last entry: index 5 with three views gives 2, and
        // no views gives -1.
        viewCombo_->setCurrentIndex(views.empty() ? -1 : std::min(state_.listViewIndex, viewCombo_->count() - 1));
        break;
      }
      // Unchanged leaves the combo's entries and selection as the previous page left them.
      case ViewContent::Unchanged: break;
    }
  }
  // LayOut runs before RefreshPage, so the chart and the report view have their new geometry
  // before they are drawn.
  LayOut();
  // The lesson's step of the page, shown beside the window; the Review page is its last.
  if (page.defined && page.lessonStep != 0 && (kind == kReportFixed || kind == kReportVariable) &&
      SetupLessonRuns(kAnalysisLessonCommand)) {
    SetupWalkThroughShowStep(page.lessonStep, this);
    if (page.lessonStep == kAnalysisLessonLastStep) ShowWalkThroughCloseButton();
  }
  RefreshPage();
  update();
}

void AnalysisWindow::RefreshPage() {
  const int32_t kind = ReportKind();
  const int tab = tabs_->currentIndex();
  const AnalysisPage page = AnalysisPageOf(kind, tab);
  if (!page.defined) {
    update();
    return;
  }
  switch (page.fill) {
    case PageFill::Chart: {
      const int32_t previous = state_.chartKind;
      // Without valid item data, the previous chart kind is kept. SetChartCaptions compares the
      // old kind with the new one.
      state_.chartKind = viewCombo_->currentData().isValid() ? viewCombo_->currentData().toInt() : state_.chartKind;
      SetChartCaptions(previous);
      // A selection of -1 is stored as 0, both in the state and in the saved setting.
      state_.chartViewIndex = std::max(viewCombo_->currentIndex(), 0);
      (void)PutSettingInt(&ResultsDb, kSettingAnalysisChartView, 0, state_.chartViewIndex);
      DrawAnalysisChart(chartWidget_, state_, kind, sizeCombo_->currentText().toStdString(), this);
      break;
    }
    case PageFill::MonteCarlo:
      if (viewCombo_->currentData().isValid()) state_.chartKind = viewCombo_->currentData().toInt();
      state_.monteCarloViewIndex = std::max(viewCombo_->currentIndex(), 0);
      DrawAnalysisChart(chartWidget_, state_, kind, sizeCombo_->currentText().toStdString(), this);
      FillListPage(page.code);
      break;
    case PageFill::List: FillListPage(page.code); break;
    case PageFill::Performance:
      // The new data replaces the old. The portfolio is found from the text of the right-hand size
      // entry, and only the report view is repainted.
      performance_ = std::make_unique<PerformancePageData>(
          LoadPerformanceData(state_.folder, page.code, PortfolioIndexOfEntry(sizeCombo_->currentText().toStdString())));
      reportView_->update();
      break;
    case PageFill::Review: FillReviewPage(this); break;
    case PageFill::None: break;
  }
  update();
}

// Caption texts are set only for chart kinds that have captions. A change of kind that alters the
// layout runs LayOut again.
void AnalysisWindow::SetChartCaptions(int32_t previousKind) {
  if (ChartKindHasCaptions(state_.chartKind)) {
    verticalCaption_->setText(QString::fromStdString(VerticalCaptionText()));
    horizontalCaption_->setText(QString::fromStdString(HorizontalCaptionText(state_.chartKind)));
  }
  if (ChartKindChangeRelayouts(previousKind, state_.chartKind)) LayOut();
}

void AnalysisWindow::LayOut() {
  // Returns when there is no body yet, as for a resize during construction.
  if (!body_) return;
  // The body is never narrower than the minimum width at 96 dpi, so a narrow window clips the
  // controls instead of squeezing them.
  body_->setGeometry(0, 0, std::max(width(), AnalysisMinimumWidth(96, 96)), height());
  AnalysisLayoutInput in;
  in.width = width();
  in.height = height();
  // isHidden reports an explicit hide even before the window is shown, when isVisible would still
  // be false for every child.
  in.chart = !chart_->isHidden();
  in.list = !list_->isHidden();
  in.report = !reportView_->isHidden();
  in.review = !reviewList_->isHidden();
  in.chartKind = state_.chartKind;
  in.reportKind = ReportKind();
  in.splitHeight = state_.splitHeight;
  in.scrollWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  in.buttonW = helpButton_->width();
  in.buttonH = helpButton_->height();
  const AnalysisLayout out = LayoutAnalysisWindow(in);
  Place(tabs_, LayoutRect{out.tabs.x, out.tabs.y, out.tabs.w, tabs_->sizeHint().height(), true});
  Place(blank_, out.blank);
  blank_->lower();
  Place(placeholder_, LayoutRect{10, out.pageTop, out.width - 20, out.pageHeight, false});
  placeholder_->hide();
  if (in.chart) Place(chart_, out.chart);
  // Captions show only when the chart stands alone and its kind has captions. They are never shown
  // over a chart-and-list page.
  const bool captions = in.chart && !in.list && ChartKindHasCaptions(state_.chartKind);
  horizontalCaption_->setVisible(captions);
  verticalCaption_->setVisible(captions);
  if (captions) {
    Place(horizontalCaption_, out.horizontalCaption);
    Place(verticalCaption_, out.verticalCaption);
  }
  if (in.report) {
    Place(reportView_, out.report);
    Place(reportScroll_, out.scrollBar);
    reportScroll_->show();
    reportScroll_->raise();
    const int clientHeight = reportView_->contentsRect().height();
    // The scroll range comes from the report kind and the view's client height at 96 dpi. A
    // negative maximum is clamped to 0.
    reportScroll_->setRange(0, std::max(0, ReportScrollMaximum(in.reportKind, clientHeight, 96)));
    // A page moves by the lines shown less one, as ScrollReport does.
    reportScroll_->setPageStep(std::max(1, ReportVisibleLines(clientHeight, 96) - 1));
  } else {
    reportScroll_->hide();
  }
  if (in.list) Place(list_, out.list);
  if (in.review) {
    Place(reviewList_, out.review);
    Place(addButton_, out.add);
    Place(updateButton_, out.update);
    Place(deleteButton_, out.remove);
    Place(reviewNote_, out.note);
  }
  Place(helpButton_, out.help);
  Place(exportButton_, out.exportButton);
  Place(viewsButton_, out.views);
}

void AnalysisWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void AnalysisWindow::SizeChanged(QComboBox* from) {
  QComboBox* other = from == sizeCombo_ ? leftSizeCombo_ : sizeCombo_;
  // Keeps both size combos on the same entry, whichever of them the user changed, before the page
  // is refilled.
  other->setCurrentIndex(from->currentIndex());
  RefreshPage();
}

void AnalysisWindow::ReviewCommand(int command) { RunReviewCommand(this, command); }

int AnalysisWindow::ReportScrollLine() const { return reportScroll_ ? reportScroll_->value() : 0; }

// The band is the list's top four pixels, and only when the chart and the list are both shown. For
// example, a list at y 300 has its band on rows 300 to 303.
bool AnalysisWindow::OnSplitter(const QPoint& point) const {
  if (chart_->isHidden() || list_->isHidden()) return false;
  const QRect band(list_->x(), list_->y(), list_->width(), 4);
  return band.contains(point);
}

void AnalysisWindow::SplitterPress(const QPoint&) { dragging_ = true; }

// The body's top and bottom are passed in global coordinates. When DragSplitter clamps, the cursor
// is moved back to the limit and nothing is laid out; otherwise the new split height is stored and
// the window laid out again.
void AnalysisWindow::SplitterMove(const QPoint& point) {
  const QPoint top = body_->mapToGlobal(QPoint(0, 0));
  const QPoint global = body_->mapToGlobal(point);
  const SplitterStep step =
      DragSplitter(top.y(), top.y() + body_->height(), global.y(), point.y(), 0, 4, state_.splitHeight, 96);
  if (step.clamped) {
    QCursor::setPos(global.x(), step.clampTo);
    return;
  }
  state_.splitHeight = step.splitHeight;
  LayOut();
}

void AnalysisWindow::SplitterRelease() { dragging_ = false; }

// Used when a saved layout is restored. The view index goes into the state slot of the page that
// the previous report kind and current tab define, and OnReportChanged then rebuilds the combo
// from that slot. Any match runs the report change once; no match returns false and changes
// nothing.
bool AnalysisWindow::SelectTexts(const std::string& report, const std::string& view, const std::string& size) {
  bool found = SelectText(reportCombo_, report);
  if (SelectText(viewCombo_, view)) {
    found = true;
    // The page the report change builds selects its "View:" entry by the kept index.
    const int index = viewCombo_->currentIndex();
    switch (AnalysisPageOf(state_.previousReportKind, CurrentTab()).view) {
      case ViewContent::EquityCharts:
      case ViewContent::TradesCharts: state_.chartViewIndex = index; break;
      case ViewContent::MonteCarlo: state_.monteCarloViewIndex = index; break;
      case ViewContent::SavedViews: state_.listViewIndex = index; break;
      default: break;
    }
  }
  if (SelectText(sizeCombo_, size)) {
    (void)SelectText(leftSizeCombo_, size);
    found = true;
  }
  if (found) OnReportChanged();
  return found;
}

void AnalysisWindow::ReloadViews() {
  const QString remembered = viewCombo_->currentText();
  const AnalysisPage page = AnalysisPageOf(ReportKind(), CurrentTab());
  // On a chart page the combo lists chart views, so the reload leaves it alone.
  if (page.view != ViewContent::SavedViews) return;  // the chart lists are not saved views
  viewCombo_->clear();
  std::vector<std::string> views;
  (void)LoadViewNames(&SystemDb, kSavedViewKind, views);
  for (const std::string& name : views) viewCombo_->addItem(QString::fromStdString(name));
  const int index = viewCombo_->findText(remembered, Qt::MatchExactly | Qt::MatchCaseSensitive);
  // The old selection is kept by its text. If that text is gone, the first view is chosen, or none
  // when the list is empty.
  viewCombo_->setCurrentIndex(index >= 0 ? index : (views.empty() ? -1 : 0));
  state_.listViewIndex = std::max(viewCombo_->currentIndex(), 0);
  RefreshPage();
}

void AnalysisWindow::OnChildRefresh(ChildRefresh refresh, intptr_t) {
  if (refresh == ChildRefresh::AnalysisReloadViews) ReloadViews();
}

// Runs once, because both closeEvent and the destructor call it. A report or size with no
// selection keeps its earlier saved text.
void AnalysisWindow::StoreSettings() {
  if (settingsStored_) return;
  settingsStored_ = true;
  if (reportCombo_->currentIndex() >= 0)
    (void)PutSettingString(&ResultsDb, kSettingAnalysisReport, 0, reportCombo_->currentText().toStdString());
  if (sizeCombo_->currentIndex() >= 0)
    (void)PutSettingString(&ResultsDb, kSettingAnalysisSize, 0, sizeCombo_->currentText().toStdString());
  (void)PutSettingInt(&ResultsDb, kSettingAnalysisAdjusted, 0, adjustedCheck_->isChecked() ? 1 : 0);
}

// During a lesson, the user is asked before the lesson ends, unless the program is closing. Any
// answer but Yes keeps the window open.
void AnalysisWindow::closeEvent(QCloseEvent* event) {
  if (SetupWalkThroughLesson() != 0) {
    if (ProgramClosing.load() == 0 &&
        ShowMessageBox(this, kEndLessonText, "Confirm Cancel", MB_YESNO | MB_ICONQUESTION) != IDYES) {
      event->ignore();
      return;
    }
    SetupWalkThroughEnd();
  }
  StoreSettings();
  event->accept();
}

// Windows are matched by their key, that is, the result and the side. Returns null when none is
// open.
AnalysisWindow* FindAnalysisWindow(QMdiArea* area, const AnalysisWindowKey& key) {
  for (QMdiSubWindow* child : area->subWindowList()) {
    auto* window = dynamic_cast<AnalysisWindow*>(child->widget());
    if (window && window->Key() == key) return window;
  }
  return nullptr;
}

// An open window for the key is restored if minimized and activated, and the function returns
// null, so callers cannot tell this apart from a failure. A new window fills the viewport and is
// deleted when closed.
QMdiSubWindow* OpenDetailedAnalysisListing(QMdiArea* area, int32_t combinationId, int32_t side) {
  const AnalysisWindowKey key{combinationId, side};
  if (AnalysisWindow* open = FindAnalysisWindow(area, key)) {
    for (QMdiSubWindow* child : area->subWindowList()) {
      if (child->widget() != open) continue;
      if (child->isMinimized()) child->showNormal();
      area->setActiveSubWindow(child);
      open->setFocus();
    }
    return nullptr;
  }
  auto* window = new AnalysisWindow(key, area->viewport()->size());
  QMdiSubWindow* child = area->addSubWindow(window);
  child->setAttribute(Qt::WA_DeleteOnClose);
  child->setGeometry(QRect(QPoint(0, 0), area->viewport()->size()));
  child->show();
  area->setActiveSubWindow(child);
  return child;
}

void InstallDetailedAnalysisWindow() {
  InstallDefaultChartsCommand();
  (void)SetDetailedAnalysisOpener([](QMdiArea* area, int32_t ident, int32_t side) {
    return OpenDetailedAnalysisListing(area, ident, side);
  });
  // The Views Listing of kind 1 reloads every window's saved views; other kinds go on to whoever
  // listened before.
  ViewsReloadHook previous = SetViewsReloadHook(nullptr);
  (void)SetViewsReloadHook([previous](int32_t kind) {
    if (kind == kSavedViewKind) {
      if (MainFrame* frame = MainWindow()) BroadcastChildRefresh(frame->MdiClient(), ChildRefresh::AnalysisReloadViews);
      return;
    }
    if (previous) previous(kind);
  });
  LayoutWindowKind kind;
  // A child that is not an analysis window gives an empty row.
  kind.saveRow = [](QMdiSubWindow* child) -> std::string {
    auto* window = dynamic_cast<AnalysisWindow*>(child->widget());
    if (!window) return {};
    AnalysisLayoutRow row;
    row.placement = FormatWindowPlacement(child);
    row.resultIdent = window->Key().combinationId;
    row.kind = window->Key().side;
    row.report = window->ReportCombo()->currentText().toStdString();
    row.view = window->ViewCombo()->currentText().toStdString();
    row.choice = window->SizeCombo()->currentText().toStdString();
    return FormatAnalysisLayoutRow(row);
  };
  kind.restoreRow = [](FrameWindow& frame, const std::string& text, bool) -> QMdiSubWindow* {
    AnalysisLayoutRow row;
    if (!ParseAnalysisLayoutRow(text, &row)) return nullptr;
    // Only a completed analysis opens again.
    const std::string base = ResultsPath + Database + (row.kind == kAnalysisShort ? "/DA_Short/" : "/DA_Long/");
    if (HasDetailAnalysis(base, row.resultIdent) != 1) return nullptr;
    // Gives null when a window for this result and side is already open, so the row is then not
    // restored.
    QMdiSubWindow* child = OpenDetailedAnalysisListing(frame.MdiClient(), row.resultIdent, row.kind);
    if (!child) return nullptr;
    ApplyWindowPlacement(child, row.placement);
    if (auto* window = dynamic_cast<AnalysisWindow*>(child->widget()))
      (void)window->SelectTexts(row.report, row.view, row.choice);
    return child;
  };
  // The layout rows of class "Morvelandium_L2" (the window opens from a Results Listing, not
  // from a command).
  WindowRegistration analysis;
  analysis.owner = "Detailed Analysis";
  // The save and restore functions move into the registration; kind is not used after this line.
  analysis.kinds.push_back({QLatin1String(kAnalysisClass), std::move(kind)});
  // A refusal (another window holding the kind) is written to the event log.
  (void)RegisterWindows(std::move(analysis));
}

}  // namespace mv
