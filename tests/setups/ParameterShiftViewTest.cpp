// "Set Parameter Shifts" over a strategy stored in a real system database.
#include "setups/ParameterShiftView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/FixedText.h"
#include "core/LookupCache.h"
#include "db/RecordOps.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "support/StoredStrategy.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

// Each test gets a fresh system database holding strategy 40. Its stored entry and exit strings
// hold @len and @lvl, and the request carries those strings filled in with 5 and 1.5.
class ParameterShiftViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTableEngine();
    ASSERT_EQ(SetTableDirectory(&SystemDb, data.Path() + "system"), 0);
    for (TableType t : {TABLE_STR, TABLE_COM}) ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
    // The cache is cleared so that no embedded value from an earlier test carries into this one.
    CacheClear(EmbeddedValueCache);
    test::StoreStrategy(40, "Trend", "mov(close, @len, s) > @lvl", "close < mov(close, @len, s)", "@len,5,50,1,@lvl,0,5,0.25");
    request.ident = 40;
    request.entry = "mov(close, 5, s) > 1.5";
    request.exit = "close < mov(close, 5, s)";
  }
  void TearDown() override {
    // The handle and folder are reset so that the next SetUp points the system database at its own
    // new data folder.
    ResetTableHandle(&SystemDb);
    SystemDb.folder.clear();
  }

  test::TestDataFolder data;
  ParameterShiftRequest request;
};

TEST_F(ParameterShiftViewTest, StepsZeroShowsTheUnshiftedStrings) {
  const ShiftedStrings opening = UnshiftedStrings(request);
  EXPECT_TRUE(opening.show);
  EXPECT_EQ(opening.entry, request.entry);
  // A shift of zero steps still goes through the stored strategy, and it gives back the request's
  // own strings.
  const ShiftedStrings zero = ShiftRequestStrings(request, 0);
  ASSERT_TRUE(zero.show) << zero.message;
  EXPECT_EQ(zero.entry, "mov(close, 5, s) > 1.5");
  EXPECT_EQ(zero.exit, "close < mov(close, 5, s)");
}

TEST_F(ParameterShiftViewTest, TheShiftIsAbsoluteFromTheUnshiftedStrings) {
  // The earlier shift of 2 leaves no trace. A shift of 1 still moves 5 to 6 and 1.5 to 1.6, and
  // the request keeps its own strings.
  ASSERT_TRUE(ShiftRequestStrings(request, 2).show);
  const ShiftedStrings one = ShiftRequestStrings(request, 1);
  ASSERT_TRUE(one.show) << one.message;
  EXPECT_EQ(one.entry, "mov(close, 6, s) > 1.6");
  EXPECT_EQ(one.exit, "close < mov(close, 6, s)");
  EXPECT_EQ(request.entry, "mov(close, 5, s) > 1.5");
}

TEST_F(ParameterShiftViewTest, AValuePastItsParametersRangeIsStillShown) {
  // Minus 10 steps takes 5 down to -5, below the stored start of 5, and takes 1.5 down to 0.5. The
  // strings are shown anyway.
  const ShiftedStrings down = ShiftRequestStrings(request, -10);
  ASSERT_TRUE(down.show) << down.message;
  EXPECT_EQ(down.entry, "mov(close, -5, s) > 0.5");
  EXPECT_EQ(down.exit, "close < mov(close, -5, s)");
}

TEST_F(ParameterShiftViewTest, OtherFailuresWarnAndShowNothing) {
  request.ident = 77;  // a strategy that is no longer stored
  const ShiftedStrings missing = ShiftRequestStrings(request, 1);
  EXPECT_FALSE(missing.show);
  // The reason for the failure is added after the same fixed prefix, as the broken-parenthesis
  // case below shows too.
  EXPECT_EQ(missing.message, "Unable to shift values. Original Setups may have changed: Strategy could not be located.");
  EXPECT_EQ(missing.caption, "Unable to Create Shifted Strategy");

  request.ident = 40;
  request.exit = "close < mov(close, 5, s";
  const ShiftedStrings broken = ShiftRequestStrings(request, 1);
  EXPECT_FALSE(broken.show);
  EXPECT_EQ(broken.message, "Unable to shift values. Original Setups may have changed: Missing closing parenthese.");
}

}  // namespace
}  // namespace mv
