// The chart's value scales: a panel whose values differ by rounding only (a halted stock and its
// exponential average) is drawn at once as a flat line in the middle of a span of its own, and
// a logarithmic scale is labelled at 1, 2 and 5 times the powers of ten.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <vector>

#include "EvaluationPassTestSupport.h"
#include "charts/ChartEvaluation.h"
#include "charts/ChartRecord.h"
#include "charts/ui/ChartWidget.h"

namespace mv {
namespace {

constexpr int32_t kScaleForeground = 0x00FFFFFF;

// The chart drawn at `size` on a second thread, waited for at most a minute; a drawing that
// does not end by then fails the test program, since the thread cannot be taken back.
QImage RenderWithinAMinute(const ChartWidget& chart, const QSize& size) {
  auto drawing = std::async(std::launch::async, [&] { return chart.renderImage(size); });
  if (drawing.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    std::fprintf(stderr, "The chart was still being drawn after a minute.\n");
    std::fflush(stderr);
    std::abort();
  }
  return drawing.get();
}

// A black chart with white scales and no grid.
void PlainChart(ChartWidget& chart) {
  chart.removeAll();
  chart.setBackgroundColour(0x000000);
  chart.setForegroundColour(kScaleForeground);
  chart.setXGrid(false);
  chart.setYGrid(false);
}

// Whether the scale beside the plot has a tick at the row of `value` in the panel (the short
// line drawn right of the plot, a pixel either way).
bool TickAt(const ChartWidget& chart, const QImage& image, int panel, double value) {
  const QSize size = image.size();
  const int x = chart.plotRect(size).right() + 2;
  const int y = chart.valueY(panel, value, size);
  for (int dy = -1; dy <= 1; ++dy) {
    if (image.pixelColor(x, y + dy) == QColor(255, 255, 255)) return true;
  }
  return false;
}

// The scale's ticks in the panel: the rows right of the plot that carry one.
int TickCount(const ChartWidget& chart, const QImage& image, int panel) {
  const int x = chart.plotRect(image.size()).right() + 2;
  int ticks = 0;
  for (int y = chart.panelTop(panel); y <= chart.panelBottom(panel); ++y) {
    ticks += image.pixelColor(x, y) == QColor(255, 255, 255) && image.pixelColor(x, y - 1) != QColor(255, 255, 255);
  }
  return ticks;
}

TEST(ChartScale, AFlatPanelIsDrawnAtOnceAsALineInTheMiddle) {
  // A halted stock at 12.00 and its 10-bar exponential average as the formula language works it
  // out; the average lands an ulp or two off the price on some bars.
  const int n = 200;
  const std::vector<Prices> bars = test::MakeCloses(std::vector<double>(n, 12.0));
  ChartWindow window;
  ChartValue value;
  value.kind = 2;
  value.formula = "mov(close,10,e)";
  std::vector<double> average(n + 10, 0);
  std::vector<uint8_t> valid(n + 10, 0);
  ASSERT_EQ(EvaluateChartCalculation(window, value, bars.data(), n, average.data(), valid.data(), 0, nullptr), 0);

  ChartWidget chart;
  PlainChart(chart);
  const int price = chart.addPanel();
  const int ulps = chart.addPanel();
  chart.addSeries("HALT.CLOSE", kSeriesLine, price);
  chart.setSeriesColour("HALT.CLOSE", 0x0000FF00);
  chart.addSeries("MOV", kSeriesLine, price);
  chart.setSeriesColour("MOV", 0x000000FF);
  // The second panel: two values one ulp apart, by turns.
  chart.addSeries("ULP", kSeriesLine, ulps);
  chart.setSeriesColour("ULP", 0x0000FFFF);
  for (int i = 0; i < n; ++i) {
    const double x = i + 1;
    chart.appendValue("HALT.CLOSE", x, 12.0);
    chart.appendValue("MOV", x, valid[i] ? average[i] : kChartNoValue);
    chart.appendValue("ULP", x, i % 2 ? 12.0 : std::nextafter(12.0, 0.0));
  }
  chart.applyAndRedraw();

  const QSize size(1000, 800);
  chart.resize(size);
  const QImage image = RenderWithinAMinute(chart, size);
  ASSERT_EQ(image.size(), size);
  // Each panel: the line across the middle of its scale, and labels beside it.
  for (int panel : {price, ulps}) {
    const int middle = (chart.panelTop(panel) + chart.panelBottom(panel)) / 2;
    EXPECT_NEAR(chart.valueY(panel, 12.0, size), middle, 20) << "panel " << panel;
    const int x = chart.recordX(n / 2, size);
    const int y = chart.valueY(panel, 12.0, size);
    bool inked = false;
    for (int dy = -1; dy <= 1; ++dy) inked = inked || image.pixelColor(x, y + dy) != QColor(0, 0, 0);
    EXPECT_TRUE(inked) << "panel " << panel;
    EXPECT_GE(TickCount(chart, image, panel), 2) << "panel " << panel;
    EXPECT_TRUE(TickAt(chart, image, panel, 12.0)) << "panel " << panel;
  }
}

TEST(ChartScale, LogarithmicLabelsStandAtOneTwoAndFiveTimesThePowersOfTen) {
  ChartWidget chart;
  PlainChart(chart);
  chart.setScaleType(1);
  const int price = chart.addPanel();
  chart.addSeries("WIDE.CLOSE", kSeriesLine, price);
  // Closes from 1 to 2,000, evenly on the logarithm.
  const int n = 120;
  for (int i = 0; i < n; ++i) chart.appendValue("WIDE.CLOSE", i + 1, std::pow(2000.0, i / (n - 1.0)));
  chart.applyAndRedraw();
  const QSize size(800, 600);
  chart.resize(size);
  const QImage image = RenderWithinAMinute(chart, size);
  for (double v : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0}) {
    EXPECT_TRUE(TickAt(chart, image, price, v)) << v;
  }
  // Not the linear steps between: 3,000 is beyond the scale and 1,500 has no label.
  EXPECT_FALSE(TickAt(chart, image, price, 1500.0));
  EXPECT_EQ(TickCount(chart, image, price), 11);

  // A short panel has room for fewer: the powers of ten alone.
  const QSize low(800, 200);
  chart.resize(low);
  const QImage lowImage = RenderWithinAMinute(chart, low);
  for (double v : {1.0, 10.0, 100.0, 1000.0}) EXPECT_TRUE(TickAt(chart, lowImage, price, v)) << v;
  EXPECT_EQ(TickCount(chart, lowImage, price), 4);

  // Between two of 1, 2 and 5 times a power of ten (12 to 15): linear steps, here of 1.
  chart.removeAll();
  chart.setScaleType(1);
  chart.addPanel();
  chart.addSeries("NARROW.CLOSE", kSeriesLine, price);
  for (int i = 0; i < n; ++i) chart.appendValue("NARROW.CLOSE", i + 1, 12 + 3.0 * i / (n - 1));
  chart.applyAndRedraw();
  const QImage narrow = RenderWithinAMinute(chart, low);
  for (double v : {12.0, 13.0, 14.0, 15.0}) EXPECT_TRUE(TickAt(chart, narrow, price, v)) << v;
  EXPECT_GE(TickCount(chart, narrow, price), 4);
}

// Point and figure and Renko with a box far below the prices' precision: drawn at once, the
// price panel inked.
TEST(ChartScale, TinyBoxesAreDrawnAtOnce) {
  for (int style : {kStylePointAndFigure, kStyleRenko}) {
    ChartWidget chart;
    PlainChart(chart);
    chart.setUpColour(0x00FF00);
    chart.setDownColour(0x0000FF);
    chart.setPriceStyle(style);
    chart.setStyleSize(1, 1e-9);
    chart.setStyleSize(2, 3);
    const int price = chart.addPanel();
    for (const char* field : {"BOX.OPEN", "BOX.HIGH", "BOX.LOW", "BOX.CLOSE"}) chart.addSeries(field, kSeriesCandle, price);
    for (int i = 0; i < 1566; ++i) {
      const double close = 50 + 30 * std::sin(i / 40.0);
      for (const char* field : {"BOX.OPEN", "BOX.HIGH", "BOX.LOW", "BOX.CLOSE"}) chart.appendValue(field, i + 1, close);
    }
    chart.applyAndRedraw();
    const QSize size(1000, 800);
    chart.resize(size);
    const QImage image = RenderWithinAMinute(chart, size);
    int inked = 0;
    const QRect plot = chart.plotRect(size);
    for (int y = chart.panelTop(price) + 20; y < chart.panelBottom(price) - 5; y += 2) {
      for (int x = plot.left(); x <= plot.right(); x += 2) inked += image.pixelColor(x, y) != QColor(0, 0, 0);
    }
    EXPECT_GT(inked, 100) << "style " << style;
  }
}

// A price of plus or minus infinity is no value: the panel keeps the scale of the other prices
// and draws them.
TEST(ChartScale, AnInfinitePriceIsPassedOver) {
  ChartWidget chart;
  PlainChart(chart);
  const int price = chart.addPanel();
  chart.addSeries("INF.CLOSE", kSeriesLine, price);
  chart.setSeriesColour("INF.CLOSE", 0x0000FF00);
  const double inf = std::numeric_limits<double>::infinity();
  const int n = 60;
  for (int i = 0; i < n; ++i) {
    chart.appendValue("INF.CLOSE", i + 1, i == 20 ? inf : i == 40 ? -inf : 10 + (i % 10));
  }
  chart.applyAndRedraw();
  const QSize size(800, 600);
  chart.resize(size);
  const QImage image = RenderWithinAMinute(chart, size);
  // The scale spans 10 to 19 with its padding: both ends lie inside the panel.
  for (double v : {10.0, 19.0}) {
    const int y = chart.valueY(price, v, size);
    EXPECT_GT(y, chart.panelTop(price)) << v;
    EXPECT_LT(y, chart.panelBottom(price)) << v;
  }
  // The line is drawn at its finite points (record 5 holds 14).
  const int x = chart.recordX(5, size), y = chart.valueY(price, 14, size);
  bool green = false;
  for (int dy = -1; dy <= 1; ++dy) green = green || image.pixelColor(x, y + dy) == QColor(0, 255, 0);
  EXPECT_TRUE(green);
  EXPECT_GE(TickCount(chart, image, price), 3);
}

}  // namespace
}  // namespace mv
