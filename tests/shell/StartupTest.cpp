// The program's start-up and shut-down over a real data folder: a fresh folder is completed,
// the controller and the scheduler run between start and shut-down, and the markers of
// Morvelandium.ini and of the system database tell a clean exit from a crash; a strategy job
// queued after the start measures its trades with the Results Database's Trade Settings.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "db/CombinationCounts.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/SystemRecords.h"
#include "db/Settings.h"
#include "db/TableEngine.h"
#include "db/TableHandle.h"
#include "jobs/JobQueue.h"
#include "jobs/Schedules.h"
#include "prices/PriceFile.h"
#include "run/CombinationBuilder.h"
#include "run/ResultsTestSupport.h"
#include "run/SymbolLists.h"
#include "run/TradeSettings.h"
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

TEST_F(Startup, DatabasesOpenedByAToolAreReleasedWithTheMarkersAsTheyWere) {
  // A program that crashed during its start-up left both markers set.
  ASSERT_EQ(OpenProgramDatabases(), 0);
  ASSERT_EQ(StartProgramThreads(nullptr), 0);
  ASSERT_EQ(GetSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0), 1);
  ShutDownProgram();
  ProgramClosing = 0;
  StartTableEngine();
  PutSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0, 1);
  WriteProgramIniInt("Main", "Startup", 1);

  // The demo maker opens the databases, fills them and releases them.
  ASSERT_EQ(OpenProgramDatabases(), 0);
  CloseProgramDatabases();
  EXPECT_EQ(StartupInProgress.load(), 0);
  EXPECT_EQ(ReadProgramIniInt("Main", "Startup"), 1);
  StartTableEngine();
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0), 1);

  // The next start of the program reports the crash.
  ASSERT_EQ(OpenProgramDatabases(), 0);
  EXPECT_EQ(PreviousStartupUnfinished, 1);
  ASSERT_EQ(StartProgramThreads(nullptr), 0);
  bool recovered = false;
  for (const auto& event : events_.Events()) recovered |= event.text == "Recovering from abnormal exit.";
  EXPECT_TRUE(recovered);
}

TEST_F(Startup, TheStartWorksOutThePriceDatesAndKeepsTheEvaluationDatesInsideThem) {
  ASSERT_EQ(OpenProgramDatabases(), 0);
  SecurityRecord security{};
  security.ident = 1;
  std::snprintf(security.symbol, sizeof security.symbol, "ABC");
  security.category = 1;
  security.firstdate = 20200102;
  security.lastdate = 20231229;
  {
    LockedLocalHandle prices(&SecuritiesDb);
    std::string error;
    ASSERT_EQ(cbinsert(nullptr, prices.get(), TABLE_SYM, &security, &error), 0) << error;
  }
  PutSettingInt(&ResultsDb, 32, 0, 20100104);  // before the prices
  PutSettingInt(&ResultsDb, 39, 0, 20221230);
  FirstPriceDateAll = 0;
  LastPriceDateAll = 0;
  ASSERT_EQ(StartProgramThreads(nullptr), 0);
  EXPECT_EQ(FirstPriceDateAll.load(), 20200102);
  EXPECT_EQ(LastPriceDateAll.load(), 20231229);
  EXPECT_EQ(ReadDateSetting(&ResultsDb, 32, nullptr), 20200102);
  EXPECT_EQ(ReadDateSetting(&ResultsDb, 39, nullptr), 20221230);
  FirstPriceDateAll = 0;
  LastPriceDateAll = 0;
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

// The program's own path from start to a written row: the start-up loads the Trade Settings of
// the Results Database, and a strategy job that the controller takes from the queue measures its
// trades with them. The one trade buys 500 shares at 20 with the 10,000 of the Trade Amount and
// sells them at 30: a return of 50 %.
TEST_F(Startup, AQueuedStrategyJobMeasuresItsTradeWithTheResultsDatabasesTradeAmount) {
  ASSERT_EQ(OpenProgramDatabases(), 0);
  PutSettingString(&ResultsDb, TradeSettingNumber("MaintainBeginningEquity"), 0, "0");
  PutSettingString(&ResultsDb, TradeSettingNumber("TradeAmount"), 0, "10000.00");

  // Opens, highs, lows and closes: a signal on the close of 20, the entry at 20 on the next bar,
  // the exit signal on the close of 30 and the exit at 30 on the next bar, which then falls away.
  const double prices[][4] = {{10, 10, 10, 10}, {10, 10, 10, 10}, {20, 20, 20, 20}, {20, 20, 20, 20},
                              {30, 30, 30, 30}, {30, 30, 5, 5},   {5, 5, 5, 5},     {5, 5, 5, 5}};
  std::vector<Prices> bars(std::size(prices));
  for (size_t i = 0; i < bars.size(); ++i) {
    bars[i].date = 20240102 + static_cast<int32_t>(i);
    bars[i].open = prices[i][0];
    bars[i].high = prices[i][1];
    bars[i].low = prices[i][2];
    bars[i].close = prices[i][3];
    bars[i].volume = 1000;
  }
  ASSERT_EQ(WritePriceFile(nullptr, 1, "RISE", bars.data(), static_cast<int>(bars.size()), 0), 0);
  SecurityRecord security{};
  security.ident = 1;
  test::Text(security.symbol, "RISE");
  security.category = 1;
  security.exchange = 1;
  security.firstdate = bars.front().date;
  security.lastdate = bars.back().date;
  test::Put(SecuritiesDb, TABLE_SYM, security);
  auto strategy = std::make_unique<StrategySetup>();
  std::memset(strategy.get(), 0, sizeof *strategy);
  test::Text(strategy->name, "Rise");
  strategy->ident = 3;
  test::Text(strategy->entry_str, "close > 15");
  test::Text(strategy->exit_str, "close > 25");
  strategy->use_first = 1;
  test::Put(SystemDb, TABLE_STR, *strategy);
  // The start itself sets the evaluation period to the dates of the prices.
  ASSERT_EQ(StartProgramThreads(nullptr), 0);
  FinishStartup();
  StrategyJobRequest request;
  request.name = "Rise";
  request.setupKind = RUN_STRATEGY;
  request.setupIdent = 3;
  request.sectorIdent = kSectorAllAsOne;
  request.utilization = 100;
  request.lastField = 1;
  ASSERT_EQ(QueueStrategyJob(nullptr, request), 0);
  // The job is over when the controller has logged its end: the queue can be empty and no job
  // flagged as running for a moment after the controller took the job and before it started it.
  const auto ended = [this] {
    for (const auto& event : events_.Events()) {
      if (event.text.rfind("Processing completed", 0) == 0 ||
          event.text.find("Error in processing") != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  for (int i = 0; i < 1200 && !ended(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(ended());
  for (int i = 0; i < 200 && !(ListQueueRecords().empty() && JobRunning.load() == 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(ListQueueRecords().empty());
  bool succeeded = false;
  for (const auto& event : events_.Events()) {
    succeeded |= event.text == "Processing completed successfully for Rise";
    EXPECT_EQ(event.text.find("Error in processing"), std::string::npos) << event.text;
  }
  EXPECT_TRUE(succeeded);

  const std::vector<CombinationResult> rows = test::StoredResultRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].numtrades, 1);
  EXPECT_DOUBLE_EQ(rows[0].equityamt, 10000);
  EXPECT_NEAR(rows[0].avgtrade, 50, 1e-9);
  EXPECT_NEAR(rows[0].best_trd, 50, 1e-9);
}

}  // namespace
}  // namespace mv
