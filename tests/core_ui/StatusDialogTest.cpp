// The status box driven by a task on a real worker thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/ui/StatusDialog.h"
#include "support/QtModalDriver.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

using test::ProcessEventsUntil;

// Each test starts with the handler from InstallStatusDialog and ends with the earlier handler and
// a wait of 10000 put back, so a test that changes either one leaves the next test as it found it.
class StatusDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetStatusDialogHandler returns the handler it replaces. That handler is kept in previous_
    // for TearDown before the one under test is installed.
    previous_ = SetStatusDialogHandler({});
    InstallStatusDialog();
  }
  void TearDown() override {
    SetStatusDialogHandler(previous_);
    // The last test shortens the wait to 100, and this puts the longer wait back for every test
    // that follows.
    SetStatusDialogWaitForTesting(10000);
  }
  // Returns the first visible StatusDialog among the top-level widgets, or null. A box that still
  // exists but is hidden counts as not shown.
  static StatusDialog* Shown() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<StatusDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
  }
  StatusDialogHandler previous_;
  // Records message boxes instead of showing them. The cancel test sets its answers through it,
  // and the other tests expect it to stay empty.
  test::RecordingMessageBox boxes_;
};

TEST_F(StatusDialogTest, AWorkerShowsUpdatesAndClosesTheBox) {
  StatusRequest request;
  request.title = "Pack Tables Status";
  std::atomic<int> stage{0};
  int shown = -1;
  // ShowStatusDialog is called off the GUI thread. The main thread must keep processing events
  // through ProcessEventsUntil, or the box is never made and the lines never arrive.
  std::thread worker([&] {
    shown = ShowStatusDialog(request);
    SetStatusLine(request, 0, "Packing Table 1 of 45...");
    SetStatusLine(request, 2, "Please Wait.");
    stage = 1;
    while (stage != 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    CloseStatusDialog(request);
    stage = 3;
  });
  ASSERT_TRUE(ProcessEventsUntil([&] { return stage == 1; }));
  ASSERT_EQ(shown, 0);
  StatusDialog* dialog = Shown();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Pack Tables Status");
  // Line text reaches the box through the event loop, so the test polls for it instead of checking
  // once.
  ASSERT_TRUE(ProcessEventsUntil([&] { return dialog->LineLabel(2)->text() == "Please Wait."; }));
  EXPECT_EQ(dialog->LineLabel(0)->text().toStdString(), "Packing Table 1 of 45...");
  EXPECT_EQ(dialog->LineLabel(0)->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
  const int before = dialog->Bar()->value();
  // The worker never touches the bar, so any change from its first value comes from the box while
  // it is open.
  ASSERT_TRUE(ProcessEventsUntil([&] { return dialog->Bar()->value() != before; }));
  stage = 2;
  ASSERT_TRUE(ProcessEventsUntil([&] { return stage == 3; }));
  worker.join();
  EXPECT_EQ(Shown(), nullptr);
  EXPECT_EQ(request.cancelled.load(), 0);
  EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(StatusDialogTest, CancelAsksFirstAndAnsweredNoLeavesTheTaskRunning) {
  StatusRequest request;
  request.title = "Clear Results Status";
  std::atomic<int> rows{0};
  std::atomic<bool> shown{false};
  std::thread worker([&] {
    EXPECT_EQ(ShowStatusDialog(request), 0);
    shown = true;
    // The loop ends only when a confirmed Cancel sets request.cancelled. The rows counter lets the
    // test see that the task is still running.
    while (request.cancelled.load() == 0) {
      ++rows;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CloseStatusDialog(request);  // returns at once after a confirmed Cancel
  });
  ASSERT_TRUE(ProcessEventsUntil([&] { return shown.load(); }));
  StatusDialog* dialog = Shown();
  ASSERT_NE(dialog, nullptr);
  auto* cancel = dialog->findChild<QPushButton*>("cancelButton");
  ASSERT_NE(cancel, nullptr);

  // The recorder answers IDNO to the next question. The click asks at once, so the count is
  // already 1 on the next line.
  boxes_.Answer(IDNO);
  cancel->click();
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Confirm Cancel");
  EXPECT_EQ(boxes_.Boxes()[0].text, "Are you sure you want to Cancel?");
  EXPECT_EQ(boxes_.Boxes()[0].flags, MB_YESNO | MB_ICONQUESTION);
  const int seen = rows.load();
  // Five more rows after a No show that the task went on.
  ASSERT_TRUE(ProcessEventsUntil([&] { return rows.load() > seen + 5; }));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(request.cancelled.load(), 0);

  // With IDYES the click sets cancelled to 1 before it returns. That ends the worker's loop, so
  // join does not wait for ever.
  boxes_.Answer(IDYES);
  cancel->click();
  EXPECT_EQ(request.cancelled.load(), 1);
  worker.join();
  EXPECT_EQ(Shown(), nullptr);
}

TEST_F(StatusDialogTest, ABoxIsPlacedFromItsOwnerOrCentredWithoutOne) {
  QWidget owner;
  owner.setGeometry(200, 120, 600, 400);
  owner.show();
  StatusRequest placed;
  placed.owner = &owner;
  placed.xOffset = 100;
  placed.yOffset = 150;
  ASSERT_EQ(ShowStatusDialog(placed), 0);
  StatusDialog* dialog = Shown();
  ASSERT_NE(dialog, nullptr);
  // With an owner, the box's top-left is the owner's frame top-left moved by the offsets: a frame
  // at (x, y) puts the box at (x + 100, y + 150).
  EXPECT_EQ(dialog->pos(), owner.frameGeometry().topLeft() + QPoint(100, 150));
  CloseStatusDialog(placed);

  StatusRequest centred;
  centred.xOffset = 100;
  centred.yOffset = 150;
  ASSERT_EQ(ShowStatusDialog(centred), 0);
  dialog = Shown();
  ASSERT_NE(dialog, nullptr);
  // Without an owner the offsets are not used and the box is centred on the primary screen's
  // available area. Four pixels of Manhattan distance allow for rounding.
  const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_LE((dialog->frameGeometry().center() - centre).manhattanLength(), 4);
  CloseStatusDialog(centred);
}

TEST_F(StatusDialogTest, ABoxThatCannotBeMadeIsAnErrorAndTheTaskGoesOn) {
  // No handler at all (a program without windows).
  SetStatusDialogHandler({});
  StatusRequest request;
  // With no handler, Show returns 1. The line is still stored on the request, and Close returns 0.
  EXPECT_EQ(ShowStatusDialog(request), 1);
  SetStatusLine(request, 0, "still told");
  EXPECT_EQ(request.Line(0), "still told");
  EXPECT_EQ(CloseStatusDialog(request), 0);

  // A GUI thread that does not answer: the worker stops waiting and the box never appears.
  InstallStatusDialog();
  // Shortens the time the worker waits for the GUI thread to answer.
  SetStatusDialogWaitForTesting(100);
  StatusRequest busy;
  int result = -1;
  std::thread worker([&] {
    result = ShowStatusDialog(busy);
    CloseStatusDialog(busy);
  });
  // The main thread is blocked in join and processes no events, so Show gives up after the short
  // wait and returns 1.
  worker.join();  // the GUI thread is busy here and answers nothing
  EXPECT_EQ(result, 1);
  // Two rounds of event processing deliver any request that arrives late, which shows it still
  // makes no box.
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(Shown(), nullptr);
}

}  // namespace
}  // namespace mv
