#include "analysis/TradeStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Numbers.h"

namespace mv {
namespace {

// The sums of the least-squares line through (i, values[i - 1]), taken about the means of x and
// of the values. n * Sxy - Sx * Sy is n times sxy and n * Sxx - Sx * Sx is n times sxx; summing
// about the means keeps the digits that the raw sums of large values (equity in money, over
// thousands of days) would cancel away.
struct LineSums {
  double meanX = 0;
  double meanY = 0;
  double sxx = 0;  // sum of (x - mean x)^2
  double sxy = 0;  // sum of (x - mean x)(y - mean y)
};

LineSums SumLine(const double* values, int n) {
  LineSums s;
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += values[i];
  s.meanY = sum / n;
  s.meanX = (n + 1.0) / 2.0;
  for (int i = 0; i < n; ++i) {
    const double dx = (i + 1) - s.meanX;
    s.sxx += dx * dx;
    s.sxy += dx * (values[i] - s.meanY);
  }
  return s;
}

// Sum of the powers of the standardised values of a return list, and the list's count.
double SumStandardisedPowers(LinkList& returns, double mean, double deviation, int power) {
  double sum = 0;
  LinkListLock(returns);
  for (void* entry = LinkListFirst(returns); entry; entry = LinkListNext(returns)) {
    double value;
    std::memcpy(&value, entry, sizeof value);
    const double z = (value - mean) / deviation;
    sum += power == 3 ? z * z * z : (z * z) * (z * z);
  }
  LinkListUnlock(returns);
  return sum;
}

// True when every value of the return list is the same return as the first (an empty list
// included). Such a list has no spread, whatever deviation the caller computed: against the
// residue that running sums of squares keep, the values lie at the mean and the kurtosis came
// out as -3(n - 1)^2 / ((n - 2)(n - 3)) (-4.17 for eleven trades).
bool AllSameReturn(LinkList& returns) {
  bool same = true;
  bool first = true;
  double seen = 0;
  LinkListLock(returns);
  for (void* entry = LinkListFirst(returns); entry && same; entry = LinkListNext(returns)) {
    double value;
    std::memcpy(&value, entry, sizeof value);
    if (first) {
      seen = value;
      first = false;
    } else {
      same = SameReturn(seen, value);
    }
  }
  LinkListUnlock(returns);
  return same;
}

}  // namespace

bool SameReturn(double first, double other) {
  return std::fabs(other - first) <= 1e-6 * std::max(1.0, std::fabs(first));
}

double RegressionSlope(const double* values, int n) {
  if (n <= 1) return 0;
  const LineSums s = SumLine(values, n);
  return SafeDivide(s.sxy, s.sxx);
}

double RegressionSlopeError(const double* values, int n) {
  // With one or two values the divisor n - 2 leaves nothing to estimate.
  if (n <= 2) return 0;
  const LineSums s = SumLine(values, n);
  const double slope = SafeDivide(s.sxy, s.sxx);
  // The squared residuals summed one by one: never negative, and 0 for values on a line.
  double squares = 0;
  for (int i = 0; i < n; ++i) {
    const double residual = (values[i] - s.meanY) - slope * ((i + 1) - s.meanX);
    squares += residual * residual;
  }
  const double v = squares / (n - 2);
  return v > 0 ? std::sqrt(v) : 0;
}

double ComputeKRatio(double slope, double standardError, int n) {
  if (n <= 0) return 0;
  // Sum over i = 1..n of (i - (n + 1) / 2)^2, in closed form.
  const double count = n;
  const double q = count * (count * count - 1) / 12.0;
  return SafeDivide(slope * std::sqrt(q), standardError) / std::sqrt(count);
}

double ComputeSkew(LinkList& returns, double mean, double deviation) {
  const double n = returns.count;
  if (deviation == 0 || returns.count < 3 || AllSameReturn(returns)) return 0;
  // The count products in double: in 32-bit integers they overflow for long trade lists.
  return SumStandardisedPowers(returns, mean, deviation, 3) * SafeDivide(n, (n - 2) * (n - 1));
}

double ComputeKurtosis(LinkList& returns, double mean, double deviation) {
  const double n = returns.count;
  if (deviation == 0 || returns.count < 4 || AllSameReturn(returns)) return 0;
  // The count products in double: (n - 1)(n - 2)(n - 3) passes 2^31 at about 1,290 trades.
  const double s4 = SumStandardisedPowers(returns, mean, deviation, 4);
  return s4 * (n * (n + 1)) / ((n - 1) * (n - 2) * (n - 3)) -
         SafeDivide(3 * (n - 1) * (n - 1), (n - 2) * (n - 3));
}

int CollectMonthKeys(DayNumber first, DayNumber last, LinkList& target) {
  LinkListClear(target);
  target.compareMode = LINKLIST_COMPARE_INT32;
  int previousMonth = 0;
  int previousYear = 0;
  for (DayNumber day = first; day <= last; ++day) {
    int month = 0;
    int dayOfMonth = 0;
    int year = 0;
    DayNumberToYmd(day, month, dayOfMonth, year);
    if (day == first || month != previousMonth || year != previousYear) {
      MonthKeyEntry entry{};
      entry.key = year * 100 + month;
      // Fails only when out of memory, which the program does not survive anyway.
      (void)LinkListInsertSortedTagged(target, &entry, sizeof entry, sizeof entry.key, 1);
    }
    previousMonth = month;
    previousYear = year;
    if (day == last) break;  // also ends the walk at the largest day number
  }
  return 0;
}

}  // namespace mv
