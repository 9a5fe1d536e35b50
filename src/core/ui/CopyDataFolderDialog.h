// "Copy Installation Files": the modal window over a data-folder copy. The copy itself runs on
// the worker of the core (CopyDataFolderThread); this window starts it, shows its progress on
// a 100 ms timer, asks before cancelling and closes once the worker is done (after a cancel,
// once the worker has taken back what it added).
#pragma once

#include <QDialog>
#include <string>
#include <thread>

#include "core/DataFolder.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace mv {

class CopyDataFolderDialog : public QDialog {
  Q_OBJECT

 public:
  CopyDataFolderDialog(CopyJob& job, QWidget* owner);
  ~CopyDataFolderDialog() override;

  QLabel* FileText() const { return fileText_; }
  QLabel* PercentText() const { return percentText_; }
  QProgressBar* Bar() const { return bar_; }
  QPushButton* CancelButton() const { return cancel_; }
  // True when the copy's worker thread could not be started (nothing was copied).
  bool NotStarted() const { return notStarted_; }

  // The Cancel button (and Escape, and closing the window): asks, and on Yes cancels the copy.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Tick();

  CopyJob& job_;
  std::thread worker_;
  bool started_ = false;
  bool notStarted_ = false;
  QLabel* fileText_;
  QLabel* percentText_;
  QProgressBar* bar_;
  QPushButton* cancel_;
  QTimer* timer_;
};

// 1 when the source is no data folder; else copies it into the target under the dialog and
// returns 2 when the copy was cancelled, 3 when its worker thread could not be started (the
// error is logged, nothing is copied), 0 when it completed.
int RunCopyDataFolderDialog(QWidget* owner, const std::string& source, const std::string& target);

}  // namespace mv
