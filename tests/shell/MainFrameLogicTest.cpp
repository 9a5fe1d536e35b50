/*
 * Checks the main window's pure helpers by calling them with fixed numbers: child window placement
 * from client size and dpi, the toolbar table and tips, the stored toolbar setting, the label
 * layout and logo origin, and the ping timer. Most tests compare plain results case by case. The
 * activity indicator and the ping minute counter keep state across calls, so their tests run
 * sequences in order. The ping sender is a replaceable hook, swapped in for the test and restored
 * at its end.
 */
#include "shell/MainFrameLogic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mv {
namespace {

struct PlacementCase {
  // Printed with each failure to name the case.
  const char* what;
  ChildPlacement place;
  ChildPlacement expected;
};

TEST(MainFrameLogic, ChildrenOpenAtTheirPlaces) {
  // The calculations width is the full client width below 900. At a client width of 900 or more it
  // becomes 900 scaled by dpi/96: 900 × 120 / 96 = 1125, while 1400 at 96 dpi gives 900. The
  // screener uses a stored width of 50 or more, else the full width. The event viewer takes the
  // lower part: y = 601 / 2 = 300 and height 601 − 300 = 301.
  const PlacementCase cases[] = {
      {"calculations under 900", CalculationsPlacement(899, 600, 96), {0, 0, 899, 600}},
      {"calculations at 900, 96 dpi", CalculationsPlacement(900, 600, 96), {0, 0, 900, 600}},
      {"calculations at 900, 120 dpi", CalculationsPlacement(900, 600, 120), {0, 0, 1125, 600}},
      {"calculations on a wide client", CalculationsPlacement(1400, 700, 96), {0, 0, 900, 700}},
      {"calculations under 900 at 120 dpi", CalculationsPlacement(899, 600, 120), {0, 0, 899, 600}},
      {"screener with a stored width", ScreenerPlacement(1000, 600, 50), {0, 0, 50, 600}},
      {"screener with a width under 50", ScreenerPlacement(1000, 600, 49), {0, 0, 1000, 600}},
      {"screener without a stored width", ScreenerPlacement(1000, 600, 0), {0, 0, 1000, 600}},
      {"whole client", WholeClientPlacement(1000, 601), {0, 0, 1000, 601}},
      {"event viewer, odd height", EventViewerPlacement(1000, 601), {0, 300, 1000, 301}},
  };
  for (const PlacementCase& c : cases) {
    EXPECT_EQ(c.place.x, c.expected.x) << c.what;
    EXPECT_EQ(c.place.y, c.expected.y) << c.what;
    EXPECT_EQ(c.place.width, c.expected.width) << c.what;
    EXPECT_EQ(c.place.height, c.expected.height) << c.what;
  }
}

TEST(MainFrameLogic, TheToolbarHasItsTwentyThreeItemsInOrder) {
  // A zero is a separator. The expected list holds 23 entries, three of them separators.
  const std::vector<int> commands = {32877, 32807, 32774, 32872, 32818, 32855, 32811, 32810, 32828, 32835, 0, 32775,
                                     32819, 0,     32805, 32825, 32883, 32814, 32878, 32830, 0,     32826, 106};
  std::vector<int> got;
  int image = 0;
  for (const ToolbarItem& item : MainToolbarItems()) {
    got.push_back(item.command);
    // Each non-zero command takes the next image index from 0 upward, and separators use none.
    if (item.command != 0) {
      EXPECT_EQ(item.image, image++) << item.tip;
    }
  }
  EXPECT_EQ(got, commands);
  EXPECT_EQ(ToolbarTip(32877), "OneClick Setups");
  EXPECT_EQ(ToolbarTip(32828), "Scheduling Setups");
  EXPECT_EQ(ToolbarTip(32819), "Run Signals");
  EXPECT_EQ(ToolbarTip(32805), "Display Results");
  EXPECT_EQ(ToolbarTip(106), "Exit Program");
  // Tips without a button.
  EXPECT_EQ(ToolbarTip(32806), "System Settings");
  EXPECT_EQ(ToolbarTip(32893), "Help Movies");
  EXPECT_EQ(ToolbarTip(32809), "");
  EXPECT_EQ(ToolbarTip(0), "");
}

TEST(MainFrameLogic, TheToolbarSettingReadsAndWritesItsThreeValues) {
  struct Case {
    const char* text;
    ToolbarState state;
    const char* written;
  };
  // The setting is "flag,flag,side". Empty text gives the defaults 1, 1 and top. A lone "0" sets
  // the first flag, and the second flag comes back 0.
  const Case cases[] = {
      {"", {1, 1, kDockSideTop}, "1,1,262144"},
      {"0,0,131072", {0, 0, kDockSideRight}, "0,0,131072"},
      {"1,0,65536", {1, 0, kDockSideLeft}, "1,0,65536"},
      {"1,1,524288", {1, 1, kDockSideBottom}, "1,1,524288"},
      {"1,1,262144", {1, 1, kDockSideTop}, "1,1,262144"},
      // A side that is none of the four docks at the top; any non-zero flag is 1.
      {"2,7,12", {1, 1, kDockSideTop}, "1,1,262144"},
      {"0", {0, 0, kDockSideTop}, "0,0,262144"},
  };
  for (const Case& c : cases) {
    const ToolbarState state = ParseToolbarState(c.text);
    EXPECT_EQ(state, c.state) << c.text;
    EXPECT_EQ(FormatToolbarState(state), c.written) << c.text;
    // Formatting and parsing again must give back the same state.
    EXPECT_EQ(ParseToolbarState(FormatToolbarState(state)), state) << c.text;
  }
}

TEST(MainFrameLogic, TheIndicatorAlternatesWhileAJobRunsAndRestartsAfterAPause) {
  struct Round {
    bool paused;
    bool running;
    IndicatorPicture picture;
  };
  const Round rounds[] = {
      {false, false, IndicatorPicture::Idle},    {false, true, IndicatorPicture::Idle},
      {false, true, IndicatorPicture::Running},  {false, true, IndicatorPicture::Idle},
      {true, true, IndicatorPicture::Paused},    {false, true, IndicatorPicture::Idle},
      {false, true, IndicatorPicture::Running},  {false, false, IndicatorPicture::Idle},
      {false, true, IndicatorPicture::Idle},     {true, false, IndicatorPicture::Paused},
  };
  // The pictures follow each other in this order. A running round after a non-running round shows
  // Idle, and the next shows Running. A paused round shows Paused and restarts the alternation, so
  // the next running round is Idle again. A stop does the same.
  ActivityIndicator indicator;
  int round = 0;
  for (const Round& r : rounds) {
    EXPECT_EQ(indicator.NextPicture(r.paused, r.running), r.picture) << "round " << round;
    ++round;
  }
}

TEST(MainFrameLogic, ALongDatabaseNamePushesTheLabelsLeft) {
  // Short names count as 50 pixels wide.
  ClientLabelsLayout place = LayoutClientLabels(800, 600, 20);
  EXPECT_EQ(place.valueX, 740);
  EXPECT_EQ(place.labelRight, 730);
  EXPECT_EQ(place.databaseY, 580);
  EXPECT_EQ(place.filtersY, 565);
  // A width of 300 exceeds 50 and is used as is: 800 − 10 − 300 = 490.
  place = LayoutClientLabels(800, 600, 300);
  EXPECT_EQ(place.valueX, 490);
  EXPECT_EQ(place.labelRight, 480);
  // The name ends 10 pixels inside the right edge.
  EXPECT_EQ(place.valueX + 300, 790);
  const LogoOrigin logo = LogoPlacement(800, 600);
  EXPECT_EQ(logo.x, 352);
  EXPECT_EQ(logo.y, 239);
}

TEST(MainFrameLogic, ThePingGoesOutOnThe120thMinuteAtTwoHours) {
  int32_t minutes = 0;
  // Each enabled tick adds one minute. At a frequency of 2 the count returns true on the 120th
  // tick and goes back to 0.
  for (int tick = 1; tick < 120; ++tick) ASSERT_FALSE(PingMinuteTick(&minutes, true, 2)) << tick;
  EXPECT_EQ(minutes, 119);
  EXPECT_TRUE(PingMinuteTick(&minutes, true, 2));
  EXPECT_EQ(minutes, 0);
  // Turning ping off resets the count on the next tick.
  for (int tick = 0; tick < 50; ++tick) (void)PingMinuteTick(&minutes, true, 2);
  EXPECT_FALSE(PingMinuteTick(&minutes, false, 2));
  EXPECT_EQ(minutes, 0);
  // A frequency under one hour counts as one hour, not as every minute.
  int32_t sends = 0;
  // The counter is 0 here. A frequency of 0 counts as one hour, so 120 ticks send at tick 60 and
  // tick 120.
  for (int tick = 0; tick < 120; ++tick) sends += PingMinuteTick(&minutes, true, 0) ? 1 : 0;
  EXPECT_EQ(sends, 2);
}

TEST(MainFrameLogic, ThePingIsSentThroughTheInstalledSender) {
  std::string error;
  // SetPingSender returns the sender it replaces. With an empty sender, SendPingEmail returns 1
  // and the error text names the address.
  PingSender previous = SetPingSender({});
  EXPECT_EQ(SendPingEmail("me@example.com", &error), 1);
  EXPECT_NE(error.find("me@example.com"), std::string::npos);
  std::vector<std::string> sent;
  SetPingSender([&](const std::string& address, std::string* text) {
    sent.push_back(address);
    if (address.empty()) {
      *text = "No address.";
      return 5;
    }
    return 0;
  });
  EXPECT_EQ(SendPingEmail("me@example.com", &error), 0);
  // The sender's non-zero result 5 becomes 1, and the sender's text becomes the error. Both calls
  // reach the sender, the empty address included.
  EXPECT_EQ(SendPingEmail("", &error), 1);
  EXPECT_EQ(error, "No address.");
  EXPECT_EQ(sent, (std::vector<std::string>{"me@example.com", ""}));
  // Restores the sender saved above, so other tests see the one installed before.
  SetPingSender(previous);
}

}  // namespace
}  // namespace mv
