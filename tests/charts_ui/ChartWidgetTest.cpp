// The chart widget drawn off screen into an image, probed pixel by pixel where the chart's data
// and colours fix what must be there.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "charts/ui/ChartWidget.h"

namespace mv {
namespace {

const QSize kChartSize(600, 400);

// Colours as the chart stores them (0x00BBGGRR) and as they must come out.
constexpr int32_t kBackground = 0x00402010;  // RGB(16, 32, 64)
constexpr int32_t kLineColour = 0x0000FFFF;  // yellow
constexpr int32_t kVolumeColour = 0x00FFFF00;  // aqua
const QColor kBackgroundRgb(16, 32, 64);
const QColor kUp(0, 255, 0);
const QColor kDown(255, 0, 0);

struct Bar {
  double open, high, low, close, volume;
};

// Record r (from 1): rising prices, even records up, odd records down; record 20 trades nothing.
Bar DemoBar(int r) {
  const double base = 100 + r;
  const bool up = r % 2 == 0;
  const double open = up ? base : base + 0.8, close = up ? base + 0.8 : base;
  return {open, std::max(open, close) + 0.5, std::min(open, close) - 0.5, close, r == 20 ? 0.0 : 1000.0 + 10 * r};
}
double Average30(int r) {
  double sum = 0;
  for (int k = r - 29; k <= r; ++k) sum += DemoBar(k).close;
  return sum / 30;
}

// Two panels: candles with a 30-day average line and a buy and a sell mark above, volume below;
// 60 weekday bars from 1 March 2024, loaded as the chart window loads a symbol.
void LoadDemoChart(ChartControl& chart, int bars = 60) {
  chart.removeAll();
  chart.setBackgroundColour(kBackground);
  chart.setUpColour(0x0000FF00);
  chart.setDownColour(0x000000FF);
  chart.setXGrid(false);
  chart.setYGrid(false);
  chart.setDisplayTitles(true);
  const int price = chart.addPanel();
  const int volume = chart.addPanel();
  for (const char* field : {"DEMO.OPEN", "DEMO.HIGH", "DEMO.LOW", "DEMO.CLOSE"}) {
    chart.addSeries(field, kSeriesCandle, price);
    chart.setSeriesColour(field, 0x0000FF00);
  }
  chart.addSeries("30-DAY", kSeriesLine, price);
  chart.setSeriesColour("30-DAY", kLineColour);
  chart.addSeries("DEMO VOLUME", kSeriesHistogram, volume);
  chart.setSeriesColour("DEMO VOLUME", kVolumeColour);
  int day = 1, month = 3;
  for (int r = 1; r <= bars; ++r) {
    const double x = chart.dateValue(2024, month, day, 12, 30, 0);
    const Bar b = DemoBar(r);
    chart.appendValue("DEMO.OPEN", x, b.open);
    chart.appendValue("DEMO.HIGH", x, b.high);
    chart.appendValue("DEMO.LOW", x, b.low);
    chart.appendValue("DEMO.CLOSE", x, b.close);
    chart.appendValue("30-DAY", x, r >= 30 ? Average30(r) : kChartNoValue);
    chart.appendValue("DEMO VOLUME", x, b.volume > 0 ? b.volume : kChartNoValue);
    if (++day > 28) day = 1, ++month;
  }
  // Buy in blue (colour index 2) under record 10's low, sell in fuchsia (index 12, pointing
  // down) over record 40's high.
  chart.addMarker(price, DemoBar(10).low, 10, 102, "0Signals", "Buy");
  chart.addMarker(price, DemoBar(40).high, 40, 132, "0Signals", "Sell");
  chart.applyAndRedraw();
}

QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

TEST(ChartWidget, TwoPanelChartShowsBackgroundCandlesLineGapAndMarks) {
  ChartWidget chart;
  chart.resize(kChartSize);
  LoadDemoChart(chart);
  const QImage image = chart.renderImage(kChartSize);
  ASSERT_EQ(chart.recordCount(), 60);

  // Background where nothing is drawn: high above the early candles of the rising series.
  EXPECT_EQ(At(image, chart.recordX(3, kChartSize), chart.valueY(0, 150, kChartSize)), kBackgroundRgb);

  // Candle bodies in the up and down colours.
  for (int r : {12, 13, 36, 37, 58}) {
    const Bar b = DemoBar(r);
    const QColor body = At(image, chart.recordX(r, kChartSize), chart.valueY(0, (b.open + b.close) / 2, kChartSize));
    EXPECT_EQ(body, r % 2 == 0 ? kUp : kDown) << "record " << r;
  }

  // The average line passes through its value at each record from 30 on, and not before.
  const auto lineNear = [&](int r, double v) {
    const int x = chart.recordX(r, kChartSize), y = chart.valueY(0, v, kChartSize);
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        if (At(image, x + dx, y + dy) == QColor(255, 255, 0)) return true;
      }
    }
    return false;
  };
  for (int r : {30, 45, 60}) EXPECT_TRUE(lineNear(r, Average30(r))) << "record " << r;
  EXPECT_FALSE(lineNear(20, Average30(30)));

  // Volume: a bar at records 19 and 21, background at 20 (no trading is a gap, not a 0).
  const int volumeY = chart.valueY(1, 500, kChartSize);
  EXPECT_EQ(At(image, chart.recordX(19, kChartSize), volumeY), QColor(0, 255, 255));
  EXPECT_EQ(At(image, chart.recordX(21, kChartSize), volumeY), QColor(0, 255, 255));
  EXPECT_EQ(At(image, chart.recordX(20, kChartSize), volumeY), kBackgroundRgb);
  EXPECT_GT(chart.panelTop(1), chart.valueY(0, DemoBar(1).low, kChartSize));

  // The buy mark points up from under its low, the sell mark down from over its high.
  const int buyX = chart.recordX(10, kChartSize), sellX = chart.recordX(40, kChartSize);
  EXPECT_EQ(At(image, buyX, chart.valueY(0, DemoBar(10).low, kChartSize) + 7), QColor(0, 0, 255));
  EXPECT_EQ(At(image, sellX, chart.valueY(0, DemoBar(40).high, kChartSize) - 7), QColor(255, 0, 255));
  EXPECT_NE(At(image, buyX, chart.valueY(0, DemoBar(10).high, kChartSize) - 7), QColor(0, 0, 255));
}

TEST(ChartWidget, GradientPerRecordColoursAndScaleSide) {
  ChartWidget chart;
  chart.resize(kChartSize);
  chart.clearAll();
  chart.setBackgroundColor(0x000000);
  chart.setGradientTopColor(0xFF8000);     // RGB(0, 128, 255)
  chart.setGradientBottomColor(0x804000);  // RGB(0, 64, 128)
  chart.setYGrid(false);
  chart.setXGrid(false);
  chart.setDisplayTitles(false);
  chart.addPanel();
  chart.addSeries("PROFIT", kSeriesHistogram, 0);
  chart.setSeriesColor("PROFIT", 0x00FFFF);  // value colour 1: yellow
  chart.setProp7(true);
  chart.setProp15(false);
  chart.appendPoint("PROFIT", 1, 10);
  chart.appendPoint("PROFIT", 2, 10);
  chart.setBarColor(2, "PROFIT", 0x0000FF);  // value colour 2: red
  chart.applyAndRedraw();
  QImage image = chart.renderImage(kChartSize);
  const int y = chart.valueY(0, 5, kChartSize);
  EXPECT_EQ(At(image, chart.recordX(1, kChartSize), y), QColor(255, 255, 0));
  EXPECT_EQ(At(image, chart.recordX(2, kChartSize), y), QColor(255, 0, 0));
  // The gradient runs from its top colour to its bottom colour across the panel.
  const QRect plot = chart.plotRect(kChartSize);
  const QColor top = At(image, plot.left() + 2, 1), bottom = At(image, plot.left() + 2, plot.bottom() - 1);
  EXPECT_NEAR(top.blue(), 255, 6);
  EXPECT_NEAR(top.green(), 128, 6);
  EXPECT_NEAR(bottom.blue(), 128, 6);
  EXPECT_NEAR(bottom.green(), 64, 6);
  // The scale is on the right unless set to the left; its labels are drawn in that strip.
  const auto inked = [](const QImage& im, int x0, int x1) {
    int count = 0;
    for (int x = x0; x < x1; ++x) {
      for (int yy = 0; yy < im.height() - 30; ++yy) count += im.pixelColor(x, yy) != QColor(0, 0, 0);
    }
    return count;
  };
  EXPECT_EQ(plot.left(), 0);
  EXPECT_GT(inked(image, plot.right() + 2, kChartSize.width()), 20);
  chart.setScaleAlignment(1);
  image = chart.renderImage(kChartSize);
  const QRect leftPlot = chart.plotRect(kChartSize);
  EXPECT_GT(leftPlot.left(), 40);
  EXPECT_GT(inked(image, 0, leftPlot.left() - 1), 20);
  EXPECT_EQ(inked(image, leftPlot.right() + 2, kChartSize.width()), 0);
}

TEST(ChartWidget, PositionAxisPlacesByOrderDateAxisByDate) {
  const std::vector<std::pair<double, double>> points = {{5, 1}, {3, 2}, {3, 3}, {1000, 4}};
  ChartWidget ordinal;
  ordinal.setProp7(true);
  ordinal.setProp15(false);
  ChartWidget dated;
  dated.setProp7(false);
  dated.setProp15(true);
  for (ChartWidget* chart : {&ordinal, &dated}) {
    chart->addPanel();
    chart->addSeries("TOP", kSeriesLine, 0);
    chart->setSeriesColor("TOP", 0xFFFFFF);
    for (const auto& [x, v] : points) chart->appendPoint("TOP", x, v);
  }
  ASSERT_EQ(ordinal.recordCount(), 4);
  for (int r = 1; r <= 4; ++r) EXPECT_EQ(ordinal.pointValue("TOP", r), points[r - 1].second);
  std::vector<int> xs;
  for (int r = 1; r <= 4; ++r) xs.push_back(ordinal.recordX(r, kChartSize));
  EXPECT_NEAR(xs[1] - xs[0], xs[2] - xs[1], 1);
  EXPECT_NEAR(xs[3] - xs[2], xs[2] - xs[1], 1);
  const QImage image = ordinal.renderImage(kChartSize);
  EXPECT_EQ(At(image, xs[2], ordinal.valueY(0, 3, kChartSize)), QColor(255, 255, 255));
  EXPECT_EQ(At(image, xs[3], ordinal.valueY(0, 4, kChartSize)), QColor(255, 255, 255));

  // On the date axis the records are the dates in order: 3 (written twice), 5 and 1000.
  ASSERT_EQ(dated.recordCount(), 3);
  EXPECT_EQ(dated.pointValue("TOP", 1), 3);
  EXPECT_EQ(dated.pointValue("TOP", 2), 1);
  EXPECT_EQ(dated.pointValue("TOP", 3), 4);
  // A second series on other dates shares the records, with gaps where it has none.
  dated.addSeries("OTHER", kSeriesLine, 0);
  dated.appendPoint("OTHER", 4, 9);
  EXPECT_EQ(dated.recordCount(), 4);
  EXPECT_EQ(dated.pointValue("OTHER", 2), 9);
  EXPECT_EQ(dated.pointValue("OTHER", 1), kChartNoValue);
  EXPECT_EQ(dated.pointValue("TOP", 3), 1);  // 5 moved one record on
  dated.setPointValue("TOP", 3, 7.5);
  EXPECT_EQ(dated.pointValue("TOP", 3), 7.5);
}

TEST(ChartWidget, AnalysisMarkersDotUpAndDown) {
  // A hidden "Top" series only sets the scale; the marks sit on its points.
  ChartWidget chart;
  chart.setYGrid(false);
  chart.setXGrid(false);
  chart.setProp7(true);
  chart.setProp15(false);
  chart.addPanel();
  chart.addSeries("Top", kSeriesLine, 0);
  chart.setSeriesVisible("Top", false);
  for (int i = 1; i <= 9; ++i) chart.appendPoint("Top", 730000 + i, i * 10.0);
  chart.addMarker(0, 30, 3, kMarkerDot, "Top", "");
  chart.addMarker(0, 30, 3, kMarkerDot, "Top", "");  // the same place twice
  chart.setMarkerFlag(kMarkerDot, "Top", false);
  chart.addMarker(0, 50, 5, kMarkerUp, "Top", "");
  chart.addMarker(0, 70, 7, kMarkerDown, "Top", "");
  const QImage image = chart.renderImage(kChartSize);
  EXPECT_EQ(At(image, chart.recordX(3, kChartSize), chart.valueY(0, 30, kChartSize)), QColor(255, 255, 255));
  const QColor up = At(image, chart.recordX(5, kChartSize), chart.valueY(0, 50, kChartSize) + 6);
  const QColor down = At(image, chart.recordX(7, kChartSize), chart.valueY(0, 70, kChartSize) - 6);
  EXPECT_GT(up.green(), 150);
  EXPECT_LT(up.red(), 50);
  EXPECT_GT(down.red(), 150);
  EXPECT_LT(down.green(), 50);
  // The hidden series draws nothing of its own: between the marks the panel is empty.
  EXPECT_EQ(At(image, chart.recordX(4, kChartSize), chart.valueY(0, 40, kChartSize)), QColor(0, 0, 0));
}

TEST(ChartWidget, VisibleRangeZoomAndPanelEdges) {
  ChartWidget chart;
  chart.resize(kChartSize);
  LoadDemoChart(chart, 100);
  EXPECT_EQ(chart.recordsInView(), 100);
  chart.zoomIn(20);
  EXPECT_EQ(chart.firstVisible(), 21);
  EXPECT_EQ(chart.lastVisible(), 100);
  chart.zoomOut(30);
  EXPECT_EQ(chart.firstVisible(), 1);
  EXPECT_EQ(chart.lastVisible(), 100);
  chart.setFirstVisible(41);
  chart.setLastVisible(60);
  EXPECT_EQ(chart.recordsInView(), 20);
  EXPECT_EQ(chart.recordX(40, kChartSize), -1);
  EXPECT_EQ(chart.recordX(41, kChartSize), chart.plotRect(kChartSize).left() + (chart.plotRect(kChartSize).width() / 20) / 2);
  chart.zoomOut(100);
  EXPECT_EQ(chart.firstVisible(), 1);
  chart.setFirstVisible(90);
  chart.showAll();
  EXPECT_EQ(chart.recordsInView(), 100);

  // Panel edges: two panels share the height; a fixed first panel keeps its pixels; edges set
  // by the caller are read back as set.
  const int chartHeight = chart.panelBottom(1) + 1;
  EXPECT_EQ(chart.panelTop(0), 0);
  EXPECT_EQ(chart.panelTop(1), chart.panelBottom(0) + 1);
  chart.setPanelHeight(0, 250);
  EXPECT_EQ(chart.panelBottom(0), 249);
  EXPECT_EQ(chart.panelTop(1), 250);
  EXPECT_EQ(chart.panelBottom(1), chartHeight - 1);
  chart.setPanelHeight(0, 0);
  chart.setPanelBottom(0, 299);
  chart.setPanelTop(1, 300);
  EXPECT_EQ(chart.panelBottom(0), 299);
  EXPECT_EQ(chart.panelTop(1), 300);
}

TEST(ChartWidget, ManyRecordsKeepEveryExtremeInItsPixelColumn) {
  // 100,000 points on a 600-pixel chart: a single spike and a single dip survive, and an empty
  // stretch stays empty.
  ChartWidget chart;
  chart.addPanel();
  chart.setXGrid(false);
  chart.setYGrid(false);
  chart.addSeries("LINE", kSeriesLine, 0);
  chart.setSeriesColour("LINE", 0xFFFFFF);
  chart.setProp7(true);
  chart.setProp15(false);
  for (int i = 1; i <= 100000; ++i) {
    double v = 50 + (i % 7);
    if (i == 50000) v = 1000;
    if (i == 70001) v = -1000;
    if (i > 20000 && i <= 22000) v = kChartNoValue;
    chart.appendPoint("LINE", i, v);
  }
  const QImage image = chart.renderImage(kChartSize);
  const auto columnHas = [&](int record, double value) {
    const int x = chart.recordX(record, kChartSize), y = chart.valueY(0, value, kChartSize);
    for (int dx = -1; dx <= 1; ++dx) {
      if (At(image, x + dx, y) == QColor(255, 255, 255)) return true;
    }
    return false;
  };
  EXPECT_TRUE(columnHas(50000, 1000));
  EXPECT_TRUE(columnHas(70001, -1000));
  EXPECT_TRUE(columnHas(10000, 53));
  EXPECT_FALSE(columnHas(21000, 53));
  // Overwriting points redraws from the new values: the spike moves.
  chart.setPointValue("LINE", 50000, 53);
  chart.setPointValue("LINE", 30000, 900);
  const QImage again = chart.renderImage(kChartSize);
  const auto againHas = [&](int record, double value) {
    const int x = chart.recordX(record, kChartSize), y = chart.valueY(0, value, kChartSize);
    for (int dx = -1; dx <= 1; ++dx) {
      if (At(again, x + dx, y) == QColor(255, 255, 255)) return true;
    }
    return false;
  };
  EXPECT_TRUE(againHas(30000, 900));
  EXPECT_FALSE(againHas(50000, 900));
  EXPECT_EQ(chart.valueY(0, 900, kChartSize) < chart.valueY(0, 53, kChartSize), true);
}

TEST(ChartWidget, ZoomRectangleSelectsTheRecordsUnderIt) {
  ChartWidget chart;
  chart.resize(kChartSize);
  LoadDemoChart(chart);
  chart.show();
  QSignalSpy spy(&chart, &ChartWidget::zoomSelected);
  chart.zoomSelect();
  const int x1 = chart.recordX(11, kChartSize), x2 = chart.recordX(30, kChartSize);
  QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, QPoint(x1, 100));
  QTest::mouseMove(&chart, QPoint(x2, 150));
  QTest::mouseRelease(&chart, Qt::LeftButton, Qt::NoModifier, QPoint(x2, 150));
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy[0][0].toInt(), 11);
  EXPECT_EQ(spy[0][1].toInt(), 30);
  EXPECT_EQ(chart.firstVisible(), 11);
  EXPECT_EQ(chart.lastVisible(), 30);
  // Without zoomSelect a drag zooms nothing; a click on the average line selects it.
  QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, QPoint(chart.recordX(30, kChartSize), chart.valueY(0, Average30(30), kChartSize)));
  QTest::mouseRelease(&chart, Qt::LeftButton, Qt::NoModifier, QPoint(chart.recordX(30, kChartSize), chart.valueY(0, Average30(30), kChartSize)));
  EXPECT_EQ(spy.count(), 1);
  EXPECT_TRUE(chart.seriesSelected("30-DAY"));
}

// Candles of the given closes (each opening at the previous close) and volumes, with a volume
// panel below, in a chart of the given price display style.
void LoadStyledChart(ChartWidget& chart, int style, const std::vector<double>& closes, const std::vector<double>& volumes) {
  chart.removeAll();
  chart.setBackgroundColour(0x000000);
  chart.setUpColour(0x00FF00);
  chart.setDownColour(0x0000FF);
  chart.setXGrid(false);
  chart.setYGrid(false);
  chart.setPriceStyle(style);
  chart.setStyleSize(1, 1);
  chart.setStyleSize(2, 1);
  chart.addPanel();
  chart.addPanel();
  for (const char* field : {"X.OPEN", "X.HIGH", "X.LOW", "X.CLOSE"}) chart.addSeries(field, kSeriesCandle, 0);
  chart.addSeries("X VOLUME", kSeriesHistogram, 1);
  chart.setSeriesVisible("X VOLUME", false);
  for (size_t i = 0; i < closes.size(); ++i) {
    const double open = i == 0 ? closes[0] - 1 : closes[i - 1], close = closes[i];
    const double x = static_cast<double>(i + 1);
    chart.appendValue("X.OPEN", x, open);
    chart.appendValue("X.HIGH", x, std::max(open, close) + 0.25);
    chart.appendValue("X.LOW", x, std::min(open, close) - 0.25);
    chart.appendValue("X.CLOSE", x, close);
    chart.appendValue("X VOLUME", x, volumes[i]);
  }
}

TEST(ChartWidget, PriceStylesDrawTheirShapes) {
  ChartWidget chart;
  chart.resize(kChartSize);
  // Equivolume: the second bar trades three times the first and takes three quarters of the
  // width; each box is filled in its up colour.
  LoadStyledChart(chart, kStyleEquivolume, {11, 12}, {100, 300});
  QImage image = chart.renderImage(kChartSize);
  const QRect plot = chart.plotRect(kChartSize);
  EXPECT_NEAR(chart.recordX(1, kChartSize), plot.left() + plot.width() * 0.125, 1);
  EXPECT_NEAR(chart.recordX(2, kChartSize), plot.left() + plot.width() * 0.625, 1);
  EXPECT_EQ(At(image, chart.recordX(2, kChartSize), chart.valueY(0, 11.5, kChartSize)), kUp);
  EXPECT_EQ(At(image, plot.left() + plot.width() * 0.3, chart.valueY(0, 11.5, kChartSize)), kUp);  // inside the wide box

  // Renko with a box of 1: closes rising 10 to 15 then falling to 12 give five bricks up, then
  // two down (13 to 14 and 12 to 13), each in its slot of the width.
  LoadStyledChart(chart, kStyleRenko, {10, 11, 12, 13, 14, 15, 13.5, 12}, std::vector<double>(8, 100));
  image = chart.renderImage(kChartSize);
  const double slot = plot.width() / 7.0;
  for (int i = 0; i < 7; ++i) {
    const bool up = i < 5;
    const double middle = up ? 10.5 + i : (i == 5 ? 13.5 : 12.5);
    const int x = static_cast<int>(plot.left() + (i + 0.5) * slot);
    EXPECT_EQ(At(image, x, chart.valueY(0, middle, kChartSize)), up ? kUp : kDown) << "brick " << i;
  }
  // The volume series is hidden: its panel shows no bars.
  const int volumeY = chart.valueY(1, 50, kChartSize);
  for (int x = plot.left() + 5; x < plot.right(); x += 25) EXPECT_EQ(At(image, x, volumeY), QColor(0, 0, 0));

  // Every style draws something in the price panel.
  for (int style = kStylePointAndFigure; style <= kStyleCandleVolume; ++style) {
    LoadStyledChart(chart, style, {10, 12, 14, 11, 9, 13, 16, 12}, {100, 200, 300, 100, 200, 300, 100, 200});
    image = chart.renderImage(kChartSize);
    int inked = 0;
    for (int y = chart.panelTop(0) + 20; y < chart.panelBottom(0) - 5; ++y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = plot.left(); x <= plot.right(); ++x) inked += qRed(line[x]) + qGreen(line[x]) + qBlue(line[x]) > 0;
    }
    EXPECT_GT(inked, 100) << "style " << style;
  }
}

TEST(ChartWidget, CrossHairsFollowTheMouseAndLineStudiesAreDrawnByDragging) {
  ChartWidget chart;
  chart.resize(kChartSize);
  LoadDemoChart(chart);
  chart.show();
  const QRect plot = chart.plotRect(kChartSize);
  const int row = 60;
  const auto whiteOnRow = [&](const QImage& image, int y) {
    int count = 0;
    for (int x = plot.left(); x < plot.right(); ++x) count += At(image, x, y) == QColor(255, 255, 255);
    return count;
  };
  QTest::mouseMove(&chart, QPoint(300, row));
  EXPECT_LT(whiteOnRow(chart.grab().toImage(), row), 20);
  chart.setCrossHairs(true);
  EXPECT_TRUE(chart.crossHairs());
  QTest::mouseMove(&chart, QPoint(301, row));
  EXPECT_GT(whiteOnRow(chart.grab().toImage(), row), plot.width() / 3);  // a dashed line across

  // A trend line from record 5 to record 50, in the drawing colour, removed by its key.
  chart.setCrossHairs(false);
  chart.setDrawingColour(0xFF00FF);  // fuchsia
  chart.startLineStudy(2, "TRENDLINE 20241129");
  const QPoint from(chart.recordX(5, kChartSize), 80), to(chart.recordX(50, kChartSize), 80);
  QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(&chart, to);
  QTest::mouseRelease(&chart, Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_EQ(chart.drawingSetting(kDrawingLineStudy, "TRENDLINE 20241129"), 0xFF00FF);
  const QImage drawn = chart.renderImage(kChartSize);
  const int middle = chart.recordX(30, kChartSize);
  bool found = false;
  for (int dy = -2; dy <= 2; ++dy) found |= At(drawn, middle, 80 + dy) == QColor(255, 0, 255);
  EXPECT_TRUE(found);
  chart.deleteDrawing(kDrawingLineStudy, "TRENDLINE 20241129");
  const QImage removed = chart.renderImage(kChartSize);
  found = false;
  for (int dy = -2; dy <= 2; ++dy) found |= At(removed, middle, 80 + dy) == QColor(255, 0, 255);
  EXPECT_FALSE(found);
}

// Line studies stay in the panel they were drawn in: a trend line and a Raff regression channel
// dragged from the price panel down into the volume panel are cut at the price panel's edge.
TEST(ChartWidget, DrawingsAreCutAtTheirPanelsEdge) {
  for (int study : {2, 11}) {
    ChartWidget chart;
    chart.resize(kChartSize);
    LoadDemoChart(chart);
    chart.show();
    chart.setDrawingColour(0xFF00FF);  // fuchsia
    chart.startLineStudy(study, "STUDY");
    const int volumeTop = chart.panelTop(1), volumeBottom = chart.panelBottom(1);
    const QPoint from(chart.recordX(5, kChartSize), chart.panelTop(0) + 40);
    const QPoint to(chart.recordX(50, kChartSize), (volumeTop + volumeBottom) / 2);
    QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&chart, to);
    QTest::mouseRelease(&chart, Qt::LeftButton, Qt::NoModifier, to);
    const QImage image = chart.renderImage(kChartSize);
    int inPrice = 0, inVolume = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (At(image, x, y) != QColor(255, 0, 255)) continue;
        (y > chart.panelBottom(0) ? inVolume : inPrice) += 1;
      }
    }
    EXPECT_GT(inPrice, 50) << "study " << study;
    EXPECT_EQ(inVolume, 0) << "study " << study;
  }
}

// The first bytes of a file.
QByteArray Head(const QString& path, int n) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.read(n);
}

TEST(ChartWidget, BitmapsAreWrittenInTheFormatOfTheirName) {
  QTemporaryDir dir;
  ChartWidget chart;
  chart.resize(kChartSize);
  LoadDemoChart(chart);
  struct Case {
    const char* name;
    const char* written;
    QByteArray magic;
  };
  const std::vector<Case> cases = {
      {"chart.png", "chart.png", QByteArray("\x89PNG\r\n\x1a\n", 8)},
      {"chart.JPG", "chart.JPG", QByteArray("\xff\xd8\xff", 3)},
      {"chart.bmp", "chart.bmp", QByteArray("BM")},
      {"chart.gif", "chart.gif", QByteArray("GIF8")},
      {"chart.chart", "chart.chart.png", QByteArray("\x89PNG", 4)},
      {"chart", "chart.png", QByteArray("\x89PNG", 4)},
  };
  for (const Case& c : cases) {
    const QString path = dir.filePath(c.name);
    EXPECT_TRUE(chart.writeBitmap(path.toStdString())) << c.name;
    const QString written = dir.filePath(c.written);
    EXPECT_EQ(Head(written, c.magic.size()), c.magic) << c.name;
    if (QString(c.written) != c.name) {
      EXPECT_FALSE(QFile::exists(path)) << c.name;
    }
  }
  // The PNG's header gives the chart's size; its pixels read back as drawn.
  const QByteArray ihdr = Head(dir.filePath("chart.png"), 24);
  ASSERT_EQ(ihdr.size(), 24);
  const auto be32 = [&](int at) {
    return (static_cast<uint8_t>(ihdr[at]) << 24) | (static_cast<uint8_t>(ihdr[at + 1]) << 16) |
           (static_cast<uint8_t>(ihdr[at + 2]) << 8) | static_cast<uint8_t>(ihdr[at + 3]);
  };
  EXPECT_EQ(ihdr.mid(12, 4), QByteArray("IHDR"));
  EXPECT_EQ(be32(16), 600u);
  EXPECT_EQ(be32(20), 400u);
  const QImage gif(dir.filePath("chart.gif"));
  ASSERT_FALSE(gif.isNull());
  EXPECT_EQ(gif.size(), kChartSize);
  const QColor background = gif.pixelColor(chart.recordX(3, kChartSize), chart.valueY(0, 150, kChartSize));
  EXPECT_NEAR(background.red(), 16, 8);
  EXPECT_NEAR(background.green(), 32, 8);
  EXPECT_NEAR(background.blue(), 64, 8);
  // A folder that does not exist: nothing written, and the call says so.
  EXPECT_FALSE(chart.saveBitmap(dir.filePath("missing/chart.png").toStdString()));
}

TEST(ChartWidget, PrintsOnePageOfPdf) {
  QTemporaryDir dir;
  ChartWidget chart;
  chart.resize(kChartSize);
  LoadDemoChart(chart);
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setPageOrientation(QPageLayout::Landscape);
  const QString path = dir.filePath("chart.pdf");
  printer.setOutputFileName(path);
  ASSERT_TRUE(chart.printTo(printer));
  // Read back by poppler: one landscape page whose text holds the panels' series titles.
  QProcess info;
  info.start("pdfinfo", {path});
  ASSERT_TRUE(info.waitForFinished(30000));
  ASSERT_EQ(info.exitCode(), 0) << info.readAllStandardError().toStdString();
  const QString facts = QString::fromUtf8(info.readAllStandardOutput());
  EXPECT_TRUE(facts.contains(QRegularExpression("Pages:\\s+1\\n"))) << facts.toStdString();
  const QRegularExpressionMatch size = QRegularExpression("Page size:\\s+([\\d.]+) x ([\\d.]+)").match(facts);
  ASSERT_TRUE(size.hasMatch()) << facts.toStdString();
  EXPECT_GT(size.captured(1).toDouble(), size.captured(2).toDouble()) << facts.toStdString();
  QProcess text;
  text.start("pdftotext", {path, "-"});
  ASSERT_TRUE(text.waitForFinished(30000));
  ASSERT_EQ(text.exitCode(), 0) << text.readAllStandardError().toStdString();
  const QString words = QString::fromUtf8(text.readAllStandardOutput());
  EXPECT_TRUE(words.contains("30-DAY")) << words.toStdString();
  EXPECT_TRUE(words.contains("DEMO VOLUME")) << words.toStdString();
}

}  // namespace
}  // namespace mv
