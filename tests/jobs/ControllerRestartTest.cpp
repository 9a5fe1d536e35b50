// A program killed while it runs a job loses nothing: on the next start every job is still
// queued, held jobs stay held, the Processor starts paused, and the interrupted job runs again
// from its start once the user resumes.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "core/Folders.h"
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
  std::string self = "/proc/self/exe";
  std::string program = GetProgramFolder();
  char* argv[] = {self.data(), const_cast<char*>("--controller-child"), program.data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ), 0);
  bool started = WaitUntil([&] { return ReadAll(log).find("started 1\n") != std::string::npos; }, 60);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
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

}  // namespace
}  // namespace mv::test
