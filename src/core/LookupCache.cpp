/*
 * Implements the cache operations declared with LookupCache, defines the program's caches and
 * builds topic lookups on top of them. The functions ending in Held work on a table whose cache
 * mutex the caller already holds. The public wrappers take a CacheHold and then call them, so each
 * wrapper is one locked step. Payloads come out only as copies made under the hold: bytes for
 * CacheFindCopy, a std::string for CacheFindText. The topic helpers shape keys and payloads for
 * exchanges, name sets, embedded values, column widths and formula names, and the file also parses
 * script statements and derives a pip size.
 */
#include "core/LookupCache.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/AppState.h"
#include "core/Keywords.h"
#include "core/Numbers.h"
#include "core/Strings.h"

namespace mv {

namespace {

// Skips leading blanks and one '+', then parses decimal digits up to the first non-digit, so "
// +12ab" gives 12. When no digits follow, or the number overflows, from_chars leaves value
// unchanged and the result is 0.
int32_t ParseLeadingInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && text[i] == '+') ++i;
  int32_t value = 0;
  std::from_chars(text.data() + i, text.data() + text.size(), value);
  return value;
}

}  // namespace

LookupCache::~LookupCache() { table.HashTableClear(); }

// The key is copied into a std::string so the table gets a zero-terminated text, which a
// string_view need not be. HashTableWasFound reports the outcome of the find just made. A present
// key returns 0 untouched, so the first entry of a key wins. When the key copy, the payload copy
// or the insert fails, both copies are released and nothing is left in the table.
int CacheInsertHeld(HashTable<Etype>& table, std::string_view key, const void* payload, size_t size) {
  const std::string keyText(key);
  table.HashTableFind(keyText.c_str());
  if (table.HashTableWasFound()) return 0;
  Etype e;
  EtypeSetKey(e, keyText.c_str());
  EtypeSetPayload(e, payload, size);
  if (!e.key || !e.payload || !table.HashTableInsert(e)) {
    EtypeFreeKey(e);
    EtypeFreePayload(e);
    return 0;
  }
  return 1;
}

// The payload size counts the terminating zero, so CacheFindText can later read it back as a C
// string.
int CacheInsertTextHeld(HashTable<Etype>& table, std::string_view key, std::string_view text) {
  const std::string copy(text);
  return CacheInsertHeld(table, key, copy.c_str(), copy.size() + 1);
}

// When the key is missing, the insert's 1 (inserted) maps to 0 (done). The new block is allocated
// and filled before the old one is freed, so a failed allocation leaves the old payload in place.
int CacheReplaceHeld(HashTable<Etype>& table, std::string_view key, const void* payload, size_t size) {
  const std::string keyText(key);
  HashCell<Etype>* cell = table.HashTableFind(keyText.c_str());
  if (!table.HashTableWasFound()) return CacheInsertHeld(table, key, payload, size) ? 0 : 1;
  void* fresh = AllocTracked(size);
  if (!fresh) return 1;
  std::memcpy(fresh, payload, size);
  FreeTracked(cell->payload);
  cell->payload = fresh;
  return 0;
}

// The returned pointer refers to the table's own block and is only usable while the mutex stays
// held.
const void* CacheFindHeld(HashTable<Etype>& table, std::string_view key) {
  const std::string keyText(key);
  HashCell<Etype>* cell = table.HashTableFind(keyText.c_str());
  return table.HashTableWasFound() ? cell->payload : nullptr;
}

void CacheClear(LookupCache& cache) {
  CacheHold hold(cache);
  hold.table().HashTableClear();
}

int CacheInsert(LookupCache& cache, std::string_view key, const void* payload, size_t size) {
  CacheHold hold(cache);
  return CacheInsertHeld(hold.table(), key, payload, size);
}

int CacheInsertText(LookupCache& cache, std::string_view key, std::string_view text) {
  CacheHold hold(cache);
  return CacheInsertTextHeld(hold.table(), key, text);
}

// The stored payload's size is not checked here, so `size` must not exceed what was inserted under
// the key.
bool CacheFindCopy(LookupCache& cache, std::string_view key, void* out, size_t size) {
  CacheHold hold(cache);
  const void* payload = CacheFindHeld(hold.table(), key);
  if (!payload) return false;
  std::memcpy(out, payload, size);
  return true;
}

bool CacheFindText(LookupCache& cache, std::string_view key, std::string& text) {
  CacheHold hold(cache);
  const void* payload = CacheFindHeld(hold.table(), key);
  if (!payload) {
    text.clear();
    return false;
  }
  text = static_cast<const char*>(payload);
  return true;
}

bool CacheContains(LookupCache& cache, std::string_view key) {
  CacheHold hold(cache);
  return CacheFindHeld(hold.table(), key) != nullptr;
}

// HashTableNext advances `position` and sets `end` once no cell is left. The cell is used only
// after `end` is checked.
void CacheWalk(LookupCache& cache, const std::function<bool(const char* key, const void* payload)>& visit) {
  CacheHold hold(cache);
  int32_t position = 0, end = 0;
  for (;;) {
    HashCell<Etype>* cell = hold.table().HashTableNext(position, end);
    if (end) break;
    if (!visit(cell->key, cell->payload)) break;
  }
}

void SetCacheLoader(LookupCache& cache, LookupCache::Loader loader) {
  CacheHold hold(cache);
  cache.loader = std::move(loader);
}

int ReloadCache(LookupCache& cache) {
  // The loader is copied under the hold and called from the copy, so a concurrent SetCacheLoader
  // cannot replace it mid-call.
  LookupCache::Loader loader;
  {
    CacheHold hold(cache);
    loader = cache.loader;
  }
  // The loader takes the database lock before the mutex, so it runs without the mutex held.
  return loader ? loader() : 1;
}

LookupCache ExchangeNameCache("ExchangeNameCache");
LookupCache ExcludedExchangeCache("ExcludedExchangeCache");
LookupCache CustomFormulaCache("CustomFormulaCache");
LookupCache PriceFieldAliasCache("PriceFieldAliasCache");
LookupCache ReservedNameCache("ReservedNameCache");
LookupCache EmbeddedValueCache("EmbeddedValueCache");
LookupCache ColumnWidthCache("ColumnWidthCache");
LookupCache CustomColumnCache("CustomColumnCache");
LookupCache ResultSectorCache("ResultSectorCache");
LookupCache FuturesProductCache("FuturesProductCache");
LookupCache ProductCodePositionCache("ProductCodePositionCache");
LookupCache ForexPairCache("ForexPairCache");
LookupCache CurrencyPairCache("CurrencyPairCache");
LookupCache FunctionNameTable("FunctionNameTable");
LookupCache PriceNameTable("PriceNameTable");
LookupCache ReservedVariableTable("ReservedVariableTable");

LookupCache CurrencyPriceCache("CurrencyPriceCache");

// Each payload holds a CurrencyPriceEntry, copied out byte-wise. Its owned price table and blocks
// are released before HashTableClear drops the payloads that point to them. The caller holds the
// mutex.
void ClearCurrencyPriceCache() {
  HashTable<Etype>& table = CurrencyPriceCache.table;
  int32_t position = 0, end = 0;
  for (;;) {
    HashCell<Etype>* cell = table.HashTableNext(position, end);
    if (end) break;
    CurrencyPriceEntry entry;
    std::memcpy(&entry, cell->payload, sizeof entry);
    if (entry.prices) {
      entry.prices->HashTableClear();
      delete entry.prices;
    }
    FreeTracked(entry.first);
    FreeTracked(entry.second);
  }
  table.HashTableClear();
}

// CurrencyPriceCache is cleared under its own hold, as ClearCurrencyPriceCache requires. The other
// caches are cleared one after another through CacheClear, so no two cache mutexes are ever held
// at once.
void ClearAllCaches() {
  {
    CacheHold hold(CurrencyPriceCache);
    ClearCurrencyPriceCache();
  }
  for (LookupCache* cache :
       {&ExchangeNameCache, &ExcludedExchangeCache, &CustomFormulaCache, &PriceFieldAliasCache, &ReservedNameCache, &EmbeddedValueCache,
        &ColumnWidthCache, &CustomColumnCache, &ResultSectorCache, &FuturesProductCache,
        &ProductCodePositionCache, &ForexPairCache, &CurrencyPairCache, &FunctionNameTable, &PriceNameTable,
        &ReservedVariableTable}) {
    CacheClear(*cache);
  }
}

// ---- Exchanges ----

bool IsExchangeExcluded(int32_t ident) { return CacheContains(ExcludedExchangeCache, DecimalText(ident)); }

// Ident 0 is answered without the cache. For an unknown ident, CacheFindText clears `name`, so the
// result is empty but still 0.
int GetExchangeName(int32_t ident, std::string& name) {
  name.clear();
  if (ident == 0) {
    name = "All Securities";
    return 0;
  }
  CacheFindText(ExchangeNameCache, DecimalText(ident), name);
  return 0;
}

// Keys are the decimal text of the ident, so the matching key is parsed back into the number.
// Returning false stops the walk at the first match.
int32_t FindExchangeIdent(std::string_view name) {
  int32_t ident = 0;
  CacheWalk(ExchangeNameCache, [&](const char* key, const void* payload) {
    if (!EqualsNoCase(static_cast<const char*>(payload), name)) return true;
    ident = ParseLeadingInt(key);
    return false;
  });
  return ident;
}

int CacheExchangeName(HashTable<Etype>& heldTable, int32_t ident, std::string_view name) {
  return CacheInsertTextHeld(heldTable, DecimalText(ident), name);
}

// ---- Fixed name lists ----

namespace {

// Only a key's presence matters, so each name gets the payload "0". With emptyFirst false, a
// repeated load keeps earlier entries and re-added names are ignored, since the first entry wins.
template <class List>
void FillNameSet(LookupCache& cache, const List& names, bool emptyFirst) {
  CacheHold hold(cache);
  if (emptyFirst) hold.table().HashTableClear();
  for (std::string_view name : names) CacheInsertTextHeld(hold.table(), name, "0");
}

// The lookup lower-cases its name, but FillNameSet inserts names as listed, so only lists stored
// in lower case can match.
int InNameSet(LookupCache& cache, std::string_view name) {
  return CacheContains(cache, ToLowerAscii(name.substr(0, 100))) ? 1 : 0;
}

}  // namespace

void LoadPriceFieldAliases() { FillNameSet(PriceFieldAliasCache, kPriceFieldAliasOrder, true); }
void LoadReservedNames() { FillNameSet(ReservedNameCache, kReservedFunctionNames, true); }
// The price names and the built-in variables are filled once and never emptied.
void LoadPriceNames() { FillNameSet(PriceNameTable, kPriceNameOrder, false); }
void LoadReservedVariables() { FillNameSet(ReservedVariableTable, kBuiltInVariables, false); }

void LoadFunctionNames(const std::vector<std::string>& customFormulaNames) {
  CacheHold hold(FunctionNameTable);
  hold.table().HashTableClear();
  for (std::string_view name : kReservedFunctionNames) CacheInsertTextHeld(hold.table(), name, "0");
  // Custom names are lower-cased so they compare the same way as lower-cased lookups; a custom
  // name equal to a built-in one is ignored.
  for (const std::string& name : customFormulaNames) CacheInsertTextHeld(hold.table(), ToLowerAscii(name), "0");
}

int IsPriceFieldAlias(std::string_view name) { return InNameSet(PriceFieldAliasCache, name); }
int IsReservedName(std::string_view name) { return InNameSet(ReservedNameCache, name); }

// ---- Embedded values ----

int CacheEmbeddedValue(int32_t ident, std::string_view text) {
  CacheInsertText(EmbeddedValueCache, DecimalText(ident), text);
  return 0;
}

bool GetEmbeddedValue(int32_t ident, std::string& text) {
  return CacheFindText(EmbeddedValueCache, DecimalText(ident), text);
}

// ---- Column widths ----

std::string ColumnWidthKey(int32_t kind, int32_t column, std::string_view listName) {
  // Kind 2, column 15 and list "Main" give "0020015Main". The prefix stays seven characters only
  // for kinds 0..999 and columns 0..9999, which BuildColumnWidthItems relies on.
  char head[32];
  std::snprintf(head, sizeof head, "%03d%04d", static_cast<int>(kind), static_cast<int>(column));
  return head + std::string(listName);
}

void CacheColumnWidthItems(HashTable<Etype>& heldTable, int32_t kind, std::string_view listName,
                           std::string_view fields) {
  size_t start = 0;
  // `start <= size` lets the text after the last comma be read. An item that is empty or has no
  // '=' is skipped. "1=80, 2=120," stores column 1 as 80 and column 2 as 120, and its trailing
  // empty item is dropped.
  while (start <= fields.size()) {
    size_t comma = fields.find(',', start);
    if (comma == std::string_view::npos) comma = fields.size();
    std::string_view item = fields.substr(start, comma - start);
    start = comma + 1;
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    const size_t equals = item.find('=');
    if (item.empty() || equals == std::string_view::npos) continue;
    const int32_t column = ParseLeadingInt(item.substr(0, equals));
    const int32_t width = ParseLeadingInt(item.substr(equals + 1));
    CacheInsertHeld(heldTable, ColumnWidthKey(kind, column, listName), &width, sizeof width);
  }
}

std::string BuildColumnWidthItems(HashTable<Etype>& heldTable, int32_t kind, std::string_view listName) {
  char kindText[16];
  std::snprintf(kindText, sizeof kindText, "%03d", static_cast<int>(kind));
  std::string items;
  int32_t position = 0, end = 0;
  for (;;) {
    HashCell<Etype>* cell = heldTable.HashTableNext(position, end);
    if (end) break;
    const std::string_view key = cell->key;
    // An entry belongs to the list when its first three characters equal the kind text and
    // everything after the seventh equals the list name.
    if (key.size() < 7 || key.substr(0, 3) != kindText || key.substr(7) != listName) continue;
    int32_t width;
    std::memcpy(&width, cell->payload, sizeof width);
    const int32_t column = ParseLeadingInt(key.substr(3, 4));
    // Column 0 is written as "=width", and ParseLeadingInt of the empty text before '=' gives 0
    // again, so the item reads back unchanged; "0015" parses as 15.
    if (column != 0) items += DecimalText(column);
    items += '=';
    items += DecimalText(width);
    items += ',';
  }
  return items;
}

int32_t GetColumnWidth(int32_t kind, std::string_view listName, int32_t column, int32_t defaultWidth) {
  int32_t width = defaultWidth;
  CacheFindCopy(ColumnWidthCache, ColumnWidthKey(kind, column, listName), &width, sizeof width);
  // The fallback rounds 5 × dpi / 96 to the nearest whole number: 96 dpi gives 528 / 96 = 5, 144
  // dpi gives 768 / 96 = 8.
  if (width < 3) width = (ScreenDpiX.load() * 5 + 48) / 96;
  return width;
}

// ---- Custom formula names ----

std::string CustomFormulaKey(std::string_view callText) {
  // "MyAvg(close,10)" gives "myavg"; a name longer than 25 characters is cut there even without a
  // parenthesis.
  std::string_view name = callText.substr(0, 25);
  const size_t paren = name.find('(');
  if (paren != std::string_view::npos) name = name.substr(0, paren);
  return ToLowerAscii(name);
}

int ReadScriptStatement(std::string_view text, std::string& statement, size_t capacity, int32_t& position,
                        char separator) {
  // Advancing first lets a cursor that starts at -1 read from 0 and skips the character that ended
  // the last statement.
  ++position;
  statement.clear();
  const auto size = static_cast<int32_t>(text.size());
  if (position >= size) {
    position = size;
    return 1;
  }
  // Position stays on the separator, so the next call steps past it.
  if (text[static_cast<size_t>(position)] == separator) return 0;
  bool inQuotes = false;
  bool whileHeader = false;
  for (; position < size; ++position) {
    const char c = text[static_cast<size_t>(position)];
    if (c == '\n') break;
    if (!inQuotes && c == (whileHeader ? '{' : separator)) break;
    // The quote toggles before the character is kept, so quotes remain in the statement while
    // separators between them do not end it.
    if (c == '"') inQuotes = !inQuotes;
    if (c == ' ' && statement.empty()) continue;
    if (statement.size() + 1 < capacity) statement += c;
    if (!whileHeader && MatchCallOpening(statement, "while(", 6) == 0) whileHeader = true;
  }
  return statement.empty() ? 1 : 0;
}

// ---- Forex ----

double DerivePipSize(const double* closes, size_t count) {
  // Each close can move the step down by at most one. Four closes of 1.2345 ("1.234500") see '2',
  // '3', '4' and '5' in turn and give 0.0001, while a single close gives only 0.1. The loop stops
  // once the last step is reached.
  static constexpr double kSteps[] = {1.0, 0.1, 0.01, 0.001, 0.0001, 0.00001};
  size_t step = 0;
  for (size_t bar = 0; bar < count && step + 1 < std::size(kSteps); ++bar) {
    // Six decimals, as "%lf" prints them, but without the locale's decimal mark.
    char text[512];
    auto r = std::to_chars(text, text + sizeof text - 1, closes[bar], std::chars_format::fixed, 6);
    *r.ptr = '\0';
    const char* point = std::strchr(text, '.');
    if (!point) continue;
    // At step s the digit s + 1 after the point decides.
    const char digit = point[1 + step];
    if (digit != '0' && digit != '\0') ++step;
  }
  return kSteps[step];
}

}  // namespace mv
