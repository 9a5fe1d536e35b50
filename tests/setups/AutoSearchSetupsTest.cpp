// AutoSearch setups on real tables: the counting functions, the listing's rows, delete and
// rename, and the AutoSearch Setup dialog's logic (the rule cache, the filters, the Always
// demotion, the primary include numbers, OK's checks and the links it writes, the count).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AutoSearchTables.h"
#include "SetupsFixture.h"
#include "core/AppState.h"
#include "core/DpiScale.h"
#include "db/DatabaseLock.h"
#include "db/Settings.h"
#include "db/TableRows.h"
#include "setups/AutoSearchSetups.h"
#include "setups/TradingRules.h"

namespace mv {
namespace {

// Fixture on the shared Setups databases: it makes sure the System Database has every table the
// AutoSearch functions read or write, and it fixes the current database identity so that stored
// setups carry a known source number.
class AutoSearchSetupsTest : public test::SetupsFixture {
 protected:
  void SetUp() override {
    SetupsFixture::SetUp();
    // Each table must exist before the inserts and chains the tests make; a non-zero return stops
    // the set-up at once.
    for (TableType t : {TABLE_COM, TABLE_CGR, TABLE_CFG, TABLE_EMB, TABLE_GRP, TABLE_LNK}) {
      ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
    }
    // The identity is saved so TearDown can put it back for other tests; 55 is the value read back
    // later as the saved setup's src_ctr.
    savedIdentity_ = CurrentDatabaseIdentity.load();
    CurrentDatabaseIdentity = 55;
  }
  void TearDown() override {
    CurrentDatabaseIdentity = savedIdentity_;
    // Cleared here as well as in the test that sets it, so a failed assertion in that test cannot
    // leave it on for the tests after it.
    SectorIndexesOff = 0;
    SetupsFixture::TearDown();
  }

  // Lets a test give only name, ident, type and objective; the defaults give a rule with a simple
  // entry and exit, no conditions and group 0.
  static void AddRule(const char* name, int32_t ident, int32_t type, int32_t objective,
                      const char* entry = "close > 1", const char* exit = "close < 1", const char* conditions = "",
                      int32_t group = 0) {
    test::AddTradingRule(name, ident, type, objective, entry, exit, conditions, group);
  }
  // Stores a setup directly through cbinsert with a primary count of 1 to 1 and up to 2 supporting
  // entries; a form opened on it shows these as its include numbers ("1" and "2").
  void AddSetup(const char* name, int32_t ident) {
    AutoSearchSetup s{};
    std::snprintf(s.grp_name, sizeof s.grp_name, "%s", name);
    s.grp_ident = ident;
    s.pri_min = s.pri_max = 1;
    s.entry_max = 2;
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, &s, nullptr), 0);
  }
  void AddLink(int32_t setup, int32_t rule, int32_t type, int32_t usage, int32_t evalSel = 0) {
    // Fields in record order: setup, rule, type and usage, then eval_sel, twice eval_sel as the
    // total, and 1.5; a selection count of 3 therefore opens as an evalTot of 6.
    AutoSearchRuleLink link{setup, rule, type, usage, evalSel, evalSel * 2, 1.5};
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, &link, nullptr), 0);
  }
  // Keyed by rule ident, so a test reads a rule's link as links[ident] and tests its presence with
  // count(ident).
  static std::map<int32_t, AutoSearchRuleLink> Links(int32_t setup) { return test::RuleLinks(setup); }
  // Chains on a zeroed record that holds only the name; any failure of cbchain returns null, which
  // the tests read as "no such setup".
  std::unique_ptr<AutoSearchSetup> FindSetup(const char* name) {
    auto s = std::make_unique<AutoSearchSetup>();
    std::memset(s.get(), 0, sizeof *s);
    std::snprintf(s->grp_name, sizeof s->grp_name, "%s", name);
    std::string error;
    if (cbchain(nullptr, &SystemDb, s.get(), nullptr, 0, &error) != 0) return nullptr;
    return s;
  }
  // The form's rule list has its own order, so tests find a rule's row by ident; on a miss it
  // records a failure and returns row 0 so the test can go on.
  static size_t Index(const AutoSearchForm& form, int32_t ident) {
    for (size_t i = 0; i < form.rules.size(); ++i) {
      if (form.rules[i].ident == ident) return i;
    }
    ADD_FAILURE() << "no rule " << ident;
    return 0;
  }
  // Turns row indexes from AutoSearchPageRows into rule names so a filter's result compares as a
  // readable list.
  static std::vector<std::string> Names(const AutoSearchForm& form, const std::vector<size_t>& rows) {
    std::vector<std::string> names;
    for (size_t row : rows) names.push_back(form.rules[row].name);
    return names;
  }
  // A new form named "Search" with the rule Always on the Primary page.
  AutoSearchForm NewForm(int32_t primaryIdent) {
    // A null setup opens a new, empty form; the second argument true would open a copy instead.
    AutoSearchForm form = OpenAutoSearchForm(nullptr, false);
    form.name = "Search";
    // One Always primary is enough to get past the save's "No Primary Trading Rule" check.
    SetAutoSearchRuleUsage(&form, Index(form, primaryIdent), kRulePrimary, kUsageAlways);
    return form;
  }
  int32_t savedIdentity_ = 0;
};

// FallingFactorial(n, k) multiplies n down k factors: 5 x 4 = 20; k of 0 or below is the empty
// product 1, k above n reaches a zero factor, and 100000 x 99999 x 99998 is past the cap, so the
// result stops at the cap plus one.
TEST(AutoSearchCounting, FallingFactorialAndRuleCombinations) {
  EXPECT_EQ(FallingFactorial(5, 2), 20);
  EXPECT_EQ(FallingFactorial(5, 0), 1);
  EXPECT_EQ(FallingFactorial(5, -3), 1);
  EXPECT_EQ(FallingFactorial(3, 4), 0);
  EXPECT_EQ(FallingFactorial(100000, 3), kCombinationCap + 1);  // saturates instead of wrapping
  // CountRuleCombinations sums the ways to choose k of n for each k from minimum to maximum; 2 of
  // 5000 is 5000 x 4999 / 2 = 12,497,500, and a range with nothing to sum counts as 1.
  const struct {
    int32_t minimum, maximum, n;
    int64_t expected;
  } cases[] = {
      {2, 1, 9, 1},     // maximum below minimum
      {0, 2, 3, 7},     // 1 + 3 + 3
      {-1, 1, 3, 5},    // 1 + 1 + 3: a negative k adds 1
      {4, 5, 3, 1},     // no way to pick 4 of 3: a sum of 0 gives 1
      {2, 2, 5000, 12497500},
      {3, 250, 5000, kCombinationCap + 1},  // saturates
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountRuleCombinations(c.minimum, c.maximum, c.n), c.expected)
        << c.minimum << ".." << c.maximum << " of " << c.n;
  }
}

// Each bound must lie in 0 to 250; a bound out of range focuses its own box, a minimum above the
// maximum focuses the minimum box, and the first argument comes back as the tab to show.
TEST(AutoSearchCounting, ValidateRuleCountRangeSelectsTheTabAndTheBoxAtFault) {
  const struct {
    int32_t minimum, maximum;
    const char* text;
    int focus;
  } cases[] = {
      {0, 250, "", 0},
      {251, 260, "Please enter a value between 0 and 250.", kMinimumRulesItem},
      {-1, 2, "Please enter a value between 0 and 250.", kMinimumRulesItem},
      {0, 251, "Please enter a value between 0 and 250.", kMaximumRulesItem},
      {3, 2, "Minimum Trading Rules selection cannot exceed maximum Trading Rules selection.", kMinimumRulesItem},
  };
  for (const auto& c : cases) {
    const VerifyResult r = ValidateRuleCountRange(2, c.minimum, c.maximum);
    EXPECT_EQ(r.text, c.text);
    // A passing range has empty text and no caption, tab or focus worth checking.
    if (r.result == 0) continue;
    EXPECT_EQ(r.caption, "Invalid Selection");
    EXPECT_EQ(r.tab, 2);
    EXPECT_EQ(r.focus, c.focus);
  }
}

// At 96 DPI the click offset falls in zones: 17 to 27 sets Always, 57 Random, 97 to 107 Never, 126
// updates, and the gaps between return -1.
TEST(AutoSearchCounting, DoubleClickZones) {
  // The DPI globals are put back at the end; the checks are EXPECTs and do not return early, so
  // the restore always runs.
  const int savedX = ScreenDpiX.load(), savedY = ScreenDpiY.load();
  ScreenDpiX = 96;
  ScreenDpiY = 96;
  const struct {
    int x;
    int32_t action;
  } cases[] = {{5, -1}, {17, kUsageAlways}, {27, kUsageAlways}, {28, -1}, {57, kUsageRandom},
               {97, kUsageNever}, {107, kUsageNever}, {110, -1}, {126, kRuleClickUpdate}};
  for (const auto& c : cases) EXPECT_EQ(RuleListClickAction(c.x), c.action) << c.x;
  ScreenDpiX = savedX;
  ScreenDpiY = savedY;
}

// Results point at an AutoSearch by the negated setup ident (-7) and at a strategy by the positive
// one, so deleting setup 7 removes results 1 and 2 but keeps result 3.
TEST_F(AutoSearchSetupsTest, ListingSortsAndDeleteRemovesLinksAndResultsButKeepsRules) {
  AddRule("Cross", 1, kRulePrimary, 0);
  AddSetup("beta", 7);
  AddSetup("Alpha", 8);
  AddLink(7, 1, 0, kUsageAlways);
  AddLink(8, 1, 0, kUsageRandom);
  AddResult(Db("DB1"), 1, -7);
  AddResult(Db("DB2"), 2, -7);
  AddResult(Db("DB2"), 3, 7);  // a strategy's result with the same number stays
  // Rows come sorted by name, not by ident or by the order of insertion.
  const auto rows = ListAutoSearchSetups();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_STREQ(rows[0]->setup.grp_name, "Alpha");
  EXPECT_STREQ(rows[1]->setup.grp_name, "beta");

  // Only setup 7's link goes; setup 8's link to the same rule stays, and the trading rule itself
  // is kept.
  EXPECT_TRUE(DeleteAutoSearchSetup(nullptr, rows[1]->setup).Passed());
  EXPECT_EQ(FindSetup("beta"), nullptr);
  EXPECT_TRUE(Links(7).empty());
  EXPECT_EQ(Links(8).size(), 1u);
  EXPECT_FALSE(HasResult(Db("DB1"), 1));
  EXPECT_FALSE(HasResult(Db("DB2"), 2));
  EXPECT_TRUE(HasResult(Db("DB2"), 3));
  EXPECT_NE(FindTradingRule("Cross"), nullptr);
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(AutoSearchSetupsTest, RenameRefusalsAndSuccess) {
  AddSetup("Long Search", 7);
  AddSetup("Other", 8);
  const struct {
    const char* current;
    const char* newName;
    const char* text;
  } refusals[] = {
      {"Long Search", "   ", "A new AutoSearch Name is required."},
      {"Long Search", "other", "The new name is already used by another AutoSearch."},
      {"Long Search", "LONG SEARCH", "The new name is already used by another AutoSearch."},
      {"Gone", "Fresh", "The AutoSearch could not be located in the database."},
      {"Long Search", "[All Securities]", "The entered Name is reserved."},
  };
  // Every refusal leaves renamed false, whatever the caller passed in; a clash is found whatever
  // the letter case.
  for (const auto& r : refusals) {
    AutoSearchSetup stored{};
    bool renamed = true;
    const DialogCheck check = RenameAutoSearch(nullptr, r.current, r.newName, &stored, &renamed);
    EXPECT_EQ(check.text, r.text) << r.newName;
    EXPECT_FALSE(renamed);
  }
  AutoSearchSetup stored{};
  bool renamed = true;
  // Renaming to the current name passes without a rename; trailing spaces are trimmed from the
  // stored name, and the ident 7 moves with it.
  EXPECT_TRUE(RenameAutoSearch(nullptr, "Long Search", "Long Search", &stored, &renamed).Passed());
  EXPECT_FALSE(renamed);
  EXPECT_TRUE(RenameAutoSearch(nullptr, "Long Search", "Short Search  ", &stored, &renamed).Passed());
  EXPECT_TRUE(renamed);
  EXPECT_STREQ(stored.grp_name, "Short Search");
  ASSERT_NE(FindSetup("Short Search"), nullptr);
  EXPECT_EQ(FindSetup("Short Search")->grp_ident, 7);
  EXPECT_EQ(FindSetup("Long Search"), nullptr);
  EXPECT_EQ(boxes.Count(), 0u);
}

// The link to rule 99 has no rule and is dropped, so the form lists the four rules that exist,
// with usages and counters read from the remaining links.
TEST_F(AutoSearchSetupsTest, OpeningReadsUsagesAndFiltersShowTheRightRows) {
  AddRule("b long", 1, kRulePrimary, 0, "close > 1", "close < 1", "Limit ABC");
  AddRule("A short", 2, kRulePrimary, 1);
  AddRule("c either", 3, kRulePrimary, 2, "close > 1", "close < 1", "", 40);
  AddRule("entry", 4, kRuleSupportingEntry, 0, "volume > 5", "");
  AddSetup("Search", 7);
  AddLink(7, 1, 0, kUsageRandom, 3);
  AddLink(7, 3, 0, kUsageAlways);
  AddLink(7, 99, 0, kUsageAlways);  // a rule that is gone
  const AutoSearchForm form = OpenAutoSearchForm(FindSetup("Search").get(), false);
  ASSERT_EQ(form.rules.size(), 4u);
  EXPECT_FALSE(form.isNew);
  EXPECT_EQ(form.ident, 7);
  EXPECT_EQ(form.rules[Index(form, 1)].usage[0], kUsageRandom);
  EXPECT_EQ(form.rules[Index(form, 1)].evalTot, 6);
  EXPECT_EQ(form.includeMin[0], "1");  // from the stored setup
  EXPECT_EQ(form.includeMax[1], "2");

  const struct {
    int32_t objective, group;
    const char* text;
    std::vector<std::string> rows;
  } cases[] = {
      {2, 0, "", {"A short", "b long", "c either"}},
      {0, 0, "", {"b long", "c either"}},
      {1, 0, "", {"A short", "c either"}},
      {2, -1, "", {"c either"}},
      {2, -2, "", {"b long"}},
      {2, -3, "", {"A short"}},
      {2, 40, "", {"c either"}},
      {2, 0, "limit abc", {"b long"}},  // the order-types text, any letter case
  };
  // Objective 2 shows every rule, 0 or 1 shows that side plus the objective-2 rules; groups -1, -2
  // and -3 pick the rules marked Always, Random and unlinked, a positive group its own members,
  // and the text matches the conditions whatever the letter case.
  for (const auto& c : cases) {
    EXPECT_EQ(Names(form, AutoSearchPageRows(form, kRulePrimary, {c.objective, c.group, c.text})), c.rows)
        << c.objective << " " << c.group << " " << c.text;
  }
  EXPECT_EQ(Names(form, AutoSearchPageRows(form, kRuleSupportingEntry, {})), std::vector<std::string>{"entry"});
}

// Once a long and a short primary are both Always, every side is covered and the primary include
// numbers drop to 0 to 0; a second Always on a side that is already covered demotes the earlier
// one to Random.
TEST_F(AutoSearchSetupsTest, AlwaysDemotionAndPrimaryIncludeNumbers) {
  AddRule("long 1", 1, kRulePrimary, 0);
  AddRule("long 2", 2, kRulePrimary, 0);
  AddRule("short", 3, kRulePrimary, 1);
  AddRule("either", 4, kRulePrimary, 2);
  AutoSearchForm form = OpenAutoSearchForm(nullptr, false);
  EXPECT_EQ(form.includeMin[0], "1");
  SetAutoSearchRuleUsage(&form, Index(form, 1), kRulePrimary, kUsageAlways);
  SetAutoSearchRuleUsage(&form, Index(form, 3), kRulePrimary, kUsageAlways);
  EXPECT_EQ(form.includeMin[0], "0");  // both sides covered
  EXPECT_EQ(form.includeMax[0], "0");
  SetAutoSearchRuleUsage(&form, Index(form, 2), kRulePrimary, kUsageAlways);
  EXPECT_EQ(form.rules[Index(form, 1)].usage[0], kUsageRandom);  // demoted
  EXPECT_EQ(form.rules[Index(form, 3)].usage[0], kUsageAlways);  // the short side stays
  SetAutoSearchRuleUsage(&form, Index(form, 3), kRulePrimary, kUsageNever);
  EXPECT_EQ(form.includeMin[0], "1");
  SetAutoSearchRuleUsage(&form, Index(form, 4), kRulePrimary, kUsageAlways);
  EXPECT_EQ(form.rules[Index(form, 2)].usage[0], kUsageRandom);  // "either" takes all sides
  EXPECT_EQ(form.includeMin[0], "0");
  EXPECT_EQ(form.includeMax[0], "0");
}

// Group -1 shows only the Always rule p1, so setting the shown rows to Never leaves p2's Random
// alone.
TEST_F(AutoSearchSetupsTest, CheckAllChangesOnlyTheShownRows) {
  AddRule("p1", 1, kRulePrimary, 0);
  AddRule("p2", 2, kRulePrimary, 0);
  AddRule("p3", 3, kRulePrimary, 0);
  AutoSearchForm form = OpenAutoSearchForm(nullptr, false);
  SetAutoSearchRuleUsage(&form, Index(form, 1), kRulePrimary, kUsageAlways);
  SetAutoSearchRuleUsage(&form, Index(form, 2), kRulePrimary, kUsageRandom);
  const std::vector<size_t> shown = AutoSearchPageRows(form, kRulePrimary, {2, -1, ""});
  EXPECT_EQ(Names(form, shown), std::vector<std::string>{"p1"});
  SetAutoSearchRowsUsage(&form, shown, kRulePrimary, kUsageNever);
  EXPECT_EQ(form.rules[Index(form, 1)].usage[0], kUsageNever);
  EXPECT_EQ(form.rules[Index(form, 2)].usage[0], kUsageRandom);
  // With no rows to change, the question becomes a notice.
  EXPECT_EQ(CheckAllQuestion(kUsageNever, true).text, "No Trading Rules are available.");
  EXPECT_EQ(CheckAllQuestion(kUsageRandom, false).text, "Are you sure you want to set all Trading Rules to 'Random'?");
}

// Every case starts from the same base form named "Search", in which only a supporting rule is
// marked; a name check reports tab -1, and "taken" clashes with "Taken".
TEST_F(AutoSearchSetupsTest, OkRefusalsInOrder) {
  AddRule("primary", 1, kRulePrimary, 0);
  AddRule("entry", 2, kRuleSupportingEntry, 0, "volume > 5", "");
  AddSetup("Taken", 7);
  AutoSearchForm form = OpenAutoSearchForm(nullptr, false);
  SetAutoSearchRuleUsage(&form, Index(form, 2), kRuleSupportingEntry, kUsageAlways);
  AutoSearchSetup stored{};
  const auto refusal = [&](auto change) {
    AutoSearchForm f = form;
    f.name = "Search";
    change(f);
    return SaveAutoSearchForm(nullptr, f, &stored);
  };
  const struct {
    std::function<void(AutoSearchForm&)> change;
    const char* caption;
    int tab;
  } cases[] = {
      {[](AutoSearchForm& f) { f.name = "  "; }, "Field Validation", -1},
      {[](AutoSearchForm& f) { f.name = "[All Securities]"; }, "Reserved Name", -1},
      {[](AutoSearchForm& f) { f.name = "taken"; }, "Name in Use", -1},
      // Only a supporting rule is marked.
      {[](AutoSearchForm&) {}, "No Primary Trading Rule", 0},
      {[&](AutoSearchForm& f) {
         // Making the primary Random passes the primary check, so the include numbers on tab 2 are
         // checked next, with 3 above 2.
         f.rules[Index(f, 1)].usage[0] = kUsageRandom;
         f.includeMin[2] = "3";
         f.includeMax[2] = "2";
       },
       "Invalid Selection", 2},
      {[&](AutoSearchForm& f) {
         f.rules[Index(f, 1)].usage[0] = kUsageRandom;
         // With alphabetical ranking off and no rank formula, the Rank tab is at fault.
         f.pages.alphabetical = false;
       },
       "Missing Formula", kAutoSearchRankTab},
      {[&](AutoSearchForm& f) {
         f.rules[Index(f, 1)].usage[0] = kUsageRandom;
         f.pages.exitPrice = " ";
       },
       "Missing Exit Price", kAutoSearchOrderTypesTab},
  };
  for (const auto& c : cases) {
    const VerifyResult r = refusal(c.change);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.caption, c.caption) << r.text;
    EXPECT_EQ(r.tab, c.tab) << r.caption;
  }
  // The unchanged base form fails on the primary rule.
  EXPECT_EQ(refusal([](AutoSearchForm&) {}).text, "A Primary Trading Rule must be designated as 'Always' or 'Random'.");
  // None of the refusals stored a setup or any link.
  EXPECT_EQ(FindSetup("Search"), nullptr);
  EXPECT_TRUE(Links(0).empty());
}

TEST_F(AutoSearchSetupsTest, OkStoresTheSetupAndWritesOnlyTheLinksItMust) {
  AddRule("long", 1, kRulePrimary, 0);
  AddRule("either", 2, kRulePrimary, 2);
  AddRule("entry", 3, kRuleSupportingEntry, 0, "volume > 5", "");
  AddRule("never", 4, kRuleSupportingEntry, 0, "volume > 6", "");
  AutoSearchForm form = NewForm(2);
  SetAutoSearchRuleUsage(&form, Index(form, 3), kRuleSupportingEntry, kUsageRandom);
  form.includeMin[1] = "1";
  // An include number that is not a number reads as 0, so 1 to 0 is refused like any minimum above
  // its maximum.
  form.includeMax[1] = "x";  // not a number: 0, and 1 to 0 is refused
  AutoSearchSetup stored{};
  EXPECT_EQ(SaveAutoSearchForm(nullptr, form, &stored).caption, "Invalid Selection");
  form.includeMax[1] = "1";
  form.objective = 2;
  const VerifyResult r = SaveAutoSearchForm(nullptr, form, &stored);
  ASSERT_EQ(r.result, 0) << r.text;
  auto saved = FindSetup("Search");
  ASSERT_NE(saved, nullptr);
  EXPECT_GT(saved->grp_ident, 0);
  EXPECT_EQ(saved->grp_ident, stored.grp_ident);
  // A single Always primary with objective 2 covers both sides, so the primary count is 0 to 0.
  EXPECT_EQ(saved->pri_min, 0);  // one Always primary of objective 2 covers both sides
  EXPECT_EQ(saved->pri_max, 0);
  EXPECT_EQ(saved->entry_min, 1);
  EXPECT_EQ(saved->objective, 2);
  // The source number comes from the database identity set in SetUp.
  EXPECT_EQ(saved->src_ctr, 55);
  EXPECT_STREQ(saved->rank, "");
  auto links = Links(saved->grp_ident);
  // Rule 1 was never set and rule 4 stayed Never, so only rules 2 and 3 are linked.
  ASSERT_EQ(links.size(), 2u);  // the Never rules got none
  EXPECT_EQ(links[2].usage, kUsageAlways);
  EXPECT_EQ(links[3].type, kRuleSupportingEntry);
  EXPECT_EQ(links[3].usage, kUsageRandom);

  // Edit: Random to Never rewrites the link, keeping its counters; a rule still Never gets none.
  const int32_t ident = saved->grp_ident;
  {
    // eval_sel is written directly (field list 4, ended by -1) so the next save can be seen to
    // keep counters it does not own.
    AutoSearchRuleLink link = links[3];
    link.eval_sel = 9;
    std::string error;
    const int fields[] = {4, -1};
    ASSERT_EQ(cbupdate(nullptr, &SystemDb, &link, fields, 0, &error), 0) << error;
  }
  AutoSearchForm edit = OpenAutoSearchForm(saved.get(), false);
  EXPECT_FALSE(edit.isNew);
  SetAutoSearchRuleUsage(&edit, Index(edit, 3), kRuleSupportingEntry, kUsageNever);
  // An Always long primary demotes the objective-2 Always to Random, and the primary minimum goes
  // back to 1.
  SetAutoSearchRuleUsage(&edit, Index(edit, 1), kRulePrimary, kUsageAlways);  // long-only: "either" demoted
  ASSERT_EQ(SaveAutoSearchForm(nullptr, edit, &stored).result, 0);
  links = Links(ident);
  ASSERT_EQ(links.size(), 3u);
  // Rule 3 already had a link, so Never is written into it with its eval_sel of 9 kept; rule 1
  // gains a link as Always, and rule 4 never had one.
  EXPECT_EQ(links[3].usage, kUsageNever);
  EXPECT_EQ(links[3].eval_sel, 9);
  EXPECT_EQ(links[2].usage, kUsageRandom);
  EXPECT_EQ(links[1].usage, kUsageAlways);
  EXPECT_EQ(links.count(4), 0u);
  EXPECT_EQ(FindSetup("Search")->pri_min, 1);

  // A copy is a new setup with links of its own.
  AutoSearchForm copy = OpenAutoSearchForm(FindSetup("Search").get(), true);
  EXPECT_TRUE(copy.isNew);
  EXPECT_EQ(SaveAutoSearchForm(nullptr, copy, &stored).caption, "Name in Use");
  copy.name = "Search 2";
  ASSERT_EQ(SaveAutoSearchForm(nullptr, copy, &stored).result, 0);
  EXPECT_NE(stored.grp_ident, ident);
  EXPECT_EQ(Links(stored.grp_ident).size(), 2u);
  EXPECT_EQ(boxes.Count(), 0u);
}

// With SectorIndexesOff, a rule whose entry does not evaluate is left out of the form, and saving
// leaves its stored link as it was; switched back on, both rules are listed again.
TEST_F(AutoSearchSetupsTest, RulesThatDoNotEvaluateAreLeftOutWithSectorIndexesOff) {
  AddRule("good", 1, kRulePrimary, 0);
  AddRule("bad", 2, kRulePrimary, 0, "close >> (", "close < 1");
  AddSetup("Search", 7);
  AddLink(7, 2, 0, kUsageRandom);
  SectorIndexesOff = 1;
  AutoSearchForm form = OpenAutoSearchForm(FindSetup("Search").get(), false);
  ASSERT_EQ(form.rules.size(), 1u);
  EXPECT_EQ(form.rules[0].name, "good");
  SetAutoSearchRuleUsage(&form, 0, kRulePrimary, kUsageRandom);
  AutoSearchSetup stored{};
  ASSERT_EQ(SaveAutoSearchForm(nullptr, form, &stored).result, 0);
  EXPECT_EQ(Links(7)[2].usage, kUsageRandom);  // unchanged
  SectorIndexesOff = 0;
  EXPECT_EQ(OpenAutoSearchForm(nullptr, false).rules.size(), 2u);
}

TEST_F(AutoSearchSetupsTest, ResetAndRuleDelete) {
  AddRule("p1", 1, kRulePrimary, 0);
  AddRule("p2", 2, kRulePrimary, 0);
  AddRule("e1", 3, kRuleSupportingEntry, 0, "volume > 5", "");
  AddSetup("Search", 7);
  AddLink(7, 1, 0, kUsageRandom, 4);
  AddLink(7, 2, 0, kUsageRandom, 5);
  AddLink(7, 3, 1, kUsageRandom, 6);
  AutoSearchForm form = OpenAutoSearchForm(FindSetup("Search").get(), false);
  // Resetting one rule zeroes that rule's eval_sel and apr in its link and leaves rule 2's
  // counters alone.
  EXPECT_EQ(ResetRuleEvaluation(nullptr, &form, Index(form, 1)), 0);
  auto links = Links(7);
  EXPECT_EQ(links[1].eval_sel, 0);
  EXPECT_EQ(links[1].apr, 0);
  EXPECT_EQ(links[2].eval_sel, 5);
  // The category reset clears every primary link and the form's copy of the counters, but not rule
  // 3's link of type 1.
  EXPECT_EQ(ResetCategoryEvaluation(nullptr, &form, kRulePrimary), 0);
  links = Links(7);
  EXPECT_EQ(links[2].eval_tot, 0);
  EXPECT_EQ(links[3].eval_sel, 6);  // another category
  EXPECT_EQ(form.rules[Index(form, 2)].evalSel, 0);

  // Deleting removes the trading rule and its row from the form, but not its link to the setup.
  EXPECT_TRUE(DeleteAutoSearchRule(nullptr, &form, Index(form, 2)).Passed());
  EXPECT_EQ(FindTradingRule("p2"), nullptr);
  EXPECT_EQ(form.rules.size(), 2u);
  EXPECT_EQ(Links(7).count(2), 1u);  // its link stays
}

TEST_F(AutoSearchSetupsTest, CombinationCount) {
  AddRule("p1", 1, kRulePrimary, 0);
  AddRule("p2", 2, kRulePrimary, 0);
  AddRule("e1", 3, kRuleSupportingEntry, 0, "volume > 5", "");
  AddRule("e2", 4, kRuleSupportingEntry, 0, "volume > 6", "");
  AddRule("e3", 5, kRuleSupportingEntry, 0, "volume > 7", "");
  AutoSearchForm form = OpenAutoSearchForm(nullptr, false);
  form.rules[Index(form, 1)].variables = "len,1,10,1";
  SetAutoSearchRuleUsage(&form, Index(form, 1), kRulePrimary, kUsageRandom);
  SetAutoSearchRuleUsage(&form, Index(form, 2), kRulePrimary, kUsageRandom);
  for (int32_t ident : {3, 4, 5}) SetAutoSearchRuleUsage(&form, Index(form, ident), kRuleSupportingEntry, kUsageRandom);
  // Primary: 10 x 1 x (1 of 2) = 20; Supporting Entry 0 to 2 of 3: 1 + 3 + 3 = 7.
  EXPECT_EQ(CountAutoSearchFormCombinations(form), 140);
  EXPECT_EQ(CombinationCountText(140), "140");
  EXPECT_EQ(CombinationCountText(1234567), "1,234,567");
  // Three variables of 1000 values each push the count past the cap, and a capped count shows with
  // a trailing plus.
  form.rules[Index(form, 3)].variables = "a,1,1000,1,b,1,1000,1,c,1,1000,1";
  EXPECT_EQ(CombinationCountText(CountAutoSearchFormCombinations(form)), "1,000,000,000+");
}

}  // namespace
}  // namespace mv
