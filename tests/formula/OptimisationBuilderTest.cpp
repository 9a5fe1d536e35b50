// The optimisation strategy builder: renamed variables, joined entry and exit texts with their
// rule comments, rank and order types from the primary rules, and every failure.
#include "formula/OptimisationBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "RuleTablesFixture.h"
#include "formula/StrategyTexts.h"

namespace mv::test {
namespace {

// One rule row for the builder. The trailing arguments default to an "or" exit join (0), no rank,
// no conditions and a rule that is not repeated, so most cases name only the first five fields.
struct Rule {
  Rule(std::string n, int32_t t, std::string e, std::string x, std::string v, int32_t join = 0, std::string r = "",
       std::string c = "", int32_t rep = 0)
      : name(std::move(n)), type(t), entry(std::move(e)), exit(std::move(x)), variables(std::move(v)), exitJoin(join),
        rank(std::move(r)), conditions(std::move(c)), repeated(rep) {}
  std::string name;
  int32_t type;
  std::string entry;
  std::string exit;
  std::string variables;
  int32_t exitJoin;
  std::string rank;
  std::string conditions;
  int32_t repeated;
};

// Rank and conditions start with marker texts, so a test can tell whether the builder wrote them
// or left them as they were.
struct Built {
  int result = -1;
  std::string entry, exit, rank = "old rank", conditions = "old conditions", variables, error;
  std::vector<TradingRule> rules;
};

// Turns the rows into a linked list of rules and runs BuildOptimizationStrategy over it, with a
// zeroed setup when none is given. It then reads the rules back, so tests can check the counters
// and renamed texts the builder leaves in the rules themselves.
Built Build(const std::vector<Rule>& input, int32_t multiplePrimaries = 0, int useNames = 0,
            const AutoSearchSetup* setup = nullptr) {
  LinkList list;
  for (const Rule& r : input) {
    auto rule = MakeRule({r.name.c_str(), 0, r.type, r.entry.c_str(), r.exit.c_str(), r.variables.c_str(), r.exitJoin,
                          r.rank.c_str(), r.conditions.c_str()});
    // The field list handed to MakeRule carries no repeated value, so it is set on the made rule
    // before the rule is appended.
    rule->repeated = r.repeated;
    EXPECT_FALSE(LinkListAppend(list, rule.get(), sizeof(TradingRule)));
  }
  AutoSearchSetup none;
  // A zeroed setup leaves rankuse and conduse at 0, so the rules' own rank and conditions are
  // used, as RepeatedRulesAndTheAutoSearchSetup shows.
  std::memset(&none, 0, sizeof none);
  Built out;
  out.result = BuildOptimizationStrategy(list, out.entry, out.exit, out.rank, out.conditions, out.variables, useNames,
                                         multiplePrimaries, setup ? *setup : none, out.error);
  out.rules = RulesOf(list);
  return out;
}

TEST(OptimisationBuilderTest, OnePrimaryRule) {
  const Built built = Build({{"Breakout", kRolePrimary, "mov(close, @len) > 1\r\n", "", "@len,5,50,5", 0,
                              "roc(close, @len)", "00\f1ref(close, @len)\f0"}});
  ASSERT_EQ(built.result, 0) << built.error;
  // Each variable is prefixed with its rule's counter, so @len becomes @1_len here and in the
  // entry, rank and conditions. The entry's trailing line end is dropped inside the parentheses.
  EXPECT_EQ(built.variables, "@1_len,5,50,5");
  EXPECT_EQ(built.entry, "// 1) Breakout\r\n(mov(close, @1_len) > 1)");
  EXPECT_EQ(built.exit, "");
  EXPECT_EQ(built.rank, "roc(close, @1_len)");
  EXPECT_EQ(built.conditions, "00\f1ref(close, @1_len)\f0");
  EXPECT_EQ(built.rules[0].counter, 1);
  // The rule's own entry is renamed in place but keeps its line end; only the joined text loses
  // it.
  EXPECT_STREQ(built.rules[0].entry_str, "mov(close, @1_len) > 1\r\n");

  // With names, the comment carries the name alone; a rule without rank and conditions leaves
  // them alone.
  const Built named = Build({{"Breakout", kRolePrimary, "close > 1", "", ""}}, 0, 1);
  EXPECT_EQ(named.entry, "// Breakout\r\n(close > 1)");
  EXPECT_EQ(named.rank, "old rank");
  EXPECT_EQ(named.conditions, "old conditions");
}

TEST(OptimisationBuilderTest, RulesSharingAVariableGetNamesOfTheirOwn) {
  const Built built = Build({{"Breakout", kRolePrimary, "mov(close, @len) > @length", "", "@len,5,50,5,@length,1,9,1"},
                             {"Volume", kRoleSupportingEntry, "volume > mov(volume, @LEN)", "", "@len,2,20,2"}});
  ASSERT_EQ(built.result, 0) << built.error;
  // @length is not hit by the rename of @len, and @LEN in the second entry is renamed although its
  // variable is written @len, so whole names are matched without regard to case. Each rule has its
  // own prefix, so the shared @len becomes @1_len and @2_len.
  EXPECT_EQ(built.variables, "@1_len,5,50,5,@1_length,1,9,1,@2_len,2,20,2");
  EXPECT_EQ(built.entry,
            "// 1) Breakout\r\n(mov(close, @1_len) > @1_length) and\r\n\r\n// 2) Volume\r\n(volume > mov(volume, @2_len))");
}

// New names are cut to 15 characters; "@1_" plus "averagelengt" fills them exactly.
TEST(OptimisationBuilderTest, LongNamesAreCutAndMadeUnique) {
  std::set<std::string> used;
  LinkList renames;
  ASSERT_EQ(MakeUniqueVariableNames(used, "@averagelength,1,9,1,@averagelengthx,1,9,1,@averagelengthy,1,9,1,"
                                          "@LEN,1,2,1,@len,1,2,1",
                                    renames, 1),
            0);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (auto* r = static_cast<VariableRename*>(LinkListFirst(renames)); r;
       r = static_cast<VariableRename*>(LinkListNext(renames))) {
    pairs.emplace_back(r->oldName, r->newName);
  }
  // Sorted by the records' bytes.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"@LEN", "@1_LEN"},
      {"@averagelength", "@1_averagelengt"},
      {"@averagelengthx", "@1_averageleng2"},
      {"@averagelengthy", "@1_averageleng3"},
      {"@len", "@1_le2"},
  };
  // A clash puts a number over the tail: @averagelengthx cuts to the taken @1_averagelengt and
  // becomes @1_averageleng2. @len clashes with the @1_LEN given before it, so names clash
  // regardless of case, and it becomes @1_le2. "@LEN" sorts first because 'L' is below 'a'.
  EXPECT_EQ(pairs, expected);
  EXPECT_TRUE(used.count("@1_averageleng3"));
  EXPECT_TRUE(used.count("@1_len"));

  // From ten on, the number takes the last two characters.
  std::set<std::string> many = {"@2_averagelengt"};
  // Takes the names numbered 2 to 9, so the next free number is 10.
  for (int n = 2; n <= 9; ++n) many.insert("@2_averageleng" + std::to_string(n));
  LinkList more;
  ASSERT_EQ(MakeUniqueVariableNames(many, "@averagelength,1,9,1", more, 2), 0);
  EXPECT_STREQ(static_cast<VariableRename*>(LinkListFirst(more))->newName, "@2_averagelen10");

  // Every number taken: no name can be given.
  std::set<std::string> full = {"@3_averagelengt"};
  // Builds each numbered form from 2 to 999 with the number overwriting the tail: 2 gives
  // @3_averageleng2 and 100 gives @3_averagele100.
  for (int n = 2; n <= 999; ++n) {
    std::string name = "@3_averagelengt";
    const std::string digits = std::to_string(n);
    name.replace(name.size() - digits.size(), digits.size(), digits);
    full.insert(name);
  }
  LinkList none;
  // With every number taken the call fails with 1.
  EXPECT_EQ(MakeUniqueVariableNames(full, "@averagelength,1,9,1", none, 3), 1);
}

TEST(OptimisationBuilderTest, ExitGroupings) {
  const Built three = Build({{"A", kRoleSupportingExit, "", "xa", "@a,1,2,1", 1},
                             {"B", kRoleSupportingExit, "", "xb", "", 1},
                             {"C", kRoleSupportingExit, "", "xc // last\r\n", "@c,1,2,1", 0}});
  ASSERT_EQ(three.result, 0) << three.error;
  // Rules with exitJoin 1 are joined with "and". That group is wrapped in parentheses when a
  // join-0 rule follows with "or". The trailing comment in C keeps its line end, so the closing
  // parenthesis stays code.
  EXPECT_EQ(three.exit, "// 1) A\r\n((xa) and\r\n\r\n// 2) B\r\n(xb)) or\r\n\r\n// 3) C\r\n(xc // last\r\n)");
  // C keeps the prefix 3 although B adds no variables.
  EXPECT_EQ(three.variables, "@1_a,1,2,1,@3_c,1,2,1");
  EXPECT_EQ(three.entry, "");

  const Built two = Build({{"A", kRoleSupportingExit, "", "xa", "", 1}, {"C", kRoleSupportingExit, "", "xc", "", 0}});
  // A lone rule with join 1 forms no "and" group; its text stands alone before the "or".
  EXPECT_EQ(two.exit, "// 1) A\r\n(xa) or\r\n\r\n// 2) C\r\n(xc)");

  const Built ands = Build({{"A", kRoleSupportingExit, "", "xa", "", 1}, {"B", kRoleSupportingExit, "", "xb", "", 1}});
  // With no "or" member, the "and" group gets no outer parentheses.
  EXPECT_EQ(ands.exit, "// 1) A\r\n(xa) and\r\n\r\n// 2) B\r\n(xb)");

  // A rule with an entry contributes its variables once, with its entry.
  const Built both = Build({{"P", kRolePrimary, "e > @p", "x < @p", "@p,1,2,1"}});
  EXPECT_EQ(both.variables, "@1_p,1,2,1");
  EXPECT_EQ(both.exit, "// 1) P\r\n(x < @1_p)");
}

TEST(OptimisationBuilderTest, TrailingCommentGetsALineEnd) {
  // A line comment at the end keeps its line end, so the closing parenthesis is not commented out.
  const Built built = Build({{"A", kRolePrimary, "close > 1 // note\r\n", "", ""}});
  EXPECT_EQ(built.entry, "// 1) A\r\n(close > 1 // note\r\n)");
  // "//" inside a quoted text is not taken for a comment, so no line end is added.
  const Built quoted = Build({{"A", kRolePrimary, "sector(\"a//b\", close) > 1", "", ""}});
  EXPECT_EQ(quoted.entry, "// 1) A\r\n(sector(\"a//b\", close) > 1)");
}

TEST(OptimisationBuilderTest, MultiplePrimariesShareTheWork) {
  const std::vector<Rule> rules = {
      {"First", kRolePrimary, "e1 > @n", "x1", "@n,1,9,1", 0, "rank1", "00\f1ref(close, @n)\f2ref(high, 1)"},
      {"Second", kRolePrimary, "e2", "x2 < @n", "@n,1,9,1", 0, "rank2", "00\f2ref(low, 2)\f1ref(low, @n)"},
  };
  // With the flag, the first primary gives only the entry and the second only the exit. Each
  // rule's unused side is cleared, as the rules read back show.
  const Built built = Build(rules, 1);
  ASSERT_EQ(built.result, 0) << built.error;
  EXPECT_EQ(built.entry, "// 1) First\r\n(e1 > @1_n)");
  EXPECT_EQ(built.exit, "// 2) Second\r\n(x2 < @2_n)");
  EXPECT_EQ(built.variables, "@1_n,1,9,1,@2_n,1,9,1");
  EXPECT_EQ(built.rank, "rank1");
  // The first condition field comes from the first primary and the second from the second primary,
  // each renamed with its own rule's prefix.
  EXPECT_EQ(built.conditions, "00\f1ref(close, @1_n)\f1ref(low, @2_n)");
  EXPECT_STREQ(built.rules[0].exit_str, "");
  EXPECT_STREQ(built.rules[1].entry_str, "");

  // Empty prices become the default; without the flag the last primary's conditions win.
  std::vector<Rule> bare = rules;
  bare[0].conditions = "";
  bare[1].conditions = "00\f0\f2";
  EXPECT_EQ(Build(bare, 1).conditions, "00\f0ref(open, 1)\f2ref(open, 1)");
  const Built single = Build(rules, 0);
  EXPECT_EQ(single.conditions, "00\f2ref(low, 2)\f1ref(low, @2_n)");
  // The rank still comes from the first primary when the flag is off.
  EXPECT_EQ(single.rank, "rank1");
}

TEST(OptimisationBuilderTest, RepeatedRulesAndTheAutoSearchSetup) {
  const std::vector<Rule> rules = {{"A", kRolePrimary, "ea", "", ""},
                                   {"A", kRolePrimary, "ea", "", "", 0, "", "", 1},
                                   {"B", kRoleSupportingEntry, "eb", "", ""}};
  const Built once = Build(rules, 0);
  // Without the flag the repeated copy of A is left out of the entry and gets counter 0, so B is
  // numbered 2.
  EXPECT_EQ(once.entry, "// 1) A\r\n(ea) and\r\n\r\n// 2) B\r\n(eb)");
  EXPECT_EQ(once.rules[1].counter, 0);
  EXPECT_EQ(once.rules[2].counter, 2);
  const Built twice = Build(rules, 1);
  // With the flag the repeated primary is counted, taking number 2.
  EXPECT_EQ(twice.rules[1].counter, 2);

  AutoSearchSetup setup;
  std::memset(&setup, 0, sizeof setup);
  std::strcpy(setup.rank, "setup rank");
  std::strcpy(setup.conditions, "00\f2x\f2y");
  // rankuse alone swaps only the rank; the conditions follow conduse.
  setup.rankuse = 1;
  const std::vector<Rule> ranked = {{"A", kRolePrimary, "ea", "", "", 0, "rule rank", "00\f1a\f1b"}};
  const Built rankOnly = Build(ranked, 0, 0, &setup);
  EXPECT_EQ(rankOnly.rank, "setup rank");
  EXPECT_EQ(rankOnly.conditions, "00\f1a\f1b");
  setup.conduse = 1;
  EXPECT_EQ(Build(ranked, 0, 0, &setup).conditions, "00\f2x\f2y");
}

TEST(OptimisationBuilderTest, EveryFailureHasItsMessage) {
  // Each case pushes one text just past its limit, mostly by the two characters the rename adds.
  // "@a,1,2," with 4087 ones is 4094 characters and becomes 4096 as @1_a. The 2100-digit texts fit
  // alone but not joined, and commentEnded is 4085 characters ending in a // comment.
  const std::string digits2100(2100, '1');
  const std::string bigVariables = "@a,1,2," + digits2100;
  const std::string commentEnded = std::string(4080, 'x') + " // c";
  struct Case {
    const char* what;
    std::vector<Rule> rules;
    int32_t multiplePrimaries;
    std::string error;
  };
  // The number in parentheses tells apart the paths that fail. "first conditions" and "later
  // conditions" differ only in which primary carries the oversized text under the flag.
  const Case cases[] = {
      {"variables", {{"A", kRolePrimary, "e", "", "@a,1,2," + std::string(4087, '1')}}, 0,
       "Too many variables in the optimization strategy."},
      {"entry", {{"A", kRoleSupportingEntry, "@a>" + std::string(4092, '1'), "", "@a,1,2,1"}}, 0,
       "The entry string is too large after including variables."},
      {"exit", {{"A", kRoleSupportingExit, "", "@a>" + std::string(4092, '1'), "@a,1,2,1"}}, 0,
       "The exit string is too large after including variables."},
      {"first primary entry", {{"A", kRolePrimary, "@a>" + std::string(4092, '1'), "", "@a,1,2,1"}}, 1,
       "The entry string is too large after including variables (2)"},
      {"later primary exit",
       {{"A", kRolePrimary, "e", "", ""}, {"B", kRolePrimary, "", "@a>" + std::string(4092, '1'), "@a,1,2,1"}}, 1,
       "The exit string is too large after including variables (2)."},
      {"rank", {{"A", kRolePrimary, "e", "", "@a,1,2,1", 0, "@a" + std::string(996, '1')}}, 0,
       "The rank string is too large after including variables."},
      {"conditions", {{"A", kRolePrimary, "e", "", "@a,1,2,1", 0, "", "@a" + std::string(8296, '1')}}, 0,
       "The conditions string is too large after including variables."},
      {"first conditions", {{"A", kRolePrimary, "e", "", "@a,1,2,1", 0, "", "@a" + std::string(8296, '1')}}, 1,
       "The conditions string is too large after including variables (2)."},
      {"later conditions",
       {{"A", kRolePrimary, "e", "", ""}, {"B", kRolePrimary, "", "x", "@a,1,2,1", 0, "", "@a" + std::string(8296, '1')}},
       1, "The conditions string is too large after including variables (3)."},
      {"entry comment", {{"A", kRolePrimary, commentEnded, "", ""}}, 0, "Ending comment not found in entry (2)."},
      {"joined entry",
       {{"A", kRolePrimary, digits2100, "", ""}, {"B", kRoleSupportingEntry, digits2100, "", ""}}, 0,
       "The entry string of the optimization strategy is too large after including variables."},
      {"entry variables",
       {{"A", kRolePrimary, "e", "", bigVariables}, {"B", kRoleSupportingEntry, "e", "", bigVariables}}, 0,
       "The variable string is too large after including variables (2)."},
      {"and exit comment", {{"A", kRoleSupportingExit, "", commentEnded, "", 1}}, 0,
       "Ending comment not found in exit (2)."},
      {"joined and exits",
       {{"A", kRoleSupportingExit, "", digits2100, "", 1}, {"B", kRoleSupportingExit, "", digits2100, "", 1}}, 0,
       "The exit string of the optimization strategy is too large after including variables."},
      {"and exit variables",
       {{"A", kRoleSupportingExit, "", "x", bigVariables, 1}, {"B", kRoleSupportingExit, "", "x", bigVariables, 1}}, 0,
       "The variable string is too large after including variables (3)."},
      {"or exit comment", {{"A", kRoleSupportingExit, "", commentEnded, ""}}, 0, "Ending comment not found in exit(4)."},
      {"joined or exits",
       {{"A", kRoleSupportingExit, "", digits2100, ""}, {"B", kRoleSupportingExit, "", digits2100, ""}}, 0,
       "The exit string is too large after including variables (6)."},
      {"or exit variables",
       {{"A", kRoleSupportingExit, "", "x", bigVariables}, {"B", kRoleSupportingExit, "", "x", bigVariables}}, 0,
       "The variable string is too large after including variables (4)."},
  };
  // Every failure returns 1 with its exact message.
  for (const Case& c : cases) {
    const Built built = Build(c.rules, c.multiplePrimaries);
    EXPECT_EQ(built.result, 1) << c.what;
    EXPECT_EQ(built.error, c.error) << c.what;
  }
}

}  // namespace
}  // namespace mv::test
