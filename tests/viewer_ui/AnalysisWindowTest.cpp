// The Detailed Analysis window on a small analysis folder made with the program's own row writer:
// one window per result and side, the report kinds and their tabs, the page each tab shows, the
// view indexes a report change keeps or resets, the "[All]" size, the settings kept across
// windows and the review buttons without a selection.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include "viewer/ui/AnalysisPageList.h"
#include <filesystem>
#include <string>
#include <vector>

#include "ScopedDatabases.h"
#include "analysis/ReportRecords.h"
#include "analysis/ReportRows.h"
#include "core/AppState.h"
#include "core/MessageBox.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "run/TradeSettings.h"
#include "setups/SetupWalkThrough.h"
#include "viewer/ui/AnalysisWindow.h"

namespace mv {
namespace {

// Result ident used for the fixture's analysis folder; it shows up as "41" in the window titles.
constexpr int32_t kIdent = 41;

// Gathers the tab texts in tab order, so a window's whole tab set can be compared with one
// QStringList.
QStringList Tabs(const AnalysisWindow& w) {
  QStringList tabs;
  for (int i = 0; i < w.Tabs()->count(); ++i) tabs << w.Tabs()->tabText(i);
  return tabs;
}

// Gathers a combo box's item texts in index order, for comparison with an expected QStringList.
QStringList Entries(const QComboBox* combo) {
  QStringList entries;
  for (int i = 0; i < combo->count(); ++i) entries << combo->itemText(i);
  return entries;
}

// Each test runs against fresh results and system databases. The global ResultsPath and Database
// are pointed at the scoped folder in SetUp and put back in TearDown, so later tests see the
// values they had before.
class AnalysisWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedResultsPath_ = ResultsPath;
    savedDatabase_ = Database;
    ResultsPath = databases_.str();
    Database = "results";
    test::Create(ResultsDb, TABLE_CFG);
    test::Create(ResultsDb, TABLE_ITR);
    test::Create(SystemDb, TABLE_VEW);
    // Sizes 1 and 5, the custom size 30 and all trades.
    WriteAnalysis(kIdent, "DA_Long", "1000100000000000000011,30");
    // The area is shown so that isVisible() on page widgets can be true; Qt reports a widget
    // visible only when every ancestor is shown too.
    area_.resize(1100, 760);
    area_.show();
  }
  // Subwindows are deleted while ResultsPath and Database still name the test folder, and only
  // then are the globals restored.
  void TearDown() override {
    for (QMdiSubWindow* child : area_.subWindowList()) delete child;
    ResultsPath = savedResultsPath_;
    Database = savedDatabase_;
  }
  // Builds results/<side>/<ident>/ under the test root, creates its dta table and writes just the
  // portfolio-sizes row (all other keys 0). No other report rows are written, so a window opens
  // with its size lists and little else.
  void WriteAnalysis(int32_t ident, const std::string& side, const std::string& sizes) {
    const std::string folder = databases_.str() + "results/" + side + "/" + std::to_string(ident) + "/";
    std::filesystem::create_directories(folder);
    TableHandle handle;
    EXPECT_EQ(SetTableDirectory(&handle, folder), 0);
    test::Create(handle, TABLE_DTA);
    std::string error;
    ASSERT_EQ(InsertReportRow(&handle, {REPORT_PORTFOLIO_SIZES, 0, 0, 0}, sizes, &error), 0) << error;
  }
  // Returns null whenever OpenDetailedAnalysisListing does, as it does when a window for the same
  // ident and side already exists.
  AnalysisWindow* Open(int32_t ident, int32_t side) {
    QMdiSubWindow* child = OpenDetailedAnalysisListing(&area_, ident, side);
    return child ? dynamic_cast<AnalysisWindow*>(child->widget()) : nullptr;
  }
  // The status of the read is ignored; callers compare only the text, keyed by setting number with
  // second key 0.
  static std::string Setting(int32_t ident) {
    std::string text;
    (void)GetSettingString(&ResultsDb, ident, 0, &text);
    return text;
  }

  test::ScopedDatabases databases_;
  test::RecordingMessageBox boxes_;
  QMdiArea area_;
  std::string savedResultsPath_, savedDatabase_;
};

// Sides 0, 1 and 2 give the Long, Short and Multi-System titles, and each side gets its own window
// for the same ident.
TEST_F(AnalysisWindowTest, OneWindowPerResultAndSide) {
  AnalysisWindow* first = Open(kIdent, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->windowTitle(), "Detailed Analysis Listing: 41 Long");
  EXPECT_EQ(area_.subWindowList().size(), 1);
  // Asked again while another window is in front: the first comes forward, minimised or not.
  AnalysisWindow* other = Open(kIdent, 1);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->windowTitle(), "Detailed Analysis Listing: 41 Short");
  // subWindowList() is in creation order by default, so its front is the first (Long) window being
  // minimised.
  area_.subWindowList().front()->showMinimized();
  // A second request for ident 41 Long returns null and adds no window; instead it brings the
  // existing one forward and restores it.
  EXPECT_EQ(OpenDetailedAnalysisListing(&area_, kIdent, 0), nullptr);
  EXPECT_EQ(area_.subWindowList().size(), 2);
  EXPECT_EQ(area_.activeSubWindow()->widget(), first);
  EXPECT_FALSE(area_.activeSubWindow()->isMinimized());
  // Before side 2 is opened, FindAnalysisWindow has nothing to match for {41, 2}.
  EXPECT_EQ(FindAnalysisWindow(&area_, {kIdent, 2}), nullptr);
  AnalysisWindow* several = Open(kIdent, 2);
  ASSERT_NE(several, nullptr);
  EXPECT_EQ(several->windowTitle(), "Detailed Analysis Listing: 41 Multi-System");
  EXPECT_EQ(FindAnalysisWindow(&area_, {kIdent, 2}), several);
}

TEST_F(AnalysisWindowTest, ANewWindowOpensOnTheChartsOfTheFixedReport) {
  AnalysisWindow* w = Open(kIdent, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Entries(w->ReportCombo()),
            (QStringList{"Fixed Trade Equity", "Variable Trade Equity", "Trades Report", "Settings"}));
  EXPECT_EQ(w->ReportKind(), 0);
  EXPECT_EQ(w->ReportDescription()->text(),
            "Fixed Trade Equity: All trades are entered using the same trade amount.  Money management and margins "
            "are included.");
  EXPECT_EQ(Tabs(*w), (QStringList{"Charts", "Performance", "Summary", "Detail", "Trades", "Monte Carlo", "Review"}));
  EXPECT_EQ(w->CurrentTab(), 0);
  EXPECT_EQ(w->PageDescription()->text(), "Charts: Display account and trade information in a graphical format.");
  // The Fixed report's Charts tab offers 24 views and starts on the first, "Unrealized Equity".
  EXPECT_EQ(w->ViewCombo()->count(), 24);
  EXPECT_EQ(w->ViewCombo()->currentText(), "Unrealized Equity");
  EXPECT_EQ(Entries(w->SizeCombo()), (QStringList{"1", "5", "30"}));
  // With the Charts tab showing, both the Views and Export buttons start disabled.
  EXPECT_FALSE(w->ViewsButton()->isEnabled());
  EXPECT_FALSE(w->ExportButton()->isEnabled());
  EXPECT_TRUE(w->ChartArea()->isVisible());
  EXPECT_TRUE(w->SizeCombo()->isVisible());
  EXPECT_FALSE(w->LeftSizeCombo()->isVisible());
  EXPECT_FALSE(w->List()->isVisible());
  EXPECT_FALSE(w->AdjustedCheck()->isVisible());
  EXPECT_EQ(w->State().sourceLabel, "AS: ");  // no itr row: no setup
  EXPECT_EQ(w->State().sizes.count, 3);
}

// Each tab shows its surfaces and selectors; the Trades page its check box.
TEST_F(AnalysisWindowTest, TabsShowTheirPages) {
  AnalysisWindow* w = Open(kIdent, 0);
  ASSERT_NE(w, nullptr);
  // Tab 1 is Performance: the report view and the left size selector are shown in place of the
  // chart and view selector.
  w->SelectTab(1);
  EXPECT_TRUE(w->ReportView()->isVisible());
  EXPECT_TRUE(w->ReportScroll()->isVisible());
  EXPECT_TRUE(w->LeftSizeCombo()->isVisible());
  EXPECT_FALSE(w->ViewCombo()->isVisible());
  EXPECT_FALSE(w->ChartArea()->isVisible());
  // Tab 4 is Trades, the page where Export becomes enabled.
  w->SelectTab(4);
  EXPECT_TRUE(w->List()->isVisible());
  EXPECT_TRUE(w->AdjustedCheck()->isVisible());
  EXPECT_TRUE(w->ExportButton()->isEnabled());
  EXPECT_FALSE(w->ViewsButton()->isEnabled());
  EXPECT_EQ(w->PageDescription()->text(),
            "Trades: Display sortable trades selected by the portfolio along with gross returns and holding periods.");
  // The label holds the whole text, its end included.
  const QLabel* description = w->PageDescription();
  // The label must be at least as wide as the text's advance, so the description is not cut off or
  // elided.
  EXPECT_GE(description->width(), description->fontMetrics().horizontalAdvance(description->text()));
  // Tab 5 is Monte Carlo, where the chart and the list are both shown and the view list shrinks to
  // four charts.
  w->SelectTab(5);
  EXPECT_TRUE(w->ChartArea()->isVisible());
  EXPECT_TRUE(w->List()->isVisible());
  EXPECT_EQ(Entries(w->ViewCombo()), (QStringList{"Monte Carlo Annual Returns", "Monte Carlo Maximum Drawdowns",
                                                  "Monte Carlo Trade Returns", "Monte Carlo Percent Profitable"}));
  // The chart sits above the list at the split, which is three quarters of the page area.
  EXPECT_EQ(w->List()->y(), w->ChartArea()->y() + w->State().splitHeight);
  w->SelectTab(6);
  EXPECT_TRUE(w->ReviewList()->isVisible());
  EXPECT_TRUE(w->ReviewNote()->isVisible());
  EXPECT_FALSE(w->List()->isVisible());
  // The excursion charts have their captions.
  w->SelectTab(0);
  EXPECT_FALSE(w->HorizontalCaption()->isVisible());
  w->ViewCombo()->setCurrentIndex(14);  // Maximum Favorable Excursion
  // setCurrentIndex does not emit activated (Qt sends it only for user choices), so the signal is
  // emitted by hand to run the window's handler.
  emit w->ViewCombo()->activated(14);
  EXPECT_EQ(w->State().chartKind, 27);
  EXPECT_TRUE(w->HorizontalCaption()->isVisible());
  EXPECT_EQ(w->HorizontalCaption()->text(), "Run-Up Percent");
  // The vertical caption is written one letter per line.
  EXPECT_TRUE(w->VerticalCaption()->text().startsWith("G\nr\no\ns\ns\n"));
  // Setting 321 keeps the chosen view index.
  EXPECT_EQ(GetSettingInt(&ResultsDb, 321, 0), 14);
}

TEST_F(AnalysisWindowTest, ReportKindsBringTheirTabsAndKeepOrResetTheViews) {
  AnalysisWindow* w = Open(kIdent, 0);
  ASSERT_NE(w, nullptr);
  // Index 20 is chosen and activated so that the next steps can tell whether a report change kept
  // it.
  w->ViewCombo()->setCurrentIndex(20);
  emit w->ViewCombo()->activated(20);
  EXPECT_EQ(GetSettingInt(&ResultsDb, 321, 0), 20);
  // Fixed to Variable keeps the chart, Variable to the Trades Report starts at its first chart.
  w->SelectReport(1);
  EXPECT_EQ(w->ViewCombo()->currentIndex(), 20);
  // Switching to the Trades Report brings its own seven tabs and fourteen views, resets the view
  // to index 0 and writes 0 back to setting 321.
  w->SelectReport(2);
  EXPECT_EQ(Tabs(*w), (QStringList{"Charts", "Performance", "Summary", "Summary By Year", "Summary By Month",
                                   "Detail", "Trades"}));
  EXPECT_EQ(w->CurrentTab(), 0);
  EXPECT_EQ(w->ViewCombo()->count(), 14);
  EXPECT_EQ(w->ViewCombo()->currentText(), "Accrued Returns");
  EXPECT_EQ(GetSettingInt(&ResultsDb, 321, 0), 0);
  // The Trades Report offers "[All]"; the tab kept across kinds is the one shown.
  EXPECT_EQ(Entries(w->SizeCombo()), (QStringList{"1", "5", "30", "[All]"}));
  EXPECT_EQ(Entries(w->LeftSizeCombo()), (QStringList{"1", "5", "30", "[All]"}));
  // The tab index is what is kept, not the tab name: index 5 is Detail in the Trades Report but
  // Monte Carlo in the Fixed report, which is what shows after the switch.
  w->SelectTab(5);
  w->SelectReport(0);
  EXPECT_EQ(w->CurrentTab(), 5);
  EXPECT_EQ(w->PageDescription()->text(), "Monte Carlo: Display charted returns of Monte Carlo simulations.");
  EXPECT_EQ(Entries(w->SizeCombo()), (QStringList{"1", "5", "30"}));
  // The Settings report has one tab; the next kind opens on its first tab.
  w->SelectReport(3);
  EXPECT_EQ(Tabs(*w), QStringList{"Run Settings"});
  EXPECT_EQ(w->PageDescription()->text(), "Run Settings: Display settings used to create and run the combination.");
  EXPECT_FALSE(w->SizeCombo()->isVisible());
  EXPECT_FALSE(w->LeftSizeCombo()->isVisible());
  EXPECT_TRUE(w->List()->isVisible());
  // Leaving Settings for Variable opens on tab 0.
  w->SelectReport(1);
  EXPECT_EQ(w->CurrentTab(), 0);
}

TEST_F(AnalysisWindowTest, AllIsOfferedOnlyWhenTheRunKeptAllTrades) {
  // Ident 42's sizes row differs from the fixture's near its end, and with it the Trades Report
  // gets no "[All]" entry.
  WriteAnalysis(42, "DA_Long", "1000100000000000000010,30");
  AnalysisWindow* w = Open(42, 0);
  ASSERT_NE(w, nullptr);
  w->SelectReport(2);
  EXPECT_EQ(Entries(w->SizeCombo()), (QStringList{"1", "5", "30"}));
  // No sizes row: the sizes 1 to 20 and "[All]".
  AnalysisWindow* bare = Open(43, 0);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->SizeCombo()->count(), 20);
  bare->SelectReport(2);
  EXPECT_EQ(bare->SizeCombo()->count(), 21);
  EXPECT_EQ(bare->SizeCombo()->itemText(20), "[All]");
}

TEST_F(AnalysisWindowTest, ClosingKeepsTheChoicesForTheNextWindow) {
  AnalysisWindow* w = Open(kIdent, 0);
  ASSERT_NE(w, nullptr);
  w->SelectReport(1);
  // Choosing a size in the top selector also moves the left selector to "5".
  w->SizeCombo()->setCurrentIndex(1);
  emit w->SizeCombo()->activated(1);
  EXPECT_EQ(w->LeftSizeCombo()->currentText(), "5");
  w->AdjustedCheck()->setChecked(true);
  // close() is followed by processEvents so the window's close handling runs and stores its
  // choices before they are read.
  area_.subWindowList().front()->close();
  QApplication::processEvents();
  // Setting 91 keeps the report name, 90 the size text and 358 the adjusted check box.
  EXPECT_EQ(Setting(91), "Variable Trade Equity");
  EXPECT_EQ(Setting(90), "5");
  EXPECT_EQ(GetSettingInt(&ResultsDb, 358, 0), 1);
  // The next window is for the Short side yet picks up the same choices, so these settings are not
  // kept per side.
  AnalysisWindow* next = Open(kIdent, 1);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->ReportCombo()->currentText(), "Variable Trade Equity");
  EXPECT_EQ(next->SizeCombo()->currentText(), "5");
  EXPECT_TRUE(next->AdjustedCheck()->isChecked());
  EXPECT_EQ(next->CurrentTab(), 0);
}

TEST_F(AnalysisWindowTest, ReviewButtonsWithoutASelectionSaySo) {
  AnalysisWindow* w = Open(kIdent, 0);
  ASSERT_NE(w, nullptr);
  w->SelectTab(6);
  // Both buttons are clicked with nothing selected in the review list; each must raise its own
  // box.
  for (const char* name : {"updateButton", "deleteButton"}) {
    auto* button = w->findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr);
    button->click();
  }
  ASSERT_EQ(boxes_.Count(), 2u);
  for (const auto& box : boxes_.Boxes()) {
    EXPECT_EQ(box.text, "No items are currently selected.");
    EXPECT_EQ(box.title, "No Items");
  }
}

// While a walk-through lesson runs, closing asks first: No keeps the window and the lesson, Yes
// ends the lesson; while the program closes it does not ask.
TEST_F(AnalysisWindowTest, ClosingDuringALessonAsksFirst) {
  // A nonzero lesson number stands for a running lesson; the injected calls count how many times
  // the lesson is ended and clear the number.
  int32_t lesson = 32846;
  int ended = 0;
  SetupWalkThroughCalls calls;
  calls.lesson = [&] { return lesson; };
  calls.step = [] { return 7; };
  calls.endLesson = [&] {
    ++ended;
    lesson = 0;
  };
  SetSetupWalkThroughCalls(calls);
  ASSERT_NE(Open(kIdent, 0), nullptr);
  QMdiSubWindow* child = area_.subWindowList().front();
  // With No, the window stays open and the lesson is not ended; with Yes, the window closes and
  // endLesson runs once.
  boxes_.Answer(IDNO);
  child->close();
  QApplication::processEvents();
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "This will terminate the Interactive Walk-Through.  Is this what you want to do?");
  EXPECT_EQ(boxes_.Boxes()[0].title, "Confirm Cancel");
  EXPECT_EQ(area_.subWindowList().size(), 1);
  EXPECT_EQ(ended, 0);
  boxes_.Answer(IDYES);
  child->close();
  QApplication::processEvents();
  EXPECT_EQ(area_.subWindowList().size(), 0);
  EXPECT_EQ(ended, 1);

  lesson = 32846;
  ASSERT_NE(Open(kIdent, 0), nullptr);
  // While ProgramClosing is set, close asks nothing (the box count stays at 2) but still ends the
  // lesson. Both globals are reset before the checks, so later tests start from defaults.
  ProgramClosing = 1;
  area_.subWindowList().front()->close();
  QApplication::processEvents();
  ProgramClosing = 0;
  SetSetupWalkThroughCalls({});
  EXPECT_EQ(boxes_.Count(), 2u);
  EXPECT_EQ(area_.subWindowList().size(), 0);
  EXPECT_EQ(ended, 2);
}

}  // namespace
}  // namespace mv
