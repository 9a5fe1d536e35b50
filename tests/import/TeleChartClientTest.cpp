// The program's TeleChart client over the real plug-in (and the broken ones built for the
// tests): connecting, the cursor readers and the buffers that grow with what the service gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "TeleChartTestSupport.h"
#include "core/Dates.h"
#include "import/TeleChartClient.h"
#include "support/TestSeams.h"

namespace mv::test {
namespace {

// For every unusable library, each fetch answers 1, counts stay 0 and each loader answers 1
// without moving the cursor; Disconnect still answers 0.
TEST(TeleChartClientTest, AnUnusablePlugInLeavesEveryOperationAnsweringNothing) {
  TcServiceFolder service(kTcFixture);
  struct Case {
    const char* what;
    std::string library;
    int connect;
  };
  // Loading fails for the first three cases, so Connect answers 1; the last loads and TC_Init
  // succeeds, so Connect answers 0 but every later call fails.
  const Case cases[] = {
      {"missing", std::string(kTcFixture) + "/NoSuchPlugIn.so", 1},
      {"not a library", std::string(kTcFixture) + "/symbols.txt", 1},
      {"no factory", kTcNoFactoryPlugin, 1},
      // Its object reaches the service, then fails every call.
      {"failing members", kTcFailingPlugin, 0},
  };
  for (const Case& c : cases) {
    TeleChartClient client(c.library);
    EXPECT_EQ(client.Connect(), c.connect) << c.what;
    EXPECT_EQ(client.FetchSymbols(), 1) << c.what;
    EXPECT_EQ(client.SymbolCount(), 0) << c.what;
    EXPECT_EQ(client.ChartListCount(), 0) << c.what;
    EXPECT_EQ(client.FetchPrices(1, 10), 1) << c.what;
    EXPECT_EQ(client.FetchCriteria(1), 1) << c.what;
    EXPECT_EQ(client.FetchChartLists(), 1) << c.what;
    EXPECT_EQ(client.FetchListSymbols(1), 1) << c.what;
    int32_t cursor = 0;
    TeleChartSymbol symbol;
    EXPECT_EQ(client.LoadSymbols(cursor, symbol), 1) << c.what;
    Prices bar{};
    EXPECT_EQ(client.LoadPrices(cursor, bar, 0), 1) << c.what;
    TeleChartCriterion criterion;
    EXPECT_EQ(client.LoadCriteria(cursor, criterion), 1) << c.what;
    TeleChartChartList list;
    EXPECT_EQ(client.LoadChartLists(cursor, list), 1) << c.what;
    std::string text;
    EXPECT_EQ(client.LoadListSymbols(cursor, text), 1) << c.what;
    // A single cursor is shared by all five loaders, so this checks that none of them advanced it.
    EXPECT_EQ(cursor, 0) << c.what;
    EXPECT_EQ(client.Disconnect(), 0);
  }
  // The real plug-in without the service: connecting fails, and nothing is listed.
  TcServiceFolder none("");
  // An empty TcServiceFolder means no service, so even the working plug-in cannot connect.
  TeleChartClient client(kTcPlugin);
  EXPECT_EQ(client.Connect(), 1);
  EXPECT_EQ(client.FetchSymbols(), 1);
  int32_t cursor = 0;
  TeleChartSymbol symbol;
  EXPECT_EQ(client.LoadSymbols(cursor, symbol), 1);
}

TEST(TeleChartClientTest, SymbolsTakeTheirKindAndOptionableAndSkipOtherCategories) {
  TcServiceFolder service(kTcFixture);
  TeleChartClient client(kTcPlugin);
  ASSERT_EQ(client.Connect(), 0);
  // Nothing is counted before FetchSymbols.
  EXPECT_EQ(client.SymbolCount(), 0);
  ASSERT_EQ(client.FetchSymbols(), 0);
  // The count is the service's whole list of 7, including the SKIP symbol that the loader later
  // passes over.
  EXPECT_EQ(client.SymbolCount(), 7);
  struct Read {
    int32_t cursor;
    std::string symbol, name;
    int32_t exchange, optionable, kind;
  };
  std::vector<Read> read;
  int32_t cursor = 0;
  TeleChartSymbol s;
  while (client.LoadSymbols(cursor, s) == 0) read.push_back({cursor, s.symbol, s.name, s.exchange, s.optionable, s.kind});
  // "$SPX" is an index whatever its category (7); "SKIP" (category 3) is passed over and the
  // cursor moves past it, so that each cursor is the symbol's position in the service's list.
  const std::vector<Read> want = {
      {1, "IBM", "International Business Machines", 1, 1, 1},
      {2, "$SPX", "S&P 500 Index", 0, 2, 2},
      {4, "XYZ", "Xyz Composite", 3, 2, 2},
      {5, "ACME", "Acme Widgets", 7, 2, 1},
      {6, "BAD,1", "Bad Symbol Inc", 1, 2, 1},
      {7, "NOBAR", "No Bars Ltd", 9, 2, 1},
  };
  // Six rows, not seven, because SKIP (position 3) is dropped.
  ASSERT_EQ(read.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(read[i].cursor, want[i].cursor) << i;
    EXPECT_EQ(read[i].symbol, want[i].symbol) << i;
    EXPECT_EQ(read[i].name, want[i].name) << i;
    EXPECT_EQ(read[i].exchange, want[i].exchange) << i;
    EXPECT_EQ(read[i].optionable, want[i].optionable) << i;
    EXPECT_EQ(read[i].kind, want[i].kind) << i;
  }
  // The last successful read left the cursor at 7, and the failing read after it does not move it.
  EXPECT_EQ(cursor, 7);
}

// All bars of the symbol at the position, as the reader gives them.
std::vector<Prices> ReadAllBars(TeleChartClient& client, int32_t position, int32_t maxBars, double factor) {
  std::vector<Prices> bars;
  // A failed fetch gives an empty vector, and the cursor loop is never entered.
  if (client.FetchPrices(position, maxBars) != 0) return bars;
  int32_t cursor = 0;
  Prices bar{};
  while (client.LoadPrices(cursor, bar, factor) == 0) bars.push_back(bar);
  return bars;
}

TEST(TeleChartClientTest, BarsComeOldestFirstWithTheVolumeFactorApplied) {
  TcServiceFolder service(kTcFixture);
  TeleChartClient client(kTcPlugin);
  ASSERT_EQ(client.Connect(), 0);
  ASSERT_EQ(client.FetchSymbols(), 0);
  // XYZ: bars of the 3rd, 4th and 5th, which the service gives newest first.
  const std::vector<Prices> bars = ReadAllBars(client, 4, 30000, 0);
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_EQ(bars[0].date, 20240103);
  EXPECT_EQ(bars[1].date, 20240104);
  EXPECT_EQ(bars[2].date, 20240105);
  EXPECT_DOUBLE_EQ(bars[1].open, 10.5);
  EXPECT_DOUBLE_EQ(bars[1].high, 12);
  EXPECT_DOUBLE_EQ(bars[1].low, 10);
  EXPECT_DOUBLE_EQ(bars[1].close, 11.5);
  EXPECT_EQ(bars[1].volume, 2000);
  EXPECT_EQ(bars[1].openInterest, 0);
  // Factor 0.001: 1000 gives 1 and 2500 (IBM) gives 3 (halves round up); factor 0 keeps them.
  struct Case {
    // The service position of the symbol: 4 is XYZ and 1 is IBM.
    int32_t position;
    double factor;
    std::vector<int32_t> volumes;
  };
  // A factor that takes a volume past the int32 range stops at its end.
  for (const Case& c : {Case{4, 0.001, {1, 2, 3}}, Case{1, 0.001, {1, 3, 1, 3}}, Case{1, 0, {1000, 2500, 1499, 3000}},
                        Case{1, 1e6, {1000000000, INT32_MAX, 1499000000, INT32_MAX}}}) {
    // Worked volumes: factor 0.001 turns 2500 into 2.5, rounded up to 3, and 1499 into 1; factor
    // 1e6 turns 2500 into 2.5e9, which is past INT32_MAX (2147483647) and so stops at INT32_MAX,
    // while 1499 gives 1.499e9, which fits.
    std::vector<int32_t> volumes;
    for (const Prices& b : ReadAllBars(client, c.position, 30000, c.factor)) volumes.push_back(b.volume);
    EXPECT_EQ(volumes, c.volumes) << c.position << " " << c.factor;
  }
  // A symbol without bars: the reader answers 1 at once.
  int32_t cursor = 0;
  Prices bar{};
  // Position 7 is NOBAR: the fetch succeeds, but there is no bar to load, so the first LoadPrices
  // answers 1.
  ASSERT_EQ(client.FetchPrices(7, 30000), 0);
  EXPECT_EQ(client.LoadPrices(cursor, bar, 0), 1);
  EXPECT_EQ(cursor, 0);
}

// 30001 bars and 1200 criteria are one past and 200 past the client's starting capacities of 30000
// and 1000, so both buffers have to grow.
TEST(TeleChartClientTest, LongHistoriesAndCriteriaListsGrowTheBuffersAndComeOutWhole) {
  TempDir dir;
  TcSymbol s;
  s.number = 900;
  s.symbol = "LONG";
  s.name = "Long History";
  const DayNumber first = DateIntToDayNumber(19000101);
  for (int i = 0; i < 30001; ++i) {
    Prices b{};
    b.date = DayNumberToDateInt(first + i);
    // The close cycles every 400 days in steps of 0.25, and open, high and low sit at fixed
    // offsets from it.
    b.close = 10 + (i % 400) * 0.25;
    b.open = b.close - 0.5;
    b.high = b.close + 1;
    b.low = b.close - 1;
    b.volume = 100 + i;
    s.bars.push_back(b);
  }
  // Each name carries two trailing blanks so trimming can be checked, and values are i*0.5, so the
  // last (1199) is 599.5.
  for (int i = 0; i < 1200; ++i) s.criteria.emplace_back("Criterion " + std::to_string(i) + "  ", i * 0.5f);
  WriteTcService(dir.path(), {s});
  TcServiceFolder service(dir.str());
  TeleChartClient client(kTcPlugin);
  ASSERT_EQ(client.Connect(), 0);
  EXPECT_EQ(client.BarCapacity(), 30000u);
  EXPECT_EQ(client.CriteriaCapacity(), 1000u);
  ASSERT_EQ(client.FetchSymbols(), 0);

  // A maxBars of 0x7fffffff asks for every bar.
  const std::vector<Prices> bars = ReadAllBars(client, 1, 0x7fffffff, 0);
  // The bar buffer grows to exactly the 30001 bars served.
  EXPECT_EQ(client.BarCapacity(), 30001u);
  ASSERT_EQ(bars.size(), s.bars.size());
  // Checks every 997th bar instead of all 30001.
  for (size_t i = 0; i < bars.size(); i += 997) {
    EXPECT_EQ(bars[i].date, s.bars[i].date) << i;
    EXPECT_DOUBLE_EQ(bars[i].close, s.bars[i].close) << i;
    EXPECT_EQ(bars[i].volume, s.bars[i].volume) << i;
  }
  EXPECT_EQ(bars.back().date, s.bars.back().date);
  // A shorter load afterwards keeps the buffers as they are.
  EXPECT_EQ(ReadAllBars(client, 1, 10, 0).size(), 10u);
  // Capacity never shrinks: after a 10-bar load it is still 30001.
  EXPECT_EQ(client.BarCapacity(), 30001u);

  ASSERT_EQ(client.FetchCriteria(1), 0);
  int32_t cursor = 0;
  TeleChartCriterion criterion;
  std::vector<TeleChartCriterion> criteria;
  while (client.LoadCriteria(cursor, criterion) == 0) criteria.push_back(criterion);
  EXPECT_EQ(client.CriteriaCapacity(), 1200u);
  ASSERT_EQ(criteria.size(), 1200u);
  EXPECT_EQ(criteria[1199].name, "Criterion 1199");  // trailing blanks removed
  EXPECT_DOUBLE_EQ(criteria[1199].value, 599.5);
}

TEST(TeleChartClientTest, CriteriaNamesAreCutAndTrimmedAndChartListsReadInOrder) {
  TcServiceFolder service(kTcFixture);
  TeleChartClient client(kTcPlugin);
  ASSERT_EQ(client.Connect(), 0);
  ASSERT_EQ(client.FetchSymbols(), 0);
  ASSERT_EQ(client.FetchCriteria(1), 0);
  std::vector<TeleChartCriterion> criteria;
  int32_t cursor = 0;
  TeleChartCriterion c;
  while (client.LoadCriteria(cursor, c) == 0) criteria.push_back(c);
  ASSERT_EQ(criteria.size(), 3u);
  EXPECT_EQ(criteria[0].name, "EPS Rank");
  EXPECT_DOUBLE_EQ(criteria[0].value, 87.5);
  // The 60-character name arrives as its first 50 characters.
  EXPECT_EQ(criteria[1].name, std::string(50, 'A'));
  EXPECT_DOUBLE_EQ(criteria[1].value, -3.25);
  EXPECT_EQ(criteria[2].name, "Price Change");

  ASSERT_EQ(client.FetchChartLists(), 0);
  EXPECT_EQ(client.ChartListCount(), 4);
  std::vector<std::pair<std::string, int32_t>> lists;
  cursor = 0;
  TeleChartChartList list;
  while (client.LoadChartLists(cursor, list) == 0) lists.emplace_back(list.name, list.type);
  // Names and types come in the service's list order.
  EXPECT_EQ(lists, (std::vector<std::pair<std::string, int32_t>>{
                       {"Tech Leaders", 4}, {"My Watch List", 3}, {"Industry Group", 5}, {"Sector Fund", 8}}));
  ASSERT_EQ(client.FetchListSymbols(1), 0);
  std::vector<std::string> symbols;
  cursor = 0;
  std::string symbol;
  while (client.LoadListSymbols(cursor, symbol) == 0) symbols.push_back(symbol);
  // NOTKNOWN is not among the service's symbols but still comes through as text.
  EXPECT_EQ(symbols, (std::vector<std::string>{"IBM", "ACME", "NOTKNOWN"}));
}

}  // namespace
}  // namespace mv::test
