// The trades report on a real trade store and a real dta table of a temporary analysis folder:
// which trades a portfolio of N takes, wins and losses at the 0.0000001 line, the whole-run,
// by-year and by-month rows (empty months included), the compound return's special cases, the
// re-run switch, failures, and the points file read back by pandas with its cumulative column
// recomputed there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "ReportTestSupport.h"
#include "ScopedDatabases.h"
#include "core/AppState.h"
#include "db/SecuritiesRecords.h"
#include "prices/PriceFile.h"
#include "analysis/ReportRecords.h"
#include "analysis/ReportRows.h"
#include "analysis/TradeReports.h"
#include "core/Dates.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "run/DayTradeStore.h"
#include "run/TradeSettings.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

class TradeReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTableEngine();
    Folder("1");
    savedSettings = RunTradeSettings;
    std::memset(&RunTradeSettings, 0, sizeof RunTradeSettings);
    RunTradeSettings.MaintainBeginningEquity = 1;
    RunTradeSettings.BeginningEquity = 100000;
    RunTradeSettings.TradeAmount = 10000;
    RunTradeSettings.PercentOfEquity = 100;
    RunDayTradeStore.Clear();
    Period(20240101, 91);
  }
  void TearDown() override {
    CloseTable(&handle);
    RunDayTradeStore.Clear();
    RunTradeSettings = savedSettings;
  }
  void Folder(const std::string& name) { test::MakeAnalysisFolder(handle, dir.str() + "DA_Long/" + name + "/"); }
  void Period(DateInt first, int days) {
    firstDay = DateIntToDayNumber(first);
    flags = test::WeekdayFlags(firstDay, days);
  }
  TradeRecord& Trade(const char* symbol, DateInt buy, double buyPrice, DateInt sell, double sellPrice,
                     int32_t priority = 0, bool isShort = false) {
    TradeRecord t = ZeroedTradeRecord();
    SetTradeSymbol(t, symbol);
    SetTradeSortKey(t, priority, symbol);
    t.SymbolIdent = static_cast<int32_t>(std::strlen(symbol)) * 100 + symbol[0];
    t.IsShort = isShort;
    t.ExitDayIndex = DateIntToDayNumber(sell) - firstDay;
    t.BarsHeld = DateIntToDayNumber(sell) - DateIntToDayNumber(buy);
    std::snprintf(t.Detail.symbol, sizeof t.Detail.symbol, "%s", symbol);
    t.Detail.buydate = buy;
    t.Detail.selldate = sell;
    t.Detail.buyprice = t.Detail.adjentry = buyPrice;
    t.Detail.sellprice = t.Detail.adjexit = sellPrice;
    t.Detail.ls[0] = isShort ? 'S' : 'L';
    t.Detail.lotsize = t.Detail.pointval = t.Detail.entryrate = t.Detail.exitrate = 1;
    t.Detail.gainloss = (sellPrice - buyPrice) / buyPrice * 100;
    const int32_t slot = DateIntToDayNumber(buy) - firstDay;
    EXPECT_EQ(RunDayTradeStore.StoreTrade(slot, t), 0);
    return *RunDayTradeStore.FindTrade(slot, t);
  }
  TradesReportRequest Request(int32_t size) {
    TradesReportRequest r;
    r.FirstIndex = 0;
    r.LastIndex = static_cast<int32_t>(flags.size()) - 1;
    r.PortfolioSize = size;
    r.Handle = &handle;
    r.FirstDay = firstDay;
    r.LastDay = firstDay + r.LastIndex;
    r.DayFlags = flags;
    return r;
  }
  ReportRecord Run(const TradesReportRequest& request, int expected = 0) {
    ReportRecord report;
    std::string error;
    EXPECT_EQ(BuildTradesReport(request, report, &error), expected) << error;
    lastError = error;
    return report;
  }
  bool Stored(int32_t kind, int32_t year, int32_t month, int32_t size, ReportRecord* out = nullptr) {
    std::string text;
    std::string error;
    if (ReadReportRow(&handle, {kind, year, month, size}, text, &error) != 0) return false;
    if (out) ParseReportRecordRow(text, *out);
    return true;
  }
  std::string Points(int32_t size) {
    std::ifstream in(handle.folder + "ptd" + std::to_string(size) + ".csv", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  test::TempDir dir;
  test::InstantSleep sleep;
  test::RecordingMessageBox boxes;
  test::EventCapture events;
  TableHandle handle;
  TradeSettings savedSettings;
  DayNumber firstDay = 0;
  std::string flags;
  std::string lastError;
};

TEST_F(TradeReportsTest, SizeTwoTakesTheFirstTwoOfTheDayAndWritesThePointsFile) {
  TradeRecord& a = Trade("AAA", 20240102, 10, 20240110, 11, 1);
  TradeRecord& b = Trade("BBB", 20240102, 20, 20240105, 19, 2);
  TradeRecord& c = Trade("CCC", 20240102, 50, 20240108, 60, 3);
  const ReportRecord r = Run(Request(2));
  EXPECT_EQ(r.NumTrades, 2);
  EXPECT_EQ(r.NumWin, 1);
  EXPECT_EQ(r.NumLoss, 1);
  EXPECT_STREQ(a.Detail.port[1], "1");
  EXPECT_STREQ(b.Detail.port[1], "1");
  EXPECT_EQ(c.Detail.port[1][0], 0);
  // 10 % and -5 %: per position 2.5 %.
  EXPECT_NEAR(r.GainLoss, 2.5, 1e-9);
  EXPECT_NEAR(r.AvgTradePct, 2.5, 1e-9);
  EXPECT_NEAR(r.EndEquity, 102500, 1e-6);
  EXPECT_DOUBLE_EQ(r.WinLossRatio, 1);
  EXPECT_EQ(r.MaxPos, 2);
  // 91 days: fewer than 365, the compound return is the simple one.
  EXPECT_NEAR(r.CpdAnnReturn, r.AvgAnnReturn, 1e-12);
  EXPECT_NEAR(r.AvgAnnReturn, 2.5 * 365 / 91, 1e-9);
  ReportRecord row;
  ASSERT_TRUE(Stored(REPORT_TRADES, 0, 0, 2, &row));
  EXPECT_NEAR(row.GainLoss, 2.5, 1e-6);

  // Closing order: BBB (5 January) then AAA (10 January); CR LF line ends.
  EXPECT_EQ(Points(2),
            "BBB,20240102,20.000000,20240105,19.000000,-5,-0,-0,-0,-5,-5,0,0\r\n"
            "AAA,20240102,10.000000,20240110,11.000000,10,-0,-0,-0,10,5,0,0\r\n");
}

TEST_F(TradeReportsTest, PointsFileReadBackByPandas) {
  RunTradeSettings.EntryCommission[0] = RunTradeSettings.ExitCommission[0] = 10;
  TradeRecord& a = Trade("AAA", 20240102, 10, 20240110, 11.37, 1);
  a.SlippageEffect = 0.125f;
  a.SpreadEffect = 0.25f;
  Trade("BBB", 20240103, 20, 20240105, 19.21, 1, true);
  Trade("CCC", 20240108, 50, 20240119, 47.5, 1);
  const ReportRecord r = Run(Request(3));
  ASSERT_EQ(r.NumTrades, 3);
  const std::string path = handle.folder + "ptd3.csv";
  const auto result = xbase::test::RunTool(
      {"/usr/bin/python3", "-c",
       "import sys, pandas\n"
       "raw = open(sys.argv[1], 'rb').read()\n"
       "assert raw.count(b'\\r\\n') == 3 and raw.count(b'\\n') == 3, raw\n"
       "t = pandas.read_csv(sys.argv[1], header=None)\n"
       "assert t.shape == (3, 13), t.shape\n"
       "net = t[5] + t[6] + t[7] + t[8]\n"
       "print('net_diff %r' % float((net - t[9]).abs().max()))\n"
       "print('cum_diff %r' % float((t[9].cumsum() - t[10]).abs().max()))\n"
       "print('last %r' % float(t[10].iloc[-1]))\n"
       "print('symbols %s' % ''.join(s[0] for s in t[0]))\n",
       path});
  ASSERT_EQ(result.status, 0) << result.output;
  std::istringstream lines(result.output);
  std::string name;
  std::string value;
  std::map<std::string, std::string> figures;
  while (lines >> name >> value) figures[name] = value;
  // Six-decimal columns: the recomputed sums agree to the printed precision.
  EXPECT_LT(std::strtod(figures["net_diff"].c_str(), nullptr), 2e-6);
  EXPECT_LT(std::strtod(figures["cum_diff"].c_str(), nullptr), 2e-6);
  EXPECT_NEAR(std::strtod(figures["last"].c_str(), nullptr), r.GainLoss * 3, 1e-5);
  EXPECT_EQ(figures["symbols"], "BAC");
}

TEST_F(TradeReportsTest, SelectionRules) {
  {
    SCOPED_TRACE("All Trades takes every candidate; MaxPos is the most open on one day");
    Trade("AAA", 20240102, 10, 20240105, 11, 1);
    Trade("BBB", 20240102, 10, 20240104, 11, 2);
    Trade("CCC", 20240103, 10, 20240104, 11, 1);
    // Entered and exited on the same day: open that day, closed on the next.
    Trade("DDD", 20240103, 10, 20240103, 11, 2);
    const ReportRecord r = Run(Request(0));
    EXPECT_EQ(r.NumTrades, 4);
    EXPECT_EQ(r.MaxPos, 4);
    EXPECT_EQ(Points(0).substr(0, 3), "DDD");
  }
  RunDayTradeStore.Clear();
  Folder("reuse");
  {
    SCOPED_TRACE("no symbol reuse: a held symbol is skipped, two of one symbol a day give one");
    Trade("AAA", 20240102, 10, 20240110, 11, 1);
    Trade("AAA", 20240103, 10, 20240105, 11, 1);
    Trade("BBB", 20240104, 10, 20240105, 11, 1);
    Trade("BBB", 20240104, 10, 20240108, 12, 2);
    TradesReportRequest request = Request(5);
    request.NoSymbolReuse = 1;
    const ReportRecord r = Run(request);
    EXPECT_EQ(r.NumTrades, 2);
    EXPECT_EQ(r.MaxPos, 2);
  }
  RunDayTradeStore.Clear();
  Folder("wins");
  {
    SCOPED_TRACE("a net of 0 and one of -0.00000001 are wins");
    Trade("AAA", 20240102, 10, 20240105, 10, 1);
    TradeRecord& tiny = Trade("BBB", 20240102, 10, 20240105, 10, 2);
    tiny.SlippageEffect = 0.00000001f;
    Trade("CCC", 20240102, 10, 20240105, 9, 3);
    const ReportRecord r = Run(Request(3));
    EXPECT_EQ(r.NumWin, 2);
    EXPECT_EQ(r.NumLoss, 1);
    EXPECT_EQ(r.ConsecWins, 2);
    EXPECT_EQ(r.ConsecLosses, 1);
  }
}

TEST_F(TradeReportsTest, ByMonthRowsIncludeEmptyMonths) {
  Trade("AAA", 20240108, 10, 20240115, 11, 1);
  Trade("BBB", 20240304, 10, 20240311, 9, 1);
  TradesReportRequest request = Request(1);
  request.ByMonth = 1;
  Run(request);
  ReportRecord january;
  ReportRecord february;
  ReportRecord march;
  ASSERT_TRUE(Stored(REPORT_TRADES_MONTH, 2024, 1, 1, &january));
  ASSERT_TRUE(Stored(REPORT_TRADES_MONTH, 2024, 2, 1, &february));
  ASSERT_TRUE(Stored(REPORT_TRADES_MONTH, 2024, 3, 1, &march));
  EXPECT_FALSE(Stored(REPORT_TRADES_MONTH, 2024, 4, 1));
  EXPECT_FALSE(Stored(REPORT_TRADES, 0, 0, 1));
  EXPECT_NEAR(january.GainLoss, 10, 1e-6);
  EXPECT_EQ(february.NumTrades, 0);
  EXPECT_NEAR(march.GainLoss, -10, 1e-6);
  EXPECT_FALSE(std::filesystem::exists(handle.folder + "ptd1.csv"));

  Folder("years");
  request.ByMonth = 0;
  request.ByYear = 1;
  Run(request);
  ReportRecord year;
  ASSERT_TRUE(Stored(REPORT_TRADES_YEAR, 2024, 0, 1, &year));
  EXPECT_EQ(year.NumTrades, 2);
  EXPECT_EQ(year.NumMonths, 3);
  EXPECT_EQ(year.NumActiveMonths, 2);
  EXPECT_EQ(year.NumWinMonths, 1);
  EXPECT_EQ(year.NumLossMonths, 1);
}

// One long trade of a fixture: its entry and exit dates and prices.
struct Leg {
  DateInt buy;
  double buyPrice;
  DateInt sell;
  double sellPrice;
};

// What a period row must show, computed from the legs by the rule: the longest winning and
// losing runs among the trades that close in the period (in closing order), and the days of the
// period on which positions are open while none were the day before, the period's first day
// counting as after a day without positions. A leg is open from its entry day up to the day
// before its exit day (it closes at the start of that day).
struct PeriodFigures {
  int32_t wins = 0;
  int32_t losses = 0;
  int32_t waves = 0;
  int32_t trades = 0;
};
std::map<int32_t, PeriodFigures> FiguresByPeriod(const std::vector<Leg>& legs, DayNumber first, int days,
                                                 bool byMonth) {
  auto keyOf = [byMonth](DayNumber day) {
    int month = 0, dayOfMonth = 0, year = 0;
    DayNumberToYmd(day, month, dayOfMonth, year);
    return byMonth ? year * 100 + month : year;
  };
  std::map<int32_t, PeriodFigures> figures;
  std::map<int32_t, std::pair<int32_t, int32_t>> runs;  // current winning and losing run
  for (const Leg& leg : legs) {  // the legs are in closing order
    const int32_t key = keyOf(DateIntToDayNumber(leg.sell));
    PeriodFigures& f = figures[key];
    auto& [winRun, lossRun] = runs[key];
    ++f.trades;
    if (leg.sellPrice < leg.buyPrice) {
      winRun = 0;
      f.losses = std::max(f.losses, ++lossRun);
    } else {
      lossRun = 0;
      f.wins = std::max(f.wins, ++winRun);
    }
  }
  bool openBefore = false;
  int32_t previousKey = 0;
  for (DayNumber day = first; day < first + days; ++day) {
    const int32_t key = keyOf(day);
    if (key != previousKey) openBefore = false;
    bool open = false;
    for (const Leg& leg : legs) {
      if (DateIntToDayNumber(leg.buy) <= day && day < DateIntToDayNumber(leg.sell)) open = true;
    }
    if (open && !openBefore) ++figures[key].waves;
    openBefore = open;
    previousKey = key;
  }
  return figures;
}

// The rows of a year or month count that period alone: streaks do not run on from the period
// before, and a period that starts with a position still open starts a wave of its own.
TEST_F(TradeReportsTest, PeriodRowsCountTheirOwnStreaksAndWaves) {
  Period(20231201, 122);  // Friday 1 December 2023 to Friday 31 March 2024
  const std::vector<Leg> legs = {
      {20231204, 10, 20231206, 11},  {20231211, 10, 20231213, 11}, {20231227, 10, 20240103, 11},
      {20240108, 10, 20240110, 9},   {20240115, 10, 20240117, 9},  {20240129, 10, 20240205, 9},
      {20240212, 10, 20240214, 11},  {20240219, 10, 20240221, 9},  {20240226, 10, 20240304, 11},
      {20240311, 10, 20240313, 9.5}, {20240327, 10, 20240328, 10.5},
  };
  std::vector<std::string> symbols;
  for (size_t i = 0; i < legs.size(); ++i) {
    symbols.push_back("T" + std::to_string(i));
    Trade(symbols.back().c_str(), legs[i].buy, legs[i].buyPrice, legs[i].sell, legs[i].sellPrice, 1);
  }
  for (const bool byMonth : {true, false}) {
    SCOPED_TRACE(byMonth ? "by month" : "by year");
    Folder(byMonth ? "months" : "years");
    TradesReportRequest request = Request(1);
    request.ByMonth = byMonth ? 1 : 0;
    request.ByYear = byMonth ? 0 : 1;
    Run(request);
    const auto expected = FiguresByPeriod(legs, firstDay, static_cast<int>(flags.size()), byMonth);
    ASSERT_EQ(expected.size(), byMonth ? 4u : 2u);
    for (const auto& [key, want] : expected) {
      SCOPED_TRACE(key);
      ReportRecord row;
      const int32_t year = byMonth ? key / 100 : key;
      const int32_t month = byMonth ? key % 100 : 0;
      ASSERT_TRUE(Stored(byMonth ? REPORT_TRADES_MONTH : REPORT_TRADES_YEAR, year, month, 1, &row));
      EXPECT_EQ(row.NumTrades, want.trades);
      EXPECT_EQ(row.ConsecWins, want.wins);
      EXPECT_EQ(row.ConsecLosses, want.losses);
      EXPECT_EQ(row.WaveCount, want.waves);
      EXPECT_LE(row.ConsecWins, row.NumWin);
      EXPECT_LE(row.ConsecLosses, row.NumLoss);
    }
  }
  // The whole run keeps its streaks across the periods: three wins from December into January.
  Folder("whole");
  const ReportRecord whole = Run(Request(1));
  const auto all = FiguresByPeriod(legs, firstDay, static_cast<int>(flags.size()), false);
  EXPECT_EQ(whole.ConsecWins, 3);
  EXPECT_EQ(whole.ConsecLosses, 3);
  EXPECT_EQ(whole.WaveCount, all.at(2023).waves + all.at(2024).waves - 1);
}

// Trades that all returned the same have no spread: a deviation, skew and kurtosis of 0 for
// their period, where the running sums of squares leave a residue (0.000001 once stored).
TEST_F(TradeReportsTest, EqualReturnsHaveNoDeviationSkewOrKurtosis) {
  // Eleven trades in January, each from one weekday to the next, each gaining 30.2 % from its
  // own price: the computed returns differ in their last digits.
  std::vector<DateInt> weekdays;
  for (DateInt d = 20240101; d <= 20240131; ++d) {
    if (flags[static_cast<size_t>(DateIntToDayNumber(d) - firstDay)] == '1') weekdays.push_back(d);
  }
  const double entries[] = {10, 20, 7, 30, 13, 45.5, 8.25, 61, 17, 99.99, 3.3};
  const double exits[] = {13.02, 26.04, 9.114, 39.06, 16.926, 59.241, 10.7415, 79.422, 22.134, 130.18698, 4.2966};
  RunningStats sums;
  std::vector<double> januaryNets;
  for (size_t i = 0; i < 11; ++i) {
    Trade(("E" + std::to_string(i)).c_str(), weekdays[i], entries[i], weekdays[i + 1], exits[i], 1);
    januaryNets.push_back((exits[i] - entries[i]) / entries[i] * 100);
    RunningStatsAdd(sums, januaryNets.back());
  }
  // The fixture shows what the fault needs: returns apart in their last digits, and a residue
  // of the running sums of squares.
  ASSERT_NE(*std::min_element(januaryNets.begin(), januaryNets.end()),
            *std::max_element(januaryNets.begin(), januaryNets.end()));
  ASSERT_GT(RunningStatsStdDev(sums), 0);
  // Four different ones in February.
  const std::vector<Leg> february = {
      {20240205, 10, 20240206, 10.5}, {20240207, 10, 20240208, 9.8},
      {20240212, 10, 20240213, 10.1}, {20240214, 10, 20240215, 11.2}};
  for (size_t i = 0; i < february.size(); ++i) {
    const Leg& leg = february[i];
    Trade(("F" + std::to_string(i)).c_str(), leg.buy, leg.buyPrice, leg.sell, leg.sellPrice, 1);
  }
  TradesReportRequest request = Request(1);
  request.ByMonth = 1;
  Run(request);
  ReportRecord january;
  ASSERT_TRUE(Stored(REPORT_TRADES_MONTH, 2024, 1, 1, &january));
  ASSERT_EQ(january.NumTrades, 11);
  EXPECT_NEAR(january.BestTrade, 30.2, 1e-6);
  EXPECT_EQ(january.BestTrade, january.WorstTrade);
  EXPECT_EQ(january.SDevTrade, 0);
  EXPECT_EQ(january.Skew, 0);
  EXPECT_EQ(january.Kurtosis, 0);

  // February's four returns keep their figures: population deviation, and skew and kurtosis
  // by the rule on it.
  ReportRecord row;
  ASSERT_TRUE(Stored(REPORT_TRADES_MONTH, 2024, 2, 1, &row));
  std::vector<double> nets;
  for (const Leg& leg : february) nets.push_back((leg.sellPrice - leg.buyPrice) / leg.buyPrice * 100);
  const double n = static_cast<double>(nets.size());
  double mean = 0;
  for (double x : nets) mean += x / n;
  double variance = 0;
  for (double x : nets) variance += (x - mean) * (x - mean) / n;
  const double deviation = std::sqrt(variance);
  double s3 = 0;
  double s4 = 0;
  for (double x : nets) {
    s3 += std::pow((x - mean) / deviation, 3);
    s4 += std::pow((x - mean) / deviation, 4);
  }
  // The stored row carries six decimals.
  EXPECT_NEAR(row.SDevTrade, deviation, 1e-6);
  EXPECT_NEAR(row.Skew, s3 * n / ((n - 1) * (n - 2)), 1e-6);
  EXPECT_NEAR(row.Kurtosis, s4 * n * (n + 1) / ((n - 1) * (n - 2) * (n - 3)) - 3 * (n - 1) * (n - 1) / ((n - 2) * (n - 3)),
              1e-6);
  EXPECT_NE(row.Kurtosis, 0);
}

TEST_F(TradeReportsTest, CompoundReturnBelowZeroOverMoreThanAYear) {
  Period(20230102, 400);
  Trade("AAA", 20230103, 10, 20230110, 25, 1, true);  // short: -150 %
  const ReportRecord r = Run(Request(1));
  EXPECT_NEAR(r.GainLoss, -150, 1e-9);
  EXPECT_LT(r.EndEquity, 0);
  EXPECT_EQ(r.CpdAnnReturn, -101);
}

TEST_F(TradeReportsTest, RerunAndFailures) {
  TradeRecord& a = Trade("AAA", 20240102, 10, 20240110, 11, 1);
  {
    SCOPED_TRACE("re-run: the record only");
    TradesReportRequest request = Request(1);
    request.Rerun = 1;
    const ReportRecord r = Run(request);
    EXPECT_EQ(r.NumTrades, 1);
    EXPECT_NEAR(r.GainLoss, 10, 1e-9);
    EXPECT_FALSE(std::filesystem::exists(handle.folder + "ptd1.csv"));
    EXPECT_FALSE(Stored(REPORT_TRADES, 0, 0, 1));
    // The whole-run pass marks the portfolio's trades even when it stores nothing.
    EXPECT_STREQ(a.Detail.port[0], "1");
  }
  {
    SCOPED_TRACE("a row that cannot be stored is a failure with the table's reason");
    Run(Request(1));
    Run(Request(1), 1);
    EXPECT_NE(lastError.find("duplicate"), std::string::npos) << lastError;
  }
  {
    SCOPED_TRACE("the points file cannot be created");
    Folder("blocked");
    std::filesystem::create_directory(handle.folder + "ptd1.csv");
    Run(Request(1), 1);
    EXPECT_EQ(lastError, "Error creating points detail file.");
    EXPECT_FALSE(Stored(REPORT_TRADES, 0, 0, 1));
  }
}

TEST_F(TradeReportsTest, BenchmarkOfTheWholeRunAndOfAYear) {
  test::ScopedDatabases databases;
  test::Create(SecuritiesDb, TABLE_SYM);
  const std::string savedPrices = PricesPath;
  PricesPath = SecuritiesDb.folder;
  SecurityRecord row{};
  row.ident = 77;
  test::Text(row.symbol, "SPX");
  test::Put(SecuritiesDb, row);
  std::vector<Prices> bars;
  for (const auto& [date, close] : std::vector<std::pair<DateInt, double>>{
           {20231229, 90}, {20240102, 100}, {20240103, 104}, {20240301, 108}, {20240328, 110}}) {
    Prices b;
    b.date = date;
    b.open = b.high = b.low = b.close = close;
    bars.push_back(b);
  }
  ASSERT_EQ(WritePriceFile(nullptr, 77, "SPX", bars.data(), static_cast<int>(bars.size()), 0), 0);
  std::strcpy(RunTradeSettings.BenchmarkSymbol, "SPX");
  Trade("AAA", 20240108, 10, 20240115, 11, 1);
  // The period's four bars from 100 to 110: 10 % over 4 bars of a 253-bar year; 91 days, so
  // the compound figure is the simple one.
  const ReportRecord r = Run(Request(1));
  EXPECT_NEAR(r.BchAvgAnnRtn, 10 * 253.0 / 4, 1e-9);
  EXPECT_NEAR(r.BchCpdAnnRtn, r.BchAvgAnnRtn, 1e-12);
  // A year row reads 1 January to the run's last day.
  Folder("year");
  TradesReportRequest request = Request(1);
  request.ByYear = 1;
  Run(request);
  ReportRecord year;
  ASSERT_TRUE(Stored(REPORT_TRADES_YEAR, 2024, 0, 1, &year));
  EXPECT_NEAR(year.BchAvgAnnRtn, 10 * 253.0 / 4, 1e-6);
  // Month rows have no benchmark.
  Folder("month");
  request.ByYear = 0;
  request.ByMonth = 1;
  Run(request);
  ReportRecord january;
  ASSERT_TRUE(Stored(REPORT_TRADES_MONTH, 2024, 1, 1, &january));
  EXPECT_EQ(january.BchAvgAnnRtn, 0);
  PricesPath = savedPrices;
}

}  // namespace
}  // namespace mv
