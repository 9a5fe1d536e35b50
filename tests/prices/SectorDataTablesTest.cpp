// The sector index build's reads of the securities tables (sym, pgp, grs, exc), and the build
// itself over real tables and price files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SectorTestSupport.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "prices/SectorDataTables.h"

namespace mv::test {
namespace {

// Rows of the securities tables, written with the cb operations.
void PutSymbol(int32_t ident, int32_t exchange, const char* exclude, int32_t first = 0, int32_t last = 0) {
  // Writes one row whose symbol is "S" followed by the ident, the name AddSecurity also gives the
  // price file; first and last default to 0, and a row without a first date is left out of the
  // refreshed price date range.
  SecurityRecord row{};
  row.ident = ident;
  Text(row.symbol, ("S" + std::to_string(ident)).c_str());
  row.exchange = exchange;
  row.firstdate = first;
  row.lastdate = last;
  Text(row.exclude, exclude);
  Put(SecuritiesDb, row);
}
void PutSector(int32_t ident, const char* name) {
  SectorRecord row{};
  row.grp_ident = ident;
  Text(row.grp_name, name);
  Put(SecuritiesDb, row);
}
void PutMembers(int32_t sector, int32_t seq, const std::string& text) {
  // The block is heap-allocated and then value-initialized, so unused parts of its text field are
  // zero; the text must take the 5000 characters of a full block whole.
  auto row = std::make_unique<SectorMemberBlock>();
  *row = SectorMemberBlock{};
  row->ident = sector;
  // Orders the blocks of one sector: ListSectorMemberTexts returns them by this number, not by the
  // order they were written.
  row->ident_seq = seq;
  Text(row->sym_idents, text.c_str());
  Put(SecuritiesDb, *row);
}
void PutExchange(int32_t ident, const char* name) {
  ExchangeRecord row{};
  row.ident = ident;
  Text(row.name, name);
  Put(SecuritiesDb, row);
}

void CreateSecuritiesTables() {
  // Creates the four securities tables plus the cfg table in ResultsDb, which holds the date
  // settings GetPriceDateRange reads and rewrites.
  for (TableType type : {TABLE_SYM, TABLE_PGP, TABLE_GRS, TABLE_EXC}) Create(SecuritiesDb, type);
  Create(ResultsDb, TABLE_CFG);
}

// Idents in list order, so a whole listing is compared in one expectation.
std::vector<int32_t> GroupIdents(const std::vector<SectorGroupRow>& rows) {
  std::vector<int32_t> idents;
  for (const SectorGroupRow& row : rows) idents.push_back(row.ident);
  return idents;
}

// Each test gets fresh tables through ScopedDatabases and the rows written in SetUp; boxes_ counts
// message boxes so tests can require that none was raised.
class SectorDataTables : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateSecuritiesTables();
    // Rows are written out of ident order, so that table order shows.
    PutSymbol(30, 2, "Y");
    PutSymbol(10, 1, "");
    PutSymbol(20, 1, "N");
    PutSector(7, "Tech");
    PutSector(3, "Energy");
    PutExchange(2, "NASDAQ");
    PutExchange(1, "NYSE/ARCA");
  }

  // Declared first, so it is constructed before the other members and destroyed after them.
  ScopedDatabases databases_;
  InstantSleep sleep_;
  RecordingMessageBox boxes_;
  EventCapture events_;
  TableSectorDataSource source_;
};

TEST_F(SectorDataTables, ListsFollowTableOrder) {
  std::vector<SectorSymbolRow> symbols{{99, 99, true}};  // replaced, not appended to
  source_.ListSymbols(symbols);
  ASSERT_EQ(3u, symbols.size());
  EXPECT_EQ(30, symbols[0].ident);
  EXPECT_EQ(2, symbols[0].exchange);
  EXPECT_TRUE(symbols[0].excluded);
  EXPECT_EQ(10, symbols[1].ident);
  EXPECT_EQ(1, symbols[1].exchange);
  EXPECT_FALSE(symbols[1].excluded);
  EXPECT_EQ(20, symbols[2].ident);
  EXPECT_FALSE(symbols[2].excluded);

  // A stale row goes in first to show that ListSectors replaces the list.
  std::vector<SectorGroupRow> sectors{{99, "old"}};
  source_.ListSectors(sectors);
  EXPECT_EQ((std::vector<int32_t>{7, 3}), GroupIdents(sectors));
  EXPECT_EQ("Tech", sectors[0].name);
  EXPECT_EQ("Energy", sectors[1].name);

  std::vector<SectorGroupRow> exchanges;
  source_.ListExchanges(exchanges);
  EXPECT_EQ((std::vector<int32_t>{2, 1}), GroupIdents(exchanges));
  EXPECT_EQ("NASDAQ", exchanges[0].name);
  EXPECT_EQ("NYSE/ARCA", exchanges[1].name);

  // Deleted rows are not listed.
  LocalTableHandle local(&SecuritiesDb);
  // Only the name is set; the deletion finds the Energy row by it, as the next listing shows.
  SectorRecord energy{};
  Text(energy.grp_name, "Energy");
  ASSERT_EQ(0, cbdelete(nullptr, &local.handle, &energy, 0, nullptr));
  source_.ListSectors(sectors);
  EXPECT_EQ((std::vector<int32_t>{7}), GroupIdents(sectors));
  // No listing raised a message box.
  EXPECT_EQ(0u, boxes_.Count());
}

TEST_F(SectorDataTables, MemberTextsComeWholeInBlockOrder) {
  // A full block: 5000 characters of idents.
  std::string full;
  // Each entry is a five-digit ident and a comma, six characters; 833 fill 4998, the resize pads
  // to 5000 with spaces and the last becomes a comma, so the text ends ", ,".
  for (int32_t i = 0; full.size() + 6 <= 5000; ++i) full += std::to_string(10000 + i % 90000) + ",";
  full.resize(5000, ' ');
  full.back() = ',';
  // Blocks are written out of sequence order and mixed with another sector's block, so the listing
  // must both sort by sequence and keep to sector 7.
  PutMembers(7, 2, "40,");
  PutMembers(3, 0, "20,");
  PutMembers(7, 0, "10,30,");
  PutMembers(7, 1, full);

  std::vector<std::string> texts{"stale"};
  source_.ListSectorMemberTexts(7, texts);
  ASSERT_EQ(3u, texts.size());
  EXPECT_EQ("10,30,", texts[0]);
  EXPECT_EQ(full.size(), texts[1].size());
  EXPECT_EQ(full, texts[1]);
  EXPECT_EQ("40,", texts[2]);
  source_.ListSectorMemberTexts(3, texts);
  EXPECT_EQ(std::vector<std::string>{"20,"}, texts);
  // A sector with no blocks leaves the list empty.
  source_.ListSectorMemberTexts(5, texts);
  EXPECT_TRUE(texts.empty());
}

TEST_F(SectorDataTables, FindSectorIgnoresCaseAndMatchesWholeNamesOnly) {
  // Fifty characters fill the name field, as the cases assume: one more must find nothing rather
  // than be cut down to this name.
  const std::string fifty(50, 'L');
  PutSector(11, fifty.c_str());
  // Quotes and operator words in a name must be matched as plain characters.
  PutSector(12, "Bob's \"Best\" .OR. 1=1");
  struct Case {
    std::string name;
    int32_t ident;  // 0: not found
  };
  const Case cases[] = {
      {"Tech", 7},
      {"TECH", 7},
      {"tEcH", 7},
      {"Tec", 0},  // no prefix match
      {"Tech2", 0},
      {"", 0},
      {fifty, 11},
      {fifty + "L", 0},  // longer than the field: not cut down to another sector's name
      {"bob's \"best\" .or. 1=1", 12},
      {"Tech\" .OR. \"x", 0},
      {"Tech' .OR. 'x", 0},
  };
  for (const Case& c : cases) {
    // The row is checked only on a match; on a miss its content is not examined.
    SectorGroupRow row{-1, "unchanged"};
    EXPECT_EQ(c.ident != 0, source_.FindSector(c.name, row)) << c.name;
    if (c.ident != 0) {
      EXPECT_EQ(c.ident, row.ident) << c.name;
    }
  }
  SectorGroupRow row;
  ASSERT_TRUE(source_.FindSector("energy", row));
  EXPECT_EQ("Energy", row.name);  // the table's spelling

  // A deleted sector is not found; another of the same name is.
  LocalTableHandle local(&SecuritiesDb);
  SectorRecord energy{};
  Text(energy.grp_name, "Energy");
  ASSERT_EQ(0, cbdelete(nullptr, &local.handle, &energy, 0, nullptr));
  // With Energy deleted the search misses; a new ENERGY row with ident 13 is then found, letter
  // case ignored.
  EXPECT_FALSE(source_.FindSector("Energy", row));
  PutSector(13, "ENERGY");
  ASSERT_TRUE(source_.FindSector("Energy", row));
  EXPECT_EQ(13, row.ident);
  EXPECT_EQ(0u, boxes_.Count());
}

TEST_F(SectorDataTables, PriceDateRangeIsWorkedOutAgainOnlyOnRefresh) {
  // Worked range: 40 spans 20200106 to 20231229, the excluded 41 still counts and moves the first
  // date back to 20190102, and 42 has no first date, so its later 20240105 is ignored; the
  // fixture's rows carry no dates.
  PutSymbol(40, 1, "", 20200106, 20231229);
  PutSymbol(41, 1, "Y", 20190102, 20220630);
  PutSymbol(42, 1, "", 0, 20240105);  // no first date: not counted
  // Settings are written as month/day/year text and read back as date integers.
  ASSERT_EQ(0, WriteDateSetting(&ResultsDb, 32, "01/01/2010"));
  ASSERT_EQ(0, WriteDateSetting(&ResultsDb, 39, "12/31/2030"));
  // Values the call returns when asked not to refresh.
  FirstPriceDateAll = 20000101;
  LastPriceDateAll = 20000131;

  DateInt first = 0, last = 0;
  source_.GetPriceDateRange(false, first, last);
  EXPECT_EQ(20000101, first);
  EXPECT_EQ(20000131, last);

  // Refreshing works the range out from sym again: 20190102 to 20231229.
  source_.GetPriceDateRange(true, first, last);
  EXPECT_EQ(20190102, first);
  EXPECT_EQ(20231229, last);
  // The evaluation dates were moved inside the prices.
  EXPECT_EQ(20190102, ReadDateSetting(&ResultsDb, 32, nullptr));
  EXPECT_EQ(20231229, ReadDateSetting(&ResultsDb, 39, nullptr));
}

TEST_F(SectorDataTables, EveryCallWaitsForTheDatabaseLock) {
  PutSymbol(40, 1, "", 20200106, 20231229);
  std::vector<SectorSymbolRow> symbols;
  std::vector<SectorGroupRow> groups;
  std::vector<std::string> texts;
  SectorGroupRow row;
  DateInt first = 0, last = 0;
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"ListSymbols", [&] { source_.ListSymbols(symbols); }},
      {"ListSectors", [&] { source_.ListSectors(groups); }},
      {"ListExchanges", [&] { source_.ListExchanges(groups); }},
      {"ListSectorMemberTexts", [&] { source_.ListSectorMemberTexts(7, texts); }},
      {"FindSector", [&] { source_.FindSector("Tech", row); }},
      {"GetPriceDateRange", [&] { source_.GetPriceDateRange(true, first, last); }},
  };
  for (const auto& [name, call] : calls) {
    std::atomic<bool> done{false};
    // Declared outside the guarded block so the join happens after the lock is released; joining
    // while holding it would leave the reader waiting forever.
    std::thread reader;
    {
      DatabaseLockGuard lock;
      reader = std::thread([&] {
        call();
        done = true;
      });
      // After 30 ms the reader must still be blocked; this shows it waited for that span only.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_FALSE(done.load()) << name;
    }
    reader.join();
    // Once the guard is gone and the thread joined, the call has finished.
    EXPECT_TRUE(done.load()) << name;
  }
  // The calls did their work after waiting: Tech was found and the range was refreshed from row
  // 40.
  EXPECT_EQ(7, row.ident);
  EXPECT_EQ(20200106, first);
  // Every guard released the lock on leaving its block.
  EXPECT_FALSE(DatabaseLockHeldByThisThread());
}

// The Rebuild Sector Indexes job and an on-demand build over real tables and price files.
class SectorDataTablesBuild : public SectorFolderTest {
 protected:
  // The base set-up runs first, and the tables are created before the table-backed source is
  // installed, so the build reads these tables.
  void SetUp() override {
    SectorFolderTest::SetUp();
    CreateSecuritiesTables();
    InstallTableSectorDataSource();
  }

  // A security whose closes move by `step` a day from `start`, with its dates in sym.
  void AddSecurity(int32_t ident, int32_t exchange, const char* exclude, double start, double step,
                   int32_t volume) {
    std::vector<Prices> bars(dates_.size());
    for (size_t i = 0; i < bars.size(); ++i) {
      bars[i].date = dates_[i];
      // For security 1 the prices run 10, 10.1, 10.2 and so on, one flat bar per date.
      bars[i].open = bars[i].high = bars[i].low = bars[i].close = start + step * static_cast<double>(i);
      bars[i].volume = volume;
    }
    ASSERT_EQ(0, WritePriceFile(nullptr, ident, "S" + std::to_string(ident), bars.data(),
                                static_cast<int>(bars.size()), 0));
    // The sym row spans the file's first to last date.
    PutSymbol(ident, exchange, exclude, dates_.front(), dates_.back());
  }

  ScopedDatabases databases_;
  // Thirty weekday dates from 20230102, shared by every security, so each index gets 29 records.
  std::vector<int32_t> dates_ = WeekdayDates(20230102, 30);
};

TEST_F(SectorDataTablesBuild, RebuildReadsTheTablesAndTheSectorSeriesReadsBack) {
  // The build uses the table source installed in SetUp.
  ASSERT_NE(nullptr, dynamic_cast<TableSectorDataSource*>(GetSectorDataSource().get()));
  AddSecurity(1, 1, "", 10, 0.1, 1500);    // rises
  AddSecurity(2, 1, "", 20, 0.2, 2600);    // rises
  AddSecurity(3, 2, "", 100, -0.1, 4000);  // falls
  AddSecurity(4, 2, "Y", 10, 0.1, 9000);   // excluded
  PutExchange(1, "NYSE/ARCA");
  PutExchange(2, "NASDAQ");
  PutSector(10, "Tech");
  PutSector(11, "Energy");
  PutMembers(10, 1, "3,");
  // Sequence 1 is written before 0; Tech's members are 1, 3 and the excluded 4.
  PutMembers(10, 0, "1, 4,");
  PutMembers(11, 0, "2,3,");

  SectorIndexes indexes;
  RebuildSectorIndexes(indexes);
  EXPECT_EQ(1, JobCompleted.load());
  for (const char* group : {"All Securities", "NYSE/ARCA", "NASDAQ", "Tech", "Energy"}) {
    // Thirty dates give 29 records, as the first date has no previous close to compare with.
    EXPECT_EQ(29u, ReadIndex(group).size()) << group;
  }

  SectorSeriesContext context;
  context.indexes = &indexes;
  const SectorIndexRecord* tech = ReadSectorIndex(context, "Tech");
  ASSERT_NE(nullptr, tech);
  EXPECT_EQ(dates_[1], tech[0].date);
  EXPECT_EQ(1, tech[0].advances);  // 1 rises, 3 falls, the excluded 4 adds nothing
  EXPECT_EQ(1, tech[0].declines);
  EXPECT_EQ(0, tech[0].unchanged);
  // Volumes are in thousands, truncated: 1,500 gives 1 and 4,000 gives 4.
  EXPECT_EQ(1, tech[0].upVolume);
  EXPECT_EQ(4, tech[0].downVolume);
  // The mean of the two members' close ratios, 10.1/10 and 99.9/100.
  EXPECT_FLOAT_EQ(static_cast<float>((10.1 / 10 + 99.9 / 100) / 2), tech[0].closeRatio);
  EXPECT_EQ(dates_.back(), tech[28].date);
  const SectorIndexRecord* all = ReadSectorIndex(context, "All Securities");
  ASSERT_NE(nullptr, all);
  // Securities 1 and 2 rise on the first day.
  EXPECT_EQ(2, all[0].advances);
  EXPECT_EQ(4, all[0].upVolume);  // (1,500 + 2,600) / 1000

  // A sector without a file is built on demand, found by its name in any letter case.
  PutSector(12, "Growth");
  PutMembers(12, 0, "1,2,");
  const SectorIndexRecord* growth = ReadSectorIndex(context, "GROWTH");
  ASSERT_NE(nullptr, growth);
  EXPECT_EQ(2, growth[0].advances);
  EXPECT_EQ(4, growth[0].upVolume);
  // An unknown name gives null, not an empty series.
  EXPECT_EQ(nullptr, ReadSectorIndex(context, "No Such Sector"));
  EXPECT_EQ(0u, boxes_.Count());
}

}  // namespace
}  // namespace mv::test
