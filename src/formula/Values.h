// The value cell of every formula series. User-formula libraries receive arrays of these cells,
// so the layout is fixed: the value at byte 0, the valid byte at byte 8, 16 bytes in all.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mv {

// The valid byte of a cell that holds a value.
constexpr uint8_t kValueValid = 'Y';

struct Values {
  double value;   // 0 when the cell holds no value and the routine wrote it
  uint8_t valid;  // kValueValid when the cell holds a value, else 0
  uint8_t unused[7];
};
static_assert(sizeof(Values) == 16);
static_assert(offsetof(Values, value) == 0);
static_assert(offsetof(Values, valid) == 8);

inline void SetValue(Values& cell, double value) {
  cell.value = value;
  cell.valid = kValueValid;
}
inline void SetNoValue(Values& cell) {
  cell.value = 0;
  cell.valid = 0;
}
inline bool HasValue(const Values& cell) { return cell.valid == kValueValid; }

}  // namespace mv
