// OneClick field scores: the scoring rule over a table of worked cases, the summed score of a
// setup's fields for one candidate with its list lines, and the rejection count in a real ocf
// table of a temporary system database, read back by python3-dbfread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ExternalTool.h"
#include "OneClickFieldSupport.h"
#include "ScopedDatabases.h"
#include "core/LinkList.h"
#include "db/TableHandle.h"
#include "oneclick/OneClickFields.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

using test::Field;

TEST(ScoreOneClickField, ScoresClampsAndRejects) {
  const struct {
    const char* what;
    OneClickField field;
    double value;
    double score;
    int rejected;
  } cases[] = {
      {"higher better", Field("f", "", 3, 20, 0), 10, 4.5, 0},
      {"above best, clamped", Field("f", "", 3, 20, 0), 25, 9, 0},
      {"below worst, clamped", Field("f", "", 3, 20, 0), -4, 0, 0},
      {"weight 2 triples", Field("f", "", 3, 20, 0, 2), 10, 13.5, 0},
      {"weight 2 at best", Field("f", "", 3, 20, 0, 2), 25, 27, 0},
      {"negative weight counts as 0", Field("f", "", 3, 20, 0, -4), 10, 4.5, 0},
      {"importance 0", Field("f", "", 0, 20, 0, 2), 25, 0, 0},
      {"lower better at best", Field("f", "", 3, 5, 20), 5, 9, 0},
      {"lower better below best", Field("f", "", 3, 5, 20), 1, 9, 0},
      {"lower better halfway", Field("f", "", 3, 5, 20), 12.5, 4.5, 0},
      {"lower better at worst", Field("f", "", 3, 5, 20), 20, 0, 0},
      {"lower better beyond worst", Field("f", "", 3, 5, 20), 30, 0, 0},
      {"rejworst: at worst kept", Field("f", "", 3, 5, 20, 0, 0, 1), 20, 0, 0},
      {"rejworst: beyond worst rejected", Field("f", "", 3, 5, 20, 0, 0, 1), 20.5, 0, 1},
      {"rejbest lower better: beyond best", Field("f", "", 3, 5, 20, 0, 1, 0), 4.9, 0, 1},
      {"rejbest lower better: at best kept", Field("f", "", 3, 5, 20, 0, 1, 0), 5, 9, 0},
      {"rejbest higher better: at best kept", Field("f", "", 3, 20, 0, 0, 1, 0), 20, 9, 0},
      {"rejbest higher better: beyond", Field("f", "", 3, 20, 0, 0, 1, 0), 20.001, 0, 1},
      {"rejworst higher better: beyond", Field("f", "", 3, 20, 0, 0, 0, 1), -0.001, 0, 1},
      {"equal limits score 0", Field("f", "", 3, 7, 7), 100, 0, 0},
      {"equal limits score 0 below", Field("f", "", 3, 7, 7), -100, 0, 0},
      {"equal limits, rejworst above", Field("f", "", 3, 7, 7, 0, 0, 1), 8, 0, 1},
  };
  for (const auto& c : cases) {
    OneClickField field = c.field;
    int rejected = -1;
    int firstRejection = 1;  // an earlier field rejected already: no row is written here
    EXPECT_DOUBLE_EQ(ScoreOneClickField(c.value, field, rejected, firstRejection), c.score) << c.what;
    EXPECT_EQ(rejected, c.rejected) << c.what;
    EXPECT_EQ(field.rejcount, 0) << c.what;
  }
}

// A setup's fields in a real ocf table; the candidate's sources zero-filled unless set.
class OneClickScoreTest : public ::testing::Test {
 protected:
  void SetUp() override { test::Create(SystemDb, TABLE_OCF); }

  void Add(const OneClickField& field) {
    OneClickField row = field;
    test::Put(SystemDb, row);
    ASSERT_FALSE(LinkListAppend(fields, &row, sizeof row));
  }
  OneClickField& At(int index) {
    void* item = LinkListFirst(fields);
    for (int i = 0; i < index; ++i) item = LinkListNext(fields);
    return *static_cast<OneClickField*>(item);
  }
  double Score(std::vector<std::string>* lines, int& rejected, OneClickScoreNotices* notices = nullptr) {
    return ComputeOneClickScore(fields, fixed, variable, trades, fixedMc, variableMc, lines, rejected, combination,
                                0, 0, notices);
  }
  // name|bestval|rejcount of every row, as python3-dbfread reads ocf.dbf.
  std::string ReadRows() {
    std::string path;
    EXPECT_EQ(BuildTablePath(&SystemDb, TABLE_OCF, &path), 0);
    const char* script =
        "import sys\n"
        "from dbfread import DBF\n"
        "for r in DBF(sys.argv[1], encoding='utf-8'):\n"
        "    print('%s|%g|%d' % (r['NAME'], r['BESTVAL'], r['REJCOUNT']))\n";
    const auto result = xbase::test::RunTool({"/usr/bin/python3", "-c", script, path});
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
  }

  test::ScopedDatabases databases;
  test::InstantSleep sleep;
  test::RecordingMessageBox boxes;
  test::EventCapture events;
  LinkList fields;
  ReportRecord fixed = ReportRecord{};
  ReportRecord variable = ReportRecord{};
  ReportRecord trades = ReportRecord{};
  MonteCarloSummary fixedMc = MonteCarloSummary{};
  MonteCarloSummary variableMc = MonteCarloSummary{};
  CombinationResult combination = CombinationResult{};
};

TEST_F(OneClickScoreTest, SumsTheFieldsAndListsTheirValues) {
  fixed.AvgAnnReturn = 12.5;
  fixed.MaxDrawDPctU = 10;
  combination.numtrades = 40;
  Add(Field("Return", "$F_AvgAnnReturn", 2, 25, 0));                            // 4 x 0.5 = 2
  Add(Field("Ratio", "$F_AvgAnnReturn / $F_MaxDrawDPctU * 2", 1, 5, 0, 1));       // 2.5 / 5 x 2 = 1
  Add(Field("Robust A", "$F_A2SharpeRatio", 5, 1, 0));                           // scored elsewhere
  Add(Field("Robust S", "$V_3SAvgAnnReturn + $C_NumTrades", 5, 1, 0));
  Add(Field("Undefined", "$F_NetProfit + $Foo", 1, 10, -10));                    // calculator fails: 0
  Add(Field("Trades", "$C_NumTrades", 1, 0, 100));                               // lower better: 0.6
  std::vector<std::string> lines;
  int rejected = 0;
  EXPECT_DOUBLE_EQ(Score(&lines, rejected), 2 + 1 + 0.5 + 0.6);
  EXPECT_EQ(rejected, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"Return:  12.5", "Ratio:  2.5", "Undefined:  0", "Trades:  40"}));
  // Without a list the score is the same.
  EXPECT_DOUBLE_EQ(Score(nullptr, rejected), 4.1);
}

TEST_F(OneClickScoreTest, OnlyTheFirstRejectingFieldCountsInItsRow) {
  fixed.NetProfit = -50;
  Add(Field("Keeps", "$F_NetProfit", 1, 100, -100));                                    // 0.25
  Add(Field("First", "$F_NetProfit", 2, 100, 0, 0, 0, 1));
  Add(Field("Second", "$F_NetProfit * 2", 3, 100, 0, 0, 0, 1));
  // Changed in memory only: the row's other columns must stay as stored.
  At(1).bestval = 999;
  std::vector<std::string> lines;
  int rejected = 0;
  EXPECT_DOUBLE_EQ(Score(&lines, rejected), 0.25);
  EXPECT_EQ(rejected, 1);
  EXPECT_EQ(At(1).rejcount, 1);
  EXPECT_EQ(At(2).rejcount, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"Keeps:  -50", "First:  -50", "Second:  -100"}));
  EXPECT_EQ(ReadRows(), "Keeps|100|0\nFirst|100|1\nSecond|100|0\n");

  // The next candidate is rejected by the same field again; a candidate that passes leaves the
  // caller's flag as it was.
  EXPECT_DOUBLE_EQ(Score(nullptr, rejected), 0.25);
  EXPECT_EQ(ReadRows(), "Keeps|100|0\nFirst|100|2\nSecond|100|0\n");
  fixed.NetProfit = 50;
  At(1).bestval = 100;
  rejected = 0;
  EXPECT_DOUBLE_EQ(Score(nullptr, rejected), 0.75 + 4 * 0.5 + 9 * 1);
  EXPECT_EQ(rejected, 0);
  EXPECT_EQ(ReadRows(), "Keeps|100|0\nFirst|100|2\nSecond|100|0\n");
}

TEST_F(OneClickScoreTest, AResetRequestOfTheSetupCountsAgainFromZero) {
  fixed.NetProfit = -50;
  Add(Field("First", "$F_NetProfit", 2, 100, 0, 0, 0, 1));
  int rejected = 0;
  (void)Score(nullptr, rejected);
  (void)Score(nullptr, rejected);
  EXPECT_EQ(ReadRows(), "First|100|2\n");
  // "Reset Count" is pressed on the window's thread while the search runs.
  std::thread([] { ResetRejectCountsRequest.store(7); }).join();
  EXPECT_EQ(TakeRejectCountReset(fields, 8), 0);  // another setup's request stays
  EXPECT_EQ(ResetRejectCountsRequest.load(), 7);
  EXPECT_EQ(TakeRejectCountReset(fields, 7), 1);
  EXPECT_EQ(ResetRejectCountsRequest.load(), 0);
  EXPECT_EQ(TakeRejectCountReset(fields, 7), 0);  // taken once
  (void)Score(nullptr, rejected);
  EXPECT_EQ(At(0).rejcount, 1);
  EXPECT_EQ(ReadRows(), "First|100|1\n");
}

TEST_F(OneClickScoreTest, ATextTooLongForTheCalculatorCountsAsZeroWithOneNoticePerRun) {
  std::string def;
  for (int i = 0; i < 30; ++i) def += "$F_NetProfit+";
  def += "0";
  Add(Field("Long", def.c_str(), 1, 100, 0));
  // 30 values of "1.000000+" fit the calculator's 499 characters.
  fixed.NetProfit = 1;
  int rejected = 0;
  EXPECT_DOUBLE_EQ(Score(nullptr, rejected), 0.3);
  EXPECT_EQ(events.Count(), 0u);
  // 30 values of "123456789.000000+" do not: the value counts as 0.
  fixed.NetProfit = 123456789;
  std::vector<std::string> lines;
  OneClickScoreNotices notices;
  EXPECT_DOUBLE_EQ(Score(&lines, rejected, &notices), 0);
  EXPECT_DOUBLE_EQ(Score(&lines, rejected, &notices), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"Long:  0", "Long:  0"}));
  ASSERT_EQ(events.Count(), 1u);
  EXPECT_EQ(events.Events()[0].flags, EVENT_INFO);
  EXPECT_NE(events.Events()[0].text.find("'Long'"), std::string::npos);
  // Without a run's notices every score tells.
  EXPECT_DOUBLE_EQ(Score(nullptr, rejected), 0);
  EXPECT_EQ(events.Count(), 2u);
}

TEST_F(OneClickScoreTest, ListLinesAreCutTo75Characters) {
  fixed.NetProfit = 1.2345678901234567e25;  // 26 digits
  const std::string name(50, 'N');
  Add(Field(name.c_str(), "$F_NetProfit", 1, 1, 0));
  std::vector<std::string> lines;
  int rejected = 0;
  (void)Score(&lines, rejected);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 75u);
  EXPECT_EQ(lines[0].rfind(name + ":  1234567890123456", 0), 0u) << lines[0];
}

}  // namespace
}  // namespace mv
