// The run's symbol list, its union loaders, sector items and sector cursor over real sym, grs,
// exc, fpm and pgp tables of the securities database and pgp, mu2, ocs and ocp tables of the
// system database in a temporary data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/AppState.h"

#include "core/EventSink.h"
#include "core/Keywords.h"
#include "core/JobControl.h"
#include "db/CacheLoaders.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/ScopedDatabases.h"
#include "db/TableCatalogue.h"
#include "run/SymbolLists.h"
#include "run/TradeSettings.h"

namespace mv {
namespace {

using test::Put;
using test::Text;

class RunSymbolsTest : public ::testing::Test {
 protected:
  // Job flags are reset before anything else, so a stop request left by an earlier test cannot end
  // these loads early. Both sector limits are zeroed because zero means no limit. The trade
  // settings are saved before being changed so TearDown can put them back. The spread of 0.01 for
  // AAA and 0.25 for ESH5 that the tests expect come from these two SpreadSize entries.
  void SetUp() override {
    ResetJobFlags();
    for (TableType type : {TABLE_SYM, TABLE_GRS, TABLE_EXC, TABLE_FPM, TABLE_PGP}) test::Create(SecuritiesDb, type);
    for (TableType type : {TABLE_PGP, TABLE_MU2, TABLE_OCS, TABLE_OCP}) test::Create(SystemDb, type);
    SectorMinimumSymbolCount = 0;
    SectorMaximumSymbolCount = 0;
    saved_ = RunTradeSettings;
    RunTradeSettings.SpreadSize[0] = 0.01;
    RunTradeSettings.SpreadSize[2] = 0.25;
    RunTradeSettings.ForexLotSize = 100000;
    RunTradeSettings.ForexLeverage = 50;
    // The sink records each event's flags and text in events_, and the old sink is kept. The
    // lambda captures this, so TearDown must put the old sink back before the fixture goes away.
    previousSink_ = SetEventSink([this](int32_t flags, std::string_view text) {
      events_.emplace_back(flags, std::string(text));
    });
  }
  // Undoes SetUp against the process-wide globals, so settings changed by one test do not leak
  // into the next.
  void TearDown() override {
    SectorMinimumSymbolCount = 0;
    SectorMaximumSymbolCount = 0;
    SetEventSink(previousSink_);
    RunTradeSettings = saved_;
    ResetJobFlags();
  }

  // Writes one sym row. The exchange defaults to 1 and the exclude text to empty. The tests pass
  // "Y" to mark a security as excluded.
  void Security(int32_t ident, const char* symbol, int32_t category, int32_t exchange = 1, const char* exclude = "") {
    SecurityRecord r{};
    r.ident = ident;
    Text(r.symbol, symbol);
    r.category = category;
    r.exchange = exchange;
    Text(r.exclude, exclude);
    Put(SecuritiesDb, r);
  }
  // Writes one grs block. A sector's members can span several blocks told apart by seq, and the
  // loads read seq 1 before seq 2 whatever order the rows were put in. sym_idents is a
  // comma-separated list of securities idents.
  void Members(int32_t sector, int32_t seq, const char* idents) {
    SectorMemberBlock b{};
    b.ident = sector;
    b.ident_seq = seq;
    Text(b.sym_idents, idents);
    Put(SecuritiesDb, b);
  }
  // An exchange whose exclude text is "Y" keeps its securities out of the all-securities walks, as
  // security 4 on exchange 2 shows below.
  void Exchange(int32_t ident, const char* name, const char* exclude) {
    ExchangeRecord e{};
    e.ident = ident;
    Text(e.name, name);
    Text(e.exclude, exclude);
    Put(SecuritiesDb, e);
  }
  // A sector of the securities database (or a group of the system database).
  void Sector(TableHandle& db, int32_t ident, const char* name, int32_t exRandom = 0) {
    // The same record type serves both databases. A nonzero ex_random keeps the sector out of the
    // random selector, as the test with sector 11 shows.
    SectorRecord r{};
    Text(r.grp_name, name);
    r.grp_ident = ident;
    r.ex_random = exRandom;
    Put(db, r);
  }
  // Writes one mu2 row tying a setup to a system group. A group of 0 stands for all securities in
  // the loaders.
  void MultiSystemMemberRow(int32_t setup, int32_t seq, int32_t group) {
    MultiSystemMember m{};
    m.ident = setup;
    m.seq = seq;
    m.pgp_ident = group;
    Put(SystemDb, m);
  }
  void OneClick(int32_t setup, int32_t selectsSectors, std::vector<const char*> names) {
    // Each name becomes an ocp row keyed only by the setup ident. The names are matched to sectors
    // without regard to case, as "banks" and "tech" show.
    auto record = std::make_unique<OneClickSetup>();
    std::memset(record.get(), 0, sizeof *record);
    record->ident = setup;
    Text(record->name, ("setup" + std::to_string(setup)).c_str());
    record->selsect = selectsSectors;
    Put(SystemDb, *record);
    for (const char* name : names) {
      OneClickSector row{};
      row.ident = setup;
      Text(row.text, name);
      Put(SystemDb, TABLE_OCP, row);
    }
  }
  // Securities 1..count named S1.. (stocks).
  void Stocks(int32_t count) {
    for (int32_t i = 1; i <= count; ++i) Security(i, ("S" + std::to_string(i)).c_str(), 1);
  }
  // Only the name is set before the cbchain lookup, so the record comes back filled from the
  // system group of that name. A nonzero return fails the calling test, naming the group.
  static SectorRecord SystemGroup(const char* name) {
    SectorRecord r{};
    Text(r.grp_name, name);
    LocalTableHandle local(&SystemDb);
    std::string error;
    EXPECT_EQ(cbchain(nullptr, &local.handle, &r, nullptr, 0, &error), 0) << name;
    return r;
  }
  static std::vector<int32_t> Idents(const std::vector<SymbolWork>& symbols) {
    // Keeps load order, since most assertions compare order as well as membership.
    std::vector<int32_t> out;
    for (auto& s : symbols) out.push_back(s.SymbolIdent);
    return out;
  }

  // Gives each test fresh database files for its whole run; the tables are created on these in
  // SetUp.
  test::ScopedDatabases databases_;
  TradeSettings saved_{};
  EventSink previousSink_;
  std::vector<std::pair<int32_t, std::string>> events_;
};

// One counter is shared across eight calls per percentage. Fifty percent takes every other call,
// 25 takes calls 1 and 5, and 75 skips every fourth call. With 30, nothing is taken within the
// eight calls.
TEST(UtilizationSampling, CounterRules) {
  struct Case { int32_t percent; std::string taken; };
  for (const Case& c : {Case{100, "11111111"}, Case{50, "10101010"}, Case{25, "10001000"},
                        Case{75, "11101110"}, Case{30, "00000000"}}) {
    int32_t counter = 0;
    std::string taken;
    for (int i = 0; i < 8; ++i) taken += TakeBySampling(c.percent, counter) ? '1' : '0';
    EXPECT_EQ(taken, c.taken) << c.percent;
  }
}

// Insertion order is 5, 1, 2, 3, 4, 6, yet the result is 1, 5, 6 in ident order. IDX (an index),
// CCC (excluded) and DDD (on excluded exchange 2) are dropped. FUND (category 3) is kept with
// SecurityKind 1.
TEST_F(RunSymbolsTest, AllSecuritiesSkipIndexesExcludedAndExcludedExchangesInKeyOrder) {
  Exchange(1, "NYSE", "");
  Exchange(2, "OTC", "Y");
  Security(5, "EEE", 1);
  Security(1, "AAA", 1);
  Security(2, "IDX", 2);
  Security(3, "CCC", 1, 1, "Y");
  Security(4, "DDD", 1, 2);
  Security(6, "FUND", 3);
  std::vector<SymbolWork> symbols;
  // A sector of -1 walks all securities at 100 percent, with no shared inclusion set or load
  // state.
  ASSERT_EQ(LoadRunSymbols(symbols, -1, 100, nullptr, nullptr), 0);
  EXPECT_EQ(Idents(symbols), (std::vector<int32_t>{1, 5, 6}));
  EXPECT_STREQ(symbols[0].Symbol, "AAA");
  EXPECT_EQ(symbols[0].ExchangeIdent, 1);
  EXPECT_DOUBLE_EQ(symbols[0].Spread, 0.01);
  EXPECT_EQ(symbols[2].SecurityKind, 1);
}

TEST_F(RunSymbolsTest, QuarterUtilizationTakesFirstAndFifthOfEightEligibleAndCountsThemAll) {
  // Only the eight eligible stocks reach the sampling counter, so 25 percent takes S1 and S5.
  // Every one of the eight still gets its own progress line.
  Security(100, "IDX", 2);  // not eligible: does not advance the counter
  for (int i = 1; i <= 8; ++i) Security(i, ("S" + std::to_string(i)).c_str(), 1);
  std::vector<std::string> progress;
  // Only status lines are kept. The listener is cleared right after the load because it captures
  // the local vector.
  SetProgressListener([&](int kind, const std::string& text, int32_t) {
    if (kind == PROGRESS_STATUS_LINE) progress.push_back(text);
  });
  std::vector<SymbolWork> symbols;
  LoadRunSymbols(symbols, -1, 25, nullptr, nullptr);
  SetProgressListener({});
  EXPECT_EQ(Idents(symbols), (std::vector<int32_t>{1, 5}));
  ASSERT_EQ(progress.size(), 8u);
  EXPECT_EQ(progress.front(), "Loading Symbols (1)...");
  EXPECT_EQ(progress.back(), "Loading Symbols (8)...");
}

// Sector 10 yields 2 and 1 from seq 1 (3 is excluded), then 4 from seq 2. Sector 11 adds only 99,
// because 1 and 4 are already in the included set. This gives 2, 1, 4, 99 and a count of 4.
TEST_F(RunSymbolsTest, SectorWalkTakesMembersOnceAcrossSectorsWithIndexesAndCompletesThem) {
  Security(1, "AAA", 1);
  Security(2, "IDX", 2);
  Security(3, "XCL", 1, 1, "Y");
  Security(4, "DDD", 1);
  Members(10, 2, "4");
  Members(10, 1, "2,1,3");
  Members(11, 1, "1,4,99");
  std::vector<SymbolWork> symbols;
  std::unordered_set<int32_t> included;
  SymbolLoadState state;
  // Passing the same included set and state to both calls is what shares duplicate removal and the
  // count across sectors.
  LoadRunSymbols(symbols, 10, 100, &included, &state);
  LoadRunSymbols(symbols, 11, 100, &included, &state);
  EXPECT_EQ(Idents(symbols), (std::vector<int32_t>{2, 1, 4, 99}));
  EXPECT_EQ(state.Count, 4);
  EXPECT_STREQ(symbols[0].Symbol, "IDX");  // an index is taken as a member of a chosen sector
  EXPECT_STREQ(symbols[3].Symbol, "");     // no sym row: empty symbol, exchange 0, kind 0
  EXPECT_EQ(symbols[3].ExchangeIdent, 0);
}

// The product cache must be loaded before the symbols, or ESH5 would be undefined too. ZZH5 has no
// CME product, so it raises one error event and is dropped. ESH5 takes the product's point value,
// margin and tick, and the futures spread of 0.25.
TEST_F(RunSymbolsTest, UndefinedFutureIsLoggedAndLeftOutInBothWalks) {
  Exchange(1, "CME", "");
  FuturesProduct product{};
  Text(product.exchange, "CME");
  Text(product.product, "ES");
  product.pointval = 50;
  product.margin = 5000;
  product.mintick = 0.25;
  product.lotsize = 1;
  Put(SecuritiesDb, product);
  ASSERT_EQ(LoadFuturesProductCache(), 0);
  Security(1, "AAA", 1);
  Security(2, "ZZH5", 4);
  Security(3, "ESH5", 4);
  Security(4, "BBB", 1);
  Members(10, 1, "1,2,3,4");

  // Both the all-securities walk (-1) and a sector walk (10) are checked. events_ is cleared each
  // time so that each walk must raise exactly one event.
  for (int32_t sector : {-1, 10}) {
    events_.clear();
    std::vector<SymbolWork> symbols;
    LoadRunSymbols(symbols, sector, 100, nullptr, nullptr);
    ASSERT_EQ(Idents(symbols), (std::vector<int32_t>{1, 3, 4})) << sector;
    EXPECT_STREQ(symbols[1].Symbol, "ESH5");
    EXPECT_DOUBLE_EQ(symbols[1].PointValue, 50);
    EXPECT_DOUBLE_EQ(symbols[1].Margin, 5000);
    EXPECT_DOUBLE_EQ(symbols[1].MinTick, 0.25);
    EXPECT_DOUBLE_EQ(symbols[1].Spread, 0.25);
    EXPECT_STREQ(symbols[2].Symbol, "BBB");  // the later entry moved down with its own data
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].first, EVENT_ERROR);
    EXPECT_EQ(events_[0].second,
              "Futures symbol ZZH5 requested but undefined in the Futures Product Setups. Symbol ignored.");
  }
}

// Category 5 becomes SecurityKind 3. LotSize comes from ForexLotSize (100000) and Margin from
// ForexLeverage (50), not from a product table.
TEST_F(RunSymbolsTest, ForexTakesTheTradeSettingsLotSizeAndLeverage) {
  Security(1, "EURUSD", 5);
  std::vector<SymbolWork> symbols;
  LoadRunSymbols(symbols, -1, 100, nullptr, nullptr);
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0].SecurityKind, 3);
  EXPECT_DOUBLE_EQ(symbols[0].LotSize, 100000);
  EXPECT_DOUBLE_EQ(symbols[0].Margin, 50);
}

TEST_F(RunSymbolsTest, StopRequestEndsTheLoadWithZero) {
  Security(1, "AAA", 1);
  Members(10, 1, "1");
  // With the stop flag already set, both walks return 0 without adding anything; TearDown clears
  // the flag again.
  JobStopRequested = 1;
  std::vector<SymbolWork> symbols;
  EXPECT_EQ(LoadRunSymbols(symbols, -1, 100, nullptr, nullptr), 0);
  EXPECT_EQ(LoadRunSymbols(symbols, 10, 100, nullptr, nullptr), 0);
  EXPECT_TRUE(symbols.empty());
}


// ---- Union loaders -------------------------------------------------------------------------

// Securities 1..6; sectors of the securities database Tech (10: 1, 2, 3) and Banks (11: 3, 4)
// and Empty (12); system groups with other idents and other case for the same names, and
// Gone (9), which the securities database does not hold.
class UnionLoadersTest : public RunSymbolsTest {
 protected:
  void SetUp() override {
    // The system groups differ from the sectors in ident and case. TECH (5) joins Tech (10: 1, 2,
    // 3), banks (6) joins Banks (11: 3, 4), and Gone (9) joins nothing.
    RunSymbolsTest::SetUp();
    Stocks(6);
    Sector(SecuritiesDb, 10, "Tech");
    Sector(SecuritiesDb, 11, "Banks");
    Members(10, 1, "1,2,3");
    Members(11, 1, "3,4");
    Sector(SystemDb, 5, "TECH");
    Sector(SystemDb, 6, "banks");
    Sector(SystemDb, 9, "Gone");
  }
};

TEST_F(UnionLoadersTest, MultiSystemLoadsTheUnionOfItsMembersSectorsJoinedByName) {
  // Rows are read in seq order, not insertion order. Seq 1 (group 5) gives 1, 2, 3 and seq 2
  // (group 6) adds 4. Group 9 has no sector, group 77 does not exist, the repeat of 5 adds
  // nothing, and setup 2's row is not read.
  MultiSystemMemberRow(1, 2, 6);
  MultiSystemMemberRow(1, 1, 5);
  MultiSystemMemberRow(1, 3, 9);   // no sector of that name: skipped
  MultiSystemMemberRow(1, 4, 77);  // no such group: skipped
  MultiSystemMemberRow(1, 5, 5);   // the same group again
  MultiSystemMemberRow(2, 1, 0);   // another setup
  std::vector<SymbolWork> symbols;
  EXPECT_EQ(LoadMultiSystemSymbols(symbols, 1), 0);
  EXPECT_EQ(Idents(symbols), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_STREQ(symbols[3].Symbol, "S4");
}

TEST_F(UnionLoadersTest, MultiSystemMemberOnAllSecuritiesLoadsEverySecurity) {
  // A single member on group 0 is enough to load all six securities, whatever the other rows hold.
  MultiSystemMemberRow(1, 1, 5);
  MultiSystemMemberRow(1, 2, 0);
  std::vector<SymbolWork> symbols;
  EXPECT_EQ(LoadMultiSystemSymbols(symbols, 1), 0);
  EXPECT_EQ(Idents(symbols), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(UnionLoadersTest, OneClickLoadsItsSelectedSectorsOrAllSecurities) {
  // Setup 1 gives 3, 4 from banks before 1, 2 from Tech, and Nowhere is ignored. Setup 2 does not
  // select sectors, setup 3 names "[All Securities]", and setup 99 does not exist; each of these
  // three loads all six.
  OneClick(1, 1, {"banks", "Nowhere", "Tech"});
  OneClick(2, 0, {"Banks"});  // sectors not selected: all securities
  OneClick(3, 1, {"Banks", "[All Securities]"});
  struct Case { int32_t setup; std::vector<int32_t> idents; };
  for (const Case& c : {Case{1, {3, 4, 1, 2}}, Case{2, {1, 2, 3, 4, 5, 6}}, Case{3, {1, 2, 3, 4, 5, 6}},
                        Case{99, {1, 2, 3, 4, 5, 6}}}) {
    std::vector<SymbolWork> symbols;
    EXPECT_EQ(LoadOneClickSymbols(symbols, c.setup), 0);
    EXPECT_EQ(Idents(symbols), c.idents) << c.setup;
  }
}

// Three records a member, split at the vertical tab, after a leading character; the group is
// the second comma field of the member's first record.
std::string MemberText(const std::vector<int32_t>& groups) {
  // For groups {6, 5} the text is "M101,6,1\ventry text\vexit text\v101,5,1\ventry text\vexit
  // text\v".
  std::string text = "M";
  for (int32_t group : groups)
    text += "101," + std::to_string(group) + ",1\ventry text\vexit text\v";
  return text;
}

// Groups 6, 5, 6 give 3, 4, 1, 2, and group 0 widens to all six. Gone (9) fails with 1 and names
// the sector, while an unknown group (77) gives the general message. In both failure cases nothing
// is loaded, even though group 5 is valid.
TEST_F(UnionLoadersTest, MemberTextLoadsItsSectorsOrSaysWhichIsMissing) {
  struct Case {
    std::vector<int32_t> groups;
    int result;
    std::vector<int32_t> idents;
    std::string error;
  };
  const std::string gone =
      "Sector setups for Gone could no longer be found. Please use the File > Verify Scripts menu to correct this.";
  const std::string unknown =
      "Unable to locate one or more sectors in Multi-System Setup. Please use the File > Verify Scripts menu to "
      "correct this.";
  for (const Case& c : {Case{{6, 5, 6}, 0, {3, 4, 1, 2}, ""},
                        Case{{5, 0}, 0, {1, 2, 3, 4, 5, 6}, ""},
                        Case{{5, 9}, 1, {}, gone},
                        Case{{77, 5}, 1, {}, unknown}}) {
    std::vector<SymbolWork> symbols;
    // Preset so the test proves a successful load clears the error text.
    std::string error = "stale";
    EXPECT_EQ(LoadMemberTextSymbols(symbols, MemberText(c.groups), error), c.result);
    EXPECT_EQ(Idents(symbols), c.idents);
    EXPECT_EQ(error, c.error);
  }
}

// ---- Sector items --------------------------------------------------------------------------

class SectorListsTest : public RunSymbolsTest {
 protected:
  // The run holds every security of sym.
  SymbolWorkTable LoadAll() {
    // The table holds pointers into symbols_. Each LoadAll clears and reloads the vector, so a
    // table from an earlier call must not be used after the next one.
    symbols_.clear();
    LoadRunSymbols(symbols_, -1, 100, nullptr, nullptr);
    SymbolWorkTable table;
    for (SymbolWork& s : symbols_) table.emplace(s.SymbolIdent, &s);
    return table;
  }
  CombinationWorkList Build(int32_t selector, int32_t oneClickSetup = 0) {
    SymbolWorkTable table = LoadAll();
    CombinationWorkList results;
    // The run symbol count passed here is the figure the all-securities item and the limits work
    // from.
    EXPECT_EQ(BuildSectorSymbolLists(selector, results, static_cast<int32_t>(symbols_.size()), table, oneClickSetup), 0);
    return results;
  }
  static std::vector<int32_t> Sectors(const CombinationWorkList& results) {
    std::vector<int32_t> out;
    for (auto& w : results) out.push_back(w->SectorIdent);
    return out;
  }
  // After reporting the failure it returns a static empty item, so the caller's expectations still
  // run.
  static const CombinationWork& Item(const CombinationWorkList& results, int32_t sector) {
    for (auto& w : results)
      if (w->SectorIdent == sector) return *w;
    ADD_FAILURE() << "no item for " << sector;
    static CombinationWork none;
    return none;
  }
  std::vector<SymbolWork> symbols_;
};

TEST_F(SectorListsTest, DuplicateMemberCountsTwiceButIsHeldOnce) {
  // Blocks "1,2," and "2,99,3" list 1, 2, 2, 99 and 3, and the trailing comma adds nothing. 99 is
  // not a run symbol and is not counted. The repeated 2 is counted, giving SymbolCount 4, but it
  // is held once in the set {1, 2, 3}.
  Stocks(4);
  Sector(SecuritiesDb, 10, "Tech");
  Members(10, 1, "1,2,");
  Members(10, 2, "2,99,3");  // 99 is not a run symbol
  CombinationWorkList results = Build(10);
  ASSERT_EQ(Sectors(results), (std::vector<int32_t>{10}));
  EXPECT_EQ(results[0]->SymbolCount, 4);
  EXPECT_EQ(results[0]->htSymbols, (std::unordered_set<int32_t>{1, 2, 3}));
  EXPECT_EQ(results[0]->Result->pgp_ident, 10);
  EXPECT_EQ(results[0]->SectorName, "Tech");
}

TEST_F(SectorListsTest, AllAsOneMakesOnlyTheUnnamedAllSecuritiesItem) {
  // Even with sector Tech defined, only item 0 with all three run symbols appears. It has no name
  // and no result group.
  Stocks(3);
  Sector(SecuritiesDb, 10, "Tech");
  Members(10, 1, "1");
  CombinationWorkList results = Build(kSectorAllAsOne);
  ASSERT_EQ(Sectors(results), (std::vector<int32_t>{0}));
  EXPECT_EQ(results[0]->SymbolCount, 3);
  EXPECT_EQ(results[0]->SectorName, "");
  EXPECT_EQ(results[0]->ResultGroupIdent, 0);
}

TEST_F(SectorListsTest, InclusionLimitsApplyToAllSectorRunsOnly) {
  // With a minimum of 10, Small (8) is dropped while Large (12) and the all-securities item (20)
  // stay. An explicit sector 10 ignores the limits. With a maximum of 11, both 20 and 12 are too
  // many. With zeros, every item is kept.
  Stocks(20);
  Sector(SecuritiesDb, 10, "Small");
  Sector(SecuritiesDb, 11, "Large");
  Members(10, 1, "1,2,3,4,5,6,7,8");
  Members(11, 1, "1,2,3,4,5,6,7,8,9,10,11,12");
  SectorMinimumSymbolCount = 10;
  SectorMaximumSymbolCount = 500;
  EXPECT_EQ(Sectors(Build(kSectorAllAndEach)), (std::vector<int32_t>{0, 11}));
  EXPECT_EQ(Sectors(Build(10)), (std::vector<int32_t>{10}));
  SectorMaximumSymbolCount = 11;  // 20 run symbols: no all-securities item either
  EXPECT_EQ(Sectors(Build(kSectorAllAndEach)), (std::vector<int32_t>{}));
  SectorMinimumSymbolCount = 0;
  SectorMaximumSymbolCount = 0;  // no limits
  EXPECT_EQ(Sectors(Build(kSectorListsOrRandom)), (std::vector<int32_t>{0, 10, 11}));
}

TEST_F(SectorListsTest, InclusionLimitsAreReadFromTheResultsDatabase) {
  // The test writes 117 and 118 to the cfg table, and after the read they appear as the minimum
  // and maximum globals.
  test::Create(ResultsDb, TABLE_CFG);
  ASSERT_EQ(PutSettingInt(&ResultsDb, 117, 0, 10), 0);
  ASSERT_EQ(PutSettingInt(&ResultsDb, 118, 0, 500), 0);
  LoadSectorInclusionLimits(&ResultsDb);
  EXPECT_EQ(SectorMinimumSymbolCount.load(), 10);
  EXPECT_EQ(SectorMaximumSymbolCount.load(), 500);
}

TEST_F(SectorListsTest, RandomSelectorLeavesOutSectorsExcludedFromRandomChoice) {
  // Sector 11's ex_random flag drops it only for the random selector. With one-click setup 4 the
  // random selector keeps it too.
  Stocks(3);
  Sector(SecuritiesDb, 10, "Kept");
  Sector(SecuritiesDb, 11, "NotRandom", 1);
  Members(10, 1, "1");
  Members(11, 1, "2");
  EXPECT_EQ(Sectors(Build(kSectorListsOrRandom)), (std::vector<int32_t>{0, 10}));
  EXPECT_EQ(Sectors(Build(kSectorAllAndEach)), (std::vector<int32_t>{0, 10, 11}));
  OneClick(4, 0, {});
  EXPECT_EQ(Sectors(Build(kSectorListsOrRandom, 4)), (std::vector<int32_t>{0, 10, 11}));
}

TEST_F(SectorListsTest, OneClickSelectionNamesTheItemsItGets) {
  // Setup 1 yields the all-securities item and Tech. Setup 2 yields Banks and Tiny, even though
  // they hold fewer than 5 members. All-as-one still gives only item 0, and an explicit sector 11
  // overrides setup 1.
  Stocks(30);
  Sector(SecuritiesDb, 10, "Tech");
  Sector(SecuritiesDb, 11, "Banks");
  Sector(SecuritiesDb, 12, "Tiny");
  Members(10, 1, "1,2");
  Members(11, 1, "3");
  Members(12, 1, "4");
  SectorMinimumSymbolCount = 5;  // the selection is not subject to the limits
  OneClick(1, 1, {"[All Securities]", "tech"});
  OneClick(2, 1, {"Banks", "Tiny"});
  EXPECT_EQ(Sectors(Build(kSectorAllAndEach, 1)), (std::vector<int32_t>{0, 10}));
  EXPECT_EQ(Sectors(Build(kSectorListsOrRandom, 2)), (std::vector<int32_t>{11, 12}));
  EXPECT_EQ(Sectors(Build(kSectorAllAsOne, 2)), (std::vector<int32_t>{0}));
  EXPECT_EQ(Sectors(Build(11, 1)), (std::vector<int32_t>{11}));
}

TEST_F(SectorListsTest, ItemsAreNamedWithTheirResultGroupCreatedWhenMissing) {
  // Tech joins system group 40 by name. Banks has none, so a group is created with ident 41, one
  // past 40, and src_ident 321 from CurrentDatabaseIdentity. Sector 12 has members but no pgp row,
  // so it is kept marked missing and unnamed.
  Stocks(3);
  Sector(SecuritiesDb, 10, "Tech");
  Sector(SecuritiesDb, 11, "Banks");
  Members(10, 1, "1");
  Members(11, 1, "2");
  Members(12, 1, "3");  // members without a pgp row
  Sector(SystemDb, 40, "TECH");
  // CurrentDatabaseIdentity is a global, so it is reset right after the build to keep later tests
  // at 0.
  CurrentDatabaseIdentity = 321;
  CombinationWorkList results = Build(kSectorAllAndEach);
  CurrentDatabaseIdentity = 0;
  ASSERT_EQ(Sectors(results), (std::vector<int32_t>{0, 10, 11, 12}));
  EXPECT_EQ(Item(results, 0).SectorName, "All Securities");
  EXPECT_EQ(Item(results, 10).SectorName, "Tech");
  EXPECT_EQ(Item(results, 10).ResultGroupIdent, 40);
  EXPECT_EQ(Item(results, 11).SectorName, "Banks");
  EXPECT_EQ(Item(results, 11).ResultGroupIdent, 41);  // the next sector ident of the system database
  EXPECT_EQ(Item(results, 11).SectorMissing, 0);
  SectorRecord created = SystemGroup("Banks");
  EXPECT_EQ(created.grp_ident, 41);
  EXPECT_EQ(created.src_ident, 321);
  EXPECT_EQ(Item(results, 12).SectorMissing, 1);
  EXPECT_EQ(Item(results, 12).SectorName, "");
}

TEST_F(SectorListsTest, ResolveResultGroupIdentFindsOrCreatesTheGroupOfTheSameName) {
  // Tech finds tech (7). Banks creates group 8 and finds it on the second call instead of making
  // 9. Sector 99 does not exist and gives 0.
  Sector(SecuritiesDb, 10, "Tech");
  Sector(SecuritiesDb, 11, "Banks");
  Sector(SystemDb, 7, "tech");
  EXPECT_EQ(ResolveResultGroupIdent(10), 7);
  EXPECT_EQ(ResolveResultGroupIdent(11), 8);
  EXPECT_EQ(ResolveResultGroupIdent(11), 8);  // created once
  EXPECT_EQ(ResolveResultGroupIdent(99), 0);
}

TEST_F(SectorListsTest, CursorWalksItemsInKeyOrderAndTheirRunSymbols) {
  Stocks(5);
  Sector(SecuritiesDb, 10, "Tech");
  Sector(SecuritiesDb, 11, "Banks");
  // Sector 11's members are written first, but the items still come out as 0, 10, 11.
  Members(11, 1, "5,3");
  Members(10, 1, "4,2,77");
  SymbolWorkTable table = LoadAll();
  CombinationWorkList results;
  BuildSectorSymbolLists(kSectorAllAndEach, results, static_cast<int32_t>(symbols_.size()), table, 0);
  // A symbol that has left the run since the items were built is passed over.
  table.erase(4);

  // Item 0 yields S1 S2 S3 S5 because 4 was erased. Item 10 ("4,2,77") yields only S2, and item 11
  // ("5,3") yields S3 then S5. SymbolCount counts the symbols yielded per item.
  SectorCursor cursor;
  std::vector<std::string> walk;
  while (NextCursorSector(cursor, results) == 0) {
    std::string line = std::to_string(cursor.Current->SectorIdent) + ":";
    while (NextCursorSymbol(cursor, table) == 0) {
      line += " " + std::string(cursor.CurrentSymbol->Symbol);
      // While a symbol is held the sector does not move.
      SectorCursor copy = cursor;
      // On a copy of the cursor taken mid-walk, NextCursorSector returns 0 and leaves Current
      // where it was.
      EXPECT_EQ(NextCursorSector(copy, results), 0);
      EXPECT_EQ(copy.Current, cursor.Current);
    }
    // HasSymbol is cleared once an item's symbols run out, which lets the next NextCursorSector
    // call move on.
    EXPECT_EQ(cursor.HasSymbol, 0);
    line += " (" + std::to_string(cursor.SymbolCount) + ")";
    walk.push_back(line);
  }
  EXPECT_EQ(walk, (std::vector<std::string>{"0: S1 S2 S3 S5 (4)", "10: S2 (1)", "11: S3 S5 (2)"}));
  EXPECT_EQ(cursor.SectorCount, 3);
  // Once every item is done, asking for another symbol returns 1.
  EXPECT_EQ(NextCursorSymbol(cursor, table), 1);

  SectorCursor empty;
  CombinationWorkList none;
  // An empty item list ends both the sector walk and the symbol walk at once with 1.
  EXPECT_EQ(NextCursorSector(empty, none), 1);
  EXPECT_EQ(NextCursorSymbol(empty, table), 1);
}

}  // namespace
}  // namespace mv

// ---- Alternate data sets ----------------------------------------------------------------------

namespace mv {
namespace {

// Every alternate data set starts unused because the setup is zeroed; Use turns sets on one at a
// time.
class AlternateSymbolsTest : public RunSymbolsTest {
 protected:
  void SetUp() override {
    RunSymbolsTest::SetUp();
    setup_ = std::make_unique<OneClickSetup>();
    std::memset(setup_.get(), 0, sizeof *setup_);
    SetProgressListener([this](int kind, const std::string& text, int32_t) {
      if (kind == PROGRESS_STATUS_LINE) progress_.emplace_back(text);
    });
  }
  // The listener is cleared and the lists freed before the base TearDown restores the sink and
  // settings.
  void TearDown() override {
    SetProgressListener({});
    FreeAlternateDataSymbols(lists_);
    RunSymbolsTest::TearDown();
  }
  // n is 1-based, so set n lives at alt[n-1]. A group of 0 loads all securities.
  void Use(int n, int32_t group) {
    setup_->alt[n - 1].use = 1;
    setup_->alt[n - 1].pgp = group;
  }
  std::vector<int32_t> List(int n) const {
    std::vector<int32_t> out;
    for (auto& s : lists_[static_cast<size_t>(n - 1)]) out.push_back(s->SymbolIdent);
    return out;
  }
  // Passes RunTradeSettings, which the base SetUp has filled with test spreads, lot size and
  // leverage.
  int Load(const std::unordered_set<int32_t>* excluded = nullptr) {
    return LoadAlternateDataSymbols(lists_, *setup_, excluded, RunTradeSettings);
  }

  std::unique_ptr<OneClickSetup> setup_;
  AlternateSymbolLists lists_;
  std::vector<std::string> progress_;
};

TEST_F(AlternateSymbolsTest, NoUsedSetLoadsNothing) {
  Stocks(3);
  setup_->alt[2].pgp = 5;  // a sector without its use flag
  // Load returns 1 here and also when sets do load, so the return value alone does not show
  // whether anything was loaded.
  EXPECT_EQ(Load(), 1);
  for (int n = 1; n <= kAlternateDataSets; ++n) EXPECT_TRUE(List(n).empty()) << n;
  EXPECT_TRUE(progress_.empty());
  EXPECT_TRUE(events_.empty());
}

TEST_F(AlternateSymbolsTest, AllSecuritiesAndSectorSetsTakeTheirOwnMembers) {
  Exchange(1, "NYSE", "");
  Exchange(9, "OTC", "Y");
  Security(1, "A", 1);
  Security(2, "IDX", 2);               // an index
  Security(3, "C", 1, 1, "Y");         // excluded
  Security(4, "D", 1, 9);              // on an excluded exchange
  Security(5, "E", 1);
  Sector(SecuritiesDb, 30, "Tech");
  Sector(SystemDb, 700, "TECH");       // joined by name without regard to case
  Members(30, 1, "5,2,3");
  Members(30, 2, "4,1,99");            // 99 has no sym row
  // Sets 1 and 10 load all securities, which gives 1 and 5. Set 4 loads group 700, which joins
  // sector 30 by name. From its members 5, 2, 3, 4, 1, 99 it keeps 5, 2, 1; unlike the run's
  // sector walk, 99 without a sym row is dropped.
  Use(1, 0);
  Use(4, 700);
  Use(10, 0);
  EXPECT_EQ(Load(), 1);
  EXPECT_EQ(List(1), (std::vector<int32_t>{1, 5}));
  // The sector set keeps its index member and leaves out the excluded ones.
  EXPECT_EQ(List(4), (std::vector<int32_t>{5, 2, 1}));
  // The same security in two sets has an entry in each.
  EXPECT_EQ(List(10), (std::vector<int32_t>{1, 5}));
  // Each set owns its own entry objects, so sets 1 and 10 do not share a pointer for security 1.
  EXPECT_NE(lists_[0][0].get(), lists_[9][0].get());
  EXPECT_STREQ(lists_[3][0]->Symbol, "E");
  EXPECT_DOUBLE_EQ(lists_[3][0]->Spread, 0.01);
  // The sector's count runs over the members looked up, 99 among them.
  EXPECT_NE(std::find(progress_.begin(), progress_.end(), "Loading Alternate Data #4 Symbols (4)..."), progress_.end());
  EXPECT_NE(std::find(progress_.begin(), progress_.end(), "Loading Alternate Data #10 Symbols (2)..."),
            progress_.end());

  // An exclusion table given by the caller replaces the one read here.
  const std::unordered_set<int32_t> excluded{5};
  // With {5} given, 3 and 4 come back, since neither the sym flag nor the exchange is checked any
  // more, while 5 is dropped and 99 stays out.
  Load(&excluded);
  EXPECT_EQ(List(4), (std::vector<int32_t>{2, 3, 4, 1}));
}

TEST_F(AlternateSymbolsTest, AGoneSectorAndAnUndefinedFutureAreSkippedWithTheirEvents) {
  // The product cache is never loaded in this test, so the future ZZH4 has no product.
  Security(1, "A", 1);
  Security(2, "ZZH4", 4);  // a future without a product
  Sector(SystemDb, 700, "Gone");  // no securities sector of that name
  Sector(SystemDb, 701, "Futures");
  Sector(SecuritiesDb, 31, "Futures");
  Members(31, 1, "2,1");
  Use(2, 700);
  Use(3, 701);
  // The test relies on category 4 being the futures kind 2.
  ASSERT_EQ(SecurityKindOfCategory(4), 2);
  // Set 2's group Gone has no securities sector, so set 2 stays empty with its own error. Set 3
  // walks Futures members 2, 1, drops ZZH4 with an event and keeps 1. The events arrive in set
  // order.
  EXPECT_EQ(Load(), 1);
  EXPECT_TRUE(List(2).empty());
  EXPECT_EQ(List(3), (std::vector<int32_t>{1}));
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].first, EVENT_ERROR);
  EXPECT_EQ(events_[0].second, "Sector \"Gone\" is no longer found in the Sectors Database. Cannot run Alternate Data #2");
  EXPECT_EQ(events_[1].second,
            "Futures symbol ZZH4 requested but undefined in the Futures Product Setups. Symbol ignored.");
}

}  // namespace
}  // namespace mv
