// The drawing tools' shapes and picking, worked out from the tools' rules for anchors whose
// figures are easy to follow, and the least-squares line of the regression tools checked on
// values built round a known line.
#include <gtest/gtest.h>

#include <cmath>

#include "charts/ChartControl.h"
#include "charts/ChartDrawings.h"
#include "charts/ChartImageName.h"

namespace mv {
namespace {

const DrawBox kDrawPlot{0, 0, 400, 300};

TEST(ChartDrawings, EveryStudyHasItsStrokes) {
  const DrawPoint a{100, 200}, b{200, 100};
  // Stroke counts: ellipse 1, rectangle 1, trend line 1, speed lines 3, Gann fan 9, arcs 1+3,
  // fan 1+3, retracements 6, time zones (x = 100, 200, 300, 400; 500 is off the plot) 4,
  // Tirone 3, quadrants 5, the regressions 3.
  const size_t counts[kStudyCount] = {1, 1, 1, 3, 9, 4, 4, 6, 4, 3, 5, 3, 3};
  for (int type = 0; type < kStudyCount; ++type) {
    EXPECT_EQ(StudyPrimitives(type, a, b, kDrawPlot).size(), counts[type]) << type;
  }
  EXPECT_TRUE(StudyPrimitives(13, a, b, kDrawPlot).empty());
  EXPECT_TRUE(StudyPrimitives(-1, a, b, kDrawPlot).empty());
}

TEST(ChartDrawings, RaysRunToThePlotEdgeAndLevelsSitAtTheirRatios) {
  const DrawPoint a{100, 200}, b{200, 100};
  // Speed lines: through (200, 100), (200, 133.3), (200, 166.7), on to x = 400.
  const auto speed = StudyPrimitives(3, a, b, kDrawPlot);
  const double speedEnds[] = {200 - 100 * 3.0, 200 - 200.0 / 3 * 3, 200 - 100.0 / 3 * 3};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(speed[i].x2, 400);
    EXPECT_NEAR(speed[i].y2, speedEnds[i], 1e-9) << i;
  }
  // Retracements: horizontal from the left anchor to the plot's right edge.
  const auto levels = StudyPrimitives(7, a, b, kDrawPlot);
  const double ys[] = {200, 176.4, 161.8, 150, 138.2, 100};
  for (size_t i = 0; i < levels.size(); ++i) {
    EXPECT_NEAR(levels[i].y1, ys[i], 1e-9);
    EXPECT_DOUBLE_EQ(levels[i].y1, levels[i].y2);
    EXPECT_DOUBLE_EQ(levels[i].x1, 100);
    EXPECT_DOUBLE_EQ(levels[i].x2, 400);
  }
  // Time zones: 0, 1, 2, 3 units of 100 pixels from the first anchor.
  const auto zones = StudyPrimitives(8, a, b, kDrawPlot);
  const double xs[] = {100, 200, 300, 400};
  for (size_t i = 0; i < zones.size(); ++i) {
    EXPECT_DOUBLE_EQ(zones[i].x1, xs[i]);
    EXPECT_DOUBLE_EQ(zones[i].y1, 0);
    EXPECT_DOUBLE_EQ(zones[i].y2, 300);
  }
  // Anchors dragged right to left: the rays run to the left edge.
  const auto left = StudyPrimitives(4, b, a, kDrawPlot);
  for (const DrawPrimitive& p : left) EXPECT_DOUBLE_EQ(p.x2, 0);
  // Fibonacci arcs about the second anchor, radii 0.382, 0.5 and 0.618 of the anchors' distance.
  const auto arcs = StudyPrimitives(5, a, b, kDrawPlot);
  const double distance = std::hypot(100, 100);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(arcs[i].kind, DrawPrimitive::Arc);
    EXPECT_DOUBLE_EQ(arcs[i].x1, 200);
    EXPECT_NEAR(arcs[i].x2, distance * kFibonacciRatios[i - 1], 1e-9);
  }
  // Tirone levels and quadrant lines between the measured high and low.
  DrawMeasures m;
  m.measured = true;
  m.highY = 60;
  m.lowY = 240;
  const auto tirone = StudyPrimitives(9, a, b, kDrawPlot, m);
  EXPECT_DOUBLE_EQ(tirone[0].y1, 120);
  EXPECT_DOUBLE_EQ(tirone[1].y1, 150);
  EXPECT_DOUBLE_EQ(tirone[2].y1, 180);
  const auto quadrants = StudyPrimitives(10, a, b, kDrawPlot, m);
  EXPECT_DOUBLE_EQ(quadrants[0].y1, 60);
  EXPECT_DOUBLE_EQ(quadrants[1].y1, 105);
  EXPECT_DOUBLE_EQ(quadrants[4].y1, 240);
  EXPECT_DOUBLE_EQ(quadrants[4].x2, 200);
}

TEST(ChartDrawings, PickingFindsTheOutlineWithinAFewPixels) {
  struct PickCase {
    int type;
    DrawPoint at;
    bool picked;
  };
  const DrawPoint a{100, 100}, b{300, 200};
  const PickCase cases[] = {
      {2, {200, 150}, true},   // the trend line's middle
      {2, {200, 155}, false},  // 5 pixels below it
      {2, {320, 210}, false},  // beyond its end
      {1, {200, 102}, true},   // near the rectangle's top edge
      {1, {200, 150}, false},  // inside the rectangle, far from its edges
      {0, {100, 150}, true},   // the ellipse's left end
      {0, {300, 151}, true},   // its right end
      {0, {200, 150}, false},  // its centre
      {0, {200, 101}, true},   // its top
      {7, {350, 200}, true},   // the 100% level runs on to the right
      {3, {390, 102}, false},
  };
  for (const PickCase& c : cases) {
    const double d = DistanceToPrimitives(StudyPrimitives(c.type, a, b, kDrawPlot), c.at);
    EXPECT_EQ(d <= kDrawingPickDistance, c.picked) << c.type << " at " << c.at.x << "," << c.at.y << ": " << d;
  }
  // An arc is picked on its curve, not on the rest of its circle.
  const std::vector<DrawPrimitive> upper = {{DrawPrimitive::Arc, 200, 200, 50, 0, 0, 180}};
  EXPECT_LT(DistanceToPrimitives(upper, {200, 150}), 0.01);
  EXPECT_GT(DistanceToPrimitives(upper, {200, 250}), 40);
}

TEST(ChartDrawings, RegressionLineThroughValuesRoundAKnownLine) {
  // 2 + 3i plus residuals that sum to nothing and leave the slope alone: +1, -1, -1, +1.
  const std::vector<double> values = {3, 4, 7, 12};
  const RegressionFit fit = FitRegression(values);
  ASSERT_TRUE(fit.valid);
  EXPECT_NEAR(fit.start, 2, 1e-9);
  EXPECT_NEAR(fit.end, 11, 1e-9);
  EXPECT_NEAR(fit.maxDeviation, 1, 1e-9);
  EXPECT_NEAR(fit.standardError, std::sqrt(4.0 / 2), 1e-9);
  // Gaps are left out but keep their places.
  const RegressionFit gapped = FitRegression({3, kChartNoValue, 7, 12, 14});
  ASSERT_TRUE(gapped.valid);
  EXPECT_FALSE(FitRegression({5}).valid);
  EXPECT_FALSE(FitRegression({5, kChartNoValue}).valid);
  EXPECT_FALSE(FitRegression({}).valid);
}

TEST(ChartImageName, FormatByTheNamesLastThreeCharacters) {
  const std::pair<const char*, ChartImageFormat> cases[] = {
      {"chart.jpg", ChartImageFormat::Jpeg},  {"CHART.JPG", ChartImageFormat::Jpeg},
      {"chart.gif", ChartImageFormat::Gif},   {"Chart.Gif", ChartImageFormat::Gif},
      {"chart.png", ChartImageFormat::Png},   {"chart.bmp", ChartImageFormat::Bitmap},
      {"chart.jpeg", ChartImageFormat::Bitmap}, {"chart", ChartImageFormat::Bitmap},
      {"xjpg", ChartImageFormat::Jpeg},       {"gi", ChartImageFormat::Bitmap}};
  for (auto [name, format] : cases) EXPECT_EQ(ChartImageFormatFor(name), format) << name;
}

}  // namespace
}  // namespace mv
