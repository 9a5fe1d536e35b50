// A data folder with a system database (tables str, mu2 and ocs), the Results Databases
// results/DB1 and results/DB2 (table itr) and results/Junk (no itr), instant sleeps, recorded
// message boxes and captured events: the ground of the strategy and result-deletion tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/AppState.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv::test {

class SetupsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTableEngine();
    ASSERT_EQ(SetTableDirectory(&SystemDb, data.Path() + "system"), 0);
    for (TableType t : {TABLE_STR, TABLE_MU2, TABLE_OCS}) ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
    savedResults_ = ResultsPath;
    ResultsPath = data.Path() + "results/";
    for (const char* name : {"DB1", "DB2"}) {
      TableHandle db;
      ASSERT_EQ(SetTableDirectory(&db, ResultsPath + name), 0);
      ASSERT_EQ(EnsureTable(&db, TABLE_ITR), 0);
    }
    std::filesystem::create_directories(ResultsPath + "Junk/DA_Long/7");
    std::ofstream(ResultsPath + "Junk/cfg.dbf") << "not a results table";
    std::ofstream(ResultsPath + "Junk/DA_Long/7/dtl.dbf") << "x";
  }
  void TearDown() override {
    ResetTableHandle(&SystemDb);
    SystemDb.folder.clear();
    ResultsPath = savedResults_;
    ProgramClosing = 0;
  }

  std::string Db(const char* name) const { return ResultsPath + name + "/"; }

  static std::unique_ptr<StrategySetup> Strategy(const char* name, int32_t ident, int32_t hidden = 0) {
    auto s = std::make_unique<StrategySetup>();
    std::memset(s.get(), 0, sizeof *s);
    std::snprintf(s->name, sizeof s->name, "%s", name);
    s->ident = ident;
    s->hidden = hidden;
    std::snprintf(s->entry_str, sizeof s->entry_str, "close > ref(close, 1)");
    return s;
  }
  void AddStrategy(const char* name, int32_t ident, int32_t hidden = 0) {
    auto s = Strategy(name, ident, hidden);
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, s.get(), nullptr), 0);
  }
  // The strategy of that name (any letter case), or null.
  std::unique_ptr<StrategySetup> FindStrategy(const char* name) {
    auto s = Strategy(name, 0);
    std::string error;
    if (cbchain(nullptr, &SystemDb, s.get(), nullptr, 0, &error) != 0) return nullptr;
    return s;
  }
  // The trading rule of that name (any letter case), or null.
  std::unique_ptr<TradingRule> FindTradingRule(const char* name) {
    auto rule = std::make_unique<TradingRule>();
    std::memset(rule.get(), 0, sizeof *rule);
    std::snprintf(rule->name, sizeof rule->name, "%s", name);
    std::string error;
    if (cbchain(nullptr, &SystemDb, rule.get(), nullptr, 0, &error) != 0) return nullptr;
    return rule;
  }
  void AddMember(int32_t multiSystem, int32_t seq, int32_t strategy, int32_t sector) {
    MultiSystemMember m{};
    m.ident = multiSystem;
    m.seq = seq;
    m.str_ident = strategy;
    m.pgp_ident = sector;
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, &m, nullptr), 0);
  }
  int CountMembers() { return CountRecords(&SystemDb, TABLE_MU2) - DeletedIn(&SystemDb, TABLE_MU2); }
  void AddOneClick(int32_t ident, const char* name) {
    auto o = std::make_unique<OneClickSetup>();
    std::memset(o.get(), 0, sizeof *o);
    o->ident = ident;
    std::snprintf(o->name, sizeof o->name, "%s", name);
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, o.get(), nullptr), 0);
  }

  // A result row of the setup in the database folder, with its two Detailed Analysis folders
  // holding three files each.
  void AddResult(const std::string& folder, int32_t ident, int32_t setup, const char* nondelete = "N") {
    auto r = std::make_unique<CombinationResult>();
    std::memset(r.get(), 0, sizeof *r);
    r->ident = ident;
    r->str_ident = setup;
    std::snprintf(r->nondelete, sizeof r->nondelete, "%s", nondelete);
    TableHandle db;
    ASSERT_EQ(SetTableDirectory(&db, folder), 0);
    ASSERT_EQ(cbinsert(nullptr, &db, r.get(), nullptr), 0);
    for (const char* side : {"DA_Long/", "DA_Short/"}) {
      const std::string da = folder + side + std::to_string(ident) + "/";
      std::filesystem::create_directories(da);
      for (const char* file : {"dtl.dbf", "dtl.cdx", "dta.dbf"}) std::ofstream(da + file) << "detail";
    }
  }
  // Whether the result row is there (read by its ident through a fresh handle).
  bool HasResult(const std::string& folder, int32_t ident) {
    auto r = std::make_unique<CombinationResult>();
    std::memset(r.get(), 0, sizeof *r);
    r->ident = ident;
    TableHandle db;
    EXPECT_EQ(SetTableDirectory(&db, folder), 0);
    std::string error;
    return cbchain(nullptr, &db, r.get(), nullptr, 0, &error) == 0;
  }
  // Whether both Detailed Analysis folders of the result are there.
  static int DetailFolders(const std::string& folder, int32_t ident) {
    int n = 0;
    for (const char* side : {"DA_Long/", "DA_Short/"}) {
      n += std::filesystem::exists(std::filesystem::symlink_status(folder + side + std::to_string(ident)))
               ? 1
               : 0;
    }
    return n;
  }

  // Rows of the table marked deleted (still counted by CountRecords).
  static int DeletedIn(TableHandle* db, TableType type) {
    const int all = CountRecords(db, type);
    int live = 0;
    auto record = std::make_unique<char[]>(FindTableDefinition(type)->recordSize);
    std::string error;
    for (int rc = cbselectfirstupdate(nullptr, db, type, record.get(), &error); rc == 0;
         rc = cbselectnextupdate(nullptr, db, type, record.get(), &error)) {
      ++live;
    }
    return all - live;
  }

  TestDataFolder data;
  InstantSleep sleep;
  RecordingMessageBox boxes;
  EventCapture events;

 private:
  std::string savedResults_;
};

}  // namespace mv::test
