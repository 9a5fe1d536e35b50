#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/CompareDoubles.h"
#include "db/ScopedDatabases.h"
#include "db/Settings.h"
#include "import/PriceChecks.h"
#include "prices/PriceValidation.h"

namespace mv {
namespace {

// The tolerance bands, one row per band: the lowest first argument of the band and the
// tolerance of each comparison.
struct Band {
  double lower;
  double fine;
  double coarse;
};
constexpr Band kBands[] = {
    {-1e300, 1e-15, 1e-7}, {1, 1e-14, 1e-6},   {10, 1e-13, 1e-5},  {100, 1e-12, 1e-4},  {1e3, 1e-11, 1e-3},
    {1e4, 1e-10, 1e-2},    {1e5, 1e-9, 0.1},   {1e6, 1e-8, 0.1},   {1e7, 1e-7, 0.1},    {1e8, 1e-6, 0.1},
    {1e9, 1e-5, 0.1},      {1e10, 1e-4, 0.1},  {1e11, 1e-3, 0.1},  {1e12, 1e-2, 0.1},   {1e13, 0.1, 0.1},
};

// What a comparison answers for a - b = d with tolerance e, by the rule.
int Expected(double d, double e) { return d > e ? 1 : (-d > e ? -1 : 0); }

TEST(ToleranceBands, EveryBandAtItsEdgeAndInsideAnswersByItsTolerance) {
  static_assert(std::size(kBands) == 15);
  for (const Band& band : kBands) {
    // The first band holds every value below 1, negative ones included.
    const std::vector<double> firsts =
        band.lower < 0 ? std::vector<double>{0.5, 0, -0.5, -5000} : std::vector<double>{band.lower, band.lower * 5};
    for (double a : firsts) {
      for (double k : {-3.0, -1.5, -0.5, 0.0, 0.5, 1.5, 3.0}) {
        const double fineB = a - k * band.fine, coarseB = a - k * band.coarse;
        EXPECT_EQ(CompareDoubles(a, fineB), Expected(a - fineB, band.fine)) << a << " k " << k;
        EXPECT_EQ(CompareDoublesCoarse(a, coarseB), Expected(a - coarseB, band.coarse)) << a << " k " << k;
      }
      // A difference of 1 or more decides whatever the tolerance.
      EXPECT_EQ(CompareDoubles(a, a - 1), 1) << a;
      EXPECT_EQ(CompareDoublesCoarse(a, a + 1), -1) << a;
    }
  }
}

TEST(ToleranceBands, NamedCases) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double a, b;
    int fine, coarse;
  };
  const Case cases[] = {
      {1e-16, 0, 0, 0},
      {0, 1e-16, 0, 0},
      {-5000, -5000.000001, 1, 1},   // a negative first value takes the smallest tolerances
      {5 + 5e-15, 5, 0, 0},
      {5 + 1e-13, 5, 1, 0},
      {150000, 150000.05, -1, 0},    // coarse: 0.1 from 100,000 up
      {10, 9.99999995, 1, 0},        // the low-not-at-low tolerance case
      {10, 9.9999, 1, 1},
      {nan, 1, 0, 0},
      {1, nan, 0, 0},
      {nan, nan, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareDoubles(c.a, c.b), c.fine) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareDoublesCoarse(c.a, c.b), c.coarse) << c.a << " vs " << c.b;
  }
}

TEST(InvalidDate, CalendarRules) {
  const struct {
    int32_t value;
    int invalid;
  } cases[] = {
      {20010229, 1}, {20000229, 0}, {19000229, 1}, {20240229, 0}, {21000229, 1}, {20240430, 0}, {20240431, 1},
      {20240131, 0}, {20240132, 1}, {20241231, 0}, {20241301, 1}, {20240001, 1}, {20240100, 1}, {10000101, 0},
      {99991231, 0}, {9991231, 1},  {123456789, 1}, {0, 1},       {-1000101, 1}, {20240631, 1}, {20240930, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(IsInvalidDateInt(c.value), c.invalid) << c.value;
}

TEST(InvalidDate, ChecksFindExactlyTheDatesThatAreNoCalendarDate) {
  ExcessiveChangeFactor = 0;
  MaxMissingPriceDays = 0;
  // Every month number 0 to 13 and day 0 to 40 of years across both ends of the accepted range.
  for (int32_t year : {1900, 1901, 1904, 1999, 2000, 2023, 2024, 2099, 2100}) {
    for (int32_t month = 0; month <= 13; ++month) {
      for (int32_t day = 0; day <= 40; ++day) {
        const int32_t date = year * 10000 + month * 100 + day;
        if (date < PRICE_FIRST_ACCEPTED_DATE || date > PRICE_LAST_ACCEPTED_DATE) continue;
        Prices bar{};
        bar.date = date;
        bar.open = bar.high = bar.low = bar.close = 1;
        int32_t count = 1, code = 0, errorDate = 0, gap = 0;
        ValidatePriceBars(&bar, &count, &code, &errorDate, &gap);
        EXPECT_EQ(code == PRICE_CHECK_INVALID_DATE, IsInvalidDateInt(date) == 1) << date;
      }
    }
  }
}

TEST(PriceCheckTexts, EveryCodeAndTheExclusionLine) {
  const struct {
    int32_t code;
    const char* text;
  } cases[] = {
      {1, "Date out-of-sequence on date 20240104"},
      {2, "Duplicate price record found for date 20240104"},
      {3, "Zero Close Price found on date 20240104"},
      {4, "Excessive Open Price difference on date 20240104"},
      {5, "Excessive High Price difference on date 20240104"},
      {6, "Excessive Low Price difference on date 20240104"},
      {7, "Excessive Close Price difference on date 20240104"},
      {8, "Excessive Missing Days (6) on date 20240104.  See Setups > Systems Settings, Invalid Prices tab for more "
          "information."},
      {9, "Low Price not at low on date 20240104"},
      {10, "High Price not at high on date 20240104"},
      {11, "Invalid Date of 20240104"},
      {12, "Undefined error on date 20240104"},
      {0, "Undefined error on date 20240104"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PriceCheckText(c.code, 20240104, 6), c.text);
    EXPECT_EQ(PriceCheckMessage(c.code, 20240104, "IBM", 6), std::string("Excluding symbol IBM due to error: ") + c.text);
  }
}

// The thresholds as the settings give them, each case run through both forms of the check.
TEST(PriceCheckSettingsTest, StoredSettingsDecideTheChecks) {
  test::ScopedDatabases databases;
  test::Create(SystemDb, TABLE_CFG);
  auto bar = [](int32_t date, double open, double high, double low, double close) {
    Prices b{};
    b.date = date;
    b.open = open;
    b.high = high;
    b.low = low;
    b.close = close;
    b.volume = 100;
    return b;
  };
  struct Case {
    const char* name;
    PriceCheckSettings settings;
    std::vector<Prices> bars;
    int32_t code;
  };
  const std::vector<Prices> rise = {bar(20240102, 10, 10, 10, 10), bar(20240103, 12, 12, 12, 12)};
  const std::vector<Prices> tripled = {bar(20240102, 10, 10, 10, 10), bar(20240103, 10, 31, 10, 31)};
  const std::vector<Prices> allFour = {bar(20240102, 10, 10, 10, 10), bar(20240103, 40, 40, 40, 40)};
  const std::vector<Prices> gap6 = {bar(20240315, 1, 1, 1, 1), bar(20240322, 1, 1, 1, 1)};
  const std::vector<Prices> zero = {bar(20240102, 1, 1, 0, 0)};
  const std::vector<Prices> lowAbove = {bar(20240102, 10, 11, 10.5, 10.2)};
  const std::vector<Prices> highBelow = {bar(20240102, 10, 10.1, 9, 10.5)};
  const std::vector<Case> cases = {
      {"150 percent is factor 1: any change fails", {150, 0, 0, 0, 0}, rise, 5 + 2},
      {"99 percent switches the change checks off", {99, 0, 0, 0, 0}, tripled, 0},
      {"300 percent: 10 to 31 fails", {300, 0, 0, 0, 0}, tripled, 7},
      {"the last failing field stands", {300, 0, 0, 0, 0}, allFour, 7},
      {"5 missing days: a gap of 6 fails", {0, 5, 0, 0, 0}, gap6, 8},
      {"6 missing days: a gap of 6 passes", {0, 6, 0, 0, 0}, gap6, 0},
      {"zero close on", {0, 0, 1, 0, 0}, zero, 3},
      {"zero close off", {0, 0, 0, 0, 0}, zero, 0},
      {"low not at low on", {0, 0, 0, 0, 1}, lowAbove, 9},
      {"low not at low off", {0, 0, 0, 1, 0}, lowAbove, 0},
      {"high not at high on", {0, 0, 0, 1, 0}, highBelow, 10},
      {"high not at high off", {0, 0, 0, 0, 1}, highBelow, 0},
  };
  for (const Case& c : cases) {
    PutSettingInt(&SystemDb, SETTING_PRICE_DIFFERENCE, 0, c.settings.priceDifference);
    PutSettingInt(&SystemDb, SETTING_MISSING_DAYS, 0, c.settings.missingDays);
    PutSettingInt(&SystemDb, SETTING_ZERO_CLOSE, 0, c.settings.zeroClose);
    PutSettingInt(&SystemDb, SETTING_HIGH_NOT_HIGH, 0, c.settings.highNotHigh);
    PutSettingInt(&SystemDb, SETTING_LOW_NOT_LOW, 0, c.settings.lowNotLow);
    ASSERT_EQ(LoadPriceCheckSettings(), 0);
    std::vector<Prices> bars = c.bars;
    int32_t count = static_cast<int32_t>(bars.size()), code = -1, date = 0, gap = 0;
    EXPECT_EQ(ValidatePriceBars(bars.data(), &count, &code, &date, &gap), c.code) << c.name;
    std::vector<PriceRecord> records;
    for (const Prices& b : c.bars) records.push_back(PriceBarToRecord(b));
    count = static_cast<int32_t>(records.size());
    EXPECT_EQ(ValidatePriceRecords(records.data(), &count, &code, &date, &gap), c.code) << c.name;
  }
  ApplyPriceCheckSettings({});
}

}  // namespace
}  // namespace mv
