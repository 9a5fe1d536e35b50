// The lists of the Detailed Analysis window without a window: the column sets of the pages, the
// cell texts, the statistic cells with their "NA" rules, custom columns over the report records,
// the trade sort keys and header clicks, the page colours, the column help ids and the CSV cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ScopedDatabases.h"
#include "core/Dates.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/ColumnCatalogues.h"
#include "db/SystemRecords.h"
#include "viewer/AnalysisLists.h"

namespace mv {
namespace {

// Titles in column order, so a whole set can be compared as one vector.
std::vector<std::string> Titles(const ColumnSet& set) {
  std::vector<std::string> titles;
  for (const ListColumn& c : set.columns) titles.push_back(c.title);
  return titles;
}

class AnalysisListsTest : public ::testing::Test {
 protected:
  // Only the VW2 table is created in the system database; the "$" currency and date order 0 give
  // the money and date texts expected below.
  void SetUp() override {
    test::Create(SystemDb, TABLE_VW2);
    style_.currency = "$";
    style_.dateOrder = 0;
  }
  // Clearing the custom column cache keeps the columns put by one test out of the next.
  void TearDown() override { CacheClear(CustomColumnCache); }
  // Stores a custom column under its ident and reloads the cache; an ASSERT failure in here ends
  // only this helper, not the calling test.
  void PutCustom(int32_t ident, const char* name, const char* formula, int decimals, bool percent = false,
                 bool dollars = false, bool commas = false) {
    CustomColumn column{};
    column.ident = ident;
    test::Text(column.name, name);
    test::Text(column.def, formula);
    column.decimals = decimals;
    column.percent = percent;
    column.dollars = dollars;
    column.commas = commas;
    test::Put(SystemDb, column);
    ASSERT_EQ(LoadCustomColumnCache(), 0);
  }
  test::ScopedDatabases databases_;
  CellStyle style_;
};

TEST_F(AnalysisListsTest, FixedColumnSetsWithTheirWidthKeys) {
  // Each name carries one trailing 0x0B byte that counts in its size: 15 letters plus that byte
  // give 16.
  EXPECT_EQ(FixedColumnSetName(0, 0), std::string("L2_DETAILTRADES\x0B"));
  EXPECT_EQ(FixedColumnSetName(0, 0).size(), 16u);
  EXPECT_EQ(FixedColumnSetName(14, 2), std::string("L2_EQUITY_DETAIL_FIX2\x0B"));
  EXPECT_EQ(FixedColumnSetName(15, 1), std::string("L2_EQUITY_DETAIL_VAR1\x0B"));
  EXPECT_EQ(FixedColumnSetName(19, 0), std::string("L2_DETAILTRADESFIXED\x0B"));
  EXPECT_EQ(FixedColumnSetName(30, 0), std::string("L2_MONTECARLOVARIABLE\x0B"));
  EXPECT_EQ(FixedColumnSetName(10, 0), "");  // summary pages keep widths under the view's name

  const ColumnSet trades = PageColumnSet(0, 0, false, "", "");
  ASSERT_EQ(trades.columns.size(), 19u);
  EXPECT_EQ(trades.columns.front().title, "Product");
  EXPECT_EQ(trades.columns.front().number, 543);
  EXPECT_TRUE(trades.columns.front().left);
  EXPECT_EQ(trades.columns[7].title, "Gain/Loss");
  EXPECT_EQ(trades.columns[7].number, 531);
  EXPECT_EQ(trades.columns.back().title, "ExitRate");
  EXPECT_EQ(trades.columns.back().number, 556);
  EXPECT_FALSE(trades.columns.back().left);
  // With the third argument true the set has 20 columns and ends in a Strategy column 400 wide.
  const ColumnSet multi = PageColumnSet(20, 2, true, "", "");
  ASSERT_EQ(multi.columns.size(), 20u);
  EXPECT_EQ(multi.columns.back().title, "Strategy");
  EXPECT_EQ(multi.columns.back().width, 400);

  struct Case {
    int32_t code;
    size_t count;
    const char* first;
    const char* last;
  };
  for (const Case& c : std::vector<Case>{{13, 13, "Product", "NetTotal"},
                                         {14, 15, "Date", "FuturesMargin"},
                                         {18, 5, "Field Description", "Value4"},
                                         {29, 8, "PortSize", "AvgPctProfitable"},
                                         {5, 0, "", ""}}) {
    const ColumnSet set = PageColumnSet(c.code, 0, false, "", "");
    ASSERT_EQ(set.columns.size(), c.count) << c.code;
    // An empty set has no front or back to read, so code 5 stops after its count.
    if (c.count == 0) continue;
    EXPECT_EQ(set.columns.front().title, c.first);
    EXPECT_EQ(set.columns.back().title, c.last);
  }
  // The Monte Carlo list shows AvgTradePct under its catalogue number.
  EXPECT_EQ(PageColumnSet(29, 0, false, "", "").columns[5].number, 43);
}

TEST_F(AnalysisListsTest, SummaryColumnsFollowTheViewSkippingWhatIsGone) {
  PutCustom(1, "Edge", "$NetProfit", 2);
  // 1 a statistic, 5001 custom column 1, 9999 an unknown custom column, 300 not a statistic,
  // 126 A1Sector, 21 TotalProfit.
  const std::string fields = "1,5001,9999,300,126,21";
  // Custom columns are numbered 5000 + ident, so 5001 is Edge; 9999 has no stored column and 300
  // is no statistic, so both drop out. The by-size page leads with PortSize, and statistic 1 is
  // titled GainLoss.
  const ColumnSet bySize = PageColumnSet(10, 0, false, "Mine", fields);
  EXPECT_EQ(bySize.widthKey, "Mine");
  EXPECT_EQ(Titles(bySize), (std::vector<std::string>{"PortSize", "GainLoss", "Edge", "A1Sector", "TotalProfit"}));
  EXPECT_EQ(bySize.columns[2].number, 5001);
  // Custom and ordinary statistics take the default width of 85, while TotalProfit (21) gets 100,
  // as DefaultStatisticWidth shows below.
  EXPECT_EQ(bySize.columns[2].width, 85);
  EXPECT_EQ(bySize.columns[4].width, 100);
  EXPECT_TRUE(bySize.columns[3].left);   // A1Sector on a page by size
  EXPECT_FALSE(bySize.columns[1].left);
  const ColumnSet byYear = PageColumnSet(11, 0, false, "Mine", fields);
  EXPECT_EQ(Titles(byYear).front(), "Year");
  EXPECT_FALSE(byYear.columns[4].left);  // A1Sector right-aligned by year
  EXPECT_EQ(Titles(PageColumnSet(12, 0, false, "Mine", fields))[1], "Month");
  // A view whose fields are empty still shows the page's leading column.
  EXPECT_EQ(Titles(PageColumnSet(16, 0, false, "Gone", "")), (std::vector<std::string>{"PortSize"}));
}

TEST_F(AnalysisListsTest, WidthsAndAlternateIndexes) {
  EXPECT_EQ(DefaultStatisticWidth(21), 100);
  EXPECT_EQ(DefaultStatisticWidth(22), 100);
  EXPECT_EQ(DefaultStatisticWidth(20), 85);
  EXPECT_EQ(DefaultStatisticWidth(5003), 85);
  // Each alternate set spans nine numbers from 126: 126–134 give index 0, 135–143 index 1, and 126
  // + 9 × 9 = 207 opens index 9, which runs to 215. 125 and 216 lie outside every set and also
  // give 0.
  for (const auto& [number, index] : std::vector<std::pair<int32_t, int32_t>>{
           {125, 0}, {126, 0}, {130, 0}, {134, 0}, {135, 1}, {143, 1}, {144, 2}, {207, 9}, {215, 9}, {216, 0}})
    EXPECT_EQ(AlternateDataIndex(number), index) << number;
}

TEST_F(AnalysisListsTest, CellTexts) {
  // Description codes are spelt out ("I" as Interest, "B" as nothing) unless kDetailRaw asks for
  // the letter as stored.
  EXPECT_EQ(DetailCellText("I", 0, style_), "Interest");
  EXPECT_EQ(DetailCellText("I", kDetailRaw, style_), "I");
  EXPECT_EQ(DetailCellText("B", 0, style_), "");
  EXPECT_EQ(DetailCellText("B", kDetailRaw, style_), "B");
  const std::string long400(400, 'x');
  // Text longer than 255 characters is cut to 252 and followed by "...", so the cell stays at 255;
  // text of exactly 255 is kept whole.
  EXPECT_EQ(DetailCellText(long400, 0, style_), std::string(252, 'x') + "...");
  EXPECT_EQ(DetailCellText(std::string(255, 'y'), 0, style_), std::string(255, 'y'));
  EXPECT_EQ(DetailCellText(std::string(256, 'y'), 0, style_), std::string(252, 'y') + "...");
  // The currency goes before the sign and commas group the thousands, so −1234.5 at two decimals
  // reads "$-1,234.50".
  EXPECT_EQ(DetailCellNumber(-1234.5, 2, kDetailCommas | kDetailCurrency, style_), "$-1,234.50");
  EXPECT_EQ(DetailCellNumber(1234.5, 2, 0, style_), "1234.50");
  EXPECT_EQ(DetailCellNumber(2.125, 2, kDetailPercent, style_), "2.13%");  // half up
  // With no decimals, 1234567.891 rounds up to 1,234,568.
  EXPECT_EQ(DetailCellNumber(1234567.891, 0, kDetailCommas, style_), "1,234,568");
  CellStyle three = style_;
  three.currency = "abc";
  // A currency text of several letters reads as written (not reversed).
  EXPECT_EQ(DetailCellNumber(1234.5, 2, kDetailCommas | kDetailCurrency, three), "abc1,234.50");
}

// RRRatio and BchAvgAnnRtn are 0 and so read NA below; the other figures give the formatted texts
// in the table.
AnalysisReport SampleReport() {
  AnalysisReport r;
  ReportRecord& x = r.record;
  x.GainLoss = 12.345;
  x.AvgAnnReturn = 4.5;
  x.NumTrades = 17;
  x.AvgWin = 1234.5;
  x.TotSlippage = 55.5;
  x.ProfitFactor = 1.23456;
  x.SharpeRatio = 0.123456;
  x.RRRatio = 0;
  x.KRatio = 0.5;
  x.MarginDefDays = 3.4;
  x.TotMarginInt = 9;
  x.ZRatio = 1.5;
  x.MaxDrawDDate = 735600;  // a day number
  x.PctOfPerfect = 7.25;
  x.RecoveryFactor = 2;
  x.BchAvgAnnRtn = 0;
  return r;
}

TEST_F(AnalysisListsTest, StatisticCellsByFormatAndNARules) {
  const AnalysisReport r = SampleReport();
  struct Case {
    int32_t number, page, side;
    const char* text;
  };
  // Decimals follow the statistic: ProfitFactor 1.23456 reads 1.23 at two, SharpeRatio 0.123456
  // reads 0.1235 at four, MarginDefDays 3.4 reads 3 at none, and ZRatio and PctOfPerfect take six.
  // Pages 10, 11 and 12 are the trades report's pages by size, year and month, and 16 and 17 the
  // fixed and variable equity rows.
  for (const Case& c : std::vector<Case>{
           {1, 16, 0, "12.35%"},        // percent
           {3, 16, 0, "17"},            // integer
           {6, 16, 0, "$1,234.50"},     // money
           {6, 10, 0, "NA"},            // AvgWin on the trades report
           {14, 16, 0, "$55.50"},       // TotSlippage money on the equity pages
           {14, 10, 0, "55.50%"},       // and a percentage on the trades report pages
           {23, 16, 0, "1.23"},         // plain 2
           {34, 16, 0, "0.1235"},       // plain 4
           {34, 11, 0, "NA"},
           {35, 16, 0, "NA"},           // RRRatio 0
           {44, 16, 0, "0.5000"},       // KRatio on the fixed rows
           {44, 17, 0, "NA"},           // and not on the variable ones
           {49, 16, 0, "3"},            // plain 0
           {54, 16, 0, "$9.00"},
           {54, 17, 1, "NA"},           // TotMarginInt of a short result
           {82, 10, 0, "1.500000"},     // ZRatio by size
           {82, 11, 0, "NA"},           // not by year
           {2, 11, 0, "4.50%"},
           {2, 12, 0, "NA"},            // AvgAnnReturn by month
           {3, 12, 0, "17"},            // while NumTrades shows
           {52, 16, 0, "NA"},           // BchAvgAnnRtn 0
           {90, 16, 0, "2.00"},
           {90, 10, 0, "NA"},
           {216, 16, 0, "7.250000%"},
           {216, 12, 0, "NA"},
       }) {
    // An empty optional means the number is no statistic, as 300 shows below; every case in this
    // table must give text.
    const auto text = StatisticCellText(c.number, c.page, c.side, r, style_);
    ASSERT_TRUE(text.has_value()) << c.number;
    EXPECT_EQ(*text, c.text) << "statistic " << c.number << " page " << c.page;
  }
  EXPECT_FALSE(StatisticCellText(300, 16, 0, r, style_).has_value());
  // The date of a day number, "NA" for none.
  AnalysisReport dated = r;
  EXPECT_EQ(*StatisticCellText(85, 16, 0, dated, style_),
            FormatDateInt(0, DayNumberToDateInt(735600)));
  dated.record.MaxDrawDDate = 0;
  EXPECT_EQ(*StatisticCellText(85, 16, 0, dated, style_), "NA");
  // Every single statistic and PctOfPerfect has its figure in the record.
  for (int32_t n = 1; n <= 91; ++n) EXPECT_TRUE(StatisticCellText(n, 16, 0, r, style_).has_value()) << n;
}

TEST_F(AnalysisListsTest, ShiftMonteCarloAndAlternateCells) {
  AnalysisReport r = SampleReport();
  // Shift 2 has rows, its compounded return exactly 0; shift 1 has none.
  r.record.ShiftResults[1] = {5.5, 0, 7.25, 8.5, 0.98765, 60, 2};
  // ShiftResults[1] holds shift 2, so 92–97 are the six figures of shift 1, which has no rows, and
  // 98–103 those of shift 2.
  for (int32_t n = 92; n <= 97; ++n) EXPECT_EQ(*StatisticCellText(n, 16, 0, r, style_), "NA") << n;
  const std::vector<std::string> second = {"5.50%", "NA", "7.25%", "8.50%", "0.9877", "60.00%"};
  // 0.98765 reads 0.9877 at four decimals and 60 reads 60.00%, while the 0 in second place reads
  // NA.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(*StatisticCellText(98 + i, 16, 0, r, style_), second[i]);
  EXPECT_EQ(*StatisticCellText(122, 16, 0, r, style_), "NA");
  // Statistic 122 is read before monteCarlo is set and gives NA; once it is set, 123 shows
  // AvgDrawdown 12.5 as 12.50%.
  r.monteCarlo = true;
  r.record.MonteCarlo.AvgDrawdown = 12.5;
  EXPECT_EQ(*StatisticCellText(123, 16, 0, r, style_), "12.50%");
  // A2 present, A1 absent.
  AlternateResult& a2 = r.record.AlternateResults[1];
  std::strcpy(a2.Sector, "Tech");
  a2.BegDate = 735600;
  a2.CpdAnnReturn = 3;
  a2.RunCount = 1;
  EXPECT_EQ(*StatisticCellText(126, 16, 0, r, style_), "NA");
  EXPECT_EQ(*StatisticCellText(135, 16, 0, r, style_), "Tech");
  EXPECT_EQ(*StatisticCellText(136, 16, 0, r, style_), FormatDateInt(0, DayNumberToDateInt(735600)));
  EXPECT_EQ(*StatisticCellText(137, 16, 0, r, style_), "NA");  // end date 0
  EXPECT_EQ(*StatisticCellText(139, 16, 0, r, style_), "3.00%");
}

TEST_F(AnalysisListsTest, CustomColumnsTestExactlyWhatTheyUse) {
  AnalysisReport row = SampleReport(), fixed = SampleReport(), variable = SampleReport(), trades = SampleReport();
  fixed.record.NetProfit = 1500;
  variable.record.NetProfit = 250.5;
  fixed.record.WorstYear = 3;
  fixed.record.WorstYearU = 10;
  row.record.AlternateResults[0].RunCount = 1;  // A1 present, A10 not
  row.record.AlternateResults[0].SharpeRatio = 1.5;
  row.record.AvgWinPct = 4;
  // The sources are the row, trades, fixed and variable records in that order; "$F_" and "$V_"
  // names read the fixed and variable ones, so $F_NetProfit − $V_NetProfit = 1500 − 250.5 =
  // 1249.50.
  const SummaryRowSources all{&row, &trades, &fixed, &variable};
  struct Case {
    const char* formula;
    int32_t page;
    bool labelled;
    const char* text;
  };
  // WorstYearU 10 − WorstYear 3 gives 7.00, RecoveryFactor 2 + 1 gives 3.00 and A1's SharpeRatio
  // 1.5 × 2 gives 3.00, each at the column's two decimals.
  for (const Case& c : std::vector<Case>{
           {"$F_NetProfit - $V_NetProfit", 16, true, "1249.50"},
           {"$F_NetProfit - $V_NetProfit", 16, false, "NA"},  // the "All" row
           {"$F_WorstYearU - $F_WorstYear", 16, true, "7.00"},
           {"$f_worstyear * 2", 16, true, "6.00"},            // names in any case
           {"$A1SharpeRatio * 2", 16, true, "3.00"},
           {"$A10SharpeRatio * 2", 16, true, "NA"},           // A10 is not A1
           {"$A4SharpeRatio", 16, true, "NA"},                // nor does a set above 3 pass unchecked
           {"$F_MCAvgAnnReturn", 16, true, "NA"},             // no Monte Carlo summary read
           {"$AvgWinPct", 10, true, "4.00"},                  // AvgWinPct shows on the trades pages
           {"$AvgWin", 10, true, "NA"},                       // AvgWin does not
           {"$AvgAnnReturn", 12, true, "NA"},
           {"$AvgAnnReturn", 11, true, "4.50"},
           {"$RecoveryFactor + 1", 16, true, "3.00"},
           {"$T_NumTrades / 0", 16, true, "NA"},              // an evaluation error
       }) {
    CustomColumn column{};
    test::Text(column.def, c.formula);
    column.decimals = 2;
    EXPECT_EQ(CustomColumnCellText(column, c.page, c.labelled, all, style_), c.text) << c.formula << " " << c.page;
  }
  // With RecoveryFactor 0 the formula reads NA, just as the zero ratios do among the statistics.
  row.record.RecoveryFactor = 0;
  EXPECT_TRUE(CustomColumnIsNA("$RecoveryFactor", 16, true, all));
  // Without a variable record a "$V_" formula is "NA".
  const SummaryRowSources noVariable{&row, &trades, &fixed, nullptr};
  EXPECT_TRUE(CustomColumnIsNA("$V_NetProfit", 16, true, noVariable));
  EXPECT_FALSE(CustomColumnIsNA("$F_NetProfit", 16, true, noVariable));
  // The column's own format: percent, commas and dollars.
  CustomColumn money{};
  test::Text(money.def, "$F_NetProfit");
  money.decimals = 1;
  money.dollars = money.commas = 1;
  // One decimal with dollars and commas turns 1500 into "$1,500.0".
  EXPECT_EQ(CustomColumnCellText(money, 16, true, all, style_), "$1,500.0");
}

TEST_F(AnalysisListsTest, SummaryRowLabelsAndSkippedColumns) {
  PutCustom(2, "Twice", "$NumTrades * 2", 0);
  const AnalysisReport r = SampleReport();
  const SummaryRowSources s{&r, &r, nullptr, nullptr};
  // On the month page the row opens with the year and the month's short name (3 gives Mar); 5002
  // is Twice, 17 × 2 = 34, and 9999 and 300 leave no cell.
  EXPECT_EQ(SummaryRowCells(12, 0, "3,5002,9999,300", 2015, 3, s, style_),
            (std::vector<std::string>{"2015", "Mar", "17", "34"}));
  // Without a year the row's label is All.
  EXPECT_EQ(SummaryRowCells(10, 0, "3", std::nullopt, 0, s, style_), (std::vector<std::string>{"All", "17"}));
}

// adjentry is set one above buyprice, so a key built from adjusted prices differs from the plain
// one.
TradeRow Trade(const char* symbol, int32_t buydate, double buyprice, char side, int32_t product = 0) {
  TradeRow row;
  std::strcpy(row.detail.symbol, symbol);
  row.detail.buydate = buydate;
  row.detail.buyprice = buyprice;
  row.detail.adjentry = buyprice + 1;
  row.detail.ls[0] = side;
  row.detail.product = product;
  return row;
}

std::vector<std::string> SymbolsInOrder(std::vector<TradeRow> rows, int32_t column, bool ascending) {
  // Keys are built from unadjusted prices with no setup name, then the rows are sorted by them.
  for (TradeRow& r : rows) r.key = TradeSortKey(column, r, false, "");
  SortTradeRows(rows, ascending);
  std::vector<std::string> out;
  for (const TradeRow& r : rows) out.emplace_back(r.detail.symbol);
  return out;
}

TEST_F(AnalysisListsTest, TradeSortKeysOrderAsTheColumnsRead) {
  const std::vector<TradeRow> rows = {Trade("AB1", 20150105, 100, 'S'), Trade("AB", 20150107, 9.5, 'L'),
                                      Trade("ab", 20150102, 2.25, 'L', 2), Trade("ZZ", 20150103, -3, 'S')};
  // Entry prices sort as numbers with the negative first: −3, 2.25, 9.5, 100.
  EXPECT_EQ(SymbolsInOrder(rows, 4, true), (std::vector<std::string>{"ZZ", "ab", "AB", "AB1"}));
  EXPECT_EQ(SymbolsInOrder(rows, 4, false), (std::vector<std::string>{"AB1", "AB", "ab", "ZZ"}));
  // Column 3 sorts by entry date: 20150102, 20150103, 20150105, 20150107.
  EXPECT_EQ(SymbolsInOrder(rows, 3, true), (std::vector<std::string>{"ab", "ZZ", "AB1", "AB"}));
  // Symbols without regard to case, then the entry date; the shorter symbol first.
  EXPECT_EQ(SymbolsInOrder(rows, 1, true), (std::vector<std::string>{"ab", "AB", "AB1", "ZZ"}));
  // The kind's name ("Future" before "Stock"), then the symbol.
  EXPECT_EQ(SymbolsInOrder(rows, 0, true), (std::vector<std::string>{"ab", "AB", "AB1", "ZZ"}));
  // The side letter first.
  EXPECT_EQ(SymbolsInOrder(rows, 2, true), (std::vector<std::string>{"AB", "ab", "AB1", "ZZ"}));
  // Adjusted prices when asked.
  EXPECT_NE(TradeSortKey(4, rows[0], true, ""), TradeSortKey(4, rows[0], false, ""));
  // Column 19 keys on the setup name passed in, whatever the row; column 20 gives an empty key.
  EXPECT_EQ(TradeSortKey(19, rows[0], false, "Momentum"), "Momentum");
  EXPECT_EQ(TradeSortKey(20, rows[0], false, "Momentum"), "");
}

TEST_F(AnalysisListsTest, HeaderClicksSortColumnsAndDirections) {
  int32_t column = 0, flag = 1;
  // The flag is 1 for ascending and 0 for descending: a new column starts descending, column 0
  // starts ascending, and a second click on the same column flips it.
  EXPECT_TRUE(TradeHeaderClick(4, 0, column, flag));  // another column: descending first
  EXPECT_EQ(column, 4);
  EXPECT_EQ(flag, 0);
  EXPECT_TRUE(TradeHeaderClick(4, 0, column, flag));  // again: reversed
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(TradeHeaderClick(0, 0, column, flag));  // column 0: ascending first
  EXPECT_EQ(column, 0);
  EXPECT_EQ(flag, 1);
  // A false return leaves column and flag alone; L/S (2) is refused with a second argument of 0,
  // 17 is refused with 2, and 2 with 2 is taken.
  EXPECT_FALSE(TradeHeaderClick(2, 0, column, flag));  // L/S of a one-sided window
  EXPECT_FALSE(TradeHeaderClick(17, 2, column, flag));
  EXPECT_EQ(column, 0);
  EXPECT_TRUE(TradeHeaderClick(2, 2, column, flag));
  EXPECT_EQ(column, 2);
}

TEST_F(AnalysisListsTest, PageColours) {
  struct Case {
    int32_t kind;
    int tab;
    ListColour colour;
  };
  // Kind 0 shows Summary on tab 2, Trades on 4 and Other on 5; kind 2 has Summary on tabs 2 and 4,
  // Detail on 5 and Trades on 6.
  for (const Case& c : std::vector<Case>{{0, 2, ListColour::Summary},
                                         {1, 3, ListColour::Detail},
                                         {0, 4, ListColour::Trades},
                                         {0, 5, ListColour::Other},
                                         {2, 2, ListColour::Summary},
                                         {2, 4, ListColour::Summary},
                                         {2, 5, ListColour::Detail},
                                         {2, 6, ListColour::Trades},
                                         {3, 0, ListColour::Other}})
    EXPECT_EQ(PageListColour(c.kind, c.tab), c.colour) << c.kind << "/" << c.tab;
  // Trades picks the third of the four colour values passed.
  EXPECT_EQ(ListColourValue(ListColour::Trades, 1, 2, 3, 4), 3u);
  EXPECT_FALSE(RowTakesPageColour(0));
  EXPECT_TRUE(RowTakesPageColour(1));
}

TEST_F(AnalysisListsTest, ColumnHelpIds) {
  std::vector<CustomColumn> custom(3);
  custom[0].ident = 4;
  std::strcpy(custom[0].name, "NetProfit");
  custom[1].ident = 9;
  std::strcpy(custom[1].name, "GAINLOSS");
  custom[2].ident = 12;
  std::strcpy(custom[2].name, "Edge");
  struct Case {
    const char* header;
    int32_t id;
  };
  // Shift statistics share one id whatever the shift number (10560 for both SharpeRatio headers),
  // alternate headers go up to A10 with A11 giving 0, and numbered Value headers share 10540. A
  // fixed name wins over a custom column of the same name (NetProfit gives 10460, not 5004), while
  // gainloss misses the fixed table and matches the custom GAINLOSS without regard to case, as
  // 5000 + 9. Empty and unknown headers give 0.
  for (const Case& c : std::vector<Case>{{"3SSharpeRatio", 10560}, {"1SSharpeRatio", 10560}, {"5SAvgAnnReturn", 10555},
                                         {"A7Sector", 10377},      {"A10SharpeRatio", 10378}, {"A11Sector", 0},
                                         {"Value", 10540},         {"Value4", 10540},         {"NetProfit", 10460},
                                         {"gainloss", 5009},       {"GainLoss", 10417},       {"Gain/Loss", 10418},
                                         {"edge", 5012},           {"", 0},                   {"Unknown", 0}})
    EXPECT_EQ(ColumnHelpId(c.header, custom), c.id) << c.header;
  const auto fixed = FixedColumnHelpIds();
  EXPECT_EQ(fixed.size(), 154u);
  std::set<int32_t> ids;
  for (const auto& [name, id] : fixed) ids.insert(id);
  for (int32_t id = 10555; id <= 10560; ++id) ids.insert(id);
  for (int32_t id = 10370; id <= 10378; ++id) ids.insert(id);
  // 154 + 6 + 9 = 169 insertions leave 166 distinct ids, so three are shared among them; the span
  // runs from 10353 to 10635.
  EXPECT_EQ(ids.size(), 166u);
  EXPECT_EQ(*ids.begin(), 10353);
  EXPECT_EQ(*ids.rbegin(), 10635);
}

TEST_F(AnalysisListsTest, CsvCells) {
  struct Case {
    const char* cell;
    const char* written;
  };
  // Numbers lose their grouping commas and the given currency prefix but keep sign and percent;
  // text with a comma or quote is quoted with inner quotes doubled; text starting with =, +, - or
  // @ that is not a number gets a leading apostrophe. "1,23" does not group as thousands, so it
  // stays text and is quoted.
  for (const Case& c : std::vector<Case>{{"1,234.50", "1234.50"},
                                         {"$1,234.50", "1234.50"},
                                         {"$-1,234.50", "-1234.50"},
                                         {"-5.25%", "-5.25%"},
                                         {"12", "12"},
                                         {"Rand, Inc.", "\"Rand, Inc.\""},  // commas kept, quoted
                                         {"Rho", "Rho"},                    // letters are not the currency
                                         {"say \"hi\"", "\"say \"\"hi\"\"\""},
                                         {"mov(close,5,s) > 3", "\"mov(close,5,s) > 3\""},
                                         {"=cmd()", "'=cmd()"},
                                         {"+1 call", "'+1 call"},
                                         {"-x", "'-x"},
                                         {"@SUM", "'@SUM"},
                                         {"1,23", "\"1,23\""},  // not a grouped number
                                         {"NA", "NA"},
                                         {"", ""}})
    EXPECT_EQ(AnalysisCsvCell(c.cell, "$"), c.written) << c.cell;
  // The currency prefix is the one passed in: with "R", "R1,000.00" reads as a number, while "Rho"
  // under "$" stays text.
  EXPECT_EQ(AnalysisCsvCell("R1,000.00", "R"), "1000.00");
  // Each row ends in CRLF, cells holding commas are quoted, and a row shorter than the header gets
  // an empty cell, as "2," shows.
  EXPECT_EQ(AnalysisCsvText({"A", "B"}, {{"1", "x,y"}, {"2"}}, "$"), "A,B\r\n1,\"x,y\"\r\n2,\r\n");
}

}  // namespace
}  // namespace mv
