// The Detailed Analysis run end to end: a strategy run over generated symbols stores its row, a
// queued type-2 job (through the registered job body) analyses it into its folder, and a stopped
// or failed analysis leaves the prior one in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "analysis/DetailedAnalysisRun.h"
#include "analysis/ReportRecords.h"
#include "analysis/ReportRows.h"
#include "core/AppState.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "core/Keywords.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/ScopedDatabases.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableHandle.h"
#include "jobs/JobBodies.h"
#include "run/CombinationBuilder.h"
#include "run/GeneratedSymbols.h"
#include "run/MultiSystemRun.h"
#include "run/OneClickTradeFiles.h"
#include "run/DayTradeStore.h"
#include "run/TradeRecords.h"
#include "core/FixedText.h"
#include "run/ResultsTestSupport.h"
#include "run/SearchRun.h"
#include "run/StrategyRunJob.h"
#include "run/TradeSettings.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kFirstDate = 20150102;
constexpr int kBars = 5 * 365 + 1;
constexpr int32_t kStrategyIdent = 7;
// Sizes 1 and 5 and all trades.
constexpr const char* kSizeFlags = "1000100000000000000001";

class DetailedAnalysisRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetJobFlags();
    for (TableType t : {TABLE_SYM, TABLE_GRS, TABLE_EXC, TABLE_FPM, TABLE_PGP, TABLE_CFG}) test::Create(SecuritiesDb, t);
    for (TableType t : {TABLE_STR, TABLE_PGP, TABLE_CFG}) test::Create(SystemDb, t);
    for (TableType t : {TABLE_CFG, TABLE_ITR}) test::Create(ResultsDb, t);
    securities_.emplace();
    securities_->Make(databases_, 30, kBars, kFirstDate);
    savedResultsPath_ = ResultsPath;
    savedDatabase_ = Database;
    ResultsPath = databases_.str() + "results/";
    Database = "Default";
    test::PutStrategy("Cross", kStrategyIdent, "mov(close,5,s) > mov(close,20,s)", "mov(close,5,s) < mov(close,20,s)",
                      "");
    std::memcpy(CurrentTradeSettings.PortfolioSizeFlags, kSizeFlags, kPortfolioSizeFlagCount + 1);
    CurrentTradeSettings.CustomPortfolioSize = 30;
    previousBody_ = RegisterJobBody("RunDetailedAnalysis", RunDetailedAnalysis);
    StoreRow();
  }
  void TearDown() override {
    RegisterJobBody("RunDetailedAnalysis", previousBody_);
    SetDetailedAnalysisNotices({});
    SetProgressListener({});
    CurrentJobRequest = nullptr;
    ResultsPath = savedResultsPath_;
    Database = savedDatabase_;
    securities_.reset();
    ResetJobFlags();
  }

  // A strategy run over every symbol stores the row the analyses read.
  void StoreRow() {
    StrategyJobRequest job;
    job.name = "Cross";
    job.setupKind = RUN_STRATEGY;
    job.setupIdent = kStrategyIdent;
    job.sectorIdent = kSectorAllAsOne;
    job.utilization = 100;
    job.lastField = 1;
    JobDoneEvent.Reset();
    CurrentJobRequest = &job;
    RunStrategyJob();
    CurrentJobRequest = nullptr;
    ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
    const auto rows = test::StoredResultRows();
    ASSERT_EQ(rows.size(), 1u);
    ident_ = rows.front().ident;
    ASSERT_GT(rows.front().numtrades, 50);
    ResetJobFlags();
  }

  // A OneClick setup of the ident and name, zeroed otherwise, in a fresh ocs table; the caller
  // fills it and stores it.
  static std::unique_ptr<OneClickSetup> NewOneClickSetup(int32_t ident, const char* name) {
    test::Create(SystemDb, TABLE_OCS);
    auto setup = std::make_unique<OneClickSetup>();
    std::memset(static_cast<void*>(setup.get()), 0, sizeof *setup);
    setup->ident = ident;
    test::Text(setup->name, name);
    return setup;
  }

  // The stored row changed by `change` and written back.
  static void ChangeRow(const std::function<void(CombinationResult&)>& change) {
    auto rows = test::StoredResultRows();
    ASSERT_EQ(rows.size(), 1u);
    CombinationResult& row = rows.front();
    change(row);
    DatabaseLockGuard lock;
    LocalTableHandle local(&ResultsDb);
    std::string error;
    ASSERT_EQ(cbupdate(nullptr, &local.handle, &row, nullptr, 0, &error), 0) << error;
  }

  // The analysis as the controller runs a queued job: the registered body on its request.
  void RunQueuedAnalysis(int32_t ident, int32_t shortSide = 0) {
    ResetJobFlags();
    JobDoneEvent.Reset();
    AnalysisJobRequest request;
    request.combinationIdent = ident;
    request.shortSide = shortSide;
    CurrentJobRequest = &request;
    JobBody body = FindJobBody("RunDetailedAnalysis");
    ASSERT_TRUE(body);
    body();
    CurrentJobRequest = nullptr;
    EXPECT_TRUE(JobDoneEvent.IsSet());
    EXPECT_EQ(AnalysisCombinationIdent.load(), 0);
  }

  // The analysis stopped when its status line reaches `step`: not succeeded, ended with "Done.";
  // the status lines it reported.
  std::vector<std::string> RunStoppedAt(const std::string& step) {
    std::vector<std::string> lines;
    SetProgressListener([&](int kind, const std::string& text, int32_t) {
      if (kind != PROGRESS_STATUS_LINE) return;
      lines.push_back(text);
      if (text == step) JobStopRequested = 1;
    });
    RunQueuedAnalysis(ident_);
    SetProgressListener({});
    EXPECT_EQ(JobSucceeded.load(), 0) << step;
    EXPECT_FALSE(lines.empty()) << step;
    if (!lines.empty()) {
      EXPECT_EQ(lines.back(), "Done.") << step;
    }
    return lines;
  }

  bool HasRow(const std::string& folder, ReportRowKey key, std::string* text = nullptr) {
    TableHandle handle;
    EXPECT_EQ(SetTableDirectory(&handle, folder), 0);
    std::string value, error;
    const bool found = ReadReportRow(&handle, key, value, &error) == 0;
    if (text) *text = value;
    return found;
  }

  test::TestDataFolder dataFolder_;
  test::ScopedDatabases databases_;
  std::optional<test::GeneratedSecurities> securities_;
  std::string savedResultsPath_, savedDatabase_;
  JobBody previousBody_;
  int32_t ident_ = 0;
};

TEST_F(DetailedAnalysisRunTest, QueuedJobWritesTheTradesReportsSettingsAndFiles) {
  std::vector<std::string> lines;
  SetProgressListener([&](int kind, const std::string& text, int32_t) {
    if (kind == PROGRESS_STATUS_LINE) lines.push_back(text);
  });
  std::vector<std::string> notices;
  DetailedAnalysisNotices hooks;
  hooks.closeWindows = [&](int32_t ident, int closeLong, int closeShort) {
    notices.push_back("close " + std::to_string(ident) + " " + std::to_string(closeLong) + std::to_string(closeShort));
  };
  hooks.progressStatus = [&](const std::string& text) { notices.push_back("status " + text); };
  SetDetailedAnalysisNotices(hooks);
  CurrentTradeSettings.ParameterShiftSteps[0] = 1;
  RunQueuedAnalysis(ident_);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 1);
  const std::string folder = GetDetailFolder(ident_, 0);
  ASSERT_TRUE(fs::exists(folder + "dtl.dbf"));
  EXPECT_FALSE(fs::exists(folder + "working"));
  EXPECT_EQ(HasDetailAnalysis(ResultsPath + Database + "/DA_Long/", ident_), 1);
  std::string base = folder;
  base.pop_back();
  EXPECT_FALSE(fs::exists(base + ".new"));
  for (int32_t port : {0, 1, 5}) {
    EXPECT_TRUE(HasRow(folder, {REPORT_TRADES, 0, 0, port})) << port;
    EXPECT_TRUE(HasRow(folder, {REPORT_TRADES_YEAR, 2016, 0, port})) << port;
    EXPECT_TRUE(HasRow(folder, {REPORT_TRADES_MONTH, 2016, 3, port})) << port;
  }
  for (int32_t port : {1, 5}) {
    for (int32_t report : {REPORT_EQUITY_FIXED, REPORT_EQUITY_VARIABLE, 21, 22, 23, 24, 25, 26, 27, 28,
                           REPORT_MC_SUMMARY_FIXED, REPORT_MC_SUMMARY_VARIABLE}) {
      EXPECT_TRUE(HasRow(folder, {report, 0, 0, port})) << report << " " << port;
    }
    EXPECT_TRUE(fs::exists(folder + "eqf" + std::to_string(port) + ".csv"));
    EXPECT_TRUE(fs::exists(folder + "eqv" + std::to_string(port) + ".csv"));
  }
  // Shift 1 up (year 1) and down (year -1), each chosen size but all trades, both sizings.
  for (int32_t port : {1, 5}) {
    for (int32_t year : {1, -1}) {
      std::string text;
      EXPECT_TRUE(HasRow(folder, {REPORT_SHIFT_FIXED, year, 1, port}, &text)) << year << " " << port;
      EXPECT_FALSE(text.empty());
      EXPECT_TRUE(HasRow(folder, {REPORT_SHIFT_VARIABLE, year, 1, port})) << year << " " << port;
    }
  }
  EXPECT_FALSE(HasRow(folder, {REPORT_SHIFT_FIXED, 1, 1, 0}));
  EXPECT_FALSE(HasRow(folder, {REPORT_SHIFT_FIXED, 1, 2, 1}));
  // Size 0 has no equity report and no Monte Carlo; size 2 was not chosen.
  EXPECT_FALSE(HasRow(folder, {REPORT_EQUITY_FIXED, 0, 0, 0}));
  EXPECT_FALSE(HasRow(folder, {REPORT_TRADES, 0, 0, 2}));
  std::string sizes, settings;
  EXPECT_TRUE(HasRow(folder, {REPORT_PORTFOLIO_SIZES, 0, 0, 0}, &sizes));
  EXPECT_EQ(sizes, std::string(kSizeFlags) + ",30");
  EXPECT_TRUE(HasRow(folder, {REPORT_TRADE_SETTINGS, 0, 0, 0}));
  ASSERT_TRUE(HasRow(folder, {REPORT_RUN_SETTINGS, 0, 0, 0}, &settings));
  RunSettingsRecord record{};
  ASSERT_EQ(ParseSettingsRow(settings, record), 0);
  EXPECT_EQ(record.Positions, 1);
  EXPECT_STREQ(record.Sector, "All Securities");
  EXPECT_EQ(record.SymbolCount, 30);
  EXPECT_STREQ(record.EntryFormula, "mov(close,5,s) > mov(close,20,s)");
  bool pointsFile = false;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("ptd", 0) == 0) pointsFile = true;
  }
  EXPECT_TRUE(pointsFile);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Done.");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Processing..."), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Freeing memory..."), lines.end());

  // The equity measures of row 16 agree with numpy and scipy computed from the run's own
  // equity detail file (every calendar day of the generated prices is a trading day); the row
  // keeps six decimals.
  std::string equityText;
  ASSERT_TRUE(HasRow(folder, {REPORT_EQUITY_FIXED, 0, 0, 5}, &equityText));
  ReportRecord equity{};
  ASSERT_EQ(ParseReportRecordRow(equityText, equity), 0);
  ASSERT_GT(equity.NumTrades, 10);
  char start[64];
  std::snprintf(start, sizeof start, "%.17g", equity.InitEquity);
  // The trading days are every day of the generated prices; the trade returns are those of the
  // dtl rows taken in the fixed portfolio of five (no costs: the sized return is the trade's).
  const auto result = xbase::test::RunTool(
      {"/usr/bin/python3", std::string(MV_SOURCE_DIR) + "/tests/analysis/equity_reference.py", folder + "eqf5.csv",
       start, std::to_string(record.LastDay - record.FirstDay + 1),
       std::to_string(CurrentTradeSettings.MoneyMarketRate), folder + "dtl.dbf", "--every-day", "--dtl-fport", "5"});
  ASSERT_EQ(result.status, 0) << result.output;
  std::map<std::string, double> py;
  std::istringstream figures(result.output);
  std::string name, value;
  while (figures >> name >> value) py[name] = std::strtod(value.c_str(), nullptr);
  EXPECT_NEAR(equity.MaxDrawDPctU, py.at("max_drawdown_pct"), 1e-6);
  EXPECT_NEAR(equity.CpdAnnReturn, py.at("cagr"), 1e-6);
  EXPECT_NEAR(equity.SharpeRatio, py.at("sharpe_monthly"), 1e-6);
  EXPECT_NEAR(equity.KRatio, py.at("k_ratio"), 1e-6 * std::fabs(py.at("k_ratio")));
  ASSERT_EQ(py.at("count"), equity.NumTrades);
  // The report standardises skew and kurtosis with the population deviation; scipy's are
  // bias-corrected.
  const double n = equity.NumTrades;
  EXPECT_NEAR(equity.Skew, py.at("skew") * std::pow(n / (n - 1), 1.5), 1e-5);
  const double tail = 3 * (n - 1) * (n - 1) / ((n - 2) * (n - 3));
  EXPECT_NEAR(equity.Kurtosis, (py.at("kurtosis") + tail) * (n / (n - 1)) * (n / (n - 1)) - tail, 1e-5);
  EXPECT_GT(equity.MaxDrawDPctU, 0);
  EXPECT_NE(equity.KRatio, 0);

  // The combination's windows were closed before its folder was replaced, and the progress
  // window's status line told of the by-year reports.
  const std::string id = std::to_string(ident_);
  EXPECT_EQ(notices, (std::vector<std::string>{"close " + id + " 11", "status Calculating Trades Report By Year..."}));

  // A short analysis of the same row goes to DA_Short and leaves the long one, and its window.
  notices.clear();
  RunQueuedAnalysis(ident_, 1);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front(), "close " + id + " 01");
  EXPECT_TRUE(fs::exists(GetDetailFolder(ident_, 1) + "dtl.dbf"));
  EXPECT_TRUE(fs::exists(folder + "dtl.dbf"));
}

TEST_F(DetailedAnalysisRunTest, AStopAtAnyStepKeepsThePriorAnalysisAndStillEndsWithDone) {
  CurrentTradeSettings.ParameterShiftSteps[0] = 1;
  RunQueuedAnalysis(ident_);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  const std::string folder = GetDetailFolder(ident_, 0);
  std::string base = folder;
  base.pop_back();
  std::string priorSettings;
  ASSERT_TRUE(HasRow(folder, {REPORT_RUN_SETTINGS, 0, 0, 0}, &priorSettings));
  for (const char* step : {"Processing...", "Calculating Trades Report By Year: Portfolio Size 1",
                           "Calculating Equity Reports: Portfolio Size 5", "Entering Detail Trades.",
                           "Running Monte Carlo Simulations: Portfolio Size 5",
                           "Parameter Shift 1 Down - Getting Trades", "Parameter Shift 1 Up - Reports for Port 5"}) {
    const std::vector<std::string> lines = RunStoppedAt(step);
    EXPECT_EQ(JobFailed.load(), 0) << step << ": " << JobErrorText.Get();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Stopping..."), lines.end()) << step;
    EXPECT_FALSE(fs::exists(base + ".new")) << step;
    std::string settings;
    EXPECT_TRUE(HasRow(folder, {REPORT_RUN_SETTINGS, 0, 0, 0}, &settings)) << step;
    EXPECT_EQ(settings, priorSettings) << step;
    EXPECT_FALSE(fs::exists(folder + "working")) << step;
  }
}

// A shift that cannot be applied (the strategy is gone) abandons its direction with a warning;
// with ParameterShiftUpAndDown the step's down pass is skipped too. The analysis still completes.
TEST_F(DetailedAnalysisRunTest, AShiftThatCannotBeAppliedAbandonsItsDirection) {
  test::Create(SystemDb, TABLE_STR);
  CurrentTradeSettings.ParameterShiftSteps[1] = 1;
  for (int32_t upAndDown : {1, 0}) {
    CurrentTradeSettings.ParameterShiftUpAndDown = upAndDown;
    test::EventCapture events;
    RunQueuedAnalysis(ident_);
    ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
    EXPECT_EQ(JobSucceeded.load(), 1);
    std::vector<std::string> warnings;
    for (const auto& e : events.Events()) {
      if (e.text.rfind("Warning in Shift", 0) == 0) warnings.push_back(e.text);
    }
    ASSERT_EQ(warnings.size(), upAndDown ? 1u : 2u) << upAndDown;
    EXPECT_EQ(warnings[0].rfind("Warning in Shift 2 Up: ", 0), 0u) << warnings[0];
    if (!upAndDown) {
      EXPECT_EQ(warnings[1].rfind("Warning in Shift 2 Down: ", 0), 0u) << warnings[1];
    }
    const std::string folder = GetDetailFolder(ident_, 0);
    EXPECT_TRUE(HasRow(folder, {REPORT_TRADES, 0, 0, 1}));
    EXPECT_FALSE(HasRow(folder, {REPORT_SHIFT_FIXED, 1, 2, 1}));
    EXPECT_FALSE(HasRow(folder, {REPORT_SHIFT_FIXED, -1, 2, 1}));
  }
}

// A combination of a OneClick setup is analysed over the setup's own period, with its benchmark.
TEST_F(DetailedAnalysisRunTest, AOneClickCombinationTakesItsSetupsPeriodAndBenchmark) {
  auto setup = NewOneClickSetup(5, "Picks");
  const DayNumber first = DateIntToDayNumber(kFirstDate);
  setup->begdate = first + 200;
  setup->enddate = first + 900;
  test::Text(setup->benchsym, "S3");
  test::Put(SystemDb, *setup);
  ChangeRow([](CombinationResult& row) { row.str_ident = kOneClickIdentBase + 5; });
  RunQueuedAnalysis(ident_);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  std::string settings;
  ASSERT_TRUE(HasRow(GetDetailFolder(ident_, 0), {REPORT_RUN_SETTINGS, 0, 0, 0}, &settings));
  RunSettingsRecord record{};
  ASSERT_EQ(ParseSettingsRow(settings, record), 0);
  EXPECT_EQ(record.FirstDay, first + 200);
  EXPECT_EQ(record.LastDay, first + 900);
  EXPECT_STREQ(record.BenchmarkSymbol, "S3");
}

// A Multi-System row (a long member on one sector, a short member on another) is analysed member
// by member into DA_Long whatever the request's side, its settings row naming "(multiple)".
TEST_F(DetailedAnalysisRunTest, AMultiSystemRowRunsEveryMemberIntoTheLongFolder) {
  for (TableType t : {TABLE_MUL, TABLE_MU2, TABLE_OCS, TABLE_OCF}) test::Create(SystemDb, t);
  test::PutStrategy("Down", 9, "mov(close,3,s) < mov(close,15,s)", "mov(close,3,s) > mov(close,15,s)", "");
  test::PutSector(30, "Tech", "1,2,3,4,5,6,7,8,9,10");
  test::PutSector(31, "Energy/Oil", "11,12,13,14,15,16,17,18,19,20");
  MultiSystemSetup setup{};
  test::Text(setup.name, "Pair");
  setup.ident = 4;
  setup.symreuse = 1;
  setup.maxpos = 10;
  test::Put(SystemDb, setup);
  for (int32_t seq : {1, 2}) {
    MultiSystemMember m{};
    m.ident = 4;
    m.seq = seq;
    m.str_ident = seq == 1 ? kStrategyIdent : 9;
    m.pgp_ident = seq == 1 ? 30 : 31;
    m.priority = seq == 1 ? 10 : 5;
    m.ls = seq == 1 ? 0 : 1;
    test::Put(SystemDb, m);
  }
  MultiSystemJob job;
  job.Job.name = "Pair";
  job.Job.setupKind = RUN_MULTI_SYSTEM;
  job.Job.setupIdent = 4;
  job.Job.sectorIdent = kSectorAllAsOne;
  job.Job.utilization = 100;
  job.Nested = 1;
  ASSERT_EQ(RunMultiSystem(job), 0) << JobErrorText.Get();
  int32_t ident = 0;
  for (const CombinationResult& row : test::StoredResultRows()) {
    if (IsMultiSystemIdent(row.str_ident)) ident = row.ident;
  }
  ASSERT_NE(ident, 0);
  RunQueuedAnalysis(ident, 1);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_FALSE(fs::exists(GetDetailFolder(ident, 1)));
  std::string settings;
  ASSERT_TRUE(HasRow(GetDetailFolder(ident, 0), {REPORT_RUN_SETTINGS, 0, 0, 0}, &settings));
  RunSettingsRecord record{};
  ASSERT_EQ(ParseSettingsRow(settings, record), 0);
  EXPECT_EQ(record.Positions, 2);
  EXPECT_STREQ(record.Sector, "(multiple)");
  EXPECT_STREQ(record.EntryFormula, "(multiple)");
  EXPECT_EQ(record.SymbolCount, 20);
  EXPECT_TRUE(HasRow(GetDetailFolder(ident, 0), {REPORT_TRADES, 0, 0, 5}));
}

// A combination of a OneClick setup is re-run on the setup's used Alternate Data sets: all
// securities over a period that begins before the prices (raised to them), a sector (without its
// member on an excluded exchange) with the system's own quoted sector name standing for it, and
// a set whose sector is gone (an error event, no rows). The system's own sector also leaves out
// the member on an excluded exchange.
TEST_F(DetailedAnalysisRunTest, AlternateDataSetsAreReRunIntoRows33And34) {
  test::PutSector(30, "Tech", "1,2,3,4,5,6");
  test::PutSector(31, "Energy/Oil", "11,12,13,14,15,16,17");
  {
    ExchangeRecord exchange{};
    exchange.ident = 2;
    test::Text(exchange.name, "Closed");
    test::Text(exchange.exclude, "Y");
    test::Put(SecuritiesDb, exchange);
    SecurityRecord security{};
    security.ident = 5;
    DatabaseLockGuard lock;
    LocalTableHandle local(&SecuritiesDb);
    std::string error;
    ASSERT_EQ(cbchain(nullptr, &local.handle, &security, nullptr, 0, &error), 0) << error;
    security.exchange = 2;
    ASSERT_EQ(cbupdate(nullptr, &local.handle, &security, nullptr, 0, &error), 0) << error;
  }
  const DayNumber first = DateIntToDayNumber(kFirstDate);
  auto setup = NewOneClickSetup(5, "Picks");
  setup->alt[0] = {1, first - 100, first + 700, 0};
  setup->alt[1] = {0, first, first + 700, 0};
  setup->alt[2] = {1, first + 300, first + 1200, 31};
  setup->alt[3] = {1, first, first + 700, 99};
  test::Put(SystemDb, *setup);
  ChangeRow([](CombinationResult& row) {
    row.str_ident = kOneClickIdentBase + 5;
    row.pgp_ident = 30;
    test::Text(row.entry_string, "mov(close,5,s) > mov(close,20,s) // \"Tech\" $cursector");
  });
  std::vector<std::string> lines, entries;
  int32_t range = 0;
  SetProgressListener([&](int kind, const std::string& text, int32_t number) {
    if (kind == PROGRESS_STATUS_LINE) lines.push_back(text);
    if (kind == PROGRESS_ENTRY_TEXT) entries.push_back(text);
    if (kind == PROGRESS_RANGE) range = std::max(range, number);
  });
  test::EventCapture events;
  RunQueuedAnalysis(ident_);
  SetProgressListener({});
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 1);
  const std::string folder = GetDetailFolder(ident_, 0);

  std::string settings;
  ASSERT_TRUE(HasRow(folder, {REPORT_RUN_SETTINGS, 0, 0, 0}, &settings));
  RunSettingsRecord record{};
  ASSERT_EQ(ParseSettingsRow(settings, record), 0);
  EXPECT_STREQ(record.Sector, "Tech");
  EXPECT_EQ(record.SymbolCount, 5);  // security 5 is on an excluded exchange

  struct Expected {
    int32_t set;
    const char* sector;
    DayNumber begin, end;
  };
  std::map<int32_t, std::string> fixedTexts;
  for (const Expected& e : {Expected{1, "All Securities", first, first + 700},
                            Expected{3, "Energy/Oil", first + 300, first + 1200}}) {
    for (int32_t port : {1, 5}) {
      for (int32_t report : {REPORT_ALTERNATE_FIXED, REPORT_ALTERNATE_VARIABLE}) {
        std::string text;
        ASSERT_TRUE(HasRow(folder, {report, 0, e.set, port}, &text)) << e.set << " " << port << " " << report;
        AlternateResult result{};
        ASSERT_EQ(ParseNamedStatsRow(text, result), 0) << text;
        EXPECT_STREQ(result.Sector, e.sector);
        EXPECT_EQ(result.BegDate, e.begin) << e.set;
        EXPECT_EQ(result.EndDate, e.end) << e.set;
        if (report == REPORT_ALTERNATE_FIXED && port == 5) fixedTexts[e.set] = text;
      }
    }
    EXPECT_FALSE(HasRow(folder, {REPORT_ALTERNATE_FIXED, 0, e.set, 0})) << e.set;
  }
  EXPECT_NE(fixedTexts[1], fixedTexts[3]);
  for (int32_t set : {2, 4}) EXPECT_FALSE(HasRow(folder, {REPORT_ALTERNATE_FIXED, 0, set, 1})) << set;

  for (const char* line : {"Alternate Data #1 - Getting Trades", "Alternate Data #1 - Reports for Port 5",
                           "Alternate Data #3 - Reports for Port 1", "Loading Alternate Data #3 Symbols (7)..."}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "Alternate Data #4 - Reports for Port 1"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "Loading Alternate Data #3 Symbols (8)..."), lines.end());
  // The trade pass names its own sector; each set's pass names the set's sector instead.
  const std::vector<std::string> expectedEntries = {
      "mov(close,5,s) > mov(close,20,s) // \"Tech\" \"Tech\"",
      "mov(close,5,s) > mov(close,20,s) // \"All Securities\" \"All Securities\"",
      "mov(close,5,s) > mov(close,20,s) // \"Energy/Oil\" \"Energy Oil\""};
  for (const std::string& entry : expectedEntries) {
    EXPECT_NE(std::find(entries.begin(), entries.end(), entry), entries.end()) << entry;
  }
  bool gone = false;
  for (const auto& e : events.Events()) gone = gone || e.text.find("Cannot run Alternate Data #4") != std::string::npos;
  EXPECT_TRUE(gone);

  // The progress total holds the sets: 100 + 150 x 3 + 150 x 2 for the reports, the system's 5
  // symbols, and for each of the two sizes below all trades each used set's symbols + 50.
  EXPECT_EQ(range, 100 + 450 + 300 + 5 + 2 * ((29 + 50) + (7 + 50) + (0 + 50)));

  // A stop during a set's re-run leaves the analysis just written.
  for (const char* step : {"Alternate Data #1 - Getting Trades", "Alternate Data #3 - Reports for Port 5"}) {
    (void)RunStoppedAt(step);
    std::string text;
    EXPECT_TRUE(HasRow(folder, {REPORT_ALTERNATE_FIXED, 0, 3, 5}, &text)) << step;
    EXPECT_EQ(text, fixedTexts[3]) << step;
  }
}

// With "ShowZRatio" on, the analysis logs the Z-ratio sums of its trade pass, and they are those
// the strategy run logged when it stored the row (the same trades, best and worst taken out).
TEST_F(DetailedAnalysisRunTest, ShowZRatioLogsTheSumsTheStrategyRunLogged) {
  ASSERT_EQ(WriteProgramIniKey("ShowZRatio", "1"), 0);
  // The strategy run takes the loaded Trade Settings, the analysis the stored setting.
  CurrentTradeSettings.RemoveBestWorstTrades = 2;
  ASSERT_EQ(PutSettingString(&ResultsDb, TradeSettingNumber("RemoveBestWorstTrades"), 0, "2"), 0);
  auto zRatioLines = [](const test::EventCapture& events) {
    std::vector<std::string> lines;
    for (const auto& e : events.Events()) {
      if (e.text.rfind("ZRatio ", 0) == 0) lines.push_back(e.text);
    }
    return lines;
  };
  std::vector<std::string> stored;
  {
    test::EventCapture events;
    test::Create(ResultsDb, TABLE_ITR);
    StoreRow();
    stored = zRatioLines(events);
  }
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].rfind("ZRatio Random Trades: X=", 0), 0u) << stored[0];
  EXPECT_EQ(stored[1].rfind("ZRatio Average Trades: X=", 0), 0u) << stored[1];
  test::EventCapture events;
  RunQueuedAnalysis(ident_);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  const std::vector<std::string> analysed = zRatioLines(events);
  ASSERT_EQ(analysed.size(), 2u);
  // The random baseline is drawn anew; the kept trades' sums are the same trades'.
  EXPECT_EQ(analysed[0].rfind("ZRatio Random Trades: X=", 0), 0u) << analysed[0];
  EXPECT_EQ(analysed[1], stored[1]);
}

// A Dynamic System row is not evaluated again: its trades come back from its OneClick setup's
// period files, its positions are limited by the setup's maxpos, it is analysed into DA_Long
// whatever the side asked, and it gets no parameter-shift re-runs.
TEST_F(DetailedAnalysisRunTest, ADynamicSystemRowIsAnalysedFromItsStoredTrades) {
  auto setup = NewOneClickSetup(6, "Rotation");
  setup->maxpos = 3;
  setup->symreuse = 0;
  test::Put(SystemDb, *setup);
  // Long trades of 30 days on securities 1 to 4 at their generated closes, four open at once
  // from day 28 of every 40.
  const DayNumber first = DateIntToDayNumber(kFirstDate);
  ClearDayTradeStore();
  int32_t trades = 0;
  for (int32_t ident = 1; ident <= 4; ++ident) {
    const std::string symbol = "S" + std::to_string(ident);
    const auto bars = test::RandomWalk(static_cast<uint32_t>(ident), kBars, kFirstDate);
    for (int entry = ident * 7; entry + 30 < kBars; entry += 40) {
      const int exit = entry + 30;
      TradeRecord r = ZeroedTradeRecord();
      SetTradeSortKey(r, 0, symbol);
      SetTradeSymbol(r, symbol);
      r.SymbolIdent = ident;
      r.BarsHeld = exit - entry;
      r.ExitDayIndex = exit;
      const double buy = bars[static_cast<size_t>(entry)].close, sell = bars[static_cast<size_t>(exit)].close;
      r.TradeReturn = static_cast<float>((sell - buy) / buy * 100);
      TradeDetailRecord& d = r.Detail;
      CopyFixedText(d.symbol, symbol + "\t" + std::to_string(kDynamicSystemIdentBase + 6));
      d.buydate = bars[static_cast<size_t>(entry)].date;
      d.selldate = bars[static_cast<size_t>(exit)].date;
      d.buyprice = d.adjentry = buy;
      d.sellprice = d.adjexit = sell;
      d.daysheld = r.BarsHeld;
      d.ls[0] = 'L';
      d.pointval = d.lotsize = 1;
      d.mintick = 0.01;
      d.entryrate = d.exitrate = 1;
      ASSERT_EQ(RunDayTradeStore.StoreTrade(entry, r), 0);
      ++trades;
    }
  }
  std::vector<std::string> days;
  for (int i = 0; i < kBars; ++i) days.push_back(std::to_string(first + i));
  std::string error;
  ASSERT_EQ(StoreOneClickPeriodTrades(6, first, first, error, days, 10, 40, 20, 0), 0) << error;
  ClearDayTradeStore();
  ChangeRow([](CombinationResult& row) { row.str_ident = kDynamicSystemIdentBase + 6; });
  CurrentTradeSettings.ParameterShiftSteps[0] = 1;
  int32_t passes = 0;
  SetProgressListener([&](int kind, const std::string&, int32_t) { passes += kind == PROGRESS_ENTRY_TEXT; });
  RunQueuedAnalysis(ident_, 1);
  SetProgressListener({});
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 1);
  EXPECT_EQ(passes, 0);
  EXPECT_FALSE(fs::exists(GetDetailFolder(ident_, 1)));
  const std::string folder = GetDetailFolder(ident_, 0);
  std::string text;
  ASSERT_TRUE(HasRow(folder, {REPORT_TRADES, 0, 0, 0}, &text));
  ReportRecord all{};
  ASSERT_EQ(ParseReportRecordRow(text, all), 0);
  // At most three of the system's positions at once (the setup's maxpos): the fourth trade of
  // every overlapping group is left out, whatever the portfolio size.
  EXPECT_EQ(all.NumTrades, trades / 4 * 3);
  EXPECT_EQ(all.MaxPos, 3);
  ASSERT_TRUE(HasRow(folder, {REPORT_TRADES, 0, 0, 5}, &text));
  ReportRecord five{};
  ASSERT_EQ(ParseReportRecordRow(text, five), 0);
  EXPECT_EQ(five.MaxPos, 3);
  EXPECT_EQ(five.NumTrades, trades / 4 * 3);
  EXPECT_TRUE(HasRow(folder, {REPORT_EQUITY_FIXED, 0, 0, 5}));
  EXPECT_TRUE(HasRow(folder, {REPORT_MC_SUMMARY_FIXED, 0, 0, 5}));
  EXPECT_FALSE(HasRow(folder, {REPORT_SHIFT_FIXED, 1, 1, 5}));
  ASSERT_TRUE(HasRow(folder, {REPORT_RUN_SETTINGS, 0, 0, 0}, &text));
  RunSettingsRecord record{};
  ASSERT_EQ(ParseSettingsRow(text, record), 0);
  EXPECT_EQ(record.Positions, 2);
  EXPECT_STREQ(record.Sector, "(multiple)");
}

TEST_F(DetailedAnalysisRunTest, AMissingRowFailsTheJobWithoutTouchingAnyFolder) {
  std::vector<std::string> lines;
  SetProgressListener([&](int kind, const std::string& text, int32_t) {
    if (kind == PROGRESS_STATUS_LINE) lines.push_back(text);
  });
  RunQueuedAnalysis(ident_ + 100);
  EXPECT_EQ(JobFailed.load(), 1);
  EXPECT_EQ(JobErrorText.Get(), kAnalysisNoCombinationText);
  EXPECT_FALSE(fs::exists(ResultsPath + Database + "/DA_Long/" + std::to_string(ident_ + 100)));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Done.");
}

}  // namespace
}  // namespace mv
