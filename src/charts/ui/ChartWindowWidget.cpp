/*
 * Builds the MDI chart window and the dialogs and openers around it. The constructor creates the
 * sector and symbol combos, their arrow buttons, the chart control and the scroll bar, and records
 * each under a control id in controls_ so LayoutView can place them. It then builds the content
 * from an open request. Choices in the combos go through ChartSectorChanged or ChartSymbolChanged
 * into chart_, and the ChartLoads they return become the scroll bar's state in AfterLoads. Scroll
 * bar actions go the other way: ChartScrollStep turns them into the control's first and last
 * visible records. InstallChartWindows registers the listing commands, the chart menu's dialogs,
 * the sector list reloader and the layout save and restore of chart windows.
 */
#include "charts/ui/ChartWindowWidget.h"

#include <QApplication>
#include <algorithm>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "charts/ChartRefresh.h"
#include "charts/ChartSymbolLists.h"
#include "charts/ChartView.h"
#include "charts/ui/ChartDialogs.h"
#include "charts/ui/ChartLesson.h"
#include "charts/ui/ChartViewMenu.h"
#include "charts/ui/ChartWidget.h"
#include "core/AppState.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "setups/SetupWalkThrough.h"
#include "shell/Startup.h"
#include "shell/Tips.h"
#include "shell/WindowLayout.h"
#include "shell/ui/ChildWindows.h"
#include "shell/ui/MainFrame.h"

namespace mv {

namespace {

// Help topic ids passed to ShowHelpTopic by the chart window's and the dialogs' Help buttons.
constexpr int kChartViewHelpTopic = 10283;
constexpr int kSaveChartAsHelpTopic = 10226;
constexpr int kChartsListingHelpTopic = 10299;
constexpr int kJumpToSymbolHelpTopic = 10299;
// Delay in milliseconds before the chart window tip is offered.
constexpr int kTipDelayMs = 500;

// The chart windows open in the MDI area, for the next free chart name.
std::vector<OpenWindowTitle> OpenChartTitles(QMdiArea* mdi) {
  std::vector<OpenWindowTitle> titles;
  // A null MDI area gives an empty list.
  if (!mdi) return titles;
  for (QMdiSubWindow* child : mdi->subWindowList()) {
    titles.push_back({WindowClassOf(child).toStdString(), child->windowTitle().toStdString()});
  }
  return titles;
}

// Scales a length from 96-dpi units to the given dpi, rounded to the nearest pixel. For example,
// 75 at 120 dpi is (9000 + 48) / 96 = 94, and 7 at 96 dpi stays 7.
int Scaled(int value, int dpi) { return (value * dpi + 48) / 96; }

}  // namespace

ChartWindowWidget::ChartWindowWidget(std::unique_ptr<ChartOpenRequest> request,
                                     const std::vector<OpenWindowTitle>& openWindows, QSize initialSize,
                                     QWidget* parent)
    : QWidget(parent) {
  setObjectName(QString::fromLatin1(kChartsClass));
  SetWindowClass(this, kChartsClass);
  // The widget is deleted when it closes, which runs the destructor's freeing of the chart items
  // and symbol lists.
  setAttribute(Qt::WA_DeleteOnClose);
  InitChartWindow(this, chart_);
  chart_.hostWindow = this;

  // The labels use the view's small dialog font, as the combos' short margins expect.
  QFont small = font();
  small.setPointSize(8);
  auto* sectorLabel = new QLabel("Sector:", this);
  sectorLabel->setFont(small);
  sectorCombo_ = new QComboBox(this);
  sectorCombo_->setObjectName("sectorCombo");
  auto* sectorPrevious = new QPushButton("<--", this);
  auto* sectorNext = new QPushButton("-->", this);
  sectorPrevious->setObjectName("sectorPrevious");
  sectorNext->setObjectName("sectorNext");
  auto* symbolLabel = new QLabel("Symbol:", this);
  symbolLabel->setFont(small);
  symbolCombo_ = new QComboBox(this);
  symbolCombo_->setObjectName("symbolCombo");
  auto* symbolPrevious = new QPushButton("<--", this);
  auto* symbolNext = new QPushButton("-->", this);
  auto* jump = new QPushButton("=", this);
  symbolPrevious->setObjectName("symbolPrevious");
  symbolNext->setObjectName("symbolNext");
  jump->setObjectName("jumpToSymbol");
  auto* help = new QPushButton("&Help", this);
  control_ = new ChartWidget(this);
  control_->setObjectName("chartControl");
  chart_.controlWindow = control_;
  // The context menu and the drawing toolbar (control 1021).
  menu_ = new ChartViewMenu(*this);
  scrollBar_ = new QScrollBar(Qt::Horizontal, this);
  scrollBar_->setObjectName("chartScrollBar");
  // Pairs each widget with the control id used in LayoutChartView's placements. LayoutView matches
  // the two by id, so a widget missing here is never given a geometry.
  controls_ = {{1329, sectorLabel}, {1612, sectorCombo_},   {1245, sectorPrevious}, {1246, sectorNext},
               {1330, symbolLabel}, {1196, symbolCombo_},   {1243, symbolPrevious}, {1244, symbolNext},
               {1247, jump},        {1372, help},           {1014, control_},       {1224, scrollBar_},
               {1021, menu_->Toolbar()}};
  // Clicking a button leaves the keyboard focus where it was, and Enter in the window never
  // presses one of them.
  for (auto* button : {sectorPrevious, sectorNext, symbolPrevious, symbolNext, jump, help}) {
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
  }

  // activated is emitted only for a user's choice, not for setCurrentIndex, so ShowCombos can set
  // the rows without calling SectorChosen or SymbolChosen again.
  connect(sectorCombo_, &QComboBox::activated, this, [this](int row) { SectorChosen(row); });
  connect(symbolCombo_, &QComboBox::activated, this, [this](int row) { SymbolChosen(row); });
  connect(sectorPrevious, &QPushButton::clicked, this, [this] { SectorArrow(false); });
  connect(sectorNext, &QPushButton::clicked, this, [this] { SectorArrow(true); });
  connect(symbolPrevious, &QPushButton::clicked, this, [this] { SymbolArrow(false); });
  connect(symbolNext, &QPushButton::clicked, this, [this] { SymbolArrow(true); });
  connect(jump, &QPushButton::clicked, this, [this] { JumpToSymbol(); });
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kChartViewHelpTopic); });
  // actionTriggered arrives before the value changes, and Scrolled decides whether the move is
  // kept.
  connect(scrollBar_, &QScrollBar::actionTriggered, this, [this](int action) { Scrolled(action); });
  // The zoom's two coordinates are ignored; ZoomChanged reads the new range from the control.
  connect(control_, &ChartWidget::zoomSelected, this, [this](int, int) { ZoomChanged(); });

  // The series are laid out for the control's size: the window takes its size first.
  resize(initialSize);
  LayoutView();
  PrepareChartView(this, chart_);
  ApplyChartSettings(chart_, *control_);
  // The request is the window's: freed when the content is built, whatever its kind.
  const ChartLoads loads = BuildChartContent(this, chart_, *control_, request.get(), openWindows);
  request.reset();
  // The combos are filled from the built view first, then the scroll bar from the loads, then the
  // title.
  ShowCombos();
  AfterLoads(loads);
  ApplyTitle();
  // With a nonzero NewChartsMethod, a refresh of the control is posted once it has its content.
  if (NewChartsMethod.load() != 0) PostChartRefresh(control_);
  // The tip is skipped during startup. The timer is tied to this widget, so it is dropped if the
  // window is gone first.
  if (!StartupInProgress.load()) {
    QTimer::singleShot(kTipDelayMs, this, [this] { ShowTipOnce(this, kChartWindowTip); });
  }
}

ChartWindowWidget::~ChartWindowWidget() {
  // The symbol combo's data is cleared before the chart items and the shared symbol lists are
  // freed.
  ClearSymbolCombo(chart_.view);
  FreeChartItems(chart_);
  FreeChartSymbolLists();
}

void ChartWindowWidget::ApplyTitle() {
  setWindowTitle(QString::fromStdString(chart_.title));
  // When the widget sits in an MDI subwindow, the frame shows the same title.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->setWindowTitle(windowTitle());
}

// The combos show the view's rows and selection.
void ChartWindowWidget::ShowCombos() {
  // The blockers keep the clear, add and setCurrentIndex calls below from emitting the combos'
  // signals.
  const QSignalBlocker blockSectors(sectorCombo_);
  const QSignalBlocker blockSymbols(symbolCombo_);
  // The sector rows are rebuilt only when their count differs from the view's, so a plain
  // selection change keeps the list.
  if (sectorCombo_->count() != static_cast<int>(chart_.view.sectors.size())) {
    sectorCombo_->clear();
    for (const ChartSectorRow& row : chart_.view.sectors) sectorCombo_->addItem(QString::fromStdString(row.name));
  }
  sectorCombo_->setCurrentIndex(chart_.view.sectorIndex);
  // The symbol rows are always rebuilt, because a sector change replaces the view's symbols.
  symbolCombo_->clear();
  for (int i = 0; i < static_cast<int>(chart_.view.symbols.size()); ++i) {
    std::string first, second;
    SymbolComboRowTexts(chart_.view, i, first, second);
    // Each row joins the two texts with four spaces. When the second is empty, the first is shown
    // alone.
    symbolCombo_->addItem(QString::fromStdString(second.empty() ? first : first + "    " + second));
  }
  symbolCombo_->setCurrentIndex(chart_.view.symbolIndex);
}

void ChartWindowWidget::OnChildRefresh(ChildRefresh refresh, intptr_t) {
  // Only the sector refresh matters here; the param is ignored.
  if (refresh != ChildRefresh::ChartSectors) return;
  RefillSectorCombo(chart_.view);
  // Rows may have been renamed as well as added, so the combo is always filled again.
  {
    // Emptying the combo makes ShowCombos' count check fail, so it refills. Example: 5 sectors
    // with one renamed are still 5, and without the clear the old names would stay.
    const QSignalBlocker block(sectorCombo_);
    sectorCombo_->clear();
  }
  ShowCombos();
}

void ChartWindowWidget::LoadSeries() {
  ChartLoads loads;
  ChartSymbolChanged(chart_, *control_, loads);
  AfterLoads(loads);
}

void ChartWindowWidget::AfterLoads(const ChartLoads& loads) {
  // With no loads nothing changes. Otherwise only the last load's outcome sets the scroll bar.
  if (loads.count == 0) return;
  const ChartLoadOutcome& outcome = loads.last;
  if (outcome.scrollBarSet) SetBar(outcome.scrollBar);
  if (outcome.scrollToEnd) {
    // The bar is recomputed from the control's records in view, record count and first visible
    // record, with its thumb put at the maximum so the newest records show.
    ChartScrollBar bar = ResetChartScrollBar(control_->recordsInView(), control_->recordCount(),
                                             control_->firstVisible());
    bar.position = bar.maximum;
    SetBar(bar);
  }
}

void ChartWindowWidget::SetBar(const ChartScrollBar& bar) {
  const QSignalBlocker block(scrollBar_);
  // A maximum below the minimum is raised to it. Example: 0 and -3 give the range 0 to 0, never an
  // inverted range.
  scrollBar_->setRange(bar.minimum, std::max(bar.minimum, bar.maximum));
  // One page is the number of records in view, and at least 1.
  scrollBar_->setPageStep(std::max(1, control_->recordsInView()));
  scrollBar_->setValue(bar.position);
}

void ChartWindowWidget::SectorChosen(int row) {
  // The index is set before ChartSectorChanged reads it. ShowCombos follows because the sector's
  // symbols replace the old ones.
  chart_.view.sectorIndex = row;
  ChartLoads loads;
  ChartSectorChanged(this, chart_, *control_, false, loads);
  ShowCombos();
  AfterLoads(loads);
}

void ChartWindowWidget::SymbolChosen(int row) {
  chart_.view.symbolIndex = row;
  // The series for the chosen symbol are loaded, and then the charts lesson is moved from step 3
  // to step 4 for this window.
  LoadSeries();
  (void)AdvanceChartsLesson(3, 4, this);
}

void ChartWindowWidget::SectorArrow(bool next) {
  // WrapComboRow gives the next or previous row from the current index and the row count.
  // SectorChosen then refreshes both combos itself.
  SectorChosen(WrapComboRow(chart_.view.sectorIndex, static_cast<int>(chart_.view.sectors.size()), next));
}

void ChartWindowWidget::SymbolArrow(bool next) {
  const int row = WrapComboRow(chart_.view.symbolIndex, static_cast<int>(chart_.view.symbols.size()), next);
  // The combo is set here because SymbolChosen does not call ShowCombos.
  symbolCombo_->setCurrentIndex(row);
  SymbolChosen(row);
}

void ChartWindowWidget::JumpToSymbol() {
  JumpToSymbolDialog dialog(chart_.view, this);
  // A cancelled dialog leaves the view and series as they were.
  if (dialog.exec() != QDialog::Accepted) return;
  // The combo takes the view's symbol index as the dialog left it, and the series follow it.
  symbolCombo_->setCurrentIndex(chart_.view.symbolIndex);
  LoadSeries();
}

void ChartWindowWidget::Scrolled(int action) {
  ChartScrollKind kind;
  // Each line, page or thumb action maps to a chart scroll kind.
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: kind = ChartScrollKind::LineLeft; break;
    case QAbstractSlider::SliderSingleStepAdd: kind = ChartScrollKind::LineRight; break;
    case QAbstractSlider::SliderPageStepSub: kind = ChartScrollKind::PageLeft; break;
    case QAbstractSlider::SliderPageStepAdd: kind = ChartScrollKind::PageRight; break;
    case QAbstractSlider::SliderMove: kind = ChartScrollKind::Thumb; break;
    default:
      // Other actions, such as jumping to either end, are not handled. The slider is put back on
      // the current value.
      scrollBar_->setSliderPosition(scrollBar_->value());
      return;
  }
  // value() is still the old position, while sliderPosition() already holds the position the
  // action proposes.
  const ChartScrollBar bar{scrollBar_->minimum(), scrollBar_->maximum(), scrollBar_->value()};
  const int total = control_->recordCount();
  const ChartScrollMove move = ChartScrollStep(kind, control_->firstVisible(), control_->lastVisible(),
                                               control_->recordsInView(), total, bar, scrollBar_->sliderPosition());
  // A move refused by ChartScrollStep puts the slider back, so the bar and the chart do not
  // disagree.
  if (!move.moved) {
    scrollBar_->setSliderPosition(scrollBar_->value());
    return;
  }
  if (kind == ChartScrollKind::Thumb) {
    // During a thumb drag, painting is off while the range is changed. The last visible record is
    // first widened to the record count, then the new first and last are set, and no in-between
    // range is ever drawn.
    control_->setUpdatesEnabled(false);
    control_->setLastVisible(total);
    control_->setFirstVisible(move.first);
    control_->setLastVisible(move.last);
    control_->setUpdatesEnabled(true);
    // With display style 0, the control is updated at once after a thumb move.
    if (chart_.settings.displayStyle == 0) UpdateChartControl(control_);
  } else {
    control_->setFirstVisible(move.first);
    control_->setLastVisible(move.last);
  }
  // The thumb takes the position ChartScrollStep computed, which may differ from where the user
  // dropped it.
  scrollBar_->setSliderPosition(move.thumb);
  control_->refresh();
}

void ChartWindowWidget::Reload() { LoadSeries(); }

void ChartWindowWidget::ZoomChanged() { SetBar(ChartZoomChanged(chart_, *control_)); }

void ChartWindowWidget::EditChart(const std::function<void(ChartWindow&)>& edit) {
  // The edit runs on chart_ itself. The chart is then marked changed so closing asks to save, and
  // the series are rebuilt.
  edit(chart_);
  chart_.isChanged = true;
  LoadSeries();
}

void ChartWindowWidget::closeEvent(QCloseEvent* event) {
  // closed_ makes the close steps, and the possible save question, run only once even if
  // closeEvent comes again.
  if (!closed_) {
    closed_ = true;
    // The callback asks for a chart name through Save Chart As. It returns false on Cancel and
    // otherwise fills in the name.
    CloseChartWindow(this, chart_, *control_, [this](std::string& name) {
      SaveChartAsDialog dialog(this);
      if (dialog.exec() != QDialog::Accepted) return false;
      name = dialog.Name();
      return true;
    });
    ApplyTitle();
  }
  // The close is always accepted, whatever was chosen in the save question.
  event->accept();
}

void ChartWindowWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The control keeps its panels' edges in pixels: they keep their shares of the new height.
  const int oldHeight = control_->height();
  std::vector<std::pair<int, int>> edges;
  for (int p = 0; p < control_->panelCount(); ++p) edges.emplace_back(control_->panelTop(p), control_->panelBottom(p));
  LayoutView();
  const int newHeight = control_->height();
  // The edges are scaled only when the old height is usable, the height changed and panels exist.
  // Example: from 400 to 600, a boundary at 300 moves to 450.
  if (oldHeight > 1 && newHeight != oldHeight && !edges.empty()) {
    // The product is widened to 64 bits so y times newHeight cannot overflow int.
    const auto scale = [&](int y) { return static_cast<int>(static_cast<int64_t>(y) * newHeight / oldHeight); };
    for (int p = 0; p < static_cast<int>(edges.size()); ++p) {
      // The first panel's top and the last panel's bottom are left to the control. Only the inner
      // boundaries move.
      if (p > 0) control_->setPanelTop(p, scale(edges[static_cast<size_t>(p)].first));
      if (p + 1 < static_cast<int>(edges.size())) control_->setPanelBottom(p, scale(edges[static_cast<size_t>(p)].second));
    }
  }
  control_->refresh();
}

void ChartWindowWidget::LayoutView() {
  ChartViewMetrics metrics;
  // The view is laid out for the widget's full current size.
  metrics.right = width();
  metrics.bottom = height();
  // Without a screen, the metrics keep their own dpi defaults.
  if (QScreen* screen = this->screen()) {
    metrics.dpiX = static_cast<int>(screen->logicalDotsPerInchX());
    metrics.dpiY = static_cast<int>(screen->logicalDotsPerInchY());
  }
  metrics.scrollBarHeight = scrollBar_->sizeHint().height();
  metrics.fixedSymbol = chart_.fixedSymbol;
  metrics.toolbarHidden = chart_.settings.lineStudyToolbarHidden != 0;
  int sectorComboX = 0;
  for (const ChartViewPlace& place : LayoutChartView(metrics)) {
    // The sector combo's x is kept for placing the "Sector:" label.
    if (place.controlId == 1612) sectorComboX = place.x;
    for (auto& [id, widget] : controls_) {
      if (id != place.controlId) continue;
      // The combos' heights are those of their opened lists; the closed box keeps its own.
      const int h = (id == 1612 || id == 1196) ? widget->sizeHint().height() : place.height;
      // Each placement goes to every widget with the same id, and visibility follows the
      // placement.
      widget->setGeometry(place.x, place.y, place.width, h);
      widget->setVisible(place.visible);
    }
  }
  // The label "Sector:" keeps its place left of the sector combo.
  for (auto& [id, widget] : controls_) {
    if (id == 1329) {
      // The label starts at x 2 and ends 3 pixels before the combo, with its width clamped to 0.
      // At 96 dpi it sits at y 7 and is 14 high. With a fixed symbol it is hidden.
      widget->setGeometry(2, Scaled(7, metrics.dpiY), std::max(0, sectorComboX - 3), Scaled(14, metrics.dpiY));
      widget->setVisible(!chart_.fixedSymbol);
    }
  }
}

void ChartWindowWidget::keyPressEvent(QKeyEvent* event) {
  // The chart control gets the focus and the key; a key it leaves comes back here and ends.
  control_->setFocus();
  // The control is repainted only for a forwarded key, and only when NewChartsMethod is nonzero.
  if (ForwardKeyPress(control_, event, forwardingKey_) && NewChartsMethod.load() != 0) control_->refresh();
  // The key is accepted either way, so it never reaches the MDI area.
  event->accept();
}

// ---- Save Chart As . . . ----

SaveChartAsDialog::SaveChartAsDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Save Chart As . . .");
  edit_ = new QLineEdit(this);
  edit_->setObjectName("chartName");
  // Names are at most 50 characters long.
  edit_->setMaxLength(50);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { ShowHelpTopic(this, kSaveChartAsHelpTopic); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Chart Name:", this));
  layout->addWidget(edit_);
  layout->addWidget(buttons);
}

void SaveChartAsDialog::accept() {
  std::string name = edit_->text().toStdString();
  ChartNameRefusal refusal;
  // A refused name keeps the dialog open. The refusal's text is shown, and focus returns to the
  // edit.
  if (!CheckSaveChartName(name, refusal)) {
    ShowMessageBox(this, refusal.text, refusal.title, MB_OK | MB_ICONINFORMATION);
    edit_->setFocus();
    return;
  }
  // name_ is set only for a name that passed the check, so Name() is empty after Cancel.
  name_ = name;
  QDialog::accept();
}

// ---- Jump To Symbol ----

JumpToSymbolDialog::JumpToSymbolDialog(ChartViewCombos& view, QWidget* chartWindow)
    : QDialog(chartWindow), view_(view) {
  setWindowTitle("Jump To Symbol");
  edit_ = new QLineEdit(this);
  edit_->setObjectName("jumpSymbol");
  // Symbols are typed with at most 15 characters.
  edit_->setMaxLength(15);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { ShowHelpTopic(this, kJumpToSymbolHelpTopic); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Symbol:", this));
  layout->addWidget(edit_);
  layout->addWidget(buttons);
  if (chartWindow) {
    // 75 units below the chart window's top and 50 in from its right edge.
    adjustSize();
    const int dpiX = chartWindow->logicalDpiX(), dpiY = chartWindow->logicalDpiY();
    const QPoint topRight = chartWindow->mapToGlobal(QPoint(chartWindow->width(), 0));
    move(topRight.x() - Scaled(50, dpiX) - width(), topRight.y() + Scaled(75, dpiY));
  }
}

void JumpToSymbolDialog::accept() {
  ChartNameRefusal refusal;
  // JumpToChartSymbol works on the view passed in. A refusal keeps the dialog open with its
  // message.
  if (!JumpToChartSymbol(view_, edit_->text().toStdString(), refusal)) {
    ShowMessageBox(this, refusal.text, refusal.title, MB_OK | MB_ICONINFORMATION);
    edit_->setFocus();
    return;
  }
  QDialog::accept();
}

// ---- Charts Listing ----

ChartsListingDialog::ChartsListingDialog(QMdiArea* mdi, QWidget* parent) : QDialog(parent), mdi_(mdi) {
  setWindowTitle("Charts Listing");
  setObjectName("chartsListing");
  list_ = new QListWidget(this);
  list_->setObjectName("charts");
  for (const std::string& name : StoredChartNames()) list_->addItem(QString::fromStdString(name));
  auto* newButton = new QPushButton("&New", this);
  auto* openButton = new QPushButton("&Open", this);
  auto* helpButton = new QPushButton("&Help", this);
  auto* closeButton = new QPushButton("&Close", this);
  newButton->setObjectName("new");
  openButton->setObjectName("open");
  // Rename and Delete of the stored charts (ChartDialogs.cpp).
  auto* renameButton = new QPushButton("&Rename", this);
  auto* deleteButton = new QPushButton("&Delete", this);
  renameButton->setObjectName("rename");
  deleteButton->setObjectName("delete");
  // During the charts lesson only the list, "&New", "&Help" and "&Close" act; the others show
  // the lesson's step again.
  const auto outsideLesson = [this](void (ChartsListingDialog::*action)()) {
    return [this, action] {
      if (ChartsLessonRuns()) {
        RepeatChartsLessonStep();
        return;
      }
      (this->*action)();
    };
  };
  connect(renameButton, &QPushButton::clicked, this, outsideLesson(&ChartsListingDialog::RenameSelected));
  connect(deleteButton, &QPushButton::clicked, this, outsideLesson(&ChartsListingDialog::DeleteSelected));
  // New is not wrapped, because the lesson goes on through it.
  connect(newButton, &QPushButton::clicked, this, [this] { OpenNew(); });
  connect(openButton, &QPushButton::clicked, this, outsideLesson(&ChartsListingDialog::OpenSelected));
  connect(list_, &QListWidget::itemDoubleClicked, this, outsideLesson(&ChartsListingDialog::OpenSelected));
  connect(helpButton, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kChartsListingHelpTopic); });
  connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {newButton, openButton, renameButton, deleteButton, helpButton, closeButton})
    buttons->addWidget(b);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
}

void ChartsListingDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The charts lesson goes on in this dialog.
  if (!event->spontaneous() && ChartsLessonRuns()) SetupWalkThroughShowStep(2, this);
}

void ChartsListingDialog::reject() {
  // When EndChartsLessonOnClose returns false, the dialog stays open.
  if (!EndChartsLessonOnClose(this)) return;
  QDialog::reject();
}

void ChartsListingDialog::OpenSelected() {
  QListWidgetItem* item = list_->currentItem();
  // A current item that is not selected counts as no selection.
  if (!item || !item->isSelected()) {
    ShowMessageBox(this, "No items are currently selected.", "No Items", MB_OK | MB_ICONINFORMATION);
    return;
  }
  auto request = std::make_unique<ChartOpenRequest>();
  request->kind = ChartOpenRequest::StoredChart;
  request->chartName = item->text().toStdString();
  // The dialog ends before the window is built, and opened_ records the result for Opened().
  accept();
  // The wait cursor covers the whole load and is restored afterwards.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  opened_ = OpenChartWindow(mdi_, std::move(request));
  QApplication::restoreOverrideCursor();
}

// Shared by Rename and Delete. It returns the selected item, or shows the message and returns
// null.
QListWidgetItem* ChartsListingDialog::Selected() {
  QListWidgetItem* item = list_->currentItem();
  if (item && item->isSelected()) return item;
  ShowMessageBox(this, "No items are currently selected.", "No Items", MB_OK | MB_ICONINFORMATION);
  return nullptr;
}

void ChartsListingDialog::RenameSelected() {
  QListWidgetItem* item = Selected();
  if (!item) return;
  RenameChartDialog dialog(item->text().toStdString(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  // The list again in the stored order (names sorted without case), the renamed chart selected.
  const QString renamed = QString::fromStdString(dialog.NewName());
  // The list is rebuilt from the store because the new name can change the sort position.
  list_->clear();
  for (const std::string& name : StoredChartNames()) list_->addItem(QString::fromStdString(name));
  const QList<QListWidgetItem*> found = list_->findItems(renamed, Qt::MatchExactly);
  // If the new name is not found, nothing is made current.
  if (!found.isEmpty()) list_->setCurrentItem(found.front());
}

void ChartsListingDialog::DeleteSelected() {
  QListWidgetItem* item = Selected();
  if (!item) return;
  // Only Yes deletes; No and Cancel both leave the chart.
  if (ShowMessageBox(this, "Are you sure you want to delete the selected chart?", "Confirm Delete",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
    return;
  (void)DeleteChart(this, item->text().toStdString());
  // The row is taken out of the list and its item freed.
  delete list_->takeItem(list_->row(item));
}

void ChartsListingDialog::OpenNew() {
  // The lesson goes on in the new chart window.
  if (ChartsLessonRuns()) HideChartsLessonWindow();
  accept();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  opened_ = OpenChartWindow(mdi_, nullptr);
  QApplication::restoreOverrideCursor();
  // The lesson moves from step 2 to step 3 only when a window opened.
  if (opened_) (void)AdvanceChartsLesson(2, 3, opened_->widget());
}

// ---- Openers ----

QMdiSubWindow* OpenChartWindow(QMdiArea* mdi, std::unique_ptr<ChartOpenRequest> request) {
  // Without an MDI area, no window is made and null is returned.
  if (!mdi) return nullptr;
  // The child's body is the client area less the child's frame and title.
  const QSize client = mdi->viewport()->size();
  // The client size less 8 by 34 pixels, at least 200 by 150. Example: a 1000 by 700 client gives
  // 992 by 666, and 150 by 100 gives 200 by 150.
  const QSize body(std::max(200, client.width() - 8), std::max(150, client.height() - 34));
  auto* window = new ChartWindowWidget(std::move(request), OpenChartTitles(mdi), body);
  QMdiSubWindow* sub = mdi->addSubWindow(window);
  // The subwindow is deleted when closed, along with the chart widget inside it.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setWindowTitle(window->windowTitle());
  // The subwindow fills the whole viewport, frame included.
  sub->setGeometry(QRect(QPoint(0, 0), mdi->viewport()->size()));
  sub->show();
  mdi->setActiveSubWindow(sub);
  return sub;
}

QMdiSubWindow* OpenResultChart(QMdiArea* mdi, const ResultChartArgs& args) {
  auto request = std::make_unique<ChartOpenRequest>();
  request->kind = ChartOpenRequest::ResultChart;
  // With key 0, the request keeps its default template chart.
  if (args.templateKey != 0) request->templateChart = ResultChartTemplate(args.templateKey);
  request->sector = args.sector;
  request->symbol = args.symbol;
  request->entryString = args.entry;
  request->exitString = args.exit;
  request->orderText = args.orderText;
  request->firstDay = args.firstDay;
  request->lastDay = args.lastDay;
  request->context = args.context;
  request->isShort = args.isShort;
  request->hasRuleList = args.hasRuleList;
  request->rules = args.rules;
  request->ruleEntryColour = args.ruleEntryColour;
  request->ruleExitColour = args.ruleExitColour;
  request->tradeDatesFlag = args.tradeDatesFlag;
  return OpenChartWindow(mdi, std::move(request));
}

void InstallChartWindows() {
  // Commands 32825 and 32876 (the Charts Listing) and the layout rows of class
  // "Morvelandium_Charts".
  WindowRegistration charts;
  charts.owner = "Charts";
  // Both commands open the same modal Charts Listing over the frame's MDI client.
  const CommandHandler openListing = [](FrameWindow& frame, CommandCall&) {
    ChartsListingDialog dialog(frame.MdiClient(), frame.Window());
    dialog.exec();
  };
  charts.commands.push_back({CMD_CHARTS, openListing});
  charts.commands.push_back({CMD_CHARTS_LISTING, openListing});
  // The chart menu's value, settings, notes and switch items open these dialogs.
  ChartMenuDialogs dialogs;
  dialogs.valueSetup = [](QWidget* parent, ChartWindow& chart, const ChartValue* value,
                          int) -> std::optional<ChartValue> {
    ChartValueSetupDialog dialog(chart, value, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Value();
  };
  dialogs.settings = [](QWidget* parent, ChartWindow& chart) {
    // The settings dialog gets the close range of the parent's chart control, or 0 when there is
    // no parent or control.
    const auto* control = parent ? parent->findChild<ChartWidget*>() : nullptr;
    ChartSettingsDialog dialog(chart, parent, control ? control->closeRange() : 0);
    return dialog.exec() == QDialog::Accepted;
  };
  dialogs.notes = [](QWidget* parent, ChartWindow& chart) {
    ChartNotesDialog dialog(chart, parent);
    dialog.exec();
  };
  dialogs.switchChart = [](QWidget* parent, ChartWindow& chart) {
    // The name is cleared before the dialog and again on Cancel, so only an accepted dialog leaves
    // a name.
    chart.switchChartName.clear();
    SwitchChartDialog dialog(chart, parent);
    if (dialog.exec() != QDialog::Accepted) chart.switchChartName.clear();
  };
  SetChartMenuDialogs(std::move(dialogs));
  // A sector added, renamed or imported reaches the open chart windows' sector lists.
  (void)SetChartSectorListReloader([](QWidget* owner) {
    // While no chart window uses the shared symbol lists, nothing is reloaded and false is
    // returned.
    if (ChartSymbolListsUseCount() <= 0) return false;
    (void)ReloadChartSectorList(owner);
    return true;
  });
  // The window layout keeps the chart windows on stored charts (setting 139): a row of the
  // placement and the chart's name, opened again as that stored chart.
  LayoutWindowKind kind;
  // An empty string means no layout row. Charts that are not stored or have no name are not kept.
  kind.saveRow = [](QMdiSubWindow* child) -> std::string {
    auto* window = child ? dynamic_cast<ChartWindowWidget*>(child->widget()) : nullptr;
    if (!window || !window->Chart().isStored || window->Chart().name.empty()) return {};
    return FormatChartLayoutRow({FormatWindowPlacement(child), window->Chart().name});
  };
  kind.restoreRow = [](FrameWindow& frame, const std::string& text, bool) -> QMdiSubWindow* {
    const ChartLayoutRow row = ParseChartLayoutRow(text);
    // A chart deleted since is not opened as an empty one.
    const std::vector<std::string> stored = StoredChartNames();
    // Each restore reads the stored names again, and a row whose chart is missing opens nothing.
    if (std::find(stored.begin(), stored.end(), row.chartName) == stored.end()) return nullptr;
    auto request = std::make_unique<ChartOpenRequest>();
    request->kind = ChartOpenRequest::StoredChart;
    request->chartName = row.chartName;
    QMdiSubWindow* child = OpenChartWindow(frame.MdiClient(), std::move(request));
    // The saved placement is applied after the window opens at full size.
    if (child) ApplyWindowPlacement(child, row.placement);
    return child;
  };
  // Layout rows are matched to this kind by the chart windows' class name.
  charts.kinds.push_back({QLatin1String(kChartsClass), std::move(kind)});
  // A refusal (another window holding an id or the kind) is written to the event log.
  (void)RegisterWindows(std::move(charts));
}

}  // namespace mv
