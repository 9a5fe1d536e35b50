// The controller with scripted job bodies: order of the queue, pre-emption by a smaller priority
// number, pause, hold, terminate, failures, jobs that cannot run, and stopping.
#include <deque>
#include <map>

#include "core/Event.h"
#include "db/DatabaseLock.h"
#include "jobs/BuiltinJobs.h"
#include "jobs/JobBodies.h"
#include "jobs/JobsFixture.h"
#include "jobs/ProcessorHooks.h"

namespace mv::test {
namespace {

// How Run carries out each act: Succeed sets JobSucceeded, and Fail calls FailJob with "disk
// full". Both UntilStop kinds poll JobStopRequested every 2 ms and return without setting
// JobSucceeded. All of these then set JobDoneEvent. ReturnSilently sets JobSucceeded but returns
// before JobDoneEvent is set.
enum class Act { Succeed, Fail, UntilStop, UntilStopThenSucceed, ReturnSilently };

// The body of strategy runs, acting by the run's name as scripted (Succeed when nothing is
// scripted), and recording the names it started with.
class ScriptedRuns {
 public:
  // Every strategy job the controller starts while this object lives runs Run. The destructor
  // registers an empty body so no later run reaches a destroyed object.
  ScriptedRuns() {
    RegisterJobBody("RunStrategyJob", [this] { Run(); });
  }
  ~ScriptedRuns() { RegisterJobBody("RunStrategyJob", {}); }

  // Acts are appended to the name's queue, and each run of that name takes one from the front.
  // Script("A", {UntilStopThenSucceed, Succeed}) makes the first run of A wait for a stop and the
  // second succeed; any later run succeeds by default. operator[] creates the queue for a new
  // name.
  void Script(const std::string& name, std::initializer_list<Act> acts) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_[name].insert(script_[name].end(), acts);
  }
  // Returns a copy under the lock, because Run appends from the controller's thread while the test
  // polls.
  std::vector<std::string> Started() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }
  // Counts the name in a snapshot. With times = 2 it is true only once the name has started twice,
  // as after a pre-emption.
  bool HasStarted(const std::string& name, size_t times = 1) const {
    auto s = Started();
    return static_cast<size_t>(std::count(s.begin(), s.end(), name)) >= times;
  }
  // StrategyJobActive as the latest run read it on entry. The pre-emption test expects 1, so the
  // flag is already up when the body starts.
  std::atomic<int32_t> activeSeen{0};

 private:
  // The name is recorded and the act taken under the lock, but the act runs outside it. A run
  // waiting for a stop therefore does not block Script or Started on the test thread.
  void Run() {
    const auto* request = static_cast<const StrategyJobRequest*>(CurrentJobRequest.load());
    Act act = Act::Succeed;
    activeSeen = StrategyJobActive.load();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      started_.push_back(request->name);
      // An unscripted name gets an empty queue here and falls through to the default Succeed.
      auto& acts = script_[request->name];
      if (!acts.empty()) {
        act = acts.front();
        acts.pop_front();
      }
    }
    switch (act) {
      case Act::Succeed: JobSucceeded = 1; break;
      case Act::Fail: FailJob("disk full"); break;
      case Act::UntilStop:
      case Act::UntilStopThenSucceed:
        while (!JobStopRequested.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        break;
      // This act leaves without reaching JobDoneEvent.Set below.
      case Act::ReturnSilently: JobSucceeded = 1; return;
    }
    // Succeed, Fail and both UntilStop kinds end here.
    JobDoneEvent.Set();
  }

  mutable std::mutex mutex_;
  std::map<std::string, std::deque<Act>> script_;
  std::vector<std::string> started_;
};

// Turns each window hook call into a line such as "add H 000000041 held". Only the first nine
// characters of a key are kept. The terminate test expects these to be the job's priority,
// zero-padded (41 gives 000000041).
class RecordingWindow final : public ProcessorWindowHooks {
 public:
  void QueueRowAdded(const QueueJob& job, const std::string& key) override { Add("add " + std::string(job.name) + " " + key.substr(0, 9) + (job.hold ? " held" : "")); }
  void QueueRowRemoved(const std::string& key) override { Add("remove " + key.substr(0, 9)); }
  void ResultsButtonEnabled(bool enabled) override { Add(enabled ? "results on" : "results off"); }
  void PauseStateChanged(bool paused) override { Add(paused ? "paused" : "resumed"); }
  void CloseWindow() override { Add("close"); }
  // Copy under the lock, since the hooks fire on the controller's thread.
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  void Add(std::string s) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(s));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Counts shell calls. wakes and analysesEnded are atomics polled while the controller runs; opened
// is checked only after StopController.
class RecordingShell final : public ControllerShellHooks {
 public:
  void WakeBackgroundPainter() override { ++wakes; }
  void OpenDailySignals(int32_t ident, int32_t date) override { opened.push_back({ident, date}); }
  void AnalysisJobEnded() override { ++analysesEnded; }
  std::atomic<int> wakes{0};
  std::atomic<int> analysesEnded{0};
  std::vector<std::pair<int32_t, int32_t>> opened;
};

class ControllerTest : public JobsTest {
 protected:
  // The controller is stopped before the hooks are unset, so no controller thread calls a hook
  // after its test has let go of it. Then the base fixture tears down.
  void TearDown() override {
    StopController();
    SetProcessorWindowHooks(nullptr);
    SetControllerShellHooks(nullptr);
    JobsTest::TearDown();
  }
  // Queues a strategy job of setup kind 1 with the given name and priority. The ASSERT inside this
  // void helper ends only the helper, not the test.
  void Queue(const std::string& name, int32_t priority) {
    StrategyJobRequest request;
    request.name = name;
    request.setupKind = 1;
    request.priority = priority;
    ASSERT_EQ(QueueStrategyJob(nullptr, request), 0);
  }
  // The queue holds `count` records and no job is running or being settled.
  bool Settled(size_t count) { return Records().size() == count && JobRunning.load() == 0; }
  // An empty queue with no job running or being settled.
  bool QueueEmpty() { return Settled(0); }

  ScriptedRuns runs_;
};

// A and B share priority 50, so A runs first and waits for a stop. C at the same 50 waits its
// turn, while D at 20 pre-empts A.
TEST_F(ControllerTest, ASmallerPriorityNumberStopsTheRunningJobWhichRunsAgainLater) {
  runs_.Script("A", {Act::UntilStopThenSucceed, Act::Succeed});
  Queue("A", 50);
  Queue("B", 50);
  ASSERT_EQ(StartController(), 0);
  ASSERT_TRUE(WaitUntil([&] { return runs_.HasStarted("A"); }));
  // While a job runs, the stored PauseProcessor key reads "Y". It goes back to "N" once the
  // processor is idle, so a program killed mid-job finds "Y" on its next start.
  EXPECT_EQ(ReadProgramIniKey("PauseProcessor"), "Y");
  EXPECT_EQ(runs_.activeSeen.load(), 1);
  // Raising a waiting job to the running job's priority does not stop it.
  Queue("C", 50);
  Queue("D", 20);
  ASSERT_TRUE(WaitUntil([&] { return QueueEmpty(); }));
  // A is stopped for D and requeued, and its second scripted act lets the second run succeed. B
  // and C then run in queue order. Hence one requeue event, two initiations and one success for A.
  EXPECT_EQ(runs_.Started(), (std::vector<std::string>{"A", "D", "A", "B", "C"}));
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR, "Processing stopped and item requeued: A"), 1u);
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR, "Processing completed successfully for A"), 1u);
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR, "Processing initiated for: A"), 2u);
  ASSERT_TRUE(WaitUntil([] { return JobRunning.load() == 0; }));
  EXPECT_EQ(ReadProgramIniKey("PauseProcessor"), "N");
  EXPECT_EQ(StrategyJobActive.load(), 0);
  EXPECT_EQ(GetProcessorProgress().statusText, "Processor is Idle");
}

// T, H and N run in priority order 40, 41, 42. T is terminated, H is stopped and held, and N
// succeeds by default.
TEST_F(ControllerTest, TerminateDropsTheJobAndHoldKeepsItHeld) {
  auto window = std::make_shared<RecordingWindow>();
  SetProcessorWindowHooks(window);
  runs_.Script("T", {Act::UntilStop});
  runs_.Script("H", {Act::UntilStop});
  Queue("T", 40);
  Queue("H", 41);
  Queue("N", 42);
  ASSERT_EQ(StartController(), 0);
  ASSERT_TRUE(WaitUntil([&] { return runs_.HasStarted("T"); }));
  // TerminateRequested decides what happens to T; JobStopRequested is what makes the UntilStop
  // body return.
  TerminateRequested = 1;
  JobStopRequested = 1;
  ASSERT_TRUE(WaitUntil([&] { return runs_.HasStarted("H"); }));
  HoldRequested = 1;
  JobStopRequested = 1;
  // A held job keeps its record but has no key, so the wait is for one record and an empty key
  // list.
  ASSERT_TRUE(WaitUntil([&] { return Records().size() == 1 && ListJobQueueKeys().empty(); }));
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR, "Processing terminated for item: T"), 1u);
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR, "Processing stopped and item placed on hold: H"), 1u);
  EXPECT_EQ(runs_.Started(), (std::vector<std::string>{"T", "H", "N"}));
  std::vector<QueueJob> left = Records();
  EXPECT_STREQ(left[0].name, "H");
  EXPECT_EQ(left[0].hold, 1);
  std::vector<std::string> calls = window->Calls();
  // H comes back to the window as a held row, while T's row is removed and not re-added.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "add H 000000041 held"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "remove 000000040"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "results on"), calls.end());

  // A Terminate pressed while nothing runs changes nothing for the next job.
  ASSERT_TRUE(WaitUntil([] { return JobRunning.load() == 0; }));
  // Both flags are set with no job running. Next still completes successfully, so the flags do not
  // reach a job started afterwards.
  TerminateRequested = 1;
  JobStopRequested = 1;
  Queue("Next", 10);
  ASSERT_TRUE(WaitUntil([&] { return Records().size() == 1; }));
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR, "Processing completed successfully for Next"), 1u);
}

// F at 10 fails and Later at 20 must wait, because with PauseOnError set the processor pauses
// after the failure.
TEST_F(ControllerTest, AnErrorPausesTheProcessorWhenTheSettingIsOn) {
  auto shell = std::make_shared<RecordingShell>();
  SetControllerShellHooks(shell);
  PauseOnError = 1;
  runs_.Script("F", {Act::Fail});
  Queue("F", 10);
  Queue("Later", 20);
  ASSERT_EQ(StartController(), 0);
  // One record left (Later) and nothing running means F's failure has been fully handled.
  ASSERT_TRUE(WaitUntil([&] { return Settled(1); }));
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR_ERROR, "Error in processing for F: disk full"), 1u);
  EXPECT_EQ(ProcessorPaused.load(), 1);
  EXPECT_GE(shell->wakes.load(), 1);
  // Without the window the pause is quiet: no event.
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR, "Processor is Paused."), 0u);
  // This wait is long enough for the controller to have started Later if it were not paused.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_FALSE(runs_.HasStarted("Later"));
  EXPECT_EQ(ReadProgramIniKey("PauseProcessor"), "Y");

  // With the window open the pause is the Pause command's, and resuming lets the queue go on.
  SetProcessorWindowHooks(std::make_shared<RecordingWindow>());
  // Resuming lets Later run. Then G fails and pauses again, this time with the window's event, and
  // H at 31 stays queued.
  ToggleProcessorPause();
  ASSERT_TRUE(WaitUntil([&] { return QueueEmpty(); }));
  runs_.Script("G", {Act::Fail});
  Queue("G", 30);
  Queue("H", 31);
  ASSERT_TRUE(WaitUntil([&] { return Settled(1); }));
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR, "Processor is Paused."), 1u);
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR, "Processor is Resumed."), 1u);
  EXPECT_EQ(ProcessorPaused.load(), 1);

  // With the setting off the next job starts at once.
  ToggleProcessorPause();
  // The toggle above lets H run. With the setting cleared, I's failure no longer pauses, so J runs
  // and the queue empties.
  PauseOnError = 0;
  ASSERT_TRUE(WaitUntil([&] { return QueueEmpty(); }));
  runs_.Script("I", {Act::Fail});
  Queue("I", 40);
  Queue("J", 41);
  ASSERT_TRUE(WaitUntil([&] { return QueueEmpty(); }));
  EXPECT_EQ(ProcessorPaused.load(), 0);
}

// Two jobs fail and stay queued on hold, each reported in an error event with its reason. One is a
// Screener job whose job type 14 has no body in this program; the other is an Import Prices job
// with unknown source 9.
TEST_F(ControllerTest, JobsThatCannotRunWaitOnHoldWithTheReason) {
  ASSERT_EQ(QueueScreenerJob(nullptr, ScreenerJobRequest{"Scan", 0, "", 0, 0}, "Movers"), 0);
  ImportPricesJobRequest prices;
  prices.source = 9;
  ASSERT_EQ(QueueImportPricesJob(nullptr, prices), 0);
  ASSERT_EQ(StartController(), 0);
  // The key list empties because both jobs end up held, not because they are removed.
  ASSERT_TRUE(WaitUntil([&] { return ListJobQueueKeys().empty() && JobRunning.load() == 0; }));
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR_ERROR,
                       "Error in processing for Screener: Movers: Job type 14 cannot run: ScheduledScreenThread is not "
                       "available in this program."),
            1u);
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR_ERROR, "Error in processing for Import Prices: Unknown import source 9."), 1u);
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR, "Processing stopped and item placed on hold: Screener: Movers"), 1u);
  // Both records remain, and both are held.
  for (const QueueJob& job : Records()) EXPECT_EQ(job.hold, 1) << job.name;
  EXPECT_EQ(Records().size(), 2u);
}

// Long is running when StopController is called and must stay queued, not held. Gone is deleted
// from the table after queueing, while its key remains.
TEST_F(ControllerTest, StoppingTheControllerRequeuesTheRunningJob) {
  runs_.Script("Long", {Act::UntilStop});
  Queue("Long", 5);
  // A record deleted after its key was taken is dropped without a word.
  Queue("Gone", 6);
  // Gone is the second record, after Long at priority 5.
  QueueJob gone = Records()[1];
  {
    LockedLocalHandle que(&ResultsDb);
    ASSERT_EQ(cbdelete(nullptr, que.get(), &gone, 0, nullptr), 0);
  }
  // With StartupInProgress set the controller starts but takes no job, as the 1200 ms wait below
  // confirms.
  StartupInProgress = 1;
  ASSERT_EQ(StartController(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_TRUE(runs_.Started().empty());  // nothing starts during the program's start-up
  StartupInProgress = 0;
  ASSERT_TRUE(WaitUntil([&] { return runs_.HasStarted("Long"); }));
  // Stopping requeues Long with hold 0 and leaves no keys, and the pause key is back to "N".
  StopController();
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR, "Processing stopped and item requeued: Long"), 1u);
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].hold, 0);
  EXPECT_EQ(ReadProgramIniKey("PauseProcessor"), "N");
  EXPECT_TRUE(ListJobQueueKeys().empty());
  // Progress reported while the controller stops changes nothing.
  ReportProcessorProgress(PROGRESS_STATUS_LINE, "late", 0);
  // Progress reported after the stop leaves the status line empty.
  EXPECT_EQ(GetProcessorProgress().statusLine, "");

  // The next start runs it again; the deleted one never ran.
  runs_.Script("Long", {Act::ReturnSilently});
  // Long's second run returns without setting JobDoneEvent, and the queue still empties. Gone, no
  // longer in the table, is never initiated.
  ASSERT_EQ(StartController(), 0);
  ASSERT_TRUE(WaitUntil([&] { return QueueEmpty(); }));
  EXPECT_EQ(runs_.Started(), (std::vector<std::string>{"Long", "Long"}));
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR, "Processing initiated for: Gone"), 0u);
}

// The controller calls OpenDailySignals only for a signals job whose last request field is 1,
// passing the request's ident and second field. "Shown" gives {7, 739000}; "Quiet", with 0 there,
// gives nothing.
TEST_F(ControllerTest, ACompletedSignalRunOpensTheDailySignalsWhenAsked) {
  auto shell = std::make_shared<RecordingShell>();
  SetControllerShellHooks(shell);
  RegisterJobBody("RunDailySignals", [] {
    JobSucceeded = 1;
    JobDoneEvent.Set();
  });
  ASSERT_EQ(QueueSignalsJob(nullptr, SignalsJobRequest{7, 739000, 0, 0, 0, 1}, "Shown"), 0);
  ASSERT_EQ(QueueSignalsJob(nullptr, SignalsJobRequest{8, 739001, 0, 0, 0, 0}, "Quiet"), 0);
  ASSERT_EQ(StartController(), 0);
  ASSERT_TRUE(WaitUntil([&] { return QueueEmpty(); }));
  StopController();
  RegisterJobBody("RunDailySignals", {});
  EXPECT_EQ(shell->opened, (std::vector<std::pair<int32_t, int32_t>>{{7, 739000}}));
}

// Each job kind goes to its own registered body, which reads the globals set for it. seen records
// the bodies in the order they ran, which differs from the order queued.
TEST_F(ControllerTest, EachJobRunsTheBodyOfItsKindWithItsRequest) {
  std::mutex mutex;
  std::vector<std::string> seen;
  auto record = [&](std::string text) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(std::move(text));
  };
  auto finish = [] {
    JobSucceeded = 1;
    JobDoneEvent.Set();
  };
  RegisterJobBody("RunMultiSystemJob", [&] {
    const auto* r = static_cast<const StrategyJobRequest*>(CurrentJobRequest.load());
    // CurrentJobType reads 1 for this multi-system run.
    record("multi " + r->name + " " + std::to_string(CurrentJobType.load()));
    finish();
  });
  RegisterJobBody("RunOneClickJob", [&] {
    // The one-click body sees the 12 of the OC request in RunningOneClickIdent.
    record("oneclick " + std::to_string(RunningOneClickIdent.load()));
    finish();
  });
  RegisterJobBody("RunDetailedAnalysis", [&] {
    record("analysis " + std::to_string(AnalysisCombinationIdent.load()));
    finish();
  });
  RegisterJobBody("ImportYahooThread", [&] {
    record("yahoo " + static_cast<const ImportPricesJobRequest*>(CurrentJobRequest.load())->country);
    finish();
  });
  RegisterJobBody("BackupThread", [&] {
    const auto* r = static_cast<const QueuedBackupRequest*>(CurrentJobRequest.load());
    // The backup body gets the path with YYYYMMDD still literal, kind 1 and keep count 4 from the
    // request. Its data folder matches the current one, recorded as 1.
    record("backup " + r->path + " " + std::to_string(r->kind) + " " + std::to_string(r->keepCount) + " " +
           std::to_string(r->dataFolder == GetDataFolder()));
    finish();
  });
  RegisterJobBody("RebuildIndexesThread", [&] {
    // A rebuild job runs with CurrentJobRequest null, recorded as 1.
    record("rebuild " + std::to_string(CurrentJobRequest.load() == nullptr));
    finish();
  });

  ASSERT_EQ(QueueStrategyJob(nullptr, StrategyJobRequest{"MS", 2, 1000004, 0, -1, "", 50, 0, 0, 1}), 0);
  ASSERT_EQ(QueueStrategyJob(nullptr, StrategyJobRequest{"OC", 3, 12, 0, -3, "", 50, 0, 0, 2}), 0);
  AnalysisJobRequest analysis;
  analysis.combinationIdent = 99;
  ASSERT_EQ(QueueDetailedAnalysisJob(nullptr, analysis), 0);
  ImportPricesJobRequest yahoo;
  yahoo.source = 4;
  yahoo.country = "Canada";
  ASSERT_EQ(QueueImportPricesJob(nullptr, yahoo), 0);
  ASSERT_EQ(QueueBackupJob(nullptr, BackupJobRequest{"/b/mv_YYYYMMDD.mvb", 4}), 0);
  ASSERT_EQ(QueueRebuildIndexesJob(nullptr), 0);
  auto shell = std::make_shared<RecordingShell>();
  SetControllerShellHooks(shell);
  ASSERT_EQ(StartController(), 0);
  ASSERT_TRUE(WaitUntil([&] { return QueueEmpty(); }));
  StopController();
  // Only the Detailed Analysis job's end is told to the shell (the walk-through's lesson).
  EXPECT_EQ(shell->analysesEnded.load(), 1);
  // The kinds registered above get empty bodies back, except RebuildIndexesThread, which gets its
  // real body.
  for (const char* name : {"RunMultiSystemJob", "RunOneClickJob", "RunDetailedAnalysis", "ImportYahooThread",
                           "BackupThread"}) {
    RegisterJobBody(name, {});
  }
  RegisterJobBody("RebuildIndexesThread", RebuildIndexesThread);
  EXPECT_EQ(seen, (std::vector<std::string>{"multi MS 1", "oneclick 12", "backup /b/mv_YYYYMMDD.mvb 1 4 1",
                                            "yahoo Canada", "rebuild 1", "analysis 99"}));
  // Once the controller stops, the one-click and analysis idents are back to 0 and no request is
  // current.
  EXPECT_EQ(RunningOneClickIdent.load(), 0);
  EXPECT_EQ(AnalysisCombinationIdent.load(), 0);
  EXPECT_EQ(CurrentJobRequest.load(), nullptr);
}


// The window between taking a job's key and resetting the job flags: a stop arriving there must
// not be lost (the job would run to its end while the shut-down waits for it).
class SignallingWindow final : public ProcessorWindowHooks {
 public:
  void QueueRowAdded(const QueueJob&, const std::string&) override {}
  // The row is removed when the controller takes the key, so keyTaken fires here.
  void QueueRowRemoved(const std::string&) override { keyTaken.Set(); }
  void ResultsButtonEnabled(bool) override {}
  void PauseStateChanged(bool) override {}
  void CloseWindow() override {}
  Event keyTaken;
};

// The test holds the database lock so the controller stalls after taking Late's key, then stops it
// there. The job must not start, and its record must stay queued and unheld.
TEST_F(ControllerTest, AStopWhileTheJobIsBeingReadKeepsItQueuedAndUnstarted) {
  auto window = std::make_shared<SignallingWindow>();
  SetProcessorWindowHooks(window);
  std::atomic<int> started{0};
  RegisterJobBody("RunStrategyJob", [&] {
    ++started;
    for (int i = 0; i < 1000 && !JobStopRequested.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    JobDoneEvent.Set();
  });
  Queue("Late", 50);
  std::thread stopper;
  // Paused, the controller has loaded the queue's keys but taken none.
  ProcessorPaused = 1;
  // Started paused, so the keys are loaded but none is taken yet.
  ASSERT_EQ(StartController(), 0);
  {
    // Holding the database lock keeps the controller between taking the key and reading the job.
    DatabaseLockGuard lock;
    // Unpausing lets the controller take the key and then block on the lock this thread holds.
    ProcessorPaused = 0;
    ASSERT_TRUE(window->keyTaken.WaitFor(10000));
    // StopController waits for the controller, which waits for this thread's lock, so it must run
    // on another thread.
    stopper = std::thread([] { StopController(); });
    // The lock is released only after the stop flag is up, so the stop lands inside the window.
    ASSERT_TRUE(WaitUntil([] { return JobStopRequested.load() != 0; }));
  }
  // The stop completes once the lock is gone, and the body is never entered.
  stopper.join();
  EXPECT_EQ(started.load(), 0);
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].hold, 0);
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR, "Processing initiated for: Late"), 0u);
}

}  // namespace
}  // namespace mv::test
