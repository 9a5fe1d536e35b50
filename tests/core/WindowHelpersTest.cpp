#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/DatabaseLockState.h"
#include "core/EventViewerLayout.h"
#include "core/HelpTopic.h"
#include "core/WindowHelpers.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

TEST(WindowHelpers, CentresOnTheReferenceWithIntegerHalves) {
  WindowPoint p = CenteredPosition(100, 50, 801, 601, 201, 101);
  EXPECT_EQ(p.x, 100 + 400 - 100);
  EXPECT_EQ(p.y, 50 + 300 - 50);
  // A window larger than the reference moves left and up of it.
  p = CenteredPosition(0, 0, 100, 100, 300, 300);
  EXPECT_EQ(p.x, -100);
  EXPECT_EQ(p.y, -100);
}

TEST(WindowHelpers, ClampedSelection) {
  EXPECT_EQ(ClampListIndex(3, 10), 2);
  EXPECT_EQ(ClampListIndex(3, 1), 1);
  EXPECT_EQ(ClampListIndex(0, 0), -1);
}

TEST(WindowHelpers, DetailAnalysisTitlesInLookupOrder) {
  EXPECT_EQ(DetailAnalysisWindowTitles(7, 1, 1),
            (std::vector<std::string>{"Detailed Analysis Listing: 7 Short", "Detailed Analysis Listing: 7 Long",
                                      "Detailed Analysis Listing: 7 Multi-System"}));
  EXPECT_EQ(DetailAnalysisWindowTitles(3, 0, 0),
            (std::vector<std::string>{"Detailed Analysis Listing: 3 Multi-System"}));
}

TEST(WindowHelpers, OpenDialogStartsEmptyForAStarName) {
  EXPECT_EQ(OpenDialogStartName("*"), "");
  EXPECT_EQ(OpenDialogStartName("*.csv"), "");
  EXPECT_EQ(OpenDialogStartName("prices.csv"), "prices.csv");
}

TEST(WindowHelpers, ComboFilesAreMatchedWithoutCaseAndSorted) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.str() + "Sub.txt");  // a folder, not a list
  for (const char* name : {"beta.txt", "Alpha.TXT", "gamma.csv", "delta.txt.bak"})
    std::ofstream(dir.str() + name) << "x";
  std::vector<std::string> files = ListComboFiles(dir.str() + "*.txt");
  EXPECT_EQ(files, (std::vector<std::string>{"Alpha.TXT", "beta.txt"}));
  EXPECT_EQ(ComboEntryToSelect(files, "beta.txt"), 1);
  EXPECT_EQ(ComboEntryToSelect(files, "missing.txt"), 0);
  EXPECT_EQ(ComboEntryToSelect({}, "x"), -1);
  EXPECT_TRUE(ListComboFiles(dir.str() + "none/*.txt").empty());
}

TEST(HelpTopics, PagesAreNamedByTopicNumber) {
  EXPECT_EQ(HelpTopicFileName(10209), "10209.html");
  EXPECT_EQ(HelpTopicPath("/opt/mv/help", 10648), "/opt/mv/help/10648.html");
  EXPECT_EQ(HelpTopicPath("/opt/mv/help/", 10648), "/opt/mv/help/10648.html");
  std::vector<int> asked;
  HelpHandler previous = SetHelpHandler([&](WindowHandle, int topic) { asked.push_back(topic); });
  ShowHelpTopic(nullptr, 10209);
  ShowHelpContext(nullptr, 10043);
  SetHelpHandler(previous);
  EXPECT_EQ(asked, (std::vector<int>{10209, 10043}));
}

TEST(DatabaseLockState, IsKeptPerThreadAndNests) {
  EXPECT_FALSE(ThreadHoldsDatabaseLock());
  {
    DatabaseLockHoldMark outer;
    {
      DatabaseLockHoldMark inner;
      EXPECT_TRUE(ThreadHoldsDatabaseLock());
    }
    EXPECT_TRUE(ThreadHoldsDatabaseLock());
    bool other = true;
    std::thread([&] { other = ThreadHoldsDatabaseLock(); }).join();
    EXPECT_FALSE(other);
  }
  EXPECT_FALSE(ThreadHoldsDatabaseLock());
  NoteDatabaseLockReleased();  // an unmatched release does not go below zero
  NoteDatabaseLockTaken();
  EXPECT_TRUE(ThreadHoldsDatabaseLock());
  NoteDatabaseLockReleased();
}

TEST(EventViewerLayout, ColumnsScaleAndMakeRoomForWideFonts) {
  EventLineColumns c = LayoutEventLineColumns(96, 40, 40);
  EXPECT_EQ(c.dateRight, 50);
  EXPECT_EQ(c.timeLeft, 55);
  EXPECT_EQ(c.textLeft, 105);
  c = LayoutEventLineColumns(120, 40, 40);
  EXPECT_EQ(c.dateRight, 63);
  EXPECT_EQ(c.timeLeft, 69);
  EXPECT_EQ(c.textLeft, 131);
  // A font whose date and time texts are 60 pixels wide.
  c = LayoutEventLineColumns(96, 60, 60);
  EXPECT_EQ(c.dateRight, 63);
  EXPECT_EQ(c.timeLeft, 68);
  EXPECT_EQ(c.textLeft, 138);
  EXPECT_EQ(EventViewerItemHeight(96, 12), 15);
  EXPECT_EQ(EventViewerItemHeight(120, 12), 19);
  EXPECT_EQ(EventViewerItemHeight(96, 17), 19);
}

TEST(EventViewerLayout, ButtonsStandAtTheRightButNeverTooFarLeft) {
  EventLineColumns c = LayoutEventLineColumns(96, 40, 40);
  EventViewerBarLayout bar = LayoutEventViewerBar(800, 75, 23, 96, 96, c);
  EXPECT_EQ(bar.height, 25);
  EXPECT_EQ(bar.helpX, 800 - 75 - 3);
  EXPECT_EQ(bar.clearX, bar.helpX - 75);
  EXPECT_EQ(bar.exportX, bar.clearX - 75);
  EXPECT_EQ(bar.buttonY, 1);
  EXPECT_EQ(bar.titleDateX, 3);
  EXPECT_EQ(bar.titleTimeX, 55);
  EXPECT_EQ(bar.titleTextX, 105);
  // A narrow window keeps the right edge at ScaleForDpi(325, 45).
  bar = LayoutEventViewerBar(200, 75, 23, 96, 96, c);
  EXPECT_EQ(bar.helpX, 325 - 75 - 3);
  bar = LayoutEventViewerBar(200, 75, 30, 120, 120, c);
  EXPECT_EQ(bar.helpX, 462 - 75 - 3);
  EXPECT_EQ(bar.height, 32);  // the button is taller than 25 pixels scaled
}

TEST(EventViewerLayout, OpensOverTheLowerHalfAndFollowsTheEnd) {
  ChildPlacement p = EventViewerPlacement(1001, 601);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 300);
  EXPECT_EQ(p.width, 1001);
  EXPECT_EQ(p.height, 301);
  // 10 lines fit; the user looks at lines 40 to 49.
  EXPECT_TRUE(FollowNewEventLine(50, 40, 10, false));
  EXPECT_FALSE(FollowNewEventLine(51, 40, 10, false));
  EXPECT_TRUE(FollowNewEventLine(500, 0, 10, true));
}

}  // namespace
}  // namespace mv
