// Command 32795 of the main window, with the Results Listing installed as the program installs
// it: a listing opened from the menu shows the Customize dialog first, on a fresh block's
// presets from the Results Database's defaults; Cancel opens nothing; command 32805 does the same.
#include <gtest/gtest.h>

#include <QApplication>
#include <vector>
#include <algorithm>
#include <utility>
#include <QMdiArea>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <memory>

#include "ProgramFrameTest.h"
#include "core/AppState.h"
#include "core/JobControl.h"
#include "core/ui/DialogHelpers.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableRows.h"
#include "db/TableHandle.h"
#include "jobs/ProcessorHooks.h"
#include "results/Views.h"
#include "results/ui/ResultsListingWindow.h"
#include "run/SearchRun.h"
#include "setups/ResultsDeletion.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "setups/SetupWalkThrough.h"
#include "shell/MainFrameLogic.h"
#include "shell/WalkThrough.h"
#include "shell/WindowLayout.h"
#include "shell/ui/ChildWindows.h"
#include "shell/ui/MainFrame.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// Fixture that runs the base frame set-up and then installs the Results Listing on it, so that
// every test here drives the main window with the listing's window class and hooks in place.
class ListingCommandTest : public test::ProgramFrameTest {
 protected:
  void SetUp() override {
    ProgramFrameTest::SetUp();
    InstallResultsListing();
  }
  // Unregisters the "Results Listing" window class and sets the run-results opener, views reload
  // hook, search-run window hooks and result-deletion hooks back to empty values.
  void Uninstall() override {
    UnregisterWindows("Results Listing");
    SetRunResultsOpener({});
    SetViewsReloadHook({});
    SetSearchRunWindowHooks(nullptr, nullptr);
    SetResultDeletionHooks({});
  }
};

TEST_F(ListingCommandTest, TheMenuOpensAListingWithTheCustomizeDefaults) {
  // "All Results", short positions only, at most 3 rows, a filter on NumTrades.
  EXPECT_EQ(PutSettingString(&ResultsDb, 55, 0, "3"), 0);
  // Traced through the checks below: setting 58 "1" becomes side 1, setting 59 "3" becomes
  // maximumResults 3, and the stored "3" of setting 55 comes back as selectionKind 2.
  EXPECT_EQ(PutSettingString(&ResultsDb, 58, 0, "1"), 0);
  EXPECT_EQ(PutSettingString(&ResultsDb, 59, 0, "3"), 0);
  // Settings 125 to 128 at index 1 fill filters[1]: on 1, field 7, comparison 0 and value 50, as
  // checked at the end.
  EXPECT_EQ(PutSettingInt(&ResultsDb, 125, 1, 1), 0);
  EXPECT_EQ(PutSettingInt(&ResultsDb, 126, 1, 7), 0);
  EXPECT_EQ(PutSettingInt(&ResultsDb, 127, 1, 0), 0);
  EXPECT_EQ(PutSettingDouble(&ResultsDb, 128, 1, 50), 0);
  MainFrame& frame = Frame();
  ASSERT_TRUE(MainFrame::CommandAvailable(CMD_COMBINATION_RESULTS));
  ASSERT_TRUE(MainFrame::CommandAvailable(CMD_DISPLAY_RESULTS));
  bool customized = false;
  // The hook runs inside OnCommand while the dialog is modal, so customized is already set when
  // OnCommand returns; OK accepts the presets unchanged.
  test::WhenModalShown([&](QWidget* dialog) {
    customized = dialog->objectName() == "customizeListing";
    if (auto* ok = dialog->findChild<QPushButton*>("okButton")) ok->click();
  });
  frame.OnCommand(CMD_COMBINATION_RESULTS);
  EXPECT_TRUE(customized);
  // Pending events are run before the MDI child and its geometry are looked up.
  QApplication::processEvents();
  QMdiSubWindow* child = FindMdiChild(frame.MdiClient(), kListingClass);
  ASSERT_NE(child, nullptr);
  auto* window = dynamic_cast<ResultsListingWindow*>(child->widget());
  ASSERT_NE(window, nullptr);
  const ListingState& state = window->State();
  EXPECT_EQ(state.selectionKind, 2);
  EXPECT_EQ(state.side, 1);
  EXPECT_EQ(state.maximumResults, 3);
  EXPECT_EQ(state.filters[1].on, 1);
  EXPECT_EQ(state.filters[1].field, 7);
  EXPECT_DOUBLE_EQ(state.filters[1].value, 50);
  // The title joins the side's label to the description, here side 1 with "All Results".
  EXPECT_EQ(child->windowTitle().toStdString(), "Short Positions: All Results");
  // It fills the whole client area.
  EXPECT_EQ(child->geometry().size(), frame.MdiClient()->viewport()->size());
  EXPECT_EQ(OpenListings().size(), 1u);

  // This hook presses OK without checking which dialog it got, so the second command also goes
  // through the Customize dialog.
  test::WhenModalShown([](QWidget* dialog) { dialog->findChild<QPushButton*>("okButton")->click(); });
  frame.OnCommand(CMD_DISPLAY_RESULTS);
  QApplication::processEvents();
  // The second command opens a new listing next to the first instead of reusing it, so the count
  // goes from 1 to 2.
  EXPECT_EQ(OpenListings().size(), 2u);
  // No message box was raised anywhere along either command.
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// Cancel opens nothing, yet the side and maximum chosen in the dialog are still written to the
// Results Database settings.
TEST_F(ListingCommandTest, CancellingTheCustomizeDialogOpensNoListingButKeepsItsChoices) {
  MainFrame& frame = Frame();
  test::WhenModalShown([](QWidget* dialog) {
    dialog->findChild<QRadioButton*>("bothButton")->setChecked(true);
    dialog->findChild<QLineEdit*>("maximumEdit")->setText("77");
    dialog->findChild<QPushButton*>("cancelButton")->click();
  });
  frame.OnCommand(CMD_COMBINATION_RESULTS);
  QApplication::processEvents();
  EXPECT_EQ(FindMdiChild(frame.MdiClient(), kListingClass), nullptr);
  EXPECT_TRUE(OpenListings().empty());
  std::string text;
  ASSERT_EQ(GetSettingString(&ResultsDb, 58, 0, &text), 0);
  // "bothButton" is stored as side "2" in setting 58, and the maximum text "77" goes to setting 59
  // unchanged.
  EXPECT_EQ(text, "2");
  ASSERT_EQ(GetSettingString(&ResultsDb, 59, 0, &text), 0);
  EXPECT_EQ(text, "77");
}

TEST_F(ListingCommandTest, TheProcessorsResultsButtonOpensTheRunsListingOnceAndThenBringsItForward) {
  MainFrame& frame = Frame();
  StrategyJobRequest run;
  run.name = "Cross";
  run.setupKind = 1;
  run.setupIdent = 7;
  run.sectorIdent = -1;
  // The opener reads the running job's request through these globals; both are cleared at the end
  // because run lives on this test's stack.
  StrategyJobActive = 1;
  CurrentJobRequest = &run;
  const RunResultsOpener open = GetRunResultsOpener();
  ASSERT_TRUE(open);
  open();
  QApplication::processEvents();
  ASSERT_EQ(OpenListings().size(), 1u);
  const ListingState& state = OpenListings()[0]->State();
  // The run's setupIdent 7 and name "Cross" carry over, and its sectorIdent -1 becomes sector 0.
  EXPECT_EQ(state.selectionKind, 0);
  EXPECT_EQ(state.setupIdent, 7);
  EXPECT_EQ(state.sector, 0);  // all securities
  EXPECT_EQ(state.side, 2);
  EXPECT_EQ(state.description, "Cross");
  QMdiSubWindow* child = FindMdiChild(frame.MdiClient(), kListingClass);
  ASSERT_NE(child, nullptr);
  // The listing is minimized so that the second call can be seen restoring it instead of opening a
  // second one.
  child->showMinimized();
  open();
  QApplication::processEvents();
  EXPECT_EQ(OpenListings().size(), 1u);
  EXPECT_FALSE(child->isMinimized());
  CurrentJobRequest = nullptr;
  StrategyJobActive = 0;
}

// The main window's layout keeps every open listing's row (its place, view, selection, side,
// sector, maximum, description and filters) and opens each again from it at the same place.
TEST_F(ListingCommandTest, TheLayoutKeepsEachListingAndOpensItAgainAtItsPlace) {
  ChangeSystemValues([](SystemValues& values) { values.SaveSettingsOnExit = 1; });
  // Two views are added; the "all" listing names none and is expected back on "Main", while the
  // run listing asks for "Wide".
  for (const char* name : {"Main", "Wide"}) {
    ResultView view{};
    view.type = 0;
    std::snprintf(view.name, sizeof view.name, "%s", name);
    std::snprintf(view.fields, sizeof view.fields, "38,1,26");
    // The lock and the table handle last for one loop pass, so each insert takes and releases its
    // own lock.
    DatabaseLockGuard lock;
    LocalTableHandle vew(&SystemDb);
    ASSERT_EQ(cbinsert(nullptr, &vew.handle, &view, nullptr), 0);
  }
  MainFrame& frame = Frame();
  ListingState all;
  all.selectionKind = 2;
  all.side = 1;
  all.sector = -1;
  all.maximumResults = 40;
  all.description = "All Results";
  // The filter fields are on, field, comparison and value, in the order compared after the
  // restore.
  all.filters[3] = {1, 7, 0, 50};
  ListingState run;
  run.selectionKind = 0;
  run.setupIdent = 7;
  run.side = 2;
  run.sector = 0;
  run.maximumResults = 12;
  run.description = "Cross";
  run.filters[0] = {1, 73, 1, 55.5};
  run.viewName = "Wide";
  // The placement strings must come back unchanged from FormatWindowPlacement once the layout is
  // restored.
  const std::string placeAll = "44,0,1,-1,-1,-1,-1,10,20,610,420,";
  const std::string placeRun = "44,0,1,-1,-1,-1,-1,60,40,900,600,";
  ApplyWindowPlacement(OpenResultsListing(frame.MdiClient(), all), placeAll);
  ApplyWindowPlacement(OpenResultsListing(frame.MdiClient(), run), placeRun);
  QApplication::processEvents();
  SaveWindowLayout(frame);
  // Saving writes one row per open listing to the listings layout rows.
  ASSERT_EQ(GetLongSettingRows(&SystemDb, LAYOUT_ROWS_LISTINGS).size(), 2u);

  // Closing every window first proves that the two listings found later were made by the restore.
  frame.OnCommand(CMD_CLOSE_ALL);
  QApplication::processEvents();
  ASSERT_TRUE(OpenListings().empty());
  RestoreWindowLayout(frame, false);
  QApplication::processEvents();
  const std::vector<ResultsListingWindow*> listings = OpenListings();
  ASSERT_EQ(listings.size(), 2u);
  // Each expected state is paired with its placement, and its listing is found by description, so
  // the restored order does not matter.
  for (const auto& [wanted, place] : {std::pair{&all, placeAll}, std::pair{&run, placeRun}}) {
    SCOPED_TRACE(wanted->description);
    const auto open = std::find_if(listings.begin(), listings.end(), [&](ResultsListingWindow* w) {
      return w->State().description == wanted->description;
    });
    ASSERT_NE(open, listings.end());
    const ListingState& back = (*open)->State();
    EXPECT_EQ(back.selectionKind, wanted->selectionKind);
    EXPECT_EQ(back.setupIdent, wanted->setupIdent);
    EXPECT_EQ(back.side, wanted->side);
    EXPECT_EQ(back.sector, wanted->sector);
    EXPECT_EQ(back.maximumResults, wanted->maximumResults);
    EXPECT_EQ(back.viewName, wanted == &run ? "Wide" : "Main");
    for (size_t i = 0; i < back.filters.size(); ++i) {
      EXPECT_EQ(back.filters[i].on, wanted->filters[i].on) << i;
      EXPECT_EQ(back.filters[i].field, wanted->filters[i].field) << i;
      EXPECT_EQ(back.filters[i].comparison, wanted->filters[i].comparison) << i;
      EXPECT_DOUBLE_EQ(back.filters[i].value, wanted->filters[i].value) << i;
    }
    QMdiSubWindow* child = nullptr;
    // The subwindow is found by matching its widget, since the placement and the title belong to
    // the MDI child rather than to the listing.
    for (QMdiSubWindow* c : frame.MdiClient()->subWindowList()) {
      if (c->widget() == *open) child = c;
    }
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(FormatWindowPlacement(child), place);
    EXPECT_EQ(child->windowTitle().toStdString(), ListingTitle(*wanted));
  }
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// When a Detailed Analysis job ends in the walk-through's analysis lesson, the listing comes
// forward, the Processor goes and the lesson moves to its fifth step over the listing; without a
// listing the lesson ends; outside the lesson nothing changes.
TEST_F(ListingCommandTest, TheEndOfTheAnalysisLessonsJobMovesTheLessonOnInTheListing) {
  std::vector<std::pair<int32_t, void*>> shown;
  SetupWalkThroughCalls calls;
  // The lesson and step are read from the globals set below, and each shown step is recorded with
  // its window so the calls can be compared.
  calls.lesson = [] { return WalkThroughType; };
  calls.step = [] { return WalkThroughStep; };
  calls.showStep = [&](int32_t step, void* window) { shown.emplace_back(step, window); };
  SetSetupWalkThroughCalls(calls);
  MainFrame& frame = Frame();
  ListingState state;
  state.selectionKind = 2;
  state.side = 2;
  state.sector = -1;
  QMdiSubWindow* listing = OpenResultsListing(frame.MdiClient(), state);
  frame.OnCommand(CMD_PROCESSOR);
  ASSERT_NE(FindMdiChild(frame.MdiClient(), kProcessorClass), nullptr);
  // Minimizing the listing lets the test see whether the job's end brings it forward.
  listing->showMinimized();
  const std::shared_ptr<ControllerShellHooks> shell = GetControllerShellHooks();
  ASSERT_TRUE(shell);

  // No lesson has been set yet, so the Processor stays, the listing stays minimized and no step is
  // shown.
  shell->AnalysisJobEnded();  // no lesson
  QApplication::processEvents();
  EXPECT_NE(FindMdiChild(frame.MdiClient(), kProcessorClass), nullptr);
  EXPECT_TRUE(listing->isMinimized());
  EXPECT_TRUE(shown.empty());

  // In lesson 46 at step 4, the job's end closes the Processor, restores and activates the
  // listing, and shows step 5 over the listing's widget.
  WalkThroughType = CMD_LESSON_46;
  WalkThroughStep = 4;
  shell->AnalysisJobEnded();
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(FindMdiChild(frame.MdiClient(), kProcessorClass), nullptr);
  EXPECT_FALSE(listing->isMinimized());
  EXPECT_EQ(frame.MdiClient()->activeSubWindow(), listing);
  EXPECT_EQ(shown, (std::vector<std::pair<int32_t, void*>>{{5, listing->widget()}}));
  EXPECT_EQ(WalkThroughType, CMD_LESSON_46);

  // With the listing gone, the same job end inside the lesson ends the lesson, so WalkThroughType
  // drops to 0.
  frame.MdiClient()->removeSubWindow(listing);
  delete listing;
  shell->AnalysisJobEnded();
  QApplication::processEvents();
  EXPECT_EQ(WalkThroughType, 0);
  EXPECT_TRUE(boxes_.Boxes().empty());
  // The step and the walk-through calls are reset so that no later test starts inside the lesson.
  WalkThroughStep = 0;
  SetSetupWalkThroughCalls({});
}

}  // namespace
}  // namespace mv
