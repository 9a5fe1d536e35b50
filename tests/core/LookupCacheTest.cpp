/*
 * Tests keyed lookup caches. A LookupCache is read and filled either through calls that lock it
 * themselves, or through a CacheHold whose table() hands the locked table to the *Held calls. The
 * global caches for exchange names, column widths, name lists, embedded values and currency prices
 * are filled the same way and read through their own getters. Because these caches are shared
 * program state, the fixture empties all of them after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "core/Keywords.h"
#include "core/LookupCache.h"

namespace mv {
namespace {

class LookupCacheTest : public ::testing::Test {
 protected:
  // ClearAllCaches runs after every test, so entries put in the global caches by one test never
  // reach the next.
  void TearDown() override { ClearAllCaches(); }
};

TEST_F(LookupCacheTest, FirstEntryOfAKeyWinsAndPayloadsAreCopies) {
  LookupCache cache("test");
  char text[] = "first";
  // Insert returns 1 for a new key and 0 when the key is already there, and the first payload
  // stays. Changing text after the insert leaves "first" in the cache, so the cache keeps its own
  // copy of the bytes.
  EXPECT_EQ(CacheInsertText(cache, "k", text), 1);
  std::strcpy(text, "later");
  EXPECT_EQ(CacheInsertText(cache, "k", "second"), 0);
  std::string out;
  EXPECT_TRUE(CacheFindText(cache, "k", out));
  EXPECT_EQ(out, "first");
  // A text miss empties out rather than leaving old text, while CacheFindCopy below leaves its
  // target untouched on a miss.
  EXPECT_FALSE(CacheFindText(cache, "missing", out));
  EXPECT_EQ(out, "");

  const int32_t width = 70;
  int32_t got = -1;
  EXPECT_EQ(CacheInsert(cache, "w", &width, sizeof width), 1);
  EXPECT_TRUE(CacheFindCopy(cache, "w", &got, sizeof got));
  EXPECT_EQ(got, 70);
  got = -1;
  EXPECT_FALSE(CacheFindCopy(cache, "none", &got, sizeof got));
  EXPECT_EQ(got, -1);
  {
    // The hold keeps the table locked until the end of this block. CacheReplaceHeld returns 0 both
    // when it overwrites "w" and when it adds "new".
    CacheHold hold(cache);
    const int32_t wider = 90;
    EXPECT_EQ(CacheReplaceHeld(hold.table(), "w", &wider, sizeof wider), 0);
    EXPECT_EQ(CacheReplaceHeld(hold.table(), "new", &wider, sizeof wider), 0);
  }
  CacheFindCopy(cache, "w", &got, sizeof got);
  EXPECT_EQ(got, 90);
  EXPECT_TRUE(CacheContains(cache, "new"));
  CacheClear(cache);
  EXPECT_FALSE(CacheContains(cache, "k"));
}

TEST_F(LookupCacheTest, ReloadRunsTheRegisteredLoader) {
  LookupCache cache("test");
  // With no loader registered, a reload returns 1.
  EXPECT_EQ(ReloadCache(cache), 1);
  int runs = 0;
  // The loader clears the table and refills it under its own hold, so after two reloads "run"
  // holds "2": each reload ran the loader once, and the old entry went.
  SetCacheLoader(cache, [&] {
    ++runs;
    CacheHold hold(cache);
    hold.table().HashTableClear();
    CacheInsertTextHeld(hold.table(), "run", std::to_string(runs));
    return 0;
  });
  EXPECT_EQ(ReloadCache(cache), 0);
  EXPECT_EQ(ReloadCache(cache), 0);
  std::string out;
  CacheFindText(cache, "run", out);
  EXPECT_EQ(out, "2");
  CacheClear(cache);
}

TEST_F(LookupCacheTest, ExchangeNames) {
  {
    CacheHold hold(ExchangeNameCache);
    CacheExchangeName(hold.table(), 3, "NYSE");
    CacheExchangeName(hold.table(), 4, "Nasdaq");
    // A second name for ident 3 is ignored, so lookups still give "NYSE".
    CacheExchangeName(hold.table(), 3, "Other");
  }
  std::string name = "stale";
  // Ident 0 returns 0 with the fixed name "All Securities" although nothing was stored for it. An
  // unknown ident empties the name rather than leaving "stale".
  EXPECT_EQ(GetExchangeName(0, name), 0);
  EXPECT_EQ(name, "All Securities");
  GetExchangeName(3, name);
  EXPECT_EQ(name, "NYSE");
  name = "stale";
  GetExchangeName(99, name);
  EXPECT_EQ(name, "");
  // Finding by name ignores case but needs the whole name: "NYS" matches nothing and gives 0.
  EXPECT_EQ(FindExchangeIdent("nyse"), 3);
  EXPECT_EQ(FindExchangeIdent("NASDAQ"), 4);
  EXPECT_EQ(FindExchangeIdent("NYS"), 0);
}

TEST_F(LookupCacheTest, FixedNameLists) {
  LoadPriceFieldAliases();
  LoadReservedNames();
  LoadPriceNames();
  LoadReservedVariables();
  EXPECT_EQ(IsPriceFieldAlias(kPriceFieldAliasOrder[0]), 1);
  std::string upper(kReservedFunctionNames[5]);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Reserved names match whatever their case. A 150-character name is simply not an alias.
  EXPECT_EQ(IsReservedName(upper), 1);
  EXPECT_EQ(IsReservedName("myfunc"), 0);
  EXPECT_EQ(IsPriceFieldAlias(std::string(150, 'a')), 0);
  EXPECT_TRUE(CacheContains(PriceNameTable, kPriceNameOrder[13]));
  EXPECT_TRUE(CacheContains(ReservedVariableTable, kBuiltInVariables[0]));

  LoadFunctionNames({"MyFunc"});
  EXPECT_TRUE(CacheContains(FunctionNameTable, "myfunc"));
  EXPECT_TRUE(CacheContains(FunctionNameTable, kReservedFunctionNames[0]));
  // Reloading empties first: a removed custom formula goes.
  LoadFunctionNames({});
  EXPECT_FALSE(CacheContains(FunctionNameTable, "myfunc"));
}

TEST_F(LookupCacheTest, EmbeddedValues) {
  EXPECT_EQ(CacheEmbeddedValue(12, "Rule A"), 0);
  CacheEmbeddedValue(12, "Rule B");
  std::string text;
  EXPECT_TRUE(GetEmbeddedValue(12, text));
  EXPECT_EQ(text, "Rule A");
  EXPECT_FALSE(GetEmbeddedValue(13, text));
}

TEST_F(LookupCacheTest, ColumnWidthItemsParseAndRebuild) {
  {
    CacheHold hold(ColumnWidthCache);
    // Items are "column=width" joined by commas. A repeated column keeps its first width (3 stays
    // 120, not 90), an item without "=" such as "x" is skipped, an empty column number means
    // column 0, and a trailing comma adds nothing. The list "Mainly" is kept apart from "Main".
    CacheColumnWidthItems(hold.table(), 0, "Main", "3=120, 3=90,x,=40");
    CacheColumnWidthItems(hold.table(), 1, "Main", "7=15,");
    CacheColumnWidthItems(hold.table(), 0, "Mainly", "2=33");
  }
  // A key is the table number in three digits, the column in four, then the list name: table 1,
  // column 7, "Main" gives "0010007Main".
  EXPECT_EQ(ColumnWidthKey(1, 7, "Main"), "0010007Main");
  EXPECT_EQ(GetColumnWidth(0, "Main", 3, 10), 120);
  EXPECT_EQ(GetColumnWidth(0, "Main", 0, 10), 40);
  EXPECT_EQ(GetColumnWidth(1, "Main", 7, 10), 15);
  // A column with no stored width returns the default passed by the caller.
  EXPECT_EQ(GetColumnWidth(1, "Main", 3, 10), 10);

  // ScreenDpiX is global, so it is saved here and put back after the two cases.
  const int savedDpi = ScreenDpiX.load();
  ScreenDpiX = 96;
  // For a list with nothing stored and defaults of 0 and 2, the result follows ScreenDpiX: 5 at 96
  // and 6 at 120.
  EXPECT_EQ(GetColumnWidth(0, "Other", 1, 0), 5);
  ScreenDpiX = 120;
  EXPECT_EQ(GetColumnWidth(0, "Other", 1, 2), 6);
  ScreenDpiX = savedDpi;

  CacheHold hold(ColumnWidthCache);
  const std::string items = BuildColumnWidthItems(hold.table(), 0, "Main");
  // Both items of the list, in the table's walk order; column 0 written without digits.
  EXPECT_TRUE(items == "3=120,=40," || items == "=40,3=120,") << items;
  EXPECT_EQ(BuildColumnWidthItems(hold.table(), 1, "Main"), "7=15,");
}

TEST_F(LookupCacheTest, CustomFormulaKeys) {
  // The key is the lowercased name before the opening parenthesis, cut to 25 characters, so the
  // 26-letter name loses its "z". A name with no parenthesis is taken whole.
  EXPECT_EQ(CustomFormulaKey("MyFunc(close, 14)"), "myfunc");
  EXPECT_EQ(CustomFormulaKey("ABCDEFGHIJKLMNOPQRSTUVWXYZ(1)"), "abcdefghijklmnopqrstuvwxy");
  EXPECT_EQ(CustomFormulaKey("Plain"), "plain");
}

TEST_F(LookupCacheTest, CurrencyPriceEntriesAreFreedWithTheirTables) {
  CacheHold hold(CurrencyPriceCache);
  for (const char* currency : {"EUR", "JPY"}) {
    // The entry struct is stored by its bytes, so the cache holds pointers to a new price table
    // and a tracked 64-byte block. ClearCurrencyPriceCache releases these, and afterwards the
    // outer table is empty.
    CurrencyPriceEntry entry{new HashTable<Etype>, AllocTracked(64), nullptr};
    const double rate = 1.5;
    CacheInsertHeld(*entry.prices, "20240102", &rate, sizeof rate);
    CacheInsertHeld(hold.table(), currency, &entry, sizeof entry);
  }
  ClearCurrencyPriceCache();
  EXPECT_EQ(CacheFindHeld(hold.table(), "EUR"), nullptr);
  EXPECT_EQ(hold.table().count, 0);
}

TEST_F(LookupCacheTest, ScriptStatements) {
  const std::string script = "  a := \"x;y\";;while (a < 3) { a := a + 1; }\nb := 2";
  std::vector<std::pair<int, std::string>> got;
  int32_t position = -1;
  std::string statement;
  // The guard caps the loop at 20 calls in case the end is never reported.
  for (int guard = 0; guard < 20; ++guard) {
    // position starts at -1, and each call moves it past the statement it read. A result of 1 with
    // an empty statement marks the script as used up.
    const int rc = ReadScriptStatement(script, statement, 100, position, ';');
    got.emplace_back(rc, statement);
    if (rc == 1 && position >= static_cast<int32_t>(script.size())) break;
  }
  // A ';' inside quotes does not split, ";;" yields an empty statement and leading blanks are
  // dropped. A '{' ends a statement without being kept, and '}' comes back as a statement of its
  // own.
  const std::vector<std::pair<int, std::string>> expected = {
      {0, "a := \"x;y\""}, {0, ""}, {0, "while (a < 3) "}, {0, "a := a + 1"}, {0, "}"}, {0, "b := 2"}, {1, ""}};
  EXPECT_EQ(got, expected);

  // The rest of an over-long statement is skipped.
  position = -1;
  // A limit of 4 leaves room for three characters. "abc" is returned, "def" up to the ';' is
  // dropped, and the next call gives "g".
  EXPECT_EQ(ReadScriptStatement("abcdef;g", statement, 4, position, ';'), 0);
  EXPECT_EQ(statement, "abc");
  EXPECT_EQ(ReadScriptStatement("abcdef;g", statement, 4, position, ';'), 0);
  EXPECT_EQ(statement, "g");
  position = -1;
  EXPECT_EQ(ReadScriptStatement("   \nx", statement, 10, position, ';'), 1);
}

TEST_F(LookupCacheTest, PipSizeFromClosingPrices) {
  const std::vector<double> fourDecimals(5, 1.2345);
  // The same closes give 0.0001 when five prices are passed but 0.001 when only three are.
  EXPECT_DOUBLE_EQ(DerivePipSize(fourDecimals.data(), 5), 0.0001);
  EXPECT_DOUBLE_EQ(DerivePipSize(fourDecimals.data(), 3), 0.001);
  const std::vector<double> whole = {1, 2, 150, 3};
  EXPECT_DOUBLE_EQ(DerivePipSize(whole.data(), whole.size()), 1.0);
  const std::vector<double> fine(10, 0.123456);
  // Six decimals still give 0.00001. An empty list below gives 1.0.
  EXPECT_DOUBLE_EQ(DerivePipSize(fine.data(), fine.size()), 0.00001);
  // A zero digit holds the size where it is.
  const std::vector<double> mixed = {1.5, 1.5, 1.25, 1.25};
  EXPECT_DOUBLE_EQ(DerivePipSize(mixed.data(), mixed.size()), 0.01);
  EXPECT_DOUBLE_EQ(DerivePipSize(nullptr, 0), 1.0);
}

TEST_F(LookupCacheTest, ReadersNeverSeeAHalfFilledCache) {
  LookupCache cache("threads");
  // Each fill clears the table and writes 200 entries, all holding the generation number, under
  // one hold.
  auto fill = [&](int generation) {
    CacheHold hold(cache);
    hold.table().HashTableClear();
    for (int i = 0; i < 200; ++i) CacheInsertTextHeld(hold.table(), std::to_string(i), std::to_string(generation));
  };
  fill(0);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      int seen = 0;
      std::string first;
      // The callback returns true to go on. A walk that sees other than 200 entries, or two
      // generations, has run during a refill.
      CacheWalk(cache, [&](const char*, const void* payload) {
        if (seen++ == 0) first = static_cast<const char*>(payload);
        if (first != static_cast<const char*>(payload)) ++bad;
        return true;
      });
      if (seen != 200) ++bad;
    }
  });
  for (int g = 1; g < 300; ++g) fill(g);
  stop = true;
  reader.join();
  // No bad walk across 299 refills shows that CacheWalk and a hold never overlap.
  EXPECT_EQ(bad, 0);
  CacheClear(cache);
}

}  // namespace
}  // namespace mv
