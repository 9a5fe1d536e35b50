/*
 * Converts between calendar dates, DateInts and day numbers with integer formulas that count years
 * from March, and reads and writes the date and time texts the program uses. Date arithmetic runs
 * through YmdToDayNumber and DayNumberToYmd; the other functions split or rebuild the eight digits
 * or call those two. The day/month order comes from DayFirstDates or an argument, and today from
 * TodayDate.
 */
#include "core/Dates.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <vector>

#include "core/AppState.h"
#include "core/Clock.h"
#include "core/Strings.h"

namespace mv {
namespace {

// Julian Day of DayNumber 0.
constexpr int64_t kJulianOffset = 1721425;

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Takes the astronomical year, so callers pass year + 1 for years before 1, which makes year -1 a
// leap year.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int month, int year) {
  switch (month) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: return IsLeapYear(year) ? 29 : 28;
    default: return 31;
  }
}

bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A non-empty run of digits as a number; false when it is empty, holds anything else or
// does not fit.
bool ReadDigits(std::string_view s, int& value) {
  // from_chars alone would accept a leading minus; checking the digits first keeps every result at
  // zero or above.
  if (s.empty() || !AllDigits(s)) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), value);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Combines parts into a DateInt; 0 when the value leaves the 32-bit range.
DateInt ComposeDate(int year, int month, int day) {
  // Computed in 64 bits because each part may be as large as any int ReadDigits accepts; a year of
  // 300000 gives 3000000000, which fails the check below.
  int64_t v = int64_t{year} * 10000 + int64_t{month} * 100 + day;
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) return 0;
  return static_cast<DateInt>(v);
}

// Splits on one separator character.
std::vector<std::string_view> SplitOn(std::string_view s, char sep) {
  // "a//b" gives three parts with an empty middle one; a trailing separator gives an empty last
  // part, and an empty text gives one empty part.
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, p - start));
    start = p + 1;
  }
}

std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

// ---- Conversions ----

DayNumber YmdToDayNumber(int month, int day, int year) {
  if (year == 0 || year < -4714) return 0;
  if (month < 1 || month > 12) return 0;
  // The leap rule of a negative year counts from the proleptic year 0 (year -1 is 0, -5 is -4).
  int astronomical = year < 0 ? year + 1 : year;
  if (day < 1 || day > DaysInMonth(month, astronomical)) return 0;
  if (year == -4714 && (month < 11 || (month == 11 && day < 25))) return 0;
  // The year is shifted to a positive count, and the extra 1 for negative years closes the gap at
  // year 0. January and February count as months 10 and 11 of the year before, so the leap day
  // ends its year. For 1 January of year 1: y 4800, m 10, c 48, r 0, n = 1753164 + 0 + 306 + 1 -
  // 1753470 = 1.
  int64_t y = year + (year < 0 ? 4801 : 4800);
  int64_t m;
  if (month >= 3) {
    m = month - 3;
  } else {
    m = month + 9;
    y -= 1;
  }
  int64_t c = y / 100;
  int64_t r = y - 100 * c;
  int64_t n = 146097 * c / 4 + 1461 * r / 4 + (153 * m + 2) / 5 + day - 1753470;
  return static_cast<DayNumber>(n);
}

void DayNumberToYmd(DayNumber n, int& month, int& day, int& year) {
  int64_t j = int64_t{n} + kJulianOffset;
  if (j <= 0) {
    month = day = year = 0;
    return;
  }
  // The inverse of YmdToDayNumber, with the same March-based months. For day 1: j 1721426, a
  // 7013883, b 48, c 306, d 0, e 306 and m 10, so the day is 1; m of 10 or more gives month 1 of
  // year 0 + 1 = 1.
  int64_t a = 4 * j + 128179;
  int64_t b = a / 146097;
  int64_t c = (a % 146097) / 4;
  int64_t d = (4 * c + 3) / 1461;
  int64_t e = ((4 * c + 3) % 1461) / 4;
  int64_t m = (5 * e + 2) / 153;
  day = static_cast<int>((5 * e + 2) % 153 / 5 + 1);
  int64_t y = 100 * b + d - 4800;
  if (m < 10) {
    month = static_cast<int>(m + 3);
  } else {
    month = static_cast<int>(m - 9);
    y += 1;
  }
  // An astronomical year of 0 or below becomes -1 or below, which skips year 0.
  if (y <= 0) y -= 1;
  year = static_cast<int>(y);
}

bool IsEightDigitDate(DateInt date) { return date >= 10000000 && date <= 99999999; }

DayNumber DateIntToDayNumber(DateInt date) {
  if (!IsEightDigitDate(date)) return 0;
  return YmdToDayNumber(date / 100 % 100, date % 100, date / 10000);
}

DateInt DayNumberToDateInt(DayNumber n) {
  int month, day, year;
  DayNumberToYmd(n, month, day, year);
  // A year whose YYYYMMDD form does not fit 32 bits has no date number.
  if (year == 0 || year > 214747 || year < -214747) return 0;
  return year * 10000 + month * 100 + day;
}

int DateIntToYmd(DateInt date, int& year, int& month, int& day) {
  if (!IsEightDigitDate(date)) {
    year = month = day = 0;
    return 1;
  }
  year = date / 10000;
  month = date / 100 % 100;
  day = date % 100;
  return 0;
}

DayNumber TodayDayNumber() { return DateIntToDayNumber(TodayDate()); }

// C++ % keeps the sign of n, so adding 7 brings negative days into 0-6: day -1 gives -1 + 7 = 6.
int WeekdayOfDayNumber(DayNumber n) { return ((n % 7) + 7) % 7; }

int MonthOfDayNumber(DayNumber n) {
  int month, day, year;
  DayNumberToYmd(n, month, day, year);
  return month;
}

int YearOfDayNumber(DayNumber n) {
  int month, day, year;
  DayNumberToYmd(n, month, day, year);
  return year;
}

int MonthOfDateInt(DateInt date, std::string* name) {
  if (!IsEightDigitDate(date)) return 0;
  int month = date / 100 % 100;
  if (name && month >= 1 && month <= 12) *name = kMonthNames[month - 1];
  return month;
}

void MonthBounds(DayNumber n, DayNumber& first, DayNumber& last) {
  int month, day, year;
  DayNumberToYmd(n, month, day, year);
  first = n - (day - 1);
  int astronomical = year < 0 ? year + 1 : year;
  last = first + DaysInMonth(month, astronomical) - 1;
}

namespace {

// A running count of months and years that has no gap at year 0.
int64_t AstronomicalYear(DayNumber n) {
  int year = YearOfDayNumber(n);
  return year < 0 ? year + 1 : year;
}

}  // namespace

int CountMonthsBetween(DayNumber first, DayNumber last) {
  if (last < first) return 0;
  // Months are numbered year x 12 + month. With no gap at year 0, a range from December -1 to
  // January 1 gives 12 and 13, which counts 2.
  int64_t a = AstronomicalYear(first) * 12 + MonthOfDayNumber(first);
  int64_t b = AstronomicalYear(last) * 12 + MonthOfDayNumber(last);
  return static_cast<int>(b - a + 1);
}

int CountYearsBetween(DayNumber first, DayNumber last) {
  if (last < first) return 0;
  return static_cast<int>(AstronomicalYear(last) - AstronomicalYear(first) + 1);
}

void LimitToThirtyYears(DayNumber& start, DayNumber end) {
  int month, day, year;
  DayNumberToYmd(end, month, day, year);
  DayNumber limit = YmdToDayNumber(month, day, year - 30) + 1;
  if (start < limit) start = limit;
}

// Subtracting 40000 lowers the year of YYYYMMDD by 4 and leaves the month and day as they are.
DateInt GetDefaultHistoryStart() { return DayNumberToDateInt(TodayDayNumber() + 1) - 40000; }

// ---- Times ----

std::string FormatTimeInt(TimeInt time) {
  return TwoDigits(time / 10000) + ":" + TwoDigits(time / 100 % 100) + ":" + TwoDigits(time % 100);
}

std::string FormatTimeInt12(TimeInt time) {
  int hours = time / 10000;
  const char* suffix = " AM";
  // Hour 12 keeps its number and gets PM. Hours 13-23 drop 12, so 134500 gives "01:45:00 PM", and
  // hour 0 stays "00" with AM.
  if (hours == 12) {
    suffix = " PM";
  } else if (hours > 12) {
    hours -= 12;
    suffix = " PM";
  }
  return FormatTimeInt(hours * 10000 + time % 10000) + suffix;
}

int32_t TimeIntToSeconds(TimeInt time) { return time / 10000 * 3600 + time / 100 % 100 * 60 + time % 100; }

TimeInt ParseTimeText(std::string_view text) {
  // Fixed positions: two digits each at 0, 3 and 6, with colons at 2 and 5. ReadDigits also
  // refuses signs and blanks inside those pairs.
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return 0;
  int h, m, s;
  if (!ReadDigits(text.substr(0, 2), h) || !ReadDigits(text.substr(3, 2), m) || !ReadDigits(text.substr(6, 2), s))
    return 0;
  if (h > 23 || m > 59 || s > 59) return 0;
  return h * 10000 + m * 100 + s;
}

int PollMinuteTimer(uint32_t& storedTick) {
  uint32_t now = GetTickCount32();
  // The unsigned difference stays right across the 2^32 wrap. The stored tick moves on by 60,000
  // rather than to now, so after a stall later polls catch up: with stored 0 and now 150,000, the
  // polls give 1, then 1, then 0.
  if (static_cast<uint32_t>(now - storedTick) > 60000u) {
    storedTick += 60000u;
    return 1;
  }
  return 0;
}

// ---- Date texts ----

std::string FormatDateInt(int order, DateInt date) {
  if (!IsEightDigitDate(date) || (order != 0 && order != 1)) return {};
  int year = date / 10000, month = date / 100 % 100, day = date % 100;
  char buf[32];
  if (order == 0)
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", month, day, year);
  else
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", day, month, year);
  return buf;
}

std::string TodayText() {
  DateInt today = TodayDate();
  int year = today / 10000 % 100, month = today / 100 % 100, day = today % 100;
  if (DayFirstDates.load() == 1) return TwoDigits(day) + "/" + TwoDigits(month) + "/" + TwoDigits(year);
  return TwoDigits(month) + "/" + TwoDigits(day) + "/" + TwoDigits(year);
}

namespace {

int WidenYearPivot50(int year) {
  // 0-49 become 2000-2049 and 50-99 become 1950-1999; years of three digits or more are kept as
  // they are.
  if (year < 100) return year < 50 ? 2000 + year : 1900 + year;
  return year;
}

}  // namespace

DateInt ParseDateByLayout(std::string_view text, int layout) {
  switch (layout) {
    case DATE_LAYOUT_YYYYMMDD: {
      std::string digits;
      // Dashes and slashes are dropped anywhere but blanks only at the end, so "1234-56-78 "
      // leaves "12345678".
      for (char c : text)
        if (c != '-' && c != '/') digits += c;
      while (!digits.empty() && digits.back() == ' ') digits.pop_back();
      int value;
      if (digits.size() != 8 || !ReadDigits(digits, value)) return 0;
      return value;
    }
    case DATE_LAYOUT_MDY:
    case DATE_LAYOUT_DMY: {
      if (text.size() <= 4) return 0;
      std::string_view a, b, c;
      // A dash wins over a slash when the text holds both. With neither, the text must be six or
      // eight characters, read as two, two and the rest: "010299" gives 01, 02 and 99, and 99
      // becomes 1999.
      char sep = text.find('-') != std::string_view::npos ? '-'
                 : text.find('/') != std::string_view::npos ? '/'
                                                           : 0;
      if (sep) {
        auto parts = SplitOn(text, sep);
        if (parts.size() != 3) return 0;
        a = parts[0], b = parts[1], c = parts[2];
      } else {
        if (text.size() != 8 && text.size() != 6) return 0;
        a = text.substr(0, 2), b = text.substr(2, 2), c = text.substr(4);
      }
      int first, second, year;
      if (!ReadDigits(a, first) || !ReadDigits(b, second) || !ReadDigits(c, year)) return 0;
      year = WidenYearPivot50(year);
      return layout == DATE_LAYOUT_MDY ? ComposeDate(year, first, second) : ComposeDate(year, second, first);
    }
    case DATE_LAYOUT_DAY_MONTHNAME_YEAR: {
      if (text.size() <= 7) return 0;
      char sep = text.find('-') != std::string_view::npos ? '-'
                 : text.find('/') != std::string_view::npos ? '/'
                                                           : 0;
      if (!sep) return 0;
      auto parts = SplitOn(text, sep);
      if (parts.size() != 3) return 0;
      int month = 0;
      for (int i = 0; i < 12; ++i)
        if (parts[1] == kMonthNames[i]) month = i + 1;
      int day, year;
      if (!month || !ReadDigits(parts[0], day) || !ReadDigits(parts[2], year)) return 0;
      return ComposeDate(WidenYearPivot50(year), month, day);
    }
    default:
      return 0;
  }
}

int ParseSlashDate(int dayFirst, std::string_view text, DateInt& date) {
  std::string compact;
  for (char c : text)
    if (c != ' ') compact += c;
  auto parts = SplitOn(compact, '/');
  if (parts.size() != 3) return 1;
  if (parts[0].empty() || parts[0].size() > 2 || parts[1].empty() || parts[1].size() > 2) return 1;
  if (parts[2].size() != 2 && parts[2].size() != 4) return 1;
  int first, second, year;
  if (!ReadDigits(parts[0], first) || !ReadDigits(parts[1], second) || !ReadDigits(parts[2], year)) return 1;
  // Two-digit years pivot at 20 here, unlike the 50 of ParseDateByLayout and
  // ParseDateTextToDayNumber: 19 gives 2019 and 20 gives 1920.
  if (parts[2].size() == 2) year += year >= 20 ? 1900 : 2000;
  // A four-digit year below 1000 ("0529") would give a date of fewer than eight digits, which
  // the rest of the program reads as no date at all.
  if (year < 1000) return 1;
  int month = dayFirst ? second : first;
  int day = dayFirst ? first : second;
  if (YmdToDayNumber(month, day, year) == 0) return 1;
  date = year * 10000 + month * 100 + day;
  return 0;
}

bool ParseTodayForm(std::string_view text, int32_t& offset, bool& valid) {
  offset = 0;
  valid = false;
  if (text.size() < 5) return false;
  if (!StartsWithNoCase(text, "today")) return false;
  valid = true;
  // Anything but a sign after the five letters still means today, so "Todays" gives offset 0 and
  // is valid.
  if (text.size() == 5 || (text[5] != '+' && text[5] != '-')) return true;
  std::string_view digits = text.substr(6);
  int days = 0;
  // A sign with nothing after it gives offset 0. Digits that do not fit an int, or any other
  // character, make the form invalid while the function still returns true.
  if (!digits.empty() && !ReadDigits(digits, days)) {
    valid = false;
    return true;
  }
  offset = text[5] == '-' ? -days : days;
  return true;
}

std::string FormatTodayForm(int32_t offset) {
  if (offset == 0) return "TODAY";
  int64_t magnitude = offset < 0 ? -int64_t{offset} : int64_t{offset};
  return std::string(offset < 0 ? "TODAY-" : "TODAY+") + std::to_string(magnitude);
}

DayNumber ParseDateTextToDayNumber(std::string_view text) {
  if (text.size() < 5) return 0;
  int32_t offset;
  bool valid;
  if (ParseTodayForm(text, offset, valid)) {
    if (!valid) return 0;
    int64_t n = int64_t{TodayDayNumber()} + offset;
    // Beyond the calendar's range a day number means nothing.
    if (n <= -kJulianOffset || n > std::numeric_limits<int32_t>::max()) return 0;
    return static_cast<DayNumber>(n);
  }
  // Unlike ParseSlashDate, the parts may have any number of digits and blanks are not removed.
  auto parts = SplitOn(text, '/');
  if (parts.size() != 3) return 0;
  int first, second, year;
  if (!ReadDigits(parts[0], first) || !ReadDigits(parts[1], second) || !ReadDigits(parts[2], year)) return 0;
  if (year < 100) year += year >= 50 ? 1900 : 2000;
  if (DayFirstDates.load() == 1) return YmdToDayNumber(second, first, year);
  return YmdToDayNumber(first, second, year);
}

}  // namespace mv
