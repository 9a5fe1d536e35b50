#include "formula/BuiltinsDirectional.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/CompareDoubles.h"
#include "core/Numbers.h"
#include "formula/BuiltinSupport.h"
#include "formula/FormulaIds.h"
#include "formula/SeriesReaders.h"

namespace mv {

namespace {

constexpr int32_t kFormulaAdxr = 39;

using builtin::Beyond;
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

// The true range of bar p against the bar before, q.
inline double TrueRange(const Prices& q, const Prices& p) {
  const double a = p.high - p.low;
  const double b = p.high - q.close;
  const double m = Compare(a, b) != 1 ? b : a;
  const double c = q.close - p.low;
  return Compare(c, m) == 1 ? c : m;
}

// ---- Comparisons decided by the sign of a difference ----
// Compare(x, y) is the plain sign of x - y wherever |x - y| exceeds Beyond(size), size at least
// half of |x|. A bar whose differences all exceed it is computed with plain comparisons that
// compile to selects instead of branches on the prices; the rare bar with two prices that
// (nearly) tie takes the full comparison. A NaN fails every test and takes it too.
inline double Larger(double a, double b) { return a > b ? a : b; }

// The bits of a when `pick`, else those of b, without a branch (the compiler
// turns a plain ?: on doubles into one).
inline double Select(bool pick, double a, double b) {
  const uint64_t mask = 0 - static_cast<uint64_t>(pick);
  return std::bit_cast<double>((std::bit_cast<uint64_t>(a) & mask) | (std::bit_cast<uint64_t>(b) & ~mask));
}

// The true range as TrueRange computes it, into tr; false (tr unset) when one of its two
// comparisons is not decided by the sign of the difference.
inline bool PlainTrueRange(const Prices& q, const Prices& p, double& tr) {
  const double h = p.high, l = p.low, c = q.close;
  const double a = h - l, b = h - c, d = c - l;
  const double m = Larger(a, b);
  tr = Larger(d, m);
  const double limit = Beyond(Larger(Larger(std::fabs(h), std::fabs(l)), std::fabs(c)));
  return (std::fabs(a - b) > limit) & (std::fabs(d - m) > limit);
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

// The largest magnitude of a bar's high, low and close.
inline double Magnitude(const Prices& p) {
  return Larger(Larger(std::fabs(p.high), std::fabs(p.low)), std::fabs(p.close));
}
inline double Smaller(double a, double b) { return a < b ? a : b; }

// Movement of bar p against q, with plain comparisons where the differences decide them;
// `size` is at least the magnitude of either bar.
inline BarMovement FastMovement(const Prices& q, const Prices& p, double size) {
  const double h = p.high, l = p.low, c = q.close;
  const double a = h - l, b = h - c, d = c - l;
  const double m = Larger(a, b);
  const double up = h - q.high, down = q.low - l;
  BarMovement r;
  r.tr = Larger(d, m);
  r.plus = Select((up > down) & (up > 0), up, 0);
  r.minus = Select((down > up) & (down > 0), down, 0);
  // Every compared value lies within twice the larger magnitude of the two bars; the
  // differences compared are a - b, d - m, up - down, and up and down themselves (high and low
  // against the bar before's). A NaN price makes a - b or up - down NaN, which the nearest
  // difference may not show; `check` does.
  const double nearest = Smaller(Smaller(Smaller(std::fabs(a - b), std::fabs(d - m)), Smaller(std::fabs(up - down),
                                                                                               std::fabs(up))),
                                 std::fabs(down));
  const double check = (a - b) + (up - down);
  if (__builtin_expect(!(nearest > Beyond(size)) || check != check, 0)) return Movement(q, p);
  return r;
}

// The Wilder sums of the true range and the two movements, taken in stretches of bars: the
// constructor adds the quantities of bars 1 to n - 1; Run(from, to, f) takes each bar i from
// `from` (n at first) to to - 1 through S - S / n + x and calls f(i, sums) with that bar's
// sums. The sums live in locals while a stretch runs.
class WilderSums {
 public:
  WilderSums(const Prices* p, int32_t bars, int32_t n) : p_(p), step_(1.0 / n) {
    before_ = bars > 0 ? Magnitude(p[0]) : 0;
    for (int32_t i = 1; i < bars && i < n; ++i) {
      const double now = Magnitude(p[i]);
      const BarMovement x = FastMovement(p[i - 1], p[i], Larger(before_, now));
      before_ = now;
      s_.tr += x.tr;
      s_.plus += x.plus;
      s_.minus += x.minus;
    }
  }
  template <class F>
  void Run(int32_t from, int32_t to, F f) {
    const Prices* p = p_;
    const double step = step_;
    BarMovement s = s_;
    double before = before_;  // the magnitude of bar i - 1
    for (int32_t i = from; i < to; ++i) {
      const double now = Magnitude(p[i]);
      const BarMovement x = FastMovement(p[i - 1], p[i], Larger(before, now));
      before = now;
      s.tr = s.tr - s.tr * step + x.tr;
      s.plus = s.plus - s.plus * step + x.plus;
      s.minus = s.minus - s.minus * step + x.minus;
      f(i, s);
    }
    s_ = s;
    before_ = before;
  }

 private:
  const Prices* p_;
  double step_;
  BarMovement s_{0, 0, 0};
  double before_;
};

// f(i, sums) for every bar i >= n.
template <class F>
void EachWilderSum(const Prices* p, int32_t bars, int32_t n, F f) {
  WilderSums sums(p, bars, n);
  sums.Run(n, bars, f);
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
  EachWilderSum(call.prices, call.barCount, n, [out, pick](int32_t i, const BarMovement& s) {
    SetValue(out[i], RoundWhole(SafeDivide(pick(s), s.tr) * 100));
  });
  return 0;
}

// DX of two whole-number lines P and M from 0 to 100, worked out by the compiler with the
// arithmetic of DxOf: the whole number nearest |P - M| / (P + M) · 100 (halves up), 0 when
// P + M is 0.
struct DxOfLines {
  int8_t value[101][101];
  constexpr DxOfLines() : value{} {
    for (int p = 0; p <= 100; ++p) {
      for (int m = 0; m <= 100; ++m) {
        const double sum = static_cast<double>(p) + static_cast<double>(m);
        const double difference = p > m ? static_cast<double>(p - m) : static_cast<double>(m - p);
        const double x = (sum == 0 ? 0.0 : difference / sum) * 100 + 0.5;
        value[p][m] = static_cast<int8_t>(static_cast<int>(x));  // x >= 0.5: truncation is floor
      }
    }
  }
};
constexpr DxOfLines kDxOfLines;

// DX of the bar with Wilder sums s: the DX of the two lines (each a whole number when
// `wholeNumbers`), 0 where a divisor is 0; `defined` is false there (dx has no value, adx takes
// the 0).
inline double DxOf(const BarMovement& s, bool wholeNumbers, bool& defined) {
  const double pdi = Whole(SafeDivide(s.plus, s.tr) * 100, wholeNumbers);
  const double mdi = Whole(SafeDivide(s.minus, s.tr) * 100, wholeNumbers);
  const double sum = pdi + mdi;
  defined = s.tr != 0 && sum != 0;
  if (wholeNumbers && pdi >= 0 && pdi <= 100 && mdi >= 0 && mdi <= 100) {
    return kDxOfLines.value[static_cast<int>(pdi)][static_cast<int>(mdi)];
  }
  return Whole(SafeDivide(std::fabs(pdi - mdi), sum) * 100, wholeNumbers);
}

inline void PutDx(Values& cell, double value, bool defined) {
  if (defined) {
    SetValue(cell, value);
  } else {
    SetNoValue(cell);
  }
}

// One step of Wilder's rule: (value + (n - 1) average) / n.
inline double Smooth(int32_t n, double value, double average, bool wholeNumbers) {
  return Whole((value + (n - 1) * average) / n, wholeNumbers);
}

// The rounded step A + round((v - A) / n) - A of each difference v - A from -100 to 100.
struct SmoothingSteps {
  explicit SmoothingSteps(int32_t n) {
    for (int d = -100; d <= 100; ++d) {
      const int a = d < 0 ? 100 : 0;  // v = a + d lies within 0 to 100
      of[d + 100] = static_cast<int8_t>(Smooth(n, a + d, a, true) - a);
    }
  }
  int8_t of[201];
};

// The state of the average; the table lives apart, so that the state stays in registers.
class DxAverage {
 public:
  DxAverage(int32_t n, bool wholeNumbers, const SmoothingSteps& steps)
      : n_(n), whole_(wholeNumbers), step_(steps.of) {}
  // The average once bar i (>= n) has `value`; false while it has none (before bar 2n - 1).
  bool Add(int32_t i, double value, double& average) {
    if (i < 2 * n_ - 1) {
      sum_ += value;
      return false;
    }
    if (i > 2 * n_ - 1 && table_ && value >= 0 && value <= 100) {
      whole_average_ += step_[static_cast<int>(value) - whole_average_ + 100];
      average_ = whole_average_;
    } else {
      average_ = i == 2 * n_ - 1 ? Whole((value + sum_) / n_, whole_) : Smooth(n_, value, average_, whole_);
      table_ = whole_ && average_ >= 0 && average_ <= 100;
      whole_average_ = table_ ? static_cast<int>(average_) : 0;
    }
    average = average_;
    return true;
  }

 private:
  int32_t n_;
  bool whole_;
  const int8_t* step_;
  bool table_ = false;  // average_ is a whole number from 0 to 100, held in whole_average_
  int whole_average_ = 0;
  double sum_ = 0;
  double average_ = 0;
};

// Wilder's average of DX from bar n on: `f(i, average)` for every bar i with one, and
// `each(i, value, defined)` for every bar i >= n with its DX (see DxOf). The DX values of a
// stretch of bars come first, then their averages in a loop of their own, where the chain from
// bar to bar stays in registers.
template <class Each, class F>
void AverageDx(const Prices* prices, int32_t bars, int32_t n, bool wholeNumbers, Each each, F f) {
  WilderSums sums(prices, bars, n);
  const SmoothingSteps steps(n);
  DxAverage average(n, wholeNumbers, steps);
  constexpr int32_t kStretch = 256;
  double values[kStretch];
  for (int32_t from = n; from < bars;) {
    const int32_t to = bars - from > kStretch ? from + kStretch : bars;
    sums.Run(from, to, [&values, from, wholeNumbers, each](int32_t i, const BarMovement& s) {
      bool defined;
      const double value = DxOf(s, wholeNumbers, defined);
      values[i - from] = value;
      each(i, value, defined);
    });
    for (int32_t i = from; i < to; ++i) {
      double a;
      if (average.Add(i, values[i - from], a)) f(i, a);
    }
    from = to;
  }
}

}  // namespace

void DirectionalIndex(const Prices* prices, int32_t bars, int32_t n, bool wholeNumbers, Values* dx, Values* adx) {
  if (dx) NoValueBefore(dx, n < 1 ? bars : n, bars);
  if (adx) NoValueBefore(adx, n < 1 ? bars : 2 * n - 1, bars);
  if (n < 1) return;
  if (!adx) {
    // dx divides plainly: a zero divisor leaves the bar without a value.
    EachWilderSum(prices, bars, n, [dx, wholeNumbers](int32_t i, const BarMovement& s) {
      bool defined;
      const double value = DxOf(s, wholeNumbers, defined);
      PutDx(dx[i], value, defined);
    });
    return;
  }
  AverageDx(
      prices, bars, n, wholeNumbers,
      [dx](int32_t i, double value, bool defined) {
        if (dx) PutDx(dx[i], value, defined);
      },
      [adx](int32_t i, double average) { SetValue(adx[i], average); });
}

// atr(iDays): Wilder's average true range, seeded with the mean of the true ranges of bars 0 to
// n - 1 (bar 0's true range is H - L). First bar with a value: n - 1.
int FormulaAtr(FormulaCall& call) {
  int32_t n;
  if (!BeginWithLength(call, n)) return 0;
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  const int32_t bars = call.barCount;
  double sum = 0;
  int32_t i = 0;
  for (; i < bars && i < n; ++i) {
    double tr;
    if (i == 0) {
      tr = Compare(p[0].high - p[0].low, 0) == 1 ? p[0].high - p[0].low : 0;
    } else {
      tr = TrueRange(p[i - 1], p[i]);
    }
    sum += tr;
    if (i == n - 1) {
      SetValue(out[i], sum / n);
    } else {
      SetNoValue(out[i]);
    }
  }
  const double step = 1.0 / n;
  double atr = sum / n;
  for (; i < bars; ++i) {
    double tr;
    if (__builtin_expect(!PlainTrueRange(p[i - 1], p[i], tr), 0)) tr = TrueRange(p[i - 1], p[i]);
    atr = atr + (tr - atr) * step;
    SetValue(out[i], atr);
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
// First bar with a value: 3n - 2 (and n + 1).
// ADX runs in the same pass; its last n values wait in the first n cells of scratch series 1,
// used as a ring (cell i mod n holds ADX of bar i), which are cleared at the end.
int FormulaAdxr(FormulaCall& call) {
  int32_t n;
  if (!BeginWithLength(call, n)) return 0;
  const int32_t bars = call.barCount;
  Values* out = OutputSeries(call);
  Values* ring = ScratchSeries(call, 1);
  const int64_t first = std::max<int64_t>(3 * static_cast<int64_t>(n) - 2, static_cast<int64_t>(n) + 1);
  NoValueBefore(out, static_cast<int32_t>(std::min<int64_t>(first, bars)), bars);
  // From bar 2n - 1 on: the slot of bar i, i mod n, and the next one, which holds ADX of bar
  // i - n + 1.
  int32_t slot = static_cast<int32_t>((2 * static_cast<int64_t>(n) - 1) % n);
  int32_t next = slot + 1 == n ? 0 : slot + 1;
  AverageDx(
      call.prices, bars, n, true, [](int32_t, double, bool) {},
      [&](int32_t i, double a) {
        ring[slot].value = a;
        if (i >= first) SetValue(out[i], RoundWhole((a + ring[next].value) * 0.5));
        slot = next;
        next = next + 1 == n ? 0 : next + 1;
      });
  const int32_t used = std::min(n, bars);
  if (used > 0) std::memset(ring, 0, sizeof(Values) * static_cast<size_t>(used));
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
  EachWilderSum(call.prices, call.barCount, n, [&](int32_t i, const BarMovement& s) {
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
