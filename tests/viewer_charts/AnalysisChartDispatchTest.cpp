// The dispatcher of the analysis charts: the table of chart kinds against the "View:" lists, the
// routing by report kind, the build sequence around a builder (clear, axis, builder, the slot's
// settings, the repaint by the charts method, apply), and the slot of a kind that draws nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ChartsFixture.h"
#include "charts/RecordingChart.h"
#include "shell/Startup.h"
#include "viewer/AnalysisCharts.h"
#include "viewer/AnalysisPages.h"

namespace mv {
namespace {

using test::ChartRun;
using test::SlotValueColour;

// The table holds 32 kinds numbered 1 to 32 in order, and every entry of the three view lists must
// resolve to a kind with the same view text. A kind is tradesReportOnly exactly when neither
// equity list has it, and such a kind must appear in the Trades list.
TEST(AnalysisChartKindTable, KindsViewTextsAndTradesReportEntriesAgreeWithTheViewLists) {
  const auto& kinds = AnalysisChartKinds();
  ASSERT_EQ(kinds.size(), 32u);
  std::set<int32_t> equity, trades;
  for (const auto* list : {&EquityChartViews(), &MonteCarloViews()}) {
    for (const ChartViewEntry& e : *list) {
      equity.insert(e.chartKind);
      ASSERT_NE(FindAnalysisChartKind(e.chartKind), nullptr) << e.text;
      EXPECT_STREQ(FindAnalysisChartKind(e.chartKind)->view, e.text);
    }
  }
  for (const ChartViewEntry& e : TradesChartViews()) {
    trades.insert(e.chartKind);
    ASSERT_NE(FindAnalysisChartKind(e.chartKind), nullptr) << e.text;
    EXPECT_STREQ(FindAnalysisChartKind(e.chartKind)->view, e.text);
  }
  for (size_t i = 0; i < kinds.size(); ++i) {
    const AnalysisChartKindEntry& k = kinds[i];
    EXPECT_EQ(k.kind, static_cast<int32_t>(i) + 1);
    // A kind only the Trades Report lists is in no list of the equity reports.
    EXPECT_EQ(k.tradesReportOnly, !equity.count(k.kind)) << k.kind;
    if (k.tradesReportOnly) {
      EXPECT_TRUE(trades.count(k.kind)) << k.kind;
    }
    EXPECT_GE(k.slot, 0);
    EXPECT_LT(k.slot, kChartSlotCount);
  }
  EXPECT_EQ(FindAnalysisChartKind(0), nullptr);
  EXPECT_EQ(FindAnalysisChartKind(33), nullptr);
}

// The flag follows the kind, not the report: 13 gives 0 and 14 gives 1 in either report, and
// builders that take no flag get -1. For report 2, kinds 27 to 30 keep their own builders and any
// other kind, including 0, goes to TradesReport.
TEST(AnalysisChartKindTable, RoutesByReportKind) {
  using B = AnalysisChartBuilder;
  struct Case {
    int32_t report, kind;
    B builder;
    int32_t flag;
  };
  for (const Case& c : std::vector<Case>{
           {0, 1, B::Equity, -1},         {1, 17, B::Equity, -1},         {0, 3, B::Equity, -1},
           {0, 12, B::Underwater, -1},    {0, 13, B::MonthlyProfit, 0},   {1, 14, B::MonthlyProfit, 1},
           {0, 21, B::QuarterlyProfit, 0}, {0, 22, B::QuarterlyProfit, 1}, {0, 18, B::AnnualProfit, 0},
           {1, 19, B::AnnualProfit, 1},   {0, 4, B::TradeReturn, -1},     {0, 26, B::TradeReturn, -1},
           {0, 8, B::MonteCarlo, -1},     {0, 27, B::Excursion, 1},       {0, 29, B::AllVersusPortfolio, -1},
           {0, 30, B::DaysHeld, -1},      {0, 31, B::ShiftAnnualReturn, -1}, {0, 32, B::ShiftMonteCarlo, -1},
           // Outside the table: the equity builder.
           {0, 0, B::Equity, -1},         {1, 33, B::Equity, -1},         {0, -4, B::Equity, -1},
           // The Trades Report: four kinds to their own builders, every other one to its builder.
           {2, 30, B::DaysHeld, -1},      {2, 29, B::AllVersusPortfolio, -1}, {2, 27, B::Excursion, 1},
           {2, 28, B::Excursion, 1},      {2, 1, B::TradesReport, -1},    {2, 3, B::TradesReport, -1},
           {2, 13, B::TradesReport, -1},  {2, 15, B::TradesReport, -1},   {2, 0, B::TradesReport, -1},
       }) {
    const AnalysisChartRoute route = RouteAnalysisChart(c.report, c.kind);
    EXPECT_EQ(route.builder, c.builder) << c.report << " " << c.kind;
    EXPECT_EQ(route.flag, c.flag) << c.report << " " << c.kind;
  }
}

class ChartDispatch : public ::testing::Test {
 protected:
  // The distinct slot values make each slot recognisable in the recorded calls. The folder holds
  // three trade rows for the builders to read.
  void SetUp() override {
    test::InstallDistinctSlots();
    StartTableEngine();
    folder_ = dir_.str() + "DA_Long/3/";
    test::WriteAnalysisFolder(folder_, 20200101, 20200410, 1000,
                              {{20200102, "Buy 1 shares AA @ 1 (1)", 0, 1000, 1010},
                               {20200305, "B", 0, 1000, 990},
                               {20200409, "Sell 1 shares AA @ 1 (1)", 0, 1020, 1020}});
  }
  // NewChartsMethod is global, so it is set back to 1 after every test.
  void TearDown() override { NewChartsMethod = 1; }

  // The calls from the first after the builder's last drawing call to the end.
  static std::vector<std::string> Tail(const RecordingSurface& surface, size_t count) {
    // Takes the last count calls, or all of them when fewer were recorded, so the start iterator
    // never moves before begin().
    const auto& calls = surface.calls;
    return std::vector<std::string>(calls.end() - static_cast<std::ptrdiff_t>(std::min(count, calls.size())), calls.end());
  }
  // Builds the expected closing calls for a slot: colours 0x10000 to 0x50000 plus the slot,
  // switches from the parity of slot + 10 to 14, and alignment 1 for odd slots and 2 for even. For
  // slot 3, that gives background 65539, separators false ((3 + 11) % 2 = 0), titles true and
  // alignment 1.
  static std::vector<std::string> SettingsCalls(int32_t slot, const char* repaint) {
    std::vector<std::string> calls = {
        "setBackgroundColor(" + std::to_string(0x10000 + slot) + ")",
        "setForegroundColor(" + std::to_string(0x20000 + slot) + ")",
        "setGridColor(" + std::to_string(0x30000 + slot) + ")",
        "setGradientTopColor(" + std::to_string(0x40000 + slot) + ")",
        "setGradientBottomColor(" + std::to_string(0x50000 + slot) + ")",
        std::string("setPanelSeparators(") + ((slot + 11) % 2 ? "true" : "false") + ")",
        std::string("setDisplayTitles(") + ((slot + 10) % 2 ? "true" : "false") + ")",
        std::string("setPanelBorders(") + ((slot + 12) % 2 ? "true" : "false") + ")",
        std::string("setXGrid(") + ((slot + 13) % 2 ? "true" : "false") + ")",
        std::string("setYGrid(") + ((slot + 14) % 2 ? "true" : "false") + ")",
        "setProp54(0)",
        "setScaleAlignment(" + std::to_string(slot % 2 ? 1 : 2) + ")",
    };
    // A null repaint leaves out refresh(), which matches a build under NewChartsMethod 1.
    if (repaint) calls.push_back(repaint);
    calls.push_back("applyAndRedraw()");
    return calls;
  }

  test::TempDir dir_;
  std::string folder_;
};

// Every build must return 0, record the kind's slot in state.settingsSlot, begin with clearAll and
// the three axis calls, and end with the slot's settings. Kinds can share a slot: 13 and 14 use 8,
// and 31 and 32 use 18.
TEST_F(ChartDispatch, EveryBuildClearsSetsTheDateAxisAndEndsWithTheSlotsSettings) {
  NewChartsMethod = 0;
  struct Case {
    int32_t report, kind, slot;
  };
  for (const Case& c : std::vector<Case>{{0, 1, 0},   {0, 2, 1},   {1, 6, 2},   {0, 16, 3},  {0, 3, 4},   {0, 17, 11},
                                         {0, 12, 10}, {0, 13, 8},  {1, 14, 8},  {0, 18, 12}, {0, 19, 12}, {0, 21, 13},
                                         {0, 22, 13}, {0, 4, 5},   {0, 5, 6},   {0, 8, 9},   {0, 11, 9},  {0, 24, 14},
                                         {0, 27, 15}, {0, 29, 16}, {0, 30, 17}, {0, 31, 18}, {0, 32, 18}, {2, 7, 7},
                                         {2, 15, 8},  {2, 20, 12}, {2, 23, 13}, {2, 28, 15}}) {
    const std::string where = std::to_string(c.report) + "/" + std::to_string(c.kind);
    ChartRun run;
    run.Build(folder_, c.report, c.kind, 1);
    EXPECT_EQ(run.result, 0) << where;
    EXPECT_EQ(run.state.settingsSlot, c.slot) << where;
    const auto& calls = run.surface.calls;
    ASSERT_GE(calls.size(), 4u) << where;
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
              (std::vector<std::string>{"clearAll()", "setProp7(false)", "setProp15(true)", "setProp34(0)"}))
        << where;
    const std::vector<std::string> expected = SettingsCalls(c.slot, "refresh()");
    EXPECT_EQ(Tail(run.surface, expected.size()), expected) << where;
  }
}

TEST_F(ChartDispatch, AKindOutsideTheTableDrawsNothingInTheSlotSetLast) {
  NewChartsMethod = 0;
  ChartRun run;
  run.Build(folder_, 0, kChartUnderwater, 1);
  ASSERT_EQ(run.state.settingsSlot, 10);
  // Kinds 0 and 33 have no entry, so nothing is drawn, settingsSlot keeps the 10 left by
  // kChartUnderwater, and slot 10's settings are applied again.
  for (int32_t kind : {0, 33}) {
    run.Build(folder_, 0, kind, 1);
    EXPECT_TRUE(test::DrawnSeriesOf(run.surface).empty()) << kind;
    EXPECT_EQ(run.state.settingsSlot, 10) << kind;
    const std::vector<std::string> expected = SettingsCalls(10, "refresh()");
    EXPECT_EQ(Tail(run.surface, expected.size()), expected) << kind;
  }
  // A Monte Carlo kind without its rows draws an empty series in its own slot.
  run.Build(folder_, 0, kChartMonteCarloTradeReturns, 1);
  // The folder has no Monte Carlo rows, yet the builder still adds its named series with no values
  // and switches to slot 9.
  const auto drawn = test::DrawnSeriesOf(run.surface);
  ASSERT_EQ(drawn.count("AVERAGE TRADE RETURNS"), 1u);
  EXPECT_TRUE(drawn.at("AVERAGE TRADE RETURNS").values.empty());
  EXPECT_EQ(run.state.settingsSlot, 9);
}

TEST_F(ChartDispatch, TheChartsThreadRepaintsUnlessTheOldMethodIsSet) {
  // Both methods end with slot 0's settings and applyAndRedraw. Only the presence of refresh() and
  // the count of nativeHandle() queries tell the two apart.
  for (int method : {1, 0}) {
    NewChartsMethod = method;
    RecordingSurface surface;
    RecordingChartControl control;
    AnalysisWindowState state;
    state.folder = folder_;
    state.chartKind = kChartUnrealizedEquity;
    AnalysisChartJob job{&surface, &control, &state, 0, 1, 96, nullptr};
    EXPECT_EQ(BuildAnalysisChart(job), 0);
    const std::vector<std::string> expected = SettingsCalls(0, method ? nullptr : "refresh()");
    EXPECT_EQ(Tail(surface, expected.size()), expected) << method;
    // The charts thread is handed the control's window; the old method repaints the surface.
    EXPECT_EQ(std::count(control.calls.begin(), control.calls.end(), "nativeHandle()"), method ? 1 : 0) << method;
  }
}

TEST_F(ChartDispatch, AMissingDetailFileLeavesTheChartEmptyWithTheSettingsApplied) {
  NewChartsMethod = 0;
  // The three fixed-report kinds 1, 12 and 13 all draw from this file. Without it no series is
  // drawn, yet each slot's settings and refresh() still close the build.
  std::filesystem::remove(folder_ + "eqf1.csv");
  for (int32_t kind : {1, 12, 13}) {
    ChartRun run;
    run.Build(folder_, 0, kind, 1);
    EXPECT_TRUE(test::DrawnSeriesOf(run.surface).empty()) << kind;
    const int32_t slot = FindAnalysisChartKind(kind)->slot;
    const std::vector<std::string> expected = SettingsCalls(slot, "refresh()");
    EXPECT_EQ(Tail(run.surface, expected.size()), expected) << kind;
  }
  // The variable report reads its own file, which this folder does not have either.
  ChartRun variable;
  variable.Build(folder_, 1, kChartUnrealizedEquity, 1);
  EXPECT_TRUE(test::DrawnSeriesOf(variable.surface).empty());
}

}  // namespace
}  // namespace mv
