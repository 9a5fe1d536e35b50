#include "db/CacheLoaders.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <map>
#include <memory>
#include <set>

#include "core/Fundamentals.h"
#include "core/HelpTopic.h"
#include "core/InstalledFunction.h"
#include "core/Keywords.h"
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

std::string DecimalText(int32_t value) {
  char text[16];
  auto r = std::to_chars(text, text + sizeof text, value);
  return std::string(text, r.ptr);
}

std::string FuturesKey(int32_t exchangeIdent, std::string_view product) {
  char head[16];
  std::snprintf(head, sizeof head, "%09d", static_cast<int>(exchangeIdent));
  return head + std::string(product);
}

void CopyText(char* to, size_t size, std::string_view from) {
  const size_t n = std::min(size - 1, from.size());
  if (n > 0) std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

InstalledFunction<FormulaParameterLister>& ParameterLister() {
  static InstalledFunction<FormulaParameterLister> lister;
  return lister;
}
InstalledFunction<ForexCloseReader>& CloseReader() {
  static InstalledFunction<ForexCloseReader> reader;
  return reader;
}

// Every exchange record by its exact name (for the futures caches).
std::vector<ExchangeRecord> ReadExchanges() {
  std::vector<ExchangeRecord> exchanges;
  ExchangeRecord row{};
  ForEachTableRow(&SecuritiesDb, TABLE_EXC, &row, [&] {
    exchanges.push_back(row);
    return true;
  });
  return exchanges;
}

const ExchangeRecord* FindExchangeByName(const std::vector<ExchangeRecord>& exchanges, std::string_view name) {
  for (const ExchangeRecord& e : exchanges) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

}  // namespace

// ---- Exchanges ----

int LoadExchangeNameCache() {
  DatabaseLockGuard lock(__FILE__, __LINE__);
  std::set<int32_t> used;
  SecurityRecord security{};
  const int exchangeField[] = {5, -1};
  ForEachTableRow(&SecuritiesDb, TABLE_SYM, &security, [&] {
    used.insert(security.exchange);
    return true;
  }, exchangeField);
  CacheHold hold(ExchangeNameCache);
  hold.table().HashTableClear(__FILE__, __LINE__);
  ExchangeRecord exchange{};
  ForEachTableRow(&SecuritiesDb, TABLE_EXC, &exchange, [&] {
    if (used.count(exchange.ident)) CacheExchangeName(hold.table(), exchange.ident, exchange.name);
    return true;
  });
  return 0;
}

// ---- Custom formulas ----

FormulaParameterLister SetFormulaParameterLister(FormulaParameterLister lister) {
  return ParameterLister().Swap(std::move(lister));
}

int LoadCustomFormulaCache() {
  const FormulaParameterLister lister = ParameterLister().Get();
  DatabaseLockGuard lock(__FILE__, __LINE__);
  CacheHold hold(CustomFormulaCache);
  hold.table().HashTableClear(__FILE__, __LINE__);
  CustomFormulaRecord row{};
  ForEachTableRow(&SystemDb, TABLE_USR, &row, [&] {
    CachedCustomFormula entry{};
    entry.record = row;
    if (row.type == 1) {
      std::string stripped;
      StripFormulaComments(row.script, stripped, 1, 0);
      CopyText(entry.record.script, sizeof entry.record.script, stripped);
      std::vector<std::string> names;
      if (lister) lister(entry.record.script, names);
      entry.paramCount = static_cast<int32_t>(std::min<size_t>(names.size(), 10));
      for (int32_t i = 0; i < entry.paramCount; ++i) CopyText(entry.paramNames[i], 16, names[static_cast<size_t>(i)]);
    } else {
      // paramNames holds ten names: a larger stored count is held at ten.
      entry.paramCount = std::clamp(row.parms, 0, 10);
      for (int32_t i = 0; i < entry.paramCount; ++i) {
        std::snprintf(entry.paramNames[i], 16, "Parm%d", static_cast<int>(i + 1));
      }
    }
    std::string key = ToLowerAscii(row.name);
    CacheInsertHeld(hold.table(), key, &entry, sizeof entry);
    return true;
  });
  return 0;
}

int32_t ClassifyCustomFormula(std::string_view callText) {
  CacheHold hold(CustomFormulaCache);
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
  CacheFindCopy(CustomFormulaCache, CustomFormulaKey(callText), &out, sizeof out);
  return 0;
}

// ---- Embedded values, column widths, custom columns ----

int LoadEmbeddedValueCache() {
  DatabaseLockGuard lock(__FILE__, __LINE__);
  CacheHold hold(EmbeddedValueCache);
  hold.table().HashTableClear(__FILE__, __LINE__);
  EmbeddedValue row{};
  ForEachTableRow(&SystemDb, TABLE_EMB, &row, [&] {
    CacheInsertTextHeld(hold.table(), DecimalText(row.ident), row.text);
    return true;
  });
  return 0;
}

int LoadColumnWidths() {
  DatabaseLockGuard lock(__FILE__, __LINE__);
  CacheHold hold(ColumnWidthCache);
  hold.table().HashTableClear(__FILE__, __LINE__);
  ResultView row{};
  ForEachTableRow(&SystemDb, TABLE_VEW, &row, [&] {
    if (row.type == 2 || row.type == 3) CacheColumnWidthItems(hold.table(), row.type - 2, row.name, row.fields);
    return true;
  });
  return 0;
}

int SaveColumnWidth(int32_t kind, std::string_view listName, int32_t column, int32_t width) {
  DatabaseLockGuard lock(__FILE__, __LINE__);
  ResultView view{};
  {
    CacheHold hold(ColumnWidthCache);
    CacheReplaceHeld(hold.table(), ColumnWidthKey(kind, column, listName), &width, sizeof width);
    view.type = kind + 2;
    CopyText(view.name, sizeof view.name, listName);
    const std::string items = BuildColumnWidthItems(hold.table(), kind, listName);
    // The field holds 999 characters: items that would not fit whole are left out, so the
    // stored list stays readable.
    std::string_view kept = items;
    if (kept.size() > sizeof view.fields - 1) {
      kept = kept.substr(0, sizeof view.fields - 1);
      kept = kept.substr(0, kept.rfind(',') + 1);
    }
    CopyText(view.fields, sizeof view.fields, kept);
  }
  LocalTableHandle local(&SystemDb);
  return cbupsert(nullptr, &local.handle, TABLE_VEW, &view, nullptr);
}

int LoadCustomColumnCache() {
  DatabaseLockGuard lock(__FILE__, __LINE__);
  CacheHold hold(CustomColumnCache);
  hold.table().HashTableClear(__FILE__, __LINE__);
  CustomColumn row{};
  ForEachTableRow(&SystemDb, TABLE_VW2, &row, [&] {
    CacheInsertHeld(hold.table(), DecimalText(row.ident), &row, sizeof row);
    return true;
  });
  return 0;
}

int GetCustomColumn(int32_t ident, CustomColumn& out) {
  if (CacheFindCopy(CustomColumnCache, DecimalText(ident), &out, sizeof out)) return 0;
  out = CustomColumn{};
  return 1;
}

// ---- Sectors that hold results ----

int LoadResultSectorCache() {
  DatabaseLockGuard lock(__FILE__, __LINE__);
  LocalTableHandle local(&ResultsDb);
  // Above 40,000 results the walk would take too long: every sector is listed instead.
  const int32_t results = CountRecords(&local.handle, TABLE_ITR);
  const bool filter = results <= 40000;
  std::set<int32_t> withResults;
  if (filter) {
    auto row = std::make_unique<CombinationResult>();
    const int sectorField[] = {2, -1};
    ForEachTableRow(&ResultsDb, TABLE_ITR, row.get(), [&] {
      if (row->pgp_ident != 0) withResults.insert(row->pgp_ident);
      return true;
    }, sectorField);
  }
  CacheHold hold(ResultSectorCache);
  hold.table().HashTableClear(__FILE__, __LINE__);
  SectorRecord sector{};
  ForEachTableRow(&SystemDb, TABLE_PGP, &sector, [&] {
    if (!filter || withResults.count(sector.grp_ident)) {
      CacheInsertTextHeld(hold.table(), sector.grp_name, DecimalText(sector.grp_ident));
    }
    return true;
  });
  return 0;
}

// ---- Futures ----

int LoadFuturesProductCache() {
  DatabaseLockGuard lock(__FILE__, __LINE__);
  const std::vector<ExchangeRecord> exchanges = ReadExchanges();
  CacheHold hold(FuturesProductCache);
  hold.table().HashTableClear(__FILE__, __LINE__);
  FuturesProduct row{};
  ForEachTableRow(&SecuritiesDb, TABLE_FPM, &row, [&] {
    int32_t ident = 0;
    if (row.exchange[0] != '\0') {
      const ExchangeRecord* exchange = FindExchangeByName(exchanges, row.exchange);
      if (!exchange) return true;
      ident = exchange->ident;
    }
    CacheInsertHeld(hold.table(), FuturesKey(ident, row.product), &row, sizeof row);
    return true;
  });
  return 0;
}

int LoadProductCodePositions() {
  DatabaseLockGuard lock(__FILE__, __LINE__);
  const std::vector<ExchangeRecord> exchanges = ReadExchanges();
  CacheHold hold(ProductCodePositionCache);
  hold.table().HashTableClear(__FILE__, __LINE__);
  SettingRecord row{};
  ForEachTableRow(&SecuritiesDb, TABLE_CFG, &row, [&] {
    if (row.ident != 356) return true;
    std::string key = "0";
    if (row.svalue[0] != '\0') {
      const ExchangeRecord* exchange = FindExchangeByName(exchanges, row.svalue);
      if (!exchange) return true;
      key = DecimalText(exchange->ident);
    }
    const ProductCodePositions positions{row.ivalue, static_cast<int32_t>(row.dvalue)};
    CacheInsertHeld(hold.table(), key, &positions, sizeof positions);
    return true;
  });
  return 0;
}

void GetProductCodePositions(int32_t exchangeIdent, int32_t& first, int32_t& last) {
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
    code = symbol.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
    while (!code.empty() && code.back() == ' ') code.pop_back();
  }
  if (!code.empty() && CacheFindCopy(FuturesProductCache, FuturesKey(exchangeIdent, code), &product, sizeof product)) {
    return 0;
  }
  product.pointval = 1.0;
  product.margin = 1.0;
  product.mintick = 0.01;
  product.lotsize = 1;
  return 1;
}

int SaveProductCodePositions(std::string_view exchangeName, int32_t first, int32_t last) {
  DatabaseLockGuard lock(__FILE__, __LINE__);
  int32_t seq = -1;
  SettingRecord row{};
  row.ident = 356;
  const int byIdent[] = {0, -1};
  ForEachTableRow(&SecuritiesDb, TABLE_CFG, &row, [&] {
    if (EqualsNoCase(row.svalue, exchangeName)) seq = row.seq;
    return true;
  }, nullptr, byIdent);
  if (seq < 0) seq = NextFreeSettingSeq(&SecuritiesDb, 356);
  const std::string name(exchangeName);
  PutSetting(&SecuritiesDb, 356, seq, first, last, name.c_str());
  return 0;
}

// ---- Formula names ----

int LoadFunctionNameTable() {
  std::vector<std::string> names;
  {
    DatabaseLockGuard lock(__FILE__, __LINE__);
    CustomFormulaRecord row{};
    const int nameField[] = {0, -1};
    ForEachTableRow(&SystemDb, TABLE_USR, &row, [&] {
      names.emplace_back(row.name);
      return true;
    }, nameField);
  }
  LoadFunctionNames(names);
  return 0;
}

// ---- Forex ----

ForexCloseReader SetForexCloseReader(ForexCloseReader reader) { return CloseReader().Swap(std::move(reader)); }

int LoadForexPairCache() {
  const ForexCloseReader reader = CloseReader().Get();
  DatabaseLockGuard lock(__FILE__, __LINE__);
  // Gathered before the cache's mutex is taken, so that lookups are not held up while price
  // files are read; the cache then changes in one step.
  std::vector<std::pair<std::string, CachedForexPair>> entries;
  std::map<std::string, size_t> entryOf;
  ForexPair pair{};
  ForEachTableRow(&SecuritiesDb, TABLE_PIP, &pair, [&] {
    if (entryOf.emplace(pair.pair, entries.size()).second) {
      entries.emplace_back(pair.pair, CachedForexPair{pair.pip != 0 ? 1 : 0, pair.pip, pair.spread, pair.leverage, pair.ctc});
    }
    return true;
  });
  SecurityRecord security{};
  ForEachTableRow(&SecuritiesDb, TABLE_SYM, &security, [&] {
    if (security.category != 5 || !reader) return true;
    const auto found = entryOf.find(security.symbol);
    CachedForexPair old{0, 0, 0, 0, 0};
    if (found != entryOf.end()) {
      old = entries[found->second].second;
      if (old.pip != 0) return true;
    }
    const std::vector<double> closes = reader(security.ident, 5000);
    if (closes.empty()) return true;
    const CachedForexPair derived{0, DerivePipSize(closes.data(), std::min<size_t>(closes.size(), 5000)), old.spread,
                                  old.leverage, old.ctc};
    if (found != entryOf.end()) {
      entries[found->second].second = derived;
    } else {
      entryOf.emplace(security.symbol, entries.size());
      entries.emplace_back(security.symbol, derived);
    }
    return true;
  });
  CacheHold hold(ForexPairCache);
  hold.table().HashTableClear(__FILE__, __LINE__);
  for (const auto& [key, entry] : entries) CacheInsertHeld(hold.table(), key, &entry, sizeof entry);
  return 0;
}

int LookupForexPair(std::string_view pair, CachedForexPair& out) {
  if (CacheFindCopy(ForexPairCache, pair, &out, sizeof out)) return 0;
  out = CachedForexPair{0, 0.0001, 0, 0, 0};
  return 1;
}

int LoadCurrencyPairCache() {
  DatabaseLockGuard lock(__FILE__, __LINE__);
  CacheHold hold(CurrencyPairCache);
  hold.table().HashTableClear(__FILE__, __LINE__);
  ForexPair pair{};
  ForEachTableRow(&SecuritiesDb, TABLE_PIP, &pair, [&] {
    if (pair.inverse == 0) return true;
    CurrencyPair entry{};
    CopyText(entry.basecur, sizeof entry.basecur, pair.basecur);
    CopyText(entry.quotecur, sizeof entry.quotecur, pair.quotecur);
    CacheInsertHeld(hold.table(), pair.pair, &entry, sizeof entry);
    return true;
  });
  return 0;
}

int LookupCurrencyPair(std::string_view pair, char* base, char* quote) {
  CurrencyPair entry{};
  if (!CacheFindCopy(CurrencyPairCache, pair, &entry, sizeof entry)) return 0;
  std::memcpy(base, entry.basecur, sizeof entry.basecur);
  std::memcpy(quote, entry.quotecur, sizeof entry.quotecur);
  return 1;
}

// ---- Fundamental names ----

int LoadFundamentalNameCache() {
  DatabaseLockGuard lock(__FILE__, __LINE__);
  FundamentalNamesHold hold;
  hold.Clear();
  FundamentalName row{};
  ForEachTableRow(&SecuritiesDb, TABLE_FND, &row, [&] {
    hold.Add(row.ident, row.text);
    return true;
  });
  return 0;
}

int StoreFundamentalName(std::string_view name, int32_t& ident) {
  DatabaseLockGuard lock(__FILE__, __LINE__);
  ident = NextSecuritiesCounter(nullptr, 248);
  FundamentalName row{};
  row.ident = ident;
  CopyText(row.text, sizeof row.text, name);
  LocalTableHandle local(&SecuritiesDb);
  std::string error;
  return cbinsert(nullptr, &local.handle, TABLE_FND, &row, &error) == 0 ? 0 : 1;
}

int LoadFundamentalFile(FundamentalSeries& series, int32_t symIdent) {
  return LoadFundamentalFile(series, GetTableDirectory(&SecuritiesDb), symIdent);
}

// ---- Start-up ----

void RegisterCacheLoaders() {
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
  SetExchangeNameLookup([](int32_t ident, std::string& name) {
    GetExchangeName(ident, name);
    return ident == 0 || !name.empty();
  });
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
