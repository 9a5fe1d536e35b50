// The Detailed Analysis window's tables without a window: titles and sides, the report kinds,
// tabs, chart views and pages, the view resets of a report change and the size combos.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/AnalysisPages.h"

namespace mv {
namespace {

// The title appends the side name only for sides 0, 1 and 2; side 3 and a negative side both leave
// the bare number. The side cases show that an ordinary setup, negative or positive, follows the
// short-row flag. Setups 1000001, 3000005 and 4000001 give side 2 whatever the flag. Setup 2000001
// follows the flag like an ordinary setup.
TEST(AnalysisPages, TitleAndSideOfAResult) {
  EXPECT_EQ(AnalysisWindowTitle({412, 0}), "Detailed Analysis Listing: 412 Long");
  EXPECT_EQ(AnalysisWindowTitle({412, 1}), "Detailed Analysis Listing: 412 Short");
  EXPECT_EQ(AnalysisWindowTitle({412, 2}), "Detailed Analysis Listing: 412 Multi-System");
  EXPECT_EQ(AnalysisWindowTitle({412, 3}), "Detailed Analysis Listing: 412");
  EXPECT_EQ(AnalysisWindowTitle({412, -1}), "Detailed Analysis Listing: 412");
  struct Case {
    int32_t setup;
    bool shortRow;
    int32_t side;
  };
  for (const Case& c : std::vector<Case>{{7, false, 0},
                                         {7, true, 1},
                                         {-3, true, 1},
                                         {1000001, true, 2},       // Multi-System
                                         {2000001, true, 1},       // a OneClick setup's own row
                                         {3000005, false, 2},      // dynamic system
                                         {4000001, true, 2}}) {    // OneClick archive
    // The setup and the flag are streamed so a failing case names itself.
    EXPECT_EQ(AnalysisSideOf(c.setup, c.shortRow), c.side) << c.setup << " " << c.shortRow;
  }
}

// The kinds are listed in number order, so a kind can be used directly as an index into the list.
TEST(AnalysisPages, ReportKindsAndTabsInTheirOrder) {
  const auto& kinds = AnalysisReportKinds();
  ASSERT_EQ(kinds.size(), 4u);
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(kinds[i].kind, static_cast<int32_t>(i));
  EXPECT_STREQ(kinds[0].text, "Fixed Trade Equity");
  EXPECT_STREQ(kinds[1].text, "Variable Trade Equity");
  EXPECT_STREQ(kinds[2].text, "Trades Report");
  EXPECT_STREQ(kinds[3].text, "Settings");
  EXPECT_STREQ(kinds[1].description,
               "Variable Trade Equity: Trade Amounts are determined as a percentage of equity.  Money management and "
               "margins are included.");
  // Both equity kinds, Fixed (0) and Variable (1), share this seven-tab list.
  const std::vector<std::string> equity = {"Charts", "Performance", "Summary", "Detail", "Trades", "Monte Carlo",
                                           "Review"};
  EXPECT_EQ(AnalysisTabs(0), equity);
  EXPECT_EQ(AnalysisTabs(1), equity);
  EXPECT_EQ(AnalysisTabs(2), (std::vector<std::string>{"Charts", "Performance", "Summary", "Summary By Year",
                                                       "Summary By Month", "Detail", "Trades"}));
  // The Settings kind has a single tab.
  EXPECT_EQ(AnalysisTabs(3), std::vector<std::string>{"Run Settings"});
  // A kind past the list gives an empty tab list rather than failing.
  EXPECT_TRUE(AnalysisTabs(4).empty());
}

// Each list is in display order, and chartKind is a value carried by the entry, not its position.
// For example, EquityChartViews()[9] carries kind 29. Kinds 3, 4, 5, 24 to 30 appear in both the
// equity and the trades lists.
TEST(AnalysisPages, ChartViewListsCarryTheirKinds) {
  std::vector<int32_t> equity, trades, monteCarlo;
  for (const auto& v : EquityChartViews()) equity.push_back(v.chartKind);
  for (const auto& v : TradesChartViews()) trades.push_back(v.chartKind);
  for (const auto& v : MonteCarloViews()) monteCarlo.push_back(v.chartKind);
  EXPECT_EQ(equity, (std::vector<int32_t>{1, 2, 6, 16, 17, 3, 4, 5, 30, 29, 12, 24, 25, 26, 27, 28, 31, 32, 13, 14,
                                          21, 22, 18, 19}));
  EXPECT_EQ(trades, (std::vector<int32_t>{7, 3, 4, 5, 30, 29, 24, 25, 26, 27, 28, 15, 23, 20}));
  EXPECT_EQ(monteCarlo, (std::vector<int32_t>{8, 10, 11, 9}));
  // Index 9 here is the entry whose chartKind is 29.
  EXPECT_STREQ(EquityChartViews()[9].text, "Trade Returns - All Versus Portfolio");
  EXPECT_STREQ(TradesChartViews()[0].text, "Accrued Returns");
  EXPECT_STREQ(MonteCarloViews()[3].text, "Monte Carlo Percent Profitable");
}

// The page table: surfaces, selectors, buttons, the code given to the fillers.
TEST(AnalysisPages, PageTableByKindAndTab) {
  // Each case gives the expected surface and the view selector, left and right size combos,
  // adjusted check, views and export enable flags, the code handed to the fillers, and the lesson
  // step.
  struct Case {
    int32_t kind, tab;
    PageSurface surface;
    bool view, left, right, check, views, exportOn;
    int32_t code, step;
  };
  // Only the equity kinds carry lesson steps, from 7 on Summary to 12 on Review. Every Trades
  // Report page and the Settings page has step 0. The Charts and Review pages have no filler code
  // (-1). Performance differs by equity kind (16 or 17), and Trades and Monte Carlo differ
  // likewise (19 or 20, 29 or 30).
  const std::vector<Case> cases = {
      {0, 0, PageSurface::Chart, true, false, true, false, false, false, -1, 7},
      {0, 1, PageSurface::Report, false, true, false, false, false, false, 16, 0},
      {1, 1, PageSurface::Report, false, true, false, false, false, false, 17, 0},
      {0, 2, PageSurface::List, true, false, false, false, true, true, 16, 8},
      {1, 3, PageSurface::List, false, true, false, false, false, true, 15, 9},
      {0, 4, PageSurface::List, false, true, false, true, false, true, 19, 10},
      {1, 4, PageSurface::List, false, true, false, true, false, true, 20, 10},
      {0, 5, PageSurface::ChartAndList, true, false, true, false, false, true, 29, 11},
      {1, 5, PageSurface::ChartAndList, true, false, true, false, false, true, 30, 11},
      {0, 6, PageSurface::Review, false, true, false, false, false, false, -1, 12},
      {2, 0, PageSurface::Chart, true, false, true, false, false, false, -1, 0},
      {2, 1, PageSurface::Report, false, true, false, false, false, false, 10, 0},
      {2, 2, PageSurface::List, true, false, false, false, true, true, 10, 0},
      {2, 3, PageSurface::List, true, false, true, false, true, true, 11, 0},
      {2, 4, PageSurface::List, true, false, true, false, true, true, 12, 0},
      {2, 5, PageSurface::List, false, true, false, false, false, true, 13, 0},
      {2, 6, PageSurface::List, false, true, false, true, false, true, 0, 0},
      {3, 0, PageSurface::List, false, false, false, false, false, true, 18, 0},
  };
  for (const Case& c : cases) {
    const AnalysisPage page = AnalysisPageOf(c.kind, c.tab);
    // The trace tags every failure below with kind/tab, since the loop itself has no other label.
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.tab));
    EXPECT_TRUE(page.defined);
    EXPECT_EQ(page.surface, c.surface);
    EXPECT_EQ(page.viewSelector, c.view);
    EXPECT_EQ(page.leftSizes, c.left);
    EXPECT_EQ(page.rightSizes, c.right);
    EXPECT_EQ(page.adjustedCheck, c.check);
    EXPECT_EQ(page.viewsEnabled, c.views);
    EXPECT_EQ(page.exportEnabled, c.exportOn);
    EXPECT_EQ(page.code, c.code);
    EXPECT_EQ(page.lessonStep, c.step);
  }
  EXPECT_STREQ(AnalysisPageOf(0, 4).description,
               "Trades: Display sortable trades selected by the portfolio along with gross returns and holding "
               "periods.");
  // The Trades Report's seventh tab shares its description with the Variable report's Trades tab.
  EXPECT_STREQ(AnalysisPageOf(2, 6).description, AnalysisPageOf(1, 4).description);
  EXPECT_STREQ(AnalysisPageOf(2, 5).description,
               "Detail: Display trades selected by the portfolio along with their gross and net returns.");
  // A Settings page leaves the chart view content as it is, while the trades Charts page switches
  // it to the trades charts.
  EXPECT_EQ(AnalysisPageOf(3, 0).view, ViewContent::Unchanged);
  EXPECT_EQ(AnalysisPageOf(2, 0).view, ViewContent::TradesCharts);
  // A Settings report on another tab, or a tab past the end, shows nothing.
  EXPECT_FALSE(AnalysisPageOf(3, 1).defined);
  // Tab 7 is one past the seven equity tabs, and kind 4 is one past the four kinds.
  EXPECT_FALSE(AnalysisPageOf(0, 7).defined);
  EXPECT_FALSE(AnalysisPageOf(4, 0).defined);
}

// The analysis lesson's gate: the answer to a report change and to a tab change at each step.
TEST(AnalysisPages, TheLessonHoldsTheReportAndTakesThePagesInOrder) {
  // back is the report kind to restore when the change is refused.
  struct ReportCase {
    int32_t step;
    bool armed;
    int32_t kind;
    LessonAnswer answer;
    int back;
  };
  // At step 6, an unarmed gate proceeds with any kind; armed, it allows only kind 0 and sends
  // anything else back to 3. From step 9, any change is refused. At step 12, any change ends the
  // lesson, armed or not.
  for (const ReportCase& c : std::vector<ReportCase>{
           {6, false, 1, LessonAnswer::Proceed, 0},     // the window's own first report
           {6, true, 0, LessonAnswer::Proceed, 0},      // Fixed Trade Equity asked for
           {6, true, 2, LessonAnswer::Refuse, 3},       // back to Settings
           {9, true, 1, LessonAnswer::Refuse, 0},       // the pages stay on Fixed Trade Equity
           {12, true, 1, LessonAnswer::EndLesson, 0},   // the last step: any change ends it
           {12, false, 3, LessonAnswer::EndLesson, 0}}) {
    const LessonChange change = AnalysisLessonReportChange(c.step, c.armed, c.kind);
    EXPECT_EQ(change.answer, c.answer) << c.step << " " << c.kind;
    // back is compared only on a refusal.
    if (c.answer == LessonAnswer::Refuse) EXPECT_EQ(change.back, c.back) << c.step;
  }
  // arm says whether the gate should become armed after this change.
  struct TabCase {
    int32_t step;
    bool armed;
    int from, to;
    LessonAnswer answer;
    bool arm;
  };
  // At step 7 the moves 0→1, 0→2 and 1→2 proceed, while 0→3 is refused once armed. The same move
  // unarmed proceeds and asks to arm. At step 12, moving to Monte Carlo (5) proceeds and moving to
  // Summary (2) ends the lesson.
  for (const TabCase& c : std::vector<TabCase>{
           {7, true, 0, 2, LessonAnswer::Proceed, false},    // Summary after the Charts
           {7, true, 0, 1, LessonAnswer::Proceed, false},    // Performance on the way
           {7, true, 1, 2, LessonAnswer::Proceed, false},
           {7, true, 0, 3, LessonAnswer::Refuse, false},     // back to the Charts
           {7, false, 0, 3, LessonAnswer::Proceed, true},    // not yet armed: arms and goes on
           {8, true, 2, 3, LessonAnswer::Proceed, false},
           {8, true, 2, 4, LessonAnswer::Refuse, false},
           {11, true, 5, 6, LessonAnswer::Proceed, false},   // Review, the last page
           {11, true, 5, 0, LessonAnswer::Refuse, false},
           {12, true, 6, 5, LessonAnswer::Proceed, false},   // Monte Carlo stays in the lesson
           {12, true, 6, 2, LessonAnswer::EndLesson, false},
           {6, true, 0, 3, LessonAnswer::Proceed, false}}) {  // the opening step holds no tab
    const LessonChange change = AnalysisLessonTabChange(c.step, c.armed, c.from, c.to);
    EXPECT_EQ(change.answer, c.answer) << c.step << " " << c.from << "->" << c.to;
    EXPECT_EQ(change.arm, c.arm) << c.step << " " << c.to;
    // On a refusal the gate sends the tab back to where it came from.
    if (c.answer == LessonAnswer::Refuse) EXPECT_EQ(change.back, c.from) << c.step << " " << c.to;
  }
}

// Views reset only when crossing between an equity kind (0 or 1) and the Trades Report (2). A move
// within the equity kinds, to or from Settings (3), or to the same kind keeps them.
TEST(AnalysisPages, ReportChangesBetweenEquityAndTradesResetTheViews) {
  struct Case {
    int32_t from, to;
    bool reset;
  };
  for (const Case& c : std::vector<Case>{{0, 2, true}, {1, 2, true}, {2, 0, true}, {2, 1, true}, {0, 1, false},
                                         {1, 0, false}, {0, 3, false}, {3, 2, false}, {2, 3, false}, {2, 2, false}}) {
    EXPECT_EQ(ReportChangeResetsViews(c.from, c.to), c.reset) << c.from << "->" << c.to;
  }
  // A stored index of 20 stays on the equity charts and falls back to 0 on the Trades Report's.
  bool reset = true;
  EXPECT_EQ(ChartViewIndexFor(0, 20, &reset), 20);
  EXPECT_FALSE(reset);
  EXPECT_EQ(ChartViewIndexFor(2, 20, &reset), 0);
  EXPECT_TRUE(reset);
  // 23 is the last equity index, and 24 falls outside it.
  EXPECT_EQ(ChartViewIndexFor(1, 23, &reset), 23);
  EXPECT_EQ(ChartViewIndexFor(1, 24, &reset), 0);
  // 13 is the last trades index, and a negative index also falls back to 0.
  EXPECT_EQ(ChartViewIndexFor(2, 13, &reset), 13);
  EXPECT_EQ(ChartViewIndexFor(2, -1, &reset), 0);
}

// Flags are brought to 22 characters: a short string is padded with the default's tail, and a long
// one is cut. For example, "10001" plus default positions 5 to 21 gives "10001" + fifteen 1s +
// "01". CountSizes counts the 1s only in the first 21 positions. For that example, the count is 2
// + 15 = 17, and the final flag is not counted.
TEST(AnalysisPages, SizeFlagsAreMadeWholeAndCounted) {
  struct Case {
    std::string stored, flags;
    int32_t count;
  };
  // The empty string gives the default flags, whose first twenty sizes are on, which makes the
  // count 20.
  for (const Case& c : std::vector<Case>{
           {"", "1111111111111111111101", 20},
           {"10001", "1000111111111111111101", 17},
           {"11111111111111111111", "1111111111111111111101", 20},
           {"1000100000000000000011", "1000100000000000000011", 3},
           {"0000000000000000000000", "0000000000000000000000", 0},
           {"1000100000000000000001XYZ", "1000100000000000000001", 2},
       }) {
    const std::string flags = NormalizeSizeFlags(c.stored);
    EXPECT_EQ(flags, c.flags) << c.stored;
    EXPECT_EQ(CountSizes(flags), c.count) << c.stored;
  }
}

// Flag 0 gives "1", flag 4 gives "5" and flag 20 gives the custom size 30. The final flag adds
// "[All]" only when the kind is the Trades Report (2).
TEST(AnalysisPages, SizeCombosOfferAllOnlyOnTheTradesReport) {
  AnalysisSizes sizes;
  sizes.flags = "1000100000000000000011";
  sizes.customSize = 30;
  EXPECT_EQ(PortfolioSizeEntries(sizes, 0), (std::vector<std::string>{"1", "5", "30"}));
  EXPECT_EQ(PortfolioSizeEntries(sizes, 3), (std::vector<std::string>{"1", "5", "30"}));
  EXPECT_EQ(PortfolioSizeEntries(sizes, 2), (std::vector<std::string>{"1", "5", "30", "[All]"}));
  sizes.flags = "1000100000000000000000";
  EXPECT_EQ(PortfolioSizeEntries(sizes, 2), (std::vector<std::string>{"1", "5"}));
  // "[All]" maps to 0, a number maps to its value and an empty entry maps to -1.
  EXPECT_EQ(PortfolioSizeOfEntry("[All]"), 0);
  EXPECT_EQ(PortfolioSizeOfEntry("30"), 30);
  EXPECT_EQ(PortfolioSizeOfEntry(""), -1);
}

}  // namespace
}  // namespace mv
