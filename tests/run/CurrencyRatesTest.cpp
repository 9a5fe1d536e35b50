#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "TradeTestSupport.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "core/JobControl.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "prices/PriceFile.h"
#include "run/CurrencyRates.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

using test::Create;
using test::Put;
using test::Text;
using test::TradeErrorRecorder;

struct Open {
  int32_t date;
  double open;
};

DayNumber Day(int32_t date) { return DateIntToDayNumber(date); }

// Forex pairs of a securities database with their price files:
//   USDJPY and EURUSD, GBPUSD trade against the account currency USD;
//   GBPCHF and EURNOK reach CHF and NOK through the bridges GBP and EUR;
//   NZDSEK has no bridge; AUDUSD has no prices; a stock and a symbol of 8 characters are passed
//   over. GOLD01 is known to the currency-pair cache as XAU against JPY.
class CurrencyRatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPrices_ = PricesPath;
    PricesPath = databases_.str();
    for (TableType t : {TABLE_SYM, TABLE_PIP}) Create(SecuritiesDb, t);
    Pair(1, "USDJPY", 5, {{20240102, 110}, {20240103, 111}, {20240105, 112}});
    Pair(2, "EURUSD", 5, {{20240102, 1.25}, {20240103, 1.28}});
    Pair(3, "GBPCHF", 5, {{20240102, 1.1}, {20240103, 1.2}});
    Pair(4, "GBPUSD", 5, {{20240103, 1.6}});
    Pair(5, "NZDSEK", 5, {{20240102, 6}});
    Pair(6, "EURNOK", 5, {{20240103, 10}});
    Pair(7, "AUDUSD", 5, {});
    Pair(8, "CADUSD", 1, {{20240102, 0.75}});
    Pair(9, "EURUSDX1", 5, {{20240102, 2}});
    ForexPair gold{};
    Text(gold.pair, "GOLD01");
    gold.inverse = 1;
    Text(gold.basecur, "XAU");
    Text(gold.quotecur, "JPY");
    Put(SecuritiesDb, gold);
    LoadCurrencyPairCache();
  }
  void TearDown() override {
    {
      CacheHold hold(CurrencyPriceCache);
      ClearCurrencyPriceCache();
    }
    CacheClear(CurrencyPairCache);
    PricesPath = savedPrices_;
    DayFirstDates = 0;
  }

  static void Pair(int32_t ident, const char* symbol, int32_t category, const std::vector<Open>& opens) {
    SecurityRecord s{};
    s.ident = ident;
    Text(s.symbol, symbol);
    s.category = category;
    Put(SecuritiesDb, s);
    if (opens.empty()) return;
    std::vector<Prices> bars;
    for (const Open& o : opens) {
      Prices bar;
      bar.date = o.date;
      bar.open = bar.high = bar.low = bar.close = o.open;
      bars.push_back(bar);
    }
    ASSERT_EQ(WritePriceFile(nullptr, ident, symbol, bars.data(), static_cast<int>(bars.size()), 0), 0);
  }

  test::ScopedDatabases databases_;
  std::string savedPrices_;
  test::RecordingMessageBox boxes_;
};

TEST_F(CurrencyRatesTest, RatesDirectAndThroughBridges) {
  LoadCurrencyPrices("USD", "");
  TradeErrorRecorder recorder;
  struct Case {
    const char* symbol;
    int32_t date;
    double pairPrice, rate;
  } cases[] = {
      {"USDJPY", 20240102, 110, 110},     // the base is the account currency: the pair's price
      {"USDJPY", 20240104, 0, 111},       // no price: the cached rate of the last day before
      {"EURUSD", 20240102, 1.25, 1},      // the quote is the account currency
      {"EURJPY", 20240105, 0, 112},       // yen per dollar on the exit day
      {"EURJPY", 20240301, 0, 112},       // after the last rate: the last rate
      {"EURGBP", 20240104, 0, 0.625},     // GBP per dollar from GBPUSD's inverse
      {"GBPCHF", 20240103, 0, 0.75},      // 1.2 francs per pound x 0.625 pounds per dollar
      {"EURNOK", 20240104, 0, 7.8125},    // 10 kroner per euro x 0.78125 euros per dollar
      {"GOLD01", 20240105, 0, 112},       // the pair cache says XAU against JPY
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(GetConversionRate(c.symbol, "USD", Day(c.date), "", 0, c.pairPrice), c.rate, 1e-12)
        << c.symbol << " " << c.date;
  }
  EXPECT_TRUE(recorder.errors.empty()) << recorder.errors[0].text;
}

TEST_F(CurrencyRatesTest, MissingRatesAndUnfitSymbolsStopTheJobThatAsked) {
  LoadCurrencyPrices("USD", "");
  struct Case {
    const char* symbol;
    int32_t date;
    const char* layout;
    int dayFirst;
    const char* text;
  } cases[] = {
      {"EURJPY", 20231229, "", 0, "Unable to find conversion rate from JPY to USD (pair: EURJPY) on 12/29/2023"},
      {"EURJPY", 20231229, "", 1, "Unable to find conversion rate from JPY to USD (pair: EURJPY) on 29/12/2023"},
      // The bridge had no rate yet on the pair's first day: that day has none either.
      {"GBPCHF", 20240102, "", 0, "Unable to find conversion rate from CHF to USD (pair: GBPCHF) on 01/02/2024"},
      {"NZDSEK", 20240102, "", 0, "Unable to find conversion rate from SEK to USD (pair: NZDSEK) on 01/02/2024"},
      {"EURAUD", 20240102, "", 0, "Unable to find conversion rate from AUD to USD (pair: EURAUD) on 01/02/2024"},
      {"EURUSDX1", 20240102, "", 0, "Unable to extract Base and Quote currencies from EURUSDX1. Symbol Layout: "},
      {"EURJPY", 20240102, "BBB.QQQ", 0,
       "Unable to extract Base and Quote currencies from EURJPY. Symbol Layout: BBB.QQQ"},
  };
  for (const Case& c : cases) {
    DayFirstDates = c.dayFirst;
    TradeErrorRecorder recorder;
    EXPECT_EQ(GetConversionRate(c.symbol, "USD", Day(c.date), c.layout, 0, 0), 1) << c.symbol;
    ASSERT_EQ(recorder.errors.size(), 1u) << c.symbol;
    EXPECT_EQ(recorder.errors[0].text, c.text);
    EXPECT_EQ(recorder.errors[0].stopJob, 1);
  }
}

TEST_F(CurrencyRatesTest, OutsideAJobAFailureStopsNothing) {
  LoadCurrencyPrices("USD", "");
  test::EventCapture events;
  JobStopRequested = 0;
  // A job thread whose sink stops its job, and at the same time a thread of the viewer (no sink)
  // asking the same missing rate.
  std::atomic<int> jobStopped{0};
  std::thread job([&] {
    ScopedTradeErrorSink sink([&](std::string_view, int stop) {
      if (stop) jobStopped = 1;
    });
    GetConversionRate("NZDSEK", "USD", Day(20240102), "", 0, 0);
  });
  double viewerRate = 0;
  std::thread viewer([&] { viewerRate = GetConversionRate("NZDSEK", "USD", Day(20240103), "", 0, 0); });
  job.join();
  viewer.join();
  EXPECT_EQ(jobStopped, 1);
  EXPECT_EQ(viewerRate, 1);
  EXPECT_EQ(JobStopRequested, 0);
  int logged = 0;
  for (const auto& e : events.Events()) {
    logged += e.text == "Unable to find conversion rate from SEK to USD (pair: NZDSEK) on 01/03/2024";
  }
  EXPECT_EQ(logged, 1) << "the viewer's failure is logged, the job's goes to its sink";
}

TEST_F(CurrencyRatesTest, RebuildFollowsTheAccountCurrencyAndLayout) {
  LoadCurrencyPrices("USD", "");
  LoadCurrencyPrices("JPY", "");
  TradeErrorRecorder recorder;
  // Dollars per yen now, from USDJPY's inverse; the yen itself needs no rate.
  EXPECT_NEAR(GetConversionRate("EURUSD", "JPY", Day(20240103), "", 0, 0), 1.0 / 111, 1e-15);
  EXPECT_EQ(GetConversionRate("USDJPY", "JPY", Day(20240103), "", 0, 0), 1);
  // EUR through the bridge USD: 1 / 1.28 euros per dollar x 1 / 111 dollars per yen.
  EXPECT_NEAR(GetConversionRate("GBPEUR", "JPY", Day(20240103), "", 0, 0), 1 / 1.28 / 111, 1e-15);
  EXPECT_TRUE(recorder.errors.empty());
  // A layout the stored symbols do not fit leaves no rates at all.
  LoadCurrencyPrices("USD", "BBB/QQQ");
  EXPECT_EQ(GetConversionRate("EUR/JPY", "USD", Day(20240103), "BBB/QQQ", 0, 0), 1);
  ASSERT_EQ(recorder.errors.size(), 1u);
  EXPECT_EQ(recorder.errors[0].text, "Unable to find conversion rate from JPY to USD (pair: EUR/JPY) on 01/03/2024");
}

TEST_F(CurrencyRatesTest, LayoutPositionsAndThePairCache) {
  std::string base, quote;
  EXPECT_EQ(ExtractPairCurrencies("EUR.JPY", base, quote, "BBB.QQQ", "USD"), 0);
  EXPECT_EQ(base + quote, "EURJPY");
  EXPECT_EQ(ExtractPairCurrencies("GOLD01", base, quote, "", "USD"), 0);
  EXPECT_EQ(base + quote, "XAUJPY");
  EXPECT_EQ(ExtractPairCurrencies("EUR", base, quote, "BBB", "USD"), 0);
  EXPECT_EQ(base + quote, "EURUSD") << "no quote in the layout: the account currency";
  EXPECT_EQ(ExtractPairCurrencies("EURJPY12", base, quote, "BBB.QQQ", "USD"), 1);
  EXPECT_EQ(base + quote, "");
}

}  // namespace
}  // namespace mv
