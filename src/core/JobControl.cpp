/*
 * Defines the program-wide job flags and texts, and keeps the store of Processor progress values.
 * ReportProcessorProgress writes one field under g_controlMutex, copies the listener and observer,
 * and then calls them outside the lock. g_noticePending coalesces notices: the first notice sets
 * it, and only TakeProcessorStatus or installing an observer clears it, so reports in between only
 * update the store. The file also provides the pause wait and the zero-padded queue keys.
 */
#include "core/JobControl.h"

#include <cstdio>

#include "core/Sleep.h"
#include "core/Strings.h"

namespace mv {

std::atomic<int32_t> JobStopRequested{0};
std::atomic<int32_t> ProcessorPaused{0};
std::atomic<int32_t> ControllerShuttingDown{0};
std::atomic<int32_t> HoldRequested{0};
std::atomic<int32_t> TerminateRequested{0};
std::atomic<int32_t> JobFailed{0};
std::atomic<int32_t> JobSucceeded{0};
std::atomic<int32_t> JobRunning{0};
std::atomic<int32_t> StrategyJobActive{0};
std::atomic<int32_t> CurrentJobType{0};
std::atomic<int32_t> RunningOneClickIdent{0};
std::atomic<int32_t> AnalysisCombinationIdent{0};

// The numbers are the byte limits at which CutUtf8 cuts each text.
SharedJobText JobErrorText(259);
SharedJobText JobWarningText(1003);
SharedJobText CurrentJobKey(27);

std::atomic<void*> CurrentJobRequest{nullptr};

std::mutex RunElapsedLock;
int64_t RunElapsedMs = 0;

Event JobDoneEvent;

void SharedJobText::Set(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  text_.assign(CutUtf8(text, maxBytes_));
}

std::string SharedJobText::Get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

void SharedJobText::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  text_.clear();
}

bool SharedJobText::Empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_.empty();
}

// The text is stored before the flag is raised, so a thread that sees JobFailed set and then reads
// JobErrorText finds the reason.
void FailJob(std::string_view text) {
  JobErrorText.Set(text);
  JobFailed = 1;
}

// ProcessorPaused, ControllerShuttingDown, JobRunning, the job type and the idents are left as
// they are.
void ResetJobFlags() {
  JobStopRequested = 0;
  JobSucceeded = 0;
  HoldRequested = 0;
  TerminateRequested = 0;
  JobFailed = 0;
  JobErrorText.Clear();
  JobWarningText.Clear();
}

namespace {

constexpr size_t kShortText = 149;
constexpr size_t kFormulaText = 4096;

std::mutex g_controlMutex;
// g_state, g_listener and g_observer are read and written only under g_controlMutex.
ProcessorProgressState g_state;
ProgressListener g_listener;
std::shared_ptr<ProcessorStatusObserver> g_observer;
// Set when the observer has been told and has not yet taken the values.
std::atomic<bool> g_noticePending{false};

void Store(std::string& field, const std::string& text, size_t maxBytes) { field.assign(CutUtf8(text, maxBytes)); }

// Tells the observer unless a notice is already pending.
void NotifyObserver(const std::shared_ptr<ProcessorStatusObserver>& observer) {
  // exchange sets the flag and returns its old value in one step, so of several threads reporting
  // at once only one calls the observer.
  if (observer && !g_noticePending.exchange(true)) observer->ProcessorStatusChanged();
}

}  // namespace

int ReportProcessorProgress(int kind, const char* text, int32_t number) {
  if (ControllerShuttingDown.load()) return 0;
  // A null text becomes empty. Numeric kinds ignore it, but the listener still receives it.
  std::string t = text ? text : "";
  ProgressListener listener;
  std::shared_ptr<ProcessorStatusObserver> observer;
  {
    std::lock_guard<std::mutex> lock(g_controlMutex);
    switch (kind) {
      case PROGRESS_STATUS_AREA: Store(g_state.statusText, t, kShortText); break;
      case PROGRESS_RANGE: g_state.range = number; break;
      case PROGRESS_POSITION: g_state.position = number; break;
      case PROGRESS_STATUS_LINE: Store(g_state.statusLine, t, kShortText); break;
      case PROGRESS_COUNTER: g_state.runs = number; break;
      case PROGRESS_DETAIL1: Store(g_state.detail1, t, kShortText); break;
      case PROGRESS_DETAIL2: Store(g_state.detail2, t, kShortText); break;
      case PROGRESS_ENTRY_TEXT: Store(g_state.entryText, t, kFormulaText); break;
      case PROGRESS_EXIT_TEXT: Store(g_state.exitText, t, kFormulaText); break;
      case PROGRESS_PERCENT:
        g_state.utilization = number;
        Store(g_state.utilizationText, t, kShortText);
        break;
      case PROGRESS_EVALUATION_PERIOD: Store(g_state.evaluationPeriod, t, kShortText); break;
      case PROGRESS_MINUTES_LEFT: g_state.minutesLeft = number; break;
      default: break;
    }
    // The calls happen after the lock is released, so a listener or observer that calls back into
    // this file, for example TakeProcessorStatus, does not deadlock on the non-recursive mutex.
    listener = g_listener;
    observer = g_observer;
  }
  // The listener sees every report, including kind 10 and unknown kinds that store nothing.
  if (listener) listener(kind, t, number);
  NotifyObserver(observer);
  return 0;
}

ProcessorProgressState GetProcessorProgress() {
  std::lock_guard<std::mutex> lock(g_controlMutex);
  return g_state;
}

int ResetProcessorStatus() {
  std::shared_ptr<ProcessorStatusObserver> observer;
  {
    std::lock_guard<std::mutex> lock(g_controlMutex);
    // The defaults put statusText back to kProcessorIdleText and zero every number.
    g_state = ProcessorProgressState{};
    observer = g_observer;
  }
  NotifyObserver(observer);
  return 0;
}

int RefreshProcessorStatus() {
  std::shared_ptr<ProcessorStatusObserver> observer;
  {
    std::lock_guard<std::mutex> lock(g_controlMutex);
    observer = g_observer;
  }
  NotifyObserver(observer);
  return 0;
}

void SetProgressListener(ProgressListener listener) {
  std::lock_guard<std::mutex> lock(g_controlMutex);
  g_listener = std::move(listener);
}

void SetProcessorStatusObserver(std::shared_ptr<ProcessorStatusObserver> observer) {
  std::lock_guard<std::mutex> lock(g_controlMutex);
  g_observer = std::move(observer);
  // A newly installed observer gets the next notice even if the previous one never took the
  // values.
  g_noticePending = false;
}

ProcessorProgressState TakeProcessorStatus() {
  std::lock_guard<std::mutex> lock(g_controlMutex);
  // Cleared under the same lock as the copy, so the next report raises a fresh notice.
  g_noticePending = false;
  return g_state;
}

int WaitWhileProcessorPaused() {
  while (ProcessorPaused.load() && !JobStopRequested.load()) SleepMs(250);
  return JobStopRequested.load() ? 1 : 0;
}

std::string MakeJobQueueKey(int32_t priority, int32_t ident, int32_t jobType) {
  char buf[40];
  // Zero padding makes string order match numeric order for values from 0 to 999,999,999. For
  // example, priority 5, ident 42 and type 1 give "000000005000000042000000001" (27 characters).
  std::snprintf(buf, sizeof buf, "%09d%09d%09d", priority, ident, jobType);
  return buf;
}

LinkList& JobQueueKeys() {
  // A function-local static, built on first use; C++ makes its initialisation thread-safe.
  static LinkList keys;
  return keys;
}

}  // namespace mv
