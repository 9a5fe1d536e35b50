// rsi, rsi2 and uo against their rules written out plainly here, to the bit: every comparison
// through CompareDoubles, Wilder's step as (move + (n - 1) * average) / n, uo's window sums as
// compensated running sums. The bars hold what makes the comparisons matter: lows, highs and
// closes within the tolerance of the close before, flat stretches, a bar without prices, prices
// above 1e13 (tolerance 0.1) and prices so small that their moves lie near the tolerance of 0.
// Long series, read and written past the caches, give the cells of their first bars.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "BarHelpers.h"
#include "SeriesFixture.h"
#include "core/CompareDoubles.h"
#include "core/Numbers.h"
#include "formula/BuiltinSupport.h"

namespace mv {
namespace {

using test::ExpectCells;
using test::kNone;

double Cell(double value) { return std::isfinite(value) ? value : kNone; }

// The relative strength rule over x from bar g on.
std::vector<double> RelativeStrength(const std::vector<double>& x, size_t g, int n) {
  std::vector<double> out(x.size(), kNone);
  const size_t seed = g + static_cast<size_t>(n);
  if (seed >= x.size()) return out;
  CompensatedSum ups, downs;
  for (size_t j = g + 1; j <= seed; ++j) {
    const int order = CompareDoubles(x[j], x[j - 1]);
    ups.Add(order == 1 ? x[j] - x[j - 1] : 0);
    downs.Add(order == -1 ? x[j - 1] - x[j] : 0);
  }
  double u = ups.Value() / n, d = downs.Value() / n;
  out[seed] = Cell(IsNonZero(u) && IsZero(d) ? 100 : 100 - 100 / ((IsZero(d) ? 0 : u / d) + 1));
  for (size_t j = seed + 1; j < x.size(); ++j) {
    const bool above = CompareDoubles(x[j], x[j - 1]) == 1;
    const double up = above ? x[j] - x[j - 1] : 0;
    const double down = above ? 0 : x[j - 1] - x[j];
    u = (up + (n - 1) * u) / n;
    d = (down + (n - 1) * d) / n;
    out[j] = Cell(IsNonZero(u) && IsZero(d) ? 100 : 100 - 100 / (SafeDivide(u, d) + 1));
  }
  return out;
}

// uo: buying pressure and true range from the close before, three pairs of window sums.
std::vector<double> UltimateOscillator(const std::vector<Prices>& p) {
  const size_t bars = p.size();
  std::vector<double> bp(bars, 0), tr(bars, 0), out(bars, kNone);
  for (size_t i = 1; i < bars; ++i) {
    const double cp = p[i - 1].close;
    const double tl = CompareDoubles(p[i].low, cp) == -1 ? p[i].low : cp;
    const double th = CompareDoubles(p[i].high, cp) != 1 ? cp : p[i].high;
    bp[i] = p[i].close - tl;
    tr[i] = th - tl;
  }
  const size_t windows[3] = {7, 14, 28};
  CompensatedSum pressure[3], range[3];
  for (size_t i = 1; i < bars; ++i) {
    double ratio[3];
    for (int w = 0; w < 3; ++w) {
      const size_t gone = i > windows[w] ? i - windows[w] : 0;  // bar 0's values are 0
      pressure[w].AddDifference(bp[i], bp[gone]);
      range[w].AddDifference(tr[i], tr[gone]);
      ratio[w] = SafeDivide(pressure[w].Value(), range[w].Value());
    }
    if (i >= 28) out[i] = Cell((ratio[2] + 4 * ratio[0] + 2 * ratio[1]) / 7 * 100);
  }
  return out;
}

std::vector<double> Closes(const std::vector<Prices>& bars) {
  std::vector<double> closes;
  for (const Prices& bar : bars) closes.push_back(bar.close);
  return closes;
}

// A cent walk, then the stretches that test the comparisons and the guards.
std::vector<Prices> HardBars() {
  std::vector<Prices> bars = test::RandomWalkBars(120, 61);
  // Lows, highs and closes within the tolerance of the close before (equal to CompareDoubles,
  // unequal to a plain comparison), and exactly equal to it.
  for (int i = 0; i < 48; ++i) {
    Prices b = bars.back();
    const double cp = b.close;
    switch (i % 6) {
      case 0:
        b.low = cp - 2e-14;
        b.high = cp + 0.4;
        b.close = cp + 0.1;
        break;
      case 1:
        b.high = cp + 3e-14;
        b.low = cp - 0.3;
        b.close = cp - 0.2;
        break;
      case 2:
        b.close = cp * (1 + 2e-16);
        b.low = cp - 0.1;
        b.high = cp + 0.1;
        break;
      case 3:
        b.low = cp;
        b.high = cp;
        b.close = cp;
        break;
      case 4:
        b.low = cp + 1e-14;
        b.high = cp + 0.2;
        b.close = cp + 0.05;
        break;
      default:
        b.high = cp - 1e-14;
        b.low = cp - 0.25;
        b.close = cp - 0.1;
        break;
    }
    bars.push_back(b);
  }
  // A flat stretch: no move, no range.
  for (int i = 0; i < 40; ++i) bars.push_back(test::Bar(17.25, 17.25, 17.25, 17.25));
  // Tiny prices: moves below the tolerance of 1e-15 (no move) and a little above it, so that
  // the averages lie near the tolerance of 0 and the cells take its tests.
  for (int i = 0; i < 90; ++i) {
    const double close = i < 30 ? 1e-16 * (i % 3) : 4e-15 * ((i * 7) % 5) + (i % 2 == 0 ? 0 : 2e-16);
    bars.push_back(test::Bar(close, close + 1.5e-15, close - 5e-16, close));
  }
  // Tiny prices that only rise, by a little more than the tolerance: the down average shrinks
  // below the tolerance of 0 while the up average stays above it.
  for (int i = 0; i < 60; ++i) {
    const double close = 1e-14 + 3e-15 * i;
    bars.push_back(test::Bar(close, close + 1e-15, close, close));
  }
  // Prices above 1e13, where the tolerance is 0.1: steps of 0.05 are no move, steps of 0.3 are.
  for (int i = 0; i < 70; ++i) {
    const double close = 2e13 + (i % 3 == 0 ? 0.05 : 0.3) * (i % 2 == 0 ? 1 : -1) * (i % 7);
    bars.push_back(
        test::Bar(close, close + (i % 4 == 0 ? 0.05 : 0.25), close - (i % 5 == 0 ? 0.05 : 0.5), close));
  }
  // A walk again after all of them.
  const std::vector<Prices> tail = test::RandomWalkBars(90, 62);
  bars.insert(bars.end(), tail.begin(), tail.end());
  for (size_t i = 0; i < bars.size(); ++i) bars[i].date = 20200101 + static_cast<int32_t>(i);
  return bars;
}

class StrengthAndRangeRulesTest : public test::SeriesFixture {};

TEST_F(StrengthAndRangeRulesTest, RelativeStrengthFollowsItsRule) {
  const std::vector<Prices> source = HardBars();
  // From several starts, so that the stretches fall at every place of the blocks the routine
  // works in.
  for (size_t start : {size_t{0}, size_t{1}, size_t{2}, size_t{37}}) {
    UseBars(std::vector<Prices>(source.begin() + static_cast<std::ptrdiff_t>(start), source.end()));
    const std::vector<double> closes = Closes(bars);
    for (int n : {1, 2, 3, 14, 50}) {
      const std::string at = "(" + std::to_string(n) + ") from bar " + std::to_string(start);
      ExpectCells(Run(1, Integer(n)), RelativeStrength(closes, 0, n), "rsi" + at);
      // rsi2 over a series whose first bars have no value, and a later bar without a value
      // that counts as 0.
      std::vector<double> x = closes;
      x[0] = x[1] = x[2] = kNone;
      x[200] = kNone;
      std::vector<double> zeroed = x;
      zeroed[200] = 0;
      ExpectCells(Run(222, Cells(x), Integer(n)), RelativeStrength(zeroed, 3, n), "rsi2" + at);
    }
  }
}

TEST_F(StrengthAndRangeRulesTest, RelativeStrengthAfterABarWithoutPrices) {
  std::vector<Prices> source = HardBars();
  source[150] = test::Bar(NAN, NAN, NAN, NAN);
  UseBars(source);
  for (int n : {3, 14}) {
    ExpectCells(Run(1, Integer(n)), RelativeStrength(Closes(bars), 0, n), "rsi(" + std::to_string(n) + ")");
  }
}

TEST_F(StrengthAndRangeRulesTest, UltimateOscillatorFollowsItsRule) {
  std::vector<Prices> source = HardBars();
  for (size_t start : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{61}}) {
    UseBars(std::vector<Prices>(source.begin() + static_cast<std::ptrdiff_t>(start), source.end()));
    ExpectCells(Run(90), UltimateOscillator(bars), "uo from bar " + std::to_string(start));
  }
  // A bar without prices: no cell from there on, as the running sums keep it.
  source[200] = test::Bar(NAN, NAN, NAN, NAN);
  UseBars(source);
  const std::vector<double> cells = Run(90);
  ExpectCells(cells, UltimateOscillator(bars), "uo after a bar without prices");
  EXPECT_TRUE(std::isnan(cells[201]));
}

// Over series longer than the caches rsi steps its averages without a branch, mom and proc read
// the bars n back from a ring, and over series longer still the cells are written past the
// caches: a series of more than half a million bars gives, bar for bar, the cells of a short one
// with the same first bars.
TEST_F(StrengthAndRangeRulesTest, LongSeriesGiveTheCellsOfTheirFirstBars) {
  const std::vector<Prices> hard = HardBars();
  std::vector<Prices> source = test::RandomWalkBars((1 << 19) + 1001, 63);
  std::copy(hard.begin(), hard.end(), source.begin() + 19000);
  for (size_t i = 0; i < source.size(); ++i) source[i].date = 20000101 + static_cast<int32_t>(i);
  struct Case {
    const char* name;
    int32_t id;
    int n;
  };
  const Case cases[] = {{"uo", 90, 0},     {"rsi", 1, 14},  {"rsi", 1, 2},    {"rsi", 1, 1},
                        {"rsi2", 222, 14}, {"bbu", 15, 14}, {"bbl", 17, 200}, {"bbm", 16, 5},
                        {"proc", 68, 14},  {"mom", 57, 3}};
  const size_t shorter = 19999;
  for (const Case& c : cases) {
    auto run = [&] {
      switch (c.id) {
        case 90:
          return Run(90);
        case 1:
          return Run(1, Integer(c.n));
        case 68:
        case 57:
        case 222:
          return Run(c.id, Field(kNodeClose), Integer(c.n));
        default:
          return Run(c.id, Field(kNodeClose), Integer(c.n), Real(2));
      }
    };
    UseBars(std::vector<Prices>(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(shorter)));
    const std::vector<double> expected = run();
    for (const size_t count : {source.size(), source.size() - 1}) {
      UseBars(std::vector<Prices>(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(count)));
      std::vector<double> cells = run();
      cells.resize(shorter);
      ExpectCells(
          cells, expected,
          std::string(c.name) + "(" + std::to_string(c.n) + ") over " + std::to_string(count) + " bars");
    }
  }
}

}  // namespace
}  // namespace mv
