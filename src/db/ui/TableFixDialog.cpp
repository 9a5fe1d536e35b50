#include "db/ui/TableFixDialog.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "core/StartThread.h"

namespace mv {
namespace {

constexpr int kTickMs = 200;
constexpr int kSteps = 10;

bool OnGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

int RunWithDialog(RepairContext& context) {
  if (!OnGuiThread()) {
    return RunTableRepairWithoutDialog(context);
  }
  TableFixDialog dialog(context, QApplication::activeWindow());
  return dialog.exec() == 1 ? 1 : 0;
}

}  // namespace

TableFixDialog::TableFixDialog(RepairContext& context, QWidget* owner)
    : QDialog(owner), context_(context), timer_(new QTimer(this)) {
  setWindowTitle("Critical Table Fix Status");
  setWindowFlags((windowFlags() | Qt::WindowStaysOnTopHint) & ~Qt::WindowCloseButtonHint &
                 ~Qt::WindowContextHelpButtonHint);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  note_ = new QLabel(
      "NOTE:  Morvelandium is performing a critical fix to a corrupted table.  Depending on the size of the table, "
      "this fix could take several minutes or longer.  DO NOT cancel Morvelandium while it is in the middle of this "
      "process.",
      this);
  note_->setWordWrap(true);
  layout->addWidget(note_);
  layout->addWidget(new QLabel("Please Wait...", this));
  bar_ = new QProgressBar(this);
  bar_->setRange(0, kSteps);
  bar_->setValue(0);
  layout->addWidget(bar_);
  timer_->setInterval(kTickMs);
  connect(timer_, &QTimer::timeout, this, &TableFixDialog::Tick);
}

TableFixDialog::~TableFixDialog() {
  if (worker_.joinable()) {
    worker_.join();
  }
}

void TableFixDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (started_) {
    return;
  }
  started_ = true;
  context_.done = false;
  context_.progress = 0;
  worker_ = StartThread(__FILE__, __LINE__, TableRepairThread, &context_);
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
    context_.progress = context_.progress >= kSteps ? 0 : context_.progress + 1;
    bar_->setValue(context_.progress);
    return;
  }
  timer_->stop();
  if (worker_.joinable()) {
    worker_.join();
  }
  done(context_.result);
}

void InstallTableFixDialog() { SetTableFixRunner(RunWithDialog); }

}  // namespace mv
