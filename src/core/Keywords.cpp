/*
 * Sorts setup idents into number bands and strips each band's offset. It also matches the name
 * prefixes of generated setups, holds the formula language's fixed word tables, converts between
 * security categories, kinds and kind names, and expands the "$curexchange" and "$cursector"
 * placeholders in sector names. Most functions are stateless range checks or linear table scans
 * that return 1 or 0. The one shared state is the exchange name lookup: SetExchangeNameLookup
 * installs it, and ResolveSectorPlaceholders copies it under a mutex each time it needs an
 * exchange name.
 */
#include "core/Keywords.h"

#include <mutex>

#include "core/Strings.h"

namespace mv {

// --- Setup idents ---

SetupKind SetupKindOfIdent(int32_t ident) {
  // Each band includes its upper bound. 1000000 is still a strategy, 1000001 is the first
  // Multi-System, 2500000 is a OneClick setup, and anything above 4000000 is a OneClick archive.
  if (ident < 1) return SetupKind::AutoSearch;
  if (ident <= kMultiSystemIdentBase) return SetupKind::Strategy;
  if (ident <= kOneClickIdentBase) return SetupKind::MultiSystem;
  if (ident <= kDynamicSystemIdentBase) return SetupKind::OneClick;
  if (ident <= kOneClickArchiveIdentBase) return SetupKind::DynamicSystem;
  return SetupKind::OneClickArchive;
}

int32_t SetupOwnIdent(int32_t ident) {
  switch (SetupKindOfIdent(ident)) {
    // An AutoSearch ident is a group ident negated, so negating it again gives the group back (-7
    // gives 7, 0 gives 0). INT32_MIN has no positive counterpart in int32_t, so it maps to
    // INT32_MAX.
    case SetupKind::AutoSearch: return ident == INT32_MIN ? INT32_MAX : -ident;
    case SetupKind::Strategy: return ident;
    // Strips the band offset, for example 1000005 - 1000000 = 5.
    case SetupKind::MultiSystem: return ident - kMultiSystemIdentBase;
    case SetupKind::OneClick: return ident - kOneClickIdentBase;
    case SetupKind::DynamicSystem: return ident - kDynamicSystemIdentBase;
    case SetupKind::OneClickArchive: return ident - kOneClickArchiveIdentBase;
  }
  // Not reached for any of the six SetupKind values, since each case above returns.
  return ident;
}

int IsStrategyIdent(int32_t ident) {
  // Taken as unsigned, so that every negative value fails.
  const uint32_t u = static_cast<uint32_t>(ident);
  return (u >= 1 && u <= 1000000u) ? 1 : 0;
}

// The literals match the band bounds of SetupKindOfIdent, so IsMultiSystemIdent(1000000) is 0 and
// IsMultiSystemIdent(1000001) is 1.
int IsMultiSystemIdent(int32_t ident) { return (ident >= 1000001 && ident <= 2000000) ? 1 : 0; }

int IsOneClickIdent(int32_t ident) { return (ident >= 2000001 && ident <= 3000000) ? 1 : 0; }

int IsDynamicSystemIdent(int32_t ident) { return (ident >= 3000001 && ident <= 4000000) ? 1 : 0; }

// Has no upper bound, like the OneClickArchive band.
int IsOneClickArchiveIdent(int32_t ident) { return ident > 4000000 ? 1 : 0; }

int GetSetupNamePrefix(std::string_view name, std::string& prefix) {
  // Prefixes are tried in array order and the first match wins. Because case is ignored, "oc:Test"
  // matches and `prefix` receives the stored spelling "OC:".
  for (std::string_view p : kSetupNamePrefixes) {
    if (StartsWithNoCase(name, p)) {
      prefix = p;
      return 1;
    }
  }
  return 0;
}

// --- Reserved words ---

const std::array<std::string_view, 8> kBuiltInVariables = {
    "$cursector", "$curexchange", "$entryprice", "$highprice",
    "$lowprice",  "$daysheld",    "$totalbars",  "$prev"};

// The element count is part of the declared type, so adding a name means changing 183 here and in
// the header. Too many initializers fail to compile; too few leave empty views at the tail.
const std::array<std::string_view, 183> kReservedFunctionNames = {
    "abi", "abs", "ad", "adv", "advdecl", "advdecr", "adx", "adxr", "arms", "aroonu", "aroond",
      "asi", "atr", "bbu", "bbm", "bbl", "bth", "cci", "cho", "cmf", "cmo", "cor", "crossabove",
      "crossbelow", "csi", "cvi", "ref", "dayofmonth", "dayofweek", "dec", "decreasing", "dema",
      "diverge", "dmi", "dscrossabove", "dscrossbelow", "dshigh", "dslow", "dx", "envu", "envl",
      "eom", "svi", "exchid", "fco", "high", "if", "imi", "increasing", "inr", "kvo", "low", "lri",
      "lrs", "macd", "macdex", "macdavg", "mco", "mcsi", "mdi", "mfi", "mfidx", "mi", "mov", "mom",
      "month", "mp", "nh", "nl", "nvi", "obos", "obv", "oti", "pbl", "pbu", "pcl", "pcu", "pdi",
      "pfi", "pjo", "po", "power", "proc", "psar", "pvi", "pvt", "qst", "ri", "rmi", "round",
      "rsi", "rsq", "rvi", "sdev", "sebl", "sebu", "sector", "serr", "si", "smi", "sqrt", "stix",
      "stochd", "stochk", "stopdown", "stopup", "traildown", "trailup", "symbol", "tema", "tot",
      "tp", "trix", "trunc", "tsf", "udr", "udv", "unc", "uo", "vch", "vhf", "vo", "vroc", "wad",
      "wc", "wsm", "wlr", "year", "add", "ceil", "accum", "div", "floor", "frac", "isgapup",
      "isgapdown", "highest", "isinside", "int", "isvalid", "lowest", "higher", "lower", "mod",
      "mult", "neg", "isoutside", "sum", "sub", "cos", "cosh", "sin", "sinh", "tan", "tanh", "sqr",
      "hypot", "log", "log10", "mid", "dayssince", "acos", "asin", "atan", "hadalert", "valuewhen",
      "random", "barcount", "totsymbols", "numsymbols", "beta", "alpha", "fund", "parameter",
      "while", "gtcstop", "gtclimit", "gtctrailstop", "variable", "lastvalue", "dirref", "rsi2",
      "period",
};

const std::array<std::string_view, 14> kPriceFieldAliasOrder = {
    "c", "close", "o", "open", "l", "low", "h", "high", "v", "volume", "i", "openint", "d", "date"};

// Holds the same fourteen names as kPriceFieldAliasOrder, in a different order.
const std::array<std::string_view, 14> kPriceNameOrder = {
    "open", "high", "low", "close", "volume", "openint", "date", "o", "h", "l", "c", "v", "i", "d"};

int ParsePeriodicity(std::string_view keyword) {
  // The array index is the returned code, so order matters: "2DAY" at index 5 gives 5 and "9day"
  // gives 12, and inserting an entry shifts every later code.
  static constexpr std::array<std::string_view, 13> kKeywords = {
      "DAILY", "WEEKLY", "MONTHLY", "QUARTERLY", "YEARLY", "2DAY", "3DAY",
      "4DAY",  "5DAY",   "6DAY",    "7DAY",      "8DAY",   "9DAY"};
  for (size_t i = 0; i < kKeywords.size(); ++i) {
    if (EqualsNoCase(keyword, kKeywords[i])) return static_cast<int>(i);
  }
  // An empty or unknown keyword matches no entry.
  return -1;
}

// Ids are not in ascending order and the table is only scanned linearly. Each name also appears in
// kReservedFunctionNames.
const std::array<SectorFunction, 21> kSectorFunctions = {{
    {22, "abi"},  {23, "adv"},  {19, "advdecl"}, {20, "advdecr"},    {21, "arms"},  {27, "bth"},
    {32, "cvi"},  {24, "dec"},  {54, "mco"},     {55, "mcsi"},       {105, "nh"},   {106, "nl"},
    {61, "obos"}, {60, "oti"},  {107, "sector"}, {81, "stix"},       {210, "totsymbols"},
    {26, "tot"},  {91, "udr"},  {92, "udv"},     {25, "unc"},
}};

int IsNonSectorFunction(int32_t formulaId) {
  for (const SectorFunction& f : kSectorFunctions) {
    // Any match means a sector formula, so 105 ("nh") gives 0 and an id absent from the table
    // gives 1.
    if (f.id == formulaId) return 0;
  }
  return 1;
}

// --- Security categories and kinds ---

int SecurityKindOfCategory(int category) {
  // Categories 1 (stock) and 2 (index) both map to kind 0, as does any unknown category.
  switch (category) {
    case 3: return 1;
    case 4: return 2;
    case 5: return 3;
    default: return 0;
  }
}

int CategoryOfSecurityKind(int kind, std::string_view symbol, std::string_view indexPrefixes) {
  switch (kind) {
    case 0:
      // With indexPrefixes "$^", "^DJI" gives 2 and "IBM" gives 1. The NUL test keeps a leading
      // NUL from matching a terminator inside indexPrefixes.
      return (!symbol.empty() && symbol[0] != '\0' && indexPrefixes.find(symbol[0]) != std::string_view::npos) ? 2 : 1;
    case 1: return 3;
    case 2: return 4;
    case 3: return 5;
    default: return 1;
  }
}

void SecurityKindName(int kind, std::string& name) {
  switch (kind) {
    case 1: name = "Mutual Fund"; break;
    case 2: name = "Future"; break;
    case 3: name = "Forex"; break;
    // Unknown kinds get the name "Stock", matching how kind 0 is treated.
    default: name = "Stock"; break;
  }
}

int ParseSecurityKindName(std::string_view name) {
  // Matches the whole text, ignoring case. "Stock", an empty text and any other text all give 0.
  if (EqualsNoCase(name, "Future")) return 2;
  if (EqualsNoCase(name, "Forex")) return 3;
  if (EqualsNoCase(name, "Mutual Fund")) return 1;
  return 0;
}

// Only an upper-case 'S' counts: "Short" gives 1, while "short" and "" give 0.
int IsShort(std::string_view longShort) { return (!longShort.empty() && longShort[0] == 'S') ? 1 : 0; }

// --- Special sector names ---

const std::array<std::string_view, 8> kSpecialSectorNames = {
    "$cursector",     "$curexchange",     "All Securities",
    "[All Securities]", "All Securities / All Sectors", "[All Securities / All Sectors]",
    "Random Sectors",  "[Random Sectors]"};

int IsSpecialSectorName(std::string_view name) {
  for (std::string_view special : kSpecialSectorNames) {
    // Matches whole names ignoring case, so "[all securities]" counts but "All Securities 2" does
    // not.
    if (EqualsNoCase(name, special)) return 1;
  }
  return 0;
}

namespace {

// Guards only g_exchangeLookup, both while it is replaced and while it is copied.
std::mutex g_lookupMutex;
ExchangeNameLookup g_exchangeLookup;

}  // namespace

ExchangeNameLookup SetExchangeNameLookup(ExchangeNameLookup lookup) {
  std::lock_guard<std::mutex> lock(g_lookupMutex);
  // Swapping leaves the old lookup in the parameter, which is returned once the new one is
  // installed.
  std::swap(g_exchangeLookup, lookup);
  return lookup;
}

int ResolveSectorPlaceholders(int32_t exchangeIdent, std::string& name, int* isExchange,
                              std::string_view currentSector, int* isSector) {
  // Both flags are cleared first, so a name without a placeholder reports 0 for both.
  if (isExchange) *isExchange = 0;
  if (isSector) *isSector = 0;
  // Only the start of the name is tested, but the whole name is then replaced, so "$CurExchange
  // xyz" becomes just the exchange's name.
  if (StartsWithNoCase(name, "$curexchange")) {
    if (isExchange) *isExchange = 1;
    // Exchange 0 gives "All Securities" without consulting the lookup.
    if (exchangeIdent == 0) {
      name = "All Securities";
      return 0;
    }
    // The lookup is copied under the lock and called outside it, so a concurrent
    // SetExchangeNameLookup cannot destroy the function mid-call and the mutex is not held while
    // the lookup runs.
    ExchangeNameLookup lookup;
    {
      std::lock_guard<std::mutex> lock(g_lookupMutex);
      lookup = g_exchangeLookup;
    }
    std::string exchangeName;
    // Clears anything a failing lookup may have written, so both a missing lookup and an unknown
    // ident yield an empty name.
    if (!lookup || !lookup(exchangeIdent, exchangeName)) exchangeName.clear();
    name = exchangeName;  // an exchange name keeps its "/"
    return 0;
  }
  if (StartsWithNoCase(name, "$cursector")) {
    if (isSector) *isSector = 1;
    // Replaces the whole name. A current sector "Oil/Gas" then becomes "Oil Gas" in the step
    // below.
    name = currentSector;
  }
  // Also applies to names that carry no placeholder.
  ReplaceChar(name, '/', ' ');
  return 0;
}

}  // namespace mv
