// Dates, times and their texts.
//
// A date is a DateInt (YYYYMMDD, 0 = none), a time a TimeInt (HHMMSS, 24-hour clock). Date
// arithmetic goes through DayNumbers: days of the proleptic Gregorian calendar counted from
// 1 January of year 1 (day 1); 1 January 2000 is day 730,120. A DayNumber is the Julian Day
// Number minus 1,721,425. There is no year 0: the year before 1 is -1, and the earliest date
// is 25 November -4714 (Julian Day 1).
//
// Typed dates may also be "TODAY", "TODAY+n" or "TODAY-n" (any letter case), which follow the
// current day. "Today" always comes from the clock seam (core/Clock.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mv {

using DateInt = int32_t;
using TimeInt = int32_t;
using DayNumber = int32_t;

// ---- Conversions ----

// The DayNumber of a calendar date; 0 when the date is invalid (year 0 or below -4714, month
// outside 1-12, day outside the month, or before 25 November -4714). 31 December -1 is day 0
// too, the same value as an invalid date.
DayNumber YmdToDayNumber(int month, int day, int year);
// The calendar date of a DayNumber; all three 0 when its Julian Day is not positive.
void DayNumberToYmd(DayNumber n, int& month, int& day, int& year);
// 0 when the date is not eight digits or not a valid date.
DayNumber DateIntToDayNumber(DateInt date);
// year x 10,000 + month x 100 + day (negative for years before 1); 0 when there is no date.
DateInt DayNumberToDateInt(DayNumber n);
// Splits the eight digits without a calendar check; 1 when the value is not eight digits
// (the outputs are then 0), else 0.
[[nodiscard]] int DateIntToYmd(DateInt date, int& year, int& month, int& day);
// True for exactly eight decimal digits.
bool IsEightDigitDate(DateInt date);

DayNumber TodayDayNumber();
// 0 Sunday to 6 Saturday.
int WeekdayOfDayNumber(DayNumber n);
int MonthOfDayNumber(DayNumber n);
int YearOfDayNumber(DayNumber n);
// The month (digits 5-6), 0 when not eight digits. With a name requested, the English
// three-letter name ("Jan" .. "Dec") is written for months 1 to 12 (left alone otherwise).
int MonthOfDateInt(DateInt date, std::string* name = nullptr);
// Day numbers of the first and the last day of the month of n.
void MonthBounds(DayNumber n, DayNumber& first, DayNumber& last);
// The number of distinct calendar months (years) that the days first..last touch; 0 when
// last lies before first.
int CountMonthsBetween(DayNumber first, DayNumber last);
int CountYearsBetween(DayNumber first, DayNumber last);
// Raises start to the day after the same calendar date 30 years before end, when it lies
// earlier. When that date does not exist (29 February) the limit is day 1.
void LimitToThirtyYears(DayNumber& start, DayNumber end);
// Tomorrow with 4 taken from the year: the default first date of downloads.
DateInt GetDefaultHistoryStart();

// ---- Times ----

// "HH:MM:SS" from the six digits.
std::string FormatTimeInt(TimeInt time);
// The same on a 12-hour clock with " AM" or " PM" (the hour after midnight stays "00").
std::string FormatTimeInt12(TimeInt time);
int32_t TimeIntToSeconds(TimeInt time);
// The TimeInt of exactly "HH:MM:SS" (hours 0-23, minutes and seconds 0-59); 0 otherwise.
TimeInt ParseTimeText(std::string_view text);
// 1 when more than 60,000 ms have passed since the stored tick (modulo 2^32); the stored tick
// then advances by exactly 60,000. Else 0.
int PollMinuteTimer(uint32_t& storedTick);

// ---- Date texts ----

// "MM/DD/YYYY" (order 0) or "DD/MM/YYYY" (order 1); empty when the date is not eight digits
// or the order is neither.
std::string FormatDateInt(int order, DateInt date);
// Today as "MM/DD/YY", or "DD/MM/YY" when dates are day first (DayFirstDates).
std::string TodayText();

enum DateLayout : int {
  DATE_LAYOUT_YYYYMMDD = 0,
  DATE_LAYOUT_MDY = 1,
  DATE_LAYOUT_DMY = 2,
  DATE_LAYOUT_DAY_MONTHNAME_YEAR = 3,
};
// A DateInt read by a fixed layout; 0 when the text does not fit. Month and day are not
// range-checked; two-digit years below 50 are 20yy, others 19yy.
DateInt ParseDateByLayout(std::string_view text, int layout);
// Reads "m/d/y" (or "d/m/y" when dayFirst) ignoring blanks: month and day one or two digits,
// the year two or four (two-digit years from 20 up are 19yy, below 20 are 20yy). 0 and the
// date when valid, else 1.
int ParseSlashDate(int dayFirst, std::string_view text, DateInt& date);
// The DayNumber of a TODAY form or of a slash date in the user's order (two-digit years from
// 50 up are 19yy, below 50 are 20yy); 0 when invalid.
DayNumber ParseDateTextToDayNumber(std::string_view text);

// The TODAY forms. Returns true when the text begins with "today" in any letter case (and is
// at least five characters long); then `valid` tells whether the form is well made and
// `offset` holds the days after (positive) or before today. "TODAY" followed by anything but
// "+" or "-" means today; after a sign only digits may follow.
bool ParseTodayForm(std::string_view text, int32_t& offset, bool& valid);
// "TODAY", "TODAY+n" or "TODAY-n".
std::string FormatTodayForm(int32_t offset);

}  // namespace mv
