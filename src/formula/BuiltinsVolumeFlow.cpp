// Volume flow, price averages and the mass index: built-ins that read the bars' prices and
// volumes directly (no series parameter). Declared with the volume family in BuiltinsVolume.h.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/CompareDoubles.h"
#include "core/CpuClones.h"
#include "core/Numbers.h"
#include "formula/BuiltinSupport.h"
#include "formula/BuiltinsVolume.h"
#include "formula/FormulaIds.h"
#include "formula/SeriesReaders.h"

namespace mv {

using namespace builtin;

namespace {

// One value at every bar from the bar alone. First bar with a value: 0.
template <class F>
int RunBarAverage(FormulaCall& call, F f) {
  if (!Begin(call, 0, kTypeNumber)) return 0;
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) Put(out[i], true, f(p[i]));
  return 0;
}

// A running total from bar 1 on of `step(bar before, bar)`; cell 0 has no value.
template <class F>
int RunRunningTotal(FormulaCall& call, F step) {
  if (!Begin(call, 0, kTypeNumber)) return 0;
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  double total = 0;
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) {
    if (i == 0) {
      SetNoValue(out[i]);
      continue;
    }
    total += step(p[i - 1], p[i]);
    Put(out[i], true, total);
  }
  return 0;
}

// nvi and pvi: from 1000, compounded by the close's change on bars whose volume fell (nvi) or
// rose (pvi). Every cell has a value.
int RunVolumeIndex(FormulaCall& call, int direction) {
  if (!Begin(call, 0, kTypeNumber)) return 0;
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  double index = 1000;
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) {
    if (i > 0) {
      const bool moves = direction < 0 ? p[i].volume < p[i - 1].volume : p[i].volume > p[i - 1].volume;
      if (moves) index += SafeDivide(p[i].close - p[i - 1].close, p[i - 1].close) * index;
    }
    Put(out[i], true, index);
  }
  return 0;
}

// The typical price (H + L + C) / 3: the cell of tp and what mfi compares. T is a double, or a
// pair of doubles (two bars at once: each lane is divided as a double is).
template <class T>
inline T TypicalPrice(T high, T low, T close) {
  return (high + low + close) / 3;
}
inline double TypicalPrice(const Prices& bar) { return TypicalPrice(bar.high, bar.low, bar.close); }


// The money flow of the bar with typical price tp against the typical price before, as the
// pair {flow, 0} on an up move, {0, flow} on a down move and {0, 0} when the price does not
// move (CompareBySign): what the bar adds to the positive and to the negative sum. Where the
// sign of the move decides, the flow is picked by a mask rather than by a branch on the prices.
inline Pair MoneyFlow(const Prices& bar, double tp, double before, double factor, double& flow) {
  flow = factor * bar.volume * tp;
  const double d = tp - before;
  const Pair zero = {0, 0};
  if (__builtin_expect(std::fabs(d) > Beyond(std::fabs(tp)), 1)) return Pair{d, -d} > zero ? Pair{flow, flow} : zero;
  const int move = CompareDoubles(tp, before);
  return Pair{move == 1 ? flow : 0, move == -1 ? flow : 0};
}

// The compensated sums of the positive and the negative flows side by side, each lane added as
// CompensatedSum adds.
struct FlowSums {
  Pair sum = {0, 0};
  Pair compensation = {0, 0};
  void Add(Pair x) {
    const Pair t = sum + x;
    compensation += CompensatedSum::RoundingError(sum, x, t);
    sum = t;
  }
};

// The index of the sums {positive, negative} of two bars at once, and whether each lane is a
// finite number.
inline Pair IndexOfSums(Pair positive, Pair negative, PairMask& finite) {
  const Pair zero = {0, 0}, one = {1, 1}, hundred = {100, 100};
  const Pair ratio = negative != zero ? positive / negative : zero;  // SafeDivide
  const Pair w = ratio + one;
  const Pair r = hundred - (w != zero ? hundred / w : zero);
  // NonZero(x) is |x| > 1e-15 (and false for a NaN).
  const Pair tiny = {1e-15, 1e-15};
  const Pair index = (Abs(positive) > tiny) & ~(Abs(negative) > tiny) ? hundred : r;
  finite = Abs(index) <= Pair{DBL_MAX, DBL_MAX};
  return index;
}

// The fast pass of mfi, in stretches of bars: the typical prices of a stretch and the flows four
// at a time (the sign of each move decided by a mask, and only a bar whose move lies within the
// tolerance worked out again by CompareDoubles), then their sums bar by bar, then the index of
// two bars at a time. Bar i's flows wait in cell (i - 1) mod n of `ring` (as a pair of doubles),
// so that bar i + n takes them away again: the same numbers that working them out again would
// give, negated. Adding 0 leaves a finite compensated sum as it was, so every bar adds to both
// sums (0 to one of them); that holds while the sums stay finite, which flows below 1e290 in
// magnitude guarantee. At any other flow the pass returns false and the routine runs the pass
// with branches.
MV_CPU_CLONES("avx2", "default")
bool FastMoneyFlowIndex(const Prices* p, int32_t bars, int32_t n, double factor, Values* out, Values* ring) {
  using Quad = double __attribute__((vector_size(32)));
  using QuadMask = int64_t __attribute__((vector_size(32)));
  constexpr int32_t kStretch = 256;
  double tp[kStretch + 4];  // tp[0]: the typical price of the bar before the stretch
  double up[kStretch + 3], down[kStretch + 3];
  Pair sums[kStretch + 1];
  FlowSums flows;
  const QuadMask magnitude = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
  const Quad zero = {};
  QuadMask finite = {-1, -1, -1, -1};
  tp[0] = TypicalPrice(p[0]);
  int32_t slot = 0;  // (i - 1) mod n
  for (int32_t first = 1; first < bars; first += kStretch) {
    const int32_t count = std::min(bars - first, kStretch);
    // The bars of a stretch four at a time; the last bar fills the lanes past the stretch.
    const Prices* b = p + first;
    auto bar = [b, count](int32_t j) -> const Prices& { return b[j < count ? j : count - 1]; };
    for (int32_t j = 0; j < count; j += 4) {
      const Prices &b0 = bar(j), &b1 = bar(j + 1), &b2 = bar(j + 2), &b3 = bar(j + 3);
      const Quad h = {b0.high, b1.high, b2.high, b3.high};
      const Quad l = {b0.low, b1.low, b2.low, b3.low};
      const Quad c = {b0.close, b1.close, b2.close, b3.close};
      const Quad t = (h + l + c) / 3;  // TypicalPrice, in the lanes (a call would pass vectors by value)
      std::memcpy(tp + 1 + j, &t, sizeof t);
    }
    QuadMask undecided = {};
    for (int32_t j = 0; j < count; j += 4) {
      const Prices &b0 = bar(j), &b1 = bar(j + 1), &b2 = bar(j + 2), &b3 = bar(j + 3);
      const Quad volume = {static_cast<double>(b0.volume), static_cast<double>(b1.volume),
                           static_cast<double>(b2.volume), static_cast<double>(b3.volume)};
      Quad t, before;
      std::memcpy(&t, tp + 1 + j, sizeof t);
      std::memcpy(&before, tp + j, sizeof before);
      const Quad flow = factor * volume * t;
      const Quad d = t - before;
      const Quad size = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(t) & magnitude);
      const QuadMask decided = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(d) & magnitude) > size * 8e-14 + 1e-15;  // Beyond, in the lanes
      // The lanes past the stretch repeat its last bar and are no move to decide.
      undecided |= ~decided & (QuadMask{j, j + 1, j + 2, j + 3} < count);
      finite &= reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(flow) & magnitude) < 1e290;
      const Quad u = decided & (d > zero) ? flow : zero;
      const Quad w = decided & (-d > zero) ? flow : zero;
      std::memcpy(up + j, &u, sizeof u);
      std::memcpy(down + j, &w, sizeof w);
    }
    if (__builtin_expect((undecided[0] | undecided[1] | undecided[2] | undecided[3]) != 0, 0)) {
      for (int32_t j = 0; j < count; ++j) {
        double flow;
        const Pair x = MoneyFlow(b[j], tp[1 + j], tp[j], factor, flow);
        up[j] = x[0];
        down[j] = x[1];
      }
    }
    for (int32_t j = 0; j < count; ++j) {
      const int32_t i = first + j;
      const Pair x = {up[j], down[j]};
      flows.Add(x);
      Pair gone;
      if (i > n) {
        std::memcpy(&gone, &ring[slot], sizeof gone);
        flows.Add(-gone);
      }
      std::memcpy(&ring[slot], &x, sizeof x);
      slot = slot + 1 == n ? 0 : slot + 1;
      sums[j] = flows.sum + flows.compensation;
    }
    sums[count] = sums[count - 1];
    for (int32_t j = 0; j < count; j += 2) {
      PairMask has;
      const Pair index = IndexOfSums(Pair{sums[j][0], sums[j + 1][0]}, Pair{sums[j][1], sums[j + 1][1]}, has);
      const int64_t i = first + j;
      has &= PairMask{-int64_t{i >= n}, -int64_t{i + 1 >= n}};
      if (j + 1 < count) {
        PutTwo(out + i, index, has);
      } else {
        PutOne(out[i], index[0], has[0] != 0);
      }
    }
    tp[0] = tp[count];
  }
  return (finite[0] & finite[1] & finite[2] & finite[3]) != 0;
}

// The pass of mfi with branches, for flows that could make the sums infinite (cells from bar 1
// on). Bar i adds its flow to the sum its typical price's move selects, and from bar n + 1 on
// takes away that of bar i - n. The typical prices of the last n + 1 bars wait in `ring` (cell
// i mod (n + 1) holds that of bar i), so that each is worked out once.
void MoneyFlowIndex(const Prices* p, int32_t bars, int32_t n, double factor, Values* out, Values* ring) {
  CompensatedSum positive, negative;
  auto apply = [&](const Prices& bar, double tp, double before, double sign) {
    const int move = CompareBySign(tp, before);
    const double flow = sign * factor * bar.volume * tp;
    if (move == 1) positive.Add(flow);
    if (move == -1) negative.Add(flow);
  };
  const int64_t size = static_cast<int64_t>(n) + 1;
  double tp = TypicalPrice(p[0]);
  ring[0].value = tp;
  int64_t slot = 0;  // i mod (n + 1)
  for (int32_t i = 1; i < bars; ++i) {
    const double before = tp;
    tp = TypicalPrice(p[i]);
    apply(p[i], tp, before, 1);
    slot = slot + 1 == size ? 0 : slot + 1;
    if (i >= size) {
      const double left = ring[slot].value;  // bar i - n - 1 held this slot; bar i - n the next
      const int64_t next = slot + 1 == size ? 0 : slot + 1;
      const double gone = ring[next].value;
      apply(p[i - n], gone, left, -1);
    }
    ring[slot].value = tp;
    const double pos = positive.Value();
    const double neg = negative.Value();
    const double r = NonZero(pos) && !NonZero(neg) ? 100 : 100 - SafeDivide(100, SafeDivide(pos, neg) + 1);
    Put(out[i], i >= n, r);
  }
}

}  // namespace

// mfi(iDays): the money flow index over the flows of the last n bars. First bar with a value: n.
// Scratch series 1 holds the flows (or the typical prices) of the window; its cells are cleared
// at the end.
int FormulaMfi(FormulaCall& call) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  const Prices* p = call.prices;
  const double factor = GetVolumeFactor();
  Values* out = OutputSeries(call);
  Values* ring = ScratchSeries(call, 1);
  const int32_t bars = call.barCount;
  if (bars <= 0) return 0;
  SetNoValue(out[0]);
  if (!FastMoneyFlowIndex(p, bars, n, factor, out, ring)) MoneyFlowIndex(p, bars, n, factor, out, ring);
  const int64_t used = std::min<int64_t>(static_cast<int64_t>(n) + 1, bars);
  std::memset(ring, 0, sizeof(Values) * static_cast<size_t>(used));
  return 0;
}

// mfidx(): the range per unit of volume. Every cell has a value.
int FormulaMfidx(FormulaCall& call) {
  const double factor = GetVolumeFactor();
  return RunBarAverage(call, [factor](const Prices& b) { return SafeDivide(b.high - b.low, factor * b.volume); });
}

int FormulaNvi(FormulaCall& call) { return RunVolumeIndex(call, -1); }
int FormulaPvi(FormulaCall& call) { return RunVolumeIndex(call, 1); }

// obv(): the running total of the volume, added on up closes and taken away on down closes.
// First bar with a value: 1.
// With a whole-number factor of at most 2^22, every step sign · factor · volume is a whole
// number, worked out exactly; while the total and the steps of a block add up to less than 2^52
// in magnitude, every sum of them is exact as well, so the block's totals come out the same in
// any order of addition. Such a block of 256 bars runs as four quarters side by side, one lane of
// a vector each: first the running sum of each quarter from 0, then each lane's sum plus the
// total before its quarter. Any other block (a partial one, a close that ties its neighbour to
// within the tolerance, sums that might round) adds its steps in order.
MV_CPU_CLONES("avx2", "default")
int FormulaObv(FormulaCall& call) {
  if (!Begin(call, 0, kTypeNumber)) return 0;
  using Quad = double __attribute__((vector_size(32)));
  using QuadMask = int64_t __attribute__((vector_size(32)));
  constexpr int32_t kQuarter = 64, kObvBlock = 4 * kQuarter;
  const double factor = GetVolumeFactor();
  const bool wholeSteps = std::fabs(factor) <= 4194304.0 && factor == static_cast<double>(static_cast<int64_t>(factor));
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  const int32_t bars = call.barCount;
  if (bars <= 0) return 0;
  SetNoValue(out[0]);
  double total = 0;
  auto inOrder = [&](int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) {
      total += CompareBySign(p[i].close, p[i - 1].close) * factor * p[i].volume;
      Put(out[i], true, total);
    }
  };
  Quad sums[kQuarter];
  const QuadMask magnitude = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
  int32_t first = 1;
  for (; wholeSteps && bars - first >= kObvBlock; first += kObvBlock) {
    const Prices* b = p + first;
    Quad sum = {}, size = {};
    QuadMask decided = {-1, -1, -1, -1};
    for (int32_t j = 0; j < kQuarter; ++j) {
      const Prices *b0 = b + j, *b1 = b0 + kQuarter, *b2 = b1 + kQuarter, *b3 = b2 + kQuarter;
      const Quad close = {b0->close, b1->close, b2->close, b3->close};
      const Quad d = close - Quad{b0[-1].close, b1[-1].close, b2[-1].close, b3[-1].close};
      const Quad volume = {static_cast<double>(b0->volume), static_cast<double>(b1->volume),
                           static_cast<double>(b2->volume), static_cast<double>(b3->volume)};
      // CompareBySign: the sign of the difference where it lies beyond the tolerance; an
      // unchanged close compares equal.
      const Quad absD = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(d) & magnitude);
      const Quad absClose = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(close) & magnitude);
      const Quad zero = {}, one = {1, 1, 1, 1};
      decided &= (absD > absClose * 8e-14 + 1e-15) | (d == zero);  // Beyond, in the lanes
      const Quad sign = d > zero ? one : d < zero ? -one : zero;
      const Quad step = sign * factor * volume;
      sum += step;
      size += reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(step) & magnitude);
      sums[j] = sum;
    }
    const double bound = std::fabs(total) + ((size[0] + size[1]) + (size[2] + size[3]));
    if (!((decided[0] & decided[1] & decided[2] & decided[3]) != 0 && bound < 4503599627370496.0)) {
      inOrder(first, first + kObvBlock);
      continue;
    }
    const Quad before = {total, total + sum[0], total + sum[0] + sum[1], total + sum[0] + sum[1] + sum[2]};
    for (int32_t j = 0; j < kQuarter; ++j) {
      const Quad v = before + sums[j];
      for (int k = 0; k < 4; ++k) PutCell(out[first + k * kQuarter + j], v[k]);
    }
    total = before[3] + sum[3];
  }
  inOrder(first, bars);
  return 0;
}

// pvt(): the running total of the volume weighted by the close's relative change.
int FormulaPvt(FormulaCall& call) {
  const double factor = GetVolumeFactor();
  return RunRunningTotal(call, [factor](const Prices& before, const Prices& bar) {
    return factor * bar.volume * SafeDivide(bar.close - before.close, before.close);
  });
}

// wad(): Williams' accumulation/distribution against the true high and low.
int FormulaWad(FormulaCall& call) {
  return RunRunningTotal(call, [](const Prices& before, const Prices& bar) {
    const double cp = before.close;
    const double trueHigh = CompareDoubles(bar.high, cp) != 1 ? cp : bar.high;
    const double trueLow = CompareDoubles(bar.low, cp) == -1 ? bar.low : cp;
    const int move = CompareDoubles(bar.close, cp);
    return move == 1 ? bar.close - trueLow : move == -1 ? bar.close - trueHigh : 0.0;
  });
}

// vroc(iDays): the volume's percentage change over n bars (stored volumes). First bar: n.
int FormulaVroc(FormulaCall& call) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  const bool failed = call.context->errorFlag != 0;
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) {
    const bool has = !failed && i >= n;
    const double v = has ? SafeDivide(static_cast<double>(p[i].volume) - p[i - n].volume, p[i - n].volume) * 100 : 0;
    Put(out[i], has, v);
  }
  return 0;
}

// mi(iDays): the mass index, the sum of the last n ratios of the 9-bar exponential average of
// the range to its own 9-bar exponential average. First bar with a value: n + 15.
int FormulaMi(FormulaCall& call) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  const Prices* p = call.prices;
  const int32_t bars = call.barCount;
  Values* range = ScratchSeries(call, 1);
  for (int32_t i = 0; i < bars; ++i) SetValue(range[i], p[i].high - p[i].low);
  ExpressionNode exponential = MakePriceFieldNode(kNodeExponential);
  ExpressionNode nine = MakePriceFieldNode(kNodeInteger);
  nine.dataType = kTypeInteger;
  nine.integerValue = 9;
  ExpressionNode series1 = ScratchReader(call, 1);
  ExpressionNode series2 = ScratchReader(call, 2);
  if (const int failed = RunSubCall(call, kFormulaMov, 2, &series1, &nine, &exponential)) return failed;
  if (const int failed = RunSubCall(call, kFormulaMov, 3, &series2, &nine, &exponential)) return failed;
  const Values* e1 = ScratchSeries(call, 2);
  const Values* e2 = ScratchSeries(call, 3);
  Values* out = OutputSeries(call);
  CompensatedSum sum;
  for (int32_t i = 0; i < bars; ++i) {
    const double ratio = SafeDivide(e1[i].value, e2[i].value);
    if (i >= n) {
      sum.AddDifference(ratio, SafeDivide(e1[i - n].value, e2[i - n].value));
    } else {
      sum.Add(ratio);
    }
    Put(out[i], static_cast<int64_t>(i) >= static_cast<int64_t>(n) + 15, sum.Value());
  }
  for (int k = 1; k <= 3; ++k) ClearFormulaOutput(call, call.ordinal + k);
  return 0;
}

// mp(), tp() and wc(): the median price, the typical price and the weighted close.
int FormulaMp(FormulaCall& call) {
  return RunBarAverage(call, [](const Prices& b) { return (b.high + b.low) * 0.5; });
}
// tp runs two bars at a time: the division is what each bar costs.
int FormulaTp(FormulaCall& call) {
  if (!Begin(call, 0, kTypeNumber)) return 0;
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  const int32_t bars = call.barCount;
  int32_t i = 0;
  for (; i + 1 < bars; i += 2) {
    const Pair tp = TypicalPrice(Pair{p[i].high, p[i + 1].high}, Pair{p[i].low, p[i + 1].low},
                                 Pair{p[i].close, p[i + 1].close});
    Put(out[i], true, tp[0]);
    Put(out[i + 1], true, tp[1]);
  }
  if (i < bars) Put(out[i], true, TypicalPrice(p[i]));
  return 0;
}
int FormulaWc(FormulaCall& call) {
  return RunBarAverage(call, [](const Prices& b) { return (b.high + b.low + 2 * b.close) / 4; });
}

}  // namespace mv
