// links: mv_charts_ui mv_charts mv_core
// Milliseconds to load a chart of 25 years of daily bars (6,300 bars) into the chart widget, as
// a chart window loads its symbol: candles, volume, three calculations (two averages over the
// prices and an oscillator with its zero line and down colours in a panel of its own) and one
// indicator whose exits are limit orders filled inside their bars. Minimum and median over
// repeated loads of:
//   read       reading the price file
//   evaluate   the three calculations and the indicator through the formula language
//   load       the whole load into the widget (reading and evaluating included)
//   series     what the load spends beyond reading and evaluating: the series, markers and range
//              handed to the widget (load - read - evaluate, of the medians)
// The widget is a real ChartWidget on the offscreen platform. Goal: load at most 30 ms on one
// core. Run it on one core:
//   taskset -c 2 build/bench/bench_chart_load
#include <QApplication>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "charts/ChartEvaluation.h"
#include "charts/ChartSeriesLoad.h"
#include "charts/ui/ChartWidget.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "formula/StrategyTexts.h"
#include "prices/PriceFile.h"

namespace {

using namespace mv;

constexpr int kYears = 25;
constexpr int kRuns = 40;
constexpr int32_t kIdent = 1;

// Weekday bars from 3 January 2000: a random walk with volume, a few days without trades.
std::vector<Prices> DailyBars() {
  std::mt19937 random(23);
  std::normal_distribution<double> move(0.0, 0.015);
  std::vector<Prices> bars;
  double close = 40;
  for (DayNumber day = DateIntToDayNumber(20000103); bars.size() < static_cast<size_t>(kYears * 252); ++day) {
    if (WeekdayOfDayNumber(day) == 0 || WeekdayOfDayNumber(day) == 6) continue;
    Prices b;
    b.date = DayNumberToDateInt(day);
    b.open = close;
    close = close * std::exp(move(random));
    b.close = close;
    b.high = std::max(b.open, b.close) * 1.006;
    b.low = std::min(b.open, b.close) * 0.994;
    b.volume = bars.size() % 97 == 0 ? 0 : static_cast<int32_t>(100000 + random() % 900000);
    bars.push_back(b);
  }
  return bars;
}

ChartValue Calculation(const char* formula, int32_t colour, bool oscillator) {
  ChartValue v;
  v.kind = 2;
  v.formula = formula;
  v.lineColour = colour;
  v.oscillator = oscillator ? 1 : 0;
  v.downColour = 0x0000FF;
  return v;
}

struct Stats {
  double min, median;
};
Stats Summary(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2]};
}
double TimeMs(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("bench_chart_load_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "prices");
  PricesPath = (folder / "prices").string() + "/";
  const std::vector<Prices> bars = DailyBars();
  if (WritePriceFile(nullptr, kIdent, "BENCH", bars.data(), static_cast<int>(bars.size()), 0) != 0) {
    std::fprintf(stderr, "cannot write the price file\n");
    return 1;
  }

  ChartWindow window;
  window.settings.visibleBars = 100;
  ChartValue price;
  price.displayType = 2;
  ChartValue volume;
  volume.kind = 1;
  ChartValue indicator;
  indicator.kind = 3;
  indicator.entry = "close > mov(close, 50, s)";
  indicator.exit = "close < mov(close, 50, s)";
  FormatOrderTypes(indicator.orderTypes, "0", "close * 1.03", kOrderStop, kOrderLimit);
  indicator.entryColour = 0x008000;
  indicator.exitColour = 0x0000FF;
  const std::vector<ChartValue> calculations = {Calculation("mov(close, 50, s)", 0x00FFFF, false),
                                                Calculation("mov(close, 200, s)", 0xFF00FF, false),
                                                Calculation("close - mov(close, 20, s)", 0x00FF00, true)};
  ChartPanel top, middle, bottom;
  top.height = 60;
  top.values = {price, calculations[0], calculations[1], indicator};
  middle.height = 20;
  middle.values = {volume};
  bottom.height = 20;
  bottom.values = {calculations[2]};
  window.panels = {top, middle, bottom};
  ChartSymbolSelection selection;
  selection.symbolId = kIdent;
  selection.symbolText = "BENCH";
  selection.sectorText = "All Securities";

  ChartWidget widget;
  widget.resize(1200, 800);
  std::vector<Prices> buffer(bars.size() + 10);
  std::vector<double> values(bars.size() + 10);
  std::vector<uint8_t> valid(bars.size() + 10), entries(bars.size() + 10), exits(bars.size() + 10);
  const int32_t n = static_cast<int32_t>(bars.size());

  std::vector<double> read, evaluate, load;
  size_t marks = 0;
  for (int run = 0; run < kRuns; ++run) {
    read.push_back(TimeMs([&] {
      if (ReadPriceFile(nullptr, kIdent, nullptr, buffer.data(), n, 0, nullptr) != n) std::abort();
    }));
    evaluate.push_back(TimeMs([&] {
      for (const ChartValue& c : calculations) {
        EvaluateChartCalculation(window, c, buffer.data(), n, values.data(), valid.data(), kIdent, nullptr);
      }
      std::fill(entries.begin(), entries.end(), 0);
      std::fill(exits.begin(), exits.end(), 0);
      EvaluateChartIndicator(window, indicator, nullptr, buffer.data(), n, entries.data(), exits.data(), kIdent, nullptr);
    }));
    load.push_back(TimeMs([&] { LoadChartSeries(window, widget, selection); }));
    marks = static_cast<size_t>(std::count(entries.begin(), entries.end(), kChartMark) +
                                std::count(exits.begin(), exits.end(), kChartMark));
  }

  const Stats r = Summary(read), e = Summary(evaluate), l = Summary(load);
  std::printf("chart load: %d bars (%d years), price + volume + 3 calculations + 1 indicator (%zu marks), %d runs\n",
              n, kYears, marks, kRuns);
  std::printf("  %-9s %9s %9s\n", "", "min ms", "median ms");
  std::printf("  %-9s %9.2f %9.2f\n", "read", r.min, r.median);
  std::printf("  %-9s %9.2f %9.2f\n", "evaluate", e.min, e.median);
  std::printf("  %-9s %9.2f %9.2f\n", "load", l.min, l.median);
  std::printf("  %-9s %9s %9.2f\n", "series", "", l.median - r.median - e.median);
  std::printf("goal: load at most 30 ms: %s\n", l.median <= 30 ? "met" : "not met");
  std::filesystem::remove_all(folder);
  return 0;
}
