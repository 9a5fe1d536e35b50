// The money flow index of mfi and mfidx: the typical prices and flows of the bars, the sums of
// the positive and negative flows over the window, two bars at a time in the copy built for
// AVX2. Same bits from every copy: see formula/kernels/VectorUnits.h.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/CompareDoubles.h"
#include "core/CpuClones.h"
#include "core/Numbers.h"
#include "formula/BuiltinSupport.h"
#include "formula/SeriesReaders.h"

namespace mv::money_flow_kernels {

using namespace builtin;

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

}  // namespace mv::money_flow_kernels
