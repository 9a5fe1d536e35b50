/*
 * Tests the price-comparison tolerances, the calendar-date test and the checks that trim or reject
 * a price series. The two compare functions are tested at every tolerance band edge and in named
 * cases. ValidatePriceBars and ValidatePriceRecords run over random series and are checked against
 * CheckByTheRule, a plain step-by-step restatement of the rule. The checks read process-wide
 * thresholds: ApplyPriceCheckSettings sets them directly, LoadPriceCheckSettings loads them from
 * the settings table, and each test that changes them resets them to defaults at its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/CompareDoubles.h"
#include "core/Dates.h"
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
// Example: a first argument of 150000 falls in the band starting at 1e5, giving a fine tolerance
// of 1e-9 and a coarse one of 0.1. So 150000 against 150000.05 is -1 fine but 0 coarse, as in the
// named cases below.
constexpr Band kBands[] = {
    {-1e300, 1e-15, 1e-7}, {1, 1e-14, 1e-6},  {10, 1e-13, 1e-5}, {100, 1e-12, 1e-4}, {1e3, 1e-11, 1e-3},
    {1e4, 1e-10, 1e-2},    {1e5, 1e-9, 0.1},  {1e6, 1e-8, 0.1},  {1e7, 1e-7, 0.1},   {1e8, 1e-6, 0.1},
    {1e9, 1e-5, 0.1},      {1e10, 1e-4, 0.1}, {1e11, 1e-3, 0.1}, {1e12, 1e-2, 0.1},  {1e13, 0.1, 0.1},
};

// What a comparison answers for a - b = d with tolerance e, by the rule.
int Expected(double d, double e) { return d > e ? 1 : (-d > e ? -1 : 0); }

TEST(ToleranceBands, EveryBandAtItsEdgeAndInsideAnswersByItsTolerance) {
  // Adding or removing a band fails the build until this count and the rows are updated together.
  static_assert(std::size(kBands) == 15);
  for (const Band& band : kBands) {
    // The first band holds every value below 1, negative ones included.
    const std::vector<double> firsts = band.lower < 0 ? std::vector<double>{0.5, 0, -0.5, -5000}
                                                      : std::vector<double>{band.lower, band.lower * 5};
    for (double a : firsts) {
      for (double k : {-3.0, -1.5, -0.5, 0.0, 0.5, 1.5, 3.0}) {
        // b is set so that a - b is about k tolerances: half a tolerance must compare equal, and
        // one and a half must decide by sign.
        const double fineB = a - k * band.fine, coarseB = a - k * band.coarse;
        // The expectation uses the difference actually computed, not k times e, so rounding in a -
        // k*e cannot make the expected answer wrong.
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
  // Example: 5+1e-13 against 5 is in the band from 1, so the fine tolerance 1e-14 gives 1 and the
  // coarse 1e-6 gives 0. 10 against 9.99999995 differs by 5e-8, which is over fine 1e-13 but under
  // coarse 1e-5. Any NaN compares as equal.
  const Case cases[] = {
      {1e-16, 0, 0, 0},
      {0, 1e-16, 0, 0},
      {-5000, -5000.000001, 1, 1},  // a negative first value takes the smallest tolerances
      {5 + 5e-15, 5, 0, 0},
      {5 + 1e-13, 5, 1, 0},
      {150000, 150000.05, -1, 0},  // coarse: 0.1 from 100,000 up
      {10, 9.99999995, 1, 0},      // the low-not-at-low tolerance case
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
      {20010229, 1}, {20000229, 0}, {19000229, 1}, {20240229, 0}, {21000229, 1},  {20240430, 0},
      {20240431, 1}, {20240131, 0}, {20240132, 1}, {20241231, 0}, {20241301, 1},  {20240001, 1},
      {20240100, 1}, {10000101, 0}, {99991231, 0}, {9991231, 1},  {123456789, 1}, {0, 1},
      {-1000101, 1}, {20240631, 1}, {20240930, 0},
  };
  // Leap years follow the century rule (2000 valid, 1900 and 2100 not). Only eight-digit values
  // can be valid, so 9991231, 123456789, 0 and negatives are all invalid.
  for (const auto& c : cases) EXPECT_EQ(IsInvalidDateInt(c.value), c.invalid) << c.value;
}

// Each date is a one-bar series with all prices 1, so there is no previous bar and no zero or
// misplaced price. An invalid-date code can only come from the date.
TEST(InvalidDate, ChecksFindExactlyTheDatesThatAreNoCalendarDate) {
  ExcessiveChangeFactor = 0;
  MaxMissingPriceDays = 0;
  // Every month number 0 to 13 and day 0 to 40 of years across both ends of the accepted range.
  for (int32_t year : {1900, 1901, 1904, 1999, 2000, 2023, 2024, 2099, 2100}) {
    for (int32_t month = 0; month <= 13; ++month) {
      for (int32_t day = 0; day <= 40; ++day) {
        const int32_t date = year * 10000 + month * 100 + day;
        // The checks pass over bars outside the accepted range (as the reference shows), so such
        // dates would give no code to compare.
        if (date < PRICE_FIRST_ACCEPTED_DATE || date > PRICE_LAST_ACCEPTED_DATE) continue;
        Prices bar{};
        bar.date = date;
        bar.open = bar.high = bar.low = bar.close = 1;
        int32_t count = 1, code = 0, errorDate = 0, gap = 0;
        ValidatePriceBars(&bar, &count, &code, &errorDate, &gap);
        // Both directions are checked: the code appears for exactly the dates IsInvalidDateInt
        // rejects.
        EXPECT_EQ(code == PRICE_CHECK_INVALID_DATE, IsInvalidDateInt(date) == 1) << date;
      }
    }
  }
}

// The checks written out plainly from their rule, step by step, for the random comparison below.
struct Reference {
  int32_t code = 0, date = 0, gap = 0;
  std::vector<Prices> kept;
};
// Takes the bars by value, because it erases exact repeats from its own copy. Once a code is set,
// later checks guarded by code == 0 are skipped, but the loop still runs to find the last in-range
// bar. An invalid date on a later bar still overwrites the code.
Reference CheckByTheRule(std::vector<Prices> bars, int32_t factor, int32_t maxMissing, bool zero, bool low,
                         bool high) {
  Reference out;
  // A date is a calendar date when it has eight digits and comes back unchanged through its day
  // number. A day number of 0 counts as a failed conversion.
  auto calendar = [](int32_t d) {
    const DayNumber n = DateIntToDayNumber(d);
    return n != 0 && DayNumberToDateInt(n) == d && d >= 10000000 && d <= 99999999;
  };
  // Example with factor 3: from 10, a move to 31 is beyond because 10*3 = 30 < 31, but a move to
  // 30 is not. A fall is judged the same way, from the new value up.
  auto beyond = [&](double p, double n) { return (p < n && p * factor < n) || (p > n && n * factor < p); };
  auto isZero = [](double x) { return CompareDoubles(x, 0) == 0; };
  int first = -1, last = -1;
  for (size_t i = 0; i < bars.size();) {
    Prices& b = bars[i];
    if (b.date < PRICE_FIRST_ACCEPTED_DATE || b.date > PRICE_LAST_ACCEPTED_DATE) {
      ++i;
      continue;
    }
    if (!calendar(b.date)) out.code = 11, out.date = b.date;
    if (out.code == 0 && i > 0) {
      const Prices& p = bars[i - 1];
      if (b.date < p.date) {
        out.code = 1, out.date = b.date;
      } else if (b.date == p.date) {
        if (b.open == p.open && b.high == p.high && b.low == p.low && b.close == p.close &&
            b.volume == p.volume && b.openInterest == p.openInterest) {
          // i is not advanced, so the bar that moves into place i is compared with the same
          // previous bar.
          bars.erase(bars.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
        // Same date with any field different is a duplicate error, not a repeat to drop.
        out.code = 2, out.date = b.date;
      }
    }
    if (out.code == 0 && zero && isZero(b.close)) out.code = 3, out.date = b.date;
    if (out.code == 0 && i > 0) {
      const Prices& p = bars[i - 1];
      // Factor 0 switches the change checks off. Inside them, later fields overwrite earlier ones,
      // so a close failure beats an open failure.
      if (factor != 0) {
        if (beyond(p.open, b.open)) out.code = 4, out.date = b.date;
        if (beyond(p.high, b.high)) out.code = 5, out.date = b.date;
        if (beyond(p.low, b.low)) out.code = 6, out.date = b.date;
        if (beyond(p.close, b.close)) out.code = 7, out.date = b.date;
      }
      if (out.code == 0 && maxMissing > 0) {
        // Counts the days strictly between the two bars, widened before subtracting. 20240315 to
        // 20240322 is 7 day numbers apart, so 6 are missing.
        const int64_t missing = int64_t{DateIntToDayNumber(b.date)} - DateIntToDayNumber(p.date) - 1;
        if (missing > maxMissing) out.code = 8, out.date = b.date, out.gap = static_cast<int32_t>(missing);
      }
    }
    // A low of exactly 0 is never checked. Comparing with the open is skipped when the open is
    // zero, and the coarse tolerance lets tiny excesses pass.
    if (out.code == 0 && low && b.low != 0 &&
        (CompareDoublesCoarse(b.low, b.close) > 0 ||
         (CompareDoublesCoarse(b.low, b.open) > 0 && !isZero(b.open)))) {
      out.code = 9, out.date = b.date;
    }
    if (out.code == 0 && high && b.high != 0 &&
        (CompareDoublesCoarse(b.high, b.close) < 0 ||
         (CompareDoublesCoarse(b.high, b.open) < 0 && !isZero(b.open)))) {
      out.code = 10, out.date = b.date;
    }
    if (first < 0) first = static_cast<int>(i);
    last = static_cast<int>(i);
    ++i;
  }
  // Keeps the span from the first to the last in-range bar. Out-of-range bars at either end are
  // dropped; those between in-range bars stay.
  if (first >= 0) out.kept.assign(bars.begin() + first, bars.begin() + last + 1);
  return out;
}

// Random series of every kind of bar the checks meet (dates out of order, repeated, impossible
// or outside the range; prices rising and falling by any factor, zero, negative, not numbers)
// under random thresholds, in both forms, against the rule.
TEST(PriceChecksByTheRule, RandomSeriesInBothForms) {
  // A fixed seed makes a failing round repeat under the same round number.
  std::mt19937 random(20240229);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int round = 0; round < 4000; ++round) {
    const int32_t factor = pick(3) == 0 ? 0 : 1 + pick(4);
    const int32_t maxMissing = pick(3) == 0 ? 0 : pick(12);
    const bool zero = pick(2), low = pick(2), high = pick(2);
    PriceCheckSettings settings;
    settings.priceDifference = factor * 100;
    settings.missingDays = maxMissing;
    settings.zeroClose = zero, settings.lowNotLow = low, settings.highNotHigh = high;
    ApplyPriceCheckSettings(settings);
    std::vector<Prices> bars;
    int32_t date = pick(8) == 0 ? 18991225 : (pick(8) == 0 ? 21001225 : 20000000 + 10000 * pick(30) + 101);
    double price = 1 + pick(100);
    const int n = 1 + pick(40);
    for (int k = 0; k < n; ++k) {
      Prices b{};
      const int step = pick(20);
      if (step == 0 && !bars.empty()) {
        b = bars.back();  // an exact repeat
      } else {
        // Step 1 goes back a day, step 2 repeats the date, and step 3 forces day 29 to 32 of the
        // month. Step 4 sets 0 or a 2101 date; any other step advances 1 to 5 days.
        date = step == 1
                   ? date - 1
                   : (step == 2 ? date
                                : (step == 3 ? (date / 100) * 100 + 29 + pick(4)
                                             : DayNumberToDateInt(DateIntToDayNumber(date) + 1 + pick(4))));
        if (step == 4) date = pick(2) ? 0 : 21010101;
        // A zero date left by an earlier step-4 bar restarts at 20240101.
        if (date == 0 && step != 4) date = 20240101;
        const int shape = pick(30);
        // Shapes 0 and 1 move the price by a factor of 5; the rest move it by at most 5 percent.
        // Shapes 2 to 7 give a zero open, zero close, negative close, high below the top, low
        // above the bottom, or NaN low.
        price = shape == 0 ? price * 5 : (shape == 1 ? price / 5 : price * (1 + (pick(21) - 10) / 200.0));
        b.date = date;
        b.open = shape == 2 ? 0 : price;
        b.close = shape == 3 ? 0 : (shape == 4 ? -price : price * (1 + (pick(5) - 2) / 100.0));
        b.high = std::max(b.open, b.close) + (shape == 5 ? -1 : pick(3));
        b.low = std::min(b.open, b.close) - (shape == 6 ? -1 : pick(3));
        if (shape == 7) b.low = nan;
        b.volume = pick(1000);
        // Half of the same-date bars become copies of the previous bar, with volume raised by 0 or
        // 1. This makes either an exact repeat or a duplicate error.
        if (!bars.empty() && date == bars.back().date && pick(2)) {
          b = bars.back();
          b.volume += pick(2);
        }
      }
      // Records hold floats: the rule sees the prices as the records keep them.
      bars.push_back(PriceRecordToWideBar(PriceBarToRecord(b)));
    }
    const Reference expected = CheckByTheRule(bars, factor, maxMissing, zero, low, high);
    std::vector<Prices> checked = bars;
    // Outputs start at -1, so a check that leaves one unset shows up as a mismatch.
    int32_t count = static_cast<int32_t>(checked.size()), code = -1, errorDate = -1, gap = -1;
    ValidatePriceBars(checked.data(), &count, &code, &errorDate, &gap);
    std::vector<PriceRecord> records;
    for (const Prices& b : bars) records.push_back(PriceBarToRecord(b));
    int32_t recordCount = static_cast<int32_t>(records.size()), recordCode = -1, recordDate = -1,
            recordGap = -1;
    ValidatePriceRecords(records.data(), &recordCount, &recordCode, &recordDate, &recordGap);
    ASSERT_EQ(code, expected.code) << "round " << round;
    ASSERT_EQ(errorDate, expected.date) << "round " << round;
    ASSERT_EQ(gap, expected.gap) << "round " << round;
    ASSERT_EQ(static_cast<size_t>(count), expected.kept.size()) << "round " << round;
    // Only dates are compared, since they are enough to show which bars were kept.
    for (int32_t k = 0; k < count; ++k)
      ASSERT_EQ(checked[static_cast<size_t>(k)].date, expected.kept[static_cast<size_t>(k)].date);
    ASSERT_EQ(recordCode, expected.code) << "round " << round;
    ASSERT_EQ(recordDate, expected.date) << "round " << round;
    ASSERT_EQ(recordGap, expected.gap) << "round " << round;
    ASSERT_EQ(static_cast<size_t>(recordCount), expected.kept.size()) << "round " << round;
  }
  // Restores default thresholds for tests that run later.
  ApplyPriceCheckSettings({});
}

// Codes without a text of their own, here 0 and 12, fall back to the undefined-error text. Only
// code 8 uses the gap argument.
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
      {8,
       "Excessive Missing Days (6) on date 20240104.  See Setups > Systems Settings, Invalid Prices tab for "
       "more "
       "information."},
      {9, "Low Price not at low on date 20240104"},
      {10, "High Price not at high on date 20240104"},
      {11, "Invalid Date of 20240104"},
      {12, "Undefined error on date 20240104"},
      {0, "Undefined error on date 20240104"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PriceCheckText(c.code, 20240104, 6), c.text);
    EXPECT_EQ(PriceCheckMessage(c.code, 20240104, "IBM", 6),
              std::string("Excluding symbol IBM due to error: ") + c.text);
  }
}

// The thresholds as the settings give them, each case run through both forms of the check.
TEST(PriceCheckSettingsTest, StoredSettingsDecideTheChecks) {
  // The checks read their thresholds from the system settings table, so a scratch database with
  // that table is needed.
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
  // rise: 10 to 12 fails every field at factor 1, and close is last, giving 7. tripled: high and
  // close reach 31, over 30 at factor 3. highBelow: a high of 10.1 is under the close of 10.5.
  // lowAbove: a low of 10.5 is over the close of 10.2.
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
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_PRICE_DIFFERENCE, 0, c.settings.priceDifference), 0);
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MISSING_DAYS, 0, c.settings.missingDays), 0);
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_ZERO_CLOSE, 0, c.settings.zeroClose), 0);
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_HIGH_NOT_HIGH, 0, c.settings.highNotHigh), 0);
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_LOW_NOT_LOW, 0, c.settings.lowNotLow), 0);
    // Moves the stored values into the thresholds that both forms of the check read.
    ASSERT_EQ(LoadPriceCheckSettings(), 0);
    std::vector<Prices> bars = c.bars;
    int32_t count = static_cast<int32_t>(bars.size()), code = -1, date = 0, gap = 0;
    // The check returns its code as well as writing it, so the return value alone is compared
    // here.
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
