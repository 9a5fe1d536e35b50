/*
 * Runs a Detailed Analysis nested inside another job, parking the shared run state first and
 * handing it back to the caller afterwards.
 */
#include "analysis/NestedAnalysis.h"

#include "core/JobControl.h"
#include "run/NestedRun.h"

namespace mv {

int RunDetailedAnalysisNested(DetailedAnalysisRequest& request) {
  NestedRunState state(false);
  request.Nested = 1;
  CurrentJobRequest = &request;
  const int answer = RunDetailedAnalysisRequest(request);
  // The parked state holds the caller's job title, so it is shown again before the state is
  // restored.
  ReportProcessorProgress(PROGRESS_STATUS_AREA, state.Title().c_str(), 0);
  ReportProcessorProgress(PROGRESS_STATUS_LINE, "Processing.", 0);
  state.Restore();
  ReportCurrentPriceSource();
  return answer;
}

}  // namespace mv
