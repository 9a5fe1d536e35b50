#include "formula/BuiltinsRegression.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/CompareDoubles.h"
#include "core/CpuClones.h"
#include "core/Numbers.h"
#include "formula/BuiltinSupport.h"
#include "formula/FormulaIds.h"
#include "formula/SeriesReaders.h"
#include "formula/kernels/RegressionWindows.h"

namespace mv {

using namespace builtin;

namespace {

using namespace regression_kernels;


// Hands the readers of two series parameters to `f`, so that its loop is compiled for the pair.
template <class F>
void VisitBoth(const SeriesParam& a, const SeriesParam& b, F&& f) {
  a.Visit([&](const auto& x) { b.Visit([&](const auto& y) { f(x, y); }); });
}

// The slope u of the window's regression line; false where the x spread is 0 (a length of 1).
template <class W, class L>
[[gnu::always_inline]] inline bool Slope(const W& w, L& u) {
  if (w.Cxx() == 0) return false;
  u = w.Cxy() * w.InverseCxx();
  return true;
}

// The regression line `ahead` bars after the current one: the line passes through the window's
// mean at the middle x, (n - 1) / 2 bars before the current bar.
template <class W, class L>
[[gnu::always_inline]] inline bool LineAt(const W& w, double ahead, L& r) {
  L u;
  if (!Slope(w, u)) return false;
  r = w.Mean() + u * (w.Middle() + ahead);
  return true;
}

// The standard error of the window's points about their regression line:
// sqrt((n Syy - Sy^2 - (n Sxy - Sx Sy)^2 / (n Sxx - Sx^2)) / (n (n - 2))), 0 where that is not
// positive or n (n - 2) is 0.
template <class W>
[[gnu::always_inline]] inline double StandardError(const W& w) {
  const double n = w.Length();
  const double a = n * w.Cyy();
  const double b = n * w.Cxy();
  const double q = a - SafeDivide(b * b, n * w.Cxx());
  const double p = SafeDivide(1, n * (n - 2)) * q;
  return p > 0 ? std::sqrt(p) : 0;
}

// sebu and sebl: lri + sign k serr where both have a value, k = dStdErrs read at bar 0.
int RunErrorBand(FormulaCall& call, double sign) {
  const bool compute = Begin(call, 3, kTypeNumber);
  DescribeValue(call, 0, "dValue");
  DescribeLength(call, 1, "iDays");
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, 2, kTypeNumber, "dStdErrs", 0, kNoBound, true);
  if (!compute) return 0;
  call.context->errorFlag = 0;
  const double k = EvaluateParameterAtBar(0, call.params[2], call.context);
  if (!(k > 0)) {
    ClearFormulaOutputs(call);
    return 0;
  }
  if (const int failed = RunSubCall(call, kFormulaLri, 1, call.params[0], call.params[1])) return failed;
  if (const int failed = RunSubCall(call, kFormulaSerr, 2, call.params[0], call.params[1])) return failed;
  const Values* line = ScratchSeries(call, 1);
  const Values* err = ScratchSeries(call, 2);
  Values* out = OutputSeries(call);
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
    Put(out[j], HasValue(line[j]) && HasValue(err[j]), line[j].value + sign * k * err[j].value);
  }
  ClearFormulaOutput(call, call.ordinal + 1);
  ClearFormulaOutput(call, call.ordinal + 2);
  return 0;
}

// The exponential average of the closes with the two fixed factors of macd, both seeded with
// bar 0's close.
int RunMacd(FormulaCall& call) {
  if (!Begin(call, 0, kTypeNumber)) return 0;
  Values* out = OutputSeries(call);
  const Prices* p = call.prices;
  const int32_t bars = call.barCount;
  if (bars <= 0) return 0;
  double fast = p[0].close;
  double slow = fast;
  SetNoValue(out[0]);
  for (int32_t j = 1; j < bars; ++j) {
    const double close = p[j].close;
    slow = 0.075 * close + 0.925 * slow;
    fast = 0.15 * close + 0.85 * fast;
    Put(out[j], j >= 25, fast - slow);
  }
  return 0;
}

// macdex into the output, with the signal line of macdavg when `signalDays` is above 0: the two
// averages of dValue, their difference and its average run side by side in one pass, bar by bar
// as the sub-calls of mov would give them (the difference mov(dValue, s, E) - mov(dValue, l, E)
// from bar max(s, l) - 1, the cells' valid flags not consulted; the signal line mov of those
// differences with signalDays). The scratch series that the sub-calls would fill and clear
// again are not used. False (every cell cleared) when a length is below 1.
bool MacdDifference(FormulaCall& call, int used) {
  const int32_t s = StaticLengthParameter(call, 1);
  const int32_t l = StaticLengthParameter(call, 2);
  const int32_t signal = used == 3 ? StaticLengthParameter(call, 3) : 0;
  if (s < 1 || l < 1 || (used == 3 && signal < 1)) {
    ClearFormulaOutputs(call);
    return false;
  }
  SeriesParam(call, 0).Visit([cells = OutputSeries(call), count = call.barCount, s, l, signal](const auto& source) {
    const auto x = source;
    Values* const out = cells;
    const int32_t bars = count;
    const int32_t first = std::max(s, l) - 1;
    ExponentialStep signalAverage(signal >= 1 ? signal : 1);
    // The cell of bar j from the difference of the two averages' cells.
    const auto put = [&](int32_t j, double difference) {
      const bool valued = (j >= first) & std::isfinite(difference);
      if (signal >= 1) {
        const bool signalled = signalAverage.Next(j, valued ? difference : 0, valued);
        Put(out[j], signalled, signalAverage.a);
      } else {
        Put(out[j], valued, difference);
      }
    };
    // Before the first value neither average has started: both cells read 0.
    int32_t j = 0;
    double v = 0;
    for (; j < bars && !x.At(j, v); ++j) put(j, 0.0);
    if (j == bars) return;
    // From the first value g both run, each with a value from bar (its length) + g - 1.
    const ExponentialStep shape(s), longShape(l);
    const double ks = shape.k, keepS = shape.keep, kl = longShape.k, keepL = longShape.keep;
    const int32_t fromS = s + j - 1, fromL = l + j - 1;
    double a = v, b = v;
    // Bar by bar through `put` until every threshold has passed and both averages and their
    // difference have values. The signal line stays on `put`, which keeps its start and its
    // valid flags; without one the rest runs without the thresholds, each cell one store.
    const int32_t settled = std::max({fromS, fromL, first});
    for (;;) {
      if (signal < 1 && j >= settled) break;
      const double cellA = (j >= fromS) & std::isfinite(a) ? a : 0;
      const double cellB = (j >= fromL) & std::isfinite(b) ? b : 0;
      put(j, cellA - cellB);
      if (++j == bars) return;
      x.At(j, v);
      a = keepS * a + ks * v;
      b = keepL * b + kl * v;
    }
    for (;;) {
      const double cellA = std::isfinite(a) ? a : 0;
      const double cellB = std::isfinite(b) ? b : 0;
      const double difference = cellA - cellB;
      PutOne(out[j], difference, true);  // no value where it is not finite
      if (++j == bars) return;
      x.At(j, v);
      a = keepS * a + ks * v;
      b = keepL * b + kl * v;
    }
  });
  return true;
}

}  // namespace

// ---- Moving-average composites ----

// dema(dValue, iDays): 2 E1 - E2 with E2 the exponential average of E1.
// First bar with a value: g + 2(n - 1), g the leading bars without a value.
int FormulaDema(FormulaCall& call) {
  const bool compute = Begin(call, 2, kTypeNumber);
  DescribeValue(call, 0, "dValue");
  DescribeLength(call, 1, "iDays");
  if (!compute) return 0;
  ExpressionNode exponential = MakePriceFieldNode(kNodeExponential);
  ExpressionNode e1 = ScratchReader(call, 1);
  if (const int failed = RunSubCall(call, kFormulaMov, 1, call.params[0], call.params[1], &exponential))
    return failed;
  if (const int failed = RunSubCall(call, kFormulaMov, 2, &e1, call.params[1], &exponential)) return failed;
  const Values* a = ScratchSeries(call, 1);
  const Values* b = ScratchSeries(call, 2);
  Values* out = OutputSeries(call);
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
    Put(out[j], HasValue(a[j]) && HasValue(b[j]), 2 * a[j].value - b[j].value);
  }
  ClearFormulaOutput(call, call.ordinal + 1);
  ClearFormulaOutput(call, call.ordinal + 2);
  return 0;
}

// envu and envl(iDays, dPercent, sSWE): the moving average of the closes moved up (envu) or
// down (envl) by dPercent per cent of itself. First bar with a value: as mov's.
int FormulaEnvelope(FormulaCall& call) {
  const bool compute = Begin(call, 3, kTypeNumber);
  DescribeLength(call, 0, "iDays");
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, 1, kTypeNumber, "dPercent", 0, kNoBound, true);
  DescribeMethod(call, 2);
  if (!compute) return 0;
  call.context->errorFlag = 0;
  const double q = EvaluateParameterAtBar(0, call.params[1], call.context) / 100;
  const double sign = call.formulaId == kFormulaEnvl ? -1.0 : 1.0;
  ExpressionNode close = MakePriceFieldNode(kNodeClose);
  if (const int failed = RunSubCall(call, kFormulaMov, 1, &close, call.params[0], call.params[2]))
    return failed;
  const Values* a = ScratchSeries(call, 1);
  Values* out = OutputSeries(call);
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
    Put(out[j], HasValue(a[j]), a[j].value + sign * q * a[j].value);
  }
  ClearFormulaOutput(call, call.ordinal + 1);
  return 0;
}

// macd(): the difference of the exponential averages of the closes with factors 0.15 and 0.075.
// First bar with a value: 25.
int FormulaMacd(FormulaCall& call) { return RunMacd(call); }

// macdex(dValue, iShortDays, iLongDays). First bar with a value: max(s, l) - 1.
int FormulaMacdex(FormulaCall& call) {
  const bool compute = Begin(call, 3, kTypeNumber);
  DescribeValue(call, 0, "dValue");
  DescribeLength(call, 1, "iShortDays");
  DescribeLength(call, 2, "iLongDays");
  if (!compute) return 0;
  MacdDifference(call, 2);
  return 0;
}

// macdavg(dValue, iShortDays, iLongDays, iSignalDays): the exponential average of macdex with
// iSignalDays. First bar with a value: max(s, l) - 1 + iSignalDays - 1.
int FormulaMacdavg(FormulaCall& call) {
  const bool compute = Begin(call, 4, kTypeNumber);
  DescribeValue(call, 0, "dValue");
  DescribeLength(call, 1, "iShortDays");
  DescribeLength(call, 2, "iLongDays");
  DescribeLength(call, 3, "iSignalDays");
  if (!compute) return 0;
  MacdDifference(call, 3);
  return 0;
}

// ---- Regression ----

// lri(dValue, iDays): the regression line at the current bar; no value with a length of 1.
int FormulaLri(FormulaCall& call) {
  return RunRegression<true, false, false>(call, [](const auto& w, auto& r) MV_VECTOR_BODY { return LineAt(w, 0, r); });
}

// lrs(dValue, iDays): the slope of the regression line (0 with a length of 1).
int FormulaLrs(FormulaCall& call) {
  return RunRegression<true, false, false>(call, [](const auto& w, auto& r) MV_VECTOR_BODY {
    r = w.Cxy() * w.InverseCxx();
    return true;
  });
}

// tsf(dValue, iDays): the regression line one bar ahead; no value with a length of 1.
int FormulaTsf(FormulaCall& call) {
  return RunRegression<true, false, false>(call, [](const auto& w, auto& r) MV_VECTOR_BODY { return LineAt(w, 1, r); });
}

// rsq(dValue, iDays): Cxy^2 / (Cyy Cxx), 0 where the denominator is 0 (a constant series).
int FormulaRsq(FormulaCall& call) {
  return RunSlidingRegression(call, [](const auto& w, double& r) {
    const double cxy = w.Cxy();
    r = SafeDivide(cxy * cxy, w.Cyy() * w.Cxx());
    return true;
  });
}

// serr(dValue, iDays): the standard error of the points about the regression line.
int FormulaSerr(FormulaCall& call) {
  return RunSlidingRegression(call, [](const auto& w, double& r) {
    r = StandardError(w);
    return true;
  });
}

// sebu and sebl(dValue, iDays, dStdErrs). First bar with a value: f + n - 1.
int FormulaSebu(FormulaCall& call) { return RunErrorBand(call, 1); }
int FormulaSebl(FormulaCall& call) { return RunErrorBand(call, -1); }

// sdev(dValue, iDays): the population standard deviation of the values among the last n bars
// (bars without a value are not held). First bar with a value: f + n - 1.
int FormulaSdev(FormulaCall& call) {
  return RunRegression<false, true, true>(call, [](const auto& w, auto& r) MV_VECTOR_BODY {
    r = Sqrt(w.Variance());
    return true;
  });
}

// fco(dValue, iDays): the forecast oscillator, the percentage by which the value lies off the
// regression forecast made at the bar before (with a value). A bar without a value moves the
// threshold of the first value one bar on. No value where a divisor is 0 (a length of 1, or a
// value of 0). First bar with a value: n on a series that always has one.
int FormulaFco(FormulaCall& call) {
  const bool compute = Begin(call, 2, kTypeNumber);
  DescribeValue(call, 0, "dValue");
  DescribeLength(call, 1, "iDays");
  if (!compute) return 0;
  int32_t n;
  if (!ReadLength(call, 1, n)) return 0;
  const SeriesParam x(call, 0);
  Values* out = OutputSeries(call);
  // The x of every point is taken relative to bar 0's x; the forecast does not depend on where
  // x starts, and the sums stay smaller.
  double sx = 0, sy = 0, sxy = 0, sxx = 0;
  int64_t t = n;
  double previous = 0;
  bool hasPrevious = false;
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) {
    if (i >= t) {
      double old;
      x.At(i - n, old);
      const double ox = i - n;
      sx -= ox;
      sy -= old;
      sxy -= ox * old;
      sxx -= ox * ox;
    }
    double v;
    if (!x.At(i, v)) {
      ++t;
      SetNoValue(out[i]);
      continue;
    }
    const double px = i;
    sx += px;
    sy += v;
    sxy += px * v;
    sxx += px * px;
    const double mx = sx / n;
    const double my = sy / n;
    const double divisor = sxx - n * mx * mx;
    const double b = (sxy - n * mx * my) / divisor;
    const double forecast = my - mx * b + b * (i + 1);
    const bool has = i >= t && hasPrevious && divisor != 0 && v != 0;
    Put(out[i], has, (v - previous) / v * 100);
    previous = forecast;
    hasPrevious = divisor != 0;
  }
  return 0;
}

// cor(dValue1, dValue2): the correlation of the last 10 pairs in which both have a value. A bar
// where one has none has no value and is left out of the window, which reaches one bar further
// back instead. 0 where either spread is 0. First bar with a value: 9 on series that always
// have values. The sums run about shifts taken from the window, formed again from the pairs as
// in SlidingWindow (every 10 pairs, and when the last 10 values of either series are all equal,
// so that its spread is exactly 0).
int FormulaCor(FormulaCall& call) {
  const bool compute = Begin(call, 2, kTypeNumber);
  DescribeValue(call, 0, "dValue1");
  DescribeValue(call, 1, "dValue2");
  if (!compute) return 0;
  VisitBoth(SeriesParam(call, 0), SeriesParam(call, 1), [&call](const auto& first, const auto& second) {
    const auto a = first;
    const auto b = second;
    constexpr int kWindow = 10;
    Values* out = OutputSeries(call);
    double xs[kWindow] = {};
    double ys[kWindow] = {};
    double cx = 0, cy = 0;  // the shifts
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    int head = 0;  // the oldest pair
    auto rebase = [&] {
      const int newest = head == 0 ? kWindow - 1 : head - 1;
      cx = xs[newest];
      cy = ys[newest];
      // The two halves of the ring summed side by side: the additions of one half do not wait
      // for those of the other.
      double half[2][5] = {};
      for (int k = 0; k < kWindow / 2; ++k) {
        for (int h = 0; h < 2; ++h) {
          const double dx = xs[k + h * kWindow / 2] - cx;
          const double dy = ys[k + h * kWindow / 2] - cy;
          half[h][0] += dx;
          half[h][1] += dy;
          half[h][2] += dx * dx;
          half[h][3] += dy * dy;
          half[h][4] += dx * dy;
        }
      }
      sx = half[0][0] + half[1][0];
      sy = half[0][1] + half[1][1];
      sxx = half[0][2] + half[1][2];
      syy = half[0][3] + half[1][3];
      sxy = half[0][4] + half[1][4];
    };
    auto put = [&](Values& cell) {
      const double cxx = std::max(0.0, sxx - sx * sx * 0.1);
      const double cyy = std::max(0.0, syy - sy * sy * 0.1);
      const double product = cyy * cxx;
      Put(cell, true, SafeDivide(sxy - sx * sy * 0.1, product > 0 ? std::sqrt(product) : 0));
    };
    const int32_t bars = call.barCount;
    int32_t j = 0;
    // The first 10 pairs fill the window.
    for (int count = 0; count < kWindow; ++j) {
      if (j == bars) return;
      double x, y;
      const bool hasX = a.At(j, x);
      const bool hasY = b.At(j, y);
      SetNoValue(out[j]);
      if (!hasX || !hasY) continue;
      xs[count] = x;
      ys[count] = y;
      ++count;
    }
    rebase();
    put(out[j - 1]);
    // How many of the newest x (y) are equal, at most 11.
    int runX = 1, runY = 1;
    while (runX < kWindow && xs[kWindow - 1 - runX] == xs[kWindow - 1]) ++runX;
    while (runY < kWindow && ys[kWindow - 1 - runY] == ys[kWindow - 1]) ++runY;
    int newest = kWindow - 1;
    for (; j < bars; ++j) {
      double x, y;
      const bool hasX = a.At(j, x);
      const bool hasY = b.At(j, y);
      if (!hasX || !hasY) {
        SetNoValue(out[j]);
        continue;
      }
      const double dx = x - cx;
      const double dy = y - cy;
      const double ox = xs[head] - cx;
      const double oy = ys[head] - cy;
      sx += dx - ox;
      sy += dy - oy;
      sxx += dx * dx - ox * ox;
      syy += dy * dy - oy * oy;
      sxy += dx * dy - ox * oy;
      runX = x == xs[newest] ? runX + (runX <= kWindow) : 1;
      runY = y == ys[newest] ? runY + (runY <= kWindow) : 1;
      xs[head] = x;
      ys[head] = y;
      newest = head;
      head = head == kWindow - 1 ? 0 : head + 1;
      if (head == 0 || runX == kWindow || runY == kWindow) rebase();
      put(out[j]);
    }
  });
  return 0;
}

namespace {

// x(j) as the walk returns it whatever the flag says (the parameters that never consult it);
// the other readers give 0 where there is no value, as the walk does.
template <class R>
double RawAt(const R& read, int32_t j) {
  double v;
  if constexpr (std::is_same_v<R, WalkRead>) {
    read.context->errorFlag = 0;
    return EvaluateParameterAtBar(j, read.list, read.context);
  } else {
    read.At(j, v);
    return v;
  }
}

// alpha and beta: the regression of the one-bar returns of dValue1 on those of dValue2 over the
// last n returns, from the first bar f at which both have values. First bar with a value: f + n.
// The window's returns are kept in a ring here, not in scratch series 1 and 2 that hold them by
// definition (and are cleared again at the end).
int RunReturnsRegression(FormulaCall& call, bool alpha) {
  const bool compute = Begin(call, 3, kTypeNumber);
  DescribeValue(call, 0, "dValue1");
  DescribeValue(call, 1, "dValue2");
  DescribeLength(call, 2, "iDays");
  if (!compute) return 0;
  int32_t n;
  if (!ReadLength(call, 2, n)) return 0;
  VisitBoth(SeriesParam(call, 0), SeriesParam(call, 1), [&call, n, alpha](const auto& first, const auto& second) {
    const auto a = first;
    const auto b = second;
    Values* out = OutputSeries(call);
    const int32_t bars = call.barCount;
    int32_t f = 0;
    double p1 = 0, p2 = 0;
    for (; f < bars; ++f) {
      const bool has1 = a.At(f, p1);
      const bool has2 = b.At(f, p2);
      SetNoValue(out[f]);
      if (has1 && has2) break;
    }
    if (static_cast<int64_t>(f) + n >= bars) {  // no value anywhere: the window is never held
      for (int32_t j = f + 1; j < bars; ++j) SetNoValue(out[j]);
      return;
    }
    std::vector<double> returns(2 * static_cast<size_t>(n));  // x, y of the last n returns
    const double days = n;
    double sx = 0, sy = 0, sxy = 0, sxx = 0;
    size_t slot = 0;
    for (int32_t j = f + 1; j < bars; ++j) {
      if (j - f > n) {
        const double ox = returns[slot];
        const double oy = returns[slot + 1];
        sx -= ox;
        sy -= oy;
        sxy -= ox * oy;
        sxx -= ox * ox;
      }
      const double v1 = RawAt(a, j);
      const double v2 = RawAt(b, j);
      const double x = SafeDivide(v2, p2) - 1;
      const double y = SafeDivide(v1, p1) - 1;
      returns[slot] = x;
      returns[slot + 1] = y;
      slot = slot + 2 == returns.size() ? 0 : slot + 2;
      sx += x;
      sy += y;
      sxy += x * y;
      sxx += x * x;
      const double slope = SafeDivide(days * sxy - sx * sy, days * sxx - sx * sx);
      Put(out[j], j - f >= n, alpha ? SafeDivide(sy - slope * sx, days) : slope);
      p1 = v1;
      p2 = v2;
    }
  });
  return 0;
}

// pcu and pcl: the highest high or lowest low of the n bars before the current one. The best
// is kept with its bar; only the bar that has just entered the window is compared, and the
// window is scanned (newest first) only when the best has left it. Ties go to the newer bar.
// First bar with a value: n.
int RunPriceChannel(FormulaCall& call, int direction) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  const Prices* p = call.prices;
  auto price = [&](int32_t k) { return direction > 0 ? p[k].high : p[k].low; };
  const int worse = direction > 0 ? -1 : 1;  // CompareDoubles' answer for a worse candidate
  Values* out = OutputSeries(call);
  bool hasBest = false;
  double best = 0;
  int32_t bestBar = 0;
  for (int32_t k = 0, bars = call.barCount; k < bars; ++k) {
    if (hasBest && k - bestBar > n) hasBest = false;
    if (hasBest) {
      if (CompareDoubles(price(k - 1), best) != worse) {
        best = price(k - 1);
        bestBar = k - 1;
      }
    } else {
      for (int32_t m = k - 1; m >= 0 && m >= k - n; --m) {
        if (!hasBest || CompareDoubles(price(m), best) == -worse) {
          best = price(m);
          bestBar = m;
          hasBest = true;
        }
      }
    }
    Put(out[k], k >= n && hasBest, best);
  }
  return 0;
}

// pbu and pbl into the output: the extreme over the last n bars of each bar's high (low) carried
// forward to the current bar along the slope of the highs' (lows') regression line. A length
// below 1 gives no value. First bar with a value: n - 1.
int RunProjectionBand(FormulaCall& call, int direction, int32_t n) {
  const Prices* p = call.prices;
  auto price = [&](int32_t k) { return direction > 0 ? p[k].high : p[k].low; };
  Values* out = OutputSeries(call);
  if (n > call.barCount) {  // no value anywhere: the window is never held
    ClearFormulaOutputs(call);
    return 0;
  }
  SlidingWindow<false> window(n);
  for (int32_t e = 0, bars = call.barCount; e < bars; ++e) {
    window.Push(price(e));
    if (e < n - 1) {
      SetNoValue(out[e]);
      continue;
    }
    const double u = SafeDivide(window.Cxy(), window.Cxx());
    double best = price(e);
    for (int32_t k = 1; k < n; ++k) {
      const double candidate = price(e - k) + k * u;
      if (CompareDoubles(candidate, best) == direction) best = candidate;
    }
    Put(out[e], true, best);
  }
  return 0;
}

int RunProjection(FormulaCall& call, int direction) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  return RunProjectionBand(call, direction, n);
}

}  // namespace

int FormulaBeta(FormulaCall& call) { return RunReturnsRegression(call, false); }
int FormulaAlpha(FormulaCall& call) { return RunReturnsRegression(call, true); }

// ---- Channels, bands and volatility ----

int FormulaPcu(FormulaCall& call) { return RunPriceChannel(call, 1); }
int FormulaPcl(FormulaCall& call) { return RunPriceChannel(call, -1); }
int FormulaPbu(FormulaCall& call) { return RunProjection(call, 1); }
int FormulaPbl(FormulaCall& call) { return RunProjection(call, -1); }

// pjo(iDays): where the close lies between the projection bands, in per cent (0 where the
// bands meet). First bar with a value: n - 1.
int FormulaPjo(FormulaCall& call) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  if (const int failed = RunSubCall(call, kFormulaPbu, 1, call.params[0], nullptr)) return failed;
  if (const int failed = RunSubCall(call, kFormulaPbl, 2, call.params[0], nullptr)) return failed;
  const Values* up = ScratchSeries(call, 1);
  const Values* down = ScratchSeries(call, 2);
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) {
    Put(out[i], i >= n - 1, SafeDivide(p[i].close - down[i].value, up[i].value - down[i].value) * 100);
  }
  ClearFormulaOutput(call, call.ordinal + 1);
  ClearFormulaOutput(call, call.ordinal + 2);
  return 0;
}

// rvi(iDays): the relative volatility index, from the 10-bar standard deviations of the highs
// and of the lows on up and down bars, smoothed over n bars. First bar with a value: n + 8.
int FormulaRvi(FormulaCall& call) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  SlidingWindow<> highs(10);
  SlidingWindow<> lows(10);
  double uh = 0, dh = 0, ul = 0, dl = 0;  // the sums, then the averages
  const double k = 1.0 / n;
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) {
    highs.Push(p[i].high);
    lows.Push(p[i].low);
    if (i < 9) {
      SetNoValue(out[i]);
      continue;
    }
    const double sdH = std::sqrt(highs.Cyy() / 10);
    const double sdL = std::sqrt(lows.Cyy() / 10);
    const int ch = CompareDoubles(p[i].high, p[i - 1].high);
    const int cl = CompareDoubles(p[i].low, p[i - 1].low);
    const double xuh = ch == 1 ? sdH : 0, xdh = ch == -1 ? sdH : 0;
    const double xul = cl == 1 ? sdL : 0, xdl = cl == -1 ? sdL : 0;
    if (i < n + 8) {
      uh += xuh, dh += xdh, ul += xul, dl += xdl;
      SetNoValue(out[i]);
      continue;
    }
    if (i == n + 8) {
      uh = (uh + xuh) / n, dh = (dh + xdh) / n, ul = (ul + xul) / n, dl = (dl + xdl) / n;
    } else {
      uh += (xuh - uh) * k, dh += (xdh - dh) * k, ul += (xul - ul) * k, dl += (xdl - dl) * k;
    }
    const double rh = uh + dh == 0 ? 0 : 100 * uh / (uh + dh);
    const double rl = ul + dl == 0 ? 0 : 100 * ul / (ul + dl);
    Put(out[i], true, (rh + rl) * 0.5);
  }
  return 0;
}

// inr(iRviDays, iForecastDays): lri of rvi. First bar with a value: iRviDays + iForecastDays + 7.
int FormulaInr(FormulaCall& call) {
  const bool compute = Begin(call, 2, kTypeNumber);
  DescribeLength(call, 0, "iRviDays");
  DescribeLength(call, 1, "iForecastDays");
  if (!compute) return 0;
  const int32_t r = StaticLengthParameter(call, 0);
  const int32_t f = StaticLengthParameter(call, 1);
  if (const int failed = RunSubCall(call, kFormulaRvi, 1, call.params[0], nullptr)) return failed;
  ExpressionNode series1 = ScratchReader(call, 1);
  if (const int failed = RunSubCall(call, kFormulaLri, 0, &series1, call.params[1])) return failed;
  Values* out = OutputSeries(call);
  const int64_t cleared = std::min<int64_t>(static_cast<int64_t>(r) + f + 7, call.barCount);
  for (int64_t i = 0; i < cleared; ++i) SetNoValue(out[i]);
  ClearFormulaOutput(call, call.ordinal + 1);
  return 0;
}

// vch(iSmoothDays, iChangeDays): the percentage change over c bars of the exponential average of
// the bars' ranges. First bar with a value: s + c - 1.
int FormulaVch(FormulaCall& call) {
  const bool compute = Begin(call, 2, kTypeNumber);
  DescribeLength(call, 0, "iSmoothDays");
  DescribeLength(call, 1, "iChangeDays");
  if (!compute) return 0;
  int32_t s, c;
  if (!ReadLength(call, 0, s) || !ReadLength(call, 1, c)) return 0;
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  Values* e = ScratchSeries(call, 1);
  const double k = 2.0 / (s + 1.0);
  double average = 0;
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) {
    const double range = p[i].high - p[i].low;
    average = i == 0 ? range : average + (range - average) * k;
    e[i].value = average;
    const bool has = static_cast<int64_t>(i) >= static_cast<int64_t>(s) + c - 1;
    Put(out[i], has, has ? SafeDivide(average - e[i - c].value, e[i - c].value) * 100 : 0);
  }
  ClearFormulaOutput(call, call.ordinal + 1);
  return 0;
}

}  // namespace mv
