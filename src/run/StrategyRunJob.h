// The job body of a queued type-1 job that is not a Multi-System run.
#pragma once

namespace mv {

// Runs the search of the request CurrentJobRequest points at (a StrategyJobRequest) once, sets
// JobSucceeded when the search completed, and sets JobDoneEvent on every path. Registered
// under the name "RunStrategyJob" at program start.
void RunStrategyJob();

}  // namespace mv
