// "Critical Table Fix Status": the modal window shown while a corrupt table is packed and
// reindexed. The repair runs on the table layer's worker (TableRepairThread); this window starts
// it, moves its bar every 200 ms until the worker is done, cannot be cancelled and stays on top.
#pragma once

#include <QDialog>
#include <thread>

#include "db/TableOpen.h"

class QLabel;
class QProgressBar;
class QTimer;

namespace mv {

class TableFixDialog : public QDialog {
  Q_OBJECT

 public:
  TableFixDialog(RepairContext& context, QWidget* owner);
  ~TableFixDialog() override;

  QProgressBar* Bar() const { return bar_; }
  QLabel* Note() const { return note_; }

  // The repair cannot be cancelled: Escape and closing the window do nothing.
  void reject() override {}

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Tick();

  RepairContext& context_;
  std::thread worker_;
  bool started_ = false;
  QLabel* note_;
  QProgressBar* bar_;
  QTimer* timer_;
};

// Installs the repair runner that shows the window when the repair is asked for on the GUI
// thread; from any other thread the repair runs without it (a worker never waits for the GUI
// thread while it holds the database lock).
void InstallTableFixDialog();

}  // namespace mv
