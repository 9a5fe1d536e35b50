#include "core/CompareDoubles.h"

#include <cmath>

namespace mv {

int CompareDoublesCoarse(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return 0;
  if (a - b >= 1.0) return 1;
  static const double kLimits[] = {1, 10, 100, 1e3, 1e4, 1e5};
  static const double kTolerances[] = {1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 0.01};
  double e = 0.1;
  for (int i = 0; i < 6; ++i) {
    if (a < kLimits[i]) {
      e = kTolerances[i];
      break;
    }
  }
  return detail::CompareWithTolerance(a, b, e);
}

}  // namespace mv
