// The trade price setter: the raw and adjusted prices of a trade set as given, so that a return
// computed at the adjusted prices equals the one at the raw prices, the call standing where the
// record is passed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "TradeTestSupport.h"
#include "run/TradeReturns.h"

namespace mv {
namespace {

TEST(TradePriceSetter, RawAndAdjustedPricesBecomeTheGivenOnesAndTheRecordComesBack) {
  TradeSettings settings = test::PlainTradeSettings();
  TradeDetailRecord trade = test::Trade(0, 'L', 10, 11);
  // Adjusted prices that slippage moved: the measures differ before the call.
  trade.adjentry = 10.12;
  trade.adjexit = 10.87;
  const auto raw = [&](const TradeDetailRecord& r) {
    return ComputeTradeReturnPercent(settings, r, 0, 1, 1, RETURN_RAW_PERCENT, LEVERAGE_OFF, 0);
  };
  const auto adjusted = [&](const TradeDetailRecord& r) {
    return ComputeTradeReturnPercent(settings, r, 0, 1, 1, RETURN_ADJUSTED_PERCENT, LEVERAGE_OFF, 0);
  };
  ASSERT_GT(std::fabs(raw(trade) - adjusted(trade)), 1);

  struct Case {
    double buy, sell;
  };
  for (const Case& c : {Case{12.3456789, 13.000001}, Case{0, 0}, Case{50, 0}, Case{-2.5, 7}}) {
    TradeDetailRecord copy = trade;
    TradeDetailRecord& back = SetTradePrices(copy, c.buy, c.sell);
    EXPECT_EQ(&back, &copy);
    // Plain copies: no rounding, no spread, zero kept.
    EXPECT_EQ(copy.buyprice, c.buy);
    EXPECT_EQ(copy.adjentry, c.buy);
    EXPECT_EQ(copy.sellprice, c.sell);
    EXPECT_EQ(copy.adjexit, c.sell);
    // Nothing else of the record changes.
    TradeDetailRecord expected = trade;
    expected.buyprice = expected.adjentry = c.buy;
    expected.sellprice = expected.adjexit = c.sell;
    EXPECT_EQ(std::memcmp(&copy, &expected, sizeof copy), 0);
  }
  // Written where the record is passed: the adjusted measure equals the raw one.
  TradeDetailRecord copy = trade;
  const double atAdjusted = adjusted(SetTradePrices(copy, 20, 25));
  EXPECT_NEAR(atAdjusted, 25.0, 1e-9);
  EXPECT_NEAR(atAdjusted, raw(copy), 1e-9);
  // The side is not looked at: a short copy takes the same places.
  TradeDetailRecord shortTrade = test::Trade(0, 'S', 10, 11);
  SetTradePrices(shortTrade, 30, 20);
  EXPECT_EQ(shortTrade.buyprice, 30);
  EXPECT_EQ(shortTrade.sellprice, 20);
}

}  // namespace
}  // namespace mv
