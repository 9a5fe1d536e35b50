// The cache loaders against real tables on disk: what each cache holds after its load, the
// lookups with their defaults, the column-width round trip through vew, and the lock order
// under two threads (one reloading, one reading inside table work).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/Fundamentals.h"
#include "core/HelpTopic.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/TableEngine.h"
#include "db/TableRows.h"
#include "ScopedDatabases.h"
#include "core/ScopedDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

using test::Create;
using test::Put;
using test::Text;

// Each test creates empty tables in the three databases and registers the loaders. TearDown
// empties every cache and the fundamental names and removes the reader, lister and column lookup
// that some tests install, so nothing leaks into the next test.
class CacheLoadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TableType t : {TABLE_USR, TABLE_EMB, TABLE_VEW, TABLE_VW2, TABLE_PGP}) Create(SystemDb, t);
    for (TableType t : {TABLE_SYM, TABLE_EXC, TABLE_FPM, TABLE_CFG, TABLE_PIP, TABLE_FND}) Create(SecuritiesDb, t);
    Create(ResultsDb, TABLE_ITR);
    RegisterCacheLoaders();
  }
  void TearDown() override {
    ClearAllCaches();
    ClearFundamentalNames();
    SetForexCloseReader(nullptr);
    SetFormulaParameterLister(nullptr);
    SetCustomColumnLookup({});
  }
  // Writes one securities row. Text copies a string into a fixed char member of the record.
  static void Security(int32_t ident, const char* symbol, int32_t category, int32_t exchange) {
    SecurityRecord s{};
    s.ident = ident;
    Text(s.symbol, symbol);
    s.category = category;
    s.exchange = exchange;
    Put(SecuritiesDb, s);
  }
  static void Exchange(int32_t ident, const char* name) {
    ExchangeRecord e{};
    e.ident = ident;
    Text(e.name, name);
    Put(SecuritiesDb, e);
  }

  test::ScopedDatabases databases_;
};

// The cache holds only exchanges that some security uses. Exchange 4 has none, so its name comes
// back empty and its ident lookup gives 0. Name lookup ignores case.
TEST_F(CacheLoadersTest, ExchangesInUseOnly) {
  Exchange(3, "NYSE");
  Exchange(4, "AMEX");
  Security(1, "IBM", 1, 3);
  Security(2, "SPX", 2, 0);
  ASSERT_EQ(ReloadCache(ExchangeNameCache), 0);
  std::string name;
  GetExchangeName(3, name);
  EXPECT_EQ(name, "NYSE");
  GetExchangeName(4, name);
  EXPECT_EQ(name, "");
  EXPECT_EQ(FindExchangeIdent("nyse"), 3);
  EXPECT_EQ(FindExchangeIdent("amex"), 0);
}

TEST_F(CacheLoadersTest, CustomFormulas) {
  CustomFormulaRecord script{};
  Text(script.name, "MyFunc");
  script.type = 1;
  // The lister receives the script with its "// note" comment and line break removed, as the
  // expectation below shows.
  Text(script.script, "x := close; // note\r\ny := x + Period;");
  Put(SystemDb, script);
  CustomFormulaRecord library{};
  Text(library.name, "LibF");
  Text(library.dll, "libf.so");
  library.parms = 3;
  Put(SystemDb, library);
  CustomFormulaRecord many{};
  Text(many.name, "ManyParms");
  many.parms = 14;
  Put(SystemDb, many);

  std::string listed;
  SetFormulaParameterLister([&](std::string_view s, std::vector<std::string>& names) {
    listed = std::string(s);
    names = {"Period", "Level"};
  });
  ASSERT_EQ(ReloadCache(CustomFormulaCache), 0);
  EXPECT_EQ(listed, "x := close; y := x + Period;");

  // The name before "(" is looked up without regard to case. A script formula (type 1) gives
  // kScriptFormulaToken, one with a library gives kLibraryFormulaToken, and an unknown name gives
  // 0. The parameter count is the number of arguments in the call text, and 0 when there are no
  // parentheses.
  EXPECT_EQ(ClassifyCustomFormula("MyFunc(close, 14)"), kScriptFormulaToken);
  EXPECT_EQ(ClassifyCustomFormula("LIBF(1)"), kLibraryFormulaToken);
  EXPECT_EQ(ClassifyCustomFormula("Unknown(1)"), 0);
  EXPECT_EQ(GetCustomFormulaParamCount("myfunc(1, 2)"), 2);
  EXPECT_EQ(GetCustomFormulaParamCount("libf"), 0);

  CachedCustomFormula entry{};
  // No lister names exist for a library formula, so its names are made up from the stored count:
  // parms 3 gives Parm1 to Parm3.
  LookupCustomFormula("libf(a)", entry);
  EXPECT_EQ(entry.paramCount, 3);
  EXPECT_STREQ(entry.paramNames[0], "Parm1");
  EXPECT_STREQ(entry.paramNames[2], "Parm3");
  EXPECT_STREQ(entry.record.dll, "libf.so");
  LookupCustomFormula("myfunc", entry);
  EXPECT_STREQ(entry.record.script, "x := close; y := x + Period;");
  EXPECT_STREQ(entry.paramNames[1], "Level");
  // A stored count above the ten names the entry holds is held at ten.
  LookupCustomFormula("manyparms", entry);
  EXPECT_EQ(entry.paramCount, 10);
  EXPECT_STREQ(entry.paramNames[9], "Parm10");
}

TEST_F(CacheLoadersTest, ColumnWidthsRoundTripThroughTheViewTable) {
  ResultView view{};
  view.type = 2;
  Text(view.name, "Main");
  // Entries are column=width separated by commas. "=40" names column 0, "x" is skipped, and the
  // later "3=90" does not replace the earlier "3=120". A lookup of kind 0 finds this type-2 row,
  // and kind 1 is saved as type 3 below, so the row type is the kind plus 2.
  Text(view.fields, "3=120, 3=90,x,=40");
  Put(SystemDb, view);
  ASSERT_EQ(ReloadCache(ColumnWidthCache), 0);
  EXPECT_EQ(GetColumnWidth(0, "Main", 3, 10), 120);
  EXPECT_EQ(GetColumnWidth(0, "Main", 0, 10), 40);

  // Saving rewrites Main's row to hold 3=66 and =40, each ended by a comma and in either order. A
  // width for Other, not yet in the table, adds a new row.
  ASSERT_EQ(SaveColumnWidth(1, "Other", 0, 75), 0);
  ASSERT_EQ(SaveColumnWidth(0, "Main", 3, 66), 0);
  std::vector<ResultView> rows;
  ResultView row{};
  ForEachTableRow(&SystemDb, TABLE_VEW, &row, [&] {
    rows.push_back(row);
    return true;
  });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].type, 2);
  EXPECT_TRUE(std::string(rows[0].fields) == "3=66,=40," || std::string(rows[0].fields) == "=40,3=66,")
      << rows[0].fields;
  EXPECT_EQ(rows[1].type, 3);
  EXPECT_STREQ(rows[1].name, "Other");
  EXPECT_STREQ(rows[1].fields, "=75,");

  // After the cache is emptied, a reload must give the saved widths back from the table alone.
  ClearAllCaches();
  ASSERT_EQ(ReloadCache(ColumnWidthCache), 0);
  EXPECT_EQ(GetColumnWidth(1, "Other", 0, 10), 75);
  EXPECT_EQ(GetColumnWidth(0, "Main", 3, 10), 66);
}

TEST_F(CacheLoadersTest, EmbeddedValuesAndCustomColumns) {
  EmbeddedValue value{};
  value.ident = 8;
  Text(value.text, "Breakout");
  Put(SystemDb, TABLE_EMB, value);
  CustomColumn column{};
  column.ident = 4;
  Text(column.name, "Edge");
  column.decimals = 2;
  Put(SystemDb, column);
  EXPECT_EQ(ReloadCache(EmbeddedValueCache), 0);
  EXPECT_EQ(ReloadCache(CustomColumnCache), 0);
  std::string text;
  EXPECT_TRUE(GetEmbeddedValue(8, text));
  EXPECT_EQ(text, "Breakout");
  CustomColumn got{};
  // GetCustomColumn returns 0 when the column is found. When it is not found it returns 1 and
  // leaves an empty name.
  EXPECT_EQ(GetCustomColumn(4, got), 0);
  EXPECT_STREQ(got.name, "Edge");
  EXPECT_EQ(got.decimals, 2);
  EXPECT_EQ(GetCustomColumn(5, got), 1);
  EXPECT_STREQ(got.name, "");
}

TEST_F(CacheLoadersTest, ColumnHelpShowsACustomColumnFromItsTable) {
  CustomColumn column{};
  column.ident = 4;
  Text(column.name, "Edge");
  Text(column.desc, "Gain per trade");
  Text(column.def, "avgprofit / avgloss");
  Put(SystemDb, column);
  EXPECT_EQ(ReloadCache(CustomColumnCache), 0);
  test::RecordingMessageBox boxes;
  // Column 5004 shows custom column 4. 5005 names column 5, which does not exist, so it shows no
  // box and still returns 0.
  EXPECT_EQ(ShowColumnDefinition(nullptr, 5004), 0);
  EXPECT_EQ(ShowColumnDefinition(nullptr, 5005), 0);  // no such column
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Custom Column Definition");
  EXPECT_EQ(boxes.Boxes()[0].text, "Name: Edge\n\nDescription: Gain per trade\n\nColumn Definition:\navgprofit / avgloss");
}

TEST_F(CacheLoadersTest, ResultSectorsAreThoseWithResults) {
  for (auto [name, ident] : {std::pair{"Tech", 1}, {"Banks", 2}, {"Energy", 3}}) {
    SectorRecord s{};
    Text(s.grp_name, name);
    s.grp_ident = ident;
    Put(SystemDb, s);
  }
  auto result = std::make_unique<CombinationResult>();
  int32_t ident = 0;
  for (int32_t sector : {2, 0, 2, 3}) {
    *result = CombinationResult{};
    result->ident = ++ident;
    result->pgp_ident = sector;
    Put(ResultsDb, *result);
  }
  EXPECT_EQ(ReloadCache(ResultSectorCache), 0);
  std::string text;
  // The sectors are those used by some result, 2 and 3 here; ident 0 matches no sector and Tech
  // has no result. The text stored with a sector is its ident, "2" for Banks.
  EXPECT_FALSE(CacheFindText(ResultSectorCache, "Tech", text));
  EXPECT_TRUE(CacheFindText(ResultSectorCache, "Banks", text));
  EXPECT_EQ(text, "2");
  EXPECT_TRUE(CacheContains(ResultSectorCache, "Energy"));
}

// Up to 40,000 results the sectors are those the results use; above, every sector.
TEST_F(CacheLoadersTest, ResultSectorsOfALargeResultsDatabaseAreAllSectors) {
  for (auto [name, ident] : {std::pair{"Tech", 1}, {"Banks", 2}}) {
    SectorRecord s{};
    Text(s.grp_name, name);
    s.grp_ident = ident;
    Put(SystemDb, s);
  }
  // Appended on one open handle: a cb insert per row would open the table 40,000 times.
  TableHandle h;
  h.folder = ResultsDb.folder;
  ASSERT_EQ(OpenTableOnce(&h, TABLE_ITR), 0);
  RecordBinder binder = GetTableBinder(TABLE_ITR);
  auto row = std::make_unique<CombinationResult>();
  auto append = [&](int32_t ident) {
    *row = CombinationResult{};
    row->ident = ident;
    row->pgp_ident = 1;
    // Each row is added with d4appendStart, then a binder write into the current record, then
    // d4append.
    ASSERT_EQ(xbase::d4appendStart(h.table, 0), 0);
    binder(&h, BINDER_WRITE, row.get(), nullptr, nullptr);
    ASSERT_EQ(xbase::d4append(h.table), 0);
  };
  // 40000 rows, all in sector 1, is still at the limit, so only Tech is in the cache. Row 40001
  // goes over it, and every sector, Banks included, is then listed.
  for (int32_t i = 1; i <= 40000; ++i) append(i);
  CloseTable(&h);
  EXPECT_EQ(ReloadCache(ResultSectorCache), 0);
  EXPECT_TRUE(CacheContains(ResultSectorCache, "Tech"));
  EXPECT_FALSE(CacheContains(ResultSectorCache, "Banks"));

  ASSERT_EQ(OpenTableOnce(&h, TABLE_ITR), 0);
  append(40001);
  CloseTable(&h);
  EXPECT_EQ(ReloadCache(ResultSectorCache), 0);
  EXPECT_TRUE(CacheContains(ResultSectorCache, "Banks"));
}

TEST_F(CacheLoadersTest, FuturesProductsAndCodePositions) {
  Exchange(7, "CME");
  FuturesProduct es{};
  Text(es.exchange, "CME");
  Text(es.product, "ES");
  es.pointval = 50;
  es.lotsize = 1;
  Put(SecuritiesDb, es);
  FuturesProduct stray{};
  Text(stray.exchange, "NOWHERE");
  Text(stray.product, "NQ");
  Put(SecuritiesDb, stray);
  FuturesProduct plain{};
  Text(plain.product, "GC");
  plain.pointval = 100;
  Put(SecuritiesDb, plain);
  SettingRecord positions{};
  positions.ident = 356;
  positions.seq = 1;
  positions.ivalue = 5;
  positions.dvalue = 6.7;
  Put(SecuritiesDb, positions);  // no exchange: key "0"
  EXPECT_EQ(ReloadCache(FuturesProductCache), 0);
  EXPECT_EQ(ReloadCache(ProductCodePositionCache), 0);

  // The key is the exchange ident padded to nine digits, then the product: CME, ident 7, with ES
  // gives "000000007ES". An empty exchange gives ident 0, and a product whose exchange name is not
  // found is left out.
  EXPECT_TRUE(CacheContains(FuturesProductCache, "000000007ES"));
  EXPECT_TRUE(CacheContains(FuturesProductCache, "000000000GC"));
  EXPECT_FALSE(CacheContains(FuturesProductCache, "000000000NQ"));

  FuturesProduct got{};
  // Exchange 7 has no saved positions, so positions 1 to 2 of "ESZ9" give "ES", which is found,
  // and the lookup returns 0.
  EXPECT_EQ(LookupFuturesProduct(7, "ESZ9", got), 0);  // exchange 7 has no positions: 1 and 2
  EXPECT_DOUBLE_EQ(got.pointval, 50);
  int32_t first = 0, last = 0;
  // The cfg row with ident 356 gives the positions: ivalue 5 is the first, and dvalue 6.7 is cut
  // to 6 for the last.
  GetProductCodePositions(0, first, last);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(last, 6);
  // Positions 5 and 6 of "ESZ9" are empty: the defaults, with the caller's other members kept.
  FuturesProduct defaults{};
  Text(defaults.desc, "mine");
  // Not found returns 1 and sets only pointval, margin, mintick and lotsize.
  EXPECT_EQ(LookupFuturesProduct(0, "ESZ9", defaults), 1);
  EXPECT_DOUBLE_EQ(defaults.pointval, 1.0);
  EXPECT_DOUBLE_EQ(defaults.margin, 1.0);
  EXPECT_DOUBLE_EQ(defaults.mintick, 0.01);
  EXPECT_EQ(defaults.lotsize, 1);
  EXPECT_STREQ(defaults.desc, "mine");
}

TEST_F(CacheLoadersTest, ForexPairsFromTheTableAndFromPrices) {
  ForexPair eur{};
  Text(eur.pair, "EURUSD");
  eur.pip = 0.0001;
  eur.spread = 2;
  Put(SecuritiesDb, eur);
  ForexPair jpy{};
  Text(jpy.pair, "USDJPY");
  jpy.spread = 3;
  jpy.inverse = 1;
  Text(jpy.basecur, "USD");
  Text(jpy.quotecur, "JPY");
  Put(SecuritiesDb, jpy);
  Security(11, "GBPUSD", 5, 0);
  Security(12, "USDJPY", 5, 0);
  Security(13, "EURUSD", 5, 0);
  Security(14, "IBM", 1, 0);
  std::vector<int32_t> read;
  // Closes are read only for category-5 securities whose pip the table does not give: 11 has no
  // row and 12 has pip 0. EURUSD has its pip in the table, and IBM is not category 5.
  SetForexCloseReader([&](int32_t ident, int maxBars) {
    read.push_back(ident);
    EXPECT_EQ(maxBars, 5000);
    if (ident == 11) return std::vector<double>(4, 1.2345);
    return std::vector<double>{101, 102, 99};
  });
  EXPECT_EQ(ReloadCache(ForexPairCache), 0);
  EXPECT_EQ(ReloadCache(CurrencyPairCache), 0);
  EXPECT_EQ(read, (std::vector<int32_t>{11, 12}));

  CachedForexPair pair{};
  EXPECT_EQ(LookupForexPair("EURUSD", pair), 0);
  EXPECT_EQ(pair.pipFromTable, 1);
  EXPECT_DOUBLE_EQ(pair.pip, 0.0001);
  EXPECT_EQ(LookupForexPair("GBPUSD", pair), 0);
  EXPECT_EQ(pair.pipFromTable, 0);
  // A pip from prices: closes near 1.2345 give 0.0001, closes near 100 give 1.0. pipFromTable
  // tells whether the table or the prices gave the pip.
  EXPECT_DOUBLE_EQ(pair.pip, 0.0001);
  EXPECT_EQ(LookupForexPair("USDJPY", pair), 0);
  EXPECT_DOUBLE_EQ(pair.pip, 1.0);
  EXPECT_DOUBLE_EQ(pair.spread, 3);
  // An unknown pair returns 1, with pip 0.0001.
  EXPECT_EQ(LookupForexPair("AUDNZD", pair), 1);
  EXPECT_DOUBLE_EQ(pair.pip, 0.0001);

  char base[16] = "x", quote[16] = "y";
  // EURUSD has no base or quote stored: the lookup returns 0 and leaves the buffers as they were.
  // USDJPY returns 1 and fills both.
  EXPECT_EQ(LookupCurrencyPair("EURUSD", base, quote), 0);
  EXPECT_STREQ(base, "x");
  EXPECT_EQ(LookupCurrencyPair("USDJPY", base, quote), 1);
  EXPECT_STREQ(base, "USD");
  EXPECT_STREQ(quote, "JPY");
}

TEST_F(CacheLoadersTest, FundamentalNamesFromTheTable) {
  FundamentalName beta{};
  beta.ident = 5;
  Text(beta.text, "Beta");
  Put(SecuritiesDb, TABLE_FND, beta);
  ASSERT_EQ(LoadFundamentalNameCache(), 0);
  int32_t ident = 0;
  EXPECT_EQ(GetFundamentalIdent("BETA", ident), 0);
  EXPECT_EQ(ident, 5);
  std::string name;
  EXPECT_EQ(GetFundamentalName(5, name), 0);
  EXPECT_EQ(name, "Beta");
}

TEST_F(CacheLoadersTest, NewFundamentalNamesAreStoredOnceWithTheirCounter) {
  ASSERT_EQ(LoadFundamentalNameCache(), 0);
  HashTable<Etype> names;
  std::vector<FundamentalRecord> records;
  // Names match without regard to case, so the second value shares the first one's ident. Only one
  // FND row is written, with the spelling seen first.
  EXPECT_EQ(AddFundamentalValue(20240102, "Sales Growth", 1.5, names, records), 0);
  EXPECT_EQ(AddFundamentalValue(20240103, "SALES GROWTH", 2.5, names, records), 0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].fundIdent, records[1].fundIdent);
  EXPECT_GT(records[0].fundIdent, 0);
  std::vector<FundamentalName> rows;
  FundamentalName row{};
  ForEachTableRow(&SecuritiesDb, TABLE_FND, &row, [&] {
    rows.push_back(row);
    return true;
  });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ident, records[0].fundIdent);
  EXPECT_STREQ(rows[0].text, "Sales Growth");
  // The next new name draws the next number of the counter.
  EXPECT_EQ(AddFundamentalValue(20240103, "Beta", 0.9, names, records), 0);
  EXPECT_EQ(records[2].fundIdent, records[0].fundIdent + 1);
  names.HashTableClear();

  // The file written from the records loads back through the securities folder.
  ASSERT_EQ(WriteFundamentalFile(FundamentalFilePath(SecuritiesDb.folder, 42), records.data(), records.size()), 0);
  FundamentalSeries series;
  ASSERT_EQ(LoadFundamentalFile(series, 42), 0);
  LinkList* list = FindFundamentalList(series, records[0].fundIdent);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 2);
  FreeHashTableOfLists(series);
}

TEST_F(CacheLoadersTest, ProductCodePositionsAreSavedPerExchange) {
  Exchange(7, "CME");
  // Positions are saved by exchange name: "CME" goes to ident 7 and "" to ident 0. "cme" updates
  // CME's row, so there are two 356 rows and exchange 7 ends with 1 and 2.
  ASSERT_EQ(SaveProductCodePositions("CME", 1, 3), 0);
  ASSERT_EQ(SaveProductCodePositions("", 2, 4), 0);
  ASSERT_EQ(SaveProductCodePositions("cme", 1, 2), 0);  // the same exchange's row again
  EXPECT_EQ(ReloadCache(ProductCodePositionCache), 0);
  int32_t first = 0, last = 0;
  GetProductCodePositions(7, first, last);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 2);
  GetProductCodePositions(0, first, last);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 4);
  int rows = 0;
  SettingRecord row{};
  ForEachTableRow(&SecuritiesDb, TABLE_CFG, &row, [&] {
    rows += row.ident == 356;
    return true;
  });
  EXPECT_EQ(rows, 2);
}

TEST_F(CacheLoadersTest, FunctionNamesIncludeCustomFormulas) {
  CustomFormulaRecord formula{};
  Text(formula.name, "MyFunc");
  Put(SystemDb, formula);
  ASSERT_EQ(ReloadCache(FunctionNameTable), 0);
  // MyFunc from the formula table is found by the lower-case name "myfunc".
  EXPECT_TRUE(CacheContains(FunctionNameTable, "myfunc"));
}

// One thread reloads a cache (database lock, then the cache's mutex) while another looks names
// up, now and then inside table work (database lock held). Neither may wait for the other for
// ever, and every reader sees a whole cache.
TEST_F(CacheLoadersTest, ReloadingAndReadingOnTwoThreadsNeverDeadlock) {
  // Every exchange is used by one security, so all 30 stay in the cache after each reload.
  for (int i = 1; i <= 30; ++i) {
    Exchange(i, ("EX" + std::to_string(i)).c_str());
    Security(i, ("S" + std::to_string(i)).c_str(), 1, i);
  }
  EXPECT_EQ(ReloadCache(ExchangeNameCache), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> missing{0};
  // The main thread waits on this work for at most 60 seconds and reports a deadlock if it is not
  // ready by then.
  auto work = std::async(std::launch::async, [&] {
    std::thread reader([&] {
      int round = 0;
      while (!stop) {
        std::string name;
        // Odd rounds take the database lock before the lookup, as table work does. Even rounds
        // look up without it, so both orders meet the reloads.
        if (++round % 2) {
          DatabaseLockGuard lock;
          GetExchangeName(7, name);
        } else {
          GetExchangeName(7, name);
        }
        // Any other name, empty included, means a reader saw a cache partway through a reload.
        if (name != "EX7") ++missing;
      }
    });
    for (int i = 0; i < 40; ++i) EXPECT_EQ(ReloadCache(ExchangeNameCache), 0);
    stop = true;
    reader.join();
  });
  ASSERT_EQ(work.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "deadlock";
  EXPECT_EQ(missing, 0);
}

// A loader whose table is missing or damaged on disk, while another thread looks a formula up
// inside table work (database lock held). A missing table loads as empty at once; a damaged
// index is rebuilt and the open waits once with the lock released: a lookup that takes the lock
// in that wait must not find the cache's mutex held, or the two threads wait for each other.
TEST_F(CacheLoadersTest, ALoaderNeverHoldsItsCacheWhileTheOpenWaitsForTheLock) {
  test::ScopedDataFolder folder;
  CustomFormulaRecord formula{};
  Text(formula.name, "Stored");
  formula.type = 2;
  Put(SystemDb, formula);
  std::string usr;
  EXPECT_EQ(BuildTablePath(&SystemDb, TABLE_USR, &usr), 0);
  // The index's bytes are saved so the damaged case can overwrite it with bytes of the same
  // length.
  const std::string usrCdx = ChangeTableExtension(usr, "cdx");
  std::string saved;
  {
    std::ifstream in(usrCdx, std::ios::binary);
    saved.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::atomic<bool> finished{false};
  // If the cases have not finished after 300 rounds of 100 ms, about 30 seconds, the watchdog
  // prints a message and ends the process, since threads waiting on each other cannot be joined.
  std::thread watchdog([&finished] {
    for (int i = 0; i < 300 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!finished) {
      std::fprintf(stderr, "A cache loader and a lookup inside table work wait for each other\n");
      std::_Exit(1);
    }
  });
  // Waits are recorded and passed to the hook instead of really sleeping.
  test::InstantSleep sleep;
  std::atomic<int> lookupsDuringWait{0};
  sleep.OnSleep([&](uint32_t) {
    // On the loader's thread, with the database lock released for the wait.
    std::thread lookup([&] {
      DatabaseLockGuard lock;
      ClassifyCustomFormula("stored");
      ++lookupsDuringWait;
    });
    // The loader waits up to 50 rounds of 20 ms for the lookup, then detaches it, so a blocked
    // lookup cannot hold the loader here.
    for (int i = 0; i < 50 && lookupsDuringWait == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lookup.detach();
  });

  // waits is the number of lock waits expected during the reload, and classified is the token
  // expected for "stored" afterwards.
  struct Case {
    const char* what;
    bool removeFiles;
    size_t waits;
    int32_t classified;
  } cases[] = {
      {"missing table", true, 0, 0},
      {"damaged index", false, 1, kLibraryFormulaToken},
  };
  for (const Case& c : cases) {
    if (c.removeFiles) {
      // With all three files gone the table loads as empty without waiting, so no lookup runs and
      // "stored" is unknown.
      for (const char* ext : {"dbf", "cdx", "fpt"}) std::filesystem::remove(ChangeTableExtension(usr, ext));
    } else {
      Create(SystemDb, TABLE_USR);
      Put(SystemDb, formula);
      // The table is made again with the formula, and its index is overwritten with bytes of the
      // saved length. The open then rebuilds the index and waits once, and the type-2 formula
      // classifies as kLibraryFormulaToken.
      std::ofstream(usrCdx, std::ios::binary | std::ios::trunc) << std::string(saved.size(), '\xEE');
    }
    lookupsDuringWait = 0;
    const size_t before = sleep.Waits().size();
    EXPECT_EQ(ReloadCache(CustomFormulaCache), 0) << c.what;
    EXPECT_EQ(sleep.Waits().size() - before, c.waits) << c.what;
    EXPECT_EQ(lookupsDuringWait.load(), static_cast<int>(c.waits)) << c.what;
    EXPECT_EQ(ClassifyCustomFormula("stored"), c.classified) << c.what;
  }
  finished = true;
  watchdog.join();
}

}  // namespace
}  // namespace mv
