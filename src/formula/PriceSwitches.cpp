/*
 * Loads other symbols' prices and sector index series into cache slots kept in the evaluation
 * context. It aligns those series bar by bar with the evaluated symbol's bars and groups bars into
 * longer periods. The symbol(), sector() and period() switches use these to swap the context's
 * prices and bar count, and UndoPriceSwitches later restores them from SwitchedPrices and the
 * context's period fields. Each slot index maps a name to its slot, or to -1 after a failed load,
 * so each name is loaded once until the cache is freed. In verify mode, symbol names that were
 * found are remembered so that later checks skip the database.
 */
#include "formula/PriceSwitches.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/FixedText.h"
#include "core/Fundamentals.h"
#include "core/Keywords.h"
#include "core/Strings.h"
#include "core/TrackedAlloc.h"
#include "db/CacheLoaders.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/TableHandle.h"
#include "formula/BuiltinsConditions.h"
#include "formula/EvalContext.h"
#include "formula/SeriesReaders.h"
#include "prices/BarAggregator.h"
#include "prices/SectorIndexes.h"

namespace mv {

using namespace builtin;

namespace {

// The key number given to cbchain when a security is looked up by its symbol.
constexpr int kSymSymbolTag = 1;  // "key1", UPPER(symbol)

// Only spaces are removed; a text of nothing but spaces gives an empty string.
std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// The slot remembered for a name: true and the slot (-1 for a failed load) when there is one.
bool FindSlot(HashTable<Etype>& index, const char* key, int32_t& slot) {
  HashCell<Etype>* cell = index.HashTableFind(key);
  if (!index.HashTableWasFound() || !cell || !cell->payload) return false;
  std::memcpy(&slot, cell->payload, sizeof slot);
  return true;
}

void RememberSlot(HashTable<Etype>& index, const char* key, int32_t slot) {
  Etype entry;
  EtypeSetKey(entry, key);
  EtypeSetPayload(entry, &slot, sizeof slot);
  // When the insertion fails, the key and payload are freed and nothing is remembered, so the name
  // is looked up again on its next use.
  if (!entry.key || !entry.payload || !index.HashTableInsert(entry)) {
    EtypeFreeKey(entry);
    EtypeFreePayload(entry);
  }
}

// The ident of the security with that symbol (letter case ignored), read under the database
// lock. False when there is none.
bool FindSecurity(const std::string& symbol, int32_t& ident) {
  SecurityRecord security{};
  // The symbol must fit in the record's field with room for its terminator; anything longer is
  // treated as unknown.
  if (symbol.empty() || symbol.size() >= sizeof security.symbol) return false;
  CopyFixedText(security.symbol, symbol);
  LockedLocalHandle local(&SecuritiesDb);
  if (!local.Has(TABLE_SYM)) return false;
  std::string error;
  // The lookup fills `security` from the record found, so its ident can be read back.
  if (cbchain(nullptr, local.get(), &security, nullptr, kSymSymbolTag, &error) != 0) return false;
  ident = security.ident;
  return true;
}

// Zeroed room for n bars and one spare, or null.
Prices* AllocBars(int32_t n) {
  // A negative count is treated as 0. The spare bar matches the capacity n + 1 that the loaders
  // pass to the readers.
  const size_t count = static_cast<size_t>(std::max(n, 0)) + 1;
  auto* bars = static_cast<Prices*>(AllocTracked(sizeof(Prices) * count));
  if (bars) std::uninitialized_fill_n(bars, count, Prices{});
  return bars;
}

// "$curexchange" and "$cursector" resolved for the evaluated symbol, blanks at the ends removed.
std::string ResolvedSectorName(const EvalContext* c, const char* sectorText) {
  std::string name = sectorText ? sectorText : "";
  // Without an evaluated symbol the exchange passed is 0.
  ResolveSectorPlaceholders(c->symbol ? c->symbol->exchange : 0, name, nullptr, c->currentSector, nullptr);
  return Trimmed(name);
}

int LoadSectorSeriesNamed(EvalContext* c, const std::string& name) {
  int32_t slot = -1;
  // A remembered slot, including -1, is returned without reading anything.
  if (FindSlot(c->sectorSlotIndex, name.c_str(), slot)) return slot;
  // A full cache is reported without remembering the name, so each later use reports it again.
  if (c->sectorSlotsUsed >= kSectorSlots) return kPriceSlotsFull;
  slot = -1;
  // An empty name is remembered as -1 and never read.
  if (!name.empty()) {
    SectorSlot& s = c->sectorSlots[c->sectorSlotsUsed];
    std::snprintf(s.sectorName, sizeof s.sectorName, "%s", name.c_str());
    const int32_t n = CountSectorIndexRecords(name);
    s.prices = AllocBars(n);
    const int count = s.prices ? ReadSectorIndexBars(name, s.prices, n + 1, c->periodicity, c->dateList) : -1;
    // A failed read frees the bars and resets the slot. The slot is not counted, so the next name
    // can reuse it.
    if (count < 0) {
      FreeTracked(s.prices);
      s = SectorSlot{};
    } else {
      s.barCount = count;
      slot = c->sectorSlotsUsed++;
    }
  }
  RememberSlot(c->sectorSlotIndex, name.c_str(), slot);
  return slot;
}

// The alignment of AlignSymbolBars and AlignSectorBars. `requiredDate` 0 checks nothing; else
// *missing tells whether a bar of that date found no record of its own within the other series.
Prices* AlignBars(Prices* bars, int32_t n, Prices* other, int32_t m, Prices* out, int32_t* outCount,
                  int32_t requiredDate, bool* missing) {
  *outCount = std::max(n, 0);
  if (missing) *missing = false;
  if (n <= 0) return out;

  // The same calendar: the other series' own records, from the one dated on the first bar.
  if (m >= n) {
    const int32_t lastDate = bars[n - 1].date;
    Prices* end = other + m;
    Prices* at = std::lower_bound(other, end, lastDate, [](const Prices& p, int32_t d) { return p.date < d; });
    // The record found must have at least n - 1 records before it, so that `start` stays inside
    // `other`.
    if (at != end && at->date == lastDate && at - other >= n - 1) {
      Prices* start = at - (n - 1);
      int32_t i = 0;
      while (i < n && start[i].date == bars[i].date) ++i;
      if (i == n) return start;
    }
  }

  // From the last bar down. The bars waiting for a record (dated later than the other record
  // at hand) always run from the bar above the current one up to `waitTop`.
  int32_t k = m - 1;
  int32_t waitTop = -1;
  for (int32_t i = n - 1; i >= 0;) {
    // Bars older than the other series' first record get empty prices.
    if (k < 0) {
      out[i--] = Prices{};
      continue;
    }
    const int32_t date = bars[i].date;
    if (date == other[k].date) {
      for (int32_t j = i; j <= std::max(i, waitTop); ++j) out[j] = other[k];
      waitTop = -1;
      --i;
      --k;
    } else if (date < other[k].date) {
      // The other record is later than the bar, so it is skipped.
      --k;
    } else if (k + 1 < m && date == other[k + 1].date) {
      // A second bar of the date just matched (bars aligned before carry the dates of their
      // records, so a date can repeat): it takes that date's record too, not an earlier one.
      out[i--] = other[k + 1];
    } else {
      // Only a bar dated on the required date reports that it is missing; any other bar without
      // its own record just waits.
      if (requiredDate != 0 && date == requiredDate && missing) *missing = true;
      out[i] = Prices{};
      if (waitTop < 0) waitTop = i;
      --i;
    }
  }
  return out;
}

// The first parameter names what the call switched to; the routine copies its second.
// First bar with a value: wherever dValue has one.
int CopySecondParameter(FormulaCall& call, int32_t firstType, const char* firstName) {
  // Begin's result tells whether to compute; in describe mode the routine returns after describing
  // its parameters.
  const bool compute = Begin(call, 2, kTypeNumber);
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, 0, firstType, firstName, kNoBound, kNoBound, false);
  DescribeValue(call, 1, "dValue");
  if (!compute) return 0;
  Values* out = OutputSeries(call);
  // The switch to the other symbol or sector is made before this routine runs, so copying the
  // second parameter bar by bar gives its values over the switched prices.
  SeriesParam(call, 1).Visit([&](const auto& source) {
    const auto x = source;
    for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
      double v;
      const bool has = x.At(j, v);
      Put(out[j], has, v);
    }
  });
  return 0;
}

}  // namespace

// ---- Loading ----

int LoadSymbolPrices(EvalContext* c, const char* symbolText) {
  int32_t slot = -1;
  // The cache is keyed by the symbol text as written, while the security is looked up with spaces
  // trimmed; " ABC" and "ABC" therefore take separate slots.
  if (FindSlot(c->symbolSlotIndex, symbolText, slot)) return slot;
  if (c->symbolSlotsUsed >= kSymbolSlots) return kPriceSlotsFull;
  slot = -1;
  int32_t ident = 0;
  if (FindSecurity(Trimmed(symbolText), ident)) {
    SymbolSlot& s = c->symbolSlots[c->symbolSlotsUsed];
    s.ident = ident;
    std::snprintf(s.symbolText, sizeof s.symbolText, "%s", symbolText);
    const int32_t n = CountPriceBars(ident);
    s.prices = AllocBars(n);
    const int count =
        s.prices ? ReadPriceFile(nullptr, ident, nullptr, s.prices, n + 1, c->periodicity, c->dateList) : -1;
    if (count < 0) {
      FreeTracked(s.prices);
      s = SymbolSlot{};
    } else {
      s.barCount = count;
      // Fundamentals are loaded only when their allocation succeeds; without them the slot is
      // still used for its prices.
      if (!s.fundamentals) {
        s.fundamentals = new (std::nothrow) FundamentalSeries();
        CheckNewTracked(s.fundamentals);
      }
      if (s.fundamentals) LoadFundamentalFile(*s.fundamentals, ident);
      slot = c->symbolSlotsUsed++;
    }
  }
  RememberSlot(c->symbolSlotIndex, symbolText, slot);
  return slot;
}

int LoadSectorSeries(EvalContext* c, const char* sectorText) {
  return LoadSectorSeriesNamed(c, ResolvedSectorName(c, sectorText));
}

void FreeSymbolPriceCache(EvalContext* context) {
  // The count is also bounded by kSymbolSlots, so an out-of-range count cannot run past the array.
  for (int i = 0; i < context->symbolSlotsUsed && i < kSymbolSlots; ++i) {
    SymbolSlot& slot = context->symbolSlots[i];
    FreeTracked(slot.prices);
    if (slot.fundamentals) {
      FreeHashTableOfLists(*slot.fundamentals);
      delete slot.fundamentals;
    }
    slot = SymbolSlot{};
  }
  context->symbolSlotsUsed = 0;
  // Clearing the index forgets remembered failures too, so after a free every name is loaded
  // afresh.
  context->symbolSlotIndex.HashTableClear();
}

void FreeSectorSeriesCache(EvalContext* context) {
  for (int i = 0; i < context->sectorSlotsUsed && i < kSectorSlots; ++i) {
    FreeTracked(context->sectorSlots[i].prices);
    context->sectorSlots[i] = SectorSlot{};
  }
  context->sectorSlotsUsed = 0;
  context->sectorSlotIndex.HashTableClear();
  // The sector indexes are cleared as well as the cached series.
  if (context->sectorIndexes) context->sectorIndexes->ClearSectorIndexes();
}

// ---- Alignment and periods ----

Prices* AlignSymbolBars(Prices* bars, int32_t barCount, Prices* other, int32_t otherCount, Prices* out,
                        int32_t* outCount, EvalContext* context, const char* symbolText, char* errorText) {
  bool missing = false;
  Prices* aligned = AlignBars(bars, barCount, other, otherCount, out, outCount, context->requiredDate, &missing);
  // A missing record is only possible when the context has a required date.
  if (!missing) return aligned;
  SetInterpreterErrorF(context, "Missing prices for symbol %s on date %s.  Current prices are required.", symbolText,
                       FormatDateInt(DayFirstDates.load(), context->requiredDate).c_str());
  // The message is copied only into a buffer other than the context's own.
  if (errorText && errorText != context->errorText) std::snprintf(errorText, kErrorTextSize, "%s", context->errorText);
  return nullptr;
}

Prices* AlignSectorBars(Prices* bars, int32_t barCount, Prices* other, int32_t otherCount, Prices* out,
                        int32_t* outCount) {
  return AlignBars(bars, barCount, other, otherCount, out, outCount, 0, nullptr);
}

Prices* ConvertPeriod(Prices* bars, int32_t barCount, Prices* out, int32_t* outCount, EvalContext* context,
                      const char* periodicityText, char* errorText) {
  *outCount = std::max(barCount, 0);
  // When the context's periodicity is not 0, the bars are returned as they are.
  if (context->periodicity != 0) return bars;
  const int periodicity = ParsePeriodicity(periodicityText ? periodicityText : "");
  if (periodicity < 0) {
    SetInterpreterErrorF(context, "Invalid parameter in 'period' formula: %s", periodicityText ? periodicityText : "");
    if (errorText && errorText != context->errorText) {
      std::snprintf(errorText, kErrorTextSize, "%s", context->errorText);
    }
    *outCount = 0;
    return nullptr;
  }
  // The daily case returns the input bars; `out` is not written.
  if (periodicity == PERIOD_DAILY) return bars;  // every bar is a period of its own
  // The price files cut their bars by the same rules; here a low of 0 is no low, and N-day
  // bars start their own count (the first ends on a day number divisible by N) rather than
  // follow the date list.
  LinkList cuts;
  BarAggregator periods(periodicity, out, *outCount, &cuts, true);
  for (int32_t i = 0; i < barCount; ++i) {
    // Bars dated 0, such as empty bars from alignment, are skipped. The first bar that Add refuses
    // ends the grouping.
    if (bars[i].date != 0 && !periods.Add(bars[i])) break;
  }
  *outCount = periods.Finish();
  return out;
}

// ---- The switches ----

int ApplySymbolSwitch(EvalContext* context, const char* symbolText, SwitchedPrices& saved) {
  RunSymbol* symbol = context->symbol;
  // Without an evaluated symbol or prices the slot is -1, which gives the general error message.
  const int slot = symbol && context->prices ? LoadSymbolPrices(context, symbolText) : -1;
  if (slot == kPriceSlotsFull) {
    SetInterpreterErrorF(context, "Unable to obtain prices for symbol %s: formulas may use at most %d other symbols.",
                         symbolText, kSymbolSlots);
    return 1;
  }
  // A nonzero result from EnsurePriceBuffer means failure. The buffer gets room for at least one
  // bar, even when the symbol has none.
  if (slot < 0 || EnsurePriceBuffer(context, std::max(symbol->barCount, 1))) {
    SetInterpreterErrorF(context, "Unable to obtain prices for symbol %s", symbolText);
    return 1;
  }
  SymbolSlot& other = context->symbolSlots[slot];
  int32_t count = 0;
  Prices* aligned = AlignSymbolBars(context->prices, symbol->barCount, other.prices, other.barCount,
                                    context->priceBuffer, &count, context, symbolText, context->errorText);
  // On any failure nothing has been saved or switched, so the context keeps its own prices.
  if (!aligned) return 1;
  saved.symbolApplied = 1;
  saved.symbolPrices = context->prices;
  saved.symbolBarCount = symbol->barCount;
  // The fundamentals are switched with the prices and are restored by UndoPriceSwitches.
  saved.symbolFundamentals = symbol->fundamentals;
  context->prices = aligned;
  symbol->barCount = count;
  symbol->fundamentals = other.fundamentals;
  context->symbolSwitchActive = 1;
  std::snprintf(context->symbolSwitchText, sizeof context->symbolSwitchText, "%s", symbolText);
  return 0;
}

int ApplyPeriodSwitch(EvalContext* context, const char* periodText, SwitchedPrices& saved) {
  RunSymbol* symbol = context->symbol;
  const int32_t barCount = symbol && context->prices ? symbol->barCount : 0;
  // A buffer failure is reported with the same message as an invalid period text.
  if (EnsurePeriodBuffer(context, std::max(barCount, 1))) {
    SetInterpreterErrorF(context, "Invalid parameter in 'period' formula: %s", periodText);
    return 1;
  }
  int32_t count = 0;
  Prices* converted =
      ConvertPeriod(context->prices, barCount, context->periodBuffer, &count, context, periodText, context->errorText);
  if (!converted) return 1;
  saved.periodApplied = 1;
  // The daily bars are kept in the context rather than in `saved`, because FormulaPeriod reads
  // them from there to index its output.
  context->periodSavedPrices = context->prices;
  context->periodSavedBarCount = barCount;
  context->prices = converted;
  if (symbol) symbol->barCount = count;
  context->periodSwitchActive = 1;
  std::snprintf(context->periodSwitchText, sizeof context->periodSwitchText, "%s", periodText);
  return 0;
}

int ApplySectorSwitch(EvalContext* context, const char* sectorText, int withMenuHint, SwitchedPrices& saved) {
  RunSymbol* symbol = context->symbol;
  const std::string name = ResolvedSectorName(context, sectorText);
  // The resolved name finds the slot, while sectorSwitchText keeps the text as written.
  const int slot = symbol && context->prices ? LoadSectorSeriesNamed(context, name) : -1;
  if (slot == kPriceSlotsFull) {
    SetInterpreterErrorF(context, "Unable to obtain prices for sector %s: formulas may use at most %d sectors.",
                         name.c_str(), kSectorSlots);
    return 1;
  }
  // The load is only attempted with a symbol and prices, so when `symbol` is null the slot is -1
  // and the test stops before the null pointer is read.
  if (slot < 0 || EnsureSectorBuffer(context, std::max(symbol->barCount, 1))) {
    if (withMenuHint) {
      SetInterpreterErrorF(context,
                           "Unable to obtain prices for sector %s. Run \"File->Rebuild Sector Indexes\" menu.",
                           name.c_str());
    } else {
      SetInterpreterErrorF(context, "Unable to obtain prices for sector %s", name.c_str());
    }
    return 1;
  }
  SectorSlot& series = context->sectorSlots[slot];
  int32_t count = 0;
  Prices* aligned = AlignSectorBars(context->prices, symbol->barCount, series.prices, series.barCount,
                                    context->sectorBuffer, &count);
  saved.sectorApplied = 1;
  saved.sectorPrices = context->prices;
  saved.sectorBarCount = symbol->barCount;
  context->prices = aligned;
  symbol->barCount = count;
  context->sectorSwitchActive = 1;
  std::snprintf(context->sectorSwitchText, sizeof context->sectorSwitchText, "%s", sectorText);
  return 0;
}

// The restores run sector, period, then symbol. Each runs only when its flag is set, and clearing
// the flags makes a second call do nothing.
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

// ---- Verify mode ----

std::string VerifyScriptsHint() {
  // The hint is added only when the code runs off the main window thread.
  return OffMainWindowThread() ? "  Please use the File > Verify Scripts menu to correct this error." : "";
}

bool FindVerifiedName(EvalContext* context, HashTable<Etype>& verified, int32_t failureKind, const std::string& name,
                      const std::function<bool()>& lookup) {
  // In verify mode a name found before answers at once, without regard to case.
  if (context->verifyMode) {
    verified.HashTableFindNoCase(name.c_str());
    if (verified.HashTableWasFound()) return true;
  }
  const bool found = lookup();
  if (context->verifyMode) {
    if (found) {
      Etype entry;
      EtypeSetKeyLower(entry, name.c_str());
      // Found names are stored in lower case. A name that is not found is not stored, so it is
      // looked up again each time and its kind and name overwrite the last failure.
      if (!entry.key || !verified.HashTableInsert(entry)) EtypeFreeKey(entry);
    } else {
      context->verifyFailureKind = failureKind;
      std::snprintf(context->verifyFailureName, sizeof context->verifyFailureName, "%s", name.c_str());
    }
  }
  return found;
}

int CheckSymbolName(EvalContext* context, std::string_view written, std::string& message) {
  const std::string symbol = Trimmed(written);
  // "$index1" to "$index3" are accepted without a lookup.
  for (const char* index : {"$index1", "$index2", "$index3"}) {
    if (EqualsNoCase(symbol, index)) return 0;
  }
  int32_t ident = 0;
  // Kind 2 marks a symbol that was not found.
  if (FindVerifiedName(context, context->verifiedSymbols, 2, symbol, [&] { return FindSecurity(symbol, ident); })) {
    return 0;
  }
  message = "Symbol " + symbol + " was not found in the Symbols Listing." + VerifyScriptsHint();
  return 1;
}

// ---- The routines of symbol(), sector() and period() ----

int FormulaSymbol(FormulaCall& call) { return CopySecondParameter(call, kTypeSymbol, "sSymbol"); }

int FormulaSector(FormulaCall& call) { return CopySecondParameter(call, kTypeSector, "qsSector"); }

// The call runs over the period bars (the daily bars kept in periodSavedPrices); its output is
// indexed by the daily bars: each shows the value of the latest period bar dated on or before it.
// First bar with a value: the first daily bar dated on or after the first period bar.
int FormulaPeriod(FormulaCall& call) {
  const bool compute = Begin(call, 2, kTypeNumber);
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, 0, kTypeInteger, "sPeriod", kNoBound, kNoBound, false);
  DescribeValue(call, 1, "dValue");
  if (!compute) return 0;
  EvalContext* c = call.context;
  // Without an active period switch, the days are the same bars as the periods, so each bar shows
  // its own value.
  const bool switched = c->periodSwitchActive && c->periodSavedPrices;
  const Prices* periods = call.prices;
  const int32_t periodCount = call.barCount;
  const Prices* days = switched ? c->periodSavedPrices : call.prices;
  const int32_t dayCount = switched ? c->periodSavedBarCount : call.barCount;
  Values* out = OutputSeries(call);
  if (periodCount <= 0 || !periods) {
    // No period bars: no day has a value (the series may hold the last symbol's cells).
    for (int32_t i = 0; i < dayCount; ++i) SetNoValue(out[i]);
    return 0;
  }
  SeriesParam(call, 1).Visit([&](const auto& source) {
    const auto x = source;
    int32_t j = -1;
    double value = 0;
    bool has = false;
    // For example, with period bars dated 5 and 12 and days dated 3, 5, 8, 12 and 13: day 3 has no
    // value, days 5 and 8 show period 0, and days 12 and 13 show period 1.
    for (int32_t i = 0; i < dayCount; ++i) {
      const int32_t date = days[i].date;
      if (date < periods[0].date) {
        SetNoValue(out[i]);
        continue;
      }
      int32_t next = j < 0 ? 0 : j;
      while (next + 1 < periodCount && periods[next + 1].date <= date) ++next;
      // The parameter is read again only when the day moves into a new period bar.
      if (next != j) {
        j = next;
        has = x.At(j, value);
      }
      Put(out[i], has, value);
    }
  });
  return 0;
}

}  // namespace mv
