// RoundByMagnitude and its four-value form give, bit for bit, what the rule
// floor(x * 10^k + 0.5) / 10^k computed with the floor call and a true division gives, over
// every power-of-ten boundary, the band limits, the halves between rounded values and a large
// random sample of all floats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/Numbers.h"
#include "support/RoundByMagnitudeReference.h"

namespace mv {
namespace {

using test::RoundByMagnitudeByDivision;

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

bool SameResult(double a, double b) { return Bits(a) == Bits(b) || (std::isnan(a) && std::isnan(b)); }

// Adds the floats from `count` below to `count` above |x| (in steps of one unit in the last
// place), each with its negative.
void AddAround(std::vector<float>& values, float x, uint32_t count) {
  uint32_t centre = BitsOf(std::fabs(x));
  uint32_t from = centre > count ? centre - count : 0;
  for (uint32_t b = from; b <= centre + count && b < 0x7f800000u; ++b) {
    for (uint32_t sign : {0u, 0x80000000u}) values.push_back(FloatOf(b | sign));
  }
}

// Compares both forms with the rule for every value: alone, four equal values at once (the
// vector path when the value is in range), and in every lane of a window sliding over the
// list, beside its neighbours (mostly of its band; across a limit, negative or not finite
// they send the window one by one). Returns the number of mismatches, reporting the first few.
int CheckValues(const std::vector<float>& values) {
  int bad = 0;
  auto report = [&](float f, const char* form) {
    if (bad++ < 5) ADD_FAILURE() << form << " differs for " << std::hexfloat << f;
  };
  std::vector<double> expected(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    float f = values[i];
    expected[i] = RoundByMagnitudeByDivision(f);
    if (!SameResult(RoundByMagnitude(f), expected[i])) report(f, "one value");
    const float same[4] = {f, f, f, f};
    double out[4];
    RoundByMagnitude4(same, out);
    for (double d : out) {
      if (!SameResult(d, expected[i])) {
        report(f, "four equal values");
        break;
      }
    }
  }
  for (size_t i = 0; i + 4 <= values.size(); ++i) {
    double out[4];
    RoundByMagnitude4(&values[i], out);
    for (size_t k = 0; k < 4; ++k) {
      if (!SameResult(out[k], expected[i + k])) report(values[i + k], "a lane of four");
    }
  }
  return bad;
}

TEST(RoundByMagnitudeTest, MatchesTheDivisionBitForBit) {
  std::vector<float> values;
  // Every power of ten a float can hold (denormals included), with 4,096 neighbours each side.
  for (int e = -45; e <= 38; ++e) AddAround(values, static_cast<float>(std::pow(10.0, e)), 4096);
  // The band limits and the whole range below the first, densely.
  for (float limit : {10.0f, 100.0f, 1000.0f, 10000.0f, 100000.0f}) AddAround(values, limit, 1 << 18);
  AddAround(values, 0.0f, 1 << 16);
  // Values next to the halves between two rounded values, where the rounding turns.
  std::mt19937_64 random(20240102);
  for (int k = 2; k <= 6; ++k) {
    double scale = std::pow(10.0, k);
    double top = 1e7;  // every band holds values up to 10^7 / 10^k
    for (int i = 0; i < 20000; ++i) {
      double n = std::floor(std::uniform_real_distribution<double>(0, top)(random));
      AddAround(values, static_cast<float>((n + 0.5) / scale), 2);
    }
  }
  // Special values, each between ordinary prices so that the windows mix them.
  for (float f : {INFINITY, -INFINITY, NAN, -NAN, -0.0f, 0.0f, 1e-45f, -1e-45f, 3.4028235e38f, -3.4028235e38f,
                  99999.99f, 9.999999f}) {
    values.insert(values.end(), {12.5f, f, 13.25f, f, 14.0f, 15.5f});
  }
  // A random sample of all floats, and of prices in every band.
  for (int i = 0; i < 4000000; ++i) {
    uint32_t b = static_cast<uint32_t>(random());
    float f = (i & 1) ? FloatOf(b) : static_cast<float>(std::ldexp(static_cast<double>(b >> 8), -24 + (i >> 1) % 41 - 20));
    values.push_back(f);
  }
  EXPECT_EQ(0, CheckValues(values));
}

// Bars as the price files hold them: four prices of one band take the vector path, and a bar
// across a band limit, with a negative or a missing price goes one by one; each lane must come
// out as the rule gives it.
TEST(RoundByMagnitudeTest, FourPricesOfABar) {
  const float bars[][4] = {
      {1.1f, 1.23456789f, 1.05f, 1.2f},           // one band: vector path
      {9.9999995f, 10.0f, 9.5f, 10.000001f},      // across the first limit
      {99999.99f, 100000.0f, 99999.5f, 1e6f},     // across the last limit
      {-1.25f, 2.5f, 0.0f, -0.0f},                // negatives take six decimals
      {12.3456789f, NAN, 12.0f, 13.0f},           // a missing price
      {1e-45f, 1e-40f, 1.17549435e-38f, 0.5f},    // denormals
      {INFINITY, 50.0f, -INFINITY, 3.4028235e38f},
  };
  for (const auto& bar : bars) {
    double out[4];
    RoundByMagnitude4(bar, out);
    for (int k = 0; k < 4; ++k) {
      EXPECT_TRUE(SameResult(out[k], RoundByMagnitudeByDivision(bar[k]))) << std::hexfloat << bar[k];
    }
  }
}

}  // namespace
}  // namespace mv
