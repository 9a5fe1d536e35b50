#include "run/RunController.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sched.h>

#include "core/EventSink.h"
#include "core/JobControl.h"
#include "core/PerProcess.h"
#include "core/StartThread.h"
#include "core/Strings.h"
#include "core/ThreadPriority.h"
#include "run/TradeErrors.h"

namespace mv {
namespace {

using std::chrono::milliseconds;

// The pause and stop flags are plain program-wide flags with no notice of their own: waits of
// a pass that reports progress look at them every 250 ms. Completion never waits for a step.
constexpr milliseconds kFlagStep{250};
constexpr milliseconds kExitStep{15000};
constexpr size_t kErrorTextBytes = 249;

// The first error of a pass wins; the caller holds Lock.
void FailPass(RunController& c, const std::string& text) {
  if (c.ErrorCode == 0) {
    c.ErrorCode = -1;
    c.ErrorText = std::string(CutUtf8(text, kErrorTextBytes));
  }
  c.PassAborted = true;
}

// The worker takes part in no more of the running pass; the caller holds Lock.
void LeavePass(RunController& c, RunWorker& w) {
  if (!w.Busy) return;
  w.Busy = false;
  --c.BusyWorkers;
  c.WorkerIdle.notify_all();
}

// Takes symbols of the running pass until the list is exhausted, the pass is aborted or a stop
// is seen. Called and returning with Lock held. Returns false when the worker is to end.
bool WorkPass(RunController& c, RunWorker& w, std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (c.ReportsProgress) {
      while (ProcessorPaused.load() && !JobStopRequested.load() && !c.StopRequested)
        c.StartChanged.wait_for(lock, kFlagStep);
      if (JobStopRequested.load() || c.StopRequested) {
        c.StopRequested = 1;
        c.StartChanged.notify_all();
        ReportProcessorProgress(PROGRESS_STATUS_LINE, "Stopping...", 0);
        return false;
      }
    }
    if (c.StopRequested) return false;
    if (c.PassAborted) return true;
    if (c.SymbolsTaken >= static_cast<int32_t>(c.Symbols.size())) {
      if (!c.PassOpen) return true;
      // The owner may add items: wait for them (or the pass's end) without leaving the pass.
      if (c.ReportsProgress) {
        c.StartChanged.wait_for(lock, kFlagStep);
      } else {
        c.StartChanged.wait(lock);
      }
      continue;
    }

    w.Item = c.SymbolsTaken;
    SymbolWork* symbol = c.Symbols[static_cast<size_t>(c.SymbolsTaken)];
    ++c.SymbolsTaken;
    ++c.SymbolsStarted;
    if (c.ReportsProgress) {
      // Reported under Lock, so the reports follow the order in which the symbols are taken.
      const bool several = c.ItemsPerCombination > 0;
      const int32_t position = several ? w.Item % c.ItemsPerCombination + 1 : c.SymbolsStarted;
      ReportProcessorProgress(PROGRESS_POSITION, nullptr, position);
      char text[48];
      std::snprintf(text, sizeof text, "%d of %d", several ? position : c.SymbolsTaken,
                    several ? c.ItemsPerCombination : c.PassSymbolCount);
      ReportProcessorProgress(PROGRESS_DETAIL1, text, 0);
    }
    lock.unlock();
    std::string errorText;
    SymbolOutcome outcome = c.EvaluateSymbol ? c.EvaluateSymbol(w, *symbol, errorText) : SymbolOutcome::Done;
    if (outcome == SymbolOutcome::LoadFailed) {
      char text[128];
      std::snprintf(text, sizeof text, kPricesLoadFailureText, symbol->Symbol);
      errorText = text;
    }
    lock.lock();
    if (outcome == SymbolOutcome::LoadFailed || outcome == SymbolOutcome::Failed ||
        outcome == SymbolOutcome::FormulaFailed) {
      if (c.ErrorCode == 0 && outcome == SymbolOutcome::FormulaFailed) c.ErrorInFormulas = true;
      FailPass(c, errorText);
      return true;
    }
    if (!c.StopRequested) ++c.SymbolsDone;
    if (w.Item >= 0 && static_cast<size_t>(w.Item) < c.ItemsFinished.size()) {
      c.ItemsFinished[static_cast<size_t>(w.Item)] = 1;
      if (w.Item >= c.AwaitedFirst && w.Item < c.AwaitedEnd && --c.AwaitedLeft == 0) c.WorkerIdle.notify_all();
    }
  }
}

// Worker threads outlive their pool: when a pool ends, each of its threads waits for a worker
// of a later pool instead of ending. Starting a thread (mapping its stack) and ending it cost
// about 150 microseconds each on a virtual machine, which every run job paid for each of its
// workers. A thread keeps the scheduling a pool gave it: only the privileged can leave idle
// priority, so a lowered thread serves only pools whose workers lower themselves too.
struct ParkedThread {
  std::mutex lock;
  std::condition_variable wake;
  RunWorker* worker = nullptr;  // the next worker to run; under lock
  int policy = SCHED_OTHER;     // its scheduling when it was parked; under the park's lock
};

// The parked threads of the process (PerProcess: a forked child has none of them).
struct ThreadPark {
  std::mutex lock;
  std::vector<ParkedThread*> idle;
};

void RunWorkerThread(RunWorker* worker, ParkedThread* parked);

void ParkedThreadBody(ParkedThread* self) {
  // Kept for the thread's life: a thread once lowered stays lowered.
  std::optional<IdleThreadPriority> idle;
  for (;;) {
    RunWorker* worker = nullptr;
    {
      std::unique_lock<std::mutex> hold(self->lock);
      self->wake.wait(hold, [&] { return self->worker != nullptr; });
      worker = self->worker;
      self->worker = nullptr;
    }
    if (worker->Controller->IdlePriority && sched_getscheduler(0) != SCHED_IDLE) {
      idle.reset();
      idle.emplace();
    }
    // As on a thread of its own: a trade error the last run logged is logged again.
    ForgetLastTradeError();
    RunWorkerThread(worker, self);
  }
}

// Parks the calling thread, for a later pool to take.
void Repark(ParkedThread* self) {
  const int policy = sched_getscheduler(0);
  ThreadPark& park = PerProcess<ThreadPark>::Get();
  std::lock_guard<std::mutex> hold(park.lock);
  self->policy = policy;
  park.idle.push_back(self);
}

// A parked thread for a worker of the pool, or null when none suits: one of the creating
// thread's own scheduling (as a new thread would have), or, for a pool whose workers lower
// themselves, one already lowered or one that can be.
ParkedThread* TakeParked(const RunController& c) {
  const int own = sched_getscheduler(0);
  ThreadPark& park = PerProcess<ThreadPark>::Get();
  std::lock_guard<std::mutex> hold(park.lock);
  const int wanted = c.IdlePriority ? SCHED_IDLE : own;
  // Failing an exact match, a pool that lowers its workers takes a thread it can lower.
  auto suits = [&](const ParkedThread* t, bool exact) {
    return t->policy == wanted || (!exact && c.IdlePriority && t->policy != SCHED_IDLE);
  };
  for (bool exact : {true, false}) {
    for (size_t i = park.idle.size(); i-- > 0;) {
      if (!suits(park.idle[i], exact)) continue;
      ParkedThread* t = park.idle[i];
      park.idle.erase(park.idle.begin() + static_cast<std::ptrdiff_t>(i));
      return t;
    }
  }
  return nullptr;
}

void RunWorkerThread(RunWorker* worker, ParkedThread* parked) {
  RunWorker& w = *worker;
  RunController& c = *w.Controller;
  std::optional<IdleThreadPriority> idle;
  if (c.IdlePriority && !parked) idle.emplace();
  if (c.MakeWorkerState) w.State = c.MakeWorkerState(w);

  std::unique_lock<std::mutex> lock(c.Lock);
  ++c.StartedWorkers;
  c.WorkerIdle.notify_all();
  for (;;) {
    c.StartChanged.wait(lock, [&] { return c.StopRequested || w.PassSeen != c.PassNumber; });
    if (c.StopRequested) break;
    w.PassSeen = c.PassNumber;
    bool goOn = WorkPass(c, w, lock);
    LeavePass(c, w);
    if (!goOn) break;
  }
  // From here on no pass counts on this worker.
  LeavePass(c, w);
  w.Leaving = true;
  lock.unlock();
  w.State.reset();
  // Parked before the pool hears of the end, so that a pool made right after finds the thread.
  // Once Exited is set (and the lock released) nothing of the pool is touched any more.
  if (parked) Repark(parked);
  lock.lock();
  w.Exited = true;
  c.WorkerIdle.notify_all();
}

// Starts the worker on a parked thread, or on a new thread that parks itself when the worker
// ends; not joinable when it could not be started. A pool with a thread starter of its own
// starts every worker through it, on threads that end with their worker.
std::thread StartWorker(RunController& c, RunWorker* worker) {
  if (c.StartWorkerThread) return c.StartWorkerThread([worker] { RunWorkerThread(worker, nullptr); });
  ParkedThread* parked = TakeParked(c);
  if (!parked) {
    parked = new ParkedThread();
    std::thread thread = StartThread(SourcePlace(), ParkedThreadBody, parked);
    if (!thread.joinable()) {
      delete parked;
      return std::thread();
    }
    thread.detach();
  }
  {
    std::lock_guard<std::mutex> hold(parked->lock);
    parked->worker = worker;
  }
  parked->wake.notify_one();
  worker->Parked = true;
  return std::thread();
}

}  // namespace

size_t ParkedRunThreadCount() {
  ThreadPark& park = PerProcess<ThreadPark>::Get();
  std::lock_guard<std::mutex> hold(park.lock);
  return park.idle.size();
}

int32_t RunWorkerCountFor(int32_t setting, int32_t cores) {
  int32_t count = std::min({setting, kMaxRunWorkers, std::max(cores, 1)});
  return std::max(count, 1);
}

int CreateRunWorkers(RunController& c) {
  int32_t count = RunWorkerCountFor(c.RequestedWorkers, AllowedProcessorCount());
  c.Workers.clear();
  c.StopRequested = 0;
  c.StartedWorkers = 0;
  c.BusyWorkers = 0;
  c.PassNumber = 0;
  for (int32_t i = 0; i < count; ++i) {
    auto worker = std::make_unique<RunWorker>();
    worker->Index = i;
    worker->Controller = &c;
    RunWorker* raw = worker.get();
    c.Workers.push_back(std::move(worker));
    c.WorkerCount = i + 1;
    raw->Thread = StartWorker(c, raw);
    if (!raw->Thread.joinable() && !raw->Parked) {
      c.Workers.pop_back();
      c.WorkerCount = i;
      DestroyRunWorkers(c);
      std::lock_guard<std::mutex> lock(c.Lock);
      c.ErrorCode = 0;
      FailPass(c, kWorkerStartFailureText);
      return 1;
    }
  }
  // Every thread that exists reaches its start; its private state is made by then.
  std::unique_lock<std::mutex> lock(c.Lock);
  c.WorkerIdle.wait(lock, [&] { return c.StartedWorkers == c.WorkerCount; });
  return 0;
}

int RunWorkerPass(RunController& c) {
  StartWorkerPass(c);
  return FinishWorkerPass(c);
}

void StartWorkerPass(RunController& c) {
  if (c.ReportsProgress) {
    ReportProcessorProgress(PROGRESS_RANGE, nullptr, c.ProgressRange);
    ReportProcessorProgress(PROGRESS_POSITION, nullptr, c.SymbolsStarted);
  }
  std::lock_guard<std::mutex> lock(c.Lock);
  c.PassAborted = false;
  c.PassOpen = c.KeepPassOpen;
  c.ErrorInFormulas = false;
  c.ItemsFinished.assign(c.Symbols.size(), 0);
  c.BusyWorkers = 0;
  for (auto& w : c.Workers) {
    w->NeedsCompile = 1;
    w->MovementSum = 0;
    w->Measure2Sum = 0;
    if (!w->Leaving) {
      w->Busy = true;
      ++c.BusyWorkers;
    }
  }
  ++c.PassNumber;
  c.StartChanged.notify_all();
}

namespace {

// Seen while the owner waits on a pass that reports progress: a stop of the job stops the pool.
void NoticeJobStop(RunController& c) {
  if (JobStopRequested.load() && !c.StopRequested) {
    c.StopRequested = 1;
    c.StartChanged.notify_all();
  }
}

}  // namespace

bool WaitForPassItems(RunController& c, int32_t first, int32_t count) {
  std::unique_lock<std::mutex> lock(c.Lock);
  if (first < 0 || count < 0 || static_cast<size_t>(first) + static_cast<size_t>(count) > c.ItemsFinished.size()) {
    return false;
  }
  size_t next = static_cast<size_t>(first);
  const size_t to = next + static_cast<size_t>(count);
  for (;;) {
    while (next < to && c.ItemsFinished[next]) ++next;
    if (next == to) return true;
    if (c.PassAborted || c.StopRequested || c.BusyWorkers == 0) return false;
    if (c.ReportsProgress) {
      NoticeJobStop(c);
      if (c.StopRequested) return false;
    }
    c.AwaitedFirst = static_cast<int32_t>(next);
    c.AwaitedEnd = static_cast<int32_t>(to);
    c.AwaitedLeft = static_cast<int32_t>(std::count(c.ItemsFinished.begin() + static_cast<std::ptrdiff_t>(next),
                                                    c.ItemsFinished.begin() + static_cast<std::ptrdiff_t>(to), 0));
    if (c.ReportsProgress) {
      c.WorkerIdle.wait_for(lock, kFlagStep);
    } else {
      c.WorkerIdle.wait(lock);
    }
    c.AwaitedFirst = c.AwaitedEnd = c.AwaitedLeft = 0;
  }
}

void AddPassItems(RunController& c, const std::vector<SymbolWork*>& items) {
  std::lock_guard<std::mutex> lock(c.Lock);
  c.Symbols.insert(c.Symbols.end(), items.begin(), items.end());
  c.ItemsFinished.resize(c.Symbols.size(), 0);
  c.PassSymbolCount = static_cast<int32_t>(c.Symbols.size());
  c.StartChanged.notify_all();
}

bool PassItemsFinished(RunController& c, int32_t first, int32_t count) {
  std::lock_guard<std::mutex> lock(c.Lock);
  if (first < 0 || count < 0 || static_cast<size_t>(first) + static_cast<size_t>(count) > c.ItemsFinished.size()) {
    return false;
  }
  const auto begin = c.ItemsFinished.begin() + first;
  return std::all_of(begin, begin + count, [](uint8_t done) { return done != 0; });
}

void AbortWorkerPass(RunController& c) {
  std::lock_guard<std::mutex> lock(c.Lock);
  c.PassAborted = true;
  c.PassOpen = false;
  c.StartChanged.notify_all();
}

int FinishWorkerPass(RunController& c) {
  std::unique_lock<std::mutex> lock(c.Lock);
  if (c.PassOpen) {
    // Workers waiting for further items leave the pass.
    c.PassOpen = false;
    c.StartChanged.notify_all();
  }
  auto idle = [&] { return c.BusyWorkers == 0; };
  while (!idle()) {
    if (!c.ReportsProgress) {
      c.WorkerIdle.wait(lock, idle);
      break;
    }
    if (ProcessorPaused.load() && !JobStopRequested.load() && !c.StopRequested) {
      ReportProcessorProgress(PROGRESS_STATUS_LINE, "Paused.", 0);
      while (ProcessorPaused.load() && !JobStopRequested.load() && !c.StopRequested && !idle())
        c.WorkerIdle.wait_for(lock, kFlagStep);
      ReportProcessorProgress(PROGRESS_STATUS_LINE, "Processing.", 0);
    }
    NoticeJobStop(c);
    c.WorkerIdle.wait_for(lock, kFlagStep, idle);
  }

  c.MovementSum = 0;
  c.Measure2Sum = 0;
  for (auto& w : c.Workers) {
    c.MovementSum += w->MovementSum;
    c.Measure2Sum += w->Measure2Sum;
  }
  return 0;
}

int DestroyRunWorkers(RunController& c) {
  if (c.WorkerCount == 0) return 0;
  {
    std::lock_guard<std::mutex> lock(c.Lock);
    c.StopRequested = 1;
    c.StartChanged.notify_all();
  }
  for (auto& w : c.Workers) {
    std::unique_lock<std::mutex> lock(c.Lock);
    // A worker still inside a symbol ends when that symbol is done; nothing it can touch may be
    // freed before, so the wait goes on, with an event for each 15 seconds it lasts.
    while (!c.WorkerIdle.wait_for(lock, kExitStep, [&] { return w->Exited; })) {
      char text[96];
      std::snprintf(text, sizeof text, "Waiting for evaluation thread %d to end.", w->Index + 1);
      LogEvent(EVENT_INFO, text);
    }
    lock.unlock();
    if (w->Thread.joinable()) w->Thread.join();
  }
  c.Workers.clear();
  c.WorkerCount = 0;
  return 0;
}

}  // namespace mv
