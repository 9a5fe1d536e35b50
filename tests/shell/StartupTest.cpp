// The program's start-up and shut-down over a real data folder: a fresh folder is completed,
// the controller and the scheduler run between start and shut-down, and the markers of
// Morvelandium.ini and of the system database tell a clean exit from a crash; a strategy job
// queued after the start measures its trades with the Results Database's Trade Settings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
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
#include "jobs/ImportSchedulePages.h"
#include "jobs/JobQueue.h"
#include "jobs/Schedules.h"
#include "prices/PriceFile.h"
#include "run/CombinationBuilder.h"
#include "run/ResultsTestSupport.h"
#include "run/SymbolLists.h"
#include "run/TradeSettings.h"
#include "shell/ProgramEntry.h"
#include "run/TradeSettingsForm.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "core/MessageBox.h"
#include "core/LogFile.h"
#include "db/TableCatalogue.h"
#include "db/xbase/Engine.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"
#include "support/StartupStepTexts.h"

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
  // A strategy (ident 3) that enters on the first bar of its entry rule.
  static void AddStrategy(const char* name, const char* entry, const char* exit) {
    auto strategy = std::make_unique<StrategySetup>();
    std::memset(strategy.get(), 0, sizeof *strategy);
    test::Text(strategy->name, name);
    strategy->ident = 3;
    test::Text(strategy->entry_str, entry);
    test::Text(strategy->exit_str, exit);
    strategy->use_first = 1;
    test::Put(SystemDb, *strategy);
  }
  // Queues a run of that strategy over all securities as one, at 100 %.
  static void QueueStrategyRun(const char* name, int32_t pricesInMemory) {
    StrategyJobRequest request;
    request.name = name;
    request.setupKind = RUN_STRATEGY;
    request.setupIdent = 3;
    request.sectorIdent = kSectorAllAsOne;
    request.utilization = 100;
    request.lastField = pricesInMemory;
    ASSERT_EQ(QueueStrategyJob(nullptr, request), 0);
  }
  // Waits until the controller has logged the end of the job of that name and emptied its
  // queue (the queue can be empty and no job flagged as running for a moment after the
  // controller took the job and before it started it); true when it succeeded.
  bool WaitForJobEnd(const std::string& name) {
    const std::string success = "Processing completed successfully for " + name;
    const std::string failure = "Error in processing for " + name;
    const auto ended = [&] {
      for (const auto& event : events_.Events()) {
        if (event.text == success || event.text.rfind(failure, 0) == 0) return true;
      }
      return false;
    };
    for (int i = 0; i < 2400 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < 200 && !(ListQueueRecords().empty() && JobRunning.load() == 0); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    bool succeeded = false;
    for (const auto& event : events_.Events()) {
      succeeded |= event.text == success;
      EXPECT_EQ(event.text.find("Error in processing"), std::string::npos) << event.text;
    }
    return succeeded && ListQueueRecords().empty();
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

// A OneClick run that was killed left its temporary report folders, tables in them: the next start
// removes them and leaves every other folder alone.
TEST_F(Startup, TheTemporaryReportFoldersOfAKilledRunAreRemovedAtTheStart) {
  const std::string data = folder_.Path();
  for (const char* folder : {"ocs_temp1", "ocs_temp3", "ocs_temp5", "ocs_temp6", "ocs_temps"}) {
    fs::create_directories(data + folder + "/sub");
    std::ofstream(data + folder + "/dta.dbf") << "left by a killed run";
    std::ofstream(data + folder + "/sub/x.txt") << "x";
  }
  ASSERT_EQ(OpenProgramDatabases(), 0);
  for (const char* folder : {"ocs_temp1", "ocs_temp3", "ocs_temp5"}) EXPECT_FALSE(fs::exists(data + folder)) << folder;
  for (const char* folder : {"ocs_temp6", "ocs_temps"}) EXPECT_TRUE(fs::exists(data + folder + "/dta.dbf")) << folder;
}

TEST_F(Startup, ACrashedStartIsNoticedAndAQueuedJobWaitsInThePausedProcessor) {
  ASSERT_EQ(OpenProgramDatabases(), 0);
  // The previous run ended without its shut-down: the clean-exit marker is still set, and it
  // left a job in the queue with the Processor paused.
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0, 1), 0);
  SleepJobRequest sleep;
  sleep.minutes = 30;
  ASSERT_EQ(QueueProcessorSleepJob(nullptr, sleep), 0);
  EXPECT_EQ(WriteProgramIniKey("PauseProcessor", "Yes"), 0);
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
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0, 1), 0);
  EXPECT_EQ(WriteProgramIniInt("Main", "Startup", 1), 0);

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
    ASSERT_EQ(cbinsert(nullptr, prices.get(), &security, &error), 0) << error;
  }
  EXPECT_EQ(PutSettingInt(&ResultsDb, 32, 0, 20100104), 0);  // before the prices
  EXPECT_EQ(PutSettingInt(&ResultsDb, 39, 0, 20221230), 0);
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

// A data folder is unusable when the folder, a default folder in it or a table or settings
// file it holds cannot be opened for reading and writing: each case is told once, in one box
// that names the folder and the cause, and nothing waits (a pipe in a table's place included).
// The start then ends at once: OpenProgramDatabases gives 1 without making any table.
TEST_F(Startup, AnUnusableDataFolderOrFileInItIsToldOnceAndEndsTheStart) {
  ASSERT_EQ(OpenProgramDatabases(), 0);
  ShutDownProgram();
  const std::string data = GetDataFolder();
  const struct {
    const char* name;
    std::function<std::string()> spoil;  // spoils the data folder, gives the path told
    const char* cause;                    // the cause in words, %s standing for the path told
    bool rootIgnores;                     // a permission that root does not feel
  } cases[] = {
      {"table is a folder",
       [&] {
         fs::remove(data + "system/cfg.dbf");
         fs::create_directory(data + "system/cfg.dbf");
         return data + "system/cfg.dbf";
       },
       "\"%s\" is a folder, not a file.", false},
      {"pipe in a table's place",
       [&] {
         fs::remove(data + "prices/sym.cdx");
         ::mkfifo((data + "prices/sym.cdx").c_str(), 0600);
         return data + "prices/sym.cdx";
       },
       "\"%s\" is not a regular file.", false},
      {"settings file is a folder",
       [&] {
         fs::remove(data + "Morvelandium.ini");
         fs::create_directory(data + "Morvelandium.ini");
         return data + "Morvelandium.ini";
       },
       "\"%s\" is a folder, not a file.", false},
      {"system folder is a file",
       [&] {
         fs::remove_all(data + "system");
         std::ofstream(data + "system") << "x";
         return data + "system";
       },
       "\"%s\" is a file, not a folder.", false},
      {"logs folder is a file",
       [&] {
         fs::remove_all(data + "logs");
         std::ofstream(data + "logs") << "x";
         return data + "logs";
       },
       "\"%s\" is a file, not a folder.", false},
      {"data folder is a file",
       [&] {
         fs::remove_all(data);
         std::ofstream(data.substr(0, data.size() - 1)) << "x";
         return data.substr(0, data.size() - 1);
       },
       "\"%s\" is a file, not a folder.", false},
      {"table without permission",
       [&] {
         ::chmod((data + "system/cfg.dbf").c_str(), 0400);
         return data + "system/cfg.dbf";
       },
       "Permission denied: this user may not create, write or read \"%s\".", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.rootIgnores && ::geteuid() == 0) continue;
    // A fresh data folder for each case, made whole by the start itself.
    std::error_code ec;
    fs::remove_all(data, ec);
    fs::remove(data.substr(0, data.size() - 1), ec);
    ASSERT_EQ(OpenProgramDatabases(), 0);
    ShutDownProgram();
    const std::string told = c.spoil();
    test::RecordingMessageBox boxes;
    EXPECT_EQ(SayIfDataFolderUnusable(data), 1);
    EXPECT_EQ(OpenProgramDatabases(), 1);
    ShutDownProgram();
    ASSERT_EQ(boxes.Count(), 2u);
    for (const auto& box : boxes.Boxes()) {
      EXPECT_EQ(box.title, kDataFolderErrorTitle);
      EXPECT_EQ(box.text.find("Morvelandium cannot use the folder below, and the program will close.\n\n"), 0u);
      std::string cause = c.cause;
      cause.replace(cause.find("%s"), 2, told);
      EXPECT_NE(box.text.find("\n\n" + cause), std::string::npos) << box.text;
    }
    ::chmod((data + "system/cfg.dbf").c_str(), 0644);
  }
  // A folder that is not there yet is not refused (the installation's own steps make it), and a
  // whole data folder passes without a box.
  std::error_code ec;
  fs::remove_all(data, ec);
  fs::remove(data.substr(0, data.size() - 1), ec);
  ASSERT_EQ(OpenProgramDatabases(), 0);
  ShutDownProgram();
  test::RecordingMessageBox boxes;
  EXPECT_EQ(SayIfDataFolderUnusable(GetBaseDataFolder() + "Nowhere/"), 0);
  EXPECT_FALSE(fs::exists(GetBaseDataFolder() + "Nowhere"));
  EXPECT_EQ(SayIfDataFolderUnusable(data), 0);
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(Startup, ADatabaseNameThatLeadsOutOfTheResultsFolderIsRefused) {
  const std::string data = folder_.Path();
  EXPECT_EQ(WriteProgramIniValue("Morvelandium", "Database", "../outside"), 0);
  ASSERT_EQ(OpenProgramDatabases(), 0);
  EXPECT_EQ(ResultsDb.folder, data + "results/Default/");
  EXPECT_FALSE(fs::exists(data + "outside"));
  EXPECT_TRUE(fs::exists(data + "results/Default/que.dbf"));
  EXPECT_EQ(ReadProgramIniKey("Database"), "../outside");
}

TEST_F(Startup, SchedulingOnStartsTheSchedulerAndTheShutDownStopsIt) {
  ASSERT_EQ(OpenProgramDatabases(), 0);
  EXPECT_EQ(PutSettingString(&SystemDb, SETTING_SCHEDULING_ENABLED, 0, "1"), 0);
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
  EXPECT_EQ(PutSettingString(&ResultsDb, TradeSettingNumber("MaintainBeginningEquity"), 0, "0"), 0);
  EXPECT_EQ(PutSettingString(&ResultsDb, TradeSettingNumber("TradeAmount"), 0, "10000.00"), 0);
  EXPECT_EQ(PutSettingString(&ResultsDb, TradeSettingNumber("PercentOfEquity"), 0, "10"), 0);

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
  test::Put(SecuritiesDb, security);
  AddStrategy("Rise", "close > 15", "close > 25");
  // The start itself sets the evaluation period to the dates of the prices.
  ASSERT_EQ(StartProgramThreads(nullptr), 0);
  FinishStartup();
  QueueStrategyRun("Rise", 1);
  ASSERT_TRUE(WaitForJobEnd("Rise"));

  const std::vector<CombinationResult> rows = test::StoredResultRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].numtrades, 1);
  EXPECT_DOUBLE_EQ(rows[0].equityamt, 10000);
  EXPECT_NEAR(rows[0].avgtrade, 50, 1e-9);
  EXPECT_NEAR(rows[0].best_trd, 50, 1e-9);
}

// A new user's first start on an installation copied from the template the start makes, as
// "Create New Data Folder" copies it: the Trade Settings it stores pass their own check, an
// ASCII import of a history from 1930 to 2026 leaves an Evaluation Period the Trade Settings
// accept (the latest 25 years, lead-up days included), and the first back-test runs to a row.
TEST_F(Startup, ANewInstallationImportsALongHistoryAndRunsItsFirstBackTest) {
  const std::string base = GetBaseDataFolder();
  fs::remove_all(base + "Main");
  ASSERT_EQ(EnsureBaseData(), 0);
  fs::copy(base + "Common/BaseData", base + "Main", fs::copy_options::recursive);
  ASSERT_EQ(OpenProgramDatabases(), 0);
  ASSERT_EQ(StartProgramThreads(nullptr), 0);
  FinishStartup();
  EXPECT_DOUBLE_EQ(CurrentTradeSettings.TradeAmount, 10000);
  EXPECT_DOUBLE_EQ(CurrentTradeSettings.BeginningEquity, 100000);
  EXPECT_DOUBLE_EQ(CurrentTradeSettings.PercentOfEquity, 10);
  std::string refusal;
  EXPECT_EQ(CheckRunTradeSettings(CurrentTradeSettings, refusal), 0) << refusal;

  // Every weekday from 2 January 1930 to 17 December 2026, closes rising and falling by a dollar
  // a day between 10 and 49.
  namespace chr = std::chrono;
  const chr::sys_days firstDay = chr::year{1930} / chr::January / 2;
  const chr::sys_days lastDay = chr::year{2026} / chr::December / 17;
  fs::create_directories(base + "import");
  {
    std::ofstream file(base + "import/HIST.csv");
    file << "Date,Open,High,Low,Close,Adj Close,Volume\n";
    int n = 0;
    for (chr::sys_days day = firstDay; day <= lastDay; day += chr::days{1}) {
      const unsigned weekday = chr::weekday(day).c_encoding();
      if (weekday == 0 || weekday == 6) continue;
      const chr::year_month_day ymd(day);
      const int phase = n++ % 78;
      const int close = 10 + (phase < 39 ? phase : 78 - phase);
      char line[96];
      std::snprintf(line, sizeof line, "%04d-%02u-%02u,%d,%d,%d,%d,%d,1000\n", static_cast<int>(ymd.year()),
                    static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), close, close, close, close,
                    close);
      file << line;
    }
  }
  ImportPricesJobRequest import;
  import.source = PRICE_SOURCE_ASCII;
  import.folder = base + "import";
  import.fieldSequence = "1,4,5,6,7,0,8";
  import.skipHeader = 1;
  ASSERT_EQ(QueueImportPricesJob(nullptr, import), 0);
  ASSERT_TRUE(WaitForJobEnd("Import Prices"));
  EXPECT_EQ(LastPriceDate.load(), 20261217);
  EXPECT_EQ(FirstPriceDate.load(), 19300102);

  // The period ends on the last price and starts 9,124 days before it: 9,125 days in all.
  const chr::year_month_day start(lastDay - chr::days{9124});
  const DateInt startDate = static_cast<int>(start.year()) * 10000 + static_cast<int>(unsigned(start.month())) * 100 +
                            static_cast<int>(unsigned(start.day()));
  EXPECT_EQ(ReadDateSetting(&ResultsDb, SETTING_EVALUATION_START, nullptr), startDate);
  EXPECT_EQ(ReadDateSetting(&ResultsDb, SETTING_EVALUATION_END, nullptr), 20261217);
  const auto events = events_.Events();
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const auto& e) { return e.text.rfind("The Evaluation Dates have been adjusted", 0) == 0; }),
            1);
  // What the Trade Settings dialog shows from the database passes its OK as it stands.
  const TradeSettingsEntries entries = ReadTradeSettingsEntries(&ResultsDb, CurrentTradeSettings);
  const TradeSettingsRefusal check = ValidateTradeSettingsEntries(entries, [](std::string_view) { return true; });
  EXPECT_TRUE(check.Passed()) << check.text;

  AddStrategy("First", "close < 12", "close > 46");
  QueueStrategyRun("First", 0);
  ASSERT_TRUE(WaitForJobEnd("First"));
  const std::vector<CombinationResult> rows = test::StoredResultRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GT(rows[0].numtrades, 0);
  EXPECT_DOUBLE_EQ(rows[0].equityamt, 10000);
}

// Records what the splash shows and when the hooks of the later steps run, in one sequence.
class RecordingSplash : public StartupSplash {
 public:
  void Open() override { seen.push_back("(open)"); }
  void ShowStep(const std::string& text) override { seen.push_back(text); }
  void Close() override { seen.push_back("(close)"); }
  std::vector<std::string> seen;
};

class StartupSteps : public Startup {
 protected:
  void SetUp() override {
    SetStartupSplash(&splash_);
    const struct {
      StartupHook hook;
      const char* name;
    } hooks[] = {{StartupHook::ChartsThread, "[charts thread]"},
                 {StartupHook::ClearTemporaryFiles, "[temporary files]"},
                 {StartupHook::OneClickRejectField, "[oneclick 1]"},
                 {StartupHook::OneClickTables, "[oneclick 2]"},
                 {StartupHook::EmailTable, "[e-mail]"},
                 {StartupHook::ResultsDatabaseUpgrade, "[upgrade]"},
                 {StartupHook::WidenQueueName, "[queue name]"},
                 {StartupHook::BackgroundPainter, "[painter]"},
                 {StartupHook::ValidateFormulas, "[formulas]"},
                 {StartupHook::RestoreWindowLayout, "[layout]"}};
    for (const auto& h : hooks) {
      SetStartupHook(h.hook, [this, name = std::string(h.name)] {
        splash_.seen.push_back(name);
        return 0;
      });
    }
    // The stand-in conversion leaves a results table of today's layout, as the real one does.
    SetStartupHook(StartupHook::ResultsDatabaseUpgrade, [this] {
      splash_.seen.push_back("[upgrade]");
      MakeResultsTable(FindTableDefinition(TABLE_ITR)->fieldCount);
      return 0;
    });
    SetStartupPromptSink([this](const StartupPrompts&) { splash_.seen.push_back("[prompts]"); });
  }
  void TearDown() override {
    SetStartupSplash(nullptr);
    SetStartupPromptSink(nullptr);
    for (size_t i = 0; i < static_cast<size_t>(StartupHook::Count); ++i) {
      SetStartupHook(static_cast<StartupHook>(i), nullptr);
    }
    Startup::TearDown();
  }

  // The step texts of logs/startup.txt without their "YYYYMMDD HH:MM:SS " stamps.
  std::vector<std::string> LoggedSteps() {
    std::ifstream in(folder_.Path() + "logs/startup.txt");
    std::vector<std::string> steps;
    for (std::string line; std::getline(in, line);) {
      EXPECT_GE(line.size(), 18u);
      EXPECT_EQ(line[8], ' ');
      EXPECT_EQ(line[17], ' ');
      steps.push_back(line.substr(18));
    }
    return steps;
  }

  // Replaces the results table with one of the first `fields` fields of today's layout.
  void MakeResultsTable(int fields) {
    const TableDefinition* def = FindTableDefinition(TABLE_ITR);
    ASSERT_NE(def, nullptr);
    const std::string base = ResultsDb.folder + "itr";
    for (const char* ext : {".dbf", ".cdx", ".fpt"}) fs::remove(base + ext);
    std::vector<xbase::FIELD4INFO> info;
    for (int f = 0; f < fields; ++f) {
      const FieldDef& field = def->fields[f];
      info.push_back({field.name, static_cast<short>(field.type), static_cast<unsigned short>(field.width),
                      static_cast<unsigned short>(field.decimals), 0});
    }
    info.push_back({nullptr, 0, 0, 0, 0});
    xbase::DATA4* data = xbase::d4create(&TableEngineContext(), (base + ".dbf").c_str(), info.data(), nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(xbase::d4close(data), 0);
  }

  RecordingSplash splash_;
};

std::vector<std::string> ExpectedSteps(bool scheduler) {
  std::vector<std::string> steps = test::StartupStepTexts(scheduler);
  steps.push_back("Ready.");
  return steps;
}

TEST_F(StartupSteps, EveryStepIsLoggedAndShownInOrderWithTheHooksOfTheLaterWork) {
  for (const bool scheduler : {false, true}) {
    SCOPED_TRACE(scheduler ? "scheduling on" : "scheduling off");
    fs::remove(folder_.Path() + "logs/startup.txt");
    splash_.seen.clear();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    EXPECT_EQ(PutSettingString(&SystemDb, SETTING_SCHEDULING_ENABLED, 0, scheduler ? "1" : "0"), 0);
    ASSERT_EQ(StartProgramThreads(nullptr), 0);
    // The main window's last step comes after the windows of the last run, the start still under way.
    int inProgress = -1;
    FinishStartup([&] {
      splash_.seen.push_back("[last step]");
      inProgress = StartupInProgress.load();
    });
    EXPECT_EQ(inProgress, 1);
    EXPECT_EQ(StartupInProgress.load(), 0);
    EXPECT_EQ(LoggedSteps(), ExpectedSteps(scheduler));

    std::vector<std::string> shown = ExpectedSteps(scheduler);
    auto at = [&shown](const char* text) { return std::find(shown.begin(), shown.end(), text); };
    shown.insert(shown.begin(), "(open)");
    shown.insert(at("Verifying Results Database . . ."), "[charts thread]");
    shown.insert(at("Verifying Stop Configurations . . ."), "[temporary files]");
    shown.insert(at("Verifying Dynamic Strategies Tables . . ."), "[oneclick 1]");
    shown.insert(at("Verifying Signal Systems . . ."), "[oneclick 2]");
    shown.insert(at("Verifying Results Database Tables . . ."), "[e-mail]");
    shown.insert(at("Loading System Values . . ."), "[queue name]");
    shown.insert(at("Initializing Processor Queue . . ."), {"[painter]", "[prompts]"});
    shown.insert(at("Ready."), {"[formulas]", "[layout]"});
    shown.push_back("(close)");
    shown.push_back("[last step]");
    EXPECT_EQ(splash_.seen, shown);
    EXPECT_EQ(ReadProgramIniKey("DebugStartup"), "0");
    ShutDownProgram();
    ProgramClosing = 0;
  }
}

TEST_F(StartupSteps, AnOldResultsTableAsksForTheUpgradeAndOnlyYesGoesOn) {
  const struct {
    int fields;
    int answer;  // 0: no question expected
    int result;
  } cases[] = {{118, 0, 0}, {117, IDNO, 1}, {117, IDCANCEL, 1}, {74, IDYES, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fields) + " fields, answer " + std::to_string(c.answer));
    splash_.seen.clear();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    MakeResultsTable(c.fields);
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_CLEAR_ANALYSIS_FOLDERS, 0, 0), 0);
    // Detailed Analysis folders of this and another Results Database, and the work folders.
    const std::string data = folder_.Path();
    const std::vector<std::string> analysis = {ResultsDb.folder + "DA_Long/17/", data + "results/Other/DA_Short/",
                                               data + "oneclick/5/", data + "RIVidirav/"};
    for (const std::string& f : analysis) {
      fs::create_directories(f);
      std::ofstream(f + "a.txt") << "x";
    }
    test::RecordingMessageBox boxes;
    if (c.answer != 0) boxes.Answer(c.answer);
    EXPECT_EQ(RunStartupSteps(), c.result);
    if (c.answer == 0) {
      EXPECT_EQ(boxes.Count(), 0u);
      EXPECT_EQ(std::count(splash_.seen.begin(), splash_.seen.end(), "[upgrade]"), 0);
      EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_CLEAR_ANALYSIS_FOLDERS, 0), 0);
      continue;
    }
    ASSERT_EQ(boxes.Count(), 1u);
    const auto box = boxes.Boxes()[0];
    EXPECT_EQ(box.title, "Database Upgrade Required");
    EXPECT_EQ(box.text,
              "Your Results Database will need to be upgraded before you can run Morvelandium Version 4.\nThis could "
              "be a lengthy process depending on the size of your database.\n\nDo you wish to continue now?");
    EXPECT_EQ(box.flags, MB_YESNOCANCEL | MB_ICONQUESTION);
    // The splash is closed before the question.
    ASSERT_GE(splash_.seen.size(), 4u);
    EXPECT_EQ(splash_.seen[3], "(close)");
    if (c.result != 0) {
      // Declined: the start ends there, with the analysis folders still to clear next time.
      EXPECT_EQ(splash_.seen.back(), "(close)");
      EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_CLEAR_ANALYSIS_FOLDERS, 0), 1);
      EXPECT_EQ(ReadProgramIniInt("Main", "Startup"), 1);
      for (const std::string& f : analysis) EXPECT_TRUE(fs::exists(f + "a.txt")) << f;
    } else {
      // Accepted: the analysis folders are cleared, the upgrade runs and the splash returns.
      for (const std::string& f : analysis) EXPECT_FALSE(fs::exists(f)) << f;
      EXPECT_TRUE(fs::exists(data + "results/Other/"));
      const auto upgraded = std::find(splash_.seen.begin(), splash_.seen.end(), "[upgrade]");
      ASSERT_NE(upgraded, splash_.seen.end());
      EXPECT_EQ(*(upgraded + 1), "(open)");
      EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_CLEAR_ANALYSIS_FOLDERS, 0), 0);
    }
  }
}

TEST_F(StartupSteps, AFailedResultsUpgradeEndsTheStart) {
  ASSERT_EQ(OpenProgramDatabases(), 0);
  MakeResultsTable(87);
  SetStartupHook(StartupHook::ResultsDatabaseUpgrade, [] { return 1; });
  test::RecordingMessageBox boxes;
  boxes.Answer(IDYES);
  EXPECT_EQ(RunStartupSteps(), 1);
  EXPECT_EQ(std::count(splash_.seen.begin(), splash_.seen.end(), "Loading System Values . . ."), 0);
}

TEST_F(Startup, ChartDefaultsReachTheirLastVersionInOneStart) {
  ASSERT_EQ(OpenProgramDatabases(), 0);
  // A fresh system database: every default at once.
  WriteChartDefaults();
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_CHART_DEFAULTS_VERSION, 0), 4);
  EXPECT_EQ(GetSettingInt(&SystemDb, 188, 0), 0xFF00);
  EXPECT_EQ(GetSettingInt(&SystemDb, 207, 0), 0x4080FF);
  EXPECT_EQ(GetSettingInt(&SystemDb, 268, 0), 0xFF0000);
  EXPECT_EQ(GetSettingDouble(&SystemDb, 276, 0), 3.0);

  // A data folder at version 1 with the user's own chart colours: only the later settings.
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_CHART_DEFAULTS_VERSION, 0, 1), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, 188, 0, 0x123456), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, 257, 0, 7), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, 268, 0, 7), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, 270, 0, 7), 0);
  EXPECT_EQ(PutSettingDouble(&SystemDb, 272, 0, 9), 0);
  WriteChartDefaults();
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_CHART_DEFAULTS_VERSION, 0), 4);
  EXPECT_EQ(GetSettingInt(&SystemDb, 188, 0), 0x123456);
  EXPECT_EQ(GetSettingInt(&SystemDb, 257, 0), 0xFFFFFF);
  EXPECT_EQ(GetSettingInt(&SystemDb, 268, 0), 0xFF0000);
  EXPECT_EQ(GetSettingInt(&SystemDb, 270, 0), 0);
  EXPECT_EQ(GetSettingDouble(&SystemDb, 272, 0), 3.0);

  // At version 4 nothing is written again.
  EXPECT_EQ(PutSettingInt(&SystemDb, 257, 0, 7), 0);
  WriteChartDefaults();
  EXPECT_EQ(GetSettingInt(&SystemDb, 257, 0), 7);
}

TEST_F(Startup, TheWorkerCountFollowsTheProcessorsAndSetting338) {
  ASSERT_EQ(OpenProgramDatabases(), 0);
  const struct {
    int32_t processors;
    int32_t stored338;  // -1: never set (339 is 0)
    int32_t expected;
    int32_t stored338After;
  } cases[] = {{4, -1, 4, 4}, {0, -1, 1, 1}, {4, 8, 4, 8}, {4, 0, 1, 0}, {8, 3, 3, 3}, {2, 2, 2, 2}};
  for (const auto& c : cases) {
    if (c.stored338 < 0) {
      EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_RUN_WORKERS_SET, 0, 0), 0);
      EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_RUN_WORKERS, 0, 0), 0);
    } else {
      EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_RUN_WORKERS_SET, 0, 1), 0);
      EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_RUN_WORKERS, 0, c.stored338), 0);
    }
    EXPECT_EQ(LoadRunWorkerCount(c.processors), c.expected) << c.processors << " processors, 338 = " << c.stored338;
    EXPECT_EQ(RunWorkerCount.load(), c.expected);
    EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_RUN_WORKERS, 0), c.stored338After);
    EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_RUN_WORKERS_SET, 0), 1);
  }
}

TEST(ScriptFontPointSize, KeepsEightToTwentyPoints) {
  const int32_t cases[][2] = {{25, 8}, {12, 12}, {0, 8}, {7, 8}, {8, 8}, {20, 20}, {21, 8}};
  for (const auto& c : cases) EXPECT_EQ(ScriptFontPointSize(c[0]), c[1]) << c[0];
}

TEST_F(Startup, TheSecondPassMarksTheStartAndTheSignalCounter) {
  ASSERT_EQ(OpenProgramDatabases(), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_SIGNAL_COUNTER, 0, 0), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_SCRIPT_FONT_SIZE, 0, 12), 0);
  ASSERT_EQ(RunStartupSteps(), 0);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_SIGNAL_COUNTER, 0), 1);
  EXPECT_EQ(ScriptFontPoints.load(), 12);
  EXPECT_EQ(ReadProgramIniKey("DebugStartup"), "1");
  bool started = false;
  for (const auto& event : events_.Events()) started |= event.text.starts_with("Program Started: Version ");
  EXPECT_TRUE(started);
  // A counter already in use is left as it is.
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_SIGNAL_COUNTER, 0, 41), 0);
  ASSERT_EQ(OpenProgramDatabases(), 0);
  ASSERT_EQ(RunStartupSteps(), 0);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_SIGNAL_COUNTER, 0), 41);
}


TEST_F(Startup, TheFirstPassKeepsTheIniValuesAndMakesTheNetworkLogsAfresh) {
  const struct {
    const char* oldCharts;
    const char* zRatio;
    int32_t newCharts;
    int32_t zRatioValue;
  } cases[] = {{"", "", 1, 0}, {"0", "3", 1, 3}, {"1", "x", 0, 0}};
  const std::string data = folder_.Path();
  for (const auto& c : cases) {
    EXPECT_EQ(WriteProgramIniKey("OldChartsMethod", c.oldCharts), 0);
    EXPECT_EQ(WriteProgramIniKey("ShowZRatio", c.zRatio), 0);
    EXPECT_EQ(WriteProgramIniKey("UseTolvSettings", "2"), 0);
    ASSERT_EQ(OpenProgramDatabases(), 0);
    EXPECT_EQ(NewChartsMethod.load(), c.newCharts) << c.oldCharts;
    EXPECT_EQ(ShowZRatioValue.load(), c.zRatioValue) << c.zRatio;
    EXPECT_EQ(UseTolvSettingsValue.load(), 2);
    CloseProgramDatabases();
  }

  // The network logs of the last run are deleted and made empty; the debug log stays off.
  std::ofstream(data + "ServerLog.txt") << "20260101 10:00:00 old line\n";
  ASSERT_EQ(OpenProgramDatabases(), 0);
  OpenProgramLogs();
  for (const char* name : {"ServerLog.txt", "ClientLog.txt", "ServerSend.txt", "ServerReceive.txt", "ClientSend.txt",
                           "ClientReceive.txt"}) {
    ASSERT_TRUE(fs::exists(data + name)) << name;
    EXPECT_EQ(fs::file_size(data + name), 0u) << name;
  }
  LogFileWriteAt(ServerLog, nullptr, "listening");
  EXPECT_GT(fs::file_size(data + "ServerLog.txt"), 0u);
  LogFileWriteAt(DebugLog, nullptr, "trace");
  EXPECT_FALSE(fs::exists(data + "logs/Debug.txt"));
}

TEST(DebugCodeFromSetting, OnlyTheDocumentedCodeTurnsTracesOn) {
  EXPECT_EQ(DebugCodeFromSetting("QZ7"), "7");
  EXPECT_EQ(DebugCodeFromSetting("qz7"), "");
  EXPECT_EQ(DebugCodeFromSetting("QZ7H"), "");
  EXPECT_EQ(DebugCodeFromSetting(""), "");
}

TEST_F(Startup, TheHelpIsOfferedAtTheFirstSixStartsAndTheUpdateCheckWhenAsked) {
  ASSERT_EQ(OpenProgramDatabases(), 0);
  const struct {
    const char* stored;  // Common.ini "HelpCount"
    int32_t setting307;
    int32_t setting173;
    int32_t help;
    const char* written;
    bool upgrade;
  } cases[] = {{"", 0, 0, 0, "1", false}, {"", 3, 1, 3, "4", true}, {"5", 0, 0, 5, "6", false},
               {"6", 0, 2, -1, "6", true}, {"", 9, 0, -1, "9", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(WriteCommonIniValue("Morvelandium", "HelpCount", c.stored), 0);
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_HELP_COUNT, 0, c.setting307), 0);
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_UPDATE_CHECK, 0, c.setting173), 0);
    const StartupPrompts prompts = TakeStartupPrompts();
    EXPECT_EQ(prompts.helpCount, c.help) << "\"" << c.stored << "\", 307 = " << c.setting307;
    EXPECT_EQ(ReadCommonIniValue("Morvelandium", "HelpCount"), c.written);
    EXPECT_EQ(prompts.upgradeCheck, c.upgrade);
    EXPECT_TRUE(prompts.announcements);
  }
}

}  // namespace
}  // namespace mv
