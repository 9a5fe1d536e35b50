// The test program of the job controller. Started with "--controller-child <program folder>",
// it is instead the program that the restart test kills: it opens the queue of that test's data
// folder, starts the controller as the program's start-up does and runs the queued signal jobs
// with a body that never finishes, writing what happens into "child.log" of the data folder.
// With "--resuming-child" it does the same and then resumes a paused Processor, as the user
// does after a crash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "core/AppState.h"
#include "core/EventSink.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/Sleep.h"
#include "jobs/Controller.h"
#include "jobs/JobBodies.h"
#include "jobs/JobsFixture.h"

namespace {

std::mutex g_logMutex;

void AppendLog(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  std::ofstream(mv::GetDataFolder() + "child.log", std::ios::app) << line << std::endl;
}

[[noreturn]] void RunControllerChild(const char* programFolder, bool resume) {
  using namespace mv;
  SetProgramFolderForTesting(programFolder);
  ResetBaseDataFolderForTesting();
  InstallationName = "Main";
  test::OpenQueueDatabases(GetDataFolder());
  SetEventSink([](int32_t, std::string_view text) { AppendLog("event " + std::string(text)); });
  RegisterJobBody("RunDailySignals", [] {
    AppendLog("started " + std::to_string(static_cast<const SignalsJobRequest*>(CurrentJobRequest.load())->signalIdent));
    while (!JobStopRequested.load()) SleepMs(50);
    JobDoneEvent.Set();
  });
  StartupInProgress = 1;
  LoadProcessorStartState();
  EXPECT_EQ(StartController(), 0);
  StartupInProgress = 0;
  if (resume && ProcessorPaused.load()) ToggleProcessorPause();
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--controller-child") == 0) RunControllerChild(argv[2], false);
  if (argc == 3 && std::strcmp(argv[1], "--resuming-child") == 0) RunControllerChild(argv[2], true);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
