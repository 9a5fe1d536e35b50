// The report rows on a real dta table of a temporary analysis folder: each row written by the
// writers is found again by a keyed read and parses back; full-size texts, refused texts and
// keys, and the rows as an independent reader sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "analysis/ReportRecords.h"
#include "analysis/ReportRows.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "run/TradeSettings.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// Each test gets an empty dta catalogue table, built through the table engine in a fresh temporary
// folder under "DA_Long/17/". The fixture also holds the test seams, including a recorder of
// message boxes that the tests expect to stay empty. TearDown closes the handle.
class ReportRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTableEngine();
    // The directory must be set before BuildTablePath, which derives the dta path from the handle.
    ASSERT_EQ(SetTableDirectory(&handle, dir.str() + "DA_Long/17/"), 0);
    std::string path;
    EXPECT_EQ(BuildTablePath(&handle, TABLE_DTA, &path), 0);
    ASSERT_EQ(CreateCatalogueTable(path, TABLE_DTA), 0);
  }
  void TearDown() override { CloseTable(&handle); }

  // Fails the test at once on a refused insert and prints the error the insert returned.
  void Insert(ReportRowKey key, const std::string& text) {
    std::string error;
    ASSERT_EQ(InsertReportRow(&handle, key, text, &error), 0) << error;
  }
  // Logs all four key numbers and the error when a read fails, then returns whatever text was
  // read.
  std::string Read(ReportRowKey key) {
    std::string text;
    std::string error;
    EXPECT_EQ(ReadReportRow(&handle, key, text, &error), 0)
        << key.report << " " << key.year << " " << key.month << " " << key.port << ": " << error;
    return text;
  }

  test::TempDir dir;
  test::InstantSleep sleep;
  test::RecordingMessageBox boxes;
  test::EventCapture events;
  TableHandle handle;
};

// Zeroes the whole record, then sets fields that lie far apart in the text, derived from the two
// arguments. For example, Report(10.5, 40) has PctOfPerfect 2.625 and NumYears 41, so each stored
// row differs from the others in several places.
ReportRecord Report(double gain, int32_t trades) {
  ReportRecord r;
  std::memset(&r, 0, sizeof r);
  r.GainLoss = gain;
  r.NumTrades = trades;
  r.PctOfPerfect = gain / 4;
  r.NumYears = trades + 1;
  return r;
}

std::string RowTextOf(const ReportRecord& r) {
  std::string text;
  WriteReportRecordRow(r, text);
  return text;
}

TEST_F(ReportRowsTest, EachKindIsFoundAgainByItsKey) {
  // Reports by size, year and month: keys that share three of their four numbers.
  struct Row {
    ReportRowKey key;
    ReportRecord record;
  };
  // Keys are {report, year, month, port}; several pairs differ in only one number, so a read that
  // matched only part of a key would return the wrong row.
  const std::vector<Row> reports = {
      {{REPORT_TRADES, 0, 0, 0}, Report(10.5, 40)},
      {{REPORT_TRADES, 0, 0, 5}, Report(11.5, 41)},
      {{REPORT_TRADES_YEAR, 2004, 0, 5}, Report(12.5, 42)},
      {{REPORT_TRADES_YEAR, 2005, 0, 5}, Report(13.5, 43)},
      {{REPORT_TRADES_MONTH, 2004, 3, 5}, Report(14.5, 44)},
      {{REPORT_TRADES_MONTH, 2004, 12, 5}, Report(15.5, 45)},
      {{REPORT_EQUITY_FIXED, 0, 0, 10}, Report(-16.5, 46)},
      {{REPORT_EQUITY_VARIABLE, 0, 0, 10}, Report(17.5, 47)},
  };
  for (const Row& r : reports) Insert(r.key, RowTextOf(r.record));

  RunSettingsRecord settings;
  std::memset(&settings, 0, sizeof settings);
  settings.Positions = 2;
  std::strcpy(settings.Sector, "(multiple)");
  // A formula with commas and a comment; the read-back check below compares only its first 31
  // characters, because the cleaning leaves blanks where the comment was.
  std::strcpy(settings.EntryFormula, "cross(close, mov(close, 20, s)) // up");
  std::string settingsText;
  WriteSettingsRow(settings, settingsText);
  Insert({REPORT_RUN_SETTINGS, 0, 0, 0}, settingsText);

  MonteCarloSummary summary{1000, 50, 200, 8.25, -12.5, 61.125, 0.5};
  std::string summaryText;
  WriteSummaryRow(summary, summaryText);
  Insert({REPORT_MC_SUMMARY_FIXED, 0, 0, 5}, summaryText);

  // Shift up and down of the same step, and two alternate data sets.
  ShiftResult up{1, 2, 3, 4, 5, 6, 0};
  // Two rows whose keys differ only in the sign of their second number.
  ShiftResult down{-1, -2, -3, -4, -5, -6, 0};
  std::string upText, downText;
  WriteStatsRow(up, upText);
  WriteStatsRow(down, downText);
  // Both shift rows are read back below and each must return its own sign.
  Insert({REPORT_SHIFT_FIXED, 1, 3, 5}, upText);
  Insert({REPORT_SHIFT_FIXED, -1, 3, 5}, downText);
  AlternateResult alternate{};
  std::strcpy(alternate.Sector, "Energy");
  alternate.BegDate = 731580;
  alternate.PctProfitable = 48.5;
  std::string alternateText;
  WriteNamedStatsRow(alternate, alternateText);
  Insert({REPORT_ALTERNATE_VARIABLE, 1, 10, 5}, alternateText);

  TradeSettings trade{};
  trade.BeginningEquity = 100000;
  trade.MoneyMarketRate = 2.5;
  std::strcpy(trade.AccountCurrency, "USD");
  std::memcpy(trade.PortfolioSizeFlags, "1100000000000000000001", 22);
  trade.CustomPortfolioSize = 25;
  std::string sizesText, tradeText;
  WritePortfolioSizeRow(trade, sizesText);
  WriteTradeSettingsText(trade, tradeText);
  Insert({REPORT_PORTFOLIO_SIZES, 0, 0, 0}, sizesText);
  Insert({REPORT_TRADE_SETTINGS, 0, 0, 0}, tradeText);

  // Each report row is found by its full key and gives back the fields that Report set.
  for (const Row& r : reports) {
    ReportRecord back;
    ParseReportRecordRow(Read(r.key), back);
    EXPECT_EQ(back.GainLoss, r.record.GainLoss);
    EXPECT_EQ(back.NumTrades, r.record.NumTrades);
    EXPECT_EQ(back.NumYears, r.record.NumYears);
    EXPECT_EQ(back.PctOfPerfect, r.record.PctOfPerfect);
  }
  RunSettingsRecord settingsBack;
  ParseSettingsRow(Read({REPORT_RUN_SETTINGS, 0, 0, 0}), settingsBack);
  EXPECT_EQ(settingsBack.Positions, 2);
  EXPECT_STREQ(settingsBack.Sector, "(multiple)");
  EXPECT_EQ(std::string(settingsBack.EntryFormula).substr(0, 31), "cross(close, mov(close, 20, s))");
  // The settings were zeroed, yet the flag reads back as 1, because the writer always writes it
  // that way.
  EXPECT_EQ(settingsBack.HasLeadUpDays, 1);

  MonteCarloSummary summaryBack;
  ParseSummaryRow(Read({REPORT_MC_SUMMARY_FIXED, 0, 0, 5}), summaryBack);
  EXPECT_EQ(summaryBack.Iterations, 1000);
  EXPECT_EQ(summaryBack.AvgPctProfitable, 61.125);

  ShiftResult shiftBack;
  ParseStatsRow(Read({REPORT_SHIFT_FIXED, 1, 3, 5}), shiftBack);
  EXPECT_EQ(shiftBack.PctProfitable, 6);
  ParseStatsRow(Read({REPORT_SHIFT_FIXED, -1, 3, 5}), shiftBack);
  EXPECT_EQ(shiftBack.PctProfitable, -6);

  AlternateResult alternateBack;
  ParseNamedStatsRow(Read({REPORT_ALTERNATE_VARIABLE, 1, 10, 5}), alternateBack);
  EXPECT_STREQ(alternateBack.Sector, "Energy");
  EXPECT_EQ(alternateBack.BegDate, 731580);
  EXPECT_EQ(alternateBack.PctProfitable, 48.5);

  PortfolioSizeChoice sizesBack;
  ParsePortfolioSizeRow(Read({REPORT_PORTFOLIO_SIZES, 0, 0, 0}), sizesBack);
  EXPECT_STREQ(sizesBack.PortfolioSizeFlags, "1100000000000000000001");
  EXPECT_EQ(sizesBack.CustomPortfolioSize, 25);
  TradeSettings tradeBack;
  EXPECT_EQ(ParseTradeSettingsText(Read({REPORT_TRADE_SETTINGS, 0, 0, 0}), tradeBack), 25);
  EXPECT_EQ(tradeBack.BeginningEquity, 100000);
  EXPECT_EQ(tradeBack.MoneyMarketRate, 2.5);
  EXPECT_STREQ(tradeBack.AccountCurrency, "USD");

  // Keys that were never written are not found, whatever rows lie next to them.
  for (ReportRowKey missing :
       {ReportRowKey{REPORT_TRADES, 0, 0, 1}, ReportRowKey{REPORT_TRADES_MONTH, 2004, 4, 5},
        ReportRowKey{REPORT_SHIFT_FIXED, 1, 3, 10}, ReportRowKey{REPORT_SHIFT_VARIABLE, 1, 3, 5},
        ReportRowKey{REPORT_ALTERNATE_VARIABLE, -1, 10, 5}}) {
    // Seeding the text shows that a missing key empties it. A return of 1 with an empty error is
    // how a missing row differs from a failed read.
    std::string text = "stale";
    std::string error;
    EXPECT_EQ(ReadReportRow(&handle, missing, text, &error), 1) << missing.report << " " << missing.month;
    EXPECT_EQ(text, "");
    EXPECT_EQ(error, "");
  }
  EXPECT_EQ(boxes.Count(), 0u);
  // A null table pointer after all these calls shows that each insert and read closed the table it
  // opened.
  EXPECT_EQ(handle.table, nullptr);  // every table opened here was closed again
}

TEST_F(ReportRowsTest, ATextFillsTheRowButNeverMore) {
  std::string full;
  while (full.size() < kReportTextCapacity - 1) full += std::to_string(full.size() % 10) + ",";
  full.resize(kReportTextCapacity - 1);
  Insert({REPORT_MC_RETURNS_FIXED, 0, 0, 5}, full);
  EXPECT_EQ(Read({REPORT_MC_RETURNS_FIXED, 0, 0, 5}), full);

  // One character more is refused whole: a cut report would read back as other numbers.
  std::string error;
  // One character more than the full text is refused outright, and the error names the
  // 11000-character limit.
  EXPECT_EQ(InsertReportRow(&handle, {REPORT_MC_RETURNS_FIXED, 1, 0, 5}, full + "9", &error), 1);
  EXPECT_NE(error.find("11000 characters"), std::string::npos) << error;
  std::string text;
  // Nothing was stored under the refused key, so reading it gives the not-found result.
  EXPECT_EQ(ReadReportRow(&handle, {REPORT_MC_RETURNS_FIXED, 1, 0, 5}, text, &error), 1);
}

TEST_F(ReportRowsTest, ASecondRowWithTheSameKeyIsRefused) {
  Insert({REPORT_TRADES, 0, 0, 5}, "1,");
  std::string error;
  // The second insert fails with an error message, the first text stays under the key, and no
  // message box is shown.
  EXPECT_EQ(InsertReportRow(&handle, {REPORT_TRADES, 0, 0, 5}, "2,", &error), 1);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Read({REPORT_TRADES, 0, 0, 5}), "1,");
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(ReportRowsTest, AMissingTableIsReportedNotCreated) {
  TableHandle elsewhere;
  // No table was created in this directory. Both the read and the insert must fail with an error,
  // without creating one and without showing a message box.
  ASSERT_EQ(SetTableDirectory(&elsewhere, dir.str() + "DA_Short/3/"), 0);
  std::string text, error;
  EXPECT_EQ(ReadReportRow(&elsewhere, {REPORT_TRADES, 0, 0, 0}, text, &error), 1);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(InsertReportRow(&elsewhere, {REPORT_TRADES, 0, 0, 0}, "1,", &error), 1);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(boxes.Count(), 0u);
}

// The rows as python3-dbfread reads dta.dbf and its memo file.
TEST_F(ReportRowsTest, AnIndependentReaderSeesTheRows) {
  ReportRecord r = Report(12.5, 7);
  Insert({REPORT_TRADES_MONTH, 2004, 2, 5}, RowTextOf(r));
  Insert({REPORT_SHIFT_VARIABLE, -1, 4, 10}, "1,2,3,4,5,6,");
  const std::string long_text(10999, '7');
  // A 10999-character text exercises long memo contents when the rows are read by the outside
  // tool.
  Insert({REPORT_MC_TRADE_VARIABLE, 2, 0, 20}, long_text);
  std::string path;
  EXPECT_EQ(BuildTablePath(&handle, TABLE_DTA, &path), 0);
  // Runs a Python script on the dta path; the expected output lists the field layout, then each
  // row's four key numbers and its memo text, in the order the rows were inserted.
  const auto result =
      xbase::test::RunTool({"/usr/bin/python3", xbase::test::FixturePath("read_table.py"), path});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string expected =
      "FIELDS REPORT:N:9:0 YEAR:N:9:0 MONTH:N:9:0 PORT:N:9:0 DATA:M:10:0\n"
      " 12|2004|2|5|" +
      RowTextOf(r) + "\n" + " 32|-1|4|10|1,2,3,4,5,6,\n" + " 28|2|0|20|" + long_text + "\n";
  EXPECT_EQ(result.output, expected);
}

}  // namespace
}  // namespace mv
