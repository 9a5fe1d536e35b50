/*
 * Checks day numbers, which count 1 January of year 1 as day 1, together with their conversions to
 * and from month/day/year and eight-digit DateInt values (yyyymmdd), weekdays, month bounds, month
 * and year counts, and the thirty-year start limit. Further tests cover today and the default
 * history start read from a FakeClock, time formatting and parsing, the minute timer across the
 * tick wrap, and date text formatting and parsing by layout, by slash form and by TODAY offsets.
 * The tests that read DayFirstDates set it themselves and put it back to 0 afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/AppState.h"
#include "core/Dates.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// Ordinals from Python's date.toordinal(), which counts the proleptic Gregorian calendar
// from 1 January of year 1 as day 1.
TEST(DayNumbers, MatchPublishedOrdinals) {
  // Weekday uses the C encoding, 0 for Sunday: 1 January 2000 was a Saturday, so 6.
  struct Case {
    int month, day, year;
    DayNumber ordinal;
    int weekday;
  };
  const Case cases[] = {
      {1, 1, 1, 1, 1},               {1, 1, 2000, 730120, 6},    {3, 15, 2024, 738960, 5},
      {1, 1, 1600, 584023, 6},       {12, 31, 2400, 876582, 0},  {3, 1, 1900, 693655, 4},
      {12, 31, 1999, 730119, 5},     {2, 29, 2000, 730179, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.month << "/" << c.day << "/" << c.year);
    DayNumber n = YmdToDayNumber(c.month, c.day, c.year);
    EXPECT_EQ(n, c.ordinal);
    EXPECT_EQ(WeekdayOfDayNumber(n), c.weekday);
    int m, d, y;
    DayNumberToYmd(n, m, d, y);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
    EXPECT_EQ(y, c.year);
  }
}

// Every day from 1600 to 2400 against the standard library's own civil calendar.
TEST(DayNumbers, RoundTripEveryDay1600To2400) {
  using namespace std::chrono;
  // Adding this to a sys_days count turns 1 January 1970 (count 0) into its ordinal, 719163.
  constexpr int kSysDaysToOrdinal = 719163;  // 1 January 1970
  const sys_days first = year{1600} / January / 1;
  const sys_days last = year{2400} / December / 31;
  DayNumber previous = 0;
  int checked = 0;
  // 292560 days in all, which is 876582 - 584023 + 1 from the ordinals of the first and last days
  // in the table above.
  for (sys_days d = first; d <= last; d += days{1}) {
    year_month_day ymd{d};
    int y = int(ymd.year()), m = unsigned(ymd.month()), dd = unsigned(ymd.day());
    DayNumber expected = static_cast<DayNumber>(d.time_since_epoch().count() + kSysDaysToOrdinal);
    DateInt date = y * 10000 + m * 100 + dd;
    DayNumber n = YmdToDayNumber(m, dd, y);
    ASSERT_EQ(n, expected) << date;
    ASSERT_EQ(DateIntToDayNumber(date), expected) << date;
    ASSERT_EQ(DayNumberToDateInt(n), date);
    ASSERT_EQ(WeekdayOfDayNumber(n), static_cast<int>(weekday{d}.c_encoding())) << date;
    ASSERT_EQ(MonthOfDayNumber(n), m);
    ASSERT_EQ(YearOfDayNumber(n), y);
    // previous starts at 0 so the first day is skipped; after that, consecutive days must differ
    // by exactly 1.
    if (previous) {
      ASSERT_EQ(n, previous + 1);
    }
    previous = n;
    ++checked;
  }
  EXPECT_EQ(checked, last.time_since_epoch().count() - first.time_since_epoch().count() + 1);
}

TEST(DayNumbers, InvalidDatesGiveZero) {
  struct Case {
    int month, day, year;
  };
  // 1900 and 2100 are not leap years, year 0 does not exist, and the two dates in -4715 and -4714
  // fall before the earliest day.
  const Case invalid[] = {
      {2, 29, 1900}, {2, 29, 2100}, {2, 30, 2000}, {4, 31, 2024}, {6, 31, 2024}, {9, 31, 2024}, {11, 31, 2024},
      {0, 1, 2024},  {13, 1, 2024}, {1, 0, 2024},  {1, 32, 2024}, {1, 1, 0},     {12, 31, -4715}, {11, 24, -4714},
      {12, 31, -1},  // day 0: indistinguishable from an invalid date
  };
  for (const auto& c : invalid)
    EXPECT_EQ(YmdToDayNumber(c.month, c.day, c.year), 0) << c.month << "/" << c.day << "/" << c.year;

  // The earliest date is Julian Day 1.
  EXPECT_EQ(YmdToDayNumber(11, 25, -4714), 1 - 1721425);
  int m, d, y;
  DayNumberToYmd(1 - 1721425, m, d, y);
  // Negative years keep the month and day digits added on: -47140000 + 1125.
  EXPECT_EQ(y * 10000 + m * 100 + d, -4714 * 10000 + 1125);
  DayNumberToYmd(-1721425, m, d, y);
  // One day before the earliest gives all-zero fields and DateInt 0.
  EXPECT_EQ(m | d | y, 0);
  EXPECT_EQ(DayNumberToDateInt(-1721425), 0);

  // No year 0: the day before 1 January 1 is 31 December -1.
  EXPECT_EQ(DayNumberToDateInt(0), -8769);
  // Year -1 is the proleptic year 0, a leap year.
  EXPECT_EQ(YmdToDayNumber(1, 1, -1), -365);
  // Year -1 has 366 days, so 1 January is day 0 - 365; 29 February lies 31 + 28 = 59 days later.
  EXPECT_EQ(YmdToDayNumber(2, 29, -1), -365 + 59);
}

TEST(DayNumbers, DateIntMustBeEightDigits) {
  // Values with fewer or more than eight digits are rejected, like an invalid calendar date.
  EXPECT_EQ(DateIntToDayNumber(0), 0);
  EXPECT_EQ(DateIntToDayNumber(9991231), 0);
  EXPECT_EQ(DateIntToDayNumber(100000000), 0);
  EXPECT_EQ(DateIntToDayNumber(20230229), 0);
  EXPECT_EQ(DateIntToDayNumber(20240229), YmdToDayNumber(2, 29, 2024));

  int y, m, d;
  // Returns 0 and splits the digits; four digits (1231) are too few and return 1.
  EXPECT_EQ(DateIntToYmd(20241345, y, m, d), 0);  // digits only, no calendar check
  EXPECT_EQ(y, 2024);
  EXPECT_EQ(m, 13);
  EXPECT_EQ(d, 45);
  EXPECT_EQ(DateIntToYmd(1231, y, m, d), 1);

  std::string name = "unchanged";
  EXPECT_EQ(MonthOfDateInt(20240315, &name), 3);
  EXPECT_EQ(name, "Mar");
  EXPECT_EQ(MonthOfDateInt(20241215, &name), 12);
  EXPECT_EQ(name, "Dec");
  name = "unchanged";
  // Month 13 is returned but has no name, so the string keeps its old value; a value with too few
  // digits gives 0.
  EXPECT_EQ(MonthOfDateInt(20241315, &name), 13);
  EXPECT_EQ(name, "unchanged");
  EXPECT_EQ(MonthOfDateInt(315, &name), 0);
}

TEST(DayNumbers, MonthBoundsAndCounts) {
  struct Case {
    DateInt inside, first, last;
  };
  const Case cases[] = {
      {20240215, 20240201, 20240229}, {20230201, 20230201, 20230228}, {19000228, 19000201, 19000228},
      {20001231, 20001201, 20001231}, {20240430, 20240401, 20240430},
  };
  for (const auto& c : cases) {
    DayNumber first, last;
    MonthBounds(DateIntToDayNumber(c.inside), first, last);
    EXPECT_EQ(DayNumberToDateInt(first), c.first) << c.inside;
    EXPECT_EQ(DayNumberToDateInt(last), c.last) << c.inside;
  }
  auto dn = DateIntToDayNumber;
  // Months are counted inclusively by calendar month: 31 Jan to 1 Feb touches two months, and Dec
  // 2023 to Jan 2025 touches 1 + 12 + 1 = 14; a reversed range gives 0.
  EXPECT_EQ(CountMonthsBetween(dn(20240131), dn(20240201)), 2);
  EXPECT_EQ(CountMonthsBetween(dn(20240101), dn(20240131)), 1);
  EXPECT_EQ(CountMonthsBetween(dn(20231215), dn(20250105)), 14);
  EXPECT_EQ(CountMonthsBetween(dn(20240201), dn(20240131)), 0);
  EXPECT_EQ(CountYearsBetween(dn(20231231), dn(20240101)), 2);
  EXPECT_EQ(CountYearsBetween(dn(20240101), dn(20241231)), 1);
  // December of year -1 and January of year 1 are neighbouring months, since there is no year 0.
  EXPECT_EQ(CountMonthsBetween(YmdToDayNumber(12, 1, -1), YmdToDayNumber(1, 31, 1)), 2);
}

TEST(DayNumbers, LimitToThirtyYears) {
  auto dn = DateIntToDayNumber;
  DayNumber start = dn(19800101);
  // The limit is the day after the same date thirty years earlier: 15 March 1994 + 1 = 16 March
  // 1994, so the earlier start is raised to it.
  LimitToThirtyYears(start, dn(20240315));
  EXPECT_EQ(DayNumberToDateInt(start), 19940316);

  start = dn(20000101);
  LimitToThirtyYears(start, dn(20240315));
  EXPECT_EQ(DayNumberToDateInt(start), 20000101);

  // 29 February 1994 does not exist: the limit falls to day 1.
  start = dn(19800101);
  LimitToThirtyYears(start, dn(20240229));
  EXPECT_EQ(DayNumberToDateInt(start), 19800101);
  // A start below day 1 is raised to 1.
  start = -5;
  LimitToThirtyYears(start, dn(20240229));
  EXPECT_EQ(start, 1);
}

TEST(DayNumbers, TodayComesFromTheClock) {
  test::FakeClock clock;
  clock.SetDate(20240315);
  // Matches the ordinal of 15 March 2024 in the first table.
  EXPECT_EQ(TodayDayNumber(), 738960);
  // Default history starts the day after the same date four years back: 20200315 + 1 day, and
  // 20201231 + 1 day = 20210101.
  EXPECT_EQ(GetDefaultHistoryStart(), 20200316);
  clock.SetDate(20241231);
  EXPECT_EQ(GetDefaultHistoryStart(), 20210101);
}

TEST(Times, FormatAndParse) {
  EXPECT_EQ(FormatTimeInt(93005), "09:30:05");
  EXPECT_EQ(FormatTimeInt(0), "00:00:00");
  EXPECT_EQ(FormatTimeInt(235959), "23:59:59");

  // Midnight shows as 00 AM rather than 12 AM, while noon is 12 PM.
  const std::pair<TimeInt, const char*> twelve[] = {
      {0, "00:00:00 AM"},      {130000, "01:00:00 PM"}, {115959, "11:59:59 AM"},
      {120000, "12:00:00 PM"}, {235901, "11:59:01 PM"}, {10203, "01:02:03 AM"},
  };
  for (const auto& [t, text] : twelve) EXPECT_EQ(FormatTimeInt12(t), text) << t;

  // 13005 is 01:30:05, which is 5405 seconds.
  EXPECT_EQ(TimeIntToSeconds(13005), 3600 + 30 * 60 + 5);

  // Each field must be two digits between colons and in range; every failure returns 0, so failure
  // cannot be told apart from midnight.
  const std::pair<const char*, TimeInt> parse[] = {
      {"14:02:07", 140207}, {"00:00:00", 0},     {"23:59:59", 235959}, {"24:00:00", 0}, {"12:60:00", 0},
      {"12:00:60", 0},      {"1:02:03", 0},      {"01:02:03 ", 0},     {"01-02-03", 0}, {"0a:02:03", 0},
      {"", 0},
  };
  for (const auto& [text, t] : parse) EXPECT_EQ(ParseTimeText(text), t) << text;
}

TEST(Times, PollMinuteTimerAdvancesByExactlyOneMinute) {
  test::FakeClock clock;
  clock.SetTick(1000);
  uint32_t stored = 1000;
  clock.SetTick(1000 + 59000);
  EXPECT_EQ(PollMinuteTimer(stored), 0);
  clock.SetTick(1000 + 60000);
  // Exactly 60000 ms is not enough; the timer fires only once more than a minute has passed.
  EXPECT_EQ(PollMinuteTimer(stored), 0);
  clock.SetTick(1000 + 61000);
  EXPECT_EQ(PollMinuteTimer(stored), 1);
  // Stored advances by exactly 60000 to 61000, not to the current tick 62000, so the next call
  // sees only 1000 ms and returns 0.
  EXPECT_EQ(stored, 61000u);
  EXPECT_EQ(PollMinuteTimer(stored), 0);

  // Across the 2^32 wrap of the tick count.
  stored = 0xFFFFF000u;
  clock.SetTick(0xFFFFF000u + 61000u);
  // Unsigned subtraction wraps, so the elapsed time is still 61000 ms.
  EXPECT_EQ(PollMinuteTimer(stored), 1);
  EXPECT_EQ(stored, static_cast<uint32_t>(0xFFFFF000u + 60000u));
}

TEST(DateTexts, FormatFollowsOrder) {
  EXPECT_EQ(FormatDateInt(0, 20240315), "03/15/2024");
  EXPECT_EQ(FormatDateInt(1, 20240315), "15/03/2024");
  // Orders other than 0 (month first) and 1 (day first), and DateInts without eight digits, give
  // empty text.
  EXPECT_EQ(FormatDateInt(2, 20240315), "");
  EXPECT_EQ(FormatDateInt(0, 240315), "");

  test::FakeClock clock;
  clock.SetDate(20240305);
  DayFirstDates = 0;
  EXPECT_EQ(TodayText(), "03/05/24");
  DayFirstDates = 1;
  EXPECT_EQ(TodayText(), "05/03/24");
  DayFirstDates = 0;
}

TEST(DateTexts, ParseByLayout) {
  struct Case {
    const char* text;
    int layout;
    DateInt expected;
  };
  // Layout 0 is year first, 1 month first, 2 day first, and 3 day-Mon-year with a month name in
  // exact case; two-digit years of 49 and below are 20xx, and 50 and above are 19xx.
  const Case cases[] = {
      {"20240315", 0, 20240315},    {"2024-03-15", 0, 20240315}, {"2024/03/15  ", 0, 20240315},
      {"2024031", 0, 0},            {"2024O315", 0, 0},          {"03/15/24", 1, 20240315},
      {"03-15-2024", 1, 20240315},  {"03/15/1999", 1, 19990315}, {"03/15/49", 1, 20490315},
      {"03/15/50", 1, 19500315},    {"03152024", 1, 20240315},   {"031524", 1, 20240315},
      {"0315202", 1, 0},            {"3/5", 1, 0},               {"03/1a/24", 1, 0},
      {"13/45/2024", 1, 20241345},  // month and day are not range-checked
      {"15/03/2024", 2, 20240315},  {"15032024", 2, 20240315},   {"15-Mar-2024", 3, 20240315},
      {"15-MAR-2024", 3, 0},        {"5/Dec/99", 3, 19991205},   {"15 Mar 2024", 3, 0},
      {"15-Mar-2024", 4, 0},        {"03//15/24", 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDateByLayout(c.text, c.layout), c.expected) << c.text << " layout " << c.layout;
}

TEST(DateTexts, ParseSlashDatePivotsAtTwenty) {
  struct Case {
    int dayFirst;
    const char* text;
    int result;
    DateInt date;
  };
  // Two-digit years pivot at 20: 19 becomes 2019 and 20 becomes 1920. Fields may be padded with
  // spaces, but a three-digit year or month is rejected.
  const Case cases[] = {
      {0, "3/15/19", 0, 20190315}, {0, "3/15/20", 0, 19200315},   {0, "03/15/2024", 0, 20240315},
      {0, " 3 / 15 / 2024 ", 0, 20240315}, {1, "15/3/2024", 0, 20240315}, {0, "15/3/2024", 1, 0},
      {0, "3/15/2024/", 1, 0},     {0, "3/15", 1, 0},             {0, "3/15/024", 1, 0},
      {0, "003/15/2024", 1, 0},    {0, "/15/2024", 1, 0},         {0, "2/29/2023", 1, 0},
      {0, "2/29/2024", 0, 20240229}, {0, "a/15/2024", 1, 0},
      // A four-digit year below 1000 has no eight-digit date (inputs found by fuzzing).
      {0, "2/9/0529", 1, 0},       {1, "5/5/0545", 1, 0},         {0, "1/1/0999", 1, 0},
      {0, "1/1/1000", 0, 10000101},
  };
  for (const auto& c : cases) {
    DateInt date = 0;
    EXPECT_EQ(ParseSlashDate(c.dayFirst, c.text, date), c.result) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(date, c.date) << c.text;
    }
  }
}

TEST(DateTexts, ParseTextAcceptsTodayForms) {
  test::FakeClock clock;
  clock.SetDate(20240315);
  const DayNumber today = DateIntToDayNumber(20240315);
  DayFirstDates = 0;
  struct Case {
    const char* text;
    DayNumber expected;
  };
  // Sign with no digits, or trailing text right after TODAY, means today; text after the digits, a
  // space after the sign, or an overflowing offset gives 0. Here 20 is 2020 and 50 is 1950, unlike
  // ParseSlashDate.
  const Case cases[] = {
      {"TODAY", today},          {"today", today},          {"ToDaY+7", today + 7},
      {"TODAY-7", today - 7},    {"TODAY-0", today},        {"TODAY+", today},
      {"TODAYx", today},         {"TODAY-7x", 0},           {"TODAY+ 7", 0},
      {"TODAY-99999999999", 0},  {"TODA", 0},               {"3/15/20", DateIntToDayNumber(20200315)},
      {"3/15/50", DateIntToDayNumber(19500315)}, {"3/15/2024", today}, {"2/30/2024", 0},
      {"3/15", 0},               {"3-15-2024", 0},          {"3/15/2024/1", 0},
      {"3//2024", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDateTextToDayNumber(c.text), c.expected) << c.text;

  DayFirstDates = 1;
  EXPECT_EQ(ParseDateTextToDayNumber("15/3/2024"), today);
  EXPECT_EQ(ParseDateTextToDayNumber("3/15/2024"), 0);
  DayFirstDates = 0;
}

TEST(DateTexts, TodayFormRoundTrip) {
  for (int32_t offset : {0, 7, -7, 365, -3650}) {
    std::string text = FormatTodayForm(offset);
    int32_t back = 99;
    bool valid = false;
    ASSERT_TRUE(ParseTodayForm(text, back, valid)) << text;
    EXPECT_TRUE(valid);
    EXPECT_EQ(back, offset) << text;
  }
  EXPECT_EQ(FormatTodayForm(-7), "TODAY-7");
  EXPECT_EQ(FormatTodayForm(7), "TODAY+7");
  int32_t offset;
  bool valid;
  EXPECT_FALSE(ParseTodayForm("03/15/2024", offset, valid));
  // The text is recognised as a TODAY form, so the call returns true, but the trailing letter
  // makes it invalid; a plain date is not a TODAY form at all.
  EXPECT_TRUE(ParseTodayForm("Today-1a", offset, valid));
  EXPECT_FALSE(valid);
}

}  // namespace
}  // namespace mv
