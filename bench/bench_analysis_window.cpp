// links: mv_viewer_ui mv_viewer mv_results_ui mv_results mv_analysis mv_run mv_db mv_core
// Opening the Detailed Analysis window (offscreen) on the analysis folder of a result with N
// trades (default 50,000): the trades as table dtl, the report rows of every portfolio size (the
// trades report of the 22 sizes, the fixed and variable equity reports of 21) and the settings
// rows, written with the program's own row writers. Prints the milliseconds from the opening to
// the first page painted (the Charts page), and to the Summary page painted after it, the best
// and the median of several openings.
//
// Goal: the first page within 300 ms.
//
// Arguments: [trade count, default 50000] [openings, default 7]
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QAbstractItemModel>
#include <unistd.h>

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

#include "ResultsDatabaseBench.h"
#include "analysis/ReportRecords.h"
#include "analysis/ReportRows.h"
#include "core/AppState.h"
#include "core/Folders.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "db/xbase/Engine.h"
#include "run/TradeSettings.h"
#include "viewer/ui/AnalysisPageList.h"
#include "viewer/ui/AnalysisWindow.h"
#include "SyntheticPrices.h"

using namespace mv;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

// The dtl rows of `trades` long trades over ten years of 20 symbols.
bool WriteTrades(const std::string& folder, long trades) {
  TableHandle handle;
  mv::bench::RequireDone(SetTableDirectory(&handle, folder), "SetTableDirectory");
  std::string path;
  mv::bench::RequireDone(BuildTablePath(&handle, TABLE_DTL, &path), "BuildTablePath");
  if (CreateCatalogueTable(path, TABLE_DTL) != 0) return false;
  DatabaseLockGuard lock;
  if (OpenTableOnce(&handle, TABLE_DTL) != 0) return false;
  const RecordBinder binder = GetTableBinder(TABLE_DTL);
  auto row = std::make_unique<TradeDetailRecord>();
  std::mt19937 random(5);
  bool ok = true;
  for (long i = 0; i < trades && ok; ++i) {
    std::memset(static_cast<void*>(row.get()), 0, sizeof *row);
    std::snprintf(row->symbol, sizeof row->symbol, "SYM%02d", static_cast<int>(i % 20));
    row->buydate = 40000 + static_cast<int32_t>(random() % 3650);
    row->daysheld = 2 + static_cast<int32_t>(random() % 24);
    row->selldate = row->buydate + row->daysheld;
    row->buyprice = 10.0 + (random() % 9000) / 100.0;
    row->sellprice = row->buyprice * (0.9 + (random() % 2000) / 10000.0);
    row->gainloss = (row->sellprice / row->buyprice - 1.0) * 100.0;
    row->ls[0] = 'L';
    row->product = 1;
    row->pointval = 1;
    mv::bench::RequireDone(xbase::d4appendStart(handle.table, 0), "d4appendStart");
    binder(&handle, BINDER_WRITE, row.get(), nullptr, nullptr);
    ok = xbase::d4append(handle.table) == 0;
  }
  CloseTable(&handle);
  return ok;
}

// The settings rows and the report rows of every size.
bool WriteReports(const std::string& folder, long trades) {
  TableHandle handle;
  mv::bench::RequireDone(SetTableDirectory(&handle, folder), "SetTableDirectory");
  std::string path, text, error;
  mv::bench::RequireDone(BuildTablePath(&handle, TABLE_DTA, &path), "BuildTablePath");
  if (CreateCatalogueTable(path, TABLE_DTA) != 0) return false;
  TradeSettings settings = CurrentTradeSettings;
  std::memcpy(settings.PortfolioSizeFlags, "1111111111111111111111", kPortfolioSizeFlagCount + 1);
  settings.CustomPortfolioSize = 25;
  if (WritePortfolioSizeRow(settings, text) != 0 ||
      InsertReportRow(&handle, {REPORT_PORTFOLIO_SIZES, 0, 0, 0}, text, &error) != 0)
    return false;
  WriteTradeSettingsText(settings, text);
  if (InsertReportRow(&handle, {REPORT_TRADE_SETTINGS, 0, 0, 0}, text, &error) != 0) return false;
  ReportRecord record{};
  for (int32_t port = 0; port <= 21; ++port) {
    const int32_t size = port == 21 ? 25 : port;
    record.NumTrades = static_cast<int32_t>(trades / std::max(1, 22 - port));
    record.NetProfit = 1000.0 * port;
    record.GainLoss = 12.5 + port;
    if (WriteReportRecordRow(record, text) != 0) return false;
    if (InsertReportRow(&handle, {REPORT_TRADES, 0, 0, size}, text, &error) != 0) return false;
    if (port == 0) continue;
    for (int32_t report : {REPORT_EQUITY_FIXED, REPORT_EQUITY_VARIABLE}) {
      if (InsertReportRow(&handle, {report, 0, 0, size}, text, &error) != 0) return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const long trades = argc > 1 ? std::atol(argv[1]) : 50000;
  const int openings = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const std::filesystem::path folder = bench::StartResultsDatabase(
      "bench_analysis_window", {TABLE_CFG, TABLE_VEW, TABLE_STR, TABLE_GRP, TABLE_MUL, TABLE_OCS});
  if (folder.empty()) return 1;
  {
    std::string path;
    mv::bench::RequireDone(BuildTablePath(&ResultsDb, TABLE_CFG, &path), "BuildTablePath");
    mv::bench::RequireDone(CreateCatalogueTable(path, TABLE_CFG), "CreateCatalogueTable");
  }
  ResultsPath = folder.string() + "/";
  Database = "results";
  const int32_t ident = 1;
  const std::string analysis = GetDetailFolder(ident, 0);
  std::filesystem::create_directories(analysis);
  const Clock::time_point written = Clock::now();
  if (!WriteTrades(analysis, trades) || !WriteReports(analysis, trades)) {
    std::printf("the analysis folder could not be written\n");
    return 1;
  }
  std::printf("Detailed Analysis window over %ld trades (folder written in %.1f s)\n", trades, Ms(written) / 1000.0);

  QMdiArea area;
  area.resize(1280, 760);
  area.show();
  QApplication::processEvents();
  std::vector<double> first, summary;
  for (int i = 0; i < openings; ++i) {
    const Clock::time_point start = Clock::now();
    QMdiSubWindow* child = OpenDetailedAnalysisListing(&area, ident, 0);
    auto* window = child ? dynamic_cast<AnalysisWindow*>(child->widget()) : nullptr;
    if (!window) {
      std::printf("the window did not open\n");
      return 1;
    }
    // Painted: the window drawn once into a picture, as the screen would show it.
    (void)child->grab();
    first.push_back(Ms(start));
    const Clock::time_point tab = Clock::now();
    window->SelectTab(2);
    (void)child->grab();
    summary.push_back(Ms(tab));
    if (window->List()->model()->rowCount() != 21) std::printf("  the Summary page lists %d sizes\n", window->List()->model()->rowCount());
    delete child;
    QApplication::processEvents();
  }
  std::sort(first.begin(), first.end());
  std::sort(summary.begin(), summary.end());
  std::printf("%-26s %10s %10s\n", "", "best ms", "median ms");
  std::printf("%-26s %10.1f %10.1f\n", "open to first page", first.front(), first[first.size() / 2]);
  std::printf("%-26s %10.1f %10.1f\n", "Summary page", summary.front(), summary[summary.size() / 2]);
  std::printf("goal: first page within 300 ms: %s\n", first[first.size() / 2] <= 300.0 ? "met" : "NOT met");
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
