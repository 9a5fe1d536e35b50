// The panel and value operations of a chart window, series and drawing names, and the scroll bar
// arithmetic of the chart view.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "charts/ChartPanels.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// A window with panels of the given heights; each panel holds one value titled with its index,
// so that a test can see which panel went where.
ChartWindow Panels(const std::vector<double>& heights) {
  // Each panel is added without halving, so its height stays as given, and it takes the next
  // number by position; the value loop below relies on panel i being numbered i.
  ChartWindow w;
  for (size_t i = 0; i < heights.size(); ++i) {
    ChartPanel p;
    p.height = heights[i];
    // Distinct saved tops (0, 10, 20 ...) let the move test see which ones a move keeps and which
    // it clears.
    p.savedTop = 10 * static_cast<int>(i);
    AddChartPanel(w, p, false);
    ChartValue v;
    v.title = "P" + std::to_string(i);
    // AddChartValue returns 0 when the panel number exists and 1 when it does not.
    EXPECT_EQ(AddChartValue(w, static_cast<int32_t>(i), v), 0);
  }
  return w;
}

// The defaulted == lets one EXPECT_EQ compare both heights and titles, and print the case name on
// a mismatch.
struct Shape {
  std::vector<double> heights;
  std::vector<std::string> titles;  // the value each panel holds, top to bottom
  bool operator==(const Shape&) const = default;
};

// The heights and value titles, after checking the numbers run 0, 1, 2 ...
Shape ShapeOf(const ChartWindow& w) {
  Shape s;
  for (size_t i = 0; i < w.panels.size(); ++i) {
    EXPECT_EQ(w.panels[i].number, static_cast<int32_t>(i));
    s.heights.push_back(w.panels[i].height);
    // "-" marks a panel with no value, as a split or an added panel leaves it.
    s.titles.push_back(w.panels[i].values.empty() ? "-" : w.panels[i].values[0].title);
  }
  return s;
}

// Each case starts from a fresh window built by Panels and compares the whole shape afterwards.
TEST(ChartPanelsTest, PanelOperationsKeepNumbersAndHeights) {
  struct Case {
    const char* name;
    std::vector<double> before;
    std::function<void(ChartWindow&)> act;
    Shape after;
  };
  // Worked numbers: removing the 30 of {50, 30, 20} gives 15 each to the other two (65, 35); a
  // split halves the panel it splits (30 becomes 15 and 15); equalising 100 over three gives 33
  // each; moves past either end and indexes that are not there leave the window as it was.
  const std::vector<Case> cases = {
      {"remove the middle of three", {50, 30, 20}, [](ChartWindow& w) { RemoveChartPanel(w, 1); },
       {{65, 35}, {"P0", "P2"}}},
      {"remove the top of two", {70, 30}, [](ChartWindow& w) { RemoveChartPanel(w, 0); }, {{100}, {"P1"}}},
      {"remove the only panel", {100}, [](ChartWindow& w) { RemoveChartPanel(w, 0); }, {{}, {}}},
      {"remove a panel that is not there", {60, 40}, [](ChartWindow& w) { RemoveChartPanel(w, 5); },
       {{60, 40}, {"P0", "P1"}}},
      {"split the only panel below", {100},
       [](ChartWindow& w) { EXPECT_EQ(SplitChartPanel(w, ChartPanel{}, 0, false), 0); }, {{50, 50}, {"P0", "-"}}},
      {"split the only panel above", {100},
       [](ChartWindow& w) { EXPECT_EQ(SplitChartPanel(w, ChartPanel{}, 0, true), 0); }, {{50, 50}, {"-", "P0"}}},
      {"split the middle panel above", {50, 30, 20},
       [](ChartWindow& w) { EXPECT_EQ(SplitChartPanel(w, ChartPanel{}, 1, true), 0); },
       {{50, 15, 15, 20}, {"P0", "-", "P1", "P2"}}},
      {"split the middle panel below", {50, 30, 20},
       [](ChartWindow& w) { EXPECT_EQ(SplitChartPanel(w, ChartPanel{}, 1, false), 0); },
       {{50, 15, 15, 20}, {"P0", "P1", "-", "P2"}}},
      {"split a panel that is not there", {100},
       [](ChartWindow& w) { EXPECT_EQ(SplitChartPanel(w, ChartPanel{}, 3, false), 1); }, {{100}, {"P0"}}},
      {"move the top panel up", {60, 40}, [](ChartWindow& w) { MoveChartPanel(w, 0, true); },
       {{60, 40}, {"P0", "P1"}}},
      {"move the bottom panel down", {60, 40}, [](ChartWindow& w) { MoveChartPanel(w, 1, false); },
       {{60, 40}, {"P0", "P1"}}},
      {"move the top panel down", {60, 40}, [](ChartWindow& w) { MoveChartPanel(w, 0, false); },
       {{40, 60}, {"P1", "P0"}}},
      {"move the bottom of three up", {50, 30, 20}, [](ChartWindow& w) { MoveChartPanel(w, 2, true); },
       {{50, 20, 30}, {"P0", "P2", "P1"}}},
      {"equalise three", {50, 30, 20}, [](ChartWindow& w) { EqualizeChartPanels(w); },
       {{33, 33, 33}, {"P0", "P1", "P2"}}},
      {"equalise two", {90, 10}, [](ChartWindow& w) { EqualizeChartPanels(w); }, {{50, 50}, {"P0", "P1"}}},
      {"add halving", {60, 40},
       [](ChartWindow& w) {
         // The new panel's own height of 12 is not kept: with halving, every existing panel is
         // halved (60 to 30, 40 to 20) and the new one takes the freed 50.
         ChartPanel p;
         p.height = 12;
         AddChartPanel(w, p, true);
       },
       {{30, 20, 50}, {"P0", "P1", "-"}}},
  };
  for (const Case& c : cases) {
    // A new window for each case, so no case sees what an earlier one changed.
    ChartWindow w = Panels(c.before);
    c.act(w);
    // The case name is streamed so a failure says which case broke.
    EXPECT_EQ(ShapeOf(w), c.after) << c.name;
  }
}

TEST(ChartPanelsTest, MovingSetsEverySavedTopUnknownAndAStillMoveChangesNothing) {
  ChartWindow w = Panels({60, 40});
  // Moving the top panel up changes nothing, so the saved tops 0 and 10 stay.
  MoveChartPanel(w, 0, true);
  EXPECT_EQ(w.panels[0].savedTop, 0);
  EXPECT_EQ(w.panels[1].savedTop, 10);
  // A real move sets every panel's saved top to -1, not just the two that swapped.
  MoveChartPanel(w, 0, false);
  EXPECT_EQ(w.panels[0].savedTop, -1);
  EXPECT_EQ(w.panels[1].savedTop, -1);
}

TEST(ChartPanelsTest, ANewPanelTakesTheControlHostAndAnEmptyValueList) {
  ChartWindow w;
  int host = 0;
  w.controlWindow = &host;
  ChartPanel p;
  p.height = 100;
  // The number, reserved field and values given here are all replaced when the panel is added.
  p.number = 9;
  p.reserved = 4;
  p.values.push_back(ChartValue{});
  AddChartPanel(w, p, false);
  ASSERT_EQ(w.panels.size(), 1u);
  EXPECT_EQ(w.panels[0].number, 0);
  EXPECT_EQ(w.panels[0].reserved, 0);
  // The panel's window is taken from the chart window's control window.
  EXPECT_EQ(w.panels[0].window, &host);
  EXPECT_TRUE(w.panels[0].values.empty());
  // Only panel 0 exists, so the value is refused with 1.
  EXPECT_EQ(AddChartValue(w, 1, ChartValue{}), 1);  // no such panel
  // FreeChartItems empties the panel list.
  FreeChartItems(w);
  EXPECT_TRUE(w.panels.empty());
}

ChartValue Kind(int32_t kind, const char* series) {
  ChartValue v;
  v.kind = kind;
  v.seriesName = series;
  return v;
}

std::vector<std::string> SeriesOf(const ChartPanel& panel) {
  std::vector<std::string> names;
  for (const ChartValue& v : panel.values) names.push_back(v.seriesName);
  return names;
}

TEST(ChartPanelsTest, ValuesAreOrderedByKindThenByTheOrderAdded) {
  ChartWindow w = Panels({100});
  // The "P0" value from Panels is dropped so only the values below decide the order.
  w.panels[0].values.clear();
  for (const ChartValue& v : {Kind(2, "calc1"), Kind(0, "price"), Kind(2, "calc2"), Kind(5, "text"),
                              Kind(3, "ind"), Kind(1, "vol"), Kind(4, "study")}) {
    ASSERT_EQ(AddChartValue(w, 0, v), 0);
  }
  // Kind 0 sorts first; the two kind-2 values keep the order they were added in.
  EXPECT_EQ(SeriesOf(w.panels[0]),
            (std::vector<std::string>{"price", "vol", "calc1", "calc2", "ind", "study", "text"}));

  // RemoveChartValue returns 1 when no value has that series name, including a second removal of
  // one already gone.
  EXPECT_EQ(RemoveChartValue(w, "CALC1"), 1);  // names compare with case
  EXPECT_EQ(RemoveChartValue(w, "calc1"), 0);
  EXPECT_EQ(RemoveChartValue(w, "calc1"), 1);
  EXPECT_EQ(SeriesOf(w.panels[0]), (std::vector<std::string>{"price", "vol", "calc2", "ind", "study", "text"}));
}

TEST(ChartPanelsTest, OrderHoldsAfterTheSequencePassesFourDigits) {
  ChartWindow w = Panels({100, 100});
  w.panels[0].values.clear();
  // Other panels add and drop values, which moves the process-wide running number on.
  auto advanceTo = [&](int64_t sequence) {
    // Adds and removes a scratch value in panel 1 until the sequence it was given reaches the
    // target; panel 0 is left untouched.
    while (true) {
      EXPECT_EQ(AddChartValue(w, 1, Kind(2, "scratch")), 0);
      const int64_t reached = w.panels[1].values.back().sequence;
      EXPECT_EQ(RemoveChartValue(w, "scratch"), 0);
      if (reached >= sequence) return;
    }
  };
  advanceTo(5000);
  ASSERT_EQ(AddChartValue(w, 0, Kind(2, "early")), 0);
  ASSERT_EQ(AddChartValue(w, 0, Kind(3, "indicator")), 0);
  // The case needs "early" to carry a number of at most four digits while "late" carries five, so
  // it is skipped when the running number is already past 9,000.
  if (w.panels[0].values[0].sequence > 9000) GTEST_SKIP() << "the running number was already far on";
  // As text "%04d%04d", a calculation numbered 10,001 would sort before one numbered 5,001.
  advanceTo(10000);
  ASSERT_EQ(AddChartValue(w, 0, Kind(2, "late")), 0);
  ASSERT_EQ(AddChartValue(w, 0, Kind(0, "price")), 0);
  // The price value is kind 0, so it sorts to the front even though it was added after the others.
  EXPECT_GT(w.panels[0].values[0].sequence, 9999);  // the price value, added last
  // "early" still sorts before "late", so the order compares the numbers and not their text.
  EXPECT_EQ(SeriesOf(w.panels[0]), (std::vector<std::string>{"price", "early", "late", "indicator"}));
}

TEST(ChartPanelsTest, SeriesNames) {
  struct Case {
    const char* symbol;
    const char* field;
    int number;
    bool dotted;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"abc.x", "high", 1, false, "ABC X.CLOSE"},  {"ABC.X", "close", 2, false, "ABC X (2).CLOSE"},
      {"ABC.X", "open", 1, true, "ABC X.CLOSE"},   {"ABC.X", "low", 3, false, "ABC X (3).CLOSE"},
      {"ABC.X", "volume", 1, false, "ABC X VOLUME"}, {"ABC.X", "volume", 2, false, "ABC X (2) VOLUME"},
      {"ABC.X", "volume", 1, true, "ABC X.VOLUME"}, {"ABC.X", "volume", 2, true, "ABC X (2).VOLUME"},
      {"ABC.X", "", 1, false, "ABC X"},            {"ABC.X", "", 4, false, "ABC X (4)"},
      {"A.B.C", "oi", 1, false, "A B C.OI"},       {"ABC", "High", 1, false, "ABC.HIGH"},
  };
  for (const Case& c : cases) {
    // From the cases, the symbol is upper-cased with each dot turned into a space, a number above
    // 1 adds " (n)", volume joins with a space unless dotted, when it joins with a dot, and an
    // empty field leaves the symbol alone.
    EXPECT_EQ(FormatSeriesName(c.symbol, c.field, c.number, c.dotted), c.name) << c.symbol << " " << c.field;
  }

  std::unordered_set<std::string> used;
  std::string name;
  // The return is the number the name was given; each name made is added to the used set.
  EXPECT_EQ(MakeUniqueSeriesName(used, "ABC.X", "high", name, false), 1);
  EXPECT_EQ(name, "ABC X.CLOSE");
  EXPECT_EQ(MakeUniqueSeriesName(used, "ABC.X", "high", name, false), 2);
  EXPECT_EQ(name, "ABC X (2).CLOSE");
  // "high" and "close" both produce the CLOSE name, so "close" is the third and gets (3).
  EXPECT_EQ(MakeUniqueSeriesName(used, "ABC.X", "close", name, false), 3);
  EXPECT_EQ(name, "ABC X (3).CLOSE");
  EXPECT_EQ(MakeUniqueSeriesName(used, "ABC.X", "volume", name, false), 1);
  EXPECT_EQ(name, "ABC X VOLUME");
  EXPECT_EQ(MakeUniqueSeriesName(used, "ABC.X", "", name, false), 1);
  EXPECT_EQ(name, "ABC X");
  // Five distinct names: three CLOSE names, one VOLUME and the bare symbol.
  EXPECT_EQ(used.size(), 5u);
}

TEST(ChartPanelsTest, DrawingNamesCarryTheLocalTimeToTheMillisecond) {
  test::FakeClock clock({2024, 3, 5, 9, 7, 2, 45, 2});
  // The prefix is upper-cased, and the time is written as year, month, day, hour, minute and
  // second, then milliseconds; 45 ms becomes "045".
  EXPECT_EQ(MakeTimestampName("TrendLine"), "TRENDLINE 20240305090702045");
  clock.Set({2031, 12, 31, 23, 59, 59, 999, 3});
  EXPECT_EQ(MakeTimestampName("TironeLevels"), "TIRONELEVELS 20311231235959999");
}

TEST(ChartPanelsTest, ScrollBarFollowsTheControl) {
  // 100 of 1,000 records in view from record 901 (the right end): range 0-900, position 900.
  EXPECT_EQ(ResetChartScrollBar(100, 1000, 901), (ChartScrollBar{0, 900, 899}));
  EXPECT_EQ(ResetChartScrollBar(100, 1000, 1), (ChartScrollBar{0, 900, 0}));
  EXPECT_EQ(ResetChartScrollBar(100, 1000, 2000), (ChartScrollBar{0, 900, 899}));
  // Zooming out to 200 in view: the thumb keeps its distance (100) from the right end.
  EXPECT_EQ(ResyncChartScrollBar({0, 900, 800}, 200, 1000), (ChartScrollBar{0, 800, 700}));
  // A thumb at the old end (900 of 900) stays at the new end, 1000 - 50 = 950.
  EXPECT_EQ(ResyncChartScrollBar({0, 900, 900}, 50, 1000), (ChartScrollBar{0, 950, 950}));
}

}  // namespace
}  // namespace mv
