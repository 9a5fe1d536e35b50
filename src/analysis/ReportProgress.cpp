/*
 * Checks the pause and stop flags once per day-loop step. It blocks while paused and puts each
 * state change on the Processor's status line.
 */
#include "analysis/ReportProgress.h"

#include "core/JobControl.h"

namespace mv {

bool DayLoopStopRequested() {
  if (ProcessorPaused.load()) {
    ReportProcessorProgress(PROGRESS_STATUS_LINE, "Paused.", 0);
    WaitWhileProcessorPaused();
    ReportProcessorProgress(PROGRESS_STATUS_LINE, "Processing.", 0);
  }
  if (!JobStopRequested.load()) return false;
  ReportProcessorProgress(PROGRESS_STATUS_LINE, "Stopping...", 0);
  return true;
}

}  // namespace mv
