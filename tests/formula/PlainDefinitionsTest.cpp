// The directional family, the average true range, the parabolic stop and the volume lines give,
// bit for bit, the numbers of their definitions written out plainly here: every comparison
// through CompareDoubles, every division and rounding as the definition has it. The bars hold
// what makes the tolerant comparisons and the guards matter: cent prices with equal highs, lows
// and closes, prices that differ from the bar before by less than the tolerance, bars without a
// range, a high below the low, zero prices and volumes, and prices above 1e13 where the
// tolerance is 0.1.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "BarHelpers.h"
#include "SeriesFixture.h"
#include "core/AppState.h"
#include "core/CompareDoubles.h"
#include "core/Numbers.h"
#include "formula/BuiltinSupport.h"

namespace mv {
namespace {

using test::kNone;

double Whole(double x) { return std::floor(x + 0.5); }
double Ratio(double a, double b) { return b == 0 ? 0 : a / b; }

// ---- The definitions ----

double TrueRange(const Prices& q, const Prices& p) {
  const double a = p.high - p.low;
  const double b = p.high - q.close;
  const double m = CompareDoubles(a, b) != 1 ? b : a;
  const double c = q.close - p.low;
  return CompareDoubles(c, m) == 1 ? c : m;
}

std::vector<double> Atr(const std::vector<Prices>& p, int n) {
  std::vector<double> out(p.size(), kNone);
  double sum = 0, atr = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const double range = p[0].high - p[0].low;
    const double tr = i == 0 ? (CompareDoubles(range, 0) == 1 ? range : 0) : TrueRange(p[i - 1], p[i]);
    if (static_cast<int>(i) < n) {
      sum += tr;
      if (static_cast<int>(i) == n - 1) out[i] = atr = sum / n;
    } else {
      out[i] = atr = atr + (tr - atr) * (1.0 / n);
    }
  }
  return out;
}

struct Directional {
  std::vector<double> pdi, mdi, dx, adx, adxr;
};

Directional DirectionalLines(const std::vector<Prices>& p, int n) {
  const size_t bars = p.size();
  Directional d{std::vector<double>(bars, kNone), std::vector<double>(bars, kNone), std::vector<double>(bars, kNone),
                std::vector<double>(bars, kNone), std::vector<double>(bars, kNone)};
  double tr = 0, plus = 0, minus = 0, sum = 0, average = 0;
  for (size_t k = 1; k < bars; ++k) {
    const int i = static_cast<int>(k);
    const Prices& q = p[k - 1];
    const Prices& b = p[k];
    const double up = b.high - q.high;
    const double down = q.low - b.low;
    const double x = TrueRange(q, b);
    const double xm = CompareDoubles(down, up) == 1 && CompareDoubles(b.low, q.low) == -1 ? down : 0;
    const double xp = CompareDoubles(up, down) == 1 && CompareDoubles(b.high, q.high) == 1 ? up : 0;
    if (i < n) {
      tr += x;
      plus += xp;
      minus += xm;
      continue;
    }
    const double step = 1.0 / n;
    tr = tr - tr * step + x;
    plus = plus - plus * step + xp;
    minus = minus - minus * step + xm;
    const double pdi = Whole(Ratio(plus, tr) * 100);
    const double mdi = Whole(Ratio(minus, tr) * 100);
    const double value = Whole(Ratio(std::fabs(pdi - mdi), pdi + mdi) * 100);
    d.pdi[k] = pdi;
    d.mdi[k] = mdi;
    if (tr != 0 && pdi + mdi != 0) d.dx[k] = value;
    if (i < 2 * n - 1) {
      sum += value;
    } else {
      average = i == 2 * n - 1 ? Whole((value + sum) / n) : Whole((value + (n - 1) * average) / n);
      d.adx[k] = average;
    }
  }
  for (size_t k = 0; k < bars; ++k) {
    const int i = static_cast<int>(k);
    if (i > n && !std::isnan(d.adx[k]) && !std::isnan(d.adx[k - n + 1])) {
      d.adxr[k] = Whole((d.adx[k] + d.adx[k - n + 1]) * 0.5);
    }
  }
  return d;
}

// The parabolic stop: the first trend from the closes of bars 0 and 1, AF starting at the cap.
std::vector<double> Psar(const std::vector<Prices>& p, double step, double cap) {
  std::vector<double> out;
  bool longTrend = p.size() < 2 || CompareDoubles(p[1].close, p[0].close) == 1;
  double ep = longTrend ? p[0].high : p[0].low;
  double sar = longTrend ? p[0].low : p[0].high;
  double af = cap;
  out.push_back(sar);
  for (size_t i = 1; i < p.size(); ++i) {
    const double h = p[i].high, l = p[i].low;
    if (longTrend ? CompareDoubles(l, sar) == -1 : CompareDoubles(h, sar) == 1) {
      sar = ep;
      ep = longTrend ? l : h;
      longTrend = !longTrend;
      af = step;
    } else {
      sar = sar + (ep - sar) * af;
      if (longTrend ? CompareDoubles(h, ep) == 1 : CompareDoubles(l, ep) == -1) {
        ep = longTrend ? h : l;
        af += step;
        if (CompareDoubles(af, cap) == 1) af = cap;
      }
    }
    out.push_back(sar);
  }
  return out;
}

double MoneyFlowVolume(const Prices& b, double factor) {
  if (!IsNonZero(b.high) || !IsNonZero(b.low) || !IsNonZero(b.close)) return 0;
  const double range = b.high - b.low;
  const double clv = range == 0 ? 0 : ((b.close - b.low) - (b.high - b.close)) / range;
  return clv * factor * b.volume;
}

std::vector<double> Ad(const std::vector<Prices>& p, double factor) {
  std::vector<double> out;
  CompensatedSum total;
  for (const Prices& b : p) {
    total.Add(MoneyFlowVolume(b, factor));
    out.push_back(total.Value());
  }
  return out;
}

// The 3-bar exponential average of ad less its 10-bar one, both seeded with ad at bar 0.
std::vector<double> Cho(const std::vector<Prices>& p, double factor) {
  const std::vector<double> ad = Ad(p, factor);
  std::vector<double> out(p.size(), kNone);
  const double k3 = 2.0 / 4.0, k10 = 2.0 / 11.0;
  double a3 = 0, a10 = 0;
  auto cell = [](double a) { return std::isfinite(a) ? a : 0; };
  for (size_t i = 0; i < p.size(); ++i) {
    if (i == 0) {
      a3 = a10 = ad[0];
    } else {
      a10 = (1.0 - k10) * a10 + k10 * ad[i];
      a3 = (1.0 - k3) * a3 + k3 * ad[i];
    }
    if (i >= 9) out[i] = -1 * (cell(a10) - cell(a3));
  }
  return out;
}

// The 34-bar exponential average of the volume force less its 55-bar one, both seeded with the
// force at bar 1.
std::vector<double> Kvo(const std::vector<Prices>& p, double factor) {
  std::vector<double> out(p.size(), kNone);
  const double k34 = 2.0 / 35.0, k55 = 2.0 / 56.0;
  double a34 = 0, a55 = 0, cm = 0;
  int trend = 0;
  auto cell = [](double a) { return std::isfinite(a) ? a : 0; };
  for (size_t i = 1; i < p.size(); ++i) {
    const Prices& q = p[i - 1];
    const Prices& b = p[i];
    const int t = CompareDoubles(b.high + b.low + b.close, q.high + q.low + q.close) == 1 ? 1 : -1;
    const double dm = b.high - b.low;
    cm = t == trend ? cm + dm : (q.high - q.low) + dm;
    trend = t;
    const double force = std::fabs(2 * SafeDivide(dm, cm) - 1) * factor * b.volume * t * 100;
    if (i == 1) {
      a34 = a55 = force;
    } else {
      a34 = (1.0 - k34) * a34 + k34 * force;
      a55 = (1.0 - k55) * a55 + k55 * force;
    }
    if (i >= 55) out[i] = cell(a34) - cell(a55);
  }
  return out;
}

std::vector<double> Mfi(const std::vector<Prices>& p, int n, double factor) {
  std::vector<double> out(p.size(), kNone);
  CompensatedSum positive, negative;
  auto typical = [&](size_t i) { return (p[i].high + p[i].low + p[i].close) / 3; };
  auto apply = [&](size_t i, double sign) {
    const int move = CompareDoubles(typical(i), typical(i - 1));
    const double flow = sign * factor * p[i].volume * typical(i);
    if (move == 1) positive.Add(flow);
    if (move == -1) negative.Add(flow);
  };
  for (size_t i = 1; i < p.size(); ++i) {
    apply(i, 1);
    if (i >= static_cast<size_t>(n) + 1) apply(i - static_cast<size_t>(n), -1);
    const double pos = positive.Value();
    const double neg = negative.Value();
    const double r = IsNonZero(pos) && IsZero(neg) ? 100 : 100 - SafeDivide(100, SafeDivide(pos, neg) + 1);
    if (i >= static_cast<size_t>(n) && std::isfinite(r)) out[i] = r;
  }
  return out;
}

std::vector<double> Obv(const std::vector<Prices>& p, double factor) {
  std::vector<double> out(p.size(), kNone);
  double total = 0;
  for (size_t i = 1; i < p.size(); ++i) {
    total += CompareDoubles(p[i].close, p[i - 1].close) * factor * p[i].volume;
    if (std::isfinite(total)) out[i] = total;
  }
  return out;
}

// ---- The bars ----

// A cent-priced walk, then stretches of bars that test each guard of the definitions.
std::vector<Prices> AwkwardBars() {
  std::vector<Prices> bars = test::RandomWalkBars(300, 41);
  // Highs, lows and closes that move by less than the tolerance, or tie a neighbour's price to
  // within it: equal in the definitions, unequal to a plain comparison.
  for (size_t i = 40; i < 120; ++i) {
    Prices& b = bars[i];
    const Prices& q = bars[i - 1];
    switch (i % 6) {
      case 0: b.high = q.high + 3e-14; break;
      case 1: b.low = q.low - 3e-14; break;
      case 2: b.close = q.close * (1 + 2e-16); break;
      case 3: b.low = q.close - 2e-14; b.high = std::max(b.high, b.low + 0.5); break;
      case 4: b.high = q.high - 2e-14; b.low = q.low + 2e-14; break;
      default: b.high = q.close + (b.high - b.low) + 1e-14; break;
    }
  }
  using test::Bar;
  // Pairs of bars whose compared values lie above 1 and one unit in the last place apart,
  // within the tolerance of 1e-14: H - L against H less the close before, the close before less
  // L against the larger of those, and the up move against the down move.
  const double below40 = std::nextafter(40.0, 0.0), below42 = std::nextafter(42.0, 0.0);
  const double below365 = std::nextafter(36.5, 0.0);
  const Prices ties[] = {Bar(40, 40.5, 39.5, 40), Bar(40, 41.5, below40, 41), Bar(41, 42.5, 41, 42),
                         Bar(41.5, below42, 40.5, 41), Bar(39, 40, 38, 39),      Bar(40, 41.5, below365, 41)};
  bars.insert(bars.begin() + 150, std::begin(ties), std::end(ties));
  // Bars without a range, a high below the low, zero prices and zero volumes.
  const Prices odd[] = {Bar(10, 10, 10, 10, 500), Bar(10, 10, 10, 10, 0),  Bar(10, 9, 11, 10, 700),
                        Bar(10, 11, 0, 5, 300),   Bar(0, 0, 0, 0, 400),     Bar(10, 12, 9, 12, 900),
                        Bar(12, 12, 8, 8, 100),   Bar(8, 8.5, 7.5, 8, 0),  Bar(8, 8.5, 7.5, 8.5, 200)};
  for (int round = 0; round < 3; ++round) bars.insert(bars.end(), std::begin(odd), std::end(odd));
  // Prices above 1e13, where the tolerance is 0.1: steps of 0.05 are no move, steps of 0.3 are.
  std::vector<Prices> walk = test::RandomWalkBars(60, 42);
  const double base = 2e13;
  for (size_t i = 0; i < walk.size(); ++i) {
    const double step = (i % 3 == 0 ? 0.05 : 0.3) * (i % 2 == 0 ? 1 : -1);
    Prices b = walk[i];
    b.close = base + step * static_cast<double>(i % 7);
    b.open = b.close;
    b.high = b.close + (i % 4 == 0 ? 0.05 : 0.25);
    b.low = b.close - (i % 5 == 0 ? 0.05 : 0.5);
    bars.push_back(b);
  }
  // Back to a cent walk after the large prices.
  const std::vector<Prices> tail = test::RandomWalkBars(80, 43);
  bars.insert(bars.end(), tail.begin(), tail.end());
  for (size_t i = 0; i < bars.size(); ++i) bars[i].date = 20200101 + static_cast<int32_t>(i);
  return bars;
}

class PlainDefinitionsTest : public test::SeriesFixture {
 protected:
  void SetUp() override {
    SeriesFixture::SetUp();
    saved_ = VolumeMultiplier.load();
  }
  void TearDown() override {
    VolumeMultiplier = saved_;
    SeriesFixture::TearDown();
  }
  // ad, cho, obv and mfi of the fixture's bars against their definitions.
  void VolumeLinesMatch();

 private:
  double saved_ = 0;
};

// The same cells to the last bit: kNone where the definition has no value.
void ExpectSameBits(const std::vector<double>& actual, const std::vector<double>& expected, const std::string& label) {
  ASSERT_EQ(actual.size(), expected.size()) << label;
  int reported = 0;
  for (size_t i = 0; i < expected.size() && reported < 5; ++i) {
    const bool same = std::isnan(expected[i]) ? std::isnan(actual[i])
                                              : std::bit_cast<uint64_t>(actual[i]) == std::bit_cast<uint64_t>(expected[i]);
    if (!same) {
      ADD_FAILURE() << label << " bar " << i << ": " << actual[i] << " where the definition has " << expected[i];
      ++reported;
    }
  }
}

TEST_F(PlainDefinitionsTest, DirectionalFamilyAndTrueRange) {
  const std::vector<Prices> source = AwkwardBars();
  for (size_t start : {size_t{0}, size_t{35}}) {
    UseBars(std::vector<Prices>(source.begin() + static_cast<std::ptrdiff_t>(start), source.end()));
    for (int n : {1, 2, 3, 5, 14, 40}) {
      const std::string at = "(" + std::to_string(n) + ") from bar " + std::to_string(start);
      const Directional d = DirectionalLines(bars, n);
      ExpectSameBits(Run(14, Integer(n)), Atr(bars, n), "atr" + at);
      ExpectSameBits(Run(35, Integer(n)), d.pdi, "pdi" + at);
      ExpectSameBits(Run(36, Integer(n)), d.mdi, "mdi" + at);
      ExpectSameBits(Run(37, Integer(n)), d.dx, "dx" + at);
      ExpectSameBits(Run(38, Integer(n)), d.adx, "adx" + at);
      ExpectSameBits(Run(39, Integer(n)), d.adxr, "adxr" + at);
      ExpectScratchCleared();
    }
  }
}

TEST_F(PlainDefinitionsTest, ParabolicStop) {
  // Steps whose sums reach the cap exactly, to within the tolerance, or pass it; the walk is
  // long enough for trends that run across stretches of bars.
  const std::vector<Prices> walk = test::RandomWalkBars(1200, 45);
  std::vector<Prices> source = AwkwardBars();
  source.insert(source.end(), walk.begin(), walk.end());
  for (size_t start : {size_t{0}, size_t{1}, size_t{35}}) {
    UseBars(std::vector<Prices>(source.begin() + static_cast<std::ptrdiff_t>(start), source.end()));
    for (const auto& [step, cap] : {std::pair{0.02, 0.2}, std::pair{0.05, 0.2}, std::pair{0.1, 0.3}, std::pair{0.06, 0.2},
                                    std::pair{0.2, 0.2}, std::pair{0.5, 0.1}}) {
      ExpectSameBits(Run(64, Real(step), Real(cap)), Psar(bars, step, cap),
                     "psar(" + std::to_string(step) + ", " + std::to_string(cap) + ") from bar " + std::to_string(start));
    }
  }
}

TEST_F(PlainDefinitionsTest, BarWithoutPricesAmidLargeAndSmallPrices) {
  // Prices near 1e6 (tolerance 1e-8) whose new highs alternate real steps with steps of 5e-9,
  // no move at that size; then a bar whose prices are all NaN, then prices near 1. The stop's
  // and the movements' comparisons of the large prices must still take the tolerance of the
  // large prices, though the bars after the gap are small.
  std::vector<Prices> source;
  double high = 1e6 + 1, low = 1e6 - 1;
  for (int i = 0; i < 60; ++i) {
    source.push_back(test::Bar(low + 1, high, low, high - 0.5));
    high += i % 2 == 0 ? 5e-9 : 0.5;
    low += i % 2 == 0 ? 0.25 : 5e-9;
  }
  source.push_back(test::Bar(NAN, NAN, NAN, NAN));
  const std::vector<Prices> small = test::RandomWalkBars(150, 46);
  source.insert(source.end(), small.begin(), small.end());
  for (size_t i = 0; i < source.size(); ++i) source[i].date = 20200101 + static_cast<int32_t>(i);
  UseBars(source);
  ExpectSameBits(Run(64, Real(0.02), Real(0.2)), Psar(bars, 0.02, 0.2), "psar");
  for (int n : {3, 14}) {
    const Directional d = DirectionalLines(bars, n);
    ExpectSameBits(Run(35, Integer(n)), d.pdi, "pdi(" + std::to_string(n) + ")");
    ExpectSameBits(Run(38, Integer(n)), d.adx, "adx(" + std::to_string(n) + ")");
  }
}

TEST_F(PlainDefinitionsTest, LongLengthsOverAWalkThatTrends) {
  // A long walk, so that the averages of lengths above 100 reach their smoothed part.
  UseBars(test::RandomWalkBars(1500, 44));
  for (int n : {101, 150, 199, 200, 201, 250}) {
    const std::string at = "(" + std::to_string(n) + ")";
    const Directional d = DirectionalLines(bars, n);
    ExpectSameBits(Run(38, Integer(n)), d.adx, "adx" + at);
    ExpectSameBits(Run(39, Integer(n)), d.adxr, "adxr" + at);
    ExpectScratchCleared();
  }
}

TEST_F(PlainDefinitionsTest, VolumeLines) {
  // An odd and an even count of bars: the routines take bars two at a time.
  const std::vector<Prices> awkward = AwkwardBars();
  UseBars(awkward);
  VolumeLinesMatch();
  UseBars(std::vector<Prices>(awkward.begin(), awkward.end() - 1));
  VolumeLinesMatch();
  // Bars of a price so large that their money flows overflow, but whose typical price does not
  // move (the first comes without volume): the money flow index adds none of those flows, and
  // its sums stay finite.
  std::vector<Prices> huge = AwkwardBars();
  for (size_t i = 100; i < 106; ++i) {
    huge[i].open = huge[i].high = huge[i].low = huge[i].close = 1e303;
    huge[i].volume = i == 100 ? 0 : 1000000;
  }
  UseBars(huge);
  VolumeLinesMatch();
  // Many whole blocks of bars: the awkward bars, then a walk with a close that ties the one
  // before to within the tolerance, and a stretch of volumes so large that, with a large whole
  // factor, the on-balance total passes 2^53 and its sums round.
  std::vector<Prices> longer = awkward;
  std::vector<Prices> walk = test::RandomWalkBars(1300, 47);
  walk[900].close = walk[899].close * (1 + 2e-16);
  for (size_t i = 700; i < 760; ++i) walk[i].volume = 2000000000 - static_cast<int32_t>(i);
  longer.insert(longer.end(), walk.begin(), walk.end());
  for (size_t i = 0; i < longer.size(); ++i) longer[i].date = 20200101 + static_cast<int32_t>(i);
  UseBars(longer);
  VolumeLinesMatch();
  for (double multiplier : {4194303.0, 4194304.0, 4194305.0}) {
    VolumeMultiplier = multiplier;
    ExpectSameBits(Run(59), Obv(bars, GetVolumeFactor()), "obv with factor " + std::to_string(multiplier));
  }
}

TEST_F(PlainDefinitionsTest, VolumeLinesAtBlockEdges) {
  // Bar counts about the edges of the blocks of 256 bars the running totals take, over a walk
  // with unchanged closes.
  std::vector<Prices> walk = test::RandomWalkBars(800, 48);
  for (size_t i = 5; i < walk.size(); i += 37) walk[i].close = walk[i - 1].close;
  for (int count : {1, 2, 3, 4, 5, 255, 256, 257, 258, 511, 512, 513, 514, 769}) {
    SCOPED_TRACE(count);
    UseBars(std::vector<Prices>(walk.begin(), walk.begin() + count));
    VolumeLinesMatch();
  }
}

void PlainDefinitionsTest::VolumeLinesMatch() {
  for (double multiplier : {0.0, 3.0, 0.37}) {
    VolumeMultiplier = multiplier;
    const double factor = GetVolumeFactor();
    const std::string with = " with factor " + std::to_string(factor);
    ExpectSameBits(Run(11), Ad(bars, factor), "ad" + with);
    ExpectSameBits(Run(28), Cho(bars, factor), "cho" + with);
    ExpectScratchCleared();
    ExpectSameBits(Run(46), Kvo(bars, factor), "kvo" + with);
    ExpectScratchCleared();
    ExpectSameBits(Run(59), Obv(bars, factor), "obv" + with);
    for (int n : {1, 2, 14, 50}) {
      ExpectSameBits(Run(10, Integer(n)), Mfi(bars, n, factor), "mfi(" + std::to_string(n) + ")" + with);
      ExpectScratchCleared();
    }
  }
}

}  // namespace
}  // namespace mv
