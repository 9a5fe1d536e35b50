// The periods a OneClick search with dynamic strategies walks through: each period starts on a
// day and ends on the last day of its kind (a day, a week to Friday, a month, a year, or a
// custom number of days).
#pragma once

#include <cstdint>

#include "core/Dates.h"

namespace mv {

// Period kinds, as the setup's field freq stores them.
constexpr int32_t kPeriodDaily = 0;
constexpr int32_t kPeriodWeekly = 1;
constexpr int32_t kPeriodMonthly = 2;
constexpr int32_t kPeriodYearly = 3;
constexpr int32_t kPeriodCustom = 4;

// The last day of the period that starts on `day`: the day itself (daily), the first Friday on
// or after it (weekly), the last day of its month (monthly), 31 December of its year (yearly), or
// day + dayCount - 1 (custom). Any other kind gives the day itself.
DayNumber NextPeriodDate(DayNumber day, int32_t kind, int32_t dayCount);

// The length in days that a period of the kind counts as: weekly 7, monthly 30, yearly 365,
// custom `dayCount`; any other kind 1.
int32_t PeriodLengthDays(int32_t kind, int32_t dayCount);

}  // namespace mv
