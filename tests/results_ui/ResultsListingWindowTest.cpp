// The Results Listing window over a real back-test: the strategy run job runs over generated
// symbols in a temporary data folder, the listing the Processor's Results button asks for opens
// on its rows, and what it shows is checked against table itr as python3-dbf reads it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableView>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "ExternalTool.h"
#include "analysis/DetailedAnalysisRun.h"
#include "GeneratedSymbols.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableRows.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "prices/PriceFile.h"
#include "results/ui/ResultsListingWindow.h"
#include "run/CombinationBuilder.h"
#include "run/SearchRun.h"
#include "run/StrategyRunJob.h"
#include "run/SymbolLists.h"
#include "run/TradeSettings.h"
#include "shell/SystemValues.h"
#include "shell/ui/MainFrame.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

using test::Put;
using test::Text;

constexpr int32_t kFirstDate = 20150102;
constexpr int kBars = 500;
constexpr int32_t kStrategyIdent = 7;

// A row of itr as python3-dbf reads it.
struct StoredRow {
  int32_t ident = 0;
  double portapr1 = 0;
  int32_t numtrades = 0;
  std::string ls;
};

std::vector<StoredRow> ReadItrWithPython(const std::string& dbf) {
  const char* script =
      "import sys, dbf\n"
      "t = dbf.Table(sys.argv[1])\n"
      "t.open(dbf.READ_ONLY)\n"
      "for r in t:\n"
      "    if dbf.is_deleted(r): continue\n"
      "    print(int(r.ident), repr(float(r.portapr1)), int(r.numtrades), (r.ls or '').strip() or '-')\n"
      "t.close()\n";
  const auto result = xbase::test::RunTool({"/usr/bin/python3", "-c", script, dbf});
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<StoredRow> rows;
  std::istringstream in(result.output);
  StoredRow row;
  while (in >> row.ident >> row.portapr1 >> row.numtrades >> row.ls) rows.push_back(row);
  return rows;
}

class ResultsListingWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    ResetJobFlags();
    for (TableType t : {TABLE_SYM, TABLE_GRS, TABLE_EXC, TABLE_FPM, TABLE_PGP, TABLE_CFG}) test::Create(SecuritiesDb, t);
    for (TableType t : {TABLE_STR, TABLE_PGP, TABLE_CFG, TABLE_VEW, TABLE_MUL, TABLE_OCS, TABLE_GRP, TABLE_DBN})
      test::Create(SystemDb, t);
    for (TableType t : {TABLE_CFG, TABLE_ITR}) test::Create(ResultsDb, t);
    RegisterCacheLoaders();
    ResultsPath = databases_.str();
    Database = "results";
    securities_.Make(databases_, 12, kBars, kFirstDate);
    Strategy("fast,3,7,2");
    job_.name = "Cross";
    job_.setupKind = RUN_STRATEGY;
    job_.setupIdent = kStrategyIdent;
    job_.sectorIdent = kSectorAllAsOne;
    job_.utilization = 100;
    job_.lastField = 1;
    ResultView view{};
    view.type = 0;
    Text(view.name, "Main");
    Text(view.fields, "38,11,1,26,31");  // Identity, (never shown), 1PortAPR, NumTrades, Strategy
    Put(SystemDb, view);
  }
  void TearDown() override {
    CurrentJobRequest = nullptr;
    StrategyJobActive = 0;
    ResetJobFlags();
    ClearAllCaches();
  }

  void Strategy(const char* variables) {
    auto s = std::make_unique<StrategySetup>();
    std::memset(s.get(), 0, sizeof *s);
    Text(s->name, "Cross");
    s->ident = kStrategyIdent;
    Text(s->entry_str, "mov(close,fast,s) > mov(close,20,s)");
    Text(s->exit_str, "mov(close,fast,s) < mov(close,20,s)");
    Text(s->variables, variables);
    s->use_first = 1;
    LocalTableHandle local(&SystemDb);
    DatabaseLockGuard lock;
    if (cbupdate(nullptr, &local.handle, s.get(), nullptr, 0, nullptr) != 0) {
      ASSERT_EQ(cbinsert(nullptr, &local.handle, s.get(), nullptr), 0);
    }
  }
  void RunJob() {
    ResetJobFlags();
    JobDoneEvent.Reset();
    CurrentJobRequest = &job_;
    RunStrategyJob();
    CurrentJobRequest = nullptr;
    ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  }
  // The listed idents, and the cell texts of one list column.
  static std::vector<int32_t> ListedIdents(const ResultsListingWindow& w) {
    std::vector<int32_t> idents;
    for (const auto& row : w.Rows()) idents.push_back(row->ident);
    return idents;
  }
  static std::vector<std::string> Column(const ResultsListingWindow& w, int column) {
    std::vector<std::string> texts;
    const QAbstractItemModel* model = w.Table()->model();
    for (int r = 0; r < model->rowCount(); ++r) texts.push_back(model->index(r, column).data().toString().toStdString());
    return texts;
  }

  test::TestDataFolder dataFolder_;
  test::ScopedDatabases databases_;
  test::GeneratedSecurities securities_;
  StrategyJobRequest job_;
};

TEST_F(ResultsListingWindowTest, TheRunsListingShowsItsRowsAsItrHoldsThemAndARefreshAddsTheNextRun) {
  RunJob();
  const std::string itr = databases_.str() + "results/itr.dbf";
  std::vector<StoredRow> stored = ReadItrWithPython(itr);
  ASSERT_EQ(stored.size(), 3u);  // fast 3, 5 and 7

  // The listing the Processor's Results button asks for: this strategy, all securities, both sides.
  ListingState state = ListingStateForRun(job_, 0);
  EXPECT_EQ(state.selectionKind, 0);
  EXPECT_EQ(state.setupIdent, kStrategyIdent);
  EXPECT_EQ(state.side, 2);
  state.viewName = "Main";
  QMdiArea area;
  area.resize(1000, 600);
  area.show();
  QMdiSubWindow* child = OpenResultsListing(&area, state);
  auto* window = dynamic_cast<ResultsListingWindow*>(child->widget());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->objectName().toStdString(), "Morvelandium_Listing");
  EXPECT_EQ(window->windowTitle().toStdString(), "Long and Short Positions: Cross");

  // Best 1PortAPR first, every cell as itr holds it.
  std::sort(stored.begin(), stored.end(), [](const StoredRow& a, const StoredRow& b) { return a.portapr1 > b.portapr1; });
  std::vector<int32_t> idents;
  std::vector<std::string> identTexts, aprTexts, tradeTexts, strategyTexts;
  for (const StoredRow& r : stored) {
    idents.push_back(r.ident);
    identTexts.push_back(std::to_string(r.ident));
    char apr[64];
    std::snprintf(apr, sizeof apr, "%.2f%%", r.portapr1);
    aprTexts.push_back(apr);
    tradeTexts.push_back(std::to_string(r.numtrades));
    strategyTexts.push_back("Cross");
  }
  EXPECT_EQ(ListedIdents(*window), idents);
  const QAbstractItemModel* model = window->Table()->model();
  ASSERT_EQ(model->columnCount(), 8);  // D, 1, 2, LS and four view columns (11 is never shown)
  EXPECT_EQ(model->headerData(4, Qt::Horizontal).toString().toStdString(), "Identity");
  EXPECT_EQ(model->headerData(7, Qt::Horizontal).toString().toStdString(), "Strategy");
  EXPECT_EQ(Column(*window, 4), identTexts);
  EXPECT_EQ(Column(*window, 5), aprTexts);
  EXPECT_EQ(Column(*window, 6), tradeTexts);
  EXPECT_EQ(Column(*window, 7), strategyTexts);

  // A click on the NumTrades header sorts by it, largest first; a second click reverses.
  auto byTrades = stored;
  std::stable_sort(byTrades.begin(), byTrades.end(), [](const auto& a, const auto& b) { return a.numtrades > b.numtrades; });
  emit window->Table()->horizontalHeader()->sectionClicked(6);
  std::vector<std::string> trades = Column(*window, 6);
  EXPECT_TRUE(std::is_sorted(trades.begin(), trades.end(), [](const auto& a, const auto& b) { return std::stoi(a) > std::stoi(b); }));
  emit window->Table()->horizontalHeader()->sectionClicked(6);
  trades = Column(*window, 6);
  EXPECT_TRUE(std::is_sorted(trades.begin(), trades.end(), [](const auto& a, const auto& b) { return std::stoi(a) < std::stoi(b); }));

  // The Processor's Results button while the run goes on finds this listing open.
  StrategyJobActive = 1;
  CurrentJobRequest = &job_;
  child->showMinimized();
  OpenRunResultsListing(&area);
  EXPECT_FALSE(child->isMinimized());
  EXPECT_EQ(area.activeSubWindow(), child);
  CurrentJobRequest = nullptr;
  StrategyJobActive = 0;

  // A second run over more values: its new rows appear after "&Refresh".
  Strategy("fast,3,9,2");
  RunJob();
  stored = ReadItrWithPython(itr);
  ASSERT_EQ(stored.size(), 4u);
  window->RefreshButton()->click();
  std::vector<int32_t> listed = ListedIdents(*window);
  std::sort(listed.begin(), listed.end());
  std::vector<int32_t> all;
  for (const StoredRow& r : stored) all.push_back(r.ident);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(listed, all);

  // A resized column keeps its width under its catalogue number, in 96-dpi units.
  window->Table()->horizontalHeader()->resizeSection(5, 150);
  // The width is saved after a short delay: wait for it, however slow the machine.
  const int32_t expectedWidth = 150 * 96 / window->logicalDpiX();
  QElapsedTimer waited;
  waited.start();
  while (GetColumnWidth(0, "Main", 1, 100) != expectedWidth && waited.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  EXPECT_EQ(GetColumnWidth(0, "Main", 1, 100), expectedWidth);

  // Closing keeps the view for the next listing.
  child->close();
  std::string view;
  EXPECT_EQ(GetSettingString(&ResultsDb, 54, 0, &view), 0);
  EXPECT_EQ(view, "Main");
}

TEST_F(ResultsListingWindowTest, TheLayoutRowGivesTheSameListingBack) {
  ListingState state = ListingStateForRun(job_, 1);
  EXPECT_EQ(state.side, 1);  // short only for a strategy when the Trade Settings say so
  state.viewName = "Main";
  state.filters[2] = {1, 26, 0, 12.5};
  const ListingLayoutRow row = ListingLayoutRowOf(state, "0,1,-1,-1,-1,-1,0,0,800,500");
  ListingLayoutRow parsed;
  ASSERT_TRUE(ParseListingLayoutRow(FormatListingLayoutRow(row), &parsed));
  const ListingState back = ListingStateOf(parsed);
  EXPECT_EQ(back.viewName, "Main");
  EXPECT_EQ(back.setupIdent, state.setupIdent);
  EXPECT_EQ(back.side, 1);
  EXPECT_EQ(back.sector, state.sector);
  EXPECT_EQ(back.maximumResults, state.maximumResults);
  EXPECT_EQ(back.description, "Cross");
  EXPECT_EQ(back.filters[2].field, 26);
  EXPECT_DOUBLE_EQ(back.filters[2].value, 12.5);
  // A listing of both sides holds a run of either; a long listing no short run.
  ListingState open = state;
  open.side = 2;
  EXPECT_TRUE(ListingShowsRun(open, state, 1));
  open.side = 0;
  EXPECT_FALSE(ListingShowsRun(open, state, 1));
  EXPECT_FALSE(ListingShowsRun(state, state, 2));
}

// A Detailed Analysis that finishes on its job thread marks its row in the open listing through
// the main window, without "&Refresh".
TEST_F(ResultsListingWindowTest, AFinishedDetailedAnalysisMarksItsRowInTheOpenListing) {
  RunJob();
  LoadSystemValues();
  MainFrame frame("Morvelandium");
  frame.resize(1000, 700);
  frame.show();
  ListingState state = ListingStateForRun(job_, 0);
  state.viewName = "Main";
  QMdiSubWindow* child = OpenResultsListing(frame.MdiClient(), state);
  auto* window = dynamic_cast<ResultsListingWindow*>(child->widget());
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(window->Rows().size(), 3u);
  EXPECT_EQ(Column(*window, 0), (std::vector<std::string>{"", "", ""}));
  const int32_t analysed = window->Rows()[1]->ident;

  // The queued job's body on a thread of its own, as the controller starts it.
  AnalysisJobRequest request;
  request.combinationIdent = analysed;
  ResetJobFlags();
  JobDoneEvent.Reset();
  CurrentJobRequest = &request;
  std::thread job([] { RunDetailedAnalysis(); });
  const bool done = test::ProcessEventsUntil([] { return JobDoneEvent.IsSet(); }, 60000);
  job.join();
  CurrentJobRequest = nullptr;
  ASSERT_TRUE(done);
  ASSERT_EQ(JobSucceeded.load(), 1) << JobErrorText.Get();

  EXPECT_TRUE(test::ProcessEventsUntil([&] { return Column(*window, 0)[1] == "Y"; }));
  EXPECT_EQ(Column(*window, 0), (std::vector<std::string>{"", "Y", ""}));
  EXPECT_EQ(window->Rows()[1]->ident, analysed);
  EXPECT_STREQ(window->Rows()[1]->havel2, "Y");
}

}  // namespace
}  // namespace mv
