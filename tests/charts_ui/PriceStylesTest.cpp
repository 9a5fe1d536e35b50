// The price display styles' transforms, against small bar sets worked out by hand from the
// rules in ChartPriceStyles.h.
#include <gtest/gtest.h>

#include <cmath>

#include "charts/ui/ChartPriceStyles.h"

namespace mv {
namespace {

TEST(PriceStyles, PointAndFigureColumnsFollowBoxesAndReversals) {
  struct Case {
    const char* what;
    std::vector<double> closes;
    double box, reversal;
    std::vector<PointFigureColumn> expected;
  };
  const std::vector<Case> cases = {
      {"a rise, then a fall of three boxes turns", {10, 12.5, 14, 13, 11}, 1, 3,
       {{true, 10, 14, 2}, {false, 11, 13, 4}}},
      {"a fall of two boxes does not turn a reversal of three", {10, 14, 12.2}, 1, 3, {{true, 10, 14, 1}}},
      {"a fall first makes an O column", {20, 18, 17.5, 21}, 1, 3,
       {{false, 18, 20, 1}, {true, 19, 21, 3}}},
      {"moves under a box make nothing", {10, 10.4, 9.7}, 1, 3, {}},
      {"box 2, reversal 1", {10, 14, 12, 16}, 2, 1, {{true, 10, 14, 1}, {false, 12, 12, 2}, {true, 14, 16, 3}}},
      {"no box size draws nothing", {10, 20}, 0, 3, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PointAndFigureColumns(c.closes, c.box, c.reversal), c.expected) << c.what;
  }
}

TEST(PriceStyles, RenkoBricksNeedAWholeBoxBeyondTheLastBrick) {
  // Up 2.5 boxes: two bricks (top 12, bottom 11); back to 10.5: nothing, not a whole box below
  // the bottom 11; 9.9 reaches 10: one brick down; 8.9 reaches 9: another.
  const std::vector<RenkoBrick> bricks = RenkoBricks({10, 12.5, 10.5, 9.9, 8.9}, 1);
  const std::vector<RenkoBrick> expected = {
      {true, 10, 11, 1}, {true, 11, 12, 1}, {false, 10, 11, 3}, {false, 9, 10, 4}};
  EXPECT_EQ(bricks, expected);
  EXPECT_TRUE(RenkoBricks({10, 10.99}, 1).empty());
  EXPECT_EQ(RenkoBricks({10, 7}, 1).size(), 3u);
}

TEST(PriceStyles, RenkoKeepsOnlyTheLastBricksAsked) {
  // A walk up and down between 90 and 110: with a limit the bricks are the last ones of the
  // whole list.
  std::vector<double> closes;
  for (int i = 0; i < 400; ++i) closes.push_back(100 + 10 * std::sin(i / 7.0) + (i % 3) * 0.37);
  const std::vector<RenkoBrick> all = RenkoBricks(closes, 0.5);
  ASSERT_GT(all.size(), 500u);
  for (size_t limit : {1u, 7u, 100u, 499u}) {
    const std::vector<RenkoBrick> last = RenkoBricks(closes, 0.5, limit);
    ASSERT_EQ(last.size(), limit);
    for (size_t k = 0; k < limit; ++k) {
      const RenkoBrick& whole = all[all.size() - limit + k];
      EXPECT_EQ(last[k].rising, whole.rising) << limit << " " << k;
      EXPECT_EQ(last[k].bar, whole.bar) << limit << " " << k;
      EXPECT_NEAR(last[k].low, whole.low, 1e-9) << limit << " " << k;
      EXPECT_NEAR(last[k].high, whole.high, 1e-9) << limit << " " << k;
    }
  }
  // A box far below the prices' precision makes some 10^13 bricks over 1,566 closes; only the
  // last 400 are built, each one box high, the last ending at the last close's boxes.
  std::vector<double> history;
  for (int i = 0; i < 1566; ++i) history.push_back(50 + 30 * std::sin(i / 40.0));
  const double box = 1e-11;
  const std::vector<RenkoBrick> tiny = RenkoBricks(history, box, 400);
  ASSERT_EQ(tiny.size(), 400u);
  for (const RenkoBrick& b : tiny) EXPECT_NEAR(b.high - b.low, box, box * 0.01);
  EXPECT_NEAR(tiny.back().rising ? tiny.back().high : tiny.back().low, history.back(), 1e-9);
}

TEST(PriceStyles, KagiTurnsByTheReversalAndThickensAboveTheShoulder) {
  // Rising 10 -> 15 (thick from the start), falls to 12 (turn of 3 >= 2), rises to 16: it
  // crosses the shoulder 15 and stays thick; falls to 11: below the waist 12 it turns thin.
  const std::vector<double> closes = {10, 15, 12, 16, 11};
  const std::vector<KagiStroke> expected = {
      {10, 15, true, 0, 1}, {15, 12, true, 1, 2}, {12, 16, true, 2, 3}, {16, 12, true, 3, 4}, {12, 11, false, 3, 4}};
  EXPECT_EQ(KagiStrokes(closes, 2, 1), expected);
  // A fall of 1 does not turn a reversal of 2 points; the line just waits.
  const std::vector<KagiStroke> held = {{10, 15, true, 0, 1}};
  EXPECT_EQ(KagiStrokes({10, 15, 14}, 2, 1), held);
  // In percent (p = 2): 10% of 15 is 1.5, so 13.5 turns it.
  EXPECT_EQ(KagiStrokes({10, 15, 13.5}, 10, 2).size(), 2u);
  EXPECT_EQ(KagiStrokes({10, 15, 13.6}, 10, 2).size(), 1u);
  // A first line that falls starts thin; its start is the first shoulder, above which the
  // next line thickens.
  const std::vector<KagiStroke> fall = {{20, 10, false, 0, 1}, {10, 20, false, 1, 2}, {20, 25, true, 1, 2}};
  EXPECT_EQ(KagiStrokes({20, 10, 25}, 2, 1), fall);
}

TEST(PriceStyles, ThreeLineBreakReversesOnlyBeyondTheLastThreeLines) {
  // Up lines 10->11, 11->12, 12->13; 11.5 is inside the last three (10 to 13): nothing; 9.5 is
  // below all three: a falling line from 12 (the last line's low) to 9.5.
  const std::vector<BreakLine> lines = ThreeLineBreakLines({10, 11, 12, 13, 11.5, 9.5}, 3);
  const std::vector<BreakLine> expected = {{10, 11, 1}, {11, 12, 2}, {12, 13, 3}, {12, 9.5, 5}};
  EXPECT_EQ(lines, expected);
  // With a break of 1 the same fall reverses at 11.5, from the last line's low.
  const std::vector<BreakLine> one = ThreeLineBreakLines({10, 11, 12, 13, 11.5}, 1);
  ASSERT_EQ(one.size(), 4u);
  EXPECT_EQ(one.back(), (BreakLine{12, 11.5, 4}));
  EXPECT_TRUE(ThreeLineBreakLines({5, 5, 5}, 3).empty());
}

TEST(PriceStyles, VolumeWidthsShareTheWidthByVolume) {
  EXPECT_EQ(VolumeWidths({100, 300, 0, -987654321.0}), (std::vector<double>{0.25, 0.75, 0, 0}));
  EXPECT_EQ(VolumeWidths({0, 0}), (std::vector<double>{0.5, 0.5}));
  EXPECT_TRUE(VolumeWidths({}).empty());
}

}  // namespace
}  // namespace mv
