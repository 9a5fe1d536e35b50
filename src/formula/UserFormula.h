/* The binary interface between the formula language and a user-formula library: a shared
 * object that exports, under the custom formula's name,
 *
 *   int NAME(Prices* pPrices, Values* pResult, int nTotDays, Values* pParm1, ..., Values* pParmN)
 *
 * with N from 0 to 10 (the formula's parameter count). Every array holds nTotDays elements,
 * oldest bar first, and belongs to the caller. pPrices and the parameter arrays are read only;
 * each parameter array holds the parameter's value at every bar, with valid 'Y' where it has
 * one and 0 where it has none. The function writes the result cells that get a value (value,
 * and valid 'Y'); cells it leaves alone keep what the caller's series held. 0 means success;
 * any other value is reported to the user as an error code.
 *
 * Plain C, so that a library may be written in C or in C++ (declare the export extern "C").
 * The layouts below are fixed: 48-byte bars and 16-byte cells, little-endian, x86-64 SysV. */
#ifndef MV_USER_FORMULA_H
#define MV_USER_FORMULA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One price bar. */
typedef struct Prices {
  int32_t date; /* YYYYMMDD */
  int32_t unused;
  double open;
  double high;
  double low;
  double close;
  int32_t volume;
  int32_t openInterest;
} Prices;

/* One cell of a formula series. */
typedef struct Values {
  double value;
  uint8_t valid; /* 'Y' (89) when the cell holds a value, else 0 */
  uint8_t unused[7];
} Values;

#define MV_VALUE_VALID ((uint8_t)'Y')
#define MV_USER_FORMULA_MAX_PARAMS 10

typedef int (*UserFormulaFunction0)(Prices*, Values*, int);

#ifdef __cplusplus
}
#define MV_LAYOUT_ASSERT(cond, text) static_assert(cond, text)
#else
#define MV_LAYOUT_ASSERT(cond, text) _Static_assert(cond, text)
#endif

MV_LAYOUT_ASSERT(sizeof(Prices) == 48, "Prices is 48 bytes");
MV_LAYOUT_ASSERT(offsetof(Prices, open) == 8, "open at byte 8");
MV_LAYOUT_ASSERT(offsetof(Prices, high) == 16, "high at byte 16");
MV_LAYOUT_ASSERT(offsetof(Prices, low) == 24, "low at byte 24");
MV_LAYOUT_ASSERT(offsetof(Prices, close) == 32, "close at byte 32");
MV_LAYOUT_ASSERT(offsetof(Prices, volume) == 40, "volume at byte 40");
MV_LAYOUT_ASSERT(offsetof(Prices, openInterest) == 44, "open interest at byte 44");
MV_LAYOUT_ASSERT(sizeof(Values) == 16, "Values is 16 bytes");
MV_LAYOUT_ASSERT(offsetof(Values, valid) == 8, "valid at byte 8");

#undef MV_LAYOUT_ASSERT

#endif
