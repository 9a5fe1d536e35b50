// links: mv_charts_ui mv_charts mv_core
// Milliseconds per repaint of the chart widget at 1200x800 (raster, into an image as the
// widget's backing store is), minimum and median over repeated repaints, with the load at the
// start and the end:
//   lines+bars   a 100,000-point line over a 100,000-bar histogram with a colour per bar, two panels
//   candles      25,000 daily candles with three indicator lines in one panel
//   marks        99,999 dots of the excursion charts (ours only)
// and, for ours only, lines+bars of 10,000 and 1,000,000 points: the drawing is one stroke per
// pixel column once the points outnumber the pixels, so only the scan of the values grows.
// Built with Qt Charts (Debian's qt6-charts-dev), the same series are drawn by QChartViews of the
// same size beside it (two stacked views for the two panels), set up to draw the same picture:
// value axes shared by every series of a panel, 1-pixel pens, no antialiasing (as ours), the
// histogram as one vertical stroke per bar. The two run in turns: a block of our repaints, then
// one of Qt Charts', each side's figure of a turn its block's mean; printed as the least and the
// median of each side's turns and of the turns' ratios. Both sides' pictures of the compared
// charts are saved as PNG files beside the benchmark. Run it on one core:
//   taskset -c 2 build/bench/bench_chart
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "Interleaved.h"
#include "charts/ui/ChartWidget.h"

#ifdef MV_BENCH_QTCHARTS
#include <QCandlestickSeries>
#include <QCandlestickSet>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <memory>
#endif

namespace {

using namespace mv;

const QSize kSize(1200, 800);

struct Bar {
  double open, high, low, close, volume;
};

std::vector<Bar> Walk(int count) {
  std::mt19937 random(17);
  std::normal_distribution<double> move(0.0, 0.015);
  std::vector<Bar> bars(static_cast<size_t>(count));
  double close = 40;
  for (Bar& b : bars) {
    const double open = close;
    close = open * std::exp(move(random));
    b = {open, std::max(open, close) * 1.004, std::min(open, close) * 0.996, close, 1e6 * std::exp(move(random) * 20)};
  }
  return bars;
}
std::vector<double> Average(const std::vector<Bar>& bars, int days) {
  std::vector<double> out(bars.size(), kChartNoValue);
  double sum = 0;
  for (size_t i = 0; i < bars.size(); ++i) {
    sum += bars[i].close;
    if (i >= static_cast<size_t>(days)) sum -= bars[i - days].close;
    if (i + 1 >= static_cast<size_t>(days)) out[i] = sum / days;
  }
  return out;
}

struct Timing {
  double min = 0, median = 0;
  int runs = 0;
};
// Times `repaint` until `runs` repaints or `budgetMs` have passed (at least 3 runs).
Timing Measure(const std::function<void()>& repaint, int runs, double budgetMs) {
  repaint();  // warm up: fonts, glyph caches
  std::vector<double> ms;
  double spent = 0;
  while (static_cast<int>(ms.size()) < runs && (spent < budgetMs || ms.size() < 3)) {
    const auto start = std::chrono::steady_clock::now();
    repaint();
    const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ms.push_back(t);
    spent += t;
  }
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2], static_cast<int>(ms.size())};
}

void Print(const char* name, const char* who, const Timing& t) {
  std::printf("%-17s %-10s min %9.2f ms   median %9.2f ms   (%d repaints)\n", name, who, t.min, t.median, t.runs);
  std::fflush(stdout);
}

#ifdef MV_BENCH_QTCHARTS
// Ours and Qt Charts in turns, `turns` turns or until `budgetMs` have passed (at least 3): each
// turn `oursPerTurn` of our repaints, then one of Qt Charts'; a side's figure of a turn is its
// block's mean milliseconds per repaint.
void PrintInTurns(const char* name, const std::function<void()>& ours, const std::function<void()>& peer,
                  int oursPerTurn, int turns, double budgetMs) {
  ours();  // warm up: fonts, glyph caches
  peer();
  auto blockMs = [](const std::function<void()>& repaint, int count) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) repaint();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
           count;
  };
  bench::InterleavedRuns runs;
  double spent = 0;
  while (static_cast<int>(runs.ours.size()) < turns && (spent < budgetMs || runs.ours.size() < 3)) {
    runs.ours.push_back(blockMs(ours, oursPerTurn));
    runs.peer.push_back(blockMs(peer, 1));
    spent += runs.ours.back() * oursPerTurn + runs.peer.back();
  }
  std::printf("%-17s %s (%zu turns of %d and 1 repaints)\n", name, runs.Text("Qt Charts").c_str(),
              runs.ours.size(), oursPerTurn);
  std::fflush(stdout);
}
#endif

void LoadLinesAndBars(ChartWidget& chart, const std::vector<Bar>& bars) {
  chart.addPanel();
  chart.addPanel();
  chart.setProp7(true);
  chart.setProp15(false);
  chart.addSeries("LINE", kSeriesLine, 0);
  chart.setSeriesColour("LINE", 0x00FFFF);
  chart.addSeries("BARS", kSeriesHistogram, 1);
  chart.setSeriesColour("BARS", 0x00FF00);
  for (size_t i = 0; i < bars.size(); ++i) {
    const double x = static_cast<double>(i + 1);
    chart.appendPoint("LINE", x, bars[i].close);
    chart.appendPoint("BARS", x, bars[i].close - bars[i].open);
    if (bars[i].close < bars[i].open) chart.setBarColor(static_cast<int>(i) + 1, "BARS", 0x0000FF);
  }
}

void LoadCandles(ChartWidget& chart, const std::vector<Bar>& bars, const std::vector<std::vector<double>>& lines) {
  chart.addPanel();
  for (const char* f : {"X.OPEN", "X.HIGH", "X.LOW", "X.CLOSE"}) chart.addSeries(f, kSeriesCandle, 0);
  const char* names[] = {"MA20", "MA50", "MA200"};
  for (size_t k = 0; k < lines.size(); ++k) chart.addSeries(names[k], kSeriesLine, 0);
  for (size_t i = 0; i < bars.size(); ++i) {
    const double x = 700000 + static_cast<double>(i) + 0.5;
    chart.appendValue("X.OPEN", x, bars[i].open);
    chart.appendValue("X.HIGH", x, bars[i].high);
    chart.appendValue("X.LOW", x, bars[i].low);
    chart.appendValue("X.CLOSE", x, bars[i].close);
    for (size_t k = 0; k < lines.size(); ++k) chart.appendValue(names[k], x, lines[k][i]);
  }
}

#ifdef MV_BENCH_QTCHARTS
// Qt Charts set up as a user who wants the same picture sets it up: value axes on both sides,
// one x axis and one y axis that every series of a panel shares (a category axis draws candles
// and bars as a few flat boxes or sub-pixel bars that show nothing), 1-pixel pens and no
// antialiasing, as ours draws. The histogram is drawn as a line series of one vertical stroke
// per bar, from zero to its value, in two colours as ours colours rising and falling bars.
QPen ThinPen(const QColor& colour) {
  QPen pen(colour);
  pen.setWidth(1);
  pen.setCosmetic(true);
  return pen;
}

QLineSeries* ThinLine(const QColor& colour) {
  auto* line = new QLineSeries;
  line->setPen(ThinPen(colour));
  return line;
}

// A panel of the series on one shared pair of value axes, the x range given.
QChartView* PanelView(const std::vector<QAbstractSeries*>& series, double xMin, double xMax) {
  auto* chart = new QChart;
  chart->legend()->hide();
  chart->setBackgroundBrush(Qt::black);
  chart->setBackgroundRoundness(0);
  chart->setMargins(QMargins(0, 0, 0, 0));
  auto* x = new QValueAxis;
  auto* y = new QValueAxis;
  x->setRange(xMin, xMax);
  for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(x), static_cast<QAbstractAxis*>(y)}) {
    axis->setLabelsColor(Qt::white);
    axis->setGridLineVisible(false);
  }
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignRight);
  double low = HUGE_VAL, high = -HUGE_VAL;
  for (QAbstractSeries* s : series) {
    chart->addSeries(s);
    s->attachAxis(x);
    s->attachAxis(y);
    if (auto* line = qobject_cast<QLineSeries*>(s)) {
      for (const QPointF& p : line->points()) {
        low = std::min(low, p.y());
        high = std::max(high, p.y());
      }
    } else if (auto* candles = qobject_cast<QCandlestickSeries*>(s)) {
      for (const QCandlestickSet* set : candles->sets()) {
        low = std::min(low, set->low());
        high = std::max(high, set->high());
      }
    }
  }
  y->setRange(low, high);
  auto* view = new QChartView(chart);
  view->setRenderHint(QPainter::Antialiasing, false);
  return view;
}

QLineSeries* LineOf(const std::vector<double>& values, const QColor& colour) {
  QLineSeries* line = ThinLine(colour);
  QList<QPointF> points;
  points.reserve(static_cast<qsizetype>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] != kChartNoValue) points.append(QPointF(static_cast<double>(i + 1), values[i]));
  }
  line->replace(points);
  return line;
}

// Qt Charts' lines+bars: the line's panel over the histogram's, stacked in one host widget
// the size of ours.
std::unique_ptr<QWidget> QtLinesAndBars(const std::vector<Bar>& walk) {
  auto host = std::make_unique<QWidget>();
  host->resize(kSize);
  auto* layout = new QVBoxLayout(host.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  std::vector<double> closes;
  for (const Bar& b : walk) closes.push_back(b.close);
  const double xMax = static_cast<double>(walk.size()) + 1;
  layout->addWidget(PanelView({LineOf(closes, Qt::yellow)}, 0, xMax));
  QList<QPointF> up, down;
  for (size_t i = 0; i < walk.size(); ++i) {
    const double x = static_cast<double>(i + 1);
    const double v = walk[i].close - walk[i].open;
    QList<QPointF>& to = walk[i].close < walk[i].open ? down : up;
    to.append({QPointF(x, 0), QPointF(x, v), QPointF(x, 0)});
  }
  QLineSeries* rising = ThinLine(Qt::green);
  rising->replace(up);
  QLineSeries* falling = ThinLine(Qt::red);
  falling->replace(down);
  layout->addWidget(PanelView({rising, falling}, 0, xMax));
  host->show();
  QApplication::processEvents();
  return host;
}

// Qt Charts' candles: the candles and the three lines on one shared pair of value axes.
std::unique_ptr<QChartView> QtCandles(const std::vector<Bar>& daily, const std::vector<std::vector<double>>& lines) {
  auto* candles = new QCandlestickSeries;
  candles->setIncreasingColor(Qt::green);
  candles->setDecreasingColor(Qt::red);
  candles->setPen(ThinPen(Qt::white));
  candles->setBodyOutlineVisible(false);
  candles->setMinimumColumnWidth(1);
  for (size_t i = 0; i < daily.size(); ++i) {
    const Bar& b = daily[i];
    candles->append(new QCandlestickSet(b.open, b.high, b.low, b.close, static_cast<qreal>(i + 1)));
  }
  std::vector<QAbstractSeries*> series{candles};
  for (const std::vector<double>& values : lines) series.push_back(LineOf(values, Qt::white));
  std::unique_ptr<QChartView> view(PanelView(series, 0, static_cast<double>(daily.size()) + 1));
  view->resize(kSize);
  view->show();
  QApplication::processEvents();
  return view;
}
#endif

// Saves the picture of the last repaint beside the benchmark, for a look at what was timed.
void SavePicture(const QImage& image, const char* name) {
  const QString path = QCoreApplication::applicationDirPath() + "/" + name;
  std::printf("  picture: %s%s\n", qPrintable(path), image.save(path) ? "" : " (not saved)");
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QImage image(kSize, QImage::Format_RGB32);
  std::printf("%s\n", bench::LoadText().c_str());

  // ---- lines+bars ----
  for (int count : {10000, 100000, 1000000}) {
    const std::vector<Bar> walk = Walk(count);
    ChartWidget chart;
    chart.resize(kSize);
    LoadLinesAndBars(chart, walk);
    char name[32];
    std::snprintf(name, sizeof name, "lines+bars %dk", count / 1000);
    auto ours = [&] {
      QPainter painter(&image);
      chart.paintChart(painter, kSize);
    };
#ifdef MV_BENCH_QTCHARTS
    if (count == 100000) {
      const std::unique_ptr<QWidget> host = QtLinesAndBars(walk);
      PrintInTurns(
          name, ours,
          [&] {
            QPainter painter(&image);
            host->render(&painter);
          },
          5, 20, 20000);
      SavePicture(image, "chart_lines_bars_qtcharts.png");
      ours();
      SavePicture(image, "chart_lines_bars_ours.png");
      continue;
    }
#endif
    Print(name, "ours", Measure(ours, 100, 5000));
  }

  // ---- marks: 99,999 dots on a line of trades, as the excursion charts place them ----
  {
    ChartWidget chart;
    chart.resize(kSize);
    chart.addPanel();
    chart.setProp7(true);
    chart.setProp15(false);
    chart.addSeries("Top", kSeriesLine, 0);
    chart.setSeriesVisible("Top", false);
    std::mt19937 random(5);
    std::normal_distribution<double> excursion(0.0, 5.0);
    for (int i = 1; i <= 99999; ++i) {
      const double v = excursion(random);
      chart.appendPoint("Top", i, v);
      chart.addMarker(0, v, i, kMarkerDot, "Top", "");
      chart.setMarkerFlag(kMarkerDot, "Top", false);
    }
    Print("marks 99,999", "ours", Measure([&] {
            QPainter painter(&image);
            chart.paintChart(painter, kSize);
          }, 30, 5000));
  }

  // ---- candles ----
  const std::vector<Bar> daily = Walk(25000);
  const std::vector<std::vector<double>> lines = {Average(daily, 20), Average(daily, 50), Average(daily, 200)};
  {
    ChartWidget chart;
    chart.resize(kSize);
    LoadCandles(chart, daily, lines);
    auto ours = [&] {
      QPainter painter(&image);
      chart.paintChart(painter, kSize);
    };
#ifdef MV_BENCH_QTCHARTS
    const std::unique_ptr<QChartView> view = QtCandles(daily, lines);
    PrintInTurns(
        "candles", ours,
        [&] {
          QPainter painter(&image);
          view->render(&painter);
        },
        5, 20, 20000);
    // The view paints only where its chart is: the picture is taken on a cleared image.
    image.fill(Qt::black);
    {
      QPainter painter(&image);
      view->render(&painter);
    }
    SavePicture(image, "chart_candles_qtcharts.png");
    ours();
    SavePicture(image, "chart_candles_ours.png");
#else
    Print("candles", "ours", Measure(ours, 100, 5000));
    std::printf("(Qt Charts not found when built: no comparison)\n");
#endif
  }
  std::printf("%s\n", bench::LoadText().c_str());
  return 0;
}
