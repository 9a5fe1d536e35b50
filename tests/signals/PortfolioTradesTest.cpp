// The transaction dialogs' figures and checks, and the rows they store in pm2 over real tables
// and price files. Expected figures are worked out in each case from the trade itself (cash put
// up, loan repaid, contracts and lots), not from the formulas under test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PortfolioFixture.h"
#include "core/AppState.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableRows.h"
#include "signals/PortfolioTrades.h"

namespace mv::test {
namespace {

PortfolioSecurity TradesStock() { return PortfolioSecurity{}; }
PortfolioSecurity TradesFuture() {
  PortfolioSecurity s;
  s.kind = kPortfolioFuture;
  s.pointValue = 50;
  s.lotSize = 1;
  s.margin = 5000;
  return s;
}
PortfolioSecurity TradesForex() {
  PortfolioSecurity s;
  s.kind = kPortfolioForex;
  s.lotSize = 1000;
  s.margin = 20;  // the leverage
  return s;
}

TEST(PortfolioTradeFigures, EntryAmountsTotalsAndLeverage) {
  struct Case {
    const char* name;
    PortfolioSecurity security;
    int32_t ls;
    double price, shares, costs, rate;
    double amount, total, leverage;
    bool credit;
  };
  const Case cases[] = {
      // 100 shares at 10 cost 1,000 plus 5 commission; paid in full, so no leverage.
      {"long stock", TradesStock(), 0, 10, 100, 5, 1, 1000, 1005, 0, false},
      // A short sale brings in 1,000 less the 5 it costs.
      {"short stock", TradesStock(), 1, 10, 100, 5, 1, 1000, 995, 0, true},
      // Two contracts post twice the 5,000 margin.
      {"future", TradesFuture(), 0, 4000, 2, 10, 1, 10000, 10010, 0, false},
      // Two lots of 1,000 at 1.5 are 3,000 units of the quote currency, 1,500 of the account
      // currency at 2 units to one; at leverage 20 the margin is 75.
      {"forex at a rate of 2", TradesForex(), 0, 1.5, 2, 4, 2, 1500, 79, 20, false},
      {"forex short at a rate of 1", TradesForex(), 1, 1.5, 2, 4, 1, 3000, 154, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EntryFigures f = ComputeEntryFigures(c.security, c.ls, c.price, c.shares, c.costs, c.rate);
    EXPECT_DOUBLE_EQ(c.amount, f.positionAmount);
    EXPECT_DOUBLE_EQ(c.total, f.total);
    EXPECT_EQ(c.credit, f.credit);
    EXPECT_NEAR(c.leverage, EntryLeverage(c.security, c.ls, f.total, c.costs, f.positionAmount), 1e-9);
  }
  // Typing a total of 505 for the long stock: 500 of cash for a 1,000 position is leverage 2,
  // and the commission change then recomputes the same total from that leverage.
  EXPECT_DOUBLE_EQ(2, EntryLeverage(TradesStock(), 0, 505, 5, 1000));
  EXPECT_DOUBLE_EQ(505, ComputeEntryFiguresWithLeverage(TradesStock(), 0, 10, 100, 5, 1, 2).total);
  EXPECT_DOUBLE_EQ(495, ComputeEntryFiguresWithLeverage(TradesStock(), 1, 10, 100, 5, 1, 2).total);
  EXPECT_DOUBLE_EQ(1005, ComputeEntryFiguresWithLeverage(TradesStock(), 0, 10, 100, 5, 1, 0).total);
  EXPECT_EQ("1000.00", DialogAmountText(1000));
  EXPECT_EQ("0.125", DialogCompactText(0.125));
}

PortfolioTransaction TradesEntry(int32_t ls, double price, double shares, double comm, double posamt, double trdamt) {
  PortfolioTransaction e{};
  e.ls = ls;
  e.price = price;
  e.shares = shares;
  e.comm = comm;
  e.posamt = posamt;
  e.trdamt = trdamt;
  return e;
}

TEST(PortfolioTradeFigures, ExitProposalsRepayWhatTheEntryBorrowed) {
  struct Case {
    const char* name;
    PortfolioSecurity security;
    PortfolioTransaction entry;
    double price, shares, costs, rate;
    double amount, total;
  };
  const Case cases[] = {
      // Bought 100 at 10 for 1,005 in full, sold at 12 with 5 commission: 1,200 - 5.
      {"long stock", TradesStock(), TradesEntry(0, 10, 100, 5, 1000, 1005), 12, 100, 5, 1, 1200, 1195},
      // Bought at leverage 2 (505 paid, 500 borrowed): the sale repays the 500.
      {"long stock on margin", TradesStock(), TradesEntry(0, 10, 100, 5, 1000, 505), 12, 100, 5, 1, 1200, 695},
      // Half the shares repay half the loan.
      {"half of a margined long", TradesStock(), TradesEntry(0, 10, 100, 5, 1000, 505), 12, 50, 5, 1, 600, 345},
      // Covering a short of 100 at 12 costs 1,200 plus 5.
      {"short stock", TradesStock(), TradesEntry(1, 10, 100, 5, 1000, 995), 12, 100, 5, 1, 1200, 1205},
      // A short at leverage 2 (credit 495 on 1,000): covering at 12 costs 1,200 less the 500
      // borrowed, plus 5, so the trade loses (12 - 10) x 100 + 10 = 210 overall.
      {"short stock on margin", TradesStock(), TradesEntry(1, 10, 100, 5, 1000, 495), 12, 100, 5, 1, 1200, 705},
      // Two contracts up 10 points at 50 a point return 1,000 plus the 10,000 margin.
      {"future", TradesFuture(), TradesEntry(0, 4000, 2, 10, 10000, 10010), 4010, 2, 10, 1, 11000, 10990},
      {"short future losing", TradesFuture(), TradesEntry(1, 4000, 2, 10, 10000, 10010), 4010, 2, 10, 1, 9000, 8990},
      // Two lots up 0.1 earn 200 quote units, 100 at a rate of 2, plus the 75 margin back.
      {"forex at a rate of 2", TradesForex(), TradesEntry(0, 1.5, 2, 4, 75, 79), 1.6, 2, 4, 2, 1600, 171},
      {"no shares", TradesStock(), TradesEntry(0, 10, 100, 5, 1000, 1005), 12, 0, 5, 1, 0, 0},
      {"no price", TradesStock(), TradesEntry(0, 10, 100, 5, 1000, 1005), 0, 100, 5, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExitFigures f = ComputeExitFigures(c.security, c.entry, c.price, c.shares, c.costs, c.rate);
    EXPECT_NEAR(c.amount, f.positionAmount, 1e-9);
    EXPECT_NEAR(c.total, f.total, 1e-9);
  }
  EXPECT_DOUBLE_EQ(20, ExitLeverage(TradesForex(), TradesEntry(0, 1, 1, 0, 0, 0)));
  PortfolioTransaction margined = TradesEntry(0, 10, 100, 5, 1000, 505);
  margined.leverage = 2;
  EXPECT_DOUBLE_EQ(2, ExitLeverage(TradesStock(), margined));
}

TEST(PortfolioTradeFigures, SharesProposalSpendsAtMostTheTradeAmount) {
  struct Case {
    const char* name;
    PortfolioSecurity security;
    double amount, price, comm, fees, rate;
    double shares;
  };
  const Case cases[] = {
      {"stock", TradesStock(), 10000, 33, 0, 0, 1, 303},
      {"stock with costs", TradesStock(), 10000, 33, 7, 3, 1, 302},
      {"future", TradesFuture(), 12000, 4000, 10, 0, 1, 2},
      // 1,000 of margin at leverage 20 controls 20,000 of account currency, 40,000 quote units
      // at a rate of 2: 40,000 / (1.6 x 1,000) = 25 lots.
      {"forex at a rate of 2", TradesForex(), 1000, 1.6, 0, 0, 2, 25},
      {"forex at a rate of 1", TradesForex(), 1000, 1.6, 0, 0, 1, 12},
      {"no price", TradesStock(), 10000, 0, 0, 0, 1, 0},
      {"amount eaten by costs", TradesStock(), 10, 5, 6, 4, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SharesFigures f = ComputeSharesFigures(c.security, c.amount, c.price, c.comm, c.fees, c.rate);
    EXPECT_DOUBLE_EQ(c.shares, f.shares);
    if (c.shares == 0) continue;
    // What the entry dialog would then debit for those shares is the proposal's total, within
    // the trade amount, and one more share would exceed it.
    const double costs = c.comm + c.fees;
    EXPECT_NEAR(ComputeEntryFigures(c.security, 0, c.price, f.shares, costs, c.rate).total, f.total, 1e-9);
    EXPECT_LE(f.total, c.amount + 1e-9);
    EXPECT_GT(ComputeEntryFigures(c.security, 0, c.price, f.shares + 1, costs, c.rate).total, c.amount);
  }
  const SharesFigures f = ComputeSharesFigures(TradesStock(), 10000, 33, 0, 0, 1);
  EXPECT_EQ("Total: $9,999.00", SharesTotalText(f.total, "$"));
  EXPECT_DOUBLE_EQ(31.35, PriceBelow(33, 5));
  EXPECT_DOUBLE_EQ(34.65, PriceAbove(33, 5));
  EXPECT_DOUBLE_EQ(1.2346, PriceAbove(1.23456, 0));
}

TEST(PortfolioTradeFigures, TradeAmountOfTheSharesCalculation) {
  PortfolioRecord portfolio{};
  portfolio.begequity = 50000;
  portfolio.portsize = 4;
  std::vector<PortfolioActivity> transactions(2);
  transactions[0].type = kPortfolioCash;
  transactions[0].amt = 10000;  // a deposit
  transactions[1].type = kPortfolioCash;
  transactions[1].amt = 2000;
  transactions[1].includegl = 1;  // a gain, not new money
  std::vector<PortfolioDayRow> rows(2);
  rows[1].RealizedEquity = 70000;
  TradeAmountFigures f = ComputeTradeAmountFigures(portfolio, transactions, rows, 3);
  EXPECT_DOUBLE_EQ(60000, f.initialEquity);
  EXPECT_DOUBLE_EQ(70000, f.realizedEquity);
  EXPECT_EQ(5, f.portfolioSize);
  EXPECT_EQ(3, f.filled);
  EXPECT_DOUBLE_EQ(12000, f.tradeAmount);
  portfolio.reinvest = 1;
  EXPECT_DOUBLE_EQ(14000, ComputeTradeAmountFigures(portfolio, transactions, rows, 3).tradeAmount);
  rows[1].RealizedEquity = -5;
  EXPECT_DOUBLE_EQ(0, ComputeTradeAmountFigures(portfolio, transactions, rows, 3).tradeAmount);
}

TEST(PortfolioTradeChecks, PositionFormsInOrder) {
  DayFirstDates = 0;
  PortfolioRecord portfolio{};
  portfolio.startdate = 20240101;
  // 100 shares; as an exit, of an entry that still holds 100.
  const PositionForm good{false, "ABC", 20240105, "10", "100", "5", "", "1005", 100};
  struct Case {
    const char* name;
    PositionForm form;
    bool known;
    bool anyTotal;
    const char* text;
    const char* title;
    int field;
  };
  auto with = [&](auto change) {
    PositionForm f = good;
    change(f);
    return f;
  };
  const Case cases[] = {
      {"passes", good, true, false, "", "", 0},
      {"no symbol", with([](PositionForm& f) { f.symbol = "  "; }), true, false, "A Symbol entry is required.",
       "Symbol Required", 1162},
      {"unknown symbol", good, false, false,
       "The entered Symbol was not found in the Symbol Setups. Do you wish to enter it anyway?", "Invalid Symbol", 0},
      {"before the start", with([](PositionForm& f) { f.date = 20231231; }), true, false,
       "The trade date cannot be before the Start Date of the Portfolio: 01/01/2024", "Date Not In Range", 1169},
      {"exit before its entry", with([](PositionForm& f) { f.exit = true; f.date = 20240102; }), true, false,
       "The trade date cannot be before the Entry Date of the position: 01/03/2024", "Date Not In Range", 1169},
      {"no price", with([](PositionForm& f) { f.price = ""; }), true, false, "An Entry Price is required.",
       "Entry Price Required", 1703},
      {"exit price with text after it", with([](PositionForm& f) { f.exit = true; f.price = "12x"; }), true, false,
       "The entered Exit Price is invalid.", "Invalid Exit Price", 1702},
      {"price 0", with([](PositionForm& f) { f.price = "0"; }), true, false,
       "The entered Entry Price must be a positive number.", "Invalid Entry Price", 1703},
      {"no shares", with([](PositionForm& f) { f.shares = ""; }), true, false, "A Shares entry is required.",
       "Shares Required", 1780},
      {"shares invalid", with([](PositionForm& f) { f.shares = "1e"; }), true, false, "The entered Shares is invalid.",
       "Invalid Shares", 1780},
      {"negative shares", with([](PositionForm& f) { f.shares = "-3"; }), true, false,
       "The entered Shares must be a positive number.", "Invalid Shares", 1780},
      {"commission invalid", with([](PositionForm& f) { f.commission = "five"; }), true, false,
       "The entered Commission is invalid.", "Invalid Commission", 1781},
      {"negative commission", with([](PositionForm& f) { f.commission = "-1"; }), true, false,
       "The entered Commission should be entered as a positive value.", "Invalid Commission", 1781},
      {"fees invalid", with([](PositionForm& f) { f.fees = "1,5"; }), true, false, "The entered Other Fees is invalid.",
       "Invalid Other Fees", 1782},
      {"negative fees", with([](PositionForm& f) { f.fees = "-0.5"; }), true, false,
       "The entered Other Fees should be entered as a positive value.", "Invalid Other Fees", 1782},
      {"no total", with([](PositionForm& f) { f.total = " "; }), true, false, "A Trade Amount entry is required.",
       "Trade Amount Required", 1785},
      {"total invalid", with([](PositionForm& f) { f.total = "$5"; }), true, false,
       "The entered Trade Amount is invalid.", "Invalid Trade Amount", 1785},
      // Numbers the portfolio tables cannot keep in 19 characters with six decimals.
      {"shares inf", with([](PositionForm& f) { f.shares = "inf"; }), true, false, "The entered Shares is invalid.",
       "Invalid Shares", 1780},
      {"commission nan", with([](PositionForm& f) { f.commission = "nan"; }), true, false,
       "The entered Commission is invalid.", "Invalid Commission", 1781},
      {"fees 1e-7", with([](PositionForm& f) { f.fees = "1e-7"; }), true, false, "The entered Other Fees is invalid.",
       "Invalid Other Fees", 1782},
      {"total 1e308", with([](PositionForm& f) { f.total = "1e308"; }), true, false,
       "The entered Trade Amount is invalid.", "Invalid Trade Amount", 1785},
      {"total 0 of an entry", with([](PositionForm& f) { f.total = "0"; }), true, false,
       "The entered Trade Amount should be entered as a positive number.", "Invalid Trade Amount", 1785},
      {"stock exit of 0", with([](PositionForm& f) { f.exit = true; f.total = "0"; }), true, false,
       "The entered Trade Amount should be entered as a positive number.", "Invalid Trade Amount", 1785},
      {"futures exit below 0", with([](PositionForm& f) { f.exit = true; f.total = "-250"; }), true, true, "", "", 0},
      {"exit beyond the position", with([](PositionForm& f) { f.exit = true; f.remainingShares = 50; f.shares = "80"; }),
       true, false, "The entered Shares cannot be more than the 50 shares remaining in the position.",
       "Invalid Shares", 1780},
      {"exit of what remains", with([](PositionForm& f) { f.exit = true; f.remainingShares = 49.5; f.shares = "49.5"; }),
       true, false, "", "", 0},
      {"exit of a closed position", with([](PositionForm& f) { f.exit = true; f.remainingShares = -30; f.shares = "1"; }),
       true, false, "The entered Shares cannot be more than the 0 shares remaining in the position.", "Invalid Shares",
       1780},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DialogCheck check = CheckPositionForm(c.form, portfolio, c.known, false, 20240103, c.anyTotal);
    EXPECT_EQ(c.text, check.text);
    EXPECT_EQ(c.title, check.title);
    EXPECT_EQ(c.field, check.field);
  }
  // Yes to the unknown symbol goes on with the next checks.
  EXPECT_TRUE(CheckPositionForm(good, portfolio, false, true, 0, false).Passed());
  // An exit has no symbol field to check.
  EXPECT_TRUE(CheckPositionForm(with([](PositionForm& f) { f.exit = true; f.symbol.clear(); }), portfolio, false, false,
                                20240103, false)
                  .Passed());
  DayFirstDates = 1;
  EXPECT_EQ("The trade date cannot be before the Start Date of the Portfolio: 01/02/2024",
            CheckPositionForm(with([](PositionForm& f) { f.date = 20240101; }), [] {
              PortfolioRecord p{};
              p.startdate = 20240201;
              return p;
            }(), true, false, 0, false).text);
  DayFirstDates = 0;
}

TEST(PortfolioTradeChecks, CashFormInOrder) {
  DayFirstDates = 0;
  PortfolioRecord portfolio{};
  portfolio.startdate = 20240101;
  struct Case {
    DateInt date;
    const char* desc;
    const char* amount;
    const char* text;
    const char* title;
    int field;
  };
  const Case cases[] = {
      {20240105, "Deposit", "1000", "", "", 0},
      {20240105, "Withdrawal", "-250.5", "", "", 0},
      {20231231, "", "", "The activity date cannot be before the Start Date of the Portfolio: 01/01/2024",
       "Date Not In Range", 1169},
      {20240105, "   ", "", "Please enter a Description for the adjustment.", "Description Required", 1485},
      {20240105, "Deposit", "", "An Amount is required.", "Amount Required", 1772},
      {20240105, "Deposit", "10 dollars", "The entered Amount is invalid.", "Invalid Amount", 1772},
      {20240105, "Deposit", "infinity", "The entered Amount is invalid.", "Invalid Amount", 1772},
      {20240105, "Deposit", "1e308", "The entered Amount is invalid.", "Invalid Amount", 1772},
      {20240105, "Deposit", "1e12", "The entered Amount is invalid.", "Invalid Amount", 1772},
      {20240105, "Deposit", "99999999999.99", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    const DialogCheck check = CheckCashForm(c.date, c.desc, c.amount, portfolio);
    EXPECT_EQ(c.text, check.text);
    EXPECT_EQ(c.title, check.title);
    EXPECT_EQ(c.field, check.field);
  }
}

TEST(PortfolioTradeChecks, OpenEntriesLeaveOutWhatIsFullyExited) {
  auto row = [](int32_t ident, int32_t type, const char* symbol, int32_t ls, DateInt date, double price,
                double shares) {
    PortfolioActivity t{};
    t.ident = ident;
    t.type = type;
    std::snprintf(t.symbol, sizeof t.symbol, "%s", symbol);
    t.ls = ls;
    t.date = date;
    t.price = price;
    t.shares = shares;
    return t;
  };
  const std::vector<PortfolioActivity> transactions = {
      row(1, kPortfolioEntry, "XYZ", 0, 20240105, 10, 100), row(1, kPortfolioExit, "XYZ", 0, 20240110, 11, 60),
      row(2, kPortfolioEntry, "ABC", 1, 20240104, 20, 50),  row(3, kPortfolioEntry, "abd", 0, 20240103, 5, 10),
      row(3, kPortfolioExit, "abd", 0, 20240106, 6, 4),     row(3, kPortfolioExit, "abd", 0, 20240107, 6, 6),
      row(4, kPortfolioEntry, "ABC", 0, 20240108, 21, 5),
      // Exited beyond its shares (as an older data folder may hold it): not open either.
      row(5, kPortfolioEntry, "OVR", 0, 20240108, 21, 50),  row(5, kPortfolioExit, "OVR", 0, 20240109, 22, 80),
  };
  const auto open = OpenEntriesForExit(transactions, nullptr);
  ASSERT_EQ(3u, open.size());
  // By symbol, then side: the long ABC before the short one.
  EXPECT_EQ(4, open[0].ident);
  EXPECT_EQ(2, open[1].ident);
  EXPECT_EQ(1, open[2].ident);
  EXPECT_DOUBLE_EQ(40, open[2].remainingShares);
  EXPECT_EQ("ABC" + std::string(12, ' ') + "020240108" + std::string(11, ' ') + "21.000000", OpenEntryKey(open[0]));
  // Updating an exit of the closed position lists its entry too.
  const auto updating = OpenEntriesForExit(transactions, &transactions[5]);
  ASSERT_EQ(4u, updating.size());
  EXPECT_EQ(3, updating[2].ident);
  // With everything exited there is nothing to list.
  EXPECT_TRUE(OpenEntriesForExit({transactions[3], transactions[4], transactions[5]}, nullptr).empty());
}

// ---- The rows the dialogs store ----

class PortfolioTradeRowsTest : public PortfolioFixture {
 protected:
  void SetUp() override {
    PortfolioFixture::SetUp();
    // The adverse move in percent is taken on the Trade Settings' trade amount, as a back-test's
    // trade returns are.
    settings_.TradeAmount = 10000;
    // ABC trades on the weekdays of January: the close rises 0.1 a day from 10.5.
    weekdays_ = DatesBetween(20240101, 20240131, true);
    std::vector<Prices> bars;
    for (size_t i = 0; i < weekdays_.size(); ++i) {
      Prices bar{};
      bar.date = weekdays_[i];
      bar.close = bar.open = 10.5 + 0.1 * static_cast<double>(i);
      bar.high = bar.close + 1;
      bar.low = bar.close - 1;
      bar.volume = 1000;
      bars.push_back(bar);
    }
    bars[7].high = 14;  // 10 January: a new high
    bars[8].low = 9;    // 11 January: the larger fall from it
    AddSecurityBars(1, "ABC", 1, bars);
    bars_ = bars;
  }

  PortfolioTransaction Read(int32_t ident, int32_t type, int32_t seq) {
    PortfolioTransaction probe{};
    probe.portident = portfolio_.portident;
    probe.ident = ident;
    probe.type = type;
    probe.seq = seq;
    DatabaseLockGuard lock;
    LocalTableHandle local(&SystemDb);
    std::string error;
    EXPECT_EQ(0, cbchain(nullptr, &local.handle, &probe, nullptr, 0, &error)) << ident << " " << type << " " << seq;
    return probe;
  }
  int CountRows() {
    PortfolioTransaction key{};
    key.portident = portfolio_.portident;
    const int where[] = {0, -1};
    DatabaseLockGuard lock;
    return static_cast<int>(CollectTableRows(&SystemDb, TABLE_PM2, key, where).size());
  }

  std::vector<DateInt> weekdays_;
  std::vector<Prices> bars_;
};

TEST_F(PortfolioTradeRowsTest, ExitsTakeTheNextSeqAndTheLastWritesHoldingStatistics) {
  StoredPortfolioMarket market(settings_);
  PortfolioTransaction entry = Entry(0, "ABC", 20240104, 0, 10, 100, 5, 1000, 1005);
  ASSERT_EQ(0, SavePortfolioEntry(entry));
  ASSERT_NE(0, entry.ident);

  PortfolioTransaction first = Exit(entry.ident, 0, "ABC", 20240108, 0, 11, 40, 5, 435);
  ASSERT_EQ(0, SavePortfolioExit(first, false, market, settings_));
  EXPECT_EQ(0, first.seq);
  EXPECT_EQ(0, Read(entry.ident, kPortfolioEntry, 0).daysheld);  // still open

  PortfolioTransaction second = Exit(entry.ident, 0, "ABC", 20240115, 0, 12.5, 60, 5, 745);
  ASSERT_EQ(0, SavePortfolioExit(second, false, market, settings_));
  EXPECT_EQ(1, second.seq);
  EXPECT_EQ(3, CountRows());

  // The statistics over the bars from 4 January to 15 January, worked out here from the bars:
  // the last bar's range left out, the last exit's price in.
  std::vector<Prices> held;
  for (const Prices& bar : bars_)
    if (bar.date >= 20240104 && bar.date <= 20240115) held.push_back(bar);
  double low = 10, high = 10, peak = held.front().high, worstFall = 0, fallPeak = 0, fallLow = 0;
  for (size_t i = 0; i + 1 < held.size(); ++i) {
    low = std::min(low, held[i].low);
    high = std::max(high, held[i].high);
    peak = std::max(peak, held[i].high);
    const double fall = (peak - held[i].low) / peak * 100;
    if (fall > worstFall) {
      worstFall = fall;
      fallPeak = peak;
      fallLow = held[i].low;
    }
  }
  low = std::min(low, 12.5);
  high = std::max(high, 12.5);
  const PortfolioTransaction stored = Read(entry.ident, kPortfolioEntry, 0);
  EXPECT_EQ(static_cast<int32_t>(held.size()) - 1, stored.daysheld);
  EXPECT_DOUBLE_EQ(low, stored.lowprice);
  EXPECT_DOUBLE_EQ(high, stored.highprice);
  EXPECT_EQ(0, stored.maxrange);
  EXPECT_DOUBLE_EQ(14, fallPeak);  // the new high of 10 January
  EXPECT_DOUBLE_EQ(9, fallLow);    // and the low of the next day
  EXPECT_NEAR((fallLow - fallPeak) * 100 / 10000 * 100, stored.drawdpct, 1e-9);
  EXPECT_NEAR((fallLow - fallPeak) * 100, stored.drawdamt, 1e-9);

  // Updating the first exit clears the statistics and, the position being still fully exited,
  // writes them again.
  first.price = 11.5;
  ASSERT_EQ(0, SavePortfolioExit(first, true, market, settings_));
  EXPECT_EQ(0, Read(entry.ident, kPortfolioExit, 0).seq);
  EXPECT_DOUBLE_EQ(11.5, Read(entry.ident, kPortfolioExit, 0).price);
  EXPECT_EQ(stored.daysheld, Read(entry.ident, kPortfolioEntry, 0).daysheld);

  // An exit beyond what the position holds is refused on save, new or updated; nothing changes.
  PortfolioTransaction beyond = Exit(entry.ident, 0, "ABC", 20240116, 0, 12, 1, 5, 7);
  EXPECT_EQ(kExitBeyondPosition, SavePortfolioExit(beyond, false, market, settings_));
  PortfolioTransaction grown = Read(entry.ident, kPortfolioExit, 0);
  grown.shares = 41;
  EXPECT_EQ(kExitBeyondPosition, SavePortfolioExit(grown, true, market, settings_));
  EXPECT_EQ(3, CountRows());
  EXPECT_DOUBLE_EQ(40, Read(entry.ident, kPortfolioExit, 0).shares);
  EXPECT_EQ(stored.daysheld, Read(entry.ident, kPortfolioEntry, 0).daysheld);

  // Deleting an exit clears the entry's statistics; deleting the position removes every row.
  ASSERT_EQ(0, DeletePortfolioExit(Read(entry.ident, kPortfolioExit, 1)));
  const PortfolioTransaction cleared = Read(entry.ident, kPortfolioEntry, 0);
  EXPECT_EQ(0, cleared.daysheld);
  EXPECT_EQ(0, cleared.lowprice);
  EXPECT_EQ(0, cleared.highprice);
  EXPECT_EQ(2, CountRows());
  ASSERT_EQ(0, DeletePortfolioPosition(portfolio_.portident, entry.ident));
  EXPECT_EQ(0, CountRows());
}

TEST_F(PortfolioTradeRowsTest, HoldingStatisticsOfAShortAndOfAnUnknownSymbol) {
  StoredPortfolioMarket market(settings_);
  // A short from 8 to 12 January: its best is the lowest low so far, its worst move the rise to
  // a later high (the 14 of 10 January from the low of 10 on 8 January).
  PortfolioTransaction shortEntry = Entry(7, "ABC", 20240108, 1, 11, 10, 0, 110, 110);
  ComputeHoldingStatistics(shortEntry, 20240112, 11.5, market, settings_);
  EXPECT_EQ(4, shortEntry.daysheld);
  EXPECT_DOUBLE_EQ(9, shortEntry.lowprice);
  EXPECT_DOUBLE_EQ(14, shortEntry.highprice);
  EXPECT_NEAR(-(14 - 10) * 10.0 / 10000 * 100, shortEntry.drawdpct, 1e-9);
  EXPECT_NEAR(-(14 - 10) * 10.0, shortEntry.drawdamt, 1e-9);

  // Without a security: the weekdays from entry to exit, both included (Friday to Tuesday: 3).
  PortfolioTransaction unknown = Entry(8, "NONE", 20240105, 0, 11, 10, 0, 110, 110);
  ComputeHoldingStatistics(unknown, 20240109, 12, market, settings_);
  EXPECT_EQ(3, unknown.daysheld);
  EXPECT_EQ(0, unknown.drawdpct);
}

TEST_F(PortfolioTradeRowsTest, CashRowsAreInsertedAndRewritten) {
  PortfolioTransaction cash = Cash(0, 20240110, -250, 0, "Withdrawal");
  ASSERT_EQ(0, SavePortfolioCash(cash));
  cash.date = 20240120;
  ASSERT_EQ(0, SavePortfolioCash(cash));
  EXPECT_EQ(1, CountRows());
  EXPECT_EQ(20240120, Read(cash.ident, kPortfolioCash, 0).date);
  ASSERT_EQ(0, DeletePortfolioCash(cash));
  EXPECT_EQ(0, CountRows());
}

}  // namespace
}  // namespace mv::test
