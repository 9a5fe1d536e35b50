// The extremes over a sliding window of the oscillator routines (hhv, llv, their ages, aroon,
// the stochastic and Williams ranges): a monotonic queue bar by bar, and the block algorithm of
// several series side by side with its copy built for AVX2. Same bits from every copy: see
// formula/kernels/VectorUnits.h.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/CompareDoubles.h"
#include "core/CpuClones.h"
#include "core/Numbers.h"
#include "formula/BuiltinSupport.h"

namespace mv::extreme_kernels {

using builtin::Abs;
using builtin::Pair;
using builtin::PairMask;

// The extreme of a value over the last maxAge + 1 bars, bar by bar. A monotonic queue of
// (value, bar) replaces a rescan of the window: a new value takes the place of every queued one
// that it is not worse than (by CompareDoubles), so an older bar stays only while it is strictly
// better, and ties go to the newest bar, as a scan newest first that lets an older bar win only
// when strictly better would find. The queue never holds more entries than the window has bars,
// so it lives in a ring of a power of two entries (ExtremeRing, allocated once per call). The
// queue itself is a few plain numbers that the loop keeps in registers: held in an object behind
// a pointer, they would be reloaded after every store of a cell's valid byte, which may alias
// anything.
struct ExtremeEntry {
  double value;
  int32_t bar;
};

struct ExtremeRing {
  std::vector<ExtremeEntry> entries;
  uint32_t mask = 0;
  // bars: how many bars will be pushed at most (the ring need not be longer).
  ExtremeRing(int32_t maxAge, int32_t bars) {
    const int64_t longest = std::min<int64_t>(int64_t{maxAge} + 1, std::max(bars, 1));
    size_t size = 1;
    while (static_cast<int64_t>(size) < longest) size <<= 1;
    entries.resize(size);
    mask = static_cast<uint32_t>(size - 1);
  }
};

template <int kDirection>
struct ExtremeWindow {
  ExtremeEntry* ring;
  uint32_t mask;
  int32_t maxAge;
  uint32_t head = 0;
  uint32_t tail = 0;

  ExtremeWindow(ExtremeRing& storage, int32_t maxAge)
      : ring(storage.entries.data()), mask(storage.mask), maxAge(maxAge) {}

  // Takes in the value of bar i (bars pushed one after the other) and returns the extreme of the
  // window that ends at bar i.
  const ExtremeEntry& Push(int32_t i, double v) {
    if (head != tail && i - ring[head & mask].bar > maxAge) ++head;
    while (head != tail && NotWorse(v, ring[(tail - 1) & mask].value)) --tail;
    ring[tail++ & mask] = {v, i};
    return ring[head & mask];
  }

  // Compare(a, b) != -kDirection, with the answer for values apart by more than the tolerance
  // formed without a branch: the queue's loop already branches on it, and a further branch on
  // which side a lies would be mispredicted as often.
  static bool NotWorse(double a, double b) {
    const double d = kDirection > 0 ? a - b : b - a;
    const double bound = builtin::CompareBound(a);
    if (std::fabs(d) > bound) return d > 0;
    return builtin::Compare(a, b) != -kDirection;
  }
};

// The extremes of the last `length` values of kLanes series side by side (the lanes of V: the
// first half each the highest or the lowest by kFirst, 1 or -1, the second half by kSecond) and
// their bars, bar by bar, in blocks of `length` bars (van Herk and Gil-Werman): the best of each
// window is the better of the best of its part in the block before (kept from that block's
// backward pass) and the best of its part in the current block (the forward pass), with no
// branch on the values and no rescan. A lane of lowest values runs on the values negated, so
// that every lane takes the higher value.
//
// Each lane's result is its queue's (ExtremeWindow) to the bit. The queue's front is the oldest
// bar strictly better, by CompareDoubles, than every newer bar of the window. That is the newest
// bar J holding the exact best m of the window when m is strictly better than every value y of
// the bars after J, all of them at least as bad as s, the exact best after J: no older bar is
// strictly better than J's. Each part therefore also keeps the best of its values after its own
// best. Where m and s lie so close that the tolerance of some y could tie them, or a value is not
// a finite number, the lane's window is taken from the queue itself, rebuilt from the window and
// kept going for at least `length` bars, so that a series full of such values costs no more than
// the queue. Without kBars the bars are not kept (BestBar is then not to be asked).
template <class V, int kFirst, int kSecond, bool kBars = true>
class RunningExtremes {
 public:
  static constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
  using Mask = decltype(V{} > V{});

  // length: the bars of a window (at least 1, at most `bars`); bars: how many bars are fed.
  RunningExtremes(int32_t length, int32_t bars) : length_(length) {
    for (int l = 0; l < kLanes; ++l) {
      rings_.emplace_back(length - 1, bars);
      signs_[l] = Direction(l);
      shift_[l] = Direction(l) > 0 ? 0.0 : -1.0;
      queueUntil_[l] = -1;
    }
    // Eight arrays of `length` vectors, aligned by hand: the allocator does not align to the
    // vectors' own width.
    raw_.resize((8 * static_cast<size_t>(length) + 1) * kLanes);
    const uintptr_t address = reinterpret_cast<uintptr_t>(raw_.data());
    store_ = reinterpret_cast<V*>((address + sizeof(V) - 1) / sizeof(V) * sizeof(V));
    values_ = store_;
    previous_ = values_ + length;
  }

  // Where the caller puts the values of each of the next block's bars before Block.
  V* Values() { return values_; }

  // The bars start to start + count - 1, their values in Values(): the first block starts at the
  // first bar fed, each further one `length` bars after the one before, and only the last may
  // be shorter. Afterwards Best(t, l) and BestBar(t, l) give each bar's extremes and their bars.
  // Copies for AVX2, whose blends take one instruction where SSE2 needs three.
  MV_CPU_CLONES("avx2", "default") void Block(int32_t start, int32_t count) {
    const int32_t n = length_;
    V* v = values_;
    V* best = store_ + 2 * static_cast<size_t>(n);
    V* after = best + n;
    V* bars = after + n;
    V* suffixBest = bars + n;
    V* suffixAfter = suffixBest + n;
    V* suffixBars = suffixAfter + n;
    const V none = V{} - HUGE_VAL;
    const V one = V{} + 1.0;
    // The bits of x - x are all clear for every finite x, and those of a NaN otherwise: one
    // chain of ors, which does not wait on an addition each bar.
    Mask spread = {};
    for (int32_t t = 0; t < count; ++t) {
      v[t] *= signs_;
      spread |= reinterpret_cast<Mask>(v[t] - v[t]);
    }
    // Forward: the best of the block's bars up to each bar, its newest bar and the best after it,
    // and for the windows that reach back into the block before, the better of that and the
    // block before's part from the window's first bar on.
    V b = v[0], a = none, bar = {}, at = V{} + static_cast<double>(start);
    Mask settled = ~Mask{};
    const int32_t split = hasPrevious_ ? std::min(count, n - 1) : 0;
    int32_t t = 0;
    auto step = [&](int32_t t) {
      const V x = v[t];
      const Mask takes = x >= b;  // ties go to the newer bar
      a = takes ? none : (a > x ? a : x);
      if constexpr (kBars) bar = takes ? at : bar;
      b = takes ? x : b;
      at += one;
    };
    for (; t < split; ++t) {
      step(t);
      const V fromBefore = suffixBest[t + 1];
      const Mask before = fromBefore > b;
      const V m = before ? fromBefore : b;
      const V s = before ? (suffixAfter[t + 1] > b ? suffixAfter[t + 1] : b) : a;
      best[t] = m;
      after[t] = s;
      if constexpr (kBars) bars[t] = before ? suffixBars[t + 1] : bar;
      Settle(m, s, settled);
    }
    for (; t < count; ++t) {
      step(t);
      best[t] = b;
      after[t] = a;
      if constexpr (kBars) bars[t] = bar;
      Settle(b, a, settled);
    }
    bool finite = true;
    for (int l = 0; l < kLanes; ++l) finite = finite && spread[l] == 0;
    const bool exact = finite && (previousFinite_ || !hasPrevious_);
    FromQueues(start, count, exact, settled);
    // Backward: the best of the block's bars from each bar on, its newest bar and the best after it.
    if (count == n) {
      V sb = v[n - 1], sa = none;
      V sbar = V{} + static_cast<double>(start + n - 1);
      V sat = sbar;
      suffixBest[n - 1] = sb;
      suffixAfter[n - 1] = sa;
      suffixBars[n - 1] = sbar;
      for (int32_t u = n - 2; u >= 0; --u) {
        const V x = v[u];
        const Mask takes = x > sb;  // ties stay with the newer bar
        sat -= one;
        sa = takes ? sb : sa;
        if constexpr (kBars) sbar = takes ? sat : sbar;
        sb = takes ? x : sb;
        suffixBest[u] = sb;
        suffixAfter[u] = sa;
        if constexpr (kBars) suffixBars[u] = sbar;
      }
    }
    previousFinite_ = finite;
    hasPrevious_ = true;
    previousStart_ = start;
    std::swap(values_, previous_);
  }

  // After Block: lane l's extreme of the window that ends at the block's bar t, and its bar.
  double Best(int32_t t, int l) const {
    return store_[2 * static_cast<size_t>(length_) + static_cast<size_t>(t)][l] * Direction(l);
  }
  double BestBar(int32_t t, int l) const {
    return store_[4 * static_cast<size_t>(length_) + static_cast<size_t>(t)][l];
  }

 private:
  static constexpr int Direction(int lane) { return lane < kLanes / 2 || kLanes == 1 ? kFirst : kSecond; }

  // The window's front is the newest bar with the exact best m when m is strictly better than
  // every value y (each at least as bad as s) of the bars after it, by CompareDoubles(y, m).
  // Clears the lanes of `settled` but those where that is sure whatever y's tolerance, which is
  // at most |z| * 1.01e-14 + 1e-15 for y up to z (1e-15 below 1, 1e-14 up to 10, ..., 0.1 from
  // 1e13 on): for highs y lies below m, for lows a y within 1 of m (further away compares above
  // anyway) lies below m + 1, here -(m' - 1) of the negated m' (shift_, -1 in a lane of lows,
  // is added before the magnitude).
  void Settle(const V& m, const V& s, Mask& settled) const {
    const V magnitude = reinterpret_cast<V>(reinterpret_cast<Mask>(m + shift_) & (Mask{} + INT64_MAX));
    settled &= m - s > magnitude * 1.01e-14 + 1e-15;
  }

  // The lanes from L on whose windows their queues answer in this block, each from its queue.
  template <int L = 0>
  void FromQueues(int32_t start, int32_t count, bool exact, const Mask& settled) {
    if constexpr (L < kLanes) {
      if (!exact || !settled[L] || queueUntil_[L] >= start) FromQueue<L>(start, count, exact);
      FromQueues<L + 1>(start, count, exact, settled);
    }
  }

  // The bars of the block whose windows lane L's queue answers, in the values as they are.
  template <int L>
  __attribute__((noinline)) void FromQueue(int32_t start, int32_t count, bool exact) {
    constexpr int kDirection = Direction(L);
    V* best = store_ + 2 * static_cast<size_t>(length_);
    const V* after = best + length_;
    V* bars = best + 2 * static_cast<size_t>(length_);
    ExtremeWindow<kDirection> queue(rings_[L], length_ - 1);
    queue.head = heads_[L];
    queue.tail = tails_[L];
    int32_t& until = queueUntil_[L];
    auto value = [&](int32_t j) {
      return (j < start ? previous_[j - previousStart_][L] : values_[j - start][L]) * kDirection;
    };
    for (int32_t t = 0; t < count; ++t) {
      const int32_t i = start + t;
      // Settled, or for highs, where the tolerance of the worst value s is the largest, the
      // comparison itself.
      const double m = best[t][L] * kDirection;
      const double s = after[t][L] * kDirection;
      Mask settled = ~Mask{};
      Settle(best[t], after[t], settled);
      const bool ok = exact && (settled[L] || (kDirection > 0 && CompareDoubles(s, m) == -1));
      if (ok && until < i) continue;
      if (until < i) {
        // The queue's entries of the window depend on the window's values alone.
        queue.head = queue.tail = 0;
        const int32_t from = hasPrevious_ ? i - length_ + 1 : start;
        for (int32_t j = from; j <= i; ++j) queue.Push(j, value(j));
        until = i + length_;
      } else {
        queue.Push(i, value(i));
        if (!ok) until = i + length_;
      }
      const ExtremeEntry& front = queue.ring[queue.head & queue.mask];
      best[t][L] = front.value * kDirection;
      if constexpr (kBars) bars[t][L] = front.bar;
    }
    heads_[L] = queue.head;
    tails_[L] = queue.tail;
  }

  int32_t length_;
  std::vector<ExtremeRing> rings_;
  V signs_;
  V shift_;
  std::vector<double> raw_;
  V* store_;
  V* values_;
  V* previous_;
  int32_t previousStart_ = 0;
  int32_t queueUntil_[kLanes];
  uint32_t heads_[kLanes] = {};
  uint32_t tails_[kLanes] = {};
  bool hasPrevious_ = false;
  bool previousFinite_ = true;
};

}  // namespace mv::extreme_kernels
