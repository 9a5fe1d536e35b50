// The Processor window offscreen: rows follow the queue in key order, the queue buttons act on
// the selected row, progress reaches the window through the coalescing observer, and Pause
// changes the button and the Processor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <thread>

#include "db/Settings.h"
#include "jobs/JobsFixture.h"
#include "jobs/ProcessorHooks.h"
#include "jobs/ProcessorLayout.h"
#include "jobs/ui/ProcessorWindow.h"
#include "support/WidgetGeometry.h"

namespace mv::test {
namespace {

class ProcessorWindowTest : public JobsTest {
 protected:
  static std::vector<std::string> Column(QTreeWidget* list, int column) {
    std::vector<std::string> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out.push_back(list->topLevelItem(i)->text(column).toStdString());
    return out;
  }
  void Click(ProcessorWindow& w, const char* name) {
    auto* b = w.findChild<QPushButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    b->click();
    QApplication::processEvents();
  }
  RecordingMessageBox boxes_;
};

TEST_F(ProcessorWindowTest, RowsCommandsProgressAndPause) {
  QueueSleepJob(40);  // queued before the window opens: listed when it opens
  QMdiArea mdi;
  ASSERT_EQ(ShowProcessorWindow(&mdi), 0);
  ASSERT_EQ(ShowProcessorWindow(&mdi), 0);  // one instance
  ASSERT_EQ(mdi.subWindowList().size(), 1);
  auto* w = qobject_cast<ProcessorWindow*>(mdi.subWindowList()[0]->widget());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), "Processor");
  QueueSleepJob(60);
  QueueSleepJob(2);
  QApplication::processEvents();
  QTreeWidget* list = w->QueueList();
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"2", "40", "60"}));
  EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"Ready", "Ready", "Ready"}));
  EXPECT_EQ(Column(list, 2)[0], "Processor Sleep");

  // Without a selection the queue buttons only say so.
  Click(*w, "queueUp");
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "No items are currently selected.");

  // Up twice on the priority-2 row: 1, then nothing.
  list->setCurrentItem(list->topLevelItem(0));
  Click(*w, "queueUp");
  Click(*w, "queueUp");
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"1", "40", "60"}));
  // Hold the last row, then Down moves it past no one and Release gives it back its key.
  list->setCurrentItem(list->topLevelItem(2));
  Click(*w, "queueHold");
  EXPECT_EQ(Column(list, 1)[2], "Hold");
  EXPECT_EQ(ListJobQueueKeys().size(), 2u);
  Click(*w, "queueDown");
  Click(*w, "queueRelease");
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"1", "40", "61"}));
  EXPECT_EQ(Column(list, 1)[2], "Ready");
  EXPECT_EQ(ListJobQueueKeys().size(), 3u);
  // Delete the middle row: the row at its place is selected next.
  list->setCurrentItem(list->topLevelItem(1));
  boxes_.Answer(IDYES);
  Click(*w, "queueDelete");
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"1", "61"}));
  EXPECT_EQ(list->currentItem(), list->topLevelItem(1));
  EXPECT_EQ(Records().size(), 2u);

  // Progress from another thread arrives through the observer.
  std::thread([] {
    ReportProcessorProgress(PROGRESS_STATUS_AREA, "Processing Sleep", 0);
    ReportProcessorProgress(PROGRESS_RANGE, nullptr, 200);
    ReportProcessorProgress(PROGRESS_POSITION, nullptr, 50);
  }).join();
  QApplication::processEvents();
  EXPECT_EQ(w->findChild<QLabel*>("statusText")->text(), "Processing Sleep");
  EXPECT_EQ(w->findChild<QLabel*>("percent")->text(), "25%");
  EXPECT_EQ(w->findChild<QProgressBar*>()->value(), 50);

  // Pause while idle: the button reads "Resume", the Processor is paused, the icon stays idle.
  Click(*w, "pause");
  EXPECT_EQ(ProcessorPaused.load(), 1);
  EXPECT_EQ(w->findChild<QPushButton*>("pause")->text(), "Resume");
  EXPECT_EQ(w->IconFrame(), 0);
  Click(*w, "pause");
  EXPECT_EQ(ProcessorPaused.load(), 0);

  // The restored width is kept for the next opening.
  mdi.resize(1000, 700);
  mdi.show();
  mdi.subWindowList()[0]->resize(640, 500);
  QApplication::processEvents();
  EXPECT_EQ(GetSettingInt(&SystemDb, 374, 0), 640);

  // Closing the window takes its hooks away.
  mdi.subWindowList()[0]->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(GetProcessorWindowHooks(), nullptr);
  ASSERT_EQ(ShowProcessorWindow(&mdi), 0);
  EXPECT_EQ(mdi.subWindowList()[0]->width(), 640);
}

TEST_F(ProcessorWindowTest, ScreenHeightAndWidthShapeTheLayout) {
  QMdiArea mdi;
  mdi.resize(1000, 700);
  mdi.show();
  ASSERT_EQ(ShowProcessorWindow(&mdi), 0);
  QMdiSubWindow* sub = mdi.subWindowList()[0];
  auto* w = qobject_cast<ProcessorWindow*>(sub->widget());
  ASSERT_NE(w, nullptr);
  const ProcessorLayout expected = ChooseProcessorLayout(w->screen()->geometry().height(), w->width(),
                                                         w->logicalDpiX(), w->logicalDpiY());
  EXPECT_EQ(w->findChild<QPlainTextEdit*>("entry")->height(), expected.formulaHeight);
  EXPECT_EQ(w->findChild<QPlainTextEdit*>("exit")->height(), expected.formulaHeight);

  // A narrow window leaves out Results first, then Help; widening brings them back.
  auto* results = w->findChild<QPushButton*>("results");
  auto* help = w->findChild<QPushButton*>("help");
  for (int width : {200, 380, 700}) {
    sub->resize(width, sub->height());
    QApplication::processEvents();
    const ProcessorLayout at = ChooseProcessorLayout(w->screen()->geometry().height(), w->width(),
                                                     w->logicalDpiX(), w->logicalDpiY());
    EXPECT_EQ(results->isVisibleTo(w), at.showResults) << width;
    EXPECT_EQ(help->isVisibleTo(w), at.showHelp) << width;
  }
  EXPECT_TRUE(results->isVisibleTo(w));
  EXPECT_TRUE(help->isVisibleTo(w));
  sub->resize(200, sub->height());
  QApplication::processEvents();
  EXPECT_FALSE(results->isVisibleTo(w));
  EXPECT_FALSE(help->isVisibleTo(w));

  // The log list takes entries but stays hidden.
  w->AddLogEntry(20261214, "a short text that is cut", "the entry's text");
  auto* log = w->findChild<QTreeWidget*>("log");
  ASSERT_NE(log, nullptr);
  ASSERT_EQ(log->topLevelItemCount(), 1);
  EXPECT_EQ(log->topLevelItem(0)->text(1).toStdString(), "a short text th");
  EXPECT_FALSE(log->isVisibleTo(w));
}

TEST_F(ProcessorWindowTest, ResultsStaysDisabledWhileNoResultsListingCanBeOpened) {
  QMdiArea mdi;
  ASSERT_EQ(ShowProcessorWindow(&mdi), 0);
  auto* w = qobject_cast<ProcessorWindow*>(mdi.subWindowList()[0]->widget());
  ASSERT_NE(w, nullptr);
  auto* results = w->findChild<QPushButton*>("results");
  // A strategy run starts: without a Results Listing the button stays disabled.
  GetProcessorWindowHooks()->ResultsButtonEnabled(true);
  QApplication::processEvents();
  EXPECT_FALSE(results->isEnabled());
  // With one, it follows the run and opens the listing.
  int opened = 0;
  SetRunResultsOpener([&] { ++opened; });
  GetProcessorWindowHooks()->ResultsButtonEnabled(true);
  QApplication::processEvents();
  ASSERT_TRUE(results->isEnabled());
  results->click();
  EXPECT_EQ(opened, 1);
  GetProcessorWindowHooks()->ResultsButtonEnabled(false);
  QApplication::processEvents();
  EXPECT_FALSE(results->isEnabled());
  SetRunResultsOpener(nullptr);
}

// The buttons, the status texts and the formula views stay inside the window at the size it
// opens with and at the smallest size it can be given, with a long status line and a long
// sector name as a run reports them.
TEST_F(ProcessorWindowTest, TheButtonsAndTheStatusLineFitAtEverySizeTheWindowAllows) {
  QMdiArea mdi;
  mdi.resize(1200, 900);
  mdi.show();
  ASSERT_EQ(ShowProcessorWindow(&mdi), 0);
  QMdiSubWindow* sub = mdi.subWindowList()[0];
  auto* w = qobject_cast<ProcessorWindow*>(sub->widget());
  ASSERT_NE(w, nullptr);
  JobRunning = 1;  // the texts stay while a job runs
  w->findChild<QLabel*>("statusLine")
      ->setText("Evaluating symbol 1,234 of 5,678 for the combination of the strategy Long Name With Many Words");
  w->findChild<QLabel*>("sector")->setText("All Securities / All Sectors And Some Other Very Long Sector Name");
  w->findChild<QLabel*>("statusText")->setText("Processing Strategy: A Rather Long Strategy Name For A Run");
  QApplication::processEvents();
  EXPECT_EQ(test::ControlsOutside(w), std::vector<std::string>{}) << "as opened";

  const QSize smallest = sub->minimumSizeHint().expandedTo(sub->minimumSize());
  for (const QSize size : {QSize(1, 1), smallest, QSize(smallest.width(), 900), QSize(1100, smallest.height())}) {
    sub->resize(size);
    QApplication::processEvents();
    EXPECT_EQ(test::ControlsOutside(w), std::vector<std::string>{}) << size.width() << "x" << size.height();
    // Pause, Hold and Terminate are always there.
    for (const char* name : {"pause", "hold", "terminate"}) EXPECT_TRUE(w->findChild<QPushButton*>(name)->isVisibleTo(w));
  }
  JobRunning = 0;
}

}  // namespace
}  // namespace mv::test
