/*
 * Runs the search of the current queued strategy job and marks the job succeeded only when that
 * search reached its end without failing; JobDoneEvent is set on every path.
 */
#include "run/StrategyRunJob.h"

#include "core/Event.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "run/SearchRun.h"
#include "run/TradeSettings.h"

namespace mv {

void RunStrategyJob() {
  RunTradeSettings = CurrentTradeSettings;
  auto* job = static_cast<const StrategyJobRequest*>(CurrentJobRequest.load());
  if (job) {
    // Lives only for this call; the search sets it when the run ends.
    Event completion;
    SearchRequest request = SearchRequestFromJob(*job);
    request.Completion = &completion;
    // A failed search sets JobFailed and JobErrorText, which the controller reports.
    (void)RunSearch(request);
    // A stopped run also returns 0 but leaves Completed unset, so it is not counted as succeeded.
    if (request.Completed && !JobFailed) JobSucceeded = 1;
  } else {
    FailJob("No strategy run request.");
  }
  JobDoneEvent.Set();
}

}  // namespace mv
