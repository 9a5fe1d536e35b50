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
#include <QTableWidget>
#include <QHeaderView>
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
    RegisterLayoutWindow(kAnalysisClass, {});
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
  for (const auto& [kind, report, ports] :
       std::vector<std::tuple<int, int32_t, std::vector<int32_t>>>{{0, REPORT_EQUITY_FIXED, {1, 5}},
                                                                   {1, REPORT_EQUITY_VARIABLE, {1, 5}},
                                                                   {2, REPORT_TRADES, {1, 5, 0}}}) {
    window->SelectReport(kind);
    window->SelectTab(2);
    QTableWidget* list = window->List();
    ASSERT_TRUE(list->isVisible());
    const std::map<int32_t, std::string> stored = ReadReportRowsWithPython(dta, report);
    ASSERT_EQ(list->rowCount(), static_cast<int>(ports.size())) << kind;
    ASSERT_EQ(list->columnCount(), static_cast<int>(fields.size()) + 1);
    for (int r = 0; r < list->rowCount(); ++r) {
      const int32_t port = ports[static_cast<size_t>(r)];
      EXPECT_EQ(list->item(r, 0)->text(), port == 0 ? QString("[All]") : QString::number(port));
      ASSERT_TRUE(stored.count(port)) << kind << " " << port;
      const std::vector<double> values = SplitValues(stored.at(port));
      ASSERT_GE(values.size(), fields.size());
      for (size_t f = 0; f < fields.size(); ++f) {
        const double shown = list->item(r, static_cast<int>(f) + 1)->text().toDouble();
        const bool integer = fields[f].kind == CommaFieldKind::Int;
        EXPECT_NEAR(shown, values[f], integer ? 0.0 : 0.005 + 1e-9 * std::fabs(values[f]))
            << "kind " << kind << " size " << port << " field " << fields[f].name;
      }
    }
  }
  // The trades were really there to sum up.
  EXPECT_GT(window->SummaryRows().front().record.NumTrades, 0);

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
