// The price checks run over a security's series before it is stored: they drop exact
// repeats of a bar, keep only the span of bars dated in the accepted range, and report the
// first problem that makes the series unfit for testing.
#pragma once

#include <atomic>
#include <cstdint>

#include "prices/PriceFile.h"

namespace mv {

// Findings of the price checks (0 when none).
constexpr int32_t PRICE_CHECK_OK = 0;
constexpr int32_t PRICE_CHECK_OUT_OF_SEQUENCE = 1;
constexpr int32_t PRICE_CHECK_DUPLICATE_DATE = 2;
constexpr int32_t PRICE_CHECK_ZERO_CLOSE = 3;
constexpr int32_t PRICE_CHECK_OPEN_CHANGE = 4;
constexpr int32_t PRICE_CHECK_HIGH_CHANGE = 5;
constexpr int32_t PRICE_CHECK_LOW_CHANGE = 6;
constexpr int32_t PRICE_CHECK_CLOSE_CHANGE = 7;
constexpr int32_t PRICE_CHECK_MISSING_DAYS = 8;
constexpr int32_t PRICE_CHECK_LOW_NOT_LOW = 9;
constexpr int32_t PRICE_CHECK_HIGH_NOT_HIGH = 10;
constexpr int32_t PRICE_CHECK_INVALID_DATE = 11;

// Bars dated outside this range are dropped from the ends of a series and never checked.
// The upper end is the last day of 2100, the latest date that prices can be entered for.
constexpr int32_t PRICE_FIRST_ACCEPTED_DATE = 19000000;
constexpr int32_t PRICE_LAST_ACCEPTED_DATE = 21001231;

// Thresholds of the optional checks, set from the user's "Invalid Prices" settings; 0 turns
// a check off.
// A price that grows or shrinks by more than this factor between two bars (checks 4 to 7).
extern std::atomic<int32_t> ExcessiveChangeFactor;
// Most calendar days allowed to be missing between two bars (check 8).
extern std::atomic<int32_t> MaxMissingPriceDays;
// Non-zero: a zero close fails (check 3), a low above the open or close fails (check 9), a
// high below them fails (check 10).
extern std::atomic<int32_t> CheckZeroClosePrices;
extern std::atomic<int32_t> CheckLowNotAtLow;
extern std::atomic<int32_t> CheckHighNotAtHigh;

// 1 when the value is no calendar date: not eight digits YYYYMMDD, a month outside 1 to 12, or
// a day outside the month (29 February only in Gregorian leap years); else 0. Inline: the checks
// test every bar.
inline int IsInvalidDateInt(int32_t value) {
  if (value < 10000000 || value > 99999999) return 1;
  const int32_t year = value / 10000;
  const int32_t month = value / 100 % 100;
  const int32_t day = value % 100;
  if (month < 1 || month > 12 || day < 1) return 1;
  constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int32_t last = kDays[month - 1];
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) last = 29;
  return day > last ? 1 : 0;
}

// Check an ascending series in place. `count` is lowered when bars are dropped; the finding
// goes to `errorCode` (also returned), the date of the offending bar to `errorDate` and, for
// missing days, their number to `gapDays`. The three outputs may be null.
int32_t ValidatePriceBars(Prices* bars, int32_t* count, int32_t* errorCode, int32_t* errorDate, int32_t* gapDays);
int32_t ValidatePriceRecords(PriceRecord* records, int32_t* count, int32_t* errorCode, int32_t* errorDate,
                             int32_t* gapDays);

}  // namespace mv
