/*
 * Fills the table-backed lookup caches and answers lookups from them. Most loaders copy rows out
 * through ReadRows while a DatabaseLockGuard scope is open. They end that scope, then hand the
 * copies to SwapIn, which clears and refills the cache under one CacheHold. Lookups take only the
 * cache's hold, through CacheHold or CacheFindCopy. Two hooks, the formula parameter lister and
 * the forex close reader, live in function-local statics: the setters swap them, and each loader
 * copies one once per run. RegisterCacheLoaders wires every loader into its cache and installs the
 * exchange-name, custom-column and fundamental-name callbacks.
 */
#include "db/CacheLoaders.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/Files.h"
#include "core/Fundamentals.h"
#include "core/HelpTopic.h"
#include "core/InstalledFunction.h"
#include "core/Keywords.h"
#include "core/Numbers.h"
#include "core/LookupCache.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/RecordHelpers.h"
#include "db/ResultsRecords.h"
#include "db/Settings.h"
#include "db/TableOpen.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"

namespace mv {

namespace {

// The exchange ident is zero-padded to nine digits, so the product code always starts at the same
// place for idents up to nine digits. Ident 42 and product "ES" give "000000042ES".
std::string FuturesKey(int32_t exchangeIdent, std::string_view product) {
  char head[16];
  std::snprintf(head, sizeof head, "%09d", static_cast<int>(exchangeIdent));
  return head + std::string(product);
}

// Copies at most size - 1 bytes and always writes the terminator. Size 4 and "ABCDE" leave "ABC".
void CopyText(char* to, size_t size, std::string_view from) {
  const size_t n = std::min(size - 1, from.size());
  if (n > 0) std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// A function-local static exists from its first use. The setters swap it, and loaders take a copy
// of it with Get.
InstalledFunction<FormulaParameterLister>& ParameterLister() {
  static InstalledFunction<FormulaParameterLister> lister;
  return lister;
}
InstalledFunction<ForexCloseReader>& CloseReader() {
  static InstalledFunction<ForexCloseReader> reader;
  return reader;
}

// Every exchange record by its exact name (for the futures caches).
std::vector<ExchangeRecord> ReadExchanges();

// Every row of a table, read under the database lock (the caller holds it) before any cache's
// mutex is taken. A table that does not exist gives no rows at once: the open's minute of
// retries is for tables that exist but are busy, and a cache of a missing table is empty.
template <class Record>
std::vector<Record> ReadRows(TableHandle* database, TableType type, const int* readFields = nullptr) {
  std::vector<Record> rows;
  std::string path;
  // A path that cannot be built also gives no rows.
  if (BuildTablePath(database, type, &path) != 0 || !PathExists(path)) return rows;
  // One heap record serves as the read buffer for every row. Each row is copied into the vector
  // before the next read overwrites the buffer.
  auto row = std::make_unique<Record>();
  ForEachTableRow(database, type, row.get(), [&] {
    rows.push_back(*row);
    return true;
  }, readFields);
  return rows;
}

// Empties the cache and fills it with `fill`, all under one hold of its mutex. Loaders call it
// only after every table read: nothing waits for the database lock while it holds a cache.
void SwapIn(LookupCache& cache, const std::function<void(HashTable<Etype>&)>& fill) {
  CacheHold hold(cache);
  hold.table().HashTableClear();
  fill(hold.table());
}

// Linear scan with an exact, case-sensitive comparison. The first match wins, and the result is
// nullptr when no name matches.
const ExchangeRecord* FindExchangeByName(const std::vector<ExchangeRecord>& exchanges, std::string_view name) {
  for (const ExchangeRecord& e : exchanges) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

// Like every ReadRows call, this relies on the caller already holding the database lock.
std::vector<ExchangeRecord> ReadExchanges() { return ReadRows<ExchangeRecord>(&SecuritiesDb, TABLE_EXC); }

}  // namespace

// ---- Exchanges ----

int ReloadSymbolExchangeTables() {
  // used collects every exchange ident that a security refers to. The value -1 means the security
  // has no exchange and is not counted.
  std::set<int32_t> used;
  std::vector<ExchangeRecord> exchanges;
  {
    DatabaseLockGuard lock;
    // Limits the read to field 5, which the loop then uses as exchange; -1 ends the list.
    const int exchangeField[] = {5, -1};
    for (const SecurityRecord& security : ReadRows<SecurityRecord>(&SecuritiesDb, TABLE_SYM, exchangeField)) {
      if (security.exchange != -1) used.insert(security.exchange);
    }
    exchanges = ReadExchanges();
  }
  // Exchanges that no security uses are left out of both caches.
  SwapIn(ExchangeNameCache, [&](HashTable<Etype>& table) {
    for (const ExchangeRecord& exchange : exchanges) {
      if (used.count(exchange.ident)) CacheExchangeName(table, exchange.ident, exchange.name);
    }
  });
  SwapIn(ExcludedExchangeCache, [&](HashTable<Etype>& table) {
    for (const ExchangeRecord& exchange : exchanges) {
      // exclude[0] == 'Y' flags an excluded exchange. The stored text is always "0".
      if (used.count(exchange.ident) && exchange.exclude[0] == 'Y') {
        CacheInsertTextHeld(table, DecimalText(exchange.ident), "0");
      }
    }
  });
  return 0;
}

// This is the loader registered for ExchangeNameCache, so reloading that cache also rebuilds
// ExcludedExchangeCache.
int LoadExchangeNameCache() { return ReloadSymbolExchangeTables(); }

// ---- Custom formulas ----

FormulaParameterLister SetFormulaParameterLister(FormulaParameterLister lister) {
  // Returns the previous lister, so a caller can put it back.
  return ParameterLister().Swap(std::move(lister));
}

int LoadCustomFormulaCache() {
  // The lister is copied once before the lock is taken, so a swap during the load does not change
  // which lister this run uses.
  const FormulaParameterLister lister = ParameterLister().Get();
  std::vector<CustomFormulaRecord> rows;
  {
    DatabaseLockGuard lock;
    rows = ReadRows<CustomFormulaRecord>(&SystemDb, TABLE_USR);
  }
  std::vector<std::pair<std::string, CachedCustomFormula>> entries;
  entries.reserve(rows.size());
  for (const CustomFormulaRecord& row : rows) {
    CachedCustomFormula entry{};
    entry.record = row;
    // Type 1 is a script. Its comment-stripped text replaces the stored script, cut to the size of
    // the record's field, and the names are listed from that cut text.
    if (row.type == 1) {
      std::string stripped;
      StripFormulaComments(row.script, stripped, 1, 0);
      CopyText(entry.record.script, sizeof entry.record.script, stripped);
      std::vector<std::string> names;
      // Without an installed lister, a script gets no names and a paramCount of 0.
      if (lister) lister(entry.record.script, names);
      // At most ten names are kept, each cut to 15 characters. Twelve listed names give a
      // paramCount of 10.
      entry.paramCount = static_cast<int32_t>(std::min<size_t>(names.size(), 10));
      for (int32_t i = 0; i < entry.paramCount; ++i) CopyText(entry.paramNames[i], 16, names[static_cast<size_t>(i)]);
    } else {
      // paramNames holds ten names: a larger stored count is held at ten.
      entry.paramCount = std::clamp(row.parms, 0, 10);
      // Library formulas get generated names: parms 3 gives Parm1, Parm2 and Parm3, and a negative
      // count clamps to 0, giving no names.
      for (int32_t i = 0; i < entry.paramCount; ++i) {
        std::snprintf(entry.paramNames[i], 16, "Parm%d", static_cast<int>(i + 1));
      }
    }
    // Keys are the ASCII lower-cased formula names.
    entries.emplace_back(ToLowerAscii(row.name), entry);
  }
  SwapIn(CustomFormulaCache, [&](HashTable<Etype>& table) {
    for (const auto& [key, entry] : entries) CacheInsertHeld(table, key, &entry, sizeof entry);
  });
  return 0;
}

int32_t ClassifyCustomFormula(std::string_view callText) {
  CacheHold hold(CustomFormulaCache);
  // The payload is read in place, so the pointer is used only while the hold is alive.
  const void* payload = CacheFindHeld(hold.table(), CustomFormulaKey(callText));
  if (!payload) return 0;
  return static_cast<const CachedCustomFormula*>(payload)->record.type == 1 ? kScriptFormulaToken
                                                                           : kLibraryFormulaToken;
}

int32_t GetCustomFormulaParamCount(std::string_view callText) {
  CacheHold hold(CustomFormulaCache);
  const void* payload = CacheFindHeld(hold.table(), CustomFormulaKey(callText));
  if (!payload) return 0;
  const auto* entry = static_cast<const CachedCustomFormula*>(payload);
  return entry->record.type == 1 ? entry->paramCount : 0;
}

int LookupCustomFormula(std::string_view callText, CachedCustomFormula& out) {
  // CacheFindCopy's found flag is dropped, so a miss shows only as out keeping what the caller put
  // in it.
  CacheFindCopy(CustomFormulaCache, CustomFormulaKey(callText), &out, sizeof out);
  return 0;
}

// ---- Embedded values, column widths, custom columns ----

int LoadEmbeddedValueCache() {
  std::vector<EmbeddedValue> rows;
  {
    DatabaseLockGuard lock;
    rows = ReadRows<EmbeddedValue>(&SystemDb, TABLE_EMB);
  }
  SwapIn(EmbeddedValueCache, [&](HashTable<Etype>& table) {
    // The key is the ident as decimal text: ident 7 gives "7".
    for (const EmbeddedValue& row : rows) CacheInsertTextHeld(table, DecimalText(row.ident), row.text);
  });
  return 0;
}

int LoadColumnWidths() {
  std::vector<ResultView> rows;
  {
    DatabaseLockGuard lock;
    rows = ReadRows<ResultView>(&SystemDb, TABLE_VEW);
  }
  SwapIn(ColumnWidthCache, [&](HashTable<Etype>& table) {
    for (const ResultView& row : rows) {
      // Only view types 2 and 3 hold widths. They map to kinds 0 and 1, the inverse of
      // SaveColumnWidth's kind + 2.
      if (row.type == 2 || row.type == 3) CacheColumnWidthItems(table, row.type - 2, row.name, row.fields);
    }
  });
  return 0;
}

// The database lock is taken before the cache hold and kept through the write. This is the same
// order the loaders follow: the database lock is never awaited while a cache is held.
int SaveColumnWidth(int32_t kind, std::string_view listName, int32_t column, int32_t width) {
  DatabaseLockGuard lock;
  ResultView view{};
  {
    CacheHold hold(ColumnWidthCache);
    // Out of memory only leaves the old entry in the cache.
    (void)CacheReplaceHeld(hold.table(), ColumnWidthKey(kind, column, listName), &width, sizeof width);
    view.type = kind + 2;
    CopyText(view.name, sizeof view.name, listName);
    // The row's list is rebuilt from every cached width of this kind and list, so it carries the
    // new width together with the others.
    const std::string items = BuildColumnWidthItems(hold.table(), kind, listName);
    // The field holds 999 characters: items that would not fit whole are left out, so the
    // stored list stays readable.
    std::string_view kept = items;
    if (kept.size() > sizeof view.fields - 1) {
      kept = kept.substr(0, sizeof view.fields - 1);
      // With the 1000-byte field, 1010 characters of items are cut to 999 and then back to just
      // after the last comma, so a partly cut item is dropped. If no comma appears in those 999
      // characters, rfind gives npos, npos + 1 is 0, and the list is stored empty.
      kept = kept.substr(0, kept.rfind(',') + 1);
    }
    CopyText(view.fields, sizeof view.fields, kept);
  }
  // The write happens after the cache hold ends, under the database lock only. cbupsert's result
  // is what the function returns.
  LocalTableHandle local(&SystemDb);
  return cbupsert(nullptr, &local.handle, &view, nullptr);
}

int LoadCustomColumnCache() {
  std::vector<CustomColumn> rows;
  {
    DatabaseLockGuard lock;
    rows = ReadRows<CustomColumn>(&SystemDb, TABLE_VW2);
  }
  SwapIn(CustomColumnCache, [&](HashTable<Etype>& table) {
    // The whole CustomColumn record is the payload, keyed by its ident in decimal.
    for (const CustomColumn& row : rows) CacheInsertHeld(table, DecimalText(row.ident), &row, sizeof row);
  });
  return 0;
}

int GetCustomColumn(int32_t ident, CustomColumn& out) {
  // On a miss, out is zero-filled, so no earlier contents remain in it.
  if (CacheFindCopy(CustomColumnCache, DecimalText(ident), &out, sizeof out)) return 0;
  out = CustomColumn{};
  return 1;
}

// ---- Sectors that hold results ----

int LoadResultSectorCache() {
  // Without an itr table, results is 0, so filter stays true and withResults stays empty; every
  // sector then fails the test and the cache ends empty.
  bool filter = true;
  std::set<int32_t> withResults;
  std::vector<SectorRecord> sectors;
  {
    DatabaseLockGuard lock;
    LocalTableHandle local(&ResultsDb);
    std::string itrPath;
    const bool haveResults = BuildTablePath(&local.handle, TABLE_ITR, &itrPath) == 0 && PathExists(itrPath);
    // Above 40,000 results the walk would take too long: every sector is listed instead.
    const int32_t results = haveResults ? CountRecords(&local.handle, TABLE_ITR) : 0;
    // 40,000 rows still filter by walking itr. 40,001 rows skip the walk and list every sector.
    filter = results <= 40000;
    if (filter && haveResults) {
      auto row = std::make_unique<CombinationResult>();
      // Only field 2 is read, and a pgp_ident of 0 is not counted as a sector.
      const int sectorField[] = {2, -1};
      ForEachTableRow(&ResultsDb, TABLE_ITR, row.get(), [&] {
        if (row->pgp_ident != 0) withResults.insert(row->pgp_ident);
        return true;
      }, sectorField);
    }
    sectors = ReadRows<SectorRecord>(&SystemDb, TABLE_PGP);
  }
  SwapIn(ResultSectorCache, [&](HashTable<Etype>& table) {
    for (const SectorRecord& sector : sectors) {
      if (!filter || withResults.count(sector.grp_ident)) {
        // The key is the sector name and the payload is its ident as text, the reverse of the
        // ident-keyed caches.
        CacheInsertTextHeld(table, sector.grp_name, DecimalText(sector.grp_ident));
      }
    }
  });
  return 0;
}

// ---- Futures ----

int LoadFuturesProductCache() {
  std::vector<ExchangeRecord> exchanges;
  std::vector<FuturesProduct> rows;
  {
    DatabaseLockGuard lock;
    exchanges = ReadExchanges();
    rows = ReadRows<FuturesProduct>(&SecuritiesDb, TABLE_FPM);
  }
  SwapIn(FuturesProductCache, [&](HashTable<Etype>& table) {
    for (const FuturesProduct& row : rows) {
      int32_t ident = 0;
      // A product with an empty exchange name is keyed under exchange 0. A product whose exchange
      // name matches no exchange record is skipped.
      if (row.exchange[0] != '\0') {
        const ExchangeRecord* exchange = FindExchangeByName(exchanges, row.exchange);
        if (!exchange) continue;
        ident = exchange->ident;
      }
      CacheInsertHeld(table, FuturesKey(ident, row.product), &row, sizeof row);
    }
  });
  return 0;
}

int LoadProductCodePositions() {
  std::vector<ExchangeRecord> exchanges;
  std::vector<SettingRecord> rows;
  {
    DatabaseLockGuard lock;
    exchanges = ReadExchanges();
    rows = ReadRows<SettingRecord>(&SecuritiesDb, TABLE_CFG);
  }
  SwapIn(ProductCodePositionCache, [&](HashTable<Etype>& table) {
    for (const SettingRecord& row : rows) {
      // Only setting 356 rows hold product-code positions. The exchange name is in svalue, first
      // in ivalue, and last in dvalue truncated to an int.
      if (row.ident != 356) continue;
      // A row with an empty exchange name is stored under key "0".
      std::string key = "0";
      if (row.svalue[0] != '\0') {
        const ExchangeRecord* exchange = FindExchangeByName(exchanges, row.svalue);
        if (!exchange) continue;
        key = DecimalText(exchange->ident);
      }
      const ProductCodePositions positions{row.ivalue, static_cast<int32_t>(row.dvalue)};
      CacheInsertHeld(table, key, &positions, sizeof positions);
    }
  });
  return 0;
}

void GetProductCodePositions(int32_t exchangeIdent, int32_t& first, int32_t& last) {
  // The defaults 1 and 2 stay when the exchange has no cached positions.
  ProductCodePositions positions{1, 2};
  CacheFindCopy(ProductCodePositionCache, DecimalText(exchangeIdent), &positions, sizeof positions);
  first = positions.first;
  last = positions.last;
}

int LookupFuturesProduct(int32_t exchangeIdent, std::string_view symbol, FuturesProduct& product) {
  int32_t first = 1, last = 2;
  GetProductCodePositions(exchangeIdent, first, last);
  std::string code;
  // Positions outside 1 <= first <= last <= 15 name no product code.
  if (first >= 1 && first <= last && last <= 15 && static_cast<size_t>(first) <= symbol.size()) {
    // First 1, last 2 and symbol "ESZ4" give "ES". First 3 with symbol "CL" fails the size test (3
    // > 2) and gives no code. substr stops at the symbol's end, so a last beyond it yields a
    // shorter code.
    code = symbol.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
    while (!code.empty() && code.back() == ' ') code.pop_back();
  }
  // The key uses the exchange ident passed in, so products stored under exchange 0 are found only
  // when exchangeIdent is 0.
  if (!code.empty() && CacheFindCopy(FuturesProductCache, FuturesKey(exchangeIdent, code), &product, sizeof product)) {
    return 0;
  }
  // Only these four members are set on a miss; the others keep the caller's values.
  product.pointval = 1.0;
  product.margin = 1.0;
  product.mintick = 0.01;
  product.lotsize = 1;
  return 1;
}

int SaveProductCodePositions(std::string_view exchangeName, int32_t first, int32_t last) {
  DatabaseLockGuard lock;
  int32_t seq = -1;
  SettingRecord row{};
  row.ident = 356;
  const int byIdent[] = {0, -1};
  ForEachTableRow(&SecuritiesDb, TABLE_CFG, &row, [&] {
    // seq ends as the sequence of the last visited row whose svalue matches the exchange name
    // ignoring case. If none matches it stays -1, and a free sequence is taken next.
    if (EqualsNoCase(row.svalue, exchangeName)) seq = row.seq;
    return true;
  }, nullptr, byIdent);
  if (seq < 0) seq = NextFreeSettingSeq(&SecuritiesDb, 356);
  const std::string name(exchangeName);
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSetting(&SecuritiesDb, 356, seq, first, last, name.c_str());
  return 0;
}

// ---- Formula names ----

int LoadFunctionNameTable() {
  std::vector<std::string> names;
  {
    DatabaseLockGuard lock;
    const int nameField[] = {0, -1};
    // Only field 0, the name, is read from each usr row.
    for (const CustomFormulaRecord& row : ReadRows<CustomFormulaRecord>(&SystemDb, TABLE_USR, nameField)) {
      names.emplace_back(row.name);
    }
  }
  // The names are handed over after the lock is released. This table does not go through SwapIn.
  LoadFunctionNames(names);
  return 0;
}

// ---- Forex ----

ForexCloseReader SetForexCloseReader(ForexCloseReader reader) { return CloseReader().Swap(std::move(reader)); }

int LoadForexPairCache() {
  const ForexCloseReader reader = CloseReader().Get();
  // Gathered before the cache's mutex is taken, so that lookups are not held up while price
  // files are read; the cache then changes in one step.
  std::vector<std::pair<std::string, CachedForexPair>> entries;
  std::map<std::string, size_t> entryOf;
  // Unlike the other loaders, this one holds the lock to the end: price reads and the cache swap
  // both happen under it.
  DatabaseLockGuard lock;
  for (const ForexPair& pair : ReadRows<ForexPair>(&SecuritiesDb, TABLE_PIP)) {
    // The first row of each pair name wins. pipFromTable is 1 only when that row's pip is
    // non-zero.
    if (entryOf.emplace(pair.pair, entries.size()).second) {
      entries.emplace_back(pair.pair, CachedForexPair{pair.pip != 0 ? 1 : 0, pair.pip, pair.spread, pair.leverage, pair.ctc});
    }
  }
  for (const SecurityRecord& security : ReadRows<SecurityRecord>(&SecuritiesDb, TABLE_SYM)) {
    // Only category-5 securities get a derived pip, and none do when no reader is installed.
    if (security.category != 5 || !reader) continue;
    const auto found = entryOf.find(security.symbol);
    CachedForexPair old{0, 0, 0, 0, 0};
    if (found != entryOf.end()) {
      old = entries[found->second].second;
      // A non-zero table pip is kept as is. A zero pip is derived from prices while the row's
      // spread, leverage and ctc are kept.
      if (old.pip != 0) continue;
    }
    // Up to 5000 closes are requested, and at most 5000 are passed on. A security with no closes
    // is skipped.
    const std::vector<double> closes = reader(security.ident, 5000);
    if (closes.empty()) continue;
    // pipFromTable 0 marks a derived pip. A security with no pip row starts from old, so it gets
    // spread, leverage and ctc of 0.
    const CachedForexPair derived{0, DerivePipSize(closes.data(), std::min<size_t>(closes.size(), 5000)), old.spread,
                                  old.leverage, old.ctc};
    if (found != entryOf.end()) {
      entries[found->second].second = derived;
    } else {
      entryOf.emplace(security.symbol, entries.size());
      entries.emplace_back(security.symbol, derived);
    }
  }
  SwapIn(ForexPairCache, [&](HashTable<Etype>& table) {
    for (const auto& [key, entry] : entries) CacheInsertHeld(table, key, &entry, sizeof entry);
  });
  return 0;
}

int LookupForexPair(std::string_view pair, CachedForexPair& out) {
  if (CacheFindCopy(ForexPairCache, pair, &out, sizeof out)) return 0;
  // On a miss, pip is 0.0001 and pipFromTable is 0.
  out = CachedForexPair{0, 0.0001, 0, 0, 0};
  return 1;
}

int LoadCurrencyPairCache() {
  std::vector<ForexPair> rows;
  {
    DatabaseLockGuard lock;
    rows = ReadRows<ForexPair>(&SecuritiesDb, TABLE_PIP);
  }
  SwapIn(CurrencyPairCache, [&](HashTable<Etype>& table) {
    for (const ForexPair& pair : rows) {
      // Only rows with a non-zero inverse go in, so a miss covers both unknown pairs and
      // non-inverse ones.
      if (pair.inverse == 0) continue;
      CurrencyPair entry{};
      CopyText(entry.basecur, sizeof entry.basecur, pair.basecur);
      CopyText(entry.quotecur, sizeof entry.quotecur, pair.quotecur);
      CacheInsertHeld(table, pair.pair, &entry, sizeof entry);
    }
  });
  return 0;
}

int LookupCurrencyPair(std::string_view pair, char* base, char* quote) {
  CurrencyPair entry{};
  if (!CacheFindCopy(CurrencyPairCache, pair, &entry, sizeof entry)) return 0;
  // All 16 bytes of each field are copied, so base and quote each need room for 16 characters.
  std::memcpy(base, entry.basecur, sizeof entry.basecur);
  std::memcpy(quote, entry.quotecur, sizeof entry.quotecur);
  return 1;
}

// ---- Fundamental names ----

int LoadFundamentalNameCache() {
  std::vector<FundamentalName> rows;
  {
    DatabaseLockGuard lock;
    rows = ReadRows<FundamentalName>(&SecuritiesDb, TABLE_FND);
  }
  // The fundamental names are cleared and refilled under one FundamentalNamesHold, after the
  // database lock is released.
  FundamentalNamesHold hold;
  hold.Clear();
  for (const FundamentalName& row : rows) hold.Add(row.ident, row.text);
  return 0;
}

int StoreFundamentalName(std::string_view name, int32_t& ident) {
  DatabaseLockGuard lock;
  // The ident comes from counter 248 before the insert, so it is handed back even when the insert
  // fails.
  ident = NextSecuritiesCounter(nullptr, 248);
  FundamentalName row{};
  row.ident = ident;
  CopyText(row.text, sizeof row.text, name);
  LocalTableHandle local(&SecuritiesDb);
  std::string error;
  // Any non-zero cbinsert result becomes 1, and the error text is not passed on.
  return cbinsert(nullptr, &local.handle, TABLE_FND, &row, &error) == 0 ? 0 : 1;
}

int LoadFundamentalFile(FundamentalSeries& series, int32_t symIdent) {
  // Resolves the securities database's table directory and forwards to the overload that takes a
  // folder.
  return LoadFundamentalFile(series, GetTableDirectory(&SecuritiesDb), symIdent);
}

// ---- Start-up ----

void RegisterCacheLoaders() {
  // This only registers the loaders; no cache is loaded here.
  SetCacheLoader(ExchangeNameCache, LoadExchangeNameCache);
  SetCacheLoader(CustomFormulaCache, LoadCustomFormulaCache);
  SetCacheLoader(EmbeddedValueCache, LoadEmbeddedValueCache);
  SetCacheLoader(ColumnWidthCache, LoadColumnWidths);
  SetCacheLoader(CustomColumnCache, LoadCustomColumnCache);
  SetCacheLoader(ResultSectorCache, LoadResultSectorCache);
  SetCacheLoader(FuturesProductCache, LoadFuturesProductCache);
  SetCacheLoader(ProductCodePositionCache, LoadProductCodePositions);
  SetCacheLoader(ForexPairCache, LoadForexPairCache);
  SetCacheLoader(CurrencyPairCache, LoadCurrencyPairCache);
  SetCacheLoader(FunctionNameTable, LoadFunctionNameTable);
  SetFundamentalNameStore(StoreFundamentalName);
  // Ident 0 succeeds even with an empty name. Any other ident succeeds only when a name was found.
  SetExchangeNameLookup([](int32_t ident, std::string& name) {
    GetExchangeName(ident, name);
    return ident == 0 || !name.empty();
  });
  // Fails when the column is not cached. Otherwise it copies the column's name, desc and def into
  // the help text.
  SetCustomColumnLookup([](int32_t ident, CustomColumnText& text) {
    CustomColumn column{};
    if (GetCustomColumn(ident, column) != 0) return false;
    text.name = column.name;
    text.description = column.desc;
    text.definition = column.def;
    return true;
  });
}

}  // namespace mv
