// What a price import worker asks of the job it runs in: progress reports, the Processor's
// pause and the user's stop. The worker sees nothing else of the job controller, so the same
// worker runs under the controller and under a test that drives pause and stop itself.
#pragma once

#include <cstdint>
#include <string>

namespace mv {

class ImportJobContext {
 public:
  virtual ~ImportJobContext() = default;
  // One progress report (the kinds of core/JobControl.h).
  virtual void Progress(int kind, const std::string& text, int32_t number) = 0;
  // True once the job is to end.
  virtual bool StopRequested() = 0;
  // True while the Processor is paused.
  virtual bool Paused() = 0;
  // One wait of a pause (250 ms under the controller).
  virtual void PauseStep() = 0;
};

// The context of a job that the controller runs: ReportProcessorProgress, JobStopRequested,
// ProcessorPaused and a 250 ms sleep.
class ProcessorJobContext : public ImportJobContext {
 public:
  void Progress(int kind, const std::string& text, int32_t number) override;
  bool StopRequested() override;
  bool Paused() override;
  void PauseStep() override;
};

// Waits while the context is paused, reporting "Paused." first and "Processing." once the
// pause ends without a stop. Returns true when a stop was requested (before or during it).
bool WaitOutPause(ImportJobContext& context);

}  // namespace mv
