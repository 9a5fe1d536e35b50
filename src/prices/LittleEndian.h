// Field-by-field little-endian encoding of the binary files of the price store, independent of
// the byte order of the machine.
#pragma once

#include <cstdint>
#include <cstring>

namespace mv::le {

// Writes the low byte first: 0x12345678 is stored as 78 56 34 12. The unsigned copy makes the
// shifts well defined for negatives, so -1 becomes FF FF FF FF.
inline void PutInt32(unsigned char* out, int32_t value) {
  uint32_t u = static_cast<uint32_t>(value);
  out[0] = static_cast<unsigned char>(u);
  out[1] = static_cast<unsigned char>(u >> 8);
  out[2] = static_cast<unsigned char>(u >> 16);
  out[3] = static_cast<unsigned char>(u >> 24);
}

inline int32_t GetInt32(const unsigned char* in) {
  // The bytes are joined as unsigned; converting back to int32 restores negative values.
  uint32_t u = static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
               (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
  return static_cast<int32_t>(u);
}

inline void PutInt16(unsigned char* out, int16_t value) {
  uint16_t u = static_cast<uint16_t>(value);
  out[0] = static_cast<unsigned char>(u);
  out[1] = static_cast<unsigned char>(u >> 8);
}

inline int16_t GetInt16(const unsigned char* in) {
  // The two bytes are joined as int and then narrowed, so 0xFF 0xFF reads back as -1.
  return static_cast<int16_t>(static_cast<uint16_t>(in[0] | (in[1] << 8)));
}

inline void PutFloat(unsigned char* out, float value) {
  static_assert(sizeof(float) == 4);
  uint32_t u;
  // memcpy moves the float's bit pattern into an integer, which is then stored like any int32.
  std::memcpy(&u, &value, 4);
  PutInt32(out, static_cast<int32_t>(u));
}

inline float GetFloat(const unsigned char* in) {
  uint32_t u = static_cast<uint32_t>(GetInt32(in));
  float value;
  std::memcpy(&value, &u, 4);
  return value;
}

inline void PutDouble(unsigned char* out, double value) {
  static_assert(sizeof(double) == 8);
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  // The low 32 bits go first and then the high 32 bits, each little-endian, so all 8 bytes run
  // from lowest to highest.
  PutInt32(out, static_cast<int32_t>(static_cast<uint32_t>(bits)));
  PutInt32(out + 4, static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)));
}

inline double GetDouble(const unsigned char* in) {
  // Rebuilds the 64-bit pattern from the two halves in the order PutDouble wrote them.
  const uint64_t bits = static_cast<uint64_t>(static_cast<uint32_t>(GetInt32(in))) |
                        (static_cast<uint64_t>(static_cast<uint32_t>(GetInt32(in + 4))) << 32);
  double value;
  std::memcpy(&value, &bits, 8);
  return value;
}

}  // namespace mv::le
