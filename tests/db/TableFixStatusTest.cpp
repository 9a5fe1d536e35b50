#include "db/TableFixStatus.h"

#include <gtest/gtest.h>

#include <vector>

namespace mv {
namespace {

TEST(TableFixStatus, TheBarClimbsToTheLastStepAndStartsAgain) {
  std::vector<int> steps;
  int step = 0;
  for (int i = 0; i < 13; ++i) steps.push_back(step = NextTableFixStep(step));
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 1, 2}));
  // A step the bar cannot show starts the cycle again.
  EXPECT_EQ(NextTableFixStep(-1), 0);
  EXPECT_EQ(NextTableFixStep(11), 0);
}

}  // namespace
}  // namespace mv
