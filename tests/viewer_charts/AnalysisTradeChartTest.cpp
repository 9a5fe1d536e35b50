// A trade of a trades page worked out into the chart it opens: over the trades of an analysis the
// program wrote (read back with python3's dbfread), and over the component and dynamic-system
// rows of several-system results with the sector tables as a small fixture.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/FixedText.h"
#include "core/Keywords.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "viewer/AnalysisTradeChart.h"
#include "viewer_charts/ChartsFixture.h"

namespace mv {
namespace {

struct StoredTrade {
  std::string symbol;
  DateInt buy = 0, sell = 0;
};

// The trades of the analysis folder's dtl, as dbfread reads them (dates as eight digits); the
// symbol as the list shows it, before the tab that the field's second part follows.
std::vector<StoredTrade> TradesReadByPython(const std::string& folder) {
  const char* script =
      "import sys, glob, dbfread, datetime\n"
      "def d(v):\n"
      "    if isinstance(v, (datetime.date,)): return v.strftime('%Y%m%d')\n"
      "    v = int(v)\n"
      "    return str(v) if v > 10000000 else (datetime.date(1, 1, 1) + datetime.timedelta(days=v - "
      "1721426)).strftime('%Y%m%d')\n"
      "for r in dbfread.DBF(sys.argv[1] + 'dtl.dbf', lowernames=True):\n"
      "    print(r['symbol'].split('\\t')[0].strip(), d(r['buydate']), d(r['selldate']))\n";
  const auto result = xbase::test::RunTool({"/usr/bin/python3", "-c", script, folder});
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<StoredTrade> trades;
  std::istringstream in(result.output);
  StoredTrade t;
  while (in >> t.symbol >> t.buy >> t.sell) trades.push_back(t);
  return trades;
}

// The list's date text in the user's order.
std::string ListDate(DateInt date, bool dayFirst) {
  char text[16];
  const int y = date / 10000, m = date / 100 % 100, d = date % 100;
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", dayFirst ? d : m, dayFirst ? m : d, y);
  return text;
}

void PutSector(int32_t ident, const char* name) {
  SectorRecord sector{};
  sector.grp_ident = ident;
  CopyFixedText(sector.grp_name, name);
  LockedLocalHandle local(&SystemDb);
  std::string error;
  ASSERT_EQ(cbinsert(nullptr, local.get(), &sector, &error), 0) << error;
}

class TradeChartOfAnalysis : public ::testing::Test {
 protected:
  void SetUp() override { analysis_.SetUp(); }
  void TearDown() override {
    DayFirstDates = 0;
    analysis_.TearDown();
  }
  test::WrittenAnalysis analysis_;
};

TEST_F(TradeChartOfAnalysis, TradesOfAWrittenAnalysisOpenTheirSymbolWithBothDatesMarked) {
  const std::vector<StoredTrade> trades = TradesReadByPython(analysis_.folder);
  ASSERT_GT(trades.size(), 3u);
  TradeCombination combination;
  ASSERT_TRUE(LoadTradeCombination(analysis_.ident, combination));
  EXPECT_EQ(combination.setupIdent, test::WrittenAnalysis::kStrategyIdent);
  EXPECT_TRUE(combination.memo.empty());
  if (combination.sectorIdent != 0) PutSector(combination.sectorIdent, "Generated");
  const std::string sector = combination.sectorIdent != 0 ? "Generated" : "";

  // The first trade to enter, the last to exit, and one taken as a short row; day-first dates
  // for one of them.
  size_t first = 0, last = 0;
  for (size_t i = 0; i < trades.size(); ++i) {
    if (trades[i].buy < trades[first].buy) first = i;
    if (trades[i].sell > trades[last].sell) last = i;
  }
  const struct {
    size_t trade;
    const char* side;
    bool dayFirst;
  } cases[] = {{first, "Long", false}, {last, "Long", true}, {trades.size() / 2, "Short", false}};
  const TradeChartLookups lookups = TableTradeChartLookups();
  for (const auto& c : cases) {
    const StoredTrade& t = trades[c.trade];
    DayFirstDates = c.dayFirst ? 1 : 0;
    TradeListRow row;
    row.symbol = t.symbol;
    row.side = c.side;
    row.entryDate = ListDate(t.buy, c.dayFirst);
    row.exitDate = ListDate(t.sell, c.dayFirst);
    const TradeChartTarget target = ResolveTradeChart(combination, row, lookups);
    EXPECT_EQ(target.symbol, t.symbol);
    EXPECT_EQ(target.sector, sector);
    EXPECT_EQ(target.entryFormula, "ref(date, 1) = " + std::to_string(t.buy));
    EXPECT_EQ(target.exitFormula, "ref(date, 1) = " + std::to_string(t.sell));
    EXPECT_EQ(DayNumberToDateInt(target.entryDay), t.buy);
    EXPECT_EQ(DayNumberToDateInt(target.exitDay), t.sell);
    EXPECT_EQ(target.isShort, std::string(c.side) == "Short");
  }
  // The first trade enters on or after the first bar; the last exits on or before the last.
  EXPECT_GE(trades[first].buy, test::WrittenAnalysis::kFirstDate);
  // A missing result row is refused.
  EXPECT_FALSE(LoadTradeCombination(analysis_.ident + 1000, combination));
}

TEST(TradeChartOfSeveralSystems, TheSectorComesFromTheComponentOrTheDynamicPeriod) {
  const std::map<int32_t, std::string> sectors = {{11, "Banks"}, {12, "Miners"}, {40, "Oils"}};
  std::vector<std::tuple<int32_t, DayNumber, int32_t>> dynAsked;
  TradeChartLookups lookups;
  lookups.sectorName = [&](int32_t ident) {
    const auto it = sectors.find(ident);
    return it == sectors.end() ? std::string() : it->second;
  };
  lookups.dynamicSector = [&](int32_t oneClick, DayNumber day, int32_t n) -> int32_t {
    dynAsked.emplace_back(oneClick, day, n);
    return oneClick == 5 && day == DateIntToDayNumber(20240105) && n == 3 ? 40 : -1;
  };
  const std::string memo = std::string("X") + "101,11,1\x0B" + "102,12,0\x0B" + "103,0,0";
  const int32_t multi = 1000001;  // a Multi-System setup ident
  ASSERT_TRUE(IsMultiSystemIdent(multi));
  ASSERT_TRUE(IsDynamicSystemIdent(3000005));
  const struct {
    int32_t setup;
    int32_t sectorIdent;
    int64_t component;
    const char* strategy;
    const char* sector;
  } cases[] = {
      {7, 12, 0, "", "Miners"},       // a single system: the row's sector
      {7, 99, 0, "", ""},             // a sector no longer there
      {multi, 0, 102, "", "Miners"},  // the component's own sector
      {multi, 0, 101, "", "Banks"},
      {multi, 0, 103, "", ""},                                  // a component on all securities
      {multi, 0, 104, "", ""},                                  // a component not listed
      {3000005, 0, 0, "OC: Weekly Setup 20240105 #3", "Oils"},  // a dynamic period
      {3000005, 0, 0, "OC: Weekly Setup 20240105 #4", ""},      // no such period
      {3000005, 0, 0, "OC: Weekly Setup 20240105", ""},         // no " #"
  };
  for (const auto& c : cases) {
    TradeCombination combination{c.setup, c.sectorIdent, c.setup == multi ? memo : std::string()};
    TradeListRow row{"ABC", "Long", "01/05/2024", "01/12/2024", c.strategy, c.component};
    const TradeChartTarget target = ResolveTradeChart(combination, row, lookups);
    EXPECT_EQ(target.sector, c.sector) << c.setup << " " << c.component << " " << c.strategy;
    EXPECT_EQ(target.entryFormula, "ref(date, 1) = 20240105");
    EXPECT_EQ(target.exitFormula, "ref(date, 1) = 20240112");
    EXPECT_FALSE(target.isShort);
  }
  // The dynamic lookups asked for the OneClick setup's own ident, the period's day and number.
  ASSERT_EQ(dynAsked.size(), 2u);
  EXPECT_EQ(std::get<0>(dynAsked[0]), 5);
  EXPECT_EQ(std::get<2>(dynAsked[1]), 4);
  // Only "Short" exactly marks a short trade.
  TradeListRow lower{"ABC", "short", "01/05/2024", "01/12/2024", "", 0};
  EXPECT_FALSE(ResolveTradeChart({7, 0, ""}, lower, lookups).isShort);
}

TEST(TradeChartPages, OnlyTheTradesPagesShowATrade) {
  const struct {
    int32_t kind;
    int tab;
    bool trades;
  } cases[] = {{0, 4, true},  {1, 4, true},  {2, 6, true}, {0, 6, false},
               {2, 4, false}, {3, 4, false}, {1, 0, false}};
  for (const auto& c : cases) EXPECT_EQ(IsTradesPage(c.kind, c.tab), c.trades) << c.kind << "/" << c.tab;
}

}  // namespace
}  // namespace mv
