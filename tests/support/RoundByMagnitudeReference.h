// The rounding rule of daily prices written out plainly, with the floor call and a true
// division: the reference that the program's fast forms must match bit for bit.
#pragma once

#include <cmath>

namespace mv::test {

inline double RoundByMagnitudeByDivision(float price) {
  double x = price;
  double scale;
  if (x < 10) scale = 1e6;
  else if (x < 100) scale = 1e5;
  else if (x < 1000) scale = 1e4;
  else if (x < 10000) scale = 1e3;
  else if (x < 100000) scale = 1e2;
  else return x;
  double scaled = x * scale;
  if (!std::isfinite(scaled)) return x;
  return std::floor(scaled + 0.5) / scale;
}

}  // namespace mv::test
