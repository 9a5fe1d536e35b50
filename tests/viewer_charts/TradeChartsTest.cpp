// The trade charts drawn on the recording surface from an analysis the program wrote: every
// series and marker against trade_chart_reference.py, which recomputes them from the equity and
// points detail files and from tables dtl and dta read with python3-dbfread (exit returns and
// their sorted order, efficiencies, excursions, the returns of all trades, days held, the Trades
// Report's day and period series, the Monte Carlo values and their summary).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ChartsFixture.h"
#include "shell/Startup.h"
#include "viewer/AnalysisCharts.h"
#include "viewer/EquityCharts.h"
#include "viewer/ExcursionCharts.h"
#include "viewer/TradeReturnCharts.h"

namespace mv {
namespace {

using test::ChartRun;
using test::DrawnSeries;
using test::SlotValueColour;

// A marker as the surface was given it.
struct DrawnMarker {
  double value = 0;
  int record = 0, kind = 0;
  std::string name;
};
// Keeps only recorded "addMarker" calls with exactly six arguments, reading argument 1 as the
// value, 2 as the record, 3 as the kind and 4 as the name; any other call or argument count is
// skipped, so the order of the result is the order in which the surface received its markers.
std::vector<DrawnMarker> MarkersOfRun(const RecordingSurface& surface) {
  std::vector<DrawnMarker> markers;
  for (const std::string& line : surface.calls) {
    const auto a = test::CallArguments(line, "addMarker");
    if (a.size() != 6) continue;
    markers.push_back({std::strtod(a[1].c_str(), nullptr), std::atoi(a[2].c_str()), std::atoi(a[3].c_str()), a[4]});
  }
  return markers;
}

using TradeReference = std::map<std::string, std::vector<std::string>>;
// Runs the Python reference with the folder, report kind, size and date range as arguments. Each
// output line becomes an entry: its first word is the key and the remaining words are kept as
// strings. A repeated key appends to the same list.
TradeReference RunTradeReference(const std::string& folder, int32_t reportKind, int32_t size, DateInt first,
                                 DateInt last) {
  const auto result = xbase::test::RunTool({"/usr/bin/python3",
                                            std::string(MV_SOURCE_DIR) + "/tests/viewer_charts/trade_chart_reference.py",
                                            folder, std::to_string(reportKind), std::to_string(size),
                                            std::to_string(first), std::to_string(last)});
  // EXPECT rather than ASSERT, so a failing script still returns whatever it printed; a missing
  // key then fails later at ref.at.
  EXPECT_EQ(result.status, 0) << result.output;
  TradeReference reference;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name, word;
    words >> name;
    // operator[] creates the key even when the line carries no values, so a bare name still yields
    // an empty list that ExpectValues can compare sizes against.
    auto& values = reference[name];
    while (words >> word) values.push_back(word);
  }
  return reference;
}

// The tolerance is absolute when |expected| is at most 1 and relative above that. For example,
// expected 250 with 1e-9 allows 2.5e-7, while expected 0.3 allows 1e-9. Sizes are asserted first
// so indexing never runs past either vector.
void ExpectValues(const std::vector<double>& drawn, const std::vector<double>& expected, const std::string& where,
                  double tolerance = 1e-9) {
  ASSERT_EQ(drawn.size(), expected.size()) << where;
  for (size_t i = 0; i < drawn.size(); ++i) {
    ASSERT_NEAR(drawn[i], expected[i], tolerance * std::max(1.0, std::fabs(expected[i]))) << where << " at " << i;
  }
}

class WrittenTradeCharts : public ::testing::Test {
 protected:
  // Order matters here. The analysis folder must exist before its table directory is opened, and
  // the date range read from the detail files becomes first_ and last_. Those two dates are passed
  // to the reference script and checked as the end dates of the calendar-day charts.
  void SetUp() override {
    analysis_.SetUp();
    test::InstallDistinctSlots();
    NewChartsMethod = 0;
    TableHandle handle;
    ASSERT_EQ(SetTableDirectory(&handle, analysis_.folder), 0);
    DayNumber firstDay = 0, lastDay = 0;
    ASSERT_EQ(ReadDetailDateRange(&handle, &firstDay, &lastDay), 0);
    first_ = DayNumberToDateInt(firstDay);
    last_ = DayNumberToDateInt(lastDay);
  }
  void TearDown() override { analysis_.TearDown(); }

  test::WrittenAnalysis analysis_;
  DateInt first_ = 0, last_ = 0;
};

TEST_F(WrittenTradeCharts, TradeReturnEfficiencyAndExcursionChartsFollowTheTradesOfTheAnalysis) {
  constexpr int32_t kSize = 5;
  const std::string& folder = analysis_.folder;
  // Each report kind gets its own reference run, so every expectation below is recomputed per kind
  // rather than shared.
  for (int32_t reportKind : {0, 1}) {
    const std::string where = "report " + std::to_string(reportKind);
    const TradeReference ref = RunTradeReference(folder, reportKind, kSize, first_, last_);
    ChartRun run;
    // The run's Trade Settings, with fractional share counts, under which a trade's percent
    // return is its price move over its entry price.
    run.state.tradeSettings = CurrentTradeSettings;
    run.state.tradeSettings.DisableDecimalQuantities = 0;

    // Kind 4: one bar per calendar day, the day's average return.
    run.Build(folder, reportKind, kChartTradeReturnsOverTime, kSize);
    auto drawn = test::DrawnSeriesOf(run.surface);
    ASSERT_TRUE(drawn.count("TRADE RETURNS")) << where;
    const DrawnSeries k4 = drawn.at("TRADE RETURNS");
    // Series colour is value colour 1 of slot 5. Below, each 1-based bar takes colour 1 when its
    // value is >= 0 (zero counts as a gain) and colour 2 when negative.
    EXPECT_EQ(k4.colour, SlotValueColour(5, 1));
    ExpectValues(k4.values, test::Numbers(ref.at("K4")), where + " kind 4");
    EXPECT_EQ(test::DatesOf(k4).front(), first_);
    EXPECT_EQ(test::DatesOf(k4).back(), last_);
    for (size_t r = 1; r <= k4.values.size(); ++r) {
      ASSERT_EQ(k4.barColours.at(static_cast<int>(r)), SlotValueColour(5, k4.values[r - 1] >= 0 ? 1 : 2)) << r;
    }
    // The zero line spans exactly the same days as the returns, one point per bar.
    ASSERT_EQ(drawn.at("ZERO").days, k4.days);

    // Kind 5: one bar per closed trade, sorted, each at the date of the n-th exit.
    run.Build(folder, reportKind, kChartTradeReturnsSorted, kSize);
    drawn = test::DrawnSeriesOf(run.surface);
    const DrawnSeries k5 = drawn.at("TRADE RETURNS");
    // More than 20 trades keeps the element-wise comparisons from passing on a near-empty list.
    ASSERT_GT(k5.values.size(), 20u) << where;
    ExpectValues(k5.values, test::Numbers(ref.at("K5")), where + " kind 5");
    EXPECT_EQ(test::DatesOf(k5), test::Dates(ref.at("K5_DATES"))) << where;
    // Each chart kind stores its own settings slot; the slot numbers are checked per kind
    // throughout.
    EXPECT_EQ(run.state.settingsSlot, 6);

    // Efficiency: the markers of the trades at the first position of their exit day.
    for (int32_t kind : {kChartEntryEfficiency, kChartExitEfficiency, kChartTotalEfficiency}) {
      const std::string k = std::to_string(kind);
      run.Build(folder, reportKind, kind, kSize);
      drawn = test::DrawnSeriesOf(run.surface);
      ASSERT_TRUE(drawn.count("EFFICIENCY"));
      const DrawnSeries& scale = drawn.at("EFFICIENCY");
      EXPECT_EQ(scale.type, kSeriesOhlcBar);
      EXPECT_EQ(scale.days, k5.days);
      // The scale series alternates 100 at even and 0 at odd positions, so it spans the 0-100
      // efficiency range across the same days as the sorted returns.
      for (size_t p = 0; p < scale.values.size(); ++p) ASSERT_EQ(scale.values[p], p % 2 == 0 ? 100 : 0);
      const std::vector<DrawnMarker> markers = MarkersOfRun(run.surface);
      const std::vector<double> values = test::Numbers(ref.at("EFF" + k));
      const std::vector<std::string>& records = ref.at("EFF" + k + "_RECORDS");
      ASSERT_EQ(markers.size(), values.size()) << where << " kind " << k;
      ASSERT_GT(markers.size(), 20u);
      for (size_t i = 0; i < markers.size(); ++i) {
        ASSERT_NEAR(markers[i].value, values[i], 1e-7) << where << " kind " << k << " marker " << i;
        ASSERT_EQ(markers[i].record, std::atoi(records[i].c_str())) << where << " kind " << k << " marker " << i;
        ASSERT_EQ(markers[i].kind, kMarkerDot);
      }
      EXPECT_EQ(run.state.settingsSlot, 14);
    }

    // Excursions: every trade's bucket and result, one marker each (fewer than 500 trades), and
    // "Top" at each bucket as high as its highest marker.
    for (int32_t kind : {kChartFavorableExcursion, kChartAdverseExcursion}) {
      const std::string k = std::to_string(kind);
      // Excursions are computed directly with the run's own trade settings. After matching the
      // reference, this list serves as the expectation for the drawn chart.
      const std::vector<TradeExcursion> list = ComputeTradeExcursions(ReadAnalysisTrades(folder), kind, reportKind,
                                                                      kSize, run.state.tradeSettings);
      const std::vector<std::string>& xs = ref.at("EXC" + k + "_X");
      const std::vector<double> results = test::Numbers(ref.at("EXC" + k + "_R"));
      ASSERT_EQ(list.size(), xs.size()) << where << " kind " << k;
      ASSERT_GT(list.size(), 20u);
      for (size_t i = 0; i < list.size(); ++i) {
        ASSERT_EQ(list[i].x, std::atoi(xs[i].c_str())) << where << " kind " << k << " trade " << i;
        ASSERT_NEAR(list[i].result, results[i], 1e-9 * std::max(1.0, std::fabs(results[i]))) << i;
      }
      run.Build(folder, reportKind, kind, kSize);
      drawn = test::DrawnSeriesOf(run.surface);
      const DrawnSeries& top = drawn.at("Top");
      // One Top value per bucket from 0 to the largest bucket. A bucket holding no trade stays 0.
      // For example, results -2 in bucket 0 and 1.5 and 0.5 in bucket 3 give {2, 0, 0, 1.5}.
      const int32_t largest = std::max_element(list.begin(), list.end(), [](auto& a, auto& b) { return a.x < b.x; })->x;
      ASSERT_EQ(top.values.size(), static_cast<size_t>(largest) + 1);
      EXPECT_EQ(top.days.front(), 730000);
      std::vector<double> highest(top.values.size(), 0);
      for (const TradeExcursion& t : list) highest[t.x] = std::max(highest[t.x], std::fabs(t.result));
      ExpectValues(top.values, highest, where + " Top " + k);
      const std::vector<DrawnMarker> markers = MarkersOfRun(run.surface);
      ASSERT_EQ(markers.size(), list.size());
      for (size_t i = 0; i < markers.size(); ++i) {
        // Markers follow the list order: record is bucket + 1, the kind shows the sign (zero drawn
        // as up), and the value is the magnitude.
        ASSERT_EQ(markers[i].record, list[i].x + 1);
        ASSERT_EQ(markers[i].kind, list[i].result >= 0 ? kMarkerUp : kMarkerDown);
        ASSERT_NEAR(markers[i].value, std::fabs(list[i].result), 1e-7);
      }
      EXPECT_EQ(run.state.settingsSlot, 15);
    }

    // All trades against the portfolio's, and the average return by days held.
    run.Build(folder, reportKind, kChartAllVersusPortfolio, kSize);
    drawn = test::DrawnSeriesOf(run.surface);
    const DrawnSeries& all = drawn.at("PORTFOLIO RETURNS");
    ExpectValues(all.values, test::Numbers(ref.at("AVP")), where + " all versus portfolio", 1e-8);
    const std::vector<double> members = test::Numbers(ref.at("AVP_MEMBER"));
    size_t memberCount = 0;
    for (size_t r = 1; r <= all.values.size(); ++r) {
      // A nonzero reference entry means the trade belongs to the size-5 portfolio and is drawn in
      // colour 1 of slot 16; every other trade gets colour 2.
      memberCount += members[r - 1] != 0;
      ASSERT_EQ(all.barColours.at(static_cast<int>(r)), SlotValueColour(16, members[r - 1] != 0 ? 1 : 2)) << r;
    }
    EXPECT_GT(memberCount, 0u);
    EXPECT_LT(memberCount, all.values.size()) << "size 5 takes fewer trades than the analysis holds";
    run.Build(folder, reportKind, kChartDaysHeld, kSize);
    drawn = test::DrawnSeriesOf(run.surface);
    ExpectValues(drawn.at("PORTFOLIO RETURNS").values, test::Numbers(ref.at("DAYS_HELD")), where + " days held", 1e-8);
    EXPECT_EQ(drawn.at("ZERO").values.size(), drawn.at("PORTFOLIO RETURNS").values.size());
  }
}

TEST_F(WrittenTradeCharts, TradesReportAndMonteCarloChartsFollowThePointsFileAndTheReportRows) {
  constexpr int32_t kSize = 5;
  const std::string& folder = analysis_.folder;
  // Report kind 2 is the Trades Report; every case in this test is built and referenced with it.
  const TradeReference ref = RunTradeReference(folder, 2, kSize, first_, last_);
  ChartRun run;
  const struct {
    int32_t kind;
    const char* series;
    const char* reference;
    const char* dates;  // "" for one point per calendar day
    int32_t slot;
  } cases[] = {
      {kChartAccruedReturns, "ACCRUED RETURNS", "T_ACCRUED", "", 7},
      {kChartPositionCount, "POSITION COUNT", "T_POSITIONS", "", 4},
      {kChartTradeReturnsOverTime, "TRADE RETURNS", "T_K4", "", 5},
      {kChartTradeReturnsSorted, "TRADE RETURNS", "T_K5", nullptr, 6},
      {kChartMonthlyTrades, "MONTHLY PROFIT", "T_M", "T_M_DATES", 8},
      {kChartQuarterlyTrades, "QUARTERLY PROFIT", "T_Q", "T_Q_DATES", 13},
      {kChartAnnualTrades, "ANNUAL PROFIT", "T_A", "T_A_DATES", 12},
  };
  for (const auto& c : cases) {
    run.Build(folder, 2, c.kind, kSize);
    const auto drawn = test::DrawnSeriesOf(run.surface);
    ASSERT_TRUE(drawn.count(c.series)) << c.kind;
    const DrawnSeries& s = drawn.at(c.series);
    ExpectValues(s.values, test::Numbers(ref.at(c.reference)), c.series, 1e-8);
    EXPECT_EQ(run.state.settingsSlot, c.slot);
    // A null dates field means every day must be 0. An empty string means the series spans first_
    // to last_. Any other string names the reference key holding the expected dates.
    if (!c.dates) {
      for (DayNumber d : s.days) ASSERT_EQ(d, 0);
    } else if (*c.dates) {
      EXPECT_EQ(test::DatesOf(s), test::Dates(ref.at(c.dates))) << c.series;
    } else {
      EXPECT_EQ(test::DatesOf(s).front(), first_);
      EXPECT_EQ(test::DatesOf(s).back(), last_);
    }
  }

  // The efficiency markers stand at the calendar day of their trade's exit.
  for (int32_t kind : {kChartEntryEfficiency, kChartExitEfficiency, kChartTotalEfficiency}) {
    const std::string k = std::to_string(kind);
    run.Build(folder, 2, kind, kSize);
    const auto drawn = test::DrawnSeriesOf(run.surface);
    ASSERT_EQ(drawn.at("EFFICIENCY").values.size(), drawn.at("EFFICIENCY").days.size());
    EXPECT_EQ(test::DatesOf(drawn.at("EFFICIENCY")).front(), first_);
    const std::vector<DrawnMarker> markers = MarkersOfRun(run.surface);
    const std::vector<double> values = test::Numbers(ref.at("EFF" + k));
    // Record numbers come from the DAY_EFF keys, which place each trade at its exit's calendar
    // day. Marker names run Signal1, Signal2, and so on in drawing order.
    const std::vector<std::string>& records = ref.at("DAY_EFF" + k + "_RECORDS");
    ASSERT_EQ(markers.size(), records.size()) << k;
    ASSERT_GT(markers.size(), 20u);
    for (size_t i = 0; i < markers.size(); ++i) {
      ASSERT_EQ(markers[i].record, std::atoi(records[i].c_str())) << k << " marker " << i;
      ASSERT_EQ(markers[i].name, "Signal" + std::to_string(i + 1));
    }
  }

  // The Monte Carlo charts show the simulated values of the fixed report as stored, in order
  // (sorted, so that the value at a fraction of the way along is that percentile of the
  // simulations); their mean is the summary row's average within the values' printed precision.
  const std::vector<double> averages = test::Numbers(ref.at("MC_SUMMARY"));
  // The summary's order is annual returns, drawdowns, percent profitable, then trade returns,
  // which is why the table below picks indices 0, 2, 1, 3.
  ASSERT_EQ(averages.size(), 4u);
  const struct {
    int32_t kind;
    const char* series;
    double average;
  } monteCarlo[] = {{kChartMonteCarloAnnualReturns, "ANNUAL RETURNS", averages[0]},
                    {kChartMonteCarloPercentProfitable, "PERCENT PROFITABLE", averages[2]},
                    {kChartMonteCarloMaximumDrawdowns, "MAXIMUM DRAWDOWNS", averages[1]},
                    {kChartMonteCarloTradeReturns, "AVERAGE TRADE RETURNS", averages[3]}};
  for (const auto& m : monteCarlo) {
    // Monte Carlo charts are built with report kind 0, unlike the Trades Report cases above.
    run.Build(folder, 0, m.kind, kSize);
    const auto drawn = test::DrawnSeriesOf(run.surface);
    ASSERT_TRUE(drawn.count(m.series));
    const DrawnSeries& s = drawn.at(m.series);
    ASSERT_EQ(s.values.size(), 100u) << m.series;
    ExpectValues(s.values, test::Numbers(ref.at("MC" + std::to_string(m.kind))), m.series);
    EXPECT_TRUE(std::is_sorted(s.values.begin(), s.values.end())) << m.series;
    double sum = 0;
    for (double v : s.values) sum += v;
    // A looser 1e-3 relative tolerance, since the summary average is compared only to the
    // precision its values were printed with.
    EXPECT_NEAR(sum / s.values.size(), m.average, 1e-3 * std::max(1.0, std::fabs(m.average))) << m.series;
    // The simulations are laid on consecutive day numbers starting at 1 January 1990, one per
    // value: 100 days for 100 values.
    const DayNumber base = DateIntToDayNumber(19900101);
    for (size_t n = 0; n < s.days.size(); ++n) ASSERT_EQ(s.days[n], base + static_cast<DayNumber>(n));
    // Only the two return charts, which can go negative, carry a zero line; percent profitable and
    // drawdowns have none.
    const bool zero = m.kind == kChartMonteCarloAnnualReturns || m.kind == kChartMonteCarloTradeReturns;
    EXPECT_EQ(drawn.count("ZERO"), zero ? 1u : 0u) << m.series;
    EXPECT_EQ(run.state.settingsSlot, 9);
  }
}

}  // namespace
}  // namespace mv
