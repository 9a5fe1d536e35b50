// The Detailed Analysis window on the main road: a strategy run over generated symbols stores its
// result, the Detailed Analysis job body runs the queued request on a job thread as the controller
// starts it, the analysis's message to the main window opens the window, and its Summary page shows
// the figures the run wrote to table dta, compared field by field with dta as python3's dbfread
// reads it. The Results Listing's "View Detailed Analysis" then opens the same window again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>
#include <QComboBox>
#include <QHeaderView>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

#include "ExternalTool.h"
#include "GeneratedSymbols.h"
#include "ScopedDatabases.h"
#include "analysis/DetailedAnalysisRun.h"
#include "analysis/ReportRecords.h"
#include "core/AppState.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SystemRecords.h"
#include "jobs/JobBodies.h"
#include "results/ListingCommands.h"
#include "results/Views.h"
#include "run/CombinationBuilder.h"
#include "results/ui/ResultsListingMenu.h"
#include "results/ui/ResultsListingWindow.h"
#include "run/StrategyRunJob.h"
#include "run/TradeSettings.h"
#include "shell/SystemValues.h"
#include "shell/WindowLayout.h"
#include "shell/ui/MainFrame.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "core/Dates.h"
#include "db/Settings.h"
#include "viewer/ui/AnalysisPageList.h"
#include "viewer/ui/AnalysisWindow.h"

namespace mv {
namespace {

constexpr int32_t kFirstDate = 20150102;
constexpr int kBars = 300;
constexpr int32_t kStrategyIdent = 7;

// The data texts of dta's report rows of one kind (year and month 0), by portfolio size, as
// dbfread reads the table and its memo file.
std::map<int32_t, std::string> ReadReportRowsWithPython(const std::string& dbf, int32_t report) {
  const char* script =
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], lowernames=True)\n"
      "for r in t:\n"
      "    if int(r['report']) == int(sys.argv[2]) and int(r['year']) == 0 and int(r['month']) == 0:\n"
      "        print(int(r['port']), r['data'].strip())\n";
  const auto result = xbase::test::RunTool({"/usr/bin/python3", "-c", script, dbf, std::to_string(report)});
  EXPECT_EQ(result.status, 0) << result.output;
  std::map<int32_t, std::string> rows;
  std::istringstream in(result.output);
  int32_t port = 0;
  std::string text;
  while (in >> port >> text) rows[port] = text;
  return rows;
}

std::vector<double> SplitValues(const std::string& text) {
  std::vector<double> values;
  std::string field;
  std::istringstream in(text);
  while (std::getline(in, field, ',')) values.push_back(std::strtod(field.c_str(), nullptr));
  return values;
}

struct DtlTrade {
  std::string symbol;
  int32_t buydate = 0, selldate = 0, daysheld = 0;
  double buyprice = 0, sellprice = 0;
};

// The trades of dtl whose flag field is "1", as dbfread reads the table.
std::vector<DtlTrade> ReadTradesWithPython(const std::string& dbf, const std::string& flag) {
  const char* script =
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], lowernames=True)\n"
      "for r in t:\n"
      "    if (r[sys.argv[2]] or '').strip() == '1':\n"
      "        print(r['symbol'].split('\\t')[0].strip(), int(r['buydate']), repr(float(r['buyprice'])),\n"
      "              int(r['selldate']), repr(float(r['sellprice'])), int(r['daysheld']))\n";
  const auto result = xbase::test::RunTool({"/usr/bin/python3", "-c", script, dbf, flag});
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<DtlTrade> trades;
  std::istringstream in(result.output);
  DtlTrade t;
  while (in >> t.symbol >> t.buydate >> t.buyprice >> t.selldate >> t.sellprice >> t.daysheld) trades.push_back(t);
  return trades;
}

// The rows of a CSV file as Python's csv module reads them.
std::vector<std::vector<std::string>> ReadCsvWithPython(const std::string& path) {
  const char* script =
      "import sys, csv\n"
      "with open(sys.argv[1], newline='') as f:\n"
      "    for row in csv.reader(f):\n"
      "        sys.stdout.write('\\x1f'.join(row) + '\\x1e')\n";
  const auto result = xbase::test::RunTool({"/usr/bin/python3", "-c", script, path});
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<std::vector<std::string>> rows;
  std::string rowText;
  std::istringstream in(result.output);
  while (std::getline(in, rowText, '\x1e')) {
    std::vector<std::string> cells;
    size_t start = 0;
    while (true) {
      const size_t end = rowText.find('\x1f', start);
      cells.push_back(rowText.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    rows.push_back(cells);
  }
  return rows;
}

// The export read back: the titles, then every cell as the page shows it, a number without its
// thousands separators and currency sign.
void ExpectExportHoldsPage(const std::string& path, const AnalysisPageTable& page, const std::string& currency) {
  const auto rows = ReadCsvWithPython(path);
  ASSERT_EQ(rows.size(), page.cells.size() + 1);
  ASSERT_EQ(rows[0].size(), page.columns.columns.size());
  for (size_t c = 0; c < rows[0].size(); ++c) EXPECT_EQ(rows[0][c], page.columns.columns[c].title);
  for (size_t r = 0; r < page.cells.size(); ++r) {
    ASSERT_EQ(rows[r + 1].size(), page.columns.columns.size());
    for (size_t c = 0; c < page.cells[r].size(); ++c) {
      std::string cell = page.cells[r][c];
      const bool numeric = !cell.empty() && cell.find_first_not_of("0123456789.,-%" + currency) == std::string::npos &&
                           cell.find_first_of("0123456789") != std::string::npos;
      if (numeric) {
        if (cell.rfind(currency, 0) == 0) cell = cell.substr(currency.size());
        cell.erase(std::remove(cell.begin(), cell.end(), ','), cell.end());
      } else if (!cell.empty() && std::string("=+-@").find(cell[0]) != std::string::npos) {
        cell = "'" + cell;
      }
      EXPECT_EQ(rows[r + 1][c], cell) << "row " << r << " column " << c;
    }
  }
}

class AnalysisEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetJobFlags();
    for (TableType t : {TABLE_SYM, TABLE_GRS, TABLE_EXC, TABLE_FPM, TABLE_PGP, TABLE_CFG}) test::Create(SecuritiesDb, t);
    for (TableType t : {TABLE_STR, TABLE_PGP, TABLE_CFG, TABLE_VEW, TABLE_MUL, TABLE_OCS, TABLE_GRP, TABLE_DBN})
      test::Create(SystemDb, t);
    for (TableType t : {TABLE_CFG, TABLE_ITR}) test::Create(ResultsDb, t);
    RegisterCacheLoaders();
    savedResultsPath_ = ResultsPath;
    savedDatabase_ = Database;
    ResultsPath = databases_.str();
    Database = "results";
    securities_.Make(databases_, 8, kBars, kFirstDate);
    auto s = std::make_unique<StrategySetup>();
    std::memset(static_cast<void*>(s.get()), 0, sizeof *s);
    test::Text(s->name, "Cross");
    s->ident = kStrategyIdent;
    test::Text(s->entry_str, "mov(close,5,s) > mov(close,20,s)");
    test::Text(s->exit_str, "mov(close,5,s) < mov(close,20,s)");
    s->use_first = 1;
    test::Put(SystemDb, *s);
    ResultView figures{};
    figures.type = 1;
    test::Text(figures.name, "Figures");
    test::Text(figures.fields, "3,1,2,6,23,34,44,78,77,5001,5002");
    test::Put(SystemDb, figures);
    test::Create(SystemDb, TABLE_VW2);
    CustomColumn gap{};
    gap.ident = 1;
    test::Text(gap.name, "WorstGap");
    test::Text(gap.def, "$F_WorstYearU - $F_WorstYear");
    gap.decimals = 2;
    test::Put(SystemDb, gap);
    CustomColumn apart{};
    apart.ident = 2;
    test::Text(apart.name, "FixedOverVar");
    test::Text(apart.def, "$F_NetProfit - $V_NetProfit");
    apart.decimals = 2;
    test::Put(SystemDb, apart);
    ASSERT_EQ(LoadCustomColumnCache(), 0);
    ASSERT_EQ(PutSettingString(&SystemDb, 134, 0, "$"), 0);
    ASSERT_EQ(PutSettingString(&ResultsDb, kSettingAnalysisView, 0, "Figures"), 0);
    ResultView view{};
    view.type = 0;
    test::Text(view.name, "Main");
    test::Text(view.fields, "38,1,26");
    test::Put(SystemDb, view);
    // Sizes 1 and 5 and all trades.
    std::memcpy(CurrentTradeSettings.PortfolioSizeFlags, "1000100000000000000001", kPortfolioSizeFlagCount + 1);
    previousBody_ = RegisterJobBody("RunDetailedAnalysis", RunDetailedAnalysis);
    previousViewsHook_ = SetViewsReloadHook(nullptr);
    InstallDetailedAnalysisWindow();

    job_.name = "Cross";
    job_.setupKind = RUN_STRATEGY;
    job_.setupIdent = kStrategyIdent;
    job_.sectorIdent = kSectorAllAsOne;
    job_.utilization = 100;
    job_.lastField = 1;
    JobDoneEvent.Reset();
    CurrentJobRequest = &job_;
    RunStrategyJob();
    CurrentJobRequest = nullptr;
    ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
    ResetJobFlags();
    LoadSystemValues();
  }
  void TearDown() override {
    (void)SetDetailedAnalysisOpener(nullptr);
    UnregisterWindows("Detailed Analysis");
    (void)SetViewsReloadHook(previousViewsHook_);
    RegisterJobBody("RunDetailedAnalysis", previousBody_);
    CurrentJobRequest = nullptr;
    ResetJobFlags();
    ClearAllCaches();
    ResultsPath = savedResultsPath_;
    Database = savedDatabase_;
  }

  test::TestDataFolder dataFolder_;
  test::ScopedDatabases databases_;
  test::GeneratedSecurities securities_;
  StrategyJobRequest job_;
  JobBody previousBody_;
  ViewsReloadHook previousViewsHook_;
  std::string savedResultsPath_, savedDatabase_;
};

TEST_F(AnalysisEndToEndTest, AFinishedAnalysisOpensItsWindowOnTheFiguresOfDta) {
  MainFrame frame("Morvelandium");
  frame.resize(1280, 800);
  frame.show();
  QApplication::processEvents();

  // The result the run stored, through the listing the Processor's Results button opens.
  ListingState state = ListingStateForRun(job_, 0);
  state.viewName = "Main";
  QMdiSubWindow* listingChild = OpenResultsListing(frame.MdiClient(), state);
  auto* listing = dynamic_cast<ResultsListingWindow*>(listingChild->widget());
  ASSERT_NE(listing, nullptr);
  ASSERT_EQ(listing->Rows().size(), 1u);
  const int32_t ident = listing->Rows().front()->ident;

  // The queued request as a OneClick search queues it (it asks for the window at the end), run
  // by the registered body on a thread of its own.
  AnalysisJobRequest request;
  request.combinationIdent = ident;
  request.oneClickQueued = 1;
  JobDoneEvent.Reset();
  CurrentJobRequest = &request;
  JobBody body = FindJobBody("RunDetailedAnalysis");
  ASSERT_TRUE(body);
  std::thread job([body] { body(); });
  const bool done = test::ProcessEventsUntil([] { return JobDoneEvent.IsSet(); }, 60000);
  job.join();
  CurrentJobRequest = nullptr;
  ASSERT_TRUE(done);
  ASSERT_EQ(JobSucceeded.load(), 1) << JobErrorText.Get();

  AnalysisWindow* window = nullptr;
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return (window = FindAnalysisWindow(frame.MdiClient(), {ident, 0})); }));
  EXPECT_EQ(window->windowTitle().toStdString(), "Detailed Analysis Listing: " + std::to_string(ident) + " Long");
  EXPECT_EQ(frame.MdiClient()->activeSubWindow()->widget(), window);
  EXPECT_EQ(window->ReportKind(), 0);
  EXPECT_EQ(window->CurrentTab(), 0);
  EXPECT_EQ(window->State().sourceLabel, "ST: Cross");
  EXPECT_EQ(window->State().sizes.flags, "1000100000000000000001");
  // The listing marked its row.
  EXPECT_TRUE(test::ProcessEventsUntil([&] { return listing->Rows().front()->havel2[0] == 'Y'; }));

  // Each report kind's Summary page: a row per size the run evaluated, each figure as dta holds it.
  const std::string dta = GetDetailFolder(ident, 0) + "dta.dbf";
  const auto& fields = ReportRecordTextFields();
  const auto valueOf = [&](const std::vector<double>& values, const char* name) {
    for (size_t f = 0; f < fields.size(); ++f) {
      if (std::string(fields[f].name) == name) return values.at(f);
    }
    ADD_FAILURE() << name;
    return 0.0;
  };
  // The figures of the view's columns as dta holds them, the NA cells by the rules of each page.
  struct Expected {
    const char* name;
    const char* shape;  // "" plain, "%" percent, "$" money
    std::vector<int32_t> naPages;
  };
  const std::vector<Expected> statistics = {{"NumTrades", "", {}},         {"GainLoss", "%", {}},
                                            {"AvgAnnReturn", "%", {}},     {"AvgWin", "$", {10}},
                                            {"ProfitFactor", "", {}},      {"SharpeRatio", "", {10}},
                                            {"KRatio", "", {10, 17}},      {"WorstYearU", "%", {10}},
                                            {"WorstYear", "%", {}}};
  const std::string currency = CurrentSystemValues()->CurrencySymbol;
  ASSERT_EQ(currency, "$");
  const auto number = [&](std::string text) {
    if (text.rfind(currency, 0) == 0) text = text.substr(currency.size());
    text.erase(std::remove(text.begin(), text.end(), ','), text.end());
    return std::strtod(text.c_str(), nullptr);
  };
  const std::map<int32_t, std::string> fixedRows = ReadReportRowsWithPython(dta, REPORT_EQUITY_FIXED);
  const std::map<int32_t, std::string> variableRows = ReadReportRowsWithPython(dta, REPORT_EQUITY_VARIABLE);
  int checkedCells = 0;
  for (const auto& [kind, report, ports] :
       std::vector<std::tuple<int, int32_t, std::vector<int32_t>>>{{0, REPORT_EQUITY_FIXED, {1, 5}},
                                                                   {1, REPORT_EQUITY_VARIABLE, {1, 5}},
                                                                   {2, REPORT_TRADES, {1, 5, 0}}}) {
    window->SelectReport(kind);
    window->SelectTab(2);
    ASSERT_EQ(window->ViewCombo()->currentText(), "Figures");
    AnalysisListView* list = window->List();
    ASSERT_TRUE(list->isVisible());
    const int32_t page = kind == 0 ? 16 : kind == 1 ? 17 : 10;
    const AnalysisPageTable& shown = window->ListModel()->Page();
    const std::map<int32_t, std::string> stored = ReadReportRowsWithPython(dta, report);
    ASSERT_EQ(list->model()->rowCount(), static_cast<int>(ports.size())) << kind;
    ASSERT_EQ(list->model()->columnCount(), static_cast<int>(statistics.size()) + 3);
    EXPECT_EQ(list->model()->headerData(10, Qt::Horizontal).toString(), "WorstGap");
    for (int r = 0; r < list->model()->rowCount(); ++r) {
      const int32_t port = ports[static_cast<size_t>(r)];
      const std::vector<std::string>& cells = shown.cells[static_cast<size_t>(r)];
      EXPECT_EQ(list->model()->index(r, 0).data().toString().toStdString(), cells[0]);
      EXPECT_EQ(cells[0], port == 0 ? "All" : std::to_string(port));
      ASSERT_TRUE(stored.count(port)) << kind << " " << port;
      const std::vector<double> values = SplitValues(stored.at(port));
      for (size_t c = 0; c < statistics.size(); ++c) {
        const Expected& e = statistics[c];
        const std::string& cell = cells[c + 1];
        const bool na = std::find(e.naPages.begin(), e.naPages.end(), page) != e.naPages.end();
        if (na) {
          EXPECT_EQ(cell, "NA") << e.name << " page " << page;
          continue;
        }
        const double value = valueOf(values, e.name);
        EXPECT_NEAR(number(cell), value, 0.005 + 1e-9 * std::fabs(value)) << e.name << " page " << page << " " << cell;
        if (std::string(e.shape) == "%") {
          EXPECT_EQ(cell.back(), '%') << cell;
        } else if (std::string(e.shape) == "$") {
          EXPECT_EQ(cell.rfind(currency, 0), 0u) << cell;
        }
        ++checkedCells;
      }
      // The custom columns over the fixed and variable reports of the row's size; "NA" on "All".
      if (port == 0) {
        EXPECT_EQ(cells[10], "NA");
        EXPECT_EQ(cells[11], "NA");
        continue;
      }
      const std::vector<double> fixedValues = SplitValues(fixedRows.at(port));
      const std::vector<double> variableValues = SplitValues(variableRows.at(port));
      const double gap = valueOf(fixedValues, "WorstYearU") - valueOf(fixedValues, "WorstYear");
      EXPECT_NEAR(number(cells[10]), gap, 0.0051) << cells[10];
      const double apart = valueOf(fixedValues, "NetProfit") - valueOf(variableValues, "NetProfit");
      EXPECT_NEAR(number(cells[11]), apart, 0.0051) << cells[11];
    }
    // The export holds the page, cell for cell, as Python's csv module reads it back.
    const std::string path = window->ExportList(false);
    ASSERT_FALSE(path.empty());
    ExpectExportHoldsPage(path, shown, currency);
  }
  EXPECT_GT(checkedCells, 40);

  // The fixed-equity trades of size 5 against dtl as dbfread reads it.
  window->SelectReport(0);
  ASSERT_TRUE(window->SelectTexts("Fixed Trade Equity", "", "5"));
  window->SelectTab(4);
  const std::string dtl = GetDetailFolder(ident, 0) + "dtl.dbf";
  const std::vector<DtlTrade> trades = ReadTradesWithPython(dtl, "fport5");
  ASSERT_FALSE(trades.empty());
  const AnalysisPageTable* shown = &window->ListModel()->Page();
  ASSERT_EQ(shown->cells.size(), trades.size());
  // Sorted by product, symbol and entry date.
  std::vector<DtlTrade> expected = trades;
  std::stable_sort(expected.begin(), expected.end(), [](const DtlTrade& a, const DtlTrade& b) {
    return std::tie(a.symbol, a.buydate) < std::tie(b.symbol, b.buydate);
  });
  for (size_t r = 0; r < expected.size(); ++r) {
    const auto& cells = shown->cells[r];
    EXPECT_EQ(cells[0], "Stock");
    EXPECT_EQ(cells[1], expected[r].symbol);
    EXPECT_EQ(cells[2], "Long");
    EXPECT_EQ(cells[3], FormatDateInt(0, expected[r].buydate));
    EXPECT_NEAR(std::strtod(cells[4].c_str(), nullptr), expected[r].buyprice, 0.00005);
    EXPECT_EQ(cells[4].size() - cells[4].find('.'), 5u);  // four decimals
    EXPECT_EQ(cells[5], FormatDateInt(0, expected[r].selldate));
    EXPECT_NEAR(std::strtod(cells[6].c_str(), nullptr), expected[r].sellprice, 0.00005);
    EXPECT_EQ(cells[8], std::to_string(expected[r].daysheld));
    EXPECT_EQ(cells[9].rfind(currency, 0), 0u);
  }
  // A click on EntryPrice sorts by it, highest first; a second click reverses.
  window->ListHeaderClicked(4);
  shown = &window->ListModel()->Page();
  std::vector<double> prices;
  for (const auto& cells : shown->cells) prices.push_back(std::strtod(cells[4].c_str(), nullptr));
  EXPECT_TRUE(std::is_sorted(prices.rbegin(), prices.rend()));
  window->ListHeaderClicked(4);
  prices.clear();
  for (const auto& cells : window->ListModel()->Page().cells) prices.push_back(std::strtod(cells[4].c_str(), nullptr));
  EXPECT_TRUE(std::is_sorted(prices.begin(), prices.end()));
  EXPECT_EQ(prices.size(), trades.size());
  // Odd rows in the trades colour, even rows white.
  EXPECT_EQ(window->List()->model()->index(1, 0).data(Qt::BackgroundRole).value<QColor>(),
            ColourFromRef(CurrentSystemValues()->TradesGridColour));
  EXPECT_EQ(window->List()->model()->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
  // A resized column keeps its width when the page is shown again.
  window->List()->setColumnWidth(4, 150);
  window->SelectTab(3);
  window->SelectTab(4);
  EXPECT_NEAR(window->List()->columnWidth(4), 150, 1);
  EXPECT_NE(window->List()->columnWidth(5), 150);
  const std::string tradesCsv = window->ExportList(false);
  ASSERT_FALSE(tradesCsv.empty());
  ExpectExportHoldsPage(tradesCsv, window->ListModel()->Page(), currency);
  // The column help of a cell, none below the last row.
  std::string header;
  const QRect cell = window->List()->visualRect(window->List()->model()->index(0, 4));
  EXPECT_EQ(window->ListColumnHelpAt(cell.center(), &header), 10388);
  EXPECT_EQ(header, "EntryPrice");

  // The equity detail of size 5: a row per line of "eqf5.csv", margins on each day's last line.
  window->SelectTab(3);
  const std::vector<std::vector<std::string>> lines = ReadCsvWithPython(GetDetailFolder(ident, 0) + "eqf5.csv");
  const AnalysisPageTable& detail = window->ListModel()->Page();
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(detail.cells.size(), lines.size());
  for (size_t l = 0; l < lines.size(); ++l) {
    const auto& cells = detail.cells[l];
    EXPECT_EQ(cells[0], FormatDateInt(0, std::atoi(lines[l][0].c_str())));
    const double debit = std::strtod(lines[l][2].c_str(), nullptr);
    if (debit == 0) {
      EXPECT_EQ(cells[2], "");
    } else {
      EXPECT_NEAR(number(cells[2]), debit, 0.005);
    }
    EXPECT_NEAR(number(cells[7]), std::strtod(lines[l][8].c_str(), nullptr), 0.005);
    const bool last = l + 1 == lines.size() || lines[l + 1][0] != lines[l][0];
    EXPECT_EQ(cells[16 - 2].empty(), !last) << l;  // FuturesMargin
  }

  // The Monte Carlo list of the fixed report against rows 29.
  window->SelectTab(5);
  const std::map<int32_t, std::string> carlo = ReadReportRowsWithPython(dta, REPORT_MC_SUMMARY_FIXED);
  const AnalysisPageTable& monteCarlo = window->ListModel()->Page();
  ASSERT_EQ(monteCarlo.cells.size(), carlo.size());
  for (const auto& cells : monteCarlo.cells) {
    const std::vector<double> v = SplitValues(carlo.at(std::atoi(cells[0].c_str())));
    EXPECT_EQ(number(cells[1]), v[0]);
    EXPECT_NEAR(number(cells[4]), v[3], 0.005);  // AvgAnnReturn
    EXPECT_NEAR(number(cells[5]), v[6], 0.005);  // AvgTradePct
    EXPECT_NEAR(number(cells[6]), v[4], 0.005);  // AvgDrawdown
  }
  // Below the last row a right-click finds no column.
  const int rows = window->List()->model()->rowCount();
  ASSERT_GT(rows, 0);
  const QRect lastRow = window->List()->visualRect(window->List()->model()->index(rows - 1, 1));
  ASSERT_LT(lastRow.bottom() + 4, window->List()->viewport()->height());
  EXPECT_EQ(window->ListColumnHelpAt(QPoint(lastRow.center().x(), lastRow.bottom() + 4), &header), 0);
  EXPECT_EQ(window->ListColumnHelpAt(lastRow.center(), &header), 10425);
  EXPECT_EQ(header, "Iterations");

  // The run settings.
  window->SelectReport(3);
  const AnalysisPageTable& settings = window->ListModel()->Page();
  ASSERT_GT(settings.cells.size(), 40u);
  EXPECT_EQ(settings.cells[0][0], "TRADE SETTINGS");
  EXPECT_EQ(settings.cells[1][1], "Long");
  EXPECT_EQ(settings.cells[9], (std::vector<std::string>{"TRADE ADJUSTMENTS AND FEES", "Stocks", "Mutual Funds",
                                                         "Futures", "Forex"}));
  EXPECT_EQ(settings.cells.back()[0], "Run Date and Time:");

  // A summary column's width is kept under the view's name and the column's number, and not at
  // all once the view is gone.
  window->SelectReport(0);
  window->SelectTab(2);
  ASSERT_EQ(window->ViewCombo()->currentText(), "Figures");
  window->List()->setColumnWidth(1, 180);  // NumTrades, statistic 3
  EXPECT_NE(GetColumnWidth(1, "Figures", 3, 77), 77);
  ASSERT_EQ(DeleteView(&SystemDb, 1, "Figures"), 0);
  window->List()->setColumnWidth(2, 190);  // GainLoss, statistic 1
  EXPECT_EQ(GetColumnWidth(1, "Figures", 1, 77), 77);

  // Closed, it opens again from the listing's "View Detailed Analysis" on the marked row.
  frame.MdiClient()->activeSubWindow()->close();
  QApplication::processEvents();
  ASSERT_EQ(FindAnalysisWindow(frame.MdiClient(), {ident, 0}), nullptr);
  frame.MdiClient()->setActiveSubWindow(listingChild);
  listing->Table()->selectRow(0);
  EXPECT_TRUE(ListingCommandHasWindow(kMenuViewAnalysis));
  RunListingCommand(listing, kMenuViewAnalysis);
  EXPECT_TRUE(test::ProcessEventsUntil([&] { return FindAnalysisWindow(frame.MdiClient(), {ident, 0}) != nullptr; }));
}

}  // namespace
}  // namespace mv
