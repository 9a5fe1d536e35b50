// Portfolio replays over the day trade store: sizes, the close-before-open rule, symbol reuse,
// member limits, sectors, the utilization walks, the raw return per bar, and the period
// deviations and the removal of one trade from a combination's totals.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>


#include "ResultsTestSupport.h"
#include "core/Dates.h"
#include "run/CombinationWork.h"
#include "run/PortfolioReturns.h"

namespace mv {
namespace {

using test::ReturnOf;
using test::StoreTrades;
using test::TradeSpec;

// Fixture for replays over the global RunDayTradeStore: each test stores its own trades and
// adjusts rules_ before calling the replay functions.
class PortfolioReturnsTest : public ::testing::Test {
 protected:
  test::ResultsTestGround ground_;
  // Starts default-constructed; tests turn on noSymbolReuse, memberLimit or the sector fields one
  // at a time, and the expectations without them show symbol reuse allowed.
  PortfolioRules rules_;
};

TEST_F(PortfolioReturnsTest, NoTradesGiveZeroForEverySizeAndTheRawReturn) {
  for (int32_t size : {1, 5, 10, 15, 20}) EXPECT_EQ(ComputePortAPR(0, 100, size, 100, rules_), 0);
  EXPECT_EQ(ComputeRawAPR(0, 100, rules_), 0);
  // First slot 5 lies after last slot 4, a span of 4 - 5 + 1 = 0 slots, which is the divisor under
  // 365 in the other tests' expected values; the result must still be exactly 0.
  EXPECT_EQ(ComputePortAPR(5, 4, 1, 100, rules_), 0);  // no slots: nothing divides by zero
}

TEST_F(PortfolioReturnsTest, OneSlotWithOneTradeOfTenPercentGives3650) {
  const TradeSpec t{0, 1, "AAA", 1, 100, 110};
  ASSERT_NEAR(ReturnOf(t), 10, 1e-9);
  StoreTrades({t});
  // Worked number: 10 % over 1 position, times 365, over 1 slot (0 through 0), gives 3650.
  EXPECT_NEAR(ComputePortAPR(0, 0, 1, 100, rules_), 3650, 1e-6);
}

TEST_F(PortfolioReturnsTest, SizeOneTakesTheFirstTradeAndClosesBeforeOpeningOnTheExitSlot) {
  // The seventh field orders trades stored on one entry slot, so first comes before sameDay.
  const TradeSpec first{0, 2, "AAA", 1, 100, 110, 1};
  const TradeSpec sameDay{0, 1, "BBB", 2, 100, 150, 2};  // later in list order
  const TradeSpec whileHeld{1, 3, "CCC", 3, 100, 130};
  const TradeSpec onExitSlot{2, 4, "DDD", 4, 100, 105};
  StoreTrades({first, sameDay, whileHeld, onExitSlot});
  // Size 1: first fills the only position at slot 0, and sameDay and whileHeld find it full.
  // onExitSlot enters on slot 2, where first closes, so (10 + 5) / 1 * 365 / 5 slots = 1095.
  const double expected = (ReturnOf(first) + ReturnOf(onExitSlot)) / 1 * 365 / 5;
  EXPECT_NEAR(ComputePortAPR(0, 4, 1, 100, rules_), expected, 1e-9);
  // A portfolio of five takes all four.
  const double all = ReturnOf(first) + ReturnOf(sameDay) + ReturnOf(whileHeld) + ReturnOf(onExitSlot);
  // All four fit in five positions: (10 + 50 + 30 + 5) / 5 * 365 / 5 = 1387.
  EXPECT_NEAR(ComputePortAPR(0, 4, 5, 100, rules_), all / 5 * 365 / 5, 1e-9);
}

TEST_F(PortfolioReturnsTest, NoSymbolReuseSkipsAHeldSymbolUntilItsPositionCloses) {
  const TradeSpec a{0, 3, "AAA", 1, 100, 110};
  const TradeSpec again{1, 4, "AAA", 1, 100, 120};
  const TradeSpec afterClose{3, 5, "AAA", 1, 100, 130};
  StoreTrades({a, again, afterClose});
  const double withReuse = ComputePortAPR(0, 5, 5, 100, rules_);
  rules_.noSymbolReuse = 1;
  // With noSymbolReuse, again (entry 1) is skipped because AAA is held until slot 3. afterClose
  // still enters on slot 3, the slot where that position closes.
  const double without = ComputePortAPR(0, 5, 5, 100, rules_);
  // Worked numbers over the 6 slots 0 to 5: (10 + 20 + 30) / 5 * 365 / 6 = 730 with reuse, and (10
  // + 30) / 5 * 365 / 6 = 486.67 without.
  EXPECT_NEAR(withReuse, (ReturnOf(a) + ReturnOf(again) + ReturnOf(afterClose)) / 5 * 365 / 6, 1e-9);
  EXPECT_NEAR(without, (ReturnOf(a) + ReturnOf(afterClose)) / 5 * 365 / 6, 1e-9);
}

TEST_F(PortfolioReturnsTest, MemberLimitCountsOpenPositionsPerMemberBeyondAByte) {
  // 300 positions of one member: a signed 8-bit counter would wrap at 128.
  for (int i = 0; i < 300; ++i) {
    // Idents 1 to 300 keep every symbol distinct, and the last field names the member, so all 300
    // positions count against M1.
    StoreTrades({TradeSpec{0, 10, "S" + std::to_string(i), i + 1, 100, 110, 0, 1, "M1"}});
  }
  // One trade of a second member shows the limit is per member: this trade is taken under either
  // limit.
  StoreTrades({TradeSpec{0, 10, "OTHER", 999, 100, 110, 0, 1, "M2"}});
  const double r = ReturnOf(TradeSpec{0, 10, "X", 1, 100, 110});
  rules_.memberLimit = 200;
  // A limit of 200 is above 127, so only a counter wider than a signed byte stops M1 at 200. That
  // gives 200 + 1 = 201 trades of 10 %, over 999 positions and 11 slots.
  EXPECT_NEAR(ComputePortAPR(0, 10, 999, 100, rules_), 201 * r / 999 * 365 / 11, 1e-9);
  rules_.memberLimit = 1;
  // Limit 1 leaves one M1 trade plus the M2 trade.
  EXPECT_NEAR(ComputePortAPR(0, 10, 999, 100, rules_), 2 * r / 999 * 365 / 11, 1e-9);
}

TEST_F(PortfolioReturnsTest, SectorTableLimitsTheTradesOnlyForASectorAboveZero) {
  const TradeSpec in{0, 1, "AAA", 1, 100, 110};
  const TradeSpec out{0, 1, "BBB", 2, 100, 150};
  StoreTrades({in, out});
  // The set holds symbol idents: 1 is AAA's ident, so BBB (ident 2) falls outside the sector.
  const std::unordered_set<int32_t> sector{1};
  rules_.sectorSymbols = &sector;
  rules_.sectorIdent = 7;
  // Sector 7 with the table takes only AAA: 10 / 5 * 365 = 730.
  EXPECT_NEAR(ComputePortAPR(0, 0, 5, 100, rules_), ReturnOf(in) / 5 * 365, 1e-9);
  rules_.sectorIdent = 0;
  // Sector 0 ignores the table even though it is still set: (10 + 50) / 5 * 365 = 4380.
  EXPECT_NEAR(ComputePortAPR(0, 0, 5, 100, rules_), (ReturnOf(in) + ReturnOf(out)) / 5 * 365, 1e-9);
}

TEST_F(PortfolioReturnsTest, UtilizationWalksEachSlotAgain) {
  const TradeSpec t{0, 50, "AAA", 1, 100, 110};
  StoreTrades({t});
  // once is 10 / 5 * 365 = 730 at full utilization, with the trade held far past the single
  // replayed slot.
  const double once = ComputePortAPR(0, 0, 5, 100, rules_);
  // The expectations treat 100 / utilization as the number of walks over the slot. At 25 % four
  // walks put the one trade into four of the five positions: 4 * 730 = 2920.
  EXPECT_NEAR(ComputePortAPR(0, 0, 5, 25, rules_), 4 * once, 1e-9);  // four of five positions
  EXPECT_NEAR(ComputePortAPR(0, 0, 5, 50, rules_), 2 * once, 1e-9);
  // At size 3 the four walks run out of room once the three positions are full, giving 3 times
  // that size's full-utilization figure.
  EXPECT_NEAR(ComputePortAPR(0, 0, 3, 25, rules_), 3 * ComputePortAPR(0, 0, 3, 100, rules_), 1e-9);  // full
  // 75 % with one trade: the second walk may take a third of one trade, that is none, except on
  // every third slot.
  EXPECT_NEAR(ComputePortAPR(0, 0, 5, 75, rules_), once, 1e-9);
}

TEST_F(PortfolioReturnsTest, SeventyFivePercentTakesAThirdInTheSecondWalkAndOneMoreOnEveryThirdSlot) {
  std::vector<TradeSpec> day0;
  std::vector<TradeSpec> day2;
  for (int i = 0; i < 6; ++i) {
    day0.push_back({0, 100, "A" + std::to_string(i), i + 1, 100, 110});
    day2.push_back({2, 100, "B" + std::to_string(i), i + 11, 100, 110});
  }
  const double r = ReturnOf(day0[0]);
  for (const auto& t : day0) EXPECT_EQ(RunDayTradeStore.StoreTrade(t.entrySlot, test::MakeTrade(t)), 0);
  // Six trades on slot 0, size 20, slots 0 to 2. The first walk takes 6 and the second a third of
  // 6, that is 2, so (6 + 2) * 10 / 20 * 365 / 3.
  EXPECT_NEAR(ComputePortAPR(0, 2, 20, 75, rules_), (6 + 2) * r / 20 * 365 / 3, 1e-9);
  // Emptied so the second replay sees only the slot 2 trades.
  RunDayTradeStore.Clear();
  for (const auto& t : day2) EXPECT_EQ(RunDayTradeStore.StoreTrade(t.entrySlot, test::MakeTrade(t)), 0);
  // On slot 2, the third slot of the span, the second walk takes one more: 2 + 1 = 3 beside the
  // first walk's 6.
  EXPECT_NEAR(ComputePortAPR(0, 2, 20, 75, rules_), (6 + 3) * r / 20 * 365 / 3, 1e-9);
}

// The sizes worked out together give each size's own replay bit for bit, whether the trades'
// returns are shared (the trade amount kept) or not (the beginning equity kept), with portfolios
// that fill up, the utilization walks and symbols not taken twice.
TEST_F(PortfolioReturnsTest, SizesTogetherGiveEachSizesOwnReplay) {
  std::vector<TradeSpec> trades;
  for (int i = 0; i < 60; ++i) {
    // Entries spread over slots 0 to 22. For example, i = 5 gives 35 % 23 = 12 and an exit of 12 +
    // 1 + 25 % 9 = 20. Some exits reach 31, past slot 30, the last slot replayed.
    const int32_t entry = (i * 7) % 23;
    // Thirteen symbols repeat, so noSymbolReuse has trades to skip. The exit price moves by ((i *
    // 3) % 7 - 3) / 50, from -6 % to +6 %, giving both winners and losers.
    trades.push_back({entry, entry + 1 + (i * 5) % 9, "S" + std::to_string(i % 13), i % 13 + 1, 20.0 + i,
                      20.0 + i * (1 + ((i * 3) % 7 - 3) / 50.0), i % 4});
  }
  for (const TradeSpec& t : trades) StoreTrades({t});
  const int32_t sizes[] = {1, 5, 10, 15, 20};
  for (const int32_t keepEquity : {0, 1}) {
    RunTradeSettings.MaintainBeginningEquity = keepEquity;
    RunTradeSettings.TradeAmount = 7500;
    RunTradeSettings.BeginningEquity = 123456;
    for (const int32_t utilization : {25, 50, 75, 100}) {
      for (const int32_t noReuse : {0, 1}) {
        rules_.noSymbolReuse = noReuse;
        double together[std::size(sizes)];
        ComputePortAPRs(0, 30, sizes, utilization, rules_, together);
        for (size_t i = 0; i < std::size(sizes); ++i) {
          // EXPECT_EQ rather than a tolerance: the combined computation must match each
          // single-size replay bit for bit.
          EXPECT_EQ(together[i], ComputePortAPR(0, 30, sizes[i], utilization, rules_))
              << "size " << sizes[i] << ", equity kept " << keepEquity << ", utilization " << utilization
              << ", no reuse " << noReuse;
        }
      }
    }
  }
  // The beginning equity kept: a larger portfolio puts less into each trade, and the figures say so.
  RunTradeSettings.MaintainBeginningEquity = 1;
  rules_.noSymbolReuse = 0;
  double kept[std::size(sizes)];
  ComputePortAPRs(0, 30, sizes, 100, rules_, kept);
  RunTradeSettings.MaintainBeginningEquity = 0;
  double fixed[std::size(sizes)];
  ComputePortAPRs(0, 30, sizes, 100, rules_, fixed);
  // This compares size 20 with size 1: the ratio with the beginning equity kept must differ from
  // the ratio with the fixed trade amount.
  EXPECT_NE(kept[4] / kept[0], fixed[4] / fixed[0]);
}

TEST_F(PortfolioReturnsTest, RawReturnIsTheMeanReturnPerWholeMeanBarHeld) {
  const TradeSpec a{0, 3, "AAA", 1, 100, 110, 0, 3};
  const TradeSpec b{1, 5, "BBB", 2, 100, 120, 0, 4};
  StoreTrades({a, b});
  const double mean = (ReturnOf(a) + ReturnOf(b)) / 2;
  // Mean return (10 + 20) / 2 = 15 over mean bars (3 + 4) / 2 = 3.5, counted as 3, gives 5.
  EXPECT_NEAR(ComputeRawAPR(0, 5, rules_), mean / 3, 1e-9);  // 3.5 bars count as 3
  RunDayTradeStore.Clear();
  StoreTrades({TradeSpec{0, 1, "AAA", 1, 100, 110, 0, 1}});
  // The one trade, held 1 bar, returns 10 %, the same as a, so the raw figure is 10 / 1.
  EXPECT_NEAR(ComputeRawAPR(0, 5, rules_), ReturnOf(a), 1e-9);  // one bar: the mean return
}

TEST_F(PortfolioReturnsTest, TradeStatsCountTheSidesThePortfolioTook) {
  TradeRecord lng = test::MakeTrade({0, 5, "AAA", 1, 100, 110});
  TradeRecord shrt = test::MakeTrade({0, 5, "BBB", 2, 100, 90});
  shrt.IsShort = 1;
  // The stored return is 10 for a short priced 100 to 90, and the expectations report the short
  // average as -10.
  shrt.TradeReturn = 10;
  lng.RawSpreadValue = 1;
  shrt.RawSpreadValue = 3;
  TradeRecord notTaken = test::MakeTrade({0, 5, "CCC", 3, 100, 150});
  EXPECT_EQ(RunDayTradeStore.StoreTrade(0, lng), 0);
  EXPECT_EQ(RunDayTradeStore.StoreTrade(0, shrt), 0);
  EXPECT_EQ(RunDayTradeStore.StoreTrade(0, notTaken), 0);
  PortfolioTradeStats stats;
  // Size 2 takes the first two trades stored on slot 0, lng and shrt, and notTaken stays out of
  // every figure. The average spread is (1 + 3) / 2 = 2.
  const double apr = ComputePortfolioTradeStats(0, 5, 2, 100, rules_, 1, stats);
  EXPECT_DOUBLE_EQ(apr, ComputePortAPR(0, 5, 2, 100, rules_));
  EXPECT_EQ(stats.longCount, 1);
  EXPECT_NEAR(stats.longAverage, lng.TradeReturn, 1e-6);
  EXPECT_EQ(stats.shortCount, 1);
  EXPECT_NEAR(stats.shortAverage, -10, 1e-6);
  EXPECT_NEAR(stats.averageSpread, 2, 1e-6);
  // With the sixth argument 0, both taken trades count as long and the short figures stay 0.
  ComputePortfolioTradeStats(0, 5, 2, 100, rules_, 0, stats);
  EXPECT_EQ(stats.longCount, 2);
  EXPECT_EQ(stats.shortCount, 0);
  EXPECT_EQ(stats.shortAverage, 0);
}

TEST(PeriodReturnsTest, MonthsWithoutTradesStayOutOfTheDeviations) {
  PeriodTable table;
  const DayNumber jan = YmdToDayNumber(1, 15, 2020);
  const DayNumber feb = YmdToDayNumber(2, 10, 2020);
  const DayNumber mar = YmdToDayNumber(3, 10, 2021);
  EXPECT_TRUE(AddPeriodReturn(table, jan, 2));
  EXPECT_TRUE(AddPeriodReturn(table, jan, 4));  // January average 3
  EXPECT_TRUE(AddPeriodReturn(table, feb, 7));  // February average 7
  EXPECT_TRUE(AddPeriodReturn(table, mar, 5));  // removed again: March holds no trade
  SubtractPeriodReturn(table, "M202103", 5);
  // Both the month key and the year key must be subtracted, since each call removes the return
  // from one entry.
  SubtractPeriodReturn(table, "Y2021", 5);
  SubtractPeriodReturn(table, "M199901", 5);  // missing: nothing happens
  double month = 0;
  double year = 0;
  ComputePeriodStdDevs(table, month, year);
  EXPECT_NEAR(month, 2, 1e-12);  // population deviation of 3 and 7
  // With one year left there is one average, so the deviation over years is 0.
  EXPECT_NEAR(year, 0, 1e-12);   // only 2020 holds trades
  PeriodTable empty;
  // An empty table must set both outputs to 0, overwriting the 2 still held in month.
  ComputePeriodStdDevs(empty, month, year);
  EXPECT_EQ(month, 0);
  EXPECT_EQ(year, 0);
}

// The entries a reset takes out of a combination's periods go to the next combination's months
// and years: its table holds the same sums in the same order as a table emptied and filled again
// (the deviations sum in the table's order), nothing of the earlier combination's.
TEST(PeriodReturnsTest, AResetCombinationsPeriodsAreThoseOfATableFilledAgain) {
  auto day = [](int month, int year) { return YmdToDayNumber(month, 10, year); };
  // The two returns in July 2004 share one month key, so that entry holds a count of 2.
  const std::vector<std::pair<DayNumber, double>> before = {
      {day(1, 2001), 3}, {day(5, 2003), -2}, {day(7, 2004), 8}, {day(7, 2004), 1}, {day(2, 2010), 4}};
  // May 2003 appears twice and also in the before list, so the reused and refilled tables must
  // both drop the earlier sum before adding these.
  const std::vector<std::pair<DayNumber, double>> after = {{day(5, 2003), 1.25}, {day(3, 2002), -7},
                                                           {day(9, 2011), 0.5},  {day(5, 2003), 2},
                                                           {day(12, 1999), 6.5}, {day(4, 2007), -1}};
  CombinationWorkList reused;
  reused.push_back(std::make_unique<CombinationWork>());
  for (const auto& [sell, r] : before) ASSERT_TRUE(AddTradePeriodReturn(*reused[0], sell, r));
  // The reset must leave the item's period table empty, as checked next.
  ResetCombinationWork(reused);
  EXPECT_TRUE(reused[0]->Periods.empty());
  CombinationWork refilled;
  for (const auto& [sell, r] : before) ASSERT_TRUE(AddPeriodReturn(refilled.Periods, sell, r));
  // Reference table: the same returns are added and then cleared, so both tables see the same
  // history before the after list.
  ClearPeriodTable(refilled.Periods);
  for (const auto& [sell, r] : after) {
    ASSERT_TRUE(AddTradePeriodReturn(*reused[0], sell, r));
    ASSERT_TRUE(AddPeriodReturn(refilled.Periods, sell, r));
  }
  // Day 0 has no valid sell date, just as MakePeriodKeys rejects it below, so the call must return
  // false and leave both tables equal.
  EXPECT_FALSE(AddTradePeriodReturn(*reused[0], 0, 1));  // no valid sell date: nothing added
  std::vector<std::tuple<std::string, double, int32_t>> got, want;
  for (const auto& [key, sum] : reused[0]->Periods) got.emplace_back(key, sum.sum, sum.count);
  for (const auto& [key, sum] : refilled.Periods) want.emplace_back(key, sum.sum, sum.count);
  // Compares key, sum and count in iteration order.
  EXPECT_EQ(got, want);
  double months[2], years[2];
  ComputePeriodStdDevs(reused[0]->Periods, months[0], years[0]);
  ComputePeriodStdDevs(refilled.Periods, months[1], years[1]);
  // Exact equality: the deviations sum over the table in its order, so equal tables must give
  // identical doubles.
  EXPECT_EQ(months[0], months[1]);
  EXPECT_EQ(years[0], years[1]);
}

TEST(PeriodReturnsTest, PeriodKeysOfASellDate) {
  struct KeyCase {
    DayNumber day;
    bool valid;
    const char* month;
    const char* year;
  };
  // Keys are M plus a four-digit year and two-digit month, and Y plus the four-digit year.
  const KeyCase cases[] = {
      {YmdToDayNumber(3, 10, 2021), true, "M202103", "Y2021"},
      {YmdToDayNumber(10, 1, 1999), true, "M199910", "Y1999"},
      {YmdToDayNumber(12, 31, 2020), true, "M202012", "Y2020"},
      {YmdToDayNumber(5, 2, 987), true, "M098705", "Y0987"},  // a year of three digits, padded
      {0, false, "", ""},
  };
  for (const KeyCase& c : cases) {
    // Seeded with stale text so that the invalid day 0 must overwrite both outputs with empty
    // strings.
    std::string month = "stale", year = "stale";
    EXPECT_EQ(MakePeriodKeys(c.day, month, year), c.valid) << c.month;
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(year, c.year);
  }
}

TEST(PeriodReturnsTest, RemovingATradeTakesItOutOfEveryTotalUnlessItHasNoSellDateOrSector) {
  CombinationWork work;
  CombinationResult& row = *work.Result;
  // avgtrade and avggain hold running sums at this stage: 2 + 4 + 6 = 12 over three winners held 9
  // bars.
  row.avgtrade = 12;
  row.avggain = 12;
  row.days = 9;
  row.gaindays = 9;
  row.numtrades = 3;
  row.numgain = 3;
  row.numlimit = 2;
  row.gainend = row.totend = 1;
  row.raw_spd = 1.5;
  const DayNumber sell = YmdToDayNumber(6, 1, 2020);
  for (double r : {2.0, 4.0, 6.0}) {
    // The three returns also go into the running stats and, under June 2020, into the periods.
    RunningStatsAdd(work.TradeStats, r);
    EXPECT_TRUE(AddPeriodReturn(work.Periods, sell, r));
  }
  BestWorstEntry entry;
  entry.Return = 6;
  entry.BarsHeld = 4;
  entry.SpreadValue = 0.5;
  entry.IsWinner = 1;
  entry.ExitedAtDataEnd = 1;
  entry.NoAdjustFillCount = 2;
  entry.SymbolIdent = 5;
  entry.ExitDay = 0;  // no valid sell date
  // A trade without a valid sell date is left in every total.
  RemoveTradeFromCombination(work, entry);
  EXPECT_EQ(row.numtrades, 3);
  entry.ExitDay = sell;
  // With a sector above 0, the trade's SymbolIdent 5 must be in htSymbols; it is not yet, so
  // nothing is removed.
  work.SectorIdent = 4;  // a sector without security 5
  RemoveTradeFromCombination(work, entry);
  EXPECT_EQ(row.numtrades, 3);
  work.htSymbols.insert(5);
  // Now the trade is removed: numtrades 3 - 1, sums 12 - 6, bars 9 - 4, numlimit 2 minus
  // NoAdjustFillCount 2, data-end counts 1 - 1, and spread 1.5 - 0.5.
  RemoveTradeFromCombination(work, entry);
  EXPECT_EQ(row.numtrades, 2);
  EXPECT_EQ(row.numgain, 2);
  EXPECT_DOUBLE_EQ(row.avgtrade, 6);
  EXPECT_DOUBLE_EQ(row.avggain, 6);
  EXPECT_EQ(row.days, 5);
  EXPECT_EQ(row.gaindays, 5);
  EXPECT_EQ(row.numlimit, 0);
  EXPECT_EQ(row.gainend, 0);
  EXPECT_EQ(row.totend, 0);
  EXPECT_DOUBLE_EQ(row.raw_spd, 1.0);
  EXPECT_EQ(work.TradeStats.count, 2);
  // The month sum drops to 12 - 6 = 6 and the year count to 3 - 1 = 2.
  EXPECT_DOUBLE_EQ(work.Periods["M202006"].sum, 6);
  EXPECT_EQ(work.Periods["Y2020"].count, 2);
}

}  // namespace
}  // namespace mv
