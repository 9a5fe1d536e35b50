// Charts opened from other windows: "Create C&hart" of a Results Listing row of a real strategy
// run opens a chart window whose indicator marks that strategy's trades (loaded into the
// recording control and compared with the trades worked out here from the closes), and an
// activated Screener row opens the chart of its symbol in the Screener's sector.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <QTreeWidget>
#include <memory>
#include <sstream>

#include "GeneratedSymbols.h"
#include "charts/ChartOpen.h"
#include "charts/ChartSeriesLoad.h"
#include "charts/RecordingChart.h"
#include "charts/ui/ChartDialogs.h"
#include "charts/ui/ChartWidget.h"
#include "charts/ui/ChartWindowWidget.h"
#include "core/AppState.h"
#include "core/JobControl.h"
#include "core/LookupCache.h"
#include "core/ui/DialogHelpers.h"
#include "db/CacheLoaders.h"
#include "db/ScopedDatabases.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "results/ListingCommands.h"
#include "results/ResultsListing.h"
#include "results/ui/ResultsListingMenu.h"
#include "results/ui/ResultsListingWindow.h"
#include "results/ui/ScreenerWindow.h"
#include "run/CombinationBuilder.h"
#include "run/StrategyRunJob.h"
#include "run/SymbolLists.h"
#include "shell/ui/MainFrame.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

constexpr int32_t kResultFirstDate = 20150102;
constexpr int kResultBars = 300;

class ResultChartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetJobFlags();
    for (TableType t : {TABLE_SYM, TABLE_GRS, TABLE_EXC, TABLE_FPM, TABLE_PGP, TABLE_CFG}) test::Create(SecuritiesDb, t);
    for (TableType t : {TABLE_STR, TABLE_PGP, TABLE_CFG, TABLE_VEW, TABLE_MUL, TABLE_OCS, TABLE_GRP, TABLE_DBN,
                        TABLE_CHT})
      test::Create(SystemDb, t);
    for (TableType t : {TABLE_CFG, TABLE_ITR}) test::Create(ResultsDb, t);
    RegisterCacheLoaders();
    ResultsPath = databases_.str();
    Database = "results";
    securities_.Make(databases_, 3, kResultBars, kResultFirstDate);
    test::PutStrategy("Cross", 7, "mov(close,fast,s) > mov(close,20,s)", "mov(close,fast,s) < mov(close,20,s)",
                      "fast,3,3,1");
    job_.name = "Cross";
    job_.setupKind = RUN_STRATEGY;
    job_.setupIdent = 7;
    job_.sectorIdent = kSectorAllAsOne;
    job_.utilization = 100;
    job_.lastField = 1;
    frame_ = std::make_unique<MainFrame>("Morvelandium");
    frame_->resize(1000, 700);
    frame_->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    frame_.reset();
    CurrentJobRequest = nullptr;
    StrategyJobActive = 0;
    ResetJobFlags();
    ClearAllCaches();
  }

  test::TestDataFolder dataFolder_;
  test::ScopedDatabases databases_;
  test::GeneratedSecurities securities_;
  test::RecordingMessageBox boxes_;
  StrategyJobRequest job_;
  std::unique_ptr<MainFrame> frame_;
};

// The trade marks a long strategy "3-day average above the 20-day average" leaves on the closes:
// (record from 1, "Buy" or "Sell"). A signal (entry when flat, exit when long) fills as a market
// order on the next bar; a trade still open at the end stays without an exit mark.
std::vector<std::pair<int, std::string>> ExpectedTradeMarks(const std::vector<Prices>& bars) {
  auto average = [&](int at, int n) {
    double sum = 0;
    for (int k = at - n + 1; k <= at; ++k) sum += bars[static_cast<size_t>(k)].close;
    return sum / n;
  };
  std::vector<std::pair<int, std::string>> marks;
  bool inTrade = false;
  const int count = static_cast<int>(bars.size());
  for (int i = 19; i + 1 < count; ++i) {
    const double fast = average(i, 3), slow = average(i, 20);
    if (!inTrade && fast > slow) {
      marks.emplace_back(i + 2, "Buy");
      inTrade = true;
    } else if (inTrade && fast < slow) {
      marks.emplace_back(i + 2, "Sell");
      inTrade = false;
    }
  }
  return marks;
}

// The marks in the recorded addMarker calls: record and label.
std::vector<std::pair<int, std::string>> RecordedTradeMarks(const RecordingChartControl& control) {
  std::vector<std::pair<int, std::string>> marks;
  for (const std::string& call : control.calls) {
    if (call.rfind("addMarker(", 0) != 0) continue;
    std::vector<std::string> args;
    std::stringstream in(call.substr(10, call.size() - 11));
    std::string arg;
    while (std::getline(in, arg, ',')) args.push_back(arg.substr(arg.find_first_not_of(' ')));
    marks.emplace_back(std::stoi(args.at(2)), args.at(5));
  }
  return marks;
}

TEST_F(ResultChartTest, CreateChartOfAResultMarksItsStrategysTrades) {
  ResetJobFlags();
  JobDoneEvent.Reset();
  CurrentJobRequest = &job_;
  RunStrategyJob();
  CurrentJobRequest = nullptr;
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();

  ListingState state = ListingStateForRun(job_, 0);
  QMdiSubWindow* listingChild = OpenResultsListing(frame_->MdiClient(), state);
  auto* listing = dynamic_cast<ResultsListingWindow*>(listingChild->widget());
  ASSERT_NE(listing, nullptr);
  ASSERT_EQ(listing->Rows().size(), 1u);
  listing->Table()->selectRow(0);
  EXPECT_TRUE(ListingCommandHasWindow(kMenuCreateChart));
  RunListingCommand(listing, kMenuCreateChart);
  QApplication::processEvents();

  QMdiSubWindow* child = FindMdiChild(frame_->MdiClient(), kChartsClass);
  ASSERT_NE(child, nullptr);
  auto* window = dynamic_cast<ChartWindowWidget*>(child->widget());
  ASSERT_NE(window, nullptr);
  ChartWindow& chart = window->Chart();
  EXPECT_EQ(child->windowTitle().toStdString(), "Chart - Chart1");
  EXPECT_FALSE(chart.isStored);
  // The sector's first symbol, with the result's strategy as the indicator of the price panel.
  EXPECT_EQ(chart.symbolName, "S1");
  ASSERT_FALSE(chart.panels.empty());
  const ChartValue* marks = nullptr;
  for (const ChartValue& v : chart.panels[0].values) {
    if (v.kind == 3) marks = &v;
  }
  ASSERT_NE(marks, nullptr);
  EXPECT_NE(marks->entry.find("mov(close,3,s) > mov(close,20,s)"), std::string::npos) << marks->entry;
  EXPECT_NE(marks->exit.find("mov(close,3,s) < mov(close,20,s)"), std::string::npos) << marks->exit;
  EXPECT_EQ(marks->entryColour, 65280);
  EXPECT_EQ(marks->exitColour, 255);
  EXPECT_EQ(marks->shortSide, 0);

  // Loaded into the recording control, the marks are the strategy's trades on S1's closes.
  RecordingChartControl recording;
  LoadAllChartSeries(chart, recording);
  const auto expected = ExpectedTradeMarks(test::RandomWalk(1, kResultBars, kResultFirstDate));
  ASSERT_GT(expected.size(), 4u);
  EXPECT_EQ(RecordedTradeMarks(recording), expected);
}

// "Create Chart With Calc&ulations..." of the result: its entry and exit compare the same two
// averages, which the dialog lists as one row for entry and exit; OK opens a chart whose extra
// panel draws both averages of the sector's first symbol in the dialog's colours.
TEST_F(ResultChartTest, CreateChartWithCalculationsDrawsBothAveragesOfAResult) {
  ResetJobFlags();
  JobDoneEvent.Reset();
  CurrentJobRequest = &job_;
  RunStrategyJob();
  CurrentJobRequest = nullptr;
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  QMdiSubWindow* listingChild = OpenResultsListing(frame_->MdiClient(), ListingStateForRun(job_, 0));
  auto* listing = dynamic_cast<ResultsListingWindow*>(listingChild->widget());
  ASSERT_NE(listing, nullptr);
  listing->Table()->selectRow(0);
  EXPECT_TRUE(ListingCommandHasWindow(kMenuChartWithCalculations));
  std::vector<CalculationPair> listed;
  test::WhenModalShown([&](QWidget* modal) {
    auto* dialog = qobject_cast<CreateChartWithCalculationsDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    listed = dialog->Rows();
    dialog->findChild<ChartColourButton*>("colour1")->SetColour(0x0000FF);
    dialog->accept();
  });
  RunListingCommand(listing, kMenuChartWithCalculations);
  QApplication::processEvents();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], (CalculationPair{"mov(close,3,s)", "mov(close,20,s)", true, true, true, true}));
  // The colours are kept for the next time.
  EXPECT_EQ(ReadCalculationChartChoices().colour1, 0x0000FF);

  QMdiSubWindow* child = FindMdiChild(frame_->MdiClient(), kChartsClass);
  ASSERT_NE(child, nullptr);
  auto* window = dynamic_cast<ChartWindowWidget*>(child->widget());
  ASSERT_NE(window, nullptr);
  const ChartWindow& chart = window->Chart();
  EXPECT_EQ(chart.symbolName, "S1");
  std::vector<const ChartValue*> calculations;
  for (const ChartPanel& panel : chart.panels)
    for (const ChartValue& v : panel.values)
      if (v.kind == 2) calculations.push_back(&v);
  ASSERT_EQ(calculations.size(), 2u);
  EXPECT_EQ(calculations[0]->formula, "mov(close,3,s)");
  EXPECT_EQ(calculations[0]->lineColour, 0x0000FF);
  EXPECT_EQ(calculations[1]->formula, "mov(close,20,s)");
  EXPECT_EQ(calculations[1]->lineColour, 0xFFFF00);
  const std::vector<Prices> bars = test::RandomWalk(1, kResultBars, kResultFirstDate);
  auto average = [&](int record, int n) {
    double sum = 0;
    for (int k = record - n; k < record; ++k) sum += bars[static_cast<size_t>(k)].close;
    return sum / n;
  };
  ChartWidget* control = window->Control();
  for (int record : {20, 150, kResultBars}) {
    EXPECT_NEAR(control->pointValue(calculations[0]->seriesName, record), average(record, 3), 1e-6) << record;
    EXPECT_NEAR(control->pointValue(calculations[1]->seriesName, record), average(record, 20), 1e-6) << record;
  }
}

TEST_F(ResultChartTest, AResultWhoseFormulasDoNotCompileOpensNoChart) {
  test::PutStrategy("Broken", 8, "close >", "close <", "");
  job_.setupIdent = 8;
  job_.name = "Broken";
  ListingRow row;
  row.ident = 1;
  row.entry_string = "close >";
  row.exit_string = "close <";
  row.str_ident = 8;
  ResultsListingWindow window(ListingStateForRun(job_, 0));
  CreateResultChart(&window, 0, row);
  const auto boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "The Entry and Exit Strings of the selected result contain one or more errors.  A Chart cannot be "
            "created from this result.");
  EXPECT_EQ(boxes[0].title, "Invalid Formula");
  EXPECT_EQ(FindMdiChild(frame_->MdiClient(), kChartsClass), nullptr);
}

TEST_F(ResultChartTest, AnActivatedScreenerRowOpensTheChartOfItsSymbol) {
  // The chart named by the Screener's template setting gives the layout.
  ChartWindow stored;
  stored.name = "Screens";
  ChartPanel panel;
  panel.height = 100;
  stored.panels.push_back(panel);
  ChartValue price;
  price.kind = 0;
  stored.panels[0].values.push_back(price);
  ChartPanel second;
  second.number = 1;
  second.height = 30;
  stored.panels.push_back(second);
  ASSERT_EQ(SaveChart(nullptr, stored, nullptr), 0);
  ASSERT_EQ(PutSettingString(&SystemDb, kSettingChartTemplates, kScreenerChartTemplate, "Screens"), 0);

  QMdiSubWindow* screenerChild = OpenScreener(frame_->MdiClient());
  auto* screener = dynamic_cast<ScreenerWindow*>(screenerChild->widget());
  ASSERT_NE(screener, nullptr);
  auto* list = screener->findChild<QTreeWidget*>();
  ASSERT_NE(list, nullptr);
  auto* row = new QTreeWidgetItem(list, QStringList{"S2", "Company 2"});
  list->setCurrentItem(row);
  row->setSelected(true);
  emit list->itemActivated(row, 0);
  QApplication::processEvents();

  QMdiSubWindow* child = FindMdiChild(frame_->MdiClient(), kChartsClass);
  ASSERT_NE(child, nullptr);
  auto* window = dynamic_cast<ChartWindowWidget*>(child->widget());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->SectorCombo()->currentText().toStdString(), "[All Securities]");
  EXPECT_EQ(window->Chart().symbolName, "S2");
  EXPECT_EQ(window->Chart().panels.size(), 2u);  // the template's layout
  EXPECT_EQ(window->Chart().name, "Chart1");      // under a name of its own
  EXPECT_FALSE(window->Chart().isStored);
  EXPECT_EQ(window->Control()->recordCount(), kResultBars);
}

}  // namespace
}  // namespace mv
