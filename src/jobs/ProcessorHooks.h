// What the job queue and the controller tell the windows above them. The Processor window and
// the application shell install their implementations; until then nothing is told. Every call
// may come from any thread and must not block: an implementation queues the change to the GUI
// thread and returns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "db/ResultsRecords.h"

namespace mv {

// The Processor window while it is open.
class ProcessorWindowHooks {
 public:
  virtual ~ProcessorWindowHooks() = default;
  // A job is queued, held, released or requeued: show its row at the key's position.
  virtual void QueueRowAdded(const QueueJob& job, const std::string& key) = 0;
  // The job with this key starts running: its row goes.
  virtual void QueueRowRemoved(const std::string& key) = 0;
  // A strategy run started (true) or ended (false): the Results button follows.
  virtual void ResultsButtonEnabled(bool enabled) = 0;
  // The Processor was paused or resumed.
  virtual void PauseStateChanged(bool paused) = 0;
  // The controller stops: the window closes.
  virtual void CloseWindow() = 0;
};

// The application shell.
class ControllerShellHooks {
 public:
  virtual ~ControllerShellHooks() = default;
  // The main window's background shows whether the Processor is paused.
  virtual void WakeBackgroundPainter() = 0;
  // A signal run that asked for it has completed: open the Daily Signals Listing.
  virtual void OpenDailySignals(int32_t signalIdent, int32_t signalsDate) = 0;
  // A Detailed Analysis job has ended: the walk-through's analysis lesson goes on in the
  // Results Listing.
  virtual void AnalysisJobEnded() {}
};

// Opens the Results Listing of the running run, or brings forward the one that is open: the
// Processor's Results button. Installed by the Results Listing; until one is installed the
// button stays disabled.
using RunResultsOpener = std::function<void()>;
void SetRunResultsOpener(RunResultsOpener opener);
RunResultsOpener GetRunResultsOpener();

// Null when the Processor window is closed.
void SetProcessorWindowHooks(std::shared_ptr<ProcessorWindowHooks> hooks);
std::shared_ptr<ProcessorWindowHooks> GetProcessorWindowHooks();
void SetControllerShellHooks(std::shared_ptr<ControllerShellHooks> hooks);
std::shared_ptr<ControllerShellHooks> GetControllerShellHooks();

}  // namespace mv
