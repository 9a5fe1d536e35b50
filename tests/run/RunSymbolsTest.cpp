// The run's symbol list over real sym, grs, exc and fpm tables in a temporary data folder.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/EventSink.h"
#include "core/JobControl.h"
#include "db/CacheLoaders.h"
#include "db/SecuritiesRecords.h"
#include "db/ScopedDatabases.h"
#include "db/TableCatalogue.h"
#include "run/RunSymbols.h"
#include "run/TradeSettings.h"

namespace mv {
namespace {

using test::Put;
using test::Text;

// Each test starts with empty sym, grs, exc and fpm tables, Trade Settings whose stock spread,
// futures spread, forex lot size and leverage the tests check for, and a sink that records every
// event; TearDown restores the earlier sink and settings and clears the job flags.
class RunSymbolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetJobFlags();
    for (TableType type : {TABLE_SYM, TABLE_GRS, TABLE_EXC, TABLE_FPM}) test::Create(SecuritiesDb, type);
    saved_ = RunTradeSettings;
    RunTradeSettings.SpreadSize[0] = 0.01;
    RunTradeSettings.SpreadSize[2] = 0.25;
    RunTradeSettings.ForexLotSize = 100000;
    RunTradeSettings.ForexLeverage = 50;
    // The previous sink is kept so TearDown can put it back; events_ holds the flags and text of
    // each event in the order raised.
    previousSink_ = SetEventSink([this](int32_t flags, std::string_view text) {
      events_.emplace_back(flags, std::string(text));
    });
  }
  void TearDown() override {
    SetEventSink(previousSink_);
    RunTradeSettings = saved_;
    ResetJobFlags();
  }

  // Files one sym row, with exchange 1 and no exclude mark unless the caller gives them.
  void Security(int32_t ident, const char* symbol, int32_t category, int32_t exchange = 1, const char* exclude = "") {
    SecurityRecord r{};
    r.ident = ident;
    Text(r.symbol, symbol);
    r.category = category;
    r.exchange = exchange;
    Text(r.exclude, exclude);
    Put(SecuritiesDb, TABLE_SYM, r);
  }
  // Files one grs block: part of a sector's member idents as comma-separated text, with seq
  // setting the order in which the sector's blocks are read.
  void Members(int32_t sector, int32_t seq, const char* idents) {
    SectorMemberBlock b{};
    b.ident = sector;
    b.ident_seq = seq;
    Text(b.sym_idents, idents);
    Put(SecuritiesDb, TABLE_GRS, b);
  }
  void Exchange(int32_t ident, const char* name, const char* exclude) {
    ExchangeRecord e{};
    e.ident = ident;
    Text(e.name, name);
    Text(e.exclude, exclude);
    Put(SecuritiesDb, TABLE_EXC, e);
  }
  static std::vector<int32_t> Idents(const std::vector<SymbolWork>& symbols) {
    std::vector<int32_t> out;
    for (auto& s : symbols) out.push_back(s.SymbolIdent);
    return out;
  }

  test::ScopedDatabases databases_;
  TradeSettings saved_{};
  EventSink previousSink_;
  std::vector<std::pair<int32_t, std::string>> events_;
};

// One counter runs through eight calls per percent: 25 takes the first and fifth, 75 takes three
// of each four, and 30 takes none of the eight.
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

// Rows are filed out of key order, but the result follows ident order. IDX (category 2), CCC
// (excluded) and DDD (on exchange 2, which is excluded) are left out, while FUND of category 3
// stays, with security kind 1.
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
  ASSERT_EQ(LoadRunSymbols(symbols, -1, 100, nullptr, nullptr), 0);
  EXPECT_EQ(Idents(symbols), (std::vector<int32_t>{1, 5, 6}));
  EXPECT_STREQ(symbols[0].Symbol, "AAA");
  EXPECT_EQ(symbols[0].ExchangeIdent, 1);
  EXPECT_DOUBLE_EQ(symbols[0].Spread, 0.01);
  EXPECT_EQ(symbols[2].SecurityKind, 1);
}

// Only eligible securities move the sampling counter, so at 25 percent the eight stocks follow the
// pattern 10001000 and give idents 1 and 5.
TEST_F(RunSymbolsTest, QuarterUtilizationTakesFirstAndFifthOfEightEligible) {
  Security(100, "IDX", 2);  // not eligible: does not advance the counter
  for (int i = 1; i <= 8; ++i) Security(i, ("S" + std::to_string(i)).c_str(), 1);
  std::vector<SymbolWork> symbols;
  LoadRunSymbols(symbols, -1, 25, nullptr, nullptr);
  EXPECT_EQ(Idents(symbols), (std::vector<int32_t>{1, 5}));
}

// Both calls share included and state. Sector 10 yields its seq 1 block (2 and 1, with excluded 3
// skipped) and then its seq 2 block (4). Sector 11 adds only 99, since 1 and 4 are already
// included, so Count ends at 4.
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
  LoadRunSymbols(symbols, 10, 100, &included, &state);
  LoadRunSymbols(symbols, 11, 100, &included, &state);
  EXPECT_EQ(Idents(symbols), (std::vector<int32_t>{2, 1, 4, 99}));
  EXPECT_EQ(state.Count, 4);
  EXPECT_STREQ(symbols[0].Symbol, "IDX");  // an index is taken as a member of a chosen sector
  EXPECT_STREQ(symbols[3].Symbol, "");     // no sym row: empty symbol, exchange 0, kind 0
  EXPECT_EQ(symbols[3].ExchangeIdent, 0);
}

TEST_F(RunSymbolsTest, UndefinedFutureIsLoggedAndLeftOutInBothWalks) {
  Exchange(1, "CME", "");
  FuturesProduct product{};
  Text(product.exchange, "CME");
  Text(product.product, "ES");
  product.pointval = 50;
  product.margin = 5000;
  product.mintick = 0.25;
  product.lotsize = 1;
  Put(SecuritiesDb, TABLE_FPM, product);
  ASSERT_EQ(LoadFuturesProductCache(), 0);
  Security(1, "AAA", 1);
  Security(2, "ZZH5", 4);
  Security(3, "ESH5", 4);
  Security(4, "BBB", 1);
  Members(10, 1, "1,2,3,4");

  // ZZH5 has no product in the fpm cache. Each walk, over all securities and over sector 10, drops
  // it with one error event, while ESH5 takes the ES product's point value, margin and tick.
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

// Category 5 becomes security kind 3; its lot size is the settings' ForexLotSize, and its margin
// is the ForexLeverage of 50.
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
  // With the stop flag set before the load, both the full walk and the sector walk return 0 and
  // add nothing.
  JobStopRequested = 1;
  std::vector<SymbolWork> symbols;
  EXPECT_EQ(LoadRunSymbols(symbols, -1, 100, nullptr, nullptr), 0);
  EXPECT_EQ(LoadRunSymbols(symbols, 10, 100, nullptr, nullptr), 0);
  EXPECT_TRUE(symbols.empty());
}

}  // namespace
}  // namespace mv
