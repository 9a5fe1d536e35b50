/*
 * Runs a corrupt-table repair behind a modal window on the GUI thread, or without the window on
 * any other thread. RunWithDialog is the installed runner. The dialog starts TableRepairThread on
 * its first show. A timer then moves the bar until the worker marks the context done. The worker
 * is then joined and the dialog closes with the context's result.
 */
#include "db/ui/TableFixDialog.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "core/StartThread.h"
#include "db/TableFixStatus.h"

namespace mv {
namespace {

bool OnGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  // With no application object this is false, so the repair runs without the window.
  return app && QThread::currentThread() == app->thread();
}

int RunWithDialog(RepairContext& context) {
  if (!OnGuiThread()) {
    return RunTableRepairWithoutDialog(context);
  }
  TableFixDialog dialog(context, QApplication::activeWindow());
  // exec returns the value given to done(); a result of 1 gives 1, anything else gives 0.
  return dialog.exec() == 1 ? 1 : 0;
}

}  // namespace

TableFixDialog::TableFixDialog(RepairContext& context, QWidget* owner)
    : QDialog(owner), context_(context), timer_(new QTimer(this)) {
  setWindowTitle(kTableFixTitle);
  setWindowFlags((windowFlags() | Qt::WindowStaysOnTopHint) & ~Qt::WindowCloseButtonHint &
                 ~Qt::WindowContextHelpButtonHint);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  note_ = new QLabel(kTableFixNote, this);
  note_->setWordWrap(true);
  layout->addWidget(note_);
  layout->addWidget(new QLabel(kTableFixWaitText, this));
  bar_ = new QProgressBar(this);
  bar_->setRange(0, kTableFixSteps);
  bar_->setValue(0);
  layout->addWidget(bar_);
  timer_->setInterval(kTableFixTickMs);
  connect(timer_, &QTimer::timeout, this, &TableFixDialog::Tick);
}

TableFixDialog::~TableFixDialog() {
  if (worker_.joinable()) {
    worker_.join();
  }
}

void TableFixDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog can be shown again after a hide; the worker is started only on the first show.
  if (started_) {
    return;
  }
  started_ = true;
  context_.done = false;
  context_.progress = 0;
  worker_ = StartThread(SourcePlace(), TableRepairThread, &context_);
  // If no thread could be started, the repair counts as failed (result 0), and the first tick
  // closes the dialog.
  if (!worker_.joinable()) {
    context_.result = 0;
    context_.done = true;
  }
  timer_->start();
}

void TableFixDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) {
    // Back on top: the user must see that the repair is still running.
    raise();
    activateWindow();
  }
}

void TableFixDialog::Tick() {
  if (!context_.done) {
    context_.progress = NextTableFixStep(context_.progress);
    bar_->setValue(context_.progress);
    return;
  }
  timer_->stop();
  // The worker is joined before done() so that it has finished with context_ before the caller
  // reads the result.
  if (worker_.joinable()) {
    worker_.join();
  }
  done(context_.result);
}

void InstallTableFixDialog() { SetTableFixRunner(RunWithDialog); }

}  // namespace mv
