// A Test Values calculation that needs a NumSymbols count nobody has generated yet: the
// generation runs under the progress dialog, which is asked for with the window as its owner,
// and the calculation then shows the counts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "NumSymbolsFixture.h"
#include "formula/TestValues.h"

namespace mv::test {
namespace {

std::atomic<void*> dialogOwner{nullptr};
std::atomic<int> dialogs{0};

// Stands in for the progress dialog: opens, follows the worker to its end, closes.
void FollowGeneration(CountsJob& job, void* window) {
  ++dialogs;
  dialogOwner = window;
  NumSymbolsDialogOpened(job, &job);
  while (!NumSymbolsDialogTick(job)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

using TestValuesBreadth = NumSymbolsFixture;

TEST_F(TestValuesBreadth, MissingCountsAreGeneratedUnderTheDialogOfTheWindow) {
  const std::vector<int32_t> dates{20200106, 20200107, 20200108};
  PutSymbol(1, Bars(dates, {{1, 2}, {2, 3}, {3, 2}}));
  PutSymbol(2, Bars(dates, {{2, 1}, {2, 3}, {3, 4}}));
  SetNumSymbolsDialogHook(FollowGeneration);
  dialogs = 0;
  dialogOwner = nullptr;
  int window = 0;  // any address stands for the window

  TestValuesData data;
  TestValuesRequest request;
  request.ident = 1;
  request.name = "All Securities";
  ASSERT_EQ(3, LoadTestValuesPrices(data, request));
  request.formula = "numsymbols(\"All Securities\", close > open)";
  EXPECT_EQ("", CalculateTestValues(data, request, nullptr, &window));
  EXPECT_EQ(1, dialogs.load());
  EXPECT_EQ(&window, dialogOwner.load());
  ASSERT_EQ(1u, Rows().size());
  const double expected[] = {1, 2, 1};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ('Y', data.flags[i]) << i;
    EXPECT_DOUBLE_EQ(expected[i], data.values[i]) << i;
  }
  // The second calculation reads the stored pair: no dialog.
  EXPECT_EQ("", CalculateTestValues(data, request, nullptr, &window));
  EXPECT_EQ(1, dialogs.load());
  EXPECT_DOUBLE_EQ(2, data.values[1]);
}

}  // namespace
}  // namespace mv::test
