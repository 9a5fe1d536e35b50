// Small helpers of the tests of the built-ins that read the price bars: one bar from its prices,
// and the first bar at which a series of cells has a value.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "prices/PriceFile.h"

namespace mv::test {

inline Prices Bar(double open, double high, double low, double close, int32_t volume = 1000) {
  Prices bar{};
  bar.open = open;
  bar.high = high;
  bar.low = low;
  bar.close = close;
  bar.volume = volume;
  return bar;
}

// The first bar with a value (cells as numbers, NaN without a value); -1 for none.
inline int FirstValue(const std::vector<double>& cells) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (!std::isnan(cells[i])) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace mv::test
