#include "jobs/Controller.h"

#include <thread>

#include "core/AppState.h"
#include "core/Clock.h"
#include "core/EventSink.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "core/StartThread.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "jobs/BuiltinJobs.h"
#include "jobs/JobBodies.h"
#include "jobs/JobQueue.h"
#include "jobs/JobRequestText.h"
#include "jobs/ProcessorHooks.h"

namespace mv {

TimedMutex ControllerStartLock;
std::atomic<int32_t> PauseOnError{0};

namespace {

constexpr const char* kPauseKey = "PauseProcessor";
constexpr int32_t kSettingPauseOnError = 113;
constexpr int kHoldField[] = {3, -1};

// Set by the controller thread as its last act.
Event g_doneEvent;
// Set by StopController so that the controller's own waits end at once.
Event g_stopSignal;
std::thread g_thread;
// Each start numbers its thread: a thread left running by a stop that timed out ends as soon as
// it sees that a newer one was started.
std::atomic<uint64_t> g_generation{0};

// The parsed request of the running job; CurrentJobRequest points at one of its members.
struct JobRequestStorage {
  StrategyJobRequest strategy;
  AnalysisJobRequest analysis;
  SignalsJobRequest signals;
  ImportPricesJobRequest prices;
  ImportSectorsJobRequest sectors;
  ImportFundamentalsJobRequest fundamentals;
  CommandlineJobRequest commandline;
  SleepJobRequest sleep;
  QueuedBackupRequest backup;
  ScreenerJobRequest screener;
};

// Parses the job's parameter text into its request record; null for types without one.
void* ParseRequest(const QueueJob& job, JobRequestStorage& storage) {
  std::string_view params = job.string;
  switch (job.type) {
    case JOB_STRATEGY: ParseStrategyJobParams(params, storage.strategy); return &storage.strategy;
    case JOB_DETAILED_ANALYSIS: ParseAnalysisJobParams(params, storage.analysis); return &storage.analysis;
    case JOB_SIGNALS: ParseSignalsJobParams(params, storage.signals); return &storage.signals;
    case JOB_IMPORT_PRICES: ParseImportPricesJobParams(params, storage.prices); return &storage.prices;
    case JOB_IMPORT_SECTORS: ParseImportSectorsJobParams(params, storage.sectors); return &storage.sectors;
    case JOB_IMPORT_FUNDAMENTALS: ParseImportFundamentalsParams(params, storage.fundamentals); return &storage.fundamentals;
    case JOB_COMMANDLINE: ParseCommandlineJobParams(params, storage.commandline); return &storage.commandline;
    case JOB_PROCESSOR_SLEEP: ParseSleepJobParams(params, storage.sleep); return &storage.sleep;
    case JOB_SCREENER: ParseScreenerJobParams(params, storage.screener); return &storage.screener;
    case JOB_BACKUP: {
      BackupJobRequest request;
      ParseBackupJobParams(params, request);
      storage.backup = QueuedBackupRequest{request.path, GetDataFolder(), 1, request.keepCount};
      return &storage.backup;
    }
    default: return nullptr;
  }
}

void WakeBackgroundPainter() {
  if (auto shell = GetControllerShellHooks()) shell->WakeBackgroundPainter();
}

// With "Pause Processor if error is encountered" on, an error pauses the Processor: as the
// Pause command does when the window is open, else quietly.
void PauseAfterError() {
  if (!PauseOnError.load()) return;
  if (GetProcessorWindowHooks()) {
    if (!ProcessorPaused.load()) ToggleProcessorPause();
  } else {
    ProcessorPaused = 1;
    WakeBackgroundPainter();
  }
}

void LogJobError(const std::string& name, const std::string& text) {
  LogEvent(EVENT_PROCESSOR_ERROR, "Error in processing for " + name + ": " + text);
}

// Puts the job on hold in its record; 0 when written, else 1 with the reason.
[[nodiscard]] int WriteHold(QueueJob& job, std::string* error) {
  job.hold = 1;
  LockedLocalHandle que(&ResultsDb);
  return cbupdate(nullptr, que.get(), &job, kHoldField, 0, error);
}

// Starts the body on its own thread and waits for its end, stopping it when a job of a smaller
// priority number reaches the head of the queue. False when no thread could be started.
bool RunBody(const JobBody& body, const std::string& key, int32_t type) {
  std::thread thread = StartThread([body] {
    body();
    JobDoneEvent.Set();
  });
  if (!thread.joinable()) return false;
  uint32_t lastTick = GetTickCount32();
  while (!JobDoneEvent.WaitFor(1000)) {
    if (type == JOB_STRATEGY) {
      std::lock_guard<std::mutex> lock(RunElapsedLock);
      uint32_t now = GetTickCount32();
      if (!ProcessorPaused.load()) RunElapsedMs += static_cast<uint32_t>(now - lastTick);
      lastTick = now;
    }
    std::string first = FirstJobQueueKey();
    if (first.size() >= 9 && first.compare(0, 9, key, 0, 9) < 0) {
      JobStopRequested = 1;
      JobDoneEvent.Wait();
      break;
    }
  }
  thread.join();
  return true;
}

enum class Outcome { Remove, Requeue };

// Decides what becomes of the job after its body ended and writes the events.
Outcome SettleJob(QueueJob& job, const std::string& key) {
  const std::string name = job.name;
  const bool succeeded = JobSucceeded.load() != 0;
  const bool failed = JobFailed.load() != 0;
  const bool hold = HoldRequested.load() != 0;
  const bool terminate = TerminateRequested.load() != 0;
  const std::string errorText = JobErrorText.Get();
  bool errorLogged = false;
  bool showRow = false;
  Outcome outcome = Outcome::Remove;
  {
    DatabaseLockGuard lock;
    if (!succeeded && hold) {
      std::string error;
      if (WriteHold(job, &error) != 0) LogJobError(name, "The job could not be put on hold: " + error);
      LogEvent(EVENT_PROCESSOR, "Processing stopped and item placed on hold: " + name);
      if (failed) {
        LogJobError(name, errorText);
        errorLogged = true;
      } else if (terminate) {
        LogEvent(EVENT_PROCESSOR, "Processing terminated for item: " + name);
      }
      showRow = true;
    } else if (!succeeded && !failed && !terminate) {
      LogEvent(EVENT_PROCESSOR, "Processing stopped and item requeued: " + name);
      showRow = true;
      outcome = Outcome::Requeue;
    } else {
      if (failed) {
        LogJobError(name, errorText);
        errorLogged = true;
      } else if (!succeeded) {
        LogEvent(EVENT_PROCESSOR, "Processing terminated for item: " + name);
      } else {
        // A job that did its work while part of it failed (a signal run whose mail did not go)
        // does not read as plain success.
        const std::string warning = JobWarningText.Get();
        if (warning.empty()) {
          LogEvent(EVENT_PROCESSOR, "Processing completed successfully for " + name);
        } else {
          LogEvent(EVENT_PROCESSOR_ERROR, "Processing completed with errors for " + name + ": " + warning);
        }
        const auto* signals = static_cast<const SignalsJobRequest*>(CurrentJobRequest.load());
        if (job.type == JOB_SIGNALS && signals && signals->showListing == 1) {
          if (auto shell = GetControllerShellHooks()) shell->OpenDailySignals(signals->signalIdent, signals->signalsDate);
        }
      }
      LockedLocalHandle que(&ResultsDb);
      std::string error;
      if (cbdelete(nullptr, que.get(), &job, 0, &error) != 0) {
        // Running the ended job again would repeat its work, for ever while the delete keeps
        // failing: it waits on hold for the user instead.
        LogJobError(name, "The ended job could not be removed from the queue and is placed on hold: " + error);
        errorLogged = true;
        // The failed delete is logged above; a hold that fails too leaves the row as the delete left it.
        (void)WriteHold(job, &error);
        showRow = true;
      }
    }
  }
  if (showRow) {
    if (auto window = GetProcessorWindowHooks()) window->QueueRowAdded(job, key);
    ControllerWakeEvent.Set();
  }
  if (errorLogged) PauseAfterError();
  return outcome;
}

void ControllerThread(uint64_t generation, Event* ready) {
  LoadQueueKeys();
  ready->Set();
  auto current = [generation] { return !ControllerShuttingDown.load() && g_generation.load() == generation; };
  while (current()) {
    if (StartupInProgress.load()) {
      g_stopSignal.WaitFor(1000);
      continue;
    }
    if (!ControllerWakeEvent.WaitFor(1000)) continue;
    while (ProcessorPaused.load() && current()) g_stopSignal.WaitFor(250);
    if (!current()) break;
    std::string key;
    {
      LinkList& keys = JobQueueKeys();
      LinkListLock(keys);
      key = FirstJobQueueKey();
      // Reset under the list's lock: a key inserted after this point sets the event again.
      if (key.empty()) ControllerWakeEvent.Reset();
      LinkListUnlock(keys);
    }
    if (key.empty()) continue;
    CurrentJobKey.Set(key);
    // Best effort: a key that cannot be written reads back as its default.
    (void)WriteProgramIniKey(kPauseKey, "Y");
    JobRunning = 1;
    if (RunQueuedJob(key) == 1) RemoveJobQueueKey(key);
    // "Y" stays while the Processor is paused (a job's error may have paused it).
    (void)WriteProgramIniKey(kPauseKey, ProcessorPaused.load() ? "Y" : "N");
    CurrentJobKey.Clear();
    ResetProcessorStatus();
    // Cleared last, so that a controller without a running job has settled everything.
    JobRunning = 0;
  }
  if (g_generation.load() == generation) {
    ClearJobQueueKeys();
    g_doneEvent.Set();
  }
}

}  // namespace

std::unique_lock<TimedMutex> LockControllerStart() {
  std::unique_lock<TimedMutex> lock(ControllerStartLock, std::defer_lock);
  if (!lock.try_lock_for(std::chrono::seconds(10))) {
    LogEvent(EVENT_PROCESSOR_ERROR, "The job controller's start lock was not free within 10 seconds.");
  }
  return lock;
}

int LoadProcessorStartState() {
  ProcessorPaused = ReadProgramIniKey(kPauseKey).starts_with('Y') ? 1 : 0;
  ResetProcessorStatus();
  int32_t on = 0;
  std::string text;
  GetSetting(&SystemDb, kSettingPauseOnError, 0, &on, nullptr, &text);
  PauseOnError = on != 0 || text == "1" || text == "Y" ? 1 : 0;
  return 0;
}

int StartController() {
  std::unique_lock<TimedMutex> lock = LockControllerStart();
  if (g_thread.joinable() && !g_doneEvent.IsSet()) return 0;
  if (g_thread.joinable()) g_thread.join();
  // A command that a queued job left running (the program ended or was killed during the job)
  // ends before that job can run again.
  for (const QueueRow& row : ListQueueRecords()) {
    if (row.job.type == JOB_COMMANDLINE) EndLeftCommandGroup(row.job.ident);
  }
  ControllerShuttingDown = 0;
  StrategyJobActive = 0;
  ResetProcessorStatus();
  ControllerWakeEvent.Reset();
  g_doneEvent.Reset();
  g_stopSignal.Reset();
  Event ready;
  uint64_t generation = ++g_generation;
  g_thread = StartThread(SourcePlace(), ControllerThread, generation, &ready);
  if (!g_thread.joinable()) {
    LogEvent(EVENT_PROCESSOR_ERROR, "The job controller could not be started.");
    return 1;
  }
  ready.Wait();
  return 0;
}

int StopController() {
  std::unique_lock<TimedMutex> lock = LockControllerStart();
  ControllerShuttingDown = 1;
  JobStopRequested = 1;
  ControllerWakeEvent.Set();
  g_stopSignal.Set();
  if (auto window = GetProcessorWindowHooks()) window->CloseWindow();
  if (!g_thread.joinable()) return 0;
  if (g_doneEvent.WaitFor(30000)) {
    g_thread.join();
  } else {
    // The running job ignores the stop. Its thread keeps to the program-wide events, which
    // live as long as the program, and ends without touching the key list of a later start.
    g_thread.detach();
  }
  return 0;
}

int RunQueuedJob(const std::string& key) {
  if (auto window = GetProcessorWindowHooks()) window->QueueRowRemoved(key);
  JobKeyParts parts;
  if (ParseJobQueueKey(key, parts) != 0) return 1;
  QueueJob job{};
  {
    DatabaseLockGuard lock;
    // A job deleted or held in the Processor after its key was taken is not run.
    if (ReadQueueJob(parts.priority, parts.ident, job) != 0 || job.hold != 0) return 1;
    ResetJobFlags();
  }
  // A stop that came after the key was taken had its flag cleared just now; the shut-down flag
  // is set before the stop flag, so it is seen here and the job stays queued for the next start.
  if (ControllerShuttingDown.load()) return 1;
  const std::string name = job.name;
  LogEvent(EVENT_PROCESSOR, "Processing initiated for: " + name);
  CurrentJobType = job.type;

  JobRequestStorage storage;
  void* request = ParseRequest(job, storage);
  std::string reason;
  std::string bodyName = JobBodyName(job.type, request, &reason);
  JobBody body = bodyName.empty() ? JobBody() : FindJobBody(bodyName);
  if (!bodyName.empty() && !body) {
    reason = "Job type " + std::to_string(job.type) + " cannot run: " + bodyName + " is not available in this program.";
  }
  if (job.type == JOB_STRATEGY) {
    std::lock_guard<std::mutex> lock(RunElapsedLock);
    RunElapsedMs = 0;
    if (storage.strategy.setupKind == 3) RunningOneClickIdent = storage.strategy.setupIdent;
  }
  if (job.type == JOB_DETAILED_ANALYSIS) AnalysisCombinationIdent = storage.analysis.combinationIdent;
  CurrentJobRequest = request;
  JobDoneEvent.Reset();

  if (body) {
    if (job.type == JOB_STRATEGY) {
      StrategyJobActive = 1;
      if (!ControllerShuttingDown.load()) {
        if (auto window = GetProcessorWindowHooks()) window->ResultsButtonEnabled(true);
      }
    }
    if (!RunBody(body, key, job.type)) reason = "The job's thread could not be started.";
  }
  if (!reason.empty()) {
    // Nothing ran: the job waits on hold until it can run.
    FailJob(reason);
    HoldRequested = 1;
  }

  if (job.type == JOB_STRATEGY) {
    StrategyJobActive = 0;
    if (!ControllerShuttingDown.load()) {
      if (auto window = GetProcessorWindowHooks()) window->ResultsButtonEnabled(false);
    }
    RunningOneClickIdent = 0;
  }
  if (job.type == JOB_DETAILED_ANALYSIS) {
    AnalysisCombinationIdent = 0;
    if (auto shell = GetControllerShellHooks()) shell->AnalysisJobEnded();
  }
  CurrentJobType = 0;
  Outcome outcome = SettleJob(job, key);
  CurrentJobRequest = nullptr;
  return outcome == Outcome::Requeue ? 0 : 1;
}

int ToggleProcessorPause() {
  bool paused = ProcessorPaused.load() == 0;
  ProcessorPaused = paused ? 1 : 0;
  LogEvent(EVENT_PROCESSOR, paused ? "Processor is Paused." : "Processor is Resumed.");
  // Best effort: a key that cannot be written reads back as its default.
  (void)WriteProgramIniKey(kPauseKey, paused ? "Y" : "N");
  if (auto window = GetProcessorWindowHooks()) window->PauseStateChanged(paused);
  WakeBackgroundPainter();
  return 0;
}

}  // namespace mv
