// The reload of a Dynamic System's trades from its period files on a temporary data folder: a
// period written and reloaded gives the same trades, days and sums; the costs follow the current
// Trade Settings; corrupt files are reported with the setup's name from a real ocs table; the
// best and worst trades leave by their whole list key.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScopedDatabases.h"
#include "analysis/OneClickTradeReload.h"
#include "core/FixedText.h"
#include "core/Folders.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "run/DayTradeStore.h"
#include "run/OneClickTradeFiles.h"
#include "run/TradeReturns.h"
#include "run/TradeSettings.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

constexpr int32_t kSetup = 8;
constexpr DayNumber kFirst = 738000;

class OneClickTradeReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDayTradeStore();
    saved_ = RunTradeSettings;
    RunTradeSettings = TradeSettings{};
    RunTradeSettings.TradeAmount = 10000;
    RunTradeSettings.BeginningEquity = 100000;
    RunTradeSettings.PercentOfEquity = 100;
    for (int k = 0; k < kSecurityKinds; ++k) RunTradeSettings.LongMarginDisabled[k] = 1;
    test::Create(SystemDb, TABLE_OCS);
    OneClickSetup setup;
    std::memset(&setup, 0, sizeof setup);
    setup.ident = kSetup;
    test::Text(setup.name, "Weekly Movers");
    test::Put(SystemDb, TABLE_OCS, setup);
  }
  void TearDown() override {
    ClearAllCaches();
    ClearDayTradeStore();
    RunTradeSettings = saved_;
  }

  // A long stock trade entered `slot` days after kFirst, 100 to `sell`, with its list key.
  static TradeRecord Trade(int32_t slot, const std::string& symbol, float ret, double sell = 110) {
    TradeRecord r = ZeroedTradeRecord();
    SetTradeSortKey(r, 1, symbol);
    SetTradeSymbol(r, symbol);
    r.SymbolIdent = static_cast<int32_t>(symbol[0]);
    r.TradeReturn = ret;
    CopyFixedText(r.Detail.symbol, symbol + "\t77");
    r.Detail.buydate = DayNumberToDateInt(kFirst + slot);
    r.Detail.selldate = DayNumberToDateInt(kFirst + slot + 3);
    r.Detail.buyprice = r.Detail.adjentry = 100;
    r.Detail.sellprice = r.Detail.adjexit = sell;
    r.Detail.mintick = 0.01;
    r.Detail.ls[0] = 'L';
    return r;
  }
  static void Store(const TradeRecord& r) {
    ASSERT_EQ(RunDayTradeStore.StoreTrade(DateIntToDayNumber(r.Detail.buydate) - kFirst, r), 0);
  }
  // Writes the store as the period file of `period` and empties the store.
  static void WritePeriod(DayNumber period, const std::vector<std::string>& days, double x, int32_t n,
                          double movement) {
    std::string error;
    ASSERT_EQ(StoreOneClickPeriodTrades(kSetup, period, kFirst, error, days, x, x * x, n, movement), 0) << error;
    ClearDayTradeStore();
  }

  struct Reloaded {
    std::vector<char> flags = std::vector<char>(10001, '0');
    double x = -1, x2 = -1, type2 = -1, movement = -1;
    int32_t n = -1;
  };
  static Reloaded Reload() {
    Reloaded r;
    EXPECT_EQ(ReloadOneClickTrades(kSetup, kFirst, r.flags, r.x, r.x2, r.n, r.type2, r.movement), 0);
    return r;
  }
  // Symbol and slot of every trade of the store, in store order.
  static std::vector<std::string> Trades() {
    std::vector<std::string> out;
    for (int32_t slot = RunDayTradeStore.NextSlot(0); slot < kDaySlotCount; slot = RunDayTradeStore.NextSlot(slot + 1)) {
      for (const auto& t : RunDayTradeStore.Slot(slot)->trades) {
        out.push_back(std::string(FixedText(t->Symbol)) + "@" + std::to_string(slot));
      }
    }
    return out;
  }
  static double NetReturn(const TradeRecord& r) {
    return ComputeTradeReturnPercent(RunTradeSettings, r.Detail, 0, 1, 1, RETURN_NET_PERCENT, LEVERAGE_ON, 0);
  }

  test::TestDataFolder data;
  test::ScopedDatabases databases;
  test::InstantSleep sleep;
  test::RecordingMessageBox boxes;
  test::EventCapture events;
  TradeSettings saved_;
};

TEST_F(OneClickTradeReloadTest, AnEmptyFolderLoadsNothing) {
  const Reloaded r = Reload();
  EXPECT_EQ(r.flags, std::vector<char>(10001, '0'));
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.x2, 0);
  EXPECT_EQ(r.n, 0);
  EXPECT_EQ(r.type2, 0);
  EXPECT_EQ(r.movement, 0);
  EXPECT_TRUE(Trades().empty());
}

TEST_F(OneClickTradeReloadTest, PeriodsWrittenAndReloadedGiveTheSameTradesDaysAndSums) {
  Store(Trade(0, "AAA", 10));
  Store(Trade(0, "BBB", 5));
  Store(Trade(250, "CCC", -2));
  WritePeriod(kFirst + 300, {std::to_string(kFirst), std::to_string(kFirst + 250), "abc", "", "-5"}, 1.5, 4, 10);
  Store(Trade(400, "DDD", 3));
  Store(Trade(10000, "EEE", 1));  // the last slot a trade file holds
  WritePeriod(kFirst + 10000, {std::to_string(kFirst + 400), std::to_string(kFirst + 10000),
                               std::to_string(kFirst + 10001), std::to_string(kFirst - 1)},
              2.5, 6, 20);

  const Reloaded r = Reload();
  EXPECT_EQ(Trades(), (std::vector<std::string>{"AAA@0", "BBB@0", "CCC@250", "DDD@400", "EEE@10000"}));
  EXPECT_EQ(r.x, 4);
  EXPECT_EQ(r.x2, 1.5 * 1.5 + 2.5 * 2.5);
  EXPECT_EQ(r.n, 10);
  EXPECT_EQ(r.movement, 30);
  std::vector<int> flagged;
  for (size_t i = 0; i < r.flags.size(); ++i) {
    if (r.flags[i] == '1') flagged.push_back(static_cast<int>(i));
  }
  EXPECT_EQ(flagged, (std::vector<int>{0, 250, 400, 10000}));
  // The stored return stays; the exit index is the one the period file wrote.
  const TradeRecord& ccc = *RunDayTradeStore.Slot(250)->trades[0];
  EXPECT_EQ(ccc.TradeReturn, -2.0f);
  EXPECT_EQ(ccc.ExitDayIndex, 253);
  // Without costs every trade keeps its prices, and the type-2 sum adds their net returns.
  double net = 0;
  for (int32_t slot : {0, 250, 400, 10000}) {
    for (const auto& t : RunDayTradeStore.Slot(slot)->trades) net += NetReturn(*t);
  }
  EXPECT_NEAR(r.type2, net, 1e-9);
  EXPECT_NEAR(net, 5 * 10.0, 1e-9);
}

TEST_F(OneClickTradeReloadTest, CostsFollowTheCurrentTradeSettings) {
  Store(Trade(5, "AAA", 10));
  WritePeriod(kFirst + 10, {}, 0, 0, 0);
  RunTradeSettings.SlippagePercent[SECURITY_KIND_STOCK] = 1;
  RunTradeSettings.SpreadSize[SECURITY_KIND_STOCK] = 0.1;
  const Reloaded r = Reload();
  const TradeRecord& t = *RunDayTradeStore.Slot(5)->trades[0];
  EXPECT_DOUBLE_EQ(t.Detail.spread, 0.1);
  EXPECT_DOUBLE_EQ(t.Detail.adjentry, 101.05);  // 100 + 1 % + half the spread, on the tick grid
  EXPECT_DOUBLE_EQ(t.Detail.adjexit, 108.85);   // 110 - 1 % - half the spread
  EXPECT_DOUBLE_EQ(t.Detail.buyprice, 100);
  EXPECT_NEAR(t.Detail.gainloss, 10, 0.01);
  // Slippage alone: 101 to 108.9; slippage and spread: 101.05 to 108.85.
  EXPECT_NEAR(t.SlippageEffect, 10 - (108.9 - 101) / 101 * 100, 0.01);
  EXPECT_NEAR(t.SpreadEffect, (108.9 - 101) / 101 * 100 - (108.85 - 101.05) / 101.05 * 100, 0.01);
  EXPECT_NEAR(r.type2, (108.85 - 101.05) / 101.05 * 100, 0.01);
  EXPECT_EQ(t.TradeReturn, 10.0f);
}

TEST_F(OneClickTradeReloadTest, AForexPairsOwnSpreadReplacesTheKindsSpread) {
  test::Create(SecuritiesDb, TABLE_PIP);
  test::Create(SecuritiesDb, TABLE_SYM);
  for (const auto& [name, spread] : {std::pair{"EURUSD", 3.0}, std::pair{"USDJPY", 0.0}}) {
    ForexPair pair;
    std::memset(&pair, 0, sizeof pair);
    test::Text(pair.pair, name);
    pair.pip = 0.0001;
    pair.spread = spread;
    test::Put(SecuritiesDb, TABLE_PIP, pair);
  }
  RegisterCacheLoaders();
  ASSERT_EQ(LoadForexPairCache(), 0);
  for (const char* symbol : {"EURUSD", "USDJPY"}) {
    TradeRecord t = Trade(1, symbol, 1, 1.2);
    t.Detail.product = SECURITY_KIND_FOREX;
    t.Detail.buyprice = 1.1;
    t.Detail.mintick = 0.0001;
    t.Detail.margin = 50;
    Store(t);
  }
  WritePeriod(kFirst + 10, {}, 0, 0, 0);
  RunTradeSettings.SpreadSize[SECURITY_KIND_FOREX] = 2;
  (void)Reload();
  const auto& trades = RunDayTradeStore.Slot(1)->trades;
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_EQ(trades[0]->Detail.spread, 3);  // EURUSD: its own
  EXPECT_EQ(trades[1]->Detail.spread, 2);  // USDJPY has none: the kind's
  // Half of 3 ticks of 0.0001 on the entry, rounded up onto the tick grid.
  EXPECT_NEAR(trades[0]->Detail.adjentry, 1.1002, 1e-9);
}

TEST_F(OneClickTradeReloadTest, ACorruptFileIsReportedAndTheOthersStand) {
  Store(Trade(1, "AAA", 1));
  WritePeriod(kFirst + 5, {}, 2, 3, 4);
  std::ofstream(GetOneClickFolder(kSetup) + "dynamic/20990101.trf", std::ios::binary) << std::string(101, ' ');
  const Reloaded r = Reload();
  EXPECT_EQ(Trades(), (std::vector<std::string>{"AAA@1"}));
  EXPECT_EQ(r.x, 2);
  EXPECT_EQ(r.n, 3);
  ASSERT_EQ(events.Count(), 1u);
  EXPECT_EQ(events.Events()[0].flags, EVENT_ERROR);
  EXPECT_EQ(events.Events()[0].text,
            "Corrupt file found for OneClick 'Weekly Movers'.  Results should be cleared for this OneClick Setup and "
            "the search should be restarted.");
}

TEST_F(OneClickTradeReloadTest, TheBestAndWorstTradesLeaveByTheirWholeListKey) {
  // Two trades of one day share their sort key (a rank key); only the best one must leave.
  TradeRecord low = Trade(2, "ABC", 1, 101);
  TradeRecord best = Trade(2, "XYZ", 9, 130);
  CopyFixedText(low.SortKey, "001B00000000000000042.0");
  CopyFixedText(best.SortKey, "001B00000000000000042.0");
  Store(low);
  Store(best);
  Store(Trade(3, "MID", 4, 104));
  Store(Trade(4, "BAD", -6, 94));
  Store(Trade(5, "OK", 2, 102));
  WritePeriod(kFirst + 10, {}, 0, 0, 0);

  RunTradeSettings.RemoveBestWorstTrades = 1;
  const Reloaded r = Reload();
  EXPECT_EQ(Trades(), (std::vector<std::string>{"ABC@2", "MID@3", "OK@5"}));
  EXPECT_NEAR(r.type2, 1 + 4 + 2, 1e-9);
}

TEST_F(OneClickTradeReloadTest, EqualReturnsAndNoRemoval) {
  Store(Trade(1, "AAA", 5, 105));
  Store(Trade(2, "BBB", 5, 105));  // equal to the best kept: does not enter the best list
  Store(Trade(3, "CCC", 1, 101));
  WritePeriod(kFirst + 10, {}, 0, 0, 0);
  RunTradeSettings.RemoveBestWorstTrades = 1;
  Reloaded r = Reload();
  EXPECT_EQ(Trades(), (std::vector<std::string>{"BBB@2"}));
  EXPECT_NEAR(r.type2, 5, 1e-9);

  ClearDayTradeStore();
  RunTradeSettings.RemoveBestWorstTrades = 0;
  r = Reload();
  EXPECT_EQ(Trades(), (std::vector<std::string>{"AAA@1", "BBB@2", "CCC@3"}));
  EXPECT_NEAR(r.type2, 11, 1e-9);
}

}  // namespace
}  // namespace mv
