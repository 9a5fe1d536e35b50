#include "shell/ui/ResultsUpgradeDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace mv {

ResultsUpgradeDialog::ResultsUpgradeDialog(ResultsUpgradeVariant variant, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), logic_(variant, owner) {
  setObjectName("results-upgrade");
  setWindowTitle(ResultsUpgradeDialogLogic::kTitle);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* explanation = new QLabel(ResultsUpgradeDialogLogic::kExplanation, this);
  explanation->setWordWrap(true);
  layout->addWidget(explanation);
  status_ = new QLabel(this);
  status_->setObjectName("status");
  layout->addWidget(status_);
  auto* wait = new QLabel(ResultsUpgradeDialogLogic::kPleaseWait, this);
  layout->addWidget(wait);
  auto* progress = new QHBoxLayout;
  bar_ = new QProgressBar(this);
  bar_->setObjectName("progress");
  bar_->setTextVisible(false);
  bar_->setRange(0, 1);
  bar_->setValue(0);
  percent_ = new QLabel(this);
  percent_->setObjectName("percent");
  percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  percent_->setMinimumWidth(fontMetrics().horizontalAdvance("100%") + 8);
  progress->addWidget(bar_, 1);
  progress->addWidget(percent_);
  layout->addLayout(progress);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("cancelButton");
  buttons->addWidget(cancel_);
  buttons->addStretch();
  layout->addLayout(buttons);
  setFixedWidth(420);
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
  timer_ = new QTimer(this);
  timer_->setInterval(ResultsUpgradeDialogLogic::kTimerMs);
  connect(timer_, &QTimer::timeout, this, [this] { OnTick(); });
  Show(logic_.Current());
}

ResultsUpgradeDialog::~ResultsUpgradeDialog() = default;

int ResultsUpgradeDialog::Run() {
  if (!parentWidget()) {
    // No owner: centred on the screen.
    if (const QScreen* screen = QApplication::primaryScreen()) {
      adjustSize();
      move(screen->availableGeometry().center() - rect().center());
    }
  }
  logic_.Start();
  timer_->start();
  const int result = exec();
  if (ending_) return result;
  // The loop was ended from outside (a termination signal ends every loop before the main
  // window exists): the thread is stopped and waited for, and the upgrade counts as not done.
  timer_->stop();
  logic_.Stop();
  for (;;) {
    if (const int end = logic_.Tick(); end >= 0) return end != 0 ? end : 1;
    logic_.WaitForEnd(ResultsUpgradeDialogLogic::kTimerMs);
  }
}

void ResultsUpgradeDialog::reject() {
  // Closing the window asks the thread to stop, as Cancel does; the window ends with the thread.
  if (!ending_) logic_.Cancel();
  Show(logic_.Current());
}

void ResultsUpgradeDialog::Show(const ResultsUpgradeDialogLogic::View& view) {
  status_->setText(QString::fromStdString(view.status));
  const int64_t max = std::max<int64_t>(view.barMax, 1);
  // The bar counts in thousandths, so that any row count fits its int range.
  bar_->setRange(0, 1000);
  bar_->setValue(static_cast<int>(std::min<int64_t>(view.barPos, max) * 1000 / max));
  percent_->setText(QString::fromStdString(view.percent));
}

void ResultsUpgradeDialog::OnTick() {
  // A question the tick asks runs its own event loop: no second tick meanwhile.
  timer_->stop();
  Show(logic_.Current());
  const int result = logic_.Tick();
  if (result < 0) {
    timer_->start();
    return;
  }
  ending_ = true;
  done(result);
}

void InstallResultsUpgradeWindow() {
  SetResultsUpgradeWindowRunner([](ResultsUpgradeVariant variant, WindowHandle owner) {
    ResultsUpgradeDialog dialog(variant, static_cast<QWidget*>(owner));
    return dialog.Run();
  });
}

}  // namespace mv
