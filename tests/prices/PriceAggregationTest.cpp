#include "PriceTestSupport.h"

namespace mv::test {
namespace {

using PriceAggregation = PriceFolderTest;

// 14 March 2024 is a Thursday.
TEST_F(PriceAggregation, WeeksEndWhenTheWeekdayDoesNotGrow) {
  struct Case {
    std::vector<int32_t> records;
    std::vector<int32_t> bars;
  };
  const Case cases[] = {
      {{20240314, 20240315, 20240318}, {20240315, 20240318}},            // Thu, Fri | Mon
      {{20240316, 20240317}, {20240316, 20240317}},                      // Sat | Sun
      {{20240311, 20240313, 20240320}, {20240313, 20240320}},            // Mon, Wed | Wed a week on
      {{20240311, 20240325}, {20240311, 20240325}},                      // Mon | Mon two weeks on
      {{20240312, 20240325}, {20240312, 20240325}},                      // Tue | Mon
  };
  for (const Case& c : cases) {
    std::vector<PriceRecord> records;
    for (int32_t d : c.records) records.push_back(Flat(d, 1));
    PutRecords(1, records);
    EXPECT_EQ(c.bars, Dates(ReadAll(1, PERIOD_WEEKLY))) << c.records.front();
  }
}

TEST_F(PriceAggregation, MonthlyBarCombinesItsDays) {
  PutRecords(1, {Rec(20240228, 5, 6, 4, 5.5f, 10, 1),
                 // The month's first record has no open: the next record's open is taken.
                 Rec(20240301, 0, 10, 9, 9.5f, 100, 2), Rec(20240304, 9.25f, 12, 8.5f, 11, 200, 3),
                 Rec(20240329, 11, 11.5f, 10, 10.75f, 300, 4), Rec(20240401, 10, 10, 10, 10, 1, 5)});
  std::vector<Prices> bars = ReadAll(1, PERIOD_MONTHLY);
  ASSERT_EQ(3u, bars.size());
  const Prices& march = bars[1];
  EXPECT_EQ(20240329, march.date) << "dated on the month's last trading day";
  EXPECT_EQ(9.25, march.open);
  EXPECT_EQ(12.0, march.high);
  EXPECT_EQ(8.5, march.low);
  EXPECT_EQ(10.75, march.close);
  EXPECT_EQ(600, march.volume);
  EXPECT_EQ(4, march.openInterest);
  EXPECT_EQ(0, march.unused);
  EXPECT_EQ(20240401, bars[2].date);
}

TEST_F(PriceAggregation, QuartersAndYears) {
  PutRecords(1, {Flat(20240215, 2), Flat(20240329, 3), Flat(20240401, 4), Flat(20240628, 5), Flat(20240702, 6),
                 Flat(20250102, 7)});
  std::vector<Prices> quarters = ReadAll(1, PERIOD_QUARTERLY);
  EXPECT_EQ((std::vector<int32_t>{20240329, 20240628, 20240702, 20250102}), Dates(quarters));
  EXPECT_EQ(2.0, quarters[0].open) << "February and March form one quarter";
  EXPECT_EQ(200, quarters[0].volume);
  EXPECT_EQ(4.0, quarters[1].open) << "the first April record starts the next";

  PutRecords(1, {Flat(20231229, 1), Flat(20240215, 2), Flat(20240329, 3), Flat(20240401, 4), Flat(20240628, 5),
                 Flat(20240702, 6), Flat(20250102, 7)});
  std::vector<Prices> years = ReadAll(1, PERIOD_YEARLY);
  EXPECT_EQ((std::vector<int32_t>{20231229, 20240702, 20250102}), Dates(years));
  EXPECT_EQ(6.0, years[1].high);
  EXPECT_EQ(2.0, years[1].low);
}

// 2 January 2024 is day 738,887 (divisible by 3 is 738,888 = 3 January).
TEST_F(PriceAggregation, NDayBarsFillAndFollowTheDateList) {
  std::vector<PriceRecord> first;
  for (int32_t d : {20240102, 20240103, 20240104, 20240105, 20240108, 20240109, 20240110, 20240111, 20240112})
    first.push_back(Flat(d, static_cast<float>(d % 100)));
  PutRecords(1, first);
  LinkList list;
  std::vector<Prices> bars = ReadAll(1, PERIOD_FIRST_NDAY + 1, &list);  // 3-day bars
  // The first bar ends on the first day whose day number is a multiple of 3; later bars
  // hold three trading days each; the final bar is flushed at the end of the file.
  EXPECT_EQ((std::vector<int32_t>{20240103, 20240108, 20240111, 20240112}), Dates(bars));
  EXPECT_EQ(2.0, bars[0].open);
  EXPECT_EQ(4.0, bars[1].open);
  EXPECT_EQ(8.0, bars[1].close);
  EXPECT_EQ((std::vector<int32_t>{20240102, 20240103, 20240108, 20240111}), ListDates(list));

  // A second security read with the same list: cut at the same ends, its records before the
  // first date and after the last end dropped, a missing day absorbed by the next bar.
  PutRecords(2, {Flat(20231229, 1), Flat(20240102, 2), Flat(20240103, 3), Flat(20240105, 5), Flat(20240109, 9),
                 Flat(20240110, 10), Flat(20240111, 11), Flat(20240112, 12), Flat(20240115, 15)});
  std::vector<Prices> aligned = ReadAll(2, PERIOD_FIRST_NDAY + 1, &list);
  EXPECT_EQ((std::vector<int32_t>{20240103, 20240109, 20240111}), Dates(aligned));
  EXPECT_EQ(2.0, aligned[0].open);
  EXPECT_EQ(5.0, aligned[1].open);
  EXPECT_EQ(200, aligned[1].volume);
  EXPECT_EQ(10.0, aligned[2].open);
  EXPECT_EQ((std::vector<int32_t>{20240102, 20240103, 20240108, 20240111}), ListDates(list)) << "list unchanged";
  // Reading it again gives the same bars: every read starts at the list's beginning.
  EXPECT_EQ(Dates(aligned), Dates(ReadAll(2, PERIOD_FIRST_NDAY + 1, &list)));
}

TEST_F(PriceAggregation, NDayBarsWithoutAListHoldNDays) {
  std::vector<PriceRecord> records;
  for (int d = 1; d <= 20; ++d) records.push_back(Flat(20240400 + d, 1));
  PutRecords(1, records);
  // 1 April 2024 is day 738,977; the first multiple of 9 is 5 April, then nine days a bar.
  std::vector<Prices> bars = ReadAll(1, PERIOD_LAST_NDAY);
  EXPECT_EQ((std::vector<int32_t>{20240405, 20240414, 20240420}), Dates(bars));
}

TEST_F(PriceAggregation, NoPeriodicityWritesBeyondMaxBars) {
  std::vector<PriceRecord> records;
  for (int d = 1; d <= 28; ++d) records.push_back(Flat(20240200 + d, 1));
  PutRecords(1, records);
  for (int p = PERIOD_DAILY; p <= PERIOD_LAST_NDAY; ++p) {
    Prices bars[3];
    bars[2].date = -7;
    LinkList list;
    int n = ReadPriceFile(nullptr, 1, nullptr, bars, 2, p, &list);
    EXPECT_LE(n, 2) << p;
    EXPECT_EQ(-7, bars[2].date) << p;
  }
}

}  // namespace
}  // namespace mv::test
