// Margin figures, the day's value of open positions and the loading of their closes into the
// day slots of the running job's trade store, from a price cache and from real price files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "analysis/PositionValues.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "run/DayTradeStore.h"
#include "run/TradeSettings.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

class PositionValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings = RunTradeSettings;
    std::memset(&RunTradeSettings, 0, sizeof RunTradeSettings);
    RunTradeSettings.LongMaintenanceMargin = 35;
    RunTradeSettings.ShortMaintenanceMargin = 135;
    std::strcpy(RunTradeSettings.AccountCurrency, "USD");
    savedPrices = PricesPath;
    PricesPath = prices.str();
    RunDayTradeStore.Clear();
    // Trading days Monday to Friday from 1 January 2024 (a Monday).
    for (int i = 0; i < 60; ++i) flags += (i % 7 < 5) ? '1' : '0';
  }
  void TearDown() override {
    RunDayTradeStore.Clear();
    PricesPath = savedPrices;
    RunTradeSettings = savedSettings;
    cache.HashTableClear();
  }

  TradeRecord& Trade(int kind, bool isShort, int32_t ident, DateInt sellDate, double adjentry = 0) {
    trades.push_back(std::make_unique<TradeRecord>(ZeroedTradeRecord()));
    TradeRecord& t = *trades.back();
    t.SymbolIdent = ident;
    t.IsShort = isShort;
    t.Detail.product = kind;
    t.Detail.ls[0] = isShort ? 'S' : 'L';
    t.Detail.selldate = sellDate;
    t.Detail.adjentry = adjentry;
    t.Detail.lotsize = 1;
    t.Detail.pointval = 1;
    return t;
  }
  OpenPosition Position(TradeRecord& t, double shares, double cash = 0) {
    OpenPosition p;
    p.Trade = &t;
    p.Shares = shares;
    p.CashPart = cash;
    return p;
  }
  void Price(int32_t slot, int32_t ident, float close) { ASSERT_EQ(RunDayTradeStore.SetDayPrice(slot, ident, close), 0); }
  double Value(const std::vector<OpenPosition>& positions, int32_t day, int cls) {
    return ComputePositionValue(positions, day, cls, firstDay, flags, nullptr);
  }

  const DayNumber firstDay = DateIntToDayNumber(20240101);
  std::string flags;
  test::TempDir prices;
  TradeSettings savedSettings;
  std::string savedPrices;
  std::vector<std::unique_ptr<TradeRecord>> trades;
  HashTable<Etype> cache;
};

TEST_F(PositionValuesTest, MarginFigures) {
  // Long: a position worth 1,000 with maintenance 35 needs 350 of own money.
  EXPECT_EQ(ComputeMarginRequirement(1000, 500, 0), 0);
  EXPECT_EQ(ComputeMarginRequirement(1000, 700, 0), 50);
  EXPECT_EQ(ComputeMarginRequirement(0, 700, 0), 0);
  // Short with maintenance 135: 35 percent of the value.
  EXPECT_DOUBLE_EQ(ComputeMarginRequirement(2000, 0, 1), 700);

  EXPECT_DOUBLE_EQ(ComputeMarginPercent(1000, 600, 0, 0), 40);
  EXPECT_DOUBLE_EQ(ComputeMarginPercent(1000, 0, 500, 1), 150);
  EXPECT_EQ(ComputeMarginPercent(0, 600, 0, 0), 0);

  // A call only below the maintenance margin; exactly at it there is none.
  EXPECT_EQ(ComputeMarginCall(1000, 650, 0, 35, 0), 0);
  EXPECT_DOUBLE_EQ(ComputeMarginCall(1000, 700, 0, 30, 0), 50);
  EXPECT_EQ(ComputeMarginCall(1000, 0, 350, 135, 1), 0);
  EXPECT_DOUBLE_EQ(ComputeMarginCall(1000, 0, 300, 130, 1), 50);
  EXPECT_EQ(ComputeMarginCall(0, 700, 0, 0, 0), 0);

  // Margin disabled for longs only when both stocks and mutual funds have it.
  RunTradeSettings.LongMarginDisabled[0] = 1;
  EXPECT_EQ(ComputeMarginRequirement(1000, 700, 0), 50);
  RunTradeSettings.LongMarginDisabled[1] = 1;
  EXPECT_EQ(ComputeMarginRequirement(1000, 700, 0), 0);
  EXPECT_EQ(ComputeMarginPercent(1000, 600, 0, 0), 0);
  EXPECT_EQ(ComputeMarginCall(1000, 700, 0, 30, 0), 0);
  EXPECT_DOUBLE_EQ(ComputeMarginRequirement(2000, 0, 1), 700);
}

TEST_F(PositionValuesTest, StockValueLooksBackAtMostNineDays) {
  TradeRecord& t = Trade(0, false, 5, 20240301);
  const std::vector<OpenPosition> open = {Position(t, 10)};
  Price(1, 5, 20.5f);
  // Slot 1 holds the close; slots 2 to 10 look back to it, slot 11 does not.
  EXPECT_DOUBLE_EQ(Value(open, 1, POSITION_LONG_STOCK), 205);
  EXPECT_DOUBLE_EQ(Value(open, 10, POSITION_LONG_STOCK), 205);
  Price(11, 6, 1);  // the slot exists but lacks the security
  EXPECT_EQ(Value(open, 11, POSITION_LONG_STOCK), 0);
  // A weekend day is valued on the Friday before it (slot 12 is Saturday 13 January).
  Price(15, 5, 1);
  EXPECT_EQ(Value(open, 13, POSITION_LONG_STOCK), 0);
  // The class decides which positions count.
  EXPECT_EQ(Value(open, 1, POSITION_SHORT_STOCK), 0);
  TradeRecord& s = Trade(1, true, 7, 20240301);
  Price(1, 7, 3);
  const std::vector<OpenPosition> both = {Position(t, 10), Position(s, 4)};
  EXPECT_DOUBLE_EQ(Value(both, 1, POSITION_LONG_STOCK), 205);
  EXPECT_DOUBLE_EQ(Value(both, 1, POSITION_SHORT_STOCK), 12);
}

TEST_F(PositionValuesTest, NoTradingDayBeforeTheValuationDayValuesNothing) {
  flags = "0011111";
  TradeRecord& t = Trade(0, false, 5, 20240301);
  Price(0, 5, 20);
  Price(1, 5, 21);
  const std::vector<OpenPosition> open = {Position(t, 1)};
  EXPECT_EQ(Value(open, 1, POSITION_LONG_STOCK), 0);
  EXPECT_EQ(Value(open, -1, POSITION_LONG_STOCK), 0);
  EXPECT_EQ(Value(open, 2, POSITION_LONG_STOCK), 21);
}

TEST_F(PositionValuesTest, FuturesAndForexValueTheMoveInTheirFavour) {
  TradeRecord& longFuture = Trade(2, false, 8, 20240301, 100);
  longFuture.Detail.pointval = 50;
  longFuture.Detail.lotsize = 2;
  TradeRecord& shortFuture = Trade(2, true, 9, 20240301, 100);
  shortFuture.Detail.pointval = 50;
  Price(2, 8, 101.25f);
  Price(2, 9, 101.25f);
  const std::vector<OpenPosition> futures = {Position(longFuture, 3, 5000), Position(shortFuture, 1, 5000)};
  // 1.25 * 3 * 50 * 2 - 1.25 * 1 * 50 * 1; the deposits are not part of the value.
  EXPECT_DOUBLE_EQ(Value(futures, 2, POSITION_FUTURES), 375 - 62.5);

  // A pair quoted in the account currency converts at 1; the cash part is added.
  TradeRecord& euro = Trade(3, false, 10, 20240301, 1.1);
  std::strcpy(euro.Symbol, "EURUSD");
  euro.Detail.lotsize = 1000;
  Price(2, 10, 1.125f);
  const std::vector<OpenPosition> forex = {Position(euro, 2, 400)};
  EXPECT_NEAR(Value(forex, 2, POSITION_FOREX), 0.025 * 2 * 1000 + 400, 1e-9);
  // Short: the move is reversed.
  euro.IsShort = 1;
  euro.Detail.ls[0] = 'S';
  EXPECT_NEAR(Value(forex, 2, POSITION_FOREX), -0.025 * 2 * 1000 + 400, 1e-9);
}

TEST_F(PositionValuesTest, ForexRolloverNeedsACarryValue) {
  TradeRecord& euro = Trade(3, false, 10, 20240301, 1.1);
  std::strcpy(euro.Symbol, "EURUSD");
  euro.Detail.lotsize = 1000;
  Price(2, 10, 1.2f);
  std::vector<OpenPosition> open = {Position(euro, 2, 400)};
  EXPECT_EQ(ComputeForexRollover(open, 2, firstDay, flags, nullptr), 0);
  euro.Detail.ctc = 3.65;
  // 1.2 * 2 * 1000 * 3.65 / 100 / 365 = 0.24
  EXPECT_DOUBLE_EQ(ComputeForexRollover(open, 2, firstDay, flags, nullptr), 0.24);
  euro.Detail.ls[0] = 'S';
  EXPECT_DOUBLE_EQ(ComputeForexRollover(open, 2, firstDay, flags, nullptr), -0.24);
  euro.Detail.ctc = 1;  // 0.0657... rounds to 0.07
  EXPECT_DOUBLE_EQ(ComputeForexRollover(open, 2, firstDay, flags, nullptr), -0.07);
}

TEST_F(PositionValuesTest, LoadsClosesFromThePriceFile) {
  std::vector<Prices> bars;
  for (DateInt d : {20240101, 20240102, 20240103, 20240105, 20240108, 20240109}) {
    Prices b;
    b.date = d;
    b.open = b.high = b.low = b.close = (d % 100) + 10;
    bars.push_back(b);
  }
  ASSERT_EQ(WritePriceFile(nullptr, 5, "ABC", bars.data(), static_cast<int>(bars.size()), 0), 0);
  EXPECT_FALSE(LoadPositionPrices(5, firstDay + 1, firstDay + 7, firstDay, nullptr));
  float c = 0;
  EXPECT_EQ(RunDayTradeStore.FindDayPrice(0, 5, &c), 1);  // before the period
  ASSERT_EQ(RunDayTradeStore.FindDayPrice(1, 5, &c), 0);
  EXPECT_EQ(c, 12);
  ASSERT_EQ(RunDayTradeStore.FindDayPrice(4, 5, &c), 0);
  EXPECT_EQ(c, 15);
  EXPECT_EQ(RunDayTradeStore.FindDayPrice(3, 5, &c), 1);  // no bar on 4 January
  EXPECT_EQ(RunDayTradeStore.FindDayPrice(8, 5, &c), 1);  // after the period

  // A second position opened on a day that already holds the security returns at once, even
  // when it is held longer; the valuation of a later day loads that day's close itself.
  EXPECT_FALSE(LoadPositionPrices(5, firstDay + 1, firstDay + 8, firstDay, nullptr));
  EXPECT_EQ(RunDayTradeStore.FindDayPrice(8, 5, &c), 1);
  TradeRecord& t = Trade(0, false, 5, 20240109);
  EXPECT_DOUBLE_EQ(Value({Position(t, 1)}, 8, POSITION_LONG_STOCK), 19);
  ASSERT_EQ(RunDayTradeStore.FindDayPrice(8, 5, &c), 0);

  // A security without a price file, and a period with no bar, read nothing.
  EXPECT_TRUE(LoadPositionPrices(6, firstDay, firstDay + 5, firstDay, nullptr));
  EXPECT_TRUE(LoadPositionPrices(5, firstDay + 20, firstDay + 25, firstDay, nullptr));
  // An empty period is nothing to do; a period after the store's last day reads nothing.
  EXPECT_FALSE(LoadPositionPrices(6, firstDay + 5, firstDay + 4, firstDay, nullptr));
  EXPECT_TRUE(LoadPositionPrices(5, firstDay + kDaySlotCount, firstDay + kDaySlotCount + 5, firstDay, nullptr));
}

// Every weekday bar of three years, 29 February 2024 and the month ends included, lands on its
// own day's slot, from the price file and from the cache alike.
TEST_F(PositionValuesTest, EveryBarOfYearsLandsOnItsDay) {
  std::vector<Prices> bars;
  std::vector<PriceRecord> records;
  for (DayNumber day = firstDay; day < firstDay + 3 * 366; ++day) {
    if ((day - firstDay) % 7 >= 5) continue;  // 1 January 2024 is a Monday
    Prices b;
    b.date = DayNumberToDateInt(day);
    b.open = b.high = b.low = b.close = static_cast<float>(day - firstDay);
    bars.push_back(b);
    PriceRecord r;
    r.date = b.date;
    r.close = static_cast<float>(b.close);
    records.push_back(r);
  }
  ASSERT_EQ(WritePriceFile(nullptr, 5, "ABC", bars.data(), static_cast<int>(bars.size()), 0), 0);
  CachedPriceRecords payload{records.data(), static_cast<int32_t>(records.size())};
  Etype e;
  EtypeSetKey(e, "6");
  EtypeSetPayload(e, &payload, sizeof payload);
  ASSERT_EQ(cache.HashTableInsert(e), 1);
  ASSERT_EQ(WritePriceFile(nullptr, 6, "DEF", bars.data(), 1, 0), 0);

  const DayNumber last = firstDay + 3 * 366 - 1;
  EXPECT_FALSE(LoadPositionPrices(5, firstDay, last, firstDay, nullptr));
  EXPECT_FALSE(LoadPositionPrices(6, firstDay, DateIntToDayNumber(records.back().date), firstDay, &cache));
  size_t next = 0;
  for (int32_t slot = 0; slot < 3 * 366; ++slot) {
    const bool bar = next < bars.size() && DateIntToDayNumber(bars[next].date) - firstDay == slot;
    for (int32_t ident : {5, 6}) {
      SCOPED_TRACE(testing::Message() << "ident " << ident << " slot " << slot);
      float c = -1;
      ASSERT_EQ(RunDayTradeStore.FindDayPrice(slot, ident, &c), bar ? 0 : 1);
      if (bar) {
        EXPECT_EQ(c, static_cast<float>(slot));
      }
    }
    next += bar;
  }
  EXPECT_EQ(next, bars.size());
}

TEST_F(PositionValuesTest, LoadsClosesFromACacheThatCoversThePeriod) {
  std::vector<PriceRecord> records;
  for (DateInt d : {20231229, 20240102, 20240103, 20240104, 20240110}) {
    PriceRecord r;
    r.date = d;
    r.close = static_cast<float>(d % 100);
    records.push_back(r);
  }
  CachedPriceRecords payload{records.data(), static_cast<int32_t>(records.size())};
  Etype e;
  EtypeSetKey(e, "5");
  EtypeSetPayload(e, &payload, sizeof payload);
  ASSERT_EQ(cache.HashTableInsert(e), 1);

  // No price file exists: every close comes from the cache, the one already there is kept.
  Price(2, 5, 99);
  EXPECT_FALSE(LoadPositionPrices(5, firstDay, firstDay + 3, firstDay, &cache));
  float c = 0;
  ASSERT_EQ(RunDayTradeStore.FindDayPrice(1, 5, &c), 0);
  EXPECT_EQ(c, 2);
  ASSERT_EQ(RunDayTradeStore.FindDayPrice(2, 5, &c), 0);
  EXPECT_EQ(c, 99);
  ASSERT_EQ(RunDayTradeStore.FindDayPrice(3, 5, &c), 0);
  EXPECT_EQ(c, 4);
  EXPECT_EQ(RunDayTradeStore.FindDayPrice(9, 5, &c), 1);
  // A period the cache does not cover falls back on the (missing) price file.
  EXPECT_TRUE(LoadPositionPrices(5, firstDay + 5, firstDay + 12, firstDay, &cache));
}

}  // namespace
}  // namespace mv
