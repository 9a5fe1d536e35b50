// The bodies that carry out queued jobs, found by name. The job controller's own bodies
// (command line, Processor Sleep, Rebuild Indexes, dial-up) are there from the start; the
// subsystems above it register theirs at program start ("RunStrategyJob", "BackupThread", ...).
// A job whose body is not registered does not run: the controller logs that it is not
// available and puts the job on hold, so it can be released once the body is there.
//
// A body runs on the job's own thread. It reads its request through CurrentJobRequest, reports
// through ReportProcessorProgress, ends promptly once JobStopRequested is set, sets
// JobSucceeded, or JobFailed with JobErrorText, and sets JobDoneEvent as its last act (the
// controller sets it for a body that returns without doing so).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace mv {

using JobBody = std::function<void()>;

// Installs the body of that name (an empty body removes it); gives the previous one.
JobBody RegisterJobBody(const std::string& name, JobBody body);
// The body of that name, or an empty one.
JobBody FindJobBody(const std::string& name);

// The name of the body that runs a job of this type with this parsed request (the setup kind
// chooses between the strategy and the Multi-System run, the source among the imports). Empty
// for an unknown type or source; `reason` then says why.
std::string JobBodyName(int32_t type, const void* request, std::string* reason);

}  // namespace mv
