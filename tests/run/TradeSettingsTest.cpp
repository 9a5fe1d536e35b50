// Loading the Trade Settings from a real Results Database's cfg table (one-time defaults and the
// load rules), and the 71-field comma text: its exact order, round trips and damaged texts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/DbFixture.h"
#include "db/Settings.h"
#include "core/FixedText.h"
#include "run/TradeSettings.h"
#include "support/ForeignLocale.h"

namespace mv {
namespace {

// Counts commas, which equals the field count because the writer ends every field, the last one
// included, with a comma: kDistinctText ends in "25,", so its 71 commas mean 71 fields.
int CountFields(const std::string& text) {
  int commas = 0;
  for (char c : text) commas += c == ',';
  return commas;
}

// A block in which every field holds a value of its own.
TradeSettings DistinctBlock() {
  // Value-initialised so that every byte starts at zero, padding inside the fixed text buffers
  // included; every field then gets a value that is easy to tell apart from its neighbours.
  TradeSettings b{};
  b.MaintainBeginningEquity = 1;
  b.TradeAmount = 5000.12;
  b.BeginningEquity = 100000.5;
  // Index k is the kind: the arrays give each of the four kinds its own numbers, and row k of
  // flags gives that kind's four flag columns in the order they are assigned below.
  const int32_t perUnit[4] = {0, 1, 0, 1};
  const double entry[4] = {9.99, 0.01, 12, 3};
  const double exit[4] = {8.5, 0.02, 13, 4};
  const double spread[4] = {0.04, 0.05, 0.25, 3};
  const double slippage[4] = {0.1, 0, 0.5, 0};
  const int32_t flags[4][4] = {{0, 1, 0, 1}, {1, 1, 0, 0}, {0, 0, 1, 1}, {1, 0, 0, 1}};
  for (int k = 0; k < 4; ++k) {
    b.CommissionPerUnit[k] = perUnit[k];
    b.EntryCommission[k] = entry[k];
    b.ExitCommission[k] = exit[k];
    b.SpreadSize[k] = spread[k];
    b.SlippagePercent[k] = slippage[k];
    b.LongMarginDisabled[k] = flags[k][0];
    b.LongFullLeverageDisabled[k] = flags[k][1];
    b.ShortFullLeverage[k] = flags[k][2];
    b.LeverageOnTradesReport[k] = flags[k][3];
  }
  b.LongInitialMargin = 50;
  b.LongMaintenanceMargin = 35;
  b.ShortInitialMargin = 150;
  b.ShortMaintenanceMargin = 135;
  b.MarginDebitInterest = 7.25;
  b.RemoveBestWorstTrades = 2;
  b.MoneyMarketRate = 1.5;
  b.PercentOfEquity = 10;
  b.DisableDecimalQuantities = 1;
  CopyFixedText(b.BenchmarkSymbol, "SPY");
  b.MonteCarloIterations = 5000;
  b.MonteCarloPortfolioTradesOnly = 1;
  b.LimitOrdersWithinAdjustedRange = 1;
  b.AdjustGapOpenings = 0;
  b.AdjustStopLimitExitOnly = 1;
  const int32_t steps[5] = {1, 0, 1, 0, 1};
  // Copies five int32_t values, the 1,0,1,0,1 that appear between the Monte Carlo flags and
  // ParameterShiftUpAndDown in kDistinctText.
  std::memcpy(b.ParameterShiftSteps, steps, sizeof steps);
  b.ParameterShiftUpAndDown = 1;
  b.CloseOnLastDay = 0;
  b.FuturesMarginCreditInterest = 0.5;
  b.FuturesOteCreditInterest = 0.75;
  b.FuturesOteDebitInterest = 1.25;
  CopyFixedText(b.AccountCurrency, "EUR");
  CopyFixedText(b.ForexSymbolLayout, "BBB/QQQ");
  b.ForexLeverage = 20;
  b.ForexLotSize = 100000;
  CopyFixedText(b.PortfolioSizeFlags, "1111111111111111111101");
  b.CustomPortfolioSize = 25;
  // LeadUpDays is given a value that the text never carries, so the parse tests can show that
  // parsing sets it to 0.
  b.LeadUpDays = 30;
  return b;
}

// Layout: three leading fields; the group count 4; four nine-field groups, one per kind (per-unit
// flag, entry, exit, spread, slippage, then the four flags); the rest. That is 3+1+36+10+12+9 = 71
// fields, each ending in a comma. Doubles print with six decimals and integers and texts as they
// are.
const char kDistinctText[] =
    "1,5000.120000,100000.500000,4,"
    "0,9.990000,8.500000,0.040000,0.100000,0,1,0,1,"
    "1,0.010000,0.020000,0.050000,0.000000,1,1,0,0,"
    "0,12.000000,13.000000,0.250000,0.500000,0,0,1,1,"
    "1,3.000000,4.000000,3.000000,0.000000,1,0,0,1,"
    "50.000000,35.000000,150.000000,135.000000,7.250000,2,1.500000,10.000000,1,SPY,"
    "5000,1,1,0,1,1,0,1,0,1,1,0,"
    "0.500000,0.750000,1.250000,EUR,BBB/QQQ,20.000000,100000,1111111111111111111101,25,";

// Returns a fresh string holding the text of b, so each test can compare the whole text in one
// expression.
std::string TextOf(const TradeSettings& b) {
  std::string text;
  WriteTradeSettingsText(b, text);
  return text;
}

TEST(TradeSettingsText, WritesTheSeventyOneFieldsInTheirOrder) {
  const std::string text = TextOf(DistinctBlock());
  // Comparing the full string pins down the order, the number format and the trailing comma all at
  // once.
  EXPECT_EQ(text, kDistinctText);
  EXPECT_EQ(CountFields(text), 71);
  // The text replaces what the buffer held.
  std::string reused = "old contents,";
  // The buffer already holds text; matching the fresh result shows the writer replaces its
  // contents instead of appending to them.
  WriteTradeSettingsText(DistinctBlock(), reused);
  EXPECT_EQ(reused, text);
}

TEST(TradeSettingsText, ParsesEveryFieldBackExceptLeadUpDays) {
  TradeSettings parsed;
  std::memset(&parsed, 0x5A, sizeof parsed);  // nothing of the old contents may survive
  // The parser returns the CustomPortfolioSize it read, the last field of the text, so 25 here.
  EXPECT_EQ(ParseTradeSettingsText(kDistinctText, parsed), 25);
  const TradeSettings b = DistinctBlock();
  // LeadUpDays is not in the text, so the parser must reset it to 0 rather than leave the 0x5A
  // fill or keep DistinctBlock's 30.
  EXPECT_EQ(parsed.LeadUpDays, 0);
  EXPECT_EQ(parsed.TradeAmount, b.TradeAmount);
  EXPECT_EQ(parsed.EntryCommission[2], 12.0);
  EXPECT_EQ(parsed.SpreadSize[3], 3.0);
  EXPECT_EQ(parsed.LeverageOnTradesReport[1], 0);
  EXPECT_EQ(parsed.ShortFullLeverage[2], 1);
  EXPECT_EQ(parsed.ParameterShiftSteps[4], 1);
  EXPECT_EQ(parsed.ForexLotSize, 100000);
  EXPECT_STREQ(parsed.BenchmarkSymbol, "SPY");
  EXPECT_STREQ(parsed.ForexSymbolLayout, "BBB/QQQ");
  EXPECT_STREQ(parsed.PortfolioSizeFlags, "1111111111111111111101");
  // Compares the whole fixed buffer: after "SPY" every remaining byte must be zero. Only stopping
  // at the terminator would hide 0x5A bytes left behind in the buffer.
  EXPECT_EQ(std::string(parsed.BenchmarkSymbol, sizeof parsed.BenchmarkSymbol),
            std::string("SPY") + std::string(sizeof parsed.BenchmarkSymbol - 3, '\0'));
  // Writing the parsed block must give back the same bytes, which checks every field that the
  // EXPECTs above do not name.
  EXPECT_EQ(TextOf(parsed), kDistinctText);
}

// One round-trip scenario: change edits a copy of DistinctBlock before it is written, and check
// inspects the block parsed back.
struct RoundTripCase {
  const char* name;
  std::function<void(TradeSettings&)> change;
  // Checks on the parsed block beyond "writing it again gives the same text".
  std::function<void(const TradeSettings&)> check;
};

TEST(TradeSettingsText, RoundTrips) {
  // 99 characters: the longest benchmark symbol that fits, since a 150-character symbol is cut to
  // 99 in the damaged-text test.
  const std::string longSymbol(99, 'B');
  const RoundTripCase cases[] = {
      {"all zero and empty", [](TradeSettings& b) { b = TradeSettings{}; },
       [](const TradeSettings& p) {
         // With every field zero, CustomPortfolioSize is 0 too, so the loop also expects the
         // parser to return 0.
         EXPECT_EQ(p.BenchmarkSymbol[0], '\0');
         EXPECT_EQ(p.AccountCurrency[0], '\0');
       }},
      {"distinct values", [](TradeSettings&) {}, [](const TradeSettings& p) { EXPECT_EQ(p.BeginningEquity, 100000.5); }},
      {"negative and large numbers",
       [](TradeSettings& b) {
         b.TradeAmount = -2.5;
         // 123456789012.25 is exact in a double and prints as 123456789012.250000, so the
         // six-decimal text returns the same value.
         b.BeginningEquity = 123456789012.25;
         b.CommissionPerUnit[3] = -7;
         // INT32_MAX and one above INT32_MIN check that integer fields keep their full range and
         // sign through the text.
         b.ForexLotSize = 2147483647;
         b.CustomPortfolioSize = -2147483647;
       },
       [](const TradeSettings& p) {
         EXPECT_EQ(p.TradeAmount, -2.5);
         EXPECT_EQ(p.BeginningEquity, 123456789012.25);
         EXPECT_EQ(p.CommissionPerUnit[3], -7);
         EXPECT_EQ(p.ForexLotSize, 2147483647);
         EXPECT_EQ(p.CustomPortfolioSize, -2147483647);
       }},
      {"texts that fill their fields",
       [&](TradeSettings& b) {
         CopyFixedText(b.BenchmarkSymbol, longSymbol);
         // AccountCurrency and ForexSymbolLayout get 15 characters each and PortfolioSizeFlags 22,
         // the most each field holds according to the cut tests below.
         CopyFixedText(b.AccountCurrency, "ABCDEFGHIJKLMNO");
         CopyFixedText(b.ForexSymbolLayout, "BBB-QQQ-PPP.xyz");
         CopyFixedText(b.PortfolioSizeFlags, "0101010101010101010101");
       },
       [&](const TradeSettings& p) {
         EXPECT_EQ(p.BenchmarkSymbol, longSymbol);
         EXPECT_STREQ(p.AccountCurrency, "ABCDEFGHIJKLMNO");
         EXPECT_STREQ(p.ForexSymbolLayout, "BBB-QQQ-PPP.xyz");
         EXPECT_STREQ(p.PortfolioSizeFlags, "0101010101010101010101");
       }},
      {"UTF-8 text", [](TradeSettings& b) { CopyFixedText(b.BenchmarkSymbol, "DAX\xC3\xA4"); },
       [](const TradeSettings& p) { EXPECT_STREQ(p.BenchmarkSymbol, "DAX\xC3\xA4"); }},
      {"more than six decimals are rounded by the text",
       [](TradeSettings& b) {
         // The text keeps six decimals, so the parsed values are the rounded ones: 0.1234567 is
         // written 0.123457 and 1e-7 is written 0.000000. The written text still round-trips
         // because rewriting the rounded values gives the same digits.
         b.SlippagePercent[1] = 0.1234567;
         b.MoneyMarketRate = 1e-7;
         b.ForexLeverage = 2.0000005;
       },
       [](const TradeSettings& p) {
         EXPECT_EQ(p.SlippagePercent[1], 0.123457);
         EXPECT_EQ(p.MoneyMarketRate, 0.0);
         EXPECT_EQ(p.ForexLeverage, 2.000001);
       }},
  };
  // Each case starts from DistinctBlock, applies its change, writes the text, parses it into a
  // block left uninitialised, rewrites it and compares both texts before running the case's own
  // check.
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    TradeSettings b = DistinctBlock();
    c.change(b);
    const std::string text = TextOf(b);
    EXPECT_EQ(CountFields(text), 71);
    TradeSettings parsed;
    // Because the parser returns the parsed CustomPortfolioSize, comparing with the source block
    // checks that final field.
    EXPECT_EQ(ParseTradeSettingsText(text, parsed), b.CustomPortfolioSize);
    EXPECT_EQ(parsed.LeadUpDays, 0);
    EXPECT_EQ(TextOf(parsed), text);
    c.check(parsed);
  }
}

// The text of DistinctBlock with its kind groups replaced.
std::string WithGroups(const std::string& groups) {
  // start is the length of the first three fields; end is where LongInitialMargin begins. The
  // result swaps only the group count and the groups. For example WithGroups("0,") gives
  // "1,5000.120000,100000.500000,0,50.000000,35.000000,...".
  const std::string full = kDistinctText;
  const size_t start = std::string("1,5000.120000,100000.500000,").size();
  const size_t end = full.find("50.000000,35.000000");
  return full.substr(0, start) + groups + full.substr(end);
}

TEST(TradeSettingsText, DamagedAndShortTexts) {
  // A complete nine-field group; groups6 declares six groups and holds six copies of it.
  const std::string group = "1,2.000000,3.000000,4.000000,5.000000,1,1,1,1,";
  std::string groups6 = "6,";
  for (int i = 0; i < 6; ++i) groups6 += group;

  struct Case {
    const char* name;
    std::string text;
    std::function<void(const TradeSettings&)> check;
  };
  // Each text is parsed into a block filled with 0x5A, so any field the parser does not write
  // would show up as garbage in the checks.
  const Case cases[] = {
      {"empty text", "",
       [](const TradeSettings& p) {
         EXPECT_EQ(p.MaintainBeginningEquity, 0);
         EXPECT_EQ(p.CustomPortfolioSize, 0);
         EXPECT_EQ(p.PortfolioSizeFlags[0], '\0');
       }},
      {"cut inside the first group", "1,2.5,3.5,4,0,1,2,3",
       [](const TradeSettings& p) {
         EXPECT_EQ(p.BeginningEquity, 3.5);
         EXPECT_EQ(p.EntryCommission[0], 1.0);
         EXPECT_EQ(p.ExitCommission[0], 2.0);
         EXPECT_EQ(p.SpreadSize[0], 3.0);
         EXPECT_EQ(p.SlippagePercent[0], 0.0);
         EXPECT_EQ(p.LongInitialMargin, 0.0);
       }},
      {"two groups", WithGroups("2," + group + group),
       [](const TradeSettings& p) {
         EXPECT_EQ(p.EntryCommission[1], 2.0);
         EXPECT_EQ(p.EntryCommission[2], 0.0);
         EXPECT_EQ(p.LeverageOnTradesReport[3], 0);
         EXPECT_EQ(p.LongInitialMargin, 50.0);
         EXPECT_STREQ(p.AccountCurrency, "EUR");
         EXPECT_EQ(p.CustomPortfolioSize, 25);
       }},
      {"six groups: the extra two are skipped", WithGroups(groups6),
       [](const TradeSettings& p) {
         EXPECT_EQ(p.SlippagePercent[3], 5.0);
         EXPECT_EQ(p.LongInitialMargin, 50.0);
         EXPECT_EQ(p.MonteCarloIterations, 5000);
         EXPECT_STREQ(p.PortfolioSizeFlags, "1111111111111111111101");
         EXPECT_EQ(p.CustomPortfolioSize, 25);
       }},
      {"no groups", WithGroups("0,"),
       [](const TradeSettings& p) {
         EXPECT_EQ(p.EntryCommission[0], 0.0);
         EXPECT_EQ(p.LongInitialMargin, 50.0);
         EXPECT_EQ(p.CustomPortfolioSize, 25);
       }},
      {"negative group count", WithGroups("-3,"),
       [](const TradeSettings& p) {
         EXPECT_EQ(p.LongInitialMargin, 50.0);
         EXPECT_EQ(p.CustomPortfolioSize, 25);
       }},
      {"huge group count in a short text", "1,2,3,2000000000,1,2",
       [](const TradeSettings& p) {
         EXPECT_EQ(p.CommissionPerUnit[0], 1);
         EXPECT_EQ(p.EntryCommission[0], 2.0);
         EXPECT_EQ(p.CustomPortfolioSize, 0);
       }},
      {"texts longer than their fields are cut",
       [] {
         std::string t = kDistinctText;
         t.replace(t.find("SPY"), 3, std::string(150, 'S'));
         t.replace(t.find("EUR"), 3, "EURO-ACCOUNT-CURRENCY");
         return t;
       }(),
       [](const TradeSettings& p) {
         EXPECT_EQ(std::string(p.BenchmarkSymbol), std::string(99, 'S'));
         EXPECT_STREQ(p.AccountCurrency, "EURO-ACCOUNT-CU");
         EXPECT_EQ(p.MonteCarloIterations, 5000);
         EXPECT_EQ(p.ForexLotSize, 100000);
       }},
      {"a cut never ends inside a UTF-8 character",
       [] {
         std::string t = kDistinctText;
         // 14 ASCII bytes plus a two-byte letter make 16 bytes, but only 15 fit. The letter is
         // dropped whole instead of keeping its first byte.
         t.replace(t.find("EUR"), 3, "ABCDEFGHIJKLMN\xC3\xA4");  // the two-byte letter is bytes 15 and 16
         return t;
       }(),
       [](const TradeSettings& p) { EXPECT_STREQ(p.AccountCurrency, "ABCDEFGHIJKLMN"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TradeSettings parsed;
    std::memset(&parsed, 0x5A, sizeof parsed);
    const auto start = std::chrono::steady_clock::now();
    const int32_t custom = ParseTradeSettingsText(c.text, parsed);
    // A parser that trusted the huge group count and looped over it would exceed this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The return value must always match the CustomPortfolioSize stored in the block, even for
    // damaged texts.
    EXPECT_EQ(custom, parsed.CustomPortfolioSize);
    EXPECT_EQ(parsed.LeadUpDays, 0);
    c.check(parsed);
  }
}

// --- Loading from a Results Database ---

class LoadTradeSettingsTest : public test::DbFixture {
 protected:
  // Each test gets the fixture's handle with a cfg table already there. Asserting here stops the
  // test before any setting is stored in a table that failed to open.
  void SetUp() override {
    DbFixture::SetUp();
    ASSERT_EQ(EnsureTable(&handle, TABLE_CFG), 0);
  }
  // Reads one stored setting as text; seq is the kind index for the per-kind settings (77 to 80,
  // 85, 178, 179, 355, 366) and 0 otherwise.
  std::string Text(int32_t id, int32_t seq = 0) {
    std::string text;
    GetSettingString(&handle, id, seq, &text);
    return text;
  }
  // The 0x5A fill makes any field that LoadTradeSettings leaves unset show up as garbage in the
  // checks.
  TradeSettings Load() {
    TradeSettings b;
    std::memset(&b, 0x5A, sizeof b);
    LoadTradeSettings(&handle, b);
    return b;
  }
  // Marks the one-time defaults as written, so a test sees only its own values.
  void SkipDefaults() { ASSERT_EQ(PutSettingInt(&handle, SETTING_TRADE_DEFAULTS_WRITTEN, 0, 1), 0); }
};

TEST_F(LoadTradeSettingsTest, NewDatabaseGetsItsOneTimeDefaults) {
  // Kind 0 comes from the database a new one is copied from: no defaults are written for it.
  ASSERT_EQ(PutSettingString(&handle, 77, 0, "7.5"), 0);
  // This is the first load of a database without the SETTING_TRADE_DEFAULTS_WRITTEN marker, so it
  // writes the one-time defaults before reading the settings.
  const TradeSettings b = Load();
  EXPECT_EQ(GetSettingInt(&handle, SETTING_TRADE_DEFAULTS_WRITTEN, 0), 1);
  // Kinds 1 to 3 get stored defaults: 77 and 78 "10", 79 ".04" (or "3" for kind 3), 80 "0", 85 and
  // 178 "1", 179 "0". The loaded block reflects them, for example SpreadSize[3] reads 3.0.
  for (int32_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(Text(77, k), "10");
    EXPECT_EQ(Text(78, k), "10");
    EXPECT_EQ(Text(79, k), k == 3 ? "3" : ".04");
    EXPECT_EQ(Text(80, k), "0");
    EXPECT_EQ(Text(85, k), "1");
    EXPECT_EQ(Text(178, k), "1");
    EXPECT_EQ(Text(179, k), "0");
    EXPECT_EQ(b.EntryCommission[k], 10.0);
    EXPECT_EQ(b.SpreadSize[k], k == 3 ? 3.0 : 0.04);
    EXPECT_EQ(b.LongMarginDisabled[k], 1);
    EXPECT_EQ(b.LongFullLeverageDisabled[k], 1);
    EXPECT_EQ(b.ShortFullLeverage[k], 0);
  }
  // Kind 0 is left as it was: the stored 7.5 survives, setting 78 stays empty and reads as 0.0,
  // and LongMarginDisabled[0] is 0.
  EXPECT_EQ(Text(77, 0), "7.5");
  EXPECT_EQ(Text(78, 0), "");
  EXPECT_EQ(b.EntryCommission[0], 7.5);
  EXPECT_EQ(b.ExitCommission[0], 0.0);
  EXPECT_EQ(b.LongMarginDisabled[0], 0);
  int32_t custom = 0;
  // Starts at 1 so that reading 0.0 back shows the double part of record 367 really was written as
  // 0.
  double dvalue = 1;
  std::string flags;
  // Setting 367 keeps the custom portfolio size in its integer part and the 22 flag characters in
  // its text part.
  EXPECT_EQ(GetSetting(&handle, 367, 0, &custom, &dvalue, &flags), 0);
  EXPECT_EQ(custom, 25);
  EXPECT_EQ(dvalue, 0.0);
  EXPECT_EQ(flags, "1111111111111111111101");
  EXPECT_STREQ(b.PortfolioSizeFlags, "1111111111111111111101");
  EXPECT_EQ(b.CustomPortfolioSize, 25);
  // The fallbacks of an empty database.
  EXPECT_STREQ(b.AccountCurrency, "USD");
  EXPECT_EQ(b.ForexLeverage, 20.0);
  EXPECT_EQ(b.ForexLotSize, 10000);
  EXPECT_EQ(b.LongInitialMargin, 50.0);
  EXPECT_EQ(b.LongMaintenanceMargin, 35.0);
  EXPECT_EQ(b.ShortInitialMargin, 150.0);
  EXPECT_EQ(b.ShortMaintenanceMargin, 135.0);
  EXPECT_EQ(b.MonteCarloIterations, 1000);
  EXPECT_EQ(b.BenchmarkSymbol[0], '\0');
  EXPECT_EQ(b.LeadUpDays, 0);
}

TEST_F(LoadTradeSettingsTest, DefaultsAreWrittenOnlyOnce) {
  Load();
  // If the defaults were written again on the second load, kind 1's entry commission would be
  // reset to "10" and the custom size to 25.
  ASSERT_EQ(PutSettingString(&handle, 77, 1, "2.25"), 0);
  ASSERT_EQ(PutSetting(&handle, 367, 0, 40, 0.0, "0000000000000000000011"), 0);
  const TradeSettings b = Load();
  EXPECT_EQ(b.EntryCommission[1], 2.25);
  EXPECT_EQ(b.CustomPortfolioSize, 40);
  EXPECT_STREQ(b.PortfolioSizeFlags, "0000000000000000000011");
}

TEST_F(LoadTradeSettingsTest, EveryFieldFromItsSetting) {
  // Marks the defaults as written so the first Load here only reads the values this test stores.
  SkipDefaults();
  auto put = [&](int32_t id, int32_t seq, const char* text) { ASSERT_EQ(PutSettingString(&handle, id, seq, text), 0); };
  put(74, 0, "1");
  put(75, 0, "5000.12");
  put(76, 0, "100000.50");
  for (int32_t k = 0; k < 4; ++k) {
    // Setting 355 is an integer per kind that feeds CommissionPerUnit; kinds alternate 0 and 1.
    ASSERT_EQ(PutSettingInt(&handle, 355, k, k % 2), 0);
    // Kind k gets entry k+1, exit k+11, spread k+21 and slippage k+31, so a value read into the
    // wrong kind or the wrong array shows up at once.
    put(77, k, std::to_string(k + 1).c_str());
    put(78, k, std::to_string(k + 11).c_str());
    put(79, k, std::to_string(k + 21).c_str());
    put(80, k, std::to_string(k + 31).c_str());
    // Each flag setting is 1 for a different kind only, so a mix-up between kinds or between the
    // four flag arrays fails.
    put(85, k, k == 0 ? "1" : "0");
    put(178, k, k == 1 ? "1" : "0");
    put(179, k, k == 2 ? "1" : "0");
    put(366, k, k == 3 ? "1" : "0");
  }
  put(86, 0, "60");
  put(87, 0, "40");
  put(88, 0, "160");
  put(89, 0, "140");
  put(82, 0, "7.25");
  put(84, 0, "3");
  put(81, 0, "1.5");
  put(83, 0, "12.5");
  put(149, 0, "1");
  put(130, 0, "QQQ");
  put(158, 0, "2500");
  put(159, 0, "1");
  // These five integer settings and setting 159 account for the six flags expected to be 1 below,
  // from MonteCarloPortfolioTradesOnly to CloseOnLastDay.
  for (int32_t id : {301, 302, 303, 346, 350}) ASSERT_EQ(PutSettingInt(&handle, id, 0, 1), 0);
  // Settings 333 to 337 hold 1 to 5, which become ParameterShiftSteps[0] to [4].
  for (int32_t id = 333; id <= 337; ++id) ASSERT_EQ(PutSettingInt(&handle, id, 0, id - 332), 0);
  put(357, 0, "0.5");
  put(364, 0, "0.75");
  put(365, 0, "1.25");
  put(360, 0, "EUR");
  put(363, 0, "BBBQQQ");
  // Settings 361, 362, 367 and 115 are stored as a double, integers and a mixed record, not as
  // text, so Load has to read each with its own type.
  ASSERT_EQ(PutSettingDouble(&handle, 361, 0, 50), 0);
  ASSERT_EQ(PutSettingInt(&handle, 362, 0, 1000), 0);
  ASSERT_EQ(PutSetting(&handle, 367, 0, 30, 0.0, "1100000000000000000011"), 0);
  ASSERT_EQ(PutSettingInt(&handle, 115, 0, 200), 0);

  const TradeSettings b = Load();
  EXPECT_EQ(b.MaintainBeginningEquity, 1);
  EXPECT_EQ(b.TradeAmount, 5000.12);
  EXPECT_EQ(b.BeginningEquity, 100000.5);
  for (int32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(b.CommissionPerUnit[k], k % 2);
    EXPECT_EQ(b.EntryCommission[k], k + 1);
    EXPECT_EQ(b.ExitCommission[k], k + 11);
    EXPECT_EQ(b.SpreadSize[k], k + 21);
    EXPECT_EQ(b.SlippagePercent[k], k + 31);
    EXPECT_EQ(b.LongMarginDisabled[k], k == 0 ? 1 : 0);
    EXPECT_EQ(b.LongFullLeverageDisabled[k], k == 1 ? 1 : 0);
    EXPECT_EQ(b.ShortFullLeverage[k], k == 2 ? 1 : 0);
    EXPECT_EQ(b.LeverageOnTradesReport[k], k == 3 ? 1 : 0);
  }
  EXPECT_EQ(b.LongInitialMargin, 60.0);
  EXPECT_EQ(b.LongMaintenanceMargin, 40.0);
  EXPECT_EQ(b.ShortInitialMargin, 160.0);
  EXPECT_EQ(b.ShortMaintenanceMargin, 140.0);
  EXPECT_EQ(b.MarginDebitInterest, 7.25);
  EXPECT_EQ(b.RemoveBestWorstTrades, 3);
  EXPECT_EQ(b.MoneyMarketRate, 1.5);
  EXPECT_EQ(b.PercentOfEquity, 12.5);
  EXPECT_EQ(b.DisableDecimalQuantities, 1);
  EXPECT_STREQ(b.BenchmarkSymbol, "QQQ");
  EXPECT_EQ(b.MonteCarloIterations, 2500);
  EXPECT_EQ(b.MonteCarloPortfolioTradesOnly, 1);
  EXPECT_EQ(b.LimitOrdersWithinAdjustedRange, 1);
  EXPECT_EQ(b.AdjustGapOpenings, 1);
  EXPECT_EQ(b.AdjustStopLimitExitOnly, 1);
  for (int32_t s = 0; s < 5; ++s) EXPECT_EQ(b.ParameterShiftSteps[s], s + 1);
  EXPECT_EQ(b.ParameterShiftUpAndDown, 1);
  EXPECT_EQ(b.CloseOnLastDay, 1);
  EXPECT_EQ(b.FuturesMarginCreditInterest, 0.5);
  EXPECT_EQ(b.FuturesOteCreditInterest, 0.75);
  EXPECT_EQ(b.FuturesOteDebitInterest, 1.25);
  EXPECT_STREQ(b.AccountCurrency, "EUR");
  EXPECT_STREQ(b.ForexSymbolLayout, "BBBQQQ");
  EXPECT_EQ(b.ForexLeverage, 50.0);
  EXPECT_EQ(b.ForexLotSize, 1000);
  EXPECT_STREQ(b.PortfolioSizeFlags, "1100000000000000000011");
  EXPECT_EQ(b.CustomPortfolioSize, 30);
  EXPECT_EQ(b.LeadUpDays, 200);
}

// The stored flags text is laid over the default "1111111111111111111101" and cut to 22
// characters. The custom size keeps 1 and 999 here, while 0, 1000 and -4 become 25.
TEST_F(LoadTradeSettingsTest, PortfolioSizeFlagsAndCustomSize) {
  SkipDefaults();
  struct Case {
    const char* stored;
    int32_t custom;
    const char* flags;
    int32_t size;
  } cases[] = {
      {"11111111111111111111", 25, "1111111111111111111101", 25},  // written before size 21 existed
      {"", 0, "1111111111111111111101", 25},
      {"1010", 1, "1010111111111111111101", 1},
      {"000000000000000000001", 999, "0000000000000000000001", 999},
      {"0000000000000000000000", 1000, "0000000000000000000000", 25},
      {"11111111111111111111111111", -4, "1111111111111111111111", 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Each case overwrites record 367, so every Load sees only this case's flags and size.
    ASSERT_EQ(PutSetting(&handle, 367, 0, c.custom, 0.0, c.stored), 0);
    const TradeSettings b = Load();
    EXPECT_STREQ(b.PortfolioSizeFlags, c.flags);
    EXPECT_EQ(b.CustomPortfolioSize, c.size);
  }
}

TEST_F(LoadTradeSettingsTest, FallbacksAndClamps) {
  SkipDefaults();
  struct Case {
    const char* name;
    std::function<void()> store;
    std::function<void(const TradeSettings&)> check;
  };
  // Failures inside store are recorded with EXPECT, and the case's check still runs afterwards.
  auto putText = [&](int32_t id, const char* text) { EXPECT_EQ(PutSettingString(&handle, id, 0, text), 0); };
  const Case cases[] = {
      {"Monte Carlo 500 reads 1000", [&] { putText(158, "500"); },
       [](const TradeSettings& b) { EXPECT_EQ(b.MonteCarloIterations, 1000); }},
      {"Monte Carlo 50000 stays", [&] { putText(158, "50000"); },
       [](const TradeSettings& b) { EXPECT_EQ(b.MonteCarloIterations, 50000); }},
      {"Monte Carlo 60000 reads 1000", [&] { putText(158, "60000"); },
       [](const TradeSettings& b) { EXPECT_EQ(b.MonteCarloIterations, 1000); }},
      {"Monte Carlo 1000 stays", [&] { putText(158, "1000"); },
       [](const TradeSettings& b) { EXPECT_EQ(b.MonteCarloIterations, 1000); }},
      {"forex leverage 0.0 reads 20", [&] { EXPECT_EQ(PutSettingDouble(&handle, 361, 0, 0.0), 0); },
       [](const TradeSettings& b) { EXPECT_EQ(b.ForexLeverage, 20.0); }},
      {"forex leverage 33.5 stays", [&] { EXPECT_EQ(PutSettingDouble(&handle, 361, 0, 33.5), 0); },
       [](const TradeSettings& b) { EXPECT_EQ(b.ForexLeverage, 33.5); }},
      {"lot size 0 reads 10000", [&] { EXPECT_EQ(PutSettingInt(&handle, 362, 0, 0), 0); },
       [](const TradeSettings& b) { EXPECT_EQ(b.ForexLotSize, 10000); }},
      {"lot size -1 reads 10000", [&] { EXPECT_EQ(PutSettingInt(&handle, 362, 0, -1), 0); },
       [](const TradeSettings& b) { EXPECT_EQ(b.ForexLotSize, 10000); }},
      {"lot size 1 stays", [&] { EXPECT_EQ(PutSettingInt(&handle, 362, 0, 1), 0); },
       [](const TradeSettings& b) { EXPECT_EQ(b.ForexLotSize, 1); }},
      {"empty currency reads USD", [&] { putText(360, ""); },
       [](const TradeSettings& b) { EXPECT_STREQ(b.AccountCurrency, "USD"); }},
      {"margin texts that read 0.0 take their defaults",
       [&] {
         // A zero, a zero with decimals, a non-number and an empty text all read as 0.0, and each
         // margin then takes its fallback (50, 35, 150, 135).
         putText(86, "0");
         putText(87, "0.000");
         putText(88, "x");
         putText(89, "");
       },
       [](const TradeSettings& b) {
         EXPECT_EQ(b.LongInitialMargin, 50.0);
         EXPECT_EQ(b.LongMaintenanceMargin, 35.0);
         EXPECT_EQ(b.ShortInitialMargin, 150.0);
         EXPECT_EQ(b.ShortMaintenanceMargin, 135.0);
       }},
      {"numbers in texts read by their leading part",
       [&] {
         // Reads the leading number: the leading space is skipped, "abc" and " trades" are
         // ignored, and "-.5" reads as -0.5.
         putText(75, " 12.5abc");
         putText(84, "7 trades");
         putText(83, "-.5");
       },
       [](const TradeSettings& b) {
         EXPECT_EQ(b.TradeAmount, 12.5);
         EXPECT_EQ(b.RemoveBestWorstTrades, 7);
         EXPECT_EQ(b.PercentOfEquity, -0.5);
       }},
      {"a stored text longer than its field is cut",
       [&] {
         putText(130, std::string(120, 'Z').c_str());
         // The 18-character layout is cut to 15, the same limit the text parser applies.
         putText(363, "BBB__QQQ__PPP__XYZ");
       },
       [](const TradeSettings& b) {
         EXPECT_EQ(std::string(b.BenchmarkSymbol), std::string(99, 'Z'));
         EXPECT_STREQ(b.ForexSymbolLayout, "BBB__QQQ__PPP__");
       }},
  };
  // Cases share one database and run in order; each stores only the settings it then checks, so
  // values left by earlier cases do not disturb it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.store();
    c.check(Load());
  }
}

using TradeSettingsLocale = test::ForeignLocale;

TEST_F(TradeSettingsLocale, NumbersIgnoreTheProcessLocale) {
  // active_ is false when the fixture could not switch to a decimal-comma locale; without one the
  // test could not show anything.
  if (!active_) GTEST_SKIP() << "no locale with a decimal comma is available";
  char printed[32];
  std::snprintf(printed, sizeof printed, "%.1f", 1.5);
  ASSERT_STREQ(printed, "1,5");  // the locale really is in force

  // The writer must print '.' even though the locale now prints 1.5 as "1,5".
  EXPECT_EQ(TextOf(DistinctBlock()), kDistinctText);
  TradeSettings parsed;
  // In the same way, parsing must read "100000.500000" as 100000.5 and not stop at the '.'.
  ParseTradeSettingsText(kDistinctText, parsed);
  EXPECT_EQ(parsed.BeginningEquity, 100000.5);
  EXPECT_EQ(parsed.MarginDebitInterest, 7.25);

  // This fixture does not open a database, so the table engine and a cfg table in a temporary
  // directory are set up here by hand.
  test::TempDir dir;
  test::InstantSleep sleep;
  test::RecordingMessageBox boxes;
  test::EventCapture events;
  StartTableEngine();
  TableHandle db;
  ASSERT_EQ(SetTableDirectory(&db, dir.str()), 0);
  ASSERT_EQ(EnsureTable(&db, TABLE_CFG), 0);
  ASSERT_EQ(PutSettingString(&db, 75, 0, "1234.56"), 0);
  ASSERT_EQ(PutSettingString(&db, 80, 0, "0.125"), 0);
  TradeSettings b;
  // No SkipDefaults here, so this load also writes the one-time defaults as text and then reads
  // them back under the comma locale.
  LoadTradeSettings(&db, b);
  CloseTable(&db);
  EXPECT_EQ(b.TradeAmount, 1234.56);
  EXPECT_EQ(b.SpreadSize[2], 0.04);  // a default written as ".04"
  // Setting 80 with seq 0 is the kind-0 slippage, stored as text here and read back as 0.125
  // despite the locale.
  EXPECT_EQ(b.SlippagePercent[0], 0.125);
}

}  // namespace
}  // namespace mv
