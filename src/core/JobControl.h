// The contract between the job controller, the job threads and the Processor window: the
// program-wide flags with which the controller and the user ask a job to stop, pause, hold or
// terminate and with which the job reports its outcome; the job's completion event; and the
// store of progress values that ReportProcessorProgress fills and the Processor window shows.
// The controller owns them; job loops anywhere in the program read them.
//
// The flags are atomics, so a job loop may test JobStopRequested and ProcessorPaused on every
// bar without a lock. Texts are guarded by their own locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/Event.h"
#include "core/LinkList.h"

namespace mv {

// --- Control flags (0 or 1) ---------------------------------------------------------------

// The running job is to end as soon as it can.
extern std::atomic<int32_t> JobStopRequested;
// The controller takes no new job; job loops wait in 250 ms steps (see WaitWhileProcessorPaused).
extern std::atomic<int32_t> ProcessorPaused;
// The controller is stopping; ReportProcessorProgress ignores every call meanwhile.
extern std::atomic<int32_t> ControllerShuttingDown;
// A job that ends because of a stop is to be put on hold.
extern std::atomic<int32_t> HoldRequested;
// A job that ends because of a stop is to be dropped; a job that honours it counts a stop as done.
extern std::atomic<int32_t> TerminateRequested;
// The job failed; JobErrorText says why. Failure wins over JobSucceeded.
extern std::atomic<int32_t> JobFailed;
// The job completed its work.
extern std::atomic<int32_t> JobSucceeded;
// Set by the controller around each job.
extern std::atomic<int32_t> JobRunning;
// Set while a strategy run (job type 1) runs.
extern std::atomic<int32_t> StrategyJobActive;
// The job type the controller is running, 0 when none.
extern std::atomic<int32_t> CurrentJobType;
// The names that the sector index code knows JobSucceeded and CurrentJobType by.
inline std::atomic<int32_t>& JobCompleted = JobSucceeded;
inline std::atomic<int32_t>& RunningJobType = CurrentJobType;
// The OneClick setup whose run is the running job, 0 when none.
extern std::atomic<int32_t> RunningOneClickIdent;
// The combination whose Detailed Analysis is the running job, 0 when none.
extern std::atomic<int32_t> AnalysisCombinationIdent;

// A text shared between threads, cut to a maximum number of bytes (never inside a UTF-8
// sequence).
class SharedJobText {
 public:
  explicit SharedJobText(size_t maxBytes) : maxBytes_(maxBytes) {}
  void Set(std::string_view text);
  std::string Get() const;
  void Clear();
  bool Empty() const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
  size_t maxBytes_;
};

// Why the job failed, up to 259 bytes.
extern SharedJobText JobErrorText;
// What went wrong in a job that still did its work (a signal run whose e-mail or web page
// failed), up to 1,003 bytes: the controller's closing line then reads "completed with errors",
// not plain success. Empty when nothing did.
extern SharedJobText JobWarningText;
// The queue key of the running job, empty when none.
extern SharedJobText CurrentJobKey;

// The parsed request of the running job (a record of core/JobRequests.h chosen by the job type),
// or null for job types without one. Set by the controller before the job thread starts; a run
// may swap in a nested request and restore it.
extern std::atomic<void*> CurrentJobRequest;

// Milliseconds the running strategy run has run, paused time left out; read and written only
// under RunElapsedLock.
extern std::mutex RunElapsedLock;
extern int64_t RunElapsedMs;

// The running job sets it as its last act, exactly once on every path. The controller resets it
// before each job.
extern Event JobDoneEvent;

// Sets JobErrorText and JobFailed.
void FailJob(std::string_view text);
// Clears what a job's stop and outcome leave behind: JobStopRequested, JobSucceeded,
// HoldRequested, TerminateRequested, JobFailed, JobErrorText and JobWarningText. The controller does so before
// each job, so a Hold or Terminate pressed while no job runs has no effect on the next one.
void ResetJobFlags();

// Waits in 250 ms steps while the Processor is paused; returns non-zero when a stop was
// requested meanwhile (or before).
int WaitWhileProcessorPaused();

// --- Job types and queue keys -------------------------------------------------------------

// Job types that other subsystems test for.
constexpr int32_t JOB_IMPORT_PRICES = 4;
constexpr int32_t JOB_IMPORT_SECTORS = 5;
constexpr int32_t JOB_REBUILD_INDEXES = 6;

// The key of a queued job ("%09d%09d%09d": priority, ident, job type); keys sort lowest first.
std::string MakeJobQueueKey(int32_t priority, int32_t ident, int32_t jobType);
// The keys of the queued jobs that are not on hold, lowest first; the running job keeps its key
// until the controller is done with it. Readers walk it under the list's own lock.
LinkList& JobQueueKeys();

// --- Progress ---------------------------------------------------------------------------

// Progress kinds.
constexpr int PROGRESS_STATUS_AREA = 1;      // the status text at the top of the Processor
constexpr int PROGRESS_RANGE = 2;
constexpr int PROGRESS_POSITION = 3;
constexpr int PROGRESS_STATUS_LINE = 4;
constexpr int PROGRESS_COUNTER = 5;          // runs
constexpr int PROGRESS_DETAIL1 = 6;          // symbol count text
constexpr int PROGRESS_DETAIL2 = 7;          // sector text
constexpr int PROGRESS_ENTRY_TEXT = 8;
constexpr int PROGRESS_EXIT_TEXT = 9;
constexpr int PROGRESS_TOTAL = 10;           // stores nothing
constexpr int PROGRESS_PERCENT = 11;         // utilization
constexpr int PROGRESS_EVALUATION_PERIOD = 12;
constexpr int PROGRESS_MINUTES_LEFT = 13;

constexpr const char* kProcessorIdleText = "Processor is Idle";

// The last texts and numbers reported, kept whether or not the Processor window is open. Texts
// are cut to 149 bytes, the entry and exit texts to 4,096.
struct ProcessorProgressState {
  std::string statusText = kProcessorIdleText;  // kind 1
  int32_t range = 0;                            // kind 2
  int32_t position = 0;                         // kind 3
  std::string statusLine;                       // kind 4
  int32_t runs = 0;                             // kind 5
  std::string detail1;                          // kind 6: the symbol count text
  std::string detail2;                          // kind 7: the sector text
  std::string entryText;                        // kind 8
  std::string exitText;                         // kind 9
  int32_t utilization = 0;                      // kind 11
  std::string utilizationText;                  // kind 11, shown after the percent
  std::string evaluationPeriod;                 // kind 12
  int32_t minutesLeft = 0;                      // kind 13
};

// Reports progress of the running job from any thread; always returns 0. `text` may be null.
// Does nothing while ControllerShuttingDown is set; unknown kinds and kind 10 store nothing.
int ReportProcessorProgress(int kind, const char* text, int32_t number);
// A copy of the kept progress values.
ProcessorProgressState GetProcessorProgress();
// Returns the store to its idle values and tells the observer.
int ResetProcessorStatus();
// Tells the observer that the store is to be shown again (when the Processor window opens).
int RefreshProcessorStatus();

// Told of every report, on the reporting thread (tests use it to see each call). Empty to
// unregister.
using ProgressListener = std::function<void(int kind, const std::string& text, int32_t number)>;
void SetProgressListener(ProgressListener listener);

// The Processor window's view of the store. Reports are coalesced: after one notice no other
// follows until the window has taken the values with TakeProcessorStatus, however many reports
// arrive meanwhile. ProcessorStatusChanged runs on the reporting thread and must not block (a
// window posts itself a repaint).
class ProcessorStatusObserver {
 public:
  virtual ~ProcessorStatusObserver() = default;
  virtual void ProcessorStatusChanged() = 0;
};
// Installs the observer (null when the window closes).
void SetProcessorStatusObserver(std::shared_ptr<ProcessorStatusObserver> observer);
// Clears the pending notice and gives the current values.
ProcessorProgressState TakeProcessorStatus();

}  // namespace mv
