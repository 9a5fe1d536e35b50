// The results loop on a real itr table of a temporary Results Database: best and worst removal
// and put-back, averages, the short mirror, utilization scaling, the Trade Settings fields, the
// combination filters, insert, update and the duplicate rules, the 50,000-row stop, the failure
// path and the combination counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ResultsTestSupport.h"
#include "core/Clock.h"
#include "core/JobControl.h"
#include "core/Numbers.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "db/TableRows.h"
#include "run/ResultsLoop.h"
#include "run/TradeReturns.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

using test::TradeSpec;

class ResultsLoopTest : public ::testing::Test {
 protected:
  // Rows are written to temporary tables, but the run also resolves the data folder.
  test::TestDataFolder data_;

  ResultsLoopTest() {
    test::Create(ResultsDb, TABLE_CFG);
    test::Create(ResultsDb, TABLE_ITR);
    NewPass();
    std::memset(static_cast<void*>(proto_.get()), 0, sizeof(CombinationResult));
    proto_->str_ident = 5;
    proto_->run_pct = 100;
    test::Text(proto_->entry_string, "C > Avg($cursector)");
    test::Text(proto_->exit_string, "C < O");
    test::Text(proto_->ls, "L");
    proto_->StartTick = GetTickCount32();
    args_.firstDay = YmdToDayNumber(1, 1, 2020);
    args_.lastDay = args_.firstDay + 99;
  }
  ~ResultsLoopTest() override { JobStopRequested = 0; }

  // A fresh item for another pass, as the search run resets it.
  void NewPass() {
    list_.clear();
    list_.push_back(std::make_unique<CombinationWork>());
    ResetCombinationWork(list_);
    args_.sums = PassTradeSums{};
    RunDayTradeStore.Clear();
  }
  CombinationWork& Work() { return *list_.front(); }

  // Stores the trade and adds it to the totals as the search run does.
  void AddTrade(const TradeSpec& spec) {
    TradeRecord trade = test::MakeTrade(spec);
    EXPECT_EQ(RunDayTradeStore.StoreTrade(spec.entrySlot, trade), 0);
    CombinationResult& row = *Work().Result;
    const double r = trade.TradeReturn;
    const bool win = r >= 0;
    row.numtrades += 1;
    row.avgtrade += r;
    row.days += spec.bars;
    (win ? row.numgain : row.numloss) += 1;
    (win ? row.avggain : row.avgloss) += r;
    (win ? row.gaindays : row.lossdays) += spec.bars;
    RunningStatsAdd(Work().TradeStats, r);
    EXPECT_TRUE(AddPeriodReturn(Work().Periods, args_.firstDay + spec.exitSlot, r));
    args_.sums.sum += r;
    args_.sums.sumSquares += r * r;
    args_.sums.count += 1;
  }

  BestWorstEntry EntryFor(const TradeSpec& spec) {
    const TradeRecord trade = test::MakeTrade(spec);
    BestWorstEntry e;
    e.Return = trade.TradeReturn;
    e.Key = static_cast<int32_t>(e.Return * 10000);
    e.BarsHeld = spec.bars;
    e.IsWinner = e.Return >= 0;
    e.EntryDay = args_.firstDay + spec.entrySlot;
    e.ExitDay = args_.firstDay + spec.exitSlot;
    e.SymbolIdent = spec.ident;
    std::memcpy(e.SortKey, trade.SortKey, sizeof e.SortKey);
    std::memcpy(e.Symbol, trade.Symbol, sizeof e.Symbol);
    e.StoreSlot = spec.entrySlot;
    return e;
  }

  int Run() { return CompleteResultsLinkList(list_, *proto_, filters_, completed_, args_); }

  std::vector<CombinationResult> Rows() { return test::StoredResultRows(); }

  size_t StoredTradeCount() {
    size_t n = 0;
    for (int32_t slot = 0; slot < 100; ++slot) {
      if (const DaySlot* s = RunDayTradeStore.Slot(slot)) n += s->trades.size();
    }
    return n;
  }

  test::ScopedDatabases databases_;
  test::ResultsTestGround ground_;
  CombinationWorkList list_;
  std::unique_ptr<CombinationResult> proto_ = std::make_unique<CombinationResult>();
  CombinationFilters filters_;
  ResultsLoopArgs args_;
  int32_t completed_ = 0;
};

TEST_F(ResultsLoopTest, NoTradesGiveAZeroRowWithTheSettingsAndTheSectorText) {
  RunTradeSettings.MaintainBeginningEquity = 1;
  RunTradeSettings.BeginningEquity = 50000;
  RunTradeSettings.EntryCommission[2] = 7.5;
  RunTradeSettings.CommissionPerUnit[3] = 1;
  RunTradeSettings.ForexLeverage = 50;
  ASSERT_EQ(Run(), 0);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  const CombinationResult& r = rows[0];
  EXPECT_EQ(r.ident, 1);
  EXPECT_EQ(proto_->ident, 1);
  EXPECT_EQ(r.numtrades, 0);
  EXPECT_EQ(r.avgtrade, 0);
  EXPECT_EQ(r.ratio, 0);
  EXPECT_EQ(r.portapr1, 0);
  EXPECT_EQ(r.raw_apr, 0);
  EXPECT_STREQ(r.entry_string, "C > Avg(\"All Securities\")");
  EXPECT_STREQ(r.entry_key, "C > Avg(\"All Securities\")");
  EXPECT_EQ(r.mainteqty, 1);
  EXPECT_EQ(r.equityamt, 50000);
  EXPECT_EQ(r.ftencomm, 7.5);
  EXPECT_EQ(r.crcommtype, 1);
  EXPECT_EQ(r.fxmargin, 2);
  EXPECT_EQ(r.first_date, args_.firstDay);
  EXPECT_EQ(completed_, 1);
  EXPECT_EQ(GetSetupCombinationCount(5), 1);
}

TEST_F(ResultsLoopTest, BestAndWorstTradesAreLeftOutOfTheRowAndPutBackInTheStore) {
  std::vector<TradeSpec> specs;
  for (int i = 1; i <= 5; ++i) {
    specs.push_back({i, i + 2, "S" + std::to_string(i), i, 100, 100.0 + i, 0, i});
    AddTrade(specs.back());
  }
  Work().WorstTrades = {EntryFor(specs[0]), EntryFor(specs[1])};
  Work().BestTrades = {EntryFor(specs[3]), EntryFor(specs[4])};
  proto_->rmv_best = 2;
  ASSERT_EQ(Run(), 0);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  const CombinationResult& r = rows[0];
  EXPECT_EQ(r.numtrades, 1);
  EXPECT_EQ(r.numgain, 1);
  EXPECT_NEAR(r.avgtrade, 3, 1e-5);
  EXPECT_EQ(r.days, 3);
  EXPECT_NEAR(r.best_trd, 3, 1e-5);
  EXPECT_NEAR(r.worst_trd, 3, 1e-5);
  EXPECT_NEAR(r.std_trade, 0, 1e-5);
  EXPECT_NEAR(r.portapr1, test::ReturnOf(specs[2]) * 365 / 100, 1e-5);
  EXPECT_EQ(r.rmv_best, 2);
  EXPECT_EQ(args_.sums.count, 5);  // the caller's sums are passed by value
  EXPECT_EQ(StoredTradeCount(), 5u);
  for (const auto& s : specs) {
    EXPECT_NE(RunDayTradeStore.FindTrade(s.entrySlot, test::MakeTrade(s)), nullptr) << s.symbol;
  }
}

TEST_F(ResultsLoopTest, ShortRowsAreStoredMirroredAndCountsScaledToFullUtilization) {
  CombinationResult& row = *Work().Result;
  row.numgain = 2;
  row.numloss = 1;
  row.numtrades = 3;
  row.avggain = 6;
  row.avgloss = -1;
  row.avgtrade = 5;
  args_.isShort = 1;
  test::Text(proto_->ls, "S");
  ASSERT_EQ(Run(), 0);
  CombinationResult r = Rows().at(0);
  EXPECT_EQ(r.numgain, 1);
  EXPECT_EQ(r.numloss, 2);
  EXPECT_DOUBLE_EQ(r.avggain, 1);
  EXPECT_DOUBLE_EQ(r.avgloss, -3);
  EXPECT_NEAR(r.avgtrade, -5.0 / 3, 1e-6);

  NewPass();
  args_.isShort = 0;
  test::Text(proto_->ls, "L");
  test::Text(proto_->exit_string, "C < L");
  Work().Result->numgain = 7;
  Work().Result->numtrades = 7;
  Work().Result->gainend = 3;
  proto_->run_pct = 50;
  ASSERT_EQ(Run(), 0);
  r = Rows().at(1);
  EXPECT_EQ(r.numgain, 14);
  EXPECT_EQ(r.numtrades, 14);
  EXPECT_EQ(r.totend, 6);
  EXPECT_EQ(r.run_pct, 50);
  EXPECT_DOUBLE_EQ(r.ratio, 100);
}

TEST_F(ResultsLoopTest, ASecondRunUpdatesTheRowKeepingTheUsersFieldsButNotAtLowerUtilization) {
  AddTrade({1, 3, "AAA", 1, 100, 110});
  ASSERT_EQ(Run(), 0);
  CombinationResult first = Rows().at(0);
  {
    DatabaseLockGuard lock;
    LocalTableHandle local(&ResultsDb);
    test::Text(first.user1, "Y");
    test::Text(first.nondelete, "Y");
    test::Text(first.comments, "keep this");
    first.grade = 8;
    test::Text(first.havel2, "Y");
    std::string error;
    ASSERT_EQ(cbupdate(nullptr, &local.handle, &first, nullptr, 0, &error), 0) << error;
  }
  NewPass();
  AddTrade({1, 3, "AAA", 1, 100, 110});
  AddTrade({2, 4, "BBB", 2, 100, 90});
  ASSERT_EQ(Run(), 0);
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ident, first.ident);
  EXPECT_EQ(rows[0].numtrades, 2);
  EXPECT_STREQ(rows[0].user1, "Y");
  EXPECT_STREQ(rows[0].nondelete, "Y");
  EXPECT_STREQ(rows[0].comments, "keep this");
  EXPECT_EQ(rows[0].grade, 8);
  EXPECT_STREQ(rows[0].havel2, "");
  EXPECT_EQ(proto_->ident, 0);  // nothing inserted
  EXPECT_EQ(completed_, 2);

  NewPass();
  proto_->run_pct = 25;
  ASSERT_EQ(Run(), 0);
  rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].numtrades, 2);
  EXPECT_EQ(rows[0].run_pct, 100);
}

// The same from the texts a run holds: the search run keeps its itr table open and tells its rows
// apart by the combinations it has read or written.
class KnownRowsTest : public ResultsLoopTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (!GetParam()) return;
    args_.rowTable = &held_;
    args_.known = &known_;
  }
  void TearDown() override {
    DatabaseLockGuard lock;
    CloseTable(&held_);
  }
  TableHandle held_;
  KnownCombinations known_;
};

INSTANTIATE_TEST_SUITE_P(DriveOrKnown, KnownRowsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Known" : "Drive"; });

TEST_P(KnownRowsTest, SidesMakeTwoCombinationsUnlessOneIsEmpty) {
  ASSERT_EQ(Run(), 0);
  NewPass();
  test::Text(proto_->ls, "S");
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Rows().size(), 2u);
  NewPass();
  test::Text(proto_->ls, "");
  test::Text(proto_->entry_string, "c > AVG($CURSECTOR)");  // letter case does not matter
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Rows().size(), 2u);
}

// Rows whose entry and exit texts agree in their first 25 characters share one key; they are
// told apart by every text past the key and by rank and conditions. A later pass of each finds
// and updates its own row, and no other, whichever order the rows were written in.
TEST_P(KnownRowsTest, RowsUnderOneKeyAreToldApartByEveryText) {
  struct Texts {
    const char* entry;
    const char* exit;
    const char* rank;
    const char* conditions;
  };
  const std::string entry = "close > mov(close, 200, simple) + 1";
  const std::string exit = "close < mov(close, 200, simple) - 1";
  const Texts variants[] = {
      {entry.c_str(), exit.c_str(), "", ""},
      {"close > mov(close, 200, simple) + 2", exit.c_str(), "", ""},  // past the key
      {entry.c_str(), "close < mov(close, 200, simple) - 2", "", ""},
      {entry.c_str(), exit.c_str(), ">rsi(14)", ""},
      {entry.c_str(), exit.c_str(), "", "Entry: Market"},
  };
  const auto pass = [&](const Texts& t, bool withTrade) {
    NewPass();
    test::Text(proto_->entry_string, t.entry);
    test::Text(proto_->exit_string, t.exit);
    test::Text(proto_->rank, t.rank);
    test::Text(proto_->conditions, t.conditions);
    if (withTrade) AddTrade({1, 3, "AAA", 1, 100, 110});
    ASSERT_EQ(Run(), 0);
  };
  std::vector<int32_t> idents;
  for (const Texts& t : variants) {
    pass(t, false);
    idents.push_back(proto_->ident);
  }
  auto rows = Rows();
  ASSERT_EQ(rows.size(), std::size(variants));
  for (const auto& r : rows) EXPECT_STREQ(r.entry_key, rows[0].entry_key);

  for (size_t k = std::size(variants); k-- > 0;) {
    SCOPED_TRACE(k);
    pass(variants[k], true);
    EXPECT_EQ(proto_->ident, 0);  // an update, no new row
    rows = Rows();
    ASSERT_EQ(rows.size(), std::size(variants));
    for (const auto& r : rows) {
      const size_t v = static_cast<size_t>(std::find(idents.begin(), idents.end(), r.ident) - idents.begin());
      ASSERT_LT(v, idents.size());
      EXPECT_STREQ(r.rank, variants[v].rank);
      EXPECT_STREQ(r.conditions, variants[v].conditions);
      EXPECT_EQ(r.numtrades, v >= k ? 1 : 0) << "row of variant " << v;
    }
  }
}

// Rows that another handle writes while the run holds its table open: a row inserted under a
// key the run knows is found and updated, and a known row whose texts were changed is no longer
// taken for the combination.
TEST_P(KnownRowsTest, RowsWrittenByOthersMeanwhileAreSeen) {
  const auto writeOther = [](const CombinationResult& row, bool insert) {
    auto copy = std::make_unique<CombinationResult>(row);
    MakeCombinationKeys(*copy);
    DatabaseLockGuard lock;
    LocalTableHandle other(&ResultsDb);
    std::string error;
    const int rc = insert ? cbinsert(nullptr, &other.handle, copy.get(), &error)
                          : cbupdate(nullptr, &other.handle, copy.get(), nullptr, 0, &error);
    ASSERT_EQ(rc, 0) << error;
  };
  test::Text(proto_->entry_string, "close > mov(close, 200, simple) + 1");
  test::Text(proto_->exit_string, "close < mov(close, 200, simple) - 1");
  ASSERT_EQ(Run(), 0);
  const int32_t first = proto_->ident;
  ASSERT_NE(first, 0);

  // Another writer adds a combination under the same key.
  auto other = std::make_unique<CombinationResult>(*proto_);
  other->ident = 500;
  test::Text(other->exit_string, "close < mov(close, 200, simple) - 2");
  writeOther(*other, true);
  NewPass();
  test::Text(proto_->exit_string, "close < mov(close, 200, simple) - 2");
  AddTrade({1, 3, "AAA", 1, 100, 110});
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(proto_->ident, 0);
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& r : rows) EXPECT_EQ(r.numtrades, r.ident == 500 ? 1 : 0);

  // Another writer changes the first row's exit text: the first combination is no longer stored.
  auto changed = std::make_unique<CombinationResult>(rows[0].ident == first ? rows[0] : rows[1]);
  test::Text(changed->exit_string, "close < mov(close, 200, simple) - 3");
  writeOther(*changed, false);
  NewPass();
  test::Text(proto_->exit_string, "close < mov(close, 200, simple) - 1");
  ASSERT_EQ(Run(), 0);
  EXPECT_GT(proto_->ident, first);
  EXPECT_EQ(Rows().size(), 3u);
}

// Rows stored before the run first looks, under several keys, one combination twice: each pass
// finds the row of its combination under its own key, the first one stored of the two.
TEST_P(KnownRowsTest, RowsStoredBeforeTheRunAreFoundUnderTheirKeys) {
  struct Stored {
    int32_t ident;
    const char* entry;
  };
  const Stored stored[] = {{700, "close > mov(close, 50, simple) + 1"},
                           {701, "close > mov(close, 200, simple) + 1"},
                           {702, "close > mov(close, 200, simple) + 2"},
                           {703, "close > mov(close, 50, simple) + 1"}};
  {
    DatabaseLockGuard lock;
    LocalTableHandle other(&ResultsDb);
    for (const Stored& s : stored) {
      auto row = std::make_unique<CombinationResult>(*proto_);
      row->ident = s.ident;
      test::Text(row->entry_string, s.entry);
      MakeCombinationKeys(*row);
      std::string error;
      ASSERT_EQ(cbinsert(nullptr, &other.handle, row.get(), &error), 0) << error;
    }
  }
  const struct {
    const char* entry;
    int32_t ident;  // the row the pass updates
  } passes[] = {{"close > mov(close, 200, simple) + 2", 702}, {"CLOSE > mov(close, 50, simple) + 1", 700}};
  for (const auto& p : passes) {
    SCOPED_TRACE(p.entry);
    NewPass();
    test::Text(proto_->entry_string, p.entry);
    AddTrade({1, 3, "AAA", 1, 100, 110});
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(proto_->ident, 0);  // an update, no new row
    for (const auto& r : Rows()) {
      if (r.ident == p.ident) {
        EXPECT_EQ(r.numtrades, 1);
      }
    }
  }
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), std::size(stored));
  for (const auto& r : rows) EXPECT_EQ(r.numtrades, r.ident == 700 || r.ident == 702 ? 1 : 0) << r.ident;
}

// The run's record of the stored rows answers every look as the search by key on the drive
// does, over rows that share one key: the same texts in another letter case, both sides and an
// empty one, rows deleted before and after a live one of the same combination, and a key whose
// only row is deleted.
TEST_F(ResultsLoopTest, KnownRowsAnswerAsTheSearchOnTheDrive) {
  const std::string entry = "close > mov(close, 200, simple) + 1";
  const std::string exit = "close < mov(close, 200, simple) - 1";
  const std::string entry2 = "close > mov(close, 200, simple) + 2";
  struct Row {
    int32_t ident;
    std::string entry, exit, rank, conditions, side;
    bool deleted;
  };
  const Row stored[] = {
      {10, entry2, exit, "", "", "L", true},
      {11, entry, exit, "", "", "L", false},
      {12, "CLOSE > MOV(close, 200, simple) + 1", exit, "", "", "S", false},
      {13, entry, exit, "", "", "", false},
      {14, entry2, exit, "", "", "L", false},
      {15, entry2, exit, "", "", "L", true},
      {16, entry, exit, ">rsi(14)", "", "S", false},
      {17, entry, exit, "", "Entry: Market", "", false},
      {18, "volume > 0", "volume < 0", "", "", "L", false},
      {19, "volume > 1", "volume < 1", "", "", "L", true},
  };
  const auto rowOf = [this](const Row& r) {
    auto row = std::make_unique<CombinationResult>(*proto_);
    test::Text(row->entry_string, r.entry.c_str());
    test::Text(row->exit_string, r.exit.c_str());
    test::Text(row->rank, r.rank.c_str());
    test::Text(row->conditions, r.conditions.c_str());
    test::Text(row->ls, r.side.c_str());
    return row;
  };
  {
    DatabaseLockGuard lock;
    LocalTableHandle local(&ResultsDb);
    for (const Row& r : stored) {
      auto row = rowOf(r);
      row->ident = r.ident;
      MakeCombinationKeys(*row);
      std::string error;
      ASSERT_EQ(cbinsert(nullptr, &local.handle, row.get(), &error), 0) << error;
      if (r.deleted) {
        ASSERT_EQ(cbdelete(nullptr, &local.handle, row.get(), 0, &error), 0) << error;
      }
    }
  }
  const Row looks[] = {
      // The row found (0: none) and the texts looked for.
      {11, entry, exit, "", "", "L", false},
      {12, entry, exit, "", "", "S", false},
      {11, "close > MOV(CLOSE, 200, SIMPLE) + 1", exit, "", "", "", false},
      {14, entry2, exit, "", "", "L", false},
      {0, entry2, "CLOSE < mov(close, 200, simple) - 1", "", "", "S", false},
      {0, entry, exit, ">RSI(14)", "", "L", false},
      {16, entry, exit, ">RSI(14)", "", "", false},
      {17, entry, exit, "", "entry: market", "S", false},
      {0, entry, exit, "", "Entry: Limit", "L", false},
      {18, "VOLUME > 0", "volume < 0", "", "", "", false},
      {0, "volume > 1", "volume < 1", "", "", "L", false},
  };
  TableHandle held;  // the run's itr handle, held open as a search run holds it
  held.folder = ResultsDb.folder;
  {
    DatabaseLockGuard lock;
    ASSERT_EQ(OpenTable(&held, TABLE_ITR), 0);
  }
  KnownCombinations known;
  for (const Row& look : looks) {
    SCOPED_TRACE(look.entry + " / " + look.exit + " / " + look.rank + " / " + look.conditions + " / " + look.side);
    auto onDrive = rowOf(look);
    auto fromKnown = std::make_unique<CombinationResult>(*onDrive);
    DatabaseLockGuard lock;
    LocalTableHandle local(&ResultsDb);
    const int driveFound = FindDuplicateCombination(&local.handle, *onDrive);
    const int knownFound = known.Find(&held, *fromKnown);
    EXPECT_EQ(knownFound, driveFound);
    EXPECT_EQ(driveFound ? onDrive->ident : 0, look.ident);
    EXPECT_EQ(knownFound ? fromKnown->ident : 0, look.ident);
    EXPECT_STREQ(fromKnown->entry_string, onDrive->entry_string);  // the stored row's texts
    EXPECT_STREQ(fromKnown->ls, onDrive->ls);
  }
  DatabaseLockGuard lock;
  CloseTable(&held);
}

TEST_F(ResultsLoopTest, FilteredRowsAreNotWrittenExceptForAnUpdateIdent) {
  filters_.Enabled = 1;
  filters_.LineEnabled[0] = 1;
  filters_.LineField[0] = 22;
  filters_.LineComparison[0] = 0;
  filters_.LineValue[0] = 5;
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(completed_, 1);

  const CombinationFilters none;
  NewPass();
  ASSERT_EQ(CompleteResultsLinkList(list_, *proto_, none, completed_, args_), 0);
  const int32_t ident = proto_->ident;
  NewPass();
  AddTrade({1, 3, "AAA", 1, 100, 101});
  args_.updateIdent = ident;
  ASSERT_EQ(Run(), 0);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ident, ident);
  EXPECT_EQ(rows[0].numtrades, 1);  // written although portapr1 is below 5
}

TEST_F(ResultsLoopTest, TheRowPastFiftyThousandIsWrittenAndTheRunStops) {
  test::TradeErrorRecorder errors;
  int32_t rows = 50000;
  args_.rowCount = &rows;
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(rows, 50001);
  EXPECT_EQ(Rows().size(), 1u);
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(
      errors.errors[0].text,
      "Results Database exceeds 50,000 records.  Use the 'File > Clear Database Results' or 'File > Results "
      "Database' menus.");
  EXPECT_EQ(errors.errors[0].stopJob, 1);
  EXPECT_EQ(JobStopRequested.load(), 1);
}

TEST_F(ResultsLoopTest, AMissingUpdateRowFailsPutsTheTradesBackAndCountsNothing) {
  test::EventCapture events;
  const TradeSpec best{1, 3, "AAA", 1, 100, 150};
  AddTrade(best);
  AddTrade({2, 4, "BBB", 2, 100, 90});
  Work().BestTrades = {EntryFor(best)};
  args_.updateIdent = 99;
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(completed_, 0);
  EXPECT_EQ(GetSetupCombinationCount(5), 0);
  EXPECT_EQ(StoredTradeCount(), 2u);
  bool logged = false;
  for (const auto& e : events.Events()) logged |= e.text == "Unable to locate combination 99 for update.";
  EXPECT_TRUE(logged);
}

TEST_F(ResultsLoopTest, TheCounterKeepsNineDigits) {
  ASSERT_EQ(PutSettingString(&ResultsDb, SETTING_COMBINATION_IDENT, 0, "000000041"), 0);
  EXPECT_EQ(NextCombinationIdent(nullptr), 42);
  std::string text;
  GetSettingString(&ResultsDb, SETTING_COMBINATION_IDENT, 0, &text);
  EXPECT_EQ(text, "000000042");
}

std::string StoredLastIdentText() {
  std::string text;
  GetSettingString(&ResultsDb, SETTING_COMBINATION_IDENT, 0, &text);
  return text;
}

// A block reserves ahead in the setting, gives the same idents one by one would, and gives the
// unused rest back at its end.
TEST_F(ResultsLoopTest, AnIdentBlockReservesAheadAndGivesTheUnusedRestBack) {
  ASSERT_EQ(PutSettingString(&ResultsDb, SETTING_COMBINATION_IDENT, 0, "000000041"), 0);
  {
    CombinationIdentBlock block(4);
    EXPECT_EQ(block.Next(), 42);
    EXPECT_EQ(StoredLastIdentText(), "000000045");  // reserved before the first is used
    for (int32_t expected = 43; expected <= 47; ++expected) EXPECT_EQ(block.Next(), expected);
    EXPECT_EQ(StoredLastIdentText(), "000000049");
  }
  EXPECT_EQ(StoredLastIdentText(), "000000047");
  EXPECT_EQ(NextCombinationIdent(nullptr), 48);
}

// Another writer that takes an ident while a block is held gets one above the block, and the
// block then neither gives that ident again nor lowers the setting below it.
TEST_F(ResultsLoopTest, AnIdentBlockNeverGivesAnIdentAnotherWriterTook) {
  CombinationIdentBlock block(3);
  EXPECT_EQ(block.Next(), 1);
  EXPECT_EQ(NextCombinationIdent(nullptr), 4);
  EXPECT_EQ(block.Next(), 2);
  EXPECT_EQ(block.Next(), 3);
  EXPECT_EQ(block.Next(), 5);  // the next block starts above the other writer's ident
  EXPECT_EQ(NextCombinationIdent(nullptr), 8);
  block.Release();
  EXPECT_EQ(StoredLastIdentText(), "000000008");
  EXPECT_EQ(NextCombinationIdent(nullptr), 9);
}

TEST_F(ResultsLoopTest, ZRatioUsesTheReducedSumsAndTheIniSwitchesLogThem) {
  test::TestDataFolder data;
  ASSERT_EQ(WriteProgramIniKey("ShowZRatio", "1"), 0);
  ASSERT_EQ(WriteProgramIniKey("Debug", "1"), 0);
  test::EventCapture events;
  const TradeSpec best{1, 3, "AAA", 1, 100, 150};
  AddTrade(best);
  AddTrade({2, 4, "BBB", 2, 100, 102});
  AddTrade({3, 5, "CCC", 3, 100, 104});
  AddTrade({4, 6, "DDD", 4, 100, 103});
  Work().BestTrades = {EntryFor(best)};
  Work().RandomSum = 1;
  Work().RandomSumSquares = 3;
  Work().RandomCount = 3;
  ASSERT_EQ(Run(), 0);
  EXPECT_NEAR(Rows().at(0).zratio, ComputeZRatio(9, 29, 3, 1, 3, 3), 1e-5);
  std::vector<std::string> texts;
  for (const auto& e : events.Events()) texts.push_back(e.text);
  const std::vector<std::string> expected = {
      "ZRatio Random Trades: X=1.000000 X2=3.000000 N=3",
      "ZRatio Average Trades: X=9.000000 X2=29.000000 N=3",
      "Debug: Enter update  of combination in database",
  };
  for (const std::string& text : expected) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
  }
}

TEST_F(ResultsLoopTest, MultiSystemRowsKeepTheirLongTextsWholeAndFindThemAgain) {
  proto_->str_ident = 1000007;
  std::string entry(6000, 'E');  // longer than the fixed buffer
  std::string exit = "C < $cursector";
  proto_->entryText = entry.data();
  proto_->exitText = exit.data();
  ASSERT_EQ(Run(), 0);
  const int32_t ident = proto_->ident;
  ASSERT_NE(ident, 0);
  NewPass();
  proto_->run_pct = 25;  // no utilization comparison for these rows
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(proto_->ident, 0);
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].run_pct, 25);
  auto row = std::make_unique<CombinationResult>();
  std::memset(static_cast<void*>(row.get()), 0, sizeof(CombinationResult));
  row->str_ident = 1000007;
  DatabaseLockGuard lock;
  LocalTableHandle local(&ResultsDb);
  ASSERT_EQ(FindDuplicateCombinationMemo(&local.handle, *row, entry, exit, "", ""), 1);
  EXPECT_EQ(row->ident, ident);
  EXPECT_EQ(FindDuplicateCombinationMemo(&local.handle, *row, entry + "X", exit, "", ""), 0);
  proto_->entryText = proto_->exitText = nullptr;
}

// Four bytes of a file as it is on disk, little-endian.
uint32_t WordOnDisk(const std::string& path, std::streamoff offset) {
  std::ifstream in(path, std::ios::binary);
  unsigned char b[4] = {};
  in.seekg(offset);
  in.read(reinterpret_cast<char*>(b), sizeof b);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

// Rows written through an itr handle that the caller keeps open from pass to pass: after every
// row the handle is still open, the files on disk count the row and carry no changing mark on
// the index (so a process killed there leaves tables that open as they are), another handle
// finds the row through the index, and the next pass of the same combination finds it again
// and updates it. A failed row closes the handle; the next row opens it again, on the Results
// Database as it then is.
TEST_F(ResultsLoopTest, RowsThroughAHandleKeptOpenAreCommittedAndFoundAgain) {
  TableHandle held;
  args_.rowTable = &held;
  const auto closeHeld = [&] {
    DatabaseLockGuard lock;
    CloseTable(&held);
  };
  const auto expectCommitted = [&](uint32_t rows) {
    std::string dbf;
    EXPECT_EQ(BuildTablePath(&ResultsDb, TABLE_ITR, &dbf), 0);
    EXPECT_NE(held.table, nullptr);
    EXPECT_EQ(WordOnDisk(dbf, 4), rows);                              // the header's record count
    EXPECT_EQ(WordOnDisk(ChangeTableExtension(dbf, "cdx"), 16), 0u);  // no changing mark
    for (const CombinationResult& r : Rows()) {
      auto found = std::make_unique<CombinationResult>();
      found->ident = r.ident;
      DatabaseLockGuard lock;
      LocalTableHandle other(&ResultsDb);
      EXPECT_EQ(cbchain(nullptr, &other.handle, found.get(), nullptr, 0, nullptr), 0) << r.ident;
    }
  };

  ASSERT_EQ(Run(), 0);
  const int32_t first = proto_->ident;
  ASSERT_NE(first, 0);
  expectCommitted(1);

  NewPass();
  AddTrade({1, 3, "AAA", 1, 100, 110});
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(proto_->ident, 0);  // found and updated
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].numtrades, 1);
  expectCommitted(1);

  NewPass();
  test::Text(proto_->exit_string, "C < O - 1");
  ASSERT_EQ(Run(), 0);
  EXPECT_NE(proto_->ident, 0);
  expectCommitted(2);

  NewPass();
  AddTrade({2, 4, "BBB", 2, 100, 90});
  args_.updateIdent = first;
  ASSERT_EQ(Run(), 0);
  expectCommitted(2);
  for (const CombinationResult& r : Rows()) EXPECT_EQ(r.numtrades, r.ident == first ? 1 : 0);

  NewPass();
  args_.updateIdent = 99;
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(held.table, nullptr);
  args_.updateIdent = 0;

  // The Results Database moves to another folder between two rows.
  const std::string firstFolder = ResultsDb.folder;
  ASSERT_EQ(SetTableDirectory(&ResultsDb, databases_.str() + "results2"), 0);
  test::Create(ResultsDb, TABLE_CFG);
  test::Create(ResultsDb, TABLE_ITR);
  NewPass();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(held.folder, ResultsDb.folder);
  ASSERT_EQ(Rows().size(), 1u);
  expectCommitted(1);
  closeHeld();
  ResultsDb.folder = firstFolder;
  EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(ResultsLoopTest, DetailedAnalysisHelpersTakeTheBestAndWorstTradesOut) {
  const TradeSpec best{1, 3, "AAA", 1, 100, 150};
  const TradeSpec worst{2, 4, "BBB", 2, 100, 80};
  AddTrade(best);
  AddTrade(worst);
  AddTrade({3, 5, "CCC", 3, 100, 104});
  Work().BestTrades = {EntryFor(best)};
  Work().WorstTrades = {EntryFor(worst)};
  double total = 100;
  ASSERT_EQ(SubtractTradeReturns(RunTradeSettings, list_, total), 0);
  EXPECT_NEAR(total, 100 - test::ReturnOf(best) - test::ReturnOf(worst), 1e-9);
  double sum = args_.sums.sum;
  double squares = args_.sums.sumSquares;
  int32_t count = args_.sums.count;
  ASSERT_EQ(RemoveTradesFromTotals(list_, sum, squares, count), 0);
  EXPECT_NEAR(sum, 4, 1e-5);
  EXPECT_NEAR(squares, 16, 1e-3);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(StoredTradeCount(), 1u);
  total = 0;
  SubtractTradeReturns(RunTradeSettings, list_, total);  // the trades are gone: nothing subtracted
  EXPECT_EQ(total, 0);
  EXPECT_EQ(Work().Result->numtrades, 3);  // the item's totals are not touched
}

// A batch slot's items are set up again for every batch: an item left from an earlier batch,
// with a row, sums, trade lists and months of its own, comes out as a fresh copy would.
TEST(CombinationWorkTest, ItemsSetUpAgainAreLikeFreshCopies) {
  CombinationWorkList from;
  for (int32_t sector : {0, 7}) {
    auto item = std::make_unique<CombinationWork>();
    item->SectorIdent = sector;
    item->ResultGroupIdent = 40 + sector;
    item->SectorName = sector ? "Banks" : "";
    item->SectorMissing = sector ? 1 : 0;
    item->SymbolCount = 3 + sector;
    if (sector) item->htSymbols = {11, 12};
    from.push_back(std::move(item));
  }
  CombinationWorkList fresh;
  CopyCombinationWorkItems(from, fresh);

  CombinationWorkList reused;
  CopyCombinationWorkItems(from, reused);
  reused.push_back(std::make_unique<CombinationWork>());  // a longer list from a wider batch
  for (auto& item : reused) {
    item->SectorName = "Left over";
    item->htSymbols.insert(99);
    item->Result->numtrades = 12;
    item->Result->avgtrade = 3.5;
    item->Result->pgp_ident = 1;
    RunningStatsAdd(item->TradeStats, 2.0);
    ASSERT_TRUE(AddPeriodReturn(item->Periods, YmdToDayNumber(3, 4, 2021), 1.5));
    item->BestTrades.push_back(BestWorstEntry{});
    item->WorstTrades.push_back(BestWorstEntry{});
    item->RandomSum = item->RandomSumSquares = 1;
    item->RandomCount = 1;
  }
  CopyCombinationWorkItems(from, reused);

  ASSERT_EQ(reused.size(), fresh.size());
  for (size_t i = 0; i < fresh.size(); ++i) {
    const CombinationWork& a = *reused[i];
    const CombinationWork& b = *fresh[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(a.SectorIdent, b.SectorIdent);
    EXPECT_EQ(a.ResultGroupIdent, b.ResultGroupIdent);
    EXPECT_EQ(a.SectorName, b.SectorName);
    EXPECT_EQ(a.SectorMissing, b.SectorMissing);
    EXPECT_EQ(a.SymbolCount, b.SymbolCount);
    EXPECT_EQ(a.htSymbols, b.htSymbols);
    EXPECT_EQ(std::memcmp(a.Result.get(), b.Result.get(), sizeof(CombinationResult)), 0);
    EXPECT_EQ(a.Result->pgp_ident, b.ResultGroupIdent);
    EXPECT_EQ(a.TradeStats.count, 0);
    EXPECT_EQ(a.TradeStats.sum, 0);
    EXPECT_TRUE(a.Periods.empty());
    EXPECT_TRUE(a.BestTrades.empty());
    EXPECT_TRUE(a.WorstTrades.empty());
    EXPECT_EQ(a.RandomCount, 0);
    EXPECT_EQ(a.RandomSum, 0);
  }
}

TEST(OneClickWeightTest, SumsImportanceSquaredTimesWeightPlusOne) {
  OneClickField fields[3]{};
  fields[0].importance = 3;
  fields[0].weight = 1;
  fields[1].importance = -2;
  fields[1].weight = 0;
  fields[2].importance = 50000;  // beyond 32 bits once squared and weighted
  fields[2].weight = 3;
  EXPECT_EQ(OneClickScoreWeightTotal(fields, 2), 9 * 2 + 4 * 1);
  EXPECT_EQ(OneClickScoreWeightTotal(fields, 3), 22 + int64_t{2500000000} * 4);
  EXPECT_EQ(OneClickScoreWeightTotal(nullptr, 0), 0);
}

struct FilterCase {
  const char* ls;
  int32_t field;
  int32_t comparison;
  double value;
  int expected;
};

TEST(CombinationFilterTest, FieldsSidesAndComparisons) {
  auto row = std::make_unique<CombinationResult>();
  std::memset(static_cast<void*>(row.get()), 0, sizeof(CombinationResult));
  row->portapr1 = 4.2;
  row->numgain = 10;
  row->numloss = 3;
  row->avgtrade = 2;
  row->ratio = 70;
  const FilterCase cases[] = {
      {"L", 22, 0, 5.0, 0}, {"L", 90, 0, 4.0, 1}, {"", 22, 0, 5.0, 0}, {"", 22, 1, 5.0, 1},
      {"L", 5, 0, 5, 1},    {"S", 5, 0, 5, 0},    {"S", 6, 0, 5, 1},   {"", 5, 1, 5, 1},
      {"S", 10, 1, 0, 1},   {"L", 10, 1, 0, 0},   {"S", 73, 2, 30, 1}, {"X", 22, 1, 5, 0},
      {"L", 999, 1, 5, 0},  {"L", 7, 5, 0, 0},
  };
  for (const FilterCase& c : cases) {
    test::Text(row->ls, c.ls);
    EXPECT_EQ(TestCombinationFilter(*row, c.field, c.comparison, c.value), c.expected)
        << "ls '" << c.ls << "' field " << c.field << " comparison " << c.comparison;
  }
  CombinationFilters f;
  test::Text(row->ls, "L");
  EXPECT_EQ(PassesCombinationFilters(*row, f), 1);
  f.LineEnabled[0] = f.LineEnabled[1] = 1;
  f.LineField[0] = 22;  // portapr1 > 5: no
  f.LineValue[0] = 5;
  f.LineField[1] = 5;  // numgain > 5: yes
  f.LineValue[1] = 5;
  EXPECT_EQ(PassesCombinationFilters(*row, f), 1);
  f.LineEnabled[3] = 1;  // exclude numtrades ... numgain < 20
  f.LineField[3] = 5;
  f.LineComparison[3] = 1;
  f.LineValue[3] = 20;
  EXPECT_EQ(PassesCombinationFilters(*row, f), 0);
}

TEST(CombinationFilterTest, LoadReadsTheNumberedSettings) {
  test::ScopedDatabases databases;
  test::Create(ResultsDb, TABLE_CFG);
  EXPECT_EQ(PutSettingInt(&ResultsDb, SETTING_FILTERS_ENABLED, 0, 1), 0);
  EXPECT_EQ(PutSettingInt(&ResultsDb, SETTING_FILTER_LINE_ENABLED, 4, 1), 0);
  EXPECT_EQ(PutSettingInt(&ResultsDb, SETTING_FILTER_LINE_FIELD, 4, 91), 0);
  EXPECT_EQ(PutSettingInt(&ResultsDb, SETTING_FILTER_LINE_COMPARISON, 4, 2), 0);
  EXPECT_EQ(PutSettingString(&ResultsDb, SETTING_FILTER_LINE_VALUE, 4, "12.50"), 0);
  CombinationFilters f;
  LoadCombinationFilters(&ResultsDb, f);
  EXPECT_EQ(f.Enabled, 1);
  EXPECT_EQ(f.UseOnSectors, 0);
  EXPECT_EQ(f.LineEnabled[4], 1);
  EXPECT_EQ(f.LineField[4], 91);
  EXPECT_EQ(f.LineComparison[4], 2);
  EXPECT_DOUBLE_EQ(f.LineValue[4], 12.5);
  EXPECT_EQ(f.LineEnabled[0], 0);
}

}  // namespace
}  // namespace mv
