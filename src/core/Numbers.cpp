/*
 * Numeric helpers: rounding and guarded arithmetic, running statistics, a shared random generator,
 * number texts and sort keys, and checks on input texts. Most formatting goes through FormatFixed
 * (std::to_chars in fixed form) after RoundToDecimals. The random generator is a 55-word additive
 * table with two cursors behind a mutex, reseeded by SeedRandom. A RandomStreamScope can point the
 * current thread at its own RandomStream, and then RandomNext and RandomInRange draw from that
 * stream instead of the shared table.
 */
#include "core/Numbers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>

#include "core/AppState.h"
#include "core/CompareDoubles.h"
#include "core/RandomSeed.h"
#include "core/Strings.h"

namespace mv {
namespace {

// Upper bound on the decimals that FormatFixed and FormatDecimal accept; FormatFixed's buffer is
// sized from it.
constexpr int kMaxDecimals = 340;

// The powers 10^0 .. 10^22 are exact doubles: a table gives them as std::pow does, without its
// cost in the loops that round every value.
double PowerOfTen(int n) {
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // Negative or larger exponents go to std::pow, so n = -2 gives 0.01.
  if (n >= 0 && n <= 22) return kExact[n];
  return std::pow(10.0, n);
}

// printf's "%0<width>.<decimals>f": zeros go between the sign and the digits.
std::string FormatZeroPadded(double x, int width, int decimals) {
  std::string text = FormatFixed(x, decimals);
  size_t signLen = (!text.empty() && text[0] == '-') ? 1 : 0;
  // Example: x = -1.5, width 8, decimals 2 gives "-1.50"; three zeros go after the sign, giving
  // "-0001.50".
  if (text.size() < static_cast<size_t>(width)) text.insert(signLen, width - text.size(), '0');
  return text;
}

// printf's "%03d".
std::string FormatGroup(int32_t group) {
  std::string text = std::to_string(group);
  size_t signLen = group < 0 ? 1 : 0;
  // A negative group keeps its sign first: -5 becomes "-05", and 7 becomes "007".
  if (text.size() < 3) text.insert(signLen, 3 - text.size(), '0');
  return text;
}

// The common rule of the sort keys: the rounded magnitude, capped; for the values that must
// sort the other way round the complement and the band letter "A".
void SortKeyValue(double x, int decimals, double cap, double base, int descending, double& value,
                  char& band) {
  value = std::min(RoundToDecimals(std::fabs(x), decimals), cap);
  band = 'B';
  // Band "A" sorts before "B", and taking base minus the value reverses the order within it.
  // Descending, 9 gets base-9 and comes before 2, which gets base-2. Ascending, -10 comes before
  // -1.
  if ((descending && x >= 0) || (!descending && x < 0)) {
    value = base - value;
    band = 'A';
  }
}

// `base` less `magnitude`, written "%020.6lf", worked out on the magnitude's decimal digits in
// millionths: a double near the base holds only about three decimals, so close values would
// tie or cross.
std::string ExactComplementText(int64_t base, double magnitude) {
  if (!std::isfinite(magnitude)) return FormatZeroPadded(static_cast<double>(base) - magnitude, 20, 6);
  __int128 millionths = 0;
  // The magnitude is never negative here, so its fixed text holds only digits and a point:
  // 12.345678 reads as 12345678 millionths.
  for (char c : FormatFixed(magnitude, 6)) {
    if (c >= '0' && c <= '9') millionths = millionths * 10 + (c - '0');
  }
  // The result can be negative, because the capped magnitude (up to 99999999999999) may exceed the
  // base.
  __int128 rest = static_cast<__int128>(base) * 1000000 - millionths;
  const bool negative = rest < 0;
  if (negative) rest = -rest;
  std::string digits;
  // At least seven digits are kept so that a small rest still has a whole digit before the point:
  // 5 becomes "0000005", then "0.000005".
  for (; rest > 0 || digits.size() < 7; rest /= 10) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
  }
  digits.insert(digits.size() - 6, 1, '.');
  const size_t width = negative ? 19 : 20;  // printf counts the sign in the width
  // Example: base 5555555555555 and magnitude 1.5 give the rest 5555555555553500000 and the text
  // "5555555555553.500000", which is already 20 characters.
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

// --- The shared random generator ---

constexpr uint32_t kMask30 = 0x3FFFFFFF;
constexpr int kWords = 55;

// The mutex guards the table and both cursors. The cursors start 31 apart, and SeedRandom puts
// them back there.
struct RandomState {
  std::mutex mutex;
  std::array<uint32_t, kWords> words{};
  int written = 0;
  int added = 31;
};

RandomState& Random() {
  static RandomState state;
  return state;
}

// One step of the additive generator over `words` (kWords of them).
int32_t GeneratorStep(uint32_t* words, int& written, int& added) {
  // Adds the word at `added` into the word at `written`, masked to 30 bits. The top 24 bits are
  // returned, so each result lies in 0..16777215.
  words[written] = (words[added] + words[written]) & kMask30;
  const int32_t result = static_cast<int32_t>(words[written] >> 6);
  // Both cursors wrap at 55, so they stay 31 apart modulo 55.
  written = written == kWords - 1 ? 0 : written + 1;
  added = added == kWords - 1 ? 0 : added + 1;
  return result;
}

int32_t RandomNextLocked(RandomState& s) { return GeneratorStep(s.words.data(), s.written, s.added); }

void SeedWords(uint32_t* words, uint32_t seed) {
  // Fills the table from the seed and 1 as a 30-bit Fibonacci-like run. The cursors are left
  // alone; SeedRandom resets them itself.
  words[0] = seed & kMask30;
  words[1] = 1;
  for (int i = 2; i < kWords; ++i) words[i] = (words[i - 1] + words[i - 2]) & kMask30;
}

// An integer from a to b drawn with `next`: a power-of-two mask, draws above the range refused.
template <class Next>
int32_t DrawInRange(int32_t a, int32_t b, Next&& next) {
  // The range is computed in 64 bits, so a span of the whole int32 range does not overflow.
  // Example: a = 1, b = 6 gives range 6 and mask 7, and draws of 6 or 7 are drawn again.
  const int64_t range = static_cast<int64_t>(b) - a + 1;
  if (range <= 1) return a;
  int64_t mask = 2;
  while (mask < range) mask <<= 1;
  --mask;
  int64_t draw;
  do {
    draw = next() & mask;
  } while (draw >= range);
  return static_cast<int32_t>(a + draw);
}

// Set only by RandomStreamScope; null means the shared table is used.
thread_local RandomStream* ThreadStream = nullptr;

}  // namespace

// --- Rounding and arithmetic ---

double RoundToDecimals(double x, int n) {
  double p = PowerOfTen(n);
  double scaled = x * p;
  // Beyond the precision of a double there is nothing left to round.
  if (!std::isfinite(scaled) || p == 0) return x;
  return std::floor(scaled + 0.5) / p;
}

double TruncateToDecimals(double x, int n) {
  double p = PowerOfTen(n);
  double scaled = std::fabs(x) * p;
  if (!std::isfinite(scaled) || p == 0) return x;
  // The magnitude is truncated, so negative values move toward zero. The 1e-12 lifts products that
  // land just below a whole number: 0.29 * 100 is 28.999999999999996, which would otherwise
  // truncate to 0.28.
  double t = std::floor(scaled + 1e-12) / p;
  return x < 0 ? -t : t;
}

// Division by zero returns the dividend unchanged.
double DivideOrKeep(double a, double b) { return b == 0 ? a : a / b; }

double PercentRounded(double x, double n) {
  if (n == 0) return 0;
  return RoundToDecimals(x * 100 / n, 0);
}

double SafeSqrt(double x) { return x > 0 ? std::sqrt(x) : 0; }

int IsZero(double x) { return CompareDoubles(x, 0) == 0 ? 1 : 0; }

int IsNonZero(double x) { return CompareDoubles(x, 0) == 0 ? 0 : 1; }

int32_t CountSteps(double a, double b, double step) {
  // Example: a = 0, b = 1, step 0.25 gives trunc(4) + 1 = 5 values. A zero step with b equal to a
  // gives 0/0, which is NaN. With b different from a, the result is infinite and is clamped to
  // 2147483647.
  double steps = std::trunc((b - a) / step) + 1;
  // A zero or missing step leaves one value; the count is kept within 32 bits.
  if (std::isnan(steps)) return 1;
  steps = std::clamp(steps, -2147483647.0, 2147483647.0);
  return static_cast<int32_t>(steps);
}

int64_t IntArrayBytes(int64_t n) { return n * 4; }

void RunningStatsAdd(RunningStats& stats, double x) {
  stats.count++;
  stats.sum += x;
  stats.sumSquares += x * x;
}

void RunningStatsRemove(RunningStats& stats, double x) {
  // Nothing checks that x was added before, or that the count stays positive.
  stats.count--;
  stats.sum -= x;
  stats.sumSquares -= x * x;
}

double RunningStatsStdDev(const RunningStats& stats) {
  if (stats.count <= 0) return 0;
  // This is the population variance (Σx² − (Σx)²/n)/n; for 2 and 4 it is (20 − 18)/2 = 1.
  // Cancellation can leave a tiny negative value, which is read as 0.
  double variance = (stats.sumSquares - stats.sum * stats.sum / stats.count) / stats.count;
  return variance < 0 ? 0 : std::sqrt(variance);
}

double GetVolumeFactor() {
  double factor = VolumeMultiplier.load();
  // An unset or zero multiplier counts as 1.
  return factor == 0 ? 1 : factor;
}

// --- The shared random generator ---

void SeedRandom() {
  RandomState& s = Random();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.written = 0;
  s.added = 31;
  SeedWords(s.words.data(), NextRandomSeed());
}

int32_t RandomNext() {
  // A stream installed on this thread takes precedence over the shared table.
  if (ThreadStream) return ThreadStream->Next();
  // Locked so that direct callers on several threads cannot tear the table.
  RandomState& s = Random();
  std::lock_guard<std::mutex> lock(s.mutex);
  return RandomNextLocked(s);
}

int32_t RandomInRange(int32_t a, int32_t b) {
  if (ThreadStream) return ThreadStream->InRange(a, b);
  // A range with a single value, or with b below a, returns a without drawing.
  if (static_cast<int64_t>(b) - a < 1) return a;
  RandomState& s = Random();
  std::lock_guard<std::mutex> lock(s.mutex);
  return DrawInRange(a, b, [&s] { return RandomNextLocked(s); });
}

RandomStream::RandomStream(uint32_t seed) { SeedWords(words_, seed); }

int32_t RandomStream::Next() { return GeneratorStep(words_, written_, added_); }

int32_t RandomStream::InRange(int32_t a, int32_t b) {
  return DrawInRange(a, b, [this] { return Next(); });
}

// The previous stream is saved and restored by the destructor, so scopes nest on one thread. The
// stream must outlive its scope.
RandomStreamScope::RandomStreamScope(RandomStream& stream) : previous_(ThreadStream) { ThreadStream = &stream; }

RandomStreamScope::~RandomStreamScope() { ThreadStream = previous_; }

double RandomGridValue(double a, double b, double step) {
  // Example: a = 10, b = 20, step 5 gives CountSteps 3, and the draw of 1..3 yields 10, 15 or 20.
  return a + step * (RandomInRange(1, CountSteps(a, b, step)) - 1);
}

// --- Number texts ---

std::string FormatFixed(double x, int decimals) {
  decimals = std::clamp(decimals, 0, kMaxDecimals);
  // 309 digits of the largest double, a sign, a point and the decimals.
  std::array<char, 320 + kMaxDecimals> buf;
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, decimals);
  // Gives "0" when to_chars cannot write the value.
  if (res.ec != std::errc()) return "0";
  return std::string(buf.data(), res.ptr);
}

void TrimFractionZeros(std::string& text) {
  if (text.find('.') == std::string::npos) return;
  // Trimming happens only when there is a point: "12.500" becomes "12.5" and "3.000" becomes "3",
  // while "100" is left as it is.
  TrimTrailingChar(text, '0');
  TrimTrailingChar(text, '.');
}

void FormatDoubleCompact(double x, std::string& out) {
  out = FormatFixed(x, 6);
  TrimFractionZeros(out);
}

void FormatDecimal(double x, std::string& out, int trim, int n) {
  n = std::clamp(n, 0, kMaxDecimals);
  out = FormatFixed(RoundToDecimals(x, n), n);
  if (trim) TrimFractionZeros(out);
}

void FormatNumber(double x, std::string& out, int trim, int n) {
  if (!std::isfinite(x)) {
    out = FormatFixed(x, 0);
    return;
  }
  double magnitude = std::fabs(x);
  double whole = std::floor(magnitude);
  // The 1e-7 nudges the fraction before rounding. A fraction that rounds up to 1 carries into the
  // whole part: 2.9996 with n = 2 becomes 3 and ".00". With n = 0 the fraction text "0" is erased
  // completely.
  double fraction = RoundToDecimals(magnitude - whole + 1e-7, n);
  if (fraction >= 1) {
    whole += 1;
    fraction -= 1;
  }
  std::string fractionText;
  FormatDecimal(fraction, fractionText, trim, n);
  if (!fractionText.empty() && fractionText[0] == '0') fractionText.erase(0, 1);
  // The whole part may exceed 64 bits, so it is grouped as text.
  std::string digits = FormatFixed(whole, 0);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each group of three digits counted from the right: "1234567" becomes
    // "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  out = (x < 0 ? "-" : "") + grouped + fractionText;
}

void FormatThousands(int64_t value, std::string& out) {
  // The magnitude is negated as unsigned, so INT64_MIN does not overflow.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  out = value < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
}

std::string DecimalText(int64_t value) {
  char text[24];
  auto r = std::to_chars(text, text + sizeof text, value);
  return std::string(text, r.ptr);
}

void MakeGroupSortKey3(std::string& out, int32_t group, double x, int descending) {
  double value;
  char band;
  // Example: group 7 with x = 12.3456, ascending, gives "007B0000000000012.346000" (rounded to 3
  // decimals, padded to 20).
  SortKeyValue(x, 3, 99999999999999.0, 5555555555555.0, descending, value, band);
  out = FormatGroup(group) + band + FormatZeroPadded(value, 20, 6);
}

void MakeGroupSortKey6(std::string& out, int32_t group, double x, int descending) {
  double value;
  char band;
  SortKeyValue(x, 6, 999999999.0, 5555555555.0, descending, value, band);
  out = FormatGroup(group) + band + FormatZeroPadded(value, 20, 6);
}

void MakeSortKey6(std::string& out, double x, int descending) {
  // As SortKeyValue, with the complement of a mirrored value taken from the magnitude's digits.
  const double magnitude = std::min(RoundToDecimals(std::fabs(x), 6), 99999999999999.0);
  // Mirrored values get the same "A" band as SortKeyValue, but their complement is computed
  // exactly from the digits instead of in double arithmetic.
  const bool mirrored = descending ? x >= 0 : x < 0;
  out = mirrored ? "A" + ExactComplementText(5555555555555, magnitude) : "B" + FormatZeroPadded(magnitude, 20, 6);
}

// --- Checks ---

int HasNonDigit(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return 1;
  }
  return 0;
}

int IsAlnumChar(char c) {
  char lower = ToLowerAscii(c);
  return ((lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9')) ? 1 : 0;
}

int HasNonIdentifierChar(std::string_view text) {
  for (char c : text) {
    if (!IsAlnumChar(c) && c != '_') return 1;
  }
  return 0;
}

int64_t ParseInt64(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t value = 0;
  // kLimit is 2^63, the magnitude of INT64_MIN, so "-9223372036854775808" reads exactly.
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    if (value >= kLimit) {
      value = kLimit;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
      break;
    }
  }
  if (negative) return value >= kLimit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(value);
  return value >= kLimit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(value);
}

int32_t ParseClampedInt(std::string_view text) {
  // The lower clamp is -2147483647, not the int32 minimum.
  int64_t value = std::clamp<int64_t>(ParseInt64(text), -2147483647, 2147483647);
  return static_cast<int32_t>(value);
}

int IsIntTextOutOfRange(std::string_view text) {
  int64_t value = ParseInt64(text);
  return (value < -2147483647 || value > 2147483647) ? 1 : 0;
}

int ExceedsFloatRange(double x) { return (x > 3.402823e38 || x < -3.402823e38) ? 1 : 0; }

bool ReadDialogNumber(std::string_view text, double& value) {
  value = 0;
  size_t first = 0, last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  // A blank text is accepted and reads as 0.
  if (first == last) return true;
  if (text[first] == '+') {
    ++first;
    // from_chars does not take a leading '+', so one is skipped here; "+-5", "++5" and a lone "+"
    // are refused.
    if (first == last || text[first] == '-' || text[first] == '+') return false;
  }
  double read = 0;
  const auto [end, ec] = std::from_chars(text.data() + first, text.data() + last, read);
  // Trailing characters ("12abc"), as well as inf and nan, are refused.
  if (ec != std::errc() || end != text.data() + last || !std::isfinite(read)) return false;
  value = read;
  return true;
}

bool FitsFieldWidth(double value, int width, int decimals) {
  if (!std::isfinite(value)) return false;
  // The integer digits the field leaves, a sign taking one of them: compared as a magnitude so
  // that no text of a huge value is ever made.
  const int point = decimals > 0 ? decimals + 1 : 0;
  // Example: width 8, decimals 2, value -123.456 leaves 8 − 3 − 1 = 4 digits; 123.46 is below
  // 10^4, so the value fits as "-123.46".
  const int digits = width - point - (value < 0 ? 1 : 0);
  if (digits < 1) return false;
  const double rounded = std::fabs(RoundToDecimals(value, decimals));
  return rounded < PowerOfTen(digits);
}

bool KeepsItsDecimals(double value, int decimals) {
  // A nonzero value that rounds to 0, such as 0.004 with 2 decimals, would lose all its digits.
  return value == 0 || RoundToDecimals(std::fabs(value), decimals) != 0;
}

bool FitsNumberField(double value, int width, int decimals) {
  return FitsFieldWidth(value, width, decimals) && KeepsItsDecimals(value, decimals);
}

bool FitsPriceRecord(double value) {
  if (!std::isfinite(value) || ExceedsFloatRange(value)) return false;
  return value == 0 || RoundByMagnitude(static_cast<float>(value)) != 0;
}

char FindBadSymbolChar(std::string_view symbol) {
  for (char c : symbol) {
    if (c == ',' || c == '"') return c;
  }
  return 0;
}

int IsValidEmailAddress(std::string_view text) {
  std::string s(text);
  TrimTrailingChar(s, ' ');
  constexpr std::string_view kLocal = "@localhost";
  // The size check needs something before "@localhost" (10 characters). Any such address, in any
  // case, is accepted before the other rules apply.
  if (s.size() > 10 && EqualsNoCase(std::string_view(s).substr(s.size() - kLocal.size()), kLocal)) return 1;
  TrimLeadingChar(s, ' ');
  // An empty or all-space text counts as valid.
  if (s.empty()) return 1;
  if (s.find(' ') != std::string::npos) return 0;
  size_t at = s.find('@');
  if (at == std::string::npos) return 0;
  if (s.find('@', at + 1) != std::string::npos) return 0;
  if (s.find('.', at + 1) == std::string::npos) return 0;
  if (at == 0) return 0;
  char afterAt = s[at + 1];  // exists: a "." follows the "@"
  if (afterAt == '.' || afterAt == '<' || afterAt == '>') return 0;
  if (s.back() == '.') return 0;
  return 1;
}

}  // namespace mv
