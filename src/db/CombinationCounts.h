// Counts that windows need before a run: how many rule combinations an AutoSearch setup
// produces, and the date range of the available prices with which the evaluation dates of the
// Trade Settings are kept inside the data.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/Dates.h"

namespace mv {

// The number of rule combinations of AutoSearch setup `ident` for side 0 (long), 1 (short) or
// 2 (either, without filtering by objective); 0 when the setup does not exist, -1 above
// 1,000,000,000.
int64_t CountAutoSearchCombinations(int32_t ident, int32_t side);
// Side 0 or 1: that side's count; side 2: long plus short (-1 when the sum reaches the cap);
// multiplied by a repeat count above 1. -1 above the cap.
int64_t EstimateAutoSearchCombinations(int32_t ident, int32_t side, int32_t repeatCount);

// The price-date range (0 = none): over every security with prices, and over those that are
// not indexes. Written by AdjustEvaluationDates, read anywhere.
extern std::atomic<DateInt> FirstPriceDateAll;
extern std::atomic<DateInt> LastPriceDateAll;
extern std::atomic<DateInt> FirstPriceDate;
extern std::atomic<DateInt> LastPriceDate;

// The longest evaluation period the Trade Settings accept, lead-up days included, in days
// (25 years).
constexpr int32_t kLongestEvaluationDays = 9125;

// Sets the four dates from the securities table, then moves the evaluation start (setting 32 of
// the Results Database) and end (setting 39) inside the price data, with an event when either
// moved. A period it moves keeps within kLongestEvaluationDays with the lead-up days (setting
// 115): the start goes no earlier than the end allows.
void AdjustEvaluationDates();

}  // namespace mv
