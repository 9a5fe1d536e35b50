// The Monte Carlo simulation on a real trade store and real dta and dtl tables: a seeded run of
// three trades and two simulations replayed by hand, nine simulations of four trades likewise,
// the same result from the table as from memory and from one thread as from several, the list
// rows and their chunks, and the cases without portfolio trades, without room for a position
// and without rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ReportTestSupport.h"
#include "analysis/MonteCarlo.h"
#include "analysis/ReportRecords.h"
#include "analysis/ReportRows.h"
#include "core/Dates.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "run/DayTradeStore.h"
#include "run/TradeSettings.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// One fixed-sizing simulation replayed by hand: as many draws as the pool holds trades, each
// position putting the whole 100,000 into the drawn trade and getting back 100,000 x (1 + move).
struct HandReplay {
  double annual = 0;      // the return annualised over the run's 91 days, %
  double profitable = 0;  // the trades that gained, %
  double drawdown = 0;    // the deepest fall from a peak, %
  double average = 0;     // the average trade, %
};

HandReplay ReplayFixedSizing(const double* moves, int pool, uint64_t iteration) {
  MonteCarloStream stream(4242, iteration);
  double equity = 100000;
  double peak = 100000;
  double percents = 0;
  int wins = 0;
  HandReplay r;
  for (int trade = 0; trade < pool; ++trade) {
    const double move = moves[stream.Draw(pool)];
    equity += 100000 * move;
    percents += move * 100;
    if (move >= 0) ++wins;
    peak = std::max(peak, equity);
    r.drawdown = std::max(r.drawdown, (peak - equity) * 100 / peak);
  }
  r.annual = (equity - 100000) * 100 / 100000 * 365 / 91;
  r.profitable = wins * 100.0 / pool;
  r.average = percents / pool;
  return r;
}

class MonteCarloTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTableEngine();
    test::MakeAnalysisFolder(handle, dir.str() + "DA_Long/5/", {TABLE_DTA, TABLE_DTL});
    savedSettings = RunTradeSettings;
    std::memset(&RunTradeSettings, 0, sizeof RunTradeSettings);
    RunTradeSettings.MaintainBeginningEquity = 1;
    RunTradeSettings.BeginningEquity = 100000;
    RunTradeSettings.PercentOfEquity = 100;
    RunTradeSettings.MonteCarloIterations = 2;
    for (int k = 0; k < 4; ++k) RunTradeSettings.LongMarginDisabled[k] = 1;
    RunDayTradeStore.Clear();
    std::memset(&report, 0, sizeof report);
    report.InitEquity = 100000;
    std::memset(&settings, 0, sizeof settings);
    settings.FirstDay = DateIntToDayNumber(20240101);
    settings.LastDay = DateIntToDayNumber(20240331);  // 91 days
  }
  void TearDown() override {
    CloseTable(&handle);
    RunDayTradeStore.Clear();
    RunTradeSettings = savedSettings;
  }
  // A long stock trade; `member` sets its port flag of size 1.
  TradeDetailRecord& Trade(DateInt buy, double entry, DateInt sell, double exit, bool member = true) {
    TradeRecord t = ZeroedTradeRecord();
    const std::string symbol = "T" + std::to_string(++count);
    SetTradeSymbol(t, symbol);
    SetTradeSortKey(t, 0, symbol);
    std::snprintf(t.Detail.symbol, sizeof t.Detail.symbol, "%s", symbol.c_str());
    t.Detail.buydate = buy;
    t.Detail.selldate = sell;
    t.Detail.buyprice = t.Detail.adjentry = entry;
    t.Detail.sellprice = t.Detail.adjexit = exit;
    t.Detail.ls[0] = 'L';
    t.Detail.lotsize = t.Detail.pointval = t.Detail.entryrate = t.Detail.exitrate = 1;
    if (member) t.Detail.port[0][0] = '1';
    const int32_t slot = DateIntToDayNumber(buy) - settings.FirstDay;
    EXPECT_EQ(RunDayTradeStore.StoreTrade(slot, t), 0);
    return RunDayTradeStore.FindTrade(slot, t)->Detail;
  }
  MonteCarloRequest Request() {
    MonteCarloRequest r;
    r.Handle = &handle;
    r.PortfolioSize = 1;
    r.FixedSizing = 1;
    r.Summary = &summary;
    r.Report = &report;
    r.RunSettings = &settings;
    r.FromMemory = 1;
    r.Seed = 4242;
    return r;
  }
  MonteCarloSummary Run(const MonteCarloRequest& request, int expected = 0) {
    std::string error;
    summary = MonteCarloSummary{};
    EXPECT_EQ(RunMonteCarlo(request, &error), expected) << error;
    return summary;
  }
  std::string Row(int32_t kind, int32_t year = 0) {
    std::string text;
    std::string error;
    return ReadReportRow(&handle, {kind, year, 0, 1}, text, &error) == 0 ? text : "(none)";
  }

  test::TempDir dir;
  test::InstantSleep sleep;
  test::RecordingMessageBox boxes;
  test::EventCapture events;
  TableHandle handle;
  TradeSettings savedSettings;
  ReportRecord report;
  RunSettingsRecord settings;
  MonteCarloSummary summary{};
  int count = 0;
};

TEST_F(MonteCarloTest, SeededRunReplayedByHand) {
  // The real portfolio: three positions one after the other; the third opens on the day the
  // second closes (the exit comes first).
  Trade(20240102, 10, 20240105, 11);   // pool 0: +10 %
  Trade(20240108, 20, 20240110, 19);   // pool 1: -5 %
  Trade(20240110, 50, 20240112, 60);   // pool 2: +20 %
  const MonteCarloSummary s = Run(Request());
  EXPECT_EQ(s.Iterations, 2);
  EXPECT_EQ(s.TradeCount, 3);
  EXPECT_EQ(s.PoolCount, 3);

  // Each position puts the whole 100,000 (fixed, size 1, no commissions) into the drawn trade
  // and gets back 100,000 x exit / entry.
  const double moves[3] = {0.10, -0.05, 0.20};
  double annual = 0;
  double profitable = 0;
  double drawdown = 0;
  double average = 0;
  std::vector<double> annuals;
  for (uint64_t iteration = 0; iteration < 2; ++iteration) {
    const HandReplay r = ReplayFixedSizing(moves, 3, iteration);
    annuals.push_back(r.annual);
    annual += r.annual / 2;
    profitable += r.profitable / 2;
    drawdown += r.drawdown / 2;
    average += r.average / 2;
  }
  EXPECT_NEAR(s.AvgAnnReturn, annual, 1e-9);
  EXPECT_NEAR(s.AvgPctProfitable, profitable, 1e-9);
  EXPECT_NEAR(s.AvgDrawdown, drawdown, 1e-9);
  EXPECT_NEAR(s.AvgTradePct, average, 1e-9);

  // The rows: the annual returns in ascending order, the summary.
  std::sort(annuals.begin(), annuals.end());
  EXPECT_EQ(Row(REPORT_MC_RETURNS_FIXED), MonteCarloValueText(annuals[0]) + "," + MonteCarloValueText(annuals[1]) + ",");
  MonteCarloSummary stored{};
  ParseSummaryRow(Row(REPORT_MC_SUMMARY_FIXED), stored);
  EXPECT_EQ(stored.TradeCount, 3);
  EXPECT_NEAR(stored.AvgAnnReturn, annual, 1e-5);
  EXPECT_NE(Row(REPORT_MC_PROFITABLE_FIXED), "(none)");
  EXPECT_NE(Row(REPORT_MC_DRAWDOWN_FIXED), "(none)");
  EXPECT_NE(Row(REPORT_MC_TRADE_FIXED), "(none)");
  EXPECT_EQ(Row(REPORT_MC_SUMMARY_VARIABLE), "(none)");

  // Variable sizing: each position takes the whole equity of its opening, so the returns
  // compound.
  MonteCarloRequest variable = Request();
  variable.FixedSizing = 0;
  variable.NoRows = 1;
  const MonteCarloSummary v = Run(variable);
  double compounded = 0;
  for (uint64_t iteration = 0; iteration < 2; ++iteration) {
    MonteCarloStream stream(4242, iteration);
    double equity = 100000;
    for (int trade = 0; trade < 3; ++trade) equity *= 1 + moves[stream.Draw(3)];
    compounded += (equity - 100000) * 100 / 100000 * 365 / 91 / 2;
  }
  EXPECT_NEAR(v.AvgAnnReturn, compounded, 1e-6);
  EXPECT_NEAR(v.AvgTradePct, average, 1e-9);
}

TEST_F(MonteCarloTest, SimulationsReplayedSideBySideGiveEachItsOwnReplay) {
  // Nine simulations: the fixed-sizing replay takes several at a time, so the last group is
  // incomplete. Each simulation's values must be those of its own stream: a simulation
  // replayed twice or left out moves the averages.
  Trade(20240102, 10, 20240105, 11);   // pool 0: +10 %
  Trade(20240108, 20, 20240110, 19);   // pool 1: -5 %
  Trade(20240110, 50, 20240112, 60);   // pool 2: +20 %
  Trade(20240115, 40, 20240119, 30);   // pool 3: -25 %
  const double moves[4] = {0.10, -0.05, 0.20, -0.25};
  constexpr int kIterations = 9;
  RunTradeSettings.MonteCarloIterations = kIterations;
  double annual = 0;
  double profitable = 0;
  double drawdown = 0;
  double average = 0;
  for (uint64_t iteration = 0; iteration < kIterations; ++iteration) {
    const HandReplay r = ReplayFixedSizing(moves, 4, iteration);
    annual += r.annual / kIterations;
    profitable += r.profitable / kIterations;
    drawdown += r.drawdown / kIterations;
    average += r.average / kIterations;
  }
  MonteCarloRequest request = Request();
  request.NoRows = 1;
  const MonteCarloSummary s = Run(request);
  EXPECT_EQ(s.Iterations, kIterations);
  EXPECT_NEAR(s.AvgAnnReturn, annual, 1e-9);
  EXPECT_NEAR(s.AvgPctProfitable, profitable, 1e-9);
  EXPECT_NEAR(s.AvgDrawdown, drawdown, 1e-9);
  EXPECT_NEAR(s.AvgTradePct, average, 1e-9);
}

TEST_F(MonteCarloTest, OneResultForASeedFromMemoryOrTableAndAnyThreadCount) {
  std::vector<TradeDetailRecord> details;
  for (int i = 0; i < 40; ++i) {
    const DateInt buy = DayNumberToDateInt(settings.FirstDay + 1 + i * 2);
    const DateInt sell = DayNumberToDateInt(settings.FirstDay + 4 + i * 2);
    details.push_back(Trade(buy, 10 + i % 7, sell, 10 + (i * 5) % 9, i % 3 != 0));
  }
  RunTradeSettings.MonteCarloIterations = 3000;
  MonteCarloRequest request = Request();
  request.Threads = 1;
  const MonteCarloSummary one = Run(request);
  request.Threads = 5;
  request.NoRows = 1;
  const MonteCarloSummary five = Run(request);
  EXPECT_EQ(std::memcmp(&one, &five, sizeof one), 0);
  EXPECT_EQ(one.PoolCount, 40);
  EXPECT_EQ(one.TradeCount, 26);
  // 3,000 values do not fit one row: the lists go on in rows with year 1.
  EXPECT_NE(Row(REPORT_MC_RETURNS_FIXED, 1), "(none)");
  EXPECT_NE(Row(REPORT_MC_PROFITABLE_FIXED, 1), "(none)");

  // From table dtl, with the report and the settings read from rows 10 and 18.
  {
    LockedLocalHandle local(handle.folder);
    for (TradeDetailRecord& d : details) {
      std::string error;
      ASSERT_EQ(cbinsert(nullptr, local.get(), TABLE_DTL, &d, &error), 0) << error;
    }
  }
  std::string text;
  std::string error;
  WriteReportRecordRow(report, text);
  ASSERT_EQ(InsertReportRow(&handle, {REPORT_TRADES, 0, 0, 1}, text, &error), 0) << error;
  auto run = std::make_unique<RunSettingsRecord>(settings);
  WriteSettingsRow(*run, text);
  ASSERT_EQ(InsertReportRow(&handle, {REPORT_RUN_SETTINGS, 0, 0, 0}, text, &error), 0) << error;
  request.FromMemory = 0;
  request.Report = nullptr;
  request.RunSettings = nullptr;
  const MonteCarloSummary table = Run(request);
  EXPECT_EQ(std::memcmp(&one, &table, sizeof one), 0);

  // Only the portfolio's trades in the pool.
  RunTradeSettings.MonteCarloPortfolioTradesOnly = 1;
  request.FromMemory = 1;
  EXPECT_EQ(Run(request).PoolCount, 26);
}

TEST_F(MonteCarloTest, NoPortfolioTradesNoRoomAndNoRows) {
  Trade(20240102, 10, 20240105, 11, false);
  Trade(20240108, 20, 20240110, 19, false);
  Trade(20240110, 50, 20240112, 60, false);
  MonteCarloRequest request = Request();
  request.NoRows = 1;
  MonteCarloSummary s = Run(request);
  EXPECT_EQ(s.Iterations, 2);
  EXPECT_EQ(s.TradeCount, 0);
  EXPECT_EQ(s.PoolCount, 3);
  EXPECT_EQ(s.AvgAnnReturn, 0);
  EXPECT_EQ(s.AvgDrawdown, 0);
  EXPECT_EQ(s.AvgPctProfitable, 0);
  EXPECT_EQ(s.AvgTradePct, 0);
  EXPECT_EQ(Row(REPORT_MC_SUMMARY_FIXED), "(none)");

  // A position whose money is not above the entry commission is skipped with its exit.
  RunDayTradeStore.Clear();
  Trade(20240102, 10, 20240105, 11);
  Trade(20240108, 20, 20240110, 19);
  Trade(20240110, 50, 20240112, 60);
  RunTradeSettings.EntryCommission[0] = 100000;
  s = Run(request);
  EXPECT_EQ(s.TradeCount, 3);
  EXPECT_EQ(s.AvgPctProfitable, 0);
  EXPECT_EQ(s.AvgTradePct, 0);
  EXPECT_EQ(s.AvgAnnReturn, 0);

  // Row 10 missing: 1, nothing stored.
  request.Report = nullptr;
  request.NoRows = 0;
  Run(request, 1);
  EXPECT_EQ(Row(REPORT_MC_SUMMARY_FIXED), "(none)");
}

TEST_F(MonteCarloTest, FiftyRepeatedPricesInTheTableAreLoggedAndUsed) {
  // 55 rows of table dtl at the same prices: the event once, with flags 128; the trades stand.
  {
    LockedLocalHandle local(handle.folder);
    for (int i = 0; i < 55; ++i) {
      TradeDetailRecord d{};
      d.buydate = DayNumberToDateInt(settings.FirstDay + 1 + i);
      d.selldate = DayNumberToDateInt(settings.FirstDay + 2 + i);
      d.buyprice = d.adjentry = 10;
      d.sellprice = d.adjexit = 11;
      d.ls[0] = 'L';
      d.lotsize = d.pointval = d.entryrate = d.exitrate = 1;
      d.port[0][0] = '1';
      std::string error;
      ASSERT_EQ(cbinsert(nullptr, local.get(), TABLE_DTL, &d, &error), 0) << error;
    }
  }
  MonteCarloRequest request = Request();
  request.FromMemory = 0;
  request.NoRows = 1;
  const MonteCarloSummary s = Run(request);
  EXPECT_EQ(s.PoolCount, 55);
  EXPECT_EQ(s.TradeCount, 55);
  EXPECT_DOUBLE_EQ(s.AvgPctProfitable, 100);
  int logged = 0;
  for (const auto& e : events.Events()) {
    if (e.text.find("Fifty trades in a row contain identical buy and sell prices. PortSize=1.") == 0) {
      ++logged;
      EXPECT_EQ(e.flags, 128);
    }
  }
  EXPECT_EQ(logged, 1);
  EXPECT_TRUE(sleep.Waits().empty());
}

TEST(MonteCarloListTest, ValueTextsAndChunks) {
  EXPECT_EQ(MonteCarloValueText(0.25), ".25");
  EXPECT_EQ(MonteCarloValueText(0), ".00");
  EXPECT_EQ(MonteCarloValueText(-0.25), "-0.25");
  EXPECT_EQ(MonteCarloValueText(12.5), "12.50");
  EXPECT_EQ(MonteCarloValueText(-3.14159), "-3.14");
  EXPECT_TRUE(MonteCarloListTexts({}).empty());
  EXPECT_EQ(MonteCarloListTexts({2, -1, 0.5}), (std::vector<std::string>{"-1.00,.50,2.00,"}));
  // 3,000 values of 7 characters: 21,000 characters in two chunks, none above 10,999.
  std::vector<double> many(3000, -12.34);
  const std::vector<std::string> chunks = MonteCarloListTexts(many);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].size(), 10997u);
  EXPECT_EQ(chunks[0].size() + chunks[1].size(), 21000u);
}

}  // namespace
}  // namespace mv
