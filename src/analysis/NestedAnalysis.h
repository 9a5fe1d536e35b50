// The Detailed Analysis run as a nested run inside another job (the OneClick system upkeep).
#pragma once

#include "analysis/DetailedAnalysisRun.h"

namespace mv {

// Parks the shared run state (run/NestedRun.h), runs the analysis with Nested set as the current
// request, then shows the caller's job title again and "Processing.", gives the state back and
// reports the restored request's price source. The result of RunDetailedAnalysisRequest.
int RunDetailedAnalysisNested(DetailedAnalysisRequest& request);

}  // namespace mv
