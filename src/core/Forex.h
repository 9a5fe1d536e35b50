// Value units and forex symbol decoding shared by the run engine, the parameter shifts and
// the symbol dialogs.
#pragma once

#include <string>

namespace mv {

// The largest of 10,000, 1,000, ... 0.000001 that the value is not below (by CompareDoubles, so
// a value a hair under a power of ten counts as that power); the value itself when it is below
// 0.000001.
double FloorPowerOfTen(double value);

// Cuts the base and quote currency codes out of a forex symbol. Without a layout the symbol
// must have 6 characters ("EURUSD") or 7 with a separator ("EUR/USD"). With a layout (such
// as "BBB.QQQ") the symbol must be as long as the layout and the layout must hold "BBB"; the
// quote comes from "QQQ", else from "PPP" when those symbol characters hold no blank, else it
// is the default quote (the account currency). Returns 0, or 1 with both texts empty.
[[nodiscard]] int ExtractForexCurrencies(const std::string& symbol, std::string& base, std::string& quote,
                                         const std::string& layout, const std::string& defaultQuote);

}  // namespace mv
