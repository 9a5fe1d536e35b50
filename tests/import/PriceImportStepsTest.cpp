// The routines that the price import workers share, over real tables and folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ImportFixture.h"
#include "core/JobControl.h"
#include "db/Settings.h"
#include "import/PriceImportSteps.h"
#include "jobs/JobQueue.h"
#include "support/FileSizeLimit.h"

namespace mv::test {
namespace {

namespace fs = std::filesystem;

class PriceImportStepsTest : public ImportTablesTest {};

TEST_F(PriceImportStepsTest, NewExchangeNamesAreMadeUniqueWithoutRegardToCase) {
  PutExchange(1, "NYSE", "N1");
  PutExchange(2, "NYSE (2)", "N2");
  ExchangeRecord record{};
  Text(record.name, "nyse");
  ASSERT_EQ(MakeUniqueExchangeName(record), 0);
  EXPECT_STREQ(record.name, "nyse (3)");
  Text(record.name, "AMEX");
  ASSERT_EQ(MakeUniqueExchangeName(record), 0);
  EXPECT_STREQ(record.name, "AMEX");

  const std::string longName(35, 'L');
  EXPECT_EQ(UniqueExchangeName(longName, {longName}), std::string(31, 'L') + " (2)");
  std::vector<std::string> taken = {longName};
  for (int n = 2; n <= 9; ++n) taken.push_back(std::string(31, 'L') + " (" + std::to_string(n) + ")");
  EXPECT_EQ(UniqueExchangeName(longName, taken), std::string(30, 'L') + " (10)");
  // Every suffix up to 500 taken: the name stays as it came.
  std::vector<std::string> all = {"X"};
  for (int n = 2; n <= 500; ++n) all.push_back("x (" + std::to_string(n) + ")");
  EXPECT_EQ(UniqueExchangeName("X", all), "X");
  all.pop_back();
  EXPECT_EQ(UniqueExchangeName("X", all), "X (500)");
}

// The rows read once find a symbol exactly as the symbols tag of the table does (any case, the
// first 25 characters, trailing blanks not counted, no shorter symbol matching a longer one):
// the table's own lookup is the reference for every case.
TEST_F(PriceImportStepsTest, TheRowsReadOnceFindWhatTheTableFinds) {
  PutSymbol(1, "ABC");
  PutSymbol(2, "A B");
  PutSymbol(3, "ABCDEFGHIJKLMNOPQRSTUVWXY");
  PutSymbol(4, "msft");
  PutSymbol(5, "ABCD");
  SymbolRowCache cache;
  cache.Load();
  const struct {
    const char* symbol;
    int32_t ident;  // 0: none
  } cases[] = {
      {"ABC", 1},  {"abc", 1}, {"ABC ", 1}, {"AB", 0}, {" ABC", 0}, {"A B", 2}, {"A", 0},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 3}, {"ABCDEFGHIJKLMNOPQRSTUVWX", 0}, {"MSFT", 4}, {"Msft", 4},
      {"ABCD", 5}, {"ABCDE", 0}, {"", 0},
  };
  for (const auto& c : cases) {
    SecurityRecord table{}, cached{};
    const bool inTable = FindSymbolRow(c.symbol, table);
    const bool inCache = cache.Find(c.symbol, cached);
    EXPECT_EQ(inTable ? table.ident : 0, c.ident) << "table, " << c.symbol;
    EXPECT_EQ(inCache ? cached.ident : 0, c.ident) << "cache, " << c.symbol;
  }
  // A row remembered later is found by any case; one remembered again replaces it.
  SecurityRecord made{};
  made.ident = 9;
  Text(made.symbol, "NEW");
  cache.Remember(made);
  made.totdays = 4;
  cache.Remember(made);
  SecurityRecord found{};
  ASSERT_TRUE(cache.Find("new", found));
  EXPECT_EQ(found.ident, 9);
  EXPECT_EQ(found.totdays, 4);
}

// New rows take their idents from a block of the counter: consecutive numbers that pass over the
// idents already in the table, the counter ahead of every ident given while the block is out,
// and the numbers not used given back at the end unless someone else took a number meanwhile
// (that number must never be given out again).
TEST_F(PriceImportStepsTest, NewSymbolIdentsComeFromABlockOfTheCounter) {
  PutSymbol(12, "TAKEN");
  EXPECT_EQ(PutSettingInt(&SecuritiesDb, SETTING_SYMBOL_COUNTER, 0, 10), 0);
  const auto insert = [](SymbolIdentBlock& block, const std::string& symbol) {
    SecurityRecord row{};
    Text(row.symbol, symbol.c_str());
    EXPECT_TRUE(InsertSymbolRow(row, nullptr, &block)) << symbol;
    return row.ident;
  };
  const auto counter = [] { return GetSettingInt(&SecuritiesDb, SETTING_SYMBOL_COUNTER, 0); };

  SymbolIdentBlock block;
  EXPECT_EQ(insert(block, "A"), 11);
  EXPECT_EQ(insert(block, "B"), 13);  // 12 is in the table
  EXPECT_EQ(insert(block, "C"), 14);
  EXPECT_GE(counter(), 14);
  block.Release();
  EXPECT_EQ(counter(), 14);  // where a step of the counter per row leaves it
  EXPECT_EQ(Row("B").ident, 13);

  // Another writer takes a number while the block is out: it keeps it.
  SymbolIdentBlock second;
  EXPECT_EQ(insert(second, "D"), 15);
  const int32_t other = NextSecuritiesCounter(nullptr, SETTING_SYMBOL_COUNTER);
  EXPECT_GT(other, 15);
  EXPECT_EQ(insert(second, "E"), 16);
  second.Release();
  EXPECT_EQ(counter(), other);

  // A block used up is followed by the next one from the counter.
  SymbolIdentBlock third;
  const int32_t first = counter() + 1;
  const int32_t rows = SymbolIdentBlock::kBlock + 3;
  for (int32_t i = 0; i < rows; ++i) EXPECT_EQ(insert(third, "R" + std::to_string(i)), first + i);
  third.Release();
  EXPECT_EQ(counter(), first + rows - 1);
  EXPECT_EQ(Rows().size(), static_cast<size_t>(6 + rows));
}

// A disk too full to store the raised counter: the block is not given out, so no ident reaches
// a row while the counter still stands below it, and the job fails with the settings table's
// error; with room again the idents go on from the counter.
TEST_F(PriceImportStepsTest, ABlockWhoseCounterCannotBeStoredIsNotGivenOut) {
  // Settings ahead of the counter put its row far into its table, past the end of the symbols
  // table and of its index, so that only the counter's write meets the limit.
  for (int32_t i = 0; i < 300; ++i) ASSERT_EQ(PutSettingInt(&SecuritiesDb, 5000 + i, 0, i), 0);
  ASSERT_EQ(PutSettingInt(&SecuritiesDb, SETTING_SYMBOL_COUNTER, 0, 10), 0);
  const std::string cfg = SecuritiesDb.folder + "cfg.dbf";
  const auto limit = static_cast<rlim_t>(fs::file_size(cfg) - 1024);
  for (const char* other : {"sym.dbf", "sym.cdx"}) ASSERT_LT(fs::file_size(SecuritiesDb.folder + other) + 4096, limit);

  ResetJobFlags();
  SymbolIdentBlock block;
  SecurityRecord row{};
  Text(row.symbol, "A");
  {
    FileSizeLimit full(limit);
    EXPECT_FALSE(InsertSymbolRow(row, nullptr, &block));
  }
  EXPECT_EQ(JobFailed.load(), 1);
  EXPECT_EQ(JobErrorText.Get(), "Error writing to the settings table: the symbol counter could not be stored.");
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(GetSettingInt(&SecuritiesDb, SETTING_SYMBOL_COUNTER, 0), 10);

  ResetJobFlags();
  EXPECT_TRUE(InsertSymbolRow(row, nullptr, &block));
  EXPECT_EQ(row.ident, 11);
  block.Release();
  EXPECT_EQ(GetSettingInt(&SecuritiesDb, SETTING_SYMBOL_COUNTER, 0), 11);
}

TEST_F(PriceImportStepsTest, TheSymbolsOfASector) {
  PutSymbol(1, "MSFT");
  PutSymbol(2, "AAPL");
  PutSymbol(3, "IBM");
  PutSymbol(14, "GE");
  SectorRecord sector{};
  Text(sector.grp_name, "Tech");
  sector.grp_ident = 9;
  Put(SecuritiesDb, sector);
  SectorMemberBlock block{};
  block.ident = 9;
  Text(block.sym_idents, "1,3,");
  Put(SecuritiesDb, block);
  block.ident_seq = 1;
  Text(block.sym_idents, "14");
  Put(SecuritiesDb, block);
  block.ident = 10;  // another sector's block
  Text(block.sym_idents, "2,");
  Put(SecuritiesDb, block);

  SymbolSet set = {"XOM"};
  ASSERT_EQ(CollectSectorSymbols("TECH", set), 0);
  EXPECT_EQ(set, (SymbolSet{"XOM", "MSFT", "IBM", "GE"}));
  EXPECT_NE(SymbolSetContains("IBM", set), 0);
  EXPECT_EQ(SymbolSetContains("AAPL", set), 0);
  ASSERT_EQ(CollectSectorSymbols("Nowhere", set), 0);
  EXPECT_EQ(set.size(), 4u);
}

TEST_F(PriceImportStepsTest, ARebuildIsQueuedUnlessOneOrASectorImportWaits) {
  auto waiting = [] {
    int n = 0;
    for (const QueueRow& row : ListQueueRecords()) n += row.job.type == JOB_REBUILD_INDEXES;
    return n;
  };
  ASSERT_EQ(QueueRebuildIndexesUnlessQueued(), 0);
  EXPECT_EQ(waiting(), 1);
  ASSERT_EQ(QueueRebuildIndexesUnlessQueued(), 0);
  EXPECT_EQ(waiting(), 1);

  // The waiting rebuild put on hold no longer counts.
  {
    QueueJob job = ListQueueRecords().at(0).job;
    job.hold = 1;
    static const int holdField[] = {3, -1};
    LocalTableHandle que(&ResultsDb);
    std::string error;
    ASSERT_EQ(cbupdate(nullptr, &que.handle, &job, holdField, 0, &error), 0) << error;
  }
  ASSERT_EQ(QueueRebuildIndexesUnlessQueued(), 0);
  EXPECT_EQ(waiting(), 2);

  // Nor does a queue with only a waiting sector import.
  {
    LocalTableHandle que(&ResultsDb);
    std::string error;
    ASSERT_EQ(cbempty(nullptr, &que.handle, TABLE_QUE, &error), 0) << error;
  }
  ImportSectorsJobRequest sectors;
  ASSERT_EQ(QueueImportSectorsJob(nullptr, sectors), 0);
  ASSERT_EQ(QueueRebuildIndexesUnlessQueued(), 0);
  EXPECT_EQ(waiting(), 0);
}

TEST(FolderLists, EverySubfolderAtAnyDepthOnDisk) {
  TempDir dir;
  const std::string root = dir.str() + "data";
  for (const char* sub : {"data/a/x/deep", "data/b", "other/c"}) fs::create_directories(dir.str() + sub);
  std::ofstream(root + "/a/file.dat") << "not a folder";
  // A link back to the top would make the list endless.
  fs::create_directory_symlink(root, root + "/b/loop");
  std::vector<FolderListItem> items = {{root, 0}, {dir.str() + "other/", 1}};
  AddSubdirectoriesToList(items);
  std::vector<std::string> paths;
  for (const FolderListItem& item : items) {
    paths.push_back(item.path);
    EXPECT_EQ(item.data, 1) << item.path;
  }
  EXPECT_EQ(paths, (std::vector<std::string>{root, dir.str() + "other/", root + "/a", root + "/b",
                                             root + "/a/x", root + "/a/x/deep"}));
}

TEST(FolderLists, ExpansionOrderWithAListerAndTheNextItemData) {
  std::map<std::string, std::vector<std::string>> tree = {
      {"D", {"A", "B"}}, {"D/A", {"A1"}}, {"E", {"C"}}, {"D/A/A1", {".", ".."}}};
  std::vector<FolderListItem> items = {{"D", 0}, {"E", 0}};
  AddSubdirectoriesToList(items, [&](const std::string& folder) { return tree[folder]; });
  std::vector<std::string> paths;
  for (const FolderListItem& item : items) paths.push_back(item.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"D", "E", "D/A", "D/B", "E/C", "D/A/A1"}));

  EXPECT_EQ(NextListItemData({}), 1);
  EXPECT_EQ(NextListItemData({3, 9, 2}), 10);
}

}  // namespace
}  // namespace mv::test
