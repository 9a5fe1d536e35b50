// The equity report on a real trade store, real price files and a real dta table of a temporary
// analysis folder: a hand-computed account of two stock trades and one futures trade checked to
// the cent row by row in the equity detail file, the rules of the day loop (same-day trades,
// closing order, portfolio size 1, refused and bypassed trades, interest rows, stop, variable
// sizing, failures), and the measures against numpy/scipy computed from the file the run wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "ReportTestSupport.h"
#include "analysis/EquityReports.h"
#include "analysis/ReportRecords.h"
#include "analysis/ReportRows.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "core/JobControl.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "prices/PriceFile.h"
#include "run/DayTradeStore.h"
#include "run/TradeSettings.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// One row of an equity detail file, split at the commas.
using Row = std::vector<std::string>;

std::vector<Row> ReadRows(const std::string& path, std::string* raw = nullptr) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  if (raw) *raw = text;
  std::vector<Row> rows;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    Row row;
    std::string field;
    std::istringstream line(text.substr(start, end - start));
    while (std::getline(line, field, ',')) row.push_back(field);
    if (!text.empty() && text[end - 1] == ',') row.push_back("");
    rows.push_back(row);
    start = end + 2;
  }
  return rows;
}

double Num(const Row& row, size_t column) { return std::strtod(row.at(column - 1).c_str(), nullptr); }

class EquityReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTableEngine();
    AnalysisFolder("17");
    savedPrices = PricesPath;
    PricesPath = prices.str();
    savedSettings = RunTradeSettings;
    std::memset(&RunTradeSettings, 0, sizeof RunTradeSettings);
    TradeSettings& ts = RunTradeSettings;
    ts.MaintainBeginningEquity = 1;
    ts.BeginningEquity = 100000;
    ts.TradeAmount = 10000;
    ts.PercentOfEquity = 100;
    ts.EntryCommission[0] = ts.ExitCommission[0] = 10;
    ts.EntryCommission[2] = 6;
    ts.ExitCommission[2] = 4;
    for (int k = 0; k < 4; ++k) ts.LongFullLeverageDisabled[k] = 1;
    ts.LongInitialMargin = 50;
    ts.LongMaintenanceMargin = 35;
    ts.ShortInitialMargin = 150;
    ts.ShortMaintenanceMargin = 130;
    ts.MoneyMarketRate = 1;
    ts.MarginDebitInterest = 2;
    std::strcpy(ts.AccountCurrency, "USD");
    RunDayTradeStore.Clear();
    JobStopRequested = 0;
    ProcessorPaused = 0;
  }
  void TearDown() override {
    CloseTable(&handle);
    RunDayTradeStore.Clear();
    PricesPath = savedPrices;
    RunTradeSettings = savedSettings;
    JobStopRequested = 0;
    ProcessorPaused = 0;
  }

  // Weekdays are trading days, from `first` for `days` days.
  void Period(DateInt first, int days) {
    firstDay = DateIntToDayNumber(first);
    flags = test::WeekdayFlags(firstDay, days);
  }
  void Closes(int32_t ident, const std::string& symbol, const std::vector<std::pair<DateInt, double>>& closes) {
    std::vector<Prices> bars;
    for (const auto& [date, close] : closes) {
      Prices b;
      b.date = date;
      b.open = b.high = b.low = b.close = close;
      bars.push_back(b);
    }
    ASSERT_EQ(WritePriceFile(nullptr, ident, symbol, bars.data(), static_cast<int>(bars.size()), 0), 0);
  }
  // A trade at the given prices without slippage or spread, stored under its entry day.
  TradeRecord& Trade(int32_t ident, const char* symbol, int kind, bool isShort, DateInt buy, double buyPrice,
                     DateInt sell, double sellPrice, int32_t priority = 0) {
    TradeRecord t = ZeroedTradeRecord();
    SetTradeSymbol(t, symbol);
    SetTradeSortKey(t, priority, symbol);
    t.SymbolIdent = ident;
    t.IsShort = isShort;
    t.ExitDayIndex = DateIntToDayNumber(sell) - firstDay;
    t.BarsHeld = DateIntToDayNumber(sell) - DateIntToDayNumber(buy);
    t.SecurityKind = static_cast<uint8_t>(kind);
    std::snprintf(t.Detail.symbol, sizeof t.Detail.symbol, "%s", symbol);
    t.Detail.buydate = buy;
    t.Detail.selldate = sell;
    t.Detail.buyprice = t.Detail.adjentry = buyPrice;
    t.Detail.sellprice = t.Detail.adjexit = sellPrice;
    t.Detail.ls[0] = isShort ? 'S' : 'L';
    t.Detail.product = kind;
    t.Detail.lotsize = 1;
    t.Detail.pointval = 1;
    t.Detail.entryrate = t.Detail.exitrate = 1;
    t.Detail.gainloss = (sellPrice - buyPrice) / buyPrice * 100 * (isShort ? -1 : 1);
    const int32_t slot = DateIntToDayNumber(buy) - firstDay;
    EXPECT_EQ(RunDayTradeStore.StoreTrade(slot, t), 0);
    TradeRecord* stored = RunDayTradeStore.FindTrade(slot, t);
    EXPECT_NE(stored, nullptr);
    return *stored;
  }
  EquityReportRequest Request(int32_t size, int32_t fixed) {
    EquityReportRequest r;
    r.FirstDayIndex = 0;
    r.LastDayIndex = static_cast<int32_t>(flags.size()) - 1;
    r.PortfolioSize = size;
    r.Handle = &handle;
    r.FixedSizing = fixed;
    r.FirstDay = firstDay;
    r.LastDay = firstDay + r.LastDayIndex;
    r.DayFlags = flags;
    r.Debug = false;
    r.DetailOnWeekends = false;
    return r;
  }
  ReportRecord Run(const EquityReportRequest& request, int expected = 0) {
    ReportRecord report;
    std::string error;
    EXPECT_EQ(BuildEquityReports(request, report, &error), expected) << error;
    lastError = error;
    return report;
  }
  // Points the handle at a new analysis folder with an empty dta table.
  void AnalysisFolder(const std::string& name) { test::MakeAnalysisFolder(handle, dir.str() + "DA_Long/" + name + "/"); }
  std::string FilePath(const char* name) { return handle.folder + name; }
  int ReadReportRowCount() {
    std::string text;
    std::string error;
    return ReadReportRow(&handle, {REPORT_EQUITY_FIXED, 0, 0, 1}, text, &error) == 0 ? 1 : 0;
  }
  ReportRecord StoredReport(int32_t kind, int32_t size) {
    std::string text;
    std::string error;
    EXPECT_EQ(ReadReportRow(&handle, {kind, 0, 0, size}, text, &error), 0) << error;
    ReportRecord r;
    ParseReportRecordRow(text, r);
    return r;
  }

  test::TempDir dir;
  test::TempDir prices;
  test::InstantSleep sleep;
  test::RecordingMessageBox boxes;
  test::EventCapture events;
  TableHandle handle;
  std::string savedPrices;
  TradeSettings savedSettings;
  DayNumber firstDay = 0;
  std::string flags;
  std::string lastError;
};

// The account of a trader with 100,000 who keeps two positions of 50,000 each: stock A bought
// on margin (50 % own money), stock B sold short, then a future C; 1 % a year on cash, 2 % on
// the margin loan, interest rounded to the cent each day.
TEST_F(EquityReportsTest, HandComputedAccountAgreesToTheCent) {
  Period(20240101, 10);  // Monday 1 to Wednesday 10 January 2024
  Closes(11, "A", {{20240102, 50}, {20240103, 51}, {20240104, 52}, {20240105, 55}});
  Closes(12, "B", {{20240103, 20}, {20240104, 19.5}, {20240105, 19}, {20240108, 18.5}, {20240109, 18}});
  Closes(13, "C", {{20240108, 100}, {20240109, 101}, {20240110, 102}});
  TradeRecord& a = Trade(11, "A", 0, false, 20240102, 50, 20240105, 55);
  TradeRecord& b = Trade(12, "B", 0, true, 20240103, 20, 20240109, 18);
  TradeRecord& c = Trade(13, "C", 2, false, 20240108, 100, 20240110, 102);
  c.Detail.margin = 5000;
  c.Detail.pointval = 50;

  const ReportRecord report = Run(Request(2, 1));
  std::string raw;
  const std::vector<Row> rows = ReadRows(FilePath("eqf2.csv"), &raw);
  EXPECT_EQ(raw.find('\n') - 1, raw.find("\r\n")) << "lines end in CR LF";

  // A: 50,000 at 50 less the 10 commission buys 999.8 shares, 25,000 own money, 25,000 loan.
  //    Sold at 55: 54,989 - 25,000 loan - 10 = 29,979 back; profit 4,979 on 25,000 = 19.916 %.
  // B: 50,000 less 10 sells 2,499.5 shares short for 49,990; deposit 150 % = 74,985.
  //    Covered at 18: 44,991 + 10; profit 4,979 on 50,000 = 9.958 %.
  // C: 50,000 less 6 is a deposit of 49,994 for 9.9988 contracts at 5,000.
  //    2 points x 50 x 9.9988 = 999.88, less 6 + 4 commission = 989.88.
  // Interest: day 1: 100,000 x 1 % / 365 = 2.74; days 2-4: 2.05 on ~75,000 and 1.37 on the
  //    25,000 loan; the weekend's 2.88 + 2.88 and Monday's 2.88 come on Monday's row (8.64);
  //    Tuesday 1.51 on 54,982.42; Wednesday 1.64 on 59,972.93.
  struct Expected {
    DateInt date;
    std::string what;
    std::string debit, credit;
    double cash, available, costBasis, closed, equity, positions, shortDeposits, loan, futuresDeposits;
    std::string kind;
  };
  const std::vector<Expected> expected = {
      {20240101, "B", "", "", 100000, 100000, 0, 100000, 100000, 0, 0, 0, 0, "(none)"},
      {20240102, "I", "0", "2.74", 100002.74, 100002.74, 0, 100002.74, 100002.74, 0, 0, 0, 0, "0"},
      {20240102, "Buy 999.8000 shares A @ 50 (50)", "25000", "", 75002.74, 75002.74, 49990, 99992.74, 99992.74,
       49990, 0, 25000, 0, "0"},
      {20240103, "I", "1.37", "2.05", 75003.42, 75003.42, 49990, 99993.42, 100993.22, 50989.8, 0, 25000, 0, "0"},
      // Available: less 30 % of the short value 49,990 (maintenance 130 %).
      {20240103, "Sell Short 2499.5000 shares B @ 20 (20)", "10", "", 74993.42, 59996.42, 99980, 99983.42,
       100983.22, 100979.8, 74985, 25000, 0, "0"},
      {20240104, "I", "1.37", "2.05", 74994.10, 60372.025, 99980, 99984.10, 103233.45, 100729.85, 74985, 25000, 0,
       "0"},
      {20240105, "I", "1.37", "2.05", 74994.78, 60747.63, 99980, 99984.78, 107483.28, 102479.5, 74985, 25000, 0,
       "0"},
      {20240105, "Sell 999.8000 shares A @ 55 (55)", "", "29979", 104973.78, 90726.63, 49990, 104973.78, 107473.28,
       47490.5, 74985, 0, 0, "0"},
      {20240108, "I", "0", "8.64", 104982.42, 91110.195, 49990, 104982.42, 108731.67, 46240.75, 74985, 0, 0, "0"},
      {20240108, "Buy 9.9988 shares C @ 100 (100)", "50000", "", 54982.42, 41110.195, 49990, 104976.42, 108725.67,
       46240.75, 74985, 0, 49994, "2"},
      {20240109, "I", "0", "1.51", 54983.93, 41486.63, 49990, 104977.93, 110476.87, 45490.94, 74985, 0, 49994, "0"},
      {20240109, "Buy Cover 2499.5000 shares B @ 18 (18)", "45001", "49990", 59972.93, 59972.93, 0, 109966.93,
       110466.87, 499.94, 0, 0, 49994, "0"},
      {20240110, "I", "0", "1.64", 59974.57, 59974.57, 0, 109968.57, 110968.45, 999.88, 0, 0, 49994, "0"},
      {20240110, "Sell 9.9988 shares C @ 102 (102)", "", "50989.88", 110964.45, 110964.45, 0, 110964.45, 110964.45,
       0, 0, 0, 0, "2"},
  };
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const Expected& e = expected[i];
    SCOPED_TRACE("row " + std::to_string(i + 1) + ": " + e.what);
    ASSERT_EQ(row.size(), e.kind == "(none)" ? 17u : 18u);
    EXPECT_EQ(row[0], std::to_string(e.date));
    EXPECT_EQ(row[1], e.what);
    const auto amount = [](const std::string& field, const std::string& want) {
      if (want.empty()) {
        EXPECT_EQ(field, "");
      } else {
        EXPECT_NEAR(std::strtod(field.c_str(), nullptr), std::strtod(want.c_str(), nullptr), 0.005) << field;
      }
    };
    amount(row[2], e.debit);
    amount(row[3], e.credit);
    const double columns[] = {e.cash, e.available, e.costBasis, e.closed, e.equity, e.positions, e.shortDeposits,
                              e.loan};
    for (size_t k = 0; k < 8; ++k) EXPECT_NEAR(Num(row, 5 + k), columns[k], 0.005) << "column " << 5 + k;
    EXPECT_NEAR(Num(row, 17), e.futuresDeposits, 0.005);
    // No margin call anywhere: the negated calls are "-0".
    EXPECT_EQ(row[13], "-0");
    EXPECT_EQ(row[15], "-0");
    if (e.kind != "(none)") {
      EXPECT_EQ(row[17], e.kind);
    }
  }
  // Margin percents on the Wednesday of the short sale: short (74,985 deposits) / 49,990 =
  // 150 %; long (50,989.8 - 25,000) / 50,989.8.
  EXPECT_NEAR(Num(rows[4], 13), 150, 1e-6);
  EXPECT_NEAR(Num(rows[4], 15), (50989.8 - 25000) / 50989.8 * 100, 1e-6);

  // The trades' results at this size and their portfolio flags.
  EXPECT_NEAR(a.SizedProfit, 4979, 0.005);
  EXPECT_NEAR(a.SizedReturnPct, 19.916, 1e-4);
  EXPECT_NEAR(b.SizedProfit, 4979, 0.005);
  EXPECT_NEAR(b.SizedReturnPct, 9.958, 1e-4);
  EXPECT_NEAR(c.SizedProfit, 989.88, 0.005);
  EXPECT_NEAR(c.SizedReturnPct, 1.97976, 1e-4);
  for (TradeRecord* t : {&a, &b, &c}) {
    EXPECT_STREQ(t->Detail.fport[1], "1");
    EXPECT_EQ(t->Detail.vport[1][0], 0);
  }

  // The record, as stored in row 16 of size 2.
  const ReportRecord stored = StoredReport(REPORT_EQUITY_FIXED, 2);
  for (const ReportRecord* r : {&report, &stored}) {
    EXPECT_EQ(r->InitEquity, 100000);
    EXPECT_NEAR(r->EndEquity, 110964.45, 0.005);
    EXPECT_NEAR(r->TotInterest, 2.74 + 3 * 2.05 + 8.64 + 1.51 + 1.64, 1e-6);
    EXPECT_NEAR(r->TotMarginInt, 3 * 1.37, 1e-6);
    EXPECT_NEAR(r->TotComm, 50, 1e-9);
    EXPECT_EQ(r->NumTrades, 3);
    EXPECT_EQ(r->NumWin, 3);
    EXPECT_EQ(r->WinLossRatio, 6);
    EXPECT_EQ(r->ConsecWins, 3);
    EXPECT_EQ(r->MaxPos, 2);
    EXPECT_EQ(r->WaveCount, 1);
    EXPECT_EQ(r->Bypassed, 0);
    // 8 trading days x 2 positions possible; 0+1+2+2+1+2+1+0 = 9 used.
    EXPECT_NEAR(r->PctInMkt, 56.25, 1e-9);
    EXPECT_NEAR(r->NetProfit, 4979 + 4979 + 989.88, 0.01);
    EXPECT_NEAR(r->GainLoss, 10.96445, 1e-6);
    // Ten days: the compound return falls back on the simple one.
    EXPECT_NEAR(r->CpdAnnReturn, r->AvgAnnReturn, 1e-9);
    EXPECT_NEAR(r->AvgAnnReturn, 10.96445 * 365 / 10, 1e-5);
    EXPECT_EQ(r->NumMonths, 1);
    EXPECT_EQ(r->NumActiveMonths, 1);
    EXPECT_EQ(r->NumWinMonths, 1);
  }
  // The closed equity is taken at the end of each day: it ended 2 January at 99,992.74 (the
  // commission outweighed the interest) and 3 January at 99,983.42, below the starting peak.
  EXPECT_NEAR(report.MaxDrawDPct, (100000 - 99983.42) / 100000 * 100, 1e-6);
  EXPECT_NEAR(report.MaxDrawD, 100000 - 99983.42, 1e-6);
  EXPECT_EQ(report.MaxDrawDDate, DateIntToDayNumber(20240103));
}

// Same-day trades, the closing order, portfolio size 1 and the trades the portfolio cannot take.
TEST_F(EquityReportsTest, OpeningAndClosingRules) {
  Period(20240101, 12);
  std::vector<std::pair<DateInt, double>> flat;
  for (DateInt d = 20240101; d <= 20240112; ++d) flat.push_back({d, 10});
  for (int32_t ident : {21, 22, 23, 24}) Closes(ident, "S" + std::to_string(ident), flat);
  RunTradeSettings.MoneyMarketRate = 0;
  RunTradeSettings.MarginDebitInterest = 0;
  RunTradeSettings.LongMarginDisabled[0] = RunTradeSettings.LongMarginDisabled[1] = 1;

  {
    SCOPED_TRACE("same day in and out; the later-opened of two exits closes first");
    Trade(21, "S21", 0, false, 20240102, 10, 20240102, 11, 1);
    Trade(22, "S22", 0, false, 20240103, 10, 20240105, 10.5, 1);
    Trade(23, "S23", 0, false, 20240104, 10, 20240105, 10.2, 1);
    Run(Request(2, 1));
    std::vector<std::string> trades;
    for (const Row& row : ReadRows(FilePath("eqf2.csv"))) {
      if (row[1] != "B" && row[1] != "I") trades.push_back(row[0] + " " + row[1].substr(0, row[1].find(' ')));
    }
    const std::vector<std::string> want = {"20240102 Buy", "20240102 Sell", "20240103 Buy", "20240104 Buy",
                                           "20240105 Sell", "20240105 Sell"};
    EXPECT_EQ(trades, want);
    std::vector<std::string> symbols;
    for (const Row& row : ReadRows(FilePath("eqf2.csv"))) {
      if (row[0] == "20240105") symbols.push_back(row[1].substr(row[1].find(" shares ") + 8, 3));
    }
    EXPECT_EQ(symbols, (std::vector<std::string>{"S23", "S22"}));
  }
  RunDayTradeStore.Clear();
  AnalysisFolder("size1");
  {
    SCOPED_TRACE("size 1: one position at a time, the first candidate in store order");
    Trade(21, "S21", 0, false, 20240102, 10, 20240104, 11, 1);
    TradeRecord& second = Trade(22, "S22", 0, false, 20240102, 10, 20240103, 11, 2);
    TradeRecord& third = Trade(23, "S23", 0, false, 20240103, 10, 20240105, 11, 1);
    TradeRecord& fourth = Trade(24, "S24", 0, false, 20240104, 10, 20240105, 11, 1);
    const ReportRecord r = Run(Request(1, 1));
    EXPECT_EQ(r.NumTrades, 2);
    EXPECT_EQ(second.SizedProfit, 0);
    EXPECT_EQ(third.SizedProfit, 0);
    // S21 closes on the 4th before S24 is considered the same day.
    EXPECT_NE(fourth.SizedProfit, 0);
    EXPECT_EQ(r.MaxPos, 1);
    EXPECT_EQ(r.Bypassed, 0);
  }
  RunDayTradeStore.Clear();
  AnalysisFolder("refused");
  {
    SCOPED_TRACE("a held symbol is refused without counting; a trade without the money is bypassed");
    // A short maintenance margin of 300 % ties up twice the short value, so after the short sale
    // of 50,000 only about 10 of the cash is available.
    RunTradeSettings.ShortMaintenanceMargin = 300;
    Trade(22, "S22", 0, true, 20240102, 10, 20240108, 9, 1);
    TradeRecord& again = Trade(22, "S22", 0, false, 20240102, 10, 20240105, 11, 2);
    TradeRecord& broke = Trade(23, "S23", 0, false, 20240103, 10, 20240105, 11, 1);
    EquityReportRequest request = Request(2, 1);
    request.OnePositionPerSymbol = 1;
    const ReportRecord r = Run(request);
    EXPECT_EQ(again.SizedProfit, 0);
    EXPECT_EQ(broke.SizedProfit, 0);
    EXPECT_EQ(r.NumTrades, 1);
    EXPECT_EQ(r.Bypassed, 1);
    // The bypassed trade's closes were never needed and are not loaded; the held short's are.
    for (DateInt d : {20240103, 20240104, 20240105}) {
      SCOPED_TRACE(d);
      EXPECT_EQ(RunDayTradeStore.FindDayPrice(DateIntToDayNumber(d) - firstDay, 23, nullptr), 1);
      EXPECT_EQ(RunDayTradeStore.FindDayPrice(DateIntToDayNumber(d) - firstDay, 22, nullptr), 0);
    }
  }
}

TEST_F(EquityReportsTest, InterestRowsOnTradingDaysAndOnTheLastDay) {
  // Friday 5 to Sunday 7 January: the weekend's interest waits for a trading day, but the last
  // day of the period gets its row even on a Sunday.
  Period(20240105, 3);
  const ReportRecord r = Run(Request(1, 1));
  const std::vector<Row> rows = ReadRows(FilePath("eqf1.csv"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "20240105");
  EXPECT_EQ(rows[0][1], "B");
  EXPECT_EQ(rows[1][0], "20240107");
  EXPECT_EQ(rows[1][1], "I");
  // 100,000 x 1 % / 365 = 2.74, then 2.74 on 100,002.74.
  EXPECT_EQ(rows[1][3], "5.48");
  EXPECT_NEAR(r.EndEquity, 100005.48, 1e-6);
  EXPECT_EQ(r.NumTrades, 0);
  EXPECT_EQ(r.WinLossRatio, 0);
  EXPECT_EQ(r.SDevTrade, 0);

  // With balance rows on weekends every day has a row.
  EquityReportRequest request = Request(1, 1);
  request.DetailOnWeekends = true;
  RunTradeSettings.MoneyMarketRate = 0;
  AnalysisFolder("weekends");
  Run(request);
  EXPECT_EQ(ReadRows(FilePath("eqf1.csv")).size(), 3u);
}

TEST_F(EquityReportsTest, StopAfterTheFirstMonthStoresTheDaysDone) {
  Period(20240101, 90);  // 1 January to 30 March 2024
  Closes(21, "S21", {{20240110, 10}, {20240215, 11}});
  Trade(21, "S21", 0, false, 20240110, 10, 20240215, 11);
  const ReportRecord full = Run(Request(1, 1));
  EXPECT_EQ(full.NumMonths, 3);
  ASSERT_EQ(ReadReportRowCount(), 1);

  // The Processor is paused on every day: each wait lets the pause go until the loop reports
  // "Processing." again, and the 40th wait (9 February) asks the run to stop instead.
  AnalysisFolder("18");
  RunDayTradeStore.Clear();
  Trade(21, "S21", 0, false, 20240110, 10, 20240215, 11);
  std::vector<std::string> statuses;
  SetProgressListener([&](int kind, const std::string& text, int32_t) {
    if (kind != PROGRESS_STATUS_LINE) return;
    statuses.push_back(text);
    if (text == "Processing.") ProcessorPaused = 1;
  });
  int waits = 0;
  sleep.OnSleep([&](uint32_t) {
    if (++waits == 40) {
      JobStopRequested = 1;
    } else {
      ProcessorPaused = 0;
    }
  });
  ProcessorPaused = 1;
  const ReportRecord stopped = Run(Request(1, 1));
  SetProgressListener(nullptr);
  ProcessorPaused = 0;
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(statuses[0], "Paused.");
  EXPECT_EQ(statuses[1], "Processing.");
  EXPECT_EQ(statuses.back(), "Stopping...");
  // January and the eight days of February are in the record; the open trade was counted.
  EXPECT_EQ(stopped.NumMonths, 2);
  EXPECT_EQ(stopped.NumTrades, 1);
  const ReportRecord row = StoredReport(REPORT_EQUITY_FIXED, 1);
  EXPECT_EQ(row.NumMonths, 2);
  const std::vector<Row> rows = ReadRows(FilePath("eqf1.csv"));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back()[0], "20240208");
}

TEST_F(EquityReportsTest, VariableSizingFollowsTheClosedEquity) {
  Period(20240101, 10);
  Closes(21, "S21", {{20240102, 10}, {20240103, 10}, {20240104, 12}});
  Closes(22, "S22", {{20240104, 20}, {20240105, 21}, {20240108, 22}});
  RunTradeSettings.MoneyMarketRate = 0;
  RunTradeSettings.MarginDebitInterest = 0;
  RunTradeSettings.LongMarginDisabled[0] = RunTradeSettings.LongMarginDisabled[1] = 1;
  RunTradeSettings.PercentOfEquity = 50;
  TradeRecord& first = Trade(21, "S21", 0, false, 20240102, 10, 20240104, 12);
  TradeRecord& second = Trade(22, "S22", 0, false, 20240104, 20, 20240108, 22);
  const ReportRecord r = Run(Request(2, 0));
  // The first: 50 % of 100,000 / 2 = 25,000 at 10 (2,499 shares after 10 commission) gains
  // 2 x 2,499 - 20 = 4,978. The second is sized on 104,978: 26,244.50.
  EXPECT_DOUBLE_EQ(first.Detail.vareqty[1], 100000 - 0.0);
  EXPECT_NEAR(second.Detail.vareqty[1], 104978, 1e-6);
  EXPECT_NEAR(second.SizedProfit, (26244.5 - 10) / 20 * 2 - 20, 0.005);
  EXPECT_STREQ(first.Detail.vport[1], "1");
  EXPECT_EQ(first.Detail.fport[1][0], 0);
  EXPECT_EQ(r.KRatio, 0);
  EXPECT_TRUE(std::filesystem::exists(FilePath("eqv2.csv")));
  EXPECT_FALSE(std::filesystem::exists(FilePath("eqf2.csv")));
  EXPECT_EQ(StoredReport(REPORT_EQUITY_VARIABLE, 2).NumTrades, 2);

  // A custom size above 20 keeps its equity in vareqty00 and its flag in vport00.
  AnalysisFolder("custom");
  Run(Request(25, 0));
  EXPECT_NEAR(first.Detail.vareqty00, 100000 * 25 / 2.0 * 0 + 100000, 1e-6);
  EXPECT_STREQ(first.Detail.vport00, "1");
}

TEST_F(EquityReportsTest, OutputSwitchesAndFailures) {
  Period(20240101, 10);
  Closes(21, "S21", {{20240102, 10}, {20240104, 12}});
  TradeRecord& t = Trade(21, "S21", 0, false, 20240102, 10, 20240104, 12);
  {
    SCOPED_TRACE("no output: the record only, no file, no row");
    EquityReportRequest request = Request(1, 1);
    request.NoOutput = 1;
    const ReportRecord r = Run(request);
    EXPECT_EQ(r.NumTrades, 1);
    EXPECT_FALSE(std::filesystem::exists(FilePath("eqf1.csv")));
    EXPECT_EQ(ReadReportRowCount(), 0);
    // The portfolio flag follows the year and month only.
    EXPECT_STREQ(t.Detail.fport[0], "1");
    t.Detail.fport[0][0] = 0;
  }
  {
    SCOPED_TRACE("a year and month: a row, but no file and no flags");
    EquityReportRequest request = Request(1, 1);
    request.Year = 2024;
    request.Month = 1;
    Run(request);
    EXPECT_FALSE(std::filesystem::exists(FilePath("eqf1.csv")));
    EXPECT_EQ(t.Detail.fport[0][0], 0);
    std::string text;
    std::string error;
    EXPECT_EQ(ReadReportRow(&handle, {REPORT_EQUITY_FIXED, 2024, 1, 1}, text, &error), 0);
  }
  {
    SCOPED_TRACE("the row cannot be stored: 1 with the table's reason");
    Run(Request(1, 1));
    Run(Request(1, 1), 1);
    EXPECT_NE(lastError.find("duplicate"), std::string::npos) << lastError;
  }
  {
    SCOPED_TRACE("the detail file cannot be created: nothing is simulated");
    AnalysisFolder("blocked");
    std::filesystem::create_directory(FilePath("eqf1.csv"));
    t.SizedProfit = 123;
    const ReportRecord r = Run(Request(1, 1), 1);
    EXPECT_EQ(lastError, "Error creating equity detail file.");
    EXPECT_EQ(t.SizedProfit, 123);
    EXPECT_EQ(r.NumTrades, 0);
    EXPECT_EQ(ReadReportRowCount(), 0);
  }
}

// A long or short stock trade with its deepest retracement: from the favourable PeakPrice to
// the adverse TroughPrice.
struct Excursion {
  int32_t ident;
  bool isShort;
  DateInt buy;
  double buyPrice;
  DateInt sell;
  double sellPrice;
  float peak;
  float trough;
};

// The average position drawdown of a report by the rule, from the trades its flags mark: each
// opened trade with a peak moves q shares from the peak to the trough, and that is taken in
// percent of the position's value at its peak: its money plus the run-up from the trade's entry
// price to its peak (a short's peak lies below its entry). Position money: fixed sizing the starting
// 100,000 over the size, variable sizing the closed equity the trade stored over the size; no
// commissions, no margin, so q = money / entry.
std::pair<double, double> ExpectedPositionDrawdown(int32_t size, bool fixed, int32_t days) {
  const size_t at = static_cast<size_t>(size - 1);
  double money = 0;
  double percent = 0;
  int count = 0;
  for (int32_t i = 0; i < days; ++i) {
    const DaySlot* slot = RunDayTradeStore.Slot(i);
    if (!slot) continue;
    for (const auto& t : slot->trades) {
      const TradeDetailRecord& d = t->Detail;
      if ((fixed ? d.fport[at][0] : d.vport[at][0]) != '1' || t->PeakPrice == 0) continue;
      const double amount = fixed ? 100000.0 / size : d.vareqty[at] / size;
      const double q = amount / d.buyprice;
      const double peak = t->PeakPrice;
      const double trough = t->TroughPrice;
      const double move = t->IsShort ? q * (peak - trough) : q * (trough - peak);
      const double base = t->IsShort ? amount + q * (d.buyprice - peak) : amount + q * (peak - d.buyprice);
      money += move;
      percent += move / base * 100;
      ++count;
    }
  }
  return {-money / count, -percent / count};
}

// A report's average position drawdown is its own: analysing size 1 before size 5 (whose
// variable report stores the closed equity in the trades' vareqty1) leaves size 5's figures as
// they are when size 5 is analysed alone, and each agrees with the rule.
TEST_F(EquityReportsTest, AveragePositionDrawdownDoesNotDependOnOtherSizes) {
  Period(20240101, 31);
  TradeSettings& ts = RunTradeSettings;
  ts.EntryCommission[0] = ts.ExitCommission[0] = 0;
  ts.LongMarginDisabled[0] = 1;
  ts.MarginDebitInterest = 0;
  const std::vector<Excursion> trades = {
      {41, false, 20240102, 50, 20240110, 53, 56, 52},   {42, true, 20240102, 20, 20240109, 19, 18, 21},
      {43, false, 20240103, 10, 20240112, 9.5, 10.8f, 9.2f}, {44, true, 20240111, 30, 20240119, 27, 26, 29},
      {45, false, 20240115, 40, 20240124, 44, 0, 0},     {46, false, 20240122, 15, 20240129, 16, 16.5f, 15.5f},
  };
  // Closes on every weekday of each holding, on a straight line from entry to exit.
  for (const Excursion& e : trades) {
    std::vector<std::pair<DateInt, double>> closes;
    const DayNumber from = DateIntToDayNumber(e.buy);
    const DayNumber to = DateIntToDayNumber(e.sell);
    for (DayNumber day = from; day <= to; ++day) {
      if (flags[static_cast<size_t>(day - firstDay)] != '1') continue;
      closes.push_back({DayNumberToDateInt(day), e.buyPrice + (e.sellPrice - e.buyPrice) * (day - from) / (to - from)});
    }
    Closes(e.ident, "D" + std::to_string(e.ident), closes);
  }
  auto store = [&] {
    RunDayTradeStore.Clear();
    for (size_t i = 0; i < trades.size(); ++i) {
      const Excursion& e = trades[i];
      TradeRecord& t = Trade(e.ident, ("D" + std::to_string(e.ident)).c_str(), 0, e.isShort, e.buy, e.buyPrice,
                             e.sell, e.sellPrice, static_cast<int32_t>(i));
      t.PeakPrice = e.peak;
      t.TroughPrice = e.trough;
    }
  };
  const int32_t days = static_cast<int32_t>(flags.size());

  store();
  // Keyed by size * 10 + fixed.
  std::map<int32_t, ReportRecord> together;
  for (int32_t size : {1, 5}) {
    for (int32_t fixed : {1, 0}) {
      SCOPED_TRACE("size " + std::to_string(size) + (fixed ? " fixed" : " variable"));
      const ReportRecord r = Run(Request(size, fixed));
      together[size * 10 + fixed] = r;
      const auto [money, percent] = ExpectedPositionDrawdown(size, fixed != 0, days);
      EXPECT_NEAR(r.AvgPosDrawD, money, 1e-6);
      EXPECT_NEAR(r.AvgPosDrawDPct, percent, 1e-9);
      EXPECT_GT(r.AvgPosDrawDPct, 0);
    }
  }
  // Size 1 took D41, D44 and D46 (its variable report stored the closed equity in their
  // vareqty1); size 5 took all six.
  EXPECT_EQ(together[10].NumTrades, 3);
  EXPECT_EQ(together[50].NumTrades, 6);

  store();
  AnalysisFolder("alone");
  for (int32_t fixed : {1, 0}) {
    SCOPED_TRACE(fixed ? "size 5 alone, fixed" : "size 5 alone, variable");
    const ReportRecord alone = Run(Request(5, fixed));
    const ReportRecord& withSizeOne = together[50 + fixed];
    EXPECT_EQ(alone.AvgPosDrawDPct, withSizeOne.AvgPosDrawDPct);
    EXPECT_EQ(alone.AvgPosDrawD, withSizeOne.AvgPosDrawD);
    EXPECT_EQ(alone.RINAIndex, withSizeOne.RINAIndex);
  }
}

// A position's drawdown is taken on its value at its best price, which is never below its money:
// a leveraged short future whose adverse move is larger than its margin (here 150 points of 50
// on 20 contracts, 150,000 against a position of 100,000) still counts as a drawdown, not as a
// gain. Long and short stocks and the short future, one after the other at size 1, each
// recomputed by the rule.
TEST_F(EquityReportsTest, APositionsDrawdownIsTakenOnItsValueAtItsBestPrice) {
  Period(20240101, 31);
  TradeSettings& ts = RunTradeSettings;
  for (int k = 0; k < 4; ++k) ts.EntryCommission[k] = ts.ExitCommission[k] = 0;
  ts.LongMarginDisabled[0] = 1;
  ts.MarginDebitInterest = 0;
  struct Leg {
    int32_t ident;
    int kind;
    bool isShort;
    DateInt buy;
    double buyPrice;
    DateInt sell;
    double sellPrice;
    float peak;
    float trough;
  };
  const std::vector<Leg> legs = {
      {61, 2, true, 20240102, 1000, 20240108, 990, 990, 1150},  // future: margin 5,000, point 50
      {62, 0, false, 20240110, 50, 20240115, 55, 56, 52},
      {63, 0, true, 20240117, 20, 20240122, 18, 17.5f, 19},
  };
  for (const Leg& leg : legs) {
    const std::string symbol = "P" + std::to_string(leg.ident);
    Closes(leg.ident, symbol, {{leg.buy, leg.buyPrice}, {leg.sell, leg.sellPrice}});
    TradeRecord& t = Trade(leg.ident, symbol.c_str(), leg.kind, leg.isShort, leg.buy, leg.buyPrice, leg.sell,
                           leg.sellPrice);
    t.PeakPrice = leg.peak;
    t.TroughPrice = leg.trough;
    if (leg.kind == 2) {
      t.Detail.margin = 5000;
      t.Detail.pointval = 50;
    }
  }
  const ReportRecord r = Run(Request(1, 1));
  ASSERT_EQ(r.NumTrades, 3);

  // The rule: position money 100,000; q = 100,000 / 5,000 contracts for the future, 100,000 /
  // entry shares for a stock; the fall from peak to trough times q and the multiplier, over the
  // money plus the run-up from the entry to the peak times q and the multiplier.
  double money = 0;
  double percent = 0;
  for (const Leg& leg : legs) {
    const double multiplier = leg.kind == 2 ? 50 : 1;
    const double q = leg.kind == 2 ? 100000.0 / 5000 : 100000.0 / leg.buyPrice;
    const double fall = std::fabs(double{leg.peak} - double{leg.trough}) * q * multiplier;
    const double runUp = (leg.isShort ? leg.buyPrice - leg.peak : leg.peak - leg.buyPrice) * q * multiplier;
    ASSERT_GE(runUp, 0);
    money -= fall;
    percent -= fall / (100000 + runUp) * 100;
  }
  EXPECT_NEAR(r.AvgPosDrawD, -money / 3, 1e-6);
  EXPECT_NEAR(r.AvgPosDrawDPct, -percent / 3, 1e-9);
  // By hand: the future 160,000 on 110,000, the stocks 8,000 on 112,000 and 7,500 on 112,500.
  EXPECT_NEAR(-percent / 3, (160000.0 / 110000 + 8000.0 / 112000 + 7500.0 / 112500) * 100 / 3, 1e-9);
}

// Trades that all returned the same have no spread: SDevTrade, Skew and Kurtosis are 0, where
// the running sums of squares leave a residue.
TEST_F(EquityReportsTest, EqualReturnsHaveNoDeviationSkewOrKurtosis) {
  Period(20240101, 20);
  RunTradeSettings.MoneyMarketRate = 0;
  RunTradeSettings.MarginDebitInterest = 0;
  RunTradeSettings.LongMarginDisabled[0] = 1;
  std::vector<DateInt> weekdays;
  for (int32_t i = 0; i < 20; ++i) {
    if (flags[static_cast<size_t>(i)] == '1') weekdays.push_back(DayNumberToDateInt(firstDay + i));
  }
  // Eleven trades, each from one weekday to the next, each gaining 66 % from its own price: the
  // same result every time for a fixed position of 100,000, as far as the rounding of its
  // computation lets it be (the returns are float32 numbers, which may differ in the last bit).
  const double entries[] = {10, 20, 7, 30, 13, 45.5, 8.25, 61, 17, 99.99, 3.3};
  const double exits[] = {16.6, 33.2, 11.62, 49.8, 21.58, 75.53, 13.695, 101.26, 28.22, 165.9834, 5.478};
  std::vector<TradeRecord*> trades;
  for (size_t i = 0; i < 11; ++i) {
    const std::string symbol = "E" + std::to_string(i);
    Closes(51 + static_cast<int32_t>(i), symbol, {{weekdays[i], entries[i]}, {weekdays[i + 1], exits[i]}});
    trades.push_back(
        &Trade(51 + static_cast<int32_t>(i), symbol.c_str(), 0, false, weekdays[i], entries[i], weekdays[i + 1], exits[i]));
  }
  const ReportRecord r = Run(Request(1, 1));
  ASSERT_EQ(r.NumTrades, 11);
  // The fixture shows the residue: the trades' returns summed as the statistics sum them.
  RunningStats sums;
  for (const TradeRecord* t : trades) {
    EXPECT_NEAR(t->SizedReturnPct, r.BestTrade, 1e-5);
    RunningStatsAdd(sums, t->SizedReturnPct);
  }
  ASSERT_GT(RunningStatsStdDev(sums), 0) << "the fixture must carry a rounding residue";
  EXPECT_EQ(r.SDevTrade, 0);
  EXPECT_EQ(r.Skew, 0);
  EXPECT_EQ(r.Kurtosis, 0);
  const ReportRecord stored = StoredReport(REPORT_EQUITY_FIXED, 1);
  EXPECT_EQ(stored.SDevTrade, 0);
  EXPECT_EQ(stored.Kurtosis, 0);
}

// --- Against numpy and scipy ---

// Runs equity_reference.py and gives its figures by name.
std::map<std::string, double> ReferenceFigures(const std::string& eqf, double start, int32_t days, double rate,
                                               const std::vector<double>& returns) {
  test::TempDir work;
  const std::string returnsPath = work.str() + "returns.txt";
  {
    std::ofstream out(returnsPath);
    char line[64];
    for (double v : returns) {
      std::snprintf(line, sizeof line, "%.17g\n", v);
      out << line;
    }
  }
  char number[64];
  std::snprintf(number, sizeof number, "%.17g", start);
  const auto result = xbase::test::RunTool({"/usr/bin/python3",
                                            std::string(MV_SOURCE_DIR) + "/tests/analysis/equity_reference.py", eqf,
                                            number, std::to_string(days), std::to_string(rate), returnsPath});
  EXPECT_EQ(result.status, 0) << result.output;
  std::map<std::string, double> figures;
  std::istringstream lines(result.output);
  std::string name;
  std::string value;
  while (lines >> name >> value) figures[name] = std::strtod(value.c_str(), nullptr);
  return figures;
}

// Bias-corrected skew and excess kurtosis (scipy, Excel) turned into the report's forms, which
// standardise with the population deviation: skew times (n / (n - 1))^1.5; the kurtosis's first
// term times (n / (n - 1))^2.
double ReportSkew(double sampleSkew, double n) { return sampleSkew * std::pow(n / (n - 1), 1.5); }
double ReportKurtosis(double sampleKurtosis, double n) {
  const double tail = 3 * (n - 1) * (n - 1) / ((n - 2) * (n - 3));
  return (sampleKurtosis + tail) * (n / (n - 1)) * (n / (n - 1)) - tail;
}

// Eighty-odd seeded long and short stock trades on six random-walk securities over 600 days,
// three positions on margin: the measures the report computes agree with numpy and scipy
// computed from the equity detail file the run wrote.
TEST_F(EquityReportsTest, MeasuresAgreeWithNumpyFromTheDetailFile) {
  Period(20230102, 600);
  std::mt19937_64 random(20240517);
  std::normal_distribution<double> move(0.0004, 0.018);
  std::uniform_int_distribution<int> hold(2, 25);
  std::uniform_int_distribution<int> gap(0, 12);
  std::uniform_int_distribution<int> side(0, 3);
  for (int32_t ident = 31; ident <= 36; ++ident) {
    const std::string symbol = "R" + std::to_string(ident);
    std::vector<std::pair<DateInt, double>> closes;
    std::vector<int32_t> tradingSlots;
    double close = 20 + ident;
    for (int32_t i = 0; i < static_cast<int32_t>(flags.size()); ++i) {
      if (flags[static_cast<size_t>(i)] != '1') continue;
      close = std::round(close * std::exp(move(random)) * 100) / 100;
      closes.push_back({DayNumberToDateInt(firstDay + i), close});
      tradingSlots.push_back(i);
    }
    Closes(ident, symbol, closes);
    for (size_t k = static_cast<size_t>(gap(random)); k + 1 < closes.size();) {
      const size_t exit = std::min(k + static_cast<size_t>(hold(random)), closes.size() - 1);
      Trade(ident, symbol.c_str(), 0, side(random) == 0, closes[k].first, closes[k].second, closes[exit].first,
            closes[exit].second, static_cast<int32_t>(random() % 5));
      k = exit + 1 + static_cast<size_t>(gap(random));
    }
  }
  RunTradeSettings.MarginDebitInterest = 6;
  EquityReportRequest request = Request(3, 1);
  request.DetailOnWeekends = true;
  const ReportRecord r = Run(request);
  ASSERT_GT(r.NumTrades, 40);

  std::vector<double> returns;
  for (int32_t i = 0; i < static_cast<int32_t>(flags.size()); ++i) {
    if (const DaySlot* slot = RunDayTradeStore.Slot(i)) {
      for (const auto& t : slot->trades) {
        if (t->Detail.fport[2][0] == '1') returns.push_back(t->SizedReturnPct);
      }
    }
  }
  ASSERT_EQ(static_cast<int32_t>(returns.size()), r.NumTrades);
  const auto py = ReferenceFigures(FilePath("eqf3.csv"), r.InitEquity, static_cast<int32_t>(flags.size()),
                                   RunTradeSettings.MoneyMarketRate, returns);
  ASSERT_EQ(py.count("count"), 1u);
  const double n = static_cast<double>(returns.size());
  // The file carries six decimals: the figures agree to far better than a cent's worth.
  EXPECT_NEAR(r.MaxDrawDPctU, py.at("max_drawdown_pct"), 1e-7);
  EXPECT_NEAR(r.CpdAnnReturn, py.at("cagr"), 1e-7);
  EXPECT_NEAR(r.SharpeRatio, py.at("sharpe_monthly"), 1e-7);
  EXPECT_NEAR(r.KRatio, py.at("k_ratio"), 1e-7 * std::fabs(py.at("k_ratio")) + 1e-9);
  EXPECT_NEAR(r.Skew, ReportSkew(py.at("skew"), n), 1e-6);
  EXPECT_NEAR(r.Kurtosis, ReportKurtosis(py.at("kurtosis"), n), 1e-6);
  EXPECT_GT(r.MaxDrawDPctU, 0);
  EXPECT_GT(r.TotMarginInt, 0);
  EXPECT_NE(r.SharpeRatio, 0);
  EXPECT_NE(r.KRatio, 0);
  EXPECT_NE(r.Kurtosis, 0);
}

}  // namespace
}  // namespace mv
