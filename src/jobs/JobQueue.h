// The job queue: one record per queued job in table que of the current Results Database, and
// the sorted list of the keys of the jobs that wait to run (JobQueueKeys, core/JobControl.h).
// The queue functions add a job; the controller takes the job whose key sorts first. The queue
// survives a restart because it lives in the table; the key list is rebuilt from it whenever
// the controller starts.
//
// Locks: the database lock is taken and released before the key list's lock is entered; the
// two are never held together.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Event.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "core/MessageBox.h"
#include "db/ResultsRecords.h"

namespace mv {

// Job types (4, 5 and 6 are in core/JobControl.h).
constexpr int32_t JOB_STRATEGY = 1;
constexpr int32_t JOB_DETAILED_ANALYSIS = 2;
constexpr int32_t JOB_SIGNALS = 3;
constexpr int32_t JOB_COMMANDLINE = 7;
constexpr int32_t JOB_PROCESSOR_SLEEP = 8;
constexpr int32_t JOB_DIALUP_CONNECT = 9;
constexpr int32_t JOB_DIALUP_DISCONNECT = 10;
constexpr int32_t JOB_IMPORT_FUNDAMENTALS = 11;
constexpr int32_t JOB_BACKUP = 12;
constexpr int32_t JOB_SCREENER = 14;

// Event flags of the Processor's events and of its errors.
constexpr int32_t EVENT_PROCESSOR = 32;
constexpr int32_t EVENT_PROCESSOR_ERROR = 34;

// Identity counter of the system database that numbers the queued jobs.
constexpr int32_t COUNTER_QUEUED_JOBS = 50;

// Priorities run from 0 (first) to the largest that the key's nine digits hold.
constexpr int32_t MAX_JOB_PRIORITY = 999999999;

// Every long task wakes the controller through this event when it is queued; the controller
// resets it only when it finds the key list empty.
extern Event ControllerWakeEvent;

// The queue functions. Each builds the job's record, stores it in table que, inserts its key
// and wakes the controller; 0 when queued. 1 when it was not: a text field held a tab or a
// line break, the priority was out of range (both logged as error events), or the record could
// not be stored (reported by the database layer to `owner`, or logged when it is null); no key
// is then added.
[[nodiscard]] int QueueStrategyJob(WindowHandle owner, const StrategyJobRequest& request);
[[nodiscard]] int QueueDetailedAnalysisJob(WindowHandle owner, const AnalysisJobRequest& request);
[[nodiscard]] int QueueSignalsJob(WindowHandle owner, const SignalsJobRequest& request,
                                  std::string_view signalName);
[[nodiscard]] int QueueImportPricesJob(WindowHandle owner, const ImportPricesJobRequest& request);
[[nodiscard]] int QueueImportSectorsJob(WindowHandle owner, const ImportSectorsJobRequest& request);
[[nodiscard]] int QueueRebuildIndexesJob(WindowHandle owner);
[[nodiscard]] int QueueCommandlineJob(WindowHandle owner, const CommandlineJobRequest& request);
[[nodiscard]] int QueueProcessorSleepJob(WindowHandle owner, const SleepJobRequest& request);
[[nodiscard]] int QueueDialupConnectJob(WindowHandle owner);
[[nodiscard]] int QueueDialupDisconnectJob(WindowHandle owner);
[[nodiscard]] int QueueImportFundamentalsJob(WindowHandle owner, const ImportFundamentalsJobRequest& request);
[[nodiscard]] int QueueBackupJob(WindowHandle owner, const BackupJobRequest& request);
[[nodiscard]] int QueueScreenerJob(WindowHandle owner, const ScreenerJobRequest& request,
                                   std::string_view screenerName);

// The priority a strategy run is queued with: the request's, or when that is 0, 45 for a
// request whose last field is non-zero and 50 otherwise.
int32_t StrategyJobPriority(const StrategyJobRequest& request);

// Priority, ident and type of a queue key; 1 when the text is not 27 digits.
struct JobKeyParts {
  int32_t priority = 0;
  int32_t ident = 0;
  int32_t type = 0;
};
int ParseJobQueueKey(std::string_view key, JobKeyParts& parts);

// Key list operations, each under the list's lock. Insert refuses a second key of the same
// priority and ident (and still gives 0); Remove compares priority and ident.
int InsertJobQueueKey(const std::string& key);
int RemoveJobQueueKey(const std::string& key);
// The first key, or empty.
std::string FirstJobQueueKey();
// Every key, first first.
std::vector<std::string> ListJobQueueKeys();
void ClearJobQueueKeys();

// Reads the record of the job with this priority and ident (tag key); 0 when found.
int ReadQueueJob(int32_t priority, int32_t ident, QueueJob& job);

// Fills JobQueueKeys with the keys of the records not on hold, in key order; sets the wake
// event when there is any. Gives the number of keys added.
int LoadQueueKeys();

// A job of table que with its key.
struct QueueRow {
  QueueJob job;
  std::string key;
};
// Every record in key order except the running job's (held jobs too): the rows the Processor
// window lists when it opens.
std::vector<QueueRow> ListQueueRecords();

}  // namespace mv
