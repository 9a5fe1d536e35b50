// A system database with the tables of strategies, trading rules, AutoSearch setups and their
// rule links, in a fresh temporary folder, and an empty embedded-value cache: the ground of the
// tests of strategy texts, parameter shifts and the optimisation builder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "DbFixture.h"
#include "core/FixedText.h"
#include "core/LinkList.h"
#include "core/LookupCache.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "db/TableRows.h"
#include "support/StoredStrategy.h"

namespace mv::test {

// Holds the fields of one trading rule as plain pointers, so the texts passed in must stay alive
// until MakeRule has copied them. The exit join, rank and conditions default to 0 and empty texts,
// so a test names only what it needs.
struct RuleSpec {
  RuleSpec(const char* n, int32_t id, int32_t t, const char* e, const char* x, const char* v, int32_t join = 0,
           const char* r = "", const char* c = "")
      : name(n), ident(id), type(t), entry(e), exit(x), variables(v), exitJoin(join), rank(r), conditions(c) {}
  const char* name;
  int32_t ident;
  int32_t type;
  const char* entry;
  const char* exit;
  const char* variables;
  int32_t exitJoin;
  const char* rank;
  const char* conditions;
};

// Zeroes the whole record before filling it, so every field the spec does not set, and the bytes
// after each copied text, start at zero. The texts go through CopyFixedText into the record's
// fixed-size fields.
inline std::unique_ptr<TradingRule> MakeRule(const RuleSpec& spec) {
  auto rule = std::make_unique<TradingRule>();
  std::memset(rule.get(), 0, sizeof(TradingRule));
  CopyFixedText(rule->name, spec.name);
  rule->ident = spec.ident;
  rule->type = spec.type;
  CopyFixedText(rule->entry_str, spec.entry);
  CopyFixedText(rule->exit_str, spec.exit);
  CopyFixedText(rule->variables, spec.variables);
  rule->exit_join = spec.exitJoin;
  CopyFixedText(rule->rank, spec.rank);
  CopyFixedText(rule->conditions, spec.conditions);
  return rule;
}

// The TradingRule records of a list, copied out in order.
inline std::vector<TradingRule> RulesOf(LinkList& list) {
  std::vector<TradingRule> out;
  // LinkListNext takes only the list, so the walk's position is held by the list itself and the
  // list should not be walked elsewhere while this loop runs. Each record is copied into the
  // vector as it is reached.
  for (auto* rule = static_cast<TradingRule*>(LinkListFirst(list)); rule;
       rule = static_cast<TradingRule*>(LinkListNext(list))) {
    out.push_back(*rule);
  }
  return out;
}

class RuleTablesFixture : public DbFixture {
 protected:
  // Points SystemDb at a "system" folder under the fixture's temporary folder and makes sure the
  // four tables exist. An ASSERT stops SetUp at the first table that fails. The embedded-value
  // cache is cleared last, so no value cached by an earlier test is read.
  void SetUp() override {
    DbFixture::SetUp();
    EXPECT_EQ(SetTableDirectory(&SystemDb, dir.str() + "system"), 0);
    for (TableType t : {TABLE_STR, TABLE_COM, TABLE_GRP, TABLE_LNK}) ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
    CacheClear(EmbeddedValueCache);
  }
  // Undoes SetUp in reverse order: it clears the cache, then resets the handle and folder, and
  // only then runs the base teardown.
  void TearDown() override {
    CacheClear(EmbeddedValueCache);
    ResetTableHandle(&SystemDb);
    SystemDb.folder.clear();
    DbFixture::TearDown();
  }

  // Opens a fresh local handle on SystemDb for each insert. An ASSERT inside this helper returns
  // only from the helper, so the calling test goes on after a failed insert with the error text
  // logged.
  template <TableRecord T>
  static void Insert(T& record) {
    LocalTableHandle local(&SystemDb);
    std::string error;
    ASSERT_EQ(cbinsert(nullptr, &local.handle, &record, &error), 0) << error;
  }

  // The record built by MakeRule lives only for this call; the unique_ptr frees it once Insert
  // returns.
  static void AddRule(const RuleSpec& spec) {
    auto rule = MakeRule(spec);
    Insert(*rule);
  }

  static void AddStrategy(int32_t ident, const char* name, const char* entry, const char* exit,
                          const char* variables) {
    auto strategy = MakeStrategy(ident, name, entry, exit, variables);
    Insert(*strategy);
  }
};

}  // namespace mv::test
