// The range, band and momentum oscillators, relative strength, rates of change and the
// stochastics: the worked series, first bars with a value, ties to the newer bar, flat windows,
// and lengths below 1 that reach a routine through an expression.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include "BarHelpers.h"
#include "SeriesFixture.h"

namespace mv {
namespace {

using test::ExpectCells;
using test::FirstValue;
using test::kNone;

class OscillatorsTest : public test::SeriesFixture {
 protected:
  // Bars with the given highs, lows and closes (opens at the close).
  void UseRanges(const std::vector<double>& highs, const std::vector<double>& lows, const std::vector<double>& closes) {
    std::vector<Prices> b = test::FlatBars(closes);
    for (size_t i = 0; i < b.size(); ++i) {
      b[i].high = highs[i];
      b[i].low = lows[i];
    }
    UseBars(b);
  }
  // Runs built-in id with up to four parameters.
  std::vector<double> Run4(int32_t id, ExpressionNode* p1, ExpressionNode* p2, ExpressionNode* p3,
                           ExpressionNode* p4) {
    context->callCounter = 0;
    ExpressionNode* node = Call(id, p1, p2);
    node->params[2] = p3;
    node->params[3] = p4;
    char text[kErrorTextSize] = {};
    EXPECT_EQ(Compute(node, text), 0) << text;
    return Numbers(0);
  }
};

TEST_F(OscillatorsTest, AroonCountsFromTheNewestExtreme) {
  // The high peaks at bar 7 and falls afterwards.
  std::vector<double> highs = {1, 2, 3, 4, 5, 6, 7, 10, 6, 5, 4, 3, 2, 1, 0.5};
  std::vector<double> lows(highs.size(), 0.1);
  UseRanges(highs, lows, highs);
  const std::vector<double> up = Run(12, Integer(5));
  ExpectCells(up, {kNone, kNone, kNone, kNone, kNone, 100, 100, 100, 80, 60, 40, 20, 0, 0, 0}, "aroonu(5)");
  ExpectScratchCleared();

  // Equal highs three bars apart: the age counts from the newer one.
  UseRanges({1, 5, 2, 3, 5, 1, 1}, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1});
  ExpectCells(Run(12, Integer(5)), {kNone, kNone, kNone, kNone, kNone, 80, 60}, "aroonu ties");
  // Lows mirror the highs: aroond over the negated pattern.
  UseRanges({9, 9, 9, 9, 9, 9, 9}, {5, 1, 4, 3, 1, 5, 5}, {5, 5, 5, 5, 5, 5, 5});
  ExpectCells(Run(13, Integer(5)), {kNone, kNone, kNone, kNone, kNone, 80, 60}, "aroond ties");
}

TEST_F(OscillatorsTest, RelativeStrengthWorkedSeries) {
  UseBars(test::FlatBars({10, 11, 12, 13, 12}));
  ExpectCells(Run(1, Integer(3)), {kNone, kNone, kNone, 100, 100 - 100.0 / 3}, "rsi(3)", 1e-14);
  ExpectCells(Run(222, Field(kNodeClose), Integer(3)), {kNone, kNone, kNone, 100, 100 - 100.0 / 3}, "rsi2", 1e-14);

  UseBars(test::FlatBars({7, 7, 7, 7, 7, 7}));
  ExpectCells(Run(1, Integer(3)), {kNone, kNone, kNone, 0, 0, 0}, "rsi on constant closes");
  // Fewer bars than the length: nothing is written beyond the series.
  UseBars(test::FlatBars({7, 8}));
  ExpectCells(Run(1, Integer(3)), {kNone, kNone}, "rsi over a short series");

  UseBars(test::FlatBars({1, 2, 3, 4, 5, 6, 7}));
  ExpectCells(Run(76, Integer(3), Integer(2)), {kNone, kNone, kNone, kNone, 0, 0, 0}, "rmi(3, 2) on rising closes");

  // rsi2 starts after the leading bars without a value.
  EnsureBars(7);
  ExpectCells(Run(222, Cells({kNone, kNone, 10, 11, 12, 13, 12}), Integer(3)),
              {kNone, kNone, kNone, kNone, kNone, 100, 100 - 100.0 / 3}, "rsi2 after a gap", 1e-14);
}

TEST_F(OscillatorsTest, RatesOfChange) {
  UseBars(test::FlatBars({10, 11, 12}));
  ExpectCells(Run(57, Field(kNodeClose), Integer(2)), {kNone, kNone, 120}, "mom");
  ExpectCells(Run(68, Field(kNodeClose), Integer(2)), {kNone, kNone, 20}, "proc", 1e-14);
  EnsureBars(5);
  ExpectCells(Run(57, Cells({1, kNone, 2, 4, 8}), Integer(2)), {kNone, kNone, 200, kNone, 400}, "mom over a gap");
  // A close of 0 is a bar without a value, now or n bars back; an odd count leaves a last bar
  // on its own.
  UseBars(test::FlatBars({10, 0, 12, 11, 0, 13, 14}));
  ExpectCells(Run(68, Field(kNodeClose), Integer(2)), {kNone, kNone, 20, kNone, kNone, 200.0 / 11, kNone},
              "proc over zero closes", 1e-14);
  ExpectCells(Run(57, Field(kNodeClose), Integer(1)),
              {kNone, kNone, kNone, 1100.0 / 12, kNone, kNone, 1400.0 / 13}, "mom over zero closes", 1e-14);

  std::vector<Prices> b = test::FlatBars({0, 5, 6});
  UseBars(b);
  ExpectCells(Run(62), {kNone, 0, 0}, "pfi with a zero first close");
  UseBars(test::FlatBars({4, 5, 6}));
  ExpectCells(Run(62), {kNone, 25, 50}, "pfi");

  b = test::FlatBars({10, 12, 11, 15});
  for (Prices& bar : b) bar.open = bar.close - 1;
  UseBars(b);
  ExpectCells(Run(73, Integer(2)), {kNone, 1, 1, 1}, "qst(2)");
}

TEST_F(OscillatorsTest, UltimateOscillatorStartsAtBar28) {
  UseBars(test::RandomWalkBars(28, 4));
  EXPECT_EQ(FirstValue(Run(90)), -1);
  UseBars(test::RandomWalkBars(29, 4));
  EXPECT_EQ(FirstValue(Run(90)), 28);
  // Closes at the top of every true range: all three ratios are 1.
  std::vector<double> rising;
  for (int i = 0; i < 40; ++i) rising.push_back(10 + i);
  UseBars(test::FlatBars(rising));
  EXPECT_NEAR(Run(90)[35], 100, 1e-12);
}

// uo by its definition, each window's sums taken afresh: the buying pressure and true range of
// the last 7, 14 and 28 bars weighted 4, 2 and 1.
TEST_F(OscillatorsTest, UltimateOscillatorAgreesWithItsWindowSums) {
  UseBars(test::RandomWalkBars(400, 21));
  const std::vector<double> cells = Run(90);
  auto ratio = [&](int i, int w) {
    double bp = 0, tr = 0;
    for (int j = i - w + 1; j <= i; ++j) {
      const double cp = bars[j - 1].close;
      const double low = std::min(bars[j].low, cp);
      const double high = std::max(bars[j].high, cp);
      bp += bars[j].close - low;
      tr += high - low;
    }
    return tr == 0 ? 0 : bp / tr;
  };
  for (int i = 28; i < 400; ++i) {
    const double expected = (ratio(i, 28) + 4 * ratio(i, 7) + 2 * ratio(i, 14)) / 7 * 100;
    ASSERT_NEAR(cells[i], expected, 1e-9) << "bar " << i;
  }
}

TEST_F(OscillatorsTest, StochasticsWorkedSeries) {
  // Close at the 3-bar high, at the 3-bar low, then a flat window.
  UseRanges({5, 6, 7, 7, 7, 7, 7, 7}, {4, 5, 6, 5, 7, 7, 7, 7}, {5, 6, 7, 5, 7, 7, 7, 7});
  ExpectCells(Run(8, Integer(3), Integer(1)), {kNone, kNone, 100, 0, 100, 100, 0, 0}, "stochk(3, 1)");

  UseBars(test::RandomWalkBars(6, 9));
  EXPECT_EQ(FirstValue(Run(8, Integer(5), Integer(3))), -1);
  // A longer series first fills every cell, then a 7-bar series in the same context keeps none
  // of it before the first full window.
  UseBars(test::RandomWalkBars(7, 9));
  EXPECT_EQ(FirstValue(Run(8, Integer(5), Integer(3))), 6);

  UseBars(test::RandomWalkBars(40, 9));
  const std::vector<double> d = Run4(9, Integer(5), Integer(3), Integer(3), Method(kNodeSimple));
  EXPECT_EQ(FirstValue(d), 8);
  // stochd with a simple average is the mean of the last three stochk cells.
  const std::vector<double> k = Run(8, Integer(5), Integer(3));
  EXPECT_NEAR(d[20], (k[18] + k[19] + k[20]) / 3, 1e-10);
  ExpectScratchCleared();

  // Slowing by the ratio of sums: (sum C - LL) / (sum HH - LL) over the last k bars.
  UseBars(test::RandomWalkBars(30, 11));
  const std::vector<double> slow = Run(8, Integer(4), Integer(3));
  for (int i = 5; i < 30; ++i) {
    double a = 0, bsum = 0;
    for (int b = i - 2; b <= i; ++b) {
      double hh = bars[b].high, ll = bars[b].low;
      for (int j = b - 3; j < b; ++j) {
        hh = std::max(hh, bars[j].high);
        ll = std::min(ll, bars[j].low);
      }
      a += bars[b].close - ll;
      bsum += hh - ll;
    }
    EXPECT_NEAR(slow[i], 100 * a / bsum, 1e-9) << i;
  }
}

TEST_F(OscillatorsTest, SmiVhfAndRangeIndicator) {
  UseBars(test::RandomWalkBars(30, 5));
  EXPECT_EQ(FirstValue(Run4(87, Integer(10), Integer(3), Integer(3), nullptr)), 13);
  ExpectScratchCleared();

  UseBars(test::FlatBars({1, 2, 3, 4}));
  ExpectCells(Run(93, Integer(3)), {kNone, kNone, kNone, 2.0 / 3}, "vhf(3)", 1e-15);

  // Falling closes: the ratio series is the true range itself; over flat bars falling by 1 a
  // bar that is 1 everywhere, so its n-bar range is 0 and every value is 0.
  std::vector<double> falling;
  for (int i = 0; i < 20; ++i) falling.push_back(50 - i);
  UseBars(test::FlatBars(falling));
  const std::vector<double> ri = Run(75, Integer(3), Integer(2));
  EXPECT_EQ(FirstValue(ri), 4);
  for (int i = 4; i < 20; ++i) EXPECT_EQ(ri[i], 0) << i;
  ExpectScratchCleared();
}

TEST_F(OscillatorsTest, BollingerBands) {
  UseBars(test::RandomWalkBars(60, 2));
  const std::vector<double> mid = Run(16, Field(kNodeClose), Integer(20), Real(2));
  const std::vector<double> upper = Run(15, Field(kNodeClose), Integer(20), Real(2));
  const std::vector<double> lower = Run(17, Field(kNodeClose), Integer(20), Real(2));
  const std::vector<double> flat = Run(15, Field(kNodeClose), Integer(20), Real(0));
  EXPECT_EQ(FirstValue(mid), 19);
  for (int i = 19; i < 60; ++i) {
    double sum = 0;
    for (int j = i - 19; j <= i; ++j) sum += bars[j].close;
    EXPECT_NEAR(mid[i], sum / 20, 1e-12) << i;
    EXPECT_NEAR(upper[i] - mid[i], mid[i] - lower[i], 1e-10) << i;
    EXPECT_GT(upper[i], mid[i]);
    EXPECT_NEAR(flat[i], mid[i], 1e-12) << i;
  }
}

// The bands against the mean and population deviation of each window worked out afresh in
// extended precision, over a series that makes running sums lose digits: a walk, a flat stretch
// (no move at all), prices above 1e13 that move by cents, tiny prices, a return to a walk after
// all of them, rare spikes, and, read through the expression walk, bars without a value (which
// count as 0).
// Every band lies within 1e-13 of the window's largest value of the exact figure.
TEST_F(OscillatorsTest, BandsAgreeWithEachWindowWorkedOutAfresh) {
  std::vector<double> closes;
  for (const Prices& bar : test::RandomWalkBars(150, 31)) closes.push_back(bar.close);
  closes.insert(closes.end(), 45, 17.25);
  for (int i = 0; i < 60; ++i) closes.push_back(3e13 + 0.01 * (i % 7) - 0.03 * (i % 3));
  for (int i = 0; i < 50; ++i) closes.push_back(1e-9 * (1 + 0.1 * (i % 5)));
  closes.insert(closes.end(), 30, 2e-9);
  for (const Prices& bar : test::RandomWalkBars(150, 32)) closes.push_back(bar.close);
  // Rare spikes far above values that barely move.
  for (int i = 0; i < 400; ++i) closes.push_back(i % 37 == 0 ? 1e8 : 1 + 1e-3 * (i % 5));
  UseBars(test::FlatBars(closes));
  std::vector<double> gaps = closes;
  for (size_t i = 0; i < gaps.size(); i += 9) gaps[i] = kNone;
  gaps[0] = gaps[1] = kNone;  // the first value at bar 2

  for (const bool walked : {false, true}) {
    const std::vector<double>& x = walked ? gaps : closes;
    int first = 0;
    while (std::isnan(x[first])) ++first;
    for (const int n : {1, 2, 5, 20, 64, 300}) {
      for (const auto& [id, side] : {std::pair{15, 1}, std::pair{16, 0}, std::pair{17, -1}}) {
        SCOPED_TRACE("band " + std::to_string(id) + " over " + std::to_string(n) +
                     (walked ? " with gaps" : ""));
        const std::vector<double> cells =
            Run(id, walked ? Cells(gaps) : Field(kNodeClose), Integer(n), Real(2));
        for (int i = 0; i < static_cast<int>(x.size()); ++i) {
          if (i < first + n - 1) {
            ASSERT_TRUE(std::isnan(cells[i])) << "bar " << i;
            continue;
          }
          long double sum = 0, largest = 0;
          for (int j = i - n + 1; j <= i; ++j) {
            const long double v = std::isnan(x[j]) ? 0 : x[j];
            sum += v;
            largest = std::max(largest, std::fabs(v));
          }
          const long double mean = sum / n;
          long double squares = 0;
          for (int j = i - n + 1; j <= i; ++j) {
            const long double d = (std::isnan(x[j]) ? 0 : x[j]) - mean;
            squares += d * d;
          }
          const long double band = mean + side * 2 * std::sqrt(squares / n);
          ASSERT_NEAR(cells[i], static_cast<double>(band), 1e-13 * static_cast<double>(largest))
              << "bar " << i;
        }
      }
    }
  }
}

TEST_F(OscillatorsTest, CciCmoImiDmiEomFirstValues) {
  UseBars(test::RandomWalkBars(38, 3));
  EXPECT_EQ(FirstValue(Run(30, Integer(20))), -1);
  UseBars(test::RandomWalkBars(39, 3));
  EXPECT_EQ(FirstValue(Run(30, Integer(20))), 38);
  ExpectScratchCleared();

  UseBars(test::FlatBars({5, 5, 5, 5, 5}));
  ExpectCells(Run(29, Integer(3)), {kNone, kNone, kNone, 0, 0}, "cmo on constant closes");

  UseBars(test::RandomWalkBars(40, 6));
  EXPECT_EQ(FirstValue(Run(45, Integer(5))), 4);
  EXPECT_EQ(FirstValue(Run(42, Integer(5))), 5);

  UseBars(test::RandomWalkBars(30, 7));
  EXPECT_EQ(FirstValue(Run(41)), -1);
  UseBars(test::RandomWalkBars(31, 7));
  EXPECT_EQ(FirstValue(Run(41)), 30);
  ExpectScratchCleared();
  // Five equal closes: no deviation, so no period and no value.
  std::vector<Prices> b = test::RandomWalkBars(32, 7);
  for (int i = 27; i < 32; ++i) b[i].close = 40;
  UseBars(b);
  EXPECT_TRUE(std::isnan(Run(41)[31]));
}

TEST_F(OscillatorsTest, SwingCountWithAWholePercentage) {
  // A rise of exactly 5 percent at bar 1: 5.9 counts as 5, so it is a reversal; it leaves the
  // 20-bar count at bar 21.
  std::vector<double> closes(25, 105);
  closes[0] = 100;
  UseBars(test::FlatBars(closes));
  std::vector<double> expected(25, kNone);
  expected[20] = 1;
  for (int i = 21; i < 25; ++i) expected[i] = 0;
  ExpectCells(Run(5, Field(kNodeClose), Real(5.9), Integer(20)), expected, "svi(close, 5.9, 20)");
  ExpectScratchCleared();
  for (double cell : Run(5, Field(kNodeClose), Real(6), Integer(20))) EXPECT_TRUE(std::isnan(cell));

  // A value of 0 after a rise would divide by 0: that bar has no value.
  EnsureBars(5);
  ExpectCells(Run(5, Cells({100, 105, 105, 0, 105}), Real(5), Integer(2)), {kNone, kNone, 1, kNone, 0},
              "svi over a zero");
}

TEST_F(OscillatorsTest, ALengthBelowOneGivesNoValue) {
  UseBars(test::RandomWalkBars(12, 8));
  struct Case {
    int32_t id;
    std::vector<ExpressionNode*> params;
  };
  const std::vector<Case> cases = {
      {76, {Real(0.5), Integer(2)}}, {76, {Integer(3), Real(-2)}}, {8, {Integer(3), Real(0.2)}},
      {8, {Real(0), Integer(1)}},   {1, {Real(0)}},                {57, {Field(kNodeClose), Real(0)}},
  };
  for (const Case& c : cases) {
    const std::vector<double> cells = Run(c.id, c.params[0], c.params.size() > 1 ? c.params[1] : nullptr);
    EXPECT_EQ(FirstValue(cells), -1) << "id " << c.id;
  }
}

// cci by its definition: the mean of the last n typical prices, the sum of their distances from
// it, in long double. A window whose typical prices differ by no more than their rounding (the
// same cents give typical prices one unit apart) has no figure that double arithmetic could
// match: it gets infinity.
std::vector<double> CciByDefinition(const std::vector<Prices>& bars, int n) {
  std::vector<double> out(bars.size(), kNone);
  auto typical = [&](size_t j) { return (bars[j].close + bars[j].high + bars[j].low) / 3; };
  for (size_t i = static_cast<size_t>(2 * n - 2); i < bars.size(); ++i) {
    long double sum = 0;
    for (size_t j = i + 1 - static_cast<size_t>(n); j <= i; ++j) sum += typical(j);
    const long double mean = sum / n;
    long double deviations = 0;
    for (size_t j = i + 1 - static_cast<size_t>(n); j <= i; ++j) deviations += std::fabs(mean - typical(j));
    out[i] = deviations <= 1e-12L * n * std::fabs(mean) ? std::numeric_limits<double>::infinity()
                                                         : static_cast<double>((typical(i) - mean) / (deviations / n * 0.015L));
  }
  return out;
}

// Short windows are summed afresh, long ones (from 640 bars) kept sorted: both give the
// definition's figures, over prices in whole cents full of equal typical prices, through a
// stretch of unchanged bars and its end.
TEST_F(OscillatorsTest, CciAgreesWithItsDefinitionAtEveryLength) {
  std::vector<Prices> b = test::RandomWalkBars(3200, 12);
  for (size_t i = 1500; i < 2300; ++i) b[i] = b[1499];
  UseBars(b);
  for (int n : {1, 2, 14, 50, 639, 640, 700}) {
    const std::vector<double> expected = CciByDefinition(b, n);
    const std::vector<double> cells = Run(30, Integer(n));
    for (size_t i = 0; i < b.size(); ++i) {
      if (std::isnan(expected[i])) {
        ASSERT_TRUE(std::isnan(cells[i])) << "n " << n << " bar " << i;
      } else if (std::isinf(expected[i])) {
        ASSERT_TRUE(std::isfinite(cells[i])) << "n " << n << " bar " << i;
      } else {
        ASSERT_NEAR(cells[i], expected[i], 1e-9 * std::max(1.0, std::fabs(expected[i]))) << "n " << n << " bar " << i;
      }
    }
  }
  ExpectScratchCleared();
}

// A typical price that is not a finite number: no value from its bar on (the running mean holds
// it), and the sorted window of a long length is not upset by it.
TEST_F(OscillatorsTest, CciAfterAnInfinitePriceHasNoValue) {
  std::vector<Prices> b = test::RandomWalkBars(1600, 13);
  b[1400].high = std::numeric_limits<double>::infinity();
  UseBars(b);
  for (int n : {14, 700}) {
    const std::vector<double> cells = Run(30, Integer(n));
    EXPECT_FALSE(std::isnan(cells[1399])) << n;
    for (size_t i = 1400; i < b.size(); ++i) ASSERT_TRUE(std::isnan(cells[i])) << "n " << n << " bar " << i;
  }
}

// stochk against the sums taken bar by bar: the n-bar extremes of one pass, the last k bars'
// sums oldest first, for lengths and slowings from 1 up, one longer than the series.
TEST_F(OscillatorsTest, StochasticAgreesWithItsWindowSums) {
  UseBars(test::RandomWalkBars(400, 14));
  // Slowings of up to 300 bars: the last k - 1 bars are carried from one chunk of bars to the
  // next.
  const std::pair<int, int> lengths[] = {{1, 1},  {3, 2},    {14, 7},   {30, 1},
                                         {5, 40}, {390, 12}, {3, 257}, {2, 300}};
  for (const auto& [n, k] : lengths) {
    const std::vector<double> cells = Run(8, Integer(n), Integer(k));
    for (int i = 0; i < static_cast<int>(bars.size()); ++i) {
      if (i < n + k - 2) {
        ASSERT_TRUE(std::isnan(cells[i])) << n << " " << k << " bar " << i;
        continue;
      }
      double a = 0, range = 0;
      for (int j = i - k + 1; j <= i; ++j) {
        double hh = bars[j].high, ll = bars[j].low;
        for (int m = j - n + 1; m < j; ++m) {
          hh = std::max(hh, bars[m].high);
          ll = std::min(ll, bars[m].low);
        }
        a += bars[j].close - ll;
        range += hh - ll;
      }
      ASSERT_NEAR(cells[i], range == 0 ? 0 : 100 * a / range, 1e-9) << n << " " << k << " bar " << i;
    }
  }
}

// A parameter that only the expression walk can read (close + 0) gives the cells that the close
// read straight from the bars gives, and the scratch series it is walked into is cleared again.
TEST_F(OscillatorsTest, ExpressionParametersGiveTheCellsOfTheirValues) {
  UseBars(test::RandomWalkBars(300, 15));
  struct Case {
    int32_t id;
    int n;
  };
  const Case cases[] = {{6, 5}, {7, 20}, {153, 9}, {154, 1}, {15, 20}, {16, 3}, {17, 20}, {57, 4}, {68, 12}, {222, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE("id " + std::to_string(c.id));
    ExpressionNode* spacing = c.id >= 15 && c.id <= 17 ? Real(2) : nullptr;
    const std::vector<double> direct = Run(c.id, Field(kNodeClose), Integer(c.n), spacing);
    const std::vector<double> walked = Run(c.id, Plus(Field(kNodeClose), Real(0)), Integer(c.n), spacing);
    ExpectCells(walked, direct, "walked");
    ExpectScratchCleared();
  }
}

// Over a series too long for the caches, mom and proc keep the bars n back in a ring: the cells
// are those of the same closes read through the expression walk, bars with a close of 0 (no
// value) among them.
TEST_F(OscillatorsTest, RatesOfChangeOverALongSeries) {
  std::vector<Prices> b = test::RandomWalkBars(25001, 17);
  for (size_t i = 5; i < b.size(); i += 101) b[i].close = 0;
  UseBars(b);
  for (const int32_t id : {57, 68}) {
    // 60000: a length past the end of the series, which gives no value at any bar.
    for (const int n : {1, 2, 3, 200, 60000}) {
      SCOPED_TRACE("id " + std::to_string(id) + " over " + std::to_string(n));
      const std::vector<double> direct = Run(id, Field(kNodeClose), Integer(n));
      const std::vector<double> walked = Run(id, Plus(Field(kNodeClose), Real(0)), Integer(n));
      ExpectCells(direct, walked, "ring");
      EXPECT_TRUE(std::isnan(direct[5 + 101 * 7])) << "a close of 0 has no value";
    }
  }
}

}  // namespace
}  // namespace mv
