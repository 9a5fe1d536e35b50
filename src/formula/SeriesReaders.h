// The small parts that the built-in routines share beside the parameter readers of
// SeriesParam.h: the common description, storing a cell, lengths read at bar 0. Everything here
// is inline: the loops are compiled for each reader.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/CompareDoubles.h"
#include "core/Numbers.h"
#include "formula/BuiltinSupport.h"
#include "formula/Evaluate.h"
#include "formula/FormulaIds.h"
#include "formula/SeriesParam.h"

namespace mv::builtin {

// ---- Parts every routine shares ----

// Writes the routine's name and, in describe mode, the common part of the description (the
// parameters are added with DescribeParam). True when the routine goes on to compute.
inline bool Begin(FormulaCall& call, int32_t paramCount, int32_t resultType = kTypeNumber,
                  FormulaParamInfo** info = nullptr) {
  const bool compute = BeginBuiltin(call, paramCount, resultType);
  if (info && (call.mode & kModeDescribe)) *info = call.paramInfo;
  return compute;
}

inline void DescribeValue(FormulaCall& call, int index, const char* name, double minimum = kNoBound,
                   double maximum = kNoBound) {
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, index, kTypeNumber, name, minimum, maximum, false);
}

inline void DescribeLength(FormulaCall& call, int index, const char* name) {
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, index, kTypeInteger, name, 1, kNoBound, true);
}

inline void DescribeMethod(FormulaCall& call, int index) {
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, index, kTypeAveraging, "sSWE", kNoBound, kNoBound, false);
}

// A result that is not a finite number is no value: nothing infinite or NaN is stored as valid.
inline void Put(Values& cell, bool has, double value) {
  if (has && std::isfinite(value)) {
    SetValue(cell, value);
  } else {
    SetNoValue(cell);
  }
}

// The largest tolerance CompareDoubles could pick for x: at most 1e-15 below 1, at most
// x * 1e-14 up to 1e13 and 0.1 beyond. Values further apart than this compare exactly.
inline double CompareBound(double x) { return x >= 1e13 ? 0.1 : std::max(1e-15, x * 1e-14); }

// CompareDoubles(x, above) == 0 for x below `above`; values further apart than CompareBound(x)
// need not ask it.
inline bool CloseBelow(double x, double above) {
  const double bound = CompareBound(x);
  return above - x <= bound && CompareDoubles(x, above) == 0;
}
// CompareDoubles(a, b), asked only where a and b lie within CompareBound(a); values further
// apart compare exactly.
inline int Compare(double a, double b) {
  const double d = a - b;
  const double bound = CompareBound(a);
  if (d > bound) return 1;
  if (d < -bound) return -1;
  return CompareDoubles(a, b);
}
// IsNonZero(x), with the same shortcut for values far from 0.
inline bool NonZero(double x) { return std::fabs(x) > 0.1 || IsNonZero(x); }

// Beyond and CompareBySign: core/CompareDoubles.h.

// Two doubles side by side, in one register: routines that take two bars, or two quantities of
// a bar, through the same arithmetic at once. Each lane is rounded as the same operation on a
// single double would be.
using Pair = double __attribute__((vector_size(16)));
// The lanes of a comparison of two Pairs: all bits set where it holds.
using PairMask = int64_t __attribute__((vector_size(16)));
inline Pair Abs(Pair x) {
  return reinterpret_cast<Pair>(reinterpret_cast<PairMask>(x) & PairMask{INT64_MAX, INT64_MAX});
}

// The cells of two bars written at once, each as one 16-byte store of its value with its valid
// byte: a lane whose `has` is clear or whose value is not finite gives a cell without a value,
// as Put does.
inline void PutTwo(Values* cells, Pair value, PairMask has = PairMask{-1, -1}) {
  const PairMask ok = has & (Abs(value) <= Pair{DBL_MAX, DBL_MAX});  // false for NaN and infinities
  const PairMask bits = reinterpret_cast<PairMask>(value) & ok;
  const PairMask valid = ok & PairMask{kValueValid, kValueValid};
  const PairMask low = __builtin_shufflevector(bits, valid, 0, 2);
  const PairMask high = __builtin_shufflevector(bits, valid, 1, 3);
  std::memcpy(static_cast<void*>(cells), &low, sizeof low);
  std::memcpy(static_cast<void*>(cells + 1), &high, sizeof high);
}

// One cell written as one 16-byte store of its value with its valid byte, as Put writes it.
inline void PutOne(Values& cell, double value, bool has) {
  const int64_t ok = -int64_t{has & (std::fabs(value) <= DBL_MAX)};  // false for NaN and infinities
  const PairMask both = (reinterpret_cast<PairMask>(Pair{value, 0}) | PairMask{0, kValueValid}) & ok;
  std::memcpy(static_cast<void*>(&cell), &both, sizeof both);
}

// The cell of a value, written as one 16-byte store of the value with its valid byte, as
// SetValue writes it (an infinite value too).
inline void PutCell(Values& cell, double value) {
  const PairMask bits = reinterpret_cast<PairMask>(Pair{value, 0}) | PairMask{0, kValueValid};
  std::memcpy(static_cast<void*>(&cell), &bits, sizeof bits);
}

// The exponential average of mov(dValue, n, E): A = (1 - k) A + k x with k = 2 / (n + 1),
// seeded with the first value; a later bar without a value counts as 0. First bar with a value:
// q + n - 1, q the leading bars without a value. Fed one bar at a time, so that averages of
// averages run side by side in one pass, each on its own serial chain, with the numbers they
// give one series after another.
struct ExponentialStep {
  explicit ExponentialStep(int32_t length) : k(2.0 / (length + 1.0)), keep(1.0 - k), n(length) {}
  // The step of bar j with x(j) = v (0 where `has` is false); true where the cell of bar j has
  // a value, which is then `a`.
  [[gnu::always_inline]] bool Next(int32_t j, double v, bool has) {
    if (__builtin_expect(!started, 0)) {
      if (!has) {
        ++leading;
        return false;
      }
      a = v;
      started = true;
    } else {
      a = keep * a + k * v;
    }
    return (j >= n + leading - 1) & std::isfinite(a);
  }
  // Next once the average has started: every bar takes its step whether it has a value or not.
  [[gnu::always_inline]] bool NextStarted(int32_t j, double v) {
    a = keep * a + k * v;
    return (j >= n + leading - 1) & std::isfinite(a);
  }
  // The value the cell of this bar holds, as a reader of the average's cells sees it.
  double Cell(bool has) const { return has ? a : 0; }

  double k;
  double keep;
  int32_t n;
  double a = 0;
  bool started = false;
  int32_t leading = 0;
};

// The routines of one length parameter (number result): name, description, and the length read
// at bar 0. False when they go no further: not computing, or a length below 1 (output cleared).
inline bool BeginOneLength(FormulaCall& call, const char* name, int32_t& n) {
  const bool compute = Begin(call, 1, kTypeNumber);
  DescribeLength(call, 0, name);
  return compute && ReadLength(call, 0, n);
}

}  // namespace mv::builtin
