#include "formula/PriceSwitches.h"

#include <cstring>

#include "core/Fundamentals.h"
#include "core/TrackedAlloc.h"
#include "formula/EvalContext.h"

namespace mv {

// Loading other symbols' prices and sector series, their alignment to the evaluated symbol's
// bars and the period conversion are not built yet: until they are, a switch cannot obtain its
// bars and fails with the text the user sees when the bars are missing.

int ApplySymbolSwitch(EvalContext* context, const char* symbolText, SwitchedPrices& /*saved*/) {
  SetInterpreterErrorF(context, "Unable to obtain prices for symbol %s", symbolText);
  return 1;
}

int ApplyPeriodSwitch(EvalContext* context, const char* periodText, SwitchedPrices& /*saved*/) {
  SetInterpreterErrorF(context, "Invalid parameter in 'period' formula: %s", periodText);
  return 1;
}

int ApplySectorSwitch(EvalContext* context, const char* sectorText, int withMenuHint, SwitchedPrices& /*saved*/) {
  if (withMenuHint) {
    SetInterpreterErrorF(context,
                         "Unable to obtain prices for sector %s. Run \"File->Rebuild Sector Indexes\" menu.",
                         sectorText);
  } else {
    SetInterpreterErrorF(context, "Unable to obtain prices for sector %s", sectorText);
  }
  return 1;
}

void UndoPriceSwitches(EvalContext* context, SwitchedPrices& saved) {
  if (saved.sectorApplied) {
    context->prices = saved.sectorPrices;
    if (context->symbol) context->symbol->barCount = saved.sectorBarCount;
    context->sectorSwitchActive = 0;
    context->sectorSwitchText[0] = 0;
    saved.sectorApplied = 0;
  }
  if (saved.periodApplied) {
    context->prices = context->periodSavedPrices;
    if (context->symbol) context->symbol->barCount = context->periodSavedBarCount;
    context->periodSavedPrices = nullptr;
    context->periodSavedBarCount = 0;
    context->periodSwitchActive = 0;
    context->periodSwitchText[0] = 0;
    saved.periodApplied = 0;
  }
  if (saved.symbolApplied) {
    context->prices = saved.symbolPrices;
    if (context->symbol) {
      context->symbol->barCount = saved.symbolBarCount;
      context->symbol->fundamentals = saved.symbolFundamentals;
    }
    context->symbolSwitchActive = 0;
    context->symbolSwitchText[0] = 0;
    saved.symbolApplied = 0;
  }
}

void FreeSymbolPriceCache(EvalContext* context) {
  for (int i = 0; i < context->symbolSlotsUsed && i < kSymbolSlots; ++i) {
    SymbolSlot& slot = context->symbolSlots[i];
    FreeTracked(__FILE__, __LINE__, slot.prices);
    if (slot.fundamentals) {
      FreeHashTableOfLists(*slot.fundamentals, __FILE__, __LINE__);
      delete slot.fundamentals;
    }
    slot = SymbolSlot{};
  }
  context->symbolSlotsUsed = 0;
  context->symbolSlotIndex.HashTableClear(__FILE__, __LINE__);
}

void FreeSectorSeriesCache(EvalContext* context) {
  for (int i = 0; i < context->sectorSlotsUsed && i < kSectorSlots; ++i) {
    FreeTracked(__FILE__, __LINE__, context->sectorSlots[i].prices);
    context->sectorSlots[i] = SectorSlot{};
  }
  context->sectorSlotsUsed = 0;
  context->sectorSlotIndex.HashTableClear(__FILE__, __LINE__);
}

}  // namespace mv
