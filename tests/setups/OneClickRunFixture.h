// The ground of the tests that run OneClick systems: twelve generated securities in a temporary
// data folder with real system, securities and results tables, the sectors Tech (30, securities
// 1 to 6) and Energy (31, securities 7 to 12) in both databases, the program's Multi-System
// scorer, and the OneClick setup "Growth" (ident 8) in memory, with one Multi-System field in
// table ocf that scores a system by its number of trades. The test stores the setup, after
// changing it where it needs to.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/JobControl.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/ScopedDatabases.h"
#include "db/SignalRecords.h"
#include "db/TableRows.h"
#include "oneclick/MultiSystemScoring.h"
#include "run/GeneratedSymbols.h"
#include "run/MultiSystemRun.h"
#include "run/SearchRun.h"
#include "support/TestDataFolder.h"

namespace mv::test {

// Three weekly periods of a dynamic setup over the fixture's prices from 2 January 2015: Monday
// 2 March 2015 to Friday 6 March, then Saturday to Friday twice.
inline constexpr int32_t kWeeklyRangeStart = 20150302;
inline constexpr int32_t kWeeklyRangeEnd = 20150320;
inline constexpr int32_t kWeeklyPeriodStarts[] = {20150302, 20150307, 20150314};
inline constexpr int32_t kWeeklyPeriodEnds[] = {20150306, 20150313, 20150320};

class OneClickRunFixture : public ::testing::Test {
 protected:
  static constexpr int32_t kOneClick = 8;

  // `bars` daily bars from `firstDate`; the system database gets its run tables and `more`.
  void SetUpRun(int bars, int32_t firstDate, std::initializer_list<TableType> more = {}) {
    ResetJobFlags();
    for (TableType t : {TABLE_SYM, TABLE_GRS, TABLE_EXC, TABLE_FPM, TABLE_PGP, TABLE_CFG})
      Create(SecuritiesDb, t);
    for (TableType t : {TABLE_STR, TABLE_PGP, TABLE_CFG, TABLE_MUL, TABLE_MU2, TABLE_OCS, TABLE_OCF}) {
      Create(SystemDb, t);
    }
    for (TableType t : more) Create(SystemDb, t);
    for (TableType t : {TABLE_CFG, TABLE_ITR}) Create(ResultsDb, t);
    securities_.emplace();
    securities_->Make(databases_, 12, bars, firstDate);
    savedResultsPath_ = ResultsPath;
    savedDatabase_ = Database;
    ResultsPath = databases_.str() + "results/";
    Database = "Default";
    previousScorer_ = SetMultiSystemScorer({});
    InstallMultiSystemScorer();
    PutSector(30, "Tech", "1,2,3,4,5,6");
    PutSector(31, "Energy", "7,8,9,10,11,12");

    setup_ = std::make_unique<OneClickSetup>();
    std::memset(static_cast<void*>(setup_.get()), 0, sizeof *setup_);
    setup_->ident = kOneClick;
    Text(setup_->name, "Growth");
    setup_->maxstrat = 2;
    setup_->maxpos = 10;
    setup_->symreuse = 1;
    setup_->use_first = 1;
    setup_->portsizem = 4;
    PutTradesField(1, "$C_NumTrades");
  }
  // An evaluation field of `type` of the setup: the more trades `def` counts, the better.
  static void PutTradesField(int32_t type, const char* def) {
    OneClickField f{};
    f.ident = kOneClick;
    f.type = type;
    Text(f.name, "Trades");
    Text(f.def, def);
    f.importance = 1;
    f.bestval = 100000;
    f.worstval = 0;
    Put(SystemDb, f);
  }
  // The setup's one sector list: every security.
  static void PutAllSecuritiesList() {
    OneClickSector all{};
    all.ident = kOneClick;
    Text(all.text, "[All Securities]");
    DatabaseLockGuard lock;
    std::string error;
    EXPECT_EQ(cbinsert(nullptr, &SystemDb, TABLE_OCP, static_cast<void*>(&all), &error), 0) << error;
  }
  // The setup's dyn rows (its Dynamic System's strategies, period by period).
  static std::vector<DynamicStrategy> DynamicRows() {
    std::vector<DynamicStrategy> rows;
    auto row = std::make_unique<DynamicStrategy>();
    DatabaseLockGuard lock;
    ForEachTableRow(&SystemDb, TABLE_DYN, row.get(), [&] {
      if (row->ocs_ident == kOneClick) rows.push_back(*row);
      return true;
    });
    return rows;
  }
  void TearDown() override {
    SetSearchRunTradeListener({});
    SetMultiSystemScorer(previousScorer_);
    ResultsPath = savedResultsPath_;
    Database = savedDatabase_;
    CurrentJobRequest = nullptr;
    securities_.reset();
    RunDayTradeStore.Clear();
    ResetJobFlags();
  }

  TestDataFolder dataFolder_;
  ScopedDatabases databases_;
  std::optional<GeneratedSecurities> securities_;
  std::string savedResultsPath_, savedDatabase_;
  MultiSystemScorer previousScorer_;
  std::unique_ptr<OneClickSetup> setup_;
};

}  // namespace mv::test
