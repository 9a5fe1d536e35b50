// symbol(), sector() and period(): another symbol's bars and a sector's series aligned to the
// evaluated bars, bars gathered into longer periods, the caches of other symbols and sectors,
// the checks of verify mode, and the prices put back on every way out. The other symbols and
// sectors are real price files and sector index files in a temporary folder, found through a
// real securities table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FormulaFixture.h"
#include "ScopedDatabases.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "core/Fundamentals.h"
#include "core/Strings.h"
#include "db/SecuritiesRecords.h"
#include "formula/Compile.h"
#include "formula/PriceSwitches.h"
#include "prices/SectorData.h"
#include "prices/SectorIndexFile.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv::test {
namespace {

// A bar with one price for open, high, low and close.
Prices Bar(int32_t date, double close, int32_t volume = 0) {
  Prices bar;
  bar.date = date;
  bar.open = bar.high = bar.low = bar.close = close;
  bar.volume = volume;
  return bar;
}

std::vector<Prices> Bars(const std::vector<int32_t>& dates, double firstClose = 10) {
  std::vector<Prices> bars;
  for (size_t i = 0; i < dates.size(); ++i)
    bars.push_back(Bar(dates[i], firstClose + static_cast<double>(i)));
  return bars;
}

// A context of its own for the tests of the plain routines.
struct ContextHolder {
  ContextHolder() : context(CreateEvalContext()) {}
  ~ContextHolder() { FreeEvalContext(context); }
  EvalContext* context;
};

std::string SwitchExpr(const std::string& message, const std::string& formula) {
  return message + ":\nExpression: " + formula;
}

// The sectors of the securities tables: "Tech" only.
class TechOnlySource : public SectorDataSource {
 public:
  void ListSymbols(std::vector<SectorSymbolRow>&) override {}
  void ListSectors(std::vector<SectorGroupRow>& rows) override { rows = {{7, "Tech"}}; }
  void ListExchanges(std::vector<SectorGroupRow>&) override {}
  void ListSectorMemberTexts(int32_t, std::vector<std::string>&) override {}
  bool FindSector(const std::string& name, SectorGroupRow& row) override {
    if (!EqualsNoCase(name, "Tech")) return false;
    row = {7, "Tech"};
    return true;
  }
  void GetPriceDateRange(bool, DateInt& first, DateInt& last) override { first = last = 0; }
};

// ---- Alignment ----

struct AlignCase {
  const char* what;
  std::vector<int32_t> bars;
  std::vector<int32_t> other;  // closes are the dates' last two digits
  std::vector<double> closes;  // 0 = an all-zero record
};

TEST(AlignBars, EachBarTakesItsOwnRecordOrTheOneBeforeIt) {
  const std::vector<AlignCase> cases = {
      {"1 to 4 January against 1 and 3 January",
       {20240101, 20240102, 20240103, 20240104},
       {20240101, 20240103},
       {1, 1, 3, 3}},
      {"bars before the other's first record",
       {20240102, 20240103, 20240104, 20240105},
       {20240103, 20240105},
       {0, 3, 3, 5}},
      {"records past the last bar are passed over",
       {20240102, 20240103},
       {20240102, 20240104, 20240105},
       {2, 2}},
      {"a bar is carried only from an earlier bar that matched",
       {20240102, 20240103, 20240104},
       {20240101, 20240103},
       {0, 3, 3}},
      {"no record at all", {20240102, 20240103}, {}, {0, 0}},
      // Bars aligned before carry their records' dates, so a date may repeat.
      {"a repeated date takes that date's record",
       {20240102, 20240103, 20240103, 20240104},
       {20240102, 20240103, 20240104},
       {2, 3, 3, 4}},
      // First and last dates and the count agree, the days between do not: the bar of the 3rd
      // must not see the record of the 4th.
      {"same ends, different days between",
       {20240102, 20240103, 20240105},
       {20240102, 20240104, 20240105},
       {2, 2, 5}},
  };
  for (const AlignCase& c : cases) {
    std::vector<Prices> bars;
    for (int32_t d : c.bars) bars.push_back(Bar(d, 1000));
    std::vector<Prices> other;
    for (int32_t d : c.other) other.push_back(Bar(d, d % 100, d % 100 * 10));
    std::vector<Prices> out(bars.size(), Bar(1, -1));
    int32_t count = -1;
    Prices* aligned = AlignSectorBars(bars.data(), static_cast<int32_t>(bars.size()), other.data(),
                                      static_cast<int32_t>(other.size()), out.data(), &count);
    ASSERT_EQ(count, static_cast<int32_t>(bars.size())) << c.what;
    ASSERT_EQ(aligned, out.data()) << c.what;
    for (size_t i = 0; i < bars.size(); ++i) {
      const Prices& p = aligned[i];
      EXPECT_EQ(p.close, c.closes[i]) << c.what << " bar " << i;
      if (c.closes[i] == 0) {
        EXPECT_EQ(p.date, 0) << c.what << " bar " << i;
        EXPECT_EQ(p.open + p.high + p.low + p.volume, 0) << c.what << " bar " << i;
      } else {
        // The record is copied whole, its own date included.
        EXPECT_EQ(p.date % 100, static_cast<int32_t>(c.closes[i])) << c.what << " bar " << i;
        EXPECT_EQ(p.volume, static_cast<int32_t>(c.closes[i]) * 10) << c.what << " bar " << i;
      }
    }
  }
}

TEST(AlignBars, TheSameCalendarIsUsedInPlace) {
  std::vector<Prices> other = Bars({20240101, 20240102, 20240103, 20240104, 20240105}, 1);
  std::vector<Prices> bars = Bars({20240102, 20240103, 20240104}, 50);
  std::vector<Prices> out(bars.size());
  int32_t count = 0;
  EXPECT_EQ(AlignSectorBars(bars.data(), 3, other.data(), 5, out.data(), &count), other.data() + 1);
  EXPECT_EQ(count, 3);
  // Bars that begin with the other series' first record too.
  EXPECT_EQ(AlignSectorBars(other.data(), 5, other.data(), 5, out.data(), &count), other.data());
}

TEST(AlignBars, ARequiredDateMustHaveARecord) {
  ContextHolder holder;
  EvalContext* context = holder.context;
  std::vector<Prices> bars = Bars({20240102, 20240103, 20240104});
  std::vector<Prices> other = Bars({20240102, 20240104}, 1);
  std::vector<Prices> out(3);
  int32_t count = 0;
  char text[kErrorTextSize] = {};
  struct Case {
    int dayFirst;
    const char* expected;
  };
  for (Case c :
       {Case{0, "Missing prices for symbol ABC on date 01/03/2024.  Current prices are required."},
        Case{1, "Missing prices for symbol ABC on date 03/01/2024.  Current prices are required."}}) {
    DayFirstDates = c.dayFirst;
    context->errorFlag = 0;
    context->requiredDate = 20240103;
    EXPECT_EQ(AlignSymbolBars(bars.data(), 3, other.data(), 2, out.data(), &count, context, "ABC", text),
              nullptr);
    EXPECT_EQ(context->errorFlag, 1);
    EXPECT_STREQ(context->errorText, c.expected);
    EXPECT_STREQ(text, c.expected);
  }
  DayFirstDates = 0;
  // A required date that has its record, and one before the other series' first record.
  struct Pass {
    int32_t required;
    std::vector<int32_t> bars;
    std::vector<int32_t> other;
  };
  for (const Pass& p : {Pass{20240104, {20240102, 20240103, 20240104}, {20240102, 20240104}},
                        Pass{20240101, {20240101, 20240102}, {20240102}}}) {
    context->errorFlag = 0;
    context->requiredDate = p.required;
    std::vector<Prices> mine = Bars(p.bars);
    std::vector<Prices> theirs = Bars(p.other, 1);
    EXPECT_NE(AlignSymbolBars(mine.data(), static_cast<int32_t>(mine.size()), theirs.data(),
                              static_cast<int32_t>(theirs.size()), out.data(), &count, context, "ABC", text),
              nullptr)
        << p.required;
    EXPECT_EQ(context->errorFlag, 0) << p.required;
  }
}

// ---- Periods ----

TEST(ConvertPeriod, AWeekWithAHolidayMondayEndsOnItsFriday) {
  ContextHolder holder;
  EvalContext* context = holder.context;
  // 1 January 2024 is a holiday Monday; the first bar has no open and one bar no low.
  std::vector<Prices> days = {Bar(20240102, 10, 100), Bar(20240103, 12, 100), Bar(20240104, 11, 100),
                              Bar(20240105, 13, 100), Bar(20240108, 20, 1),   Bar(20240109, 22, 2),
                              Bar(20240110, 18, 3),   Bar(20240111, 19, 4),   Bar(20240112, 21, 5)};
  days[0].open = 0;
  days[1].open = 11.5;
  days[2].low = 0;
  days[4].openInterest = 7;
  days[8].openInterest = 9;
  std::vector<Prices> out(days.size());
  int32_t count = 0;
  char text[kErrorTextSize] = {};
  ASSERT_EQ(ConvertPeriod(days.data(), 9, out.data(), &count, context, "weekly", text), out.data());
  ASSERT_EQ(count, 2);
  auto expectBar = [](const Prices& bar, const Prices& expected) {
    EXPECT_EQ(bar.date, expected.date);
    EXPECT_EQ(bar.open, expected.open) << expected.date;
    EXPECT_EQ(bar.high, expected.high) << expected.date;
    EXPECT_EQ(bar.low, expected.low) << expected.date;
    EXPECT_EQ(bar.close, expected.close) << expected.date;
    EXPECT_EQ(bar.volume, expected.volume) << expected.date;
    EXPECT_EQ(bar.openInterest, expected.openInterest) << expected.date;
  };
  // The first open that is not 0, the highest high, the lowest low that is not 0, the last
  // close and open interest, the summed volume.
  expectBar(out[0], {20240105, 0, 11.5, 13, 10, 13, 400, 0});
  expectBar(out[1], {20240112, 0, 20, 22, 18, 21, 15, 9});
  EXPECT_EQ(context->errorFlag, 0);
}

TEST(ConvertPeriod, MonthsQuartersYearsAndDays) {
  ContextHolder holder;
  EvalContext* context = holder.context;
  std::vector<Prices> days = Bars({20231229, 20240102, 20240131, 20240201, 20240328, 20240402});
  struct Case {
    const char* keyword;
    std::vector<int32_t> dates;
  };
  for (const Case& c :
       {Case{"MONTHLY", {20231229, 20240131, 20240201, 20240328, 20240402}},
        Case{"quarterly", {20231229, 20240328, 20240402}}, Case{"Yearly", {20231229, 20240402}},
        Case{"DAILY", {20231229, 20240102, 20240131, 20240201, 20240328, 20240402}}}) {
    std::vector<Prices> out(days.size());
    int32_t count = 0;
    char text[kErrorTextSize] = {};
    Prices* periods = ConvertPeriod(days.data(), 6, out.data(), &count, context, c.keyword, text);
    ASSERT_NE(periods, nullptr) << c.keyword;
    std::vector<int32_t> dates;
    for (int32_t i = 0; i < count; ++i) dates.push_back(periods[i].date);
    EXPECT_EQ(dates, c.dates) << c.keyword;
  }

  // Three-day bars: the first ends on the first day number divisible by 3, then three bars each.
  std::vector<int32_t> weekdays;
  for (int32_t d : {20240102, 20240103, 20240104, 20240105, 20240108, 20240109, 20240110, 20240111, 20240112,
                    20240115, 20240116}) {
    weekdays.push_back(d);
  }
  std::vector<Prices> bars = Bars(weekdays);
  std::vector<Prices> out(bars.size());
  int32_t count = 0;
  char text[kErrorTextSize] = {};
  ASSERT_EQ(ConvertPeriod(bars.data(), 11, out.data(), &count, context, "3DAY", text), out.data());
  size_t first = 0;
  while (DateIntToDayNumber(weekdays[first]) % 3 != 0) ++first;
  std::vector<int32_t> expected = {weekdays[first]};
  for (size_t i = first + 3; i < weekdays.size(); i += 3) expected.push_back(weekdays[i]);
  if ((weekdays.size() - 1 - first) % 3 != 0) expected.push_back(weekdays.back());
  std::vector<int32_t> dates;
  for (int32_t i = 0; i < count; ++i) dates.push_back(out[static_cast<size_t>(i)].date);
  EXPECT_EQ(dates, expected);
}

TEST(ConvertPeriod, BarsReadInAPeriodicityPassUnchangedAndUnknownKeywordsFail) {
  ContextHolder holder;
  EvalContext* context = holder.context;
  std::vector<Prices> days = Bars({20240102, 20240103, 20240104});
  std::vector<Prices> out(3);
  int32_t count = 0;
  char text[kErrorTextSize] = {};
  context->periodicity = PERIOD_WEEKLY;
  EXPECT_EQ(ConvertPeriod(days.data(), 3, out.data(), &count, context, "WEEKLY", text), days.data());
  EXPECT_EQ(count, 3);
  context->periodicity = 0;
  EXPECT_EQ(ConvertPeriod(days.data(), 3, out.data(), &count, context, "10DAY", text), nullptr);
  EXPECT_EQ(context->errorFlag, 1);
  EXPECT_STREQ(text, "Invalid parameter in 'period' formula: 10DAY");
}

// ---- Formulas over real files ----

class PriceSwitchesTest : public FormulaFixture {
 protected:
  // Price switches resolve files under the data folder as well as the prices path.
  test::TestDataFolder data_;
  void SetUp() override {
    FormulaFixture::SetUp();
    Create(SecuritiesDb, TABLE_SYM);
    savedPrices_ = PricesPath;
    PricesPath = SecuritiesDb.folder;
    previousSource_ = SetSectorDataSource(std::make_shared<TechOnlySource>());
    SectorIndexesOff = 0;
    DayFirstDates = 0;
    UseBars(Bars({20240102, 20240103, 20240104, 20240105, 20240108, 20240109}));
    ownFundamentals_ = &fundamentals_;
    symbol.fundamentals = ownFundamentals_;
  }
  void TearDown() override {
    FormulaFixture::TearDown();
    SetSectorDataSource(previousSource_);
    PricesPath = savedPrices_;
    RecordMainWindowThread(std::thread::id());
  }

  void AddSymbol(int32_t ident, const char* text, const std::vector<Prices>& prices) {
    SecurityRecord row{};
    row.ident = ident;
    Text(row.symbol, text);
    row.exchange = 1;
    row.category = 1;
    Put(SecuritiesDb, row);
    ASSERT_EQ(WritePriceFile(nullptr, ident, text, prices.data(), static_cast<int>(prices.size()), 0), 0);
  }

  // A sector index file whose chained closes (from 10) are the given ones.
  static void PutSectorIndex(const std::string& name, const std::vector<int32_t>& dates,
                             const std::vector<double>& closes) {
    std::filesystem::create_directories(SectorIndexFolder());
    std::string bytes;
    double previous = 10;
    for (size_t i = 0; i < dates.size(); ++i) {
      SectorIndexRecord record;
      record.date = dates[i];
      record.closeRatio = static_cast<float>(closes[i] / previous);
      previous = closes[i];
      unsigned char raw[SECTOR_INDEX_RECORD_SIZE];
      EncodeSectorIndexRecord(record, raw);
      bytes.append(reinterpret_cast<const char*>(raw), sizeof raw);
    }
    FILE* file = std::fopen(MakeSectorIndexPath(name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }

  struct Outcome {
    int result = 0;
    std::string message;
  };
  Outcome Compile(const std::string& text, int mode = kCompileRun) {
    ManageEvalContext(context, kPoolRewind);
    ManageExpressionNodes(context, kPoolRewind);
    ManagePriceSourceItems(context, kPoolRewind);
    root = ManageEvalContext(context, kPoolNext);
    char message[kErrorTextSize] = {};
    Outcome outcome;
    context->errorFlag = 0;
    outcome.result = CompileFormula(text, mode, message, root, context, 1);
    outcome.message = message;
    return outcome;
  }

  // The left side's formula cells (nan where a cell has no value).
  std::vector<double> LeftCells() const {
    std::vector<double> cells;
    const Values* series = Series(root->left->seriesSlot);
    for (int32_t i = 0; i < symbol.barCount; ++i)
      cells.push_back(HasValue(series[i]) ? series[i].value : NAN);
    return cells;
  }

  // The evaluated symbol's own prices, bar count and fundamentals are current, no switch active.
  void ExpectOwnPrices() const {
    EXPECT_EQ(context->prices, bars.data());
    EXPECT_EQ(symbol.barCount, static_cast<int32_t>(bars.size()));
    EXPECT_EQ(symbol.fundamentals, ownFundamentals_);
    EXPECT_EQ(context->symbolSwitchActive + context->periodSwitchActive + context->sectorSwitchActive, 0);
    EXPECT_STREQ(context->symbolSwitchText, "");
    EXPECT_STREQ(context->periodSwitchText, "");
    EXPECT_STREQ(context->sectorSwitchText, "");
  }

  static void ExpectCells(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      if (std::isnan(expected[i])) {
        EXPECT_TRUE(std::isnan(actual[i])) << "bar " << i << " has " << actual[i];
      } else {
        // Sector closes are chained from single-precision ratios.
        EXPECT_NEAR(actual[i], expected[i], 1e-4) << "bar " << i;
      }
    }
  }

  ConditionNode* root = nullptr;
  ScopedDatabases databases_;
  RecordingMessageBox boxes_;
  InstantSleep sleep_;
  std::string savedPrices_;
  std::shared_ptr<SectorDataSource> previousSource_;
  FundamentalSeries fundamentals_;
  HashTable<Etype>* ownFundamentals_ = nullptr;
};

TEST_F(PriceSwitchesTest, AnotherSymbolThatStartsLaterWithAGap) {
  // LATE starts on the 4th and has no bar on the 5th.
  AddSymbol(2, "LATE", {Bar(20240104, 104), Bar(20240108, 108), Bar(20240109, 109)});
  Outcome outcome = Compile("symbol(LATE, close) > 0");
  ASSERT_EQ(outcome.result, 0) << outcome.message;
  ExpectCells(LeftCells(), {NAN, NAN, 104, 104, 108, 109});
  ExpectOwnPrices();

  // The next symbol reloads from the cache: the file is not read again.
  std::filesystem::remove(MakePriceFilePath(2));
  UseBars(Bars({20240103, 20240104, 20240105, 20240108, 20240109, 20240110}));
  ManagePriceSourceItems(context, kSourcesReload);
  ASSERT_EQ(context->errorFlag, 0) << context->errorText;
  ExpectCells(LeftCells(), {NAN, 104, 104, 108, 109, 109});
  ExpectOwnPrices();
  EXPECT_EQ(context->symbolSlotsUsed, 1);
  EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(PriceSwitchesTest, AFailedLoadIsRememberedUntilTheCacheIsFreed) {
  Outcome missing = Compile("symbol(XYZ, close) > 0");
  EXPECT_EQ(missing.result, 1);
  EXPECT_EQ(missing.message, SwitchExpr("Unable to obtain prices for symbol XYZ", "symbol(XYZ, close) > 0"));
  ExpectOwnPrices();

  AddSymbol(3, "XYZ", Bars({20240102, 20240103, 20240104, 20240105, 20240108, 20240109}, 30));
  EXPECT_EQ(Compile("symbol(XYZ, close) > 0").result, 1);
  FreeSymbolPriceCache(context);
  Outcome found = Compile("symbol(XYZ, close) > 0");
  ASSERT_EQ(found.result, 0) << found.message;
  ExpectCells(LeftCells(), {30, 31, 32, 33, 34, 35});
}

TEST_F(PriceSwitchesTest, TheSymbolsFundamentalsAreCurrentWhileSwitched) {
  ClearFundamentalNames();
  CacheFundamentalName(5, "EPS");
  const FundamentalRecord record{20240103, 5, 2.5};
  ASSERT_EQ(WriteFundamentalFile(FundamentalFilePath(SecuritiesDb.folder, 4), &record, 1), 0);
  AddSymbol(4, "FUN", Bars({20240102, 20240103}));
  SwitchedPrices saved;
  ASSERT_EQ(ApplySymbolSwitch(context, "FUN", saved), 0) << context->errorText;
  ASSERT_NE(symbol.fundamentals, ownFundamentals_);
  LinkList* values = FindFundamentalList(*symbol.fundamentals, 5);
  ASSERT_NE(values, nullptr);
  FundamentalValue value;
  std::memcpy(&value, LinkListFirst(*values), sizeof value);
  EXPECT_EQ(value.date, 20240103);
  EXPECT_EQ(value.value, 2.5);
  EXPECT_EQ(context->symbolSwitchActive, 1);
  EXPECT_STREQ(context->symbolSwitchText, "FUN");
  UndoPriceSwitches(context, saved);
  ExpectOwnPrices();
  ClearFundamentalNames();
}

TEST_F(PriceSwitchesTest, WeeklyValuesShowOnTheDaysOfTheirWeek) {
  UseBars(Bars({20240102, 20240103, 20240104, 20240105, 20240108, 20240109, 20240110, 20240111, 20240112,
                20240115, 20240116}));
  Outcome outcome = Compile("period(WEEKLY, high - low) > 0");
  ASSERT_EQ(outcome.result, 0) << outcome.message;
  // Weeks ending 5, 12 and 16 January; the range of a week of closes 10..13 is 3.
  ExpectCells(LeftCells(), {NAN, NAN, NAN, 3, 3, 3, 3, 3, 4, 4, 1});
  ExpectOwnPrices();

  Outcome closes = Compile("period(weekly, close) > 0");
  ASSERT_EQ(closes.result, 0) << closes.message;
  ExpectCells(LeftCells(), {NAN, NAN, NAN, 13, 13, 13, 13, 13, 18, 18, 20});

  // Prices read weekly already are used as they are.
  context->periodicity = PERIOD_WEEKLY;
  Outcome passed = Compile("period(MONTHLY, close) > 0");
  ASSERT_EQ(passed.result, 0) << passed.message;
  ExpectCells(LeftCells(), {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
}

TEST_F(PriceSwitchesTest, ASectorSeriesByNameAndByMacro) {
  PutSectorIndex("Tech", {20240102, 20240103, 20240105, 20240108, 20240109}, {10, 11, 5.5, 11, 22});
  Outcome outcome = Compile("sector(\"Tech\", close) > 0");
  ASSERT_EQ(outcome.result, 0) << outcome.message;
  ExpectCells(LeftCells(), {10, 11, 11, 5.5, 11, 22});
  ExpectOwnPrices();

  std::snprintf(context->currentSector, sizeof context->currentSector, "%s", "Tech");
  Outcome macro = Compile("sector($cursector, close) > 0");
  ASSERT_EQ(macro.result, 0) << macro.message;
  ExpectCells(LeftCells(), {10, 11, 11, 5.5, 11, 22});
  EXPECT_EQ(context->sectorSlotsUsed, 1);

  // A group the tables no longer know (so no file is built for it on demand) cannot be read
  // without its file once the cache is freed; the reload of sub-conditions says so without
  // the menu hint.
  PutSectorIndex("Gone", {20240102}, {10});
  ASSERT_EQ(Compile("sector(\"Gone\", close) > 0").result, 0);
  std::filesystem::remove(MakeSectorIndexPath("Gone"));
  FreeSectorSeriesCache(context);
  ManagePriceSourceItems(context, kSourcesReloadWithSubConditions);
  EXPECT_STREQ(context->errorText, "Unable to obtain prices for sector Gone");
  ExpectOwnPrices();

  Outcome missing = Compile("sector(\"Nope\", close) > 0");
  EXPECT_EQ(missing.message,
            SwitchExpr("Unable to obtain prices for sector Nope. Run \"File->Rebuild Sector Indexes\" menu.",
                       "sector(\"Nope\", close) > 0"));
  ExpectOwnPrices();
}

TEST_F(PriceSwitchesTest, PeriodsOfASymbolWithoutBarsLeaveNoValues) {
  AddSymbol(2, "LATE", {Bar(20240104, 104), Bar(20240108, 108), Bar(20240109, 109)});
  Outcome outcome = Compile("symbol(LATE, period(WEEKLY, close)) > 0");
  ASSERT_EQ(outcome.result, 0) << outcome.message;
  ExpectCells(LeftCells(), {NAN, NAN, 104, 104, 104, 109});
  // A symbol whose bars all lie before LATE's first record: no weekly bar at all, and none of
  // the last symbol's values may remain.
  UseBars(Bars({20231226, 20231227, 20231228, 20231229, 20240102, 20240103}));
  ManagePriceSourceItems(context, kSourcesReload);
  ASSERT_EQ(context->errorFlag, 0) << context->errorText;
  ExpectCells(LeftCells(), {NAN, NAN, NAN, NAN, NAN, NAN});
  ExpectOwnPrices();
}

TEST_F(PriceSwitchesTest, ASectorInsideASymbolLeavesTheSymbolsBarsIntact) {
  // GAP has no bar on the 5th: its aligned bars are a copy in which the 4th's record, date
  // included, stands on the 4th and the 5th. The sector aligned to them gives both the 4th.
  AddSymbol(
      5, "GAP",
      {Bar(20240102, 100), Bar(20240103, 101), Bar(20240104, 102), Bar(20240108, 104), Bar(20240109, 105)});
  PutSectorIndex("Tech", {20240102, 20240103, 20240104, 20240105, 20240108, 20240109},
                 {10, 20, 30, 40, 50, 60});
  for (const char* formula : {"symbol(GAP, sector(\"Tech\", close) + close) > 0",
                              "symbol(GAP, close + sector(\"Tech\", close)) > 0"}) {
    Outcome outcome = Compile(formula);
    ASSERT_EQ(outcome.result, 0) << outcome.message;
    ExpectCells(LeftCells(), {110, 121, 132, 132, 154, 165});
    ExpectOwnPrices();
    // A new symbol recomputes every call with the switches applied afresh.
    ManagePriceSourceItems(context, kSourcesReload);
    ASSERT_EQ(context->errorFlag, 0) << context->errorText;
    ExpectCells(LeftCells(), {110, 121, 132, 132, 154, 165});
    ExpectOwnPrices();
  }
}

TEST_F(PriceSwitchesTest, PricesArePutBackWhenASwitchFails) {
  AddSymbol(5, "FULL", Bars({20240102, 20240103, 20240104, 20240105, 20240108, 20240109}, 100));
  Outcome period = Compile("symbol(FULL, period(10DAY, close)) > 0");
  EXPECT_EQ(period.message, SwitchExpr("Invalid parameter in 'period' formula: 10DAY",
                                       "symbol(FULL, period(10DAY, close)) > 0"));
  ExpectOwnPrices();

  // A reload that finds a required date missing stops with the prices put back.
  Outcome outcome = Compile("symbol(FULL, close) > 0");
  ASSERT_EQ(outcome.result, 0) << outcome.message;
  UseBars(Bars({20240105, 20240108, 20240109, 20240110}));
  context->requiredDate = 20240110;
  ManagePriceSourceItems(context, kSourcesReload);
  EXPECT_EQ(context->errorFlag, 1);
  EXPECT_STREQ(context->errorText,
               "Missing prices for symbol FULL on date 01/10/2024.  Current prices are required.");
  ExpectOwnPrices();
}

TEST_F(PriceSwitchesTest, AFiftyFirstSymbolIsRefused) {
  std::string formula;
  for (int k = 1; k <= 51; ++k) {
    const std::string name = "S" + std::to_string(k);
    AddSymbol(100 + k, name.c_str(), {Bar(20240102, k)});
    formula += (k > 1 ? " + " : "") + ("symbol(" + name + ", close)");
  }
  formula += " > 0";
  Outcome outcome = Compile(formula);
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.message.substr(0, outcome.message.find(':', 40)),
            "Unable to obtain prices for symbol S51: formulas may use at most 50 other symbols.");
  EXPECT_EQ(context->symbolSlotsUsed, 50);
  ExpectOwnPrices();
  // The fifty loaded symbols stay usable.
  Outcome fiftieth = Compile("symbol(S50, close) > 0");
  ASSERT_EQ(fiftieth.result, 0) << fiftieth.message;
  EXPECT_EQ(LeftCells()[0], 50);
}

// ---- Verify mode ----

TEST_F(PriceSwitchesTest, VerifyModeLooksSymbolsUpWithoutLoadingThem) {
  AddSymbol(6, "IBM", Bars({20240102}));
  Outcome missing = Compile("symbol(XYZ, close) > 0", kCompileVerify);
  EXPECT_EQ(missing.message,
            SwitchExpr("Symbol XYZ was not found in the Symbols Listing.", "symbol(XYZ, close) > 0"));
  for (const char* formula : {"symbol(ibm, close) > 0", "symbol($index2, close) > 0"}) {
    Outcome outcome = Compile(formula, kCompileVerify);
    EXPECT_EQ(outcome.result, 0) << formula << ": " << outcome.message;
  }
  EXPECT_EQ(context->symbolSlotsUsed, 0);

  // Verify Scripts remembers found symbols and records a missing one.
  context->verifyMode = 1;
  std::string message;
  EXPECT_EQ(CheckSymbolName(context, "IBM", message), 0);
  std::filesystem::remove_all(SecuritiesDb.folder + "sym.dbf");
  EXPECT_EQ(CheckSymbolName(context, "ibm", message), 0);
  EXPECT_EQ(CheckSymbolName(context, "XYZ", message), 1);
  EXPECT_EQ(context->verifyFailureKind, 2);
  EXPECT_STREQ(context->verifyFailureName, "XYZ");
}

TEST_F(PriceSwitchesTest, OffTheMainWindowsThreadTheMessagesPointToVerifyScripts) {
  RecordMainWindowThread();
  std::string onMain;
  EXPECT_EQ(CheckSymbolName(context, "XYZ", onMain), 1);
  EXPECT_EQ(onMain, "Symbol XYZ was not found in the Symbols Listing.");

  std::string symbolMessage, sectorMessage;
  std::thread worker([&] {
    EvalContext* own = CreateEvalContext();
    EXPECT_EQ(CheckSymbolName(own, "XYZ", symbolMessage), 1);
    EXPECT_EQ(CheckSectorName(own, "\"Low Tech\"", sectorMessage), 1);
    FreeEvalContext(own);
  });
  worker.join();
  EXPECT_EQ(symbolMessage,
            "Symbol XYZ was not found in the Symbols Listing.  Please use the File > Verify Scripts menu to "
            "correct "
            "this error.");
  EXPECT_EQ(
      sectorMessage,
      "Sector Low Tech was not found in the Sectors Listing.  Please use the File > Verify Scripts menu to "
      "correct this error.");
}

}  // namespace
}  // namespace mv::test
