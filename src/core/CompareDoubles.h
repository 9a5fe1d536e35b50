// Tolerant comparison of prices and results. The tolerance grows with the magnitude of the
// first value only, so the comparison is deliberately asymmetric.
#pragma once

#include <cmath>
#include <cstddef>

namespace mv {
namespace detail {

// 1 when a is above b, -1 when below, 0 when equal within the tolerance of the first band
// limit that a lies below (0.1 above them all), or when either is not a number; a difference
// of 1 or more is always above.
template <size_t N>
inline int CompareInBands(double a, double b, const double (&limits)[N], const double (&tolerances)[N]) {
  if (std::isnan(a) || std::isnan(b)) return 0;
  if (a - b >= 1.0) return 1;
  double e = 0.1;
  for (size_t i = 0; i < N; ++i) {
    if (a < limits[i]) {
      e = tolerances[i];
      break;
    }
  }
  if (a - b > e) return 1;
  if (b - a > e) return -1;
  return 0;
}

// Bands of a: below 1, 10, 100, ... 1e13 take 1e-15, 1e-14, ... 1e-2.
inline constexpr double kCompareLimits[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13};
inline constexpr double kCompareTolerances[] = {1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,
                                                1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2};

}  // namespace detail

// 1 when a is above b, -1 when below, 0 when equal within the tolerance chosen by a
// (or when either is not a number). Inline: whole-series conditions call it for every bar.
inline int CompareDoubles(double a, double b) {
  return detail::CompareInBands(a, b, detail::kCompareLimits, detail::kCompareTolerances);
}

// At least the tolerance CompareDoubles picks for any value of magnitude up to 2 * size:
// differences beyond it compare by their sign alone.
inline double Beyond(double size) { return size * 8e-14 + 1e-15; }
// CompareDoubles(a, b), as the sign of a - b where the difference is beyond a's tolerance: one
// branch that nearly always goes the same way, and the sign as a value rather than branches on
// the data. A NaN or an infinity takes the full comparison.
inline int CompareBySign(double a, double b) {
  const double d = a - b;
  if (__builtin_expect(std::fabs(d) > Beyond(std::fabs(a)), 1)) return (d > 0) - (d < 0);
  return CompareDoubles(a, b);
}

// The same with the coarser tolerances used to match downloaded prices against stored ones.
int CompareDoublesCoarse(double a, double b);

}  // namespace mv
