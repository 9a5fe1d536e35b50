#include <gtest/gtest.h>

#include <QAction>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTreeWidget>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "analysis/DetailedAnalysisRun.h"
#include "core/EventLog.h"
#include "core/WindowHelpers.h"
#include "core/EventSink.h"
#include "core/EventViewerLayout.h"
#include "core/ui/DialogHelpers.h"
#include "core/ui/EventViewer.h"
#include "core/ui/GuiMessageBox.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "jobs/JobQueue.h"
#include "jobs/ui/ProcessorWindow.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/ui/MainFrame.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

TEST(MainFrame, ACommandPostedFromAnyThreadOpensTheEventViewerOnce) {
  test::TestDataFolder data;  // the event viewer opens the event log of the data folder
  MainFrame frame("Morvelandium");
  frame.resize(900, 700);
  frame.show();
  EXPECT_EQ(MainWindow(), &frame);
  std::thread([] { PostMainCommand(CMD_EVENT_VIEWER); }).join();
  PostMainCommand(CMD_EVENT_VIEWER);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return FindMdiChild(frame.MdiClient(), kEventViewerClass); }));
  test::ProcessEventsUntil([] { return false; }, 50);
  EXPECT_EQ(frame.MdiClient()->subWindowList().size(), 1);
}

TEST(MainFrame, TheMenuOpensOneProcessorWindow) {
  MainFrame frame("Morvelandium");
  frame.resize(900, 700);
  frame.show();
  QAction* processor = nullptr;
  for (QAction* action : frame.findChildren<QAction*>()) {
    if (action->text() == "&Processor") processor = action;
  }
  ASSERT_NE(processor, nullptr);
  processor->trigger();
  processor->trigger();
  ASSERT_EQ(frame.MdiClient()->subWindowList().size(), 1);
  QMdiSubWindow* sub = frame.MdiClient()->subWindowList()[0];
  EXPECT_EQ(sub->widget()->objectName(), "Morvelandium_Controller");
  EXPECT_EQ(sub->windowTitle(), "Processor");
}

// A Detailed Analysis on a job thread closes the analysis windows of its combination before it
// replaces their folder: a short analysis of a plain combination leaves the Long window open.
TEST(MainFrame, ADetailedAnalysisClosesItsCombinationsWindowsFromItsJobThread) {
  test::TestDataFolder data;
  MainFrame frame("Morvelandium");
  for (const char* title : {"Detailed Analysis Listing: 7 Long", "Detailed Analysis Listing: 7 Short",
                            "Detailed Analysis Listing: 7 Multi-System", "Detailed Analysis Listing: 8 Short"}) {
    auto* widget = new QWidget;
    SetWindowClass(widget, kDetailAnalysisWindowClass);
    QMdiSubWindow* sub = frame.MdiClient()->addSubWindow(widget);
    sub->setWindowTitle(title);
    sub->show();
  }
  const DetailedAnalysisNotices notices = GetDetailedAnalysisNotices();
  ASSERT_TRUE(notices.closeWindows);
  std::thread job([&] { notices.closeWindows(7, 0, 1); });
  job.join();
  auto titles = [&] {
    std::vector<std::string> out;
    for (QMdiSubWindow* sub : frame.MdiClient()->subWindowList()) out.push_back(sub->windowTitle().toStdString());
    return out;
  };
  const std::vector<std::string> left = {"Detailed Analysis Listing: 7 Long", "Detailed Analysis Listing: 8 Short"};
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return titles() == left; }));
}

TEST(MainFrame, PostedCommandsWithoutAMainWindowAreDropped) {
  {
    MainFrame frame("Morvelandium");
  }
  EXPECT_EQ(MainWindow(), nullptr);
  PostMainCommand(CMD_EVENT_VIEWER);
  test::ProcessEventsUntil([] { return false; }, 50);  // nothing to crash on
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

// The program's event log in a test data folder, with a main window that lists its events.
class EventLogWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousBox_ = SetMessageBoxHandler({});
    InstallGuiMessageBoxHandler();
    ResetEventViewerTimerForTesting();
    path_ = data_.Path() + "logs/Events.txt";
    std::filesystem::create_directories(data_.Path() + "logs");
    frame_ = std::make_unique<MainFrame>("Morvelandium");
    frame_->resize(900, 700);
    frame_->show();
  }
  void TearDown() override {
    frame_.reset();
    CloseEventLog();
    SetMessageBoxHandler(previousBox_);
  }
  EventViewer* Viewer() const { return FindEventViewer(frame_->MdiClient()); }
  std::vector<std::string> ListedTexts() const {
    std::vector<std::string> texts;
    for (const EventLogLine& line : Viewer()->Lines()) texts.push_back(line.text);
    return texts;
  }

  test::TestDataFolder data_;
  test::FakeClock clock_;
  std::string path_;
  std::unique_ptr<MainFrame> frame_;
  MessageBoxHandler previousBox_;
};

TEST_F(EventLogWindowTest, LoadsTheLogAndAddsEventsFromAnyThread) {
  std::ofstream(path_) << "20240315 14:02:07 2 Disk full\n20240315 14:03:00 1 Job done\n";
  OpenEventLog(path_);
  frame_->OnCommand(CMD_EVENT_VIEWER);
  ASSERT_NE(Viewer(), nullptr);
  ASSERT_EQ(Viewer()->Lines().size(), 2u);
  EXPECT_EQ(Viewer()->Lines()[0].date, "03/15/24");
  EXPECT_EQ(Viewer()->Lines()[0].flags, 2);
  EXPECT_EQ(Viewer()->List()->currentIndex().row(), 1);  // the last line is selected

  std::thread([] { LogEvent(EVENT_INFO, "from a worker"); }).join();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return Viewer()->Lines().size() == 3; }));
  EXPECT_EQ(Viewer()->Lines()[2].text, "from a worker");
  LogEvent(EVENT_DROP | EVENT_ERROR, "dropped");
  test::ProcessEventsUntil([] { return false; }, 50);
  EXPECT_EQ(Viewer()->Lines().size(), 3u);
}

TEST_F(EventLogWindowTest, AnErrorOpensTheViewer) {
  OpenEventLog(path_);
  std::thread([] { LogEvent(EVENT_ERROR, "Price file damaged."); }).join();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return Viewer() != nullptr; }));
  // The viewer loaded the file, which already held the error; the line that was posted before
  // the viewer existed is not added twice.
  test::ProcessEventsUntil([] { return false; }, 50);
  EXPECT_EQ(ListedTexts(), std::vector<std::string>{"Price file damaged."});
}

TEST_F(EventLogWindowTest, EventsLoggedWhileTheViewerOpensAreListedOnce) {
  OpenEventLog(path_);
  constexpr int kEvents = 400;
  std::atomic<int> logged{0};
  std::thread worker([&] {
    for (int i = 0; i < kEvents; ++i) {
      LogEvent(EVENT_INFO, "event " + std::to_string(i));
      ++logged;
    }
  });
  // Open the viewer while the worker is logging: lines it writes before the file is read are
  // already queued to the window, and lines after it are not in what was read.
  while (logged.load() < 50) std::this_thread::yield();
  frame_->OnCommand(CMD_EVENT_VIEWER);
  worker.join();
  ASSERT_NE(Viewer(), nullptr);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return Viewer()->Lines().size() >= size_t{kEvents}; }));
  test::ProcessEventsUntil([] { return false; }, 100);  // anything still queued arrives

  std::map<std::string, int> seen;
  for (const std::string& text : ListedTexts()) ++seen[text];
  EXPECT_EQ(seen.size(), size_t{kEvents});
  for (const auto& [text, count] : seen) EXPECT_EQ(count, 1) << text;
}

TEST_F(EventLogWindowTest, AfterAClearWhileAWorkerLogsTheListHoldsWhatTheFileHolds) {
  OpenEventLog(path_);
  frame_->OnCommand(CMD_EVENT_VIEWER);
  std::atomic<int> logged{0};
  std::thread worker([&] {
    for (int i = 0; i < 400; ++i) {
      LogEvent(EVENT_INFO, "event " + std::to_string(i));
      ++logged;
    }
  });
  while (logged.load() < 100) std::this_thread::yield();
  test::AnswerNextMessageBox(QMessageBox::Yes);
  Viewer()->ClearLog();
  worker.join();
  std::vector<std::string> inFile;
  for (const EventLogLine& line : LoadEventLog(path_)) inFile.push_back(line.text);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return ListedTexts().size() >= inFile.size(); }));
  test::ProcessEventsUntil([] { return false; }, 100);  // anything still queued arrives
  // Events written before the file was deleted went with it, also those still on their way.
  EXPECT_EQ(ListedTexts(), inFile);
}

TEST_F(EventLogWindowTest, ClearLeavesOnlyTheClearingEventAlsoAfterReopening) {
  std::ofstream(path_) << "20240315 14:02:07 1 old event\n";
  OpenEventLog(path_);
  frame_->OnCommand(CMD_EVENT_VIEWER);
  test::AnswerNextMessageBox(QMessageBox::Yes);
  Viewer()->ClearLog();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return !Viewer()->Lines().empty(); }));
  EXPECT_EQ(ListedTexts(), std::vector<std::string>{"Event Log cleared."});

  frame_->MdiClient()->closeAllSubWindows();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return Viewer() == nullptr; }));
  frame_->OnCommand(CMD_EVENT_VIEWER);
  EXPECT_EQ(ListedTexts(), std::vector<std::string>{"Event Log cleared."});
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

// The program's own start-up on a fresh data folder, then the menu's Rebuild Sector Indexes:
// with the Processor paused the queued job waits in the Processor window's queue.
TEST(MainFrame, RebuildSectorIndexesQueuesItsJobInTheProcessorAfterAStart) {
  test::TestDataFolder folder;
  test::RecordingMessageBox boxes;
  InstallProgramServices();
  ASSERT_EQ(OpenProgramDatabases(), 0);
  EXPECT_EQ(WriteProgramIniKey("PauseProcessor", "Y"), 0);
  ASSERT_EQ(StartProgramThreads(nullptr), 0);
  FinishStartup();
  {
    MainFrame frame("Morvelandium");
    frame.resize(900, 700);
    frame.show();
    boxes.Answer(IDNO);
    frame.OnCommand(CMD_REBUILD_SECTOR_INDEXES);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "Confirm Rebuild");
    EXPECT_TRUE(frame.MdiClient()->subWindowList().empty());

    boxes.Answer(IDYES);
    frame.OnCommand(CMD_REBUILD_SECTOR_INDEXES);
    ASSERT_EQ(frame.MdiClient()->subWindowList().size(), 1);
    auto* processor = qobject_cast<ProcessorWindow*>(frame.MdiClient()->subWindowList()[0]->widget());
    ASSERT_NE(processor, nullptr);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return processor->QueueList()->topLevelItemCount() == 1; }));
    EXPECT_EQ(ListQueueRecords().size(), 1u);
    ShutDownProgram();
  }
  ProgramClosing = 0;
  JobStopRequested = 0;
  ProcessorPaused = 0;
}

}  // namespace
}  // namespace mv
