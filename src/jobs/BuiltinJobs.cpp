#include "jobs/BuiltinJobs.h"

#include <cstdio>
#include <mutex>

#include "core/AppState.h"
#include "core/Clock.h"
#include "core/Dates.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "core/Sleep.h"
#include "core/Strings.h"
#include "core/ThreadPriority.h"
#include "core/TrackedAlloc.h"
#include "db/Settings.h"
#include "jobs/CommandProcess.h"
#include "jobs/DialUp.h"
#include "jobs/JobQueue.h"
#include "prices/SectorIndexes.h"

namespace mv {
namespace {

class NoDialupProvider final : public DialupProvider {
 public:
  bool IsEntryMissing(const std::string& name) override { return DialupEntryMissing(name); }
  int Dial(const std::string& name) override { return DialConnection(nullptr, name, DialupConnectionHandle); }
  void HangUp() override { DialupHangUp(DialupConnectionHandle); }
};

std::mutex g_dialupMutex;
// Serialises the ending of a left command group between the controller's start and a job.
std::mutex g_commandGroupMutex;
std::shared_ptr<DialupProvider> g_dialup;

std::string Format(const char* format, auto... args) {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

void Progress(int kind, const std::string& text) { ReportProcessorProgress(kind, text.c_str(), 0); }

bool StopOrClosing() { return JobStopRequested.load() || ProgramClosing.load(); }

// Waits `seconds` one second at a time; false when a stop or the program's end cut it short.
bool WaitSeconds(int64_t seconds) {
  for (int64_t i = 0; i < seconds; ++i) {
    if (StopOrClosing()) return false;
    SleepMs(1000);
  }
  return !StopOrClosing();
}

// The local time as seconds since the start of day 1 of the calendar.
int64_t AbsoluteSeconds(const LocalTime& t) {
  return int64_t{YmdToDayNumber(t.month, t.day, t.year)} * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

int32_t SecondsOfDay(const LocalTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

// The outcome of one run of a command.
enum class RunEnd { Exited, TimedOut, Stopped };

RunEnd RunOnce(pid_t pid, const CommandlineJobRequest& request, int32_t& exitCode) {
  int64_t seconds = 0;
  for (;;) {
    if (PollChildProcess(pid, &exitCode)) return RunEnd::Exited;
    if (StopOrClosing()) {
      ReapChildInBackground(pid);
      return RunEnd::Stopped;
    }
    SleepMs(1000);
    ++seconds;
    if (request.timeLimitOn && seconds / 60 >= request.timeLimitMinutes) {
      if (PollChildProcess(pid, &exitCode)) return RunEnd::Exited;
      TerminateChildProcessGroup(pid);
      exitCode = 999;
      return RunEnd::TimedOut;
    }
  }
}

std::string CommandGroupKey(int32_t ident) { return std::to_string(ident); }

// Keeps the group of the started command while it runs.
void KeepCommandGroup(int32_t ident, pid_t pid, const std::string& command) {
  const ProcessGroupMark mark = MarkProcessGroup(pid);
  if (mark.group != 0) {
    // Best effort: a key that cannot be written reads back as its default.
    (void)WriteProgramIniValue(kCommandGroupSection, CommandGroupKey(ident),
                               FormatProcessGroupMark(mark) + "\t" + command);
  }
}

// Best effort: a key that cannot be written reads back as its default.
void ForgetCommandGroup(int32_t ident) {
  (void)WriteProgramIniValue(kCommandGroupSection, CommandGroupKey(ident), "");
}

// The ident of the running job, 0 when none.
int32_t RunningJobIdent() {
  JobKeyParts parts;
  return ParseJobQueueKey(CurrentJobKey.Get(), parts) == 0 ? parts.ident : 0;
}

// A failed command ends the job as failed and done, so that the controller logs the error and
// deletes the job.
void FailCommand(const std::string& text) {
  FailJob(text);
  JobSucceeded = 1;
}

}  // namespace

void EndLeftCommandGroup(int32_t ident) {
  std::lock_guard<std::mutex> lock(g_commandGroupMutex);
  const std::string kept = ReadProgramIniValue(kCommandGroupSection, CommandGroupKey(ident));
  if (kept.empty()) return;
  // The mark's three fields, then the command line.
  size_t end = 0;
  for (int i = 0; i < 3 && end != std::string::npos; ++i) end = kept.find('\t', end + (i > 0 ? 1 : 0));
  ProcessGroupMark mark;
  const std::string command = end == std::string::npos ? "" : kept.substr(end + 1);
  if (ParseProcessGroupMark(std::string_view(kept).substr(0, end), mark) && EndMarkedProcessGroup(mark)) {
    LogEvent(EVENT_PROCESSOR, "Ended commandline left running by an earlier run of its job: " + command);
  }
  ForgetCommandGroup(ident);
}

void SetDialupProvider(std::shared_ptr<DialupProvider> provider) {
  std::lock_guard<std::mutex> lock(g_dialupMutex);
  g_dialup = std::move(provider);
}

std::shared_ptr<DialupProvider> GetDialupProvider() {
  std::lock_guard<std::mutex> lock(g_dialupMutex);
  if (!g_dialup) g_dialup = std::make_shared<NoDialupProvider>();
  return g_dialup;
}

void DialupConnectThread() {
  IdleThreadPriority idle;
  std::string name;
  GetSettingString(&SystemDb, SETTING_DIALUP_CONNECTION, 0, &name);
  TrimTrailingChar(name, ' ');
  std::shared_ptr<DialupProvider> dialup = GetDialupProvider();
  if (name.empty()) {
    FailJob("No Dial-up Connection has been configured in the Setups > System Settings menu.");
  } else {
    Progress(PROGRESS_STATUS_AREA, "Dial-up Connect to " + name);
    if (dialup->IsEntryMissing(name)) {
      FailJob(Format("Unable to locate the configured Dial-Up Connection %s.  Verify the Dial-Up Connection in the "
                     "Setups > System Settings menu.",
                     name.c_str()));
    } else {
      Progress(PROGRESS_STATUS_LINE, "Connecting...");
      for (;;) {
        if (dialup->Dial(name) == 0) {
          if (!JobStopRequested.load()) JobSucceeded = 1;
          break;
        }
        LogEvent(EVENT_INFO | EVENT_ERROR,
                 Format("Failed Dial-up Connection to %s.  Retrying in 60 seconds.", name.c_str()));
        bool stopped = JobStopRequested.load() != 0;
        for (int i = 0; i < 60 && !stopped; ++i) {
          SleepMs(1000);
          stopped = JobStopRequested.load() != 0;
          if (!stopped && ProcessorPaused.load()) {
            Progress(PROGRESS_STATUS_LINE, "Paused.");
            stopped = WaitWhileProcessorPaused() != 0;
            if (!stopped) Progress(PROGRESS_STATUS_LINE, "Connecting...");
          }
        }
        if (stopped) break;
      }
    }
  }
  JobDoneEvent.Set();
}

void DialupDisconnectThread() {
  IdleThreadPriority idle;
  Progress(PROGRESS_STATUS_AREA, "Dial-up Disconnect");
  Progress(PROGRESS_STATUS_LINE, "Disconnecting...");
  GetDialupProvider()->HangUp();
  JobSucceeded = 1;
  JobDoneEvent.Set();
}

void CommandlineThread() {
  IdleThreadPriority idle;
  Progress(PROGRESS_STATUS_AREA, "Commandline Process");
  Progress(PROGRESS_STATUS_LINE, "Processing.");
  const auto* request = static_cast<const CommandlineJobRequest*>(CurrentJobRequest.load());
  if (!request) {
    FailCommand("Error initiating commandline: no command line was given.");
    JobDoneEvent.Set();
    return;
  }
  std::string command = request->commandLine;
  LocalTime today = LocalNow();
  strmacro(command, "#YYYYMMDD", Format("%04d%02d%02d", today.year, today.month, today.day));
  const int32_t limit = request->timeLimitMinutes;
  const int32_t retryWait = request->retryWaitMinutes;
  const int32_t maximum = request->maxAttempts;
  int32_t attempts = 0;
  // A copy of the command that an earlier run of this job left running ends first: a job never
  // runs twice at once.
  const int32_t ident = RunningJobIdent();
  EndLeftCommandGroup(ident);
  while (!ProgramClosing.load() && !JobStopRequested.load()) {
    pid_t pid = -1;
    if (StartChildProcess(SplitCommandLine(command), GetDataFolder(), &pid) != 0) {
      FailCommand("Error initiating commandline: " + command);
      break;
    }
    if (!request->wait) {
      ReapChildInBackground(pid);
      JobSucceeded = 1;
      break;
    }
    KeepCommandGroup(ident, pid, command);
    int32_t exitCode = 0;
    RunEnd end = RunOnce(pid, *request, exitCode);
    // A stop leaves the process running and the job without an outcome: it is requeued, and its
    // group stays kept until the job runs again or the program starts again.
    if (end == RunEnd::Stopped) break;
    ForgetCommandGroup(ident);
    if (end == RunEnd::TimedOut) {
      if (!request->retryOn) {
        FailCommand(Format("Terminated commandline: %s. Excessive time of %d minutes reached.", command.c_str(), limit));
        break;
      }
      if (++attempts >= maximum) {
        FailCommand(Format("Terminated commandline: %s. Excessive time of %d minutes reached. Max of %d retries attempted.",
                           command.c_str(), limit, maximum));
        break;
      }
      LogEvent(EVENT_COMMANDLINE_RETRY,
               Format("Terminated commandline: %s. Excessive time of %d minutes reached. Retrying in %d minutes.",
                      command.c_str(), limit, retryWait));
      if (!WaitSeconds(retryWait > 0 ? int64_t{retryWait} * 60 : 5)) break;
      continue;
    }
    if (!request->checkExitCode || exitCode == request->expectedExitCode) {
      JobSucceeded = 1;
      break;
    }
    const long code = exitCode, expected = request->expectedExitCode;
    if (!request->retryOn) {
      FailCommand(Format("Error running commandline: %s. Return code: %ld. Expecting: %ld", command.c_str(), code, expected));
      break;
    }
    if (++attempts >= maximum) {
      FailCommand(Format("Error running commandline: %s. Return code: %ld.  Expecting: %ld. Max of %d retries attempted.",
                         command.c_str(), code, expected, maximum));
      break;
    }
    LogEvent(EVENT_COMMANDLINE_RETRY,
             Format("Error running commandline: %s. Return code: %ld. Expecting: %ld. Retrying in %d minutes.",
                    command.c_str(), code, expected, retryWait));
    if (!WaitSeconds(int64_t{retryWait} * 60)) break;
  }
  JobDoneEvent.Set();
}

void ProcessorSleepThread() {
  Progress(PROGRESS_STATUS_AREA, "Processor Sleep");
  const auto* request = static_cast<const SleepJobRequest*>(CurrentJobRequest.load());
  SleepJobRequest fallback;
  if (!request) request = &fallback;
  bool stopped = false;
  if (request->minutes >= 1) {
    const int32_t minutes = request->minutes;
    Progress(PROGRESS_STATUS_LINE, Format("Completed 0 of %d minutes.", minutes));
    ReportProcessorProgress(PROGRESS_RANGE, nullptr, minutes * 60);
    int32_t counted = 0;
    for (int32_t m = 1; m <= minutes && !stopped; ++m) {
      for (int s = 0; s < 60 && !stopped; ++s) {
        SleepMs(1000);
        stopped = JobStopRequested.load() != 0;
        if (!stopped) ReportProcessorProgress(PROGRESS_POSITION, nullptr, counted++);
      }
      stopped = stopped || JobStopRequested.load() != 0;
      if (!stopped) Progress(PROGRESS_STATUS_LINE, Format("Completed %d of %d minutes.", m, minutes));
    }
  } else {
    const TimeInt endTime = -request->minutes;
    const int32_t endSeconds = TimeIntToSeconds(endTime);
    LocalTime now = LocalNow();
    int32_t range = endSeconds - SecondsOfDay(now);
    if (range < 0) range += 86400;
    // The sleep ends when the time of day lies within 15 seconds from the end time, and in any
    // case once the end moment has passed (a window missed while the system was busy or
    // suspended must not add a day).
    const int64_t endMoment = AbsoluteSeconds(now) + range;
    Progress(PROGRESS_STATUS_LINE, "Processor sleeping until: " + FormatTimeInt(endTime));
    ReportProcessorProgress(PROGRESS_RANGE, nullptr, range);
    int32_t counted = 0;
    for (;;) {
      if ((stopped = JobStopRequested.load() != 0)) break;
      SleepMs(1000);
      if ((stopped = JobStopRequested.load() != 0)) break;
      ReportProcessorProgress(PROGRESS_POSITION, nullptr, ++counted);
      now = LocalNow();
      int32_t past = (SecondsOfDay(now) - endSeconds + 86400) % 86400;
      if (past <= 15 || AbsoluteSeconds(now) >= endMoment) break;
    }
  }
  // A stop completes the sleep unless it is to return to the queue (and not terminated).
  if (!stopped || !request->returnToQueue || TerminateRequested.load()) JobSucceeded = 1;
  JobDoneEvent.Set();
}

void RebuildIndexesThread() {
  IdleThreadPriority idle;
  auto* indexes = new (std::nothrow) SectorIndexes;
  CheckNewTracked(indexes);
  const bool built = indexes != nullptr;
  if (built) {
    RebuildSectorIndexes(*indexes);
    delete indexes;
  }
  JobSucceeded = built && !JobStopRequested.load() ? 1 : 0;
  JobDoneEvent.Set();
}

}  // namespace mv
