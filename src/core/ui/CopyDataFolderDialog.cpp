/*
 * Runs a data-folder copy job under a modal window. The first show starts the worker thread with
 * the job and a 100 ms timer. Each tick copies the job's progress into the labels and bar. Once
 * the job's `done` flag is set, the tick joins the worker and closes the window. The window and
 * the worker share the job only through its atomic `done` and `cancel` flags. Cancel merely sets
 * `cancel`, and only `done` closes the window. RunCopyDataFolderDialog keeps the job on its stack
 * and turns the outcome into a code.
 */
#include "core/ui/CopyDataFolderDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/EventSink.h"
#include "core/Folders.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"

namespace mv {

// The timer is only created here; showEvent starts it together with the worker, so no progress is
// read before a copy exists.
CopyDataFolderDialog::CopyDataFolderDialog(CopyJob& job, QWidget* owner) : QDialog(owner), job_(job) {
  setWindowTitle("Copy Installation Files");
  setObjectName("CopyDataFolderDialog");
  fileText_ = new QLabel(this);
  fileText_->setObjectName("item1221");
  percentText_ = new QLabel(this);
  percentText_->setObjectName("item1222");
  bar_ = new QProgressBar(this);
  bar_->setObjectName("item1010");
  bar_->setTextVisible(false);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, &CopyDataFolderDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fileText_);
  layout->addWidget(bar_);
  layout->addWidget(percentText_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel_);
  buttons->addStretch();
  layout->addLayout(buttons);
  setMinimumWidth(360);

  timer_ = new QTimer(this);
  timer_->setInterval(100);
  connect(timer_, &QTimer::timeout, this, &CopyDataFolderDialog::Tick);
}

// Reached with a joinable worker only when the window goes before Tick has joined it. A
// std::thread destroyed while joinable ends the program, so the copy is told to stop and is waited
// for.
CopyDataFolderDialog::~CopyDataFolderDialog() {
  if (worker_.joinable()) {
    job_.cancel = 1;
    worker_.join();
  }
}

// started_ keeps a second show from starting a second copy. When no thread starts, setting `done`
// lets the first tick close the window as Rejected.
void CopyDataFolderDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (started_) return;
  started_ = true;
  job_.dialog = this;
  worker_ = StartCopyDataFolderThread(job_);
  if (!worker_.joinable()) {
    LogEvent(EVENT_ERROR, "The copy of the installation files could not be started");
    notStarted_ = true;
    job_.done = 1;
  }
  CenterWindow(static_cast<QWidget*>(job_.owner), this);
  timer_->start();
}

// The display is refreshed before `done` is checked, so the last state is shown. The worker is
// joined before done(), so exec() returns only after the thread has ended.
void CopyDataFolderDialog::Tick() {
  CopyProgress p = job_.Progress();
  fileText_->setText(QString::fromStdString(p.fileText));
  percentText_->setText(QString::fromStdString(p.percentText));
  bar_->setRange(p.barMinimum, p.barMaximum);
  bar_->setValue(p.barPosition);
  if (!job_.done.load()) return;
  timer_->stop();
  if (worker_.joinable()) worker_.join();
  done(job_.cancel.load() || notStarted_ ? QDialog::Rejected : QDialog::Accepted);
}

// Once cancel is set, further Cancel presses do nothing. Only Yes sets the flag; No and Cancel
// leave the copy running.
void CopyDataFolderDialog::reject() {
  if (job_.done.load() || job_.cancel.load()) return;  // the timer closes the window
  if (ShowMessageBox(this, kCopyCancelQuestion, kCopyCancelTitle, MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES) {
    job_.cancel = 1;
  }
}

// The dialog holds a reference to `job`, which is declared first and so outlives it. NotStarted is
// tested before `cancel` because a failed start leaves `cancel` at 0 and would otherwise read as
// success.
int RunCopyDataFolderDialog(QWidget* owner, const std::string& source, const std::string& target) {
  if (!IsDataFolder(source)) return 1;
  CopyJob job;
  job.source = source;
  job.target = target;
  job.owner = owner;
  CopyDataFolderDialog dialog(job, owner);
  dialog.exec();
  if (dialog.NotStarted()) return 3;
  return job.cancel.load() ? 2 : 0;
}

}  // namespace mv
