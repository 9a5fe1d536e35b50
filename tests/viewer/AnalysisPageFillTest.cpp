// The list pages built from a small analysis folder written with the program's own row writers:
// the day file with several lines on a date, the trade file of a Multi-System, the trades of
// each security kind, the summary by size with its shift, alternate and Monte Carlo rows, the
// run settings with and without lead-up days, and a page code that has no list.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ScopedDatabases.h"
#include "analysis/ReportRecords.h"
#include "analysis/ReportRows.h"
#include "core/Dates.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "db/xbase/Engine.h"
#include "db/ResultsRecords.h"
#include "db/SystemRecords.h"
#include "run/TradeSettings.h"
#include "viewer/AnalysisPageFill.h"

namespace mv {
namespace {

class AnalysisPageFillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = databases_.str() + "analysis/";
    std::filesystem::create_directories(folder_);
    EXPECT_EQ(SetTableDirectory(&analysis_, folder_), 0);
    test::Create(analysis_, TABLE_DTA);
    test::Create(analysis_, TABLE_DTL);
    for (TableType t : {TABLE_VEW, TABLE_VW2, TABLE_STR}) test::Create(SystemDb, t);
    request_.folder = folder_;
    request_.tradeSettings = CurrentTradeSettings;
    request_.style.currency = "$";
  }
  void TearDown() override { CacheClear(CustomColumnCache); }
  void PutRow(const ReportRowKey& key, const std::string& text) {
    std::string error;
    ASSERT_EQ(InsertReportRow(&analysis_, key, text, &error), 0) << error;
  }
  void PutReport(int32_t report, int32_t port, const ReportRecord& record, int32_t year = 0, int32_t month = 0) {
    std::string text;
    ASSERT_EQ(WriteReportRecordRow(record, text), 0);
    PutRow({report, year, month, port}, text);
  }
  void PutRunSettings(const RunSettingsRecord& settings) {
    std::string text;
    ASSERT_EQ(WriteSettingsRow(settings, text), 0);
    PutRow({REPORT_RUN_SETTINGS, 0, 0, 0}, text);
  }
  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(folder_ + name, std::ios::binary) << text;
  }
  void PutTrade(TradeDetailRecord& trade) { test::Put(analysis_, TABLE_DTL, trade); }
  AnalysisPageTable Build(int32_t code) {
    request_.code = code;
    return BuildAnalysisPage(request_);
  }

  test::ScopedDatabases databases_;
  std::string folder_;
  TableHandle analysis_;
  AnalysisPageRequest request_;
};

TEST_F(AnalysisPageFillTest, EquityDetailShowsMarginsOnEachDaysLastLine) {
  // date, description, debit, credit, cash, available, cost basis, realized, unrealized, value,
  // short deposits, margin loan, short margin %, short call, long margin %, long call, futures.
  WriteFile("eqf3.csv",
            "20150102,B,0,0,1000,1000,0,1000,1000,0,0,0,0,0,0,0,0\r\n"
            "20150105,Buy 10 shares AB @ 10 (10),100.5,0,899.5,899.5,100,1000,1000,100,0,0,0,0,0,0,0\r\n"
            "20150105,I,0,2.25,901.75,901.75,100,1002.25,1002.25,100,0,0,0,0,0,0,0\r\n"
            "20150105,Sell 10 shares AB @ 12 (12),0,1200,2101.75,2101.75,0,1202.25,1202.25,0,0,0,150.5,-3,45,0,12\r\n"
            "20150106,B,0,0,2101.75,2101.75,0,1202.25,1202.25,0,0,1234.5,0,0,0,0,0\r\n");
  request_.portfolioIndex = 2;
  const AnalysisPageTable page = Build(14);
  ASSERT_EQ(page.columns.columns.size(), 15u);
  ASSERT_EQ(page.cells.size(), 5u);
  EXPECT_EQ(page.cells[0][0], "01/02/2015");
  EXPECT_EQ(page.cells[0][1], "");          // "B" shows nothing
  EXPECT_EQ(page.cells[2][1], "Interest");  // "I"
  EXPECT_EQ(page.cells[1][2], "$100.50");   // debit
  EXPECT_EQ(page.cells[1][3], "");          // credit 0
  EXPECT_EQ(page.cells[3][3], "$1,200.00");
  EXPECT_EQ(page.cells[3][6], "$1,202.25");  // realized: field 8
  EXPECT_EQ(page.cells[4][9], "$1,234.50");  // debit balance: field 12
  // The three lines of 5 January: margins on the third only.
  for (int line : {1, 2}) {
    for (int c = 10; c < 15; ++c) EXPECT_EQ(page.cells[line][c], "") << line << " " << c;
  }
  EXPECT_EQ(page.cells[3][10], "150.50%");
  EXPECT_EQ(page.cells[3][11], "$-3.00");
  EXPECT_EQ(page.cells[3][12], "45.00%");
  EXPECT_EQ(page.cells[3][13], "");  // long call 0
  EXPECT_EQ(page.cells[3][14], "$12.00");
  EXPECT_EQ(page.cells[4][14], "$0.00");  // the file's last line
  // "[All]" reads the file of portfolio 0, which is not there: an empty page.
  request_.portfolioIndex = -1;
  EXPECT_TRUE(Build(14).cells.empty());
  WriteFile("eqv0.csv", "20150102,B,0,0,1000,1000,0,1000,1000,0,0,0,0,0,0,0,0\r\n");
  EXPECT_EQ(Build(15).cells.size(), 1u);
}

TEST_F(AnalysisPageFillTest, PointsDetailOfSeveralSystems) {
  WriteFile("ptd0.csv",
            "AB,20150102,10.123456,20150110,11.5,13.6,-0.1,-0.05,-0.2,13.25,13.25,0,0\r\n"
            "CD,20150103,20,20150111,19,-5,0,0,-0.25,-5.25,8,1,2\r\n");
  request_.portfolioIndex = -1;
  request_.side = 2;
  const AnalysisPageTable page = Build(13);
  ASSERT_EQ(page.cells.size(), 2u);
  EXPECT_EQ(page.cells[0], (std::vector<std::string>{"Stock", "AB", "Long", "01/02/2015", "10.12346", "01/10/2015",
                                                     "11.50000", "13.60%", "-0.10%", "-0.05%", "-0.20%", "13.25%",
                                                     "13.25%"}));
  EXPECT_EQ(page.cells[1][0], "Future");
  EXPECT_EQ(page.cells[1][2], "Short");
  request_.side = 1;
  EXPECT_EQ(Build(13).cells[0][2], "Short");  // a short window: every trade short
}

TradeDetailRecord MakeTrade(const char* symbol, int32_t product, double margin, double rate) {
  TradeDetailRecord t{};
  std::strcpy(t.symbol, symbol);
  t.buydate = 20150102;
  t.selldate = 20150110;
  t.buyprice = 10;
  t.sellprice = 11;
  t.adjentry = 10.5;
  t.adjexit = 10.75;
  t.daysheld = 8;
  t.ls[0] = 'L';
  t.product = product;
  t.margin = margin;
  t.mintick = 0.0001;
  t.pointval = 50;
  t.lotsize = 1000;
  t.entryrate = rate;
  t.exitrate = rate;
  t.port[0][0] = '1';
  for (double& v : t.vareqty) v = 10000;
  return t;
}

TEST_F(AnalysisPageFillTest, TradesOfEachKindAndTheirStrategies) {
  // Without the run-settings row the page stays empty.
  TradeDetailRecord stock0 = MakeTrade("AAA\t7", SECURITY_KIND_STOCK, 0, 1);
  PutTrade(stock0);
  request_.portfolioIndex = 0;
  EXPECT_TRUE(Build(0).cells.empty());
  auto settings = std::make_unique<RunSettingsRecord>();
  PutRunSettings(*settings);

  TradeDetailRecord stock50 = MakeTrade("BBB\tD42005\t3", SECURITY_KIND_STOCK, 50, 1);
  stock50.ls[0] = 'S';
  TradeDetailRecord forex1 = MakeTrade("EURUSD\t8", SECURITY_KIND_FOREX, 50, 1);
  TradeDetailRecord forexHalf = MakeTrade("GBPUSD\t9", SECURITY_KIND_FOREX, 50, 0.5);
  TradeDetailRecord future = MakeTrade("ZZZ\t7", SECURITY_KIND_FUTURE, 2500, 1);
  TradeDetailRecord other = MakeTrade("NOT\t7", SECURITY_KIND_STOCK, 0, 1);
  other.port[0][0] = '0';  // not a trade of size 1
  for (TradeDetailRecord* t : {&stock50, &forex1, &forexHalf, &future, &other}) PutTrade(*t);
  StrategySetup strategy{};
  strategy.ident = 7;
  test::Text(strategy.name, "Cross");
  test::Put(SystemDb, strategy);

  request_.side = 2;
  request_.setupName = "Momentum";
  request_.sortColumn = 1;  // by symbol
  request_.sortFlag = 1;
  const AnalysisPageTable page = Build(0);
  ASSERT_EQ(page.columns.columns.size(), 20u);
  ASSERT_EQ(page.cells.size(), 5u);
  const auto& a = page.cells[0];  // AAA: a stock without margin
  EXPECT_EQ(a[1], "AAA");
  EXPECT_EQ(a[2], "Long");
  EXPECT_EQ(a[4], "10.0000");
  EXPECT_EQ(a[13], "");
  EXPECT_EQ(a[14], "");
  EXPECT_EQ(a[19], "Cross");
  EXPECT_EQ(page.rowData[0], 7);
  const auto& b = page.cells[1];  // BBB: short, margin 50, a OneClick day entry
  EXPECT_EQ(b[2], "Short");
  EXPECT_EQ(b[14], "50%");
  EXPECT_EQ(b[19], "OC: Momentum " + std::to_string(DayNumberToDateInt(42005)) + " #3");
  EXPECT_EQ(page.rowData[1], 0);
  const auto& e = page.cells[2];  // EURUSD: forex at rate 1
  EXPECT_EQ(e[13], "10000");      // 1 / tick
  EXPECT_EQ(e[14], "2%");         // 100 / margin
  EXPECT_EQ(e[15], "0.000100");
  EXPECT_EQ(e[16], "1000");
  EXPECT_EQ(e[17], "");
  EXPECT_EQ(e[18], "");
  EXPECT_EQ(page.cells[3][17], "2.000000");  // GBPUSD at rate 0.5
  const auto& z = page.cells[4];             // ZZZ: a future
  EXPECT_EQ(z[0], "Future");
  EXPECT_EQ(z[13], "50");
  EXPECT_EQ(z[14], "$2,500.0000");
  EXPECT_EQ(z[17], "");
  // Adjusted prices when the box is checked.
  request_.adjusted = true;
  EXPECT_EQ(Build(0).cells[0][4], "10.5000");
  // "[All]" takes every trade; descending by symbol.
  request_.portfolioIndex = -1;
  request_.sortFlag = 0;
  const AnalysisPageTable all = Build(0);
  ASSERT_EQ(all.cells.size(), 6u);
  EXPECT_EQ(all.cells[0][1], "ZZZ");
  EXPECT_EQ(all.cells[5][1], "AAA");
}

TEST_F(AnalysisPageFillTest, SummaryBySizeGathersTheRowsOfEachSize) {
  CustomColumn shifted{};
  shifted.ident = 1;
  test::Text(shifted.name, "Shifted");
  test::Text(shifted.def, "$1SAvgAnnReturn + $F_NetProfit");
  shifted.decimals = 2;
  test::Put(SystemDb, shifted);
  ASSERT_EQ(LoadCustomColumnCache(), 0);
  ResultView view{};
  view.type = 1;
  test::Text(view.name, "Mine");
  test::Text(view.fields, "3,92,98,122,126,127,5001");
  test::Put(SystemDb, view);
  request_.viewName = "Mine";

  ReportRecord record{};
  for (int32_t port : {0, 5, 1}) {  // the portfolio-0 row stored first
    record.NumTrades = 10 + port;
    record.NetProfit = 100.0 * port;
    PutReport(REPORT_EQUITY_FIXED, port, record);
  }
  std::string text;
  for (double value : {2.0, 4.0}) {  // two rows of shift step 1 for size 5: averaged
    ShiftResult shift{};
    shift.AvgAnnReturn = value;
    ASSERT_EQ(WriteStatsRow(shift, text), 0);
    PutRow({REPORT_SHIFT_FIXED, value > 3 ? 1 : -1, 1, 5}, text);
  }
  AlternateResult alternate{};
  std::strcpy(alternate.Sector, "Tech");
  alternate.BegDate = DateIntToDayNumber(20150102);
  ASSERT_EQ(WriteNamedStatsRow(alternate, text), 0);
  PutRow({REPORT_ALTERNATE_FIXED, 0, 1, 5}, text);
  MonteCarloSummary carlo{};
  carlo.Iterations = 100;
  carlo.AvgAnnReturn = 7.5;
  ASSERT_EQ(WriteSummaryRow(carlo, text), 0);
  PutRow({REPORT_MC_SUMMARY_FIXED, 0, 0, 1}, text);

  const AnalysisPageTable page = Build(16);
  ASSERT_EQ(page.columns.columns.size(), 8u);
  ASSERT_EQ(page.cells.size(), 3u);
  EXPECT_EQ(page.cells[0], (std::vector<std::string>{"1", "11", "NA", "NA", "7.50%", "NA", "NA", "NA"}));
  EXPECT_EQ(page.cells[1], (std::vector<std::string>{"5", "15", "3.00%", "NA", "NA", "Tech", "01/02/2015", "503.00"}));
  EXPECT_EQ(page.cells[2][0], "All");
  EXPECT_EQ(page.cells[2][1], "10");
  EXPECT_EQ(page.cells[2][7], "NA");  // "$F_" on the "All" row

  // The year page of size 5 without a view: the leading cell only.
  PutReport(REPORT_TRADES_YEAR, 5, record, 2016);
  PutReport(REPORT_TRADES_YEAR, 5, record, 2015);
  PutReport(REPORT_TRADES_YEAR, 1, record, 2014);
  request_.viewName = "Gone";
  request_.portfolioIndex = 4;
  const AnalysisPageTable years = Build(11);
  ASSERT_EQ(years.cells.size(), 2u);
  EXPECT_EQ(years.cells[0], (std::vector<std::string>{"2015"}));
  EXPECT_EQ(years.cells[1], (std::vector<std::string>{"2016"}));
}

TEST_F(AnalysisPageFillTest, RunSettingsRows) {
  auto s = std::make_unique<RunSettingsRecord>();
  s->Positions = 1;
  s->MaintainBeginningEquity = 1;
  s->BeginningEquity = 100000;
  s->FutureCommissionPerUnit = 0;
  s->ForexCommissionPerUnit = 1;
  s->StockSpread = 0.125;
  std::strcpy(s->BenchmarkSymbol, "SPY");
  PutRunSettings(*s);
  const AnalysisPageTable page = Build(18);
  ASSERT_EQ(page.cells.size(), 48u);
  EXPECT_EQ(page.cells[1][1], "Long");
  EXPECT_EQ(page.cells[3], (std::vector<std::string>{"Beginning Equity:", "$100,000.00", "", "", ""}));
  EXPECT_EQ(page.cells[10][1], "0.125");
  EXPECT_EQ(page.cells[14], (std::vector<std::string>{"Commission Type:", "Per Trade", "Per Trade", "Per Trade",
                                                      "Per Lot"}));
  EXPECT_EQ(page.cells[38][0], "Benchmark Symbol:");
  EXPECT_EQ(page.cells[38][1], "SPY");

  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_);
  test::Create(analysis_, TABLE_DTA);
  s->LeadUpDays = 20;
  PutRunSettings(*s);
  const AnalysisPageTable withLeadUp = Build(18);
  EXPECT_EQ(withLeadUp.cells[38], (std::vector<std::string>{"Lead-Up Days:", "20", "", "", ""}));
  EXPECT_EQ(withLeadUp.cells[39][0], "Benchmark Symbol:");
  EXPECT_EQ(withLeadUp.cells.size(), 49u);
}

// Appends `count` trades of size 1 to dtl in one open.
void AppendTrades(TableHandle& folder, long count) {
  DatabaseLockGuard lock;
  TableHandle handle;
  EXPECT_EQ(SetTableDirectory(&handle, GetTableDirectory(&folder)), 0);
  ASSERT_EQ(OpenTableOnce(&handle, TABLE_DTL), 0);
  const RecordBinder binder = GetTableBinder(TABLE_DTL);
  TradeDetailRecord trade = MakeTrade("SYM", SECURITY_KIND_STOCK, 0, 1);
  for (long i = 0; i < count; ++i) {
    trade.buyprice = 10 + static_cast<double>(i % 1000) / 100;
    EXPECT_EQ(xbase::d4appendStart(handle.table, 0), 0);
    binder(&handle, BINDER_WRITE, &trade, nullptr, nullptr);
    ASSERT_EQ(xbase::d4append(handle.table), 0);
  }
  CloseTable(&handle);
}

TEST_F(AnalysisPageFillTest, TheTradesPageStopsAtItsLimit) {
  // The window lists at most 50,000 trades; the limit is the request's, so that the boundary is
  // tested here on a few hundred (the 50,000 themselves are timed in bench/).
  EXPECT_EQ(AnalysisPageRequest().maxTradeRows, 50000u);
  auto settings = std::make_unique<RunSettingsRecord>();
  PutRunSettings(*settings);
  AppendTrades(analysis_, 300);
  request_.maxTradeRows = 300;
  request_.portfolioIndex = 0;
  request_.sortColumn = 4;
  request_.sortFlag = 0;
  AnalysisPageTable page = Build(0);
  EXPECT_EQ(page.cells.size(), 300u);
  EXPECT_FALSE(page.overflow);
  EXPECT_EQ(page.cells.front()[4], "12.9900");  // the highest entry price first
  AppendTrades(analysis_, 1);
  page = Build(0);
  EXPECT_EQ(page.cells.size(), 300u);
  EXPECT_EQ(page.rowData.size(), 300u);
  EXPECT_TRUE(page.overflow);
}

TEST_F(AnalysisPageFillTest, PortfolioIndexOfAnEntry) {
  EXPECT_EQ(PortfolioIndexOfEntry("[All]"), -1);
  EXPECT_EQ(PortfolioIndexOfEntry("1"), 0);
  EXPECT_EQ(PortfolioIndexOfEntry("20"), 19);
  EXPECT_EQ(PortfolioIndexOfEntry("25"), 24);  // the custom size: the "00" flags
  EXPECT_EQ(PortfolioIndexOfEntry(""), -1);
}

TEST_F(AnalysisPageFillTest, APageCodeWithoutAListIsEmpty) {
  const AnalysisPageTable page = Build(5);
  EXPECT_TRUE(page.columns.columns.empty());
  EXPECT_TRUE(page.cells.empty());
}

}  // namespace
}  // namespace mv
