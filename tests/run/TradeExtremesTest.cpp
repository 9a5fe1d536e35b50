#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "run/TradeExtremes.h"
#include "run/TradeReturns.h"

namespace mv {
namespace {

// Every move worked out on every bar, as the rule reads: the figures the shortcuts must give.
struct EveryBar {
  double highestHigh = 0, highestClose = 0, lowestLow = 0, lowestClose = 0;
  float extremePrice = 0, retracement = 0, peakPrice = 0, troughPrice = 0;
  double maxRange = 0;
  double entry = 0;
  int32_t side = 0, kind = 0;
  double margin = 0, pointValue = 0;

  double Profit(double from, double to, int32_t isShort) const {
    return ComputeTradeProfitPercent(from, to, isShort, kind, margin, pointValue);
  }
  void Track(double high, double low, double close) {
    highestHigh = std::max(highestHigh, high);
    highestClose = std::max(highestClose, close);
    lowestLow = std::min(lowestLow, low);
    lowestClose = std::min(lowestClose, close);
    const double farther = side ? low : high;
    const double back = side ? high : low;
    if (extremePrice == 0 || (side ? extremePrice > farther : extremePrice < farther)) {
      extremePrice = static_cast<float>(farther);
    }
    const double w = Profit(extremePrice, back, 1 - side);
    if (w > 0 && (retracement == 0 || retracement < w)) {
      retracement = static_cast<float>(w);
      peakPrice = extremePrice;
      troughPrice = static_cast<float>(back);
    }
    const double opposite = side ? highestHigh : lowestLow;
    maxRange = std::max({maxRange, Profit(entry, close, side), Profit(opposite, close, side)});
  }
};

struct WalkBar {
  double high, low, close;
};

// Bars of a walk on a grid of `step` from `start`: a few steps each way, so that highs, lows and
// closes repeat; now and then a bar without a value when `gaps`.
std::vector<WalkBar> GridWalk(uint32_t seed, int count, double start, double step, bool gaps = false) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> move(-3, 3), reach(0, 2), gap(0, 40);
  std::vector<WalkBar> bars;
  double close = start;
  for (int i = 0; i < count; ++i) {
    const double open = close;
    close += move(random) * step;
    WalkBar b{std::max(open, close) + reach(random) * step, std::min(open, close) - reach(random) * step, close};
    if (gaps && gap(random) == 0) b.close = std::numeric_limits<double>::quiet_NaN();
    if (gaps && gap(random) == 0) b.low = std::numeric_limits<double>::quiet_NaN();
    bars.push_back(b);
  }
  return bars;
}

// Lows a hair apart below a flat high: retracements equal once rounded to a float, which move the
// trough all the same when they pass the float.
std::vector<WalkBar> HairLows(uint32_t seed, int count) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> hair(0, 6);
  std::vector<WalkBar> bars;
  for (int i = 0; i < count; ++i) {
    const double low = 97.0 - hair(random) * 1e-13;
    bars.push_back({100.0 + (i % 17 == 0 ? 1e-6 * i : 0), low, low + 1.5});
  }
  return bars;
}

// The same bars with high and low swapped, as damaged price records have them.
std::vector<WalkBar> Swapped(std::vector<WalkBar> bars) {
  for (WalkBar& b : bars) std::swap(b.high, b.low);
  return bars;
}

uint64_t Bits(double x) { return std::bit_cast<uint64_t>(x); }
uint32_t Bits(float x) { return std::bit_cast<uint32_t>(x); }

TEST(TradeExtremes, GiveTheFiguresOfEveryMoveOnEveryBarBitForBit) {
  struct Case {
    std::string what;
    std::vector<WalkBar> bars;
    double entry;
  };
  std::vector<Case> cases = {
      {"cent grid", GridWalk(1, 400, 50, 0.01), 50},
      {"wide cent grid", GridWalk(2, 400, 20, 0.05), 20.01},
      {"above two to the 24th, where floats step by two", GridWalk(3, 400, 16777216.5, 0.25), 16777216.5},
      {"bars without a value", GridWalk(4, 400, 30, 0.01, true), 30},
      {"lows a hair apart", HairLows(5, 300), 99},
      {"down through zero", GridWalk(6, 300, 0.05, 0.01), 0.05},
      {"negative prices", GridWalk(7, 200, -5, 0.01), -5},
      {"entered at zero", GridWalk(8, 200, 0.02, 0.01), 0},
      {"highs below lows, down through zero", Swapped(GridWalk(9, 300, 0.05, 0.01)), 0.05},
      {"one bar", {{10.5, 9.5, 10.25}}, 10},
  };
  for (uint32_t seed = 10; seed < 30; ++seed) {
    cases.push_back({"walk " + std::to_string(seed), GridWalk(seed, 250, 40, 0.01, seed % 3 == 0), 40});
  }
  // A trade's fill prices come in as one price for the three.
  for (Case& c : cases) c.bars.push_back({c.bars.back().close, c.bars.back().close, c.bars.back().close});

  for (const Case& c : cases) {
    for (int32_t kind = 0; kind < kSecurityKinds; ++kind) {
      for (int32_t side = 0; side < 2; ++side) {
        const std::string label = c.what + ", kind " + std::to_string(kind) + (side ? ", short" : ", long");
        const double margin = kind == SECURITY_KIND_FOREX ? 50 : 2500;
        EveryBar want;
        want.highestHigh = want.highestClose = want.lowestLow = want.lowestClose = c.entry;
        want.extremePrice = static_cast<float>(c.entry);
        want.entry = c.entry;
        want.side = side;
        want.kind = kind;
        want.margin = margin;
        want.pointValue = 50;
        TradeExtremes got;
        got.Start(c.entry, side, kind, margin, 50);
        for (size_t i = 0; i < c.bars.size(); ++i) {
          const WalkBar& b = c.bars[i];
          want.Track(b.high, b.low, b.close);
          got.Track(b.high, b.low, b.close);
          const std::string at = label + ", bar " + std::to_string(i);
          ASSERT_EQ(Bits(got.highestHigh), Bits(want.highestHigh)) << at;
          ASSERT_EQ(Bits(got.highestClose), Bits(want.highestClose)) << at;
          ASSERT_EQ(Bits(got.lowestLow), Bits(want.lowestLow)) << at;
          ASSERT_EQ(Bits(got.lowestClose), Bits(want.lowestClose)) << at;
          ASSERT_EQ(Bits(got.extremePrice), Bits(want.extremePrice)) << at;
          ASSERT_EQ(Bits(got.retracement), Bits(want.retracement)) << at;
          ASSERT_EQ(Bits(got.peakPrice), Bits(want.peakPrice)) << at;
          ASSERT_EQ(Bits(got.troughPrice), Bits(want.troughPrice)) << at;
          ASSERT_EQ(Bits(got.MaxRange()), Bits(want.maxRange)) << at << ": " << got.MaxRange() << " against "
                                                                << want.maxRange;
        }
      }
    }
  }
}

// The trough moves to a later bar whose retracement only equals the largest once rounded to a
// float: a shortcut that skipped such a bar would keep the earlier trough.
TEST(TradeExtremes, TroughFollowsARetracementEqualAsAFloat) {
  // A low whose retracement from 110 rounds down to its float, and a low a hair above it whose
  // smaller retracement still lies above that float.
  double first = 0, later = 0;
  for (int cents = 0; cents < 1000 && later == 0; ++cents) {
    const double low = 104 - cents / 100.0;
    const double w = ComputeTradeProfitPercent(110, low, 1, SECURITY_KIND_STOCK, 0, 0);
    const double next = std::nextafter(low, 200.0);
    const double w2 = ComputeTradeProfitPercent(110, next, 1, SECURITY_KIND_STOCK, 0, 0);
    if (w2 < w && w2 > static_cast<float>(w)) {
      first = low;
      later = next;
    }
  }
  ASSERT_NE(later, 0);
  TradeExtremes x;
  x.Start(100, 0, SECURITY_KIND_STOCK, 0, 0);
  x.Track(110, 105, 108);
  x.Track(109, first, 106);
  const float retracement = x.retracement;
  x.Track(109, later, 106);
  EXPECT_EQ(x.retracement, retracement);
  EXPECT_EQ(x.troughPrice, static_cast<float>(later));
  EXPECT_EQ(x.peakPrice, 110.0f);
}

}  // namespace
}  // namespace mv
