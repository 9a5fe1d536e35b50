// The record of the run engine that formula evaluation reads: the symbol being evaluated. The
// run engine (or any caller that evaluates, such as the NumSymbols worker) owns and fills it; an
// evaluation context only points to it. It lives here because the formula code sits below the
// run engine. The Trade Settings block that evaluation also reads is in
// formula/TradeSettingsBlock.h.
#pragma once

#include <cstdint>

#include "core/HashTable.h"
#include "prices/PriceFile.h"

namespace mv {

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
  uint8_t securityKind = 0;  // SECURITY_KIND_* (formula/TradeSettingsBlock.h)
  double pointValue = 0;
  double margin = 0;  // for forex: the forex margin setting
  double minTick = 0;
  double lotSize = 0;
};

}  // namespace mv
