#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <thread>

#include "core/EventViewerLayout.h"
#include "core/ui/DialogHelpers.h"
#include "shell/ui/MainFrame.h"
#include "support/QtModalDriver.h"

namespace mv {
namespace {

TEST(MainFrame, ACommandPostedFromAnyThreadOpensTheEventViewerOnce) {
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
