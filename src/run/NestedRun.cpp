#include "run/NestedRun.h"

#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "run/MultiSystemRun.h"
#include "run/SearchRun.h"

namespace mv {

NestedRunState::NestedRunState(bool shareStore)
    : shareStore_(shareStore),
      request_(CurrentJobRequest.load()),
      settings_(RunTradeSettings),
      title_(GetProcessorProgress().statusText) {
  if (!shareStore_) RunDayTradeStore.Swap(parked_);
}

NestedRunState::~NestedRunState() {
  try {
    Restore();
  } catch (...) {
    // Restore moves and copies plain data; only the title report can allocate. The state is back
    // whatever that report did.
  }
}

void NestedRunState::Restore() {
  if (restored_) return;
  restored_ = true;
  RunTradeSettings = settings_;
  JobCompleted = 0;
  CurrentJobRequest = request_;
  if (!shareStore_) {
    // A nested run empties the store at its end; one that was cut short may not have.
    RunDayTradeStore.Clear();
    RunDayTradeStore.Swap(parked_);
  }
  if (GetProcessorProgress().statusText != title_) ReportProcessorProgress(PROGRESS_STATUS_AREA, title_.c_str(), 0);
}

int RunNested(SearchRequest& request) {
  NestedRunState state(false);
  request.NoCompletion = 1;
  CurrentJobRequest = &request.Job;
  return RunSearch(request);
}

int RunNested(MultiSystemJob& job) {
  NestedRunState state(job.KeepTradeStore != 0);
  job.Nested = 1;
  CurrentJobRequest = &job.Job;
  return RunMultiSystem(job);
}

void ReportCurrentPriceSource() {
  if (CurrentJobType != 1) return;
  const auto* request = static_cast<const StrategyJobRequest*>(CurrentJobRequest.load());
  if (!request) return;
  ReportProcessorProgress(PROGRESS_PERCENT, request->lastField == 1 ? "from RAM" : "from Drive", request->utilization);
}

}  // namespace mv
