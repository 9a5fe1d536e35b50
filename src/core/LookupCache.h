// Cached lookup tables: small tables of names and records read once from their database tables
// and answered from memory on every bar, in every dialog and on every worker thread.
//
// A LookupCache is a HashTable<Etype> of text keys and copied payloads, with a mutex of its own
// and the loader that fills it. Every fill, lookup, walk and change holds the cache's mutex, and
// a payload leaves a cache only as a copy: no pointer into a cache outlives the hold.
//
// Lock order: a loader that reads tables takes the database lock first and the cache's mutex
// second. Nothing waits for the database lock while it holds a cache's mutex, so a lookup made
// inside table work (database lock held) can never deadlock against a loader.
//
// The loaders that read tables live with the table layer, which registers them here at
// start-up (SetCacheLoader); ReloadCache runs a cache's loader, whoever calls it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/HashTable.h"

namespace mv {

struct LookupCache {
  using Loader = std::function<int()>;

  explicit LookupCache(const char* cacheName) : name(cacheName) {}
  ~LookupCache();
  LookupCache(const LookupCache&) = delete;
  LookupCache& operator=(const LookupCache&) = delete;

  const char* name;
  std::mutex mutex;
  HashTable<Etype> table;
  Loader loader;
};

// Holds a cache's mutex for a scope and gives access to its table. Take the database lock
// before making one when both are needed.
class CacheHold {
 public:
  explicit CacheHold(LookupCache& cache) : cache_(cache), hold_(cache.mutex) {}
  HashTable<Etype>& table() { return cache_.table; }

 private:
  LookupCache& cache_;
  std::lock_guard<std::mutex> hold_;
};

// ---- Operations on a table whose cache's mutex the caller holds ----

// Inserts a copy of the key and of `size` bytes of `payload`; 1 when inserted, 0 when the key
// was present (the first entry of a key stays) or memory ran out.
int CacheInsertHeld(HashTable<Etype>& table, std::string_view key, const void* payload, size_t size);
// The same with a text payload (its terminating zero included).
int CacheInsertTextHeld(HashTable<Etype>& table, std::string_view key, std::string_view text);
// Replaces the payload of the key, or inserts it; 0 = done, 1 = out of memory.
[[nodiscard]] int CacheReplaceHeld(HashTable<Etype>& table, std::string_view key, const void* payload,
                                   size_t size);
// The payload of the key, or null; valid only while the mutex is held.
const void* CacheFindHeld(HashTable<Etype>& table, std::string_view key);

// ---- Operations that take the cache's mutex themselves ----

// Empties the cache.
void CacheClear(LookupCache& cache);
int CacheInsert(LookupCache& cache, std::string_view key, const void* payload, size_t size);
int CacheInsertText(LookupCache& cache, std::string_view key, std::string_view text);
// Copies `size` bytes of the key's payload to `out`; true when found (out untouched otherwise).
bool CacheFindCopy(LookupCache& cache, std::string_view key, void* out, size_t size);
// Copies the key's text payload; true when found (text cleared otherwise).
bool CacheFindText(LookupCache& cache, std::string_view key, std::string& text);
// True when the key is in the cache.
bool CacheContains(LookupCache& cache, std::string_view key);
// Calls `visit` for every entry in the table's walk order until it returns false. The mutex is
// held throughout: `visit` must not take the database lock or another cache's mutex.
void CacheWalk(LookupCache& cache, const std::function<bool(const char* key, const void* payload)>& visit);

// Installs the cache's loader (an empty function removes it).
void SetCacheLoader(LookupCache& cache, LookupCache::Loader loader);
// Runs the cache's loader: its result, or 1 when none is installed.
[[nodiscard]] int ReloadCache(LookupCache& cache);

// ---- The program's caches ----

extern LookupCache ExchangeNameCache;
// The exchanges flagged as excluded that a security uses: ident -> "0".
extern LookupCache ExcludedExchangeCache;
extern LookupCache CustomFormulaCache;
extern LookupCache PriceFieldAliasCache;
extern LookupCache ReservedNameCache;
extern LookupCache EmbeddedValueCache;
extern LookupCache ColumnWidthCache;
extern LookupCache CustomColumnCache;
extern LookupCache ResultSectorCache;
extern LookupCache FuturesProductCache;
extern LookupCache ProductCodePositionCache;
extern LookupCache ForexPairCache;
extern LookupCache CurrencyPairCache;
extern LookupCache FunctionNameTable;
extern LookupCache PriceNameTable;
extern LookupCache ReservedVariableTable;

// The forex conversion's cache of currency prices: the conversion holds its mutex around every
// fill, lookup and clear.
extern LookupCache CurrencyPriceCache;
// One currency's entry: a table of its dated prices (allocated with new) and two tracked heap
// blocks, all owned by the entry.
struct CurrencyPriceEntry {
  HashTable<Etype>* prices;
  void* first;
  void* second;
};
// Empties and destroys every entry's price table, frees its blocks, then empties the cache. The
// caller holds CurrencyPriceCache's mutex.
void ClearCurrencyPriceCache();

// Empties every cache (shut-down).
void ClearAllCaches();

// ---- Exchanges ----

// "All Securities" for ident 0; else the cached name, or an empty text for an unknown ident.
// Always 0.
int GetExchangeName(int32_t ident, std::string& name);
// The ident of the first cached exchange (walk order) whose name equals `name` without regard
// to case; 0 when none.
int32_t FindExchangeIdent(std::string_view name);
// Whether the exchange is one of the excluded exchanges a security uses.
bool IsExchangeExcluded(int32_t ident);
// Inserts one exchange (the loader's step; first of an ident wins).
int CacheExchangeName(HashTable<Etype>& heldTable, int32_t ident, std::string_view name);

// ---- Fixed name lists ----

void LoadPriceFieldAliases();
void LoadReservedNames();
void LoadPriceNames();
void LoadReservedVariables();
// The built-in function names, then every custom formula name lower-cased; empties first.
void LoadFunctionNames(const std::vector<std::string>& customFormulaNames);
// 1 when the name's first 100 characters, lower-cased, are a price field alias; else 0.
int IsPriceFieldAlias(std::string_view name);
// 1 when the name's first 100 characters, lower-cased, are a built-in function name; else 0.
int IsReservedName(std::string_view name);

// ---- Embedded values ----

// Adds ident -> text unless the ident is cached; 0.
int CacheEmbeddedValue(int32_t ident, std::string_view text);
// The cached text of the ident; true when found.
bool GetEmbeddedValue(int32_t ident, std::string& text);

// ---- Column widths ----

// The key of one column of a list: "%03d%04d%s" of kind, column and list name.
std::string ColumnWidthKey(int32_t kind, int32_t column, std::string_view listName);
// Adds the items of one stored list ("col=width," ...) under `kind` and `listName`; the first
// item of a key wins. The caller holds the cache's mutex.
void CacheColumnWidthItems(HashTable<Etype>& heldTable, int32_t kind, std::string_view listName,
                           std::string_view fields);
// The stored items of one list, rebuilt from the cache in its walk order: for every entry of
// the kind and list, the column without leading zeros, "=", the width and ",". The caller holds
// the cache's mutex.
std::string BuildColumnWidthItems(HashTable<Etype>& heldTable, int32_t kind, std::string_view listName);
// The cached width, else `defaultWidth`; a result below 3 becomes (ScreenDpiX * 5 + 48) / 96.
int32_t GetColumnWidth(int32_t kind, std::string_view listName, int32_t column, int32_t defaultWidth);

// ---- Custom formula names ----

// The cache key of a custom formula call text: its first 25 characters, cut at the first "(",
// lower-cased.
std::string CustomFormulaKey(std::string_view callText);

// Reads the next statement of a custom formula script. `position` follows the field-cursor
// convention (start at -1; it is advanced before each read and left on the character that ended
// the statement). A separator right at the new position gives an empty statement and 0; the end
// of the text gives 1. Otherwise characters are copied up to a line feed, the end or the
// separator outside double quotes, leading blanks skipped and at most capacity - 1 kept; once
// the statement begins with "while(" its separator becomes "{", so that a loop header ends at
// its brace. 0 when something was copied, else 1.
int ReadScriptStatement(std::string_view text, std::string& statement, size_t capacity, int32_t& position,
                        char separator);

// ---- Forex ----

// Steps the pip size down by the digits of closing prices, as a symbol's price history shows
// them: each close printed with six decimals may move the size one step down the sequence 1.0,
// 0.1, ... 0.00001 when the digit at the size's next decimal is not '0'.
double DerivePipSize(const double* closes, size_t count);

}  // namespace mv
