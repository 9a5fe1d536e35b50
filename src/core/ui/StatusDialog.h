// The status box of core/StatusDialog.h as a Qt window. It always lives on the GUI thread: a
// task on another thread asks the GUI thread to make it and waits (at most a few seconds) until
// it is up; its bar moves and its lines are refreshed from the request by a 50 ms timer, so a
// task that changes its lines a million times costs the GUI thread nothing more.
#pragma once

#include <QDialog>
#include <memory>

#include "core/StatusDialog.h"

class QLabel;
class QProgressBar;
class QTimer;

namespace mv {

struct StatusWindowState;

class StatusDialog : public QDialog {
  Q_OBJECT

 public:
  StatusDialog(StatusRequest& request, std::shared_ptr<StatusWindowState> state, QWidget* owner);
  ~StatusDialog() override;

  QLabel* LineLabel(int index) const { return lines_[index]; }
  QProgressBar* Bar() const { return bar_; }
  // Copies the request's lines into the window.
  void RefreshLines();
  // Ends the box at the task's request (IDOK); deferred while the Cancel question is open.
  void CloseByTask();

  // Cancel, Escape and closing the window ask "Are you sure you want to Cancel?".
  void reject() override;

 private:
  void Tick();
  void Finish(int code);

  StatusRequest& request_;
  std::shared_ptr<StatusWindowState> state_;
  QLabel* lines_[3];
  QProgressBar* bar_;
  QTimer* timer_;
  int position_ = 0;
  bool asking_ = false;
  bool closeAsked_ = false;
  bool finished_ = false;
};

// Installs the Qt handler of the status box. Call on the GUI thread once the QApplication exists.
void InstallStatusDialog();

// How long a task waits for the GUI thread to make the box before it goes on without one.
void SetStatusDialogWaitForTesting(int milliseconds);

}  // namespace mv
