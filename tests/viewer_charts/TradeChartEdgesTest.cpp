// The edges of the trade, efficiency, excursion, Monte Carlo and parameter-shift charts on small
// analysis folders written by hand: the exit-return book and its search order, trades closed on
// one day, the sorted order, the efficiency and excursion rules at their limits, the thinning of
// the excursion markers, Monte Carlo lists split over rows and shift charts with rows missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ChartsFixture.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"
#include "shell/Startup.h"
#include "support/TestDataFolder.h"
#include "viewer/AnalysisCharts.h"
#include "viewer/ExcursionCharts.h"
#include "viewer/MonteCarloCharts.h"
#include "viewer/TradeReturnCharts.h"

namespace mv {
namespace {

using test::ChartRun;
using test::DrawnSeries;
using test::SlotValueColour;

// An equity detail line with its debit (column 3), credit (4) and security kind (18).
std::string EdgeDetailLine(DateInt date, const std::string& description, double debit, double credit, int kind = 1) {
  // Builds one comma-separated detail row: the date, the description, then debit and credit
  // printed with four decimals. For example, debit 100 and credit 0 give ",100.0000,0.0000". The
  // row ends with the CRLF ending that the book reader is fed.
  char amounts[64];
  std::snprintf(amounts, sizeof amounts, ",%.4f,%.4f", debit, credit);
  std::string line = std::to_string(date) + "," + description + amounts;
  // Columns 5 through 17 are filled with zeros so that the kind lands exactly in column 18;
  // changing either bound would move the kind into another column.
  for (int c = 5; c <= 17; ++c) line += ",0";
  return line + "," + std::to_string(kind) + "\r\n";
}

// The file is opened in binary mode so the "\r\n" endings are written byte for byte. The lines are
// joined with no separator, so each one must carry its own ending, as EdgeDetailLine's do.
void WriteEdgeFile(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& l : lines) out << l;
}

// Starts from a zero-initialised record, so margin, quantities, portfolio flags and days held are
// all 0 unless a test sets them. The adjusted entry and exit equal the raw prices, and every trade
// is bought on 20200102.
TradeDetailRecord EdgeTrade(char side, double buy, double sell, double low, double high, DateInt sold = 20200110) {
  TradeDetailRecord t{};
  t.ls[0] = side;
  t.buyprice = t.adjentry = buy;
  t.sellprice = t.adjexit = sell;
  t.lowprice = low;
  t.highprice = high;
  t.selldate = sold;
  t.buydate = 20200102;
  return t;
}

// Each test gets a fresh analysis folder named "edges/" under its own temporary directory,
// covering the ten days 20200101 to 20200110. That range is why the over-time chart below has ten
// values.
class TradeChartEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    test::InstallDistinctSlots();
    NewChartsMethod = 0;
    folder_ = data_.str() + "edges/";
    test::WriteAnalysisFolder(folder_, 20200101, 20200110, 10000, {});
  }
  // Creates the detail table in the fixture's folder, then inserts every record while holding the
  // database lock. Each record is copied into the loop variable because cbinsert takes a non-const
  // pointer. A failed ASSERT returns from this helper only, not from the calling test.
  void InsertTrades(const std::vector<TradeDetailRecord>& trades) {
    TableHandle handle;
    std::string path, error;
    ASSERT_EQ(SetTableDirectory(&handle, folder_), 0);
    ASSERT_EQ(BuildTablePath(&handle, TABLE_DTL, &path), 0);
    ASSERT_EQ(CreateCatalogueTable(path, TABLE_DTL), 0);
    DatabaseLockGuard lock;
    for (TradeDetailRecord t : trades) ASSERT_EQ(cbinsert(nullptr, &handle, TABLE_DTL, &t, &error), 0) << error;
  }
  // Writes one report row, such as a Monte Carlo or shift row, under the given key into the
  // fixture's folder.
  void InsertRow(const ReportRowKey& key, const std::string& text) {
    TableHandle handle;
    std::string error;
    ASSERT_EQ(SetTableDirectory(&handle, folder_), 0);
    ASSERT_EQ(InsertReportRow(&handle, key, text, &error), 0) << error;
  }

  test::TempDir data_;
  std::string folder_;
};

// The symbol is the word after "shares", ending before " @" or at the end of the text, and it is
// cut to 25 characters: the 30-character name keeps "A" through "Y". Text without "shares" gives
// an empty symbol.
TEST(TradeChartSymbols, TheSymbolFollowsTheFirstSharesAndStopsBeforeTheAt) {
  const struct {
    const char* description;
    const char* symbol;
  } cases[] = {
      {"Buy 100 shares ABC @ 10 (x)", "ABC"},
      {"Sell Short 2.5 shares XY.Z @ 3.25 (3.2)", "XY.Z"},
      {"Buy 1 shares ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 @ 1 (1)", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"Interest", ""},
      {"Buy 100 shares ABC", "ABC"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractSharesSymbol(c.description), c.symbol) << c.description;
}

// Zero counts as a gain. Gains come first in ascending order, then losses ordered from the largest
// loss, so -7 comes before -3.
TEST(TradeChartSorting, GainsAscendThenLossesFromTheLargest) {
  std::vector<double> returns = {5, -3, 0, 2, -7};
  SortReturnsForChart(returns);
  EXPECT_EQ(returns, (std::vector<double>{0, 2, 5, -7, -3}));
}

// Map keys are the exit date followed by the upper-case symbol. The lower-case "aaa" entry is
// still paired with the "AAA" exits.
TEST_F(TradeChartEdges, ExitReturnsPairEachExitWithTheBookEntryFoundFromTheSecondEntryOn) {
  const std::string path = folder_ + "book.csv";
  WriteEdgeFile(path, {
                          // An exit before any entry of its symbol is ignored.
                          EdgeDetailLine(20200102, "Sell 10 shares QQQ @ 5 (5)", 0, 50),
                          // Two open entries of AAA: the second one in the book is taken first.
                          EdgeDetailLine(20200102, "Buy 10 shares AAA @ 10 (10)", 100, 0),
                          EdgeDetailLine(20200102, "Buy 10 shares aaa @ 20 (20)", 200, 0),
                          EdgeDetailLine(20200103, "Sell 10 shares AAA @ 22 (22)", 0, 220),
                          EdgeDetailLine(20200104, "Sell 10 shares AAA @ 12 (12)", 0, 120),
                          // A short stock trade: 100 (c4 - (c3 + entry)) / (c4 + entry).
                          EdgeDetailLine(20200102, "Sell Short 10 shares SHT @ 200 (200)", 2000, 0),
                          EdgeDetailLine(20200105, "Buy Cover 10 shares SHT @ 180 (180)", 1800, 4000),
                          // Futures and forex: 100 (v - entry) / entry, v = c3, or c4 when c3 is 0.
                          EdgeDetailLine(20200102, "Buy 1 shares FUT @ 1 (1)", 500, 0, 2),
                          EdgeDetailLine(20200106, "Sell 1 shares FUT @ 1 (1)", 0, 600, 2),
                          EdgeDetailLine(20200102, "Sell Short 1 shares FX @ 1 (1)", 400, 0, 3),
                          EdgeDetailLine(20200107, "Buy Cover 1 shares FX @ 1 (1)", 360, 999, 3),
                          // A zero entry gives 0, not a division by zero.
                          EdgeDetailLine(20200102, "Buy 1 shares ZZZ @ 0 (0)", 0, 0),
                          EdgeDetailLine(20200108, "Sell 1 shares ZZZ @ 1 (1)", 0, 10),
                      });
  ExitReturnMap map;
  ASSERT_EQ(IndexExitReturns(map, path, 0), 0);
  // Worked values. The first AAA exit takes the later entry of 200: 100 (220 - 200) / 200 = 10.
  // The second exit takes the remaining entry of 100: 20. SHT gives 100 (4000 - 3800) / 6000 ≈
  // 3.33. For FUT c3 is 0, so v is 600: 100 (600 - 500) / 500 = 20. For FX c3 is 360, so its 999
  // is ignored: -10.
  const std::map<std::string, double> expected = {
      {"20200103AAA", 100.0 * (220 - 200) / 200}, {"20200104AAA", 100.0 * (120 - 100) / 100},
      {"20200105SHT", 100.0 * (4000 - 3800) / 6000}, {"20200106FUT", 20.0},
      {"20200107FX", -10.0},                         {"20200108ZZZ", 0.0},
  };
  // Exactly six entries, so the unmatched QQQ exit added nothing, and each AAA entry was used by
  // one exit only.
  ASSERT_EQ(map.size(), expected.size());
  for (const auto& [key, value] : expected) {
    ASSERT_TRUE(map.count(key)) << key;
    EXPECT_NEAR(map.at(key), value, 1e-12) << key;
  }
  // A book file that cannot be opened makes the indexer return 1 instead of 0.
  EXPECT_EQ(IndexExitReturns(map, folder_ + "missing.csv", 0), 1);
}

TEST_F(TradeChartEdges, TwoTradesClosedOnOneDayAverageOverTimeAndStandApartSorted) {
  WriteEdgeFile(folder_ + "eqf1.csv", {
                                          EdgeDetailLine(20200102, "Buy 10 shares AAA @ 10 (10)", 100, 0),
                                          EdgeDetailLine(20200102, "Buy 10 shares BBB @ 10 (10)", 100, 0),
                                          EdgeDetailLine(20200104, "Sell 10 shares AAA @ 11 (11)", 0, 110),
                                          EdgeDetailLine(20200104, "Sell 10 shares BBB @ 8 (8)", 0, 80),
                                      });
  ChartRun run;
  run.Build(folder_, 0, kChartTradeReturnsOverTime, 1);
  auto drawn = test::DrawnSeriesOf(run.surface);
  // One value per day of the folder's range. Index 0 is 20200101, so index 3 is 20200104, the day
  // both trades closed.
  const std::vector<double> overTime = drawn.at("TRADE RETURNS").values;
  ASSERT_EQ(overTime.size(), 10u);
  // Same-day returns are averaged: AAA gains 10% and BBB loses 20%, so (10 - 20) / 2 = -5.
  EXPECT_NEAR(overTime[3], (10.0 - 20.0) / 2, 1e-12);
  // 20200103 has no exit and draws 0, not a gap.
  EXPECT_EQ(overTime[2], 0);
  run.Build(folder_, 0, kChartTradeReturnsSorted, 1);
  drawn = test::DrawnSeriesOf(run.surface);
  const DrawnSeries& sorted = drawn.at("TRADE RETURNS");
  ASSERT_EQ(sorted.values.size(), 2u);
  EXPECT_NEAR(sorted.values[0], 10, 1e-12);
  EXPECT_NEAR(sorted.values[1], -20, 1e-12);
  // Bar colour keys are 1-based positions. The gain takes value colour 1 of slot 6 and the loss
  // takes value colour 2.
  EXPECT_EQ(sorted.barColours.at(1), SlotValueColour(6, 1));
  EXPECT_EQ(sorted.barColours.at(2), SlotValueColour(6, 2));
  EXPECT_EQ(test::DatesOf(sorted), (std::vector<DateInt>{20200104, 20200104}));
  // Without its detail file the chart stays empty.
  std::filesystem::remove(folder_ + "eqf1.csv");
  run.Build(folder_, 0, kChartTradeReturnsSorted, 1);
  EXPECT_TRUE(test::DrawnSeriesOf(run.surface).empty());
}

// Worked for the long trade 12→18 with a range of 10 to 20. Entry efficiency is (20 - 12) / 10 =
// 80, exit efficiency is (18 - 10) / 10 = 80, and total is (18 - 12) / 10 = 60. The short trade
// mirrors these against the low and high. The trade sold at 22 above its high of 20 gives an exit
// of 120 and a total of 100, and it comes first because it exits on 20200102.
TEST(TradeEfficiencies, TheRulesOfEachKindAndSideAtTheirLimits) {
  std::vector<TradeDetailRecord> trades = {
      EdgeTrade('L', 12, 18, 10, 20, 20200103),  // long
      EdgeTrade('S', 18, 12, 10, 20, 20200103),  // short
      EdgeTrade('L', 10, 11, 10, 10, 20200104),  // high equal to low: 0
      EdgeTrade('L', 10, 11, 0, 0, 20200104),    // no range at all: left out
      EdgeTrade('L', 12, 22, 10, 20, 20200102),  // sold above its high; first by exit date
  };
  const struct {
    int32_t kind;
    std::vector<double> values;
  } cases[] = {
      {kChartEntryEfficiency, {80, 80, 80, 0}},
      {kChartExitEfficiency, {120, 80, 80, 0}},
      {kChartTotalEfficiency, {100, 60, 60, 0}},
  };
  for (const auto& c : cases) {
    // Size 0 keeps all four ranged trades. Equal nonzero bounds (10, 10) give 0, while bounds of 0
    // and 0 drop the trade.
    const std::vector<TradeEfficiency> list = ComputeTradeEfficiencies(trades, c.kind, 2, 0);
    ASSERT_EQ(list.size(), c.values.size()) << c.kind;
    for (size_t i = 0; i < list.size(); ++i) EXPECT_NEAR(list[i].value, c.values[i], 1e-12) << c.kind << " " << i;
    EXPECT_EQ(list.front().date, 20200102);
  }
  // Outside the portfolio: size 3 of the Trades Report reads port3.
  trades[1].port[2][0] = '1';
  // Only the trade whose port[2] flag was set passes under report kind 2 with size 3. Report kind
  // 0 with the same size finds none, so it does not read that flag.
  EXPECT_EQ(ComputeTradeEfficiencies(trades, kChartEntryEfficiency, 2, 3).size(), 1u);
  EXPECT_TRUE(ComputeTradeEfficiencies(trades, kChartEntryEfficiency, 0, 3).empty());
}

TEST(TradeEfficiencies, AnEfficiencyWithoutItsExitDayDoesNotHoldBackTheMarkersAfterIt) {
  RecordingSurface surface;
  const std::vector<DateInt> dates = {20200102, 20200105, 20200105, 20200107};
  const std::vector<double> xs = {1, 2, 3, 4};
  // Each efficiency is placed at the first day index whose date matches its exit date. 20200103
  // matches no date and is skipped. Both 20200105 values land at x 2, not x 3.
  DrawEfficiencyChart(surface, ChartSlotSettings{}, dates,
                      xs, {{20200102, 10}, {20200103, 20}, {20200105, 30}, {20200105, 40}, {20200107, 50}});
  std::vector<std::string> markers;
  for (const std::string& line : surface.calls) {
    if (line.rfind("addMarker(", 0) == 0) markers.push_back(line);
  }
  // Signal numbers follow the efficiency list position. The skipped second entry leaves Signal2
  // unused rather than renumbering the markers after it.
  EXPECT_EQ(markers, (std::vector<std::string>{"addMarker(0, 10, 1, 7, Signal1, )", "addMarker(0, 30, 2, 7, Signal3, )",
                                               "addMarker(0, 40, 2, 7, Signal4, )", "addMarker(0, 50, 4, 7, Signal5, )"}));
}

// Counts the recorded surface calls that start with "addMarker(".
int EdgeMarkerCount(const RecordingSurface& surface) {
  int n = 0;
  for (const std::string& line : surface.calls) n += line.rfind("addMarker(", 0) == 0;
  return n;
}

TEST(ExcursionThinning, EveryTradeBelowFiveHundredOneMarkerPerBucketAndTenthFromThere) {
  RecordingSurface surface;
  // Under 500 trades no thinning happens: 499 identical trades still draw 499 markers.
  DrawExcursionChart(surface, ChartSlotSettings{}, std::vector<TradeExcursion>(499, {10, 1.0}));
  EXPECT_EQ(EdgeMarkerCount(surface), 499);

  // 1,000 trades: a step of 2. x 10 and 11 share a bucket, 12 does not; 1.04 and 0.96 round to
  // the same tenth, 1.06 does not.
  std::vector<TradeExcursion> trades = {{10, 1.04}, {11, 0.96}, {12, 1.0}, {10, 1.06}, {10, -1.0}};
  // The other 995 trades all sit at x 500 with 5.0, and together they collapse into one marker.
  // With the four distinct markers above, that makes 5 in all.
  trades.resize(1000, {500, 5.0});
  surface.calls.clear();
  DrawExcursionChart(surface, ChartSlotSettings{}, trades);
  EXPECT_EQ(EdgeMarkerCount(surface), 5);
  // "Top" reaches the highest marker of each position.
  EXPECT_NEAR(surface.pointValue("Top", 11), 1.06, 1e-12);
  EXPECT_NEAR(surface.pointValue("Top", 12), 0, 1e-12);
  EXPECT_NEAR(surface.pointValue("Top", 13), 1.0, 1e-12);
  EXPECT_NEAR(surface.pointValue("Top", 501), 5.0, 1e-12);
  int down = 0;
  for (const std::string& line : surface.calls) down += line.find(", 351, ") != std::string::npos;
  EXPECT_EQ(down, 1);
}

TEST(ExcursionBuckets, AHugeRunUpStandsAtTheLastPositionAndACostlyOneAtTheFirst) {
  // Fixed amounts of 10,000 without margin: a return is the price move over the entry price.
  TradeSettings ts{};
  ts.TradeAmount = 10000;
  ts.BeginningEquity = 10000;
  for (auto& disabled : ts.LongMarginDisabled) disabled = 1;
  // The high of 200 on an entry of 1 is a run-up far past the last bucket, so x is clamped to
  // kExcursionTradeLimit. The result is still the exit move: 100 (2 - 1) / 1 = 100.
  TradeDetailRecord huge = EdgeTrade('L', 1, 2, 1, 200);
  // No price moves at all, so the trade sits at the first position, x 0.
  TradeDetailRecord flat = EdgeTrade('L', 10, 10, 10, 10);
  huge.vareqty[0] = flat.vareqty[0] = 10000;
  const std::vector<TradeExcursion> list = ComputeTradeExcursions({huge, flat}, kChartFavorableExcursion, 0, 0, ts);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].x, kExcursionTradeLimit);
  EXPECT_NEAR(list[0].result, 100, 1e-9);
  EXPECT_EQ(list[1].x, 0);
  RecordingSurface surface;
  DrawExcursionChart(surface, ChartSlotSettings{}, list);
  EXPECT_NEAR(surface.pointValue("Top", kExcursionTradeLimit + 1), 100, 1e-9);
  // Nothing lies past the last position, so that point reads as kChartNoValue rather than 0.
  EXPECT_EQ(surface.pointValue("Top", kExcursionTradeLimit + 2), kChartNoValue);
}

TEST_F(TradeChartEdges, TheExcursionChartNeedsTheSettingsRowAndSkipsTradesWithoutARange) {
  // The second trade has a low and high of 0, so it draws no marker. The first draws the only one.
  InsertTrades({EdgeTrade('L', 10, 11, 9, 12), EdgeTrade('L', 10, 11, 0, 0)});
  ChartRun run;
  run.state.tradeSettings.TradeAmount = 10000;
  run.Build(folder_, 2, kChartFavorableExcursion, 0);
  EXPECT_EQ(EdgeMarkerCount(run.surface), 1);
  // The favourable excursion chart reads its settings from slot 15.
  EXPECT_EQ(run.state.settingsSlot, 15);
  const std::string other = data_.str() + "nosettings/";
  // The final false argument builds a folder without the settings row, and then no series is drawn
  // at all.
  test::WriteAnalysisFolder(other, 20200101, 20200110, 10000, {}, "", false);
  run.Build(other, 2, kChartFavorableExcursion, 0);
  EXPECT_TRUE(test::DrawnSeriesOf(run.surface).empty());
}

TEST_F(TradeChartEdges, TheExcursionChartReadsTheTradeFieldsItNeedsAndDrawsWhatTheWholeRowsGive) {
  // Trades of every security kind and side, each with its own margin, lot size, point value,
  // rates and amounts and membership per portfolio size and report kind: the chart reads only
  // some fields of each row; drawn from the whole rows the excursions must come out the same.
  std::vector<TradeDetailRecord> trades;
  for (int i = 0; i < 24; ++i) {
    const double buy = 20 + i;
    // The price moves cycle from -3% to +3% by i % 7. The side alternates with every third trade
    // short, and exit dates spread over seven days.
    TradeDetailRecord t = EdgeTrade(i % 3 == 0 ? 'S' : 'L', buy, buy * (1 + 0.01 * (i % 7 - 3)), buy * 0.9,
                                    buy * (1.05 + 0.01 * i), 20200103 + i % 7);
    t.product = i % 4;
    t.margin = 20000 + 100 * i;
    t.lotsize = i % 4 == 2 ? 5 : i % 4 == 3 ? 10 : 1;
    t.pointval = i % 4 == 2 ? 2 : 1;
    t.entryrate = 1 + 0.01 * i;
    t.exitrate = 1 + 0.02 * i;
    // Membership differs per size and per flag family (port, fport, vport), so each report kind
    // and size selects a different subset of trades.
    for (int size = 0; size < 20; ++size) {
      t.vareqty[size] = 1000 + 100 * size + i;
      t.port[size][0] = (i + size) % 2 ? '1' : '0';
      t.fport[size][0] = (i + size) % 3 ? '1' : '0';
      t.vport[size][0] = (i + 2 * size) % 4 ? '1' : '0';
    }
    t.vareqty00 = 777 + i;
    t.port00[0] = i % 2 ? '1' : '0';
    t.fport00[0] = i % 3 ? '1' : '0';
    t.vport00[0] = i % 5 ? '1' : '0';
    trades.push_back(t);
  }
  InsertTrades(trades);
  ChartRun run;
  TradeSettings& ts = run.state.tradeSettings;
  ts.TradeAmount = 10000;
  ts.BeginningEquity = 100000;
  ts.PercentOfEquity = 50;
  ts.DisableDecimalQuantities = 1;
  for (int k = 0; k < kSecurityKinds; ++k) ts.EntryCommission[k] = ts.ExitCommission[k] = 5 + k;
  // Each report kind's flags with one of the sizes: all trades, a size's own, the custom size's.
  for (auto [reportKind, size] : {std::pair{0, 0}, std::pair{1, 5}, std::pair{2, 25}, std::pair{0, 25}}) {
    for (int32_t kind : {kChartFavorableExcursion, kChartAdverseExcursion}) {
      const std::string where = "report " + std::to_string(reportKind) + " size " + std::to_string(size) +
                                " kind " + std::to_string(kind);
      run.Build(folder_, reportKind, kind, size);
      RecordingSurface whole;
      const std::vector<TradeExcursion> list =
          ComputeTradeExcursions(ReadAnalysisTrades(folder_), kind, reportKind, size, ts);
      DrawExcursionChart(whole, AnalysisChartSlot(15), list);
      // More than two excursions make sure the comparison is not passing on a near-empty chart.
      ASSERT_GT(list.size(), 2u) << where;
      // The dispatcher's own calls (clearing the surface, its settings) come around the chart's.
      const std::vector<std::string>& built = run.surface.calls;
      // The dispatcher's output is aligned at the first call of the reference drawing. If that
      // call is never found, drawn is empty and the next assertion fails.
      const std::vector<std::string> drawn(std::find(built.begin(), built.end(), whole.calls.front()), built.end());
      ASSERT_GE(drawn.size(), whole.calls.size()) << where;
      for (size_t i = 0; i < whole.calls.size(); ++i) ASSERT_EQ(drawn[i], whole.calls[i]) << where;
    }
  }
}

TEST_F(TradeChartEdges, NoTradeHeldADayLeavesTheDaysHeldChartWithoutBars) {
  TradeDetailRecord sameDay = EdgeTrade('L', 10, 11, 9, 12);
  // A trade held for 0 days adds no bar, but the series is still created, only empty.
  sameDay.daysheld = 0;
  InsertTrades({sameDay});
  ChartRun run;
  run.Build(folder_, 2, kChartDaysHeld, 0);
  const auto drawn = test::DrawnSeriesOf(run.surface);
  ASSERT_TRUE(drawn.count("PORTFOLIO RETURNS"));
  EXPECT_TRUE(drawn.at("PORTFOLIO RETURNS").values.empty());
  EXPECT_EQ(run.state.settingsSlot, 17);
}

TEST_F(TradeChartEdges, AMonteCarloListSplitOverTwoRowsIsOneSeriesInYearOrder) {
  // Rows are joined by their second key field, not by insertion order: row 0 ("-1,,2.25,") comes
  // before row 1 ("3.5,4,"). Empty fields are dropped.
  InsertRow({REPORT_MC_RETURNS_FIXED, 1, 0, 1}, "3.5,4,");
  InsertRow({REPORT_MC_RETURNS_FIXED, 0, 0, 1}, "-1,,2.25,");
  InsertRow({REPORT_MC_RETURNS_VARIABLE, 0, 0, 1}, "9,");
  // This row has last key field 2, so it is not read when 1 is asked for below.
  InsertRow({REPORT_MC_RETURNS_FIXED, 0, 0, 2}, "8,");
  EXPECT_EQ(ReadMonteCarloValues(folder_, kChartMonteCarloAnnualReturns, 0, 1),
            (std::vector<double>{-1, 2.25, 3.5, 4}));
  EXPECT_EQ(ReadMonteCarloValues(folder_, kChartMonteCarloAnnualReturns, 1, 1), (std::vector<double>{9}));
  // No drawdown rows were written, so that list is empty.
  EXPECT_TRUE(ReadMonteCarloValues(folder_, kChartMonteCarloMaximumDrawdowns, 0, 1).empty());
}

TEST_F(TradeChartEdges, ShiftChartsDrawElevenBarsMarkingThePresentRowsAndTheUnshiftedOne) {
  // Five shifted rows, steps 1 to 5. The annual return equals the step and the Monte Carlo return
  // is its negative, so each chart's values show their row.
  for (int32_t step = 1; step <= 5; ++step) {
    ShiftResult shift{};
    shift.AvgAnnReturn = step;
    shift.MCAvgAnnReturn = -step;
    std::string text;
    ASSERT_EQ(WriteStatsRow(shift, text), 0);
    InsertRow({REPORT_SHIFT_FIXED, 1, step, 1}, text);
  }
  // Kind 31 takes the unshifted value from the equity row (its starting equity's row here, with
  // an average annual return of 0); kind 32 from the summary row, missing here: 0, still marked.
  for (int32_t kind : {kChartShiftAnnualReturn, kChartShiftMonteCarlo}) {
    ChartRun run;
    run.Build(folder_, 0, kind, 1);
    const auto drawn = test::DrawnSeriesOf(run.surface);
    const char* name = kind == kChartShiftAnnualReturn ? "AvgAnnualReturn" : "MonteCarloReturns";
    ASSERT_TRUE(drawn.count(name));
    const DrawnSeries& bars = drawn.at(name);
    const double sign = kind == kChartShiftAnnualReturn ? 1 : -1;
    // The unshifted bar is index 5, with value 0. Steps 1 to 5 fill indices 6 to 10, and the
    // absent lower steps draw 0.
    EXPECT_EQ(bars.values, (std::vector<double>{0, 0, 0, 0, 0, 0, sign, 2 * sign, 3 * sign, 4 * sign, 5 * sign}));
    EXPECT_EQ(bars.weight, 4);
    for (int k = 0; k < 11; ++k) EXPECT_EQ(bars.days[static_cast<size_t>(k)], k);
    // Key 7 is the bar of step 1: value colour 1 when positive, 2 when negative.
    EXPECT_EQ(bars.barColours.at(7), SlotValueColour(18, sign > 0 ? 1 : 2));
    std::vector<int> records;
    for (const std::string& line : run.surface.calls) {
      const auto a = test::CallArguments(line, "addMarker");
      // Markers take 1-based bar positions. The unshifted bar (6) is marked even when its value is
      // missing, and absent rows are not marked.
      if (a.size() == 6) records.push_back(std::atoi(a[2].c_str()));
    }
    EXPECT_EQ(records, (std::vector<int>{6, 7, 8, 9, 10, 11})) << kind;
    EXPECT_EQ(drawn.at("ZERO").values.size(), 11u);
    EXPECT_EQ(run.state.settingsSlot, 18);
  }
}

}  // namespace
}  // namespace mv
