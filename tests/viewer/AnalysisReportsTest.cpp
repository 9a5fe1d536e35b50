// The printed equity and trades reports as display lists, built from an analysis folder written
// with the program's own row writers: every text of the equity report's first pair and its
// settings block at its place (the places worked out by hand from the page layout at 96 dpi),
// the drawdown dates, red values, "N/A" rows, the benchmark inset, the run time's twelve-hour
// form and the trades report's title and last pair.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScopedDatabases.h"
#include "analysis/ReportRecords.h"
#include "analysis/ReportRows.h"
#include "core/Dates.h"
#include "db/TableCatalogue.h"
#include "db/TableOpen.h"
#include "db/ResultsRecords.h"
#include "run/TradeSettings.h"
#include "viewer/AnalysisReports.h"

namespace mv {
namespace {

// The fixture writes one analysis table into a folder under the scoped databases. It uses a report
// record, a run-settings record and trade settings whose values are picked to hit rounding, sign,
// red and "N/A" cases in the built reports.
class AnalysisReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = databases_.str() + "analysis/";
    std::filesystem::create_directories(folder_);
    // The table directory must be set before the DTA table can be created in it.
    EXPECT_EQ(SetTableDirectory(&analysis_, folder_), 0);
    test::Create(analysis_, TABLE_DTA);
    // These values feed worked results. End minus initial equity gives Total Profit $25,000.50.
    // That less the interest of 1000.25 gives Realized Gain/Loss $24,000.25. 12.3456 rounds to
    // "12.35%", and negative values such as -3.5 show red.
    record_.AvgAnnReturn = 12.3456;
    record_.CpdAnnReturn = -3.5;
    record_.InitEquity = 100000;
    record_.EndEquity = 125000.5;
    record_.TotInterest = 1000.25;
    record_.GainLoss = 25.0005;
    record_.NumTrades = 42;
    record_.AvgTrade = -12.5;
    record_.AvgTradePct = 0.5;
    record_.PctProfitable = 55.555;
    record_.AvgDays = 7;
    record_.PctInMkt = 80;
    record_.DailyROR = -0.01;
    record_.AvgLoss = 250;  // red however it is signed
    // A negative drawdown prints as "$-5,000.00" in red, with its date beside it as 03/15/2016.
    record_.MaxDrawD = -5000;
    record_.MaxDrawDDate = DateIntToDayNumber(20160315);
    // Printed to four places, 0.12345 becomes "0.1235" in the fixed report.
    record_.KRatio = 0.12345;
    record_.RRRatio = 0;
    record_.RecoveryFactor = 2.5;
    record_.BchAvgAnnRtn = 8.5;
    record_.BchCpdAnnRtn = 7.25;
    settings_ = std::make_unique<RunSettingsRecord>();
    // Zeroing the whole record leaves every field not set below at zero, including the rest of the
    // symbol buffer.
    std::memset(static_cast<void*>(settings_.get()), 0, sizeof *settings_);
    settings_->FirstDay = DateIntToDayNumber(20150102);
    settings_->LastDay = DateIntToDayNumber(20161230);
    settings_->RunDate = DateIntToDayNumber(20170105);
    // 120509 is read as hours, minutes and seconds, which is expected to print as "12:05:09 PM".
    settings_->RunTime = 120509;
    std::strcpy(settings_->BenchmarkSymbol, "SPY");
    // These settings start from the current ones, with only these fields overridden. SpreadSize[0]
    // 0.125 appears as "0.1250" under Stocks, and SpreadSize[3] 2 appears as "2" under Forex.
    // LongInitialMargin 50 gives "50%" marked "(F)", and ShortInitialMargin 150 gives "150%" with
    // no mark.
    trade_ = CurrentTradeSettings;
    trade_.SpreadSize[0] = 0.125;
    trade_.SpreadSize[3] = 2;
    trade_.CommissionPerUnit[1] = 1;
    trade_.LongMarginDisabled[0] = 0;
    trade_.LongFullLeverageDisabled[0] = 0;
    trade_.LongInitialMargin = 50;
    trade_.ShortInitialMargin = 150;
    trade_.ShortFullLeverage[0] = 0;
    trade_.ForexLeverage = 50;
  }
  // A row is keyed by report and portfolio, with the two middle key fields at 0. A failed insert
  // fails the calling test with the writer's error text.
  void Put(int32_t report, int32_t port, const std::string& text) {
    std::string error;
    ASSERT_EQ(InsertReportRow(&analysis_, {report, 0, 0, port}, text, &error), 0) << error;
  }
  // The same record is stored for both equity reports at portfolio 5 and for the trades report at
  // portfolio 0. The Monte Carlo summary goes only to the fixed report, and one settings row is
  // shared by all of them.
  void Write() {
    std::string text;
    ASSERT_EQ(WriteReportRecordRow(record_, text), 0);
    Put(REPORT_EQUITY_FIXED, 5, text);
    Put(REPORT_EQUITY_VARIABLE, 5, text);
    Put(REPORT_TRADES, 0, text);
    MonteCarloSummary carlo{};
    // This value reaches the fixed report as a red "-1.50%" in the Analysis pair.
    carlo.AvgAnnReturn = -1.5;
    ASSERT_EQ(WriteSummaryRow(carlo, text), 0);
    Put(REPORT_MC_SUMMARY_FIXED, 5, text);
    ASSERT_EQ(WriteSettingsRow(*settings_, text), 0);
    Put(REPORT_RUN_SETTINGS, 0, text);
  }
  ReportContext Context(int32_t kind) const {
    ReportContext context;
    context.reportKind = kind;
    context.combinationId = 1234;
    context.databaseName = "Default";
    context.sourceLabel = "ST: Crossing";
    context.tradeSettings = trade_;
    // A printed context places rows from the top of the page, ignoring scrollLine.
    context.print = true;
    return context;
  }

  test::ScopedDatabases databases_;
  std::string folder_;
  TableHandle analysis_;
  ReportRecord record_{};
  std::unique_ptr<RunSettingsRecord> settings_;
  TradeSettings trade_{};
};

// The first item with the text is returned, and a y of -1 accepts any row.
std::optional<ReportItem> FindItem(const std::vector<ReportItem>& items, const std::string& text, int y = -1) {
  for (const ReportItem& item : items)
    if (item.text == text && (y < 0 || item.y == y)) return item;
  return std::nullopt;
}

struct ReportPlace {
  const char* text;
  int x, y;
  bool right, red;
};

// A missing item stops the helper at that entry, so the rest of the table goes unchecked.
void ExpectItems(const std::vector<ReportItem>& items, const std::vector<ReportPlace>& table) {
  for (const ReportPlace& e : table) {
    const auto item = FindItem(items, e.text, e.y);
    ASSERT_TRUE(item.has_value()) << e.text << " at y " << e.y;
    EXPECT_EQ(item->x, e.x) << e.text;
    EXPECT_EQ(item->right, e.right) << e.text;
    EXPECT_EQ(item->red, e.red) << e.text;
  }
}

TEST_F(AnalysisReportsTest, EquityReportFollowsThePageLayout) {
  Write();
  // Size index 4 loads the rows written for portfolio 5.
  const PerformancePageData data = LoadPerformanceData(folder_, REPORT_EQUITY_FIXED, 4);
  ASSERT_TRUE(data.recordFound);
  ASSERT_TRUE(data.settingsFound);
  EXPECT_EQ(data.port, 5);
  EXPECT_DOUBLE_EQ(data.monteCarlo.AvgAnnReturn, -1.5);
  const auto items = BuildEquityReport(&data, Context(0));
  const auto title = FindItem(items, "Fixed Trade Equity - Portfolio Size 5");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->font, ReportFont::Title);
  EXPECT_EQ(title->x, 190);
  EXPECT_EQ(title->y, 5);
  // The rows run 53, 68, then a gap of 7 to 90, 105 and on in steps of 15. The left column's
  // values end at x 280, and the right column's labels start at 403 with values ending at 663.
  ExpectItems(items, {
      // The first pair: headings at 27, rows from 53 every 15, a gap of 7.
      {"Equity Performance", 8, 27, false, false},
      {"Average Annual Return", 8, 53, false, false},
      {"12.35%", 280, 53, true, false},
      {"-3.50%", 280, 68, true, true},
      {"$100,000.00", 280, 90, true, false},
      {"$125,000.50", 280, 105, true, false},
      {"Realized Gain/Loss", 8, 120, false, false},
      {"$24,000.25", 280, 120, true, false},
      {"Interest", 8, 135, false, false},
      {"$1,000.25", 280, 135, true, false},
      {"Total Profit", 8, 150, false, false},
      {"$25,000.50", 280, 150, true, false},
      {"Total Profit Percent", 8, 165, false, false},
      {"25.00%", 280, 165, true, false},
      {"Trade Performance", 403, 27, false, false},
      {"42", 663, 53, true, false},
      {"$-12.50", 663, 68, true, true},
      {"0.50%", 663, 83, true, false},
      {"55.56%", 663, 98, true, false},
      {"7", 663, 120, true, false},
      {"80.00%", 663, 135, true, false},
      {"-0.01%", 663, 150, true, true},
      // The second pair 14 below the longer column; a loss in red although positive.
      {"Winning Trades", 8, 194, false, false},
      {"Losing Trades", 403, 194, false, false},
      {"$250.00", 663, 235, true, true},
      // The drawdown row with its date; the fifth pair.
      {"Drawdowns", 8, 475, false, false},
      {"$-5,000.00", 280, 501, true, true},
      {"03/15/2016", 290, 501, false, false},
      {"Analysis", 8, 619, false, false},
      {"-1.50%", 280, 675, true, true},
      {"2.50", 280, 742, true, false},
      {"0.1235", 280, 757, true, false},
      {"N/A", 280, 787, true, false},
      // The settings block 14 below the standard deviations.
      {"Settings", 403, 748, false, false},
      {"Evaluation Period", 403, 774, false, false},
      {"01/02/2015 to 12/30/2016", 663, 774, true, false},
      {"Run Time:", 403, 789, false, false},
      {"01/05/2017 12:05:09 PM", 663, 789, true, false},
      {"Database: Default", 403, 804, false, false},
      {"#1234", 663, 804, true, false},
      {"ST: Crossing", 403, 819, false, false},
      {"Stocks", 513, 834, true, false},
      {"Funds", 563, 834, true, false},
      {"Futures", 613, 834, true, false},
      {"Forex", 663, 834, true, false},
      {"0.1250", 513, 849, true, false},
      {"2", 663, 849, true, false},
      {"Share", 563, 909, true, false},
      {"Trade", 513, 909, true, false},
      {"50%", 513, 924, true, false},
      {"(F)", 513, 924, false, false},
      {"NA", 613, 924, true, false},
      {"2%", 663, 924, true, false},
      {"150%", 513, 939, true, false},
  });
  EXPECT_FALSE(FindItem(items, "(F)", 939)) << "no full leverage on short positions";
  // The benchmark inset one row above the first row, its returns on the first two rows.
  const auto inset = FindItem(items, "Benchmark: SPY ");
  ASSERT_TRUE(inset);
  EXPECT_EQ(inset->font, ReportFont::Benchmark);
  EXPECT_EQ(inset->x, 295);
  EXPECT_EQ(inset->y, 38);
  const auto avg = FindItem(items, "8.50%");
  const auto cpd = FindItem(items, "7.25%");
  ASSERT_TRUE(avg && cpd);
  EXPECT_EQ(avg->y, 53);
  EXPECT_EQ(cpd->y, 68);
  EXPECT_EQ(avg->x, cpd->x);
  // The benchmark returns are aligned at 295 + 35 = 330.
  EXPECT_EQ(avg->x, 295 + 5 * 7);  // the wider text at 7 units a character
  // Nothing runs past the page.
  for (const ReportItem& item : items) EXPECT_LT(item.y + 15, ReportImageHeight(ReportScale{}, 0, false)) << item.text;

  // The variable report: "N/A" for the K-Ratio, its own title.
  const PerformancePageData variable = LoadPerformanceData(folder_, REPORT_EQUITY_VARIABLE, 4);
  // The variable report puts "N/A" at the K-Ratio row (757) where the fixed one prints 0.1235.
  const auto varItems = BuildEquityReport(&variable, Context(1));
  EXPECT_TRUE(FindItem(varItems, "Variable Trade Equity - Portfolio Size 5"));
  EXPECT_TRUE(FindItem(varItems, "N/A", 757));
  EXPECT_FALSE(FindItem(varItems, "0.1235"));
}

// Coordinates are scaled from 96 dpi with rounding, (v * dpi + 48) / 96, applied to each term. x:
// 33648 / 96 → 350. y: 8 + 23 + 11 + 39 = 81, where scaling the 53 whole would give 79.
TEST_F(AnalysisReportsTest, ScaledScrolledAndMissingRows) {
  Write();
  const PerformancePageData data = LoadPerformanceData(folder_, REPORT_EQUITY_FIXED, 4);
  ReportContext context = Context(0);
  context.scale = {120, 144};
  const auto scaled = BuildEquityReport(&data, context);
  // x(280) at 120 dpi, u(5) + u(15) + u(7) + u(26) at 144 dpi, each rounded on its own.
  const auto first = FindItem(scaled, "12.35%");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->x, (280 * 120 + 48) / 96);
  EXPECT_EQ(first->y, (5 * 144 + 48) / 96 + (15 * 144 + 48) / 96 + (7 * 144 + 48) / 96 + (26 * 144 + 48) / 96);
  // On screen the report starts the scroll bar's lines higher; printed it starts at the top.
  context = Context(0);
  context.print = false;
  context.scrollLine = 3;
  // Scrolling 3 lines moves every row up by 3 × 15 = 45.
  EXPECT_EQ(FindItem(BuildEquityReport(&data, context), "12.35%")->y, 53 - 45);
  context.print = true;
  EXPECT_EQ(FindItem(BuildEquityReport(&data, context), "12.35%")->y, 53);

  // No block: nothing. A size without rows: zeros, no dates, no inset.
  EXPECT_TRUE(BuildEquityReport(nullptr, Context(0)).empty());
  // Once the folder is removed, the load below finds no rows.
  std::filesystem::remove_all(folder_);
  const PerformancePageData empty = LoadPerformanceData(folder_, REPORT_EQUITY_FIXED, 0);
  EXPECT_FALSE(empty.recordFound);
  const auto items = BuildEquityReport(&empty, Context(0));
  // Size index 0 is titled as portfolio size 1.
  EXPECT_TRUE(FindItem(items, "Fixed Trade Equity - Portfolio Size 1"));
  ASSERT_TRUE(FindItem(items, "Evaluation Period", 774));
  // Without settings, the Evaluation Period row keeps its label but has no right-aligned period.
  for (const ReportItem& item : items) EXPECT_FALSE(item.y == 774 && item.right) << "no period: " << item.text;
  for (const ReportItem& item : items) EXPECT_EQ(item.text.find("Benchmark"), std::string::npos);
}

TEST_F(AnalysisReportsTest, BenchmarkOfSixCharacters) {
  std::strcpy(settings_->BenchmarkSymbol, "ABCDEF");
  Write();
  const PerformancePageData data = LoadPerformanceData(folder_, REPORT_EQUITY_FIXED, 4);
  // With a six-character symbol, the inset text is the symbol followed by nine spaces instead of
  // the "Benchmark: " label.
  EXPECT_TRUE(FindItem(BuildEquityReport(&data, Context(0)), "ABCDEF         "));
}

TEST_F(AnalysisReportsTest, TradesReportTitleAndLastPair) {
  Write();
  // Index -1 loads the trades rows written at portfolio 0, titled "All".
  const PerformancePageData data = LoadPerformanceData(folder_, REPORT_TRADES, -1);
  ASSERT_TRUE(data.recordFound);
  const auto items = BuildTradesReport(&data, Context(2));
  EXPECT_TRUE(FindItem(items, "Trades Report - Portfolio Size All"));
  // Pairs at 27 (left ends 105, right 150), 164, 271, 378 (right ends 456), 470.
  ExpectItems(items, {
      {"Total Profit Percent", 8, 90, false, false},
      {"Winning Trades", 8, 164, false, false},
      {"Winning Periods", 8, 271, false, false},
      {"Best and Worst", 8, 378, false, false},
      {"Standard Deviations", 403, 378, false, false},
      {"Analysis", 8, 470, false, false},
      {"Settings", 403, 470, false, false},
      {"Percent in Market (Exposure)", 8, 496, false, false},
      {"Evaluation Period", 403, 496, false, false},
  });
  // The trades report gets no Monte Carlo row, although a summary row was written.
  EXPECT_FALSE(FindItem(items, "Monte Carlo Average Annual Return"));
  for (const ReportItem& item : items) EXPECT_LT(item.y + 15, ReportImageHeight(ReportScale{}, 2, true)) << item.text;
}

TEST(AnalysisReportTimes, RunTimeInTwelveHours) {
  const std::pair<int32_t, const char*> cases[] = {
      {120509, "12:05:09 PM"}, {93000, "09:30:00 AM"}, {174500, "05:45:00 PM"},
      {1500, "12:15:00 AM"},   {0, "12:00:00 AM"},     {235959, "11:59:59 PM"}, {110000, "11:00:00 AM"},
  };
  // The hour 0 prints as 12 AM, and hour 12 turns to PM. For example, 1500 is 00:15:00 and prints
  // as 12:15:00 AM.
  for (const auto& [time, text] : cases) EXPECT_EQ(FormatRunTime(time), text) << time;
}

}  // namespace
}  // namespace mv
