// The chart control properties of a chart's settings and the places of the chart view's controls.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "charts/ChartView.h"

namespace mv {
namespace {

// Maps each property's dispatch id to its value, so the cases can look one up without knowing its
// position; a repeated id keeps the value that came last.
std::map<int, int32_t> ById(const std::vector<ChartControlProperty>& properties) {
  std::map<int, int32_t> values;
  for (const ChartControlProperty& p : properties) values[p.dispatchId] = p.value;
  return values;
}

TEST(ChartViewTest, SettingsBecomeTwentyPropertiesInTheirOrder) {
  ChartSettings s;
  s.threeDCandles = 1;
  s.displayTitles = 5;  // any non-zero value is on
  s.backgroundColour = 0x112233;
  s.upColour = 0x00FF00;
  s.downColour = 0x0000FF;
  s.outlineUpColour = 0x00AA00;
  s.outlineDownColour = 0x0000AA;
  s.scaleAlignment = 1;
  s.rightSpace = 12;
  const auto properties = ChartSettingsProperties(s);
  std::vector<int> order;
  for (const auto& p : properties) order.push_back(p.dispatchId);
  // The twenty dispatch ids come out in this fixed order whatever the settings hold.
  EXPECT_EQ(order, (std::vector<int>{11, 8, 14, 12, 9, 5, 36, 37, 38, 21, 22, 41, 42, 25, 24, 6, 59, 54, 39, 2}));
  // The flags of ids 11 and 8 both carry 1, though displayTitles was set to 5, and the background
  // colour at index 6 passes through unchanged.
  EXPECT_EQ(properties[0], (ChartControlProperty{11, true, 1}));
  EXPECT_EQ(properties[1], (ChartControlProperty{8, true, 1}));
  EXPECT_EQ(properties[2], (ChartControlProperty{14, true, 0}));
  EXPECT_EQ(properties[6], (ChartControlProperty{36, false, 0x112233}));

  // p25, p24, p59 and p39 are the expected values of the properties with those dispatch ids: 25
  // and 24 are -1 with three-dimensional candles or when both outlines equal their bodies, 59 is 1
  // only with three-dimensional candles, and 39 follows the scale type (0 gives 2, 1 gives 1).
  struct Case {
    const char* name;
    int32_t threeD, outlineUp, outlineDown, alignment, scale;
    int32_t p25, p24, p59, p39;
  };
  const std::vector<Case> cases = {
      {"three-dimensional candles", 1, 0x00AA00, 0x0000AA, 1, 0, -1, -1, 1, 2},
      {"outlines of their own", 0, 0x00AA00, 0x0000AA, 0, 1, 0x00AA00, 0x0000AA, 2, 1},
      {"outlines equal to the bodies", 0, 0x00FF00, 0x0000FF, 0, 0, -1, -1, 2, 2},
      {"only the up outline equal", 0, 0x00FF00, 0x0000AA, 0, 0, 0x00FF00, 0x0000AA, 2, 2},
  };
  // Each case starts from the settings of the case before it, so rightSpace stays 12 throughout.
  for (const Case& c : cases) {
    s.threeDCandles = c.threeD;
    s.outlineUpColour = c.outlineUp;
    s.outlineDownColour = c.outlineDown;
    s.scaleAlignment = c.alignment;
    s.scaleType = c.scale;
    const auto values = ById(ChartSettingsProperties(s));
    EXPECT_EQ(values.at(25), c.p25) << c.name;
    EXPECT_EQ(values.at(24), c.p24) << c.name;
    EXPECT_EQ(values.at(59), c.p59) << c.name;
    EXPECT_EQ(values.at(39), c.p39) << c.name;
    EXPECT_EQ(values.at(54), 12) << c.name;
    // Id 2 is 4 in every case, since nothing the cases change moves it.
    EXPECT_EQ(values.at(2), 4) << c.name;
  }
}

// Keyed by control id; indexing an id the layout did not return inserts a default-constructed
// place.
std::map<int, ChartViewPlace> Places(const ChartViewMetrics& m) {
  std::map<int, ChartViewPlace> places;
  for (const ChartViewPlace& p : LayoutChartView(m)) places[p.controlId] = p;
  return places;
}

TEST(ChartViewTest, TheTopRowRunsLeftToRightAndTheChartFillsTheRest) {
  ChartViewMetrics m;
  m.right = 800;
  m.bottom = 600;
  auto p = Places(m);
  // Combo width (800 - 4 x 28 - 137 - 18 - 18) / 2 = 257; three pixels between controls.
  EXPECT_EQ(p[1612], (ChartViewPlace{1612, true, 40, 5, 257, 300}));
  // Each control starts three pixels after the one before it: 40 + 257 + 3 = 300, then 300 + 28 +
  // 3 = 331.
  EXPECT_EQ(p[1245], (ChartViewPlace{1245, true, 300, 5, 28, 20}));
  EXPECT_EQ(p[1246], (ChartViewPlace{1246, true, 331, 5, 28, 20}));
  EXPECT_EQ(p[1330], (ChartViewPlace{1330, true, 362, 7, 45, 14}));
  // 1196 starts at 362 + 45 = 407, right after the 1330 label with no gap.
  EXPECT_EQ(p[1196], (ChartViewPlace{1196, true, 407, 5, 257, 300}));
  EXPECT_EQ(p[1243], (ChartViewPlace{1243, true, 667, 5, 28, 20}));
  EXPECT_EQ(p[1247], (ChartViewPlace{1247, true, 698, 5, 18, 20}));
  EXPECT_EQ(p[1244], (ChartViewPlace{1244, true, 719, 5, 28, 20}));
  EXPECT_EQ(p[1372], (ChartViewPlace{1372, true, 750, 5, 48, 20}));
  // The scroll bar takes the bottom 17 pixels (600 - 17 = 583) and the chart the band from 30 to
  // 583, both right of the 26-pixel strip where 1021 sits from x 2.
  EXPECT_EQ(p[1224], (ChartViewPlace{1224, true, 26, 583, 774, 17}));
  EXPECT_EQ(p[1014], (ChartViewPlace{1014, true, 26, 30, 774, 553}));
  EXPECT_EQ(p[1021], (ChartViewPlace{1021, true, 2, 30, 24, 553}));

  // A hidden toolbar gives its strip to the chart and the scroll bar.
  m.toolbarHidden = true;
  p = Places(m);
  EXPECT_EQ(p[1224], (ChartViewPlace{1224, true, 0, 583, 800, 17}));
  EXPECT_EQ(p[1014], (ChartViewPlace{1014, true, 0, 30, 800, 553}));
  EXPECT_FALSE(p[1021].visible);

  // A chart tab of one fixed symbol hides the top row and draws from the top.
  m.toolbarHidden = false;
  m.fixedSymbol = true;
  // The chart also loses the 30-pixel top row and runs from y 0 to 583.
  p = Places(m);
  for (int id : {1612, 1245, 1246, 1330, 1196, 1243, 1247, 1244, 1372}) EXPECT_FALSE(p[id].visible) << id;
  EXPECT_EQ(p[1014], (ChartViewPlace{1014, true, 26, 0, 774, 583}));
}

TEST(ChartViewTest, SizesScaleWithTheScreenAndKeepTheirMinimums) {
  ChartViewMetrics m;
  m.right = 300;
  m.bottom = 100;  // counts as 132
  m.dpiX = 144;
  m.dpiY = 120;
  auto p = Places(m);
  // Scaled by (value x dpi + 48) / 96, rounding to nearest: 40 x 144 / 96 = 60.
  EXPECT_EQ(p[1612].x, 60);
  EXPECT_EQ(p[1612].y, 6);         // (5 x 120 + 48) / 96
  EXPECT_EQ(p[1612].width, 75);    // the minimum, (50 x 144 + 48) / 96
  EXPECT_EQ(p[1612].height, 375);  // (300 x 120 + 48) / 96
  EXPECT_EQ(p[1245].x, 60 + 75 + 3);
  // 28 x 144 / 96 = 42 wide and 20 x 120 / 96 = 25 high.
  EXPECT_EQ(p[1245].width, 42);
  EXPECT_EQ(p[1245].height, 25);
  EXPECT_EQ(p[1014].y, 38);                  // (30 x 120 + 48) / 96
  EXPECT_EQ(p[1014].height, 132 - 38 - 17);  // the height of at least 132
  // The 26-pixel strip scales to 26 x 144 / 96 = 39.
  EXPECT_EQ(p[1014].width, 300 - 39);        // less the toolbar strip, scaled
}

}  // namespace
}  // namespace mv
