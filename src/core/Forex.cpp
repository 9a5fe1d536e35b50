/*
 * Turns a value into the power-of-ten unit it reaches, and cuts base and quote currency codes out
 * of forex symbols, either by fixed positions or by the BBB, QQQ and PPP markers of a layout.
 */
#include "core/Forex.h"

#include "core/CompareDoubles.h"

namespace mv {

double FloorPowerOfTen(double value) {
  static const double kUnits[] = {10000, 1000, 100, 10, 1, 0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001};
  // Tolerant, so that a value a hair under a power of ten (0.1 summed from thirds) counts as it.
  for (double unit : kUnits) {
    // CompareDoubles giving anything but -1 means the value is not below the unit: 350 is below
    // 10000 and 1000, then meets 100, which is returned.
    if (CompareDoubles(value, unit) != -1) return unit;
  }
  return value;
}

int ExtractForexCurrencies(const std::string& symbol, std::string& base, std::string& quote,
                           const std::string& layout, const std::string& defaultQuote) {
  base.clear();
  quote.clear();
  if (layout.empty()) {
    if (symbol.size() != 6 && symbol.size() != 7) return 1;
    base = symbol.substr(0, 3);
    // A 7-character symbol skips its middle character: "EUR/USD" gives base from offset 0 and
    // quote from offset 4.
    quote = symbol.substr(symbol.size() - 3);
    return 0;
  }
  if (symbol.size() != layout.size()) return 1;
  size_t b = layout.find("BBB");
  if (b == std::string::npos) return 1;
  base = symbol.substr(b, 3);
  size_t q = layout.find("QQQ");
  if (q != std::string::npos) {
    quote = symbol.substr(q, 3);
    return 0;
  }
  size_t p = layout.find("PPP");
  // PPP characters that hold a blank fall through to the default quote.
  if (p != std::string::npos && symbol.substr(p, 3).find(' ') == std::string::npos) {
    quote = symbol.substr(p, 3);
    return 0;
  }
  quote = defaultQuote;
  return 0;
}

}  // namespace mv
