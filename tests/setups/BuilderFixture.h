// Real system, securities and results tables in a temporary folder for the combination builder
// tests: AutoSearch setups, trading rules and their links, sectors and itr rows written as the
// program writes them, a fixed random seed and captured events and progress texts.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/JobControl.h"
#include "core/LookupCache.h"
#include "core/RandomSeed.h"
#include "db/DatabaseLock.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "formula/StrategyTexts.h"
#include "run/CombinationBuilder.h"
#include "run/ResultsLoop.h"
#include "support/TestSeams.h"

namespace mv::test {

// Each test gets fresh system, securities and results tables, a fixed seed and a progress
// listener. Tests that build an AutoSearch setup call AutoSearch first, then set the counts on the
// returned reference, then call StoreAutoSearch. StoreAutoSearch reads setup_, so calling it
// before AutoSearch would dereference a null pointer. mutex_ guards statusLines_, which the
// listener fills and StatusLines, ClearStatusLines and CountStatus read.
class BuilderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Job flags are cleared both here and in TearDown, so a flag left by one test cannot change
    // the next.
    ResetJobFlags();
    // Rule names get emb idents from 1 in each test's tables.
    CacheClear(EmbeddedValueCache);
    // With seed 1234 the Random usage choices repeat from run to run. TearDown passes nullopt to
    // drop the seed again.
    SetFixedRandomSeed(1234);
    // TABLE_PGP and TABLE_CFG are created in both the system and the securities database, because
    // each database has its own copy.
    for (TableType t : {TABLE_GRP, TABLE_COM, TABLE_LNK, TABLE_EMB, TABLE_PGP, TABLE_STR, TABLE_CFG, TABLE_OCS}) {
      Create(SystemDb, t);
    }
    for (TableType t : {TABLE_SYM, TABLE_GRS, TABLE_EXC, TABLE_FPM, TABLE_PGP, TABLE_CFG}) Create(SecuritiesDb, t);
    for (TableType t : {TABLE_CFG, TABLE_ITR}) Create(ResultsDb, t);
    // Only PROGRESS_STATUS_LINE texts are kept; every other kind returns before the lock is taken.
    SetProgressListener([this](int kind, const std::string& text, int32_t) {
      if (kind != PROGRESS_STATUS_LINE) return;
      std::lock_guard<std::mutex> lock(mutex_);
      statusLines_.push_back(text);
    });
  }
  void TearDown() override {
    // The empty listener replaces the one that captures this, so no progress call can reach the
    // fixture after it is gone.
    SetProgressListener({});
    SetFixedRandomSeed(std::nullopt);
    CacheClear(EmbeddedValueCache);
    ResetJobFlags();
  }

  // An AutoSearch setup; its counts of supporting rules are set by the caller.
  AutoSearchSetup& AutoSearch(int32_t ident, const char* name) {
    // Each call replaces setup_, so a reference returned by an earlier call no longer points at a
    // live setup. memset zeroes every count and text before the name and ident are set.
    setup_ = std::make_unique<AutoSearchSetup>();
    std::memset(setup_.get(), 0, sizeof *setup_);
    Text(setup_->grp_name, name);
    setup_->grp_ident = ident;
    return *setup_;
  }
  void StoreAutoSearch() { Put(SystemDb, *setup_); }

  // By default a rule has objective 2 and zero or empty values everywhere else.
  struct Rule {
    int32_t ident = 0;
    const char* name = "";
    int32_t type = 0;
    int32_t objective = 2;
    const char* entry = "";
    const char* exit = "";
    const char* variables = "";
    int32_t exitJoin = 0;
    const char* rank = "";
    const char* conditions = "";
  };
  void AddRule(const Rule& r) {
    auto rule = std::make_unique<TradingRule>();
    std::memset(rule.get(), 0, sizeof *rule);
    rule->ident = r.ident;
    Text(rule->name, r.name);
    rule->type = r.type;
    rule->objective = r.objective;
    Text(rule->entry_str, r.entry);
    Text(rule->exit_str, r.exit);
    Text(rule->variables, r.variables);
    rule->exit_join = r.exitJoin;
    Text(rule->rank, r.rank);
    Text(rule->conditions, r.conditions);
    Put(SystemDb, *rule);
  }
  // usage: 0 Never, 1 Random, 2 Always.
  void Link(int32_t setup, int32_t rule, int32_t type, int32_t usage) {
    AutoSearchRuleLink link{};
    link.grp_ident = setup;
    link.com_ident = rule;
    link.type = type;
    link.usage = usage;
    Put(SystemDb, link);
  }
  void AddRuleLinked(int32_t setup, const Rule& r, int32_t usage) {
    AddRule(r);
    // The link's type is copied from the rule's type, so the two always agree.
    Link(setup, r.ident, r.type, usage);
  }
  // A sector of that ident and name in one database.
  void AddSector(TableHandle& db, int32_t ident, const char* name) {
    SectorRecord r{};
    Text(r.grp_name, name);
    r.grp_ident = ident;
    Put(db, r);
  }
  void AddName(int32_t ident, const char* text) {
    EmbeddedValue v{};
    v.ident = ident;
    Text(v.text, text);
    Put(SystemDb, TABLE_EMB, v);
  }
  std::vector<EmbeddedValue> Names() {
    std::vector<EmbeddedValue> out;
    DatabaseLockGuard lock;
    EmbeddedValue v{};
    ForEachTableRow(&SystemDb, TABLE_EMB, &v, [&] {
      out.push_back(v);
      return true;
    });
    return out;
  }
  // Every call reads the whole emb table again through Names. It returns 0 when no name has
  // exactly that text.
  int32_t NameIdentOf(const char* text) {
    for (const EmbeddedValue& v : Names()) {
      if (std::string(v.text) == text) return v.ident;
    }
    return 0;
  }

  // Stores the combination of an answer as the search run stores its row.
  static void StoreAnswer(const BuilderRequest& answer, int32_t strIdent) {
    auto row = std::make_unique<CombinationResult>();
    std::memset(static_cast<void*>(row.get()), 0, sizeof *row);
    row->str_ident = strIdent;
    row->pgp_ident = answer.ResultSectorIdent;
    Text(row->entry_string, answer.Entry.c_str());
    Text(row->exit_string, answer.Exit.c_str());
    Text(row->rank, answer.Rank.c_str());
    std::string entryPrice, exitPrice, conditions;
    int32_t entryKind = 0, exitKind = 0;
    // The order types are parsed out of the answer's conditions and formatted again. The stored
    // conditions are therefore in the form FormatOrderTypes writes, not as the answer typed them.
    ParseOrderTypes(answer.Conditions, entryPrice, exitPrice, entryKind, exitKind);
    FormatOrderTypes(conditions, entryPrice, exitPrice, entryKind, exitKind);
    Text(row->conditions, conditions.c_str());
    Text(row->ls, answer.IsShort ? "S" : "L");
    // The counter is static, so it is shared by every test in the process. Row idents keep rising
    // across tests and do not restart at 1.
    static int32_t ident = 0;
    row->ident = ++ident;
    // The keys are made from the filled row before it is written.
    MakeCombinationKeys(*row);
    Put(ResultsDb, *row);
  }

  std::vector<std::string> StatusLines() {
    // Returns a copy taken under the lock, so callers can iterate it while the listener keeps
    // adding lines.
    std::lock_guard<std::mutex> lock(mutex_);
    return statusLines_;
  }
  void ClearStatusLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    statusLines_.clear();
  }
  size_t CountStatus(const std::string& text) {
    size_t n = 0;
    // Counts only lines equal to text in full; a line that merely contains text is not counted.
    for (const std::string& line : StatusLines()) n += line == text;
    return n;
  }

  ScopedDatabases databases_;
  EventCapture events_;
  std::unique_ptr<AutoSearchSetup> setup_;
  std::mutex mutex_;
  std::vector<std::string> statusLines_;
};

}  // namespace mv::test
