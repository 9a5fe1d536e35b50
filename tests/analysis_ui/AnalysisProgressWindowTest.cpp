// The Detailed Analysis progress window offscreen: its panel and minimum size, the height of its
// History lines, the status and history texts a job thread sends, and the window's going while
// a job thread still sends (the texts then go nowhere).
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProgressBar>
#include <atomic>
#include <memory>
#include <thread>

#include "analysis/DetailedAnalysisRun.h"
#include "analysis/ui/AnalysisProgressWindow.h"
#include "core/AppState.h"
#include "core/ui/DialogHelpers.h"
#include "support/QtModalDriver.h"

namespace mv::test {
namespace {

class AnalysisProgressWindowTest : public ::testing::Test {
 protected:
  // Each test begins with no notice registered, so StatusNotice reads empty until a window opens.
  // The area is shown so that its sub-windows get real geometry.
  void SetUp() override {
    SetDetailedAnalysisNotices({});
    area_ = std::make_unique<QMdiArea>();
    area_->resize(1000, 800);
    area_->show();
  }
  // The area goes first and takes its sub-windows with it. The notices are then cleared again,
  // whatever those windows left registered.
  void TearDown() override {
    area_.reset();
    SetDetailedAnalysisNotices({});
  }
  // qobject_cast yields null when the sub-window's widget is not an AnalysisProgressWindow, which
  // is why the first test asserts a non-null panel before using it.
  static AnalysisProgressWindow* Panel(QMdiSubWindow* sub) { return qobject_cast<AnalysisProgressWindow*>(sub->widget()); }
  // Returns the progressStatus callback registered at this moment; an empty function means no
  // window is listening.
  static std::function<void(const std::string&)> StatusNotice() { return GetDetailedAnalysisNotices().progressStatus; }

  std::unique_ptr<QMdiArea> area_;
};

TEST_F(AnalysisProgressWindowTest, OpensWithItsPanelAndCannotBeSizedBelowItsMinimum) {
  QMdiSubWindow* sub = OpenAnalysisProgressWindow(area_.get());
  ASSERT_NE(Panel(sub), nullptr);
  EXPECT_EQ(WindowClassOf(sub), kAnalysisProgressClass);
  // A fresh window opens at exactly the minimum it later enforces.
  EXPECT_EQ(sub->size(), QSize(473, 447));

  QStringList texts;
  for (QLabel* label : sub->findChildren<QLabel*>()) texts << label->text();
  for (const char* text : {"Progress:", "0%", "Status:", "Symbol Count:", "Sector:", "History"})
    EXPECT_TRUE(texts.contains(text)) << text;
  EXPECT_EQ(sub->findChild<QProgressBar*>()->value(), 0);
  EXPECT_NE(sub->findChild<QGroupBox*>(), nullptr);
  EXPECT_EQ(Panel(sub)->History()->count(), 0);
  EXPECT_EQ(Panel(sub)->StatusText(), "");

  // Each request falls short of the minimum: 100x100 on both sides, 472x900 by one pixel of width,
  // 900x446 by one pixel of height. The window must raise each short side.
  for (const QSize asked : {QSize(100, 100), QSize(472, 900), QSize(900, 446)}) {
    sub->resize(asked);
    EXPECT_GE(sub->width(), 473) << asked.width() << "x" << asked.height();
    EXPECT_GE(sub->height(), 447) << asked.width() << "x" << asked.height();
  }
  // A size above the minimum is kept as asked, so the limit only raises and never shrinks.
  sub->resize(600, 500);
  EXPECT_EQ(sub->size(), QSize(600, 500));

  // A second opening brings the same window forward.
  EXPECT_EQ(OpenAnalysisProgressWindow(area_.get()), sub);
  EXPECT_EQ(area_->subWindowList().size(), 1);
}

TEST_F(AnalysisProgressWindowTest, HistoryLinesAreFifteenPixelsAtNinetySixDotsPerInchScaled) {
  const struct {
    int dpi;
    int height;
  } cases[] = {{96, 15}, {120, 19}, {144, 23}, {192, 30}};
  for (const auto& c : cases) EXPECT_EQ(AnalysisHistoryLineHeight(c.dpi), c.height) << c.dpi;

  // The list draws its lines at the height for the recorded screen.
  const int saved = ScreenDpiY.load();
  for (const int dpi : {96, 144}) {
    ScreenDpiY = dpi;
    QMdiSubWindow* sub = OpenAnalysisProgressWindow(area_.get());
    QListWidget* history = Panel(sub)->History();
    history->addItem("Parameter Shift 1 Up - Getting Trades");
    history->addItem("Parameter Shift 1 Down - Getting Trades");
    // Lays the items out now, so visualItemRect gives real rectangles without running the event
    // loop.
    history->doItemsLayout();
    EXPECT_EQ(history->visualItemRect(history->item(0)).height(), AnalysisHistoryLineHeight(dpi)) << dpi;
    // The second line starts where the first ends, so no spacing sits between lines.
    EXPECT_EQ(history->visualItemRect(history->item(1)).top(), AnalysisHistoryLineHeight(dpi)) << dpi;
    // The window is deleted so that the next round opens a new one at the new dpi instead of
    // bringing this one forward.
    delete sub;
  }
  ScreenDpiY = saved;
}

TEST_F(AnalysisProgressWindowTest, StatusAndHistoryFromAJobThreadArriveThroughTheEventQueue) {
  EXPECT_FALSE(StatusNotice()) << "no window, no notice";
  QMdiSubWindow* sub = OpenAnalysisProgressWindow(area_.get());
  AnalysisProgressWindow* panel = Panel(sub);
  const auto notice = StatusNotice();
  ASSERT_TRUE(notice);

  std::thread job([&] {
    notice(kAnalysisByYearStatusText);
    PostAnalysisProgressHistory("first");
    PostAnalysisProgressHistory("second");
  });
  job.join();
  // Nothing is written from the job thread itself.
  EXPECT_EQ(panel->StatusText(), "");
  EXPECT_EQ(panel->History()->count(), 0);

  // Only the history count is awaited; the status text is then expected to have arrived as well.
  ASSERT_TRUE(ProcessEventsUntil([&] { return panel->History()->count() == 2; }));
  EXPECT_EQ(panel->StatusText(), kAnalysisByYearStatusText);
  EXPECT_EQ(panel->History()->item(0)->text(), "first");
  EXPECT_EQ(panel->History()->item(1)->text(), "second");
}

TEST_F(AnalysisProgressWindowTest, AfterTheWindowIsClosedTheTextsGoNowhere) {
  QMdiSubWindow* sub = OpenAnalysisProgressWindow(area_.get());
  // QPointer turns null when the panel is deleted, which lets the test confirm the deletion.
  QPointer<AnalysisProgressWindow> panel = Panel(sub);
  // A run holds the notice it read before the window closed.
  const auto held = StatusNotice();
  ASSERT_TRUE(held);
  std::thread before([&] { held("sent before the close"); });
  before.join();
  sub->close();
  // The close deletes the window later, as the event loop does.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(panel.isNull());
  // Closing the window also unregisters its notice.
  EXPECT_FALSE(StatusNotice());

  std::thread after([&] {
    // The held copy stays callable after the close and must reach nothing.
    held(kAnalysisByYearStatusText);
    PostAnalysisProgressHistory("after the close");
  });
  after.join();
  // The predicate is never true, so this only pumps events for a while to deliver anything the
  // thread queued.
  ProcessEventsUntil([] { return false; }, 50);

  // A new window starts empty: nothing queued for the old one reaches it.
  QMdiSubWindow* again = OpenAnalysisProgressWindow(area_.get());
  // Pumps again after reopening, so any text still queued for the old window would show up here.
  ProcessEventsUntil([] { return false; }, 50);
  EXPECT_EQ(Panel(again)->StatusText(), "");
  EXPECT_EQ(Panel(again)->History()->count(), 0);
  EXPECT_TRUE(StatusNotice());
}

TEST_F(AnalysisProgressWindowTest, AJobThreadSendingWhileTheWindowIsDestroyedDoesNotWriteIntoIt) {
  // Twenty rounds repeat the race between destruction and sending.
  for (int round = 0; round < 20; ++round) {
    QMdiSubWindow* sub = OpenAnalysisProgressWindow(area_.get());
    AnalysisProgressWindow* panel = Panel(sub);
    const auto held = StatusNotice();
    ASSERT_TRUE(held);
    std::atomic<bool> stop{false};
    std::thread job([&] {
      while (!stop.load()) {
        held(kAnalysisByYearStatusText);
        // Also calls whatever notice is registered right now, which becomes empty once the window
        // is gone.
        if (const auto current = StatusNotice()) current("current notice");
        PostAnalysisProgressHistory("line");
        std::this_thread::yield();
      }
    });
    // The wait ensures the thread is actively delivering before the window is destroyed.
    ASSERT_TRUE(ProcessEventsUntil([&] { return panel->History()->count() > 0; }));
    delete sub;  // destroyed at once, while the job thread sends
    // Texts queued after the deletion are delivered here while the thread is still sending.
    ProcessEventsUntil([] { return false; }, 20);
    stop = true;
    job.join();
    ProcessEventsUntil([] { return false; }, 10);
    EXPECT_TRUE(area_->subWindowList().isEmpty());
    // Deleting the window directly, without a close, also unregisters its notice.
    EXPECT_FALSE(StatusNotice());
  }
}

}  // namespace
}  // namespace mv::test
