// The records of the run engine that formula evaluation reads: the symbol being evaluated and
// the stop-related fields of the Trade Settings. The run engine (or any caller that evaluates,
// such as the NumSymbols worker) owns and fills them; an evaluation context only points to
// them. They live here because the formula code sits below the run engine.
#pragma once

#include <cstdint>

#include "core/HashTable.h"
#include "prices/PriceFile.h"

namespace mv {

// Security kinds as the trade arithmetic sees them.
constexpr uint8_t kSecurityKindFuture = 2;
constexpr uint8_t kSecurityKindForex = 3;

struct RunSymbol {
  int32_t ident = 0;
  char symbolText[60] = {};
  int32_t exchange = 0;  // exchange ident: "$curexchange" and exchid
  Prices* prices = nullptr;
  // Bars in `prices`. The formula code replaces it while a symbol(), sector() or period()
  // switch is active and puts it back afterwards.
  int32_t barCount = 0;
  // The symbol's fundamentals (null when none are loaded); replaced during a symbol() switch.
  HashTable<Etype>* fundamentals = nullptr;
  uint8_t securityKind = 0;  // 2 future, 3 forex, anything else stock-like
  double pointValue = 0;
  double margin = 0;  // for forex: the forex margin setting
  double minTick = 0;
  double lotSize = 0;
};

// The Trade Settings fields that the stop and GTC formulas read, per security kind 0 to 3.
struct TradeSettings {
  int32_t longUnleveraged[4] = {};  // non-zero: long positions of the kind are not leveraged
  int32_t shortLeveraged[4] = {};   // non-zero: short positions of the kind use the short margin
  double longMarginPercent = 0;
  double shortMarginPercent = 0;
};

}  // namespace mv
