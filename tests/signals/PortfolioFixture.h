// Real portfolio and securities tables and price files in a temporary folder, with helpers that
// store securities with their bars and record entries, exits and cash transactions in pm2 the
// way the transaction dialogs store them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ScopedDatabases.h"
#include "core/AppState.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/SecuritiesRecords.h"
#include "formula/TradeSettingsBlock.h"
#include "signals/Portfolio.h"
#include "signals/PortfolioMarket.h"
#include "signals/PortfolioTables.h"

namespace mv::test {

// Every calendar day's date from first to last, weekdays only when asked.
inline std::vector<DateInt> DatesBetween(DateInt first, DateInt last, bool weekdaysOnly) {
  std::vector<DateInt> dates;
  // Loops over day numbers inclusive of both ends, so first after last gives an empty vector and
  // first equal to last gives one date; 1 to 31 January 2024 gives 31 dates, or 23 with
  // weekdaysOnly, which is why the ledger test counts 31 January as weekday 22.
  for (DayNumber d = DateIntToDayNumber(first); d <= DateIntToDayNumber(last); ++d) {
    const int weekday = WeekdayOfDayNumber(d);
    if (weekdaysOnly && (weekday == 0 || weekday == 6)) continue;
    dates.push_back(DayNumberToDateInt(d));
  }
  return dates;
}

// Each test gets fresh system and securities tables through databases_ and portfolio 1, "Mine",
// starting 1 January 2024 with 100,000; a test stores securities and rows, calls Build, then reads
// rows_, positions_ and warning_.
class PortfolioFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // PricesPath is global: it is saved here and restored in TearDown, so price files land in this
    // test's folder only.
    savedPrices_ = PricesPath;
    PricesPath = databases_.str() + "pricefiles/";
    std::filesystem::create_directories(PricesPath);
    for (TableType t : {TABLE_CFG, TABLE_PM1, TABLE_PM2}) Create(SystemDb, t);
    for (TableType t : {TABLE_SYM, TABLE_EXC, TABLE_FPM, TABLE_CFG, TABLE_PIP}) Create(SecuritiesDb, t);
    RegisterCacheLoaders();
    settings_ = TradeSettings{};
    // The ledger tests take 0.35 of a short position's amount off the available cash under this
    // setting.
    settings_.ShortMaintenanceMargin = 135;
    Text(settings_.AccountCurrency, "USD");
    // A forex position gets LotSize 1000 and Margin 20 from these two settings.
    settings_.ForexLotSize = 1000;
    settings_.ForexLeverage = 20;
    portfolio_ = DefaultPortfolio(1, "Mine");
    portfolio_.begequity = 100000;
    portfolio_.startdate = 20240101;
  }
  void TearDown() override {
    // Caches filled from this test's tables are cleared so the next test starts from its own.
    ClearAllCaches();
    PricesPath = savedPrices_;
  }

  // A security with bars on the dates: open = close, high and low one point around it unless the
  // caller shapes them afterwards.
  void AddSecurity(int32_t ident, const char* symbol, int32_t category, const std::vector<DateInt>& dates,
                   const std::vector<double>& closes, int32_t exchange = 0) {
    // closes must have at least as many values as dates; a close of 10.5 gives high 11.5 and low
    // 9.5.
    std::vector<Prices> bars(dates.size());
    for (size_t i = 0; i < dates.size(); ++i) {
      bars[i].date = dates[i];
      bars[i].open = bars[i].close = closes[i];
      bars[i].high = closes[i] + 1;
      bars[i].low = closes[i] - 1;
      bars[i].volume = 1000;
    }
    AddSecurityBars(ident, symbol, category, bars, exchange);
  }
  void AddSecurityBars(int32_t ident, const char* symbol, int32_t category, const std::vector<Prices>& bars,
                       int32_t exchange = 0) {
    // With no bars no price file is written and the record keeps firstdate and lastdate zero, as
    // the ledger test's NOPX needs; ASSERT_EQ returns from this helper only.
    if (!bars.empty()) {
      ASSERT_EQ(0, WritePriceFile(nullptr, ident, symbol, bars.data(), static_cast<int>(bars.size()), 0));
    }
    SecurityRecord row{};
    row.ident = ident;
    Text(row.symbol, symbol);
    row.category = category;
    row.exchange = exchange;
    if (!bars.empty()) {
      row.firstdate = bars.front().date;
      row.lastdate = bars.back().date;
    }
    Put(SecuritiesDb, row);
  }
  // A futures product for symbols whose first two characters are `code`.
  void AddFuturesProduct(const char* code, double pointValue, int32_t lotSize, double margin) {
    FuturesProduct product{};
    Text(product.product, code);
    product.pointval = pointValue;
    product.lotsize = lotSize;
    product.margin = margin;
    Put(SecuritiesDb, product);
    // Both caches are reloaded after the Put so a later Build sees the new product, each reload
    // expected to return 0.
    EXPECT_EQ(ReloadCache(FuturesProductCache), 0);
    EXPECT_EQ(ReloadCache(ProductCodePositionCache), 0);
  }

  // Rows as the dialogs store them.
  PortfolioTransaction Entry(int32_t ident, const char* symbol, DateInt date, int32_t ls, double price,
                             double shares, double comm, double posamt, double trdamt) {
    // Zero-initialising leaves seq, daysheld, lowprice and the cash fields at 0 unless the caller
    // sets them.
    PortfolioTransaction t{};
    t.portident = portfolio_.portident;
    t.ident = ident;
    t.type = kPortfolioEntry;
    Text(t.symbol, symbol);
    t.date = date;
    t.ls = ls;
    t.price = price;
    t.shares = shares;
    t.comm = comm;
    t.posamt = posamt;
    t.trdamt = trdamt;
    return t;
  }
  PortfolioTransaction Exit(int32_t ident, int32_t seq, const char* symbol, DateInt date, int32_t ls, double price,
                            double shares, double comm, double trdamt) {
    // An exit is an entry row with posamt 0, its type changed and seq set.
    PortfolioTransaction t = Entry(ident, symbol, date, ls, price, shares, comm, 0, trdamt);
    t.type = kPortfolioExit;
    t.seq = seq;
    return t;
  }
  PortfolioTransaction Cash(int32_t ident, DateInt date, double amt, int32_t includegl, const char* desc) {
    PortfolioTransaction t{};
    t.portident = portfolio_.portident;
    t.ident = ident;
    t.type = kPortfolioCash;
    t.date = date;
    t.amt = amt;
    // In the ledger tests 1 counts the amount in the ExDeposits balances as a gain, 0 keeps it out
    // of them.
    t.includegl = includegl;
    Text(t.desc, desc);
    return t;
  }
  void Store(std::vector<PortfolioTransaction> rows) {
    // Rows are taken by value and each is Put into pm2 as it stands.
    for (PortfolioTransaction& row : rows) Put(SystemDb, row);
  }

  // The program's own road: transactions from pm2, positions, then the ledger.
  void Build(DateInt today) {
    // Positions and the ledger are both derived from the same loaded transactions and market; each
    // call replaces all three results, so a test may change portfolio_ and build again.
    transactions_ = LoadPortfolioTransactions(portfolio_.portident);
    StoredPortfolioMarket market(settings_);
    positions_ = DerivePositions(portfolio_, transactions_, market, today);
    rows_ = BuildDailyLedger(portfolio_, transactions_, market, today, &warning_);
  }

  // The end-of-day row of a date.
  const PortfolioDayRow& DayEnd(DateInt date) const {
    const DayNumber day = DateIntToDayNumber(date);
    for (const PortfolioDayRow& row : rows_)
      if (row.Day == day && row.EndOfDay) return row;
    // The failure is recorded and the first row returned so the test goes on.
    ADD_FAILURE() << "no row for " << date;
    return rows_.front();
  }
  // The pointer points into positions_ and is only good until the next Build.
  const PortfolioPosition* PositionOf(int32_t ident) const {
    for (const PortfolioPosition& p : positions_)
      if (p.ident == ident) return &p;
    return nullptr;
  }

  ScopedDatabases databases_;
  std::string savedPrices_;
  TradeSettings settings_{};
  PortfolioRecord portfolio_{};
  std::vector<PortfolioActivity> transactions_;
  std::vector<PortfolioPosition> positions_;
  std::vector<PortfolioDayRow> rows_;
  DialogCheck warning_;
};

}  // namespace mv::test
