// The review items of the Review tab: the defaults stored once in the Results Database's cfg
// (read back with python3's dbfread), the stored text read back equal, the lowest free seq, the
// rating rule with its edges, the values a result's analysis folder gives (averaged shift rows,
// alternate data, Monte Carlo, unsourced statistics, a missing summary row), the value texts,
// the statistics the setup dialog offers and the dialog's checks in their order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "ScopedDatabases.h"
#include "analysis/ReportRecords.h"
#include "analysis/ReportRows.h"
#include "db/ResultsRecords.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableOpen.h"
#include "viewer/ReviewItems.h"

namespace mv {
namespace {

// Each test gets fresh databases with an empty cfg table in the Results database, which is where
// the review items are stored as rows.
class ReviewItemsTest : public ::testing::Test {
 protected:
  void SetUp() override { test::Create(ResultsDb, TABLE_CFG); }
  test::ScopedDatabases databases_;
};

// The ident-177 rows of cfg as "seq|svalue" lines, as dbfread reads the table.
std::vector<std::string> ReadReviewRowsWithPython() {
  // The cfg file path is handed to python3's dbfread, so the bytes on disk are checked by a reader
  // other than the program's own.
  std::string path;
  EXPECT_EQ(BuildTablePath(&ResultsDb, TABLE_CFG, &path), 0);
  // The script keeps only ident 177, strips svalue's padding spaces and turns tabs into "<T>", so
  // each row prints on one line.
  const char* script =
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], lowernames=True)\n"
      "for r in t:\n"
      "    if int(r['ident']) == 177:\n"
      "        print('%d|%s' % (int(r['seq']), r['svalue'].rstrip(' ').replace('\\t', '<T>')))\n";
  // This needs /usr/bin/python3 with dbfread installed. A nonzero status fails the test and shows
  // the tool's output.
  const auto result = xbase::test::RunTool({"/usr/bin/python3", "-c", script, path});
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<std::string> lines;
  std::istringstream in(result.output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The test does not rely on DBF record order. Sorting the "seq|text" lines orders them by seq
  // only while seqs stay single digits, since "10|" would sort before "2|".
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Applies the same tab replacement as the script, so expected texts can be written with \t and
// compared with the Python output.
std::string TabsShown(std::string text) {
  for (size_t at; (at = text.find('\t')) != std::string::npos;) text.replace(at, 1, "<T>");
  return text;
}

// The return value is the number of rows added: nine on an empty table and zero the second time.
// So the defaults are written only once per database.
TEST_F(ReviewItemsTest, DefaultsOnceThenStoredItemsReadBackEqual) {
  EXPECT_EQ(AddDefaultReviewItems(&ResultsDb), 9);
  EXPECT_EQ(AddDefaultReviewItems(&ResultsDb), 0);  // a second window adds nothing
  const auto rows = ReadReviewRowsWithPython();
  ASSERT_EQ(rows.size(), 9u);
  // Each text holds the name, statistic, lowerIsBetter flag and five thresholds with six decimals,
  // each followed by a tab. In these defaults the fifth threshold repeats the fourth (10,10;
  // -1,-1; 70,70).
  EXPECT_EQ(rows[0], "0|" + TabsShown("Average Annual Return\t2\t0\t40.000000\t30.000000\t20.000000\t10.000000\t10.000000\t"));
  EXPECT_EQ(rows[6], "6|" + TabsShown("Percent in Market\t17\t0\t85.000000\t75.000000\t0.000000\t-1.000000\t-1.000000\t"));
  EXPECT_EQ(rows[8], "8|" + TabsShown("Average Days Held\t13\t1\t10.000000\t30.000000\t50.000000\t70.000000\t70.000000\t"));
  // Items come back in seq order, which is why items[4] has seq 4 here and why the reinserted seq
  // 2 lands at index 2 further on.
  auto items = LoadReviewItems(&ResultsDb);
  ASSERT_EQ(items.size(), 9u);
  EXPECT_EQ(items[4].name, "Consecutive Losses");
  EXPECT_EQ(items[4].statistic, 16);
  EXPECT_EQ(items[4].lowerIsBetter, 1);
  EXPECT_DOUBLE_EQ(items[4].thresholds[3], 8);
  EXPECT_EQ(items[4].seq, 4);
  // NextReviewSeq returns the lowest unused seq. With 0 to 8 all taken, that is 9.
  EXPECT_EQ(NextReviewSeq(&ResultsDb), 9);

  // Seq 0, 1, 3 (gap at 2, further gap at 4..8): the next is 2, then 4.
  for (int32_t seq : {2, 4, 5, 6, 7, 8}) ASSERT_EQ(DeleteReviewItem(&ResultsDb, seq), 0);
  // The lowest gap wins. After seqs 0, 1 and 3 are left, 2 is returned before 4.
  EXPECT_EQ(NextReviewSeq(&ResultsDb), 2);
  ReviewItem added;
  added.name = "Sharpe, fractional";
  added.statistic = 34;
  added.lowerIsBetter = 0;
  const double thresholds[4] = {1.123456789, 0.5, -0.25, -1e6};
  std::copy(thresholds, thresholds + 4, added.thresholds);
  added.thresholds[4] = 99;  // written as the poor one
  added.seq = NextReviewSeq(&ResultsDb);
  ASSERT_EQ(StoreReviewItem(&ResultsDb, added), 0);
  // Once seq 2 is filled, 3 is still taken, so the next free seq is 4.
  EXPECT_EQ(NextReviewSeq(&ResultsDb), 4);
  items = LoadReviewItems(&ResultsDb);
  ASSERT_EQ(items.size(), 4u);
  const ReviewItem& back = items[2];
  EXPECT_EQ(back.seq, 2);
  EXPECT_EQ(back.name, added.name);
  EXPECT_EQ(back.statistic, 34);
  // Thresholds are written with six decimals, so 1.123456789 reads back rounded as 1.123457.
  EXPECT_DOUBLE_EQ(back.thresholds[0], 1.123457);  // six decimals
  EXPECT_DOUBLE_EQ(back.thresholds[3], -1e6);
  // The fifth value reads back equal to the fourth, -1e6, not as the 99 set before storing.
  EXPECT_DOUBLE_EQ(back.thresholds[4], -1e6);
  // The comma in the name survives because the fields are separated by tabs.
  EXPECT_EQ(FormatReviewItem(back), "Sharpe, fractional\t34\t0\t1.123457\t0.500000\t-0.250000\t-1000000.000000\t-1000000.000000\t");
  // A changed item keeps its seq.
  ReviewItem changed = back;
  // Storing an item whose seq already exists replaces that row instead of adding one, so the count
  // stays at four.
  changed.name = "Sharpe";
  ASSERT_EQ(StoreReviewItem(&ResultsDb, changed), 0);
  items = LoadReviewItems(&ResultsDb);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[2].name, "Sharpe");
}

// For a higher-is-better item, a value at or above a threshold earns that grade. For
// lower-is-better, the value must be at or below it. Beyond the last threshold, or NaN, is fatal.
// For example, market -1 is Poor but -1.01 is Fatal, and losses 8 is Poor but 9 is Fatal.
TEST(ReviewRating, GradesAtAndAroundTheThresholds) {
  ReviewItem market = ParseReviewItem(DefaultReviewItemTexts()[6]);  // high good: 85, 75, 0, -1
  ReviewItem losses = ParseReviewItem(DefaultReviewItemTexts()[4]);  // low good: 2, 4, 6, 8
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    ReviewItem* item;
    double value;
    int32_t rating;
  } cases[] = {
      {&market, 80, kReviewGood},    {&market, 85, kReviewExcellent}, {&market, 90, kReviewExcellent},
      {&market, 0, kReviewNeutral},  {&market, -0.5, kReviewPoor},    {&market, -1, kReviewPoor},
      {&market, -1.01, kReviewFatal}, {&market, nan, kReviewFatal},   {&losses, 4, kReviewGood},
      {&losses, 2, kReviewExcellent}, {&losses, 8, kReviewPoor},      {&losses, 9, kReviewFatal},
      {&losses, nan, kReviewFatal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RateReviewValue(c.value, *c.item), c.rating) << c.item->name << " " << c.value;
    // RateReviewValue also stores the grade in the item's rating, which is why the cases hold
    // pointers to the items.
    EXPECT_EQ(c.item->rating, c.rating);
  }
  EXPECT_STREQ(ReviewRatingText(kReviewNeutral), "Neutral");
  EXPECT_STREQ(ReviewRatingText(kReviewUnrated), "");
}

// One folder holds rows for port 3 only: fixed and variable equity rows, two shift rows, an
// alternate row and a Monte Carlo summary. LoadReviewSources reads them for report 0 or 1 and a
// port.
TEST_F(ReviewItemsTest, ValuesOfAResultAndTheirRatings) {
  const std::string folder = databases_.str() + "analysis/";
  std::filesystem::create_directories(folder);
  TableHandle analysis;
  EXPECT_EQ(SetTableDirectory(&analysis, folder), 0);
  test::Create(analysis, TABLE_DTA);
  std::string text, error;
  // Inserts whatever text holds at that moment, so each Write...Row call must come right before
  // its put.
  auto put = [&](int32_t report, int32_t year, int32_t month, int32_t port) {
    ASSERT_EQ(InsertReportRow(&analysis, {report, year, month, port}, text, &error), 0) << error;
  };
  ReportRecord record{};
  record.PctInMkt = 80;
  record.ConsecLosses = 9;
  record.MaxDrawDDate = 12345;
  ASSERT_EQ(WriteReportRecordRow(record, text), 0);
  put(REPORT_EQUITY_FIXED, 0, 0, 3);
  record.PctInMkt = 10;
  ASSERT_EQ(WriteReportRecordRow(record, text), 0);
  put(REPORT_EQUITY_VARIABLE, 0, 0, 3);
  for (double v : {2.0, 5.0}) {  // shift step 2, up and down: averaged to 3.5
    ShiftResult shift{};
    shift.SharpeRatio = v;
    ASSERT_EQ(WriteStatsRow(shift, text), 0);
    // Year carries the direction (+1 for 5, -1 for 2) and month carries the step 2. Statistic 102
    // reads their mean, (2 + 5) / 2 = 3.5.
    put(REPORT_SHIFT_FIXED, v > 3 ? 1 : -1, 2, 3);
  }
  AlternateResult alternate{};
  std::strcpy(alternate.Sector, "Energy");
  alternate.PctProfitable = 61;
  ASSERT_EQ(WriteNamedStatsRow(alternate, text), 0);
  // Statistic 215 reads this row's PctProfitable, 61.
  put(REPORT_ALTERNATE_FIXED, 0, 10, 3);
  MonteCarloSummary carlo{};
  carlo.AvgTradePct = 1.25;
  ASSERT_EQ(WriteSummaryRow(carlo, text), 0);
  put(REPORT_MC_SUMMARY_FIXED, 0, 0, 3);

  const ReviewSources sources = LoadReviewSources(folder, 0, 3);
  ASSERT_TRUE(sources.summaryFound);
  const struct {
    int32_t statistic;
    bool sourced;
    double value;
  } values[] = {
      {17, true, 80}, {16, true, 9}, {85, false, 0}, {86, false, 0}, {102, true, 3.5},  // 2S SharpeRatio
      {97, true, 0},  {215, true, 61}, {207, false, 0}, {125, true, 1.25}, {126, false, 0}, {217, false, 0},
  };
  for (const auto& v : values) {
    // Starting at -1 shows that ReviewStatisticValue writes 0 when a statistic has no source (85,
    // 86, 207, 126, 217) and returns false in that case.
    double value = -1;
    EXPECT_EQ(ReviewStatisticValue(sources, v.statistic, &value), v.sourced) << v.statistic;
    EXPECT_DOUBLE_EQ(value, v.value) << v.statistic;
  }
  // The defaults rated; an item on statistic 85 stays unrated.
  std::vector<ReviewItem> items;
  for (const std::string& t : DefaultReviewItemTexts()) items.push_back(ParseReviewItem(t));
  // Statistic 85 has no source, so this added item stays unrated.
  items.push_back(ParseReviewItem("Drawdown date\t85\t0\t1\t0\t-1\t-2\t-2\t"));
  RateReviewItems(items, sources);
  // 80 lies between the good 75 and the excellent 85. Losses of 9 are past the poor threshold 8.
  EXPECT_EQ(items[6].rating, kReviewGood);   // Percent in Market 80
  EXPECT_EQ(items[4].rating, kReviewFatal);  // Consecutive Losses 9
  EXPECT_EQ(items[9].rating, kReviewUnrated);
  // The variable report reads its own row; another size has no summary row: nothing rated.
  RateReviewItems(items, LoadReviewSources(folder, 1, 3));
  // The variable row has PctInMkt 10, which is at least 0 but below 75, so the grade is Neutral.
  EXPECT_EQ(items[6].rating, kReviewNeutral);
  RateReviewItems(items, LoadReviewSources(folder, 0, 4));
  // For port 4 there is no summary row, so every item is reset to unrated, including ones rated
  // before.
  for (const ReviewItem& item : items) EXPECT_EQ(item.rating, kReviewUnrated) << item.name;
}

// The format depends on the statistic: integers with thousands separators, two or four decimals,
// percent with two decimals, or the currency prefix passed in. Statistics with no format give "".
// The currency case shows the sign after the prefix, as in "$-1,234.50".
TEST(ReviewFormats, ValueTextsByStatistic) {
  const struct {
    int32_t statistic;
    double value;
    const char* text;
  } cases[] = {
      {3, 1234, "1,234"},         {23, 1.5, "1.50"},        {34, 0.123456, "0.1235"}, {96, 1, "1.0000"},
      {214, 2, "2.0000"},         {213, 2, "2.00%"},        {6, -1234.5, "$-1,234.50"}, {2, 12.345, "12.35%"},
      {122, 3, "3.00%"},          {216, 50, "50.00%"},      {85, 1, ""},              {126, 1, ""},
      {128, 1, ""},               {0, 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatStatisticValue(c.statistic, c.value, "$"), c.text) << c.statistic;

  const auto choices = ReviewStatisticChoices();
  ASSERT_EQ(choices.size(), 184u);
  // The ordinary ones sorted by name without regard to case, then 1S..5S and A1..A10 in number order.
  auto lower = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  // The scan stops at the first choice numbered 92 to 121. That index must be 184 − 30 − 60 = 94,
  // which leaves 90 number-ordered entries after the 94 name-sorted ones.
  size_t firstHeld = 0;
  while (firstHeld < choices.size() && (choices[firstHeld].number < 92 || choices[firstHeld].number > 121)) ++firstHeld;
  ASSERT_EQ(firstHeld, 184u - 30u - 60u);
  // Both names are lowercased before comparing, and EXPECT_LE also accepts equal neighbours.
  for (size_t i = 1; i < firstHeld; ++i) EXPECT_LE(lower(choices[i - 1].name), lower(choices[i].name)) << choices[i].name;
  for (size_t i = firstHeld + 1; i < choices.size(); ++i) EXPECT_LT(choices[i - 1].number, choices[i].number);
  for (const auto& c : choices) EXPECT_FALSE(c.title.empty()) << c.number;
  EXPECT_EQ(choices.back().number, 215);
  for (const auto& c : choices) EXPECT_TRUE(c.number != 85 && c.number != 86 && c.number != 126) << c.number;
  int formatted = 0;
  // Formatting the value 1 must give non-empty text for every offered choice, so no offered
  // statistic shows a blank cell.
  for (const auto& c : choices) formatted += FormatStatisticValue(c.number, 1, "$").empty() ? 0 : 1;
  EXPECT_EQ(formatted, 184);  // every offered statistic has a format
}

// CheckReviewSetup returns the message, title and control of the first failing check. All missing
// fields are checked before any validity check: {"1","0","","x"} reports the empty NEUTRAL, not
// the invalid POOR. The order checks reject ties in either direction ("1","1"). The last case
// shows that names and numbers are trimmed and that POOR is copied into thresholds[4].
TEST(ReviewSetupChecks, FirstFailureInOrder) {
  const std::vector<std::string> others = {"Number of Trades", "Percent in Market"};
  const struct {
    ReviewSetupInput input;
    const char* text;
    const char* title;
    int control;
  } cases[] = {
      {{"  ", 2, 0, {"1", "0", "-1", "-2"}}, "A Name entry is required.", "Missing Name", 1017},
      {{"percent IN market", 2, 0, {"1", "0", "-1", "-2"}}, "The entered Name is already in use.", "Name in Use", 1017},
      {{"X", 2, 0, {"", "0", "-1", "-2"}}, "An EXCELLENT value is required.", "Missing Number", 1576},
      {{"X", 2, 0, {"1", "0", "", "x"}}, "A NEUTRAL value is required.", "Missing Number", 1578},
      {{"X", 2, 0, {"1", "1a", "-1", "-2"}}, "The GOOD value is not a valid number.", "Invalid Number", 1577},
      {{"X", 2, 0, {"1", "1", "-1", "-2"}}, "The GOOD value must be less than the EXCELLENT value.", "Invalid Number", 1577},
      {{"X", 2, 1, {"1", "1", "3", "4"}}, "The GOOD value must be greater than the EXCELLENT value.", "Invalid Number", 1577},
      {{"X", 2, 0, {"3", "2", "2", "1"}}, "The NEUTRAL value must be less than the GOOD value.", "Invalid Number", 1578},
      {{"X", 2, 1, {"1", "2", "3", "3"}}, "The POOR value must be greater than the NEUTRAL value.", "Invalid Number", 1579},
      {{"X  ", 2, 1, {"1", "2 ", "3", "4.5"}}, "", "", 0},
  };
  for (const auto& c : cases) {
    ReviewItem item;
    const ReviewSetupCheck check = CheckReviewSetup(c.input, others, &item);
    EXPECT_EQ(check.text, c.text) << c.input.name;
    EXPECT_EQ(check.title, c.title);
    EXPECT_EQ(check.control, c.control);
    if (c.control == 0) {
      EXPECT_EQ(item.name, "X");
      EXPECT_DOUBLE_EQ(item.thresholds[3], 4.5);
      EXPECT_DOUBLE_EQ(item.thresholds[4], 4.5);
    }
  }
  // The labels follow the direction: with lowerIsBetter 0, FATAL reads "less than"; with 1, GOOD
  // reads "less than or equal to".
  EXPECT_EQ(ReviewThresholdLabels(0)[4], "FATAL values are less than:");
  EXPECT_EQ(ReviewThresholdLabels(1)[1], "GOOD values are less than or equal to:");
}

}  // namespace
}  // namespace mv
