// links: mv_viewer mv_charts_ui mv_charts mv_results mv_analysis mv_run mv_prices mv_db mv_core
// The excursion chart of a large analysis: 99,999 trades in table dtl (random prices around
// their ranges, long and short) built into the chart widget (offscreen) by the chart dispatcher,
// for the favourable and the adverse excursion, then painted by the widget at 1200 x 800.
// Prints the best and the median milliseconds of several runs of: the whole build (reading the
// trade rows included), the chart alone from the trades in memory (excursions, thinning, markers
// and the "Top" raises), and one paint.
//
// Goal: the whole build, the reading of the trade rows included, within 100 ms, and the chart
// painted within 50 ms.
//
// Arguments: [trades, default 99999] [runs, default 7]
#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/ReportRecords.h"
#include "analysis/ReportRows.h"
#include "charts/ui/ChartWidget.h"
#include "core/Dates.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"
#include "shell/Startup.h"
#include "viewer/AnalysisCharts.h"
#include "viewer/ExcursionCharts.h"
#include "viewer/TradeReturnCharts.h"
#include "SyntheticPrices.h"

using namespace mv;

namespace {

using Clock = std::chrono::steady_clock;

bool WriteTrades(const std::string& folder, int count) {
  std::filesystem::create_directories(folder);
  TableHandle handle;
  mv::bench::RequireDone(SetTableDirectory(&handle, folder), "SetTableDirectory");
  std::string path, text, error;
  mv::bench::RequireDone(BuildTablePath(&handle, TABLE_DTA, &path), "BuildTablePath");
  if (CreateCatalogueTable(path, TABLE_DTA) != 0) return false;
  auto settings = std::make_unique<RunSettingsRecord>();
  std::memset(static_cast<void*>(settings.get()), 0, sizeof *settings);
  settings->FirstDay = YmdToDayNumber(1, 2, 1980);
  settings->LastDay = settings->FirstDay + 40 * 365;
  WriteSettingsRow(*settings, text);
  if (InsertReportRow(&handle, {REPORT_RUN_SETTINGS, 0, 0, 0}, text, &error) != 0) return false;
  mv::bench::RequireDone(BuildTablePath(&handle, TABLE_DTL, &path), "BuildTablePath");
  if (CreateCatalogueTable(path, TABLE_DTL) != 0) return false;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  DatabaseLockGuard lock;
  for (int i = 0; i < count; ++i) {
    TradeDetailRecord t{};
    t.ls[0] = unit(random) < 0.7 ? 'L' : 'S';
    t.buyprice = t.adjentry = 10 + 90 * unit(random);
    t.highprice = t.buyprice * (1 + 0.6 * unit(random));
    t.lowprice = t.buyprice * (1 - 0.3 * unit(random));
    t.sellprice = t.adjexit = t.lowprice + (t.highprice - t.lowprice) * unit(random);
    t.buydate = DayNumberToDateInt(settings->FirstDay + i / 7);
    t.selldate = DayNumberToDateInt(settings->FirstDay + i / 7 + 5);
    t.daysheld = 5;
    t.fport[0][0] = '1';
    t.vareqty[0] = 10000;
    if (cbinsert(nullptr, &handle, TABLE_DTL, &t, &error) != 0) return false;
  }
  return true;
}

double Median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}
double Best(const std::vector<double>& ms) { return *std::min_element(ms.begin(), ms.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 99999;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  StartTableEngine();
  NewChartsMethod = 0;
  char pattern[] = "/tmp/mv-bench-excursion-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) return 1;
  const std::string folder = std::string(made) + "/";
  if (!WriteTrades(folder, count)) {
    std::fprintf(stderr, "the trades could not be written\n");
    return 1;
  }
  ChartWidget chart;
  chart.resize(1200, 800);
  AnalysisWindowState state;
  state.folder = folder;
  state.tradeSettings.TradeAmount = 10000;
  for (auto& disabled : state.tradeSettings.LongMarginDisabled) disabled = 1;
  const std::vector<TradeDetailRecord> trades = ReadAnalysisTrades(folder);
  std::printf("%zu trades\n", trades.size());
  bool met = true;
  for (int32_t kind : {kChartFavorableExcursion, kChartAdverseExcursion}) {
    state.chartKind = kind;
    AnalysisChartJob job{&chart, &chart, &state, 0, 1, 96, nullptr};
    std::vector<double> build, chartOnly, paint;
    for (int i = 0; i < runs; ++i) {
      auto start = Clock::now();
      BuildAnalysisChart(job);
      build.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      start = Clock::now();
      chart.clearAll();
      DrawExcursionChart(chart, ChartSlotSettings{},
                         ComputeTradeExcursions(trades, kind, 0, 1, state.tradeSettings));
      chartOnly.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      start = Clock::now();
      const QImage image = chart.renderImage(QSize(1200, 800));
      paint.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    met = met && Median(build) <= 100 && Median(paint) <= 50;
    std::printf("%-28s %6d records  build %7.2f / %7.2f ms  chart %7.2f / %7.2f ms  paint %7.2f / %7.2f ms (best / median)\n",
                kind == kChartFavorableExcursion ? "Maximum Favorable Excursion" : "Maximum Adverse Excursion",
                chart.recordCount(), Best(build), Median(build), Best(chartOnly), Median(chartOnly), Best(paint),
                Median(paint));
  }
  std::printf("goal (build within 100 ms, paint within 50 ms, medians): %s\n", met ? "met" : "missed");
  std::filesystem::remove_all(folder);
  return 0;
}
