// The price switches of symbol(), period() and sector(): while the operands inside such a call
// are compiled or recomputed, the context's current prices are another symbol's bars aligned
// with the evaluated symbol, the bars converted to another periodicity, or a sector's index
// series. The reload for a new symbol applies them per formula call in the order symbol,
// period, sector and undoes them in the reverse order, on every path out.
#pragma once

#include <cstdint>

#include "core/HashTable.h"
#include "prices/PriceFile.h"

namespace mv {

struct EvalContext;

// What a switch replaced, so that it can be put back. One record per formula call; a switch
// that was not applied leaves its part unset.
struct SwitchedPrices {
  int symbolApplied = 0;
  int periodApplied = 0;
  int sectorApplied = 0;
  Prices* symbolPrices = nullptr;
  int32_t symbolBarCount = 0;
  HashTable<Etype>* symbolFundamentals = nullptr;
  Prices* sectorPrices = nullptr;
  int32_t sectorBarCount = 0;
};

// Each returns 0 when the switched bars are current, or 1 with errorFlag and errorText set.
// A failed switch changes nothing. `withMenuHint` chooses the sector failure text that tells
// the user to rebuild the sector indexes.
int ApplySymbolSwitch(EvalContext* context, const char* symbolText, SwitchedPrices& saved);
int ApplyPeriodSwitch(EvalContext* context, const char* periodText, SwitchedPrices& saved);
int ApplySectorSwitch(EvalContext* context, const char* sectorText, int withMenuHint, SwitchedPrices& saved);
// Puts back what the applied switches replaced (sector, period, symbol) and clears their flags
// and texts.
void UndoPriceSwitches(EvalContext* context, SwitchedPrices& saved);

// Free the prices of other symbols and sectors that the context loaded, and empty their slots.
void FreeSymbolPriceCache(EvalContext* context);
void FreeSectorSeriesCache(EvalContext* context);

}  // namespace mv
