/*
 * Stores queued jobs as records in table que of ResultsDb and keeps the sorted in-memory key list
 * that the controller reads. Each Queue function fixes its job's name and priority, either a
 * constant per type or taken from the request, then passes them to AddQueueJob. AddQueueJob checks
 * the job, numbers it, stores the record, inserts its key, tells the Processor window and wakes
 * the controller. The key-list functions wrap the LinkList calls around fixed 28-byte blocks.
 * LoadQueueKeys and ListQueueRecords rebuild the list and the window rows from the table.
 */
#include "jobs/JobQueue.h"

#include <cstring>

#include "core/EventSink.h"
#include "core/Strings.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "jobs/JobRequestText.h"
#include "jobs/ProcessorHooks.h"

namespace mv {

Event ControllerWakeEvent;

namespace {

// A key is 27 digits: nine of priority, nine of ident, nine of type. Comparing the first 18 orders
// and matches keys by priority and ident only. A block of 28 holds the 27 digits plus the
// terminator.
constexpr int32_t kKeyCompareLength = 18;
constexpr int32_t kKeyBlockSize = 28;

// Relies on CutUtf8 returning at most N-1 bytes, so the terminator always fits and longer texts
// are cut rather than overrunning the field.
template <size_t N>
void CopyText(char (&to)[N], std::string_view from) {
  std::string_view cut = CutUtf8(from, N - 1);
  std::memcpy(to, cut.data(), cut.size());
  to[cut.size()] = '\0';
}

// The common steps of every queue function, from the record's fields on.
int AddQueueJob(WindowHandle owner, int32_t priority, int32_t type, std::string_view name, std::string_view params,
                bool textsHoldSeparator) {
  // Callers check only their request's texts, so the job name is checked here.
  if (textsHoldSeparator || name.find_first_of("\t\r\n") != std::string_view::npos) {
    LogEvent(EVENT_PROCESSOR_ERROR,
             "Job not queued: " + std::string(name) + ". A text of its settings holds a tab or a line break.");
    return 1;
  }
  // The limit keeps a priority within the key's nine digits. For example, 1000000000 would need
  // ten digits and shift the ident.
  if (priority < 0 || priority > MAX_JOB_PRIORITY) {
    LogEvent(EVENT_PROCESSOR_ERROR, "Job not queued: " + std::string(name) + ". Its priority " +
                                        std::to_string(priority) + " is out of range.");
    return 1;
  }
  QueueJob job{};
  job.priority = priority;
  // The ident is drawn only after both checks pass, so a refused job takes no number. A record
  // that then fails to store has still used one.
  job.ident = NextIdent(owner, COUNTER_QUEUED_JOBS, &SystemDb);
  job.type = type;
  job.hold = 0;
  CopyText(job.name, name);
  CopyText(job.string, params);
  {
    LockedLocalHandle que(&ResultsDb);
    std::string error;
    // A job that was not stored must not run from a key of its own: the caller hears of it.
    if (cbinsert(owner, que.get(), &job, owner ? nullptr : &error) != 0) return 1;
  }
  // The key is built from the stored record's values, so it matches what LoadQueueKeys would
  // rebuild from the table.
  std::string key = MakeJobQueueKey(job.priority, job.ident, job.type);
  InsertJobQueueKey(key);
  if (auto window = GetProcessorWindowHooks()) window->QueueRowAdded(job, key);
  // Set after the key is in the list, so a woken controller finds it.
  ControllerWakeEvent.Set();
  return 0;
}

}  // namespace

int32_t StrategyJobPriority(const StrategyJobRequest& request) {
  if (request.priority != 0) return request.priority;
  return request.lastField != 0 ? 45 : 50;
}

int QueueStrategyJob(WindowHandle owner, const StrategyJobRequest& request) {
  // The name is cut to 100 bytes here, and CopyText then cuts it again to the size of the record
  // field.
  return AddQueueJob(owner, StrategyJobPriority(request), JOB_STRATEGY, CutUtf8(request.name, 100),
                     FormatJobParams(request), HasFieldSeparator(request));
}

int QueueDetailedAnalysisJob(WindowHandle owner, const AnalysisJobRequest& request) {
  std::string name = "Combination " + std::to_string(request.combinationIdent) + " Detailed Analysis";
  return AddQueueJob(owner, 45, JOB_DETAILED_ANALYSIS, name, FormatJobParams(request), false);
}

int QueueSignalsJob(WindowHandle owner, const SignalsJobRequest& request, std::string_view signalName) {
  return AddQueueJob(owner, 35, JOB_SIGNALS, "Signals: " + std::string(signalName), FormatJobParams(request), false);
}

int QueueImportPricesJob(WindowHandle owner, const ImportPricesJobRequest& request) {
  return AddQueueJob(owner, 20, JOB_IMPORT_PRICES, "Import Prices", FormatJobParams(request),
                     HasFieldSeparator(request));
}

int QueueImportSectorsJob(WindowHandle owner, const ImportSectorsJobRequest& request) {
  return AddQueueJob(owner, 25, JOB_IMPORT_SECTORS, "Import Sectors", FormatJobParams(request),
                     HasFieldSeparator(request));
}

int QueueRebuildIndexesJob(WindowHandle owner) {
  return AddQueueJob(owner, 30, JOB_REBUILD_INDEXES, "Rebuild Indexes", "", false);
}

int QueueCommandlineJob(WindowHandle owner, const CommandlineJobRequest& request) {
  return AddQueueJob(owner, request.priority, JOB_COMMANDLINE, "Commandline", FormatJobParams(request),
                     HasFieldSeparator(request));
}

int QueueProcessorSleepJob(WindowHandle owner, const SleepJobRequest& request) {
  return AddQueueJob(owner, request.priority, JOB_PROCESSOR_SLEEP, "Processor Sleep", FormatJobParams(request), false);
}

int QueueDialupConnectJob(WindowHandle owner) {
  return AddQueueJob(owner, 10, JOB_DIALUP_CONNECT, "Dial-up Connect", "", false);
}

int QueueDialupDisconnectJob(WindowHandle owner) {
  return AddQueueJob(owner, 40, JOB_DIALUP_DISCONNECT, "Dial-up Disconnect", "", false);
}

int QueueImportFundamentalsJob(WindowHandle owner, const ImportFundamentalsJobRequest& request) {
  return AddQueueJob(owner, 25, JOB_IMPORT_FUNDAMENTALS, "Import Fundamentals", FormatJobParams(request),
                     HasFieldSeparator(request));
}

int QueueBackupJob(WindowHandle owner, const BackupJobRequest& request) {
  return AddQueueJob(owner, 10, JOB_BACKUP, "Backup", FormatJobParams(request), HasFieldSeparator(request));
}

int QueueScreenerJob(WindowHandle owner, const ScreenerJobRequest& request, std::string_view screenerName) {
  return AddQueueJob(owner, 27, JOB_SCREENER, "Screener: " + std::string(screenerName), FormatJobParams(request),
                     HasFieldSeparator(request));
}

// Parts are reset first, so a refused key leaves zeros. For example, "000000020000000123000000004"
// gives priority 20, ident 123, type 4. Nine digits never exceed int32.
int ParseJobQueueKey(std::string_view key, JobKeyParts& parts) {
  parts = JobKeyParts{};
  if (key.size() != 27) return 1;
  int32_t values[3] = {};
  for (int i = 0; i < 3; ++i) {
    for (char c : key.substr(static_cast<size_t>(i) * 9, 9)) {
      if (c < '0' || c > '9') return 1;
      values[i] = values[i] * 10 + (c - '0');
    }
  }
  parts = {values[0], values[1], values[2]};
  return 0;
}

int InsertJobQueueKey(const std::string& key) {
  // The block is zero-filled, so the bytes after a short key are terminators.
  char block[kKeyBlockSize] = {};
  CopyText(block, key);
  return LinkListInsertSortedTagged(JobQueueKeys(), block, kKeyBlockSize, kKeyCompareLength, 1)
             ? 1
             : 0;
}

int RemoveJobQueueKey(const std::string& key) {
  char block[kKeyBlockSize] = {};
  CopyText(block, key);
  // Because only 18 bytes are compared, a key with any type removes the entry of the same priority
  // and ident.
  return LinkListRemoveTagged(JobQueueKeys(), block, kKeyCompareLength) ? 1 : 0;
}

std::string FirstJobQueueKey() {
  LinkList& keys = JobQueueKeys();
  // The first block is copied while the list is locked, so another thread cannot remove it during
  // the read.
  LinkListLock(keys);
  const char* first = static_cast<const char*>(LinkListFirst(keys));
  std::string key = first ? std::string(first, strnlen(first, kKeyBlockSize)) : std::string();
  LinkListUnlock(keys);
  return key;
}

std::vector<std::string> ListJobQueueKeys() {
  std::vector<std::string> out;
  LinkList& keys = JobQueueKeys();
  LinkListLock(keys);
  for (const char* p = static_cast<const char*>(LinkListFirst(keys)); p; p = static_cast<const char*>(LinkListNext(keys))) {
    out.emplace_back(p, strnlen(p, kKeyBlockSize));
  }
  LinkListUnlock(keys);
  return out;
}

void ClearJobQueueKeys() { LinkListClear(JobQueueKeys()); }

// Only priority and ident are set, as the search values for cbchain. With no owner, errors go into
// `error` and are dropped; only the 0 or 1 result reaches the caller.
int ReadQueueJob(int32_t priority, int32_t ident, QueueJob& job) {
  job = QueueJob{};
  job.priority = priority;
  job.ident = ident;
  LockedLocalHandle que(&ResultsDb);
  std::string error;
  return cbchain(nullptr, que.get(), &job, nullptr, 0, &error) == 0 ? 0 : 1;
}

namespace {

// Every record of table que in key order.
std::vector<QueueJob> ReadAllQueueJobs() {
  std::vector<QueueJob> jobs;
  LockedLocalHandle que(&ResultsDb);
  // With no que table the queue reads as empty rather than failing.
  if (!que.Has(TABLE_QUE)) return jobs;
  QueueJob job{};
  std::string error;
  // Tag "key" orders by priority, then ident, and leaves deleted records out.
  for (int rc = cbselectfirstsortkey(nullptr, que.get(), &job, 0, nullptr, 1, &error); rc == 0;
       rc = cbselectnextsortkey(nullptr, que.get(), &job, nullptr, 1, &error)) {
    jobs.push_back(job);
  }
  return jobs;
}

}  // namespace

// The list is not cleared first; keys already present are refused by InsertJobQueueKey. `added`
// counts every record not on hold, refused or not.
int LoadQueueKeys() {
  int added = 0;
  for (const QueueJob& job : ReadAllQueueJobs()) {
    if (job.hold != 0) continue;
    InsertJobQueueKey(MakeJobQueueKey(job.priority, job.ident, job.type));
    ++added;
  }
  // The wake event is set whenever the list holds a key, including ones inserted before this call.
  if (!ListJobQueueKeys().empty()) ControllerWakeEvent.Set();
  return added;
}

std::vector<QueueRow> ListQueueRecords() {
  std::vector<QueueRow> rows;
  std::string running = CurrentJobKey.Get();
  for (const QueueJob& job : ReadAllQueueJobs()) {
    std::string key = MakeJobQueueKey(job.priority, job.ident, job.type);
    // The running job is left out by comparing its full key, so a held job with the same priority
    // and ident but a different type would still be listed.
    if (key != running) rows.push_back({job, key});
  }
  return rows;
}

}  // namespace mv
