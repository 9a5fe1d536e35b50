// The loaders of the lookup caches that read tables, and the lookups whose payloads are table
// records. Every loader reads its tables' rows under the database lock first, and only then
// takes the cache's mutex to empty the cache and refill it from those rows in the table's
// ascending order (the first row of a key wins unless said otherwise): a loader never waits for
// the database lock while it holds a cache, so lookups made inside table work cannot block it.
// A table that does not exist loads as empty, without the open's retries.
// RegisterCacheLoaders installs them in their caches at start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Fundamentals.h"
#include "db/SecuritiesRecords.h"
#include "db/SystemRecords.h"

namespace mv {

// Installs every loader below in its cache (ReloadCache then runs it), the exchange-name
// lookup of the sector names and the custom-column lookup of the column help.
void RegisterCacheLoaders();

// Rebuilds the two exchange caches from the securities database: the exchanges that at least
// one security uses (ident -> name), and of them the ones flagged as excluded (ident -> "0").
// Both are read first and each cache is then emptied and filled under one hold of its mutex,
// so a reader sees the old or the new contents, never a part. 0.
int ReloadSymbolExchangeTables();
int LoadExchangeNameCache();

// ---- Custom formulas ----

constexpr int32_t kScriptFormulaToken = 167;
constexpr int32_t kLibraryFormulaToken = 163;

struct CachedCustomFormula {
  // As read from usr, except that a script's comments are removed and its line breaks folded.
  CustomFormulaRecord record;
  int32_t paramCount;
  char paramNames[10][16];
};

// Lists the parameter names of a (stripped) script; the formula language installs it.
using FormulaParameterLister = std::function<void(std::string_view script, std::vector<std::string>& names)>;
FormulaParameterLister SetFormulaParameterLister(FormulaParameterLister lister);

int LoadCustomFormulaCache();
// 167 for a script formula, 163 for a library formula, 0 when the name is not cached.
int32_t ClassifyCustomFormula(std::string_view callText);
// The parameter count of a script formula; 0 for library formulas and unknown names.
int32_t GetCustomFormulaParamCount(std::string_view callText);
// 0; copies the entry when found, leaves `out` untouched otherwise.
int LookupCustomFormula(std::string_view callText, CachedCustomFormula& out);

// ---- Embedded values, column widths, custom columns ----

int LoadEmbeddedValueCache();
int LoadColumnWidths();
// Sets the width of one column and writes the list's row of vew again. 0, or non-zero when the
// row could not be written (the cache keeps the new width).
[[nodiscard]] int SaveColumnWidth(int32_t kind, std::string_view listName, int32_t column, int32_t width);
int LoadCustomColumnCache();
// 0 and the record; 1 and a zero-filled record when the ident is not cached.
int GetCustomColumn(int32_t ident, CustomColumn& out);

// ---- Sectors that hold results ----

// Sector name -> ident (decimal) for the sectors of the current Results Database (all sectors
// when it holds more than 40,000 rows). 0.
int LoadResultSectorCache();

// ---- Futures ----

struct ProductCodePositions {
  int32_t first;
  int32_t last;
};

int LoadFuturesProductCache();
int LoadProductCodePositions();
// The cached positions of the exchange, or 1 and 2.
void GetProductCodePositions(int32_t exchangeIdent, int32_t& first, int32_t& last);
// 0 and the cached product of the symbol's product code; 1 with pointval 1.0, margin 1.0,
// mintick 0.01 and lotsize 1 (other members as passed) when there is none.
int LookupFuturesProduct(int32_t exchangeIdent, std::string_view symbol, FuturesProduct& product);

// ---- Forex ----

struct CachedForexPair {
  int32_t pipFromTable;
  double pip;
  double spread;
  double leverage;
  double ctc;
};

struct CurrencyPair {
  char basecur[16];
  char quotecur[16];
};

// Reads up to `maxBars` daily closing prices of a security, oldest first (the price store
// installs it at start-up).
using ForexCloseReader = std::function<std::vector<double>(int32_t symIdent, int maxBars)>;
ForexCloseReader SetForexCloseReader(ForexCloseReader reader);

int LoadForexPairCache();
// 0 and the entry; 1 and {0, 0.0001, 0, 0, 0} when the pair is not cached.
int LookupForexPair(std::string_view pair, CachedForexPair& out);
int LoadCurrencyPairCache();
// 1 and both currencies when the pair is cached (an inverse pair); 0 with outputs untouched.
int LookupCurrencyPair(std::string_view pair, char* base, char* quote);

// Records the positions of the product code in the symbols of an exchange (setting 356 of the
// securities database, one sequence number per exchange). The caller reloads the positions. 0.
int SaveProductCodePositions(std::string_view exchangeName, int32_t first, int32_t last);

// ---- Formula names ----

// The built-in function names and every custom formula name (lower-cased). 0.
int LoadFunctionNameTable();

// ---- Fundamentals ----

// Both fundamental name caches from fnd of the securities database. 0.
int LoadFundamentalNameCache();
// Gives a new fundamental name the next ident of securities counter 248 and stores it in fnd.
// 0 = stored, 1 = the row could not be written.
[[nodiscard]] int StoreFundamentalName(std::string_view name, int32_t& ident);
// Loads a security's fundamentals file from the securities database's fund/ folder. 0.
int LoadFundamentalFile(FundamentalSeries& series, int32_t symIdent);

}  // namespace mv
