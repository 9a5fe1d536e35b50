/*
 * Checks the sizing helpers against hand-worked numbers: the amount given to a position under each
 * equity mode, the sum borrowed on margin, and the units bought after per-trade or per-unit
 * commissions for kinds 0, 2 and 3, which the error texts name as equity, futures and forex. It
 * also checks a position's cost and the power-of-ten floor. Each case starts from
 * PlainTradeSettings and changes only the fields it needs, with the kind indexing the per-kind
 * arrays. ComputeShares failures are observed through TradeErrorRecorder, which captures the text
 * and whether the job stops. The zero-divisor event is observed through EventCapture, after
 * ResetZeroDivisorLog starts a new run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TradeTestSupport.h"
#include "core/Forex.h"
#include "run/PositionSizing.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

using test::PlainTradeSettings;
using test::TradeErrorRecorder;

TEST(ComputePositionAmount, TheThreeSizingModes) {
  struct Case {
    int32_t maintainBeginningEquity, fixed;
    double tradeAmount, beginningEquity, percentOfEquity, equity;
    int32_t size;
    double expected;
  } cases[] = {
      {0, 1, 5000, 100000, 100, 0, 20, 5000},         // the trade amount, whatever the size
      {1, 1, 5000, 100000, 100, 0, 20, 5000},         // the beginning equity shared by 20
      {1, 0, 5000, 100000, 50, 100000, 10, 5000},     // 50 % of the equity's share per position
      {0, 0, 5000, 100000, 50, 100000, 10, 5000},     // variable amounts ignore the trade amount
      {1, 1, 5000, 100000, 100, 0, 0, 0},             // a portfolio size of 0 divides to 0
      {1, 0, 5000, 100000, 100, -20000, 2, 0},        // a negative equity gives nothing
  };
  for (const Case& c : cases) {
    // Fresh settings for each case, so no field set for one case carries into the next.
    TradeSettings s = PlainTradeSettings();
    s.MaintainBeginningEquity = c.maintainBeginningEquity;
    s.TradeAmount = c.tradeAmount;
    s.BeginningEquity = c.beginningEquity;
    s.PercentOfEquity = c.percentOfEquity;
    // Worked rows: sharing the beginning equity gives 100000 / 20 = 5000. The variable modes give
    // 100000 / 10 * 50 % = 5000 and ignore the 5000 trade amount. Size 0 and equity -20000 both
    // give 0.
    EXPECT_DOUBLE_EQ(ComputePositionAmount(c.equity, c.size, c.fixed, s), c.expected)
        << c.maintainBeginningEquity << c.fixed << " size " << c.size;
  }
}

TEST(ComputeMarginAmount, BorrowsWhatTheMarginLeavesOpen) {
  TradeSettings s = PlainTradeSettings();
  EXPECT_DOUBLE_EQ(ComputeMarginAmount(5000, 0, 0, 0, s), 5000);  // 50 %: as much again
  EXPECT_DOUBLE_EQ(ComputeMarginAmount(5000, 0, 1, 0, s), 5000);  // 150 %: as much again
  s.LongInitialMargin = 80;
  // At 80 % margin the borrowed part is 100 / 80 - 1 = 0.25 of the amount: 4000 * 0.25 = 1000.
  EXPECT_DOUBLE_EQ(ComputeMarginAmount(4000, 0, 0, 0, s), 1000);
  // Whole units of 30: 1000 / 30 = 33.3 units -> 33 units = 990.
  EXPECT_DOUBLE_EQ(ComputeMarginAmount(4000, 1, 0, 30, s), 990);
  s.ShortInitialMargin = 100;  // no room above 100 %: SafeDivide gives 0, borrowing -amount
  EXPECT_DOUBLE_EQ(ComputeMarginAmount(4000, 0, 1, 0, s), -4000);
}

TEST(ApplyFactorIfSet, MultipliesOnlyWhenSet) {
  // When set, the result is 0.01 * 123 = 1.23; when unset, the factor comes back unchanged.
  EXPECT_EQ(ApplyFactorIfSet(1, 0.01, 123), 1.23);
  EXPECT_EQ(ApplyFactorIfSet(0, 0.01, 123), 0.01);
}

// The sizing cases a trader checks by hand, one row each.
TEST(ComputeShares, SizingCases) {
  struct Case {
    const char* what;
    int32_t kind, perUnit, isShort, useLeverage, noCommissions, wholeUnits, longMarginDisabled;
    double entryCommission, exitCommission, amount, price, margin, rate, lot;
    double shares, entryOut, exitOut;
  } cases[] = {
      {"per-trade commission", 0, 0, 0, 0, 0, 0, 1, 10, 10, 10010, 10, 0, 0, 0, 1000, 10, 10},
      {"long leverage adds shares on the gross amount", 0, 0, 0, 1, 0, 0, 0, 10, 10, 10010, 10, 0, 0, 0, 2001, 10, 10},
      {"long leverage off for the kind", 0, 0, 0, 1, 0, 0, 1, 10, 10, 10010, 10, 0, 0, 0, 1000, 10, 10},
      {"no commissions asked", 0, 0, 0, 0, 1, 0, 1, 10, 10, 10000, 10, 0, 0, 0, 1000, 0, 0},
      {"per-share commission", 0, 1, 0, 0, 0, 0, 1, 0.01, 0.02, 1001, 10, 0, 0, 0, 100, 1, 2},
      {"per-share commission at the price", 0, 1, 0, 0, 0, 0, 1, 10, 10, 1001, 10, 0, 0, 0, 0, 0, 0},
      {"per-share commission, tiny amount", 0, 1, 0, 0, 0, 0, 1, 0.01, 0.01, 0.01, 10, 0, 0, 0, 0, 0, 0},
      {"per-share, no leverage in this mode", 0, 1, 0, 1, 0, 0, 0, 0.01, 0.01, 1001, 10, 0, 0, 0, 100, 1, 1},
      {"whole shares, per-share commission recomputed", 0, 1, 0, 0, 0, 1, 1, 0.1, 0.1, 1250.9, 10, 0, 0, 0, 123,
       12.3, 12.3},
      {"futures per trade", 2, 0, 0, 0, 0, 0, 1, 20, 20, 10020, 2000, 2500, 0, 2, 2, 20, 20},
      {"futures per lot", 2, 1, 0, 0, 0, 0, 1, 12.5, 12.5, 10025, 2000, 5000, 0, 1, 2, 25, 25},
      {"forex per trade", 3, 0, 0, 0, 0, 0, 1, 5, 5, 1005, 1.25, 20, 1, 10000, 1.6, 5, 5},
  };
  for (const Case& c : cases) {
    TradeSettings s = PlainTradeSettings();
    // The kind picks the entry in every per-kind array, so each case touches only its own kind's
    // commission and margin settings.
    s.CommissionPerUnit[c.kind] = c.perUnit;
    s.EntryCommission[c.kind] = c.entryCommission;
    s.ExitCommission[c.kind] = c.exitCommission;
    s.DisableDecimalQuantities = c.wholeUnits;
    s.LongMarginDisabled[c.kind] = c.longMarginDisabled;
    // Seeded with -1 so the test sees that both commission outputs are written, 0 included.
    double entry = -1, exit = -1;
    // Worked rows: per trade, (10010 - 10) / 10 = 1000 shares, and long leverage adds 10010 / 10 =
    // 1001 more for 2001. Per share, 100 * (10 + 0.01) = 1001 gives 100 shares with commissions 1
    // and 2. With whole shares, 1250.9 / 10.1 = 123.85 floors to 123, and each commission is
    // recomputed as 123 * 0.1 = 12.3.
    const double shares = ComputeShares(c.amount, c.price, &entry, &exit, c.noCommissions, c.isShort, s, c.kind,
                                        c.margin, c.rate, c.useLeverage, c.lot);
    // Futures per lot: 2 lots at margin 5000 plus 2 * 12.5 = 10025. Forex per trade: (1005 - 5) *
    // 1 / 1.25 * 20 / 10000 = 1.6 lots.
    EXPECT_NEAR(shares, c.shares, 1e-6) << c.what;
    EXPECT_NEAR(entry, c.entryOut, 1e-5) << c.what;
    EXPECT_NEAR(exit, c.exitOut, 1e-5) << c.what;
  }
}

TEST(ComputeShares, ShortLeverageOnlyWithFullShortLeverage) {
  TradeSettings s = PlainTradeSettings();
  s.ShortInitialMargin = 150;  // 100 / 50 - 1 = one share more per share
  double e, x;
  // Short with leverage asked for but ShortFullLeverage off gives no extra shares: 10000 / 10 =
  // 1000.
  EXPECT_DOUBLE_EQ(ComputeShares(10000, 10, &e, &x, 1, 1, s, 0, 0, 0, 1, 0), 1000);
  s.ShortFullLeverage[0] = 1;
  // With full short leverage, the one extra share per share doubles the count to 2000.
  EXPECT_DOUBLE_EQ(ComputeShares(10000, 10, &e, &x, 1, 1, s, 0, 0, 0, 1, 0), 2000);
}

TEST(ComputeShares, IterationLimitReportsItsThreeTexts) {
  struct Case {
    int32_t kind;
    double amount, price, commission, margin, rate, lot;
    const char* text;
  } cases[] = {
      // A per-lot commission above the margin of a lot makes the iteration swing ever wider.
      {2, 10000, 2000, 1500, 1000, 0, 1,
       "Error calculating futures shares when using commissions per lot: Amt:10000.000000 Prc:2000.000000 "
       "Com:1500.000000 Mgn:1000.000000 Lot:1.000000"},
      // The same for forex: a lot of one unit at 200 with leverage 2 ties up 100, less than its
      // commission of 150.
      {3, 1000, 200, 150, 2, 1, 1,
       "Error calculating forex shares when using commissions per share: Amt:1000.000000 Prc:200.000000 "
       "Com:150.000000 Rat:1.000000 Mgn:2.000000 Lot:1.000000"},
  };
  for (const Case& c : cases) {
    TradeErrorRecorder recorder;
    TradeSettings s = PlainTradeSettings();
    s.CommissionPerUnit[c.kind] = 1;
    s.EntryCommission[c.kind] = c.commission;
    s.ExitCommission[c.kind] = c.commission;
    double entry = -1, exit = -1;
    // The iteration gives up with 0 units, both commissions written as 0, and one error whose text
    // carries the inputs to six decimals.
    EXPECT_EQ(ComputeShares(c.amount, c.price, &entry, &exit, 0, 0, s, c.kind, c.margin, c.rate, 0, c.lot), 0);
    EXPECT_EQ(entry, 0);
    EXPECT_EQ(exit, 0);
    ASSERT_EQ(recorder.errors.size(), 1u) << c.kind;
    EXPECT_EQ(recorder.errors[0].text, c.text);
    EXPECT_EQ(recorder.errors[0].stopJob, 0) << "the job goes on with 0 units";
  }
}

TEST(ComputeShares, EquityIterationThatCannotConvergeReportsItsText) {
  // A stock's iteration converges whenever the unit commission is below the price; an amount
  // that is not a number never does.
  TradeErrorRecorder recorder;
  TradeSettings s = PlainTradeSettings();
  s.CommissionPerUnit[0] = 1;
  s.EntryCommission[0] = 0.01;
  double entry, exit;
  // An INFINITY amount never converges, and the text prints it as inf.
  EXPECT_EQ(ComputeShares(INFINITY, 10, &entry, &exit, 0, 0, s, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(recorder.errors.size(), 1u);
  EXPECT_EQ(recorder.errors[0].text,
            "Error calculating equity shares when using commissions per share: Amt:inf Prc:10.000000 Com:0.010000");
}

TEST(ComputeShares, ZeroDivisorsGiveNoUnitsAndOneEvent) {
  test::EventCapture events;
  // Starts a new run, so a zero divisor logged by an earlier test cannot suppress this test's
  // event.
  ResetZeroDivisorLog();
  TradeSettings s = PlainTradeSettings();
  double e, x;
  EXPECT_EQ(ComputeShares(10000, 100, &e, &x, 1, 0, s, 2, 0, 0, 0, 1), 0);     // futures margin 0
  EXPECT_EQ(ComputeShares(10000, 100, &e, &x, 1, 0, s, 2, 5000, 0, 0, 0), 0);  // lot size 0
  EXPECT_EQ(ComputeShares(10000, 0, &e, &x, 1, 0, s, 0, 0, 0, 1, 0), 0);       // price 0
  s.CommissionPerUnit[2] = 1;
  // Per-lot futures with margin 0 is a fourth zero divisor in the same run.
  EXPECT_EQ(ComputeShares(10000, 100, &e, &x, 1, 0, s, 2, 0, 0, 0, 1), 0);
  int logged = 0;
  for (const auto& event : events.Events()) logged += event.text.find("divided by a zero") != std::string::npos;
  EXPECT_EQ(logged, 1) << "logged once per run";
  ResetZeroDivisorLog();
  // After the reset, one more zero price logs a second event.
  ComputeShares(10000, 0, &e, &x, 1, 0, s, 0, 0, 0, 0, 0);
  logged = 0;
  for (const auto& event : events.Events()) logged += event.text.find("divided by a zero") != std::string::npos;
  EXPECT_EQ(logged, 2) << "a new run logs again";
}

TEST(ComputePositionCost, CostOfTheUnitsBought) {
  TradeSettings s = PlainTradeSettings();
  s.EntryCommission[0] = 10;
  // Whole units apply to every cost below.
  s.DisableDecimalQuantities = 1;
  // 10,000 - 10 = 9,990 buys 399 whole shares at 25: 9,975 + 10.
  EXPECT_DOUBLE_EQ(ComputePositionCost(0, 1, 1, 0, 25, s, 0, 0, 0, 0, 0, 0), 9985);
  // Too small for one share: at least one share's cost plus the commission.
  EXPECT_DOUBLE_EQ(ComputePositionCost(0, 1, 1, 0, 20000, s, 0, 0, 0, 0, 0, 0), 10);
  // With the last argument 1, one whole share is charged anyway: 20000 + 10 = 20010. With 0, only
  // the commission of 10 is charged.
  EXPECT_DOUBLE_EQ(ComputePositionCost(0, 1, 1, 0, 20000, s, 0, 0, 0, 0, 0, 1), 20010);
  // Futures: contracts at their margin; forex: lots at their quote value over rate and leverage.
  EXPECT_DOUBLE_EQ(ComputePositionCost(0, 1, 1, 0, 2000, s, 2, 3000, 0, 1, 1, 0), 9000);
  // 10,000 * 110 / 130 * 20 / 10,000 = 16.9 -> 16 lots: 16 / 110 * 130 / 20 * 10,000.
  EXPECT_NEAR(ComputePositionCost(0, 1, 1, 0, 130, s, 3, 20, 110, 10000, 1, 0), 16.0 / 110 * 130 / 20 * 10000, 1e-9);
}

TEST(FloorPowerOfTen, StepSizes) {
  struct Case {
    double x, expected;
  } cases[] = {{0.05, 0.01}, {12000, 10000}, {0.0000005, 0.0000005}, {10, 10}, {0.3 - 0.2, 0.1},
               {0.000001, 0.000001}};
  // Exact comparison: 0.3 - 0.2 falls slightly below 0.1 in binary yet must floor to 0.1, and
  // 0.0000005 is expected back unchanged.
  for (const Case& c : cases) EXPECT_EQ(FloorPowerOfTen(c.x), c.expected) << c.x;
}

}  // namespace
}  // namespace mv
