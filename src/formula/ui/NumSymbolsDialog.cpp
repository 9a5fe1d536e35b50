/*
 * Shows the modal progress window for a NumSymbols counts job and hands each step of its life to
 * the job's functions. On the first show it reports the opening, centres itself over the main
 * window and starts a 250 ms timer. Each tick copies the job's progress view into the labels and
 * bar, and closes the window with Accepted once the job reports it is done. Cancel, Escape or
 * closing the window cancels the job and closes with Rejected. The closed_ flag lets only one of
 * these two exits run. The installed hook opens the dialog on the GUI thread, either directly or
 * through a queued call.
 */
#include "formula/ui/NumSymbolsDialog.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "core/ui/DialogHelpers.h"

namespace mv {

NumSymbolsDialog::NumSymbolsDialog(CountsJob& job, QWidget* owner) : QDialog(owner), job_(job) {
  setWindowTitle("Generate NumSymbols Database");
  setObjectName("NumSymbolsDialog");
  bar_ = new QProgressBar(this);
  bar_->setObjectName("item1010");
  bar_->setTextVisible(false);
  // A placeholder only: ShowProgress replaces it before the window is first painted with real
  // figures.
  percent_ = new QLabel("50%", this);
  percent_->setObjectName("item1560");
  status_ = new QLabel("Calculating Values for NumSymbols ( ) . . .", this);
  symbols_ = new QLabel(this);
  symbols_->setObjectName("item1196");
  sector_ = new QLabel(QString::fromStdString(job.sector), this);
  sector_->setObjectName("item1077");
  condition_ = new QLabel(QString::fromStdString(job.condition), this);
  condition_->setObjectName("item1693");
  condition_->setWordWrap(true);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, &NumSymbolsDialog::reject);

  auto* layout = new QVBoxLayout(this);
  auto* progress = new QHBoxLayout;
  progress->addWidget(bar_, 1);
  progress->addWidget(percent_);
  layout->addLayout(progress);
  auto* form = new QFormLayout;
  form->addRow("Status:", status_);
  form->addRow("Symbols:", symbols_);
  form->addRow("Sector:", sector_);
  form->addRow("Condition:", condition_);
  layout->addLayout(form);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel_);
  buttons->addStretch();
  layout->addLayout(buttons);
  setMinimumWidth(420);

  timer_ = new QTimer(this);
  timer_->setInterval(250);
  connect(timer_, &QTimer::timeout, this, &NumSymbolsDialog::Tick);
}

void NumSymbolsDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // showEvent runs again each time the window is shown, so opened_ keeps the hook call, the
  // centring and the timer start to the first show.
  if (opened_) return;
  opened_ = true;
  NumSymbolsDialogOpened(job_, this);
  QWidget* main = nullptr;
  // The main window is the last visible top-level window in the list that is not a dialog, so the
  // progress window is never centred over another dialog.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top != this && top->isWindow() && top->isVisible() && !qobject_cast<QDialog*>(top)) main = top;
  }
  if (main) CenterWindow(main, this);
  // Filled once before the timer starts, so the first frame shows the job's figures rather than
  // the placeholders.
  ShowProgress();
  timer_->start();
}

void NumSymbolsDialog::ShowProgress() {
  const NumSymbolsDialogView view = NumSymbolsDialogProgress(job_);
  symbols_->setText(QString::fromStdString(view.symbolsText));
  percent_->setText(QString::fromStdString(view.percentText));
  bar_->setRange(0, view.rangeMaximum);
  bar_->setValue(view.position);
}

void NumSymbolsDialog::Tick() {
  // A tick already queued when Cancel closed the window must not show progress or close the window
  // a second time.
  if (closed_) return;
  ShowProgress();
  // Once the job says the window is closed, the requester may free it: nothing reads it after.
  if (!NumSymbolsDialogTick(job_)) return;
  closed_ = true;
  timer_->stop();
  done(QDialog::Accepted);
}

void NumSymbolsDialog::reject() {
  // After a tick has closed the window on a finished job, a later reject must not cancel that job.
  if (closed_) return;
  closed_ = true;
  timer_->stop();
  NumSymbolsDialogCancel(job_);
  done(QDialog::Rejected);
}

namespace {

void ShowNumSymbolsDialog(CountsJob& job, void* window) {
  auto run = [&job, window] {
    // The requester may have closed before this runs: its address is only compared with the
    // widgets that exist, never followed, and a window that is gone leaves no owner.
    QWidget* owner = nullptr;
    // The loop only compares pointers, so a requester window that no longer exists simply matches
    // nothing.
    for (QWidget* widget : QApplication::allWidgets()) {
      if (widget == window) owner = widget;
    }
    if (!owner) owner = QApplication::activeWindow();
    NumSymbolsDialog dialog(job, owner);
    // exec runs a nested event loop until Tick or reject calls done, so the GUI thread keeps
    // painting and handling events while the job runs.
    dialog.exec();
  };
  // On the GUI thread the dialog opens within the call; from any other thread the call returns at
  // once and the GUI thread opens the dialog later.
  if (QThread::currentThread() == qApp->thread()) {
    run();
  } else {
    // The requester waits for the dialog to close, so the job outlives the queued call.
    QMetaObject::invokeMethod(qApp, run, Qt::QueuedConnection);
  }
}

}  // namespace

// From here on, every NumSymbols generation that asks for its progress window goes through
// ShowNumSymbolsDialog.
void InstallNumSymbolsDialog() { SetNumSymbolsDialogHook(ShowNumSymbolsDialog); }

}  // namespace mv
