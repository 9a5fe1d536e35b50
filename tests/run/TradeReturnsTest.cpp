/*
 * Checks the cost and return arithmetic on single trades, each test built from PlainTradeSettings
 * and Trade(kind, side, buy, sell) and changing only the fields it needs. ApplySlippageAndSpread
 * moves entry and exit against the trader and puts them on the tick grid. The PriceGrid tests
 * check RoundToTick, TickRemainder and TickDecimals against exact integer arithmetic, negative
 * prices included. ComputeTradeReturnPercent is checked over its measures, leverage modes and
 * security kinds, and against zero divisors. ComputeTradeProfitPercent and ComputeZRatio each get
 * a table of worked cases.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "TradeTestSupport.h"
#include "run/TradeReturns.h"

namespace mv {
namespace {

using test::PlainTradeSettings;
using test::Trade;

// Half the spread goes on each side. A long stock with 1 % slippage and a spread of 0.04 buys at
// 10 × 1.01 + 0.02 = 10.12 and sells at 11 × 0.99 − 0.02 = 10.87. The short takes the other
// direction on each fill. A flag of '1' leaves that side at its raw price. The off-grid exit
// 10.945 goes down to 10.90 on a 0.05 grid.
TEST(ApplySlippageAndSpread, MovesEveryPriceAgainstTheTrader) {
  struct Case {
    const char* what;
    int32_t kind;
    char side, entryFlag, exitFlag;
    double slippage, spread, tick, buy, sell, adjEntry, adjExit;
  } cases[] = {
      {"long stock", 0, 'L', '0', '0', 1, 0.04, 0.01, 10.00, 11.00, 10.12, 10.87},
      {"short stock", 0, 'S', '0', '0', 1, 0.04, 0.01, 10.00, 11.00, 9.88, 11.13},
      {"entry filled with its costs", 0, 'L', '1', '0', 1, 0.04, 0.01, 10.00, 11.00, 10.00, 10.87},
      {"exit filled with its costs", 0, 'L', '0', '1', 1, 0.04, 0.01, 10.00, 11.00, 10.12, 11.00},
      {"off the grid goes up on a buy, down on a sell", 0, 'L', '0', '0', 0.5, 0, 0.05, 10.00, 11.00, 10.05, 10.90},
      // Forex half tick: rounded half up where added, cut where subtracted.
      {"long forex, one tick of spread", 3, 'L', '0', '0', 0, 1, 0.01, 130.00, 131.00, 130.01, 131.00},
      {"short forex, one tick of spread", 3, 'S', '0', '0', 0, 1, 0.01, 130.00, 131.00, 130.00, 131.01},
      {"long forex, two ticks", 3, 'L', '0', '0', 0, 2, 0.0001, 1.1000, 1.2000, 1.1001, 1.1999},
      {"no tick: not put on a grid", 2, 'L', '0', '0', 1, 0.5, 0, 100, 110, 101.25, 108.65},
  };
  for (const Case& c : cases) {
    TradeSettings s = PlainTradeSettings();
    s.SlippagePercent[c.kind] = c.slippage;
    TradeDetailRecord r = Trade(c.kind, c.side, c.buy, c.sell);
    r.spread = c.spread;
    r.mintick = c.tick;
    // A last argument of 0 adjusts only adjentry and adjexit and leaves the raw prices as they
    // were.
    ApplySlippageAndSpread(&r, s, c.entryFlag, c.exitFlag, 0);
    EXPECT_NEAR(r.adjentry, c.adjEntry, 1e-9) << c.what;
    EXPECT_NEAR(r.adjexit, c.adjExit, 1e-9) << c.what;
    EXPECT_EQ(r.buyprice, c.buy) << c.what;
    EXPECT_EQ(r.sellprice, c.sell) << c.what;
  }
}

TEST(ApplySlippageAndSpread, WriteBackReplacesTheRawPrices) {
  TradeSettings s = PlainTradeSettings();
  s.SlippagePercent[0] = 1;
  TradeDetailRecord r = Trade(0, 'L', 10, 11);
  r.spread = 0.04;
  r.mintick = 0.01;
  // Plain 0 in place of '0' for the flags still applies both adjustments, and the last argument 1
  // writes the adjusted prices over buyprice and sellprice.
  ApplySlippageAndSpread(&r, s, 0, 0, 1);
  EXPECT_NEAR(r.buyprice, 10.12, 1e-9);
  EXPECT_NEAR(r.sellprice, 10.87, 1e-9);
}

// A direction of 0 rounds down to the grid and 1 rounds up. A tick of 0 leaves the price as it is
// and has no remainder, and by the table it counts as 6 decimals.
TEST(PriceGrid, RoundToTickTickRemainderTickDecimals) {
  struct Case {
    double price, tick, down, up;
  } cases[] = {
      {10.123, 0.05, 10.10, 10.15}, {10.15, 0.05, 10.15, 10.15}, {10.1, 0.01, 10.1, 10.1},
      {1.23456, 0.0001, 1.2345, 1.2346}, {0, 0.05, 0, 0},        {10.123, 0, 10.123, 10.123},
      {99.99, 0.25, 99.75, 100.00},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(RoundToTick(c.price, c.tick, 0), c.down, 1e-9) << c.price << " " << c.tick;
    EXPECT_NEAR(RoundToTick(c.price, c.tick, 1), c.up, 1e-9) << c.price << " " << c.tick;
  }
  EXPECT_NEAR(TickRemainder(10.123, 0.05), 0.023, 1e-9);
  EXPECT_EQ(TickRemainder(10.15, 0.05), 0);
  EXPECT_EQ(TickRemainder(10.15, 0), 0);
  const double ticks[] = {5, 1, 0.25, 0.1, 0.05, 0.01, 0.005, 0.001, 0.0001, 0.00005, 0.00001, 0.000001, 0};
  const int decimals[] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6};
  for (size_t i = 0; i < std::size(ticks); ++i) EXPECT_EQ(TickDecimals(ticks[i]), decimals[i]) << ticks[i];
}

// Prices and ticks counted in millionths, so the grid line below or above a price is worked
// out exactly with integers; futures trade below zero (as oil did), so the range crosses it.
TEST(PriceGrid, NegativeAndPositivePricesMoveToTheirGridLinesExactly) {
  // Ticks in millionths: 10000 is 0.01, 31250 is 0.03125.
  const int64_t ticks[] = {10000, 50000, 250000, 100000, 1000000, 100, 10, 5000, 125000, 31250};
  // Millionths above a grid line, and the same number of tenths of a tick.
  const int64_t offsets[] = {0, 1, 3, 7, 10};
  // Rounds toward minus infinity where C++ division truncates: -7 / 5 gives -1, and the remainder
  // -2 with mixed signs lowers that to -2, so the line at -10 lies below -7.
  auto floorDiv = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
  for (int64_t t : ticks) {
    for (int64_t k = -250; k <= 250; ++k) {
      for (int64_t off : offsets) {
        // For each grid line k × t there are three prices: off millionths above it, off tenths of
        // a tick plus off millionths above it, and off millionths below it.
        for (int64_t micro : {k * t + off, k * t + off * t / 10 + off, k * t - off}) {
          const double price = static_cast<double>(micro) / 1e6;
          const double tick = static_cast<double>(t) / 1e6;
          const int64_t below = floorDiv(micro, t) * t;
          const int64_t above = below == micro ? micro : below + t;
          // A price already on its grid line is expected back unchanged in both directions.
          const double down = below == micro ? price : static_cast<double>(below) / 1e6;
          const double up = above == micro ? price : static_cast<double>(above) / 1e6;
          ASSERT_NEAR(RoundToTick(price, tick, 0), down, 1e-9) << price << " tick " << tick;
          ASSERT_NEAR(RoundToTick(price, tick, 1), up, 1e-9) << price << " tick " << tick;
          if (below == micro) {
            ASSERT_NEAR(TickRemainder(price, tick), 0, 1e-9) << price << " tick " << tick;
          }
        }
      }
    }
  }
  // The prices found off by one or two ticks.
  EXPECT_NEAR(RoundToTick(-1.19, 0.01, 0), -1.19, 1e-12);
  EXPECT_NEAR(RoundToTick(-1.19, 0.01, 1), -1.19, 1e-12);
  EXPECT_NEAR(RoundToTick(-37.63, 0.01, 0), -37.63, 1e-12);
  // The remainder is measured from the grid line below: -1.123 lies 0.027 above -1.15, so it stays
  // positive for a negative price.
  EXPECT_NEAR(TickRemainder(-1.123, 0.05), 0.027, 1e-9);
}

struct ReturnCase {
  const char* what;
  int32_t measure, mode;
  double quantity, expected;
};

// Runs every case against the same settings and trade, changing only the measure, the leverage
// mode and the given quantity.
void CheckReturns(const TradeSettings& s, const TradeDetailRecord& r, const ReturnCase* begin, const ReturnCase* end) {
  for (const ReturnCase* c = begin; c != end; ++c) {
    EXPECT_NEAR(ComputeTradeReturnPercent(s, r, 0, 1, 1, c->measure, c->mode, c->quantity), c->expected, 1e-9)
        << c->what;
  }
}

// The capital is 10,000. Measure 5 buys 1,000 shares at 10 and makes 1 on each. Measure 2 buys
// 9,990 / 10.12 shares, makes 0.75 on each and pays 20 in commissions. With leverage on, the given
// 300 shares make 300, which is 3 %. Measure 6 gives 0.
TEST(ComputeTradeReturnPercent, StockMeasuresAndCommissions) {
  TradeSettings s = PlainTradeSettings();
  s.EntryCommission[0] = 10;
  s.ExitCommission[0] = 10;
  TradeDetailRecord r = Trade(0, 'L', 10, 11);
  r.adjentry = 10.12;
  r.adjexit = 10.87;
  const double q2 = (10000 - 10) / 10.12;  // measure 2 buys after the entry commission
  const ReturnCase cases[] = {
      {"measure 1: raw prices, no commissions", 1, 2, 0, 10},
      {"measure 2: adjusted prices and both commissions", 2, 2, 0, (q2 * 0.75 - 20) / 10000 * 100},
      {"measure 3: adjusted prices without commissions", 3, 2, 0, 10000 / 10.12 * 0.75 / 10000 * 100},
      {"measure 4: money after commissions", 4, 2, 0, q2 * 0.75 - 20},
      {"measure 4 always computes its quantity", 4, 2, 7, q2 * 0.75 - 20},
      {"measure 5: raw money", 5, 2, 0, 1000},
      {"measure 5 with a given quantity", 5, 2, 300, 300},
      {"measure 1, leverage off, computes its own quantity", 1, 2, 300, 10},
      {"measure 1, leverage on, takes the given quantity", 1, 1, 300, 3},
      {"another measure", 6, 2, 0, 0},
  };
  CheckReturns(s, r, std::begin(cases), std::end(cases));

  TradeDetailRecord shortTrade = Trade(0, 'S', 10, 11);
  EXPECT_NEAR(ComputeTradeReturnPercent(s, shortTrade, 0, 1, 1, 1, 2, 0), -10, 1e-9);
}

// With long margin at 50 %, mode 1 buys 2,000 shares and makes 2,000, 20 % of 10,000, while mode 2
// stays at 10 %. Mode 3 follows LeverageOnTradesReport for the kind: 10 % while it is off, 20 %
// once it is on.
TEST(ComputeTradeReturnPercent, LeverageModes) {
  TradeSettings s = PlainTradeSettings();
  s.LongMarginDisabled[0] = 0;  // long margin at 50 %: twice the shares
  TradeDetailRecord r = Trade(0, 'L', 10, 11);
  r.vareqty[0] = 9;
  const ReturnCase fullLeverage[] = {
      {"mode 1: 2,000 shares on 10,000", 1, 1, 0, 20},
      {"mode 2: no leverage", 1, 2, 0, 10},
      {"mode 3 with the kind's report leverage off", 1, 3, 0, 10},
      {"measure 3, mode 1", 3, 1, 0, 20},
      {"measure 4, mode 1", 4, 1, 0, 2000},
      {"measure 4, mode 2", 4, 2, 0, 1000},
      {"measure 5, mode 3", 5, 3, 0, 1000},
      // Measure 8 is always leveraged: 2,000 on 10,000 + 2,000 shares x the move of 1 from 9.
      {"measure 8, mode 2", 8, 2, 0, 2000.0 / 12000 * 100},
  };
  CheckReturns(s, r, std::begin(fullLeverage), std::end(fullLeverage));
  s.LeverageOnTradesReport[0] = 1;
  EXPECT_NEAR(ComputeTradeReturnPercent(s, r, 0, 1, 1, 1, 3, 0), 20, 1e-9) << "mode 3, report leverage on";
  // Without full leverage the trader puts up only the margin of the unleveraged position:
  // capital 5,000 buys 500 + 500 shares, 1,000 on 5,000.
  s.LongFullLeverageDisabled[0] = 1;
  EXPECT_NEAR(ComputeTradeReturnPercent(s, r, 0, 1, 1, 1, 1, 0), 20, 1e-9);
  EXPECT_NEAR(ComputeTradeReturnPercent(s, r, 0, 1, 1, 5, 1, 0), 1000, 1e-9);
  // Leverage changes nothing for futures: their margin carries it.
  TradeDetailRecord future = Trade(2, 'L', 100, 102);
  future.pointval = 50;
  future.margin = 5000;
  future.lotsize = 1;
  EXPECT_NEAR(ComputeTradeReturnPercent(s, future, 0, 1, 1, 1, 1, 0),
              ComputeTradeReturnPercent(s, future, 0, 1, 1, 1, 2, 0), 1e-12);
}

// With a quantity of 0 the capital of 10,000 over the margin of 5,000 gives 2 contracts. Each
// contract makes 2 points at 50, so 200 in all, which is 2 % of the capital.
TEST(ComputeTradeReturnPercent, FuturesForexAndTheExcursionMeasure) {
  TradeSettings s = PlainTradeSettings();
  TradeDetailRecord future = Trade(2, 'L', 100, 102);
  future.pointval = 50;
  future.lotsize = 1;
  future.margin = 5000;
  EXPECT_NEAR(ComputeTradeReturnPercent(s, future, 0, 1, 1, 5, 1, 2), 200, 1e-9) << "2 contracts x 2 points x 50";
  EXPECT_NEAR(ComputeTradeReturnPercent(s, future, 0, 1, 1, 1, 1, 0), 2 * 2 * 50.0 / 10000 * 100, 1e-9);

  // EURJPY bought with a USD account: the yen result is divided by the exit day's yen per dollar.
  TradeDetailRecord forex = Trade(3, 'L', 130, 131.5);
  forex.lotsize = 10000;
  forex.margin = 20;
  forex.entryrate = 110;
  forex.exitrate = 112;
  // Two lots of 10,000 move 1.5 in yen each, 30,000 yen, and that divided by the exit rate of 112
  // gives the dollar result.
  EXPECT_NEAR(ComputeTradeReturnPercent(s, forex, 0, 1, 1, 5, 1, 2), 2 * 1.5 * 10000 / 112, 1e-9);
  // Measure 1 rounds the move to six decimals first.
  TradeDetailRecord euro = Trade(3, 'L', 1.1, 1.2000004);
  euro.lotsize = 10000;
  euro.margin = 1;
  euro.entryrate = euro.exitrate = 1;
  EXPECT_NEAR(ComputeTradeReturnPercent(s, euro, 0, 1, 1, 1, 1, 1), 10, 1e-9);
  // Measure 5 keeps the unrounded move: 0.1000004 × 10,000 = 1000.004.
  EXPECT_NEAR(ComputeTradeReturnPercent(s, euro, 0, 1, 1, 5, 1, 1), 1000.004, 1e-6);

  // Measure 8: the money result on the capital plus the move from the reference price.
  TradeDetailRecord stock = Trade(0, 'L', 10, 11);
  stock.vareqty[0] = 9;
  // The 1,000 shares make 1,000. The move of 1 from the reference price 9 adds 1,000 to the
  // capital, so the base is 11,000.
  EXPECT_NEAR(ComputeTradeReturnPercent(s, stock, 0, 1, 1, 8, 2, 1000), 1000.0 / (10000 + 1000) * 100, 1e-9);
  TradeDetailRecord shortStock = Trade(0, 'S', 11, 10);
  shortStock.vareqty[0] = 12;
  EXPECT_NEAR(ComputeTradeReturnPercent(s, shortStock, 0, 1, 1, 8, 2, 1000), 1000.0 / (10000 + 2000) * 100, 1e-9);
}

// Whole units round the quantity down, and the return is taken on the 9,990 actually spent, not on
// the capital of 10,000.
TEST(ComputeTradeReturnPercent, WholeUnitsMeasureOnTheMoneySpent) {
  TradeSettings s = PlainTradeSettings();
  s.DisableDecimalQuantities = 1;
  // 10,000 buys 333 whole shares at 30 (9,990); 333 x 3 = 999 is 10 % of 9,990.
  const TradeDetailRecord r = Trade(0, 'L', 30, 33);
  EXPECT_NEAR(ComputeTradeReturnPercent(s, r, 0, 1, 1, 1, 2, 0), 10, 1e-9);
  EXPECT_NEAR(ComputeTradeReturnPercent(s, r, 0, 1, 1, 5, 2, 0), 999, 1e-9);
}

// Each zero divisor must give 0, never an infinity or NaN: zero capital for every measure, a
// missing exit rate for forex, and a future with no margin and no lot size.
TEST(ComputeTradeReturnPercent, ZeroDivisorsGiveZeroNotInfinity) {
  TradeSettings s = PlainTradeSettings();
  s.TradeAmount = 0;  // capital 0
  const TradeDetailRecord r = Trade(0, 'L', 10, 11);
  for (int measure : {1, 2, 3, 4, 5, 8}) {
    const double value = ComputeTradeReturnPercent(s, r, 0, 1, 1, measure, 2, 0);
    EXPECT_TRUE(std::isfinite(value)) << measure;
    EXPECT_EQ(value, 0) << measure;
  }
  s = PlainTradeSettings();
  TradeDetailRecord forex = Trade(3, 'L', 130, 131);
  forex.lotsize = 10000;
  forex.margin = 20;
  forex.entryrate = 110;  // the exit day's rate is missing
  EXPECT_EQ(ComputeTradeReturnPercent(s, forex, 0, 1, 1, 4, 1, 0), 0);
  TradeDetailRecord future = Trade(2, 'L', 100, 102);  // no margin, no lot size
  future.pointval = 50;
  EXPECT_EQ(ComputeTradeReturnPercent(s, future, 0, 1, 1, 2, 1, 0), 0);
}

// Stock and kind 1 give the plain percent move, negated for a short. The future makes 2 points at
// 50, 100, on a margin of 5,000, which is 2 %. The forex move of 10 % times the margin figure 20
// gives 200. A zero margin or a zero entry gives 0.
TEST(ComputeTradeProfitPercent, ByKind) {
  struct Case {
    double entry, exit;
    int32_t isShort, kind;
    double margin, pointValue, expected;
  } cases[] = {
      {10, 11, 0, 0, 0, 0, 10},         {10, 11, 1, 0, 0, 0, -10},       {10, 11, 0, 1, 0, 0, 10},
      {100, 102, 0, 2, 5000, 50, 2},    {100, 102, 1, 2, 5000, 50, -2},  {1.1, 1.21, 0, 3, 20, 0, 200},
      {100, 102, 0, 2, 0, 50, 0},       {0, 11, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ComputeTradeProfitPercent(c.entry, c.exit, c.isShort, c.kind, c.margin, c.pointValue), c.expected,
                1e-9)
        << c.entry << " " << c.exit << " kind " << c.kind;
  }
}

// The arguments are the sum, sum of squares and count of each set. The sample variance of {1, 2,
// 3} is (14 − 36 / 3) / 2 = 1. A set of one value, on either side, gives 0.
TEST(ComputeZRatio, DifferenceOfMeans) {
  // {1, 2, 3} against {0, 0, 0, 0}: means 2 and 0, variances 1 and 0.
  EXPECT_NEAR(ComputeZRatio(6, 14, 3, 0, 0, 4), 2 / std::sqrt(1.0 / 3), 1e-12);
  // {1, 2, 3} against {2, 4, 6}: means 2 and 4, variances 1 and 4.
  EXPECT_NEAR(ComputeZRatio(6, 14, 3, 12, 56, 3), -2 / std::sqrt(1.0 / 3 + 4.0 / 3), 1e-12);
  EXPECT_EQ(ComputeZRatio(6, 14, 1, 0, 0, 4), 0);
  EXPECT_EQ(ComputeZRatio(6, 14, 3, 0, 0, 1), 0);
  // Constant sets (variance 0, or a hair below by rounding) give 0, never a NaN.
  EXPECT_EQ(ComputeZRatio(10, 50, 2, 10, 50, 2), 0);
  // {1, 1, 1} has the sum of squares 3, so 2.9999999 makes the variance a hair below zero, and the
  // result must still be 0.
  const double z = ComputeZRatio(3, 2.9999999, 3, 6, 11.9999999, 3);
  EXPECT_FALSE(std::isnan(z));
  EXPECT_EQ(z, 0);
}

}  // namespace
}  // namespace mv
