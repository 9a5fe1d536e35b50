/*
 * Builds and runs the Processor MDI window, which shows the running job's progress and the waiting
 * job queue. Controller and job threads never touch the widgets: they call a WindowHooks object
 * installed at construction, and it queues each call onto the window's thread through a guarded
 * pointer, so calls arriving after the window is gone are dropped. Queue rows carry their key and
 * a byte copy of their job in item data; the row commands hand that job to the queue functions and
 * redraw the row only after they return 0. Two timers drive the icon animation and clear the
 * status values while no job runs.
 */
#include "jobs/ui/ProcessorWindow.h"

#include <algorithm>
#include <cstring>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScreen>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/DpiScale.h"
#include "core/HelpTopic.h"
#include "core/Strings.h"
#include "core/JobControl.h"
#include "db/LocalHandle.h"
#include "db/SettingCatalogue.h"
#include "db/Settings.h"
#include "db/TableCatalogue.h"
#include "jobs/Controller.h"
#include "jobs/JobQueue.h"
#include "jobs/ProcessorHooks.h"
#include "jobs/ProcessorLayout.h"
#include "jobs/ProcessorQueue.h"
#include "jobs/ProcessorStatusText.h"

namespace mv {

namespace {

// Passed to ShowHelpTopic by the Help button.
constexpr int kHelpTopicProcessor = 10232;
// Item data roles on column 0 of a queue row: the key string (which orders the rows) and the raw
// bytes of the row's QueueJob.
constexpr int kKeyRole = Qt::UserRole;
constexpr int kJobRole = Qt::UserRole + 1;

// Stores the sub-window's width whenever it is resized while restored.
class WidthKeeper : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Only resizes of a sub-window that is neither minimized nor maximized count, so the stored
  // width is always a restored one.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* sub = qobject_cast<QMdiSubWindow*>(watched);
    if (sub && event->type() == QEvent::Resize && !sub->isMinimized() && !sub->isMaximized()) {
      const int width = sub->width();
      // The first qualifying resize always stores, because stored_ starts at -1; later ones store
      // only when the width really changed, so repeated resize events of the same size do not
      // rewrite the setting.
      if (width != stored_) {
        stored_ = width;
        bool haveSettings = false;
        {
          // The handle is held only for this check, inside its own block, and is released before
          // the setting is written.
          LockedLocalHandle sys(&SystemDb);
          haveSettings = sys.Has(TABLE_CFG);
        }
        // Best effort: a setting that cannot be stored reads back as before.
        if (haveSettings) (void)PutSettingInt(&SystemDb, SETTING_PROCESSOR_WIDTH, 0, width);
      }
    }
    // Returning false lets the sub-window handle the resize as usual; the filter only watches.
    return false;
  }

 private:
  int stored_ = -1;
};

QString Text(const std::string& s) { return QString::fromStdString(s); }

// Runs `fn` on the window's thread if the window still exists then.
template <class Fn>
void PostToWindow(const QPointer<ProcessorWindow>& window, Fn fn) {
  // The pointer is checked twice: here so nothing is posted for a window already gone, and again
  // inside the queued call, because the window may be destroyed between posting and delivery.
  if (ProcessorWindow* w = window.data()) {
    // With a queued connection and the window as context, the lambda runs on the window's thread
    // from the event loop, whatever thread called PostToWindow.
    QMetaObject::invokeMethod(
        w, [window, fn] {
          if (ProcessorWindow* target = window.data()) fn(target);
        },
        Qt::QueuedConnection);
  }
}

// One object serves both interfaces: ProcessorWindowHooks for queue rows, the Results button,
// pause and close, and ProcessorStatusObserver for progress. Each override only posts; all widget
// work happens later on the GUI thread.
class WindowHooks : public ProcessorWindowHooks, public ProcessorStatusObserver {
 public:
  explicit WindowHooks(ProcessorWindow* window) : window_(window) {}
  // The job and key are captured by value, so the posted call works from copies and not from the
  // caller's objects.
  void QueueRowAdded(const QueueJob& job, const std::string& key) override {
    PostToWindow(window_, [job, key](ProcessorWindow* w) { w->AddQueueRow(job, key); });
  }
  void QueueRowRemoved(const std::string& key) override {
    PostToWindow(window_, [key](ProcessorWindow* w) { w->RemoveQueueRow(key); });
  }
  void ResultsButtonEnabled(bool enabled) override {
    PostToWindow(window_, [enabled](ProcessorWindow* w) { w->SetResultsEnabled(enabled); });
  }
  void PauseStateChanged(bool paused) override {
    PostToWindow(window_, [paused](ProcessorWindow* w) { w->ShowPauseState(paused); });
  }
  // Inside the MDI area the sub-window frame is closed, so its WA_DeleteOnClose removes both; a
  // window without that parent closes itself.
  void CloseWindow() override {
    PostToWindow(window_, [](ProcessorWindow* w) {
      if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) {
        sub->close();
      } else {
        w->close();
      }
    });
  }
  void ProcessorStatusChanged() override {
    PostToWindow(window_, [](ProcessorWindow* w) { w->RefreshStatus(); });
  }

 private:
  QPointer<ProcessorWindow> window_;
};

}  // namespace

// The animated icon: a ring of 25 steps drawn in the frame's position; frame 0 is the idle ring.
class ProcessorIcon : public QWidget {
 public:
  explicit ProcessorIcon(QWidget* parent) : QWidget(parent) { setFixedSize(32, 32); }
  int frame = 0;
  int direction = 1;

 protected:
  // A grey ring is always drawn. A green arc of 80 degrees is added only for frames 1 to 25.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(160, 160, 160), 3));
    p.drawEllipse(QRectF(4, 4, 24, 24));
    if (frame > 0) {
      p.setPen(QPen(QColor(0, 160, 0), 4));
      // Qt angles are in sixteenths of a degree, counterclockwise from three o'clock. Each frame
      // moves the start 360/25 degrees clockwise from twelve o'clock. For frame 5: 1440 -
      // 5*16*360/25 = 1440 - 1152 = 288, so the arc starts at 18 degrees and spans 80.
      p.drawArc(QRectF(4, 4, 24, 24), 90 * 16 - frame * 16 * 360 / 25, 16 * 80);
    }
  }
};

// A value of the status area: a text longer than the label is cut with "..." at the label's
// width instead of widening the window past its edge.
class FittedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // Reporting a minimum width of 0 lets the layout narrow the label below its text's width;
  // paintEvent then elides the text.
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    // The label's alignment is kept, and the text is forced onto one line before it is cut to the
    // contents width.
    painter.drawText(area, static_cast<int>(alignment()) | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
  }
};

// The object name is what ShowProcessorWindow searches for to find an existing instance.
ProcessorWindow::ProcessorWindow(QWidget* parent) : QWidget(parent) {
  setObjectName("Morvelandium_Controller");
  setWindowTitle("Processor");
  BuildLayout();
  // The window starts showing the current pause state, before any hook call can change it.
  ShowPauseState(ProcessorPaused != 0);

  // The hooks object is kept in two shared_ptr<void> members, which keep it alive for as long as
  // the window exists.
  auto hooks = std::make_shared<WindowHooks>(this);
  hooks_ = hooks;
  observer_ = hooks;
  // The hooks are installed before the existing rows are listed below. A row reported by a hook as
  // well as by the listing still appears once, because AddQueueRow first removes any row with the
  // same key.
  SetProcessorWindowHooks(hooks);
  SetProcessorStatusObserver(hooks);
  // RefreshStatus then takes the refreshed state and shows it at once, instead of waiting for the
  // first status change.
  RefreshProcessorStatus();
  RefreshStatus();
  SetResultsEnabled(StrategyJobActive != 0);
  // Jobs already queued before the window opened get their rows here.
  for (const QueueRow& row : ListQueueRecords()) AddQueueRow(row.job, row.key);

  // The icon moves one step every 75 ms, for example 25 steps up and back in about 3.8 s.
  auto* animation = new QTimer(this);
  connect(animation, &QTimer::timeout, this, [this] { OnAnimationTimer(); });
  animation->start(75);
  // Once a second the status values are cleared while no job runs (OnIdleTimer).
  auto* idle = new QTimer(this);
  connect(idle, &QTimer::timeout, this, [this] { OnIdleTimer(); });
  idle->start(1000);
}

// hooks_ holds a void pointer to the WindowHooks object. It is cast back to WindowHooks and then
// up to ProcessorWindowHooks, so the comparison uses the same base-class address that
// SetProcessorWindowHooks received.
ProcessorWindow::~ProcessorWindow() {
  // Only this window's hooks are taken away (a newer window may have installed its own).
  if (GetProcessorWindowHooks().get() == static_cast<ProcessorWindowHooks*>(static_cast<WindowHooks*>(hooks_.get()))) {
    SetProcessorWindowHooks(nullptr);
    SetProcessorStatusObserver(nullptr);
  }
}

namespace {

// A push button of the window added to a row or column of buttons.
QPushButton* AddProcessorButton(QWidget* window, QBoxLayout* layout, const char* text, const char* name) {
  // The button's object name is how the button can be found by name.
  auto* b = new QPushButton(text, window);
  b->setObjectName(name);
  layout->addWidget(b);
  return b;
}

}  // namespace

// The status group takes no extra height (stretch 0); the queue box takes all that is left
// (stretch 1).
void ProcessorWindow::BuildLayout() {
  auto* top = new QVBoxLayout(this);
  auto* status = new QGroupBox(this);
  auto* statusLayout = new QVBoxLayout(status);
  BuildStatusHeader(status, statusLayout);
  BuildStatusValues(status, statusLayout);
  BuildStatusButtons(statusLayout);
  top->addWidget(status, 0);
  // BuildQueueBox returns its group; the log group built next is parented to the window but added
  // to no layout.
  top->addWidget(BuildQueueBox(), 1);
  BuildLogBox();
  SetNarrowestSize(top);
}

// The status box's head: the icon, the paused mark and the status text, over the progress bar.
void ProcessorWindow::BuildStatusHeader(QGroupBox* status, QVBoxLayout* statusLayout) {
  auto* header = new QHBoxLayout;
  icon_ = new ProcessorIcon(status);
  paused_ = new QLabel("Paused", status);
  paused_->setStyleSheet("color: rgb(200, 0, 0);");
  statusText_ = new FittedLabel(status);
  statusText_->setObjectName("statusText");
  // The paused mark and the status text share one font: the label's own font, bold and 2 points
  // larger.
  QFont bold = statusText_->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 2);
  paused_->setFont(bold);
  statusText_->setFont(bold);
  header->addWidget(icon_);
  header->addWidget(paused_);
  header->addWidget(statusText_, 1);
  statusLayout->addLayout(header);

  auto* bar = new QHBoxLayout;
  progress_ = new QProgressBar(status);
  progress_->setTextVisible(false);
  progress_->setStyleSheet(
      "QProgressBar { background-color: rgb(250, 250, 250); border: 1px solid gray; }"
      "QProgressBar::chunk { background-color: rgb(0, 225, 0); }");
  // Holds the percent text; "100%" is only its first text until RefreshStatus sets one from the
  // rendered status.
  percent_ = new QLabel("100%", status);
  percent_->setObjectName("percent");
  bar->addWidget(progress_, 1);
  bar->addWidget(percent_);
  statusLayout->addLayout(bar);
}

// The status box's values: the status line, runs, utilization, period, symbol count and
// sector, and the entry and exit formulas.
void ProcessorWindow::BuildStatusValues(QGroupBox* status, QVBoxLayout* statusLayout) {
  auto* grid = new QGridLayout;
  // Each caption/value pair takes two grid columns: pair column 0 uses grid columns 0 and 1, pair
  // column 1 uses 2 and 3. For example "Utilization:" goes to (1, 2) and its value to (1, 3).
  auto addRow = [&](int row, int column, const char* caption, QLabel*& value, const char* name) {
    grid->addWidget(new QLabel(caption, status), row, column * 2);
    value = new FittedLabel(status);
    value->setObjectName(name);
    grid->addWidget(value, row, column * 2 + 1);
  };
  addRow(0, 0, "Status:", statusLine_, "statusLine");
  addRow(1, 0, "Runs:", runs_, "runs");
  addRow(1, 1, "Utilization:", utilization_, "utilization");
  addRow(2, 0, "Evaluation Pd:", evaluationPeriod_, "evaluationPeriod");
  addRow(2, 1, "Symbol Count:", symbolCount_, "symbolCount");
  addRow(3, 0, "Sector:", sector_, "sector");
  // The formula views share the captions' column, so that both start where the values do.
  auto addFormula = [&](int row, const char* caption, QPlainTextEdit*& edit, const char* name) {
    grid->addWidget(new QLabel(caption, status), row, 0, Qt::AlignTop);
    edit = new QPlainTextEdit(status);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setStyleSheet("background-color: white;");
    // The formula view spans grid columns 1 to 3, under both value columns.
    grid->addWidget(edit, row, 1, 1, 3);
  };
  addFormula(4, "Entry:", entry_, "entry");
  addFormula(5, "Exit:", exit_, "exit");
  // Only the two value columns stretch, so the caption columns keep their natural width.
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  statusLayout->addLayout(grid, 1);
}

// The running job's buttons: Pause, Hold, Terminate, Help and Results.
void ProcessorWindow::BuildStatusButtons(QVBoxLayout* statusLayout) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  pause_ = AddProcessorButton(this, buttons, "&Pause", "pause");
  QPushButton* hold = AddProcessorButton(this, buttons, "&Hold", "hold");
  QPushButton* terminate = AddProcessorButton(this, buttons, "&Terminate", "terminate");
  help_ = AddProcessorButton(this, buttons, "&Help", "help");
  QPushButton* help = help_;
  results_ = AddProcessorButton(this, buttons, "&Results", "results");
  // Stays disabled until SetResultsEnabled turns it on.
  results_->setEnabled(false);
  buttons->addStretch();
  statusLayout->addLayout(buttons);
  // After the toggle the button's text is read back from ProcessorPaused, not from a local flag,
  // so the button shows the state that the toggle actually left.
  connect(pause_, &QPushButton::clicked, this, [this] {
    ToggleProcessorPause();
    ShowPauseState(ProcessorPaused != 0);
  });
  // A No leaves the job running, as the user chose.
  connect(hold, &QPushButton::clicked, this, [this] { (void)RequestHoldOfRunningJob(this); });
  connect(terminate, &QPushButton::clicked, this, [this] { (void)RequestTerminateOfRunningJob(this); });
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kHelpTopicProcessor); });
  // With no opener installed the click does nothing; SetResultsEnabled also keeps the button
  // disabled in that case.
  connect(results_, &QPushButton::clicked, this, [] {
    if (RunResultsOpener open = GetRunResultsOpener()) open();
  });
}

// The queue and its buttons.
QGroupBox* ProcessorWindow::BuildQueueBox() {
  auto* queueGroup = new QGroupBox("Queue", this);
  auto* queueLayout = new QHBoxLayout(queueGroup);
  queue_ = new QTreeWidget(queueGroup);
  queue_->setObjectName("queue");
  queue_->setHeaderLabels({"Priority", "Status", "Description"});
  queue_->setRootIsDecorated(false);
  queue_->setSelectionMode(QAbstractItemView::SingleSelection);
  queue_->header()->setStretchLastSection(true);
  queueLayout->addWidget(queue_, 1);
  auto* queueButtons = new QVBoxLayout;
  QPushButton* del = AddProcessorButton(this, queueButtons, "&Delete", "queueDelete");
  QPushButton* qhold = AddProcessorButton(this, queueButtons, "&Hold", "queueHold");
  QPushButton* release = AddProcessorButton(this, queueButtons, "&Release", "queueRelease");
  QPushButton* up = AddProcessorButton(this, queueButtons, "&Up", "queueUp");
  QPushButton* down = AddProcessorButton(this, queueButtons, "Do&wn", "queueDown");
  queueButtons->addStretch();
  queueLayout->addLayout(queueButtons);
  connect(del, &QPushButton::clicked, this, [this] { OnDelete(); });
  connect(qhold, &QPushButton::clicked, this, [this] { OnQueueHold(true); });
  connect(release, &QPushButton::clicked, this, [this] { OnQueueHold(false); });
  // Up asks the queue to move the job one place earlier (-1), Down one place later (+1); OnMove
  // passes the step on unchanged.
  connect(up, &QPushButton::clicked, this, [this] { OnMove(-1); });
  connect(down, &QPushButton::clicked, this, [this] { OnMove(+1); });
  return queueGroup;
}

// The log list, kept but never shown.
void ProcessorWindow::BuildLogBox() {
  auto* logGroup = new QGroupBox("Log", this);
  auto* logLayout = new QVBoxLayout(logGroup);
  log_ = new QTreeWidget(logGroup);
  log_->setObjectName("log");
  log_->setHeaderHidden(true);
  log_->setColumnCount(3);
  log_->setRootIsDecorated(false);
  logLayout->addWidget(log_);
  // The group is hidden but keeps its tree, so AddLogEntry can still add rows.
  logGroup->hide();
}

// The layout applied, and the window's smallest size set from it.
void ProcessorWindow::SetNarrowestSize(QVBoxLayout* top) {
  ApplyLayout();
  // The smallest window: what the layout needs with the narrow button row (Help and Results left
  // out), and at least the narrowest client area the layout is made for.
  results_->hide();
  // Both buttons are hidden only while the minimum is measured; the ApplyLayout call that follows
  // shows them again as far as the width allows.
  help_->hide();
  // Activating the layout makes totalMinimumSize reflect the narrow button row just set up.
  top->activate();
  const int dpiX = ScreenDpiX.load() > 0 ? ScreenDpiX.load() : logicalDpiX();
  const int dpiY = ScreenDpiY.load() > 0 ? ScreenDpiY.load() : logicalDpiY();
  // DPI values published in ScreenDpiX/Y win over the widget's logical DPI whenever they are
  // positive.
  setMinimumSize(top->totalMinimumSize().expandedTo(QSize(ScaleForDpi(264, 10, dpiX, dpiY), 0)));
  ApplyLayout();
}

void ProcessorWindow::SetRowJob(QTreeWidgetItem* row, const QueueJob& job, const std::string& key) {
  // Column 0 shows the priority, column 1 the status text and column 2 the description, all three
  // derived from the job.
  row->setText(0, QString::number(job.priority));
  row->setText(1, QueueRowStatus(job));
  row->setText(2, Text(QueueRowDescription(job)));
  row->setData(0, kKeyRole, Text(key));
  // The job is stored as its raw bytes; RowJob copies them back.
  row->setData(0, kJobRole, QByteArray(reinterpret_cast<const char*>(&job), sizeof job));
}

QueueJob ProcessorWindow::RowJob(QTreeWidgetItem* row) const {
  QueueJob job{};
  const QByteArray bytes = row->data(0, kJobRole).toByteArray();
  // Bytes of any other size, for example from a row with no job data, leave the job
  // value-initialised.
  if (bytes.size() == static_cast<int>(sizeof job)) std::memcpy(&job, bytes.constData(), sizeof job);
  return job;
}

void ProcessorWindow::AddQueueRow(const QueueJob& job, const std::string& key) {
  // Removing first makes adding idempotent per key: a second report of the same job replaces its
  // row.
  RemoveQueueRow(key);
  // Rows stay in key order: the order in which the jobs will run.
  const QString k = Text(key);
  // Finds the first row whose key is not less than the new one. With keys "A" and "C", a new "B"
  // gets at = 1 and lands between them. A key equal to an existing one cannot be met here, since
  // it was just removed.
  int at = 0;
  while (at < queue_->topLevelItemCount() && queue_->topLevelItem(at)->data(0, kKeyRole).toString() < k) ++at;
  auto* row = new QTreeWidgetItem;
  SetRowJob(row, job, key);
  queue_->insertTopLevelItem(at, row);
}

void ProcessorWindow::RemoveQueueRow(const std::string& key) {
  const QString k = Text(key);
  for (int i = 0; i < queue_->topLevelItemCount(); ++i) {
    if (queue_->topLevelItem(i)->data(0, kKeyRole).toString() == k) {
      delete queue_->takeTopLevelItem(i);
      return;
    }
  }
}

void ProcessorWindow::RefreshStatus() {
  // The state is taken, not peeked; RenderProcessorStatus turns it into all the texts shown below.
  const ProcessorProgressState state = TakeProcessorStatus();
  const ProcessorStatusTexts texts = RenderProcessorStatus(state);
  statusText_->setText(Text(texts.statusText));
  // A range of 0 or less becomes 0..1 with value 0, an empty bar, because a 0..0 range would make
  // QProgressBar show a busy indicator.
  progress_->setRange(0, state.range > 0 ? state.range : 1);
  // The position is clamped to the range. For example range 200 and position 250 give 200, a full
  // bar.
  progress_->setValue(state.range > 0 ? std::min(state.position, state.range) : 0);
  percent_->setText(Text(texts.percent));
  statusLine_->setText(Text(texts.statusLine));
  runs_->setText(Text(texts.runs));
  utilization_->setText(Text(texts.utilization));
  evaluationPeriod_->setText(Text(texts.evaluationPeriod));
  symbolCount_->setText(Text(texts.symbolCount));
  sector_->setText(Text(texts.sector));
  // The formula views are written only when their text differs, because setPlainText resets the
  // view's scroll position and cursor.
  if (entry_->toPlainText() != Text(texts.entryText)) entry_->setPlainText(Text(texts.entryText));
  if (exit_->toPlainText() != Text(texts.exitText)) exit_->setPlainText(Text(texts.exitText));
}

void ProcessorWindow::AddLogEntry(int32_t date, const std::string& shortText, const std::string& text) {
  auto* row = new QTreeWidgetItem;
  // The date is formatted day-first or not according to DayFirstDates.
  row->setText(0, Text(FormatDateInt(DayFirstDates, date)));
  row->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
  // CutUtf8 cuts the short text to 15.
  row->setText(1, Text(std::string(CutUtf8(shortText, 15))));
  row->setText(2, Text(text));
  log_->addTopLevelItem(row);
}

void ProcessorWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The layout choice depends on the width, so it is redone after every resize.
  ApplyLayout();
}

void ProcessorWindow::ApplyLayout() {
  const QScreen* shown = screen();
  // A window not yet on a screen is laid out as if the screen were 768 pixels high.
  const int screenHeight = shown ? shown->geometry().height() : 768;
  const int dpiX = ScreenDpiX.load() > 0 ? ScreenDpiX.load() : logicalDpiX();
  const int dpiY = ScreenDpiY.load() > 0 ? ScreenDpiY.load() : logicalDpiY();
  // ChooseProcessorLayout decides from screen height, window width and DPI: the formula views'
  // height and whether Help and Results fit.
  const ProcessorLayout layout = ChooseProcessorLayout(screenHeight, width(), dpiX, dpiY);
  // The formula views take their height while there is room and give it up first when the
  // window is made lower, down to two lines each.
  for (QPlainTextEdit* edit : {entry_, exit_}) {
    // The minimum is two text lines plus the frame and document margins, but never above the
    // maximum. For example line spacing 16, frame 1 and margin 4 give 32 + 2 + 8 = 42; with
    // formulaHeight 30 the minimum is 30.
    edit->setMaximumHeight(layout.formulaHeight);
    edit->setMinimumHeight(std::min(layout.formulaHeight, 2 * edit->fontMetrics().lineSpacing() + 2 * edit->frameWidth() +
                                                              static_cast<int>(2 * edit->document()->documentMargin())));
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  // Hiding a button takes it out of the row, so a narrow window is not widened by it.
  results_->setVisible(layout.showResults);
  help_->setVisible(layout.showHelp);
}

void ProcessorWindow::SetResultsEnabled(bool enabled) {
  // The button opens the run's Results Listing: without one to open it stays disabled.
  results_->setEnabled(enabled && GetRunResultsOpener() != nullptr);
}

void ProcessorWindow::ShowPauseState(bool paused) {
  // "Resume" has no mnemonic, unlike "&Pause".
  pause_->setText(paused ? "Resume" : "&Pause");
  paused_->setVisible(paused);
}

int ProcessorWindow::IconFrame() const { return icon_->frame; }

void ProcessorWindow::OnAnimationTimer() {
  // With no job running the icon goes back to the idle ring, and is redrawn only if it was not
  // already idle.
  if (!JobRunning) {
    if (icon_->frame != 0) {
      icon_->frame = 0;
      icon_->update();
    }
    return;
  }
  if (ProcessorPaused) return;  // the icon stands still
  // Runs 1 to 25 and back.
  icon_->frame += icon_->direction;
  // Each end frame shows for two ticks. From 24 going up, the next tick gives 25; the one after
  // gives 26, clamped back to 25 with the direction now down, and the next gives 24. The low end
  // works the same way at 1.
  if (icon_->frame > 25) {
    icon_->frame = 25;
    icon_->direction = -1;
  } else if (icon_->frame < 1) {
    icon_->frame = 1;
    icon_->direction = 1;
  }
  icon_->update();
}

void ProcessorWindow::OnIdleTimer() {
  if (JobRunning) return;
  // The percent, bar, bold status text and evaluation period are not cleared here; the last values
  // stay until RefreshStatus replaces them.
  for (QLabel* l : {statusLine_, runs_, symbolCount_, sector_, utilization_}) l->clear();
  entry_->clear();
  exit_->clear();
}

QTreeWidgetItem* ProcessorWindow::SelectedRow() {
  QTreeWidgetItem* row = queue_->currentItem();
  // A current item that is not selected does not count as a choice; the user then gets the "no
  // items" message.
  if (!row || !row->isSelected()) {
    ShowMessageBox(this, kNoItemsText, kNoItemsTitle, MB_OK | MB_ICONINFORMATION);
    return nullptr;
  }
  return row;
}

void ProcessorWindow::OnDelete() {
  QTreeWidgetItem* row = SelectedRow();
  if (!row) return;
  // A nonzero result leaves the row as it was; any message is DeleteQueuedJob's own.
  if (DeleteQueuedJob(this, RowJob(row)) != 0) return;
  int at = queue_->indexOfTopLevelItem(row);
  delete queue_->takeTopLevelItem(at);
  if (queue_->topLevelItemCount() > 0) {
    // The selection stays at the same position, or moves to the new last row. For example,
    // deleting row 2 of 3 leaves rows 0 and 1, and min(2, 1) selects row 1.
    at = std::min(at, queue_->topLevelItemCount() - 1);
    queue_->setCurrentItem(queue_->topLevelItem(at));
  }
}

void ProcessorWindow::OnQueueHold(bool hold) {
  QTreeWidgetItem* row = SelectedRow();
  if (!row) return;
  const QueueJob job = RowJob(row);
  QueueJob updated{};
  // The row is redrawn from the job the queue returned, not from the old one, and keeps its key.
  if ((hold ? HoldQueuedJob(job, updated) : ReleaseQueuedJob(job, updated)) != 0) return;
  // The key is read back from the row, since holding or releasing the job does not change its key.
  SetRowJob(row, updated, row->data(0, kKeyRole).toString().toStdString());
}

void ProcessorWindow::OnMove(int step) {
  QTreeWidgetItem* row = SelectedRow();
  if (!row) return;
  QueueJob updated{};
  std::string key;
  // MoveQueuedJob supplies both the moved job and its new key; a nonzero result leaves the row
  // untouched.
  if (MoveQueuedJob(RowJob(row), step, updated, key) != 0) return;
  // The old row goes first, because its key differs from the new one and AddQueueRow would not
  // replace it.
  delete queue_->takeTopLevelItem(queue_->indexOfTopLevelItem(row));
  // AddQueueRow puts the row back at the position its new key sorts to.
  AddQueueRow(updated, key);
  // The loop does not stop at a match; with unique keys exactly one row matches and becomes
  // current.
  for (int i = 0; i < queue_->topLevelItemCount(); ++i) {
    if (queue_->topLevelItem(i)->data(0, kKeyRole).toString() == Text(key)) {
      queue_->setCurrentItem(queue_->topLevelItem(i));
    }
  }
}

// At most one window exists: an existing one is restored, raised, activated and focused, and the
// function returns. Both paths return 0.
int ShowProcessorWindow(QMdiArea* mdi) {
  // The search goes by the object name set in the constructor.
  for (QMdiSubWindow* sub : mdi->subWindowList()) {
    if (sub->widget() && sub->widget()->objectName() == "Morvelandium_Controller") {
      if (sub->isMinimized()) sub->showNormal();
      sub->show();
      mdi->setActiveSubWindow(sub);
      sub->widget()->setFocus();
      return 0;
    }
  }
  // The lock is held from here until the function returns, across the window's construction and
  // the installation of its hooks.
  auto lock = LockControllerStart();
  auto* window = new ProcessorWindow;
  QMdiSubWindow* sub = mdi->addSubWindow(window);
  // Closing the frame deletes the frame and the window, and the window's destructor then removes
  // its hooks.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setWindowTitle("Processor");
  // The width comes from what WidthKeeper stored after an earlier session's resize.
  int width = GetSettingInt(&SystemDb, SETTING_PROCESSOR_WIDTH, 0);
  // Values below 10 count as unset and fall back to 550 at 96 DPI, rounded by +48/96. For example
  // 96 DPI gives (52800 + 48) / 96 = 550 and 144 DPI gives 825.
  if (width < 10) width = (window->logicalDpiX() * 550 + 48) / 96;
  // The frame is never made smaller than the window inside it allows.
  sub->setMinimumSize(sub->minimumSizeHint());
  // The frame opens at the area's top-left corner and as high as the viewport.
  sub->setGeometry(0, 0, width, mdi->viewport()->height());
  // The filter is parented to the frame, so it is deleted with it.
  sub->installEventFilter(new WidthKeeper(sub));
  sub->show();
  mdi->setActiveSubWindow(sub);
  return 0;
}

}  // namespace mv
