// The MDI children as a whole over a real data folder: placements written and applied, the
// Windows menu's broadcasts, the layout saved and restored with the start-up's steps, and the
// Results Database dialog creating, switching and deleting databases.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/EventViewerLayout.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "formula/ui/FormulaEdit.h"
#include "formula/ui/TestValuesWindow.h"
#include "jobs/Controller.h"
#include "jobs/JobQueue.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "shell/WindowLayout.h"
#include "shell/ui/ChildWindows.h"
#include "shell/ui/MainFrame.h"
#include "shell/ui/ResultsDatabaseDialog.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// The start-up's steps as the splash would show them.
class RecordingSplash : public StartupSplash {
 public:
  void Open() override {}
  // Steps are kept in the order the start-up shows them; Open and Close record nothing.
  void ShowStep(const std::string& text) override { steps.push_back(text); }
  void Close() override {}
  // Tests clear this before a restore, so only that restore's steps are compared.
  std::vector<std::string> steps;
};

class ChildWindows : public ::testing::Test {
 protected:
  // Services and the window layout are installed before the program databases open, then system
  // values and results database values are loaded. A failed open is a fatal failure in SetUp, so
  // the test body does not run. The splash is set last so restore steps land in splash_.
  void SetUp() override {
    InstallProgramServices();
    InstallWindowLayout();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    LoadSystemValues();
    LoadResultsDatabaseValues();
    StartupInProgress = 0;
    SetStartupSplash(&splash_);
  }
  // The splash and the frame go first, then the layout saver and restore hook are cleared, the
  // controller stopped and the program shut down. The global flags are reset to 0 so the next test
  // starts from the same state.
  void TearDown() override {
    SetStartupSplash(nullptr);
    frame_.reset();
    SetWindowLayoutSaver({});
    SetStartupHook(StartupHook::RestoreWindowLayout, {});
    StopController();
    ShutDownProgram();
    ProgramClosing = 0;
    JobStopRequested = 0;
    ProcessorPaused = 0;
    StartupInProgress = 0;
    PreviousStartupUnfinished = 0;
  }
  // Creates the main window lazily with a fixed geometry and shows it. Events are processed so it
  // is on screen before placements are read. Children dereferences frame_, so Frame must have been
  // called before it.
  MainFrame& Frame() {
    if (!frame_) {
      frame_ = std::make_unique<MainFrame>("Morvelandium");
      frame_->setGeometry(40, 50, 1100, 760);
      frame_->show();
      QApplication::processEvents();
    }
    return *frame_;
  }
  std::vector<QMdiSubWindow*> Children(const char* kind) const {
    // Matches on the window class, in the MDI area's own list order, which is also the order in
    // which saved rows are compared.
    std::vector<QMdiSubWindow*> found;
    for (QMdiSubWindow* child : frame_->MdiClient()->subWindowList()) {
      if (WindowClassOf(child) == QLatin1String(kind)) found.push_back(child);
    }
    return found;
  }
  void SaveSettingsOnExit(int32_t on) {
    // This setting decides whether SaveWindowLayout writes the child windows' rows.
    ChangeSystemValues([on](SystemValues& values) { values.SaveSettingsOnExit = on; });
  }
  // Runs the Results Database command, typing the name and pressing OK.
  void SwitchThroughTheDialog(const std::string& name) {
    // The handler is registered before the command because the dialog is modal and OnCommand
    // returns only once it closes. If OK leaves the dialog open, as with a refused name, reject
    // closes it. A failed ASSERT here returns only from the lambda.
    test::WhenModalShown([name](QWidget* shown) {
      auto* dialog = qobject_cast<ResultsDatabaseDialog*>(shown);
      ASSERT_NE(dialog, nullptr);
      dialog->NameEdit()->setText(QString::fromStdString(name));
      dialog->OkButton()->click();
      if (dialog->isVisible()) dialog->reject();
    });
    Frame().OnCommand(CMD_RESULTS_DATABASE);
  }

  test::TestDataFolder folder_;
  // Records message boxes instead of showing them, and Answer sets the reply the next one returns.
  test::RecordingMessageBox boxes_;
  RecordingSplash splash_;
  // Declared last, so it is destroyed before the splash, the boxes and the data folder.
  std::unique_ptr<MainFrame> frame_;
};

TEST_F(ChildWindows, PlacementsOfNormalMinimisedAndMaximisedChildrenRoundTrip) {
  MainFrame& frame = Frame();
  frame.OnCommand(CMD_CALCULATIONS);
  QMdiSubWindow* child = Children(kTestValuesClass).front();
  // The texts are normal, minimised, maximised and normal again. The minimised and maximised texts
  // keep the normal rectangle the window returns to.
  const std::vector<std::string> texts = {
      "44,0,1,-1,-1,-1,-1,30,40,530,440,",
      "44,0,2,-1,-1,-1,-1,60,70,460,370,",
      "44,0,3,-1,-1,-1,-1,15,25,615,425,",
      "44,0,1,-1,-1,-1,-1,5,6,905,506,",
  };
  for (const std::string& text : texts) {
    ApplyWindowPlacement(child, text);
    QApplication::processEvents();
    EXPECT_EQ(FormatWindowPlacement(child), text);
  }
  // A child maximised by the user returns to the rectangle it had.
  child->showMaximized();
  QApplication::processEvents();
  EXPECT_EQ(FormatWindowPlacement(child), "44,0,3,-1,-1,-1,-1,5,6,905,506,");
  child->showNormal();
  QApplication::processEvents();
  EXPECT_EQ(child->geometry(), QRect(5, 6, 900, 500));

  // The main window: its rectangle, and maximised with the rectangle it returns to.
  WindowPlacement main;
  main.showCmd = kShowDefault;
  main.left = 20;
  main.top = 30;
  main.right = 1020;
  main.bottom = 730;
  // The main window is placed with kShowDefault and the rectangle 20,30 to 1020,730, and must read
  // back as an equal placement.
  ApplyMainWindowPlacement(&frame, main);
  QApplication::processEvents();
  EXPECT_EQ(ReadMainWindowPlacement(&frame), main);
}

TEST_F(ChildWindows, TheWindowsCommandsActOnTheProgramsWindowsOnly) {
  MainFrame& frame = Frame();
  frame.OnCommand(CMD_EVENT_VIEWER);
  frame.OnCommand(CMD_CALCULATIONS);
  // The announcements window carries a window class that is not in the layout, so the Windows
  // commands leave it alone.
  auto* announcements = new QWidget;
  SetWindowClass(announcements, kAnnouncementsClass);
  QMdiSubWindow* other = frame.MdiClient()->addSubWindow(announcements);
  other->show();
  frame.OnCommand(CMD_MINIMIZE_ALL);
  EXPECT_TRUE(Children(kEventViewerClass).front()->isMinimized());
  EXPECT_TRUE(Children(kTestValuesClass).front()->isMinimized());
  EXPECT_FALSE(other->isMinimized());
  // It is minimised by hand, so Restore All can be seen to skip it.
  other->showMinimized();
  frame.OnCommand(CMD_RESTORE_ALL);
  EXPECT_FALSE(Children(kEventViewerClass).front()->isMinimized());
  EXPECT_TRUE(other->isMinimized());
  frame.OnCommand(CMD_CLOSE_ALL);
  ASSERT_EQ(frame.MdiClient()->subWindowList().size(), 1);
  EXPECT_EQ(frame.MdiClient()->subWindowList().front(), other);
}

TEST_F(ChildWindows, TheLayoutIsSavedAndRestoredWithItsStepsAndItsPlaces) {
  MainFrame& frame = Frame();
  SaveSettingsOnExit(1);
  // Rows of windows that are not part of the program yet: kept by the save, skipped by the restore.
  ASSERT_EQ(ReplaceLongSettingRows(&SystemDb, LAYOUT_ROWS_LISTINGS, {"listing one", "listing two"}), 0);
  ASSERT_EQ(ReplaceSettingRows(&SystemDb, SETTING_LAYOUT_CHARTS, {"44,0,1,-1,-1,-1,-1,0,0,9,9,;Weekly"}), 0);
  ASSERT_EQ(ReplaceLongSettingRows(&SystemDb, LAYOUT_ROWS_TEST_VALUES, {"a", "b", "c"}), 0);

  frame.OnCommand(CMD_CALCULATIONS);
  // Two Calculations commands give two windows, saved as two rows in MDI list order.
  frame.OnCommand(CMD_CALCULATIONS);
  frame.OnCommand(CMD_EVENT_VIEWER);
  frame.OnCommand(CMD_PROCESSOR);
  std::vector<QMdiSubWindow*> values = Children(kTestValuesClass);
  ASSERT_EQ(values.size(), 2u);
  ApplyWindowPlacement(values[0], "44,0,1,-1,-1,-1,-1,10,20,410,320,");
  ApplyWindowPlacement(values[1], "44,0,2,-1,-1,-1,-1,300,30,800,430,");
  auto* second = qobject_cast<TestValuesWindow*>(values[1]->widget());
  second->formulaEdit->SetStoredText("C > MOV(C,10,S); C > 1");
  ApplyWindowPlacement(Children(kEventViewerClass).front(), "44,0,1,-1,-1,-1,-1,0,300,900,700,");
  ApplyWindowPlacement(Children(kProcessorClass).front(), "44,0,1,-1,-1,-1,-1,100,100,700,660,");
  QApplication::processEvents();
  SaveWindowLayout(frame);

  std::string text;
  GetSettingString(&SystemDb, SETTING_LAYOUT_EVENT_VIEWER, 0, &text);
  EXPECT_EQ(text, "44,0,1,-1,-1,-1,-1,0,300,900,700,");
  GetSettingString(&SystemDb, SETTING_LAYOUT_PROCESSOR, 0, &text);
  EXPECT_EQ(text, "44,0,1,-1,-1,-1,-1,100,100,700,660,");
  GetSettingString(&SystemDb, SETTING_LAYOUT_SCREENER, 0, &text);
  // The Screener was never opened, so its key is saved empty.
  EXPECT_EQ(text, "");
  const std::vector<std::string> rows = GetLongSettingRows(&SystemDb, LAYOUT_ROWS_TEST_VALUES);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(ParseTestValuesLayoutRow(rows[0]).placement, "44,0,1,-1,-1,-1,-1,10,20,410,320,");
  const TestValuesLayoutRow secondRow = ParseTestValuesLayoutRow(rows[1]);
  EXPECT_EQ(secondRow.placement, "44,0,2,-1,-1,-1,-1,300,30,800,430,");
  EXPECT_EQ(secondRow.formula, "C > MOV(C,10,S); C > 1");
  EXPECT_EQ(GetLongSettingRows(&SystemDb, LAYOUT_ROWS_LISTINGS), (std::vector<std::string>{"listing one", "listing two"}));
  EXPECT_EQ(GetSettingRows(&SystemDb, SETTING_LAYOUT_CHARTS).size(), 1u);
  EXPECT_FALSE(ReadProgramIniValue("Windows", "Main").empty());

  // The next start: the windows come back at their places, in the order of the steps.
  EXPECT_EQ(WriteProgramIniValue("Windows", "Main", "0,5,25,35,1025,735"), 0);
  frame.OnCommand(CMD_CLOSE_ALL);
  ASSERT_TRUE(frame.MdiClient()->subWindowList().isEmpty());
  splash_.steps.clear();
  // The steps follow LayoutSlots, then Packing Tables and the main window. The chart row gives a
  // step but no window, so four children come back.
  RestoreWindowLayout(frame, true);
  QApplication::processEvents();
  EXPECT_EQ(splash_.steps,
            (std::vector<std::string>{"Opening Processor . . .", "Opening Event Viewer . . .", "Opening Charts . . .",
                                      "Opening Calculations . . .", "Opening Results Listings . . .",
                                      "Packing Tables . . .", "Opening Main Window . . ."}));
  values = Children(kTestValuesClass);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(FormatWindowPlacement(values[0]), "44,0,1,-1,-1,-1,-1,10,20,410,320,");
  EXPECT_EQ(FormatWindowPlacement(values[1]), "44,0,2,-1,-1,-1,-1,300,30,800,430,");
  EXPECT_EQ(qobject_cast<TestValuesWindow*>(values[1]->widget())->formulaEdit->StoredText(), "C > MOV(C,10,S); C > 1");
  EXPECT_EQ(FormatWindowPlacement(Children(kEventViewerClass).front()), "44,0,1,-1,-1,-1,-1,0,300,900,700,");
  EXPECT_EQ(FormatWindowPlacement(Children(kProcessorClass).front()), "44,0,1,-1,-1,-1,-1,100,100,700,660,");
  EXPECT_EQ(frame.MdiClient()->subWindowList().size(), 4);
  EXPECT_EQ(frame.geometry(), QRect(25, 35, 1000, 700));
  EXPECT_EQ(GetLongSettingRows(&SystemDb, LAYOUT_ROWS_LISTINGS).size(), 2u);

  // With Save Settings on Exit off only the main window's key is written.
  SaveSettingsOnExit(0);
  frame.OnCommand(CMD_CLOSE_ALL);
  // The key is blanked before the save, so reading 0,5,25,35,1025,735 back shows it was rewritten
  // from the frame's current geometry. Even after Close All, the two Test Values rows and the
  // Processor row are still there, so the child rows were not rewritten.
  EXPECT_EQ(WriteProgramIniValue("Windows", "Main", ""), 0);
  SaveWindowLayout(frame);
  EXPECT_EQ(GetLongSettingRows(&SystemDb, LAYOUT_ROWS_TEST_VALUES).size(), 2u);
  GetSettingString(&SystemDb, SETTING_LAYOUT_PROCESSOR, 0, &text);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(ReadProgramIniValue("Windows", "Main"), "0,5,25,35,1025,735");
}

TEST_F(ChildWindows, AfterAnUnfinishedStartOnlyTheMainWindowIsPlaced) {
  MainFrame& frame = Frame();
  // A stored Event Viewer row is there, yet nothing opens because PreviousStartupUnfinished is
  // set.
  ASSERT_EQ(PutSettingString(&SystemDb, SETTING_LAYOUT_EVENT_VIEWER, 0, "44,0,1,-1,-1,-1,-1,0,0,500,300,"), 0);
  EXPECT_EQ(WriteProgramIniValue("Windows", "Main", "0,3,10,10,810,610"), 0);
  PreviousStartupUnfinished = 1;
  RestoreWindowLayout(frame, true);
  QApplication::processEvents();
  EXPECT_EQ(splash_.steps, std::vector<std::string>{"Opening Main Window . . ."});
  EXPECT_TRUE(frame.MdiClient()->subWindowList().isEmpty());
  // Show command 3 in the main key maximises the main window.
  EXPECT_TRUE(frame.isMaximized());
}

TEST_F(ChildWindows, ASwitchShowsTheNewQueueAndLeavesTheOldJobWhereItWas) {
  // With the processor paused, the queued 30-minute sleep job stays in the queue, so the old
  // database has a record to find later.
  ProcessorPaused = 1;
  SleepJobRequest sleep;
  sleep.minutes = 30;
  ASSERT_EQ(QueueProcessorSleepJob(nullptr, sleep), 0);
  ASSERT_EQ(StartController(), 0);
  MainFrame& frame = Frame();
  SaveSettingsOnExit(1);
  frame.OnCommand(CMD_PROCESSOR);
  auto* queue = Children(kProcessorClass).front()->findChild<QTreeWidget*>("queue");
  // The queue fills asynchronously once the controller runs, so the test waits for its one item.
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return queue->topLevelItemCount() == 1; }));
  ApplyWindowPlacement(Children(kProcessorClass).front(), "44,0,1,-1,-1,-1,-1,50,60,650,640,");
  // The layout the switch restores is the one last saved.
  SaveWindowLayout(frame);
  // This window is opened after the save, so the switch must close it.
  frame.OnCommand(CMD_CALCULATIONS);
  const std::string oldFolder = ResultsDb.folder;

  SwitchThroughTheDialog("Bonds");
  EXPECT_EQ(Database, "Bonds");
  EXPECT_EQ(ReadProgramIniKey("Database"), "Bonds");
  // The switch creates the new database's files in its folder, for example itr.dbf.
  EXPECT_TRUE(fs::exists(ResultsDb.folder + "itr.dbf"));
  // The Calculations opened since the save are closed; the saved Processor is back at its place
  // with the new database's empty queue.
  EXPECT_TRUE(Children(kTestValuesClass).empty());
  ASSERT_EQ(Children(kProcessorClass).size(), 1u);
  EXPECT_EQ(FormatWindowPlacement(Children(kProcessorClass).front()), "44,0,1,-1,-1,-1,-1,50,60,650,640,");
  queue = Children(kProcessorClass).front()->findChild<QTreeWidget*>("queue");
  QApplication::processEvents();
  EXPECT_EQ(queue->topLevelItemCount(), 0);
  EXPECT_TRUE(ListQueueRecords().empty());
  // No start-up-only step ran.
  for (const std::string& step : splash_.steps) EXPECT_NE(step, "Packing Tables . . .");

  // Back in the old database its job waits as it did.
  SwitchThroughTheDialog("Default");
  EXPECT_EQ(ResultsDb.folder, oldFolder);
  ASSERT_EQ(ListQueueRecords().size(), 1u);
  // A hold of 0 means the job is still waiting in the queue as it was.
  EXPECT_EQ(ListQueueRecords().front().job.hold, 0);
}

TEST_F(ChildWindows, TheDialogRefusesNamesAndEndsWithoutAChangeForTheCurrentOne) {
  MainFrame& frame = Frame();
  SaveSettingsOnExit(1);
  frame.OnCommand(CMD_CALCULATIONS);
  // Built directly instead of through the command, so the refusals can be checked while it stays
  // open.
  ResultsDatabaseDialog dialog(&frame);
  dialog.NameEdit()->setText("Bad?Name");
  dialog.OkButton()->click();
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes().back().text, "The character ? is not allowed in a Database Name.");
  EXPECT_EQ(boxes_.Boxes().back().title, "Invalid Character");
  // A name of spaces counts as empty after the blanks are ignored.
  dialog.NameEdit()->setText("   ");
  dialog.OkButton()->click();
  EXPECT_EQ(boxes_.Boxes().back().text, "A Database Name is required.");
  // The result stays 0 after the refusals.
  EXPECT_EQ(dialog.result(), 0);

  // The current name in another case: Cancel, and the windows stay as they are.
  test::WhenModalShown([](QWidget* shown) {
    auto* dialog = qobject_cast<ResultsDatabaseDialog*>(shown);
    // Case and trailing blanks are ignored when comparing with the current name. No box is shown
    // for it: the count stays at the two from the refusals above.
    dialog->NameEdit()->setText("DEFAULT  ");
    dialog->OkButton()->click();
  });
  frame.OnCommand(CMD_RESULTS_DATABASE);
  EXPECT_EQ(Database, "Default");
  EXPECT_EQ(Children(kTestValuesClass).size(), 1u);
  EXPECT_EQ(boxes_.Count(), 2u);
}

TEST_F(ChildWindows, TheDialogListsAndDeletesDatabasesThatAreNotInUse) {
  fs::create_directories(ResultsPath + "Archive");
  fs::create_directories(ResultsPath + "Zeta");
  // No main window exists in this test. The list is sorted: Archive, Default, Zeta. The name field
  // starts with the current database.
  ResultsDatabaseDialog dialog;
  QListWidget* list = dialog.List();
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(0)->text(), "Archive");
  EXPECT_EQ(list->item(2)->text(), "Zeta");
  EXPECT_EQ(dialog.NameEdit()->text(), "Default");

  dialog.DeleteButton()->click();
  EXPECT_EQ(boxes_.Boxes().back().text, "No items are currently selected.");
  // Row 1 is Default, the database in use. Selecting it leaves the name field as it was, and
  // Delete refuses it.
  list->setCurrentRow(1);
  EXPECT_EQ(dialog.NameEdit()->text(), "Default");
  dialog.DeleteButton()->click();
  EXPECT_EQ(boxes_.Boxes().back().title, "No Items");
  EXPECT_TRUE(fs::exists(ResultsPath + "Default"));

  // The last item deleted: the new last one is selected.
  list->setCurrentRow(2);
  // With No, Zeta stays; with Yes, its folder is removed. The new last row, 1, is then selected.
  boxes_.Answer(IDNO);
  dialog.DeleteButton()->click();
  EXPECT_EQ(boxes_.Boxes().back().text, "Are you sure you want to delete the Results Database: Zeta?");
  EXPECT_TRUE(fs::exists(ResultsPath + "Zeta"));
  boxes_.Answer(IDYES);
  dialog.DeleteButton()->click();
  EXPECT_FALSE(fs::exists(ResultsPath + "Zeta"));
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->currentRow(), 1);
  EXPECT_EQ(dialog.NameEdit()->text(), "Default");
}

TEST_F(ChildWindows, RefreshesReachTheWindowsOfTheirClassOnly) {
  MainFrame& frame = Frame();
  // The broadcast reaches windows that implement ChildRefreshTarget and carry the matching class;
  // each call returns how many it reached.
  struct Window : QWidget, ChildRefreshTarget {
    void OnChildRefresh(ChildRefresh refresh, intptr_t param) override { got.emplace_back(refresh, param); }
    std::vector<std::pair<ChildRefresh, intptr_t>> got;
  };
  auto add = [&](const char* kind) {
    auto* window = new Window;
    SetWindowClass(window, kind);
    frame.MdiClient()->addSubWindow(window)->show();
    return window;
  };
  Window* listing1 = add(kListingClass);
  Window* listing2 = add(kListingClass);
  Window* analysis = add(kAnalysisClass);
  Window* chart = add(kChartsClass);
  // The Calculations window has a class that none of these refreshes targets, so it is counted in
  // none of them.
  frame.OnCommand(CMD_CALCULATIONS);  // a window of no refresh

  EXPECT_EQ(BroadcastChildRefresh(frame.MdiClient(), ChildRefresh::ListingRefreshResult, 4711), 2);
  // Without a parameter, the target receives 0.
  EXPECT_EQ(BroadcastChildRefresh(frame.MdiClient(), ChildRefresh::AnalysisReloadViews), 1);
  EXPECT_EQ(BroadcastChildRefresh(frame.MdiClient(), ChildRefresh::ChartSectors), 1);
  using Got = std::vector<std::pair<ChildRefresh, intptr_t>>;
  EXPECT_EQ(listing1->got, (Got{{ChildRefresh::ListingRefreshResult, 4711}}));
  EXPECT_EQ(listing2->got, listing1->got);
  EXPECT_EQ(analysis->got, (Got{{ChildRefresh::AnalysisReloadViews, 0}}));
  EXPECT_EQ(chart->got, (Got{{ChildRefresh::ChartSectors, 0}}));
}

}  // namespace
}  // namespace mv
