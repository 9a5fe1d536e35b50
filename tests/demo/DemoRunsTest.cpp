// The demo installation runs: made by the demo's own code (as mvdemo makes it) in a temporary
// folder, started as the program starts (databases, start-up steps, job controller), then each of
// its setups queued as its dialog queues it and run by the real job bodies. Every strategy,
// AutoSearch, Multi-System and OneClick setup comes to a result with trades; the Screener setup,
// through its Screen Sector schedule, to the securities an independent computation selects; every
// schedule's job completes; the first calculation, with both custom formulas, gives the values
// computed here from the bars.
//
// The clock is the test's own: a fixed weekday, so that the generated prices end on a trading day
// whatever day the test runs, and a tick the test moves on by two hours once the OneClick search
// has accepted a candidate, so that the search reaches its time limit without waiting for it and
// whatever the speed of the machine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DemoInstallation.h"
#include "core/AppState.h"
#include "core/Clock.h"
#include "core/Dates.h"
#include "core/JobControl.h"
#include "core/Keywords.h"
#include "db/DatabaseLock.h"
#include "db/ResultsRecords.h"
#include "db/Settings.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "db/xbase/Engine.h"
#include "db/TableRows.h"
#include "formula/TestValues.h"
#include "jobs/Controller.h"
#include "jobs/JobQueue.h"
#include "jobs/JobsFixture.h"
#include "jobs/Schedules.h"
#include "oneclick/OneClickConfirm.h"
#include "oneclick/OneClickSetups.h"
#include "prices/PriceFile.h"
#include "prices/SectorSetup.h"
#include "prices/SymbolSetup.h"
#include "results/ScheduledScreen.h"
#include "setups/AutoSearchSetups.h"
#include "setups/MultiSystems.h"
#include "shell/RunCombinations.h"
#include "setups/Strategies.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "support/FileSizeLimit.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// A Friday afternoon, and a tick that runs with the real one plus whatever the test skipped.
class DemoClock final : public Clock {
 public:
  DemoClock() { SetClock(this); }
  ~DemoClock() override { SetClock(nullptr); }
  LocalTime Now() override { return {2024, 3, 15, 14, 2, 7, 0, 5}; }
  uint32_t TickMs() override {
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    return 1000 + static_cast<uint32_t>(real.count()) + skipped_.load();
  }
  void Skip(uint32_t ms) { skipped_ += ms; }

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<uint32_t> skipped_{0};
};

std::vector<CombinationResult> ResultRows() {
  std::vector<CombinationResult> rows;
  auto scratch = std::make_unique<CombinationResult>();
  DatabaseLockGuard lock;
  ForEachTableRow(&ResultsDb, TABLE_ITR, scratch.get(), [&] {
    rows.push_back(*scratch);
    return true;
  });
  return rows;
}

// The trades of the result rows of one result identity, and how many rows it has.
struct Outcome {
  size_t rows = 0;
  int64_t trades = 0;
};
Outcome OutcomeOf(int32_t resultIdent) {
  Outcome outcome;
  for (const CombinationResult& row : ResultRows()) {
    if (row.str_ident != resultIdent) continue;
    ++outcome.rows;
    outcome.trades += row.numtrades;
  }
  return outcome;
}

class DemoRuns : public ::testing::Test {
 protected:
  // Makes the demo installation as mvdemo does (with `extras`, each of them then added as its
  // own mvdemo call adds it), then opens it as the program starts.
  void Start(std::initializer_list<int (*)()> extras = {}) {
    clock_ = std::make_unique<DemoClock>();
    InstallProgramServices();
    RegisterScheduledScreenJob();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    ASSERT_EQ(demo::MakeDemoInstallation(), 0);
    CloseProgramDatabases();
    for (int (*extra)() : extras) {
      ASSERT_EQ(OpenProgramDatabases(), 0);
      ASSERT_EQ(extra(), 0);
      CloseProgramDatabases();
    }

    ASSERT_EQ(OpenProgramDatabases(), 0);
    bool unheld = true;
    ASSERT_EQ(StartProgramThreads(&unheld), 0);
    EXPECT_FALSE(unheld);
    FinishStartup();
  }
  void TearDown() override {
    ShutDownProgram();
    test::ClearJobState();
    ProgramClosing = 0;
    StartupInProgress = 0;
    clock_.reset();
  }

  // Waits until the controller has run every queued job. The bound only catches a run that never
  // ends: a run takes a few seconds, several times that under a sanitizer on a busy machine.
  static constexpr int kRunBoundSeconds = 240;
  void RunQueue() {
    ASSERT_TRUE(
        test::WaitUntil([] { return ListJobQueueKeys().empty() && JobRunning.load() == 0; }, kRunBoundSeconds));
  }
  // The form Run Combinations hands to Start for this setup and sector, checked as Start checks
  // it, then queued as Start queues it.
  void QueueAsRunCombinations(int32_t runType, const std::string& setup, const std::string& sector) {
    const std::vector<RunListItem> setups = RunSetupItems(runType);
    const int at = FindRunListItem(setups, setup);
    ASSERT_GE(at, 0) << setup << " is not listed";
    const std::vector<RunListItem> sectors = RunSectorItems();
    // A Multi-System or OneClick run does not choose its sector: the list keeps its first entry.
    const int sectorAt = sector.empty() ? 0 : FindRunListItem(sectors, sector);
    ASSERT_GE(sectorAt, 0) << sector;
    RunStartForm form;
    form.runType = runType;
    form.hasSetup = true;
    form.setupText = setups[static_cast<size_t>(at)].text;
    form.setupIdent = setups[static_cast<size_t>(at)].ident;
    form.hasSector = true;
    form.sectorText = sectors[static_cast<size_t>(sectorAt)].text;
    form.sectorItem = sectors[static_cast<size_t>(sectorAt)].ident;
    form.utilizationIndex = kUtilizationItems - 1;
    form.pricesInMemory = true;
    const RunStartDecision decision = CheckRunStart(form, false);
    if (runType == kRunTypeOneClick) {
      ASSERT_EQ(decision.step, RunStartStep::ConfirmOneClick);
      // A new setup's first run asks nothing: its settings count as confirmed.
      EXPECT_FALSE(ContinuedRunQuestion(form.setupIdent).Shown());
      EXPECT_TRUE(RunSettingsConfirmed(form.setupIdent));
    } else {
      ASSERT_EQ(decision.step, RunStartStep::Queue) << decision.check.text;
    }
    ASSERT_EQ(QueueRunCombinations(nullptr, form), 0);
  }
  // The job of that name completed, and no job reported an error.
  void ExpectCompleted(const std::string& name) {
    bool completed = false;
    for (const test::CapturedEvent& e : events_.Events()) {
      completed |= e.text == "Processing completed successfully for " + name;
      EXPECT_EQ(e.text.find("Error in processing"), std::string::npos) << e.text;
    }
    EXPECT_TRUE(completed) << name;
  }

  test::TestDataFolder folder_;
  test::EventCapture events_;
  test::RecordingMessageBox boxes_;
  std::unique_ptr<DemoClock> clock_;
};

// The older results table over the demo's results: its rows follow theirs, and a row the disk
// has no room for is said and fails the call instead of ending as if the rows were added.
TEST_F(DemoRuns, TheOldResultsTableFollowsTheResultsHeldAndSaysWhenARowIsNotAdded) {
  InstallProgramServices();
  ASSERT_EQ(OpenProgramDatabases(), 0);
  ASSERT_EQ(demo::MakeDemoInstallation(), 0);
  std::string path;
  ASSERT_EQ(BuildTablePath(&ResultsDb, TABLE_ITR, &path), 0);
  const auto rows = [&] {
    long count = -1;
    xbase::DATA4* data = xbase::d4open(&TableEngineContext(), path.c_str());
    EXPECT_NE(data, nullptr);
    if (data) {
      EXPECT_EQ(xbase::d4recCountLive(data, &count), 0);
      EXPECT_EQ(xbase::d4close(data), 0);
    }
    return count;
  };
  const long held = rows();
  ASSERT_GT(held, 0);
  EXPECT_EQ(demo::MakeOldResultsTable(5), 0);
  EXPECT_EQ(rows(), held + 5);
  {
    // Room for the table as it is, none for a row more.
    test::FileSizeLimit full(static_cast<rlim_t>(std::filesystem::file_size(path)));
    EXPECT_EQ(demo::MakeOldResultsTable(5), 1);
  }
  EXPECT_EQ(rows(), held + 5);
  CloseProgramDatabases();
}

// A new user's first Start: Run Combinations opens on what the demo preselected, and that run
// writes results with trades.
TEST_F(DemoRuns, TheFirstStartOfRunCombinationsRunsToTrades) {
  Start();
  const RunCombinationsSettings stored = ReadRunCombinationsSettings();
  const int32_t type = RunTypeOfSettingCode(stored.runType);
  EXPECT_EQ(type, kRunTypeStrategy);
  ASSERT_FALSE(stored.setup.empty());
  ASSERT_FALSE(stored.sector.empty());
  QueueAsRunCombinations(type, stored.setup, stored.sector);
  RunQueue();
  ExpectCompleted(stored.setup);
  int32_t ident = 0;
  for (const RunListItem& item : RunSetupItems(type)) {
    if (item.text == stored.setup) ident = item.ident;
  }
  const Outcome outcome = OutcomeOf(ident);
  EXPECT_GE(outcome.rows, 1u);
  EXPECT_GT(outcome.trades, 0);
  EXPECT_EQ(boxes_.Count(), 0u);
  // The demo's evaluation period fits its prices from the start: the new installation's event
  // log does not open on adjustments of it.
  for (const test::CapturedEvent& e : events_.Events()) {
    EXPECT_EQ(e.text.find("Evaluation Dates have been adjusted"), std::string::npos);
  }
}

// Every strategy, the hidden one too, over all securities and over the demo sector.
TEST_F(DemoRuns, EveryStrategyRunsToTrades) {
  Start();
  const auto strategies = ListStrategies(true);
  ASSERT_GE(strategies.size(), 4u);
  for (const auto& strategy : strategies) {
    StrategyJobRequest job;
    job.name = strategy->name;
    job.setupKind = kRunTypeStrategy;
    job.setupIdent = strategy->ident;
    job.sectorIdent = kSectorAllSecuritiesItem;
    job.sectorName = kSectorAllSecuritiesText;
    job.utilization = 100;
    job.lastField = 1;
    ASSERT_EQ(QueueStrategyJob(nullptr, job), 0);
  }
  RunQueue();
  for (const auto& strategy : strategies) {
    SCOPED_TRACE(strategy->name);
    ExpectCompleted(strategy->name);
    EXPECT_GT(OutcomeOf(strategy->ident).trades, 0);
  }
}

TEST_F(DemoRuns, TheAutoSearchSetupRunsToTrades) {
  Start();
  const auto setups = ListAutoSearchSetups();
  ASSERT_FALSE(setups.empty());
  for (const auto& item : setups) QueueAsRunCombinations(kRunTypeAutoSearch, item->setup.grp_name, demo::kDemoRunSector);
  RunQueue();
  for (const auto& item : setups) {
    SCOPED_TRACE(item->setup.grp_name);
    ExpectCompleted(item->setup.grp_name);
    const Outcome outcome = OutcomeOf(-item->setup.grp_ident);
    EXPECT_GE(outcome.rows, 2u);
    EXPECT_GT(outcome.trades, 0);
    // The setup's objective is long positions: the search draws no short combination.
    ASSERT_EQ(item->setup.objective, 0);
    for (const CombinationResult& row : ResultRows()) {
      if (row.str_ident == -item->setup.grp_ident) {
        EXPECT_STREQ(row.ls, "L") << row.entry_string;
      }
    }
  }
}

TEST_F(DemoRuns, TheMultiSystemRunsToTrades) {
  Start();
  const std::vector<MultiSystemRow> systems = ListMultiSystems();
  ASSERT_FALSE(systems.empty());
  for (const MultiSystemRow& system : systems) QueueAsRunCombinations(kRunTypeMultiSystem, system.name, "");
  RunQueue();
  for (const MultiSystemRow& system : systems) {
    SCOPED_TRACE(system.name);
    ExpectCompleted(system.name);
    EXPECT_GT(OutcomeOf(system.ident + kMultiSystemIdentBase).trades, 0);
  }
}

// The OneClick setup searches until it has gone an hour without an enhancement: once the search
// has taken a candidate into its system, the test moves the tick on by two hours, and the search
// ends at the head of its next round. Its result is its "OC: " Multi-System's; the Detailed
// Analysis the search queues for it as it ends is not waited for. The setup is no Dynamic System:
// it searches the whole evaluation period once.
TEST_F(DemoRuns, TheOneClickSetupRunsToTrades) {
  Start();
  const auto setups = ListOneClickSetups();
  ASSERT_EQ(setups.size(), 1u);
  const OneClickSetup& setup = *setups[0];
  EXPECT_EQ(setup.useterm, 1);
  EXPECT_EQ(setup.termhours, 1);
  EXPECT_EQ(setup.usedynamic, 0);
  EXPECT_NE(setup.autosearch, 0);
  QueueAsRunCombinations(kRunTypeOneClick, setup.name, "");
  const std::string accepted = std::string("New score for '") + setup.name + "'";
  const std::string done = std::string("Processing completed successfully for ") + setup.name;
  const auto seen = [&](const std::string& text) {
    for (const test::CapturedEvent& e : events_.Events()) {
      if (e.text.rfind(text, 0) == 0 || e.text.find("Error in processing") != std::string::npos) return true;
    }
    return false;
  };
  ASSERT_TRUE(test::WaitUntil([&] { return seen(accepted) || seen(done); }, kRunBoundSeconds));
  clock_->Skip(2 * 3600 * 1000);
  ASSERT_TRUE(test::WaitUntil([&] { return seen(done); }, kRunBoundSeconds));
  ExpectCompleted(setup.name);
  int32_t system = 0;
  for (const MultiSystemRow& row : ListMultiSystems()) {
    if (row.name == std::string("OC: ") + setup.name) system = row.ident;
  }
  ASSERT_NE(system, 0);
  EXPECT_GT(OutcomeOf(system + kMultiSystemIdentBase).trades, 0);
}

// What mvdemo adds on request for the pictures: a strategy that the formula notice lists, run
// from Run Combinations, and a Multi-System of one strategy taken long and short, whose result
// the demo makes as it adds it (the run of its body as the Processor runs it).
TEST_F(DemoRuns, TheSetupsAddedOnRequestRunToTrades) {
  Start({demo::AddNoticeStrategy, demo::AddMultiSystemResultOnce});
  int32_t system = 0;
  for (const MultiSystemRow& row : ListMultiSystems()) {
    if (row.name == "Crossover Long and Short") system = row.ident;
  }
  ASSERT_NE(system, 0);
  EXPECT_GT(OutcomeOf(system + kMultiSystemIdentBase).trades, 0);

  const std::string strategy = "Volume Confirmed Breakout";
  QueueAsRunCombinations(kRunTypeStrategy, strategy, demo::kDemoRunSector);
  RunQueue();
  ExpectCompleted(strategy);
  const std::vector<RunListItem> setups = RunSetupItems(kRunTypeStrategy);
  const int at = FindRunListItem(setups, strategy);
  ASSERT_GE(at, 0);
  EXPECT_GT(OutcomeOf(setups[static_cast<size_t>(at)].ident).trades, 0);
}

// The Calculations window opens on the demo's first calculation, which uses both of its custom
// formulas: the Sampleplug library's simple average of the close over 20 bars and the RangePct
// script's 10-bar simple average of the day's range in percent of the close. Its values on a demo
// stock, as the window computes them, against the same computed here from the bars.
TEST_F(DemoRuns, TheFirstCalculationUsesBothCustomFormulas) {
  Start();
  std::string formula;
  GetLongSetting(&SystemDb, kTestValuesFormulaSetting, 0, &formula);
  ASSERT_NE(formula.find("userMovingAverage(20)"), std::string::npos) << formula;
  int32_t ident = 0;
  for (const SymbolListRow& row : LoadSymbolListRows()) {
    if (std::string(row.security.symbol) == "NRTH") ident = row.security.ident;
  }
  ASSERT_NE(ident, 0);
  TestValuesRequest request;
  request.ident = ident;
  request.name = "All Securities";
  request.formula = formula;
  auto data = std::make_unique<TestValuesData>();
  const int32_t count = LoadTestValuesPrices(*data, request);
  ASSERT_GT(count, 100);
  ASSERT_EQ(CalculateTestValues(*data, request), "");
  for (int32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    if (i < 19) {
      EXPECT_EQ(data->flags[static_cast<size_t>(i)], 0);
      continue;
    }
    double closes = 0, ranges = 0;
    for (int32_t k = i - 19; k <= i; ++k) closes += data->bars[static_cast<size_t>(k)].close;
    for (int32_t k = i - 9; k <= i; ++k) {
      const Prices& bar = data->bars[static_cast<size_t>(k)];
      ranges += (bar.high - bar.low) * 100 / bar.close;
    }
    const double expected = (data->bars[static_cast<size_t>(i)].close / (closes / 20) - 1) * 100 / (ranges / 10);
    ASSERT_EQ(data->flags[static_cast<size_t>(i)], 'Y');
    ASSERT_NEAR(data->values[static_cast<size_t>(i)], expected, 1e-9 * std::max(1.0, std::fabs(expected)));
  }
}

// The securities whose close on `date` is above the simple average of their last 50 closes, as
// the demo's Screener setup selects them, computed here from the stored bars.
std::set<int32_t> AboveTheirFiftyDayAverage(DateInt date) {
  std::set<int32_t> selected;
  for (const SymbolListRow& row : LoadSymbolListRows()) {
    const int32_t ident = row.security.ident;
    std::vector<Prices> bars(static_cast<size_t>(CountPriceBars(ident)));
    const int count = ReadPriceFile(nullptr, ident, nullptr, bars.data(), static_cast<int>(bars.size()), PERIOD_DAILY,
                                    nullptr);
    for (int i = 49; i < count; ++i) {
      if (bars[static_cast<size_t>(i)].date != date) continue;
      double sum = 0;
      for (int k = i - 49; k <= i; ++k) sum += bars[static_cast<size_t>(k)].close;
      if (bars[static_cast<size_t>(i)].close > sum / 50) selected.insert(ident);
    }
  }
  return selected;
}

// Each schedule's job, queued as the Schedules Listing's Run Now queues it (the disabled one
// too): the evening screen saves the Screener setup's selection as its sector, the morning
// command leaves its file, the index rebuild completes.
TEST_F(DemoRuns, EveryScheduleRunsAndTheScreenerSetupSelectsSecurities) {
  Start();
  const std::vector<Schedule> schedules = ReadSchedules();
  ASSERT_EQ(schedules.size(), 3u);
  for (const Schedule& schedule : schedules) ASSERT_EQ(RunSchedule(schedule), 0);
  RunQueue();
  size_t completed = 0;
  for (const test::CapturedEvent& e : events_.Events()) {
    completed += e.text.rfind("Processing completed successfully for ", 0) == 0;
    EXPECT_EQ(e.text.find("Error in processing"), std::string::npos) << e.text;
  }
  EXPECT_EQ(completed, schedules.size());
  EXPECT_TRUE(std::filesystem::exists(folder_.Path() + "morning.txt"));

  int32_t sector = 0;
  for (const SectorRecord& row : ListSectors()) {
    if (std::string(row.grp_name) == demo::kDemoScreenSector) sector = row.grp_ident;
  }
  ASSERT_NE(sector, 0);
  const std::vector<int32_t> members = ReadSectorMembers(sector);
  const std::set<int32_t> expected = AboveTheirFiftyDayAverage(20240315);
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(std::set<int32_t>(members.begin(), members.end()), expected);
  EXPECT_EQ(members.size(), expected.size());
}

}  // namespace
}  // namespace mv
