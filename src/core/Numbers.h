// Number helpers shared by the whole program: rounding with fixed rules, number texts for
// display, records and sort keys, small validators of typed numbers and names, running
// statistics and the shared random generator of the searches.
//
// Every number text here is locale-free: the decimal point is always "." whatever the
// process locale says.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mv {

// --- Rounding and arithmetic ---

// floor(x * 10^n + 0.5) / 10^n: halves round up, also for negative x.
double RoundToDecimals(double x, int n);
// The sign of x times floor(|x| * 10^n + 1e-12) / 10^n.
double TruncateToDecimals(double x, int n);
// Rounds a single-precision value to the decimals that single precision carries at its size:
// 6 below 10 (every negative value included), 5 below 100, 4 below 1,000, 3 below 10,000,
// 2 below 100,000; larger values come back unchanged. Halves round up. The result stays a
// double, so that 1.1 stored as 1.10000002 reads back as 1.1. Inline: the price readers call
// it four times for every bar.
inline double RoundByMagnitude(float price);
// RoundByMagnitude of four values (a bar's open, high, low and close), the same doubles to
// the last bit. Four prices of one bar nearly always share a band; they are then rounded
// together in vector registers, else one by one.
inline void RoundByMagnitude4(const float prices[4], double out[4]);
// a / b, or 0 when b is 0. Inline: the built-ins call it for every bar.
inline double SafeDivide(double a, double b) { return b == 0 ? 0 : a / b; }
// a / b, or a when b is 0.
double DivideOrKeep(double a, double b);
// x as a whole percentage of n; 0 when n is 0.
double PercentRounded(double x, double n);
// The square root, 0 for x not above 0.
double SafeSqrt(double x);
int IsZero(double x);
int IsNonZero(double x);
// Number of grid values a, a + step, ... up to b: the whole part of (b - a) / step, plus 1.
int32_t CountSteps(double a, double b, double step);
int64_t IntArrayBytes(int64_t n);

struct RunningStats {
  double sum = 0;
  double sumSquares = 0;
  int32_t count = 0;
};
void RunningStatsAdd(RunningStats& stats, double x);
void RunningStatsRemove(RunningStats& stats, double x);
// Population standard deviation; 0 without values or when rounding makes the variance negative.
double RunningStatsStdDev(const RunningStats& stats);

// The volume multiplication factor, or 1 when it is 0.
double GetVolumeFactor();

// --- The shared random generator ---

// Restarts the generator from the seed of RandomSeed.h (the clock, or a test's fixed seed).
void SeedRandom();
// The next 24-bit value of the sequence.
int32_t RandomNext();
// An integer from a to b, both included (a when the range holds at most one value).
int32_t RandomInRange(int32_t a, int32_t b);
// A random value of the grid a, a + step, ... up to b.
double RandomGridValue(double a, double b, double step);

// A sequence of the same generator that belongs to one thread, so that what that thread draws
// depends on its seed alone and not on what other threads draw from the shared sequence.
class RandomStream {
 public:
  explicit RandomStream(uint32_t seed);
  int32_t Next();
  // As RandomInRange, from this sequence.
  int32_t InRange(int32_t a, int32_t b);

 private:
  uint32_t words_[55];
  int written_ = 0;
  int added_ = 31;
};

// While a scope lives, RandomNext, RandomInRange and RandomGridValue called on its thread draw
// from its stream instead of the shared sequence. Scopes nest; the stream must outlive the scope.
class RandomStreamScope {
 public:
  explicit RandomStreamScope(RandomStream& stream);
  ~RandomStreamScope();
  RandomStreamScope(const RandomStreamScope&) = delete;
  RandomStreamScope& operator=(const RandomStreamScope&) = delete;

 private:
  RandomStream* previous_;
};

// --- Number texts ---

// x with the given number of decimals, correctly rounded, "." as the point.
std::string FormatFixed(double x, int decimals);
// Removes trailing zeros of a fraction and then a bare trailing point.
void TrimFractionZeros(std::string& text);
// x with six decimals, trailing zeros and then a trailing point removed.
void FormatDoubleCompact(double x, std::string& out);
// RoundToDecimals(x, n) with n decimals; with `trim` trailing zeros (and a bare point) removed.
void FormatDecimal(double x, std::string& out, int trim, int n);
// As FormatDecimal with "," thousands separators in the whole part.
void FormatNumber(double x, std::string& out, int trim, int n);
// Decimal digits grouped by threes with ",", a leading "-" for negative numbers.
void FormatThousands(int64_t value, std::string& out);
// The plain decimal digits of an integer, "-" before a negative one: the key text of idents in
// the lookup caches and the name of per-symbol files.
std::string DecimalText(int64_t value);
// Sort keys that order numbers as texts: group number, band letter ("A" before "B"), value.
void MakeGroupSortKey3(std::string& out, int32_t group, double x, int descending);
void MakeGroupSortKey6(std::string& out, int32_t group, double x, int descending);
void MakeSortKey6(std::string& out, double x, int descending);

// --- Checks ---

// 1 when a character is not 0-9 (0 for an empty text).
int HasNonDigit(std::string_view text);
// Non-zero for a-z, A-Z and 0-9.
int IsAlnumChar(char c);
// 1 when a character is neither a letter, a digit nor "_".
int HasNonIdentifierChar(std::string_view text);
// Reads a decimal integer the way atoll does (leading white space, an optional sign, digits
// up to the first other character; 0 without digits), saturating instead of overflowing.
int64_t ParseInt64(std::string_view text);
// The decimal number of the text, limited to -2,147,483,647 .. 2,147,483,647.
int32_t ParseClampedInt(std::string_view text);
// 1 when the number lies outside -2,147,483,647 .. 2,147,483,647.
int IsIntTextOutOfRange(std::string_view text);
// 1 when x lies outside the single-precision range.
int ExceedsFloatRange(double x);

// A number typed into a dialog field, read whole: blanks and tabs around it and one leading "+"
// are allowed and an empty text reads 0; anything else must be one decimal number that a double
// holds finitely. "inf", "nan", "infinity" and values past the double's range, which the
// conversion itself would take, are not numbers. True for a number, with `value` set (0 else).
bool ReadDialogNumber(std::string_view text, double& value);
// Whether a value can be stored in a number field of `width` characters that keeps `decimals`
// decimals (a dBASE N field, or a number kept as text): finite and no wider than the field when
// written with those decimals.
bool FitsFieldWidth(double value, int width, int decimals);
// Whether a value keeps itself at `decimals` decimals: 0, or a value those decimals do not turn
// into 0 (1e-7 kept with six decimals would be stored as 0).
bool KeepsItsDecimals(double value, int decimals);
// Both: the value fits the field and is not lost in it.
bool FitsNumberField(double value, int width, int decimals);
// Whether a price survives a price file, which keeps it in single precision and reads it back
// to six decimals: within the single-precision range and not a non-zero value that reads 0.
bool FitsPriceRecord(double value);
// The first "," or double quote of a security symbol, else 0.
char FindBadSymbolChar(std::string_view symbol);
// 1 for an acceptable e-mail address (or none), else 0.
int IsValidEmailAddress(std::string_view text);

// --- Inline definitions ---

namespace numbers_detail {

// 10^-k for the bands of RoundByMagnitude as three doubles: high + low is 10^-k rounded to
// double, high holding its first 26 bits, and rest is what is left of 10^-k (rounded). A whole
// number below 2^24 times high or low is exact in double.
struct TenthPower {
  double scale;  // 10^k
  double high, low, rest;
};
inline constexpr TenthPower kTenthPowers[] = {
    {1e6, 0x1.0c6f7ap-20, 0x1.6bdb1ap-49, 0x1.b5a63f9a49c2cp-75},
    {1e5, 0x1.4f8b588p-17, 0x1.c6d1e2p-46, -0x1.ee78183f91e64p-71},
    {1e4, 0x1.a36e2e8p-14, 0x1.8e21968p-41, -0x1.6a161e4f765fep-68},
    {1e3, 0x1.0624ddp-10, 0x1.78d4fep-37, -0x1.89374bc6a7efap-66},
    {1e2, 0x1.47ae14p-7, 0x1.eb851ecp-33, -0x1.eb851eb851eb8p-63},
};

}  // namespace numbers_detail

inline double RoundByMagnitude(float price) {
  // The rule is floor(x * 10^k + 0.5) / 10^k. For the values that prices take (0 to 100,000)
  // it is worked out without the floor call and without a division, giving the same double to
  // the last bit:
  // - x * 10^k is exact (24 bits times at most 14) and below 10^7, so adding 0.5 and cutting
  //   the fraction off by conversion to an integer gives the floor;
  // - n / 10^k for a whole n below 2^24 is n times 10^-k carried in about 106 bits (n times
  //   high and low are exact, their sum's rounding error is kept), rounded once at the end.
  //   n / 10^k is never a tie between two doubles and lies at least 2^-74 of itself from one,
  //   far more than the error of that product, so the rounding is the division's.
  double x = price;
  if (x >= 0 && x < 100000) {
    // The band by counting the limits passed, without branches.
    int band = (x >= 10) + (x >= 100) + (x >= 1000) + (x >= 10000);
    const numbers_detail::TenthPower& p = numbers_detail::kTenthPowers[band];
    double n = static_cast<double>(static_cast<int32_t>(x * p.scale + 0.5));
    double a = n * p.high;
    double b = n * p.low;
    double sum = a + b;
    double error = b - (sum - a);  // exact: a is the larger
    return sum + (error + n * p.rest);
  }
  // Negative values (all in the first band), larger ones and NaN as the rule says.
  if (!(x < 100000)) return x;
  double scaled = x * 1e6;
  if (!std::isfinite(scaled)) return x;
  return std::floor(scaled + 0.5) / 1e6;
}

inline void RoundByMagnitude4(const float prices[4], double out[4]) {
#if defined(__SSE2__)
  // The same steps as RoundByMagnitude on all four lanes at once (in two registers, or in one
  // where the caller is compiled for AVX). Taken only when the four values lie in
  // [0, 100000) and in one band, so that each lane works with the constants the one-value
  // routine would pick for it.
  using Float4 = float __attribute__((vector_size(16)));
  using Double4 = double __attribute__((vector_size(32)));
  using Int4 = int32_t __attribute__((vector_size(16)));
  __m128 v = _mm_loadu_ps(prices);
  int inRange = _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(v, _mm_setzero_ps()), _mm_cmplt_ps(v, _mm_set1_ps(100000.0f))));
  // One bit per value and limit passed, four bits per limit: each group of four is 0 or 15
  // when the values share their band.
  int passed = _mm_movemask_ps(_mm_cmpge_ps(v, _mm_set1_ps(10.0f))) |
               _mm_movemask_ps(_mm_cmpge_ps(v, _mm_set1_ps(100.0f))) << 4 |
               _mm_movemask_ps(_mm_cmpge_ps(v, _mm_set1_ps(1000.0f))) << 8 |
               _mm_movemask_ps(_mm_cmpge_ps(v, _mm_set1_ps(10000.0f))) << 12;
  if (inRange == 0xF && (passed & 0x1111) * 15 == passed) {
    int band = (passed & 1) + (passed >> 4 & 1) + (passed >> 8 & 1) + (passed >> 12 & 1);
    const numbers_detail::TenthPower& p = numbers_detail::kTenthPowers[band];
    Double4 x = __builtin_convertvector(reinterpret_cast<Float4>(v), Double4);
    Double4 n = __builtin_convertvector(__builtin_convertvector(x * p.scale + 0.5, Int4), Double4);
    Double4 a = n * p.high;
    Double4 b = n * p.low;
    Double4 sum = a + b;
    Double4 error = b - (sum - a);
    Double4 rounded = sum + (error + n * p.rest);
    std::memcpy(out, &rounded, sizeof rounded);
    return;
  }
#endif
  for (int i = 0; i < 4; ++i) out[i] = RoundByMagnitude(prices[i]);
}

}  // namespace mv
