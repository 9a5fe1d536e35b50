// A program killed while it runs a job loses nothing: on the next start every job is still
// queued, held jobs stay held, the Processor starts paused, and the interrupted job runs again
// from its start once the user resumes; a command the job had started is ended first.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "core/Folders.h"
#include "jobs/BuiltinJobs.h"
#include "jobs/JobBodies.h"
#include "jobs/JobsFixture.h"

extern char** environ;

namespace mv::test {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts this test program as the killed program of the tests (see main.cpp).
pid_t StartChild(const char* mode) {
  std::string self = "/proc/self/exe";
  std::string program = GetProgramFolder();
  char* argv[] = {self.data(), const_cast<char*>(mode), program.data(), nullptr};
  pid_t child = -1;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return child;
}

void Kill(pid_t child) {
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int QueueSignals(int32_t ident) {
  SignalsJobRequest request;
  request.signalIdent = ident;
  return QueueSignalsJob(nullptr, request, "S" + std::to_string(ident));
}

TEST_F(JobsTest, KilledProgramRestartsPausedAndRunsTheInterruptedJobAgain) {
  ASSERT_EQ(QueueSignals(1), 0);
  ASSERT_EQ(QueueSignals(2), 0);
  SleepJobRequest sleep;
  sleep.minutes = 5;
  sleep.priority = 60;
  ASSERT_EQ(QueueProcessorSleepJob(nullptr, sleep), 0);
  std::vector<QueueJob> queued = Records();
  ASSERT_EQ(queued.size(), 3u);
  Hold(queued[2]);
  ClearJobQueueKeys();

  // The child runs the controller until it has started job 1, then dies without warning.
  const std::string log = data_.Path() + "child.log";
  pid_t child = StartChild("--controller-child");
  ASSERT_GT(child, 0);
  bool started = WaitUntil([&] { return ReadAll(log).find("started 1\n") != std::string::npos; }, 60);
  Kill(child);
  ASSERT_TRUE(started) << ReadAll(log);
  EXPECT_NE(ReadAll(log).find("event Processing initiated for: Signals: S1\n"), std::string::npos);
  EXPECT_EQ(ReadAll(log).find("started 2"), std::string::npos);
  EXPECT_EQ(ReadProgramIniKey("PauseProcessor"), "Y");

  // Nothing was lost, and the held job is still held.
  std::vector<QueueJob> after = Records();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_STREQ(after[0].name, "Signals: S1");
  EXPECT_STREQ(after[1].name, "Signals: S2");
  EXPECT_EQ(after[0].hold, 0);
  EXPECT_EQ(after[1].hold, 0);
  EXPECT_EQ(after[2].hold, 1);

  // The next start: paused, with the keys of the jobs not on hold.
  std::vector<int32_t> ran;
  std::mutex ranMutex;
  RegisterJobBody("RunDailySignals", [&] {
    std::lock_guard<std::mutex> lock(ranMutex);
    ran.push_back(static_cast<const SignalsJobRequest*>(CurrentJobRequest.load())->signalIdent);
    JobSucceeded = 1;
    JobDoneEvent.Set();
  });
  LoadProcessorStartState();
  EXPECT_EQ(ProcessorPaused.load(), 1);
  ASSERT_EQ(StartController(), 0);
  EXPECT_EQ(ListJobQueueKeys().size(), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(CountEvent(EVENT_PROCESSOR, "Processing initiated for: Signals: S1"), 0u);

  ToggleProcessorPause();
  ASSERT_TRUE(WaitUntil([&] { return Records().size() == 1; }));
  StopController();
  RegisterJobBody("RunDailySignals", {});
  EXPECT_EQ(ran, (std::vector<int32_t>{1, 2}));
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].hold, 1);
  EXPECT_EQ(ReadProgramIniKey("PauseProcessor"), "N");
}

TEST_F(JobsTest, ACommandLeftRunningByAKilledProgramEndsBeforeItsJobRunsAgain) {
  // The command notes when it begins and when it is told to end; it runs for ten minutes.
  const std::string marker = data_.Path() + "marker.txt";
  std::ofstream(data_.Path() + "twice.sh") << "trap 'echo \"end $$\" >> marker.txt; exit 0' TERM\n"
                                              "echo \"begin $$\" >> marker.txt\n"
                                              "sleep 600 &\n"
                                              "wait\n";
  CommandlineJobRequest request;
  request.commandLine = "sh twice.sh";
  request.wait = 1;
  request.priority = 50;
  ASSERT_EQ(QueueCommandlineJob(nullptr, request), 0);
  ClearJobQueueKeys();
  auto begun = [&](size_t copies) {
    return [&marker, copies] {
      size_t n = 0;
      for (const std::string& line : Lines(ReadAll(marker))) n += line.starts_with("begin ");
      return n >= copies;
    };
  };

  // The program runs the job and dies without warning while the command runs (once it has
  // noted the command's group).
  const std::string ident = std::to_string(Records().at(0).ident);
  pid_t first = StartChild("--resuming-child");
  ASSERT_GT(first, 0);
  const bool started = WaitUntil(
      [&] { return begun(1)() && !ReadProgramIniValue(kCommandGroupSection, ident).empty(); }, 60);
  Kill(first);
  ASSERT_TRUE(started) << ReadAll(data_.Path() + "child.log");
  const std::vector<std::string> before = Lines(ReadAll(marker));
  ASSERT_EQ(before.size(), 1u);
  const pid_t firstCopy = std::stoi(before[0].substr(6));
  EXPECT_EQ(kill(firstCopy, 0), 0);  // it outlives the program

  // The next start (paused, then resumed) ends the first copy before the job starts again.
  pid_t second = StartChild("--resuming-child");
  ASSERT_GT(second, 0);
  const bool again = WaitUntil(begun(2), 60);
  Kill(second);
  const std::vector<std::string> after = Lines(ReadAll(marker));
  for (const std::string& line : after) {
    // Only a real group: kill(0) or kill(-1) would reach this test's own group or every process.
    if (line.starts_with("begin ") && std::stoi(line.substr(6)) > 1) kill(-std::stoi(line.substr(6)), SIGKILL);
  }
  ASSERT_TRUE(again) << ReadAll(marker) << ReadAll(data_.Path() + "child.log");
  ASSERT_EQ(after.size(), 3u) << ReadAll(marker);
  EXPECT_EQ(after[0], "begin " + std::to_string(firstCopy));
  EXPECT_EQ(after[1], "end " + std::to_string(firstCopy));
  EXPECT_TRUE(after[2].starts_with("begin ")) << after[2];
  EXPECT_NE(ReadAll(data_.Path() + "child.log")
                .find("event Ended commandline left running by an earlier run of its job: sh twice.sh\n"),
            std::string::npos)
      << ReadAll(data_.Path() + "child.log");
}

}  // namespace
}  // namespace mv::test
