// Shows a chart window of generated daily bars of the demo symbol NRTH at 1280x800 and saves
// a picture of it: candles with a 30-day average and buy and sell marks over a volume panel,
// in the chart colours of a new chart window.
//   mv_chart_picture out.png [price display style 0-7]
//   mv_chart_picture out.png menu
// With "menu", a trend line and Fibonacci retracements are drawn with the mouse, the trend line
// is selected and the chart's context menu is opened over the price panel with its Drawing
// Tools submenu (scripts/screenshot --window chart-menu).
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "charts/ChartMenu.h"
#include "charts/ui/ChartViewMenu.h"
#include "charts/ui/ChartWidget.h"
#include "core/Dates.h"

namespace {

struct Bar {
  int year, month, day;
  double open, high, low, close, volume;
};

// Weekday bars of a random walk from 42.10, the same every run.
std::vector<Bar> MakeBars(int count) {
  uint64_t state = 20241129;
  const auto uniform = [&]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return ((state >> 11) + 0.5) / 9007199254740992.0;
  };
  const auto normal = [&]() { return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); };
  std::vector<Bar> bars;
  mv::DayNumber day = mv::YmdToDayNumber(1, 3, 2023);
  double close = 42.10;
  while (static_cast<int>(bars.size()) < count) {
    ++day;
    if (day % 7 == 0 || day % 7 == 6) continue;  // day 1 (1 January of year 1) was a Monday
    int m, d, y;
    mv::DayNumberToYmd(day, m, d, y);
    const double open = close * (1 + 0.004 * normal());
    close = open * (1 + 0.0004 + 0.017 * normal());
    const double high = std::max(open, close) * (1 + std::fabs(0.006 * normal()));
    const double low = std::min(open, close) * (1 - std::fabs(0.006 * normal()));
    const bool holiday = (m == 7 && d == 4) || (m == 12 && d == 25) || (m == 1 && d == 1);
    const double volume = holiday ? 0 : std::round(1800000 * std::exp(0.35 * normal()) / 100) * 100;
    bars.push_back({y, m, d, open, high, low, close, volume});
  }
  return bars;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("chart.png");

  QWidget window;
  window.setWindowTitle("Chart - NRTH");
  window.resize(1280, 800);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* title = new QLabel("  Chart - NRTH      Northgate Instruments Inc      Daily", &window);
  title->setStyleSheet("background: #1f3a68; color: white; font-weight: bold; padding: 6px;");
  layout->addWidget(title);
  auto* chart = new mv::ChartWidget(&window);
  layout->addWidget(chart, 1);

  // The chart settings of a new chart window.
  chart->removeAll();
  chart->setThreeDCandles(true);
  chart->setDisplayTitles(true);
  chart->setXGrid(false);
  chart->setYGrid(true);
  chart->setPanelBorders(true);
  chart->setPanelSeparators(true);
  chart->setBackgroundColour(0x000000);
  chart->setForegroundColour(0xFFFFFF);
  chart->setGridColour(0x808080);
  chart->setGradientTopColour(0x800000);
  chart->setGradientBottomColour(0x000000);
  chart->setUpColour(0x00FF00);
  chart->setDownColour(0x0000FF);
  chart->setOutlineUpColour(-1);
  chart->setOutlineDownColour(-1);
  chart->setSeparatorColour(0xFFFFFF);
  chart->setScaleAlignment(2);
  chart->setRightSpace(0);
  chart->setScaleType(2);
  chart->setProp2(4);
  const bool menu = argc > 2 && std::strcmp(argv[2], "menu") == 0;
  if (argc > 2 && !menu) {
    // Sizes of a new chart's styles; Point and Figure with a box of 0.5.
    const int style = std::atoi(argv[2]);
    chart->setPriceStyle(style);
    if (style == 1) chart->setStyleSize(1, 0.5), chart->setStyleSize(2, 3);
    if (style == 2 || style == 3) chart->setStyleSize(1, 1), chart->setStyleSize(2, 1);
    if (style == 4) chart->setStyleSize(1, 3);
  }

  const std::vector<Bar> bars = MakeBars(480);
  const int price = chart->addPanel();
  const int volume = chart->addPanel();
  for (const char* field : {"NRTH.OPEN", "NRTH.HIGH", "NRTH.LOW", "NRTH.CLOSE"}) {
    chart->addSeries(field, mv::kSeriesCandle, price);
    chart->setSeriesColour(field, 0x00FF00);
    chart->setLineWeight(field, 1);
  }
  chart->addSeries("MOV(CLOSE,30,SIMPLE)", mv::kSeriesLine, price);
  chart->setSeriesColour("MOV(CLOSE,30,SIMPLE)", 0x4080FF);
  chart->setLineWeight("MOV(CLOSE,30,SIMPLE)", 2);
  chart->addSeries("NRTH VOLUME", mv::kSeriesHistogram, volume);
  chart->setSeriesColour("NRTH VOLUME", 0x00FFFF);
  double sum = 0;
  std::vector<double> average(bars.size(), mv::kChartNoValue);
  for (size_t i = 0; i < bars.size(); ++i) {
    const Bar& b = bars[i];
    const double x = chart->dateValue(b.year, b.month, b.day, 12, 30, 0);
    chart->appendValue("NRTH.OPEN", x, b.open);
    chart->appendValue("NRTH.HIGH", x, b.high);
    chart->appendValue("NRTH.LOW", x, b.low);
    chart->appendValue("NRTH.CLOSE", x, b.close);
    sum += b.close;
    if (i >= 30) sum -= bars[i - 30].close;
    if (i >= 29) average[i] = sum / 30;
    chart->appendValue("MOV(CLOSE,30,SIMPLE)", x, average[i]);
    chart->appendValue("NRTH VOLUME", x, b.volume > 0 ? b.volume : mv::kChartNoValue);
  }
  // Buy where the close crosses above its average, sell where it crosses below: marks in lime
  // under the low and red over the high, with their texts.
  for (size_t i = 30; i < bars.size(); ++i) {
    const bool above = bars[i].close > average[i], wasAbove = bars[i - 1].close > average[i - 1];
    if (above && !wasAbove) chart->addMarker(price, bars[i].low, static_cast<int>(i) + 1, 205, "0Signals", "Buy");
    if (!above && wasAbove) chart->addMarker(price, bars[i].high, static_cast<int>(i) + 1, 231, "0Signals", "Sell");
  }
  const int count = chart->recordCount();
  chart->setLastVisible(count);
  chart->setFirstVisible(std::max(count - 150 + 1, 1));
  window.show();
  // The price panel takes 75% of the chart's height, as a new chart window's panels do.
  const int height = chart->height() - 1;
  chart->setPanelBottom(price, height * 3 / 4);
  chart->setPanelTop(volume, height * 3 / 4);
  chart->applyAndRedraw();
  QApplication::processEvents();
  QImage picture = window.grab().toImage();
  if (menu) {
    const QSize size = chart->size();
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
      QMouseEvent event(type, QPointF(at), QPointF(chart->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
      QCoreApplication::sendEvent(chart, &event);
    };
    const auto drag = [&](QPoint from, QPoint to) {
      send(QEvent::MouseButtonPress, from, Qt::LeftButton);
      send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
      send(QEvent::MouseMove, to, Qt::LeftButton);
      send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    };
    // The lowest low of the first and of the last third in view, joined by a trend line.
    const int first = chart->firstVisible(), last = chart->lastVisible(), third = (last - first) / 3;
    const auto lowest = [&](int from, int to) {
      int best = from;
      for (int r = from; r <= to; ++r) {
        if (bars[r - 1].low < bars[best - 1].low) best = r;
      }
      return best;
    };
    const int a = lowest(first, first + third), b = lowest(last - third, last);
    chart->setDrawingColour(0x00FFFF);
    chart->startLineStudy(2, "TRENDLINE 20241129101500123");
    drag(QPoint(chart->recordX(a, size), chart->valueY(price, bars[a - 1].low, size)),
         QPoint(chart->recordX(b, size), chart->valueY(price, bars[b - 1].low, size)));
    // Retracements of the last third's swing, in fuchsia.
    int high = last - third;
    for (int r = last - third; r <= last; ++r) {
      if (bars[r - 1].high > bars[high - 1].high) high = r;
    }
    chart->setDrawingColour(0xFF00FF);
    chart->startLineStudy(7, "FIBONACCIRETRACEMENTS 20241129101501000");
    drag(QPoint(chart->recordX(b, size), chart->valueY(price, bars[b - 1].low, size)),
         QPoint(chart->recordX(high, size), chart->valueY(price, bars[high - 1].high, size)));
    // A click on the trend line's middle selects it.
    const mv::ChartWidget::Drawing& line = chart->drawings().front();
    const std::vector<mv::DrawPrimitive> shape = chart->drawingShape(line, size);
    const QPoint middle(static_cast<int>((shape[0].x1 + shape[0].x2) / 2), static_cast<int>((shape[0].y1 + shape[0].y2) / 2));
    send(QEvent::MouseButtonPress, middle, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, middle, Qt::NoButton);
    QApplication::processEvents();
    picture = window.grab().toImage();

    // The menu of a right click beside the line, a line study selected, and its submenu.
    mv::ChartMenuContext context;
    context.panelNumber = mv::ChartPanelAt(*chart, middle.y());
    context.selectionState = 2;
    context.panelCount = 2;
    std::unique_ptr<QMenu> popup(mv::MakeChartQMenu(mv::BuildChartMenu(context), &window));
    // Near the top of the chart, so that the whole menu and its submenu fit beside it.
    const QPoint at(std::min(chart->mapTo(&window, middle).x() + 12, window.width() - 420), 40);
    popup->popup(window.mapToGlobal(at));
    QApplication::processEvents();
    QMenu* tools = nullptr;
    for (QAction* action : popup->actions()) {
      if (action->menu()) {
        popup->setActiveAction(action);
        tools = action->menu();
      }
    }
    const QPoint toolsAt = at + QPoint(popup->width() - 4, popup->activeAction() ? popup->actionGeometry(popup->activeAction()).top() : 0);
    if (tools) tools->popup(window.mapToGlobal(toolsAt));
    QApplication::processEvents();
    // The popups are windows of their own: they are drawn over the window's picture.
    QPainter painter(&picture);
    painter.drawPixmap(at, popup->grab());
    if (tools) painter.drawPixmap(toolsAt, tools->grab());
  }
  if (!picture.save(out)) {
    std::fprintf(stderr, "cannot write %s\n", out.toLocal8Bit().constData());
    return 1;
  }
  return 0;
}
