// The Processor window: an MDI child in which the user watches and steers the job queue. The top
// half shows the running job (animated icon, bold status text, progress bar and percent, status
// line, runs, utilization, evaluation period, symbol count, sector, entry and exit formulas) with
// Pause/Resume, Hold, Terminate, Help and Results; the bottom half lists the waiting and held
// jobs in the order in which they will run, with Delete, Hold, Release, Up and Down.
//
// One instance at most. The window belongs to the GUI thread: the controller and the job threads
// reach it through the hooks of ProcessorHooks.h and the progress observer, whose calls post to
// this thread. The queue commands are the plain functions of ProcessorQueue.h.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "db/ResultsRecords.h"

class QGroupBox;
class QLabel;
class QMdiArea;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace mv {

class ProcessorIcon;

class ProcessorWindow : public QWidget {
  Q_OBJECT

 public:
  explicit ProcessorWindow(QWidget* parent = nullptr);
  ~ProcessorWindow() override;

  // Adds a row for the job at its key's position (a row of the same key is replaced).
  void AddQueueRow(const QueueJob& job, const std::string& key);
  // Removes the row with exactly this key.
  void RemoveQueueRow(const std::string& key);
  // Shows the stored progress values.
  void RefreshStatus();
  // Enabled while a strategy run runs, when a Results Listing can be opened for it.
  void SetResultsEnabled(bool enabled);
  void ShowPauseState(bool paused);

  // Adds an entry to the log list, which stays hidden: a date, a short text (up to 15
  // characters) and a text.
  void AddLogEntry(int32_t date, const std::string& shortText, const std::string& text);

  // The icon's frame (0 idle, 1 to 25 while a job runs).
  int IconFrame() const;
  QTreeWidget* QueueList() const { return queue_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The compact or full heights for the screen and the buttons the width leaves room for.
  void ApplyLayout();
  void BuildLayout();
  void BuildStatusHeader(QGroupBox* status, QVBoxLayout* statusLayout);
  void BuildStatusValues(QGroupBox* status, QVBoxLayout* statusLayout);
  void BuildStatusButtons(QVBoxLayout* statusLayout);
  QGroupBox* BuildQueueBox();
  void BuildLogBox();
  void SetNarrowestSize(QVBoxLayout* top);
  void OnAnimationTimer();
  void OnIdleTimer();
  QTreeWidgetItem* SelectedRow();
  // The row's copy of its job.
  QueueJob RowJob(QTreeWidgetItem* row) const;
  void SetRowJob(QTreeWidgetItem* row, const QueueJob& job, const std::string& key);
  void OnDelete();
  void OnQueueHold(bool hold);
  void OnMove(int step);

  ProcessorIcon* icon_;
  QLabel* paused_;
  QLabel* statusText_;
  QProgressBar* progress_;
  QLabel* percent_;
  QLabel* statusLine_;
  QLabel* runs_;
  QLabel* utilization_;
  QLabel* evaluationPeriod_;
  QLabel* symbolCount_;
  QLabel* sector_;
  QPlainTextEdit* entry_;
  QPlainTextEdit* exit_;
  QPushButton* pause_;
  QPushButton* results_;
  QTreeWidget* queue_;
  QTreeWidget* log_;
  QPushButton* help_;
  std::shared_ptr<void> hooks_;     // the installed ProcessorWindowHooks
  std::shared_ptr<void> observer_;  // the installed ProcessorStatusObserver
};

// Shows the Processor window in the MDI area, creating it when there is none. Returns 0.
int ShowProcessorWindow(QMdiArea* mdi);

}  // namespace mv
