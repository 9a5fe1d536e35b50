// links: mv_viewer_ui mv_viewer mv_results_ui mv_results mv_analysis mv_run mv_db mv_core
// The list pages of the Detailed Analysis window on an analysis folder of N trades (default
// 50,000, all of portfolio size 1) and the report rows of 22 portfolio slots: the milliseconds to
// build the trades page (read dtl, size every trade, sort, write the cells), to show it (one model
// reset and the list painted offscreen), and to write 22 summary rows of 20 custom columns (each
// a formula over the row's, the fixed and the variable reports), the best and the median of
// several rounds.
//
// Goals: the trades page built within 200 ms and shown within 50 ms; the custom columns within
// 20 ms.
//
// Arguments: [trade count, default 50000] [rounds, default 7]
#include <QApplication>
#include <QPixmap>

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
#include "core/FixedText.h"
#include "db/CacheLoaders.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "db/xbase/Engine.h"
#include "run/TradeSettings.h"
#include "viewer/AnalysisPageFill.h"
#include "viewer/ui/AnalysisPageList.h"
#include "SyntheticPrices.h"

using namespace mv;

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time since `from` in milliseconds, kept as a double so fractions of a millisecond
// survive.
double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

// Creates table dtl in `folder` and appends `trades` rows, all long and in portfolio '1'; the
// mt19937 is seeded with 5, so every run writes the same trades. Returns false when the create,
// the open or any append fails, and stops at the first failed append.
bool WriteTrades(const std::string& folder, long trades) {
  TableHandle handle;
  mv::bench::RequireDone(SetTableDirectory(&handle, folder), "SetTableDirectory");
  std::string path;
  mv::bench::RequireDone(BuildTablePath(&handle, TABLE_DTL, &path), "BuildTablePath");
  if (CreateCatalogueTable(path, TABLE_DTL) != 0) return false;
  // The guard lives to the end of the function, so CloseTable runs while it is still held.
  DatabaseLockGuard lock;
  if (OpenTableOnce(&handle, TABLE_DTL) != 0) return false;
  const RecordBinder binder = GetTableBinder(TABLE_DTL);
  auto row = std::make_unique<TradeDetailRecord>();
  std::mt19937 random(5);
  bool ok = true;
  for (long i = 0; i < trades && ok; ++i) {
    // One heap row is reused, so it is zeroed each time: fields and text tails left unset start at
    // zero.
    std::memset(static_cast<void*>(row.get()), 0, sizeof *row);
    std::snprintf(row->symbol, sizeof row->symbol, "SYM%02d", static_cast<int>(i % 20));
    // The year is 2005 to 2014 (0..9 times 10000 added) and the month 1 to 12 (0..11 times 100),
    // always on day 3; draws 4 and 7 give 20050103 + 40000 + 700 = 20090803.
    row->buydate = 20050103 + static_cast<int32_t>(random() % 10) * 10000 + static_cast<int32_t>(random() % 12) * 100;
    row->daysheld = 2 + static_cast<int32_t>(random() % 24);
    // A plain integer add on a YYYYMMDD date: day 3 plus at most 25 held days ends by day 28, so
    // the sell date stays a real date in the same month.
    row->selldate = row->buydate + row->daysheld;
    row->buyprice = 10.0 + (random() % 9000) / 100.0;
    // The factor runs from 0.9 to 1.0999, so gainloss falls between -10 and about +11 percent.
    row->sellprice = row->buyprice * (0.9 + (random() % 2000) / 10000.0);
    row->adjentry = row->buyprice;
    row->adjexit = row->sellprice;
    row->gainloss = (row->sellprice / row->buyprice - 1.0) * 100.0;
    row->ls[0] = 'L';
    row->port[0][0] = '1';
    row->vareqty[0] = 100000;
    mv::bench::RequireDone(xbase::d4appendStart(handle.table, 0), "d4appendStart");
    // The row is bound between appendStart and append; a nonzero append result clears `ok` and
    // ends the loop.
    binder(&handle, BINDER_WRITE, row.get(), nullptr, nullptr);
    ok = xbase::d4append(handle.table) == 0;
  }
  CloseTable(&handle);
  return ok;
}

// Creates table dta with one run settings row (Positions 1) and, for each of 22 slots, the same
// record text under the trades, fixed and variable reports. Returns false at the first failed
// write.
bool WriteReports(const std::string& folder) {
  TableHandle handle;
  mv::bench::RequireDone(SetTableDirectory(&handle, folder), "SetTableDirectory");
  std::string path, text, error;
  mv::bench::RequireDone(BuildTablePath(&handle, TABLE_DTA, &path), "BuildTablePath");
  if (CreateCatalogueTable(path, TABLE_DTA) != 0) return false;
  auto settings = std::make_unique<RunSettingsRecord>();
  settings->Positions = 1;
  if (WriteSettingsRow(*settings, text) != 0 || InsertReportRow(&handle, {REPORT_RUN_SETTINGS, 0, 0, 0}, text, &error) != 0)
    return false;
  ReportRecord record{};
  for (int32_t port = 0; port <= 21; ++port) {
    // Slots 0 to 20 use their own index as the size and slot 21 uses 25.
    const int32_t size = port == 21 ? 25 : port;
    record.NumTrades = 100 + port;
    record.NetProfit = 1000.0 * port;
    record.WorstYear = -3.5 - port;
    record.WorstYearU = -4.5 - port;
    record.RecoveryFactor = 1.5;
    if (WriteReportRecordRow(record, text) != 0) return false;
    for (int32_t report : {REPORT_TRADES, REPORT_EQUITY_FIXED, REPORT_EQUITY_VARIABLE}) {
      if (InsertReportRow(&handle, {report, 0, 0, size}, text, &error) != 0) return false;
    }
  }
  return true;
}

// Twenty custom columns over the row's, the fixed and the variable reports, and a view of them.
std::string WriteCustomColumns() {
  // Column i takes kFormulas[i % 6], so column 1 gets the second formula and columns 6, 12 and 18
  // get the first.
  static const char* const kFormulas[] = {
      "$F_NetProfit - $V_NetProfit", "$F_WorstYearU - $F_WorstYear", "$NetProfit / ($NumTrades + 1)",
      "$RecoveryFactor * 2",         "($F_NetProfit + $V_NetProfit) / 2", "$T_NumTrades * 3"};
  std::string fields;
  LockedLocalHandle local(&SystemDb);
  for (int i = 1; i <= 20; ++i) {
    CustomColumn column{};
    column.ident = i;
    CopyFixedText(column.name, "Custom" + std::to_string(i));
    CopyFixedText(column.def, kFormulas[i % 6]);
    column.decimals = 2;
    column.commas = 1;
    std::string error;
    if (cbinsert(nullptr, local.get(), &column, &error) != 0) return {};
    // Builds the view's comma list from 5000 + i for each inserted column, e.g. "5001,5002" after
    // two columns.
    fields += (i > 1 ? "," : "") + std::to_string(5000 + i);
  }
  ResultView view{};
  view.type = 1;
  CopyFixedText(view.name, "Custom");
  CopyFixedText(view.fields, fields);
  std::string error;
  // An empty return means failure, and main checks for it after the table writes.
  if (cbinsert(nullptr, local.get(), &view, &error) != 0) return {};
  return fields;
}

// `times` is taken by value and sorted. The best is the first entry and the median is the entry at
// size / 2 (index 3 of 7; the upper middle for an even count). The goal counts as met when the
// median is at or under it. The caller keeps `times` non-empty.
void Report(const char* what, std::vector<double> times, double goal) {
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("%-34s %10.1f %10.1f   goal %4.0f ms: %s\n", what, times.front(), median, goal,
              median <= goal ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  // Without a platform set, Qt draws offscreen, so no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const long trades = argc > 1 ? std::atol(argv[1]) : 50000;
  // Rounds are at least 1, so no timing vector reaches Report empty. A non-numeric trade count
  // reads as 0.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const std::filesystem::path folder =
      bench::StartResultsDatabase("bench_analysis_pages", {TABLE_CFG, TABLE_VEW, TABLE_VW2, TABLE_STR});
  if (folder.empty()) return 1;
  ResultsPath = folder.string() + "/";
  Database = "results";
  const std::string analysis = GetDetailFolder(1, 0);
  std::filesystem::create_directories(analysis);
  const std::string fields = WriteCustomColumns();
  if (!WriteTrades(analysis, trades) || !WriteReports(analysis) || fields.empty()) {
    std::printf("the analysis folder could not be written\n");
    return 1;
  }
  (void)LoadCustomColumnCache();
  std::printf("Detailed Analysis list pages: %ld trades, 22 summary rows x 20 custom columns\n", trades);

  AnalysisPageRequest request;
  request.code = 0;
  request.folder = analysis;
  request.portfolioIndex = 0;
  request.sortColumn = 4;
  request.sortFlag = 0;
  request.tradeSettings = CurrentTradeSettings;
  AnalysisListView view;
  view.resize(1200, 600);
  // The view is shown and its events processed before the rounds, so no timed round includes the
  // first show.
  view.show();
  QApplication::processEvents();
  std::vector<double> built, shown, custom, summary;
  size_t rows = 0;
  for (int i = 0; i < rounds; ++i) {
    Clock::time_point start = Clock::now();
    AnalysisPageTable page = BuildAnalysisPage(request);
    built.push_back(Ms(start));
    // The row count is taken before `page` is moved into the model.
    rows = page.cells.size();
    start = Clock::now();
    view.Model()->SetPage(std::move(page), Qt::yellow);
    (void)view.grab();
    shown.push_back(Ms(start));

    // The summary rows' cells alone, over records already read.
    AnalysisReport reports[22];
    // These records match WriteReports except that WorstYear is left at zero. All four sources
    // below point at the same report.
    for (int p = 0; p < 22; ++p) {
      reports[p].record.NumTrades = 100 + p;
      reports[p].record.NetProfit = 1000.0 * p;
      reports[p].record.WorstYearU = -4.5 - p;
      reports[p].record.RecoveryFactor = 1.5;
    }
    CellStyle style;
    start = Clock::now();
    size_t cells = 0;
    for (int p = 0; p < 22; ++p) {
      const SummaryRowSources sources{&reports[p], &reports[p], &reports[p], &reports[p]};
      cells += SummaryRowCells(16, 0, fields, p + 1, 0, sources, style).size();
    }
    custom.push_back(Ms(start));
    // Each of the 22 rows is expected to give 21 cells, 462 in all; any other total is printed.
    if (cells != 22 * 21) std::printf("  %zu summary cells\n", cells);
    AnalysisPageRequest summaryRequest = request;
    // Code 16 with the view named "Custom" builds the summary page from the dta written above,
    // which should hold 22 rows.
    summaryRequest.code = 16;
    summaryRequest.viewName = "Custom";
    start = Clock::now();
    const AnalysisPageTable summaryPage = BuildAnalysisPage(summaryRequest);
    summary.push_back(Ms(start));
    if (summaryPage.cells.size() != 22) std::printf("  the summary page lists %zu rows\n", summaryPage.cells.size());
  }
  std::printf("trades page rows: %zu\n", rows);
  std::printf("%-34s %10s %10s\n", "", "best ms", "median ms");
  Report("trades page built", built, 200);
  Report("trades page shown", shown, 50);
  Report("22 rows x 20 custom columns", custom, 20);
  Report("summary page built (with dta)", summary, 50);
  std::error_code ignored;
  // The error_code overload means a failed removal is ignored instead of thrown.
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
