/*
 * Tests the numeric helpers: rounding and guarded arithmetic, running statistics, number texts and
 * sort keys, validators of typed text, clamped integer parsing, address checks and the seeded
 * random generator. Most tests are table driven, checking each row's text or value against fixed
 * expectations. The random tests depend on the SeededRandom fixture: it sets a fixed seed and then
 * seeds before each test, and clears the seed afterwards. Each test is then compared draw by draw
 * against ModelGenerator. The locale test captures reference texts under the C locale, restores
 * the prior locale, and repeats them under the fixture's decimal-comma locale.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <limits>
#include <locale>
#include <set>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/Numbers.h"
#include "core/RandomSeed.h"
#include "support/ForeignLocale.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

TEST(Rounding, FixedRules) {
  EXPECT_DOUBLE_EQ(RoundToDecimals(2.345, 2), 2.35);
  // -2.5 gives -2 while 2.5 gives 3, so halves go up toward positive infinity rather than away
  // from zero.
  EXPECT_DOUBLE_EQ(RoundToDecimals(-2.5, 0), -2);
  EXPECT_DOUBLE_EQ(RoundToDecimals(2.5, 0), 3);
  // Negative decimals round to the left of the point: 1234.5 at -2 keeps hundreds, giving 1200.
  EXPECT_DOUBLE_EQ(RoundToDecimals(1234.5, -2), 1200);
  EXPECT_DOUBLE_EQ(RoundToDecimals(1.5, 400), 1.5);  // beyond double precision: unchanged
  // Truncation drops digits toward zero for both signs, so -1.239 becomes -1.23, not -1.24.
  EXPECT_DOUBLE_EQ(TruncateToDecimals(-1.239, 2), -1.23);
  EXPECT_DOUBLE_EQ(TruncateToDecimals(1.239, 2), 1.23);
  EXPECT_DOUBLE_EQ(TruncateToDecimals(0.29, 2), 0.29);  // 28.999999... is lifted by 1e-12

  // The decimals kept shrink as the whole part grows, so about seven significant digits remain:
  // 1.234568, 12.34568 and 99999.45 each have seven.
  EXPECT_DOUBLE_EQ(RoundByMagnitude(1.23456789f), 1.234568);
  EXPECT_DOUBLE_EQ(RoundByMagnitude(1.1f), 1.1);
  EXPECT_DOUBLE_EQ(RoundByMagnitude(12.3456789f), 12.34568);
  EXPECT_DOUBLE_EQ(RoundByMagnitude(-12.3456789f), -12.345679);  // negatives take 6 decimals
  EXPECT_DOUBLE_EQ(RoundByMagnitude(99999.456f), 99999.45);  // stored as 99999.453125
  EXPECT_DOUBLE_EQ(RoundByMagnitude(123456.7f), static_cast<double>(123456.7f));

  // A zero divisor yields 0 from SafeDivide but the numerator from DivideOrKeep; PercentRounded
  // takes 1/3 to 33.
  EXPECT_EQ(SafeDivide(1, 0), 0);
  EXPECT_EQ(SafeDivide(1, 4), 0.25);
  EXPECT_EQ(DivideOrKeep(7, 0), 7);
  EXPECT_EQ(PercentRounded(1, 3), 33);
  EXPECT_EQ(PercentRounded(1, 0), 0);
  EXPECT_EQ(SafeSqrt(-4), 0);
  EXPECT_EQ(SafeSqrt(9), 3);
  EXPECT_EQ(IsZero(1e-16), 1);
  EXPECT_EQ(IsNonZero(1e-3), 1);
  EXPECT_EQ(IntArrayBytes(10), 40);
}

TEST(Rounding, CountStepsAndStats) {
  // Values from start to end inclusive: (2 - 1) / 0.25 = 4 plus one gives 5; (2.2 - 1) / 0.5 = 2.4
  // keeps 2, plus one gives 3.
  EXPECT_EQ(CountSteps(1, 2, 0.25), 5);
  EXPECT_EQ(CountSteps(1, 2.2, 0.5), 3);
  EXPECT_EQ(CountSteps(5, 5, 1), 1);
  EXPECT_EQ(CountSteps(5, 5, 0), 1);  // no step: one value, no undefined conversion
  // 1e12 / 1e-3 = 1e15 steps is clamped to the largest int32 instead of overflowing.
  EXPECT_EQ(CountSteps(0, 1e12, 1e-3), 2147483647);

  RunningStats stats;
  EXPECT_EQ(RunningStatsStdDev(stats), 0);
  for (double v : {2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0}) RunningStatsAdd(stats, v);
  // Population deviation: the mean is 5, the squared deviations sum to 32, 32 / 8 = 4, and the
  // root is 2.
  EXPECT_DOUBLE_EQ(RunningStatsStdDev(stats), 2.0);
  // Removing the added value restores the count exactly; the sums keep rounding residue, hence the
  // 1e-9 slack.
  RunningStatsAdd(stats, 100);
  RunningStatsRemove(stats, 100);
  EXPECT_EQ(stats.count, 8);
  EXPECT_NEAR(RunningStatsStdDev(stats), 2.0, 1e-9);

  RunningStats constant;
  for (int i = 0; i < 3; ++i) RunningStatsAdd(constant, 0.1);  // rounding may go negative
  // Equal values have zero spread, so the result must be clamped at 0 and stay tiny.
  EXPECT_GE(RunningStatsStdDev(constant), 0);
  EXPECT_LT(RunningStatsStdDev(constant), 1e-7);
}

TEST(Rounding, VolumeFactor) {
  // VolumeMultiplier is shared state, so it is restored for the tests that follow.
  double saved = VolumeMultiplier.load();
  VolumeMultiplier = 0;
  // A zero multiplier falls back to a factor of 1.
  EXPECT_EQ(GetVolumeFactor(), 1);
  VolumeMultiplier = 100;
  EXPECT_EQ(GetVolumeFactor(), 100);
  VolumeMultiplier = saved;
}

TEST(NumberTexts, FormatNumberAndDecimal) {
  struct Case {
    double x;
    int trim, n;
    const char* number;
    const char* decimal;
  } cases[] = {
      {-1234567.891, 1, 2, "-1,234,567.89", "-1234567.89"},
      {0.999, 1, 2, "1", "1"},
      {0.999, 0, 2, "1.00", "1.00"},
      {1234.5, 1, 0, "1,235", "1235"},
      {1000, 1, 3, "1,000", "1000"},
      {1000, 0, 3, "1,000.000", "1000.000"},
      {12.5, 1, 3, "12.5", "12.5"},
      {123456.25, 0, 1, "123,456.3", "123456.3"},
      {1e20, 1, 2, "100,000,000,000,000,000,000", "100000000000000000000"},
  };
  // trim 1 drops trailing zeros and a bare point (0.999 at 2 gives "1"), trim 0 keeps n decimals;
  // only FormatNumber inserts thousands commas.
  for (const Case& c : cases) {
    std::string out;
    FormatNumber(c.x, out, c.trim, c.n);
    EXPECT_EQ(out, c.number) << c.x;
    FormatDecimal(c.x, out, c.trim, c.n);
    EXPECT_EQ(out, c.decimal) << c.x;
  }
}

TEST(NumberTexts, ThousandsAndCompact) {
  std::string out;
  FormatThousands(-1000, out);
  EXPECT_EQ(out, "-1,000");
  FormatThousands(999, out);
  EXPECT_EQ(out, "999");
  FormatThousands(0, out);
  EXPECT_EQ(out, "0");
  // The int64 minimum cannot be negated without overflow, so this checks that path prints all
  // digits.
  FormatThousands(std::numeric_limits<int64_t>::min(), out);
  EXPECT_EQ(out, "-9,223,372,036,854,775,808");
  FormatThousands(-123456, out);
  EXPECT_EQ(out, "-123,456");

  FormatNumber(std::numeric_limits<double>::infinity(), out, 1, 2);
  EXPECT_EQ(out, "inf");
  FormatNumber(-std::numeric_limits<double>::infinity(), out, 1, 2);
  EXPECT_EQ(out, "-inf");

  FormatDoubleCompact(100, out);
  EXPECT_EQ(out, "100");
  FormatDoubleCompact(1.25, out);
  EXPECT_EQ(out, "1.25");
  // Six significant digits as with %g, yet 1e300 prints as 301 characters, so no exponent form is
  // used.
  FormatDoubleCompact(0.1234567, out);
  EXPECT_EQ(out, "0.123457");
  FormatDoubleCompact(1e300, out);
  EXPECT_EQ(out.size(), 301u);
}

TEST(NumberTexts, SortKeysOrderAsText) {
  std::string k2, k10, km2, km10;
  MakeSortKey6(k2, 2, 0);
  MakeSortKey6(k10, 10, 0);
  // 'B' marks non-negative values, then 13 whole digits and 6 decimals in fixed width, so text
  // order matches numeric order.
  EXPECT_EQ(k2, "B0000000000002.000000");
  EXPECT_LT(k2, k10);
  MakeSortKey6(km2, -2, 0);
  MakeSortKey6(km10, -10, 0);
  EXPECT_EQ(km2[0], 'A');
  // Negatives are written as 5555555555555 plus the value: -2 gives 5555555555553, so more
  // negative values get smaller keys.
  EXPECT_EQ(km2, "A5555555555553.000000");
  EXPECT_LT(km10, km2);
  EXPECT_LT(km2, k2);

  // Descending: larger positive values sort first.
  MakeSortKey6(k2, 2, 1);
  MakeSortKey6(k10, 10, 1);
  // With descending set, the larger value 10 gets the smaller key and sorts first.
  EXPECT_LT(k10, k2);

  std::string g;
  // The group number leads as three digits, so keys sort by group first; 1.23456 is rounded to 3
  // decimals but printed with 6.
  MakeGroupSortKey3(g, 7, 1.23456, 0);
  EXPECT_EQ(g, "007B0000000000001.235000");
  MakeGroupSortKey3(g, 7, 1e20, 0);  // capped
  // 1e20 is capped at fourteen nines, one digit wider than the usual whole field.
  EXPECT_EQ(g, "007B99999999999999.000000");
  MakeGroupSortKey6(g, 12, 1.2345678, 0);
  EXPECT_EQ(g, "012B0000000000001.234568");
  MakeGroupSortKey6(g, 12, -1, 0);
  // This variant uses 5555555555 as the complement base: 5555555555 - 1 = 5555555554, zero padded
  // to 13 digits.
  EXPECT_EQ(g, "012A0005555555554.000000");
  MakeGroupSortKey6(g, 1, 5e12, 0);  // capped at 999,999,999
  EXPECT_EQ(g, "001B0000999999999.000000");
}

// Negative values an ulp of the complement base apart or less keep their order: the keys of a
// spread of close values sort as the values do, in both directions.
TEST(NumberTexts, SortKeysOfCloseNegativeValuesKeepTheirOrder) {
  std::string key;
  MakeSortKey6(key, -13.04, 0);
  EXPECT_EQ(key, "A5555555555541.960000");
  MakeSortKey6(key, -0.000001, 0);
  EXPECT_EQ(key, "A5555555555554.999999");
  // Beyond the base the difference is negative, written as printf would.
  MakeSortKey6(key, -6e12, 0);
  // -6e12 + 5555555555555 = -444444444445, which still fills 13 characters with its sign.
  EXPECT_EQ(key, "A-444444444445.000000");
  MakeSortKey6(key, -5555555555556.5, 0);
  EXPECT_EQ(key, "A-000000000001.500000");

  std::vector<double> values;
  // 601 values spaced 0.000137 around -13.05, plus edge values near -13.05 and near -1e6 one
  // micro-unit apart.
  for (int i = -300; i <= 300; ++i) values.push_back(-13.05 + i * 0.000137);
  for (double v : {-13.0451, -13.0449, -13.05, -13.04, -0.000001, -1e6 - 0.000002, -1e6 - 0.000001}) values.push_back(v);
  for (int descending : {0, 1}) {
    std::vector<std::pair<std::string, double>> keyed;
    for (double v : values) {
      // The descending keys are built from -v, so their ascending text order should again follow
      // v.
      MakeSortKey6(key, descending ? -v : v, descending);
      keyed.emplace_back(key, v);
    }
    std::sort(keyed.begin(), keyed.end());
    for (size_t i = 1; i < keyed.size(); ++i) {
      // Values are compared at the six decimals a key keeps, so values that round to the same
      // micro-unit may share a key.
      const double a = std::round(keyed[i - 1].second * 1e6), b = std::round(keyed[i].second * 1e6);
      EXPECT_LE(a, b) << keyed[i - 1].first << " " << keyed[i].first;
      if (a != b) {
        EXPECT_NE(keyed[i - 1].first, keyed[i].first);
      }
    }
  }
}

using test::ForeignLocale;

TEST_F(ForeignLocale, NumberTextsIgnoreTheProcessLocale) {
  auto texts = [] {
    std::vector<std::string> out(5);
    FormatNumber(-1234567.891, out[0], 1, 2);
    FormatDecimal(1.5, out[1], 0, 3);
    FormatDoubleCompact(0.25, out[2]);
    MakeSortKey6(out[3], 2.5, 0);
    out[4] = std::to_string(ParseClampedInt(" 42"));
    return out;
  };
  // The name is copied because the next setlocale call may overwrite the text it returned.
  std::string current = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C");
  auto inC = texts();
  std::setlocale(LC_ALL, current.c_str());
  // The skip comes only after restoring the locale, so no later test inherits the C locale.
  if (!active_) GTEST_SKIP() << "no locale with a decimal comma is available";
  char printed[32];
  std::snprintf(printed, sizeof printed, "%.1f", 1.5);
  // This proves that printf follows the locale, so the equal texts below show the formatters do
  // not.
  ASSERT_STREQ(printed, "1,5");  // the locale really is in force
  EXPECT_EQ(texts(), inC);
  EXPECT_EQ(inC[1], "1.500");
}

TEST(Checks, ValidatorsOfTypedText) {
  EXPECT_EQ(HasNonDigit(""), 0);
  EXPECT_EQ(HasNonDigit("0123"), 0);
  EXPECT_EQ(HasNonDigit("12a"), 1);
  EXPECT_NE(IsAlnumChar('Q'), 0);
  EXPECT_NE(IsAlnumChar('7'), 0);
  EXPECT_EQ(IsAlnumChar('_'), 0);
  // Only plain ASCII letters and digits count; the byte 0xE9 and '_' are refused.
  EXPECT_EQ(IsAlnumChar('\xE9'), 0);
  EXPECT_EQ(HasNonIdentifierChar("ab_9"), 0);
  EXPECT_EQ(HasNonIdentifierChar("a-b"), 1);
  // The first forbidden character found is returned, here the quote before the comma; '\0' means
  // none, so ';' is allowed.
  EXPECT_EQ(FindBadSymbolChar("AB\"C,"), '"');
  EXPECT_EQ(FindBadSymbolChar("AB;C"), '\0');
  // Single precision tops out near 3.4028e38, so 3.5e38 in either sign exceeds it and 3.4e38 does
  // not.
  EXPECT_EQ(ExceedsFloatRange(3.5e38), 1);
  EXPECT_EQ(ExceedsFloatRange(-3.5e38), 1);
  EXPECT_EQ(ExceedsFloatRange(3.4e38), 0);
}

// What a dialog's number field takes: one whole finite decimal number; "inf", "nan" and the
// like are refused though the conversion underneath takes them.
TEST(Checks, DialogNumbersAreWholeFiniteDecimals) {
  const struct {
    const char* text;
    bool number;
    double value;
  } cases[] = {
      {"", true, 0},          {"  ", true, 0},          {" 12.5 ", true, 12.5}, {"+3", true, 3},
      {"-0.25", true, -0.25}, {"\t1e3", true, 1000},    {"1e308", true, 1e308}, {"inf", false, 0},
      {"-inf", false, 0},     {"infinity", false, 0},   {"nan", false, 0},      {"NaN", false, 0},
      {"1e400", false, 0},    {"12abc", false, 0},      {"1 2", false, 0},      {"+-1", false, 0},
      {"+", false, 0},        {"0x10", false, 0},       {"1,000", false, 0},
  };
  for (const auto& c : cases) {
    // Preset to -1 so the table proves that 0 is written on every refusal as well as for blank
    // text.
    double value = -1;
    EXPECT_EQ(ReadDialogNumber(c.text, value), c.number) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// A value fits a field of w characters and d decimals exactly when printf's "%.*f" of it takes
// at most w characters; a non-zero value is lost when it prints as zero.
TEST(Checks, NumberFieldsKeepWhatFitsTheirWidthAndDecimals) {
  // 5.1e-7 prints as 0.000001 at six decimals but 4.9e-7 as 0.000000, straddling the point where a
  // value is lost.
  const double values[] = {0,     1,      -1,        99999999999.999999, 1e11,  -99999999999.9, -1e11,
                           1e12,  -1e12,  123.4567,  1e-6,               1e-7,  5.1e-7,         4.9e-7,
                           -1e-7, 1e300,  1e308,     -1e308,             12345, 999999.5,       0.004};
  const struct {
    int width, decimals;
  } fields[] = {{19, 6}, {254, 6}, {15, 0}, {9, 2}};
  for (const auto& f : fields) {
    for (double v : values) {
      // A null buffer of size 0 makes snprintf return only the length the text would need.
      const int printed = std::snprintf(nullptr, 0, "%.*f", f.decimals, v);
      EXPECT_EQ(FitsFieldWidth(v, f.width, f.decimals), printed <= f.width)
          << v << " in " << f.width << "," << f.decimals;
      char text[400];
      std::snprintf(text, sizeof text, "%.*f", f.decimals, v);
      // For example, 0.004 at 0 decimals prints "0", which reads back as zero and counts as lost.
      const bool lost = v != 0 && std::strtod(text, nullptr) == 0;
      EXPECT_EQ(KeepsItsDecimals(v, f.decimals), !lost) << v << " at " << f.decimals;
      EXPECT_EQ(FitsNumberField(v, f.width, f.decimals), printed <= f.width && !lost) << v;
    }
  }
  for (double v : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    // Infinity and NaN are refused whatever the width.
    EXPECT_FALSE(FitsFieldWidth(v, 254, 6));
    EXPECT_FALSE(FitsNumberField(v, 19, 6));
  }
  // A price file keeps single precision and reads six decimals back.
  EXPECT_TRUE(FitsPriceRecord(0));
  EXPECT_TRUE(FitsPriceRecord(-37.63));
  EXPECT_TRUE(FitsPriceRecord(1e-6));
  EXPECT_TRUE(FitsPriceRecord(3.4e38));
  // 1e-7 reads back as zero at six decimals, and 1e300 is beyond single precision.
  EXPECT_FALSE(FitsPriceRecord(1e-7));
  EXPECT_FALSE(FitsPriceRecord(1e300));
  EXPECT_FALSE(FitsPriceRecord(std::numeric_limits<double>::infinity()));
}

TEST(Checks, ClampedIntegers) {
  struct Case {
    const char* text;
    int32_t value;
    int outOfRange;
  } cases[] = {
      {"123456789012", 2147483647, 1},
      {"-123456789012", -2147483647, 1},
      {"2147483647", 2147483647, 0},
      {"-2147483648", -2147483647, 1},
      {"  -42xyz", -42, 0},
      {"+7", 7, 0},
      {"abc", 0, 0},
      {"99999999999999999999999", 2147483647, 1},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    // Out of range clamps to ±2147483647, so even -2147483648 is flagged and clamped to keep the
    // range symmetric; blanks are skipped and parsing stops at the first non-digit.
    EXPECT_EQ(ParseClampedInt(c.text), c.value) << c.text;
    EXPECT_EQ(IsIntTextOutOfRange(c.text), c.outOfRange) << c.text;
  }
}

TEST(Checks, EmailAddresses) {
  struct Case {
    const char* text;
    int valid;
  } cases[] = {
      {"", 1},
      {"   ", 1},
      {"joe@example.com", 1},
      {"  joe@example.com  ", 1},
      {"operator@LOCALHOST", 1},
      {"a@localhost", 1},
      {"@localhost", 0},  // not more than 10 characters: checked as an address
      {"joe@.com", 0},
      {"joe@example", 0},
      {"jo e@example.com", 0},
      {"joe.example.com", 0},
      {"joe@ex@ample.com", 0},
      {"@example.com", 0},
      {"joe@<example.com", 0},
      {"joe@>example.com", 0},
      {"joe@example.com.", 0},
  };
  // Blank text is accepted; otherwise one '@', no blanks or angle brackets, and a dotted domain
  // without a trailing dot, except localhost in any letter case.
  for (const Case& c : cases) EXPECT_EQ(IsValidEmailAddress(c.text), c.valid) << c.text;
}

// An independent model of the generator: lagged additive over 55 words of 30 bits.
struct ModelGenerator {
  uint32_t words[55];
  int written = 0, added = 31;
  explicit ModelGenerator(uint32_t seed) {
    // The seed is cut to 30 bits, the second word is 1, and each later word is the sum of the two
    // before it, modulo 2^30.
    words[0] = seed & 0x3FFFFFFF;
    words[1] = 1;
    for (int i = 2; i < 55; ++i) words[i] = (words[i - 1] + words[i - 2]) & 0x3FFFFFFF;
  }
  int32_t Next() {
    words[written] = (words[added] + words[written]) & 0x3FFFFFFF;
    // The top 24 of the 30 bits are returned, which is why draws stay within [0, 2^24).
    int32_t r = static_cast<int32_t>(words[written] >> 6);
    written = (written + 1) % 55;
    added = (added + 1) % 55;
    return r;
  }
};

class SeededRandom : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixed seed must be set before SeedRandom so that seeding picks it up.
    SetFixedRandomSeed(0x12345678u);
    SeedRandom();
  }
  void TearDown() override { SetFixedRandomSeed(std::nullopt); }
};

TEST_F(SeededRandom, SequenceFollowsTheLaggedTable) {
  ModelGenerator model(0x12345678u);
  for (int i = 0; i < 500; ++i) {
    int32_t v = RandomNext();
    ASSERT_EQ(v, model.Next()) << i;
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 1 << 24);
  }
  // Seeding again repeats the sequence.
  SeedRandom();
  ModelGenerator again(0x12345678u);
  EXPECT_EQ(RandomNext(), again.Next());
}

TEST_F(SeededRandom, RangeDrawsWithMaskUntilBelowTheRange) {
  ModelGenerator model(0x12345678u);
  // Neither call may draw: the loop below starts from the model's first value, and a draw here
  // would misalign it.
  EXPECT_EQ(RandomInRange(5, 5), 5);  // draws nothing
  EXPECT_EQ(RandomInRange(5, 2), 5);
  for (int i = 0; i < 200; ++i) {
    int32_t expected;
    // A span of 3 uses mask 3; draws of 3 are rejected and redrawn, and the accepted draw is added
    // to the low end.
    do {
      expected = model.Next() & 3;
    } while (expected >= 3);
    ASSERT_EQ(RandomInRange(1, 3), 1 + expected) << i;
  }
  // The full 32-bit span neither overflows nor loops forever.
  int32_t wide = RandomInRange(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  EXPECT_GE(wide, std::numeric_limits<int32_t>::min());
}

TEST_F(SeededRandom, GridValuesStayOnTheGrid) {
  std::set<double> seen;
  for (int i = 0; i < 400; ++i) {
    double v = RandomGridValue(1, 2, 0.25);
    double steps = (v - 1) / 0.25;
    ASSERT_DOUBLE_EQ(steps, std::round(steps));
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 2);
    seen.insert(v);
  }
  // The grid 1, 1.25, 1.5, 1.75, 2 has five points, and 400 draws should reach every one.
  EXPECT_EQ(seen.size(), 5u);
  // A zero step yields the start value.
  EXPECT_EQ(RandomGridValue(3, 3, 0), 3);
}

}  // namespace
}  // namespace mv
