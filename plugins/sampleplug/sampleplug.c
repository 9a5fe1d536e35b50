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
  double sum = 0;
  for (int i = 0; i < nTotDays; ++i) {
    sum += pPrices[i].close;
    if (i >= n) sum -= pPrices[i - n].close;
    if (i >= n - 1) {
      pResult[i].value = sum / n;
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
  double sum = 0;
  for (int j = s; j < nTotDays; ++j) {
    sum += pParm1[j].value;
    if (j - n >= s) sum -= pParm1[j - n].value;
    if (j - s >= n - 1) {
      pResult[j].value = sum / n;
      pResult[j].valid = MV_VALUE_VALID;
    }
  }
  return 0;
}
