// The chart-settings slots over a real system database: the factory values a new or old data
// folder receives by version, what the "Chart Settings" dialog offers per slot and how its choices
// become the slot, the slot stored and read back (database and the program's copy), and the
// default chart templates of "Default Charts".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/Settings.h"
#include "db/TableSets.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "support/TestDataFolder.h"
#include "viewer/AnalysisChartSettings.h"

namespace mv {
namespace {

class ChartSlotsDb : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(OpenProgramDatabases(), 0); }
  void TearDown() override { CloseProgramDatabases(); }
  static int32_t Stored(int32_t setting, int32_t slot) { return GetSettingInt(&SystemDb, setting, slot); }
  test::TestDataFolder folder_;
};

// Cells of the factory table, typed from the table of slots (setting, slot, value): asymmetric
// colours (0xBBGGRR), the rows that differ from their neighbours and the switches.
struct FactoryCell {
  int32_t setting, slot, value;
};
const FactoryCell kFactoryCells[] = {
    {222, 0, 0x000000},  {227, 0, 0x00FF00},  {228, 0, 0x00FFFF},  {229, 0, 0xFFFFFF},  {230, 0, 0xFFFF00},
    {227, 1, 0x40FF00},  {228, 1, 0xFFFFFF},  {229, 1, 0x00FF00},  {256, 1, 0xFFFFFF},  {228, 2, 0x00FF00},
    {229, 2, 0x00FFFF},  {222, 3, 0xFFFFFF},  {228, 3, 0x00BF00},  {256, 3, 0x008000},  {230, 3, 0xC0C0C0},
    {235, 3, 0},         {228, 4, 0x4080FF},  {224, 5, 0xC0C0C0},  {227, 5, 0x000080},  {229, 5, 0x0000FF},
    {230, 6, 0x969696},  {231, 6, 0},         {234, 6, 0},         {226, 8, 0xE1E1E1},  {227, 8, 0x00FFFF},
    {231, 8, 0},         {225, 9, 0x808000},  {230, 9, 0xFFFF80},  {226, 10, 0xFF0000}, {229, 10, 0x00FFFF},
    {228, 11, 0x0000D5}, {227, 12, 0x00C1C1}, {227, 13, 0x804000}, {226, 14, 0x800000}, {231, 14, 0},
    {233, 14, 0},        {234, 14, 1},        {225, 15, 0xC08000}, {233, 15, 0},        {228, 16, 0x00D200},
    {229, 16, 0xE4E4E4}, {256, 16, 0x000000}, {230, 16, 0x808080}, {231, 17, 0},        {234, 17, 0},
    {228, 18, 0x008000}, {234, 18, 1},        {236, 18, 0},
};

TEST_F(ChartSlotsDb, ANewSystemDatabaseGetsEverySlotsFactoryValuesAndVersionSeven) {
  ASSERT_EQ(LoadSystemValues(), 0);
  EXPECT_EQ(Stored(SETTING_ANALYSIS_CHART_VERSION, 0), 7);
  for (const FactoryCell& cell : kFactoryCells) {
    EXPECT_EQ(Stored(cell.setting, cell.slot), cell.value) << cell.setting << " slot " << cell.slot;
  }
  // The program's copy is what the database holds, member by member.
  for (int32_t slot = 0; slot < kChartSlotCount; ++slot) {
    const ChartSlotSettings s = AnalysisChartSlot(slot);
    EXPECT_EQ(s.background, Stored(222, slot));
    EXPECT_EQ(s.zoom, Stored(227, slot));
    EXPECT_EQ(s.value[0], Stored(228, slot));
    EXPECT_EQ(s.value[1], Stored(229, slot));
    EXPECT_EQ(s.value[2], Stored(256, slot));
    EXPECT_EQ(s.value[3], Stored(230, slot));
    EXPECT_EQ(s.titles, Stored(231, slot) != 0);
    EXPECT_EQ(s.yGrid, Stored(235, slot) != 0);
    EXPECT_EQ(s.alignment, Stored(236, slot));
  }
  // 0x804000 is blue 0x80, green 0x40, red 0: the gradient bottom of slot 0 as a colour.
  EXPECT_EQ(AnalysisChartSlot(0).gradientBottom & 0xFF, 0x00);
  EXPECT_EQ((AnalysisChartSlot(0).gradientBottom >> 16) & 0xFF, 0x80);
}

TEST_F(ChartSlotsDb, EachVersionWritesOnlyTheSlotsItBroughtAndKeepsTheUsersOthers) {
  // Version 4: slot 16 is written again (and 17, 18 are new); the user's slot 3 and 15 stay.
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_ANALYSIS_CHART_VERSION, 0, 4), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, 222, 3, 0x0000FF), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, 228, 15, 0x123456), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, 228, 16, 0x654321), 0);
  ASSERT_EQ(LoadSystemValues(), 0);
  EXPECT_EQ(Stored(SETTING_ANALYSIS_CHART_VERSION, 0), 7);
  EXPECT_EQ(Stored(222, 3), 0x0000FF);
  EXPECT_EQ(Stored(228, 15), 0x123456);
  EXPECT_EQ(Stored(228, 16), 0x00D200);
  EXPECT_EQ(Stored(228, 17), 0x008000);
  EXPECT_EQ(Stored(234, 18), 1);
  EXPECT_EQ(AnalysisChartSlot(3).background, 0x0000FF);

  // Version 7 already: nothing is written again.
  EXPECT_EQ(PutSettingInt(&SystemDb, 228, 18, 0x111111), 0);
  ASSERT_EQ(LoadSystemValues(), 0);
  EXPECT_EQ(Stored(228, 18), 0x111111);
}

TEST(ChartSettingsForm, EachSlotOffersItsValueColoursUnderTheirRoles) {
  // slot: the labels of the four buttons ("" hidden) and the value colour each edits.
  const struct {
    int32_t slot;
    std::vector<std::string> labels;
    std::vector<int> values;
  } cases[] = {
      {0, {"Unrealized Equity:", "Benchmark Equity:", "Starting Equity:", ""}, {0, 1, 3, -1}},
      {1, {"Realized Equity:", "Benchmark Equity:", "Starting Equity:", ""}, {1, 0, 3, -1}},
      {2, {"Realized Equity:", "Unrealized Equity:", "Benchmark Equity:", "Starting Equity:"}, {0, 1, 2, 3}},
      {3, {"Unrealized Equity:", "Cash:", "", ""}, {0, 1, -1, -1}},
      {4, {"Position Count:", "", "", ""}, {0, -1, -1, -1}},
      {6, {"Winning Returns:", "Losing Returns:", "Zero Baseline:", ""}, {0, 1, 3, -1}},
      {7, {"Accrued Returns:", "Zero Baseline:", "", ""}, {0, 3, -1, -1}},
      {9, {"Monte Carlo Value:", "Zero Baseline:", "", ""}, {0, 3, -1, -1}},
      {10, {"New Highs:", "Underwater Equity:", "", ""}, {0, 1, -1, -1}},
      {11, {"Drawdowns:", "", "", ""}, {0, -1, -1, -1}},
      {13, {"Profit Gains:", "Profit Losses:", "Zero Baseline:", ""}, {0, 1, 3, -1}},
      {14, {"", "", "", ""}, {-1, -1, -1, -1}},
      {16, {"Portfolio Trades:", "Non-Portfolio Trades:", "Zero Baseline:", ""}, {0, 1, 3, -1}},
      {18, {"Winning Returns:", "Losing Returns:", "Zero Baseline:", ""}, {0, 1, 3, -1}},
  };
  ChartSlotSettings s;
  s.value[0] = 0x0000AA;
  s.value[1] = 0x00BB00;
  s.value[2] = 0xCC0000;
  s.value[3] = 0x123456;
  for (const auto& c : cases) {
    const AnalysisChartForm form = AnalysisChartFormOf(c.slot, s);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(form.valueLabel[i], c.labels[i]) << "slot " << c.slot << " button " << i;
      EXPECT_EQ(form.valueShown[i], !c.labels[i].empty()) << "slot " << c.slot << " button " << i;
      if (c.values[i] >= 0) {
        EXPECT_EQ(form.valueColour[i], s.value[c.values[i]]) << "slot " << c.slot;
      }
    }
    // OK writes each shown button back into its own value colour and leaves the others.
    AnalysisChartForm changed = form;
    for (size_t i = 0; i < 4; ++i) changed.valueColour[i] = 0x7000 + static_cast<int32_t>(i);
    const ChartSlotSettings after = ChartSlotOfForm(c.slot, s, changed);
    for (int v = 0; v < 4; ++v) {
      int32_t expected = s.value[v];
      for (size_t i = 0; i < 4; ++i) {
        if (c.values[i] == v) expected = 0x7000 + static_cast<int32_t>(i);
      }
      EXPECT_EQ(after.value[v], expected) << "slot " << c.slot << " value " << v;
    }
  }
}

TEST(ChartSettingsForm, TheEfficiencyAndExcursionSlotsLockTitlesBordersAndTheScaleSide) {
  ChartSlotSettings s;
  s.titles = s.borders = s.xGrid = true;
  s.alignment = 1;
  for (int32_t slot : {0, 14, 15}) {
    const AnalysisChartForm form = AnalysisChartFormOf(slot, s);
    const bool locked = slot != 0;
    EXPECT_EQ(form.titles, !locked) << slot;
    EXPECT_EQ(form.borders, !locked) << slot;
    EXPECT_EQ(form.titlesEnabled, !locked) << slot;
    EXPECT_EQ(form.bordersEnabled, !locked) << slot;
    EXPECT_TRUE(form.xGrid);
    EXPECT_EQ(form.alignment, slot == 15 ? 0 : 1) << slot;
    EXPECT_EQ(form.alignmentEnabled, slot != 15) << slot;
    const ChartSlotSettings after = ChartSlotOfForm(slot, s, form);
    EXPECT_EQ(after.titles, !locked);
    EXPECT_EQ(after.alignment, slot == 15 ? 0 : 1);
  }
}

TEST_F(ChartSlotsDb, AStoredSlotIsWrittenWholeAndReadBackAfterTheNextStart) {
  ASSERT_EQ(LoadSystemValues(), 0);
  ChartSlotSettings s = AnalysisChartSlot(9);
  s.background = 0x804000;
  s.value[0] = 0x0000FF;
  s.value[3] = 0x00FF00;
  s.yGrid = false;
  s.alignment = 1;
  StoreAnalysisChartSlot(9, s);
  // The program's copy at once, the database with every member.
  EXPECT_EQ(AnalysisChartSlot(9).value[0], 0x0000FF);
  EXPECT_EQ(Stored(222, 9), 0x804000);
  EXPECT_EQ(Stored(228, 9), 0x0000FF);
  EXPECT_EQ(Stored(230, 9), 0x00FF00);
  EXPECT_EQ(Stored(235, 9), 0);
  EXPECT_EQ(Stored(236, 9), 1);
  EXPECT_EQ(Stored(229, 9), 0x00FF00);  // the factory value, written again
  EXPECT_EQ(Stored(222, 8), 0xFFFFFF);  // another slot untouched
  // A new start reads the stored slot.
  ChangeSystemValues([](SystemValues& v) { v.AnalysisCharts[9] = {}; });
  ASSERT_EQ(LoadSystemValues(), 0);
  const ChartSlotSettings back = AnalysisChartSlot(9);
  EXPECT_EQ(back.background, 0x804000);
  EXPECT_EQ(back.value[3], 0x00FF00);
  EXPECT_FALSE(back.yGrid);
  EXPECT_EQ(back.alignment, 1);
}

TEST_F(ChartSlotsDb, DefaultChartsStoreTheChosenNamesAndNewChartAsEmpty) {
  const auto& places = DefaultChartPlaces();
  ASSERT_EQ(places.size(), 6u);
  EXPECT_STREQ(places[0].label, "Combination Results:");
  EXPECT_STREQ(places[4].label, "Screener Results:");
  EXPECT_EQ(places[4].seq, 5);
  EXPECT_STREQ(places[5].label, "Chart With Calculations:");

  const std::vector<std::string> entries = DefaultChartEntries({"weekly", "Daily Bars", "alpha"});
  EXPECT_EQ(entries, (std::vector<std::string>{"[New Chart]", "alpha", "Daily Bars", "weekly"}));
  EXPECT_EQ(DefaultChartSelection(entries, "DAILY BARS"), 2);
  EXPECT_EQ(DefaultChartSelection(entries, "Deleted Chart"), 0);
  EXPECT_EQ(DefaultChartSelection(entries, ""), 0);

  StoreDefaultChart(5, "Screens");
  EXPECT_EQ(LoadDefaultChart(5), "Screens");
  StoreDefaultChart(5, kNewChartEntry);
  std::string stored = "x";
  ASSERT_EQ(GetSetting(&SystemDb, kSettingDefaultCharts, 5, nullptr, nullptr, &stored), 0);
  EXPECT_EQ(stored, "");
  StoreDefaultChart(2, "Trades");
  EXPECT_EQ(LoadDefaultChart(2), "Trades");
  EXPECT_EQ(LoadDefaultChart(1), "");
}

}  // namespace
}  // namespace mv
