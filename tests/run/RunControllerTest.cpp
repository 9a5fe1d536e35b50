// The worker pool with real threads: each symbol taken once, pause and stop through the
// program's own flags, progress texts, first error wins, every worker idle when a pass returns,
// threads that cannot start, and a long stress run with injected errors (run it under
// ThreadSanitizer too).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "core/JobControl.h"
#include "core/StartThread.h"
#include "run/RunController.h"
#include "support/KilledChild.h"

namespace mv {
namespace {

using namespace std::chrono_literals;

struct SymbolSet {
  std::vector<SymbolWork> symbols;
  std::vector<std::atomic<int>> taken;
  explicit SymbolSet(int count) : symbols(static_cast<size_t>(count)), taken(static_cast<size_t>(count)) {
    for (int i = 0; i < count; ++i) {
      symbols[static_cast<size_t>(i)].SymbolIdent = i;
      std::snprintf(symbols[static_cast<size_t>(i)].Symbol, sizeof symbols[0].Symbol, "S%d", i);
    }
  }
  void Fill(RunController& c) {
    c.Symbols.clear();
    for (auto& s : symbols) c.Symbols.push_back(&s);
    c.PassSymbolCount = static_cast<int32_t>(symbols.size());
    c.ProgressRange = c.PassSymbolCount;
    for (auto& t : taken) t = 0;
  }
};

void ResetPass(RunController& c) {
  c.SymbolsTaken = c.SymbolsStarted = c.SymbolsDone = 0;
  c.ErrorCode = 0;
  c.ErrorText.clear();
}

// Records the progress reports of the test.
struct ProgressLog {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> reports;
  ProgressLog() {
    SetProgressListener([this](int kind, const std::string& text, int32_t number) {
      std::lock_guard<std::mutex> lock(mutex);
      reports.emplace_back(kind, kind == PROGRESS_POSITION || kind == PROGRESS_RANGE ? std::to_string(number) : text);
    });
  }
  ~ProgressLog() { SetProgressListener({}); }
  std::vector<std::string> Of(int kind) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    for (auto& [k, t] : reports)
      if (k == kind) out.push_back(t);
    return out;
  }
};

class RunControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetJobFlags();
    ProcessorPaused = 0;
  }
  void TearDown() override {
    DestroyRunWorkers(controller);
    ResetJobFlags();
    ProcessorPaused = 0;
  }
  RunController controller;
};

TEST(RunWorkerCount, SettingCappedByFiftyAndCoresAtLeastOne) {
  struct Case { int32_t setting, cores, expected; };
  for (Case c : {Case{8, 8, 8}, Case{12, 8, 8}, Case{4, 8, 4}, Case{0, 8, 1}, Case{-3, 8, 1}, Case{80, 64, 50},
                 Case{60, 100, 50}, Case{3, 0, 1}})
    EXPECT_EQ(RunWorkerCountFor(c.setting, c.cores), c.expected) << c.setting << " " << c.cores;
}

TEST_F(RunControllerTest, EverySymbolIsTakenExactlyOnceAndTotalsAddUp) {
  SymbolSet set(2000);
  controller.RequestedWorkers = 8;
  controller.IdlePriority = 0;
  std::atomic<int> evaluations{0};
  controller.EvaluateSymbol = [&](RunWorker& w, SymbolWork& s, std::string&) {
    ++set.taken[static_cast<size_t>(s.SymbolIdent)];
    ++evaluations;
    w.MovementSum += 1.0;
    w.Measure2Sum += 0.5;
    std::lock_guard<std::mutex> lock(w.Controller->Lock);
    w.Controller->ReturnSum += s.SymbolIdent;
    ++w.Controller->TradeCount;
    return SymbolOutcome::Done;
  };
  ASSERT_EQ(CreateRunWorkers(controller), 0);
  EXPECT_EQ(controller.WorkerCount, RunWorkerCountFor(8, AllowedProcessorCount()));
  for (int pass = 0; pass < 3; ++pass) {
    set.Fill(controller);
    ResetPass(controller);
    controller.ReturnSum = 0;
    controller.TradeCount = 0;
    ASSERT_EQ(RunWorkerPass(controller), 0);
    EXPECT_EQ(controller.ErrorCode, 0);
    EXPECT_EQ(controller.SymbolsDone, 2000);
    EXPECT_EQ(controller.SymbolsTaken, 2000);
    EXPECT_EQ(controller.TradeCount, 2000);
    EXPECT_DOUBLE_EQ(controller.ReturnSum, 1999.0 * 2000 / 2);
    EXPECT_DOUBLE_EQ(controller.MovementSum, 2000.0);
    EXPECT_DOUBLE_EQ(controller.Measure2Sum, 1000.0);
    for (auto& t : set.taken) ASSERT_EQ(t.load(), 1);
  }
  EXPECT_EQ(evaluations.load(), 6000);
}

TEST_F(RunControllerTest, EachWorkerMakesAndFreesItsPrivateStateOnItsOwnThread) {
  controller.RequestedWorkers = 4;
  controller.IdlePriority = 0;
  std::mutex mutex;
  std::vector<std::thread::id> makers;
  std::vector<std::weak_ptr<void>> states;
  controller.MakeWorkerState = [&](RunWorker&) {
    auto state = std::make_shared<int>(0);
    std::lock_guard<std::mutex> lock(mutex);
    makers.push_back(std::this_thread::get_id());
    states.push_back(state);
    return std::shared_ptr<void>(state);
  };
  ASSERT_EQ(CreateRunWorkers(controller), 0);
  ASSERT_EQ(makers.size(), static_cast<size_t>(controller.WorkerCount));
  for (auto& id : makers) EXPECT_NE(id, std::this_thread::get_id());
  DestroyRunWorkers(controller);
  EXPECT_EQ(controller.WorkerCount, 0);
  for (auto& s : states) EXPECT_TRUE(s.expired());
}

// The threads and scheduling of each worker of a pool that evaluates a few symbols.
struct WorkerThreads {
  std::mutex mutex;
  std::set<std::thread::id> ids;
  std::vector<int> policies;
};

void RunPool(int workers, int idlePriority, WorkerThreads& seen) {
  RunController c;
  c.RequestedWorkers = workers;
  c.IdlePriority = idlePriority;
  c.MakeWorkerState = [&](RunWorker&) {
    std::lock_guard<std::mutex> lock(seen.mutex);
    seen.ids.insert(std::this_thread::get_id());
    seen.policies.push_back(sched_getscheduler(0));
    return std::shared_ptr<void>();
  };
  SymbolSet set(64);
  std::atomic<int> evaluated{0};
  c.EvaluateSymbol = [&](RunWorker&, SymbolWork&, std::string&) {
    ++evaluated;
    return SymbolOutcome::Done;
  };
  ASSERT_EQ(CreateRunWorkers(c), 0);
  set.Fill(c);
  ResetPass(c);
  ASSERT_EQ(RunWorkerPass(c), 0);
  EXPECT_EQ(c.SymbolsDone, 64);
  EXPECT_EQ(evaluated.load(), 64);
  DestroyRunWorkers(c);
}

// A pool's threads serve the next pool (of the same scheduling) instead of ending; a thread
// lowered to idle priority by a pool that asks for it never serves a pool that runs its workers
// at the priority of the thread that made it.
TEST_F(RunControllerTest, ThreadsOfAnEndedPoolServeTheNextOfTheSameScheduling) {
  if (sched_getscheduler(0) != SCHED_OTHER) GTEST_SKIP() << "the test runs at normal priority";
  // A pool of three where the process may use three processors, else of as many as it may.
  const auto poolSize = static_cast<size_t>(RunWorkerCountFor(3, AllowedProcessorCount()));
  WorkerThreads first, second;
  RunPool(3, 0, first);
  RunPool(3, 0, second);
  EXPECT_EQ(first.ids.size(), poolSize);
  EXPECT_EQ(second.ids, first.ids);

  WorkerThreads lowered, normal;
  RunPool(2, 1, lowered);
  for (int policy : lowered.policies) EXPECT_EQ(policy, SCHED_IDLE);
  RunPool(5, 0, normal);
  for (int policy : normal.policies) EXPECT_EQ(policy, SCHED_OTHER);
  for (const std::thread::id& id : lowered.ids) EXPECT_FALSE(normal.ids.contains(id));
  // The lowered threads serve a lowered pool again.
  WorkerThreads again;
  RunPool(2, 1, again);
  EXPECT_EQ(again.ids, lowered.ids);
}

// A process forked from one that has parked threads has none of them: its pools start threads
// of their own.
TEST_F(RunControllerTest, AForkedChildRunsItsOwnPool) {
  const auto poolSize = static_cast<size_t>(RunWorkerCountFor(3, AllowedProcessorCount()));
  WorkerThreads before;
  RunPool(3, 0, before);
  const int status = test::RunInForkedChild([&] {
    WorkerThreads inChild;
    RunPool(3, 0, inChild);
    return inChild.ids.size() == poolSize ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "-1: the child's pool did not end";
}

TEST_F(RunControllerTest, OneWorkerReportsRangePositionsAndSymbolCountTexts) {
  SymbolSet set(3);
  ProgressLog log;
  controller.RequestedWorkers = 1;
  controller.ReportsProgress = 1;
  ASSERT_EQ(CreateRunWorkers(controller), 0);
  set.Fill(controller);
  ResetPass(controller);
  controller.ProgressRange = 7;
  controller.SymbolsStarted = 0;
  ASSERT_EQ(RunWorkerPass(controller), 0);
  EXPECT_EQ(controller.SymbolsDone, 3);
  EXPECT_EQ(log.Of(PROGRESS_RANGE), std::vector<std::string>{"7"});
  EXPECT_EQ(log.Of(PROGRESS_POSITION), (std::vector<std::string>{"0", "1", "2", "3"}));
  EXPECT_EQ(log.Of(PROGRESS_DETAIL1), (std::vector<std::string>{"1 of 3", "2 of 3", "3 of 3"}));
}

TEST_F(RunControllerTest, EmptyPassesEndAtOnceAndLeaveTheCountersAtZero) {
  controller.RequestedWorkers = 8;
  controller.IdlePriority = 0;
  ASSERT_EQ(CreateRunWorkers(controller), 0);
  // A pass that waited in one-second steps would make these take minutes.
  for (int pass = 0; pass < 500; ++pass) {
    controller.Symbols.clear();
    controller.PassSymbolCount = 0;
    ResetPass(controller);
    ASSERT_EQ(RunWorkerPass(controller), 0);
    ASSERT_EQ(controller.SymbolsDone, 0);
    ASSERT_EQ(controller.ErrorCode, 0);
  }
}

TEST_F(RunControllerTest, NoBarsCountsAsDone) {
  SymbolSet set(10);
  controller.RequestedWorkers = 2;
  controller.EvaluateSymbol = [](RunWorker&, SymbolWork& s, std::string&) {
    return s.SymbolIdent % 2 ? SymbolOutcome::NoBars : SymbolOutcome::Done;
  };
  ASSERT_EQ(CreateRunWorkers(controller), 0);
  set.Fill(controller);
  ResetPass(controller);
  RunWorkerPass(controller);
  EXPECT_EQ(controller.SymbolsDone, 10);
}

// Failures end the pass; when RunWorkerPass returns no worker is inside a symbol any more, and
// the next pass runs normally on the same pool.
TEST_F(RunControllerTest, LoadFailureEndsThePassOnlyWhenEveryWorkerIsIdle) {
  SymbolSet set(200);
  std::strcpy(set.symbols[5].Symbol, "XYZ");
  controller.RequestedWorkers = 8;
  controller.IdlePriority = 0;
  std::atomic<int> inside{0};
  std::atomic<bool> failLoads{true};
  controller.EvaluateSymbol = [&](RunWorker&, SymbolWork& s, std::string&) {
    ++inside;
    SymbolOutcome outcome = SymbolOutcome::Done;
    if (s.SymbolIdent == 5 && failLoads) outcome = SymbolOutcome::LoadFailed;
    else std::this_thread::sleep_for(2ms);
    --inside;
    return outcome;
  };
  ASSERT_EQ(CreateRunWorkers(controller), 0);
  set.Fill(controller);
  ResetPass(controller);
  ASSERT_EQ(RunWorkerPass(controller), 0);
  EXPECT_EQ(inside.load(), 0);
  EXPECT_EQ(controller.ErrorCode, -1);
  EXPECT_EQ(controller.ErrorText, "Failure on load of prices for symbol: XYZ");
  EXPECT_LT(controller.SymbolsTaken, 200);

  failLoads = false;
  set.Fill(controller);
  ResetPass(controller);
  ASSERT_EQ(RunWorkerPass(controller), 0);
  EXPECT_EQ(controller.ErrorCode, 0);
  EXPECT_EQ(controller.SymbolsDone, 200);
}

// Only a failure of the formulas marks the pass's error as theirs (a OneClick search then
// rejects the candidate and goes on); the next pass starts unmarked.
TEST_F(RunControllerTest, OnlyAFormulaFailureMarksThePassErrorAsTheFormulas) {
  SymbolSet set(20);
  controller.RequestedWorkers = 3;
  controller.IdlePriority = 0;
  std::atomic<SymbolOutcome> failure{SymbolOutcome::Done};
  controller.EvaluateSymbol = [&](RunWorker&, SymbolWork& s, std::string& error) {
    if (s.SymbolIdent != 7) return SymbolOutcome::Done;
    error = "symbol 7";
    return failure.load();
  };
  ASSERT_EQ(CreateRunWorkers(controller), 0);
  for (SymbolOutcome outcome : {SymbolOutcome::FormulaFailed, SymbolOutcome::LoadFailed, SymbolOutcome::Failed,
                                SymbolOutcome::FormulaFailed, SymbolOutcome::Done}) {
    failure = outcome;
    set.Fill(controller);
    ResetPass(controller);
    ASSERT_EQ(RunWorkerPass(controller), 0);
    EXPECT_EQ(controller.ErrorCode, outcome == SymbolOutcome::Done ? 0 : -1) << static_cast<int>(outcome);
    EXPECT_EQ(controller.ErrorInFormulas, outcome == SymbolOutcome::FormulaFailed) << static_cast<int>(outcome);
  }
}

TEST_F(RunControllerTest, FirstErrorWinsWhole) {
  SymbolSet set(64);
  controller.RequestedWorkers = 8;
  controller.IdlePriority = 0;
  std::mutex mutex;
  std::vector<std::string> raised;
  controller.EvaluateSymbol = [&](RunWorker&, SymbolWork& s, std::string& error) {
    error = std::string(40 + static_cast<size_t>(s.SymbolIdent), static_cast<char>('a' + s.SymbolIdent % 26));
    std::lock_guard<std::mutex> lock(mutex);
    raised.push_back(error);
    return SymbolOutcome::Failed;
  };
  ASSERT_EQ(CreateRunWorkers(controller), 0);
  set.Fill(controller);
  ResetPass(controller);
  RunWorkerPass(controller);
  EXPECT_EQ(controller.ErrorCode, -1);
  ASSERT_FALSE(raised.empty());
  // Each worker fails at most once (it takes no symbol after an error).
  EXPECT_LE(raised.size(), static_cast<size_t>(controller.WorkerCount));
  bool whole = false;
  for (auto& text : raised) whole = whole || text == controller.ErrorText;
  EXPECT_TRUE(whole) << controller.ErrorText;
}

// A pass started and ended in two halves: the owner waits for the first items while the workers
// are still held inside later ones, then for the failing item's neighbours, then aborts.
TEST_F(RunControllerTest, ItemsOfARunningPassAreAwaitedWhileOthersRun) {
  SymbolSet set(12);
  controller.RequestedWorkers = 4;
  controller.IdlePriority = 0;
  std::atomic<bool> release{false};
  std::atomic<int> held{0};
  std::atomic<int> failAt{-1};
  controller.EvaluateSymbol = [&](RunWorker& w, SymbolWork&, std::string& error) {
    if (w.Item >= 3) {
      ++held;
      while (!release.load()) std::this_thread::sleep_for(1ms);
      --held;
    }
    if (w.Item == failAt.load()) {
      error = "item failed";
      return SymbolOutcome::Failed;
    }
    return SymbolOutcome::Done;
  };
  ASSERT_EQ(CreateRunWorkers(controller), 0);

  // Items 0..2 are done while the others are held.
  set.Fill(controller);
  ResetPass(controller);
  StartWorkerPass(controller);
  EXPECT_TRUE(WaitForPassItems(controller, 0, 3));
  EXPECT_FALSE(release.load());
  release = true;
  EXPECT_TRUE(WaitForPassItems(controller, 9, 3));
  ASSERT_EQ(FinishWorkerPass(controller), 0);
  EXPECT_EQ(controller.SymbolsDone, 12);
  EXPECT_EQ(held.load(), 0);
  EXPECT_TRUE(WaitForPassItems(controller, 0, 12));
  EXPECT_FALSE(WaitForPassItems(controller, 10, 3));  // beyond the pass's items

  // Item 3 fails once released: the items before it were awaited; waiting for it and beyond
  // says no.
  release = false;
  failAt = 3;
  set.Fill(controller);
  ResetPass(controller);
  StartWorkerPass(controller);
  EXPECT_TRUE(WaitForPassItems(controller, 0, 3));
  release = true;
  EXPECT_FALSE(WaitForPassItems(controller, 3, 2));
  ASSERT_EQ(FinishWorkerPass(controller), 0);
  EXPECT_EQ(controller.ErrorCode, -1);
  EXPECT_EQ(controller.ErrorText, "item failed");

  // Aborted while workers are held: they take nothing further and the pass ends once the held
  // items are done.
  release = false;
  failAt = -1;
  set.Fill(controller);
  ResetPass(controller);
  StartWorkerPass(controller);
  EXPECT_TRUE(WaitForPassItems(controller, 0, 3));
  while (held.load() < controller.WorkerCount) std::this_thread::sleep_for(1ms);
  AbortWorkerPass(controller);
  release = true;
  ASSERT_EQ(FinishWorkerPass(controller), 0);
  EXPECT_EQ(controller.ErrorCode, 0);
  EXPECT_EQ(controller.SymbolsTaken, 3 + controller.WorkerCount);
  EXPECT_FALSE(WaitForPassItems(controller, 0, 12));
}

TEST_F(RunControllerTest, AnOpenPassTakesItemsAddedWhileItRunsAndEndsWhenClosed) {
  SymbolSet set(40);
  controller.RequestedWorkers = 4;
  controller.IdlePriority = 0;
  std::mutex seenLock;
  std::vector<int> seen;  // the item positions evaluated, in the order taken
  std::atomic<int> passes{0};
  controller.EvaluateSymbol = [&](RunWorker& w, SymbolWork& s, std::string&) {
    std::lock_guard<std::mutex> hold(seenLock);
    seen.push_back(w.Item * 100 + s.SymbolIdent);
    return SymbolOutcome::Done;
  };
  ASSERT_EQ(CreateRunWorkers(controller), 0);

  // Opened empty; four handfuls of ten items each, the next added once the one before is done:
  // the workers wait between them inside the pass.
  controller.Symbols.clear();
  ResetPass(controller);
  controller.KeepPassOpen = true;
  StartWorkerPass(controller);
  controller.KeepPassOpen = false;
  for (int round = 0; round < 4; ++round) {
    std::vector<SymbolWork*> items;
    for (int i = 0; i < 10; ++i) items.push_back(&set.symbols[static_cast<size_t>(round * 10 + i)]);
    AddPassItems(controller, items);
    EXPECT_TRUE(WaitForPassItems(controller, round * 10, 10)) << round;
    EXPECT_TRUE(PassItemsFinished(controller, 0, (round + 1) * 10)) << round;
    EXPECT_FALSE(PassItemsFinished(controller, round * 10, 11)) << round;  // not added yet
    std::lock_guard<std::mutex> lock(controller.Lock);
    EXPECT_EQ(controller.BusyWorkers, controller.WorkerCount) << "a worker left the open pass";
  }
  ASSERT_EQ(FinishWorkerPass(controller), 0);
  EXPECT_EQ(controller.BusyWorkers, 0);
  EXPECT_EQ(controller.SymbolsDone, 40);
  ASSERT_EQ(seen.size(), 40u);
  std::sort(seen.begin(), seen.end());
  for (int i = 0; i < 40; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i * 100 + i);

  // A pass started without KeepPassOpen still ends when its items are done, and the next open
  // pass ends at once when closed with nothing added.
  set.Fill(controller);
  ResetPass(controller);
  ASSERT_EQ(RunWorkerPass(controller), 0);
  EXPECT_EQ(controller.SymbolsDone, 40);
  controller.Symbols.clear();
  ResetPass(controller);
  controller.KeepPassOpen = true;
  StartWorkerPass(controller);
  controller.KeepPassOpen = false;
  ASSERT_EQ(FinishWorkerPass(controller), 0);
  EXPECT_EQ(controller.SymbolsTaken, 0);
}

TEST_F(RunControllerTest, AnOpenPassEndsOnAnAbortAnErrorOrAStop) {
  SymbolSet set(8);
  controller.RequestedWorkers = 3;
  controller.IdlePriority = 0;
  controller.ReportsProgress = 1;
  std::atomic<int> failAt{-1};
  controller.EvaluateSymbol = [&](RunWorker& w, SymbolWork&, std::string& error) {
    if (w.Item == failAt.load()) {
      error = "item failed";
      return SymbolOutcome::Failed;
    }
    return SymbolOutcome::Done;
  };
  ASSERT_EQ(CreateRunWorkers(controller), 0);
  std::vector<SymbolWork*> items;
  for (auto& s : set.symbols) items.push_back(&s);
  auto open = [&] {
    controller.Symbols.clear();
    ResetPass(controller);
    controller.KeepPassOpen = true;
    StartWorkerPass(controller);
    controller.KeepPassOpen = false;
    AddPassItems(controller, items);
  };

  // Aborted while the workers wait for more: they leave, nothing is failed.
  open();
  EXPECT_TRUE(WaitForPassItems(controller, 0, 8));
  AbortWorkerPass(controller);
  ASSERT_EQ(FinishWorkerPass(controller), 0);
  EXPECT_EQ(controller.ErrorCode, 0);

  // An item fails: the waits for it and for items added after it say no, at once.
  failAt = 3;
  open();
  EXPECT_FALSE(WaitForPassItems(controller, 3, 1));
  AddPassItems(controller, items);
  EXPECT_FALSE(WaitForPassItems(controller, 8, 8));
  ASSERT_EQ(FinishWorkerPass(controller), 0);
  EXPECT_EQ(controller.ErrorText, "item failed");

  // A stop of the job while the workers wait for more ends the pass and the workers.
  failAt = -1;
  open();
  EXPECT_TRUE(WaitForPassItems(controller, 0, 8));
  JobStopRequested = 1;
  ASSERT_EQ(FinishWorkerPass(controller), 0);
  EXPECT_EQ(controller.StopRequested, 1);
}

TEST_F(RunControllerTest, ThePoolIsCappedByTheProcessorsTheThreadMayRunOn) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "needs two processors";
  EXPECT_EQ(AllowedProcessorCount(), CPU_COUNT(&before));
  // Narrowed to two of them, as taskset does: two workers for a setting of eight.
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  controller.RequestedWorkers = 8;
  controller.IdlePriority = 0;
  const int created = CreateRunWorkers(controller);
  const int32_t allowed = AllowedProcessorCount();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  ASSERT_EQ(created, 0);
  EXPECT_EQ(allowed, 2);
  EXPECT_EQ(controller.WorkerCount, 2);
}

TEST_F(RunControllerTest, StopDuringAPassEndsItAndTheWorkers) {
  SymbolSet set(500);
  ProgressLog log;
  controller.RequestedWorkers = 4;
  controller.ReportsProgress = 1;
  std::atomic<int> inside{0};
  controller.EvaluateSymbol = [&](RunWorker&, SymbolWork& s, std::string&) {
    ++inside;
    if (s.SymbolIdent == 20) JobStopRequested = 1;
    std::this_thread::sleep_for(1ms);
    --inside;
    return SymbolOutcome::Done;
  };
  ASSERT_EQ(CreateRunWorkers(controller), 0);
  set.Fill(controller);
  ResetPass(controller);
  ASSERT_EQ(RunWorkerPass(controller), 0);
  EXPECT_EQ(inside.load(), 0);
  EXPECT_EQ(controller.StopRequested, 1);
  EXPECT_LT(controller.SymbolsTaken, 500);
  EXPECT_FALSE(log.Of(PROGRESS_STATUS_LINE).empty());
  EXPECT_EQ(log.Of(PROGRESS_STATUS_LINE).back(), "Stopping...");
  // The workers are gone: a further pass returns at once with nothing taken.
  int32_t taken = controller.SymbolsTaken;
  ASSERT_EQ(RunWorkerPass(controller), 0);
  EXPECT_EQ(controller.SymbolsTaken, taken);
}

TEST_F(RunControllerTest, PauseHoldsThePassUntilResumed) {
  SymbolSet set(20);
  ProgressLog log;
  controller.RequestedWorkers = 2;
  controller.ReportsProgress = 1;
  std::atomic<int> evaluated{0};
  controller.EvaluateSymbol = [&](RunWorker&, SymbolWork&, std::string&) {
    ++evaluated;
    return SymbolOutcome::Done;
  };
  ASSERT_EQ(CreateRunWorkers(controller), 0);
  set.Fill(controller);
  ResetPass(controller);
  ProcessorPaused = 1;
  std::atomic<int> seenWhilePaused{-1};
  std::thread resumer([&] {
    std::this_thread::sleep_for(300ms);
    seenWhilePaused = evaluated.load();
    ProcessorPaused = 0;
  });
  ASSERT_EQ(RunWorkerPass(controller), 0);
  resumer.join();
  EXPECT_EQ(seenWhilePaused.load(), 0);
  EXPECT_EQ(controller.SymbolsDone, 20);
  auto lines = log.Of(PROGRESS_STATUS_LINE);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Paused.");
  EXPECT_EQ(lines[1], "Processing.");
}

TEST_F(RunControllerTest, StopWhilePausedEndsThePauseAndThePass) {
  SymbolSet set(20);
  ProgressLog log;
  controller.RequestedWorkers = 3;
  controller.ReportsProgress = 1;
  ASSERT_EQ(CreateRunWorkers(controller), 0);
  set.Fill(controller);
  ResetPass(controller);
  ProcessorPaused = 1;
  std::thread stopper([] {
    std::this_thread::sleep_for(100ms);
    JobStopRequested = 1;
  });
  ASSERT_EQ(RunWorkerPass(controller), 0);
  stopper.join();
  EXPECT_EQ(controller.SymbolsTaken, 0);
  EXPECT_EQ(controller.StopRequested, 1);
  EXPECT_EQ(log.Of(PROGRESS_STATUS_LINE).front(), "Paused.");
}

// A thread that cannot be created is an error, not a hang; the threads already running are
// ended and joined.
TEST_F(RunControllerTest, AWorkerThatCannotStartFailsTheCreation) {
  controller.RequestedWorkers = 4;
  int calls = 0;
  std::atomic<int> bodiesEnded{0};
  controller.StartWorkerThread = [&](std::function<void()> body) {
    if (++calls == 3) return std::thread();
    return std::thread([body, &bodiesEnded] {
      body();
      ++bodiesEnded;
    });
  };
  if (RunWorkerCountFor(4, AllowedProcessorCount()) < 3)
    GTEST_SKIP() << "needs three processors";
  EXPECT_EQ(CreateRunWorkers(controller), 1);
  EXPECT_EQ(controller.ErrorCode, -1);
  EXPECT_EQ(controller.ErrorText, kWorkerStartFailureText);
  EXPECT_EQ(controller.WorkerCount, 0);
  EXPECT_TRUE(controller.Workers.empty());
  EXPECT_EQ(bodiesEnded.load(), 2);
}

// 1,000 passes of 8 workers with errors injected into some of them and a stop (and a new pool)
// every 100 passes. After every pass no worker is inside a symbol, an error pass carries one
// whole injected text, and a clean pass took every symbol exactly once.
TEST_F(RunControllerTest, StressThousandPassesWithInjectedErrorsAndStops) {
  constexpr int kSymbols = 40;
  SymbolSet set(kSymbols);
  controller.RequestedWorkers = 8;
  controller.IdlePriority = 0;
  std::atomic<int> inside{0};
  std::atomic<int> pass{0};
  controller.EvaluateSymbol = [&](RunWorker& w, SymbolWork& s, std::string& error) {
    ++inside;
    int p = pass.load();
    ++set.taken[static_cast<size_t>(s.SymbolIdent)];
    SymbolOutcome outcome = SymbolOutcome::Done;
    if (p % 100 == 99 && s.SymbolIdent == 7) JobStopRequested = 1;
    if (p % 3 == 1 && s.SymbolIdent % 11 == p % 11) {
      error = "injected error " + std::to_string(s.SymbolIdent);
      outcome = s.SymbolIdent % 2 ? SymbolOutcome::Failed : SymbolOutcome::LoadFailed;
    } else {
      std::lock_guard<std::mutex> lock(w.Controller->Lock);
      ++w.Controller->TradeCount;
    }
    --inside;
    return outcome;
  };
  ASSERT_EQ(CreateRunWorkers(controller), 0);
  for (int p = 0; p < 1000; ++p) {
    pass = p;
    controller.ReportsProgress = p % 100 == 99;
    set.Fill(controller);
    ResetPass(controller);
    controller.TradeCount = 0;
    ASSERT_EQ(RunWorkerPass(controller), 0);
    ASSERT_EQ(inside.load(), 0) << p;
    for (auto& t : set.taken) ASSERT_LE(t.load(), 1) << p;
    if (controller.ErrorCode == -1) {
      ASSERT_EQ(p % 3, 1);
      bool known = controller.ErrorText.rfind("injected error ", 0) == 0 ||
                   controller.ErrorText.rfind("Failure on load of prices for symbol: S", 0) == 0;
      ASSERT_TRUE(known) << controller.ErrorText;
    } else if (!controller.StopRequested) {
      ASSERT_EQ(controller.SymbolsDone, kSymbols) << p;
      ASSERT_EQ(controller.TradeCount, kSymbols) << p;
      for (auto& t : set.taken) ASSERT_EQ(t.load(), 1) << p;
    }
    if (controller.StopRequested) {
      DestroyRunWorkers(controller);
      ResetJobFlags();
      ASSERT_EQ(CreateRunWorkers(controller), 0);
    }
  }
}

}  // namespace
}  // namespace mv
