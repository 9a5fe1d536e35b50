#include "formula/BuiltinsVolume.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "core/CompareDoubles.h"
#include "core/Numbers.h"
#include "formula/BuiltinSupport.h"
#include "formula/FormulaIds.h"
#include "formula/SeriesReaders.h"

namespace mv {


namespace {

constexpr int32_t kFormulaSi = 88;

// The name and, in describe mode, the common description of a routine with `count` parameters
// of a number result; true when it goes on to compute.
bool Begin(FormulaCall& call, int32_t count) { return BeginBuiltin(call, count, kTypeNumber); }

using builtin::NonZero;

// The money-flow volume of a bar: the close location value ((C - L) - (H - C)) / (H - L) (0 when
// H = L) times the volume and the factor; 0 when the high, low or close is zero.
inline double MoneyFlowVolume(const Prices& p, double factor) {
  if (!NonZero(p.high) || !NonZero(p.low) || !NonZero(p.close)) return 0;
  const double range = p.high - p.low;
  const double clv = range == 0 ? 0 : ((p.close - p.low) - (p.high - p.close)) / range;  // SafeDivide
  return clv * factor * p.volume;
}

using builtin::Abs;
using builtin::Pair;

// Bars per block of the routines that take the bars block by block.
constexpr int32_t kBlock = 256;

// The money-flow volumes of bars b0 and b1, as MoneyFlowVolume works out each (NonZero(x) is
// |x| > 1e-15).
inline Pair MoneyFlowVolumes(const Prices& b0, const Prices& b1, double factor) {
  const Pair zero = {0, 0}, tiny = {1e-15, 1e-15};
  const Pair h = {b0.high, b1.high}, l = {b0.low, b1.low}, c = {b0.close, b1.close};
  const Pair range = h - l;
  const Pair clv = range != zero ? ((c - l) - (h - c)) / range : zero;  // SafeDivide
  const Pair volume = {static_cast<double>(b0.volume), static_cast<double>(b1.volume)};
  return (Abs(h) > tiny) & (Abs(l) > tiny) & (Abs(c) > tiny) ? clv * factor * volume : zero;
}

// The running total of the money-flow volume from bar 0: f(i, total) for every bar i in order.
// The money-flow volumes of two bars are worked out at once; the total is a CompensatedSum.
template <class F>
void EachAd(const Prices* p, int32_t bars, double factor, F f) {
  CompensatedSum total;
  for (int32_t i = 0; i < bars; i += 2) {
    const Pair mfv = MoneyFlowVolumes(p[i], p[i + 1 < bars ? i + 1 : i], factor);  // an odd count: both lanes
    total.Add(mfv[0]);
    f(i, total.Value());
    if (i + 1 == bars) break;
    total.Add(mfv[1]);
    f(i + 1, total.Value());
  }
}

// The running total of the money-flow volume from bar 0, a CompensatedSum: g(first, count, x)
// for each block of bars in turn, where x(j) takes the total through bar first + j and returns
// it (j = 0 to count - 1, in order). The money-flow volumes of a block come first, in a loop
// without a chain from bar to bar; the total lives in a local of the block while it runs, so
// that its chain runs beside the consumer's own.
template <class G>
void EachAdBlock(const Prices* p, int32_t bars, double factor, G g) {
  double mfv[kBlock + 1];
  CompensatedSum total;
  for (int32_t first = 0; first < bars; first += kBlock) {
    const int32_t count = std::min(bars - first, kBlock);
    for (int32_t j = 0; j < count; j += 2) {
      const Pair m = MoneyFlowVolumes(p[first + j], p[first + (j + 1 < count ? j + 1 : j)], factor);
      mfv[j] = m[0];
      mfv[j + 1] = m[1];
    }
    CompensatedSum t = total;
    g(first, count, [&t, &mfv](int32_t j) {
      t.Add(mfv[j]);
      return t.Value();
    });
    total = t;
  }
}

// The exponential averages mov(x, n2, E) and mov(x, n3, E) of one series run side by side in a
// single pass, without their sub-calls: each starts with x at bar `start` (the series has no
// value before it) and follows A = (1 - k) A + k x with k = 2 / (n + 1), as mov does. From bar
// `first` on (where both averages have a value) the cell is `sign` (A2 - A3). `series(g)` calls
// g(from, count, x) block by block in order from bar `start` on, where x(j) is the series'
// value at bar from + j, asked once for each j in order: the averages' chain from bar to bar
// runs in the same loop as the series' own. With `clearScratch`, scratch series 1 to 3 are
// cleared at the end, as after the sub-calls.
template <class Series>
void ExponentialDifference(FormulaCall& call, int32_t n2, int32_t n3, int32_t start, int32_t first, double sign,
                           Series series, bool clearScratch = true) {
  // The two averages side by side, {A2, A3}, each lane rounded as its own average would be.
  const Pair k = {2.0 / (n2 + 1.0), 2.0 / (n3 + 1.0)};
  const Pair keep = Pair{1.0, 1.0} - k;
  Values* out = OutputSeries(call);
  const int32_t bars = call.barCount;
  for (int32_t i = 0; i < start && i < bars; ++i) SetNoValue(out[i]);
  Pair average = {0, 0};
  series([&average, k, keep, start, first, sign, out](int32_t from, int32_t count, auto x) {
    Pair a = average;
    int32_t j = 0;
    if (from == start) {
      const double v = x(0);
      a = Pair{v, v};
      j = 1;
    }
    // The bars before `first` take their step of the averages without a value.
    for (const int32_t end = std::min(count, std::max(first - from, j)); j < end; ++j) {
      a = keep * a + k * x(j);
    }
    for (int32_t i = from; i < from + j && i < first; ++i) SetNoValue(out[i]);
    for (; j < count; ++j) {
      a = keep * a + k * x(j);
      // The cell value of each mov(series, n, E): the average itself, or 0 where that is not a
      // finite number (such a cell holds no value and reads as 0).
      const Pair cell = Abs(a) <= Pair{DBL_MAX, DBL_MAX} ? a : Pair{0, 0};
      SetValue(out[from + j], sign * (cell[0] - cell[1]));
    }
    average = a;
  });
  if (!clearScratch) return;
  for (int k = 1; k <= 3; ++k) ClearFormulaOutput(call, call.ordinal + k);
}

}  // namespace

// ad(): accumulation/distribution, the running total of the money-flow volume from bar 0.
// First bar with a value: 0.
int FormulaAd(FormulaCall& call) {
  if (!Begin(call, 0)) return 0;
  Values* out = OutputSeries(call);
  EachAd(call.prices, call.barCount, GetVolumeFactor(), [out](int32_t i, double total) { SetValue(out[i], total); });
  return 0;
}

// cmf(iDays): Chaikin money flow, the money-flow volume of the last n bars over their volume
// (0 where that volume is 0). First bar with a value: n - 1.
int FormulaCmf(FormulaCall& call) {
  const bool compute = Begin(call, 1);
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, 0, kTypeInteger, "iDays", 1, kNoBound, true);
  if (!compute) return 0;
  ClearFormulaOutputs(call);
  const int32_t n = StaticIntegerParameter(call, 0);
  if (n < 1) return 0;
  const double factor = GetVolumeFactor();
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  CompensatedSum flow;
  CompensatedSum volume;
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) {
    if (i >= n) {
      flow.AddDifference(MoneyFlowVolume(p[i], factor), MoneyFlowVolume(p[i - n], factor));
      volume.AddDifference(factor * p[i].volume, factor * p[i - n].volume);
    } else {
      flow.Add(MoneyFlowVolume(p[i], factor));
      volume.Add(factor * p[i].volume);
    }
    if (i >= n - 1) SetValue(out[i], SafeDivide(flow.Value(), volume.Value()));
  }
  return 0;
}

// cho(): the Chaikin oscillator, the 3-bar exponential average of ad less its 10-bar one (both
// seeded with ad at bar 0). First bar with a value: 9. It writes no scratch series, so it
// leaves them as they are rather than clearing three whole series on every call.
int FormulaCho(FormulaCall& call) {
  if (!Begin(call, 0)) return 0;
  // ad runs along with the averages: the running total of the money-flow volume.
  const double factor = GetVolumeFactor();
  const Prices* p = call.prices;
  const int32_t bars = call.barCount;
  ExponentialDifference(
      call, 10, 3, 0, 9, -1, [p, bars, factor](auto g) { EachAdBlock(p, bars, factor, g); }, false);
  return 0;
}

// kvo(): the Klinger volume oscillator, the 34-bar exponential average of the volume force less
// its 55-bar one. The volume force has no value at bar 0, so the averages start at bar 1.
// First bar with a value: 55.
int FormulaKvo(FormulaCall& call) {
  if (!Begin(call, 0)) return 0;
  const double factor = GetVolumeFactor();
  const Prices* p = call.prices;
  const int32_t bars = call.barCount;
  int trend = 0;
  double cm = 0;
  auto force = [&](int32_t i) {
    const Prices& q = p[i - 1];
    const Prices& b = p[i];
    const int t = builtin::Compare(b.high + b.low + b.close, q.high + q.low + q.close) == 1 ? 1 : -1;
    const double dm = b.high - b.low;
    cm = t == trend ? cm + dm : (q.high - q.low) + dm;
    trend = t;
    const double ratio = cm == 0 ? 0 : dm / cm;  // SafeDivide
    return std::fabs(2 * ratio - 1) * factor * b.volume * t * 100;
  };
  ExponentialDifference(call, 34, 55, 1, 55, 1, [bars, force](auto g) {
    for (int32_t from = 1; from < bars; from += kBlock) {
      g(from, std::min(bars - from, kBlock), [from, &force](int32_t j) { return force(from + j); });
    }
  });
  return 0;
}

// asi(dLimitMove): the accumulation swing index, the sum of the swing index from bar 1 on.
// First bar with a value: 1.
int FormulaAsi(FormulaCall& call) {
  const bool compute = Begin(call, 1);
  if (call.mode & kModeDescribe) {
    DescribeParam(*call.paramInfo, 0, kTypeNumber, "dLimitMove", 0.00001, kNoBound, true);
  }
  if (!compute) return 0;
  RunSubCall(call, kFormulaSi, 1, call.params[0], nullptr);
  const Values* si = ScratchSeries(call, 1);
  Values* out = OutputSeries(call);
  CompensatedSum total;
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) {
    if (i == 0) {
      SetNoValue(out[i]);
      continue;
    }
    total.Add(si[i].value);
    SetValue(out[i], total.Value());
  }
  ClearFormulaOutput(call, call.ordinal + 1);
  return 0;
}

}  // namespace mv
