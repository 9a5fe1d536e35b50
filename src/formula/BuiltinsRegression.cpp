#include "formula/BuiltinsRegression.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/CompareDoubles.h"
#include "core/Numbers.h"
#include "formula/BuiltinSupport.h"
#include "formula/FormulaIds.h"
#include "formula/SeriesReaders.h"

namespace mv {

using namespace builtin;

namespace {

// The ids these routines call or tell apart.
constexpr int32_t kFormulaLri = 50;
constexpr int32_t kFormulaSerr = 78;
constexpr int32_t kFormulaEnvl = 109;
constexpr int32_t kFormulaPbu = 70;
constexpr int32_t kFormulaPbl = 71;
constexpr int32_t kFormulaRvi = 85;


// Hands the readers of two series parameters to `f`, so that its loop is compiled for the pair.
template <class F>
void VisitBoth(const SeriesParam& a, const SeriesParam& b, F&& f) {
  a.Visit([&](const auto& x) { b.Visit([&](const auto& y) { f(x, y); }); });
}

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

// The widest vector unit of the processor, looked up once: 8 doubles (AVX-512), 4 (AVX2) or 2.
const int kVectorWidth = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                                 __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw")
                             ? 8
                         : __builtin_cpu_supports("avx2") ? 4
                                                          : 2;

// Runs `f` (a lambda declared MV_VECTOR_BODY, which is then compiled into the caller) built for
// AVX-512, for AVX2 or for any x86-64 processor, whichever the processor has. The copies give the
// same numbers: nothing is contracted into fma in this file.
#define MV_VECTOR_BODY __attribute__((always_inline))
template <class F>
[[gnu::target("avx512f,avx512dq,avx512vl,avx512bw")]] void WithAvx512(F& f) {
  f();
}
template <class F>
[[gnu::target("avx2")]] void WithAvx2(F& f) {
  f();
}
template <class F>
void Vectorised(F&& f) {
  if (kVectorWidth == 8) {
    WithAvx512(f);
  } else if (kVectorWidth == 4) {
    WithAvx2(f);
  } else {
    f();
  }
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
      if (full && kVectorWidth > 2) {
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
inline Pair Sqrt(Pair x) { return __builtin_ia32_sqrtpd(x); }
[[gnu::always_inline]] inline Octet Sqrt(Octet x) {
  for (int k = 0; k < 8; ++k) x[k] = __builtin_sqrt(x[k]);
  return x;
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
