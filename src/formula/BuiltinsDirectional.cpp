#include "formula/BuiltinsDirectional.h"

#include <algorithm>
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

using builtin::Compare;

// RoundToDecimals(x, 0), inline for the per-bar loops: floor(x + 0.5), the floor through a conversion to an integer where that is exact (std::floor is a library
// call on the baseline instruction set).
inline double FloorOf(double y) {
  if (!(std::fabs(y) < 9e15)) return std::floor(y);
  const double t = static_cast<double>(static_cast<int64_t>(y));
  return t > y ? t - 1 : t;
}
inline double RoundWhole(double x) { return FloorOf(x + 0.5); }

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

// The plus and the minus quantities of a bar take each step of their arithmetic together.
using builtin::Pair;
using builtin::PairMask;
using builtin::Abs;

// True range, and plus and minus directional movement {+DM, -DM}, of bar p against the bar
// before, q.
struct BarMovement {
  double tr;
  Pair pm;
};

inline BarMovement Movement(const Prices& q, const Prices& p) {
  const double up = p.high - q.high;
  const double down = q.low - p.low;
  const double minus = Compare(down, up) == 1 && Compare(p.low, q.low) == -1 ? down : 0;
  const double plus = Compare(up, down) == 1 && Compare(p.high, q.high) == 1 ? up : 0;
  return {TrueRange(q, p), Pair{plus, minus}};
}

// The movements of a stretch of bars, worked out two bars at a time: lane 0 of each vector
// holds bar i, lane 1 bar i + 1, and each lane takes the arithmetic of Movement with plain
// comparisons. A stretch's prices lie within `size`, the largest magnitude of their highs,
// lows and closes; a bar whose compared differences all lie beyond Beyond(size) (see
// CompareBySign) is decided by their signs, and any other bar, or one with a NaN price, is
// worked out again by Movement.
constexpr int32_t kStretch = 256;
inline Pair Max(Pair a, Pair b) { return a > b ? a : b; }

// CompareDoubles(a, b) for an a whose magnitude lies within the size that `beyond` =
// Beyond(size) was worked out for: differences beyond it compare by their sign alone.
inline int CompareNear(double a, double b, double beyond) {
  const double d = a - b;
  if (d > beyond) return 1;
  if (d < -beyond) return -1;
  return CompareDoubles(a, b);
}
inline Pair Min(Pair a, Pair b) { return a < b ? a : b; }

// tr[j] and pm[j] of bar from + j for the bars from `from` (at least 1) to to - 1, at most
// kStretch of them.
void StretchMovements(const Prices* p, int32_t from, int32_t to, double* tr, Pair* pm) {
  double nearest[kStretch];
  const Pair zero = {0, 0};
  Pair size = Max(Abs(Pair{p[from - 1].high, p[from - 1].low}), zero);
  Pair least = {INFINITY, INFINITY};  // the least `near` of the stretch
  Pair total = zero;                   // the sum of them: NaN where one is NaN
  for (int32_t i = from; i < to; i += 2) {
    const int32_t k = i + 1 < to ? i + 1 : i;  // the last bar of an odd stretch takes both lanes
    const Prices &b0 = p[i], &b1 = p[k], &q0 = p[i - 1], &q1 = p[k - 1];
    const Pair h = {b0.high, b1.high}, l = {b0.low, b1.low}, c = {q0.close, q1.close};
    const Pair a = h - l, b = h - c, d = c - l;
    const Pair m = Max(a, b);
    const Pair up = h - Pair{q0.high, q1.high}, down = Pair{q0.low, q1.low} - l;
    const Pair range = Max(d, m);
    const Pair plus = (up > down) & (up > zero) ? up : zero;
    const Pair minus = (down > up) & (down > zero) ? down : zero;
    // The differences compared are a - b, d - m, up - down, and up and down themselves (high and
    // low against the bar before's); a NaN price makes a - b or up - down NaN, and so `near`.
    const Pair near = Min(Min(Min(Abs(a - b), Abs(d - m)), Min(Abs(up - down), Abs(up))), Abs(down)) +
                      ((a - b) + (up - down)) * 0.0;
    // A bar with a NaN price leaves `size` as it is: its comparisons and those of the bar after
    // it take the full comparison anyway.
    size = Max(Max(Max(Abs(h), Abs(l)), Abs(c)), size);
    least = Min(near, least);
    total += near;
    const int32_t j = i - from;
    tr[j] = range[0];
    tr[k - from] = range[1];
    pm[j] = Pair{plus[0], minus[0]};
    pm[k - from] = Pair{plus[1], minus[1]};
    nearest[j] = near[0];
    nearest[k - from] = near[1];
  }
  const double bound = Beyond(size[0] > size[1] ? size[0] : size[1]);
  if (__builtin_expect((least[0] > bound) & (least[1] > bound) & (total[0] == total[0]) & (total[1] == total[1]), 1)) {
    return;
  }
  for (int32_t j = 0; j < to - from; ++j) {
    if (__builtin_expect(!(nearest[j] > bound), 0)) {
      const BarMovement x = Movement(p[from + j - 1], p[from + j]);
      tr[j] = x.tr;
      pm[j] = x.pm;
    }
  }
}

// The Wilder sums of the true range and the two movements, taken in stretches of bars: the
// constructor adds the quantities of bars 1 to n - 1; Run(from, to, f) takes each bar i from
// `from` (n at first) to to - 1 through S - S / n + x and calls f(i, sums) with that bar's
// sums.
class WilderSums {
 public:
  struct Stateless {};
  WilderSums(const Prices* p, int32_t bars, int32_t n) : p_(p), step_(1.0 / n) {
    Stretches(1, std::min(bars, n), [this](const double* tr, const Pair* pm, int32_t count, int32_t) {
      BarMovement s = s_;
      for (int32_t j = 0; j < count; ++j) {
        s.tr += tr[j];
        s.pm += pm[j];
      }
      s_ = s;
    });
  }
  template <class F>
  void Run(int32_t from, int32_t to, F f) {
    Stateless none;
    Run(from, to, none, [f](int32_t i, const BarMovement& s, Stateless&) mutable { f(i, s); });
  }
  // The same with f(i, sums, state): `state` is copied into a local while a stretch runs, like
  // the sums, so that it stays in registers beside the cells f writes.
  template <class State, class F>
  void Run(int32_t from, int32_t to, State& state, F f) {
    Stretches(from, to, [this, &state, f](const double* tr, const Pair* pm, int32_t count, int32_t first) mutable {
      // The sums live in locals while a stretch runs: the cells f writes might otherwise be
      // taken to overlap them.
      const double step = step_;
      BarMovement s = s_;
      State local = state;
      for (int32_t j = 0; j < count; ++j) {
        s.tr = s.tr - s.tr * step + tr[j];
        s.pm = s.pm - s.pm * step + pm[j];
        f(first + j, s, local);
      }
      s_ = s;
      state = local;
    });
  }

 private:
  // g(tr, pm, count, first) for the movements of bars from `first` in stretches from `from` to
  // to - 1.
  template <class G>
  void Stretches(int32_t from, int32_t to, G g) {
    double tr[kStretch];
    Pair pm[kStretch];
    for (int32_t first = from; first < to; first += kStretch) {
      const int32_t count = std::min(to - first, kStretch);
      StretchMovements(p_, first, first + count, tr, pm);
      g(tr, pm, count, first);
    }
  }

  const Prices* p_;
  double step_;
  BarMovement s_{0, Pair{0, 0}};
};

// f(i, sums) for every bar i >= n.
template <class F>
void EachWilderSum(const Prices* p, int32_t bars, int32_t n, F f) {
  WilderSums sums(p, bars, n);
  sums.Run(n, bars, f);
}

inline double Whole(double x, bool wholeNumbers) { return wholeNumbers ? RoundWhole(x) : x; }

using builtin::Begin;

// A static parameter's description (describe mode only).
void DescribeStatic(FormulaCall& call, int index, int32_t type, const char* name, double minimum) {
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, index, type, name, minimum, kNoBound, true);
}

// The routines of one length iDays: name and description, then the length read at bar 0. False
// (with every output cell cleared for a length below 1) when there is nothing to compute.
using builtin::BeginOneLength;

// Cells 0 to `end` - 1 (at most the bar count) without a value.
void NoValueBefore(Values* out, int32_t end, int32_t bars) {
  for (int32_t i = 0; i < end && i < bars; ++i) SetNoValue(out[i]);
}

// The two whole-number lines of a bar's sums: RoundWhole(SafeDivide(S, S_TR) · 100) of the plus
// and of the minus sum, the two divisions in one instruction. Where both lie from 0 to 2^31 - 1
// (always, for prices that make sense) `small` is true and p and m hold them as integers.
struct WholeLines {
  double pdi;
  double mdi;
  int32_t p;
  int32_t m;
  bool small;
};

inline WholeLines LinesOf(const BarMovement& s) {
  const Pair y = (s.tr != 0 ? s.pm / s.tr : Pair{0, 0}) * 100 + 0.5;
  WholeLines l;
  l.small = (y[0] >= 0) & (y[0] < 2147483648.0) & (y[1] >= 0) & (y[1] < 2147483648.0);
  if (__builtin_expect(l.small, 1)) {
    // floor(y) of y >= 0 is its truncation.
    l.p = static_cast<int32_t>(y[0]);
    l.m = static_cast<int32_t>(y[1]);
    l.pdi = l.p;
    l.mdi = l.m;
  } else {
    l.p = l.m = 0;
    l.pdi = FloorOf(y[0]);
    l.mdi = FloorOf(y[1]);
  }
  return l;
}

// pdi and mdi: the directional line of the lines chosen by `pick`, a whole percentage of the
// true-range sum. First bar with a value: n.
template <class Pick>
int RunDirectionalLine(FormulaCall& call, Pick pick) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  Values* out = OutputSeries(call);
  NoValueBefore(out, n, call.barCount);
  EachWilderSum(call.prices, call.barCount, n,
                [out, pick](int32_t i, const BarMovement& s) { SetValue(out[i], pick(LinesOf(s))); });
  return 0;
}

// DX of two whole-number lines P and M from 0 to 127, worked out by the compiler with the
// arithmetic of DxOf: the whole number nearest |P - M| / (P + M) · 100 (halves up), 0 when
// P + M is 0.
struct DxOfLines {
  int8_t value[128][128];
  constexpr DxOfLines() : value{} {
    for (int p = 0; p < 128; ++p) {
      for (int m = 0; m < 128; ++m) {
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
// `kWhole`), 0 where a divisor is 0; `defined` is false there (dx has no value, adx takes
// the 0).
template <bool kWhole>
inline double DxOf(const BarMovement& s, bool& defined) {
  double pdi, mdi;
  if constexpr (kWhole) {
    const WholeLines l = LinesOf(s);
    if (__builtin_expect(l.small & ((l.p | l.m) < 128), 1)) {
      defined = s.tr != 0 && (l.p | l.m) != 0;
      return kDxOfLines.value[l.p][l.m];
    }
    defined = s.tr != 0 && (l.pdi + l.mdi) != 0;
    pdi = l.pdi;
    mdi = l.mdi;
  } else {
    pdi = SafeDivide(s.pm[0], s.tr) * 100;
    mdi = SafeDivide(s.pm[1], s.tr) * 100;
    defined = s.tr != 0 && (pdi + mdi) != 0;
  }
  return Whole(SafeDivide(std::fabs(pdi - mdi), pdi + mdi) * 100, kWhole);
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
// `each(i, value, defined)` for every bar i >= n with its DX (see DxOf). With kFused the
// average's chain from bar to bar runs beside the work of each bar's DX; without, the DX values
// of a stretch of bars come first, then their averages in a loop of their own (for an f with
// work of its own).
template <bool kWhole, bool kFused, class Each, class F>
void AverageDx(const Prices* prices, int32_t bars, int32_t n, Each each, F f) {
  WilderSums sums(prices, bars, n);
  const SmoothingSteps steps(n);
  DxAverage average(n, kWhole, steps);
  if constexpr (kFused) {
    sums.Run(n, bars, average, [each, f](int32_t i, const BarMovement& s, DxAverage& average) mutable {
      bool defined;
      const double value = DxOf<kWhole>(s, defined);
      each(i, value, defined);
      double a;
      if (average.Add(i, value, a)) f(i, a);
    });
    return;
  }
  double values[kStretch];
  // f and the average as locals of this loop, so that their state stays in registers beside
  // the cells f writes.
  F g = f;
  DxAverage local = average;
  for (int32_t from = n; from < bars; from += kStretch) {
    const int32_t to = bars - from > kStretch ? from + kStretch : bars;
    sums.Run(from, to, [&values, from, each](int32_t i, const BarMovement& s) {
      bool defined;
      const double value = DxOf<kWhole>(s, defined);
      values[i - from] = value;
      each(i, value, defined);
    });
    for (int32_t i = from; i < to; ++i) {
      double a;
      if (local.Add(i, values[i - from], a)) g(i, a);
    }
  }
}

template <bool kWhole>
void DirectionalIndexOf(const Prices* prices, int32_t bars, int32_t n, Values* dx, Values* adx) {
  if (!adx) {
    // dx divides plainly: a zero divisor leaves the bar without a value.
    EachWilderSum(prices, bars, n, [dx](int32_t i, const BarMovement& s) {
      bool defined;
      const double value = DxOf<kWhole>(s, defined);
      PutDx(dx[i], value, defined);
    });
    return;
  }
  auto average = [adx](int32_t i, double a) { SetValue(adx[i], a); };
  if (!dx) {
    AverageDx<kWhole, true>(prices, bars, n, [](int32_t, double, bool) {}, average);
    return;
  }
  AverageDx<kWhole, true>(
      prices, bars, n, [dx](int32_t i, double value, bool defined) { PutDx(dx[i], value, defined); }, average);
}

}  // namespace

void DirectionalIndex(const Prices* prices, int32_t bars, int32_t n, bool wholeNumbers, Values* dx, Values* adx) {
  if (dx) NoValueBefore(dx, n < 1 ? bars : n, bars);
  if (adx) NoValueBefore(adx, n < 1 ? bars : 2 * n - 1, bars);
  if (n < 1) return;
  if (wholeNumbers) {
    DirectionalIndexOf<true>(prices, bars, n, dx, adx);
  } else {
    DirectionalIndexOf<false>(prices, bars, n, dx, adx);
  }
}

// atr(iDays): Wilder's average true range, seeded with the mean of the true ranges of bars 0 to
// n - 1 (bar 0's true range is H - L). First bar with a value: n - 1.
int FormulaAtr(FormulaCall& call) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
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
  return RunDirectionalLine(call, [](const WholeLines& l) { return l.pdi; });
}

// mdi(iDays): -DI, the minus movement as a whole percentage of the true range. First bar: n.
int FormulaMdi(FormulaCall& call) {
  return RunDirectionalLine(call, [](const WholeLines& l) { return l.mdi; });
}

// dx(iDays): the directional movement index of the whole-number lines, itself a whole number;
// no value where the true-range sum or the sum of the two lines is 0. First bar with a value: n.
int FormulaDx(FormulaCall& call) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  DirectionalIndex(call.prices, call.barCount, n, true, OutputSeries(call), nullptr);
  return 0;
}

// adx(iDays): the average of DX, seeded with the mean of the DX values of bars n to 2n - 1 and
// smoothed by Wilder's rule after; every value a whole number. First bar with a value: 2n - 1.
int FormulaAdx(FormulaCall& call) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  DirectionalIndex(call.prices, call.barCount, n, true, nullptr, OutputSeries(call));
  return 0;
}

// adxr(iDays): the mean of ADX and ADX n - 1 bars earlier, a whole number.
// First bar with a value: 3n - 2 (and n + 1).
// ADX runs in the same pass; its last n values wait in the first n cells of scratch series 1,
// used as a ring (cell i mod n holds ADX of bar i), which are cleared at the end.
int FormulaAdxr(FormulaCall& call) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  const int32_t bars = call.barCount;
  Values* out = OutputSeries(call);
  Values* ring = ScratchSeries(call, 1);
  const int64_t first = std::max<int64_t>(3 * static_cast<int64_t>(n) - 2, static_cast<int64_t>(n) + 1);
  NoValueBefore(out, static_cast<int32_t>(std::min<int64_t>(first, bars)), bars);
  // From bar 2n - 1 on: the slot of bar i, i mod n, and the next one, which holds ADX of bar
  // i - n + 1. The slots travel with the callback (not as references to locals here), so that
  // they stay in registers beside the cells' stores.
  int32_t slot = static_cast<int32_t>((2 * static_cast<int64_t>(n) - 1) % n);
  AverageDx<true, false>(
      call.prices, bars, n, [](int32_t, double, bool) {},
      [ring, out, first, n, slot, next = slot + 1 == n ? 0 : slot + 1](int32_t i, double a) mutable {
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
  DescribeStatic(call, 0, kTypeInteger, "iDays", 1);
  DescribeStatic(call, 1, kTypeInteger, "i1CentMove", 0.00001);
  DescribeStatic(call, 2, kTypeInteger, "iMarginReq", 0);
  DescribeStatic(call, 3, kTypeInteger, "iCommission", 0);
  if (!compute) return 0;
  ClearFormulaOutputs(call);
  const int32_t n = StaticLengthParameter(call, 0);
  const double move = StaticNumberParameter(call, 1);
  const int32_t margin = StaticIntegerParameter(call, 2);
  const int32_t commission = StaticIntegerParameter(call, 3);
  const double root = SafeSqrt(margin);
  if (n < 1 || root == 0) return 0;
  const double k = move / root / (commission + 150.0) * 100;
  if (const int failed = RunSubCall(call, kFormulaAdxr, 1, call.params[0], nullptr)) return failed;
  const Values* adxr = ScratchSeries(call, 1);
  Values* out = OutputSeries(call);
  EachWilderSum(call.prices, call.barCount, n, [&](int32_t i, const BarMovement& s) {
    if (HasValue(adxr[i])) SetValue(out[i], k * (s.tr / n * adxr[i].value));
  });
  ClearFormulaOutput(call, call.ordinal + 1);
  return 0;
}

// The state of the parabolic stop. A new extreme moves EP there and grows AF: where the signs
// of the differences decide, EP and AF are picked by a mask rather than by a branch on the
// prices.
struct StopState {
  double sar;
  Pair extreme;  // {EP, AF}
  bool longTrend;
};

// One bar of the trend (long with kLong) with high h and low l: true when the bar reverses it,
// with sar and EP and AF of the new trend; else sar and EP and AF of the bar.
template <bool kLong>
inline bool StopStep(double h, double l, double beyond, double step, double cap, double& sar, Pair& e) {
  const double x = kLong ? h : l;  // the side of a new extreme
  const double y = kLong ? l : h;  // the side of a reversal
  if (CompareNear(y, sar, beyond) == (kLong ? -1 : 1)) {
    sar = e[0];
    e = Pair{y, step};
    return true;
  }
  sar = sar + (e[0] - sar) * e[1];
  const double d = x - e[0];
  const double grown = e[1] + step;
  if (__builtin_expect((std::fabs(d) > beyond) & (std::fabs(grown - cap) > Beyond(std::fabs(grown))), 1)) {
    const PairMask further = kLong ? Pair{d, d} > Pair{0, 0} : Pair{d, d} < Pair{0, 0};
    e = further ? Pair{x, grown < cap ? grown : cap} : e;
  } else if (CompareNear(x, e[0], beyond) == (kLong ? 1 : -1)) {
    e = Pair{x, Compare(grown, cap) == 1 ? cap : grown};
  }
  return false;
}

// psar(dFactor, dMaxFactor): the parabolic stop-and-reverse. The first trend is long when the
// close of bar 1 is above that of bar 0 (and over a single bar), with the factor starting at
// the cap; after each reversal it starts at dFactor and grows by dFactor with every new
// extreme, up to the cap. The stop is the plain recursion, not held beyond the previous bars'
// extremes. First bar with a value: 0.
int FormulaPsar(FormulaCall& call) {
  const bool compute = Begin(call, 2);
  DescribeStatic(call, 0, kTypeNumber, "dFactor", 0);
  DescribeStatic(call, 1, kTypeNumber, "dMaxFactor", kNoBound);
  if (!compute) return 0;
  const double step = StaticNumberParameter(call, 0);
  const double cap = StaticNumberParameter(call, 1);
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  const int32_t bars = call.barCount;
  if (bars <= 0) return 0;
  StopState s;
  s.longTrend = bars < 2 || Compare(p[1].close, p[0].close) == 1;
  s.sar = s.longTrend ? p[0].low : p[0].high;
  s.extreme = Pair{s.longTrend ? p[0].high : p[0].low, cap};
  SetValue(out[0], s.sar);
  // In stretches of bars: every high and low of a stretch lies within `size`, so that the
  // comparisons of a high or a low take one bound worked out for the stretch.
  constexpr int32_t kStretch = 256;
  for (int32_t first = 1; first < bars; first += kStretch) {
    const int32_t last = std::min(bars - first, kStretch) + first;
    // Two bars at a time into two maxima, so that no chain of maxima runs through every bar; a
    // NaN price leaves a maximum as it is (its comparisons are never decided by the bound).
    Pair size = {0, 0}, other = {0, 0};
    int32_t k = first;
    for (; k + 1 < last; k += 2) {
      size = Max(Abs(Pair{p[k].high, p[k].low}), size);
      other = Max(Abs(Pair{p[k + 1].high, p[k + 1].low}), other);
    }
    if (k < last) size = Max(Abs(Pair{p[k].high, p[k].low}), size);
    size = Max(size, other);
    const double beyond = Beyond(size[0] > size[1] ? size[0] : size[1]);
    // The state stays in registers across reversals: the trend's direction is one more branch.
    double sar = s.sar;
    Pair e = s.extreme;
    bool up = s.longTrend;
    for (int32_t i = first; i < last; ++i) {
      const double h = p[i].high, l = p[i].low;
      const bool reversed = up ? StopStep<true>(h, l, beyond, step, cap, sar, e)
                               : StopStep<false>(h, l, beyond, step, cap, sar, e);
      up = up != reversed;
      SetValue(out[i], sar);
    }
    s.sar = sar;
    s.extreme = e;
    s.longTrend = up;
  }
  return 0;
}

// si(dLimitMove): Wilder's swing index, capped at +100 only. A limit move of 0 or less gives no
// value anywhere. First bar with a value: 1.
int FormulaSi(FormulaCall& call) {
  const bool compute = Begin(call, 1);
  DescribeStatic(call, 0, kTypeNumber, "dLimitMove", 0.00001);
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
