// The Trading Rule Setup and Rename Trading Rule logic on real tables: the pages of each
// category, OK's refusals for new and edited rules, an unchanged edit, the stored texts, the
// groups made and the rename with its embedded value.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SetupsFixture.h"
#include "core/AppState.h"
#include "db/Settings.h"
#include "setups/Groups.h"
#include "setups/TradingRules.h"

namespace mv {
namespace {

// Fixture that creates the four system tables the rule code reads and writes, and pins
// CurrentDatabaseIdentity to 55 for each test; TearDown puts the identity back and clears the
// objective filter.
class TradingRulesTest : public test::SetupsFixture {
 protected:
  void SetUp() override {
    SetupsFixture::SetUp();
    // An ASSERT here stops SetUp, and so the test, when any table cannot be made, since every test
    // below needs all four tables.
    for (TableType t : {TABLE_COM, TABLE_CGR, TABLE_CFG, TABLE_EMB}) ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
    savedIdentity_ = CurrentDatabaseIdentity.load();
    // This is the value PrimaryRuleStoresItsTextsAndStamps expects to find in a stored rule's
    // src_ctr.
    CurrentDatabaseIdentity = 55;
  }
  void TearDown() override {
    CurrentDatabaseIdentity = savedIdentity_;
    // One test sets the filter to 1, and OpenTradingRuleForm reads it into form.objective, so it
    // is reset here to keep it out of later tests.
    SetAutoSearchObjectiveFilter(0);
    SetupsFixture::TearDown();
  }
  // The form comes from OpenTradingRuleForm in new mode, so the objective, exit join and
  // order-type defaults are the real ones; only the name and the two strings are overwritten.
  static TradingRuleForm NewRule(const char* name, int32_t category, const char* entry, const char* exit) {
    TradingRuleForm form = OpenTradingRuleForm(kRuleModeNew, category, nullptr);
    form.pages.name = name;
    form.pages.entry = entry;
    form.pages.exit = exit;
    return form;
  }
  // Stores a new rule and returns its record.
  TradingRule Add(const TradingRuleForm& form) {
    // EXPECT is used rather than ASSERT because ASSERT cannot be used in a function that returns a
    // value; a refusal is reported and the test goes on with whatever SaveTradingRuleForm left in
    // the rule.
    TradingRule rule{};
    bool stored = false;
    const VerifyResult r = SaveTradingRuleForm(nullptr, form, kRuleModeNew, &rule, &stored);
    EXPECT_EQ(r.result, 0) << r.text;
    EXPECT_TRUE(stored);
    return rule;
  }
  // Returns null when no rule matches; NewRulesAreCheckedByCategory and
  // PrimaryRuleStoresItsTextsAndStamps show that the match ignores case, e.g. "dip buyer" finds
  // "Dip Buyer".
  std::unique_ptr<TradingRule> Find(const char* name) { return FindTradingRule(name); }
  int32_t savedIdentity_ = 0;
};

// Records each notification as one string, in the order it came, so a test can compare the whole
// sequence and an empty list shows that nothing was sent.
struct Watcher : TradingRuleWatcher {
  std::vector<std::string> calls;
  void GroupCreated(const std::string& name, int32_t ident) override {
    calls.push_back("group " + name + " " + std::to_string(ident));
  }
  void RuleAdded(const TradingRule& rule) override { calls.push_back(std::string("added ") + rule.name); }
  void RuleChanged(const TradingRule& rule) override { calls.push_back(std::string("changed ") + rule.name); }
  void RuleRenamed(int32_t ident, const std::string& name) override {
    calls.push_back("renamed " + std::to_string(ident) + " " + name);
  }
};

TEST_F(TradingRulesTest, NewRulesAreCheckedByCategory) {
  // "Taken" is stored first so that the "TAKEN " case below is refused as Name in Use, which shows
  // that the name check ignores case and trailing spaces.
  Add(NewRule("Taken", kRulePrimary, "close > 1", "close < 1"));
  struct Case {
    const char* name;
    int32_t category;
    const char* entry;
    const char* exit;
    const char* text;  // "" when the rule is stored
    const char* caption;
    int focus;
  };
  // Category 0 is the primary kind that needs both strings, and 3 needs at least one of them.
  // Categories 1 and 2 are stored with only an entry string or only an exit string. P3 has a
  // caption but an empty text, so only the caption, focus and tab of its syntax error are checked.
  const Case cases[] = {
      {"  ", 0, "close > 1", "close < 1", "A 'Trading Rule Name' entry is required.", "Field Validation",
       kRuleNameItem},
      {"a\"b", 0, "close > 1", "close < 1", "The character \" is not allowed in the 'Trading Rule Name'.",
       "Invalid Character", kRuleNameItem},
      {"TAKEN ", 0, "close > 1", "close < 1", "The entered Trading Rule Name is already in use by another Trading Rule.",
       "Name in Use", kRuleNameItem},
      {"P1", 0, "", "close < 1", "An Entry String is required for Primary Trading Rules.", "Field Validation",
       kEntryStringItem},
      {"P2", 0, "close > 1", " ", "An Exit String is required for Primary Trading Rules.", "Field Validation",
       kExitStringItem},
      {"B1", 3, "close > 1", "", "An entry is required in the Exit String.", "Field Validation", kExitStringItem},
      {"B2", 3, "", "close < 1", "An entry is required in the Entry String.", "Field Validation", kEntryStringItem},
      {"B3", 3, "", "", "", "", 0},
      {"E1", 1, "close > 1", "", "", "", 0},
      {"X1", 2, "", "close < 1", "", "", 0},
      {"P3", 0, "close >", "close < 1", "", "Error in Entry String", kEntryStringItem},
  };
  for (const Case& c : cases) {
    TradingRule rule{};
    bool stored = false;
    const VerifyResult r =
        SaveTradingRuleForm(nullptr, NewRule(c.name, c.category, c.entry, c.exit), kRuleModeNew, &rule, &stored);
    // An empty caption marks a case that must be stored without a box.
    if (*c.caption == '\0') {
      EXPECT_EQ(r.result, 0) << c.name << ": " << r.text;
      EXPECT_TRUE(stored) << c.name;
      continue;
    }
    EXPECT_EQ(r.result, 1) << c.name;
    // An empty text means the message wording is not compared, as for P3's syntax error.
    if (*c.text != '\0') {
      EXPECT_EQ(r.text, c.text) << c.name;
    }
    EXPECT_EQ(r.caption, c.caption) << c.name;
    EXPECT_EQ(r.focus, c.focus) << c.name;
    // Every refusal in this table is shown on the general tab, whichever field it focuses.
    EXPECT_EQ(r.tab, kStrategyGeneralTab) << c.name;
    EXPECT_FALSE(stored) << c.name;
  }
  // Supporting rules store no rank or order types; categories 0 and 1 store no exit join.
  auto both = Find("B3");
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->type, 3);
  EXPECT_EQ(both->exit_join, 0);
  EXPECT_STREQ(both->conditions, "");
  auto entryOnly = Find("E1");
  ASSERT_NE(entryOnly, nullptr);
  EXPECT_EQ(entryOnly->exit_join, -1);
  EXPECT_STREQ(entryOnly->rank, "");
  EXPECT_STREQ(entryOnly->conditions, "");
  // The primary rule stored first has exit join -1 too, so category 0 matches category 1 here.
  EXPECT_EQ(Find("Taken")->exit_join, -1);
}

TEST_F(TradingRulesTest, PrimaryRuleStoresItsTextsAndStamps) {
  // With the filter at 1, a new form opens with objective 1, as the next check shows.
  SetAutoSearchObjectiveFilter(1);
  TradingRuleForm form = NewRule("Dip Buyer", kRulePrimary, "close < ref(close, 1)", "// out\nclose > 1");
  EXPECT_EQ(form.objective, 1);
  EXPECT_EQ(form.exitJoin, -1);
  form.pages.alphabetical = false;
  form.pages.descending = true;
  form.pages.rankFormula = "rsi(14)";
  form.pages.entryOrder = 1;
  form.pages.entryPrice = "close * 0.98";
  const TradingRule first = Add(form);
  // On the empty table idents start at 1, and the next rule takes 2.
  EXPECT_EQ(first.ident, 1);
  auto row = Find("dip buyer");
  ASSERT_NE(row, nullptr);
  // The \n typed in the exit string is stored as \r\n, and when the form is read back the \r\n
  // becomes \n again.
  EXPECT_STREQ(row->exit_str, "// out\r\nclose > 1");
  // With alphabetical off and descending on, the formula is stored after a '<'.
  EXPECT_STREQ(row->rank, "<rsi(14)");
  // The entry order type 1 and its price follow a form feed, then the exit order type 0 with the
  // default price "ref(open, 1)".
  EXPECT_STREQ(row->conditions, "00\f1close * 0.98\f0ref(open, 1)");
  EXPECT_EQ(row->objective, 1);
  // src_ctr takes the identity 55 set in SetUp, and src_ident stays 0 for a new rule.
  EXPECT_EQ(row->src_ctr, 55);
  EXPECT_EQ(row->src_ident, 0);
  const TradingRule second = Add(NewRule("Second", kRulePrimary, "close > 1", "close < 1"));
  EXPECT_EQ(second.ident, 2);
  // counter works as a stamp that grows with each store.
  EXPECT_GT(second.counter, first.counter);

  // Read back: the order types and the rank as entered.
  const TradingRuleForm back = OpenTradingRuleForm(kRuleModeUpdate, 0, row.get());
  // Update mode locks the name, which is why only a rename can change it.
  EXPECT_FALSE(back.pages.nameEditable);
  EXPECT_EQ(back.pages.exit, "// out\nclose > 1");
  EXPECT_EQ(back.pages.entryOrder, 1);
  EXPECT_EQ(back.pages.entryPrice, "close * 0.98");
  EXPECT_TRUE(back.pages.descending);
  // Digits 1 and 2, and a text without form feeds.
  std::strcpy(row->conditions, "00\f1close * 0.98\f2$entryprice * 0.95\f");
  TradingRuleForm read = OpenTradingRuleForm(kRuleModeUpdate, 0, row.get());
  EXPECT_EQ(read.pages.exitOrder, 2);
  EXPECT_EQ(read.pages.exitPrice, "$entryprice * 0.95");
  // A conditions text with no form feeds reads as order type 0 and the default price for both
  // entry and exit.
  std::strcpy(row->conditions, "no form feeds");
  read = OpenTradingRuleForm(kRuleModeUpdate, 0, row.get());
  EXPECT_EQ(read.pages.entryOrder, 0);
  EXPECT_EQ(read.pages.entryPrice, "ref(open, 1)");
  EXPECT_EQ(read.pages.exitPrice, "ref(open, 1)");
}

TEST_F(TradingRulesTest, UnchangedEditStoresNothingAndAChangeTakesANewStamp) {
  TradingRule rule = Add(NewRule("Steady", kRuleSupportingExit, "", "close < 1"));
  const int32_t stamp = rule.counter;
  Watcher watcher;
  // stored starts true so that the check below shows the save itself cleared it.
  bool stored = true;
  TradingRuleForm form = OpenTradingRuleForm(kRuleModeUpdate, 0, &rule);
  // Saving the form exactly as it opened stores nothing: stored is false, the stamp is unchanged
  // and the watcher gets no call.
  ASSERT_EQ(SaveTradingRuleForm(nullptr, form, kRuleModeUpdate, &rule, &stored, &watcher).result, 0);
  EXPECT_FALSE(stored);
  EXPECT_EQ(Find("Steady")->counter, stamp);
  EXPECT_TRUE(watcher.calls.empty());

  // Changing the exit join counts as a change; the new name is ignored in update mode, so the row
  // is still found as "Steady".
  form.exitJoin = 1;
  form.pages.name = "Ignored";
  ASSERT_EQ(SaveTradingRuleForm(nullptr, form, kRuleModeUpdate, &rule, &stored, &watcher).result, 0);
  EXPECT_TRUE(stored);
  auto row = Find("Steady");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->exit_join, 1);
  EXPECT_GT(row->counter, stamp);
  EXPECT_EQ(row->ident, rule.ident);
  EXPECT_EQ(watcher.calls, (std::vector<std::string>{"changed Steady"}));

  // An edit verifies before it checks what is required.
  form.pages.exit = "close <";
  // The text "close <" is not a valid expression, and that syntax error is reported before any
  // required-field check.
  EXPECT_EQ(SaveTradingRuleForm(nullptr, form, kRuleModeUpdate, &rule, &stored, &watcher).caption,
            "Error in Exit String");
}

TEST_F(TradingRulesTest, CopyNeedsANewNameAndTypedGroupsAreMadeEarly) {
  TradingRule source = Add(NewRule("Source", kRulePrimary, "close > 1", "close < 1"));
  TradingRuleForm copy = OpenTradingRuleForm(kRuleModeCopy, 0, &source);
  EXPECT_TRUE(copy.pages.nameEditable);
  TradingRule rule = source;
  bool stored = false;
  // A copy keeps the source's name, so saving it as new is refused as Name in Use.
  EXPECT_EQ(SaveTradingRuleForm(nullptr, copy, kRuleModeNew, &rule, &stored).caption, "Name in Use");

  Watcher watcher;
  copy.pages.name = "Source Copy";
  // The group name is typed with trailing spaces; it is read back trimmed as "Momentum".
  copy.pages.groups[1] = "Momentum  ";
  copy.pages.exitPrice = "";
  // The group is made before the exit-price check refuses the save, so the watcher gets exactly
  // one group call even though nothing is stored.
  const VerifyResult refused = SaveTradingRuleForm(nullptr, copy, kRuleModeNew, &rule, &stored, &watcher);
  EXPECT_EQ(refused.caption, "Missing Exit Price");
  EXPECT_EQ(refused.tab, kStrategyOrderTypesTab);
  ASSERT_EQ(watcher.calls.size(), 1u);
  // rfind at position 0 tests for a prefix, because the ident after the group name is not fixed.
  EXPECT_EQ(watcher.calls[0].rfind("group Momentum ", 0), 0u);
  int32_t added = 0;
  // The lower-case lookup finds the group made above, and added stays 0, so no second group is
  // made; its ident is compared with the rule's group slot below.
  const int32_t group = FindOrAddTradingRuleGroup(nullptr, "momentum", 0, 0, &added);
  EXPECT_EQ(added, 0);

  copy.pages.exitPrice = "ref(open, 1)";
  ASSERT_EQ(SaveTradingRuleForm(nullptr, copy, kRuleModeNew, &rule, &stored, &watcher).result, 0);
  // The saved rule's second group slot points at the group that was made early.
  EXPECT_EQ(rule.cgr[1], group);
  EXPECT_NE(rule.ident, source.ident);
  EXPECT_EQ(watcher.calls.back(), "added Source Copy");
  EXPECT_EQ(OpenTradingRuleForm(kRuleModeUpdate, 0, &rule).pages.groups[1], "Momentum");
}

TEST_F(TradingRulesTest, ObjectiveFilter) {
  struct Case {
    int32_t objective, filter;
    bool shown;
  };
  // Filter 0 hides objective 1, filter 1 hides objective 0, and filter 2 shows every objective
  // listed; objective 2 passes filters 0 and 1.
  for (const Case& c : {Case{0, 0, true}, Case{1, 0, false}, Case{2, 0, true}, Case{0, 1, false}, Case{1, 1, true},
                        Case{2, 1, true}, Case{0, 2, true}, Case{1, 2, true}}) {
    EXPECT_EQ(ObjectiveSuitsFilter(c.objective, c.filter), c.shown) << c.objective << " " << c.filter;
  }
}

TEST_F(TradingRulesTest, RenameRefusesInOrderAndCarriesTheEmbeddedValue) {
  TradingRule alpha = Add(NewRule("Alpha", kRulePrimary, "close > 1", "close < 1"));
  Add(NewRule("Beta", kRulePrimary, "close > 1", "close < 1"));
  EmbeddedValue value{};
  value.ident = 7;
  // The embedded value's text differs from the rule's name only in case; after the rename it reads
  // "Gamma".
  std::snprintf(value.text, sizeof value.text, "ALPHA");
  ASSERT_EQ(cbinsert(nullptr, &SystemDb, TABLE_EMB, &value, nullptr), 0);
  struct Case {
    const char* to;
    const char* text;  // "" when nothing is refused
    const char* caption;
  };
  // Renaming to the same name "Alpha" gives neither a text nor a title, yet nothing is renamed.
  // "ALPHA", which differs from it only in case, is refused like "beta".
  const Case cases[] = {
      {"  ", "A new Trading Rule Name is required.", "Field Validation"},
      {"Alpha", "", ""},
      {"ALPHA", "The new Trading Rule Name is already used by another Trading Rule.", "Field Validation"},
      {"beta", "The new Trading Rule Name is already used by another Trading Rule.", "Field Validation"},
      {"it's", "The character ' is not allowed in the 'Trading Rule Name'.", "Invalid Character"},
      {"a\\b", "The character \\ is not allowed in the 'Trading Rule Name'.", "Invalid Character"},
  };
  for (const Case& c : cases) {
    // renamed starts true so each case shows that the call cleared it.
    bool renamed = true;
    const DialogCheck check = RenameTradingRule(nullptr, &alpha, c.to, &renamed);
    EXPECT_EQ(check.text, c.text) << c.to;
    EXPECT_EQ(check.title, c.caption) << c.to;
    EXPECT_FALSE(renamed) << c.to;
  }
  Watcher watcher;
  bool renamed = false;
  // The trailing spaces are trimmed, and the alpha record passed in is updated in place.
  ASSERT_TRUE(RenameTradingRule(nullptr, &alpha, "Gamma  ", &renamed, &watcher).Passed());
  EXPECT_TRUE(renamed);
  EXPECT_STREQ(alpha.name, "Gamma");
  EXPECT_EQ(Find("Alpha"), nullptr);
  auto row = Find("Gamma");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->ident, alpha.ident);
  EXPECT_STREQ(row->entry_str, "close > 1");
  EmbeddedValue read{};
  read.ident = 7;
  // cbchain reads the embedded value back by its ident, 7.
  ASSERT_EQ(cbchain(nullptr, &SystemDb, TABLE_EMB, &read, nullptr, 0, nullptr), 0);
  EXPECT_STREQ(read.text, "Gamma");
  EXPECT_EQ(watcher.calls, (std::vector<std::string>{"renamed " + std::to_string(alpha.ident) + " Gamma"}));
}

}  // namespace
}  // namespace mv
