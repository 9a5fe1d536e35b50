// links: mv_charts_ui mv_charts mv_shell mv_db mv_core
// Milliseconds from the command to a drawn chart window of 25 years of daily bars (6,300 bars):
// a result's chart is opened in an MDI area (the request built, the window and its combos made,
// the default layout with the 30-day average and the volume panel, the result's trades marked,
// the series loaded) and the chart is painted once into an image of the window's size. Minimum
// and median over repeated openings (each window closed before the next). Goal: at most 100 ms.
// Run it on one core:
//   taskset -c 2 build/bench/bench_chart_window
#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "charts/ChartOpen.h"
#include "charts/ui/ChartWidget.h"
#include "charts/ui/ChartWindowWidget.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "core/FixedText.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/TableEngine.h"
#include "db/TableHandle.h"
#include "db/TableOpen.h"
#include "prices/PriceFile.h"
#include "SyntheticPrices.h"

namespace {

using namespace mv;

constexpr int kYears = 25;
constexpr int kRuns = 25;

// Weekday bars from 3 January 2000: a random walk with volume.
std::vector<Prices> WindowBars() {
  std::mt19937 random(29);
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
    b.volume = static_cast<int32_t>(100000 + random() % 900000);
    bars.push_back(b);
  }
  return bars;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("bench_chart_window_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "system");
  std::filesystem::create_directories(folder / "prices");
  StartTableEngine();
  if (SetTableDirectory(&SystemDb, (folder / "system").string()) != 0 ||
      SetTableDirectory(&SecuritiesDb, (folder / "prices").string()) != 0) {
    std::fprintf(stderr, "cannot set the table folders\n");
    return 1;
  }
  for (TableType t : {TABLE_CHT, TABLE_CFG}) mv::bench::RequireDone(EnsureTable(&SystemDb, t), "EnsureTable");
  for (TableType t : {TABLE_SYM, TABLE_PGP, TABLE_GRS}) {
    mv::bench::RequireDone(EnsureTable(&SecuritiesDb, t), "EnsureTable");
  }
  mv::bench::RequireDone(PutSettingInt(&SystemDb, kSettingIncludeVolumePanel, 0, 1), "PutSettingInt");
  mv::bench::RequireDone(PutSettingInt(&SystemDb, kSettingIncludeAverageLine, 0, 1), "PutSettingInt");
  PricesPath = (folder / "prices").string() + "/";
  const std::vector<Prices> bars = WindowBars();
  if (WritePriceFile(nullptr, 1, "BENCH", bars.data(), static_cast<int>(bars.size()), 0) != 0) {
    std::fprintf(stderr, "cannot write the price file\n");
    return 1;
  }
  SecurityRecord symbol{};
  symbol.ident = 1;
  CopyFixedText(symbol.symbol, "BENCH");
  symbol.category = 1;
  symbol.firstdate = bars.front().date;
  symbol.lastdate = bars.back().date;
  if (cbinsert(nullptr, &SecuritiesDb, &symbol, nullptr) != 0) {
    std::fprintf(stderr, "cannot write the symbol row\n");
    return 1;
  }

  QMdiArea mdi;
  mdi.resize(1200, 800);
  mdi.show();
  QApplication::processEvents();

  ResultChartArgs args;
  args.sector = "[All Securities]";
  args.symbol = "BENCH";
  args.entry = "close > mov(close, 50, s)";
  args.exit = "close < mov(close, 50, s)";
  std::vector<double> times;
  int records = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    QMdiSubWindow* child = OpenResultChart(&mdi, args);
    auto* window = static_cast<ChartWindowWidget*>(child->widget());
    ChartWidget* control = window->Control();
    const QImage image = control->renderImage(control->size());
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    records = control->recordCount();
    if (image.isNull()) {
      std::fprintf(stderr, "nothing drawn\n");
      return 1;
    }
    child->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  std::sort(times.begin(), times.end());
  std::printf("chart window, %d bars (%d years), opened and drawn: min %.1f ms, median %.1f ms (goal <= 100 ms)\n",
              records, kYears, times.front(), times[times.size() / 2]);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
