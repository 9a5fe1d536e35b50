// OneClick scoring and the robustness tests on a temporary data folder with real system and
// results tables: a candidate's trades scored by hand over a three-field setup, the best and
// worst trades taken out on the raw price move and put back, the rotation of the temporary
// report folders, the candidate's own result row, and the robustness passes counted on the real
// run controller over real price files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "OneClickFieldSupport.h"
#include "ReportTestSupport.h"
#include "core/JobControl.h"
#include "core/LinkList.h"
#include "core/Numbers.h"
#include "db/ScopedDatabases.h"
#include "db/TableCatalogue.h"
#include "oneclick/OneClickScoring.h"
#include "prices/PriceFile.h"
#include "run/EvaluationPassTestSupport.h"
#include "run/ResultsLoop.h"
#include "run/ResultsTestSupport.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

using test::TradeSpec;

using test::Field;

class OneClickScoringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetJobFlags();
    test::Create(SystemDb, TABLE_OCF);
    test::Create(SystemDb, TABLE_PGP);
    test::Create(SystemDb, TABLE_COM);
    setup_ = std::make_unique<OneClickSetup>();
    std::memset(setup_.get(), 0, sizeof *setup_);
    setup_->portsize = 9;  // portfolios of ten
    setup_->portsizem = -1;
    setup_->symreuse = 1;
    candidate_ = std::make_unique<CombinationResult>();
    std::memset(static_cast<void*>(candidate_.get()), 0, sizeof *candidate_);
    candidate_->first_date = DateIntToDayNumber(20240102);
    candidate_->last_date = candidate_->first_date + 59;
    days_ = test::WeekdayFlags(candidate_->first_date, 60);
  }
  void TearDown() override {
    LinkListClear(fields_);
    ResetJobFlags();
  }

  void AddFields(std::initializer_list<OneClickField> fields) {
    std::vector<OneClickField> copy(fields);
    divisor_ = static_cast<double>(OneClickScoreWeightTotal(copy.data(), copy.size()));
    for (const OneClickField& f : copy) EXPECT_FALSE(LinkListAppend(fields_, &f, sizeof f));
  }

  OneClickScoreRequest Request() {
    OneClickScoreRequest r;
    r.Candidate = candidate_.get();
    r.Setup = setup_.get();
    r.DayFlags = days_;
    r.SetupName = "Setup";
    r.Fields = &fields_;
    r.Use = FindOneClickFieldUse(fields_);
    r.Divisor = divisor_;
    r.ScoreLines = &lines_;
    r.Measure2Sum = 12;
    r.MovementSum = 4;
    return r;
  }

  static int StoredTradeCount() {
    int count = 0;
    for (int32_t slot = RunDayTradeStore.NextSlot(0); slot < kDaySlotCount; slot = RunDayTradeStore.NextSlot(slot + 1)) {
      count += static_cast<int>(RunDayTradeStore.Slot(slot)->trades.size());
    }
    return count;
  }

  test::TestDataFolder data_;
  test::ScopedDatabases databases_;
  test::ResultsTestGround ground_;
  std::unique_ptr<OneClickSetup> setup_;
  std::unique_ptr<CombinationResult> candidate_;
  std::string days_;
  LinkList fields_;
  double divisor_ = 0;
  std::vector<std::string> lines_;
};

// Five trades of +10, +20, -5, +2 and -30 percent on four days.
void StoreFiveTrades() {
  test::StoreTrades({TradeSpec(1, 3, "AAA", 1, 100, 110), TradeSpec(1, 4, "BBB", 2, 50, 60),
                     TradeSpec(2, 5, "CCC", 3, 100, 95), TradeSpec(6, 8, "DDD", 4, 100, 102),
                     TradeSpec(7, 9, "EEE", 5, 100, 70)});
}

TEST_F(OneClickScoringTest, ACandidateScoredByHandOverThreeFields) {
  RunTradeSettings.RemoveBestWorstTrades = 1;
  StoreFiveTrades();
  // Factors: 1 x 1, 2 x 2 x (1 + 1) = 8, 1 x 1 x (2 + 1) = 3; the divisor is their sum, 12.
  AddFields({Field("Trades", "$C_NumTrades", 1, 10, 0), Field("Average", "$C_AvgTradePct", 2, 10, -10, 1),
             Field("Winners", "$C_NumWin", 1, 4, 0, 2)});
  ASSERT_EQ(divisor_, 12);
  int error = 0;
  const double score = GetOneClickScore(Request(), error);

  // The best (+20) and the worst (-30) trade are out: three trades, two winners, an average of
  // 7/3 percent, which reaches the calculator with six decimals. Scores: 3/10 x 1,
  // (2.333333 + 10)/20 x 8, 2/4 x 3.
  const double byHand = (0.3 + (2.333333 + 10) / 20 * 8 + 1.5) * 100 / 12;
  EXPECT_NEAR(score, byHand, 1e-9);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(lines_.size(), 5u);
  EXPECT_EQ(lines_[0], "Trades:  3");
  EXPECT_EQ(lines_[1], "Average:  2.333333");
  EXPECT_EQ(lines_[2], "Winners:  2");
  EXPECT_EQ(lines_[3], "");
  EXPECT_EQ(lines_[4], "Score:  56.11111");
  // The removed trades are back.
  EXPECT_EQ(StoredTradeCount(), 5);
  ASSERT_NE(RunDayTradeStore.Slot(1), nullptr);
  EXPECT_EQ(RunDayTradeStore.Slot(1)->trades.size(), 2u);
}

TEST_F(OneClickScoringTest, BestAndWorstListsFollowTheRawMoveWithoutDisplacingTies) {
  struct Case {
    const char* what;
    int32_t keep;
    std::vector<TradeSpec> trades;
    int32_t expectedTrades;  // $C_NumTrades after the removal
    double expectedBest;     // $C_BestTrade
  };
  const Case cases[] = {
      {"none removed", 0, {TradeSpec(1, 2, "A", 1, 100, 110), TradeSpec(2, 3, "B", 2, 100, 90)}, 2, 10},
      // Fewer trades than N: every trade lands in the best list, none is left.
      {"fewer than N", 3, {TradeSpec(1, 2, "A", 1, 100, 110), TradeSpec(2, 3, "B", 2, 100, 90)}, 0, 0},
      // Two trades at +5: the second does not push the first out of the best list of one; the
      // worst list takes it only when it lies below the worst so far (-8 stays).
      {"ties", 1,
       {TradeSpec(1, 2, "A", 1, 100, 105), TradeSpec(2, 3, "B", 2, 100, 105), TradeSpec(3, 4, "C", 3, 100, 92),
        TradeSpec(4, 5, "D", 4, 100, 101)},
       2, 5},
      // A short trade's move is negated: selling at 100 and buying back at 80 is +20, the best
      // trade, which pushes +10 into the worst list, where +3 stays: +10 is left.
      {"short", 1,
       {TradeSpec(1, 2, "A", 1, 100, 110), TradeSpec(2, 3, "B", 2, 100, 103), TradeSpec(3, 4, "C", 3, 100, 80)},
       1, 10},
  };
  for (const Case& c : cases) {
    RunDayTradeStore.Clear();
    for (const TradeSpec& t : c.trades) {
      TradeRecord r = test::MakeTrade(t);
      if (std::string(c.what) == "short" && t.ident == 3) r.Detail.ls[0] = 'S';
      EXPECT_EQ(RunDayTradeStore.StoreTrade(t.entrySlot, r), 0);
    }
    RunTradeSettings.RemoveBestWorstTrades = c.keep;
    LinkListClear(fields_);
    AddFields({Field("N", "$C_NumTrades", 1, 10, 0), Field("Best", "$C_BestTrade", 1, 10, 0)});
    lines_.clear();
    int error = 0;
    GetOneClickScore(Request(), error);
    ASSERT_EQ(lines_.size(), 4u) << c.what;
    EXPECT_EQ(lines_[0], "N:  " + std::to_string(c.expectedTrades)) << c.what;
    std::string best;
    FormatDecimal(c.expectedBest, best, 1, 6);
    EXPECT_EQ(lines_[1], "Best:  " + best) << c.what;
    EXPECT_EQ(StoredTradeCount(), static_cast<int>(c.trades.size())) << c.what;
  }
}

TEST_F(OneClickScoringTest, ReturnDivisorAndReportsOnlyWhereAsked) {
  StoreFiveTrades();
  // The trades report over the store, the OneClick return (12 / 4 x 100) as PctOfPerfect.
  AddFields({Field("T", "$T_NumTrades", 1, 10, 0), Field("P", "$T_PctOfPerfect", 1, 1000, 0)});
  int error = 0;
  GetOneClickScore(Request(), error);
  EXPECT_EQ(error, 0);
  ASSERT_GE(lines_.size(), 2u);
  EXPECT_EQ(lines_[0], "T:  5");
  EXPECT_EQ(lines_[1], "P:  300");

  // A movement sum of 0 gives a return of 0; a divisor of 0 a score of 0.
  OneClickScoreRequest r = Request();
  r.MovementSum = 0;
  r.Divisor = 0;
  lines_.clear();
  EXPECT_EQ(GetOneClickScore(r, error), 0);
  EXPECT_EQ(lines_[1], "P:  0");
  EXPECT_EQ(lines_.back(), "Score:  0");

  // The folder the scoring took is empty afterwards.
  const std::string folder = data_.Path() + "ocs_temp" + std::to_string(LastOneClickTempFolder());
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(OneClickScoringTest, MonteCarloFieldsReadTheSettingsRowOfTheTemporaryFolder) {
  RunTradeSettings = test::RunnableTradeSettings();
  StoreFiveTrades();
  AddFields({Field("Fixed MC", "$F_MCAvgTradePct", 1, 10, -10), Field("Variable MC", "$V_MCAvgTradePct", 1, 10, -10)});
  const OneClickScoreRequest request = Request();
  EXPECT_EQ(request.Use.UsesFixedMonteCarlo, 1);
  EXPECT_EQ(request.Use.UsesVariableMonteCarlo, 1);
  EXPECT_EQ(request.Use.UsesTrades, 0);
  int error = 0;
  GetOneClickScore(request, error);
  EXPECT_EQ(error, 0) << JobErrorText.Get();
  ASSERT_EQ(lines_.size(), 4u);
  // Every draw is one of the five trades: the average trade lies within their range and is not 0.
  for (int i = 0; i < 2; ++i) {
    const double value = std::stod(lines_[static_cast<size_t>(i)].substr(lines_[static_cast<size_t>(i)].find(":  ") + 3));
    EXPECT_GT(value, -30) << lines_[static_cast<size_t>(i)];
    EXPECT_LT(value, 20) << lines_[static_cast<size_t>(i)];
    EXPECT_NE(value, 0) << lines_[static_cast<size_t>(i)];
  }
  EXPECT_TRUE(std::filesystem::is_empty(data_.Path() + "ocs_temp" + std::to_string(LastOneClickTempFolder())));
}

TEST_F(OneClickScoringTest, FieldsWithoutVariablesScoreAloneAndWriteNothing) {
  StoreFiveTrades();
  AddFields({Field("Five", "2 + 3", 1, 10, 0)});
  const OneClickScoreRequest request = Request();
  EXPECT_EQ(request.Use.UsesFixed + request.Use.UsesVariable + request.Use.UsesTrades + request.Use.UsesCombination +
                request.Use.UsesFixedMonteCarlo + request.Use.UsesVariableMonteCarlo,
            0);
  int error = 0;
  EXPECT_DOUBLE_EQ(GetOneClickScore(request, error), 50);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(std::filesystem::is_empty(data_.Path() + "ocs_temp" + std::to_string(LastOneClickTempFolder())));
  EXPECT_EQ(StoredTradeCount(), 5);
}

TEST_F(OneClickScoringTest, SixScoringsTurnThroughTheFiveFolders) {
  AddFields({Field("N", "$C_NumTrades", 1, 10, 0)});
  std::vector<int32_t> taken;
  for (int i = 0; i < 6; ++i) {
    int error = 0;
    GetOneClickScore(Request(), error);
    taken.push_back(LastOneClickTempFolder());
  }
  for (size_t i = 1; i < taken.size(); ++i) EXPECT_EQ(taken[i], taken[i - 1] % 5 + 1) << i;
  EXPECT_EQ(taken[5], taken[0]);
}

TEST_F(OneClickScoringTest, AFolderThatCannotBeClearedEndsTheScoringWithItsMessage) {
  AddFields({Field("N", "$C_NumTrades", 1, 10, 0)});
  // The next folder's name is taken by a file: the folder cannot be made or emptied.
  const int32_t next = LastOneClickTempFolder() % 5 + 1;
  const std::string path = data_.Path() + "ocs_temp" + std::to_string(next);
  std::filesystem::remove_all(path);
  std::ofstream(path) << "in the way";
  int error = 0;
  EXPECT_EQ(GetOneClickScore(Request(), error), 0);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(JobFailed.load(), 1);
  EXPECT_EQ(JobErrorText.Get(), "Error clearing directory: " + path +
                                    "/.  Restart Morvelandium or reboot your computer if necessary.");
  EXPECT_TRUE(lines_.empty());
  std::filesystem::remove(path);
}

TEST_F(OneClickScoringTest, TheCandidatesOwnRowAndItsShortReading) {
  StoreFiveTrades();
  auto row = std::make_unique<CombinationResult>();
  AccumulatePeriodReport(*row, candidate_->first_date, candidate_->last_date, 0, 0, 0, 1, 0, 0);
  EXPECT_EQ(row->str_ident, kOneClickOwnRowIdent);
  EXPECT_EQ(row->numtrades, 5);
  EXPECT_EQ(row->numgain, 3);
  EXPECT_EQ(row->numloss, 2);
  EXPECT_NEAR(row->avgtrade, (10 + 20 - 5 + 2 - 30) / 5.0, 1e-12);
  EXPECT_NEAR(row->avggain, 32 / 3.0, 1e-12);
  EXPECT_NEAR(row->avgloss, -17.5, 1e-12);
  EXPECT_DOUBLE_EQ(row->best_trd, 20);
  EXPECT_DOUBLE_EQ(row->worst_trd, -30);
  EXPECT_DOUBLE_EQ(row->ratio, 60);
  EXPECT_EQ(row->first_date, candidate_->first_date);

  auto shortRow = std::make_unique<CombinationResult>();
  AccumulatePeriodReport(*shortRow, candidate_->first_date, candidate_->last_date, 0, 0, 0, 1, 0, 1);
  EXPECT_EQ(shortRow->numgain, 2);
  EXPECT_EQ(shortRow->numloss, 3);
  EXPECT_NEAR(shortRow->avggain, 17.5, 1e-12);
  EXPECT_NEAR(shortRow->avgloss, -32 / 3.0, 1e-12);
  EXPECT_NEAR(shortRow->avgtrade, -row->avgtrade, 1e-12);
  EXPECT_DOUBLE_EQ(shortRow->ratio, row->ratio);
}

TEST_F(OneClickScoringTest, ARejectedFieldScoresNothingAndMarksTheCandidate) {
  StoreFiveTrades();
  OneClickField f = Field("N", "$C_NumTrades", 1, 0, 3, 0, 0, 1);  // lower is better, over 3 rejects
  test::Put(SystemDb, f);
  AddFields({f});
  int error = 0;
  EXPECT_EQ(GetOneClickScore(Request(), error), 0);
  EXPECT_EQ(error, 1);
}

// ---- Robustness tests on the real run controller --------------------------------------------

class RobustnessTest : public OneClickScoringTest {
 protected:
  void SetUp() override {
    OneClickScoringTest::SetUp();
    RunTradeSettings = test::RunnableTradeSettings();
    std::vector<double> closes;
    for (int i = 0; i < 60; ++i) closes.push_back(20 + 3 * std::sin(i / 3.0));
    for (int32_t ident = 1; ident <= 3; ++ident) h_.AddSymbol(ident, "S" + std::to_string(ident), test::MakeCloses(closes));
    h_.run.EntryFormula = "close > mov(close,3,s)";
    h_.run.ExitFormula = "close < mov(close,3,s)";
    h_.run.Store = &RunDayTradeStore;
    h_.run.Settings = &RunTradeSettings;
    h_.run.CurrentSector = "All Securities";
    h_.run.LoadEndDate = DayNumberToDateInt(candidate_->last_date);
    h_.Pass(3);
    ASSERT_EQ(h_.controller.ErrorCode, 0);
    for (SymbolWork& s : h_.symbols) context_.Symbols.push_back(&s);
    context_.Controller = &h_.controller;
    context_.Pass = &h_.run;
    context_.Alternates = &alternates_;
    SetRobustnessPassListener([this](int32_t shift, int32_t direction, int32_t alternate) {
      passes_.emplace_back(shift, direction, alternate);
    });
  }
  void TearDown() override {
    SetRobustnessPassListener({});
    FreeAlternateDataSymbols(alternates_);
    OneClickScoringTest::TearDown();
  }

  // Alternate set n over the candidate's period, on the symbols given (by ident).
  void Alternate(int n, std::initializer_list<int32_t> idents) {
    setup_->alt[n - 1] = {1, candidate_->first_date, candidate_->last_date, 0};
    for (int32_t ident : idents) {
      auto s = std::make_unique<SymbolWork>();
      s->SymbolIdent = ident;
      std::snprintf(s->Symbol, sizeof s->Symbol, "S%d", ident);
      alternates_[static_cast<size_t>(n - 1)].push_back(std::move(s));
    }
  }

  OneClickScoreRequest RunRequest() {
    OneClickScoreRequest r = Request();
    r.Context = &context_;
    r.Measure2Sum = h_.controller.Measure2Sum;
    r.MovementSum = h_.controller.MovementSum;
    return r;
  }

  test::EvaluationPassHarness h_;
  OneClickRunContext context_;
  AlternateSymbolLists alternates_;
  std::vector<std::tuple<int32_t, int32_t, int32_t>> passes_;
};

TEST_F(RobustnessTest, AShiftUsedByTwoFieldsRunsOneUpAndOneDownPass) {
  const int tradesBefore = StoredTradeCount();
  ASSERT_GT(tradesBefore, 0);
  AddFields({Field("Fixed", "$F_1SAvgAnnReturn", 1, 10, -10), Field("Variable", "$V_1SPctProfitable", 1, 100, 0),
             Field("Plain", "$C_NumTrades", 1, 100, 0)});
  int error = 0;
  GetOneClickScore(RunRequest(), error);
  EXPECT_EQ(error, 0) << JobErrorText.Get();
  using P = std::tuple<int32_t, int32_t, int32_t>;
  EXPECT_EQ(passes_, (std::vector<P>{P{1, 1, 0}, P{1, -1, 0}}));
  // The run is as it was: the candidate's trades, formulas and symbols.
  EXPECT_EQ(StoredTradeCount(), tradesBefore);
  EXPECT_EQ(h_.run.EntryFormula, "close > mov(close,3,s)");
  EXPECT_EQ(h_.controller.Symbols.size(), 3u);
  // One line per field: the plain field first (scored with the candidate), then the two
  // robustness fields, then the score.
  ASSERT_EQ(lines_.size(), 5u);
  EXPECT_EQ(lines_[0].rfind("Plain:  ", 0), 0u);
  EXPECT_EQ(lines_[1].rfind("Fixed:  ", 0), 0u);
  EXPECT_EQ(lines_[2].rfind("Variable:  ", 0), 0u);
  // The unshifted formulas give the candidate's own trades up and down: the same profitability
  // as the candidate's whole-period report would, and a run that made trades.
  EXPECT_NE(lines_[2], "Variable:  0");
}

// A Down pass that fails (a price file turns unreadable after the Up pass): with
// ParameterShiftUpAndDown clear the shift counts the Up run and is done; with it set the shift
// is abandoned, so the next field that uses it runs it again.
TEST_F(RobustnessTest, AFailedDownPassFollowsTheUpAndDownRule) {
  test::RecordingMessageBox boxes;
  using P = std::tuple<int32_t, int32_t, int32_t>;
  struct Case {
    int32_t upAndDown;
    std::vector<P> passes;
  };
  const Case cases[] = {
      {0, {P{1, 1, 0}, P{1, -1, 0}}},
      // The second field finds the shift not done; its Up pass fails too and abandons it again.
      {1, {P{1, 1, 0}, P{1, -1, 0}, P{1, 1, 0}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(WritePriceFile(nullptr, 2, "S2", test::MakeCloses({20, 21, 22, 21}).data(), 4, 0), 0);
    RunTradeSettings.ParameterShiftUpAndDown = c.upAndDown;
    passes_.clear();
    SetRobustnessPassListener([this](int32_t shift, int32_t direction, int32_t alternate) {
      passes_.emplace_back(shift, direction, alternate);
      std::ofstream(MakePriceFilePath(2), std::ios::binary | std::ios::trunc) << std::string(200, 'x');
    });
    test::EventCapture events;
    LinkListClear(fields_);
    AddFields({Field("Fixed", "$F_1SAvgAnnReturn", 1, 10, -10), Field("Variable", "$V_1SAvgAnnReturn", 1, 10, -10)});
    int error = 0;
    GetOneClickScore(RunRequest(), error);
    EXPECT_EQ(passes_, c.passes) << c.upAndDown;
    bool logged = false;
    for (const auto& e : events.Events()) {
      logged = logged || e.text == "Error in Shift 1 Down: Failure on load of prices for symbol: S2";
    }
    EXPECT_TRUE(logged) << c.upAndDown;
  }
}

TEST_F(RobustnessTest, AFieldOfAlternateTenRunsThatSetAlone) {
  Alternate(1, {1});
  Alternate(10, {2, 3});
  AddFields({Field("Ten", "$F_A10SharpeRatio", 1, 3, 0), Field("TenAgain", "$V_A10AvgAnnReturn", 1, 10, 0)});
  int error = 0;
  GetOneClickScore(RunRequest(), error);
  EXPECT_EQ(error, 0) << JobErrorText.Get();
  using P = std::tuple<int32_t, int32_t, int32_t>;
  EXPECT_EQ(passes_, (std::vector<P>{P{0, 0, 10}}));
  EXPECT_EQ(h_.controller.Symbols.size(), 3u);
  EXPECT_EQ(h_.run.CurrentSector, "All Securities");
}

TEST_F(RobustnessTest, AnAlternatesPeriodAndSectorNameAsTheSetupAsks) {
  struct Case {
    const char* what;
    int32_t adjust, protect;
    int32_t firstOffset, lastOffset;  // of the set, from the run's first and last day
    int32_t expectedFirst, expectedLast;
  };
  const Case cases[] = {
      {"own period", 0, 0, 10, 30, 10, 30},
      {"protected: cut at the run's end", 0, 1, 10, 30, 10, 0},
      {"protected, ending before the run's end", 0, 1, 10, -5, 10, -5},
      {"adjusted: the run's period", 1, 0, 10, 30, 0, 0},
  };
  const DayNumber first = candidate_->first_date;
  const DayNumber last = candidate_->last_date;
  for (const Case& c : cases) {
    setup_->usedynamic = 1;
    setup_->adjustad = c.adjust;
    setup_->protectad = c.protect;
    setup_->alt[2] = {1, first + c.firstOffset, last + c.lastOffset, 0};
    // The set's texts name the sector through "$cursector" and the run's own quoted name.
    h_.run.CurrentSector = "Tech";
    h_.run.EntryFormula = "close > mov(close,3,s) $cursector \"Tech\"";
    std::vector<std::pair<int, std::string>> progress;
    SetProgressListener([&](int kind, const std::string& text, int32_t) { progress.emplace_back(kind, text); });
    LinkListClear(fields_);
    AddFields({Field("Three", "$F_A3AvgAnnReturn", 1, 10, 0)});
    int error = 0;
    GetOneClickScore(RunRequest(), error);
    SetProgressListener({});
    auto reported = [&](int kind) {
      for (const auto& [k, text] : progress)
        if (k == kind) return text;
      return std::string("(none)");
    };
    EXPECT_EQ(reported(PROGRESS_EVALUATION_PERIOD),
              FormatDateInt(DayFirstDates, DayNumberToDateInt(first + c.expectedFirst)) + " to " +
                  FormatDateInt(DayFirstDates, DayNumberToDateInt(last + c.expectedLast)))
        << c.what;
    EXPECT_EQ(reported(PROGRESS_DETAIL2), "All Securities") << c.what;
    EXPECT_EQ(reported(PROGRESS_ENTRY_TEXT), "close > mov(close,3,s) \"All Securities\" \"All Securities\"") << c.what;
    // The run's own texts and sector are back.
    EXPECT_EQ(h_.run.CurrentSector, "Tech");
    EXPECT_EQ(h_.run.EntryFormula, "close > mov(close,3,s) $cursector \"Tech\"");
  }
}

TEST_F(RobustnessTest, AFailedAlternatePassIsLoggedAndLeavesTheRunAsItWas) {
  // Symbol 9's price file cannot be read: its worker fails the pass while the others still
  // evaluate.
  test::RecordingMessageBox boxes;
  std::ofstream(MakePriceFilePath(9), std::ios::binary | std::ios::trunc) << std::string(200, 'x');
  Alternate(2, {1, 2, 9, 3});
  test::EventCapture events;
  AddFields({Field("Two", "$F_A2AvgAnnReturn", 1, 10, 0)});
  const int tradesBefore = StoredTradeCount();
  int error = 0;
  GetOneClickScore(RunRequest(), error);
  bool logged = false;
  for (const auto& e : events.Events()) {
    logged = logged || e.text.rfind("Error in Alternate Data #2: Failure on load of prices for symbol: S9", 0) == 0;
  }
  EXPECT_TRUE(logged);
  EXPECT_EQ(StoredTradeCount(), tradesBefore);
  EXPECT_EQ(h_.controller.Symbols.size(), 3u);
}

TEST_F(RobustnessTest, AFieldWithoutARobustnessTokenCausesNoPass) {
  AddFields({Field("Plain", "$F_AvgAnnReturn", 1, 10, 0)});
  int error = 0;
  GetOneClickScore(RunRequest(), error);
  EXPECT_TRUE(passes_.empty());
}

}  // namespace
}  // namespace mv
