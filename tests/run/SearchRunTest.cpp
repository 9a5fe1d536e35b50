// The search run end to end: a strategy or AutoSearch job runs over price files of generated
// symbols in a temporary data folder, with real securities, system and results tables, and its
// itr rows are read back.
#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "GeneratedSymbols.h"
#include "ResultsTestSupport.h"
#include "core/AppState.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "core/RandomSeed.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableRows.h"
#include "prices/PriceFile.h"
#include "run/BackgroundRelease.h"
#include "run/CombinationBuilder.h"
#include "run/ResultsLoop.h"
#include "run/SymbolEvaluation.h"
#include "run/SymbolLists.h"
#include "run/SearchRun.h"
#include "run/StrategyRunJob.h"
#include "run/TradeSettings.h"
#include "run/TradeSettingsForm.h"
#include "support/KilledChild.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

using test::Put;
using test::Text;

constexpr int32_t kFirstDate = 20150102;
constexpr int kBars = 750;
constexpr int32_t kStrategyIdent = 7;
constexpr const char* kCrossEntry = "mov(close,5,s) > mov(close,20,s)";
constexpr const char* kCrossExit = "mov(close,5,s) < mov(close,20,s)";

class SearchRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetJobFlags();
    for (TableType t : {TABLE_SYM, TABLE_GRS, TABLE_EXC, TABLE_FPM, TABLE_PGP, TABLE_CFG}) test::Create(SecuritiesDb, t);
    for (TableType t : {TABLE_STR, TABLE_PGP, TABLE_CFG}) test::Create(SystemDb, t);
    for (TableType t : {TABLE_CFG, TABLE_ITR}) test::Create(ResultsDb, t);
    securities_.emplace();
    securities_->Make(databases_, 20, kBars, kFirstDate);
    job_.name = "Cross";
    job_.setupKind = RUN_STRATEGY;
    job_.setupIdent = kStrategyIdent;
    job_.sectorIdent = kSectorAllAsOne;
    job_.utilization = 100;
    job_.lastField = 1;
    Strategy("Cross", kStrategyIdent, kCrossEntry, kCrossExit, "");
  }
  void TearDown() override {
    SetProgressListener({});
    SetCombinationBuilderFactory({});
    SetFixedRandomSeed(std::nullopt);
    CurrentJobRequest = nullptr;
    securities_.reset();
    ResetJobFlags();
  }

  void Strategy(const char* name, int32_t ident, const char* entry, const char* exit, const char* variables) {
    test::PutStrategy(name, ident, entry, exit, variables);
  }
  void Sector(int32_t ident, const char* name, const std::string& members) { test::PutSector(ident, name, members); }

  // The strategy "Grid" (ident 8) of a simple-average crossover over the given variables, run
  // from here on with the best and worst two trades taken out of every row.
  void GridStrategy(const char* variables) {
    CurrentTradeSettings.RemoveBestWorstTrades = 2;
    Strategy("Grid", 8, "mov(close,fast,s) > mov(close,slow,s)", "mov(close,fast,s) < mov(close,slow,s)", variables);
    job_.name = "Grid";
    job_.setupIdent = 8;
  }

  // Runs the job as the controller would: through its body, with CurrentJobRequest set.
  void RunJob() {
    ResetJobFlags();
    JobDoneEvent.Reset();
    CurrentJobRequest = &job_;
    RunStrategyJob();
    CurrentJobRequest = nullptr;
    EXPECT_TRUE(JobDoneEvent.IsSet());
  }

  std::vector<CombinationResult> Rows() { return test::StoredResultRows(); }

  // Index rebuilds work in the data folder: each test has its own, so that test processes
  // running side by side never share one.
  test::TestDataFolder dataFolder_;
  test::ScopedDatabases databases_;
  StrategyJobRequest job_;
  std::optional<test::GeneratedSecurities> securities_;
};

TEST_F(SearchRunTest, StrategyOverOneSectorWritesOneRowAndARerunOfTheJobKeepsItsIdent) {
  std::string members;
  for (int i = 1; i <= 20; ++i) members += (i > 1 ? "," : "") + std::to_string(i);
  Sector(30, "Tech", members);
  job_.sectorIdent = 30;
  job_.sectorName = "Tech";
  RunJob();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 1);
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  const CombinationResult& row = rows.front();
  EXPECT_EQ(row.str_ident, kStrategyIdent);
  EXPECT_EQ(row.pgp_ident, 30);
  EXPECT_EQ(row.sym_count, 20);
  EXPECT_EQ(row.run_pct, 100);
  EXPECT_GT(row.numtrades, 20);
  EXPECT_STREQ(row.entry_string, kCrossEntry);
  EXPECT_STREQ(row.ls, "L");
  EXPECT_STREQ(row.use_first, "Y");
  EXPECT_STREQ(row.use_last, "N");
  const int32_t ident = row.ident;
  const int32_t trades = row.numtrades;
  EXPECT_EQ(GetSetupCombinationCount(kStrategyIdent), 1);

  RunJob();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().ident, ident);
  EXPECT_EQ(rows.front().numtrades, trades);
}

// Rewrites a stored row (by its ident) as the Results Listing does when the user edits it.
void UpdateStoredRow(const CombinationResult& row) {
  DatabaseLockGuard lock;
  LocalTableHandle local(&ResultsDb);
  CombinationResult copy = row;
  std::string error;
  ASSERT_EQ(cbupdate(nullptr, &local.handle, &copy, nullptr, 0, &error), 0) << error;
}

// The last field of a queued run says "from RAM" with 1 and names the row to run again with
// any larger number, so the rerun tests start their rows' idents above 1.
void StartIdentsAt(int32_t first) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%09d", first - 1);
  ASSERT_EQ(PutSetting(&ResultsDb, SETTING_COMBINATION_IDENT, 0, 0, 0.0, digits), 0);
}

TEST_F(SearchRunTest, RerunOfAStoredRowRunsItsOwnTextsAtFullUtilizationAndRewritesTheSameRow) {
  StartIdentsAt(42);
  std::string members;
  for (int i = 1; i <= 20; ++i) members += (i > 1 ? "," : "") + std::to_string(i);
  Sector(30, "Tech", members);
  job_.sectorIdent = 30;
  job_.sectorName = "Tech";
  job_.utilization = 50;
  RunJob();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  CombinationResult first = rows.front();
  ASSERT_EQ(first.run_pct, 50);
  ASSERT_EQ(first.sym_count, 10);
  // The user marks the row; then the strategy itself is changed and exits at the other side.
  Text(first.user1, "Y");
  Text(first.comments, "watch this one");
  first.grade = 7;
  UpdateStoredRow(first);
  {
    LocalTableHandle local(&SystemDb);
    std::string error;
    ASSERT_EQ(cbempty(nullptr, &local.handle, TABLE_STR, &error), 0) << error;
  }
  Strategy("Cross", kStrategyIdent, "close > 1", "close < 1", "");

  int rebuilds = 0;
  SetSearchRunWindowHooks({}, [&] { ++rebuilds; });
  std::vector<std::string> titles;
  SetProgressListener([&](int kind, const std::string& text, int32_t) {
    if (kind == PROGRESS_STATUS_AREA) titles.push_back(text);
  });
  job_.lastField = first.ident;
  job_.sectorIdent = kSectorAllAsOne;  // the rerun takes the stored row's sector
  job_.utilization = 25;
  RunJob();
  SetSearchRunWindowHooks({}, {});
  SetProgressListener({});
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 1);
  EXPECT_EQ(rebuilds, 1);
  EXPECT_EQ(titles, std::vector<std::string>{"Strategy: Cross"});

  rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  const CombinationResult again = rows.front();  // a copy: rows is read again below
  // Kept: the ident, the stored texts and sector, the side and the user's fields.
  EXPECT_EQ(again.ident, first.ident);
  EXPECT_STREQ(again.entry_string, kCrossEntry);
  EXPECT_STREQ(again.exit_string, kCrossExit);
  EXPECT_EQ(again.pgp_ident, 30);
  EXPECT_EQ(again.str_ident, kStrategyIdent);
  EXPECT_STREQ(again.ls, "L");
  EXPECT_STREQ(again.use_first, "Y");
  EXPECT_STREQ(again.user1, "Y");
  EXPECT_STREQ(again.comments, "watch this one");
  EXPECT_EQ(again.grade, 7);
  // Replaced: every symbol of the sector is evaluated, whatever the job's utilization said.
  EXPECT_EQ(again.run_pct, 100);
  EXPECT_EQ(again.sym_count, 20);
  EXPECT_GT(again.numtrades, 0);

  // A second rerun gives the very same figures.
  RunJob();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().ident, first.ident);
  EXPECT_EQ(rows.front().numtrades, again.numtrades);
  EXPECT_DOUBLE_EQ(rows.front().avgtrade, again.avgtrade);
}

TEST_F(SearchRunTest, RerunErrorsLeaveTheStoredRowAsItWas) {
  StartIdentsAt(42);
  Sector(30, "Tech", "1,2,3,4,5");
  job_.sectorIdent = 30;
  RunJob();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  const CombinationResult stored = Rows().at(0);
  // A sector that the system database still knows but the securities database no longer has.
  SectorRecord gone{};
  Text(gone.grp_name, "Gone");
  gone.grp_ident = 41;
  Put(SystemDb, gone);

  struct Case {
    int32_t rowGroup;  // the stored row's pgp_ident
    int32_t rerunIdent;
    std::string text;
  };
  const int32_t ident = stored.ident;
  const std::vector<Case> cases = {
      {30, ident + 100, "Unable to locate requested combination " + std::to_string(ident + 100) + "."},
      {99, ident, "Unable to locate necessary Sector for rerunning combination " + std::to_string(ident)},
      {41, ident, "Sector Gone is no longer available to rerun combination " + std::to_string(ident)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CombinationResult row = stored;
    row.pgp_ident = c.rowGroup;
    UpdateStoredRow(row);
    job_.lastField = c.rerunIdent;
    RunJob();
    EXPECT_EQ(JobFailed.load(), 1);
    EXPECT_EQ(JobErrorText.Get(), c.text);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().numtrades, stored.numtrades);
    EXPECT_EQ(rows.front().pgp_ident, c.rowGroup);
  }
}

TEST_F(SearchRunTest, StrategyVariablesGiveOneRowPerGridPointAndHalfUtilizationHalfTheSymbols) {
  Strategy("Grid", 8, "mov(close,fast,s) > mov(close,20,s)", kCrossExit, "fast,3,5,1");
  job_.name = "Grid";
  job_.setupIdent = 8;
  job_.utilization = 50;
  RunJob();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  std::vector<std::string> entries, values;
  for (const auto& r : rows) {
    entries.push_back(r.entry_string);
    values.push_back(r.variables);
    EXPECT_EQ(r.sym_count, 10);
    EXPECT_EQ(r.run_pct, 50);
    EXPECT_EQ(r.pgp_ident, 0);
  }
  std::sort(entries.begin(), entries.end());
  std::sort(values.begin(), values.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"mov(close,3,s) > mov(close,20,s)", "mov(close,4,s) > mov(close,20,s)",
                                               "mov(close,5,s) > mov(close,20,s)"}));
  EXPECT_EQ(values, (std::vector<std::string>{"3", "4", "5"}));
  EXPECT_EQ(GetSetupCombinationCount(8), 3);
}

// The figures of a row that do not depend on when it was written.
struct RowFigures {
  std::string variables, entry, exit, side;
  int32_t group, symbols, trades, gains, losses, gainDays, lossDays, days, ends;
  double avgGain, avgLoss, avgTrade, best, worst, apr1, apr5, apr20, rawApr, stdTrade, stdMonth, stdYear, zratio;

  explicit RowFigures(const CombinationResult& r)
      : variables(r.variables), entry(r.entry_string), exit(r.exit_string), side(r.ls), group(r.pgp_ident),
        symbols(r.sym_count), trades(r.numtrades), gains(r.numgain), losses(r.numloss), gainDays(r.gaindays),
        lossDays(r.lossdays), days(r.days), ends(r.totend), avgGain(r.avggain), avgLoss(r.avgloss),
        avgTrade(r.avgtrade), best(r.best_trd), worst(r.worst_trd), apr1(r.portapr1), apr5(r.portapr5),
        apr20(r.portapr20), rawApr(r.raw_apr), stdTrade(r.std_trade), stdMonth(r.std_month), stdYear(r.std_year),
        zratio(r.zratio) {}
  bool operator==(const RowFigures&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RowFigures& f) {
  return out << f.variables << " " << f.side << ": " << f.trades << " trades, avg " << f.avgTrade << ", best "
             << f.best << ", worst " << f.worst << ", apr1 " << f.apr1 << ", z " << f.zratio;
}

TEST_F(SearchRunTest, GridFromMemoryWritesTheSameRowsAsOnePassPerCombination) {
  // Four workers over two symbols and over seven: "from RAM" evaluates several combinations in
  // one pass (over seven symbols after a first combination alone), "from Drive" one combination
  // per pass. The combinations differ only in their variables' values, over the same symbols.
  // The best and worst trades are taken out of every row, so each row's trade store and totals
  // must be its own combination's alone.
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_EVALUATION_THREADS, 0, 4), 0);
  Sector(30, "Pair", "1,2");
  Sector(31, "Seven", "1,2,3,4,5,6,7");
  GridStrategy("fast,3,7,1,slow,10,30,10");
  // One seed for both runs, so that the random samples of the Z-ratio are the same too.
  SetFixedRandomSeed(20260101u);
  // Both sides: each grid point long and then short. All securities and each sector last: a row
  // for each of the three items of every grid point, from the slots that the runs before left
  // (with one item each) as from new ones.
  for (auto [sector, side] : {std::pair{30, POSITION_TYPES_LONG}, std::pair{30, POSITION_TYPES_SHORT},
                              std::pair{31, POSITION_TYPES_LONG}, std::pair{31, POSITION_TYPES_BOTH},
                              std::pair{kSectorAllAndEach, POSITION_TYPES_LONG}}) {
    SCOPED_TRACE(side == POSITION_TYPES_LONG ? "long" : side == POSITION_TYPES_SHORT ? "short" : "both");
    SCOPED_TRACE(sector);
    // The slots of the run before are kept by now.
    WaitForBackgroundReleases();
    job_.sectorIdent = sector;
    EXPECT_EQ(PutSettingInt(&ResultsDb, SETTING_POSITION_SIDE, 0, side), 0);
    std::vector<std::vector<RowFigures>> runs;
    std::vector<std::vector<int32_t>> idents;
    for (int32_t fromRam : {0, 1}) {
      {
        LocalTableHandle local(&ResultsDb);
        std::string error;
        ASSERT_EQ(cbempty(nullptr, &local.handle, TABLE_ITR, &error), 0) << error;
      }
      job_.lastField = fromRam;
      RunJob();
      ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
      runs.emplace_back();
      idents.emplace_back();
      for (const CombinationResult& r : Rows()) {
        runs.back().emplace_back(r);
        idents.back().push_back(r.ident);
      }
    }
    ASSERT_EQ(runs[0].size(), side == POSITION_TYPES_BOTH ? 30u : sector == kSectorAllAndEach ? 45u : 15u);
    EXPECT_EQ(runs[1], runs[0]);
    for (size_t i = 0; i < runs[1].size(); ++i) {
      const bool shortRow = side == POSITION_TYPES_SHORT || (side == POSITION_TYPES_BOTH && i % 2 == 1);
      EXPECT_EQ(runs[1][i].side, shortRow ? "S" : "L") << i;
    }
    // Written in grid order with consecutive idents, one more than the rows before them.
    EXPECT_EQ(runs[1].front().variables, "3,10");
    EXPECT_EQ(runs[1].back().variables, "7,30");
    for (size_t i = 1; i < idents[1].size(); ++i) EXPECT_EQ(idents[1][i], idents[1][i - 1] + 1);
    EXPECT_EQ(idents[1].front(), idents[0].back() + 1);
    EXPECT_GT(runs[1].front().trades, 0);
  }
}

// Every field of a stored row as the table holds it, by field name, without the fields that
// name the run (its ident, date, time and speed).
std::vector<std::pair<std::string, std::string>> StoredFields(const CombinationResult& row) {
  const TableDefinition* def = FindTableDefinition(TABLE_ITR);
  std::vector<std::pair<std::string, std::string>> fields;
  for (int f = 0; f < def->fieldCount; ++f) {
    const std::string name = def->fields[f].name;
    if (name == "ident" || name == "run_date" || name == "run_time" || name == "itr_speed") continue;
    const int list[] = {f, -1};
    std::string text;
    EXPECT_EQ(BindRecord(*def, nullptr, BINDER_KEY, const_cast<CombinationResult*>(&row), list, &text), 0);
    fields.emplace_back(name, text);
  }
  return fields;
}

// Every trade of a combination, byte for byte, in the store's order, and the items' totals to
// the last bit.
std::vector<std::string> TradeBytes(const DayTradeStore& store, const CombinationWorkList& items) {
  std::vector<std::string> trades;
  for (const auto& work : items) {
    const CombinationResult& r = *work->Result;
    char text[512];
    std::snprintf(text, sizeof text, "%d %d %d %a %a %a %a %a %a %a %a %a %d", r.numtrades, r.numgain, r.sym_count,
                  r.avggain, r.avgloss, r.avgtrade, r.raw_spd, work->TradeStats.sum, work->TradeStats.sumSquares,
                  work->RandomSum, work->RandomSumSquares, static_cast<double>(work->Periods.size()),
                  work->RandomCount);
    trades.emplace_back(text);
    std::vector<std::string> periods;
    for (const auto& [key, period] : work->Periods) {
      std::snprintf(text, sizeof text, "%s %a %d", key.c_str(), period.sum, period.count);
      periods.emplace_back(text);
    }
    std::sort(periods.begin(), periods.end());
    trades.insert(trades.end(), periods.begin(), periods.end());
    for (const auto* list : {&work->BestTrades, &work->WorstTrades}) {
      for (const BestWorstEntry& e : *list) {
        std::snprintf(text, sizeof text, "%a %d %d", e.Return, e.SymbolIdent, e.EntryDay);
        trades.emplace_back(text);
      }
    }
  }
  for (int32_t slot = store.NextSlot(0); slot < kDaySlotCount; slot = store.NextSlot(slot + 1)) {
    for (const auto& t : store.Slot(slot)->trades) {
      trades.emplace_back(reinterpret_cast<const char*>(t.get()), sizeof(TradeRecord));
      trades.back() += "@" + std::to_string(slot);
    }
  }
  return trades;
}

TEST_F(SearchRunTest, EightWorkersKeepingSeriesWriteTheRowsAndTradesOfOneWorkerKeepingNone) {
  // A grid from memory over twenty symbols, long and short, with the best and worst trades
  // taken out: eight workers (each symbol's trades filed on its own and handed over in the
  // symbols' order) that keep each symbol's averages for the combinations that share them,
  // against one worker that works every series out for every combination.
  GridStrategy("fast,3,8,1,slow,15,25,10");
  SetFixedRandomSeed(20260102u);
  std::vector<std::vector<std::string>> trades;
  SetSearchRunTradeListener(
      [&](const DayTradeStore& store, const CombinationWorkList& items) { trades.push_back(TradeBytes(store, items)); });
  for (int32_t side : {POSITION_TYPES_LONG, POSITION_TYPES_SHORT}) {
    SCOPED_TRACE(side == POSITION_TYPES_LONG ? "long" : "short");
    EXPECT_EQ(PutSettingInt(&ResultsDb, SETTING_POSITION_SIDE, 0, side), 0);
    std::vector<std::vector<std::vector<std::pair<std::string, std::string>>>> rows;
    std::vector<std::vector<std::vector<std::string>>> tradesOfRun;
    for (int32_t workers : {1, 8}) {
      {
        LocalTableHandle local(&ResultsDb);
        std::string error;
        ASSERT_EQ(cbempty(nullptr, &local.handle, TABLE_ITR, &error), 0) << error;
      }
      EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_EVALUATION_THREADS, 0, workers), 0);
      SetSeriesKeeping(workers > 1);
      trades.clear();
      RunJob();
      SetSeriesKeeping(true);
      ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
      rows.emplace_back();
      for (const CombinationResult& r : Rows()) rows.back().push_back(StoredFields(r));
      tradesOfRun.push_back(trades);
    }
    ASSERT_EQ(rows[0].size(), 12u);
    ASSERT_EQ(tradesOfRun[0].size(), 12u);
    size_t tradeCount = 0;
    for (size_t i = 0; i < rows[0].size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(rows[1][i], rows[0][i]);
      EXPECT_EQ(tradesOfRun[1][i] == tradesOfRun[0][i], true);
      tradeCount += tradesOfRun[0][i].size();
    }
    EXPECT_GT(tradeCount, 100u);
  }
  SetSearchRunTradeListener({});
}

TEST_F(SearchRunTest, OneWorkerKeepingSeriesWritesTheRowsAndTradesOfOneKeepingNoneOverSymbolsOfOtherLengths) {
  // One worker walks every symbol for each combination in turn, so the slot of the slow average
  // takes the kept 15-day and 25-day averages by turns, each symbol's own; symbols of fewer bars
  // come between those of more, so the work series are read shorter and grow again.
  for (int32_t ident : {21, 23}) test::AddGeneratedSymbol(ident, kBars - 250, kFirstDate);
  test::AddGeneratedSymbol(22, kBars - 500, kFirstDate);
  test::AddGeneratedSymbol(24, kBars, kFirstDate);
  GridStrategy("fast,3,8,1,slow,15,25,10");
  SetFixedRandomSeed(20260102u);
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_EVALUATION_THREADS, 0, 1), 0);
  std::vector<std::vector<std::string>> trades;
  SetSearchRunTradeListener(
      [&](const DayTradeStore& store, const CombinationWorkList& items) { trades.push_back(TradeBytes(store, items)); });
  std::vector<std::vector<std::pair<std::string, std::string>>> rows[2];
  std::vector<std::vector<std::string>> tradesOfRun[2];
  for (bool keep : {false, true}) {
    {
      LocalTableHandle local(&ResultsDb);
      std::string error;
      ASSERT_EQ(cbempty(nullptr, &local.handle, TABLE_ITR, &error), 0) << error;
    }
    SetSeriesKeeping(keep);
    trades.clear();
    RunJob();
    SetSeriesKeeping(true);
    ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
    for (const CombinationResult& r : Rows()) rows[keep].push_back(StoredFields(r));
    tradesOfRun[keep] = trades;
  }
  SetSearchRunTradeListener({});
  ASSERT_EQ(rows[0].size(), 12u);
  ASSERT_EQ(rows[1].size(), rows[0].size());
  ASSERT_EQ(tradesOfRun[1].size(), tradesOfRun[0].size());
  for (size_t i = 0; i < rows[0].size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[1][i], rows[0][i]);
  }
  for (size_t i = 0; i < tradesOfRun[0].size(); ++i) EXPECT_EQ(tradesOfRun[1][i] == tradesOfRun[0][i], true) << i;
}

TEST_F(SearchRunTest, EachSectorModeRunsOnePassPerSectorWithTheSectorNameInTheTexts) {
  Sector(31, "Oil/Gas", "1,2,3,4,5");
  Sector(32, "Tech", "6,7,8,9,10,11,12");
  Sector(33, "Banks", "13,14,15,16,17,18,19,20");
  const std::string entry = std::string(kCrossEntry) + "\r\n// $cursector";
  Strategy("PerSector", 9, entry.c_str(), kCrossExit, "");
  job_.name = "PerSector";
  job_.setupIdent = 9;
  job_.sectorIdent = kSectorAllAndEach;
  std::vector<std::string> titles;
  SetProgressListener([&](int kind, const std::string& text, int32_t) {
    if (kind == PROGRESS_DETAIL2) titles.push_back(text);
  });
  RunJob();
  SetProgressListener({});
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  struct Seen {
    int32_t group;
    int32_t symbols;
    std::string entry;
  };
  std::vector<Seen> seen;
  for (const auto& r : Rows()) seen.push_back({r.pgp_ident, r.sym_count, r.entry_string});
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.group < b.group; });
  ASSERT_EQ(seen.size(), 4u);
  const std::vector<Seen> expected = {{0, 20, "\"All Securities\""}, {31, 5, "\"Oil Gas\""}, {32, 7, "\"Tech\""},
                                      {33, 8, "\"Banks\""}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i].group, expected[i].group);
    EXPECT_EQ(seen[i].symbols, expected[i].symbols) << expected[i].entry;
    EXPECT_EQ(seen[i].entry, std::string(kCrossEntry) + "\r\n// " + expected[i].entry);
  }
  for (const char* title : {"2 of 4 Oil/Gas", "4 of 4 Banks"}) {
    EXPECT_NE(std::find(titles.begin(), titles.end(), title), titles.end()) << title;
  }
}

TEST_F(SearchRunTest, RunDateErrorsFailTheJobWithoutRows) {
  struct Case {
    const char* start;  // the Results Database's date settings
    const char* end;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"12/31/2014", "06/01/2016", kStartBeforePricesText},
      {"01/05/2015", "06/01/2030", kEndAfterPricesText},
      {"06/01/2016", "01/05/2015", kRunDatesInvalidText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(WriteDateSetting(&ResultsDb, SETTING_EVALUATION_START, c.start), 0);
    ASSERT_EQ(WriteDateSetting(&ResultsDb, SETTING_EVALUATION_END, c.end), 0);
    RunJob();
    EXPECT_EQ(JobFailed.load(), 1);
    EXPECT_EQ(JobSucceeded.load(), 0);
    EXPECT_EQ(JobErrorText.Get(), c.text);
    EXPECT_TRUE(Rows().empty());
  }
  // A price store without dates gives no run dates at all.
  FirstPriceDateAll = 0;
  LastPriceDateAll = 0;
  RunJob();
  EXPECT_EQ(JobFailed.load(), 1);
  EXPECT_EQ(JobErrorText.Get(), kNoRunDatesText);
  EXPECT_TRUE(Rows().empty());
}

TEST_F(SearchRunTest, SetupAndSymbolErrors) {
  struct Case {
    std::string name;
    int32_t sector;
    int32_t utilization;
    std::string text;
  };
  Sector(40, "Empty", "");
  const std::vector<Case> cases = {
      {"NoSuchStrategy", kSectorAllAsOne, 100, kNoStrategyText},
      {"Cross", 40, 100, kNoSymbolsText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.sector) + " " + std::to_string(c.utilization));
    job_.name = c.name;
    job_.sectorIdent = c.sector;
    job_.utilization = c.utilization;
    RunJob();
    EXPECT_EQ(JobFailed.load(), 1);
    EXPECT_EQ(JobErrorText.Get(), c.text);
    EXPECT_TRUE(Rows().empty());
  }
}

// Trade Settings that the Trade Settings dialog would refuse (written by hand or by an older
// copy) fail the job at its start with the dialog's message, before a symbol is loaded and
// without a row: no money to measure trades on, a negative cost, a missing portfolio size. The
// amount that is not maintained plays no part.
TEST_F(SearchRunTest, ARunWithSettingsTheDialogRefusesFailsAtItsStart) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* label;
    int32_t maintainEquity;
    double tradeAmount, beginningEquity;
    const char* text;  // null: the run goes ahead
    std::function<void(TradeSettings&)> change = {};
  };
  const Case cases[] = {
      {"no trade amount", 0, 0, 100000, "The Trade Amount must be at least 1."},
      {"trade amount not a number", 0, nan, 100000, "The Trade Amount is invalid."},
      {"negative trade amount", 0, -10000, 100000, "The Trade Amount must be at least 1."},
      {"no beginning equity", 1, 10000, 0, "The Beginning Equity must be at least 1."},
      {"beginning equity not a number", 1, 10000, nan, "The Beginning Equity is invalid."},
      {"beginning equity kept, no trade amount", 1, 0, 100000, nullptr},
      {"negative commission", 0, 10000, 100000, "The Exit Commission for Futures cannot be a negative value.",
       [](TradeSettings& s) { s.ExitCommission[SECURITY_KIND_FUTURE] = -5; }},
      {"slippage of -1 %", 0, 10000, 100000, "The Slippage for Stocks cannot be a negative value.",
       [](TradeSettings& s) { s.SlippagePercent[SECURITY_KIND_STOCK] = -1; }},
      {"forex spread of half a tick", 0, 10000, 100000,
       "The Spread Size for Currency must an integer identifying the number of ticks in the spread.",
       [](TradeSettings& s) { s.SpreadSize[SECURITY_KIND_FOREX] = 0.5; }},
      {"no portfolio size", 0, 10000, 100000,
       "At least one PortSize besides All Trades must be selected in the Portfolio Size Generation section.",
       [](TradeSettings& s) { std::memcpy(s.PortfolioSizeFlags, "0000000000000000000001", 23); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CurrentTradeSettings = test::RunnableTradeSettings();
    CurrentTradeSettings.MaintainBeginningEquity = c.maintainEquity;
    CurrentTradeSettings.TradeAmount = c.tradeAmount;
    CurrentTradeSettings.BeginningEquity = c.beginningEquity;
    if (c.change) c.change(CurrentTradeSettings);
    std::vector<std::string> statuses;
    SetProgressListener([&](int kind, const std::string& text, int32_t) {
      if (kind == PROGRESS_STATUS_LINE) statuses.push_back(text);
    });
    const size_t before = Rows().size();
    RunJob();
    SetProgressListener({});
    if (!c.text) {
      ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
      ASSERT_EQ(Rows().size(), before + 1);
      EXPECT_NE(Rows().back().avgtrade, 0);
      continue;
    }
    EXPECT_EQ(JobFailed.load(), 1);
    EXPECT_EQ(JobSucceeded.load(), 0);
    EXPECT_EQ(JobErrorText.Get(), std::string(c.text) + "  Change it under Setups > Trade Settings.");
    EXPECT_EQ(Rows().size(), before);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Loading Symbols..."), 0);
  }
}

// A symbol without prices among others counts as done, and the event log names it once however
// many combinations the run makes, from memory and from the drive; a run none of whose symbols
// has prices fails with its own text and writes no row.
TEST_F(SearchRunTest, SymbolsWithoutPricesAreNamedAndARunWithNoneFails) {
  test::EventCapture events;
  Strategy("Grid", 8, "mov(close,fast,s) > mov(close,20,s)", kCrossExit, "fast,3,5,1");
  job_.name = "Grid";
  job_.setupIdent = 8;
  for (int32_t ident : {3, 4}) std::remove(MakePriceFilePath(ident).c_str());
  auto named = [&](const std::string& symbol) {
    const std::string text = "Symbol " + symbol + " has no prices within the run dates and was not evaluated.";
    size_t count = 0;
    for (const auto& e : events.Events()) count += e.text == text;
    return count;
  };
  for (int32_t fromMemory : {1, 0}) {
    SCOPED_TRACE(fromMemory ? "from memory" : "from the drive");
    events.Clear();
    job_.lastField = fromMemory;
    RunJob();
    ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
    // The second run writes its rows over those of the first.
    const auto written = Rows();
    ASSERT_EQ(written.size(), 3u);
    for (const CombinationResult& row : written) {
      EXPECT_EQ(row.sym_count, 18);
      EXPECT_GT(row.numtrades, 0);
    }
    EXPECT_EQ(named("S3"), 1u);
    EXPECT_EQ(named("S4"), 1u);
    EXPECT_EQ(named("S5"), 0u);
  }

  // No row is written, and none of the earlier rows is written over.
  const auto earlier = Rows();
  for (int32_t ident = 1; ident <= 20; ++ident) std::remove(MakePriceFilePath(ident).c_str());
  for (int32_t fromMemory : {1, 0}) {
    SCOPED_TRACE(fromMemory ? "none, from memory" : "none, from the drive");
    job_.lastField = fromMemory;
    RunJob();
    EXPECT_EQ(JobFailed.load(), 1);
    EXPECT_EQ(JobSucceeded.load(), 0);
    EXPECT_EQ(JobErrorText.Get(), kNoPricesText);
    const auto now = Rows();
    ASSERT_EQ(now.size(), earlier.size());
    for (size_t i = 0; i < now.size(); ++i) {
      EXPECT_EQ(now[i].sym_count, earlier[i].sym_count);
      EXPECT_EQ(now[i].run_time, earlier[i].run_time);
      EXPECT_EQ(now[i].numtrades, earlier[i].numtrades);
    }
  }
}

TEST_F(SearchRunTest, ThirtyOneYearPeriodIsCutToThirtyYears) {
  // The price range claims 33 years; the run's dates are cut to the last 30.
  FirstPriceDateAll = 19840101;
  SearchRequest request = SearchRequestFromJob(job_);
  request.StartDay = DateIntToDayNumber(19840102);
  request.EndDay = DateIntToDayNumber(20170102);
  std::vector<std::string> periods;
  SetProgressListener([&](int kind, const std::string& text, int32_t) {
    if (kind == PROGRESS_EVALUATION_PERIOD) periods.push_back(text);
  });
  EXPECT_EQ(RunSearch(request), 0);
  SetProgressListener({});
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  ASSERT_FALSE(periods.empty());
  EXPECT_EQ(periods.front(), "01/03/1987 to 01/02/2017");
  // The bars from 2015 on lie inside the cut period and are evaluated.
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GT(rows.front().numtrades, 0);
}

TEST_F(SearchRunTest, StopDuringAPassLeavesNoRow) {
  ResetJobFlags();
  JobDoneEvent.Reset();
  CurrentJobRequest = &job_;
  SetProgressListener([&](int kind, const std::string&, int32_t) {
    if (kind == PROGRESS_POSITION) JobStopRequested = 1;
  });
  RunStrategyJob();
  SetProgressListener({});
  EXPECT_TRUE(JobDoneEvent.IsSet());
  EXPECT_EQ(JobSucceeded.load(), 0);
  EXPECT_EQ(JobFailed.load(), 0);
  EXPECT_TRUE(Rows().empty());
}

int32_t StoredLastIdent() {
  std::string text;
  GetSettingString(&ResultsDb, SETTING_COMBINATION_IDENT, 0, &text);
  return std::atoi(text.c_str());
}

// The stored row of `ident`, found through the unique ident tag of itr; false when the index
// does not lead to it.
bool FoundThroughIndex(int32_t ident) {
  auto row = std::make_unique<CombinationResult>();
  row->ident = ident;
  LockedLocalHandle local(&ResultsDb);
  std::string error;
  return cbchain(nullptr, local.get(), row.get(), nullptr, 0, &error) == 0 && row->ident == ident;
}

// Files whose names say a rebuild replaced them ("<table>_backup_<date>").
bool AnyRebuildBackup(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().find("_backup_") != std::string::npos) return true;
  }
  return false;
}

// A run killed between rows (early in its first block of idents, and after it moved on to a
// second) while it holds its results tables open: the tables open as they are (no rebuild),
// every row it reported written is in itr and found through the index, the setting stands at
// or above every ident written, and a later run gives only new idents. The child stops on its
// job thread once it has reported enough rows, so the kill lands between rows and not inside a
// table write.
TEST_F(SearchRunTest, ARunKilledBetweenRowsKeepsItsRowsAndNoIdentIsGivenAgain) {
  Sector(30, "Pair", "1,2");  // two symbols: quick combinations
  job_.sectorIdent = 30;
  job_.sectorName = "Pair";
  int32_t setup = 20;
  for (const int64_t killAfter : {3, 34}) {
    SCOPED_TRACE(killAfter);
    const std::string name = "Grid " + std::to_string(setup);
    Strategy(name.c_str(), setup, "mov(close,fast,s) > mov(close,20,s)", kCrossExit, "fast,2,120,1");
    job_.name = name;
    job_.setupIdent = setup;
    const test::KilledChildResult result =
        test::SpawnAndKill("SearchRunTest.DISABLED_RunsUntilKilled",
                           {{"MV_SEARCH_DATABASES", databases_.str()},
                            {"MV_SEARCH_SETUP", std::to_string(setup)},
                            {"MV_SEARCH_KILL_AFTER", std::to_string(killAfter)},
                            // What the child leaves behind goes with the parent's folder.
                            {"TMPDIR", databases_.str()}},
                           killAfter);
    ASSERT_TRUE(result.killed);
    ASSERT_GE(result.reported, killAfter);

    const auto rows = Rows();
    std::vector<int32_t> idents;
    int64_t ofThisRun = 0;
    for (const auto& r : rows) {
      idents.push_back(r.ident);
      if (r.str_ident == setup) ++ofThisRun;
    }
    EXPECT_GE(ofThisRun, result.reported);
    for (const auto& r : rows) EXPECT_TRUE(FoundThroughIndex(r.ident)) << r.ident;
    EXPECT_FALSE(AnyRebuildBackup(databases_.str() + "results"));
    EXPECT_FALSE(AnyRebuildBackup(databases_.str() + "prices"));
    std::sort(idents.begin(), idents.end());
    EXPECT_EQ(std::adjacent_find(idents.begin(), idents.end()), idents.end());
    ASSERT_FALSE(idents.empty());
    EXPECT_GE(StoredLastIdent(), idents.back());
    ++setup;
  }

  int32_t highest = 0;
  for (const auto& r : Rows()) highest = std::max(highest, r.ident);
  job_.name = "Cross";
  job_.setupIdent = kStrategyIdent;
  RunJob();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  bool found = false;
  for (const auto& r : Rows()) {
    if (r.str_ident != kStrategyIdent) continue;
    found = true;
    EXPECT_GT(r.ident, highest);
  }
  EXPECT_TRUE(found);
}

// The child of the test above, in a process of its own: runs the grid search of the parent's
// setup over the parent's databases and stops on its job thread once it has reported enough
// rows, so that the kill lands between rows and not inside a table write.
TEST_F(SearchRunTest, DISABLED_RunsUntilKilled) {
  test::ReportStep report;
  if (!test::SpawnedChildReport(report)) GTEST_SKIP() << "runs only as the child of a killed-run test";
  const std::string databases = std::getenv("MV_SEARCH_DATABASES");
  const int32_t setup = std::atoi(std::getenv("MV_SEARCH_SETUP"));
  const int64_t killAfter = std::atoll(std::getenv("MV_SEARCH_KILL_AFTER"));
  EXPECT_EQ(SetTableDirectory(&SystemDb, databases + "system"), 0);
  EXPECT_EQ(SetTableDirectory(&SecuritiesDb, databases + "prices"), 0);
  EXPECT_EQ(SetTableDirectory(&ResultsDb, databases + "results"), 0);
  PricesPath = databases + "prices/";
  job_.sectorIdent = 30;
  job_.sectorName = "Pair";
  job_.name = "Grid " + std::to_string(setup);
  job_.setupIdent = setup;
  int64_t rows = 0;
  SetProgressListener([&](int kind, const std::string&, int32_t) {
    if (kind != PROGRESS_TOTAL) return;
    report(++rows);
    if (rows >= killAfter) {
      for (;;) pause();
    }
  });
  RunJob();
}

// A row that cannot be written (its ident already taken by a row another writer put in without
// raising the ident setting) ends the run with the write's error. The rows before it stay and
// none after it is written, whether the rows are written one pass at a time (from the drive) or
// beside the evaluation of the next combinations (a grid from memory).
TEST_F(SearchRunTest, ARowThatCannotBeWrittenEndsTheRunAfterTheRowsBeforeIt) {
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_EVALUATION_THREADS, 0, 4), 0);
  Sector(30, "Pair", "1,2");
  GridStrategy("fast,3,7,1,slow,10,30,10");
  job_.sectorIdent = 30;
  std::vector<std::vector<std::string>> runs;
  for (int32_t fromRam : {0, 1}) {
    SCOPED_TRACE(fromRam);
    const int32_t last = StoredLastIdent();
    {
      LocalTableHandle local(&ResultsDb);
      std::string error;
      ASSERT_EQ(cbempty(nullptr, &local.handle, TABLE_ITR, &error), 0) << error;
      auto planted = std::make_unique<CombinationResult>();
      std::memset(static_cast<void*>(planted.get()), 0, sizeof *planted);
      planted->ident = last + 4;
      planted->str_ident = 999;
      CopyFixedText(planted->entry_string, "close > 1");
      CopyFixedText(planted->exit_string, "close < 1");
      ASSERT_EQ(cbinsert(nullptr, &local.handle, planted.get(), &error), 0) << error;
    }
    job_.lastField = fromRam;
    RunJob();
    EXPECT_EQ(JobFailed.load(), 1);
    EXPECT_EQ(JobErrorText.Get(), "Unable to store the results of the combination.");
    runs.emplace_back();
    std::vector<int32_t> idents;
    for (const CombinationResult& r : Rows()) {
      if (r.str_ident != 8) continue;
      runs.back().emplace_back(FixedText(r.variables));
      idents.push_back(r.ident);
    }
    std::sort(idents.begin(), idents.end());
    EXPECT_EQ(idents, (std::vector<int32_t>{last + 1, last + 2, last + 3}));
  }
  EXPECT_EQ(runs[1], runs[0]);
}

// A grid from memory after another: the second run's rows are written by the writer thread the
// first one left, and a process forked after both writes its rows on a thread of its own.
TEST_F(SearchRunTest, GridsInARowAndInAForkedChildWriteEveryRow) {
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_EVALUATION_THREADS, 0, 4), 0);
  Sector(30, "Pair", "1,2");
  GridStrategy("fast,3,7,1,slow,10,30,10");
  job_.sectorIdent = 30;
  auto gridRows = [&] {
    std::vector<std::string> rows;
    for (const CombinationResult& r : Rows()) {
      if (r.str_ident == 8) rows.emplace_back(FixedText(r.variables));
    }
    return rows;
  };
  auto emptyRows = [] {
    LocalTableHandle local(&ResultsDb);
    std::string error;
    return cbempty(nullptr, &local.handle, TABLE_ITR, &error) == 0;
  };
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(emptyRows());
    RunJob();
    ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
    EXPECT_EQ(gridRows().size(), 15u);
  }
  ASSERT_TRUE(emptyRows());
  const int status = test::RunInForkedChild([&] {
    RunJob();
    return JobFailed.load() == 0 && gridRows().size() == 15u ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "-1: the child's run did not end";
  const std::vector<std::string> rows = gridRows();
  ASSERT_EQ(rows.size(), 15u);
  EXPECT_EQ(rows.front(), "3,10");
  EXPECT_EQ(rows.back(), "7,30");
}

// An AutoSearch builder of the strategy-setup layer's kind: "close > N" for N = 1, 2, ...
class CountingBuilder : public CombinationBuilder {
 public:
  CountingBuilder(int32_t count, int failAt) : count_(count), failAt_(failAt) {}
  int Start(int32_t, int32_t, int32_t, int32_t, std::string&) override { return 0; }
  int Next(BuilderRequest& request) override {
    if (++given_ > count_) return BUILDER_NONE_LEFT;
    if (given_ == failAt_) {
      request.Message = "rule texts too long";
      return 3;
    }
    request.Entry = "close > " + std::to_string(given_);
    request.Exit = "close < 1";
    request.IsShort = 0;
    return 0;
  }

 private:
  int32_t count_;
  int failAt_;
  int32_t given_ = 0;
};

TEST_F(SearchRunTest, AutoSearchSwitchesTheDatabaseFilterOnAfterTwentyFiveCombinations) {
  SetCombinationBuilderFactory([](int32_t kind) -> std::unique_ptr<CombinationBuilder> {
    if (kind != RUN_AUTOSEARCH) return nullptr;
    return std::make_unique<CountingBuilder>(45, 0);
  });
  job_.name = "Search";
  job_.setupKind = RUN_AUTOSEARCH;
  job_.setupIdent = 4;
  ASSERT_EQ(PutSettingInt(&SecuritiesDb, SETTING_COMBINATION_COUNTER, 0, 100), 0);
  std::vector<int32_t> counters;
  SetProgressListener([&](int kind, const std::string&, int32_t number) {
    if (kind == PROGRESS_TOTAL) counters.push_back(number);
  });
  RunJob();
  SetProgressListener({});
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 45u);
  std::vector<int32_t> idents;
  for (const auto& r : rows) {
    EXPECT_EQ(r.str_ident, -4);
    idents.push_back(r.ident);
  }
  // The counts and idents are those of one settings write per row.
  std::sort(idents.begin(), idents.end());
  EXPECT_EQ(idents.front(), 1);
  EXPECT_EQ(idents.back(), 45);
  EXPECT_EQ(StoredLastIdent(), 45);
  ASSERT_EQ(counters.size(), 45u);
  EXPECT_EQ(counters.front(), 101);
  EXPECT_EQ(counters.back(), 145);
  EXPECT_EQ(GetSettingInt(&SecuritiesDb, SETTING_COMBINATION_COUNTER, 0), 145);
  EXPECT_EQ(GetSetupCombinationCount(-4), 45);
  EXPECT_EQ(GetSettingInt(&ResultsDb, SETTING_FILTERS_ENABLED, 0), 1);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_FILTERS_ENABLED, 0), 1);
  EXPECT_EQ(GetSettingInt(&ResultsDb, SETTING_FILTER_LINE_FIELD, 0), 22);
  std::string value;
  GetSettingString(&ResultsDb, SETTING_FILTER_LINE_VALUE, 0, &value);
  EXPECT_EQ(value, "5.00");
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_FILTER_NOTICE_DONE, 0), 1);
}

TEST_F(SearchRunTest, BuilderFailuresEndTheRunWithTheirMessage) {
  job_.setupKind = RUN_AUTOSEARCH;
  job_.setupIdent = 4;
  RunJob();  // no AutoSearch builder installed
  EXPECT_EQ(JobFailed.load(), 1);
  EXPECT_EQ(JobErrorText.Get(), "No combination builder is available for this kind of run.");

  SetCombinationBuilderFactory([](int32_t) -> std::unique_ptr<CombinationBuilder> {
    return std::make_unique<CountingBuilder>(5, 2);
  });
  RunJob();
  EXPECT_EQ(JobFailed.load(), 1);
  EXPECT_EQ(JobErrorText.Get(), "Failed on create of entry and exit strings: rule texts too long");
  // The combination before the failure was written.
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(SearchRunTest, ProgressCountsTheSymbolsOfEachCombinationAndTheCombinationsCompleted) {
  // Three symbols and ten combinations, one pass per combination ("from Drive") and several
  // combinations in one pass ("from RAM"): either way the Processor sees each combination's
  // three symbols counted 1 to 3 against a range of 3, and "Runs:" rising with every row.
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_EVALUATION_THREADS, 0, 4), 0);
  Sector(30, "Trio", "1,2,3");
  Strategy("Grid", 8, "mov(close,fast,s) > mov(close,20,s)", kCrossExit, "fast,3,12,1");
  job_.name = "Grid";
  job_.setupIdent = 8;
  job_.sectorIdent = 30;
  for (int32_t fromRam : {0, 1}) {
    SCOPED_TRACE(fromRam ? "from RAM" : "from Drive");
    PutSetupCombinationCount(8, 0);
    struct Seen {
      int kind;
      std::string text;
      int32_t number;
    };
    std::mutex seenLock;
    std::vector<Seen> seen;
    SetProgressListener([&](int kind, const std::string& text, int32_t number) {
      std::lock_guard<std::mutex> lock(seenLock);
      if (kind == PROGRESS_RANGE || kind == PROGRESS_POSITION || kind == PROGRESS_COUNTER || kind == PROGRESS_DETAIL1) {
        seen.push_back({kind, text, number});
      }
    });
    job_.lastField = fromRam;
    RunJob();
    SetProgressListener({});
    ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();

    std::vector<int32_t> positions, runs;
    std::vector<std::string> counts;
    int32_t range = 0;
    for (const Seen& s : seen) {
      switch (s.kind) {
        case PROGRESS_RANGE:
          EXPECT_EQ(s.number, 3);
          range = s.number;
          break;
        case PROGRESS_POSITION:
          // The bar and its percent never go past the range.
          EXPECT_LE(s.number, range);
          if (s.number > 0) positions.push_back(s.number);
          break;
        case PROGRESS_DETAIL1: counts.push_back(s.text); break;
        default: runs.push_back(s.number); break;
      }
    }
    std::vector<int32_t> expectedPositions;
    std::vector<std::string> expectedCounts;
    for (int i = 0; i < 10; ++i) {
      for (int32_t k = 1; k <= 3; ++k) {
        expectedPositions.push_back(k);
        expectedCounts.push_back(std::to_string(k) + " of 3");
      }
    }
    EXPECT_EQ(positions, expectedPositions);
    EXPECT_EQ(counts, expectedCounts);
    // The completed count at the start, after each of the ten rows, and at the end.
    EXPECT_EQ(runs, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10}));
    EXPECT_EQ(Rows().size(), 10u);
  }
}

}  // namespace
}  // namespace mv
