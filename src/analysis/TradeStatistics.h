// The small statistics of the reports: the least-squares line through a value series (its slope
// and the standard error of the estimate around it), the K-Ratio built from the two, the skew
// and excess kurtosis of a list of trade returns, and the calendar months a range of days
// covers. All but CollectMonthKeys are pure; every division by zero gives 0.
#pragma once

#include <cstdint>

#include "core/Dates.h"
#include "core/LinkList.h"

namespace mv {

// Slope of the least-squares line through (i, values[i - 1]), i = 1..n; 0 for n below 2.
double RegressionSlope(const double* values, int n);
// Standard error of the estimate around that line: the square root of the squared residuals
// summed and divided by n - 2. 0 for n up to 2 and for a series on a straight line.
double RegressionSlopeError(const double* values, int n);
// slope * sqrt(Q) / standardError / sqrt(n), Q the sum of (i - mean of i) squared: the slope
// over its own standard error, per square root of the count. 0 for n up to 0 or an error of 0.
double ComputeKRatio(double slope, double standardError, int n);

// Whether two trade returns (percent) are the same return: within a millionth of the first's
// magnitude (of 1 below 1). Trades that gained the same percent from different prices differ in
// the last digits of their computed returns, and a float32 return in its last bit; such trades
// all returned the same, and a deviation of theirs is the rounding residue of the running sums
// of squares (about 1e-6 for a dozen returns of 30 %), not a spread.
bool SameReturn(double first, double other);

// A return list holds entries that each begin with one double, the value.
// Skew of the values: n / ((n - 1)(n - 2)) times the sum of ((value - mean) / deviation) cubed,
// with the caller's mean and deviation. 0 below 3 entries, for a deviation of exactly 0, or when
// all the values are the same return (SameReturn with the first; whatever rounding left in the
// deviation the caller passes).
double ComputeSkew(LinkList& returns, double mean, double deviation);
// Excess kurtosis: n(n + 1) / ((n - 1)(n - 2)(n - 3)) times the sum of the standardised values
// to the fourth power, less 3(n - 1)^2 / ((n - 2)(n - 3)). 0 below 4 entries, for a deviation
// of exactly 0, or when all the values are the same return.
double ComputeKurtosis(LinkList& returns, double mean, double deviation);

// One entry of a month list: the key year * 100 + month first, then room the caller fills.
struct MonthKeyEntry {
  int32_t key;
  unsigned char rest[68];
};
static_assert(sizeof(MonthKeyEntry) == 72);

// Empties the list, sets it to compare 32-bit integers and fills it with one zeroed
// MonthKeyEntry per calendar month the days first..last touch, in key order. A first day after
// the last leaves the list empty. Returns 0.
int CollectMonthKeys(DayNumber first, DayNumber last, LinkList& target);

}  // namespace mv
