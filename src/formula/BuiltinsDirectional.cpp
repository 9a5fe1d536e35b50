#include "formula/BuiltinsDirectional.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/CompareDoubles.h"
#include "core/Numbers.h"
#include "formula/BuiltinSupport.h"
#include "formula/FormulaIds.h"
#include "formula/SeriesReaders.h"

namespace mv {

namespace {

constexpr int32_t kFormulaAdx = 38;
constexpr int32_t kFormulaAdxr = 39;

using builtin::Compare;

// RoundToDecimals(x, 0) and SafeDivide, inline for the per-bar loops.
// floor(x + 0.5) through a conversion to an integer where that is exact (std::floor is a library
// call on the baseline instruction set).
inline double RoundWhole(double x) {
  const double y = x + 0.5;
  if (!(std::fabs(y) < 9e15)) return std::floor(y);
  const double t = static_cast<double>(static_cast<int64_t>(y));
  return t > y ? t - 1 : t;
}
inline double Ratio(double a, double b) { return b == 0 ? 0 : a / b; }

// The true range of bar p against the bar before, q.
inline double TrueRange(const Prices& q, const Prices& p) {
  const double a = p.high - p.low;
  const double b = p.high - q.close;
  const double m = Compare(a, b) != 1 ? b : a;
  const double c = q.close - p.low;
  return Compare(c, m) == 1 ? c : m;
}

// True range, plus and minus directional movement of bar p against the bar before, q.
struct BarMovement {
  double tr;
  double plus;
  double minus;
};

inline BarMovement Movement(const Prices& q, const Prices& p) {
  BarMovement r;
  r.tr = TrueRange(q, p);
  const double up = p.high - q.high;
  const double down = q.low - p.low;
  r.minus = Compare(down, up) == 1 && Compare(p.low, q.low) == -1 ? down : 0;
  r.plus = Compare(up, down) == 1 && Compare(p.high, q.high) == 1 ? up : 0;
  return r;
}

// The Wilder sums of the true range and the two movements: bars 1 to n - 1 add the bar's
// quantities, from bar n on each sum becomes S - S / n + x. `f(i, sums)` is called for every
// bar i >= n with the sums of that bar.
template <class F>
void WilderSums(const Prices* p, int32_t bars, int32_t n, F f) {
  const double step = 1.0 / n;
  BarMovement s{0, 0, 0};
  for (int32_t i = 1; i < bars; ++i) {
    const BarMovement x = Movement(p[i - 1], p[i]);
    if (i < n) {
      s.tr += x.tr;
      s.plus += x.plus;
      s.minus += x.minus;
      continue;
    }
    s.tr = s.tr - s.tr * step + x.tr;
    s.plus = s.plus - s.plus * step + x.plus;
    s.minus = s.minus - s.minus * step + x.minus;
    f(i, s);
  }
}

inline double Whole(double x, bool wholeNumbers) { return wholeNumbers ? RoundWhole(x) : x; }

// The name and, in describe mode, the common description of a routine with `count` parameters
// of a number result; true when it goes on to compute.
bool Begin(FormulaCall& call, int32_t count) { return BeginBuiltin(call, count, kTypeNumber); }

void Describe(FormulaCall& call, int index, int32_t type, const char* name, double minimum) {
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, index, type, name, minimum, kNoBound, true);
}

// The routines of one length iDays: name and description, then the length read at bar 0. False
// (with every output cell cleared for a length below 1) when there is nothing to compute; the
// routines that go on write every cell once.
bool BeginWithLength(FormulaCall& call, int32_t& n) {
  const bool compute = Begin(call, 1);
  Describe(call, 0, kTypeInteger, "iDays", 1);
  if (!compute) return false;
  n = StaticIntegerParameter(call, 0);
  if (n >= 1) return true;
  ClearFormulaOutputs(call);
  return false;
}

// Cells 0 to `end` - 1 (at most the bar count) without a value.
void NoValueBefore(Values* out, int32_t end, int32_t bars) {
  for (int32_t i = 0; i < end && i < bars; ++i) SetNoValue(out[i]);
}

// pdi and mdi: the directional line of the sums chosen by `pick` as a whole percentage of the
// true-range sum. First bar with a value: n.
template <class Pick>
int RunDirectionalLine(FormulaCall& call, Pick pick) {
  int32_t n;
  if (!BeginWithLength(call, n)) return 0;
  Values* out = OutputSeries(call);
  NoValueBefore(out, n, call.barCount);
  WilderSums(call.prices, call.barCount, n, [out, pick](int32_t i, const BarMovement& s) {
    SetValue(out[i], RoundWhole(Ratio(pick(s), s.tr) * 100));
  });
  return 0;
}

}  // namespace

void DirectionalIndex(const Prices* prices, int32_t bars, int32_t n, bool wholeNumbers, Values* dx, Values* adx) {
  if (dx) NoValueBefore(dx, n < 1 ? bars : n, bars);
  if (adx) NoValueBefore(adx, n < 1 ? bars : 2 * n - 1, bars);
  if (n < 1) return;
  double sum = 0;
  double average = 0;
  WilderSums(prices, bars, n, [&](int32_t i, const BarMovement& s) {
    const double pdi = Whole(Ratio(s.plus, s.tr) * 100, wholeNumbers);
    const double mdi = Whole(Ratio(s.minus, s.tr) * 100, wholeNumbers);
    const double value = Whole(Ratio(std::fabs(pdi - mdi), pdi + mdi) * 100, wholeNumbers);
    // dx divides plainly: a zero divisor leaves the bar without a value.
    if (dx) {
      if (s.tr != 0 && pdi + mdi != 0) {
        SetValue(dx[i], value);
      } else {
        SetNoValue(dx[i]);
      }
    }
    if (!adx) return;
    if (i < 2 * n - 1) {
      sum += value;
    } else if (i == 2 * n - 1) {
      average = Whole((value + sum) / n, wholeNumbers);
      SetValue(adx[i], average);
    } else {
      average = Whole((value + (n - 1) * average) / n, wholeNumbers);
      SetValue(adx[i], average);
    }
  });
}

// atr(iDays): Wilder's average true range, seeded with the mean of the true ranges of bars 0 to
// n - 1 (bar 0's true range is H - L). First bar with a value: n - 1.
int FormulaAtr(FormulaCall& call) {
  int32_t n;
  if (!BeginWithLength(call, n)) return 0;
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  const double step = 1.0 / n;
  double sum = 0;
  double atr = 0;
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) {
    double tr;
    if (i == 0) {
      tr = Compare(p[0].high - p[0].low, 0) == 1 ? p[0].high - p[0].low : 0;
    } else {
      tr = TrueRange(p[i - 1], p[i]);
    }
    if (i < n) {
      sum += tr;
      if (i == n - 1) {
        atr = sum / n;
        SetValue(out[i], atr);
      } else {
        SetNoValue(out[i]);
      }
    } else {
      atr = atr + (tr - atr) * step;
      SetValue(out[i], atr);
    }
  }
  return 0;
}

// pdi(iDays): +DI, the plus movement as a whole percentage of the true range. First bar: n.
int FormulaPdi(FormulaCall& call) {
  return RunDirectionalLine(call, [](const BarMovement& s) { return s.plus; });
}

// mdi(iDays): -DI, the minus movement as a whole percentage of the true range. First bar: n.
int FormulaMdi(FormulaCall& call) {
  return RunDirectionalLine(call, [](const BarMovement& s) { return s.minus; });
}

// dx(iDays): the directional movement index of the whole-number lines, itself a whole number;
// no value where the true-range sum or the sum of the two lines is 0. First bar with a value: n.
int FormulaDx(FormulaCall& call) {
  int32_t n;
  if (!BeginWithLength(call, n)) return 0;
  DirectionalIndex(call.prices, call.barCount, n, true, OutputSeries(call), nullptr);
  return 0;
}

// adx(iDays): the average of DX, seeded with the mean of the DX values of bars n to 2n - 1 and
// smoothed by Wilder's rule after; every value a whole number. First bar with a value: 2n - 1.
int FormulaAdx(FormulaCall& call) {
  int32_t n;
  if (!BeginWithLength(call, n)) return 0;
  DirectionalIndex(call.prices, call.barCount, n, true, nullptr, OutputSeries(call));
  return 0;
}

// adxr(iDays): the mean of ADX and ADX n - 1 bars earlier, a whole number.
// First bar with a value: 3n - 2.
int FormulaAdxr(FormulaCall& call) {
  int32_t n;
  if (!BeginWithLength(call, n)) return 0;
  RunSubCall(call, kFormulaAdx, 1, call.params[0], nullptr);
  const Values* adx = ScratchSeries(call, 1);
  Values* out = OutputSeries(call);
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) {
    if (i > n && HasValue(adx[i]) && HasValue(adx[i - n + 1])) {
      SetValue(out[i], RoundWhole((adx[i].value + adx[i - n + 1].value) * 0.5));
    } else {
      SetNoValue(out[i]);
    }
  }
  ClearFormulaOutput(call, call.ordinal + 1);
  return 0;
}

// csi(iDays, i1CentMove, iMarginReq, iCommission): Wilder's commodity selection index,
// K · ATR · ADXR with K = i1CentMove / sqrt(iMarginReq) / (iCommission + 150) · 100 and the
// average true range of the Wilder sum without bar 0. The value of a one-cent move is read as a
// number (its minimum is a fraction); the margin and the commission are whole numbers. A margin
// of 0 leaves K without a value, so every cell is without one. First bar with a value: 3n - 2.
int FormulaCsi(FormulaCall& call) {
  const bool compute = Begin(call, 4);
  Describe(call, 0, kTypeInteger, "iDays", 1);
  Describe(call, 1, kTypeInteger, "i1CentMove", 0.00001);
  Describe(call, 2, kTypeInteger, "iMarginReq", 0);
  Describe(call, 3, kTypeInteger, "iCommission", 0);
  if (!compute) return 0;
  ClearFormulaOutputs(call);
  const int32_t n = StaticIntegerParameter(call, 0);
  const double move = StaticNumberParameter(call, 1);
  const int32_t margin = StaticIntegerParameter(call, 2);
  const int32_t commission = StaticIntegerParameter(call, 3);
  const double root = SafeSqrt(margin);
  if (n < 1 || root == 0) return 0;
  const double k = move / root / (commission + 150.0) * 100;
  RunSubCall(call, kFormulaAdxr, 1, call.params[0], nullptr);
  const Values* adxr = ScratchSeries(call, 1);
  Values* out = OutputSeries(call);
  WilderSums(call.prices, call.barCount, n, [&](int32_t i, const BarMovement& s) {
    if (HasValue(adxr[i])) SetValue(out[i], k * (s.tr / n * adxr[i].value));
  });
  ClearFormulaOutput(call, call.ordinal + 1);
  return 0;
}

// psar(dFactor, dMaxFactor): the parabolic stop-and-reverse. The first trend is long when the
// close of bar 1 is above that of bar 0 (and over a single bar), with the factor starting at
// the cap; after each reversal it starts at dFactor and grows by dFactor with every new
// extreme, up to the cap. The stop is the plain recursion, not held beyond the previous bars'
// extremes. First bar with a value: 0.
int FormulaPsar(FormulaCall& call) {
  const bool compute = Begin(call, 2);
  Describe(call, 0, kTypeNumber, "dFactor", 0);
  Describe(call, 1, kTypeNumber, "dMaxFactor", kNoBound);
  if (!compute) return 0;
  const double step = StaticNumberParameter(call, 0);
  const double cap = StaticNumberParameter(call, 1);
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  const int32_t bars = call.barCount;
  if (bars <= 0) return 0;
  bool longTrend = bars < 2 || Compare(p[1].close, p[0].close) == 1;
  double ep = longTrend ? p[0].high : p[0].low;
  double sar = longTrend ? p[0].low : p[0].high;
  double af = cap;
  SetValue(out[0], sar);
  for (int32_t i = 1; i < bars; ++i) {
    const double h = p[i].high;
    const double l = p[i].low;
    if (longTrend && Compare(l, sar) == -1) {
      sar = ep;
      longTrend = false;
      ep = l;
      af = step;
    } else if (!longTrend && Compare(h, sar) == 1) {
      sar = ep;
      longTrend = true;
      ep = h;
      af = step;
    } else {
      sar = sar + (ep - sar) * af;
      if (longTrend ? Compare(h, ep) == 1 : Compare(l, ep) == -1) {
        ep = longTrend ? h : l;
        af += step;
        if (Compare(af, cap) == 1) af = cap;
      }
    }
    SetValue(out[i], sar);
  }
  return 0;
}

// si(dLimitMove): Wilder's swing index, capped at +100 only. A limit move of 0 or less gives no
// value anywhere. First bar with a value: 1.
int FormulaSi(FormulaCall& call) {
  const bool compute = Begin(call, 1);
  Describe(call, 0, kTypeNumber, "dLimitMove", 0.00001);
  if (!compute) return 0;
  const double limit = StaticNumberParameter(call, 0);
  if (Compare(limit, 0) != 1) {
    ClearFormulaOutputs(call);
    return 0;
  }
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  NoValueBefore(out, 1, call.barCount);
  for (int32_t i = 1, bars = call.barCount; i < bars; ++i) {
    const Prices& q = p[i - 1];
    const Prices& b = p[i];
    const double a = std::fabs(b.high - q.close);
    const double lo = std::fabs(b.low - q.close);
    const double k = a > lo ? a : lo;
    const double r0 = std::fabs(b.high - b.low);
    const double d = std::fabs(q.close - q.open);
    double r;
    if (Compare(a, lo) == 1 && Compare(a, r0) == 1) {
      r = a - 0.5 * lo + 0.25 * d;
    } else if (Compare(lo, a) != 1 || Compare(lo, r0) != 1) {
      r = r0 + 0.25 * d;
    } else {
      r = lo - 0.5 * a + 0.25 * d;
    }
    const double num = ((b.close - b.open) * 0.5 + (b.close - q.close) + (q.close - q.open) * 0.25) * 50;
    const double si = (r == 0 ? num : num / r) * (k / limit);  // DivideOrKeep; the limit is above 0
    SetValue(out[i], Compare(si, 100) == 1 ? 100 : si);
  }
  return 0;
}

}  // namespace mv
