// The comma texts of the report rows: the number format, the order of every record's values
// (checked against fields set by name, not through the writers' own tables), the formula
// cleaning of the run settings, short, long and damaged texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/ReportRecords.h"
#include "support/ForeignLocale.h"

namespace mv {
namespace {

// The text a record writes: after a round trip it must be the same text, value by value (the
// writers' order is checked on its own against fields set by name).
std::string TextOf(const ReportRecord& r) {
  // Writes the record afresh so that a parsed record can be compared, as text, with the one it
  // came from; the writer's return value is not checked here.
  std::string text;
  WriteReportRecordRow(r, text);
  return text;
}
std::string TextOf(const RunSettingsRecord& r) {
  std::string text;
  WriteSettingsRow(r, text);
  return text;
}

// Cuts the text at every comma and keeps empty values, so each value is closed by its own comma:
// "1,,2," gives {"1", "", "2"}. Anything left after the last comma is reported as a failure and is
// not returned.
std::vector<std::string> SplitValues(const std::string& text) {
  std::vector<std::string> values;
  std::string value;
  for (char c : text) {
    if (c == ',') {
      values.push_back(value);
      value.clear();
    } else {
      value += c;
    }
  }
  EXPECT_EQ(value, "") << "the text must end with a comma";
  return values;
}

// Copies text into a fixed char field and always leaves it terminated: at most N - 1 bytes are
// copied, so for a 4-byte field "ABCDE" becomes "ABC" and a zero.
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  // Zero-filling the whole field first means no bytes from an earlier, longer text can follow the
  // new one.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Every field of 1 to 93 set by name: integers to their number, doubles to number + 0.25.
ReportRecord NumberedReport() {
  // The braces zero every field not named below, including the nested shift results and Monte
  // Carlo data that the round-trip test later expects to read back as zero.
  ReportRecord r{};
  r.GainLoss = 1.25; r.AvgAnnReturn = 2.25; r.NumTrades = 3; r.NumWin = 4; r.NumLoss = 5;
  r.AvgWin = 6.25; r.AvgLoss = 7.25; r.AvgTrade = 8.25; r.BestTrade = 9.25; r.WorstTrade = 10.25;
  r.WinDays = 11; r.LossDays = 12; r.AvgDays = 13; r.WinLossRatio = 14.25; r.ConsecWins = 15;
  r.ConsecLosses = 16; r.PctInMkt = 17.25; r.Bypassed = 18; r.TotComm = 19.25; r.TotInterest = 20.25;
  r.TotalProfit = 21.25; r.TotalLoss = 22.25; r.ProfitFactor = 23.25; r.MaxDrawD = 24.25;
  r.MaxEquity = 25.25; r.InitEquity = 26.25; r.MinEquity = 27.25; r.PctProfitable = 28.25;
  r.EndEquity = 29.25; r.SDevTrade = 30.25; r.SDevMonth = 31.25; r.SDevYear = 32.25;
  r.MaxDrawDPct = 33.25; r.SharpeRatio = 34.25; r.RRRatio = 35.25; r.SelNetProfit = 36.25;
  r.SelGrsProfit = 37.25; r.SelGrsLoss = 38.25; r.NetProfit = 39.25; r.RINAIndex = 40.25;
  r.AvgWinPct = 41.25; r.AvgLossPct = 42.25; r.AvgTradePct = 43.25; r.KRatio = 44.25; r.MaxPos = 45;
  r.CpdAnnReturn = 46.25; r.InitTradeAmt = 47.25; r.TotSpread = 48.25; r.TotSlippage = 49.25;
  r.MarginDefDays = 50.25; r.MaxMarginDef = 51.25; r.AvgPosDrawD = 52.25; r.BchAvgAnnRtn = 53.25;
  r.BchCpdAnnRtn = 54.25; r.TotMarginInt = 55.25; r.NumMonths = 56; r.NumActiveMonths = 57;
  r.NumWinMonths = 58; r.NumWinMonthsU = 59; r.NumLossMonths = 60; r.NumLossMonthsU = 61;
  r.NumYears = 62; r.NumActiveYears = 63; r.NumWinYears = 64; r.NumWinYearsU = 65; r.NumLossYears = 66;
  r.NumLossYearsU = 67; r.SDevMonthU = 68.25; r.SDevYearU = 69.25; r.MaxDrawDU = 70.25;
  r.MaxDrawDPctU = 71.25; r.MaxEquityU = 72.25; r.MinEquityU = 73.25; r.BestYear = 74.25;
  r.BestYearU = 75.25; r.BestMonth = 76.25; r.BestMonthU = 77.25; r.WorstYear = 78.25;
  r.WorstYearU = 79.25; r.WorstMonth = 80.25; r.WorstMonthU = 81.25; r.DailyROR = 82.25;
  r.ZRatio = 83.25; r.Skew = 84.25; r.Kurtosis = 85.25; r.MaxDrawDDate = 86; r.MaxDrawDDateU = 87;
  r.AvgPosDrawDPct = 88.25; r.PayoffRatio = 89.25; r.LongestFlatPd = 90; r.RecoveryFactor = 91.25;
  r.WaveCount = 92; r.PctOfPerfect = 93.25;
  return r;
}

// The numbered value of field n as NumberedReport writes it.
std::string NumberedValue(int n, bool isInt) { return std::to_string(n) + (isInt ? "" : ".25"); }

// The field numbers of NumberedReport that hold integers, so their expected text has no ".25";
// these 26 numbers are the ones given whole values above.
const std::vector<int> kReportIntFields = {3, 4, 5, 11, 12, 13, 15, 16, 18, 45, 56, 57, 58, 59, 60, 61,
                                           62, 63, 64, 65, 66, 67, 86, 87, 90, 92};

// Both ends are included, so Range(62, 67) gives six numbers; when from is greater than to the
// result is empty.
std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// Appends the parts in the order given, so the result is read as text positions 1, 2, 3 and so on.
std::vector<int> Concat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The six figures that a shift and an alternate run share, in their text order, and the run
// count that no text carries.
template <class T>
void ExpectRunFigures(const T& r, const std::vector<double>& figures) {
  // The six figures are compared as one list in their text order, so a swap of two figures fails
  // even when each value is present. Callers set RunCount to 8 or 9 before parsing, so a zero here
  // shows that the parser clears the count, which no text carries.
  EXPECT_EQ(std::vector<double>({r.AvgAnnReturn, r.CpdAnnReturn, r.MaxDrawDPctU, r.MCAvgAnnReturn, r.SharpeRatio,
                                 r.PctProfitable}),
            figures);
  EXPECT_EQ(r.RunCount, 0);
}

TEST(ReportRecordText, DoublesAreRoundedToSixDecimalsWithoutTrailingZeros) {
  struct Case {
    double value;
    const char* text;
  };
  // Each value goes into SharpeRatio, the fifth of the six shift figures, so every text has the
  // frame "0,0,0,0,value,0,". The cases cover six-decimal rounding (0.1234567 becomes 0.123457 and
  // 2.9999999 becomes 3 with its zeros dropped), magnitudes under half a millionth printing as "0"
  // with no sign, -0.0 printing "0", and 1e15 printed in full digits.
  const Case cases[] = {
      {1234.5, "1234.5"}, {0.1234567, "0.123457"}, {-2, "-2"},       {1e-7, "0"},
      {-1e-7, "0"},       {-0.0, "0"},             {12.5, "12.5"},   {3, "3"},
      {-0.25, "-0.25"},   {0.0000005, "0.000001"}, {-0.0000006, "-0.000001"},
      {2.9999999, "3"},   {1e15, "1000000000000000"},
  };
  for (const Case& c : cases) {
    ShiftResult r{};
    r.SharpeRatio = c.value;
    std::string text;
    WriteStatsRow(r, text);
    // The failure message prints the input double, so a failing case can be found among the
    // others.
    EXPECT_EQ(text, std::string("0,0,0,0,") + c.text + ",0,") << c.value;
  }
}

TEST(ReportRecordText, AZeroRecordWritesNinetyThreeZeros) {
  ReportRecord r{};
  // The text starts out non-empty, so the expected result shows that the writer replaces what the
  // string held instead of appending to it.
  std::string text = "left over";
  EXPECT_EQ(WriteReportRecordRow(r, text), 0);
  std::string expected;
  for (int i = 0; i < 93; ++i) expected += "0,";
  EXPECT_EQ(text, expected);
}

TEST(ReportRecordText, ValuesComeInTheTextOrderAndParseBackFieldByField) {
  const ReportRecord written = NumberedReport();
  std::string text;
  WriteReportRecordRow(written, text);
  // The writer's order is stated independently of its own tables. Positions 1 to 38 hold fields 1
  // to 38, NetProfit (39) comes after AvgTradePct (43), and the year counts (62 to 67) come before
  // the month counts (56 to 61). So position 39 holds field 40 and position 43 holds field 39, for
  // 38 + 5 + 12 + 6 + 6 + 26 = 93 values.
  const std::vector<int> order = Concat({Range(1, 38), {40, 41, 42, 43, 39}, Range(44, 55), Range(62, 67),
                                         Range(56, 61), Range(68, 93)});
  const std::vector<std::string> values = SplitValues(text);
  ASSERT_EQ(values.size(), 93u);
  for (size_t k = 0; k < order.size(); ++k) {
    const int n = order[k];
    // Whether field n is an integer decides whether its expected text ends in ".25", for example
    // "3" for NumTrades but "1.25" for GainLoss.
    const bool isInt = std::find(kReportIntFields.begin(), kReportIntFields.end(), n) != kReportIntFields.end();
    // k is zero-based, so the message prints the one-based text position.
    EXPECT_EQ(values[k], NumberedValue(n, isInt)) << "position " << k + 1;
  }

  ReportRecord parsed;
  std::memset(&parsed, 0x5A, sizeof parsed);  // the parser clears what the text does not carry
  EXPECT_EQ(ParseReportRecordRow(text, parsed), 0);
  // Writing the parsed record gives the same text back, so every one of the 93 values survived the
  // trip.
  EXPECT_EQ(TextOf(parsed), text);
  EXPECT_EQ(parsed.GainLoss, 1.25);
  EXPECT_EQ(parsed.PctOfPerfect, 93.25);
  // Spot checks by name of the fields at both ends and of the moved NetProfit, RINAIndex and year
  // and month counts.
  EXPECT_EQ(parsed.WaveCount, 92);
  EXPECT_EQ(parsed.NetProfit, 39.25);
  EXPECT_EQ(parsed.RINAIndex, 40.25);
  EXPECT_EQ(parsed.NumYears, 62);
  EXPECT_EQ(parsed.NumMonths, 56);
  // Neither the shift results nor the Monte Carlo data are in the text. The 0x5A fill would leave
  // them non-zero, so a zero shows that the parser reset fields outside the text as well.
  EXPECT_EQ(parsed.ShiftResults[4].RunCount, 0);
  EXPECT_EQ(parsed.MonteCarlo.Iterations, 0);
}

TEST(ReportRecordText, TheFieldTableNamesEveryFieldOnceInTextOrder) {
  std::vector<int> seen;
  // Sorting the numbers and comparing them with 1 to 93 proves that there is no gap and no
  // duplicate in the table.
  for (const CommaField& f : ReportRecordTextFields()) seen.push_back(f.number);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, Range(1, 93));
  // Zero-based index 38 is text position 39, which holds RINAIndex, and index 42 is position 43,
  // which holds NetProfit; this matches the order stated in the round-trip test.
  EXPECT_STREQ(ReportRecordTextFields()[38].name, "RINAIndex");
  EXPECT_STREQ(ReportRecordTextFields()[42].name, "NetProfit");
}

TEST(ReportRecordText, ShortTextsReadZerosAndExtraValuesAreIgnored) {
  ReportRecord r;
  // Only three values and no trailing comma. The record is not initialised beforehand, so the
  // zeros expected below must come from the parser itself.
  ParseReportRecordRow("5,2.5,7", r);
  EXPECT_EQ(r.GainLoss, 5);
  EXPECT_EQ(r.AvgAnnReturn, 2.5);
  EXPECT_EQ(r.NumTrades, 7);
  EXPECT_EQ(r.NumWin, 0);
  EXPECT_EQ(r.PctOfPerfect, 0);

  // An empty text leaves every field zero; this is checked through the written text, which then
  // holds 93 zeros.
  ParseReportRecordRow("", r);
  std::string zeros;
  for (int i = 0; i < 93; ++i) zeros += "0,";
  EXPECT_EQ(TextOf(r), zeros);

  std::string text;
  WriteReportRecordRow(NumberedReport(), text);
  // Values after the 93rd, whether numbers or junk, are dropped, so the record writes the same
  // text as before.
  ParseReportRecordRow(text + "94.5,95,junk,", r);
  EXPECT_EQ(TextOf(r), text);

  ShiftResult s;
  // A count set beforehand shows that ParseStatsRow clears RunCount while it reads the six
  // figures.
  s.RunCount = 9;
  ParseStatsRow("1,2,3,4,5,6,", s);
  ExpectRunFigures(s, {1, 2, 3, 4, 5, 6});
}

TEST(ReportRecordText, NumbersReadAsTheTextsHoldThem) {
  struct Case {
    const char* text;
    int32_t trades;
    double gain;
  };
  // The first value is GainLoss and the third is NumTrades. The cases show leading blanks
  // accepted, an exponent read ("1e3" gives 1000), digits read up to a stray letter ("9x" gives
  // 9), and non-numeric or empty values read as 0. An integer too large for 32 bits is held at
  // 2147483647.
  const Case cases[] = {
      {"12.5,0,3,", 3, 12.5},          {"-0.25,0,-4,", -4, -0.25},       {" 7,0, 8,", 8, 7},
      {"1e3,0,9x,", 9, 1000},          {"abc,0,abc,", 0, 0},             {",,,", 0, 0},
      {"1,0,99999999999,", 2147483647, 1},
  };
  for (const Case& c : cases) {
    ReportRecord r;
    ParseReportRecordRow(c.text, r);
    EXPECT_EQ(r.NumTrades, c.trades) << c.text;
    EXPECT_EQ(r.GainLoss, c.gain) << c.text;
  }
}

// Every field of 1 to 58 set by name to a value that shows its number.
RunSettingsRecord NumberedSettings() {
  // Each numeric field shows its number, with .5 on doubles, and each text field carries its
  // number after a letter. HasLeadUpDays (field 27) is set to 1, the only value the writer puts
  // out, so the round-trip text can be predicted.
  RunSettingsRecord s{};
  s.Positions = 1; s.MaintainBeginningEquity = 2; s.BeginningEquity = 3.5; s.TradeAmount = 4.5;
  s.PercentOfEquity = 5.5; s.StockLongMarginDisabled = 6; s.StockSpread = 7.5; s.StockSlippage = 8.5;
  s.StockEntryCommission = 9.5; s.StockExitCommission = 10.5; s.StockCommissionPerUnit = 11;
  s.MoneyMarketRate = 12.5; s.MarginDebitInterest = 13.5; s.LongInitialMargin = 14.5;
  s.LongMaintenanceMargin = 15.5; s.ShortInitialMargin = 16.5; s.ShortMaintenanceMargin = 17.5;
  s.StockLongFullLeverageDisabled = 18; s.StockShortFullLeverage = 19; s.StockLongMarginDisabledCopy = 20;
  Put(s.Sector, "S21"); s.SymbolCount = 22; s.RemoveBestWorstTrades = 23; s.FirstDay = 24; s.LastDay = 25;
  Put(s.BenchmarkSymbol, "B26"); s.HasLeadUpDays = 1; s.LeadUpDays = 28; s.UseFirstTrade = 29;
  s.UseLastTrade = 30; Put(s.EntryFormula, "E31"); Put(s.ExitFormula, "X32"); s.RunDate = 33;
  s.RunTime = 34; s.MutualFundSpread = 35.5; s.MutualFundSlippage = 36.5; s.MutualFundEntryCommission = 37.5;
  s.MutualFundExitCommission = 38.5; s.MutualFundCommissionPerUnit = 39;
  s.MutualFundLongFullLeverageDisabled = 40; s.MutualFundShortFullLeverage = 41;
  s.MutualFundLongMarginDisabled = 42; s.FutureSpread = 43.5; s.FutureSlippage = 44.5;
  s.FutureEntryCommission = 45.5; s.FutureExitCommission = 46.5; s.FutureCommissionPerUnit = 47;
  s.FuturesMarginCreditInterest = 48.5; s.FuturesOteCreditInterest = 49.5; s.FuturesOteDebitInterest = 50.5;
  s.ForexSpread = 51.5; s.ForexSlippage = 52.5; s.ForexEntryCommission = 53.5; s.ForexExitCommission = 54.5;
  s.ForexCommissionPerUnit = 55; Put(s.AccountCurrency, "C56"); s.ForexLeverage = 57.5; s.ForexLotSize = 58.5;
  return s;
}

TEST(RunSettingsText, ValuesComeInTheTextOrderAndParseBackFieldByField) {
  const RunSettingsRecord written = NumberedSettings();
  std::string text;
  EXPECT_EQ(WriteSettingsRow(written, text), 0);
  // The expected text sets out the order: StockCommissionPerUnit (11), the leverage flags (18 to
  // 20) and the benchmark and lead-up fields (26 to 28) are moved behind RunTime (34). So
  // zero-based index 16 is Sector, 23 and 24 are the formulas, 27 is the benchmark, 28 is the
  // lead-up flag and 55 is the currency, for 58 values.
  EXPECT_EQ(text,
            "1,2,3.5,4.5,5.5,6,7.5,8.5,9.5,10.5,"      // 1 to 10
            "12.5,13.5,14.5,15.5,16.5,17.5,"           // 12 to 17
            "S21,22,23,24,25,"                          // 21 to 25
            "29,30,E31,X32,33,34,"                      // 29 to 34
            "B26,1,28,18,19,20,11,"                     // 26, 27, 28, 18, 19, 20, 11
            "35.5,36.5,37.5,38.5,39,40,41,42,43.5,44.5,45.5,46.5,47,48.5,49.5,50.5,"
            "51.5,52.5,53.5,54.5,55,C56,57.5,58.5,");  // 35 to 58
  RunSettingsRecord parsed;
  // Filling every byte with 0x5A first means that any field or string terminator the parser failed
  // to write would change the rewritten text.
  std::memset(&parsed, 0x5A, sizeof parsed);
  ParseSettingsRow(text, parsed);
  EXPECT_EQ(TextOf(parsed), text);
  EXPECT_STREQ(parsed.Sector, "S21");
  EXPECT_STREQ(parsed.BenchmarkSymbol, "B26");
  EXPECT_STREQ(parsed.AccountCurrency, "C56");
  EXPECT_EQ(parsed.StockCommissionPerUnit, 11);
  EXPECT_EQ(parsed.ForexLotSize, 58.5);
}

TEST(RunSettingsText, LeadUpFlagIsAlwaysWrittenAsOne) {
  // Zero, one, a larger value and a negative value are all written as "1" at index 28, and all
  // read back as 1.
  for (int32_t held : {0, 1, 7, -3}) {
    RunSettingsRecord s = NumberedSettings();
    s.HasLeadUpDays = held;
    std::string text;
    WriteSettingsRow(s, text);
    RunSettingsRecord parsed;
    ParseSettingsRow(text, parsed);
    EXPECT_EQ(parsed.HasLeadUpDays, 1) << held;
    EXPECT_EQ(SplitValues(text)[28], "1");
  }
}

TEST(RunSettingsText, FormulasTravelOnOneLineWithoutCommentsAndWithTheirCommas) {
  struct Case {
    const char* formula;
    const char* written;
    const char* readBack;
  };
  // The cleaning, case by case: commas become "~", a "//" comment runs to the end and is dropped,
  // and a block comment is dropped. Line breaks, tabs and runs of blanks outside quotes become
  // single blanks. Inside quotes the blanks are kept but the comma is still replaced. On reading,
  // every "~" becomes "," again, so a "~" that was in the formula comes back as a comma.
  const Case cases[] = {
      {"close > ref(close, 1) // rising", "close > ref(close~ 1)", "close > ref(close, 1)"},
      {"mov(close,20,s) > 5", "mov(close~20~s) > 5", "mov(close,20,s) > 5"},
      {"a > b\r\nAND\tc   <  d /* note, here */", "a > b AND c < d", "a > b AND c < d"},
      {"name = \"x,  y\"", "name = \"x~  y\"", "name = \"x,  y\""},
      {"close ~ 5", "close ~ 5", "close , 5"},  // a "~" comes back as ","
  };
  for (const Case& c : cases) {
    RunSettingsRecord s{};
    Put(s.EntryFormula, c.formula);
    Put(s.ExitFormula, c.formula);
    std::string text;
    WriteSettingsRow(s, text);
    const std::vector<std::string> values = SplitValues(text);
    // Exactly 58 values shows that no comma inside a formula split the row.
    ASSERT_EQ(values.size(), 58u) << c.formula;
    // Trailing blanks that the comment leaves are kept as the cleaning gives them.
    std::string entry = values[23];
    while (!entry.empty() && entry.back() == ' ') entry.pop_back();
    EXPECT_EQ(entry, c.written) << c.formula;
    // The exit formula is cleaned the same way as the entry formula.
    EXPECT_EQ(values[24], values[23]);
    RunSettingsRecord parsed;
    ParseSettingsRow(text, parsed);
    std::string back = parsed.EntryFormula;
    while (!back.empty() && back.back() == ' ') back.pop_back();
    EXPECT_EQ(back, c.readBack) << c.formula;
    EXPECT_STREQ(parsed.ExitFormula, parsed.EntryFormula);
  }
}

// "(multiple)" has no comma or comment, so it passes unchanged through Sector (index 16) and both
// formulas (23, 24), and comes back on reading.
TEST(RunSettingsText, SeveralSystemsWriteMultipleInSectorAndFormulas) {
  RunSettingsRecord s = NumberedSettings();
  Put(s.Sector, "(multiple)");
  Put(s.EntryFormula, "(multiple)");
  Put(s.ExitFormula, "(multiple)");
  s.Positions = 2;
  std::string text;
  WriteSettingsRow(s, text);
  const std::vector<std::string> values = SplitValues(text);
  EXPECT_EQ(values[16], "(multiple)");
  EXPECT_EQ(values[23], "(multiple)");
  EXPECT_EQ(values[24], "(multiple)");
  RunSettingsRecord parsed;
  ParseSettingsRow(text, parsed);
  EXPECT_STREQ(parsed.Sector, "(multiple)");
  EXPECT_STREQ(parsed.EntryFormula, "(multiple)");
  EXPECT_STREQ(parsed.ExitFormula, "(multiple)");
  EXPECT_EQ(parsed.Positions, 2);
}

// A damaged or imported row may hold texts longer than their fields: each is cut to its field,
// never inside a UTF-8 character, and the fields after it still read right.
TEST(RunSettingsText, OverlongTextsAreCutToTheirFields) {
  // Each text is longer than its field. The parse below keeps 75 bytes of Sector, 151 of the
  // benchmark, 4099 of each formula and 19 of the currency. The last value, ForexLotSize, still
  // reads 58.5, so a cut never moves the values that come after it.
  const std::string sector(300, 's');
  const std::string benchmark(400, 'b');
  const std::string formula(5000, 'f');
  const std::string currency(60, 'c');
  std::vector<std::string> values(58, "0");
  values[16] = sector;
  values[23] = formula;
  values[24] = formula;
  values[27] = benchmark;
  values[55] = currency;
  values[57] = "58.5";
  std::string text;
  for (const std::string& v : values) text += v + ",";

  RunSettingsRecord parsed;
  ParseSettingsRow(text, parsed);
  EXPECT_EQ(std::string(parsed.Sector), sector.substr(0, 75));
  EXPECT_EQ(std::string(parsed.BenchmarkSymbol), benchmark.substr(0, 151));
  EXPECT_EQ(std::string(parsed.EntryFormula), formula.substr(0, 4099));
  EXPECT_EQ(std::string(parsed.ExitFormula), formula.substr(0, 4099));
  EXPECT_EQ(std::string(parsed.AccountCurrency), currency.substr(0, 19));
  EXPECT_EQ(parsed.ForexLotSize, 58.5);

  // 74 ASCII bytes and a two-byte character do not fit 75: the character is left out whole.
  values[16] = std::string(74, 'a') + "\xC3\xA9" + "z";
  text.clear();
  for (const std::string& v : values) text += v + ",";
  // The record is parsed again over its earlier contents, so the shorter Sector also shows that
  // the parser rewrites the field.
  ParseSettingsRow(text, parsed);
  EXPECT_EQ(std::string(parsed.Sector), std::string(74, 'a'));

  AlternateResult a;
  // The sector of an alternate row is cut to 51 bytes, and the dates and figures after it are
  // still read in place.
  ParseNamedStatsRow(std::string(100, 'n') + ",20040105,20041231,1,2,3,4,5,6,", a);
  EXPECT_EQ(std::string(a.Sector), std::string(51, 'n'));
  EXPECT_EQ(a.EndDate, 20041231);
  EXPECT_EQ(a.PctProfitable, 6);
}

TEST(SmallRecordText, SummaryShiftAndAlternateRoundTrip) {
  // The braces fill the fields in this order: Iterations, TradeCount, PoolCount, AvgAnnReturn,
  // AvgDrawdown, AvgPctProfitable, AvgTradePct. The written text keeps that order with six-decimal
  // formatting, so 12.345678 comes back exactly.
  MonteCarloSummary m{1000, 250, 4000, 12.345678, -8.5, 55.25, 0.125};
  std::string text;
  EXPECT_EQ(WriteSummaryRow(m, text), 0);
  EXPECT_EQ(text, "1000,250,4000,12.345678,-8.5,55.25,0.125,");
  MonteCarloSummary mp;
  ParseSummaryRow(text, mp);
  EXPECT_EQ(mp.Iterations, 1000);
  EXPECT_EQ(mp.TradeCount, 250);
  EXPECT_EQ(mp.PoolCount, 4000);
  EXPECT_EQ(mp.AvgAnnReturn, 12.345678);
  EXPECT_EQ(mp.AvgDrawdown, -8.5);
  EXPECT_EQ(mp.AvgPctProfitable, 55.25);
  EXPECT_EQ(mp.AvgTradePct, 0.125);

  // The seventh value, RunCount 3, is not written, so the text holds six figures. The text string
  // is reused and replaced.
  ShiftResult s{1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 3};
  WriteStatsRow(s, text);
  EXPECT_EQ(text, "1.5,2.5,3.5,4.5,5.5,6.5,");
  ShiftResult sp;
  sp.RunCount = 8;
  ParseStatsRow(text, sp);
  ExpectRunFigures(sp, {1.5, 2.5, 3.5, 4.5, 5.5, 6.5});

  // An alternate row writes its sector text first, then both dates, then the six shared figures;
  // RunCount 4 stays out of the text.
  AlternateResult a{};
  Put(a.Sector, "Tech Stocks");
  a.BegDate = 731580;
  a.EndDate = 731945;
  a.AvgAnnReturn = 11.5;
  a.CpdAnnReturn = 10.25;
  a.MaxDrawDPctU = -20.125;
  a.MCAvgAnnReturn = 9.75;
  a.SharpeRatio = 0.5;
  a.PctProfitable = 61.5;
  a.RunCount = 4;
  WriteNamedStatsRow(a, text);
  EXPECT_EQ(text, "Tech Stocks,731580,731945,11.5,10.25,-20.125,9.75,0.5,61.5,");
  AlternateResult ap;
  ap.RunCount = 8;
  ParseNamedStatsRow(text, ap);
  EXPECT_STREQ(ap.Sector, "Tech Stocks");
  EXPECT_EQ(ap.BegDate, 731580);
  EXPECT_EQ(ap.EndDate, 731945);
  ExpectRunFigures(ap, {11.5, 10.25, -20.125, 9.75, 0.5, 61.5});
}

TEST(PortfolioSizeText, FlagsAndCustomSizeRoundTrip) {
  TradeSettings t{};
  // Twenty-two flag characters are copied without a terminator. The written row is the flags, a
  // comma and the custom size, with no comma at the end.
  std::memcpy(t.PortfolioSizeFlags, "1010000000000000000101", 22);
  t.CustomPortfolioSize = 37;
  std::string text;
  EXPECT_EQ(WritePortfolioSizeRow(t, text), 0);
  EXPECT_EQ(text, "1010000000000000000101,37");
  PortfolioSizeChoice c;
  ParsePortfolioSizeRow(text, c);
  EXPECT_STREQ(c.PortfolioSizeFlags, "1010000000000000000101");
  EXPECT_EQ(c.CustomPortfolioSize, 37);

  // Forty flag characters are cut to 22, the size after them is still read, and the extra value is
  // ignored.
  ParsePortfolioSizeRow(std::string(40, '1') + ",12,extra", c);
  EXPECT_EQ(std::string(c.PortfolioSizeFlags), std::string(22, '1'));
  EXPECT_EQ(c.CustomPortfolioSize, 12);
  // An empty text clears both the flags and the size left over from the previous parse.
  ParsePortfolioSizeRow("", c);
  EXPECT_STREQ(c.PortfolioSizeFlags, "");
  EXPECT_EQ(c.CustomPortfolioSize, 0);
}

using ReportRecordLocale = test::ForeignLocale;

TEST_F(ReportRecordLocale, NumbersIgnoreTheProcessLocale) {
  // The fixture reports through active_ whether it could switch to a locale with a decimal comma;
  // without one the test is skipped instead of passing without checking anything.
  if (!active_) GTEST_SKIP() << "no locale with a decimal comma is available";
  char printed[32];
  // Confirms that the switch took effect: the C library now prints 1.5 as "1,5".
  std::snprintf(printed, sizeof printed, "%.1f", 1.5);
  ASSERT_STREQ(printed, "1,5");
  std::string text;
  WriteReportRecordRow(NumberedReport(), text);
  // The writer still uses a point, so no decimal comma splits a value and there are still 93
  // values.
  EXPECT_EQ(SplitValues(text).size(), 93u);
  EXPECT_EQ(text.substr(0, 10), "1.25,2.25,");
  ReportRecord parsed;
  ParseReportRecordRow(text, parsed);
  // The parser reads "1.25" as 1.25 despite the comma locale, and the rewritten text matches.
  EXPECT_EQ(parsed.GainLoss, 1.25);
  EXPECT_EQ(TextOf(parsed), text);
}

}  // namespace
}  // namespace mv
