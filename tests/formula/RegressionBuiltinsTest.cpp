// The moving-average composites, the regression family and the standard deviation: the worked
// examples, first bars with a value, zero divisors, and the running window sums against a
// two-pass reference on a series whose spread is tiny beside its level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "BarHelpers.h"
#include "SeriesFixture.h"
#include "core/Numbers.h"

namespace mv {
namespace {

using test::ExpectCells;
using test::FirstValue;
using test::kNone;

class RegressionBuiltinsTest : public test::SeriesFixture {
 protected:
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

TEST_F(RegressionBuiltinsTest, MacdStartsAtBar25WithItsFixedFactors) {
  UseBars(test::RandomWalkBars(25, 3));
  EXPECT_EQ(FirstValue(Run(47)), -1);
  UseBars(test::RandomWalkBars(40, 3));
  const std::vector<double> macd = Run(47);
  EXPECT_EQ(FirstValue(macd), 25);
  double fast = bars[0].close;
  double slow = fast;
  for (size_t i = 1; i < bars.size(); ++i) {
    slow = 0.075 * bars[i].close + 0.925 * slow;
    fast = 0.15 * bars[i].close + 0.85 * fast;
    if (i >= 25) {
      EXPECT_DOUBLE_EQ(macd[i], fast - slow) << i;
    }
  }
}

TEST_F(RegressionBuiltinsTest, Envelopes) {
  UseBars(test::RandomWalkBars(30, 4));
  const std::vector<double> mov = Run(2, Field(kNodeClose), Integer(10), Method(kNodeExponential));
  ExpectCells(Run(44, Integer(10), Integer(0), Method(kNodeExponential)), mov, "envu 0%");
  const std::vector<double> up = Run(44, Integer(10), Integer(5), Method(kNodeExponential));
  for (size_t i = 9; i < mov.size(); ++i) EXPECT_DOUBLE_EQ(up[i], mov[i] * 1.05) << i;
  const std::vector<double> low = Run(109, Integer(10), Integer(100), Method(kNodeSimple));
  EXPECT_EQ(FirstValue(low), 9);
  for (size_t i = 9; i < low.size(); ++i) EXPECT_EQ(low[i], 0) << i;
  ExpectScratchCleared();
}

TEST_F(RegressionBuiltinsTest, MacdexAndMacdavg) {
  UseBars(test::RandomWalkBars(60, 5));
  const std::vector<double> ex = Run(223, Field(kNodeClose), Integer(12), Integer(26));
  EXPECT_EQ(FirstValue(ex), 25);
  const std::vector<double> e12 = Run(2, Field(kNodeClose), Integer(12), Method(kNodeExponential));
  const std::vector<double> e26 = Run(2, Field(kNodeClose), Integer(26), Method(kNodeExponential));
  for (size_t i = 25; i < ex.size(); ++i) EXPECT_DOUBLE_EQ(ex[i], e12[i] - e26[i]) << i;
  const std::vector<double> avg = Run4(224, Field(kNodeClose), Integer(12), Integer(26), Integer(9));
  ExpectCells(avg, Run(2, Cells(ex), Integer(9), Method(kNodeExponential)), "macdavg", 1e-15);
  EXPECT_EQ(FirstValue(avg), 33);
  ExpectScratchCleared();
  EXPECT_EQ(FirstValue(Run(223, Field(kNodeClose), Integer(0), Integer(26))), -1);
}

// macdex and macdavg over a series with leading bars without a value and a gap: the difference
// of mov's cells as they stand (0 where an average has no value yet) from bar max(s, l) - 1, and
// mov of those differences, to the last bit; a signal length below 1 gives no value.
TEST_F(RegressionBuiltinsTest, MacdexAndMacdavgFollowTheirAveragesThroughGaps) {
  UseBars(test::RandomWalkBars(70, 6));
  std::vector<double> y;
  for (size_t i = 0; i < bars.size(); ++i) y.push_back(i < 4 || i == 40 ? kNone : bars[i].close);
  struct Case {
    int s, l;
  };
  for (const Case& c : {Case{12, 26}, Case{26, 12}, Case{3, 3}}) {
    SCOPED_TRACE(c.s);
    auto cellValue = [](double v) { return std::isnan(v) ? 0.0 : v; };
    const std::vector<double> a = Run(2, Cells(y), Integer(c.s), Method(kNodeExponential));
    const std::vector<double> b = Run(2, Cells(y), Integer(c.l), Method(kNodeExponential));
    std::vector<double> expected;
    for (size_t i = 0; i < y.size(); ++i) {
      const bool has = static_cast<int>(i) >= std::max(c.s, c.l) - 1;
      expected.push_back(has ? cellValue(a[i]) - cellValue(b[i]) : kNone);
    }
    const std::vector<double> ex = Run(223, Cells(y), Integer(c.s), Integer(c.l));
    ExpectCells(ex, expected, "macdex");
    ExpectScratchCleared();
    const std::vector<double> avg = Run4(224, Cells(y), Integer(c.s), Integer(c.l), Integer(5));
    ExpectScratchCleared();
    ExpectCells(avg, Run(2, Cells(ex), Integer(5), Method(kNodeExponential)), "macdavg");
    EXPECT_EQ(FirstValue(Run4(224, Cells(y), Integer(c.s), Integer(c.l), Integer(0))), -1);
    ExpectScratchCleared();
  }
}

TEST_F(RegressionBuiltinsTest, Dema) {
  UseBars(test::RandomWalkBars(30, 6));
  const std::vector<double> e1 = Run(2, Field(kNodeClose), Integer(4), Method(kNodeExponential));
  const std::vector<double> e2 = Run(2, Cells(e1), Integer(4), Method(kNodeExponential));
  const std::vector<double> dema = Run(33, Field(kNodeClose), Integer(4));
  EXPECT_EQ(FirstValue(dema), 6);
  for (size_t i = 6; i < dema.size(); ++i) EXPECT_DOUBLE_EQ(dema[i], 2 * e1[i] - e2[i]) << i;
  ExpectScratchCleared();
}

// Over a straight line the regression is exact: lrs the slope, lri the line, tsf the next
// point, rsq 1; a constant gives rsq 0; serr(x, 2) is 0 and length 1 leaves lri and tsf
// without a value.
TEST_F(RegressionBuiltinsTest, StraightLinesAndConstants) {
  std::vector<double> line = {kNone, kNone};
  for (int i = 2; i < 20; ++i) line.push_back(2.0 * i + 5);
  EnsureBars(line.size());
  const int f = 2;
  const int n = 5;
  const std::vector<double> lrs = Run(51, Cells(line), Integer(n));
  const std::vector<double> lri = Run(50, Cells(line), Integer(n));
  const std::vector<double> tsf = Run(49, Cells(line), Integer(n));
  const std::vector<double> rsq = Run(74, Cells(line), Integer(n));
  const std::vector<double> serr = Run(78, Cells(line), Integer(n));
  EXPECT_EQ(FirstValue(lrs), f + n - 1);
  EXPECT_EQ(FirstValue(lri), f + n - 1);
  for (size_t i = f + n - 1; i < line.size(); ++i) {
    EXPECT_NEAR(lrs[i], 2, 1e-12) << i;
    EXPECT_NEAR(lri[i], line[i], 1e-12) << i;
    EXPECT_NEAR(tsf[i], line[i] + 2, 1e-12) << i;
    EXPECT_NEAR(rsq[i], 1, 1e-12) << i;
    EXPECT_NEAR(serr[i], 0, 1e-6) << i;
  }
  std::vector<double> y;
  for (int i = 0; i < 12; ++i) y.push_back(i);
  EnsureBars(y.size());
  const std::vector<double> next = Run(49, Cells(y), Integer(4));
  for (size_t i = 3; i < y.size(); ++i) EXPECT_NEAR(next[i], y[i] + 1, 1e-12) << i;

  const std::vector<double> constant(12, 7.25);
  const std::vector<double> flat = Run(74, Cells(constant), Integer(4));
  EXPECT_EQ(FirstValue(flat), 3);
  for (size_t i = 3; i < flat.size(); ++i) EXPECT_EQ(flat[i], 0) << i;

  UseBars(test::RandomWalkBars(20, 7));
  const std::vector<double> two = Run(78, Field(kNodeClose), Integer(2));
  EXPECT_EQ(FirstValue(two), 1);
  for (size_t i = 1; i < two.size(); ++i) EXPECT_EQ(two[i], 0) << i;
  EXPECT_EQ(FirstValue(Run(50, Field(kNodeClose), Integer(1))), -1);
  EXPECT_EQ(FirstValue(Run(49, Field(kNodeClose), Integer(1))), -1);
  const std::vector<double> lrs1 = Run(51, Field(kNodeClose), Integer(1));
  EXPECT_EQ(lrs1[0], 0);
}

// A gap after the first value counts as a point with y = 0.
TEST_F(RegressionBuiltinsTest, GapsInsideTheWindowCountAsZero) {
  const std::vector<double> y = {kNone, 1, 2, kNone, 4, 5};
  EnsureBars(y.size());
  const std::vector<double> lrs = Run(51, Cells(y), Integer(3));
  // bar 3 holds y = 1, 2, 0: slope (0 - 1) / 2; bar 4: 2, 0, 4; bar 5: 0, 4, 5
  ExpectCells(lrs, {kNone, kNone, kNone, -0.5, 1, 2.5}, "lrs", 1e-12);
}

// The slow definitions, two-pass over each window, on series near 1e6 that move by 1e-2 within
// a window: one that barely trends, and one whose level climbs far beyond its spread between
// two formations of the running sums.
TEST_F(RegressionBuiltinsTest, RunningSumsAgreeWithTwoPassOnATinySpread) {
  struct Case {
    double trend;  // per bar
    int n;
  };
  for (const Case& c : {Case{1e-5, 20}, Case{0.25, 20}, Case{0.25, 7}}) {
    SCOPED_TRACE(c.trend);
    std::mt19937 random(17);
    std::uniform_real_distribution<double> noise(-0.005, 0.005);
    std::vector<double> y, z;
    for (int i = 0; i < 3000; ++i) {
      y.push_back(1e6 + c.trend * i + noise(random));
      z.push_back(1e6 - c.trend * i + noise(random));
    }
    EnsureBars(y.size());
    const int n = c.n;
    const std::vector<double> sdev = Run(77, Cells(y), Integer(n));
    const std::vector<double> rsq = Run(74, Cells(y), Integer(n));
    const std::vector<double> serr = Run(78, Cells(y), Integer(n));
    const std::vector<double> lrs = Run(51, Cells(y), Integer(n));
    const std::vector<double> lri = Run(50, Cells(y), Integer(n));
    const std::vector<double> tsf = Run(49, Cells(y), Integer(n));
    const std::vector<double> cor = Run(31, Cells(y), Cells(z));
    for (size_t i = n - 1; i < y.size(); ++i) {
      double my = 0;
      double mx = 0;
      for (int k = 0; k < n; ++k) my += y[i - k] - 1e6;
      for (int k = 0; k < n; ++k) mx += static_cast<double>(i - k + 1);
      my /= n;
      mx /= n;
      double cyy = 0, cxy = 0, cxx = 0;
      for (int k = 0; k < n; ++k) {
        const double dy = y[i - k] - 1e6 - my;
        const double dx = static_cast<double>(i - k + 1) - mx;
        cyy += dy * dy;
        cxy += dx * dy;
        cxx += dx * dx;
      }
      const double slope = cxy / cxx;
      EXPECT_NEAR(sdev[i], std::sqrt(cyy / n), 1e-9 * std::sqrt(cyy / n)) << i;
      EXPECT_NEAR(rsq[i], cxy * cxy / (cyy * cxx), 1e-9) << i;
      const double se = std::sqrt((cyy - cxy * cxy / cxx) / (n - 2.0));
      EXPECT_NEAR(serr[i], se, 1e-9 * se) << i;
      EXPECT_NEAR(lrs[i], slope, 1e-9 * std::max(std::fabs(slope), std::sqrt(cyy / n) / n)) << i;
      EXPECT_NEAR(lri[i], 1e6 + my + slope * (i + 1 - mx), 1e-9) << i;
      EXPECT_NEAR(tsf[i], 1e6 + my + slope * (i + 2 - mx), 1e-9) << i;
      if (i < 9) continue;
      double mz = 0, mw = 0;
      for (int k = 0; k < 10; ++k) {
        mz += y[i - k] - 1e6;
        mw += z[i - k] - 1e6;
      }
      mz /= 10;
      mw /= 10;
      double czz = 0, cww = 0, czw = 0;
      for (int k = 0; k < 10; ++k) {
        const double dz = y[i - k] - 1e6 - mz;
        const double dw = z[i - k] - 1e6 - mw;
        czz += dz * dz;
        cww += dw * dw;
        czw += dz * dw;
      }
      EXPECT_NEAR(cor[i], czw / std::sqrt(czz * cww), 1e-9) << i;
    }
  }
}

// lri, lrs, tsf and sdev against their definitions evaluated two-pass per window in long
// double, to the last bits: the results differ from the exact figures by no more than 1e-13 of
// the scale of the values about the window (the range of the values within a few hundred bars:
// for the line, the slope, and the variance in squares), over series that make running sums
// lose digits: a level far above the spread, a level that climbs through the blocks of the
// running sums, cent prices with flat stretches (windows of equal values give exactly no spread
// and no slope), bars without a value, a value that is not finite, and tiny and huge magnitudes.
TEST_F(RegressionBuiltinsTest, RunningSumsKeepTheLastBitsOfTheDefinitions) {
  struct Series {
    const char* name;
    std::vector<double> y;
  };
  std::mt19937 random(23);
  std::uniform_real_distribution<double> unit(-1, 1);
  auto series = [&](const char* name, auto value) {
    Series s{name, {}};
    for (int i = 0; i < 700; ++i) s.y.push_back(value(i));
    return s;
  };
  double walk = 40;
  std::vector<Series> table = {
      series("level 1e6, spread 1e-2", [&](int) { return 1e6 + 0.005 * unit(random); }),
      series("climbing level", [&](int i) { return 1e6 + 0.25 * i + 0.005 * unit(random); }),
      series("cent prices, flat stretches, gaps", [&](int i) {
        if (i % 97 == 13 || (i >= 300 && i < 303)) return kNone;
        if ((i / 60) % 3 != 1) walk = std::max(1.0, std::round((walk + 0.3 * unit(random)) * 100) / 100);
        return walk;
      }),
      series("tiny", [&](int i) { return 1e-9 * (1 + 0.01 * i + 0.1 * unit(random)); }),
      series("huge", [&](int) { return 1e12 * (1 + 1e-4 * unit(random)); }),
      series("constant", [&](int) { return 7.25; }),
      series("leading gaps, an infinity", [&](int i) {
        return i < 5 ? kNone : i == 400 ? HUGE_VAL : 100 + 10 * unit(random);
      }),
  };
  struct Exact {
    long double mean, cyy, cxy, cxx, level;
    int count;
  };
  // The window of n bars ending at bar e: with `held`, bars without a value are left out
  // (sdev); without, they count as 0 from the first bar with a value on.
  auto exact = [](const std::vector<double>& y, int e, int n, bool held) {
    Exact w{0, 0, 0, 0, 0, 0};
    long double sy = 0, sx = 0;
    for (int k = e - n + 1; k <= e; ++k) {
      if (held && std::isnan(y[k])) continue;
      sy += std::isnan(y[k]) ? 0 : y[k];
      sx += k;
      ++w.count;
      w.level = std::max<long double>(w.level, std::fabs(std::isnan(y[k]) ? 0 : y[k]));
    }
    if (w.count == 0) return w;
    w.mean = sy / w.count;
    const long double mx = sx / w.count;
    for (int k = e - n + 1; k <= e; ++k) {
      if (held && std::isnan(y[k])) continue;
      const long double dy = (std::isnan(y[k]) ? 0 : y[k]) - w.mean;
      w.cyy += dy * dy;
      w.cxy += (k - mx) * dy;
      w.cxx += (k - mx) * (k - mx);
    }
    return w;
  };
  for (const Series& s : table) {
    EnsureBars(s.y.size());
    int f = 0;
    while (std::isnan(s.y[f])) ++f;
    for (int n : {2, 14, 50, 200}) {
      SCOPED_TRACE(testing::Message() << s.name << ", n " << n);
      const std::vector<double> lri = Run(50, Cells(s.y), Integer(n));
      const std::vector<double> lrs = Run(51, Cells(s.y), Integer(n));
      const std::vector<double> tsf = Run(49, Cells(s.y), Integer(n));
      const std::vector<double> sdev = Run(77, Cells(s.y), Integer(n));
      for (int e = f + n - 1; e < static_cast<int>(s.y.size()); ++e) {
        if (e >= 400 && e < 400 + n && !std::isfinite(s.y[400])) {
          EXPECT_TRUE(std::isnan(lri[e]) && std::isnan(sdev[e])) << e;  // the infinity is in the window
          continue;
        }
        const Exact w = exact(s.y, e, n, false);
        const long double slope = w.cxy / w.cxx;
        const long double middle = (n - 1) / 2.0L;
        // The range of the values about the window, gaps counting as 0 (as the line counts
        // them) or left out (as sdev does).
        double low = HUGE_VAL, high = -HUGE_VAL, heldLow = HUGE_VAL, heldHigh = -HUGE_VAL;
        for (int k = std::max(f, e - n - 200); k < std::min<int>(s.y.size(), e + 200); ++k) {
          if (!std::isfinite(s.y[k]) && !std::isnan(s.y[k])) continue;
          const double y = std::isnan(s.y[k]) ? 0 : s.y[k];
          low = std::min(low, y), high = std::max(high, y);
          if (!std::isnan(s.y[k])) heldLow = std::min(heldLow, y), heldHigh = std::max(heldHigh, y);
        }
        const double range = 1e-13 * (high - low);
        if (w.cyy == 0) {
          // A window of equal values: exactly no slope, the value itself.
          EXPECT_EQ(lrs[e], 0) << e;
          EXPECT_EQ(lri[e], static_cast<double>(w.mean)) << e;
        } else {
          EXPECT_NEAR(lrs[e], static_cast<double>(slope), range) << e;
          EXPECT_NEAR(lri[e], static_cast<double>(w.mean + slope * middle), range + 1e-13 * w.level) << e;
          EXPECT_NEAR(tsf[e], static_cast<double>(w.mean + slope * (middle + 1)), range + 1e-13 * w.level) << e;
        }
        const Exact h = exact(s.y, e, n, true);
        const double deviation = h.count ? static_cast<double>(std::sqrt(h.cyy / h.count)) : 0;
        if (h.cyy == 0 && h.count == n) {
          EXPECT_EQ(sdev[e], 0) << e;  // n equal values
        } else {
          // The variance within 1e-13 of the squared range.
          const double squared = 1e-13 * (heldHigh - heldLow) * (heldHigh - heldLow);
          EXPECT_NEAR(sdev[e], deviation, std::max(1e-13 * deviation, squared / (sdev[e] + deviation))) << e;
        }
      }
    }
  }
  // One slot: no spread and no slope at any bar, a window longer than the series no value.
  const std::vector<double>& cents = table[2].y;
  EnsureBars(cents.size());
  const std::vector<double> sdev1 = Run(77, Cells(cents), Integer(1));
  const std::vector<double> lrs1 = Run(51, Cells(cents), Integer(1));
  for (size_t e = 0; e < cents.size(); ++e) {
    EXPECT_EQ(sdev1[e], 0) << e;  // also where the one slot holds no value
    EXPECT_EQ(lrs1[e], 0) << e;
  }
  const int bars = static_cast<int>(cents.size());
  EXPECT_EQ(FirstValue(Run(50, Cells(cents), Integer(bars + 1))), -1);
  EXPECT_EQ(FirstValue(Run(77, Cells(cents), Integer(bars))), bars - 1);
}

// A window whose values have all become equal has no spread and no slope at once, not the
// roundings of the running sums that held the earlier values: sdev, rsq and lrs are exactly 0,
// lri is the value, and cor against it is 0.
TEST_F(RegressionBuiltinsTest, AWindowOfEqualValuesHasExactlyNoSpread) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> move(-3, 3);
  std::vector<double> y, other;
  for (int i = 0; i < 60; ++i) {
    y.push_back(i < 23 ? 1000 + 37.1 * i + move(random) : 7.3);
    other.push_back(50 + move(random));
  }
  EnsureBars(y.size());
  const int n = 9;
  const std::vector<double> sdev = Run(77, Cells(y), Integer(n));
  const std::vector<double> rsq = Run(74, Cells(y), Integer(n));
  const std::vector<double> lrs = Run(51, Cells(y), Integer(n));
  const std::vector<double> lri = Run(50, Cells(y), Integer(n));
  const std::vector<double> cor = Run(31, Cells(other), Cells(y));
  for (size_t i = 23 + n - 1; i < y.size(); ++i) {
    EXPECT_EQ(sdev[i], 0) << i;
    EXPECT_EQ(rsq[i], 0) << i;
    EXPECT_EQ(lrs[i], 0) << i;
    EXPECT_EQ(lri[i], 7.3) << i;
  }
  for (size_t i = 23 + 9; i < y.size(); ++i) EXPECT_EQ(cor[i], 0) << i;
}

TEST_F(RegressionBuiltinsTest, SdevHoldsOnlyTheValuesOfTheWindow) {
  const std::vector<double> y = {kNone, 1, 3, kNone, 5, 5};
  EnsureBars(y.size());
  // bar 3: {1, 3}; bar 4: {3, 5}; bar 5: {5, 5}
  ExpectCells(Run(77, Cells(y), Integer(3)), {kNone, kNone, kNone, 1, 1, 0}, "sdev", 1e-15);
}

TEST_F(RegressionBuiltinsTest, StandardErrorBands) {
  UseBars(test::RandomWalkBars(40, 8));
  const std::vector<double> lri = Run(50, Field(kNodeClose), Integer(10));
  const std::vector<double> serr = Run(78, Field(kNodeClose), Integer(10));
  const std::vector<double> up = Run(79, Field(kNodeClose), Integer(10), Real(2));
  const std::vector<double> down = Run(80, Field(kNodeClose), Integer(10), Real(2));
  EXPECT_EQ(FirstValue(up), 9);
  for (size_t i = 9; i < up.size(); ++i) {
    EXPECT_DOUBLE_EQ(up[i], lri[i] + 2 * serr[i]) << i;
    EXPECT_DOUBLE_EQ(down[i], lri[i] - 2 * serr[i]) << i;
  }
  ExpectScratchCleared();
  EXPECT_EQ(FirstValue(Run(79, Field(kNodeClose), Integer(10), Integer(0))), -1);
}

TEST_F(RegressionBuiltinsTest, ForecastOscillatorOfALineIsZero) {
  std::vector<double> line;
  for (int i = 0; i < 20; ++i) line.push_back(3.0 * i + 10);
  EnsureBars(line.size());
  const std::vector<double> fco = Run(48, Cells(line), Integer(5));
  EXPECT_EQ(FirstValue(fco), 5);
  for (size_t i = 5; i < fco.size(); ++i) EXPECT_NEAR(fco[i], 0, 1e-12) << i;
  EXPECT_EQ(FirstValue(Run(48, Cells(line), Integer(1))), -1);  // the x spread is 0
}

TEST_F(RegressionBuiltinsTest, BetaAlphaAndCorOfASeriesAgainstItself) {
  UseBars(test::RandomWalkBars(40, 9));
  const std::vector<double> beta = Run(212, Field(kNodeClose), Field(kNodeClose), Integer(20));
  const std::vector<double> alpha = Run(213, Field(kNodeClose), Field(kNodeClose), Integer(20));
  EXPECT_EQ(FirstValue(beta), 20);
  EXPECT_EQ(FirstValue(alpha), 20);
  for (size_t i = 20; i < beta.size(); ++i) {
    EXPECT_NEAR(beta[i], 1, 1e-9) << i;
    EXPECT_NEAR(alpha[i], 0, 1e-12) << i;
  }
  ExpectScratchCleared();
  const std::vector<double> cor = Run(31, Field(kNodeClose), Field(kNodeClose));
  EXPECT_EQ(FirstValue(cor), 9);
  for (size_t i = 9; i < cor.size(); ++i) EXPECT_NEAR(cor[i], 1, 1e-12) << i;
  // A bar without a value delays the first value by one bar; the window then holds the last
  // ten pairs with values.
  std::vector<double> x;
  for (size_t i = 0; i < 14; ++i) x.push_back(bars[i].close);
  std::vector<double> y = x;
  for (double& v : y) v = -2 * v + 1;
  x[4] = kNone;
  EnsureBars(x.size());
  const std::vector<double> gap = Run(31, Cells(x), Cells(y));
  ExpectCells(gap, {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, -1, -1, -1, -1}, "cor", 1e-12);
}

// beta and alpha to the last bit of the plain definition: returns against the value of the bar
// before (0 where that value is 0), the oldest return taken out of the running sums before the
// newest goes in, and SafeDivide for the slope. The series lead with bars without a value,
// hold zeros (a return over a zero value is 0 - 1) and run to an even and an odd last bar.
TEST_F(RegressionBuiltinsTest, BetaAndAlphaFollowTheirDefinitionBitForBit) {
  std::mt19937 random(12);
  std::uniform_real_distribution<double> move(0.9, 1.1);
  for (int bars : {40, 41}) {
    std::vector<double> y1, y2;
    double a = 50, b = 20;
    for (int i = 0; i < bars; ++i) {
      a *= move(random);
      b *= move(random);
      y1.push_back(i < 2 ? kNone : i % 9 == 4 ? 0 : a);
      y2.push_back(i < 3 ? kNone : i % 7 == 5 ? 0 : b);
    }
    EnsureBars(y1.size());
    for (int n : {1, 3, 20}) {
      SCOPED_TRACE(testing::Message() << bars << " bars, n " << n);
      const int f = 3;
      std::vector<double> beta(y1.size(), kNone), alpha(y1.size(), kNone), xs, ys;
      double sx = 0, sy = 0, sxy = 0, sxx = 0;
      double p1 = y1[f], p2 = y2[f];
      for (int j = f + 1; j < bars; ++j) {
        if (j - f > n) {
          const double ox = xs[static_cast<size_t>(j - f - n - 1)], oy = ys[static_cast<size_t>(j - f - n - 1)];
          sx -= ox, sy -= oy, sxy -= ox * oy, sxx -= ox * ox;
        }
        const double x = SafeDivide(y2[static_cast<size_t>(j)], p2) - 1;
        const double y = SafeDivide(y1[static_cast<size_t>(j)], p1) - 1;
        xs.push_back(x), ys.push_back(y);
        sx += x, sy += y, sxy += x * y, sxx += x * x;
        const double slope = SafeDivide(n * sxy - sx * sy, n * sxx - sx * sx);
        if (j - f >= n) {
          beta[static_cast<size_t>(j)] = slope;
          alpha[static_cast<size_t>(j)] = SafeDivide(sy - slope * sx, n);
        }
        p1 = y1[static_cast<size_t>(j)], p2 = y2[static_cast<size_t>(j)];
      }
      ExpectCells(Run(212, Cells(y1), Cells(y2), Integer(n)), beta, "beta");
      ExpectCells(Run(213, Cells(y1), Cells(y2), Integer(n)), alpha, "alpha");
    }
  }
}

TEST_F(RegressionBuiltinsTest, PriceChannelsKeepTiesOnTheNewerBar) {
  std::vector<Prices> series = test::FlatBars({5, 9, 7, 9, 6, 6, 6, 6, 6});
  UseBars(series);
  const std::vector<double> pcu = Run(65, Integer(3));
  // bar 3: highs of 0..2 = 9; the equal high of bar 3 is the best from bar 4 on, until bar 6
  ExpectCells(pcu, {kNone, kNone, kNone, 9, 9, 9, 9, 6, 6}, "pcu");
  ExpectCells(Run(66, Integer(3)), {kNone, kNone, kNone, 5, 7, 6, 6, 6, 6}, "pcl");
}

TEST_F(RegressionBuiltinsTest, ProjectionBands) {
  UseBars(test::RandomWalkBars(30, 10));
  std::vector<double> highs;
  for (const Prices& b : bars) highs.push_back(b.high);
  ExpectCells(Run(70, Integer(1)), highs, "pbu(1)");
  const std::vector<double> pbu = Run(70, Integer(5));
  const std::vector<double> pbl = Run(71, Integer(5));
  const std::vector<double> pjo = Run(72, Integer(5));
  EXPECT_EQ(FirstValue(pbu), 4);
  EXPECT_EQ(FirstValue(pjo), 4);
  for (size_t i = 4; i < pbu.size(); ++i) {
    EXPECT_GE(pbu[i], bars[i].high) << i;
    EXPECT_LE(pbl[i], bars[i].low) << i;
    EXPECT_NEAR(pjo[i], (bars[i].close - pbl[i]) / (pbu[i] - pbl[i]) * 100, 1e-9) << i;
  }
  ExpectScratchCleared();
  UseBars(test::FlatBars({4, 4, 4, 4}));
  ExpectCells(Run(72, Integer(2)), {kNone, 0, 0, 0}, "pjo with equal bands");
}

TEST_F(RegressionBuiltinsTest, VolatilityFirstValues) {
  UseBars(test::RandomWalkBars(60, 11));
  EXPECT_EQ(FirstValue(Run(85, Integer(14))), 22);
  EXPECT_EQ(FirstValue(Run(94, Integer(10), Integer(10))), 19);
  ExpectScratchCleared();
  const std::vector<double> inr = Run(86, Integer(10), Integer(14));
  EXPECT_EQ(FirstValue(inr), 31);
  ExpectScratchCleared();
  // Highs that vary while the lows stay constant: RL is 0, not a division by zero.
  std::vector<Prices> series = test::FlatBars(std::vector<double>(30, 10));
  for (size_t i = 0; i < series.size(); ++i) series[i].high = 10 + (i % 3);
  UseBars(series);
  const std::vector<double> rvi = Run(85, Integer(3));
  for (size_t i = 11; i < rvi.size(); ++i) {
    EXPECT_FALSE(std::isnan(rvi[i])) << i;
    EXPECT_LE(rvi[i], 50) << i;
  }
}

}  // namespace
}  // namespace mv
