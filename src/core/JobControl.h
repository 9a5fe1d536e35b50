// The flags and the progress call through which long jobs talk to the job controller and its
// Processor window. The controller owns them; job loops anywhere in the program read them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/LinkList.h"

namespace mv {

// Non-zero while a stop of the running job has been requested.
extern std::atomic<int32_t> JobStopRequested;
// While set, job loops wait in 250 ms steps (see WaitWhileProcessorPaused).
extern std::atomic<int32_t> ProcessorPaused;
// A job body clears it when it starts and sets it when its work is done.
extern std::atomic<int32_t> JobCompleted;
// The job type the controller is running, 0 when none.
extern std::atomic<int32_t> RunningJobType;

// Job types that other subsystems test for.
constexpr int32_t JOB_IMPORT_PRICES = 4;
constexpr int32_t JOB_IMPORT_SECTORS = 5;
constexpr int32_t JOB_REBUILD_INDEXES = 6;

// Progress kinds.
constexpr int PROGRESS_STATUS_AREA = 1;
constexpr int PROGRESS_RANGE = 2;
constexpr int PROGRESS_POSITION = 3;
constexpr int PROGRESS_STATUS_LINE = 4;
constexpr int PROGRESS_COUNTER = 5;
constexpr int PROGRESS_DETAIL1 = 6;
constexpr int PROGRESS_DETAIL2 = 7;
constexpr int PROGRESS_PERCENT = 11;

// The last texts and numbers reported, kept whether or not the Processor window is open.
struct ProcessorProgressState {
  std::string statusLine;  // kind 4
  std::string detail1;     // kind 6
  std::string detail2;     // kind 7
  int32_t range = 0;       // kind 2
  int32_t position = 0;    // kind 3
};

// Reports progress of the running job; always returns 0. `text` may be null.
int ReportProcessorProgress(int kind, const char* text, int32_t number);
// A copy of the kept progress values.
ProcessorProgressState GetProcessorProgress();
// The Processor window registers here to be told of every report (empty to unregister).
using ProgressListener = std::function<void(int kind, const std::string& text, int32_t number)>;
void SetProgressListener(ProgressListener listener);

// Waits in 250 ms steps while the Processor is paused; returns non-zero when a stop was
// requested meanwhile (or before).
int WaitWhileProcessorPaused();

// The key of a queued job ("%09d%09d%09d": priority, ident, job type); keys sort lowest first.
std::string MakeJobQueueKey(int32_t priority, int32_t ident, int32_t jobType);
// The keys of the queued jobs, lowest first, the running job's key first. Readers walk it under
// the list's own lock.
LinkList& JobQueueKeys();

}  // namespace mv
