/*
 * Implements the three status-dialog hooks: show, change and close. These let a task on any thread
 * put up a window with three text lines, a moving bar and Cancel. A StatusWindowState, held by
 * shared_ptr in request.window, is shared between the task and the GUI thread. From another
 * thread, show posts the window's creation to the GUI thread and waits up to showWaitMs for it to
 * be ready or fail; if it times out, it marks the state abandoned. The window polls the request's
 * lines every 50 ms. Close waits until the window is gone, and a close that comes while the Cancel
 * question is open is held until the question ends.
 */
#include "core/ui/StatusDialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/MessageBox.h"

namespace mv {

// What the task's thread and the GUI thread share about one box. It outlives both the window
// and the request, so a task that gave up waiting never touches a freed window.
struct StatusWindowState {
  std::mutex mutex;
  std::condition_variable changed;
  bool ready = false;     // the window is up
  bool failed = false;    // the window could not be made
  bool abandoned = false; // the task stopped waiting for the window
  bool done = false;      // the window has ended
  QPointer<StatusDialog> dialog;

  // The pointer to a member lets one function set any of the four flags. The flag is set under the
  // lock, and the waiters are woken after the lock is released.
  void Mark(bool StatusWindowState::*flag) {
    {
      std::lock_guard lock(mutex);
      this->*flag = true;
    }
    changed.notify_all();
  }
};

namespace {

// The wait is in milliseconds. It is atomic because the test setter and the waiting task may run
// on different threads.
std::atomic<int> showWaitMs{10000};

bool OnGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

std::shared_ptr<StatusWindowState> StateOf(StatusRequest& request) {
  return std::static_pointer_cast<StatusWindowState>(request.window);
}

// Makes the window on the GUI thread unless the task has stopped waiting for it.
void MakeWindow(StatusRequest& request, const std::shared_ptr<StatusWindowState>& state) {
  {
    std::lock_guard lock(state->mutex);
    // Once the task has stopped waiting, its request may be gone, so nothing is read from it.
    if (state->abandoned) return;
  }
  auto* owner = static_cast<QWidget*>(request.owner);
  auto* dialog = new StatusDialog(request, state, owner);
  dialog->show();
  // A window that did not become visible after show() counts as failed; it is deleted and the
  // waiting task is released.
  if (!dialog->isVisible()) {
    delete dialog;
    state->Mark(&StatusWindowState::failed);
    return;
  }
  // The dialog is stored before ready is marked, so that the change and close hooks can find it.
  state->dialog = dialog;
  state->Mark(&StatusWindowState::ready);
}

int ShowOnGui(StatusRequest& request) {
  if (!qApp) return 1;
  auto state = std::make_shared<StatusWindowState>();
  // The state is put in the request before the window is made, so that the other hooks can reach
  // it.
  request.window = state;
  if (OnGuiThread()) {
    MakeWindow(request, state);
  } else {
    StatusRequest* r = &request;
    QMetaObject::invokeMethod(qApp, [r, state] { MakeWindow(*r, state); }, Qt::QueuedConnection);
    std::unique_lock lock(state->mutex);
    // A timeout sets abandoned under the same lock that MakeWindow checks.
    if (!state->changed.wait_for(lock, std::chrono::milliseconds(showWaitMs.load()),
                                 [&] { return state->ready || state->failed; }))
      state->abandoned = true;
  }
  std::lock_guard lock(state->mutex);
  // This returns 0 only when the window is up; otherwise the state is dropped from the request, so
  // the change and close hooks do nothing.
  if (state->ready) return 0;
  request.window.reset();
  return 1;
}

void ChangedOnGui(StatusRequest& request) {
  // Other threads' changes are picked up by the window's timer.
  if (!OnGuiThread()) return;
  auto state = StateOf(request);
  // The dialog pointer is null before the window is made and after Finish.
  if (state && state->dialog) state->dialog->RefreshLines();
}

void CloseOnGui(StatusRequest& request) {
  auto state = StateOf(request);
  if (!state) return;
  if (OnGuiThread()) {
    // On the GUI thread the window is closed directly and there is no waiting.
    if (state->dialog) state->dialog->CloseByTask();
    return;
  }
  QMetaObject::invokeMethod(
      qApp, [state] {
        // When there is no dialog, because it was never made or has already finished, done is
        // marked here so that the waiting task is released.
        if (state->dialog) state->dialog->CloseByTask();
        else state->Mark(&StatusWindowState::done);
      },
      Qt::QueuedConnection);
  std::unique_lock lock(state->mutex);
  // The request must outlive the window, which reads its lines: wait until the window is gone.
  state->changed.wait(lock, [&] { return state->done; });
}

}  // namespace

StatusDialog::StatusDialog(StatusRequest& request, std::shared_ptr<StatusWindowState> state, QWidget* owner)
    : QDialog(owner), request_(request), state_(std::move(state)) {
  setObjectName("status");
  setWindowTitle(QString::fromStdString(request.title));
  // The window is deleted through deleteLater in Finish, not on close.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // With an owner the window blocks only that owner's window; without one it blocks the whole
  // application.
  setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(this);
  for (int i = 0; i < 3; ++i) {
    lines_[i] = new QLabel(this);
    lines_[i]->setObjectName(QString("line%1").arg(i + 1));
    lines_[i]->setAlignment(Qt::AlignCenter);
    layout->addWidget(lines_[i]);
  }
  bar_ = new QProgressBar(this);
  bar_->setObjectName("bar");
  // Tick moves the bar 0, 1, …, 10, 0, so one sweep takes 11 ticks of 50 ms, about 550 ms.
  bar_->setRange(0, 10);
  bar_->setTextVisible(false);
  layout->addWidget(bar_);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cancelButton");
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &StatusDialog::reject);
  setFixedSize(330, 150);
  RefreshLines();

  if (owner) {
    // The request's offsets are measured from the top-left corner of the owner's frame.
    move(owner->frameGeometry().topLeft() + QPoint(request.xOffset, request.yOffset));
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  timer_ = new QTimer(this);
  timer_->setInterval(50);
  connect(timer_, &QTimer::timeout, this, &StatusDialog::Tick);
  timer_->start();
}

StatusDialog::~StatusDialog() {
  // Finish marks done itself; this covers a window deleted some other way, such as after a failed
  // show().
  if (!finished_) state_->Mark(&StatusWindowState::done);
}

void StatusDialog::RefreshLines() {
  for (int i = 0; i < 3; ++i) {
    const QString text = QString::fromStdString(request_.Line(i));
    // A label's text is set only when it differs, so an unchanged line is not set again at every
    // tick.
    if (lines_[i]->text() != text) lines_[i]->setText(text);
  }
}

void StatusDialog::Tick() {
  position_ = position_ >= 10 ? 0 : position_ + 1;
  bar_->setValue(position_);
  RefreshLines();
}

void StatusDialog::reject() {
  // This stops a second question (for example Escape pressed while the box is open) and any cancel
  // after the window has ended.
  if (asking_ || finished_) return;
  asking_ = true;
  // The box runs a nested event loop, during which CloseByTask may run and set closeAsked_.
  const int answer = ShowMessageBox(this, "Are you sure you want to Cancel?", "Confirm Cancel",
                                    MB_YESNO | MB_ICONQUESTION);
  asking_ = false;
  if (closeAsked_) {
    // The task ended while the question was open: it ends as the task asked.
    Finish(QDialog::Accepted);
    return;
  }
  if (answer != IDYES) return;
  // The cancel is passed to the request before the window ends.
  ConfirmStatusCancel(request_);
  Finish(QDialog::Rejected);
}

void StatusDialog::CloseByTask() {
  if (asking_) {
    // Closing is put off until the Cancel question ends, and reject then finishes the window as
    // accepted.
    closeAsked_ = true;
    return;
  }
  Finish(QDialog::Accepted);
}

void StatusDialog::Finish(int code) {
  // Finish runs only once, so a later close or cancel does nothing.
  if (finished_) return;
  timer_->stop();
  finished_ = true;
  done(code);
  hide();
  // The pointer is cleared so that later hooks skip the window, and done is marked to release a
  // task waiting in CloseOnGui. deleteLater is used because Finish may run inside the window's own
  // slot.
  state_->dialog.clear();
  state_->Mark(&StatusWindowState::done);
  deleteLater();
}

void InstallStatusDialog() {
  // The hooks are given in the order show, change, close.
  SetStatusDialogHandler({ShowOnGui, ChangedOnGui, CloseOnGui});
}

void SetStatusDialogWaitForTesting(int milliseconds) { showWaitMs.store(milliseconds); }

}  // namespace mv
