/*
 * Builds the list of securities a run evaluates from the securities database. LoadRunSymbols takes
 * one of two paths: every sym row in ident order, minus the index category, excluded securities
 * and securities on excluded exchanges; or one sector's grs member texts, split into idents and
 * checked against an exclusion set kept in the shared SymbolLoadState. Both paths thin the
 * candidates through TakeBySampling, whose counter lives in that state, so sampling carries on
 * from one sector's call to the next. Both paths fill each entry from its sym row through
 * CompleteEntry. A stop request ends either path early, and the entries taken so far stay.
 */
#include "run/RunSymbols.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/EventSink.h"
#include "core/JobControl.h"
#include "core/Keywords.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/SecuritiesRecords.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "run/TradeSettings.h"

namespace mv {
namespace {

constexpr int kKindFuture = 2;
constexpr int kKindForex = 3;
constexpr int kCategoryIndex = 2;

void ReportLoading(int32_t number) {
  char text[48];
  std::snprintf(text, sizeof text, kLoadingSymbolsText, number);
  ReportProcessorProgress(PROGRESS_STATUS_LINE, text, 0);
}

// Every sym row, in the order of the tag "key" (ident).
std::vector<SecurityRecord> ReadSecurities() {
  std::vector<SecurityRecord> rows;
  {
    // The lock covers only the table walk; the sort runs after the guard is gone.
    DatabaseLockGuard lock(__FILE__, __LINE__);
    SecurityRecord record{};
    ForEachTableRow(&SecuritiesDb, TABLE_SYM, &record, [&] {
      rows.push_back(record);
      return true;
    });
  }
  // Stable, so rows with equal idents keep their table order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const SecurityRecord& a, const SecurityRecord& b) { return a.ident < b.ident; });
  return rows;
}

std::unordered_set<int32_t> ReadExcludedExchanges() {
  std::unordered_set<int32_t> excluded;
  DatabaseLockGuard lock(__FILE__, __LINE__);
  ExchangeRecord record{};
  ForEachTableRow(&SecuritiesDb, TABLE_EXC, &record, [&] {
    // Only an exclude text of exactly "Y" excludes the exchange.
    if (std::string_view(record.exclude) == "Y") excluded.insert(record.ident);
    return true;
  });
  return excluded;
}

// The member texts of a sector's grs rows, in the order of their block numbers.
std::vector<std::string> ReadSectorMembers(int32_t sectorIdent) {
  std::vector<std::pair<int32_t, std::string>> blocks;
  {
    DatabaseLockGuard lock(__FILE__, __LINE__);
    auto block = std::make_unique<SectorMemberBlock>();
    // Zeroed first, then the sector's ident is set before the walk reads into the block.
    std::memset(block.get(), 0, sizeof *block);
    block->ident = sectorIdent;
    const int where[] = {0, -1};
    ForEachTableRow(&SecuritiesDb, TABLE_GRS, block.get(), [&] {
      blocks.emplace_back(block->ident_seq, block->sym_idents);
      return true;
    }, nullptr, where);
  }
  std::stable_sort(blocks.begin(), blocks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> texts;
  for (auto& b : blocks) texts.push_back(std::move(b.second));
  return texts;
}

// Fills the entry from its sym row. False (with the error event) for a future whose product is
// not defined: such a security is left out of the run.
bool CompleteEntry(SymbolWork& entry, const SecurityRecord& record) {
  std::snprintf(entry.Symbol, sizeof entry.Symbol, "%s", record.symbol);
  entry.ExchangeIdent = record.exchange;
  int kind = SecurityKindOfCategory(record.category);
  entry.SecurityKind = static_cast<int8_t>(kind);
  // A kind outside 0..kSecurityKinds-1 gets a spread of 0 instead of indexing past SpreadSize.
  entry.Spread = kind >= 0 && kind < kSecurityKinds ? RunTradeSettings.SpreadSize[kind] : 0;
  if (kind == kKindFuture) {
    FuturesProduct product{};
    // Any nonzero lookup result counts as an undefined product.
    if (LookupFuturesProduct(entry.ExchangeIdent, entry.Symbol, product) != 0) {
      char text[160];
      std::snprintf(text, sizeof text, kUndefinedFuturesText, entry.Symbol);
      LogEvent(EVENT_ERROR, text);
      return false;
    }
    entry.PointValue = product.pointval;
    entry.Margin = product.margin;
    entry.MinTick = product.mintick;
    entry.LotSize = product.lotsize;
  } else if (kind == kKindForex) {
    entry.LotSize = RunTradeSettings.ForexLotSize;
    entry.Margin = RunTradeSettings.ForexLeverage;
    CachedForexPair pair{};
    // MinTick always takes the pair's pip; leverage, spread and carry replace the settings' values
    // only when nonzero.
    LookupForexPair(entry.Symbol, pair);
    entry.MinTick = pair.pip;
    if (pair.leverage != 0) entry.Margin = pair.leverage;
    if (pair.spread != 0) entry.Spread = pair.spread;
    if (pair.ctc != 0) entry.CarryValue = pair.ctc;
  }
  return true;
}

void LoadAllSecurities(std::vector<SymbolWork>& symbols, int32_t utilization, SymbolLoadState& state) {
  std::unordered_set<int32_t> excludedExchanges = ReadExcludedExchanges();
  int32_t counted = 0;
  for (const SecurityRecord& record : ReadSecurities()) {
    if (JobStopRequested.load()) return;
    if (record.category == kCategoryIndex || std::string_view(record.exclude) == "Y" ||
        excludedExchanges.count(record.exchange))
      continue;
    // Numbers every eligible security, taken or not, so progress counts candidates rather than
    // entries.
    ReportLoading(++counted);
    // Sampling comes after the eligibility checks, so the counter advances only on eligible rows.
    if (!TakeBySampling(utilization, state.SampleCounter)) continue;
    SymbolWork entry;
    entry.SymbolIdent = record.ident;
    if (CompleteEntry(entry, record)) symbols.push_back(entry);
  }
}

void LoadSector(std::vector<SymbolWork>& symbols, int32_t sectorIdent, int32_t utilization,
                std::unordered_set<int32_t>* included, SymbolLoadState& state) {
  std::vector<SecurityRecord> securities = ReadSecurities();
  // The exclusion set is built once per shared state; later sector calls reuse it.
  if (!state.ExcludedLoaded) {
    for (const SecurityRecord& record : securities)
      if (std::string_view(record.exclude) == "Y") state.ExcludedIdents.insert(record.ident);
    state.ExcludedLoaded = 1;
  }
  for (const std::string& text : ReadSectorMembers(sectorIdent)) {
    size_t at = 0;
    // After the last part, `at` becomes size + 1 to end the loop. For "12,,34" the parts are "12",
    // "" (skipped) and "34"; a trailing comma yields one more empty part.
    while (at <= text.size()) {
      size_t comma = text.find(',', at);
      std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      at = comma == std::string::npos ? text.size() + 1 : comma + 1;
      if (part.empty()) continue;
      if (JobStopRequested.load()) return;
      // A part that is not a number parses as ident 0.
      int32_t ident = static_cast<int32_t>(std::strtol(part.c_str(), nullptr, 10));
      if (state.ExcludedIdents.count(ident)) continue;
      // A duplicate ident is dropped before sampling, so it does not advance the counter.
      if (included && !included->insert(ident).second) continue;
      if (!TakeBySampling(utilization, state.SampleCounter)) continue;
      SymbolWork entry;
      entry.SymbolIdent = ident;
      symbols.push_back(entry);
    }
  }

  // Complete every entry still without a symbol text; an undefined future leaves the list and
  // the later entries move down, keeping their own data.
  std::unordered_map<int32_t, const SecurityRecord*> byIdent;
  // The pointers refer into `securities`, which lives until this function returns.
  for (const SecurityRecord& record : securities) byIdent.emplace(record.ident, &record);
  int32_t number = 0;
  for (size_t i = 0; i < symbols.size();) {
    SymbolWork& entry = symbols[i];
    // Entries that already have a symbol text are skipped; each call of this function completes
    // the entries it can.
    if (entry.Symbol[0] != '\0') {
      ++i;
      continue;
    }
    if (JobStopRequested.load()) return;
    ReportLoading(++number);
    auto found = byIdent.find(entry.SymbolIdent);
    // An ident with no sym row stays in the list without a symbol text, and later calls report it
    // again.
    if (found == byIdent.end()) {
      ++i;
      continue;
    }
    if (CompleteEntry(entry, *found->second)) {
      ++i;
    } else {
      // `i` stays put because the next entry moves into this position.
      symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

}  // namespace

// A cyclic pattern. At 50 the function takes counter 0 of 0..1. At 25 it takes 0 of 0..3. At 75 it
// takes 0, 1 and 2 and skips 3: take, take, take, skip. At 100 and at any other value the counter
// is left unchanged.
bool TakeBySampling(int32_t utilization, int32_t& counter) {
  switch (utilization) {
    case 100:
      return true;
    case 50: {
      bool take = counter == 0;
      counter = (counter + 1) % 2;
      return take;
    }
    case 25: {
      bool take = counter == 0;
      counter = (counter + 1) % 4;
      return take;
    }
    case 75: {
      bool take = counter <= 2;
      counter = (counter + 1) % 4;
      return take;
    }
    default:
      return false;
  }
}

int LoadRunSymbols(std::vector<SymbolWork>& symbols, int32_t sectorIdent, int32_t utilization,
                   std::unordered_set<int32_t>* included, SymbolLoadState* state) {
  // Without a caller's state, sampling and exclusions start fresh and are dropped after the call.
  SymbolLoadState local;
  SymbolLoadState& s = state ? *state : local;
  if (sectorIdent < 0) {
    LoadAllSecurities(symbols, utilization, s);
  } else {
    LoadSector(symbols, sectorIdent, utilization, included, s);
  }
  // The count covers the whole list, including entries appended by earlier calls.
  s.Count = static_cast<int32_t>(symbols.size());
  return 0;
}

}  // namespace mv
