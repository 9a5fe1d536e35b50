// The sliding windows of the regression and deviation routines (lri, lrs, tsf, sdev, rsq, serr
// and the bands built on them): the window sums, their running updates eight bars at a time, the
// block loop that turns them into cells, and the copies of that loop for AVX2 and AVX-512.
// Same bits from every copy: see formula/kernels/VectorUnits.h.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/CompareDoubles.h"
#include "core/CpuClones.h"
#include "core/Numbers.h"
#include "formula/BuiltinSupport.h"
#include "formula/FormulaCall.h"
#include "formula/SeriesReaders.h"
#include "formula/kernels/VectorUnits.h"

namespace mv::regression_kernels {

using namespace builtin;

// ---- The sliding window of the regression and deviation routines ----

// The shape of a regression window of n slots: the constants of its sums.
struct WindowShape {
  int32_t n;
  double invN, half, middle, cxx, invCxx;
  explicit WindowShape(int32_t length)
      : n(length),
        invN(1.0 / length),
        half((length + 1.0) * 0.5),
        middle((length - 1.0) * 0.5),
        cxx(static_cast<double>(length) * (static_cast<double>(length) * length - 1) / 12),
        invCxx(cxx != 0 ? 1 / cxx : 0) {}
};

// The last n slots of a series, each holding a value, with the sums that the regression and
// the standard deviation need, kept about a shift y0: S = sum of (y - y0), Q = sum of (y - y0)^2 (with kSquares) and T = sum of
// w (y - y0) with the weights w = 1 for the oldest slot up to n for the newest. Sums of raw
// prices lose the spread of a window to cancellation (a series near 1e6 that moves by 1e-2
// keeps few digits in Syy - Sy^2 / n); about a shift taken from the window the sums are of the
// size of the spread. The sums are formed again from the slots about a new shift (the newest
// value) every n slots (O(n) every n bars, so O(1) a bar), which ends any drift of the running
// updates in between and brings the shift back near the values: the running updates then lose
// no more than n roundings of values of the size of the spread. They are also formed at once
// when the last n slots all hold the same value, so that a constant window has sums of exactly
// 0 (no spread, no slope) rather than the roundings of the running updates.
template <bool kSquares = true>
class SlidingWindow {
 public:
  explicit SlidingWindow(int32_t n) : shape_(n), n_(n), value_(static_cast<size_t>(n)) {}

  int32_t Count() const { return filled_; }
  int32_t Length() const { return n_; }
  // How many bars the middle x lies before the newest: (n - 1) / 2.
  double Middle() const { return shape_.middle; }

  [[gnu::always_inline]] void Push(double y) {
    if (filled_ == n_) {
      Slide(y);
      return;
    }
    const double d = y - shift_;
    ++filled_;
    t_ += filled_ * d;
    s_ += d;
    if constexpr (kSquares) q_ += d * d;
    Store(y);
    if (filled_ == n_) Rebase();
  }

  // Push once the window is full: the oldest slot leaves as the new one enters.
  [[gnu::always_inline]] void Slide(double y) {
    const double d = y - shift_;
    const double oldD = value_[static_cast<size_t>(head_)] - shift_;
    t_ += static_cast<double>(n_) * d - s_;
    s_ += d - oldD;
    if constexpr (kSquares) q_ += d * d - oldD * oldD;
    Store(y);
    if (head_ == 0 || run_ == n_) Rebase();
  }

  // The mean of the values held, and the centred sums: Cyy = sum of (y - my)^2 and
  // Cxy = sum of (w - (n + 1) / 2) y over the slots.
  double Mean() const {
    const double c = Count();
    if (c == n_) return shift_ + s_ * shape_.invN;
    return c ? shift_ + s_ / c : 0;
  }
  double Cyy() const {
    const int32_t c = Count();
    const double c2 = q_ - (c == n_ ? s_ * s_ * shape_.invN : c ? s_ * s_ / c : 0);
    return c2 > 0 ? c2 : 0;
  }
  // The population variance of the values held, Cyy / count (0 with none).
  double Variance() const {
    const int32_t c = Count();
    return c == n_ ? Cyy() * shape_.invN : c ? Cyy() / c : 0;
  }
  double Cxy() const { return t_ - (filled_ == n_ ? shape_.half : (filled_ + 1) * 0.5) * s_; }
  // sum of (w - mean w)^2 over the slots, and its inverse (0 where it is 0: one slot).
  double Cxx() const {
    if (filled_ == n_) return shape_.cxx;
    const double m = filled_;
    return m * (m * m - 1) / 12;
  }
  double InverseCxx() const { return filled_ == n_ ? shape_.invCxx : SafeDivide(1, Cxx()); }

 private:
  [[gnu::always_inline]] void Store(double y) {
    run_ = y == last_ ? run_ + (run_ <= n_) : 1;
    last_ = y;
    value_[static_cast<size_t>(head_)] = y;
    if (++head_ == n_) head_ = 0;
  }

  // The sums formed afresh about the newest value held (the oldest slot is head_, weight 1).
  [[gnu::always_inline]] void Rebase() {
    shift_ = value_[static_cast<size_t>(head_ == 0 ? n_ - 1 : head_ - 1)];
    double s = 0, t = 0, q = 0;
    auto add = [&](int32_t begin, int32_t end, double w) {
      for (int32_t k = begin; k < end; ++k, ++w) {
        const double d = value_[static_cast<size_t>(k)] - shift_;
        s += d;
        t += w * d;
        if constexpr (kSquares) q += d * d;
      }
    };
    add(head_, n_, 1);
    add(0, head_, n_ - head_ + 1);
    s_ = s;
    t_ = t;
    q_ = q;
  }

  WindowShape shape_;
  int32_t n_;
  std::vector<double> value_;
  int32_t head_ = 0;  // the oldest slot once the window is full
  int32_t filled_ = 0;
  int32_t run_ = 0;  // how many of the newest slots (at most n + 1) hold the same value
  double last_ = 0;
  double shift_ = 0;
  double s_ = 0, t_ = 0, q_ = 0;
};

// Eight doubles side by side: one register on processors with AVX-512, two with AVX2.
using Octet = double __attribute__((vector_size(64)));
using OctetMask = int64_t __attribute__((vector_size(64)));
// The bits of the lanes of a Pair or an Octet.
template <class L>
using LaneBits = std::conditional_t<sizeof(L) == 16, uint64_t __attribute__((vector_size(16))),
                                    uint64_t __attribute__((vector_size(64)))>;

// The sums of one bar's full window as RunRegression records them, about the shift of its
// block: S = sum of (y - shift), T = sum of w (y - shift) with the weights w = 1 for the oldest
// slot up to n for the newest, Q = sum of (y - shift)^2 and the count of slots that hold a value
// (with kGaps; without it every slot counts). L is double, or Pair for two bars at once whose
// windows both hold n values.
template <class L, bool kGaps>
struct WindowSums {
  const WindowShape& shape;
  double shift;
  L s, t, q;
  double count;

  double Count() const { return kGaps ? count : shape.n; }
  int32_t Length() const { return shape.n; }
  // How many bars the middle x lies before the newest: (n - 1) / 2.
  double Middle() const { return shape.middle; }
  // The mean of the values held, and the centred sums: Cyy = sum of (y - my)^2 and
  // Cxy = sum of (w - (n + 1) / 2) y over the slots (slots without a value count as 0).
  [[gnu::always_inline]] L Mean() const {
    if constexpr (std::is_same_v<L, double>) {
      const double c = Count();
      if (c != shape.n) return c ? shift + s / c : 0;
    }
    return shift + s * shape.invN;
  }
  // A negative Cyy (roundings of a spread of 0) is 0; a window that holds a value that is not
  // finite has none (NaN).
  [[gnu::always_inline]] L Cyy() const {
    L c2 = q - s * s * shape.invN;
    if constexpr (std::is_same_v<L, double>) {
      const double c = Count();
      if (c != shape.n) c2 = q - (c ? s * s / c : 0);
      return c2 > 0 || c2 != c2 ? c2 : 0;
    } else {
      // Lane by lane on the bits, without comparisons (which the wider copies would otherwise
      // take lane by lane): a lane with the sign bit set (below 0, or -0) becomes 0 unless it
      // is a NaN (the bits of its magnitude above those of infinity).
      using Bits = LaneBits<L>;
      const Bits bits = reinterpret_cast<Bits>(c2);
      const Bits negative = bits >> 63;
      const Bits nan = ((Bits{} + 0x7FF0000000000000) - (bits & (Bits{} + INT64_MAX))) >> 63;
      return reinterpret_cast<L>(bits & ((negative & ~nan) - 1));
    }
  }
  // The population variance of the values held, Cyy / count (0 with none).
  [[gnu::always_inline]] L Variance() const {
    if constexpr (std::is_same_v<L, double>) {
      const double c = Count();
      if (c != shape.n) return c ? Cyy() / c : 0;
    }
    return Cyy() * shape.invN;
  }
  [[gnu::always_inline]] L Cxy() const { return t - shape.half * s; }
  // sum of (w - mean w)^2 over the slots, and its inverse (0 where it is 0: one slot).
  double Cxx() const { return shape.cxx; }
  double InverseCxx() const { return shape.invCxx; }
};

// The running sums of the sliding window from bar `from` to bar `end` of a block, one bar at a
// time: dn = ys[n - 1 + k] - shift enters and do = ys[k - 1] - shift leaves (with kHeld, held
// says which slots hold a value: a slot without one adds 0, and the count c follows them),
// s += dn - do, t += n dn - s (the s before), q += dn^2 - do^2; each bar's sums into ss, ts, qs
// (and the count into cs).
template <bool kWeighted, bool kSquares, bool kHeld>
[[gnu::always_inline]] inline void SlideBarByBar(const double* ys, const uint8_t* held, int32_t n, int32_t from,
                                                 int32_t end, double shift, double& s, double& t, double& q,
                                                 double& c, double* ss, double* ts, double* qs, double* cs) {
  const double weight = n;
  for (int32_t k = from; k <= end; ++k) {
    const double value = ys[n - 1 + k], old = ys[k - 1];
    const double dNew = kHeld ? (value - shift) * held[n - 1 + k] : value - shift;
    const double dOld = kHeld ? (old - shift) * held[k - 1] : old - shift;
    if constexpr (kWeighted) t += weight * dNew - s;
    s += dNew - dOld;
    if constexpr (kSquares) q += dNew * dNew - dOld * dOld;
    ss[k] = s;
    if constexpr (kWeighted) ts[k] = t;
    if constexpr (kSquares) qs[k] = q;
    if constexpr (kHeld) cs[k] = c += held[n - 1 + k] - held[k - 1];
  }
}

// The running sums of the sliding window of a block without gaps, from the window at the
// block's first bar (the sums s, t, q at slot 0) to bar `end`: for each bar k the new value
// dn = ys[n - 1 + k] - shift enters and do = ys[k - 1] - shift leaves, s += dn - do,
// t += n dn - s (the s before), q += dn^2 - do^2; each bar's sums into ss, ts, qs. Eight bars
// at a time: their additions are summed within the register in three steps (each lane adding
// the lane 1, 2 and 4 places before it) and added to the sums carried from the bar before, so
// that the chain from bar to bar waits for one addition every eight bars instead of one a bar.
template <bool kWeighted, bool kSquares>
[[gnu::always_inline]] inline void SlideBlock(const double* ys, int32_t n, int32_t end, double shift, double s,
                                              double t, double q, double* ss, double* ts, double* qs) {
  const Octet zero = {};
  const auto scan = [&](Octet x) {
    x += __builtin_shufflevector(x, zero, 8, 0, 1, 2, 3, 4, 5, 6);
    x += __builtin_shufflevector(x, zero, 8, 8, 0, 1, 2, 3, 4, 5);
    x += __builtin_shufflevector(x, zero, 8, 8, 8, 8, 0, 1, 2, 3);
    return x;
  };
  const Octet shiftV = zero + shift;
  const Octet weight = zero + static_cast<double>(n);
  Octet sv = zero + s, tv = zero + t, qv = zero + q;  // the sums of the bar before, in every lane
  int32_t k = 1;
  for (; k + 7 <= end; k += 8) {
    Octet fresh, old;
    std::memcpy(&fresh, ys + n - 1 + k, sizeof fresh);
    std::memcpy(&old, ys + k - 1, sizeof old);
    const Octet dn = fresh - shiftV, dOld = old - shiftV;
    // The carried sums (equal in every lane) take the last lane of the block's additions: the
    // same sum as the last lane of the new sums, with one addition on the chain.
    const auto last = [](Octet x) { return __builtin_shufflevector(x, x, 7, 7, 7, 7, 7, 7, 7, 7); };
    const Octet sAdded = scan(dn - dOld);
    const Octet sNext = sv + sAdded;
    if constexpr (kWeighted) {
      const Octet before = __builtin_shufflevector(sv, sNext, 7, 8, 9, 10, 11, 12, 13, 14);
      const Octet tAdded = scan(weight * dn - before);
      const Octet tNext = tv + tAdded;
      std::memcpy(ts + k, &tNext, sizeof tNext);
      tv += last(tAdded);
    }
    if constexpr (kSquares) {
      const Octet qAdded = scan(dn * dn - dOld * dOld);
      const Octet qNext = qv + qAdded;
      std::memcpy(qs + k, &qNext, sizeof qNext);
      qv += last(qAdded);
    }
    std::memcpy(ss + k, &sNext, sizeof sNext);
    sv += last(sAdded);
  }
  s = sv[0], t = tv[0], q = qv[0];
  double c = n;
  SlideBarByBar<kWeighted, kSquares, false>(ys, nullptr, n, k, end, shift, s, t, q, c, ss, ts, qs, nullptr);
}

// Runs `f` (a lambda declared MV_VECTOR_BODY, which is then compiled into the caller) built for
// AVX-512, for AVX2 or for any processor, whichever the processor has. The copies give the
// same numbers: nothing is contracted into fma (formula/kernels/VectorUnits.h).
#define MV_VECTOR_BODY __attribute__((always_inline))
#if MV_CPU_FEATURES
template <class F>
MV_CPU_TARGET("avx512f,avx512dq,avx512vl,avx512bw") void WithAvx512(F& f) {
  f();
}
template <class F>
MV_CPU_TARGET("avx2") void WithAvx2(F& f) {
  f();
}
#endif
template <class F>
void Vectorised(F&& f) {
#if MV_CPU_FEATURES
  const int width = kernels::kVectorWidth;
  if (width == 8) {
    WithAvx512(f);
    return;
  }
  if (width == 4) {
    WithAvx2(f);
    return;
  }
#endif
  f();
}

// The cells of eight bars written at once, each as one 16-byte store of its value with its
// valid byte, as PutTwo writes two.
[[gnu::always_inline]] inline void PutEight(Values* cells, Octet value, bool has) {
  const Octet huge = Octet{} + DBL_MAX;
  const OctetMask magnitude = reinterpret_cast<OctetMask>(value) & (OctetMask{} + INT64_MAX);
  const OctetMask ok = (reinterpret_cast<Octet>(magnitude) <= huge) & (OctetMask{} - int64_t{has});
  const OctetMask bits = reinterpret_cast<OctetMask>(value) & ok;
  const OctetMask valid = ok & (OctetMask{} + kValueValid);
  const OctetMask low = __builtin_shufflevector(bits, valid, 0, 8, 1, 9, 2, 10, 3, 11);
  const OctetMask high = __builtin_shufflevector(bits, valid, 4, 12, 5, 13, 6, 14, 7, 15);
  std::memcpy(static_cast<void*>(cells), &low, sizeof low);
  std::memcpy(static_cast<void*>(cells + 4), &high, sizeof high);
}

// The cells of the bars k to length - 1 of a block whose windows all hold n values, eight at a
// time through `f` on the recorded sums (as RunRegression's cells); returns the first bar not
// done (fewer than eight left).
template <bool kWeighted, bool kSquares, class Sums, class F>
[[gnu::always_inline]] inline int32_t EightCells(F& f, const WindowShape& shape, double shift, const double* ss,
                                                 const double* ts, const double* qs, int32_t k, int32_t length,
                                                 Values* out) {
  for (; k + 8 <= length; k += 8) {
    const auto load = [&](const double* a, bool kept) {
      Octet v{};
      if (kept) std::memcpy(&v, a + k, sizeof v);
      return v;
    };
    Octet r{};
    const bool valued = f(Sums{shape, shift, load(ss, true), load(ts, kWeighted), load(qs, kSquares), 0.0 + shape.n}, r);
    PutEight(out + k, r, valued);
  }
  return k;
}

// The frame of the window routines of one series and a length (dValue, iDays): the bars before
// the first bar f with a value have no value, and so has every bar where a window of n bars
// cannot fill by the last bar (its slots are then never needed). `run(x, out, bars, n, f, y)`
// fills the cells from bar f on, y the value at f. The lambda takes copies: a cell's valid byte
// is a character store, after which anything the loop reads through a reference would be read
// again.
template <class G>
int RunWindowFrame(FormulaCall& call, G run) {
  const bool compute = Begin(call, 2, kTypeNumber);
  DescribeValue(call, 0, "dValue");
  DescribeLength(call, 1, "iDays");
  if (!compute) return 0;
  int32_t n;
  if (!ReadLength(call, 1, n)) return 0;
  SeriesParam(call, 0).Visit([cells = OutputSeries(call), count = call.barCount, n, run](const auto& source) {
    const auto x = source;
    Values* const out = cells;
    const int32_t bars = count;
    int32_t j = 0;
    double v = 0;
    for (; j < bars && !x.At(j, v); ++j) SetNoValue(out[j]);
    if (static_cast<int64_t>(j) + n > bars) {
      for (; j < bars; ++j) SetNoValue(out[j]);
      return;
    }
    run(x, out, bars, n, j, v);
  });
  return 0;
}

// rsq and serr slide one SlidingWindow over the bars (n = iDays): bars before the first bar f
// with a value have no value; from f on every bar is a point (x = bar + 1, y = dValue, 0 where
// it has none) and the window holds the last n points. `f(window, out)` gives the cell once the
// window is full. First bar with a value: f + n - 1. Their sums are formed again every n bars:
// the standard error is the small remainder of the spread once the line is taken out, which the
// longer running updates of RunRegression would leave with fewer digits.
template <class F>
int RunSlidingRegression(FormulaCall& call, F f) {
  return RunWindowFrame(call, [f](const auto& source, Values* const out, const int32_t bars, const int32_t n,
                                  int32_t j, double v) {
    const auto x = source;
    SlidingWindow<> window(n);
    // Each bar is read once: the loops push the bar read before and read the next.
    for (int32_t filled = 1; filled < n; ++filled) {
      window.Push(v);
      SetNoValue(out[j]);
      if (++j == bars) return;
      x.At(j, v);
    }
    window.Push(v);
    for (;;) {
      double r = 0;
      const bool valued = f(window, r);
      Put(out[j], valued, r);
      if (++j == bars) return;
      x.At(j, v);
      window.Slide(v);
    }
  });
}

// The regression window of lri, lrs and tsf, and the deviation window of sdev (n = iDays): bars
// before the first bar f with a value have no value; from f on every bar is a point (x = bar + 1,
// y = dValue, 0 where it has none) and the window holds the last n points. `f(window, out)` gives
// the cell once the window is full, for one bar (double), two (Pair) or eight (Octet); declared
// MV_VECTOR_BODY, so that its arithmetic is built into the wide copies. First bar with a value:
// f + n - 1. With kGaps a bar without a value is held as no value instead (sdev); kSquares keeps
// the sum of squares (sdev), kWeighted the weighted sum (lri, lrs, tsf).
//
// The bars run in blocks of at most max(64, 2n). The block's bars are read first; then the sums
// of the window at its first bar j0 are formed from the slots about a shift taken from the
// middle of the block: sums of raw prices lose the spread of a window to cancellation (a series
// near 1e6 that moves by 1e-2 keeps few digits in Syy - Sy^2 / n), sums about a value from
// nearby are of the size of the values' range over the block. Then the window slides bar by bar
// with running updates, which carry only the additions from one bar to the next and record each
// bar's sums in small arrays (in a block without gaps eight bars at a time, SlideBlock); the
// cells are worked out from the arrays in a pass of their own, eight bars at a time where the
// processor has AVX2 or AVX-512 and the block no gaps, else two. The running updates lose no
// more than a block's roundings of values of the size of that range (summed in a different
// order eight bars at a time, which changes only the last bits), and forming the sums costs at
// most half an addition a bar. A block also
// ends where the window becomes constant (its n slots all equal), so that the next block's sums
// about that value are exactly 0 (no spread and no slope), and where a value that is not finite
// has just left the window (the sums that held it are formed again without it).
template <bool kWeighted, bool kSquares, bool kGaps, class F>
int RunRegression(FormulaCall& call, F f) {
  return RunWindowFrame(call, [f](const auto& source, Values* const out, const int32_t bars, const int32_t n,
                                  const int32_t j, double v) {
    const auto x = source;
    for (int32_t k = j; k < j + n - 1; ++k) SetNoValue(out[k]);
    const WindowShape shape(n);
    // With one slot the sums are formed at every bar: they are then exactly those of the value.
    const int32_t block = n == 1 ? 1 : std::max(64, 2 * n);
    // y holds the window at the block's first bar j0 and the bars read after it: slot i is bar
    // j0 - n + 1 + i. With kGaps, held is 1 where the slot holds a value and 0 where not (its
    // y is then 0). The slots before bar f hold no value (kGaps) or the value of bar f (a point
    // that adds nothing to the sums about bar f's value); they leave the window before the
    // first cell with a value.
    std::vector<double> y(static_cast<size_t>(n + block));
    std::vector<uint8_t> held(kGaps ? y.size() : 0);
    double* const ys = y.data();
    uint8_t* const hs = held.data();
    // The sums of each bar of the block; the sums of bar 1 (where the slide stores eight bars at
    // a time from) each start a 64-byte line, so that no such store is split between two lines.
    const int32_t stride = (block + 8) / 8 * 8;
    std::vector<double> sums((1 + kWeighted + kSquares + kGaps) * static_cast<size_t>(stride) + 8);
    const uintptr_t line = (reinterpret_cast<uintptr_t>(sums.data() + 1) + 63) & ~uintptr_t{63};
    double* const ss = reinterpret_cast<double*>(line) - 1;
    double* const ts = ss + stride;
    double* const qs = ts + kWeighted * stride;
    double* const cs = qs + kSquares * stride;
    std::fill(ys, ys + n - 1, kGaps ? 0.0 : v);
    ys[n - 1] = v;
    if constexpr (kGaps) {
      std::fill(hs, hs + n - 1, uint8_t{0});
      hs[n - 1] = 1;
    }
    int32_t ahead = 0;  // bars read after j0
    // How many of the newest slots hold the same value (at most n + 1; at least that many where
    // the block was not walked bar by bar), and the last bar read that holds a value that is
    // not finite.
    int32_t run = 1;
    int64_t bad = std::isfinite(v) ? INT64_MIN / 2 : j;
    const double weight = n;
    for (int32_t j0 = j;;) {
      const int32_t limit = std::min(block, bars - j0);
      // The bars after j0 up to the one that starts the next block.
      const int32_t need = std::min(limit, bars - 1 - j0);
      // The block's bars after j0 (and the one that starts the next block), each read once;
      // a price field two bars at a time.
      int32_t k = ahead + 1;
      if constexpr (std::is_same_v<std::decay_t<decltype(x)>, PriceRead>) {
        for (; k + 1 <= need; k += 2) {
          const Prices& a = x.prices[j0 + k];
          const Prices& b = x.prices[j0 + k + 1];
          const Pair price{a.*x.field, b.*x.field};
          const PairMask valued = price != Pair{};
          const Pair value = reinterpret_cast<Pair>(reinterpret_cast<PairMask>(price * x.sign) & valued);
          std::memcpy(ys + n - 1 + k, &value, sizeof value);
          if constexpr (kGaps) hs[n - 1 + k] = valued[0] != 0, hs[n + k] = valued[1] != 0;
        }
      }
      for (; k <= need; ++k) {
        const bool valued = x.At(j0 + k, v);
        ys[n - 1 + k] = v;
        if constexpr (kGaps) hs[n - 1 + k] = valued;
      }
      // The shift: a value from the middle of the block (the nearest with a value before it, or
      // else after it), so that the level moves away from it by no more than half a block's
      // move; the window's newest value where the window may be constant, whose sums about
      // that value are then exactly 0. A window and block without a value have sums of 0
      // about any shift.
      // (kGaps) Without a slot that holds no value in the window and the block every count is
      // n, and is not recorded.
      int64_t missing = 0;
      if constexpr (kGaps) {
        Vectorised([&, count = n + need]() MV_VECTOR_BODY {
          int64_t none = 0;
          for (int32_t i = 0; i < count; ++i) none += hs[i] == 0;
          missing = none;
        });
      }
      const bool full = !kGaps || missing == 0;
      int32_t middle = run >= n ? n - 1 : n - 1 + need / 2;
      if (!full) {
        int32_t i = middle;
        while (i >= 0 && hs[i] == 0) --i;
        if (i < 0) {
          i = middle;
          while (i < n + need && hs[i] == 0) ++i;
        }
        middle = i;
      }
      const double shift = middle < n + need ? ys[middle] : 0;
      // The sums of the window at j0 about the shift.
      // Four slots side by side, each in a lane of two Pairs: the additions of one do not wait
      // for those of the others.
      Pair s0{}, s1{}, t0{}, t1{}, q0{}, q1{};
      double c = weight;
      const auto form = [&](auto gaps) {
        const auto slot = [&](int32_t i) { return gaps ? (ys[i] - shift) * hs[i] : ys[i] - shift; };
        if (gaps) c = 0;
        int32_t i = 0;
        for (; i + 3 < n; i += 4) {
          const Pair d0{slot(i), slot(i + 1)}, d1{slot(i + 2), slot(i + 3)};
          s0 += d0;
          s1 += d1;
          if constexpr (kWeighted) {
            t0 += Pair{i + 1.0, i + 2.0} * d0;
            t1 += Pair{i + 3.0, i + 4.0} * d1;
          }
          if constexpr (kSquares) q0 += d0 * d0, q1 += d1 * d1;
          if (gaps) c += hs[i] + hs[i + 1] + hs[i + 2] + hs[i + 3];
        }
        for (; i < n; ++i) {
          const double d = slot(i);
          s0[0] += d;
          if constexpr (kWeighted) t0[0] += (i + 1) * d;
          if constexpr (kSquares) q0[0] += d * d;
          if (gaps) c += hs[i];
        }
      };
      if (full) {
        form(std::false_type{});
      } else {
        form(std::true_type{});
      }
      const Pair sp = s0 + s1, tp = t0 + t1, qp = q0 + q1;
      double s = sp[0] + sp[1], t = tp[0] + tp[1], q = qp[0] + qp[1];
      ss[0] = s;
      if constexpr (kWeighted) ts[0] = t;
      if constexpr (kSquares) qs[0] = q;
      if constexpr (kGaps) cs[0] = c;
      // Equal neighbours.
      int64_t equal = 0;
      Vectorised([&, from = ys + n - 1]() MV_VECTOR_BODY {
        int64_t same = 0;
        for (int32_t k = 1; k <= need; ++k) same += from[k - 1] == from[k];
        equal = same;
      });
      // Bar by bar the running updates, which carry only the additions from one bar to the
      // next; the cells are worked out from the recorded sums afterwards.
      const int32_t end = std::min(need, limit - 1);
      if (full) {
        Vectorised([&]() MV_VECTOR_BODY { SlideBlock<kWeighted, kSquares>(ys, n, end, shift, s, t, q, ss, ts, qs); });
        s = ss[end], t = kWeighted ? ts[end] : 0, q = kSquares ? qs[end] : 0;
      } else if constexpr (kGaps) {
        SlideBarByBar<kWeighted, kSquares, true>(ys, hs, n, 1, end, shift, s, t, q, c, ss, ts, qs, cs);
      }
      ahead = need;
      int32_t length = limit;
      // The block ends early at the first bar where the window becomes constant (its slots
      // all equal), so that the next block's sums are exactly 0, and where a value that is
      // not finite has left the window (the sums that held it are formed again without it).
      // Blocks that may hold such a bar are walked again bar by bar to find it.
      const bool walk = (n > 1 && run + equal >= n) || !std::isfinite(s + t + q) || bad + n > j0;
      if (!walk) {
        // The newest slots equal: all the block's bars if all its neighbours are equal, else at
        // most the equal neighbours and one more.
        run = static_cast<int32_t>(std::min<int64_t>(equal == need ? run + equal : equal + 1, n + 1));
      } else {
        double last = ys[n - 1];
        double lastHeld = kGaps ? hs[n - 1] : 1;
        for (k = 1; k <= need; ++k) {
          const double b = ys[n - 1 + k];
          const double h = kGaps ? hs[n - 1 + k] : 1;
          run = b == last && h == lastHeld ? run + (run <= n) : 1;
          last = b;
          lastHeld = h;
          if (h != 0 && !std::isfinite(b)) bad = j0 + k;
          if ((n > 1 && run == n) || j0 + k == bad + n) {
            length = k;
            break;
          }
        }
      }
      // The cells of bars j0 ... j0 + length - 1, two at a time.
      const auto cell = [&](int32_t k, double& r) {
        return f(WindowSums<double, kGaps>{shape, shift, ss[k], kWeighted ? ts[k] : 0, kSquares ? qs[k] : 0,
                                           full ? weight : cs[k]},
                 r);
      };
      k = std::clamp(j + n - 1 - j0, 0, length);
      if (full && kernels::kVectorWidth > 2) {
        // Single cells up to a 64-byte line (where the cells lie on 16-byte bounds, as they do
        // when allocated), so that no store of eight is split between two.
        const bool lined = reinterpret_cast<uintptr_t>(out) % 16 == 0;
        for (; lined && k < length && reinterpret_cast<uintptr_t>(out + j0 + k) % 64 != 0; ++k) {
          double r = 0;
          const bool valued = cell(k, r);
          PutOne(out[j0 + k], r, valued);
        }
        Vectorised([&]() MV_VECTOR_BODY {
          k = EightCells<kWeighted, kSquares, WindowSums<Octet, kGaps>>(f, shape, shift, ss, ts, qs, k, length,
                                                                        out + j0);
        });
      }
      for (; k + 1 < length; k += 2) {
        // Two bars whose windows hold n values each through the same arithmetic at once.
        if (full || (cs[k] == weight) & (cs[k + 1] == weight)) {
          Pair r{};
          const auto load = [&](const double* a, bool kept) { return kept ? Pair{a[k], a[k + 1]} : Pair{}; };
          const bool valued = f(
              WindowSums<Pair, kGaps>{shape, shift, load(ss, true), load(ts, kWeighted), load(qs, kSquares), weight}, r);
          PutTwo(out + j0 + k, r, PairMask{-int64_t{valued}, -int64_t{valued}});
          continue;
        }
        double r0 = 0, r1 = 0;
        const bool has0 = cell(k, r0);
        const bool has1 = cell(k + 1, r1);
        PutTwo(out + j0 + k, Pair{r0, r1}, PairMask{-int64_t{has0}, -int64_t{has1}});
      }
      if (k < length) {
        double r = 0;
        const bool valued = cell(k, r);
        PutOne(out[j0 + k], r, valued);
      }
      j0 += length;
      if (j0 == bars) return;
      // The window at the next block's first bar, and the bars read after it, move to the front.
      ahead -= length;
      std::memmove(ys, ys + length, static_cast<size_t>(n + ahead) * sizeof(double));
      if constexpr (kGaps) std::memmove(hs, hs + length, static_cast<size_t>(n + ahead));
    }
  });
}

inline double Sqrt(double x) { return std::sqrt(x); }
inline Pair Sqrt(Pair x) {
#if MV_CPU_FEATURES
  return __builtin_ia32_sqrtpd(x);
#else
  return Pair{__builtin_sqrt(x[0]), __builtin_sqrt(x[1])};
#endif
}
[[gnu::always_inline]] inline Octet Sqrt(Octet x) {
  for (int k = 0; k < 8; ++k) x[k] = __builtin_sqrt(x[k]);
  return x;
}

}  // namespace mv::regression_kernels
