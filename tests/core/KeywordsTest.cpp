/*
 * Checks the fixed tables and small parsers in core/Keywords.h: setup ident bands, setup-name
 * prefixes, reserved and price names, periodicity, sector functions, security categories and
 * kinds, special sector names, and $cursector/$curexchange expansion. Most tests are tables of
 * inputs with expected results, so each row is one edge case. The placeholder test installs its
 * own exchange name lookup and puts the previous one back at the end.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/Keywords.h"

namespace mv {
namespace {

// Idents fall into bands of one million. 1..1000000 is a strategy; 1000001..2000000 is a
// multi-system; 2000001 starts one-click; 3000001..4000000 is a dynamic system; 4000001 starts
// one-click archives. Zero and negatives are auto-search. The own ident is the position in the
// band, such as 2000000 - 1000000 = 1000000. For auto-search it is the absolute value (-5 gives
// 5), and INT32_MIN gives INT32_MAX.
TEST(SetupIdents, BandsAndTheirBoundaries) {
  struct Case {
    int32_t ident;
    SetupKind kind;
    int32_t own;
    // Each Is*Ident result is expected as exactly 0 or 1; only the one matching the band is 1.
    int strategy, multi, oneClick, dynamic, archive;
  } cases[] = {
      {-5, SetupKind::AutoSearch, 5, 0, 0, 0, 0, 0},
      {0, SetupKind::AutoSearch, 0, 0, 0, 0, 0, 0},
      {1, SetupKind::Strategy, 1, 1, 0, 0, 0, 0},
      {1000000, SetupKind::Strategy, 1000000, 1, 0, 0, 0, 0},
      {1000001, SetupKind::MultiSystem, 1, 0, 1, 0, 0, 0},
      {2000000, SetupKind::MultiSystem, 1000000, 0, 1, 0, 0, 0},
      {2000001, SetupKind::OneClick, 1, 0, 0, 1, 0, 0},
      {3000001, SetupKind::DynamicSystem, 1, 0, 0, 0, 1, 0},
      {4000000, SetupKind::DynamicSystem, 1000000, 0, 0, 0, 1, 0},
      {4000001, SetupKind::OneClickArchive, 1, 0, 0, 0, 0, 1},
      {INT32_MIN, SetupKind::AutoSearch, INT32_MAX, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetupKindOfIdent(c.ident), c.kind) << c.ident;
    EXPECT_EQ(SetupOwnIdent(c.ident), c.own) << c.ident;
    EXPECT_EQ(IsStrategyIdent(c.ident), c.strategy) << c.ident;
    EXPECT_EQ(IsMultiSystemIdent(c.ident), c.multi) << c.ident;
    EXPECT_EQ(IsOneClickIdent(c.ident), c.oneClick) << c.ident;
    EXPECT_EQ(IsDynamicSystemIdent(c.ident), c.dynamic) << c.ident;
    EXPECT_EQ(IsOneClickArchiveIdent(c.ident), c.archive) << c.ident;
  }
}

TEST(SetupNames, PrefixesIgnoreCaseAndComeBackUpperCase) {
  // prefix starts as "untouched" to show that a failed match leaves it as it was.
  std::string prefix = "untouched";
  // The two letters before ":" match in any case and come back upper case. A name that is only the
  // prefix, like "AR:", still matches.
  EXPECT_EQ(GetSetupNamePrefix("oc:my setup", prefix), 1);
  EXPECT_EQ(prefix, "OC:");
  EXPECT_EQ(GetSetupNamePrefix("Tm:x", prefix), 1);
  EXPECT_EQ(prefix, "TM:");
  EXPECT_EQ(GetSetupNamePrefix("AR:", prefix), 1);
  EXPECT_EQ(prefix, "AR:");
  prefix = "untouched";
  // No colon, too short, or a leading space: each returns 0.
  EXPECT_EQ(GetSetupNamePrefix("OCX", prefix), 0);
  EXPECT_EQ(GetSetupNamePrefix("OC", prefix), 0);
  EXPECT_EQ(GetSetupNamePrefix(" OC:", prefix), 0);
  EXPECT_EQ(prefix, "untouched");
}

TEST(Keywords, ReservedNameTables) {
  // Spot checks at fixed indexes pin the table order, not just its contents.
  EXPECT_EQ(kReservedFunctionNames.front(), "abi");
  EXPECT_EQ(kReservedFunctionNames[26], "ref");
  EXPECT_EQ(kReservedFunctionNames[42], "svi");
  EXPECT_EQ(kReservedFunctionNames[126], "wlr");
  EXPECT_EQ(kReservedFunctionNames.back(), "period");
  std::set<std::string_view> names(kReservedFunctionNames.begin(), kReservedFunctionNames.end());
  EXPECT_EQ(names.size(), kReservedFunctionNames.size());  // no name twice
  EXPECT_TRUE(names.count("parameter"));
  EXPECT_TRUE(names.count("while"));
  EXPECT_FALSE(names.count("intrastopdown"));
  for (std::string_view n : kReservedFunctionNames) {
    // Every reserved name is lower-case letters and digits only.
    for (char c : n) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << n;
  }

  EXPECT_EQ(kBuiltInVariables.front(), "$cursector");
  EXPECT_EQ(kBuiltInVariables.back(), "$prev");

  // Both price-name orders hold the same 14 names.
  std::set<std::string_view> alias(kPriceFieldAliasOrder.begin(), kPriceFieldAliasOrder.end());
  std::set<std::string_view> table(kPriceNameOrder.begin(), kPriceNameOrder.end());
  // The two tables list the same 14 names in different orders. The alias order starts with "c";
  // the name order starts with "open" and has "o" at index 7.
  EXPECT_EQ(alias, table);
  EXPECT_EQ(alias.size(), 14u);
  EXPECT_EQ(kPriceFieldAliasOrder[0], "c");
  EXPECT_EQ(kPriceNameOrder[0], "open");
  EXPECT_EQ(kPriceNameOrder[7], "o");
}

TEST(Keywords, Periodicity) {
  // Daily is 0, weekly 1, quarterly 3 and yearly 4. "nDAY" maps to n+3 for n from 2 to 9, so
  // "9DAY" is 12, and 1DAY or 10DAY is -1. Case is ignored, but a trailing space is not.
  EXPECT_EQ(ParsePeriodicity("weekly"), 1);
  EXPECT_EQ(ParsePeriodicity("DAILY"), 0);
  EXPECT_EQ(ParsePeriodicity("Quarterly"), 3);
  EXPECT_EQ(ParsePeriodicity("yearly"), 4);
  EXPECT_EQ(ParsePeriodicity("2day"), 5);
  EXPECT_EQ(ParsePeriodicity("9DAY"), 12);
  EXPECT_EQ(ParsePeriodicity("10DAY"), -1);
  EXPECT_EQ(ParsePeriodicity("1DAY"), -1);
  EXPECT_EQ(ParsePeriodicity(""), -1);
  EXPECT_EQ(ParsePeriodicity("weekly "), -1);
}

TEST(Keywords, SectorFunctions) {
  std::set<int32_t> ids;
  // No sector function may be reported as non-sector; the set collects 21 distinct ids.
  for (const SectorFunction& f : kSectorFunctions) {
    ids.insert(f.id);
    EXPECT_EQ(IsNonSectorFunction(f.id), 0) << f.name;
  }
  EXPECT_EQ(ids.size(), 21u);
  EXPECT_EQ(kSectorFunctions[0].id, 22);
  EXPECT_EQ(kSectorFunctions[16].name, "totsymbols");
  EXPECT_EQ(kSectorFunctions[16].id, 210);
  // Ids 1 and 211 are not in the table and count as non-sector.
  EXPECT_EQ(IsNonSectorFunction(1), 1);
  EXPECT_EQ(IsNonSectorFunction(211), 1);
}

TEST(Securities, CategoriesKindsAndNames) {
  // Categories 3, 4 and 5 map to kinds 1, 2 and 3; every other category from 0 to 7 is kind 0.
  const int kinds[] = {0, 0, 0, 1, 2, 3, 0, 0};
  for (int category = 0; category <= 7; ++category) {
    EXPECT_EQ(SecurityKindOfCategory(category), kinds[category]) << category;
  }
  // For kind 0 the category depends on the symbol's first character. One listed in the third
  // argument gives 2; anything else, or an empty symbol, gives 1. Kinds 1 to 3 give categories 3
  // to 5. Kind 7 gives 1 even with a "$" symbol.
  EXPECT_EQ(CategoryOfSecurityKind(0, "$SPX", "$^!"), 2);
  EXPECT_EQ(CategoryOfSecurityKind(0, "IBM", "$^!"), 1);
  EXPECT_EQ(CategoryOfSecurityKind(0, "", "$^!"), 1);
  EXPECT_EQ(CategoryOfSecurityKind(1, "X", ""), 3);
  EXPECT_EQ(CategoryOfSecurityKind(2, "X", ""), 4);
  EXPECT_EQ(CategoryOfSecurityKind(3, "X", ""), 5);
  EXPECT_EQ(CategoryOfSecurityKind(7, "$X", "$"), 1);

  std::string name;
  // Kind 4 is also named "Stock" and parses back as 0. Parsing ignores case, and an unknown name
  // such as "Bond" also gives 0.
  const char* names[] = {"Stock", "Mutual Fund", "Future", "Forex", "Stock"};
  for (int kind = 0; kind <= 4; ++kind) {
    SecurityKindName(kind, name);
    EXPECT_EQ(name, names[kind]);
    EXPECT_EQ(ParseSecurityKindName(name), kind == 4 ? 0 : kind);
  }
  EXPECT_EQ(ParseSecurityKindName("mutual fund"), 1);
  EXPECT_EQ(ParseSecurityKindName("FOREX"), 3);
  EXPECT_EQ(ParseSecurityKindName("Bond"), 0);

  // Only "Short" with that exact case counts.
  EXPECT_EQ(IsShort("Short"), 1);
  EXPECT_EQ(IsShort("short"), 0);
  EXPECT_EQ(IsShort("Long"), 0);
  EXPECT_EQ(IsShort(""), 0);
}

TEST(Sectors, SpecialNames) {
  // Every listed special name is recognised; matching ignores case but not a trailing space.
  for (std::string_view n : kSpecialSectorNames) EXPECT_EQ(IsSpecialSectorName(n), 1) << n;
  EXPECT_EQ(IsSpecialSectorName("$CurSector"), 1);
  EXPECT_EQ(IsSpecialSectorName("all securities / all sectors"), 1);
  EXPECT_EQ(IsSpecialSectorName("All Securities "), 0);
  EXPECT_EQ(IsSpecialSectorName("Oil/Gas"), 0);
}

TEST(Sectors, PlaceholdersAreResolved) {
  // The lookup knows only exchange 7. The returned previous lookup is restored when the test ends.
  auto previous = SetExchangeNameLookup([](int32_t ident, std::string& name) {
    if (ident != 7) return false;
    name = "NYSE/ARCA";
    return true;
  });
  struct Case {
    const char* name;
    int32_t exchange;
    const char* current;
    const char* result;
    int isExchange, isSector;
  } cases[] = {
      {"$CurSector", 0, "Oil/Gas", "Oil Gas", 0, 1},
      {"$cursectorXYZ", 0, "Oil/Gas", "Oil Gas", 0, 1},
      {"Tech/Hardware", 0, "Oil/Gas", "Tech Hardware", 0, 0},
      {"$curexchange", 0, "Oil/Gas", "All Securities", 1, 0},
      {"$CUREXCHANGE", 7, "", "NYSE/ARCA", 1, 0},  // an exchange name keeps its "/"
      {"$curexchange", 8, "", "", 1, 0},           // an exchange that is not known
      {"$cursecto", 0, "Oil/Gas", "$cursecto", 0, 0},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    int isExchange = -1, isSector = -1;
    EXPECT_EQ(ResolveSectorPlaceholders(c.exchange, name, &isExchange, c.current, &isSector), 0);
    EXPECT_EQ(name, c.result) << c.name;
    EXPECT_EQ(isExchange, c.isExchange) << c.name;
    EXPECT_EQ(isSector, c.isSector) << c.name;
  }
  // The flags are optional.
  std::string name = "$cursector";
  EXPECT_EQ(ResolveSectorPlaceholders(0, name, nullptr, "A/B", nullptr), 0);
  EXPECT_EQ(name, "A B");

  // With no lookup installed, even exchange 7 resolves to "".
  SetExchangeNameLookup(nullptr);
  name = "$curexchange";
  ResolveSectorPlaceholders(7, name, nullptr, "", nullptr);
  EXPECT_EQ(name, "");
  SetExchangeNameLookup(previous);
}

}  // namespace
}  // namespace mv
