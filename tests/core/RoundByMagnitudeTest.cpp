// RoundByMagnitude gives, bit for bit, what the rule floor(x * 10^k + 0.5) / 10^k computed
// with the floor call and a true division gives, over every power-of-ten boundary, the band
// limits, the halves between rounded values and a large random sample of all floats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "core/Numbers.h"

namespace mv {
namespace {

// The rule as written: the reference the fast form must match.
double RoundByMagnitudeByDivision(float price) {
  double x = price;
  double scale;
  if (x < 10) scale = 1e6;
  else if (x < 100) scale = 1e5;
  else if (x < 1000) scale = 1e4;
  else if (x < 10000) scale = 1e3;
  else if (x < 100000) scale = 1e2;
  else return x;
  double scaled = x * scale;
  if (!std::isfinite(scaled)) return x;
  return std::floor(scaled + 0.5) / scale;
}

uint64_t Bits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

float FloatOf(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

uint32_t BitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Checks the floats from `count` below to `count` above x (in steps of one unit in the last
// place, both signs); returns the number of mismatches, reporting the first few.
int CheckAround(float x, uint32_t count, int& reported) {
  int bad = 0;
  uint32_t centre = BitsOf(std::fabs(x));
  uint32_t from = centre > count ? centre - count : 0;
  for (uint32_t b = from; b <= centre + count && b < 0x7f800000u; ++b) {
    for (uint32_t sign : {0u, 0x80000000u}) {
      float f = FloatOf(b | sign);
      if (Bits(RoundByMagnitude(f)) != Bits(RoundByMagnitudeByDivision(f))) {
        ++bad;
        if (reported++ < 5) ADD_FAILURE() << "differs for " << std::hexfloat << f;
      }
    }
  }
  return bad;
}

TEST(RoundByMagnitudeTest, MatchesTheDivisionBitForBit) {
  int reported = 0;
  int bad = 0;
  // Every power of ten a float can hold, with 4,096 neighbours each side.
  for (int e = -45; e <= 38; ++e) bad += CheckAround(static_cast<float>(std::pow(10.0, e)), 4096, reported);
  // The band limits and the whole range below the first, densely.
  for (float limit : {10.0f, 100.0f, 1000.0f, 10000.0f, 100000.0f}) bad += CheckAround(limit, 1 << 18, reported);
  bad += CheckAround(0.0f, 1 << 16, reported);
  // Values next to the halves between two rounded values, where the rounding turns.
  std::mt19937_64 random(20240102);
  for (int k = 2; k <= 6; ++k) {
    double scale = std::pow(10.0, k);
    double top = 1e7;  // every band holds values up to 10^7 / 10^k
    for (int i = 0; i < 20000; ++i) {
      double n = std::floor(std::uniform_real_distribution<double>(0, top)(random));
      bad += CheckAround(static_cast<float>((n + 0.5) / scale), 2, reported);
    }
  }
  // Special values.
  for (float f : {INFINITY, -INFINITY, NAN, -0.0f, 0.0f, 1e-45f, -1e-45f, 3.4028235e38f, -3.4028235e38f}) {
    double fast = RoundByMagnitude(f), slow = RoundByMagnitudeByDivision(f);
    EXPECT_TRUE(Bits(fast) == Bits(slow) || (std::isnan(fast) && std::isnan(slow))) << f;
  }
  // A random sample of all floats, and of prices in every band.
  for (int i = 0; i < 4000000; ++i) {
    uint32_t b = static_cast<uint32_t>(random());
    float f = (i & 1) ? FloatOf(b) : static_cast<float>(std::ldexp(static_cast<double>(b >> 8), -24 + (i >> 1) % 41 - 20));
    if (std::isnan(f)) continue;
    if (Bits(RoundByMagnitude(f)) != Bits(RoundByMagnitudeByDivision(f))) {
      ++bad;
      if (reported++ < 5) ADD_FAILURE() << "differs for " << std::hexfloat << f;
    }
  }
  EXPECT_EQ(0, bad);
}

}  // namespace
}  // namespace mv
