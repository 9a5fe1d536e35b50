// Tolerant comparison of prices and results. The tolerance grows with the magnitude of the
// first value only, so the comparison is deliberately asymmetric.
#pragma once

namespace mv {

// 1 when a is above b, -1 when below, 0 when equal within the tolerance chosen by a
// (or when either is not a number).
int CompareDoubles(double a, double b);
// The same with the coarser tolerances used to match downloaded prices against stored ones.
int CompareDoublesCoarse(double a, double b);

}  // namespace mv
