// Strategy groups and trading rule groups over a real system database: finding or making a
// group, clearing a deleted group from the strategies and rules that name it, the default rule
// groups, and the checks and table work of the two listings.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "SetupsFixture.h"
#include "core/AppState.h"
#include "db/Settings.h"
#include "setups/Groups.h"

namespace mv {
namespace {

// The tag of table `type` whose key is `expression`: the tests name cgr's and stg's tags by what
// they index, since the two tables give the names "key" and "key1" to opposite keys.
int TagByRole(TableType type, const char* expression) {
  // Walks the definition's tags in order and returns the index of the first whose expression
  // matches exactly, letter case and spacing included. With no match it records a non-fatal
  // failure and returns -1, so the test goes on and the read that uses the tag then fails.
  const TableDefinition* def = FindTableDefinition(type);
  for (int t = 0; t < def->tagCount; ++t) {
    if (std::strcmp(def->tags[t].expression, expression) == 0) return t;
  }
  ADD_FAILURE() << "no tag " << expression;
  return -1;
}

// Each test gets the fixture's folders with tables stg, cgr, com and cfg made in the system
// database. The helpers below read and write rows with the cb calls directly, not through the
// group functions under test, so each assertion checks what the tables hold.
class GroupsTest : public test::SetupsFixture {
 protected:
  void SetUp() override {
    SetupsFixture::SetUp();
    for (TableType t : {TABLE_STG, TABLE_CGR, TABLE_COM, TABLE_CFG}) ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
  }
  void AddStrategyInGroups(const char* name, int32_t ident, int32_t g1, int32_t g2, int32_t g3) {
    auto s = Strategy(name, ident);
    s->stg[0] = g1;
    s->stg[1] = g2;
    s->stg[2] = g3;
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, s.get(), nullptr), 0);
  }
  // The entry text is fixed at "close > 10" so that the clearing tests can read it back and show
  // that only group fields were rewritten.
  void AddRule(const char* name, int32_t ident, int32_t g1, int32_t g2, int32_t g3) {
    auto r = std::make_unique<TradingRule>();
    std::memset(r.get(), 0, sizeof *r);
    std::snprintf(r->name, sizeof r->name, "%s", name);
    r->ident = ident;
    r->cgr[0] = g1;
    r->cgr[1] = g2;
    r->cgr[2] = g3;
    std::snprintf(r->entry_str, sizeof r->entry_str, "close > 10");
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, r.get(), nullptr), 0);
  }
  // Reads a rule back through the com tag on UPPER(name), so the name matches in any letter case.
  // The lookup uses EXPECT, so a missing rule is reported and the test still gets a rule that
  // holds only its name, with every group slot 0.
  std::unique_ptr<TradingRule> Rule(const char* name) {
    auto r = std::make_unique<TradingRule>();
    std::memset(r.get(), 0, sizeof *r);
    std::snprintf(r->name, sizeof r->name, "%s", name);
    std::string error;
    EXPECT_EQ(cbchain(nullptr, &SystemDb, r.get(), nullptr, TagByRole(TABLE_COM, "UPPER(name)"), &error), 0);
    return r;
  }
  // The rule group of that ident, read by the ident tag; name empty when there is none.
  TradingRuleGroup RuleGroupByIdent(int32_t ident) {
    TradingRuleGroup g{};
    g.ident = ident;
    std::string error;
    // The ident stays as asked, so only the empty name tells a caller that no row was found.
    if (cbchain(nullptr, &SystemDb, &g, nullptr, TagByRole(TABLE_CGR, "ident"), &error) != 0) g.name[0] = '\0';
    return g;
  }
  // Every rule group carrying that name in any letter case, read by the name tag.
  int RuleGroupsNamed(const char* name) {
    TradingRuleGroup g{};
    std::snprintf(g.name, sizeof g.name, "%s", name);
    std::string error;
    int n = 0;
    // Counts the first match on the name tag and each further match until a read returns nonzero;
    // no match at all gives 0.
    for (int rc = cbselectfirstbykey(nullptr, &SystemDb, &g, TagByRole(TABLE_CGR, "UPPER(name)"), nullptr, &error);
         rc == 0; rc = cbselectnextbykey(nullptr, &SystemDb, &g, nullptr, &error)) {
      ++n;
    }
    return n;
  }
  StrategyGroup StrategyGroupByIdent(int32_t ident) {
    StrategyGroup g{};
    g.ident = ident;
    std::string error;
    if (cbchain(nullptr, &SystemDb, &g, nullptr, TagByRole(TABLE_STG, "ident"), &error) != 0) g.name[0] = '\0';
    return g;
  }
};

TEST_F(GroupsTest, StrategyGroupsAreFoundWithoutCaseAndMadeFromCounterOne) {
  // No cfg row of counter 1: the first group ever gets 1.
  EXPECT_EQ(GetOrCreateStrategyGroup(nullptr, "", 5, 0), 0);
  // The empty name above gave 0 without drawing from the counter, so the first real group gets
  // ident 1.
  EXPECT_EQ(GetOrCreateStrategyGroup(nullptr, "Momentum", 5, 0), 1);
  struct Case {
    const char* name;
    int32_t ident;
  } cases[] = {{"MOMENTUM", 1}, {"momentum", 1}, {"Breakouts", 2}, {"breakouts", 2}, {"Momentum ", 1}};
  // Each spelling in another case, or with a trailing blank, returns the ident already given; the
  // first "Breakouts" makes group 2.
  for (const Case& c : cases) EXPECT_EQ(GetOrCreateStrategyGroup(nullptr, c.name, 5, 0), c.ident) << c.name;
  // The counter holds the last ident handed out: two groups were made, so 2.
  EXPECT_EQ(GetSettingInt(&SystemDb, COUNTER_STRATEGY_GROUP, 0), 2);
  const StrategyGroup g = StrategyGroupByIdent(2);
  EXPECT_STREQ(g.name, "Breakouts");
  EXPECT_EQ(g.src_ctr, 5);
  EXPECT_EQ(g.src_ident, 0);
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(GroupsTest, ClearingAStrategyGroupZeroesOnlyItsFields) {
  AddStrategyInGroups("Alpha", 1, 4, 7, 9);
  AddStrategyInGroups("Beta", 2, 3, 1, 7);
  AddStrategyInGroups("Gamma", 3, 7, 7, 7);
  AddStrategyInGroups("Delta", 4, 0, 2, 5);
  // Group 7 sits in each of the three slots across these rows: Alpha 4,7,9 becomes 4,0,9, Gamma
  // 7,7,7 becomes 0,0,0, and Delta, with no 7, keeps 0,2,5.
  EXPECT_EQ(ClearStrategyGroupFromStrategies(nullptr, 7), 0);
  struct Case {
    const char* name;
    int32_t g1, g2, g3;
  } cases[] = {{"Alpha", 4, 0, 9}, {"Beta", 3, 1, 0}, {"Gamma", 0, 0, 0}, {"Delta", 0, 2, 5}};
  for (const Case& c : cases) {
    auto s = FindStrategy(c.name);
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->stg[0], c.g1) << c.name;
    EXPECT_EQ(s->stg[1], c.g2) << c.name;
    EXPECT_EQ(s->stg[2], c.g3) << c.name;
    // The entry text set by the fixture's Strategy helper survives, so the rewrite keeps the rest
    // of the row.
    EXPECT_STREQ(s->entry_str, "close > ref(close, 1)") << c.name;
  }
}

TEST_F(GroupsTest, RuleGroupsAreFoundWithoutCaseOrAddedFromCounterThirty) {
  // With the counter at 43, the first group added here gets 44.
  ASSERT_EQ(PutSettingInt(&SystemDb, COUNTER_TRADING_RULE_GROUP, 0, 43), 0);
  // Set to 7 before each call, so a call that left it untouched would be caught.
  int32_t added = 7;
  EXPECT_EQ(FindOrAddTradingRuleGroup(nullptr, "", 1, 0, &added), 0);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(ListGroups(GroupKind::TradingRule).size(), 0u);

  struct Case {
    const char* name;
    int32_t ident;
    int32_t added;
  } cases[] = {{"Oscillators", 44, 1}, {"OSCILLATORS", 44, 0}, {"Volume  ", 45, 1}, {"volume  ", 45, 0}};
  for (const Case& c : cases) {
    added = 7;
    // Trace: "Oscillators" is new, gets 44 and sets added to 1; "OSCILLATORS" finds it and sets 0;
    // "Volume  " with two trailing blanks is new and gets 45; "volume  " finds it.
    EXPECT_EQ(FindOrAddTradingRuleGroup(nullptr, c.name, 9, 0, &added), c.ident) << c.name;
    EXPECT_EQ(added, c.added) << c.name;
  }
  EXPECT_EQ(RuleGroupsNamed("oscillators"), 1);
  // The name goes to the table as given; the table's fixed-width field pads it with blanks, so
  // it reads back without them.
  EXPECT_STREQ(RuleGroupByIdent(45).name, "Volume");
  // src_ctr holds the 9 passed in the call that made the group.
  EXPECT_EQ(RuleGroupByIdent(44).src_ctr, 9);
}

TEST_F(GroupsTest, RuleGroupsAreCountedAndClearedFromEveryGroupField) {
  AddRule("Rsi Low", 1, 5, 0, 0);
  AddRule("Macd Cross", 2, 0, 5, 0);
  AddRule("Volume Spike", 3, 2, 3, 5);
  AddRule("Gap Up", 4, 2, 3, 4);
  std::string first;
  // Group 5 is in Rsi Low's first slot, Macd Cross's second and Volume Spike's third, but not in
  // Gap Up, so the count is 3 and the first rule named is Rsi Low.
  EXPECT_EQ(CountTradingRulesInGroup(nullptr, 5, &first), 3);
  EXPECT_EQ(first, "Rsi Low");
  EXPECT_EQ(CountTradingRulesInGroup(nullptr, 9, &first), 0);
  // The out-name is reset to empty when no rule is found, instead of keeping "Rsi Low" from the
  // call before.
  EXPECT_EQ(first, "");

  EXPECT_EQ(ClearTradingRuleGroupFromRules(nullptr, 5), 0);
  EXPECT_EQ(CountTradingRulesInGroup(nullptr, 5, &first), 0);
  struct Case {
    const char* name;
    int32_t g1, g2, g3;
  } cases[] = {{"Rsi Low", 0, 0, 0}, {"Macd Cross", 0, 0, 0}, {"Volume Spike", 2, 3, 0}, {"Gap Up", 2, 3, 4}};
  // Only slots that held 5 are zeroed: Volume Spike 2,3,5 becomes 2,3,0, Gap Up stays 2,3,4, and
  // each entry text stays as written.
  for (const Case& c : cases) {
    auto r = Rule(c.name);
    EXPECT_EQ(r->cgr[0], c.g1) << c.name;
    EXPECT_EQ(r->cgr[1], c.g2) << c.name;
    EXPECT_EQ(r->cgr[2], c.g3) << c.name;
    EXPECT_STREQ(r->entry_str, "close > 10") << c.name;
  }
}

TEST_F(GroupsTest, DefaultRuleGroupsAreNamedOnceAndTheCounterRaised) {
  // The database identity 77 is what each default group made here should carry in src_ident.
  CurrentDatabaseIdentity = 77;
  // Group 38 exists under an old name and keeps its origin; 40 is taken by the user's own name.
  TradingRuleGroup old{};
  old.ident = 38;
  std::snprintf(old.name, sizeof old.name, "Old Trending");
  old.src_ctr = 3;
  ASSERT_EQ(cbinsert(nullptr, &SystemDb, &old, nullptr), 0);
  ASSERT_EQ(PutSettingInt(&SystemDb, COUNTER_TRADING_RULE_GROUP, 0, 12), 0);

  EXPECT_EQ(AddDefaultRuleGroups(nullptr, 77), 0);
  // The eight defaults take idents 36 to 43 in the order of DefaultRuleGroupNames. At i == 2,
  // ident 38, the existing row gets the default name but keeps src_ident 0 and src_ctr 3; every
  // other row is new, with src_ident 77 and src_ctr 0.
  for (int32_t i = 0; i < 8; ++i) {
    const TradingRuleGroup g = RuleGroupByIdent(36 + i);
    EXPECT_EQ(g.name, DefaultRuleGroupNames()[static_cast<size_t>(i)]);
    EXPECT_EQ(g.src_ident, i == 2 ? 0 : 77) << g.name;
    EXPECT_EQ(g.src_ctr, i == 2 ? 3 : 0) << g.name;
  }
  EXPECT_EQ(DefaultRuleGroupNames()[5], "Index Overbought/Oversold");
  // Raised from 12 to 43, the highest default ident.
  EXPECT_EQ(GetSettingInt(&SystemDb, COUNTER_TRADING_RULE_GROUP, 0), 43);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_DEFAULT_RULE_GROUPS_DONE, 0), 1);
  EXPECT_EQ(FindOrAddTradingRuleGroup(nullptr, "Mine", 1, 0), 44);

  // A second call changes nothing; a counter already past 43 is still drawn once on a first run.
  int32_t ident = 0;
  ASSERT_TRUE(SaveGroup(GroupKind::TradingRule, nullptr, "Renamed", 36, &ident).Passed());
  EXPECT_EQ(AddDefaultRuleGroups(nullptr, 77), 0);
  EXPECT_STREQ(RuleGroupByIdent(36).name, "Renamed");
  ASSERT_EQ(PutSettingInt(&SystemDb, SETTING_DEFAULT_RULE_GROUPS_DONE, 0, 0), 0);
  EXPECT_EQ(AddDefaultRuleGroups(nullptr, 77), 0);
  // With the done flag cleared, the run gives ident 36 its default name again, the first in the
  // list.
  EXPECT_STREQ(RuleGroupByIdent(36).name, "Index Volatility");
  // The counter stood at 44 after "Mine"; the rerun draws one more ident, 45, instead of lowering
  // it to 43.
  EXPECT_EQ(GetSettingInt(&SystemDb, COUNTER_TRADING_RULE_GROUP, 0), 45);
  CurrentDatabaseIdentity = 0;
}

TEST_F(GroupsTest, SetupChecksSkipTheGroupBeingRenamed) {
  const std::vector<GroupRow> rows = {{"Breakouts", 1}, {"Momentum", 2}};
  struct Case {
    GroupKind kind;
    const char* name;
    std::optional<int32_t> self;
    const char* text;
    const char* title;
  } cases[] = {
      {GroupKind::Strategy, "", std::nullopt, "A Strategy Group Name entry is required.", "Missing Name"},
      {GroupKind::TradingRule, "", 1, "A Trading Rule Group Name entry is required.", "Missing Name"},
      {GroupKind::Strategy, "MOMENTUM", std::nullopt, "The entered Strategy Group Name is already in use.",
       "Name in Use"},
      {GroupKind::TradingRule, "momentum", 1, "The entered Trading Rule Group Name is already in use.",
       "Name in Use"},
      {GroupKind::Strategy, "BREAKOUTS", 1, "", ""},
      {GroupKind::TradingRule, "Momentum ", std::nullopt, "", ""},
  };
  // Trace: "momentum" with self 1 still clashes, because the matching row is ident 2; "BREAKOUTS"
  // with self 1 passes, because its only match is the group being renamed; "Momentum " with its
  // trailing blank matches no row here, unlike in GetOrCreateStrategyGroup.
  for (const Case& c : cases) {
    const DialogCheck check = CheckGroupName(c.kind, c.name, rows, c.self);
    EXPECT_EQ(check.text, c.text) << c.name;
    EXPECT_EQ(check.title, c.title) << c.name;
  }
}

TEST_F(GroupsTest, ListingsAddRenameAndDeleteGroups) {
  CurrentDatabaseIdentity = 12;
  int32_t ident = 0;
  for (GroupKind kind : {GroupKind::Strategy, GroupKind::TradingRule}) {
    // Three groups of each kind are saved as new; the listing returns them as Alpha, beta, zeta,
    // ordered without regard to letter case.
    for (const char* name : {"zeta", "Alpha", "beta"}) ASSERT_TRUE(SaveGroup(kind, nullptr, name, std::nullopt, &ident).Passed());
    std::vector<GroupRow> rows = ListGroups(kind);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name + rows[1].name + rows[2].name, "Alphabetazeta");
    // A change of letter case keeps the ident.
    const int32_t beta = rows[1].ident;
    // Saving BETA over beta's own ident passes the name check, because the only clash is with the
    // group itself.
    ASSERT_TRUE(SaveGroup(kind, nullptr, "BETA", beta, &ident).Passed());
    EXPECT_EQ(ident, beta);
    rows = ListGroups(kind);
    EXPECT_EQ(rows[1].name, "BETA");
    EXPECT_EQ(rows[1].ident, beta);
  }
  EXPECT_EQ(StrategyGroupByIdent(1).src_ctr, 12);

  // Rows: Alpha, BETA, zeta; the strategy and the rule carry BETA twice.
  const auto strategyRows = ListGroups(GroupKind::Strategy);
  // Alpha sits in slot 0 and BETA in slots 1 and 2, so the delete must clear both BETA slots and
  // keep slot 0.
  AddStrategyInGroups("Alpha", 1, strategyRows[0].ident, strategyRows[1].ident, strategyRows[1].ident);
  EXPECT_EQ(DeleteGroupQuestion(GroupKind::Strategy, nullptr, strategyRows[1].ident),
            "Are you sure you want to delete the selected Strategy Group?");
  EXPECT_TRUE(DeleteGroup(GroupKind::Strategy, nullptr, strategyRows[1]).Passed());
  EXPECT_EQ(ListGroups(GroupKind::Strategy).size(), 2u);
  auto alpha = FindStrategy("Alpha");
  EXPECT_EQ(alpha->stg[0], strategyRows[0].ident);
  EXPECT_EQ(alpha->stg[1], 0);
  EXPECT_EQ(alpha->stg[2], 0);

  const auto ruleRows = ListGroups(GroupKind::TradingRule);
  // The rule carries BETA in two slots, yet the question counts it once: it counts rules, not
  // slots.
  AddRule("Rsi Low", 1, 0, ruleRows[1].ident, ruleRows[1].ident);
  EXPECT_EQ(DeleteGroupQuestion(GroupKind::TradingRule, nullptr, ruleRows[1].ident),
            "The Trading Rule Group is used in 1 Trading Rules, including \"Rsi Low\".  Are you sure you want "
            "to delete the selected Trading Rule Group?");
  EXPECT_TRUE(DeleteGroup(GroupKind::TradingRule, nullptr, ruleRows[1]).Passed());
  EXPECT_EQ(Rule("Rsi Low")->cgr[1], 0);
  EXPECT_EQ(Rule("Rsi Low")->cgr[2], 0);
  // A group that no rule uses gets the other wording, with the question first.
  EXPECT_EQ(DeleteGroupQuestion(GroupKind::TradingRule, nullptr, ruleRows[0].ident),
            "Are you sure you want to delete the selected Trading Rule Group?  The Trading Rule Group is not "
            "used in any Trading Rules.");
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(GroupsTest, FailedWritesAreRefusedWithTheTablesText) {
  int32_t ident = 0;
  ASSERT_TRUE(SaveGroup(GroupKind::TradingRule, nullptr, "Volume", std::nullopt, &ident).Passed());
  AddRule("Rsi Low", 1, ident, 0, 0);
  // A group table that can no longer be opened.
  std::ofstream(data.Path() + "system/cgr.dbf", std::ios::trunc) << "not a table";
  int32_t added = 7;
  std::string error;
  // With cgr unreadable, the call returns 0, leaves added at 0 and fills the error text.
  EXPECT_EQ(FindOrAddTradingRuleGroup(nullptr, "Breadth", 0, 0, &added, &error), 0);
  EXPECT_EQ(added, 0);
  EXPECT_FALSE(error.empty());
  // Both the add path, with no ident, and the rename path, with the group's ident, fail with the
  // title Error and a text that names the cgr table.
  for (std::optional<int32_t> self : {std::optional<int32_t>(), std::optional<int32_t>(ident)}) {
    const DialogCheck saved = SaveGroup(GroupKind::TradingRule, nullptr, "Breadth", self, &ident);
    EXPECT_EQ(saved.title, "Error");
    EXPECT_NE(saved.text.find("cgr"), std::string::npos) << saved.text;
  }
  // The references are cleared before the group's row is deleted, and stay cleared.
  const DialogCheck deleted = DeleteGroup(GroupKind::TradingRule, nullptr, {"Volume", ident});
  EXPECT_EQ(deleted.title, "Error");
  EXPECT_EQ(deleted.text.rfind("Error deleting item from database: ", 0), 0u) << deleted.text;
  EXPECT_EQ(Rule("Rsi Low")->cgr[0], 0);
  CurrentDatabaseIdentity = 0;
}

}  // namespace
}  // namespace mv
