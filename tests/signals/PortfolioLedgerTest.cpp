// Positions and the daily ledger from transactions stored in pm2, valued with bars read back
// from real price files. Expected balances are worked out by hand from the cash each trade
// moves and the value of what is still held at the day's close.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PortfolioFixture.h"
#include "signals/PortfolioStatistics.h"

namespace mv::test {
namespace {

constexpr DateInt kToday = 20240131;

class PortfolioLedgerTest : public PortfolioFixture {
 protected:
  void SetUp() override {
    PortfolioFixture::SetUp();
    weekdays_ = DatesBetween(20240101, kToday, true);
    // Weekday i of January (1 January is i = 0, 8 January i = 5, 10 January i = 7, 12 January i = 9).
    std::vector<double> abc, xyz, es, jpy;
    for (size_t i = 0; i < weekdays_.size(); ++i) {
      abc.push_back(10.5 + 0.1 * static_cast<double>(i));
      xyz.push_back(50 - 0.5 * static_cast<double>(i));
      es.push_back(4000 + static_cast<double>(i));
      jpy.push_back(150 + static_cast<double>(i));
    }
    AddSecurity(1, "ABC", 1, weekdays_, abc);
    AddSecurity(2, "XYZ", 1, weekdays_, xyz);
    AddFuturesProduct("ES", 50, 1, 5000);
    AddSecurity(3, "ESH4", 4, weekdays_, es);
    AddSecurity(4, "USDJPY", 5, weekdays_, jpy);
    AddSecurityBars(5, "NOPX", 1, {});
  }
  // Stores the rows as those of a fresh portfolio, which becomes the one built.
  void StoreFresh(int32_t portident, std::vector<PortfolioTransaction> rows) {
    portfolio_.portident = portident;
    for (PortfolioTransaction& row : rows) row.portident = portident;
    Store(rows);
  }
  // The one position of `rows`, stored as a fresh portfolio and built on kToday without and with
  // "Include Open Positions": worth `gain` (`gain` x 100 / `basis` in percent, when a basis is
  // given) in the positions, on the ledger's last day and in the report's end equity, and as the
  // report's trade when it is one (partly exited, or valued at the close with the box); still
  // held, it is open at the end.
  void ExpectWorthEverywhere(int32_t portident, const std::vector<PortfolioTransaction>& rows, double gain,
                             double basis = 0) {
    StoreFresh(portident, rows);
    for (int32_t includeop : {0, 1}) {
      SCOPED_TRACE(includeop);
      portfolio_.includeop = includeop;
      Build(kToday);
      ASSERT_EQ(1u, positions_.size());
      EXPECT_NEAR(gain, positions_[0].GainLossAmt, 1e-9);
      if (basis != 0) {
        EXPECT_NEAR(gain * 100 / basis, positions_[0].GainLossPct, 1e-9);
      }
      EXPECT_NEAR(gain, rows_.back().UnrealizedEquity - 100000, 1e-9);
      PortfolioReport report;
      ComputePortfolioStatistics({portfolio_, &transactions_, &positions_, &rows_, 0}, report);
      EXPECT_NEAR(gain, report.record.EndEquity - 100000, 1e-9);
      EXPECT_EQ(1, report.OpenPositionCount);
      if (includeop || rows.size() > 1) {
        EXPECT_EQ(1, report.record.NumTrades);
        EXPECT_NEAR(gain, report.record.NetProfit, 1e-9);
      } else {
        EXPECT_EQ(0, report.record.NumTrades);
      }
    }
  }
  std::vector<DateInt> weekdays_;
};

// Long 100 @ 10 with a commission of 5, out at 12 with a commission of 5: 190 gained, every
// balance at 100,190, and the position closed with its stored days held.
TEST_F(PortfolioLedgerTest, RoundTripOfOneLongStockPosition) {
  PortfolioTransaction entry = Entry(10, "ABC", 20240108, 0, 10, 100, 5, 1000, 1005);
  entry.daysheld = 5;  // stored on the entry row when the last exit closed it
  entry.lowprice = 9.5;
  Store({entry, Exit(10, 0, "ABC", 20240112, 0, 12, 100, 5, 1195)});
  Build(kToday);

  ASSERT_EQ(31u, rows_.size());  // one row a calendar day, weekends included
  for (const PortfolioDayRow& row : rows_) EXPECT_EQ(1, row.EndOfDay);
  const PortfolioDayRow& before = DayEnd(20240105);
  EXPECT_EQ(100000, before.CashBalance);
  EXPECT_EQ(100000, before.UnrealizedEquity);

  const PortfolioDayRow& bought = DayEnd(20240108);
  EXPECT_EQ("Buy 100 shares ABC @ 10", bought.Description);
  EXPECT_EQ(1005, bought.Debit);
  EXPECT_EQ(99995, bought.RealizedEquity);
  EXPECT_EQ(98995, bought.CashBalance);
  EXPECT_DOUBLE_EQ(98995 + 100 * 11.0, bought.UnrealizedEquity);  // close 11 that day
  const PortfolioDayRow& held = DayEnd(20240110);
  EXPECT_TRUE(held.Description.empty());
  EXPECT_DOUBLE_EQ(98995 + 100 * 11.2, held.UnrealizedEquity);

  const PortfolioDayRow& sold = DayEnd(20240112);
  EXPECT_EQ("Sell 100 shares ABC @ 12", sold.Description);
  EXPECT_EQ(1195, sold.Credit);
  for (DateInt date : {20240112, 20240113, 20240131}) {
    const PortfolioDayRow& row = DayEnd(date);
    EXPECT_DOUBLE_EQ(100190, row.RealizedEquity);
    EXPECT_DOUBLE_EQ(100190, row.UnrealizedEquity);
    EXPECT_DOUBLE_EQ(100190, row.CashBalance);
    EXPECT_DOUBLE_EQ(100190, row.AvailCashBalance);
    EXPECT_DOUBLE_EQ(100190, row.RealizedEquityExDeposits);
    EXPECT_DOUBLE_EQ(100190, row.UnrealizedEquityExDeposits);
  }

  ASSERT_EQ(1u, positions_.size());
  const PortfolioPosition& p = positions_[0];
  EXPECT_EQ(0, p.shares);
  EXPECT_EQ(0, p.ClosePrice);
  EXPECT_EQ(5, p.daysheld);
  EXPECT_EQ(20240112, p.ExitDate);
  EXPECT_EQ(12, p.ExitPrice);
  EXPECT_DOUBLE_EQ(190, p.GainLossAmt);
  EXPECT_DOUBLE_EQ(190.0 * 100 / 1005, p.GainLossPct);
  EXPECT_TRUE(warning_.Passed());
}

// One expected end-of-day row.
struct Balances {
  DateInt date;
  double cash, avail, realized, unrealized, realizedEx, unrealizedEx;
};

struct LedgerCase {
  const char* name;
  std::vector<PortfolioTransaction> rows;
  std::vector<Balances> days;
};

// The other kinds of transaction, each in a portfolio of its own.
TEST_F(PortfolioLedgerTest, TransactionKinds) {
  const double maint = 0.35;  // short maintenance 135 %
  const double yen = 2 * 1000 / 157.0;  // one lot of USDJPY from 155 to 157, in dollars
  const std::vector<LedgerCase> cases = {
      {"withdrawal outside the gains",
       {Cash(20, 20240110, -500, 0, "Fee")},
       {{20240110, 99500, 99500, 99500, 99500, 100000, 100000}}},
      {"cash counted as a gain",
       {Cash(21, 20240110, 300, 1, "Dividend")},
       {{20240110, 100300, 100300, 100300, 100300, 100300, 100300}}},
      {"short stock: maintenance off the available cash only, covered at a profit",
       {Entry(22, "XYZ", 20240108, 1, 47.5, 100, 5, 4750, 4745), Exit(22, 0, "XYZ", 20240112, 1, 45.5, 100, 5, 4555)},
       {{20240108, 99995, 99995 - maint * 4750, 99995, 99995, 99995, 99995},
        {20240110, 99995, 99995 - maint * 4650, 99995, 100095, 99995, 100095},
        {20240112, 100190, 100190, 100190, 100190, 100190, 100190}}},
      {"future: margin posted, price moves at the point value, half closed",
       {Entry(23, "ESH4", 20240108, 0, 4005, 2, 10, 10000, 10010), Exit(23, 0, "ESH4", 20240112, 0, 4009, 1, 5, 5195)},
       {{20240110, 89990, 89990, 99990, 100190, 99990, 100190},
        // 5,000 of margin and 200 of profit back; the contract held is valued on its own margin
        {20240112, 95185, 95185, 100185, 100385, 100185, 100385}}},
      {"short future",
       {Entry(24, "ESH4", 20240108, 1, 4005, 1, 5, 5000, 5005)},
       {{20240110, 94995, 94995, 99995, 99995 - 100, 99995, 99995 - 100}}},
      {"forex: the move converted at the day's rate",
       {Entry(25, "USDJPY", 20240108, 0, 155, 1, 2, 50, 52)},
       {{20240110, 99948, 99948, 99998, 99998 + yen, 99998, 99998 + yen}}},
      {"margined long stock, half sold: the loan follows the shares held",
       {Entry(26, "ABC", 20240108, 0, 11, 200, 5, 2200, 1105), Exit(26, 0, "ABC", 20240112, 0, 11.4, 100, 5, 585)},
       {{20240110, 98895, 98895, 99995, 100035, 99995, 100035},
        {20240112, 99480, 99480, 100030, 100070, 100030, 100070}}},
      {"entry price outside the day's range: valued as posamt over the open",
       {Entry(27, "ABC", 20240108, 0, 9, 100, 5, 900, 905), Exit(27, 0, "ABC", 20240112, 0, 11.4, 50, 5, 565)},
       {{20240108, 99095, 99095, 99995, 99995, 99995, 99995},
        {20240110, 99095, 99095, 99995, 99095 + 11.2 * 900 / 11, 99995, 99095 + 11.2 * 900 / 11},
        {20240112, 99660, 99660, 100110, 99660 + 11.4 * 450 / 11, 100110, 99660 + 11.4 * 450 / 11}}},
      {"symbol without prices: valued at its entry price",
       {Entry(28, "NOPX", 20240108, 0, 20, 10, 1, 200, 201)},
       {{20240131, 99799, 99799, 99999, 99999, 99999, 99999}}},
      {"exit without an entry is left out",
       {Exit(29, 0, "ABC", 20240110, 0, 11.2, 100, 5, 1115)},
       {{20240110, 100000, 100000, 100000, 100000, 100000, 100000}}},
  };
  int32_t portident = 100;
  for (const LedgerCase& c : cases) {
    SCOPED_TRACE(c.name);
    StoreFresh(++portident, c.rows);
    Build(kToday);
    ASSERT_EQ(31u, rows_.size());
    for (const Balances& b : c.days) {
      SCOPED_TRACE(b.date);
      const PortfolioDayRow& row = DayEnd(b.date);
      EXPECT_NEAR(b.cash, row.CashBalance, 1e-9);
      EXPECT_NEAR(b.avail, row.AvailCashBalance, 1e-9);
      EXPECT_NEAR(b.realized, row.RealizedEquity, 1e-9);
      EXPECT_NEAR(b.unrealized, row.UnrealizedEquity, 1e-9);
      EXPECT_NEAR(b.realizedEx, row.RealizedEquityExDeposits, 1e-9);
      EXPECT_NEAR(b.unrealizedEx, row.UnrealizedEquityExDeposits, 1e-9);
    }
  }
}

TEST_F(PortfolioLedgerTest, DescriptionsAndSameDayRows) {
  Store({Entry(30, "XYZ", 20240108, 1, 47.5, 100, 5, 4750, 4745), Cash(31, 20240108, 1000, 0, "Deposit"),
         Exit(30, 0, "XYZ", 20240110, 1, 46.25, 100, 5, 4630), Entry(32, "ESH4", 20240110, 1, 4007, 1.5, 0, 7500, 7500)});
  Build(kToday);
  ASSERT_EQ(33u, rows_.size());
  // 8 January: the short entry on a row of its own, then the deposit with the day's balances.
  const size_t first = 7;
  EXPECT_EQ(0, rows_[first].EndOfDay);
  EXPECT_EQ("Sell Short 100 shares XYZ @ 47.5", rows_[first].Description);
  EXPECT_EQ(5, rows_[first].Debit);
  EXPECT_EQ(0, rows_[first].CashBalance);  // balances come with the end-of-day row only
  EXPECT_EQ(1, rows_[first + 1].EndOfDay);
  EXPECT_EQ("Deposit", rows_[first + 1].Description);
  EXPECT_EQ(1000, rows_[first + 1].Credit);
  EXPECT_EQ(0, rows_[first + 1].Debit);
  EXPECT_EQ(100995, rows_[first + 1].CashBalance);
  // 10 January: the short future's entry comes first (entries before exits), then the cover.
  EXPECT_EQ("Sell Short 1.5 shares ESH4 @ 4007", rows_[first + 3].Description);
  EXPECT_EQ(7500, rows_[first + 3].Debit);
  EXPECT_EQ("Buy Cover 100 shares XYZ @ 46.25", rows_[first + 4].Description);
  EXPECT_EQ(4750, rows_[first + 4].Credit);
  EXPECT_EQ(4630, rows_[first + 4].Debit);
  EXPECT_EQ(1, rows_[first + 4].EndOfDay);
}

// The bar of a day is that day's, else the last one before it, else the first one.
TEST_F(PortfolioLedgerTest, BarOfTheDay) {
  AddSecurity(6, "LATE", 1, DatesBetween(20240115, kToday, true), std::vector<double>(13, 30.0));
  Store({Entry(60, "LATE", 20240110, 0, 30, 10, 0, 300, 300), Entry(61, "ABC", 20240111, 0, 11.3, 100, 0, 1130, 1130)});
  Build(kToday);
  // 10 January, before LATE's first bar: valued at that first bar's close (30).
  EXPECT_DOUBLE_EQ(100000, DayEnd(20240110).UnrealizedEquity);
  // Saturday 13 and Sunday 14 January: ABC at Friday's close, 11.4.
  EXPECT_DOUBLE_EQ(100000 + 100 * (11.4 - 11.3), DayEnd(20240113).UnrealizedEquity);
  EXPECT_DOUBLE_EQ(100000 + 100 * (11.4 - 11.3), DayEnd(20240114).UnrealizedEquity);
  EXPECT_DOUBLE_EQ(100000 + 100 * (11.5 - 11.3), DayEnd(20240115).UnrealizedEquity);
}

TEST_F(PortfolioLedgerTest, EmptyPortfolioAndNoStartDate) {
  Build(kToday);
  ASSERT_EQ(31u, rows_.size());
  EXPECT_EQ(DateIntToDayNumber(20240101), rows_.front().Day);
  EXPECT_EQ(DateIntToDayNumber(kToday), rows_.back().Day);
  for (const PortfolioDayRow& row : rows_) {
    EXPECT_EQ(100000, row.CashBalance);
    EXPECT_EQ(100000, row.AvailCashBalance);
    EXPECT_EQ(100000, row.UnrealizedEquityExDeposits);
  }
  portfolio_.startdate = 0;
  Build(kToday);
  EXPECT_TRUE(rows_.empty());
}

TEST_F(PortfolioLedgerTest, ExitWithoutEntryWarnsOnceAndStaysAPosition) {
  Store({Exit(40, 0, "ABC", 20240110, 0, 11.2, 100, 5, 1115), Exit(41, 0, "XYZ", 20240111, 0, 46, 10, 5, 455)});
  Build(kToday);
  EXPECT_EQ("Unable to identify entry of ABC position exited on 20240110.  Position dropped from listing.",
            warning_.text);
  EXPECT_EQ("Error", warning_.title);
  for (const PortfolioDayRow& row : rows_) EXPECT_EQ(100000, row.CashBalance);
  const PortfolioPosition* p = PositionOf(40);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(-100, p->shares);
  EXPECT_EQ(20240110, p->ExitDate);
}

TEST_F(PortfolioLedgerTest, OpenPositionsValuedAtTheLastClose) {
  PortfolioTransaction shortStock = Entry(52, "XYZ", 20240108, 1, 47.5, 100, 5, 4750, 4745);
  Store({Entry(50, "ESH4", 20240108, 0, 4005, 2, 10, 10000, 10010), Entry(51, "NOPX", 20240110, 0, 20, 10, 1, 200, 201),
         shortStock, Entry(53, "USDJPY", 20240108, 0, 155, 1, 2, 50, 52)});
  portfolio_.includeop = 1;
  Build(kToday);
  const PortfolioPosition* future = PositionOf(50);
  ASSERT_NE(nullptr, future);
  EXPECT_EQ(4022, future->ClosePrice);  // 31 January is weekday 22
  // The move of its contracts less the entry's commission, as the ledger counts it.
  EXPECT_EQ((4022 - 4005) * 2 * 1 * 50 - 10, future->GainLossAmt);
  EXPECT_DOUBLE_EQ(1690.0 * 100 / 10010, future->GainLossPct);
  EXPECT_EQ(18, future->daysheld);  // bars from 8 to 31 January
  EXPECT_EQ(1, future->ValuedAtClose);
  EXPECT_EQ(kToday, future->ExitDate);
  EXPECT_EQ(4022, future->ExitPrice);
  EXPECT_EQ(4004, future->lowprice);   // widened to the bars' lows and highs
  EXPECT_EQ(4023, future->highprice);
  EXPECT_EQ(50, future->PointValue);

  const PortfolioPosition* unpriced = PositionOf(51);
  ASSERT_NE(nullptr, unpriced);
  EXPECT_EQ(16, unpriced->daysheld);  // weekdays from 10 to 31 January
  EXPECT_EQ(20, unpriced->ClosePrice);
  EXPECT_EQ(0, unpriced->ValuedAtClose);
  EXPECT_DOUBLE_EQ(-1, unpriced->GainLossAmt);

  const PortfolioPosition* shorted = PositionOf(52);
  ASSERT_NE(nullptr, shorted);
  EXPECT_DOUBLE_EQ(4745 - 100 * 39.0, shorted->GainLossAmt);  // last close 50 - 0.5 * 22
  EXPECT_DOUBLE_EQ(4750 + 5, shorted->CostBasis);
  EXPECT_DOUBLE_EQ((4745 - 3900.0) * 100 / 4755, shorted->GainLossPct);

  const PortfolioPosition* pair = PositionOf(53);
  ASSERT_NE(nullptr, pair);
  EXPECT_EQ(kPortfolioForex, pair->SecurityKind);
  EXPECT_EQ(1000, pair->LotSize);
  EXPECT_EQ(20, pair->Margin);
  EXPECT_DOUBLE_EQ((172.0 - 155) * 1000 / 172 - 2, pair->GainLossAmt);
}

// An open stock position is worth the same in the positions, on the ledger's last day and in the
// report's end equity (whether or not the portfolio includes open positions in the report): also
// when its entry price lies outside its day's range or it is bought on margin.
TEST_F(PortfolioLedgerTest, AnOpenPositionIsValuedTheSameInEveryView) {
  const double lastAbc = 10.5 + 0.1 * 22, lastXyz = 50 - 0.5 * 22;  // closes of 31 January
  const struct {
    const char* name;
    std::vector<PortfolioTransaction> rows;
    double gain;  // worked out here: what the position would fetch today less what it cost
  } cases[] = {
      {"entry price outside the day's range: the shares its amount bought at the open",
       {Entry(60, "ABC", 20240108, 0, 9, 100, 5, 900, 905)}, lastAbc * 900 / 11 - 905},
      {"half of it sold", {Entry(61, "ABC", 20240108, 0, 9, 100, 5, 900, 905),
                           Exit(61, 0, "ABC", 20240112, 0, 11.4, 50, 5, 565)},
       lastAbc * 450 / 11 + 565 - 905},
      {"bought on margin: the loan is owed", {Entry(62, "ABC", 20240108, 0, 11, 200, 5, 2200, 1105)},
       lastAbc * 200 - (2200 - 1100) - 1105},
      {"sold short above the day's range", {Entry(63, "XYZ", 20240108, 1, 60, 100, 5, 6000, 5995)},
       5995 - lastXyz * 6000 / 47.5},
      {"plain long", {Entry(64, "ABC", 20240108, 0, 11, 100, 5, 1100, 1105)}, lastAbc * 100 - 1105},
  };
  int32_t portident = 300;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectWorthEverywhere(++portident, c.rows, c.gain);
  }
}

// A future or forex position with part of it exited: its gain in the positions and as the
// report's trade is what its exit realized and the contracts or lots still held are worth at the
// last close, less every commission, as the ledger counts it; and it is open in the report.
TEST_F(PortfolioLedgerTest, APartlyExitedFutureOrForexPositionShowsItsWholeResult) {
  // ES closes 4000 + i on weekday i (4005 on 8 January, 4009 on 12 January, 4022 on 31 January);
  // 50 a point, 5,000 margin a contract. USDJPY closes 150 + i; a lot of 1,000 dollars at 20 to 1.
  const struct {
    const char* name;
    std::vector<PortfolioTransaction> rows;
    double gain;  // worked out by hand
    double basis = 10010;  // the entry's debit
  } cases[] = {
      {"long future, one of two contracts sold",
       {Entry(70, "ESH4", 20240108, 0, 4005, 2, 10, 10000, 10010),
        Exit(70, 0, "ESH4", 20240112, 0, 4009, 1, 5, 4 * 50 + 5000 - 5)},
       4 * 50 + 17 * 50 - 10 - 5},
      {"short future, one of two contracts covered",
       {Entry(71, "ESH4", 20240108, 1, 4005, 2, 10, 10000, 10010),
        Exit(71, 0, "ESH4", 20240112, 1, 4009, 1, 5, -4 * 50 + 5000 - 5)},
       -4 * 50 - 17 * 50 - 10 - 5},
      {"forex pair, one of two lots sold",
       {Entry(72, "USDJPY", 20240108, 0, 155, 2, 2, 100, 102),
        Exit(72, 0, "USDJPY", 20240112, 0, 160, 1, 2, 5000.0 / 160 + 50 - 2)},
       5000.0 / 160 + 17000.0 / 172 - 2 - 2, 102},
      {"future never exited: the entry's commission counts", {Entry(73, "ESH4", 20240108, 0, 4005, 2, 10, 10000, 10010)},
       17 * 2 * 50 - 10},
  };
  int32_t portident = 400;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectWorthEverywhere(++portident, c.rows, c.gain, c.basis);
  }
}

TEST_F(PortfolioLedgerTest, AForexPairOutsideItsDaysRangeIsValuedByItsLots) {
  // Entered at 140 while the day's bar runs from 154 to 156: one lot all the same.
  Store({Entry(65, "USDJPY", 20240108, 0, 140, 1, 2, 50, 52)});
  Build(20240110);
  const double yen = (157.0 - 140) * 1000 / 157;  // the move of one lot, in dollars at the day's rate
  EXPECT_NEAR(100000 - 2 + yen, rows_.back().UnrealizedEquity, 1e-9);
  EXPECT_NEAR(yen - 2, positions_[0].GainLossAmt, 1e-9);
}

TEST_F(PortfolioLedgerTest, PortfolioRowsAndSettings) {
  DialogCheck notice;
  PortfolioRecord record{};
  ASSERT_EQ(0, OpenPortfolio("Growth", record, &notice));
  EXPECT_EQ("Portfolio 'Growth' has been reset to default settings.  Click the Tabs... button on the Daily "
            "Signals Listing to update or verify these settings as needed.",
            notice.text);
  EXPECT_EQ("Settings Revised", notice.title);
  EXPECT_EQ(50000, record.begequity);
  EXPECT_EQ(20060101, record.startdate);
  EXPECT_EQ(4, record.portsize);
  EXPECT_EQ(232 | 255 << 8 | 232 << 16, record.actcolor);
  const int32_t ident = record.portident;
  EXPECT_NE(0, ident);
  PortfolioRecord again{};
  ASSERT_EQ(0, OpenPortfolio("GROWTH", again, &notice));  // found by name whatever its case
  EXPECT_TRUE(notice.Passed());
  EXPECT_EQ(ident, again.portident);
  ASSERT_EQ(0, LoadPortfolioSettings(ident + 50, "Lost", again, &notice));
  EXPECT_EQ("Portfolio 'Lost' has been reset to default settings.  Please verify these settings as needed.",
            notice.text);
  EXPECT_NE(ident, again.portident);

  struct Check {
    PortfolioSettingsEntry entry;
    const char* title;
  };
  const std::vector<Check> checks = {
      {{"0", 20240101, "5", ""}, "Invalid Beginning Equity"},
      {{"abc", 20240101, "5", ""}, "Invalid Beginning Equity"},
      {{"1000", 20191231, "5", ""}, "Date Not in Range"},
      {{"1000", 20240101, "0", ""}, "Invalid Portfolio Size"},
      {{"1000", 20240101, "1000", ""}, "Invalid Portfolio Size"},
      {{"1000", 20240101, "5", "NOPE"}, "Invalid Benchmark Symbol"},
      {{"1000", 20240101, "999", "abc  "}, ""},
  };
  for (const Check& c : checks) {
    SCOPED_TRACE(c.entry.beginningEquity + " " + c.entry.portfolioSize + " " + c.entry.benchmark);
    PortfolioRecord filled = record;
    EXPECT_EQ(c.title, CheckPortfolioSettings(c.entry, 20200102, filled).title);
  }
  PortfolioRecord filled = record;
  const DialogCheck date = CheckPortfolioSettings({"1000", 20191231, "5", ""}, 20200102, filled);
  EXPECT_EQ("The Start Date cannot be before the first date of prices: 01/02/2020", date.text);
  ASSERT_TRUE(CheckPortfolioSettings({"2500.5", 20240101, "12", "ABC"}, 20200102, filled).Passed());
  EXPECT_EQ(2500.5, filled.begequity);
  EXPECT_EQ(11, filled.portsize);  // the size less one
  EXPECT_STREQ("ABC", filled.benchmark);
}

}  // namespace
}  // namespace mv::test
