// A user-formula library for the tests: functions that show what the formula language hands a
// library and how it answers a library that fails, faults or throws.
#include <stdexcept>

#include "formula/UserFormula.h"

#define EXPORT extern "C" __attribute__((visibility("default")))
// The deliberate faults below must reach the fault guard as signals, also in sanitizer builds
// (ThreadSanitizer would report the null writes of several threads as a race).
#define NO_SANITIZER_CHECK __attribute__((no_sanitize("undefined", "thread")))

// Twice the close: a function of no parameters (called with three arguments).
EXPORT int doubleClose(Prices* prices, Values* result, int bars) {
  for (int i = 0; i < bars; ++i) {
    result[i].value = 2 * prices[i].close;
    result[i].valid = MV_VALUE_VALID;
  }
  return 0;
}

// 1 where the parameter has a value, 0 where it has none (plus its value times 10, so that a
// cell without a value shows what was handed over).
EXPORT int validityOf(Prices*, Values* result, int bars, Values* p1) {
  for (int i = 0; i < bars; ++i) {
    result[i].value = p1[i].valid == MV_VALUE_VALID ? 1 : 0;
    result[i].valid = MV_VALUE_VALID;
  }
  return 0;
}

// Writes only the odd cells: the even cells keep what the output series held before.
EXPORT int oddCellsOnly(Prices*, Values* result, int bars, Values* p1) {
  for (int i = 1; i < bars; i += 2) {
    result[i].value = p1[i].value;
    result[i].valid = MV_VALUE_VALID;
  }
  return 0;
}

// p1 + 2 p2 + ... + 10 p10: the order in which ten parameters arrive.
EXPORT int weighTen(Prices*, Values* result, int bars, Values* p1, Values* p2, Values* p3, Values* p4, Values* p5,
                    Values* p6, Values* p7, Values* p8, Values* p9, Values* p10) {
  Values* params[10] = {p1, p2, p3, p4, p5, p6, p7, p8, p9, p10};
  for (int i = 0; i < bars; ++i) {
    double sum = 0;
    for (int k = 0; k < 10; ++k) sum += (k + 1) * params[k][i].value;
    result[i].value = sum;
    result[i].valid = MV_VALUE_VALID;
  }
  return 0;
}

// Exported under a mixed-case name.
EXPORT int MixedCaseAvg(Prices* prices, Values* result, int bars) { return doubleClose(prices, result, bars); }

// Fails with error code 7 after writing one cell.
EXPORT int failSeven(Prices*, Values* result, int bars) {
  if (bars > 0) {
    result[0].value = 42;
    result[0].valid = MV_VALUE_VALID;
  }
  return 7;
}

// Writes through a null pointer.
EXPORT NO_SANITIZER_CHECK int faultNull(Prices*, Values* result, int bars) {
  for (int i = 0; i < bars; ++i) {
    result[i].value = 5;
    result[i].valid = MV_VALUE_VALID;
  }
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  return 0;
}

// Divides by zero in integers.
EXPORT NO_SANITIZER_CHECK int faultDivide(Prices*, Values*, int bars) {
  volatile int zero = 0;
  return bars / zero;
}

// Throws a language exception.
EXPORT int throws(Prices*, Values*, int) { throw std::runtime_error("library failure"); }
