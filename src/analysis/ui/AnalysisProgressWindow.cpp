/*
 * Builds the Detailed Analysis progress panel and routes run texts into it from any thread. The
 * constructor lays out the widgets, then registers the panel as the single `Panel` under
 * `PanelLock` and installs `PostAnalysisProgressStatus` as the run's status notice. Job threads
 * reach the panel only through `PostToPanel`, which queues a call of a slot on the GUI thread. The
 * destructor unregisters the panel and removes the notice. `OpenAnalysisProgressWindow` reuses an
 * open sub-window or creates one that deletes itself on close.
 */
#include "analysis/ui/AnalysisProgressWindow.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QVBoxLayout>
#include <mutex>

#include "analysis/DetailedAnalysisRun.h"
#include "core/AppState.h"
#include "core/DpiScale.h"
#include "core/ui/DialogHelpers.h"

namespace mv {
namespace {

// The one panel that exists, or null. Set and cleared on the GUI thread; read by the job
// threads that post to it, under the lock, so that a post either reaches the event queue before
// the panel starts to go (and is dropped with it) or finds no panel.
std::mutex PanelLock;
AnalysisProgressWindow* Panel = nullptr;

// Copies the current notices, replaces only `progressStatus` and writes them back, so any other
// notice already set stays in place.
void SetProgressStatusNotice(std::function<void(const std::string&)> call) {
  DetailedAnalysisNotices notices = GetDetailedAnalysisNotices();
  notices.progressStatus = std::move(call);
  SetDetailedAnalysisNotices(std::move(notices));
}

// Queues a call of the panel's slot on the GUI thread. A queued call is an event posted to the
// panel, which Qt drops when the panel is destroyed before it is delivered.
void PostToPanel(void (AnalysisProgressWindow::*slot)(const QString&), const std::string& text) {
  // The lock is held through invokeMethod, so the destructor cannot clear `Panel` between the
  // check and the post.
  std::lock_guard<std::mutex> lock(PanelLock);
  if (!Panel) return;
  AnalysisProgressWindow* panel = Panel;
  // The text becomes a QString here, on the calling thread, and the lambda holds that QString, so
  // the caller's string may be gone by the time the call is delivered.
  QMetaObject::invokeMethod(
      panel, [panel, slot, line = QString::fromStdString(text)] { (panel->*slot)(line); }, Qt::QueuedConnection);
}

// The caption goes in column 0 and an empty selectable label in column 1. The label is returned so
// the constructor can keep it and set its text later.
QLabel* AddRow(QGridLayout* grid, int row, const char* caption) {
  grid->addWidget(new QLabel(QObject::tr(caption)), row, 0);
  auto* value = new QLabel;
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid->addWidget(value, row, 1);
  return value;
}

}  // namespace

int AnalysisHistoryLineHeight(int dpiY) { return ScaleLength(15, dpiY); }

QSize HistoryLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Only the height is replaced; the width stays the base delegate's. Because every row gets the
  // same height, the list's uniform item sizes setting holds.
  size.setHeight(AnalysisHistoryLineHeight(ScreenDpiY.load()));
  return size;
}

AnalysisProgressWindow::AnalysisProgressWindow(QWidget* parent) : QWidget(parent) {
  setObjectName(kAnalysisProgressClass);
  SetWindowClass(this, kAnalysisProgressClass);
  setAutoFillBackground(true);

  auto* layout = new QVBoxLayout(this);
  title_ = new QLabel;
  title_->setObjectName("titleLine");
  title_->setAlignment(Qt::AlignCenter);
  layout->addWidget(title_);
  progress_ = new QProgressBar;
  progress_->setObjectName("progressBar");
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  layout->addWidget(progress_);
  auto* percentRow = new QHBoxLayout;
  percentRow->addWidget(new QLabel(tr("Progress:")));
  percent_ = new QLabel(tr("0%"));
  percent_->setObjectName("percentText");
  percentRow->addWidget(percent_);
  percentRow->addStretch(1);
  layout->addLayout(percentRow);

  auto* block = new QGroupBox;
  auto* grid = new QGridLayout(block);
  // Column 1 stretches, so the value labels take the spare width and the captions keep their own
  // width.
  grid->setColumnStretch(1, 1);
  status_ = AddRow(grid, 0, "Status:");
  status_->setObjectName("statusText");
  symbolCount_ = AddRow(grid, 1, "Symbol Count:");
  symbolCount_->setObjectName("symbolCountText");
  sector_ = AddRow(grid, 2, "Sector:");
  sector_->setObjectName("sectorText");
  layout->addWidget(block);

  layout->addWidget(new QLabel(tr("History")));
  history_ = new QListWidget;
  history_->setObjectName("historyList");
  history_->setItemDelegate(new HistoryLineDelegate(history_));
  history_->setUniformItemSizes(true);
  layout->addWidget(history_, 1);

  {
    // Registration comes after every child widget exists, so a queued post never reaches a
    // half-built panel.
    std::lock_guard<std::mutex> lock(PanelLock);
    Panel = this;
  }
  SetProgressStatusNotice(PostAnalysisProgressStatus);
}

// Only the registered panel clears `Panel` and removes the notice. A panel that is no longer
// registered must not unset a later panel's registration.
AnalysisProgressWindow::~AnalysisProgressWindow() {
  bool wasPanel = false;
  {
    std::lock_guard<std::mutex> lock(PanelLock);
    if (Panel == this) {
      Panel = nullptr;
      wasPanel = true;
    }
  }
  if (wasPanel) SetProgressStatusNotice(nullptr);
}

QString AnalysisProgressWindow::StatusText() const { return status_->text(); }

void AnalysisProgressWindow::AddHistory(const QString& text) { history_->addItem(text); }

void AnalysisProgressWindow::SetStatus(const QString& text) { status_->setText(text); }

QMdiSubWindow* OpenAnalysisProgressWindow(QMdiArea* area) {
  if (QMdiSubWindow* open = FindMdiChild(area, kAnalysisProgressClass)) {
    if (open->isMinimized()) open->showNormal();
    open->show();
    area->setActiveSubWindow(open);
    return open;
  }
  auto* window = new AnalysisProgressWindow;
  QMdiSubWindow* sub = area->addSubWindow(window);
  // Closing the sub-window deletes it with the panel, which runs the destructor that unregisters
  // the panel.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setWindowTitle(QObject::tr("Detailed Analysis Progress"));
  sub->setMinimumSize(kAnalysisProgressMinWidth, kAnalysisProgressMinHeight);
  sub->resize(kAnalysisProgressMinWidth, kAnalysisProgressMinHeight);
  sub->show();
  area->setActiveSubWindow(sub);
  return sub;
}

void PostAnalysisProgressHistory(const std::string& text) { PostToPanel(&AnalysisProgressWindow::AddHistory, text); }

void PostAnalysisProgressStatus(const std::string& text) { PostToPanel(&AnalysisProgressWindow::SetStatus, text); }

}  // namespace mv
