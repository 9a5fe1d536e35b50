// AutoSearch combination counts from the setup, link and rule tables, and the evaluation dates
// kept inside the price data.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "core/AppState.h"
#include "db/CombinationCounts.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"
#include "db/TableRows.h"
#include "ScopedDatabases.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

using test::Create;
using test::Put;
using test::Text;

class CombinationCountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TableType t : {TABLE_GRP, TABLE_LNK, TABLE_COM}) Create(SystemDb, t);
    Create(SecuritiesDb, TABLE_SYM);
    Create(ResultsDb, TABLE_CFG);
  }
  static void Rule(int32_t ident, int32_t type, int32_t objective, int32_t usage, const char* variables,
                   const char* entry) {
    auto rule = std::make_unique<TradingRule>();
    *rule = TradingRule{};
    Text(rule->name, ("Rule " + std::to_string(ident)).c_str());
    rule->ident = ident;
    rule->type = type;
    rule->objective = objective;
    Text(rule->variables, variables);
    Text(rule->entry_str, entry);
    Put(SystemDb, *rule);
    if (usage < 0) return;
    AutoSearchRuleLink link{};
    link.grp_ident = 1;
    link.com_ident = ident;
    link.type = type;
    link.usage = usage;
    Put(SystemDb, link);
  }
  static void Security(int32_t ident, int32_t category, int32_t first, int32_t last) {
    SecurityRecord s{};
    s.ident = ident;
    Text(s.symbol, ("S" + std::to_string(ident)).c_str());
    s.category = category;
    s.firstdate = first;
    s.lastdate = last;
    Put(SecuritiesDb, s);
  }

  test::ScopedDatabases databases_;
};

TEST_F(CombinationCountsTest, AutoSearchCountsBySide) {
  auto setup = std::make_unique<AutoSearchSetup>();
  *setup = AutoSearchSetup{};
  Text(setup->grp_name, "Search");
  setup->grp_ident = 1;
  setup->pri_min = 1;
  setup->pri_max = 1;
  setup->entry_min = 0;
  setup->entry_max = 1;
  Put(SystemDb, *setup);
  Rule(1, 0, 0, 1, "len,1,3,1", "close > ma(close, len)");  // 3 combinations
  Rule(2, 0, 1, 1, "", "close < open");
  Rule(3, 1, 2, 1, "", "volume > 0");
  Rule(4, 1, 0, 1, "", "close > 1");
  Rule(5, 1, 0, 0, "", "close > 2");   // Never
  Rule(6, 0, 0, -1, "", "close > 3");  // not linked

  EXPECT_EQ(CountAutoSearchCombinations(1, 0), 3 * 3);  // primary 3; entry 1 + 1 + none
  EXPECT_EQ(CountAutoSearchCombinations(1, 1), 1 * 2);  // primary rule 2; entry rule 3 + none
  EXPECT_EQ(CountAutoSearchCombinations(1, 2), 4 * 3);
  EXPECT_EQ(CountAutoSearchCombinations(2, 0), 0);
  EXPECT_EQ(EstimateAutoSearchCombinations(1, 2, 1), 11);
  EXPECT_EQ(EstimateAutoSearchCombinations(1, 0, 3), 27);
  EXPECT_EQ(EstimateAutoSearchCombinations(1, 1, 0), 2);
}

TEST_F(CombinationCountsTest, EvaluationDatesMoveInsideThePriceData) {
  test::FakeClock clock;
  clock.SetDate(20240315);
  test::EventCapture events;
  const int savedOrder = DayFirstDates;
  DayFirstDates = 0;
  Security(1, 1, 20200102, 20231229);
  Security(2, 2, 20100104, 20240105);  // an index
  Security(3, 1, 0, 20240110);         // undated
  ASSERT_EQ(WriteDateSetting(&ResultsDb, 32, "01/01/2015"), 0);
  ASSERT_EQ(WriteDateSetting(&ResultsDb, 39, "TODAY"), 0);

  AdjustEvaluationDates();
  EXPECT_EQ(FirstPriceDateAll, 20100104);
  EXPECT_EQ(LastPriceDateAll, 20240105);
  EXPECT_EQ(FirstPriceDate, 20200102);
  EXPECT_EQ(LastPriceDate, 20231229);
  std::string text;
  EXPECT_EQ(ReadDateSetting(&ResultsDb, 32, &text), 20200102);
  EXPECT_EQ(text, "01/02/2020");
  EXPECT_EQ(ReadDateSetting(&ResultsDb, 39, &text), 20231229);
  EXPECT_EQ(text, "12/29/2023");
  ASSERT_EQ(events.Count(), 1u);
  EXPECT_EQ(events.Events()[0].flags, 129);
  EXPECT_EQ(events.Events()[0].text,
            "The Evaluation Dates have been adjusted to accomodate new price data.  See the Setups > Trade Settings "
            "menu to view the new dates.");

  // Dates inside the data stay, without an event.
  events.Clear();
  ASSERT_EQ(WriteDateSetting(&ResultsDb, 32, "03/01/2021"), 0);
  AdjustEvaluationDates();
  EXPECT_EQ(ReadDateSetting(&ResultsDb, 32, nullptr), 20210301);
  EXPECT_EQ(events.Count(), 0u);
  DayFirstDates = savedOrder;
}

// A long history gives the latest period the Trade Settings accept: the lead-up days and the
// period together span at most 9,125 days, the period ending on the last price. Worked out with
// the standard calendar, not the program's day numbers.
TEST_F(CombinationCountsTest, AMovedPeriodKeepsWithinTwentyFiveYearsWithItsLeadUpDays) {
  namespace chr = std::chrono;
  auto dateOf = [](chr::sys_days day) {
    const chr::year_month_day ymd(day);
    return static_cast<int>(ymd.year()) * 10000 + static_cast<int>(unsigned(ymd.month())) * 100 +
           static_cast<int>(unsigned(ymd.day()));
  };
  const chr::sys_days last = chr::year{2026} / chr::December / 17;
  const struct {
    int32_t firstDate;
    int32_t leadUp;
    chr::sys_days start;
  } cases[] = {
      {20100104, 500, chr::year{2010} / chr::January / 4},  // the whole history fits
      {19300102, 0, last - chr::days{9124}},
      {19300102, 365, last - chr::days{9124 - 365}},
      {19300102, 9124, last},
      {19300102, 9999, last},  // no period fits: the shortest, one day
  };
  const int savedOrder = DayFirstDates;
  DayFirstDates = 0;
  int32_t ident = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leadUp);
    Security(++ident, 1, c.firstDate, 20261217);
    ASSERT_EQ(PutSettingInt(&ResultsDb, 115, 0, c.leadUp), 0);
    // Both dates outside the prices, as in a new installation.
    ASSERT_EQ(WriteDateSetting(&ResultsDb, 32, "01/01/1920"), 0);
    ASSERT_EQ(WriteDateSetting(&ResultsDb, 39, "12/31/2030"), 0);
    AdjustEvaluationDates();
    EXPECT_EQ(ReadDateSetting(&ResultsDb, 32, nullptr), dateOf(c.start));
    EXPECT_EQ(ReadDateSetting(&ResultsDb, 39, nullptr), 20261217);
  }
  // A period the user set inside the prices is not the adjustment's to shorten.
  ASSERT_EQ(PutSettingInt(&ResultsDb, 115, 0, 0), 0);
  ASSERT_EQ(WriteDateSetting(&ResultsDb, 32, "01/02/1930"), 0);
  ASSERT_EQ(WriteDateSetting(&ResultsDb, 39, "12/17/2026"), 0);
  AdjustEvaluationDates();
  EXPECT_EQ(ReadDateSetting(&ResultsDb, 32, nullptr), 19300102);
  DayFirstDates = savedOrder;
}

TEST_F(CombinationCountsTest, NoDatedSecuritiesLeaveTheDatesAlone) {
  test::EventCapture events;
  Security(1, 1, 0, 0);
  ASSERT_EQ(WriteDateSetting(&ResultsDb, 32, "01/01/2015"), 0);
  AdjustEvaluationDates();
  EXPECT_EQ(ReadDateSetting(&ResultsDb, 32, nullptr), 20150101);
  EXPECT_EQ(FirstPriceDate, 0);
  EXPECT_EQ(events.Count(), 0u);
}

}  // namespace
}  // namespace mv
