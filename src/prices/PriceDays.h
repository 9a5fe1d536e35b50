// Day numbers of price dates (1 January of year 1 is day 1; weekday = day number modulo 7,
// 0 Sunday), used by the bar aggregation and the price checks. Kept private to the price
// store until the program-wide date functions are available to it.
#pragma once

#include <cstdint>

namespace mv {
namespace {

inline int32_t PriceYmdToDayNumber(int month, int day, int year) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year == 0 || year < -4714 || month < 1 || month > 12 || day < 1) return 0;
  int length = kDays[month - 1];
  int astronomical = year < 0 ? year + 1 : year;
  bool leap = (astronomical % 4 == 0 && astronomical % 100 != 0) || astronomical % 400 == 0;
  if (month == 2 && leap) length = 29;
  if (day > length) return 0;
  if (year == -4714 && (month < 11 || (month == 11 && day < 25))) return 0;
  int64_t y = year < 0 ? year + 4801 : year + 4800;
  int64_t m = month - 3;
  if (month <= 2) {
    m = month + 9;
    y -= 1;
  }
  int64_t c = y / 100;
  int64_t r = y - 100 * c;
  return static_cast<int32_t>(146097 * c / 4 + 1461 * r / 4 + (153 * m + 2) / 5 + day - 1753470);
}

// 0 unless the value is an eight-digit YYYYMMDD calendar date.
inline int32_t PriceDateToDayNumber(int32_t date) {
  if (date < 10000000 || date > 99999999) return 0;
  return PriceYmdToDayNumber(date / 100 % 100, date % 100, date / 10000);
}

struct PriceYmd {
  int year = 0;
  int month = 0;
  int day = 0;
};

inline PriceYmd PriceDayNumberToYmd(int32_t n) {
  PriceYmd out;
  int64_t j = static_cast<int64_t>(n) + 1721425;
  if (j <= 0) return out;
  int64_t a = 4 * j + 128179;
  int64_t b = a / 146097;
  int64_t c = (a % 146097) / 4;
  int64_t d = (4 * c + 3) / 1461;
  int64_t e = ((4 * c + 3) % 1461) / 4;
  int64_t m = (5 * e + 2) / 153;
  out.day = static_cast<int>(((5 * e + 2) % 153) / 5 + 1);
  int64_t year = 100 * b + d - 4800;
  if (m < 10) {
    out.month = static_cast<int>(m + 3);
  } else {
    out.month = static_cast<int>(m - 9);
    year += 1;
  }
  if (year <= 0) year -= 1;
  out.year = static_cast<int>(year);
  return out;
}

inline int PriceWeekday(int32_t dayNumber) {
  int w = dayNumber % 7;
  return w < 0 ? w + 7 : w;
}

}  // namespace
}  // namespace mv
