// The program's start-up and shut-down over a real data folder: a fresh folder is completed,
// the controller and the scheduler run between start and shut-down, and the markers of
// Morvelandium.ini and of the system database tell a clean exit from a crash.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "db/Settings.h"
#include "db/TableEngine.h"
#include "db/TableHandle.h"
#include "jobs/JobQueue.h"
#include "jobs/Schedules.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

TEST(ProgramFolderSetting, NormalisesTheFolderKeys) {
  const struct {
    const char* value;
    const char* expected;
  } cases[] = {
      {"", "/data/results/"},
      {"/srv/rdb", "/srv/rdb/"},
      {"/srv/rdb/", "/srv/rdb/"},
      {"C:\\Data\\results\\", "C:/Data/results/"},
      {"/srv/rdb//  ", "/srv/rdb/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgramFolderSetting(c.value, "/data/results/"), c.expected) << c.value;
  }
  EXPECT_EQ(ProgramFolderSetting(std::string(300, 'a'), "/x/").size(), 260u);
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override { InstallProgramServices(); }
  void TearDown() override {
    ShutDownProgram();
    ProgramClosing = 0;
    JobStopRequested = 0;
    ProcessorPaused = 0;
    StartupInProgress = 0;
  }
  test::TestDataFolder folder_;
  test::EventCapture events_;
};

TEST_F(Startup, AFreshDataFolderGetsItsDatabasesAndTheMarkersFollowTheStart) {
  const std::string data = folder_.Path();
  ASSERT_EQ(OpenProgramDatabases(), 0);
  EXPECT_EQ(StartupInProgress.load(), 1);
  EXPECT_EQ(ReadProgramIniInt("Main", "Startup"), 1);
  EXPECT_EQ(PreviousStartupUnfinished, 0);
  // Every database lives in its default folder, the Results Database under the name given to it.
  EXPECT_EQ(ReadProgramIniKey("Database"), DEFAULT_RESULTS_DATABASE);
  EXPECT_EQ(ResultsDb.folder, data + "results/Default/");
  for (const char* file : {"results/Default/que.dbf", "results/Default/itr.dbf", "results/Default/cfg.dbf",
                           "prices/sym.dbf", "prices/pgp.dbf", "system/cfg.dbf", "system/sch.dbf", "empty/dta.dbf"}) {
    EXPECT_TRUE(fs::exists(data + file)) << file;
  }

  bool unheld = true;
  ASSERT_EQ(StartProgramThreads(&unheld), 0);
  EXPECT_FALSE(unheld);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0), 1);
  FinishStartup();
  EXPECT_EQ(StartupInProgress.load(), 0);
  EXPECT_EQ(ReadProgramIniInt("Main", "Startup"), 0);

  ShutDownProgram();
  ProgramClosing = 0;
  StartTableEngine();
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0), 0);
}

TEST_F(Startup, ACrashedStartIsNoticedAndAQueuedJobWaitsInThePausedProcessor) {
  ASSERT_EQ(OpenProgramDatabases(), 0);
  // The previous run ended without its shut-down: the clean-exit marker is still set, and it
  // left a job in the queue with the Processor paused.
  PutSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0, 1);
  SleepJobRequest sleep;
  sleep.minutes = 30;
  ASSERT_EQ(QueueProcessorSleepJob(nullptr, sleep), 0);
  WriteProgramIniKey("PauseProcessor", "Yes");
  ClearJobQueueKeys();

  ASSERT_EQ(OpenProgramDatabases(), 0);
  EXPECT_EQ(PreviousStartupUnfinished, 1);
  bool unheld = false;
  ASSERT_EQ(StartProgramThreads(&unheld), 0);
  EXPECT_TRUE(unheld);
  EXPECT_EQ(ProcessorPaused.load(), 1);
  FinishStartup();
  // The running controller loaded the waiting job but takes none while paused.
  EXPECT_EQ(ListJobQueueKeys().size(), 1u);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0), 1);
  bool recovered = false;
  for (const auto& event : events_.Events()) recovered |= event.text == "Recovering from abnormal exit.";
  EXPECT_TRUE(recovered);

  ShutDownProgram();
  ProgramClosing = 0;
  EXPECT_EQ(ListQueueRecords().size(), 1u);
}

TEST_F(Startup, ADatabaseNameThatLeadsOutOfTheResultsFolderIsRefused) {
  const std::string data = folder_.Path();
  WriteProgramIniValue("Morvelandium", "Database", "../outside");
  ASSERT_EQ(OpenProgramDatabases(), 0);
  EXPECT_EQ(ResultsDb.folder, data + "results/Default/");
  EXPECT_FALSE(fs::exists(data + "outside"));
  EXPECT_TRUE(fs::exists(data + "results/Default/que.dbf"));
  EXPECT_EQ(ReadProgramIniKey("Database"), "../outside");
}

TEST_F(Startup, SchedulingOnStartsTheSchedulerAndTheShutDownStopsIt) {
  ASSERT_EQ(OpenProgramDatabases(), 0);
  PutSettingString(&SystemDb, SETTING_SCHEDULING_ENABLED, 0, "1");
  ASSERT_EQ(StartProgramThreads(nullptr), 0);
  EXPECT_TRUE(SchedulerRunning());
  ShutDownProgram();
  EXPECT_FALSE(SchedulerRunning());
}

}  // namespace
}  // namespace mv
