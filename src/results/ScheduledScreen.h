// The scheduled Screen Sector job (job type 14): the selection formula of a stored screener
// setup run over the setup's sector on one date, the securities that meet it saved as the
// members of a sector. It runs as a job body of the job controller, reads its request through
// CurrentJobRequest and reports through the Processor's progress values.
#pragma once

namespace mv {

inline constexpr const char* kScreenJobSetupMissing = "The scheduled Screener Setup could not be found: %s";
inline constexpr const char* kScreenJobAllSectors =
    "The scheduled Screener Setup '%s' is configured for [All Sectors]. A symbol-based Sector is required";
inline constexpr const char* kScreenJobSectorMissing = "The sector for this Screener Setup could not be found: %d";
inline constexpr const char* kScreenJobSectorInsertFailed = "Error adding new sector definition to table.";

// The job's body: sets JobSucceeded or fails the job with its text, and sets JobDoneEvent on
// every way out.
void ScheduledScreenThread();

// Registers ScheduledScreenThread as the body of job type 14.
void RegisterScheduledScreenJob();

}  // namespace mv
