// The controller's own job bodies, run directly on the test thread with real processes, an
// instant sleep and a settable clock.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/Dates.h"
#include "db/Settings.h"
#include "jobs/BuiltinJobs.h"
#include "jobs/CommandProcess.h"
#include "jobs/JobsFixture.h"

namespace mv::test {
namespace {

// TearDown removes the progress listener and dialup provider set by single tests.
class BuiltinJobsTest : public JobsTest {
 protected:
  void TearDown() override {
    SetProgressListener({});
    SetDialupProvider(nullptr);
    JobsTest::TearDown();
  }

  // Runs the body with the request as the job's, as the controller would.
  void Run(void (*body)(), void* request = nullptr) {
    ResetJobFlags();
    JobDoneEvent.Reset();
    CurrentJobRequest = request;
    body();
    EXPECT_TRUE(JobDoneEvent.IsSet());
    CurrentJobRequest = nullptr;
  }

  // Records the texts of one progress kind, or the numbers when `numbers` is set.
  void Watch(int kind, bool numbers = false) {
    auto seen = std::make_shared<std::vector<std::string>>();
    watched_ = seen;
    SetProgressListener([seen, kind, numbers](int k, const std::string& text, int32_t n) {
      if (k == kind) seen->push_back(numbers ? std::to_string(n) : text);
    });
  }
  std::vector<std::string> Watched() const { return *watched_; }

  std::string File(const std::string& name) const { return data_.Path() + name; }

  std::shared_ptr<std::vector<std::string>> watched_ = std::make_shared<std::vector<std::string>>();
  FakeClock clock_{LocalTime{2024, 3, 15, 14, 2, 7, 0, 5}};
  InstantSleep sleep_;
};

// Treats a process as gone when kill(pid, 0) fails or when the third field of /proc/<pid>/stat is
// "Z". An unreaped child still answers kill, so the zombie state is checked as well.
bool ProcessGone(pid_t pid) {
  return WaitUntil(
      [pid] {
        if (kill(pid, 0) != 0) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string a, b, state;
        stat >> a >> b >> state;
        return state == "Z";
      },
      10);
}

// Yields 0 when the file is missing or holds no number.
pid_t ReadPid(const std::string& path) {
  pid_t pid = 0;
  std::ifstream(path) >> pid;
  return pid;
}

// Requests built here wait for the command unless a test clears wait.
CommandlineJobRequest Command(const std::string& line) {
  CommandlineJobRequest r;
  r.commandLine = line;
  r.wait = 1;
  return r;
}

TEST_F(BuiltinJobsTest, CommandLinesGetTheDateAndRunWithoutAShell) {
  // Each sleep takes 1 ms of real time, so the child gets time to run between polls.
  sleep_.OnSleep([](uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
  CommandlineJobRequest dated = Command("touch out#YYYYMMDD.txt \"two words;$HOME\"");
  Run(CommandlineThread, &dated);
  EXPECT_EQ(JobSucceeded.load(), 1);
  EXPECT_EQ(JobFailed.load(), 0);
  // Run in the data folder, the date in place of the macro, the quoted part one argument.
  EXPECT_TRUE(std::filesystem::exists(File("out20240315.txt")));
  // The literal ";" and "$HOME" in the file name show that no shell expanded the quoted argument.
  EXPECT_TRUE(std::filesystem::exists(File("two words;$HOME")));

  // Exit code 3 matches the expected 3, so the job succeeds.
  CommandlineJobRequest exact = Command("sh -c \"exit 3\"");
  exact.checkExitCode = 1;
  exact.expectedExitCode = 3;
  Run(CommandlineThread, &exact);
  EXPECT_EQ(JobSucceeded.load(), 1);
  EXPECT_EQ(JobFailed.load(), 0);

  CommandlineJobRequest missing = Command("/nonexistent/program -x");
  Run(CommandlineThread, &missing);
  // On failure JobFailed is 1 while JobSucceeded also stays 1, so a failed outcome is read from
  // JobFailed.
  EXPECT_EQ(JobFailed.load(), 1);
  EXPECT_EQ(JobSucceeded.load(), 1);
  EXPECT_EQ(JobErrorText.Get(), "Error initiating commandline: /nonexistent/program -x");

  CommandlineJobRequest noWait = Command("true");
  noWait.wait = 0;
  Run(CommandlineThread, &noWait);
  EXPECT_EQ(JobSucceeded.load(), 1);
}

TEST_F(BuiltinJobsTest, AWrongExitCodeIsRetriedUpToTheMaximumOfRuns) {
  sleep_.OnSleep([](uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
  CommandlineJobRequest request = Command("false");
  request.checkExitCode = 1;
  request.retryOn = 1;
  request.maxAttempts = 2;
  Run(CommandlineThread, &request);
  // With two attempts there is one retry. Its event text has one space after "Return code: 1.",
  // while the final error text has two.
  EXPECT_EQ(CountEvent(EVENT_COMMANDLINE_RETRY,
                       "Error running commandline: false. Return code: 1. Expecting: 0. Retrying in 0 minutes."),
            1u);
  EXPECT_EQ(events_.Count(), 1u);
  EXPECT_EQ(JobErrorText.Get(), "Error running commandline: false. Return code: 1.  Expecting: 0. Max of 2 retries attempted.");
  EXPECT_EQ(JobFailed.load(), 1);
  EXPECT_EQ(JobSucceeded.load(), 1);

  // Without retries there is no new event (the count stays 1) and the error has no retry suffix.
  request.retryOn = 0;
  Run(CommandlineThread, &request);
  EXPECT_EQ(JobErrorText.Get(), "Error running commandline: false. Return code: 1. Expecting: 0");
  EXPECT_EQ(events_.Count(), 1u);
}

TEST_F(BuiltinJobsTest, TheTimeLimitEndsTheWholeProcessGroup) {
  const std::string pidFile = File("background.pid");
  // Each sleep first waits for the pid file, so the background process is known before the
  // one-minute limit runs out.
  sleep_.OnSleep([&](uint32_t) {
    WaitUntil([&] { return std::filesystem::exists(pidFile) && std::filesystem::file_size(pidFile) > 0; });
  });
  CommandlineJobRequest request = Command("sh -c \"sleep 600 & echo $! > background.pid; wait\"");
  request.timeLimitOn = 1;
  request.timeLimitMinutes = 1;
  Run(CommandlineThread, &request);
  EXPECT_EQ(JobErrorText.Get(),
            "Terminated commandline: sh -c \"sleep 600 & echo $! > background.pid; wait\". Excessive time of 1 minutes "
            "reached.");
  EXPECT_EQ(JobSucceeded.load(), 1);
  std::vector<uint32_t> waits = sleep_.Waits();
  // A limit of 1 minute is sixty 1000 ms waits.
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 1000u), 60);
  pid_t background = ReadPid(pidFile);
  ASSERT_GT(background, 0);
  // The background sleep, not only the shell, is gone, so the whole process group was ended.
  EXPECT_TRUE(ProcessGone(background));

  // With retries: the retry waits 5 seconds after a time-out with a retry wait of 0.
  std::filesystem::remove(pidFile);
  request.retryOn = 1;
  request.maxAttempts = 2;
  Run(CommandlineThread, &request);
  EXPECT_EQ(events_.Count(), 1u);
  EXPECT_EQ(events_.Events()[0].flags, EVENT_COMMANDLINE_RETRY);
  EXPECT_EQ(JobErrorText.Get(),
            "Terminated commandline: sh -c \"sleep 600 & echo $! > background.pid; wait\". Excessive time of 1 minutes "
            "reached. Max of 2 retries attempted.");
  // The second run adds 60 waits for the first attempt, 5 for the retry wait and 60 for the second
  // attempt.
  EXPECT_EQ(sleep_.Waits().size(), waits.size() + 60 + 5 + 60);
}

TEST_F(BuiltinJobsTest, AStopLeavesTheCommandRunningAndTheJobWithoutOutcome) {
  const std::string pidFile = File("me.pid");
  int sleeps = 0;
  sleep_.OnSleep([&](uint32_t) {
    WaitUntil([&] { return std::filesystem::exists(pidFile) && std::filesystem::file_size(pidFile) > 0; });
    // A stop is requested on the third sleep.
    if (++sleeps == 3) JobStopRequested = 1;
  });
  CommandlineJobRequest request = Command("sh -c \"echo $$ > me.pid; exec sleep 600\"");
  request.checkExitCode = 1;
  Run(CommandlineThread, &request);
  // A stopped job sets neither flag, and the process, which exec made the pid in the file, is
  // still alive. The test must kill it itself.
  EXPECT_EQ(JobSucceeded.load(), 0);
  EXPECT_EQ(JobFailed.load(), 0);
  pid_t pid = ReadPid(pidFile);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(kill(pid, 0), 0);
  kill(pid, SIGKILL);
  EXPECT_TRUE(ProcessGone(pid));
}

TEST_F(BuiltinJobsTest, AKeptGroupIsEndedOnlyWhenItIsStillTheSameGroup) {
  pid_t pid = -1;
  ASSERT_EQ(StartChildProcess({"sh", "-c", "sleep 600 & wait"}, "", &pid), 0);
  // The mark's group equals the child's pid, so the child leads its own group. Its formatted text
  // parses back field for field.
  const ProcessGroupMark mark = MarkProcessGroup(pid);
  ASSERT_EQ(mark.group, pid);
  ProcessGroupMark parsed;
  ASSERT_TRUE(ParseProcessGroupMark(FormatProcessGroupMark(mark), parsed));
  EXPECT_EQ(parsed.group, mark.group);
  EXPECT_EQ(parsed.leaderStart, mark.leaderStart);
  EXPECT_EQ(parsed.boot, mark.boot);
  // A non-numeric start or a lone number fails to parse.
  EXPECT_FALSE(ParseProcessGroupMark("12\tx\tboot", parsed));
  EXPECT_FALSE(ParseProcessGroupMark("12", parsed));

  // Marks that do not name this group signal nothing: another boot, a number given to a process
  // of another start, no group at all, this program's own group.
  ProcessGroupMark otherBoot = mark;
  otherBoot.boot = "another boot";
  ProcessGroupMark reused = mark;
  reused.leaderStart = mark.leaderStart - 1;
  ProcessGroupMark ours = mark;
  ours.group = getpgrp();
  for (ProcessGroupMark wrong : {otherBoot, reused, ProcessGroupMark{}, ProcessGroupMark{1, 0, mark.boot}, ours}) {
    EXPECT_FALSE(EndMarkedProcessGroup(wrong)) << FormatProcessGroupMark(wrong);
  }
  // None of the wrong marks signalled anything, so the child is still alive.
  EXPECT_EQ(kill(pid, 0), 0);

  // The group itself is ended, the background sleep with it.
  EXPECT_TRUE(EndMarkedProcessGroup(mark));
  EXPECT_TRUE(ProcessGone(pid));
  // Once the group is gone, the same mark ends nothing, and waitpid reaps the child.
  EXPECT_FALSE(EndMarkedProcessGroup(mark));
  int status = 0;
  waitpid(pid, &status, 0);
}

TEST_F(BuiltinJobsTest, SleepingMinutesReportsEachSecondAndEachMinute) {
  // The first field is 2 minutes, giving 120 one-second positions from 0 to 119 and a status line
  // at minutes 0, 1 and 2.
  SleepJobRequest request{2, 0, 0};
  Watch(PROGRESS_POSITION, true);
  Run(ProcessorSleepThread, &request);
  EXPECT_EQ(JobSucceeded.load(), 1);
  std::vector<std::string> positions = Watched();
  ASSERT_EQ(positions.size(), 120u);
  EXPECT_EQ(positions.front(), "0");
  EXPECT_EQ(positions.back(), "119");
  Watch(PROGRESS_STATUS_LINE);
  Run(ProcessorSleepThread, &request);
  EXPECT_EQ(Watched(), (std::vector<std::string>{"Completed 0 of 2 minutes.", "Completed 1 of 2 minutes.",
                                                 "Completed 2 of 2 minutes."}));
  EXPECT_EQ(GetProcessorProgress().range, 120);
}

// Moves the clock on by one second for every second slept.
void TickWithSleep(FakeClock& clock, InstantSleep& sleep) {
  // Only one-second sleeps move the clock. A carry past midnight goes through day numbers; for
  // example, 23:59:59 plus one gives s = 86400, which is the next day at 00:00:00.
  sleep.OnSleep([&clock](uint32_t ms) {
    if (ms != 1000) return;
    LocalTime t = clock.Now();
    int64_t s = t.hour * 3600 + t.minute * 60 + t.second + 1;
    DayNumber day = YmdToDayNumber(t.month, t.day, t.year) + static_cast<int32_t>(s / 86400);
    s %= 86400;
    DayNumberToYmd(day, t.month, t.day, t.year);
    t.hour = static_cast<int>(s / 3600);
    t.minute = static_cast<int>(s / 60 % 60);
    t.second = static_cast<int>(s % 60);
    clock.Set(t);
  });
}

TEST_F(BuiltinJobsTest, SleepingUntilATimeEndsWithinItsWindowOrOnceItHasPassed) {
  TickWithSleep(clock_, sleep_);
  struct Case {
    int hour, minute, second;
    int32_t endTime;
    int32_t range;
    size_t seconds;
  };
  // A negative first field is an end time as HHMMSS. 23:59:40 to 23:59:50 is 10 seconds, and
  // 23:59:58 to 00:00:03 is 5. At 23:59:55 the end has passed by 5 seconds, so the range is 86400
  // − 5 = 86395, yet only one second is slept.
  const Case cases[] = {
      {23, 59, 40, 235950, 10, 10},     // ends at the end time
      {23, 59, 58, 3, 5, 5},            // the end time of the next day
      {23, 59, 55, 235950, 86395, 1},   // started inside the window, which runs to 00:00:05
  };
  for (const Case& c : cases) {
    clock_.Set(LocalTime{2024, 3, 15, c.hour, c.minute, c.second, 0, 5});
    SleepJobRequest request{-c.endTime, 0, 0};
    size_t before = sleep_.Waits().size();
    Run(ProcessorSleepThread, &request);
    EXPECT_EQ(JobSucceeded.load(), 1);
    EXPECT_EQ(GetProcessorProgress().range, c.range) << c.endTime;
    EXPECT_EQ(sleep_.Waits().size() - before, c.seconds) << c.endTime;
  }
  // The status line shows the last case's end time, 235950, as 23:59:50.
  EXPECT_EQ(GetProcessorProgress().statusLine, "Processor sleeping until: 23:59:50");

  // A window missed while the system was suspended ends the sleep instead of adding a day.
  clock_.Set(LocalTime{2024, 3, 15, 12, 0, 0, 0, 5});
  // The first sleep jumps the clock from 12:00 to 13:00, past the 12:30 end.
  sleep_.OnSleep([&](uint32_t) { clock_.Set(LocalTime{2024, 3, 15, 13, 0, 0, 0, 5}); });
  SleepJobRequest request{-123000, 0, 0};
  Run(ProcessorSleepThread, &request);
  EXPECT_EQ(JobSucceeded.load(), 1);
}

TEST_F(BuiltinJobsTest, AStoppedSleepReturnsToTheQueueOnlyWhenAsked) {
  int sleeps = 0;
  bool terminate = false;
  // Every third sleep requests a stop, with TerminateRequested following `terminate`.
  sleep_.OnSleep([&](uint32_t) {
    if (++sleeps % 3 == 0) {
      TerminateRequested = terminate ? 1 : 0;
      JobStopRequested = 1;
    }
  });
  SleepJobRequest requeue{5, 1, 0};
  Run(ProcessorSleepThread, &requeue);
  // With the second field set and no terminate request, the stopped sleep is left without success.
  // A terminate request, or a request whose second field is 0, ends it as succeeded.
  EXPECT_EQ(JobSucceeded.load(), 0);
  terminate = true;
  Run(ProcessorSleepThread, &requeue);
  EXPECT_EQ(JobSucceeded.load(), 1);
  terminate = false;
  SleepJobRequest done{5, 0, 0};
  Run(ProcessorSleepThread, &done);
  EXPECT_EQ(JobSucceeded.load(), 1);
}

// Only "Office" is found. Each dial is counted and returns 1, and the test below reports each such
// dial as failed.
class UnansweredDialup final : public DialupProvider {
 public:
  bool IsEntryMissing(const std::string& name) override { return name != "Office"; }
  int Dial(const std::string&) override {
    ++dials;
    return 1;
  }
  void HangUp() override {}
  int dials = 0;
};

TEST_F(BuiltinJobsTest, DialUpFailsClearlyWithoutAConnectionAndRetriesEveryMinute) {
  // With no connection stored, the job fails with the setup hint. With "Office" stored but no
  // provider, it cannot locate the entry.
  Run(DialupConnectThread);
  EXPECT_EQ(JobFailed.load(), 1);
  EXPECT_EQ(JobErrorText.Get(), "No Dial-up Connection has been configured in the Setups > System Settings menu.");

  ASSERT_EQ(PutSettingString(&SystemDb, SETTING_DIALUP_CONNECTION, 0, "Office"), 0);
  Run(DialupConnectThread);
  EXPECT_EQ(JobErrorText.Get(),
            "Unable to locate the configured Dial-Up Connection Office.  Verify the Dial-Up Connection in the Setups > "
            "System Settings menu.");

  auto dialup = std::make_shared<UnansweredDialup>();
  SetDialupProvider(dialup);
  int seconds = 0;
  // A sleep other than one second clears the pause. The pause starts at second 70 and a stop comes
  // at second 130. The dials happen 60 seconds apart, giving three dials, three failure events and
  // status lines "Connecting...", "Paused.", "Connecting...".
  sleep_.OnSleep([&](uint32_t ms) {
    if (ms != 1000) {
      ProcessorPaused = 0;
      return;
    }
    if (++seconds == 70) ProcessorPaused = 1;
    if (seconds == 130) JobStopRequested = 1;
  });
  Watch(PROGRESS_STATUS_LINE);
  Run(DialupConnectThread);
  EXPECT_EQ(dialup->dials, 3);
  EXPECT_EQ(CountEvent(EVENT_INFO | EVENT_ERROR, "Failed Dial-up Connection to Office.  Retrying in 60 seconds."), 3u);
  EXPECT_EQ(JobSucceeded.load(), 0);
  EXPECT_EQ(JobFailed.load(), 0);
  EXPECT_EQ(Watched(), (std::vector<std::string>{"Connecting...", "Paused.", "Connecting..."}));

  SetDialupProvider(nullptr);
  // Disconnecting with no provider still succeeds.
  Run(DialupDisconnectThread);
  EXPECT_EQ(JobSucceeded.load(), 1);
}

TEST_F(BuiltinJobsTest, RebuildingTheIndexesWithNoSecuritiesSucceeds) {
  // With no securities in the tables, the rebuild succeeds and reports no failure.
  Run(RebuildIndexesThread);
  EXPECT_EQ(JobSucceeded.load(), 1);
  EXPECT_EQ(JobFailed.load(), 0);
}

}  // namespace
}  // namespace mv::test
