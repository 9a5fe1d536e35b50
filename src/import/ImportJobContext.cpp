/*
 * Connects the import context to the Processor's global flags. WaitOutPause polls the pause every
 * PauseStep and reports the status line at the start and end of a pause.
 */
#include "import/ImportJobContext.h"

#include "core/JobControl.h"
#include "core/Sleep.h"

namespace mv {

void ProcessorJobContext::Progress(int kind, const std::string& text, int32_t number) {
  // Empty text is sent as a null pointer, not as "".
  ReportProcessorProgress(kind, text.empty() ? nullptr : text.c_str(), number);
}

bool ProcessorJobContext::StopRequested() { return JobStopRequested.load() != 0; }

bool ProcessorJobContext::Paused() { return ProcessorPaused.load() != 0; }

void ProcessorJobContext::PauseStep() { SleepMs(250); }

bool WaitOutPause(ImportJobContext& context) {
  if (context.Paused() && !context.StopRequested()) {
    context.Progress(PROGRESS_STATUS_LINE, "Paused.", 0);
    while (context.Paused() && !context.StopRequested()) context.PauseStep();
    // "Processing." is skipped when the wait ended by a stop, since the job is ending.
    if (!context.StopRequested()) context.Progress(PROGRESS_STATUS_LINE, "Processing.", 0);
  }
  return context.StopRequested();
}

}  // namespace mv
