// links: mv_viewer mv_charts_ui mv_charts mv_results mv_analysis mv_run mv_prices mv_db mv_core
// The analysis charts of a long equity report: an equity detail file of 40 years x 365 days x 3
// lines (43,800 lines, written with the program's own writer, with its dta settings and equity
// rows) read and built into the chart widget (offscreen) by the chart dispatcher, for the equity
// kinds, the drawdowns, the underwater curve and the periodic profits. Prints the milliseconds
// per build from the dispatcher's first call to its last (file reading, day loop, series), the
// best and the median of several builds.
//
// Goal: every chart within 100 ms.
//
// Arguments: [years, default 40] [builds, default 9]
#include <QApplication>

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

#include "analysis/EquityDetailFile.h"
#include "analysis/ReportRecords.h"
#include "analysis/ReportRows.h"
#include "charts/ui/ChartWidget.h"
#include "core/Dates.h"
#include "core/FixedText.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "shell/Startup.h"
#include "viewer/AnalysisCharts.h"
#include "SyntheticPrices.h"

using namespace mv;

namespace {

using Clock = std::chrono::steady_clock;

// The analysis folder: dta with the settings row (first and last day) and the fixed equity row
// of size 1, and eqf1.csv with three lines a day (a trade row and two balance rows).
bool WriteAnalysis(const std::string& folder, int years) {
  std::filesystem::create_directories(folder);
  TableHandle handle;
  mv::bench::RequireDone(SetTableDirectory(&handle, folder), "SetTableDirectory");
  std::string path, text, error;
  mv::bench::RequireDone(BuildTablePath(&handle, TABLE_DTA, &path), "BuildTablePath");
  if (CreateCatalogueTable(path, TABLE_DTA) != 0) return false;
  const DayNumber first = YmdToDayNumber(1, 2, 1980);
  const DayNumber last = first + years * 365 - 1;
  auto settings = std::make_unique<RunSettingsRecord>();
  std::memset(static_cast<void*>(settings.get()), 0, sizeof *settings);
  settings->FirstDay = first;
  settings->LastDay = last;
  WriteSettingsRow(*settings, text);
  if (InsertReportRow(&handle, {REPORT_RUN_SETTINGS, 0, 0, 0}, text, &error) != 0) return false;
  auto report = std::make_unique<ReportRecord>();
  std::memset(static_cast<void*>(report.get()), 0, sizeof *report);
  report->InitEquity = 100000;
  WriteReportRecordRow(*report, text);
  if (InsertReportRow(&handle, {REPORT_EQUITY_FIXED, 0, 0, 1}, text, &error) != 0) return false;

  EquityDetailFile file;
  if (file.Open(folder + EquityDetailFile::FileName(false, 1)) != 0) return false;
  std::mt19937 random(23);
  std::normal_distribution<double> move(0.0003, 0.01);
  EquityAccountColumns account;
  account.Cash = 100000;
  account.ClosedEquity = 100000;
  account.Equity = 100000;
  for (DayNumber day = first; day <= last; ++day) {
    const DateInt date = DayNumberToDateInt(day);
    const bool opening = (day - first) % 2 == 0;
    account.Cash += opening ? -1000 : 1000;
    file.WriteTradeRow(date, opening ? "Buy 100 shares AA @ 10 (10)" : "Sell 100 shares AA @ 10 (10)", 1000.0,
                       std::nullopt, account, 1);
    for (int k = 0; k < 2; ++k) {
      account.Equity *= std::exp(move(random));
      if (k == 1) account.ClosedEquity = account.Equity * 0.98;
      file.WriteBalanceRow(date, account);
    }
  }
  file.Close();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int years = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  const int builds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  StartTableEngine();
  NewChartsMethod = 0;
  char pattern[] = "/tmp/mv-bench-analysis-charts-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) return 1;
  const std::string folder = std::string(made) + "/";
  if (!WriteAnalysis(folder, years)) {
    std::fprintf(stderr, "the analysis could not be written\n");
    return 1;
  }
  std::printf("%d years, %d lines in eqf1.csv (%.1f MB)\n", years, years * 365 * 3,
              static_cast<double>(std::filesystem::file_size(folder + "eqf1.csv")) / 1e6);

  ChartWidget chart;
  chart.resize(1200, 800);
  AnalysisWindowState state;
  state.folder = folder;
  struct Kind {
    int32_t kind;
    const char* name;
  };
  bool allWithin = true;
  for (const Kind& k : {Kind{kChartUnrealizedEquity, "Unrealized Equity"},
                        Kind{kChartRealizedAndUnrealized, "Realized and Unrealized"},
                        Kind{kChartEquityCurve, "Equity Curve"},
                        Kind{kChartPositionCount, "Position Count"},
                        Kind{kChartEquityDrawdowns, "Equity Drawdowns"},
                        Kind{kChartUnderwater, "Underwater"},
                        Kind{kChartMonthlyUnrealized, "Monthly Profit"},
                        Kind{kChartQuarterlyRealized, "Quarterly Profit"},
                        Kind{kChartAnnualUnrealized, "Annual Profit"}}) {
    state.chartKind = k.kind;
    AnalysisChartJob job{&chart, &chart, &state, 0, 1, 96, nullptr};
    std::vector<double> ms;
    for (int i = 0; i < builds; ++i) {
      const auto start = Clock::now();
      BuildAnalysisChart(job);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    allWithin = allWithin && median <= 100;
    std::printf("%-24s %6d records   best %7.2f ms   median %7.2f ms\n", k.name, chart.recordCount(), ms.front(), median);
  }
  std::printf("goal (median within 100 ms): %s\n", allWithin ? "met" : "missed");
  std::filesystem::remove_all(folder);
  return 0;
}
