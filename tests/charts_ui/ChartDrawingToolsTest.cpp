// The chart widget's drawing tools used with the mouse, drawn off screen: every line study placed
// by a drag is painted where its shape says and picked by a click on its strokes; a trend line
// between two dates shows at both ends, moves when dragged and goes when deleted; the regression
// tools fit the closes between their anchors; drawings outlive a reload of the series.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "charts/ChartControl.h"
#include "charts/ChartDrawings.h"
#include "charts/ui/ChartWidget.h"

namespace mv {
namespace {

const QSize kToolsChartSize(640, 420);
constexpr int32_t kToolsFuchsia = 0x00FF00FF;
const QColor kToolsFuchsiaRgb(255, 0, 255);

double ToolsClose(int r) { return 50 + 10 * std::sin(r / 9.0) + 0.1 * r; }

// One price panel of closes (a line) with high and low parts, 120 weekday records, on a black
// background, and a volume panel below.
void LoadToolsChart(ChartWidget& chart) {
  chart.removeAll();
  chart.setBackgroundColour(0);
  chart.setXGrid(false);
  chart.setYGrid(false);
  chart.setDisplayTitles(false);
  const int price = chart.addPanel();
  const int volume = chart.addPanel();
  chart.addSeries("DEMO.CLOSE", kSeriesLine, price);
  chart.addSeries("DEMO.HIGH", kSeriesLine, price);
  chart.addSeries("DEMO.LOW", kSeriesLine, price);
  chart.setSeriesVisible("DEMO.HIGH", false);
  chart.setSeriesVisible("DEMO.LOW", false);
  chart.setSeriesColour("DEMO.CLOSE", 0x00808080);
  chart.addSeries("DEMO VOLUME", kSeriesHistogram, volume);
  chart.setSeriesColour("DEMO VOLUME", 0x00404040);
  int day = 0;
  for (int r = 1; r <= 120; ++r) {
    ++day;
    if (day % 7 == 6) day += 2;
    const double date = chart.dateValue(2024, 1, 1, 0, 0, 0) + day;
    chart.appendValue("DEMO.CLOSE", date, ToolsClose(r));
    chart.appendValue("DEMO.HIGH", date, ToolsClose(r) + 1);
    chart.appendValue("DEMO.LOW", date, ToolsClose(r) - 1);
    chart.appendValue("DEMO VOLUME", date, 1000 + r);
  }
  chart.setPanelTop(0, 0);
  chart.setPanelBottom(0, 300);
  chart.setPanelTop(1, 300);
  chart.applyAndRedraw();
}

// Whether the colour shows within a pixel of a point.
bool ToolsColourNear(const QImage& image, QPointF at, const QColor& colour) {
  for (int dx = -1; dx <= 1; ++dx) {
    for (int dy = -1; dy <= 1; ++dy) {
      const QPoint p(static_cast<int>(std::lround(at.x())) + dx, static_cast<int>(std::lround(at.y())) + dy);
      if (image.rect().contains(p) && image.pixelColor(p) == colour) return true;
    }
  }
  return false;
}

// A point on the stroke, away from its ends.
QPointF ToolsPointOn(const DrawPrimitive& d) {
  switch (d.kind) {
    case DrawPrimitive::Line: {
      // 15 pixels from its start (rays run far out of the panel), or the middle of a short line.
      const double length = std::hypot(d.x2 - d.x1, d.y2 - d.y1);
      const double t = length > 30 ? 15 / length : 0.5;
      return {d.x1 + (d.x2 - d.x1) * t, d.y1 + (d.y2 - d.y1) * t};
    }
    case DrawPrimitive::Rect:
      return {(d.x1 + d.x2) / 2, std::min(d.y1, d.y2)};
    case DrawPrimitive::Ellipse:
      return {std::min(d.x1, d.x2), (d.y1 + d.y2) / 2};
    case DrawPrimitive::Arc: {
      const double a = (d.start + d.span / 2) * M_PI / 180;
      return {d.x1 + d.x2 * std::cos(a), d.y1 - d.x2 * std::sin(a)};
    }
  }
  return {};
}

void ToolsDrag(ChartWidget& chart, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
  QTest::mousePress(&chart, Qt::LeftButton, modifiers, from);
  QTest::mouseMove(&chart, QPoint((from.x() + to.x()) / 2, (from.y() + to.y()) / 2));
  QTest::mouseMove(&chart, to);
  QTest::mouseRelease(&chart, Qt::LeftButton, modifiers, to);
}

TEST(ChartDrawingTools, TrendLineBetweenTwoDatesIsDrawnMovedAndDeleted) {
  ChartWidget chart;
  chart.resize(kToolsChartSize);
  LoadToolsChart(chart);
  chart.show();
  const std::string key = "TRENDLINE 20241129101500123";
  chart.setDrawingColour(kToolsFuchsia);
  chart.startLineStudy(2, key);
  // From the close of record 20 to the close of record 80.
  const QPoint from(chart.recordX(20, kToolsChartSize), chart.valueY(0, ToolsClose(20), kToolsChartSize));
  const QPoint to(chart.recordX(80, kToolsChartSize), chart.valueY(0, ToolsClose(80), kToolsChartSize));
  ToolsDrag(chart, from, to);
  ASSERT_EQ(chart.drawings().size(), 1u);
  EXPECT_EQ(chart.drawings()[0].record1, 20);
  EXPECT_EQ(chart.drawings()[0].record2, 80);
  EXPECT_EQ(chart.drawings()[0].key, key);
  QImage image = chart.renderImage(kToolsChartSize);
  EXPECT_TRUE(ToolsColourNear(image, from, kToolsFuchsiaRgb));
  EXPECT_TRUE(ToolsColourNear(image, to, kToolsFuchsiaRgb));
  EXPECT_TRUE(ToolsColourNear(image, (QPointF(from) + QPointF(to)) / 2, kToolsFuchsiaRgb));
  // Nothing of it past its ends.
  EXPECT_FALSE(ToolsColourNear(image, QPointF(from) - QPointF(to - from) / 10, kToolsFuchsiaRgb));

  // A click on its middle selects it; a drag moves it 10 records right and 30 pixels up.
  const QPoint middle = (from + to) / 2;
  EXPECT_FALSE(chart.seriesSelected(key));
  QTest::mouseClick(&chart, Qt::LeftButton, {}, middle);
  EXPECT_TRUE(chart.seriesSelected(key));
  const int tenRecords = chart.recordX(40, kToolsChartSize) - chart.recordX(30, kToolsChartSize);
  ToolsDrag(chart, middle, middle + QPoint(tenRecords, -30));
  EXPECT_EQ(chart.drawings()[0].record1, 30);
  EXPECT_EQ(chart.drawings()[0].record2, 90);
  image = chart.renderImage(kToolsChartSize);
  const QPoint movedFrom(chart.recordX(30, kToolsChartSize), from.y() - 30);
  const QPoint movedTo(chart.recordX(90, kToolsChartSize), to.y() - 30);
  EXPECT_TRUE(ToolsColourNear(image, movedFrom, kToolsFuchsiaRgb));
  EXPECT_TRUE(ToolsColourNear(image, movedTo, kToolsFuchsiaRgb));
  EXPECT_FALSE(ToolsColourNear(image, from, kToolsFuchsiaRgb));
  // A click away from every drawing selects none.
  QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(movedFrom.x(), 280));
  EXPECT_FALSE(chart.seriesSelected(key));

  // Loading the series again keeps the drawing; deleting it removes it.
  LoadToolsChart(chart);
  ASSERT_EQ(chart.drawings().size(), 1u);
  EXPECT_TRUE(ToolsColourNear(chart.renderImage(kToolsChartSize), movedTo, kToolsFuchsiaRgb));
  chart.deleteDrawing(kDrawingText, key);  // a text of that key: there is none
  EXPECT_EQ(chart.drawings().size(), 1u);
  chart.deleteDrawing(kDrawingLineStudy, key);
  EXPECT_TRUE(chart.drawings().empty());
  EXPECT_FALSE(ToolsColourNear(chart.renderImage(kToolsChartSize), movedTo, kToolsFuchsiaRgb));
}

TEST(ChartDrawingTools, EveryLineStudyIsPaintedAsItsShapeAndPickedOnItsStrokes) {
  ChartWidget chart;
  chart.resize(kToolsChartSize);
  LoadToolsChart(chart);
  chart.show();
  const QPoint from(chart.recordX(30, kToolsChartSize), 200);
  const QPoint to(chart.recordX(50, kToolsChartSize), 80);
  for (int type = 0; type < kStudyCount; ++type) {
    SCOPED_TRACE(type);
    chart.removeDrawings();
    const std::string key = "STUDY " + std::to_string(type);
    chart.setDrawingColour(kToolsFuchsia);
    chart.startLineStudy(type, key);
    ToolsDrag(chart, from, to);
    ASSERT_EQ(chart.drawings().size(), 1u);
    const auto shape = chart.drawingShape(chart.drawings()[0], kToolsChartSize);
    ASSERT_FALSE(shape.empty());
    const QImage image = chart.renderImage(kToolsChartSize);
    const QRect plot = chart.plotRect(kToolsChartSize);
    size_t probed = 0;
    for (const DrawPrimitive& d : shape) {
      const QPointF on = ToolsPointOn(d);
      if (!plot.contains(on.toPoint()) || on.y() >= 300) continue;  // clipped to the plot and panel
      ++probed;
      EXPECT_TRUE(ToolsColourNear(image, on, kToolsFuchsiaRgb)) << d.kind << " at " << on.x() << "," << on.y();
    }
    EXPECT_EQ(probed, shape.size());
    // A click on a stroke picks the drawing.
    QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(0, 299));
    EXPECT_FALSE(chart.seriesSelected(key));
    const QPointF on = ToolsPointOn(shape.front());
    QTest::mouseClick(&chart, Qt::LeftButton, {}, on.toPoint());
    EXPECT_TRUE(chart.seriesSelected(key));
  }
}

TEST(ChartDrawingTools, RegressionToolsFitTheClosesBetweenTheirAnchors) {
  ChartWidget chart;
  chart.resize(kToolsChartSize);
  LoadToolsChart(chart);
  // The least-squares line of the closes of records 10 to 60, worked out here.
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int r = 10; r <= 60; ++r) {
    n += 1;
    sx += r;
    sy += ToolsClose(r);
    sxx += double(r) * r;
    sxy += r * ToolsClose(r);
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  const double intercept = (sy - slope * sx) / n;
  double widest = 0;
  for (int r = 10; r <= 60; ++r) widest = std::max(widest, std::fabs(ToolsClose(r) - (intercept + slope * r)));
  const QPoint from(chart.recordX(10, kToolsChartSize), 50);
  const QPoint to(chart.recordX(60, kToolsChartSize), 250);
  chart.startLineStudy(11, "RAFF");
  ToolsDrag(chart, from, to);
  const auto shape = chart.drawingShape(chart.drawings()[0], kToolsChartSize);
  ASSERT_EQ(shape.size(), 3u);
  const double startY = chart.valueY(0, intercept + slope * 10, kToolsChartSize);
  const double endY = chart.valueY(0, intercept + slope * 60, kToolsChartSize);
  EXPECT_NEAR(shape[0].y1, startY, 1.0);
  EXPECT_NEAR(shape[0].y2, endY, 1.0);
  // The channel lies the widest deviation above and below.
  const double middle = intercept + slope * 35;
  const double channel = chart.valueY(0, middle - widest, kToolsChartSize) - chart.valueY(0, middle, kToolsChartSize);
  EXPECT_NEAR(shape[2].y1 - shape[0].y1, channel, 1.0);
  EXPECT_NEAR(shape[0].y1 - shape[1].y1, channel, 1.0);
}

TEST(ChartDrawingTools, UserTextIsPlacedWithItsFontAndPicked) {
  ChartWidget chart;
  chart.resize(kToolsChartSize);
  LoadToolsChart(chart);
  chart.show();
  chart.setDrawingColour(0x0000FFFF);
  chart.setFontSize(11);
  chart.setFontName("Ariel");
  chart.startTextObject("TEXT 1");
  QWidget* asked = nullptr;
  QTimer::singleShot(0, [&] {
    asked = QApplication::activeModalWidget();
    if (!asked) return;
    if (auto* edit = asked->findChild<QLineEdit*>()) edit->setText("Breakout");
    QMetaObject::invokeMethod(asked, "accept");
  });
  const QPoint at(chart.recordX(40, kToolsChartSize), 150);
  QTest::mouseClick(&chart, Qt::LeftButton, {}, at);
  ASSERT_NE(asked, nullptr);
  ASSERT_EQ(chart.drawings().size(), 1u);
  EXPECT_EQ(chart.drawings()[0].text, "Breakout");
  EXPECT_EQ(chart.drawings()[0].fontSize, 11);
  // Yellow text pixels right of and above the anchor.
  const QImage image = chart.renderImage(kToolsChartSize);
  int yellow = 0;
  for (int x = at.x(); x < at.x() + 80; ++x) {
    for (int y = at.y() - 16; y <= at.y() + 2; ++y) yellow += image.pixelColor(x, y) == QColor(255, 255, 0) ? 1 : 0;
  }
  EXPECT_GT(yellow, 20);
  QTest::mouseClick(&chart, Qt::LeftButton, {}, at + QPoint(10, -5));
  EXPECT_TRUE(chart.seriesSelected("TEXT 1"));
}

}  // namespace
}  // namespace mv
