#include <gtest/gtest.h>

#include "core/AppState.h"
#include "core/DpiScale.h"

namespace mv {
namespace {

TEST(DpiScale, ScalesLengthsAndAllowances) {
  struct Case {
    int a, b, dpi, expected;
  } cases[] = {
      {325, 45, 96, 325}, {325, 45, 120, 462},  // 406 + the allowance 45 x 1 step scaled to 56
      {100, 0, 120, 125}, {-10, 0, 120, -13},   {-10, 0, 96, -10},
      {570, 45, 120, 769}, {0, 45, 144, 135},  // two steps above 96: 90 scaled to 135
      {7, 3, 110, 8},                           // below a full step: no allowance
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScaleForDpi(c.a, c.b, c.dpi, c.dpi), c.expected) << c.a << "," << c.b << " at " << c.dpi;
}

TEST(DpiScale, AllowanceStepsFollowTheVerticalResolution) {
  // Across at 120 with 96 down: scaled, but no allowance.
  EXPECT_EQ(ScaleForDpi(325, 45, 120, 96), 406);
  int oldX = ScreenDpiX, oldY = ScreenDpiY;
  ScreenDpiX = 96;
  ScreenDpiY = 120;
  EXPECT_EQ(ScaleForDpiX(325, 45), 325 + 45);
  EXPECT_EQ(ScaleForDpiY(100), 125);
  ScreenDpiX = oldX;
  ScreenDpiY = oldY;
}

}  // namespace
}  // namespace mv
