/*
 * Maps a day and a period kind to that period's last day, and a kind to a fixed nominal length in
 * days; unknown kinds mean a one-day period.
 */
#include "run/OneClickPeriods.h"

namespace mv {

DayNumber NextPeriodDate(DayNumber day, int32_t kind, int32_t dayCount) {
  switch (kind) {
    case kPeriodWeekly: {
      constexpr int kFriday = 5;
      // Moves forward to Friday: weekday 3 gives (5-3+7)%7 = 2 days on, a Friday stays itself, and
      // weekday 6 goes 6 days on.
      return day + (kFriday - WeekdayOfDayNumber(day) + 7) % 7;
    }
    case kPeriodMonthly: {
      DayNumber first = 0;
      DayNumber last = 0;
      MonthBounds(day, first, last);
      return last;
    }
    case kPeriodYearly:
      return YmdToDayNumber(12, 31, YearOfDayNumber(day));
    case kPeriodCustom:
      // The start day counts as the first day, so dayCount 5 ends four days later.
      return day + dayCount - 1;
    default:
      return day;
  }
}

int32_t PeriodLengthDays(int32_t kind, int32_t dayCount) {
  switch (kind) {
    case kPeriodWeekly:
      return 7;
    case kPeriodMonthly:
      // The lengths are nominal and ignore real month and leap-year lengths.
      return 30;
    case kPeriodYearly:
      return 365;
    case kPeriodCustom:
      return dayCount;
    default:
      return 1;
  }
}

}  // namespace mv
