// The equity, underwater and periodic profit charts drawn on the recording surface: on an
// analysis the program wrote, every series against the same detail file computed with pandas
// and numpy from the charts' rules; on small folders written by hand, the edge cases of the day
// loop, the benchmark, the drawdowns, the leading points, the new highs and the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ChartsFixture.h"
#include "core/FixedText.h"
#include "core/MessageBox.h"
#include "core/Numbers.h"
#include "prices/PriceFile.h"
#include "shell/Startup.h"
#include "viewer/AnalysisCharts.h"
#include "viewer/EquityCharts.h"

namespace mv {
namespace {

using test::ChartRun;
using test::DetailLine;
using test::DrawnSeries;
using test::SlotValueColour;

// One series a chart is expected to draw: the series type the surface was given, the index k of
// the slot's value colour (checked through SlotValueColour), the weight, prop2, and the name of
// the matching equity_chart_reference.py series, or "" when only its days are checked.
struct ExpectedSeries {
  const char* name;
  int type, colourIndex, weight, prop2;
  const char* reference;  // the reference series, "" for none
};

// Checks one drawn series' settings and that it sits in panel 0. A failed ASSERT only leaves this
// helper, so the caller tests drawn.count again before reading the series.
void ExpectSeries(const std::map<std::string, DrawnSeries>& drawn, int32_t slot, const ExpectedSeries& e,
                  const std::string& where) {
  ASSERT_TRUE(drawn.count(e.name)) << where << " " << e.name;
  const DrawnSeries& s = drawn.at(e.name);
  EXPECT_EQ(s.type, e.type) << where << " " << e.name;
  // InstallDistinctSlots gives every slot its own colours, so a match proves both the slot and the
  // value colour. For example, slot 2 with value colour 3 must give 0x0203.
  EXPECT_EQ(s.colour, SlotValueColour(slot, e.colourIndex)) << where << " " << e.name;
  EXPECT_EQ(s.weight, e.weight) << where << " " << e.name;
  EXPECT_EQ(s.prop2, e.prop2) << where << " " << e.name;
  EXPECT_EQ(s.panel, 0) << where << " " << e.name;
}

// Each test gets a freshly written analysis and distinct slot colours. SetUp reads back the
// settings row's first and last day and the size-5 fixed report's starting equity, so the
// reference script works over the same bounds and start as the charts.
class WrittenAnalysisCharts : public ::testing::Test {
 protected:
  void SetUp() override {
    analysis_.SetUp();
    test::InstallDistinctSlots();
    // Set to 0 for every test here and back to 1 in TearDown.
    NewChartsMethod = 0;
    TableHandle handle;
    ASSERT_EQ(SetTableDirectory(&handle, analysis_.folder), 0);
    std::string text, error;
    ASSERT_EQ(ReadReportRow(&handle, {REPORT_RUN_SETTINGS, 0, 0, 0}, text, &error), 0) << error;
    auto settings = std::make_unique<RunSettingsRecord>();
    ASSERT_EQ(ParseSettingsRow(text, *settings), 0);
    first_ = DayNumberToDateInt(settings->FirstDay);
    last_ = DayNumberToDateInt(settings->LastDay);
    // Size 5 matches the eqf5.csv detail file and the portfolio size 5 the charts are built with
    // below.
    ASSERT_EQ(ReadReportRow(&handle, {REPORT_EQUITY_FIXED, 0, 0, 5}, text, &error), 0) << error;
    auto report = std::make_unique<ReportRecord>();
    ASSERT_EQ(ParseReportRecordRow(text, *report), 0);
    start_ = report->InitEquity;
    // A zero start would make the benchmark's ratio check below meaningless, since it divides by
    // start_.
    ASSERT_GT(start_, 0);
  }
  void TearDown() override {
    NewChartsMethod = 1;
    analysis_.TearDown();
  }

  test::WrittenAnalysis analysis_;
  DateInt first_ = 0, last_ = 0;
  double start_ = 0;
};

// Each equity kind is built from the fixed report at size 5 and checked for its slot, the order of
// its series, their settings, one point per calendar day, and values that agree with the reference
// computed from eqf5.csv.
TEST_F(WrittenAnalysisCharts, EquityKindsFollowTheDetailFileDayByDay) {
  const std::string file = analysis_.folder + "eqf5.csv";
  const auto reference = test::ReferenceSeries({file}, first_, last_, start_).at(file);
  // The reference's calendar days from the first to the last day; more than 1000 shows the script
  // produced a real series.
  const std::vector<DateInt> days = test::Dates(reference.at("DAYS"));
  ASSERT_GT(days.size(), 1000u);
  // The benchmark S2: the generated walk, whose first bar is the analysis's first day.
  const std::vector<Prices> walk = test::RandomWalk(2, test::WrittenAnalysis::kBars, test::WrittenAnalysis::kFirstDate);

  // benchmarkColour is used only as a flag here; where it is nonzero it equals the colour index of
  // the S2 entry in the series list.
  struct Case {
    int32_t kind, slot;
    std::vector<ExpectedSeries> series;  // in the order added
    int benchmarkColour;                 // 0: no benchmark line
  };
  // The slot is not the kind: kind 17 uses slot 11. Kind 16 draws unrealized equity and cash as
  // type 503 with weight 2, and only kinds 1, 2 and 6 add the benchmark S2 and the starting equity
  // line.
  const std::vector<Case> cases = {
      {1, 0, {{"UNREALIZED EQUITY", 502, 1, 1, 2, "UNREALIZED"}, {"S2", 502, 2, 1, 2, ""}, {"STARTING EQUITY", 502, 4, 1, 2, ""}}, 2},
      {2, 1, {{"REALIZED EQUITY", 502, 2, 1, 2, "REALIZED"}, {"S2", 502, 1, 1, 2, ""}, {"STARTING EQUITY", 502, 4, 1, 2, ""}}, 1},
      {6, 2,
       {{"REALIZED EQUITY", 502, 1, 1, 2, "REALIZED"},
        {"UNREALIZED EQUITY", 502, 2, 1, 2, "UNREALIZED"},
        {"S2", 502, 3, 1, 2, ""},
        {"STARTING EQUITY", 502, 4, 1, 2, ""}},
       3},
      {16, 3, {{"UNREALIZED EQUITY", 503, 1, 2, 2, "UNREALIZED"}, {"CASH", 503, 2, 2, 2, "CASH"}}, 0},
      {3, 4, {{"POSITION COUNT", 503, 1, 4, 1, "POSITIONS"}}, 0},
      {17, 11, {{"DRAWDOWNS", 503, 1, 2, 1, "DRAWDOWNS"}}, 0},
  };
  for (const Case& c : cases) {
    const std::string where = "kind " + std::to_string(c.kind);
    ChartRun run;
    // Report kind 0 is the fixed report whose file is eqf5.csv, the file the reference was
    // computed from.
    run.Build(analysis_.folder, 0, c.kind, 5);
    EXPECT_EQ(run.state.settingsSlot, c.slot) << where;
    std::vector<std::string> order;
    const auto drawn = test::DrawnSeriesOf(run.surface, &order);
    std::vector<std::string> names;
    for (const ExpectedSeries& e : c.series) names.push_back(e.name);
    // Order matters, not just presence: the series must be added in the listed order.
    EXPECT_EQ(order, names) << where;
    for (const ExpectedSeries& e : c.series) {
      ExpectSeries(drawn, c.slot, e, where);
      if (!drawn.count(e.name)) continue;
      const DrawnSeries& s = drawn.at(e.name);
      // One point per calendar day, weekends included.
      EXPECT_EQ(test::DatesOf(s), days) << where << " " << e.name;
      // S2 and STARTING EQUITY have no reference series; they are checked apart below.
      if (std::string(e.reference).empty()) continue;
      const std::vector<double> expected = test::Numbers(reference.at(e.reference));
      ASSERT_EQ(s.values.size(), expected.size()) << where;
      for (size_t i = 0; i < expected.size(); ++i) {
        // The tolerance is relative, and absolute below 1. For an expected 150000 it allows
        // 1.5e-4.
        ASSERT_NEAR(s.values[i], expected[i], 1e-9 * std::max(1.0, std::fabs(expected[i])))
            << where << " " << e.name << " day " << days[i];
      }
    }
    // The starting equity line is flat: every day draws exactly start_.
    if (drawn.count("STARTING EQUITY")) {
      for (double v : drawn.at("STARTING EQUITY").values) ASSERT_EQ(v, start_) << where;
    }
    if (c.benchmarkColour != 0 && drawn.count("S2")) {
      // Empty until the first day with a bar of that date, where it stands at the starting
      // equity; afterwards it moves with the last close on or before each day.
      const std::vector<double>& bench = drawn.at("S2").values;
      // bar follows the generated walk forward through the calendar days. base stays 0 until a day
      // that has a bar of its own date, and then holds that bar's close.
      size_t bar = 0;
      double base = 0;
      for (size_t i = 0; i < days.size(); ++i) {
        while (bar + 1 < walk.size() && walk[bar + 1].date <= days[i]) ++bar;
        if (base == 0 && walk[bar].date == days[i]) base = walk[bar].close;
        if (base == 0) {
          ASSERT_EQ(bench[i], kChartNoValue) << where << " day " << days[i];
        } else {
          // The line moves as a ratio of the starting equity. For example, with base 50 and a
          // close of 55, the point must be 1.1 × start_.
          ASSERT_NEAR(bench[i] / start_, walk[bar].close / base, 1e-5) << where << " day " << days[i];
        }
      }
      // A base above 0 proves the benchmark line started at all.
      EXPECT_GT(base, 0) << where;
    }
  }
  // The position count comes back to what the trades leave open, never above the portfolio size.
  ChartRun count;
  count.Build(analysis_.folder, 0, 3, 5);
  const auto positions = test::DrawnSeriesOf(count.surface).at("POSITION COUNT").values;
  EXPECT_LE(*std::max_element(positions.begin(), positions.end()), 5);
  EXPECT_GE(*std::min_element(positions.begin(), positions.end()), 0);
  // A maximum above 1 shows that more than one position was open at once, so size 5 was really
  // used.
  EXPECT_GT(*std::max_element(positions.begin(), positions.end()), 1);
}

TEST_F(WrittenAnalysisCharts, UnderwaterAndPeriodicProfitsFollowTheMonthsQuartersAndYears) {
  // Both reports start from the fixed report's starting equity.
  const std::vector<std::string> files = {analysis_.folder + "eqf5.csv", analysis_.folder + "eqv5.csv"};
  const auto references = test::ReferenceSeries(files, first_, last_, start_);
  // Report 0 reads eqf5.csv and report 1 reads eqv5.csv, matching files[report].
  for (int32_t report : {0, 1}) {
    const auto& reference = references.at(files[static_cast<size_t>(report)]);

    ChartRun underwater;
    // Built at 120 dpi so the panel height is scaled. The 30 units at 96 dpi become (30·120+48)/96
    // = 3648/96 = 38, which is 37.5 rounded to nearest.
    underwater.Build(analysis_.folder, report, kChartUnderwater, 5, 120);
    EXPECT_EQ(underwater.state.settingsSlot, 10);
    std::vector<std::string> order;
    const auto drawn = test::DrawnSeriesOf(underwater.surface, &order);
    // New highs go to panel 0 and the underwater line to panel 1, as checked next.
    EXPECT_EQ(order, (std::vector<std::string>{"NEW HIGHS", "UNDERWATER EQUITY"}));
    const DrawnSeries& highs = drawn.at("NEW HIGHS");
    const DrawnSeries& water = drawn.at("UNDERWATER EQUITY");
    EXPECT_EQ(highs.panel, 0);
    EXPECT_EQ(water.panel, 1);
    EXPECT_EQ(highs.type, 503);
    EXPECT_EQ(highs.weight, 4);
    EXPECT_EQ(highs.prop2, 0);
    EXPECT_EQ(highs.colour, SlotValueColour(10, 1));
    EXPECT_EQ(water.type, 502);
    EXPECT_EQ(water.weight, 2);
    EXPECT_EQ(water.prop2, 2);
    EXPECT_EQ(water.colour, SlotValueColour(10, 2));
    const std::vector<double> expected = test::Numbers(reference.at("UNDERWATER"));
    EXPECT_EQ(test::DatesOf(water), test::Dates(reference.at("UNDERWATER_DATES")));
    EXPECT_EQ(test::DatesOf(highs), test::DatesOf(water));
    ASSERT_EQ(water.values.size(), expected.size());
    ASSERT_GT(expected.size(), 30u);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(water.values[i], expected[i], 1e-9) << "month " << i;
    // New highs are 0 or 1 flags, so they are compared exactly.
    EXPECT_EQ(highs.values, test::Numbers(reference.at("NEW_HIGHS")));
    EXPECT_TRUE(std::find(underwater.surface.calls.begin(), underwater.surface.calls.end(),
                          "setPanelHeight(0, " + std::to_string((30 * 120 + 48) / 96) + ")") !=
                underwater.surface.calls.end());

    // A realized kind and its unrealized kind share the slot and the series name, and differ only
    // in the reference they follow.
    struct Periodic {
      int32_t kind, slot;
      const char* series;
      const char* reference;
    };
    for (const Periodic& p : std::vector<Periodic>{{13, 8, "MONTHLY PROFIT", "M_REALIZED"},
                                                   {14, 8, "MONTHLY PROFIT", "M_UNREALIZED"},
                                                   {21, 13, "QUARTERLY PROFIT", "Q_REALIZED"},
                                                   {22, 13, "QUARTERLY PROFIT", "Q_UNREALIZED"},
                                                   {18, 12, "ANNUAL PROFIT", "A_REALIZED"},
                                                   {19, 12, "ANNUAL PROFIT", "A_UNREALIZED"}}) {
      const std::string where = "report " + std::to_string(report) + " kind " + std::to_string(p.kind);
      ChartRun run;
      run.Build(analysis_.folder, report, p.kind, 5);
      EXPECT_EQ(run.state.settingsSlot, p.slot) << where;
      std::vector<std::string> names;
      const auto bars = test::DrawnSeriesOf(run.surface, &names);
      EXPECT_EQ(names, (std::vector<std::string>{p.series, "ZERO"})) << where;
      const DrawnSeries& profit = bars.at(p.series);
      EXPECT_EQ(profit.type, 503) << where;
      EXPECT_EQ(profit.weight, 2) << where;
      EXPECT_EQ(profit.prop2, 2) << where;
      EXPECT_EQ(profit.colour, SlotValueColour(p.slot, 1)) << where;
      const std::vector<double> values = test::Numbers(reference.at(p.reference));
      const std::vector<DateInt> dates = test::Dates(reference.at(std::string(p.reference) + "_DATES"));
      // One more point than the reference: the leading zero point.
      ASSERT_EQ(profit.values.size(), values.size() + 1) << where;
      // The leading zero point lies before the first period.
      EXPECT_EQ(profit.values.front(), 0) << where;
      EXPECT_LT(profit.days.front(), DateIntToDayNumber(dates.front())) << where;
      const std::vector<DateInt> drawnDates = test::DatesOf(profit);
      // After the leading point, each point falls on the reference's date for its period.
      EXPECT_EQ(std::vector<DateInt>(drawnDates.begin() + 1, drawnDates.end()), dates) << where;
      for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_NEAR(profit.values[i + 1], values[i], 1e-9 * std::max(1.0, std::fabs(values[i]))) << where << " " << i;
        // Bars coloured by sign, the periods from record 2.
        ASSERT_TRUE(profit.barColours.count(static_cast<int>(i) + 2)) << where;
        // Value colour 1 for a profit at or above 0 and 2 for a loss, so a period of exactly 0
        // takes the profit colour.
        EXPECT_EQ(profit.barColours.at(static_cast<int>(i) + 2), SlotValueColour(p.slot, values[i] >= 0 ? 1 : 2))
            << where << " " << i;
      }
      // The leading point, record 1, gets no bar colour.
      EXPECT_FALSE(profit.barColours.count(1)) << where;
      // The ZERO line shares the profit's days, uses value colour 4 as type 502 with weight 1, and
      // is 0 everywhere.
      const DrawnSeries& zero = bars.at("ZERO");
      EXPECT_EQ(zero.days, profit.days) << where;
      EXPECT_EQ(zero.colour, SlotValueColour(p.slot, 4)) << where;
      EXPECT_EQ(zero.type, 502) << where;
      EXPECT_EQ(zero.weight, 1) << where;
      for (double v : zero.values) EXPECT_EQ(v, 0) << where;
    }
  }
}

// ---- Small folders written by hand ----

class HandWrittenCharts : public ::testing::Test {
 protected:
  // Unlike the written analysis, these folders hold only size 1, so Draw builds report 0 at size
  // 1. The table engine is started here because no run starts it.
  void SetUp() override {
    test::InstallDistinctSlots();
    NewChartsMethod = 0;
    StartTableEngine();
    folder_ = dir_.str() + "DA_Long/7/";
  }
  void TearDown() override { NewChartsMethod = 1; }

  std::map<std::string, DrawnSeries> Draw(int32_t kind, ChartRun& run) {
    run.Build(folder_, 0, kind, 1);
    return test::DrawnSeriesOf(run.surface);
  }

  test::TempDir dir_;
  std::string folder_;
};

// Trace for unrealized equity: 1 March has no line and draws the starting 1000, while cash draws
// 0. 2 March has two lines and draws the day's last, 1020, with cash 800. 3 March repeats 1020.
// Position count is 2 after the buy and the short, 1 after the sell and 0 after the cover.
TEST_F(HandWrittenCharts, DaysWithoutLinesRepeatTheDayBeforeAndTheFirstDayStartsFromTheStartingEquity) {
  // 1 to 6 March 2020; lines on the 2nd (two), the 4th and the 5th.
  test::WriteAnalysisFolder(folder_, 20200301, 20200306, 1000,
                            {{20200302, "Buy 10 shares AA @ 10 (10)", 900, 1000, 1010},
                             {20200302, "Sell Short 5 shares BB @ 20 (20)", 800, 1000, 1020},
                             {20200304, "Sell 10 shares AA @ 12 (12)", 920, 1020, 1015},
                             {20200305, "Buy Cover 5 shares BB @ 19 (19)", 1025, 1025, 1025}});
  struct Case {
    int32_t kind;
    const char* series;
    std::vector<double> values;
  };
  for (const Case& c : std::vector<Case>{
           {1, "UNREALIZED EQUITY", {1000, 1020, 1020, 1015, 1025, 1025}},
           {2, "REALIZED EQUITY", {1000, 1000, 1000, 1020, 1025, 1025}},
           {16, "CASH", {0, 800, 800, 920, 1025, 1025}},
           {16, "UNREALIZED EQUITY", {1000, 1020, 1020, 1015, 1025, 1025}},
           // A count that comes back to 0 draws bars of height 0.
           {3, "POSITION COUNT", {0, 2, 2, 1, 0, 0}},
       }) {
    ChartRun run;
    const auto drawn = Draw(c.kind, run);
    ASSERT_TRUE(drawn.count(c.series)) << c.kind;
    EXPECT_EQ(drawn.at(c.series).values, c.values) << c.kind << " " << c.series;
    EXPECT_EQ(test::DatesOf(drawn.at(c.series)),
              (std::vector<DateInt>{20200301, 20200302, 20200303, 20200304, 20200305, 20200306}));
  }
}

// The drawdown is the percent below the highest equity so far, counting every line of a day. Day 2
// is 800 against 1000, giving -20. Day 3 peaks at 1200 and ends at 900, giving -25. Day 4 sets the
// new peak 1300, giving 0, and day 5 repeats it.
TEST_F(HandWrittenCharts, DrawdownsRunFromAPeakOfZeroAndANewPeakDrawsZero) {
  test::WriteAnalysisFolder(folder_, 20200301, 20200305, 1000,
                            {{20200301, "B", 0, 1000, 1000},
                             {20200302, "B", 0, 1000, 800},
                             // Within the day a new peak, and the day's last line below it.
                             {20200303, "B", 0, 1000, 1200},
                             {20200303, "B", 0, 1000, 900},
                             // A recovery to a new peak after the decline.
                             {20200304, "B", 0, 1000, 1300}});
  ChartRun run;
  const auto drawn = Draw(kChartEquityDrawdowns, run);
  const std::vector<double> expected = {0, -20, -25, 0, 0};
  ASSERT_EQ(drawn.at("DRAWDOWNS").values.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(drawn.at("DRAWDOWNS").values[i], expected[i], 1e-12) << i;

  // Equity never above 0: the peak stays 0 and every day draws 0, never an infinity.
  test::WriteAnalysisFolder(dir_.str() + "negative/", 20200301, 20200303, 0,
                            {{20200301, "B", 0, 0, -50}, {20200302, "B", 0, 0, -80}});
  ChartRun negative;
  negative.Build(dir_.str() + "negative/", 0, kChartEquityDrawdowns, 1);
  const auto negativeDrawn = test::DrawnSeriesOf(negative.surface);
  for (double v : negativeDrawn.at("DRAWDOWNS").values) EXPECT_EQ(v, 0);
}

// Trace: closes of 20, 25 and 30 on the 3rd, 5th and 8th. Days 1 and 2 are empty. The 3rd sets the
// base to 20 and draws 1000, the 4th repeats it, the 5th draws 25/20·1000 = 1250, and the 8th
// draws 1500.
TEST_F(HandWrittenCharts, BenchmarkIsEmptyUntilItsFirstBarOnAPlottedDayAndFollowsTheLastCloseAfter) {
  test::ScopedDatabases databases;
  test::Create(SecuritiesDb, TABLE_SYM);
  const std::string savedPrices = PricesPath;
  PricesPath = databases.str() + "prices/";
  // Bars on the 3rd, 5th and 8th of March; the analysis runs from the 1st to the 10th.
  std::vector<Prices> bars(3);
  const double closes[] = {20, 25, 30};
  const DateInt barDates[] = {20200303, 20200305, 20200308};
  for (size_t i = 0; i < 3; ++i) {
    bars[i].date = barDates[i];
    bars[i].open = bars[i].high = bars[i].low = bars[i].close = closes[i];
    bars[i].volume = 100;
  }
  // Ident 9 ties the price file to the security record written below.
  ASSERT_EQ(WritePriceFile(nullptr, 9, "BENCH", bars.data(), 3, 0), 0);
  SecurityRecord security{};
  security.ident = 9;
  test::Text(security.symbol, "BENCH");
  security.category = 1;
  test::Put(SecuritiesDb, security);

  // The settings row names the benchmark "bench" while table sym holds "BENCH". The line is still
  // found, and it carries the name as the settings row wrote it.
  test::WriteAnalysisFolder(folder_, 20200301, 20200310, 1000, {{20200302, "B", 0, 1000, 1000}}, "bench");
  ChartRun run;
  const auto drawn = Draw(kChartUnrealizedEquity, run);
  ASSERT_TRUE(drawn.count("bench"));
  const std::vector<double> expected = {kChartNoValue, kChartNoValue, 1000, 1000, 1250, 1250, 1250, 1500, 1500, 1500};
  EXPECT_EQ(drawn.at("bench").values, expected);

  // A symbol that is not in table sym draws no line and says nothing.
  test::WriteAnalysisFolder(dir_.str() + "unknown/", 20200301, 20200310, 1000, {{20200302, "B", 0, 1000, 1000}}, "NOPE");
  int boxes = 0;
  // Counts every message box and answers IDOK, so a silent failure can be told apart from one that
  // speaks.
  const MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest&) { return ++boxes, IDOK; });
  ChartRun unknown;
  unknown.Build(dir_.str() + "unknown/", 0, kChartUnrealizedEquity, 1);
  SetMessageBoxHandler(previous);
  std::vector<std::string> order;
  (void)test::DrawnSeriesOf(unknown.surface, &order);
  // The unknown benchmark only drops its own line; the other two series still appear.
  EXPECT_EQ(order, (std::vector<std::string>{"UNREALIZED EQUITY", "STARTING EQUITY"}));
  EXPECT_EQ(boxes, 0);
  PricesPath = savedPrices;
}

// A one-day analysis whose only line shows 1100 against a start of 1000. Each chart draws a
// leading 0 and then 10, the period's profit in percent, on that day. Examples: a quarterly chart
// from 15 April leads from 31 January, and one from 15 May leads from 30 April.
TEST_F(HandWrittenCharts, LeadingPointsLieBeforeTheFirstPeriod) {
  struct Case {
    DateInt firstLine;
    int32_t kind;
    DateInt leading;
  };
  for (const Case& c : std::vector<Case>{{20200115, kChartMonthlyRealized, 20191231},
                                         {20200115, kChartQuarterlyRealized, 20191031},
                                         {20200115, kChartAnnualRealized, 20191231},
                                         {20200415, kChartQuarterlyRealized, 20200131},
                                         {20200515, kChartQuarterlyRealized, 20200430},
                                         {20200315, kChartMonthlyRealized, 20200229},
                                         {20201015, kChartQuarterlyUnrealized, 20200731}}) {
    const std::string folder = dir_.str() + std::to_string(c.firstLine) + "-" + std::to_string(c.kind) + "/";
    test::WriteAnalysisFolder(folder, c.firstLine, c.firstLine, 1000, {{c.firstLine, "B", 0, 1100, 1100}});
    ChartRun run;
    run.Build(folder, 0, c.kind, 1);
    const auto drawn = test::DrawnSeriesOf(run.surface);
    const std::string name =
        c.kind == kChartMonthlyRealized ? "MONTHLY PROFIT" : c.kind == kChartAnnualRealized ? "ANNUAL PROFIT" : "QUARTERLY PROFIT";
    ASSERT_TRUE(drawn.count(name)) << c.firstLine << " " << c.kind;
    EXPECT_EQ(test::DatesOf(drawn.at(name)), (std::vector<DateInt>{c.leading, c.firstLine})) << c.firstLine << " " << c.kind;
    EXPECT_EQ(drawn.at(name).values, (std::vector<double>{0, 10})) << c.firstLine;
  }
}

// A month counts by its last line. Against a starting peak of 1000: January's 1000 equals the
// peak, so it is no new high. February's 1100 is one. March's 1100 equals it. April ends at 990,
// giving (990−1100)/1100 = −10, and its 1200 mid-month line is ignored. May's 1210 is a new high.
TEST_F(HandWrittenCharts, AMonthEqualToThePeakIsNoNewHighAndAPeakOfZeroDrawsZero) {
  test::WriteAnalysisFolder(folder_, 20200101, 20200531, 1000,
                            {{20200115, "B", 0, 0, 1000},
                             {20200214, "B", 0, 0, 1100},
                             {20200316, "B", 0, 0, 1100},
                             // A month is its last line: April ends below the peak.
                             {20200410, "B", 0, 0, 1200},
                             {20200430, "B", 0, 0, 990},
                             {20200515, "B", 0, 0, 1210}});
  ChartRun run;
  const auto drawn = Draw(kChartUnderwater, run);
  EXPECT_EQ(drawn.at("NEW HIGHS").values, (std::vector<double>{0, 1, 0, 0, 1}));
  EXPECT_EQ(test::DatesOf(drawn.at("NEW HIGHS")), (std::vector<DateInt>{20200115, 20200214, 20200316, 20200430, 20200515}));
  const std::vector<double> water = drawn.at("UNDERWATER EQUITY").values;
  const std::vector<double> expected = {0, 0, 0, -10, 0};
  ASSERT_EQ(water.size(), expected.size());
  for (size_t i = 0; i < water.size(); ++i) EXPECT_NEAR(water[i], expected[i], 1e-12) << i;

  // Equity at or below 0 from the start: the water line stays at 0.
  test::WriteAnalysisFolder(dir_.str() + "zero/", 20200101, 20200331, 0,
                            {{20200115, "B", 0, 0, 0}, {20200214, "B", 0, 0, -10}, {20200316, "B", 0, 0, 5}});
  ChartRun zero;
  zero.Build(dir_.str() + "zero/", 0, kChartUnderwater, 1);
  const auto zeroDrawn = test::DrawnSeriesOf(zero.surface);
  EXPECT_EQ(zeroDrawn.at("UNDERWATER EQUITY").values, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(zeroDrawn.at("NEW HIGHS").values, (std::vector<double>{0, 0, 1}));
  // The monthly profit from a start of 0 draws 0 for its first month.
  ChartRun profit;
  profit.Build(dir_.str() + "zero/", 0, kChartMonthlyUnrealized, 1);
  // Index 1 is the first month after the leading point; from a start of 0 its profit draws 0.
  EXPECT_EQ(test::DrawnSeriesOf(profit.surface).at("MONTHLY PROFIT").values.at(1), 0);
}

TEST_F(HandWrittenCharts, AMissingFileOrSettingsRowDrawsNothingAndSaysNothing) {
  int boxes = 0;
  const MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest&) { return ++boxes, IDOK; });
  // No folder at all, then a folder without its detail file, then one without the settings row.
  test::WriteAnalysisFolder(dir_.str() + "nofile/", 20200101, 20200131, 1000, {});
  // The dta rows stay but the detail file is gone.
  std::filesystem::remove(dir_.str() + "nofile/eqf1.csv");
  test::WriteAnalysisFolder(dir_.str() + "norow/", 20200101, 20200131, 1000, {{20200102, "B", 0, 1, 1}}, "", false);
  for (const std::string& folder : {dir_.str() + "none/", dir_.str() + "nofile/", dir_.str() + "norow/"}) {
    for (int32_t kind : {1, 3, 12, 13, 21, 18}) {
      if (folder.find("norow") != std::string::npos && kind != 1 && kind != 3) continue;  // they need no row
      AnalysisWindowState state;
      state.folder = folder;
      state.chartKind = kind;
      RecordingSurface surface;
      AnalysisChartJob job{&surface, nullptr, &state, 0, 1, 96, nullptr};
      const int result = kind == 12   ? BuildUnderwaterChart(job)
                         : kind == 13 ? BuildMonthlyProfitChart(job, 0)
                         : kind == 21 ? BuildQuarterlyProfitChart(job, 0)
                         : kind == 18 ? BuildAnnualProfitChart(job, 0)
                                      : BuildEquityChart(job);
      EXPECT_EQ(result, 1) << folder << " " << kind;
      EXPECT_TRUE(test::DrawnSeriesOf(surface).empty()) << folder << " " << kind;
    }
  }
  SetMessageBoxHandler(previous);
  EXPECT_EQ(boxes, 0);
}

TEST_F(HandWrittenCharts, MoreThanAHundredThousandDaysShowsTheOverflowAndDrawsTheFirstHundredThousand) {
  std::vector<MessageBoxRequest> boxes;
  const MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
    boxes.push_back(r);
    return IDOK;
  });
  const DateInt first = 19000101;
  // Exactly at the limit draws every day silently; one day more draws the same first
  // kChartEntryLimit days and shows one box, and the build still returns 0.
  for (int32_t days : {kChartEntryLimit, kChartEntryLimit + 1}) {
    boxes.clear();
    // The last day is first + days − 1, so the analysis spans exactly `days` calendar days.
    const DateInt last = DayNumberToDateInt(DateIntToDayNumber(first) + days - 1);
    const std::string folder = dir_.str() + std::to_string(days) + "/";
    test::WriteAnalysisFolder(folder, first, last, 1000, {{19000102, "Buy 1 shares AA @ 1 (1)", 0, 1000, 1000}});
    RecordingSurface surface;
    AnalysisWindowState state;
    state.folder = folder;
    state.chartKind = kChartPositionCount;
    AnalysisChartJob job{&surface, nullptr, &state, 0, 1, 96, nullptr};
    ASSERT_EQ(BuildEquityChart(job), 0);
    // Counted from the log, without reading every point back.
    std::vector<const std::string*> points;
    for (const std::string& line : surface.calls) {
      if (line.rfind("appendPoint(POSITION COUNT, ", 0) == 0) points.push_back(&line);
    }
    ASSERT_EQ(points.size(), static_cast<size_t>(kChartEntryLimit)) << days;
    // Reads the x argument and floors it to a day number, as DrawnSeriesOf does.
    const auto dayOf = [](const std::string* line) {
      return static_cast<DayNumber>(std::floor(std::strtod(test::CallArguments(*line, "appendPoint")[1].c_str(), nullptr)));
    };
    EXPECT_EQ(dayOf(points.front()), DateIntToDayNumber(first)) << days;
    EXPECT_EQ(dayOf(points.back()), DateIntToDayNumber(first) + kChartEntryLimit - 1) << days;
    // The only buy, on 2 January 1900, stays open, so the last drawn day still counts 1.
    EXPECT_EQ(surface.pointValue("POSITION COUNT", kChartEntryLimit), 1) << days;
    if (days == kChartEntryLimit) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "An overflow of more than 100,000 days have been requested.");
      EXPECT_EQ(boxes[0].title, "Overflow");
      EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONINFORMATION);
    }
  }
  SetMessageBoxHandler(previous);
}

}  // namespace
}  // namespace mv
