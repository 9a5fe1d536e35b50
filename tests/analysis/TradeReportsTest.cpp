// The trades report on a real trade store and a real dta table of a temporary analysis folder:
// which trades a portfolio of N takes, wins and losses at the 0.0000001 line, the whole-run,
// by-year and by-month rows (empty months included), the compound return's special cases, the
// re-run switch, failures, and the points file read back by pandas with its cumulative column
// recomputed there.
#include <gtest/gtest.h>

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
  test::Put(SecuritiesDb, TABLE_SYM, row);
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
