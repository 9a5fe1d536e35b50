// The price switches of symbol(), period() and sector(): while the operands inside such a call
// are compiled or recomputed, the context's current prices are another symbol's bars aligned
// with the evaluated symbol, the bars converted to another periodicity, or a sector's index
// series. The reload for a new symbol applies them per formula call in the order symbol,
// period, sector and undoes them in the reverse order, on every path out.
//
// Other symbols' prices and sector series are read once per context into its 50 symbol slots
// and 50 sector slots and kept until the caches are freed; a name that could not be loaded is
// remembered as a failure (slot -1) and not tried again until then.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// What LoadSymbolPrices and LoadSectorSeries return when every slot is taken: the name is
// neither loaded nor remembered.
constexpr int kPriceSlotsFull = -2;

// The slot of the symbol's prices (as written in the formula), loading them when needed: the
// securities table is read under the database lock, the price file with the context's
// periodicity and date list, and the symbol's fundamentals. -1 when the symbol or its prices
// cannot be had, kPriceSlotsFull when a 51st symbol is asked for.
int LoadSymbolPrices(EvalContext* context, const char* symbolText);
// The slot of a sector's (or exchange's) index series, its "$curexchange" and "$cursector"
// resolved for the evaluated symbol first; -1 when it cannot be read, kPriceSlotsFull for a
// 51st sector.
int LoadSectorSeries(EvalContext* context, const char* sectorText);

// Free the prices of other symbols and sectors that the context loaded, and empty their slots.
void FreeSymbolPriceCache(EvalContext* context);
void FreeSectorSeriesCache(EvalContext* context);

// Another series aligned to `bars` (dates ascending in both), barCount records: a bar whose
// date the other series has gets that record; a bar without one gets the record of the nearest
// earlier bar that has one; bars before the first such bar get all-zero records. When the other
// series holds exactly the bars' dates in a row, a pointer into it is returned and nothing is
// copied; otherwise the records are written into `out` (room for barCount) and `out` returned.
// AlignSymbolBars also checks the context's requiredDate: a bar of that date that the other
// series lacks (within its dates) is "Missing prices for symbol %s on date %s.  Current prices
// are required." in errorText with errorFlag set, and null is returned.
Prices* AlignSymbolBars(Prices* bars, int32_t barCount, Prices* other, int32_t otherCount, Prices* out,
                        int32_t* outCount, EvalContext* context, const char* symbolText, char* errorText);
Prices* AlignSectorBars(Prices* bars, int32_t barCount, Prices* other, int32_t otherCount, Prices* out,
                        int32_t* outCount);

// The bars gathered into periods of the keyword's periodicity (into `out`, room for barCount),
// or the bars themselves when the context's prices were read in a periodicity already. A
// period bar has the date of its last bar, the first non-zero open, the highest high, the
// lowest non-zero low, the last close and open interest and the summed volume. Bars dated 0
// (no record aligned to them) belong to no period. An unknown keyword: "Invalid parameter in
// 'period' formula: %s" in errorText with errorFlag set, and null.
Prices* ConvertPeriod(Prices* bars, int32_t barCount, Prices* out, int32_t* outCount, EvalContext* context,
                      const char* periodicityText, char* errorText);

// The check a symbol() call gets in verify mode: "$index1" to "$index3" pass, any other symbol
// must be in the securities table ("Symbol %s was not found in the Symbols Listing.", with the
// Verify Scripts hint off the main window's thread). Verify Scripts (verifyMode) looks each
// found symbol up once and records a missing one (verifyFailureKind 2). 0 when it passes.
[[nodiscard]] int CheckSymbolName(EvalContext* context, std::string_view symbol, std::string& message);

// Whether a symbol or sector exists, as the verify-mode checks ask it: `lookup` answers, except
// that Verify Scripts (verifyMode) answers a name it found before from `verified` and records a
// missing one as the context's verify failure of `failureKind` (1 sector, 2 symbol).
bool FindVerifiedName(EvalContext* context, HashTable<Etype>& verified, int32_t failureKind, const std::string& name,
                      const std::function<bool()>& lookup);

// The hint that ends the not-found messages of symbols and sectors on a thread other than the
// main window's; empty on the main window's thread.
std::string VerifyScriptsHint();

}  // namespace mv
