/*
 * Table-driven checks of price-bar validation, run on both storage forms of the same bars. Each
 * Case sets the five global check thresholds through a ScopedThresholds guard. It validates a copy
 * of its bars with ValidatePriceBars, then converts the same bars to PriceRecord and runs
 * ValidatePriceRecords. Both runs must give the expected return code, finding date and surviving
 * dates. The thresholds are process-wide globals, so every case leaves them at zero and the next
 * starts with all checks off. Separate tests cover null outputs, the slot freed by a removed
 * repeat, the event logged for dates out of sequence, and NaN or negative prices.
 */
#include "PriceTestSupport.h"

#include <limits>

#include "core/Dates.h"
#include "prices/PriceValidation.h"

namespace mv::test {
namespace {

// Values copied one to one into the five global check settings; the all-zero default is the
// setting that turns every check off.
struct Thresholds {
  // Copied to ExcessiveChangeFactor; with 3, a close going from 10 to 31 or to 3.3 is flagged
  // while 10 to 30 is not, so a move of exactly three times passes.
  int32_t factor = 0;
  int32_t missingDays = 0;
  int32_t zeroClose = 0;
  int32_t lowCheck = 0;
  int32_t highCheck = 0;
};

// Sets the check thresholds for one case and restores "all off" afterwards.
class ScopedThresholds {
 public:
  explicit ScopedThresholds(const Thresholds& t) { Set(t); }
  // Writes zeros rather than whatever was set before construction, so guards must not be nested
  // and each test relies on starting with the checks off.
  ~ScopedThresholds() { Set(Thresholds{}); }

 private:
  static void Set(const Thresholds& t) {
    ExcessiveChangeFactor = t.factor;
    MaxMissingPriceDays = t.missingDays;
    CheckZeroClosePrices = t.zeroClose;
    CheckLowNotAtLow = t.lowCheck;
    CheckHighNotAtHigh = t.highCheck;
  }
};

// One validation scenario: the thresholds in force, the input bars and the expected outputs.
struct Case {
  const char* name;
  Thresholds thresholds;
  std::vector<Prices> bars;
  // Expected return value, which the code output must also equal; 0 means no finding.
  int32_t code;
  // Date of the bar the finding is reported on, or 0 when there is none.
  int32_t date;
  // Calendar days strictly between two bars: 20240315 to 20240322 gives 6, 20240223 to 20240301
  // gives 6 in 2024 but 5 in 2023, and Friday to Monday gives 2; with gaps5 only more than 5 is
  // flagged.
  int32_t gap;
  std::vector<int32_t> kept;  // dates left in the array
};

// When one bar fails the change check on several fields, the cases expect the code of the later
// field in open, high, low, close order (4, 5, 6, 7), and a later finding of another kind, such as
// the impossible date 20240132, replaces an earlier one.
std::vector<Case> Cases() {
  const Thresholds off;
  Thresholds factor1;
  factor1.factor = 1;  // a setting of 150 percent: every change fails
  Thresholds factor3;
  factor3.factor = 3;
  Thresholds gaps5;
  gaps5.missingDays = 5;
  Thresholds zero;
  zero.zeroClose = 1;
  Thresholds lowHigh;
  lowHigh.lowCheck = 1;
  lowHigh.highCheck = 1;
  // Out-of-range bars go only at the ends: a leading 18991231 or 0 and a trailing 21010101 are
  // dropped, while a 0 between two valid bars stays and a gap is measured from it. An exact repeat
  // is removed unless a finding came before it, and a repeat with another volume is reported with
  // code 2 and kept.
  return {
      {"clean", factor3, {FlatBar(20240102, 10), FlatBar(20240103, 11)}, 0, 0, 0, {20240102, 20240103}},
      {"factor 1, open only", factor1, {Bar(20240102, 10, 12, 9, 11), Bar(20240103, 10.5, 12, 9, 11)}, 4, 20240103, 0,
       {20240102, 20240103}},
      {"factor 1, open and high: the later field stands", factor1,
       {Bar(20240102, 10, 12, 9, 11), Bar(20240103, 10.5, 12.5, 9, 11)}, 5, 20240103, 0, {20240102, 20240103}},
      {"factor 3, close to 31", factor3, {FlatBar(20240102, 10), Bar(20240103, 10, 31, 10, 31)}, 7, 20240103, 0,
       {20240102, 20240103}},
      {"factor 3, close to 30", factor3, {FlatBar(20240102, 10), Bar(20240103, 10, 30, 10, 30)}, 0, 0, 0,
       {20240102, 20240103}},
      {"factor 3, close to 3.3", factor3, {FlatBar(20240102, 10), Bar(20240103, 10, 10, 3.3, 3.3)}, 7, 20240103, 0,
       {20240102, 20240103}},
      {"exact repeat removed", off, {FlatBar(20010102, 5), FlatBar(20010102, 5), FlatBar(20010103, 6)}, 0, 0, 0,
       {20010102, 20010103}},
      {"repeat with another volume", off, {FlatBar(20010102, 5, 100), FlatBar(20010102, 5, 200)}, 2, 20010102, 0,
       {20010102, 20010102}},
      {"out of sequence", off, {FlatBar(20240105, 5), FlatBar(20240104, 5)}, 1, 20240104, 0, {20240105, 20240104}},
      {"outside the range dropped at both ends", off,
       {FlatBar(0, 1), FlatBar(18991231, 1), FlatBar(19000102, 2), FlatBar(19000103, 2), FlatBar(21010101, 3)}, 0, 0, 0,
       {19000102, 19000103}},
      {"a gap is measured from a dropped bar", gaps5, {FlatBar(18991231, 1), FlatBar(19000110, 2)}, 8, 19000110, 9,
       {19000110}},
      {"last day of 2100 is kept", off, {FlatBar(21001230, 1), FlatBar(21001231, 1)}, 0, 0, 0, {21001230, 21001231}},
      {"nothing inside the range", off, {FlatBar(18000101, 1), FlatBar(22000101, 1)}, 0, 0, 0, {}},
      {"29 February 2001", off, {FlatBar(20010228, 1), FlatBar(20010229, 1)}, 11, 20010229, 0, {20010228, 20010229}},
      {"29 February 2000", off, {FlatBar(20000228, 1), FlatBar(20000229, 1)}, 0, 0, 0, {20000228, 20000229}},
      {"29 February 1900", off, {FlatBar(19000228, 1), FlatBar(19000229, 1)}, 11, 19000229, 0, {19000228, 19000229}},
      {"an impossible date replaces an earlier finding", factor3,
       {FlatBar(20240102, 10), FlatBar(20240103, 40), FlatBar(20240132, 40)}, 11, 20240132, 0,
       {20240102, 20240103, 20240132}},
      {"weekend gap of 2 passes", gaps5, {FlatBar(20240315, 1), FlatBar(20240318, 1)}, 0, 0, 0, {20240315, 20240318}},
      {"gap of 6 fails", gaps5, {FlatBar(20240315, 1), FlatBar(20240322, 1)}, 8, 20240322, 6, {20240315, 20240322}},
      {"zero close", zero, {FlatBar(20240102, 1), Bar(20240103, 1, 1, 0, 0)}, 3, 20240103, 0, {20240102, 20240103}},
      {"zero close when off", off, {FlatBar(20240102, 1), Bar(20240103, 1, 1, 0, 0)}, 0, 0, 0, {20240102, 20240103}},
      {"low within tolerance of close", lowHigh, {Bar(20240102, 10, 10, 10, 9.99999995)}, 0, 0, 0, {20240102}},
      {"low above close", lowHigh, {Bar(20240102, 10, 10, 10, 9.9999)}, 9, 20240102, 0, {20240102}},
      {"low above open", lowHigh, {Bar(20240102, 9, 11, 10, 10.5)}, 9, 20240102, 0, {20240102}},
      {"high below close", lowHigh, {Bar(20240102, 10, 10, 9, 10.5)}, 10, 20240102, 0, {20240102}},
      {"an open of 0 takes no part", lowHigh, {Bar(20240102, 0, 10, 9, 9.5)}, 0, 0, 0, {20240102}},
      // Gaps within a month and across month and year ends, and from a bar passed over.
      {"gap across a month end", gaps5, {FlatBar(20240126, 1), FlatBar(20240202, 1)}, 8, 20240202, 6,
       {20240126, 20240202}},
      {"gap over 29 February", gaps5, {FlatBar(20240223, 1), FlatBar(20240301, 1)}, 8, 20240301, 6,
       {20240223, 20240301}},
      {"gap over 28 February", gaps5, {FlatBar(20230223, 1), FlatBar(20230301, 1)}, 0, 0, 0, {20230223, 20230301}},
      {"gap across a year end", gaps5, {FlatBar(20231229, 1), FlatBar(20240102, 1), FlatBar(20240131, 1)}, 8,
       20240131, 28, {20231229, 20240102, 20240131}},
      {"month ends in order", gaps5,
       {FlatBar(20240129, 1), FlatBar(20240130, 1), FlatBar(20240131, 1), FlatBar(20240201, 1)}, 0, 0, 0,
       {20240129, 20240130, 20240131, 20240201}},
      {"a gap from a bar dated 0 between two of one month", gaps5,
       {FlatBar(20240105, 1), FlatBar(0, 1), FlatBar(20240110, 1)}, 8, 20240110,
       static_cast<int32_t>(DateIntToDayNumber(20240110)) - 1, {20240105, 0, 20240110}},
      {"out of sequence within a month", off, {FlatBar(20240110, 5), FlatBar(20240109, 5)}, 1, 20240109, 0,
       {20240110, 20240109}},
      {"31 April after 30 April", off, {FlatBar(20240430, 5), FlatBar(20240431, 5)}, 11, 20240431, 0,
       {20240430, 20240431}},
      // Each price field on its own, and prices that are not positive or not numbers.
      {"factor 3, low alone", factor3, {Bar(20240102, 10, 12, 9, 11), Bar(20240103, 10, 12, 2, 11)}, 6, 20240103, 0,
       {20240102, 20240103}},
      {"factor 3, high and low: the low stands", factor3, {Bar(20240102, 10, 12, 9, 11), Bar(20240103, 10, 40, 2, 11)},
       6, 20240103, 0, {20240102, 20240103}},
      {"factor 3, equal negative prices", factor3, {FlatBar(20240102, -1), FlatBar(20240103, -1)}, 0, 0, 0,
       {20240102, 20240103}},
      {"factor 3, negative prices three times apart", factor3, {FlatBar(20240102, -1), FlatBar(20240103, -4)}, 7,
       20240103, 0, {20240102, 20240103}},
      {"factor 3, a close that is not a number", factor3,
       {FlatBar(20240102, 10), Bar(20240103, 10, 10, 10, std::numeric_limits<double>::quiet_NaN())}, 0, 0, 0,
       {20240102, 20240103}},
      {"high below open only", lowHigh, {Bar(20240102, 10.5, 10.4, 9, 10)}, 10, 20240102, 0, {20240102}},
      {"a low that is not a number", lowHigh, {Bar(20240102, 10, 11, std::numeric_limits<double>::quiet_NaN(), 10)}, 0,
       0, 0, {20240102}},
      {"a duplicate after a finding is not removed", factor3,
       {FlatBar(20240102, 10), FlatBar(20240103, 40), FlatBar(20240103, 40)}, 7, 20240103, 0,
       {20240102, 20240103, 20240103}},
  };
}

std::vector<PriceRecord> ToRecords(const std::vector<Prices>& bars) {
  std::vector<PriceRecord> out;
  for (const Prices& b : bars) out.push_back(PriceBarToRecord(b));
  return out;
}

TEST(PriceValidation, BothFormsFindTheSameProblems) {
  for (const Case& c : Cases()) {
    ScopedThresholds thresholds(c.thresholds);
    std::vector<Prices> bars = c.bars;
    // Outputs start at -1, so a case expecting 0 proves the function wrote them.
    int32_t count = static_cast<int32_t>(bars.size()), code = -1, date = -1, gap = -1;
    EXPECT_EQ(c.code, ValidatePriceBars(bars.data(), &count, &code, &date, &gap)) << c.name;
    EXPECT_EQ(c.code, code) << c.name;
    EXPECT_EQ(c.date, date) << c.name;
    EXPECT_EQ(c.gap, gap) << c.name;
    // count comes back reduced by removed repeats and dropped bars, so the vector is cut to it
    // before its dates are compared.
    bars.resize(static_cast<size_t>(count));
    EXPECT_EQ(c.kept, Dates(bars)) << c.name;

    // Records hold the prices in single precision; none of the cases depends on the
    // difference except the tolerance case, whose close rounds to exactly 10 there.
    std::vector<PriceRecord> records = ToRecords(c.bars);
    // The first call changed count, so it is set again to the number of records.
    count = static_cast<int32_t>(records.size());
    EXPECT_EQ(c.code, ValidatePriceRecords(records.data(), &count, &code, &date, &gap)) << c.name;
    EXPECT_EQ(c.date, date) << c.name;
    std::vector<int32_t> kept;
    // Only the first count records are part of the result.
    for (int32_t i = 0; i < count; ++i) kept.push_back(records[i].date);
    EXPECT_EQ(c.kept, kept) << c.name;
  }
}

TEST(PriceValidation, RemovedRepeatLeavesAClearedSlotAndOutputsMayBeNull) {
  // The exact repeat sits in slot 1, so removing it moves the last bar down and leaves slot 2 to
  // be cleared.
  std::vector<Prices> bars = {FlatBar(20240102, 5), FlatBar(20240102, 5), FlatBar(20240103, 6)};
  int32_t count = 3;
  // Null code, date and gap pointers are accepted.
  EXPECT_EQ(0, ValidatePriceBars(bars.data(), &count, nullptr, nullptr, nullptr));
  EXPECT_EQ(2, count);
  EXPECT_EQ(0, bars[2].date);
  EXPECT_EQ(0.0, bars[2].close);
  count = 0;
  EXPECT_EQ(0, ValidatePriceBars(bars.data(), &count, nullptr, nullptr, nullptr));
  // A negative count is handled as an empty array and written back as 0.
  count = -4;
  EXPECT_EQ(0, ValidatePriceBars(bars.data(), &count, nullptr, nullptr, nullptr));
  EXPECT_EQ(0, count);
}

TEST(PriceValidation, RecordsLogDatesOutOfSequence) {
  EventCapture events;
  std::vector<PriceRecord> records = {Flat(20240105, 5), Flat(20240104, 5)};
  int32_t count = 2, code, date, gap;
  EXPECT_EQ(1, ValidatePriceRecords(records.data(), &count, &code, &date, &gap));
  // ASSERT stops the test before the indexing below could read an empty list.
  ASSERT_EQ(1u, events.Count());
  // The text names the later date as x and the one before it as x-1.
  EXPECT_EQ(1, events.Events()[0].flags);
  EXPECT_EQ("Dates: x=20240104 x-1=20240105", events.Events()[0].text);
}

TEST(PriceValidation, NanAndNegativePricesGiveADefinedResult) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Aggregate order follows Thresholds: factor 3, 5 missing days, and the zero-close, low and high
  // checks all on.
  Thresholds all{3, 5, 1, 1, 1};
  ScopedThresholds thresholds(all);
  std::vector<Prices> bars = {Bar(20240102, -5, -1, -9, -2), Bar(20240103, nan, nan, nan, nan),
                              Bar(20240103, nan, nan, nan, nan)};
  int32_t count = 3, code = -1, date = -1, gap = -1;
  // NaN equals nothing, so the second NaN bar is a conflicting repeat, not an exact one.
  ValidatePriceBars(bars.data(), &count, &code, &date, &gap);
  // Only some nonzero code is required, and the count of 3 shows neither NaN bar was removed as a
  // repeat.
  EXPECT_NE(0, code);
  EXPECT_EQ(3, count);
}

}  // namespace
}  // namespace mv::test
