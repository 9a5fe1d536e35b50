/* Sampleplug: a sample user-formula library. It exports two simple moving averages under the
 * user-formula interface (UserFormula.h). It keeps no state, opens no files and reads no
 * settings; each function writes only its result cells and always answers 0.
 *
 * The period is read from the first cell of its parameter and truncated toward zero. A period
 * below 1 (or one that is not a number) lies outside the functions' domain: they then write
 * nothing and answer 0. */
#include <limits.h>

#include "UserFormula.h"

#define SAMPLEPLUG_EXPORT __attribute__((visibility("default")))

/* The running sum of both averages: a double that is never reset, carried with Neumaier's
 * compensation so that values added and taken away again over a long series keep their digits
 * (the program's own simple moving average sums the same way, so the two agree bit for bit). */
typedef struct {
  double sum;
  double compensation;
} RunningSum;

/* The exact rounding error of s = a + b. */
static double RoundingError(double a, double b, double s) {
  double bb = s - a;
  return (a - (s - bb)) + (b - bb);
}

static void SumAdd(RunningSum* r, double x) {
  double t = r->sum + x;
  r->compensation += RoundingError(r->sum, x, t);
  r->sum = t;
}

/* Adds a - b: the difference and its rounding error are formed beside the sum. */
static void SumAddDifference(RunningSum* r, double a, double b) {
  double d = a - b;
  double t = r->sum + d;
  r->compensation += (RoundingError(a, -b, d) + RoundingError(r->sum, d, t)) + 0.0;
  r->sum = t;
}

static double SumValue(const RunningSum* r) { return r->sum + r->compensation; }

/* The period of a parameter cell, or 0 when it is below 1. */
static int PeriodOf(const Values* cell) {
  double v = cell->value;
  if (!(v >= 1.0)) return 0; /* also refuses NaN */
  if (v >= (double)INT_MAX) return INT_MAX;
  return (int)v;
}

/* The simple moving average of the close over n bars; the first n - 1 cells stay untouched. */
SAMPLEPLUG_EXPORT int userMovingAverage(Prices* pPrices, Values* pResult, int nTotDays, Values* pParm1) {
  if (nTotDays <= 0) return 0;
  int n = PeriodOf(&pParm1[0]);
  if (n < 1) return 0;
  RunningSum sum = {0, 0};
  for (int i = 0; i < nTotDays; ++i) {
    if (i >= n) {
      SumAddDifference(&sum, pPrices[i].close, pPrices[i - n].close);
    } else {
      SumAdd(&sum, pPrices[i].close);
    }
    if (i >= n - 1) {
      pResult[i].value = SumValue(&sum) / n;
      pResult[i].valid = MV_VALUE_VALID;
    }
  }
  return 0;
}

/* The simple moving average of a series over n cells, started after the series' unset cells:
 * with s cells of pParm1 unset, the average starts at cell s and the first n + s - 1 cells of
 * the result stay untouched. */
SAMPLEPLUG_EXPORT int userMovingAverage2(Prices* pPrices, Values* pResult, int nTotDays, Values* pParm1,
                                         Values* pParm2) {
  (void)pPrices;
  if (nTotDays <= 0) return 0;
  int n = PeriodOf(&pParm2[0]);
  if (n < 1) return 0;
  int s = 0;
  for (int i = 0; i < nTotDays; ++i) {
    if (pParm1[i].valid != MV_VALUE_VALID) ++s;
  }
  if (s >= nTotDays) return 0;
  RunningSum sum = {0, 0};
  for (int j = s; j < nTotDays; ++j) {
    if (j - n >= s) {
      SumAddDifference(&sum, pParm1[j].value, pParm1[j - n].value);
    } else {
      SumAdd(&sum, pParm1[j].value);
    }
    if (j - s >= n - 1) {
      pResult[j].value = SumValue(&sum) / n;
      pResult[j].valid = MV_VALUE_VALID;
    }
  }
  return 0;
}
