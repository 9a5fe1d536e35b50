// Three trades worked out as a trader would on paper (a stock, a future and a forex pair, with
// commissions, slippage and spread), against the run's own arithmetic, to the cent.
#include <gtest/gtest.h>

#include "TradeTestSupport.h"
#include "run/TradeReturns.h"

namespace mv {
namespace {

constexpr double kCent = 0.005;

class ThreeTradeScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    // 10,000 a trade, whole shares, contracts and lots.
    s.DisableDecimalQuantities = 1;
    // Stocks: 9.95 a trade each way, 0.5 % slippage.
    s.EntryCommission[0] = s.ExitCommission[0] = 9.95;
    s.SlippagePercent[0] = 0.5;
    // Futures: 12.50 a contract each way.
    s.CommissionPerUnit[2] = 1;
    s.EntryCommission[2] = s.ExitCommission[2] = 12.50;
    // Forex: 5.00 a trade each way.
    s.EntryCommission[3] = s.ExitCommission[3] = 5.00;
  }

  // Slippage and spread, then the net money (measure 4) and net percent (measure 2).
  void Run(TradeDetailRecord& r, double& money, double& percent) {
    ApplySlippageAndSpread(&r, s, '0', '0', 0);
    money = ComputeTradeReturnPercent(s, r, 0, 1, 1, RETURN_NET_MONEY, LEVERAGE_OFF, 0);
    percent = ComputeTradeReturnPercent(s, r, 0, 1, 1, RETURN_NET_PERCENT, LEVERAGE_OFF, 0);
  }

  TradeSettings s = test::PlainTradeSettings();
};

TEST_F(ThreeTradeScenario, StockFutureAndForexToTheCent) {
  // 1. Stock, long, bought at 25.00 and sold at 27.50; spread 0.02, tick 0.01.
  //    Entry: 25.00 x 1.005 = 25.125, + half the spread 0.01 = 25.135, up to the cent: 25.14.
  //    Exit:  27.50 x 0.995 = 27.3625, - 0.01 = 27.3525, down to the cent: 27.35.
  //    Shares: (10,000 - 9.95) / 25.14 = 397.38 -> 397; money spent 397 x 25.14 + 9.95 = 9,990.53.
  //    Net: 397 x (27.35 - 25.14) = 397 x 2.21 = 877.37, less 2 x 9.95 = 857.47.
  TradeDetailRecord stock = test::Trade(SECURITY_KIND_STOCK, 'L', 25.00, 27.50);
  stock.spread = 0.02;
  stock.mintick = 0.01;
  double stockMoney, stockPercent;
  Run(stock, stockMoney, stockPercent);
  EXPECT_NEAR(stock.adjentry, 25.14, 1e-9);
  EXPECT_NEAR(stock.adjexit, 27.35, 1e-9);
  EXPECT_NEAR(stockMoney, 857.47, kCent);
  EXPECT_NEAR(stockPercent, 857.47 / 9990.53 * 100, 1e-6);  // 8.58 %

  // 2. Future, short, entered at 2,000.00 and covered at 1,980.00; point value 50, margin
  //    4,000 a contract, tick 0.25, spread 0.25 points.
  //    Entry (a sale): 2,000.00 - 0.125 = 1,999.875, down to the quarter: 1,999.75.
  //    Exit (a purchase): 1,980.00 + 0.125 = 1,980.125, up to the quarter: 1,980.25.
  //    Contracts: q x (4,000 + 12.50) = 10,000 gives 2.49 -> 2; money tied 2 x 4,000 + 25.00 = 8,025.
  //    Net: 2 x (1,999.75 - 1,980.25) x 50 = 2 x 19.50 x 50 = 1,950.00, less 4 x 12.50 = 1,900.00.
  TradeDetailRecord future = test::Trade(SECURITY_KIND_FUTURE, 'S', 2000.00, 1980.00);
  future.pointval = 50;
  future.margin = 4000;
  future.lotsize = 1;
  future.mintick = 0.25;
  future.spread = 0.25;
  double futureMoney, futurePercent;
  Run(future, futureMoney, futurePercent);
  EXPECT_NEAR(future.adjentry, 1999.75, 1e-9);
  EXPECT_NEAR(future.adjexit, 1980.25, 1e-9);
  EXPECT_NEAR(futureMoney, 1900.00, kCent);
  EXPECT_NEAR(futurePercent, 1900.00 / 8025.00 * 100, 1e-6);  // 23.68 %

  // 3. EURJPY, long, bought at 130.00 and sold at 131.50 with a dollar account; lots of 10,000
  //    euros, leverage 20, tick 0.01, spread 2 ticks; 110 yen to the dollar on entry, 112 on exit.
  //    Half the spread: 2 x 0.5 x 0.01 = 0.01. Entry 130.01, exit 131.49.
  //    Lots: (10,000 - 5) dollars x 110 = 1,099,450 yen / 130.01 = 8,456.66 euros x 20 / 10,000
  //    = 16.91 -> 16; money tied 16 x 10,000 x 130.01 / 110 / 20 = 9,455.27, + 5 = 9,460.27.
  //    Net: 16 x 10,000 x (131.49 - 130.01) = 236,800 yen / 112 = 2,114.29 dollars, less 10.00
  //    = 2,104.29.
  TradeDetailRecord forex = test::Trade(SECURITY_KIND_FOREX, 'L', 130.00, 131.50);
  forex.lotsize = 10000;
  forex.margin = 20;
  forex.mintick = 0.01;
  forex.spread = 2;
  forex.entryrate = 110;
  forex.exitrate = 112;
  double forexMoney, forexPercent;
  Run(forex, forexMoney, forexPercent);
  EXPECT_NEAR(forex.adjentry, 130.01, 1e-9);
  EXPECT_NEAR(forex.adjexit, 131.49, 1e-9);
  EXPECT_NEAR(forexMoney, 2104.29, kCent);
  EXPECT_NEAR(forexPercent, (236800.0 / 112 - 10) / (16 * 10000 * 130.01 / 110 / 20 + 5) * 100, 1e-6);  // 22.24 %

  // The three together: 857.47 + 1,900.00 + 2,104.29 = 4,861.76.
  EXPECT_NEAR(stockMoney + futureMoney + forexMoney, 4861.76, kCent);
}

}  // namespace
}  // namespace mv
