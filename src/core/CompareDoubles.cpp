/*
 * The tolerance is 1e-7 below 1 and grows tenfold per band, up to the default 0.1 from 1e5 on.
 */
#include "core/CompareDoubles.h"

namespace mv {

int CompareDoublesCoarse(double a, double b) {
  static const double kLimits[] = {1, 10, 100, 1e3, 1e4, 1e5};
  static const double kTolerances[] = {1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 0.01};
  return detail::CompareInBands(a, b, kLimits, kTolerances);
}

}  // namespace mv
