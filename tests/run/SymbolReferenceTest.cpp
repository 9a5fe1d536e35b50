// The whole symbol evaluation against a plain loop written here from scratch: 20 seeded
// random-walk securities written as price files, a long-only crossover of a 5-bar and a 20-bar
// simple average (the fast average crossing above the slow one enters, the opposite cross
// exits; signal at the close, fill at the next open) run through the real interpreter on four
// workers, and every trade compared: dates, prices, costs and the measure-1 return. Once
// without costs, once with 0.1 % slippage and a commission of 10 on each side.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "EvaluationPassTestSupport.h"
#include "core/Numbers.h"

namespace mv {
namespace {

using test::EvaluationPassHarness;

constexpr int kSymbols = 20;
constexpr int kReferenceBars = 500;
constexpr int32_t kReferenceFirstDate = 20150102;

double Cents(double x) { return std::round(x * 100) / 100; }

// Prices on a cent grid, so that the single-precision file values read back exactly.
std::vector<Prices> RandomWalk(uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> move(0.0, 0.02);
  std::normal_distribution<double> gap(0.0, 0.005);
  std::vector<Prices> bars(kReferenceBars);
  const DayNumber first = DateIntToDayNumber(kReferenceFirstDate);
  double close = 30 + seed % 50;
  for (int i = 0; i < kReferenceBars; ++i) {
    Prices& b = bars[static_cast<size_t>(i)];
    b.date = DayNumberToDateInt(first + i);
    b.open = Cents(close * std::exp(gap(random)));
    close = Cents(close * std::exp(move(random)));
    b.close = close;
    b.high = Cents(std::max(b.open, b.close) * (1 + std::fabs(gap(random))));
    b.low = Cents(std::min(b.open, b.close) * (1 - std::fabs(gap(random))));
    b.volume = 10000;
  }
  return bars;
}

struct PlainTrade {
  int32_t buydate, selldate;
  double buy, sell;
};

// The crossover rules in a plain loop.
std::vector<PlainTrade> Crossover(const std::vector<Prices>& bars) {
  const int n = static_cast<int>(bars.size());
  auto average = [&](int length, int at) {
    double sum = 0;
    for (int j = at - length + 1; j <= at; ++j) sum += bars[static_cast<size_t>(j)].close;
    return sum / length;
  };
  // Both averages exist from bar 19 on; the cross also needs the previous bar's.
  auto crossesUp = [&](int u) {
    return u >= 20 && average(5, u) > average(20, u) && average(5, u - 1) <= average(20, u - 1);
  };
  auto crossesDown = [&](int u) {
    return u >= 20 && average(5, u) < average(20, u) && average(5, u - 1) >= average(20, u - 1);
  };
  std::vector<PlainTrade> trades;
  bool open = false;
  PlainTrade t{};
  for (int u = 0; u + 1 < n; ++u) {
    const Prices& next = bars[static_cast<size_t>(u + 1)];
    if (!open && crossesUp(u)) {
      open = true;
      t.buydate = next.date;
      t.buy = next.open;
    } else if (open && crossesDown(u)) {
      open = false;
      t.selldate = next.date;
      t.sell = next.open;
      trades.push_back(t);
    }
  }
  return trades;
}

struct Costs {
  double slippagePercent;
  double commission;
};

class SymbolReference : public ::testing::TestWithParam<Costs> {};

TEST_P(SymbolReference, CrossoverTradesMatchAPlainLoop) {
  const Costs costs = GetParam();
  EvaluationPassHarness h;
  // Flat, the first bar on which the fast average is above the slow one is a cross above; in a
  // position, the first bar on which it is below is a cross below. A position already signalled
  // on the first bar with both averages is no cross: the first-signal rule drops it.
  h.run.EntryFormula = "mov(close,5,s) > mov(close,20,s)";
  h.run.ExitFormula = "mov(close,5,s) < mov(close,20,s)";
  h.run.AcceptSignalAtStart = 0;
  h.run.FirstDay = DateIntToDayNumber(kReferenceFirstDate);
  h.settings.SlippagePercent[0] = costs.slippagePercent;
  h.settings.EntryCommission[0] = costs.commission;
  h.settings.ExitCommission[0] = costs.commission;

  std::vector<std::vector<PlainTrade>> expected;
  for (int i = 0; i < kSymbols; ++i) {
    const std::vector<Prices> bars = RandomWalk(1000 + static_cast<uint32_t>(i));
    h.AddSymbol(i + 1, "RW" + std::to_string(i + 1), bars);
    expected.push_back(Crossover(bars));
  }
  h.Pass(4);
  ASSERT_EQ(h.controller.ErrorCode, 0) << h.controller.ErrorText;

  const std::vector<TradeRecord> trades = h.Trades();
  size_t next = 0;
  size_t total = 0;
  double netSum = 0;
  const double s = costs.slippagePercent;
  for (int i = 0; i < kSymbols; ++i) {
    const std::vector<PlainTrade>& want = expected[static_cast<size_t>(i)];
    total += want.size();
    for (size_t j = 0; j < want.size(); ++j, ++next) {
      ASSERT_LT(next, trades.size());
      const TradeRecord& got = trades[next];
      const PlainTrade& w = want[j];
      const std::string where = "symbol " + std::to_string(i + 1) + " trade " + std::to_string(j);
      ASSERT_EQ(got.SymbolIdent, i + 1) << where;
      EXPECT_EQ(got.Detail.buydate, w.buydate) << where;
      EXPECT_EQ(got.Detail.selldate, w.selldate) << where;
      EXPECT_DOUBLE_EQ(got.Detail.buyprice, w.buy) << where;
      EXPECT_DOUBLE_EQ(got.Detail.sellprice, w.sell) << where;
      const double adjBuy = w.buy * (100 + s) / 100;
      const double adjSell = w.sell * (100 - s) / 100;
      EXPECT_NEAR(got.Detail.adjentry, adjBuy, 1e-9) << where;
      EXPECT_NEAR(got.Detail.adjexit, adjSell, 1e-9) << where;
      const double measure1 = (w.sell - w.buy) / w.buy * 100;
      EXPECT_NEAR(got.Detail.gainloss, measure1, 1e-9) << where;
      EXPECT_FLOAT_EQ(got.TradeReturn, static_cast<float>(measure1)) << where;
      const double shares = (10000 - costs.commission) / adjBuy;
      netSum += (shares * (adjSell - adjBuy) - 2 * costs.commission) / 10000 * 100;
    }
  }
  EXPECT_EQ(trades.size(), total);
  EXPECT_GT(total, 100u);  // the data gives the rules something to do
  EXPECT_EQ(h.controller.TradeCount, static_cast<int32_t>(total));
  EXPECT_NEAR(h.controller.Measure2Sum, netSum, 1e-6);
  EXPECT_EQ(h.Work().Result->numtrades, static_cast<int32_t>(total));
}

INSTANTIATE_TEST_SUITE_P(Costs, SymbolReference, ::testing::Values(Costs{0, 0}, Costs{0.1, 10}));

}  // namespace
}  // namespace mv
