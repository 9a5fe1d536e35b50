// Small vocabularies shared by the whole program: the number bands of setup idents, the name
// prefixes of generated setups, the reserved words of the formula language, the security
// categories and kinds, and the sector names that stand for no particular sector.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mv {

// --- Setup idents ---
// A result's setup ident names the setup that produced it, by bands: below 1 an AutoSearch
// setup (its group ident negated), then strategies, Multi-Systems, OneClick setups,
// Dynamic-System period results of a OneClick setup and OneClick archives, each band offset
// by a further 1,000,000.
constexpr int32_t kSetupIdentBand = 1000000;
constexpr int32_t kMultiSystemIdentBase = 1000000;
constexpr int32_t kOneClickIdentBase = 2000000;
constexpr int32_t kDynamicSystemIdentBase = 3000000;
constexpr int32_t kOneClickArchiveIdentBase = 4000000;

enum class SetupKind { AutoSearch, Strategy, MultiSystem, OneClick, DynamicSystem, OneClickArchive };

// The kind of setup a setup ident names.
SetupKind SetupKindOfIdent(int32_t ident);
// The ident of the setup in its own table (group, strategy, Multi-System or OneClick setup).
int32_t SetupOwnIdent(int32_t ident);

int IsStrategyIdent(int32_t ident);
int IsMultiSystemIdent(int32_t ident);
int IsOneClickIdent(int32_t ident);
int IsDynamicSystemIdent(int32_t ident);
int IsOneClickArchiveIdent(int32_t ident);

// --- Setup name prefixes ---
// Names of the strategies and Multi-Systems that OneClick processing creates begin with one of
// these; a typed name may not.
constexpr std::array<std::string_view, 3> kSetupNamePrefixes = {"OC:", "TM:", "AR:"};
// 1 when the name begins (without regard to case) with a setup name prefix; `prefix` then
// receives it in upper case. 0 otherwise, `prefix` untouched.
int GetSetupNamePrefix(std::string_view name, std::string& prefix);

// --- Reserved words of the formula language ---
extern const std::array<std::string_view, 8> kBuiltInVariables;
// Built-in function names in their fixed order (custom formulas may not take them).
extern const std::array<std::string_view, 183> kReservedFunctionNames;
// Price field names in the order the alias cache is filled, and in the order of the price
// name table.
extern const std::array<std::string_view, 14> kPriceFieldAliasOrder;
extern const std::array<std::string_view, 14> kPriceNameOrder;

// Periodicity keyword (without regard to case) to periodicity code: DAILY 0, WEEKLY 1,
// MONTHLY 2, QUARTERLY 3, YEARLY 4, 2DAY .. 9DAY 5 .. 12; anything else -1.
int ParsePeriodicity(std::string_view keyword);

// The formula ids that need the sector index files, with the call names that map to them.
struct SectorFunction {
  int32_t id;
  std::string_view name;
};
extern const std::array<SectorFunction, 21> kSectorFunctions;
// 1 when the formula id is not one of the sector formulas.
int IsNonSectorFunction(int32_t formulaId);

// --- Security categories and kinds ---
// Categories (table sym): 1 stock, 2 index, 3 mutual fund, 4 future, 5 forex.
// Kinds (trade arithmetic): 0 stock, 1 mutual fund, 2 future, 3 forex.
int SecurityKindOfCategory(int category);
// Kind 0 is an index (2) when the symbol's first character is one of `indexPrefixes`, else a
// stock (1).
int CategoryOfSecurityKind(int kind, std::string_view symbol, std::string_view indexPrefixes);
void SecurityKindName(int kind, std::string& name);
int ParseSecurityKindName(std::string_view name);
// 1 when a long/short text is short (its first character is an upper-case 'S').
int IsShort(std::string_view longShort);

// --- Sector names that stand for no particular sector ---
extern const std::array<std::string_view, 8> kSpecialSectorNames;
int IsSpecialSectorName(std::string_view name);

// Looks up an exchange's name by its ident; false when the ident is not known. The exchange
// cache registers itself here at start-up.
using ExchangeNameLookup = std::function<bool(int32_t ident, std::string& name)>;
// Installs the lookup (empty removes it). Returns the previous one.
ExchangeNameLookup SetExchangeNameLookup(ExchangeNameLookup lookup);

// Expands "$curexchange" (to "All Securities" for exchange 0, else the exchange's name or an
// empty text) and "$cursector" (to the current sector's name) at the start of a sector name.
// Except for an exchange name, every "/" of the result becomes a blank. The flags (each may
// be null) tell which placeholder was found. Returns 0.
int ResolveSectorPlaceholders(int32_t exchangeIdent, std::string& name, int* isExchange,
                              std::string_view currentSector, int* isSector);

}  // namespace mv
