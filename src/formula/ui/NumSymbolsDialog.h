// "Generate NumSymbols Database": the modal window over a NumSymbols generation that runs on
// its worker thread. It pauses the Processor while it is up, shows the symbols done on a
// 250 ms timer, and closes when the worker is done or the user cancels. Its logic lives in
// formula/NumSymbols.h; this is the view.
#pragma once

#include <QDialog>

#include "formula/NumSymbols.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace mv {

class NumSymbolsDialog : public QDialog {
  Q_OBJECT

 public:
  NumSymbolsDialog(CountsJob& job, QWidget* owner);

  QProgressBar* Bar() const { return bar_; }
  QLabel* PercentText() const { return percent_; }
  QLabel* StatusText() const { return status_; }
  QLabel* SymbolsText() const { return symbols_; }
  QLabel* SectorText() const { return sector_; }
  QLabel* ConditionText() const { return condition_; }
  QPushButton* CancelButton() const { return cancel_; }

  // Cancel (and Escape, and closing the window): the generation is cancelled and the window
  // closes at once; the worker ends at its next test.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowProgress();
  // The timer: shows the progress and closes the window once the worker is done.
  void Tick();

  CountsJob& job_;
  bool opened_ = false;
  bool closed_ = false;
  QProgressBar* bar_;
  QLabel* percent_;
  QLabel* status_;
  QLabel* symbols_;
  QLabel* sector_;
  QLabel* condition_;
  QPushButton* cancel_;
  QTimer* timer_;
};

// Installs the dialog as the way NumSymbols generations show their progress: a request from
// the GUI thread opens it at once; a request from another thread has the GUI thread open it.
void InstallNumSymbolsDialog();

}  // namespace mv
