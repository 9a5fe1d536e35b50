// The rule pools of an AutoSearch read from real tables, and the joining of drawn rules into a
// strategy's texts with a seeded generator.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "BuilderFixture.h"
#include "core/AppState.h"
#include "core/LookupCache.h"
#include "core/Numbers.h"
#include "setups/CombinationStrings.h"

namespace mv {
namespace {

using test::BuilderFixture;

// Fixture that loads an AutoSearch setup into pools_ with the index symbols of index_, then builds
// texts from those pools under a seeded random stream, so the same seed always gives the same
// draws.
class CombinationStringsTest : public BuilderFixture {
 protected:
  // Returns LoadBuilderAutoSearch's code (0 on success, 1 on the failures tested below) and leaves
  // the reason in error.
  int Load(int32_t ident, std::string& error) {
    // Copies the three index symbols into the array the loader takes; the empty middle one leaves
    // $index2 unset, which is what drops rules that use it.
    const std::string symbols[3] = {index_[0], index_[1], index_[2]};
    return LoadBuilderAutoSearch(ident, symbols, pools_, error);
  }
  // ASSERT_EQ inside a void helper ends only this helper, so callers carry on after a failed load;
  // the loader's error text is printed with the failure.
  void LoadOk(int32_t ident) {
    std::string error;
    ASSERT_EQ(Load(ident, error), 0) << error;
  }
  // Builds with the builder's own kind of random sequence, seeded.
  int Build(int32_t side, CombinationStrings& out, std::vector<int32_t>& idents, uint32_t seed = 7) {
    // The stream must outlive the build; the scope ties the builder's draws to it, so two builds
    // with the same seed draw the same rules.
    RandomStream stream(seed);
    const RandomStreamScope scope(stream);
    // Side 0 is the long side, per the random-rule test below; 2 is used where rules of both sides
    // must come in. The result is 0 on success, 1 when a text or the rule count overflows, and 2
    // when no primary serves the side.
    return BuildCombinationStrings(pools_, nullptr, side, out, idents);
  }
  // Builds the expected marker for a rule from its category (the rule type) and the ident of its
  // name, so expectations stay correct whatever idents the names get.
  std::string Marker(int32_t category, const char* name) { return RuleMarker(category, NameIdentOf(name)); }

  // $index1 resolves to SPY (see the Supporting Entry check) and $index2 to nothing.
  std::string index_[3] = {"SPY", "", "QQQ"};
  AutoSearchPools pools_;
};

// Pool index follows the rule type (0 primary, 1 supporting entry, 2 exit, 3 both); the link's
// last argument files a rule as always (2), random (1) or not at all (0), as the expectations
// below trace.
TEST_F(CombinationStringsTest, TheLoadFilesEachLinkedRuleByCategoryAndUsage) {
  // rank and rankuse set here are what every loaded rule's rankText takes, overriding a rule's own
  // rank such as OwnRank's "<own".
  AutoSearchSetup& s = AutoSearch(5, "Pools");
  test::Text(s.rank, ">setup rank");
  s.rankuse = 1;
  StoreAutoSearch();
  AddName(900, "Known");
  // Known's name already has ident 900, so the loaded rule reuses it rather than adding a name.
  AddRuleLinked(5, {.ident = 1, .name = "Known", .type = 0, .entry = "close > 1\n", .exit = "close < 1 // end"}, 2);
  AddRuleLinked(5, {.ident = 2, .name = "Never", .type = 0, .entry = "close > 2", .exit = "x"}, 0);
  AddRuleLinked(5, {.ident = 3, .name = "NoEntry", .type = 1, .entry = "", .exit = "close < 3"}, 1);
  AddRuleLinked(5, {.ident = 4, .name = "BothNoExit", .type = 3, .entry = "close > 4  ", .exit = ""}, 1);
  AddRuleLinked(5, {.ident = 5, .name = "UsesIndex2", .type = 1, .entry = "symbol($index2) > 1"}, 2);
  AddRuleLinked(5, {.ident = 6, .name = "CommentIndex2", .type = 1, .entry = "close > $index1 // not $index2"}, 2);
  AddRuleLinked(5, {.ident = 7, .name = "OwnRank", .type = 2, .exit = "close < 7", .rank = "<own"}, 1);
  // Linking an ident with no rule behind it must not fail the load; it simply adds no rule to any
  // pool.
  Link(5, 99, 2, 2);  // a rule that com does not hold

  LoadOk(5);
  ASSERT_EQ(pools_.pools[0].alwaysRules.size(), 1u);
  const CombinationRule& primary = pools_.pools[0].alwaysRules[0];
  EXPECT_EQ(primary.nameIdent, 900);
  EXPECT_EQ(primary.sequence, 1);
  // The trailing newline is dropped before the text is wrapped in parentheses.
  EXPECT_EQ(primary.entryText, "(close > 1)");
  // A text ending in a // comment gets a CRLF before the closing parenthesis, so the parenthesis
  // stays outside the comment.
  EXPECT_EQ(primary.exitText, "(close < 1 // end\r\n)");
  EXPECT_EQ(primary.allowance, 5 + 16);
  EXPECT_EQ(primary.rankText, ">setup rank");
  EXPECT_TRUE(pools_.pools[0].randomRules.empty());

  // Supporting Entry: the rule without an entry and the one using the unset $index2 are out;
  // the one naming $index2 only in a comment is in, its $index1 replaced.
  ASSERT_EQ(pools_.pools[1].alwaysRules.size(), 1u);
  EXPECT_EQ(pools_.pools[1].alwaysRules[0].ruleIdent, 6);
  EXPECT_EQ(pools_.pools[1].alwaysRules[0].entryText, "(close > SPY // not $index2\r\n)");
  EXPECT_TRUE(pools_.pools[1].randomRules.empty());
  EXPECT_EQ(pools_.pools[1].alwaysRules[0].allowance, 13 + 25);
  // The setup's rank wins over the rule's own while rankuse is set.
  ASSERT_EQ(pools_.pools[2].randomRules.size(), 1u);
  EXPECT_EQ(pools_.pools[2].randomRules[0].rankText, ">setup rank");
  // A Supporting Entry and Exit rule without an exit is filed.
  ASSERT_EQ(pools_.pools[3].randomRules.size(), 1u);
  // Trailing spaces are trimmed, and the empty exit stays empty rather than becoming "()".
  EXPECT_EQ(pools_.pools[3].randomRules[0].entryText, "(close > 4)");
  EXPECT_EQ(pools_.pools[3].randomRules[0].exitText, "");

  // Every name is in emb once, a second load adds none.
  const size_t names = Names().size();
  // Known was there; NoEntry, BothNoExit, CommentIndex2 and OwnRank were added (a rule left out
  // before its name is looked up adds none).
  EXPECT_EQ(names, 5u);
  // Reloading the same setup must look names up, not add them again.
  LoadOk(5);
  EXPECT_EQ(Names().size(), names);
  std::string cached;
  // The added name can be read back by its ident.
  EXPECT_TRUE(GetEmbeddedValue(NameIdentOf("OwnRank"), cached));
  EXPECT_EQ(cached, "OwnRank");
}

// Both failures return 1 and put a message in error; the setup exists in the first case but its
// only primary is linked with usage 0.
TEST_F(CombinationStringsTest, TheLoadFailsForAMissingSetupOrOneWithoutAPrimaryRule) {
  AutoSearch(6, "Only Never");
  StoreAutoSearch();
  AddRuleLinked(6, {.ident = 1, .name = "P", .type = 0, .entry = "close > 1", .exit = "close < 1"}, 0);
  AddRuleLinked(6, {.ident = 2, .name = "S", .type = 1, .entry = "close > 2"}, 2);
  struct Case {
    int32_t ident;
    std::string message;
  } cases[] = {
      {6, "No Primary Components were designated for AutoSearch Setup: Only Never.  See the Setups->AutoSearch Setups "
          "to configure Primary Components."},
      {7, kNoAutoSearchSetupText},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(Load(c.ident, error), 1);
    EXPECT_EQ(error, c.message);
  }
}

// A single always primary still has its variable renamed: @p becomes @001p in entry, exit,
// variables, rank and conditions alike.
TEST_F(CombinationStringsTest, AnAlwaysPrimaryAloneGivesItsMarkedTextsRenumbered) {
  AutoSearch(5, "P");
  StoreAutoSearch();
  AddRuleLinked(5, {.ident = 1, .name = "Prim", .type = 0, .entry = "close > @p", .exit = "close < @p",
                    .variables = "@p,1,3,1", .rank = ">@p", .conditions = "00\f1close*@p\f0ref(open, 1)"},
                2);
  LoadOk(5);
  CombinationStrings out;
  std::vector<int32_t> idents;
  // Side 0 is served here because the primary is not limited to the other side.
  ASSERT_EQ(Build(0, out, idents), 0);
  EXPECT_EQ(out.entry, Marker(0, "Prim") + "(close > @001p)");
  EXPECT_EQ(out.exit, Marker(0, "Prim") + "(close < @001p)");
  EXPECT_EQ(out.variables, "@001p,1,3,1");
  EXPECT_EQ(out.rank, ">@001p");
  EXPECT_EQ(out.conditions, "00\f1close*@001p\f0ref(open, 1)");
  EXPECT_EQ(idents, (std::vector<int32_t>{1}));
}

// Side 2 takes every rule, so all six rules enter; Both, being type 3, adds an entry part and an
// exit part.
TEST_F(CombinationStringsTest, SupportingPartsJoinInTextOrderWithTheirMarkersAndTheExitsAndAndOrParts) {
  AutoSearchSetup& s = AutoSearch(5, "Join");
  StoreAutoSearch();
  (void)s;
  AddRuleLinked(5, {.ident = 1, .name = "P", .type = 0, .entry = "e", .exit = "x"}, 2);
  AddRuleLinked(5, {.ident = 2, .name = "Big", .type = 1, .entry = "B>2", .variables = "@v,1,2,1"}, 2);
  AddRuleLinked(5, {.ident = 3, .name = "small", .type = 1, .entry = "a>1 // c", .variables = "@v,5,6,1"}, 2);
  AddRuleLinked(5, {.ident = 4, .name = "And1", .type = 2, .exit = "z1", .exitJoin = 1}, 2);
  AddRuleLinked(5, {.ident = 5, .name = "Or1", .type = 2, .exit = "y1", .exitJoin = 0}, 2);
  AddRuleLinked(5, {.ident = 6, .name = "Both", .type = 3, .entry = "m", .exit = "n", .exitJoin = 0}, 2);
  LoadOk(5);
  CombinationStrings out;
  std::vector<int32_t> idents;
  ASSERT_EQ(Build(2, out, idents), 0);
  // Joins the entry parts, and the and-joined exit parts.
  const std::string sep = " and\r\n\r\n";
  // (a>1) before (B>2) before (m), whatever their numbers (2, 3 and 5).
  EXPECT_EQ(out.entry, Marker(0, "P") + "(e)" + sep + Marker(1, "small") + "(a>1 // c\r\n)" + sep + Marker(1, "Big") +
                           "(B>2)" + sep + Marker(3, "Both") + "(m)");
  // The primary exit and the and-joined exits are grouped in one outer pair of parentheses, then
  // the or-joined exits follow, Both before Or1.
  EXPECT_EQ(out.exit, Marker(0, "P") + "((x)" + sep + Marker(2, "And1") + "(z1))" + " or\r\n\r\n" + Marker(3, "Both") +
                          "(n)" + " or\r\n\r\n" + Marker(2, "Or1") + "(y1)");
  // A part without variables still gets its separator.
  EXPECT_EQ(out.variables, "@003v,5,6,1,@002v,1,2,1,");
  // Entry parts come first (1, 3, 2, 6), then the supporting exits (4, 6, 5); the primary is
  // listed once, and Both twice, once per part.
  EXPECT_EQ(idents, (std::vector<int32_t>{1, 3, 2, 6, 4, 6, 5}));
}

// When all supporting exits share one join kind, the primary exit is joined to them directly,
// without the extra grouping seen above.
TEST_F(CombinationStringsTest, ExitsOfOneJoinKindTakeNoParentheses) {
  struct Case {
    int32_t exitJoin;
    std::string separator;
  } cases[] = {{1, " and\r\n\r\n"}, {0, " or\r\n\r\n"}};
  // Each pass uses new setup, rule and name idents, so the previous pass's setup and rules are not
  // the ones loaded.
  int32_t ident = 10;
  for (const Case& c : cases) {
    ident += 10;
    AutoSearch(ident, ("Kinds" + std::to_string(ident)).c_str());
    StoreAutoSearch();
    const std::string primary = "P" + std::to_string(ident);
    const std::string exit = "X" + std::to_string(ident);
    AddRuleLinked(ident, {.ident = ident + 1, .name = primary.c_str(), .type = 0, .entry = "e", .exit = "x"}, 2);
    AddRuleLinked(ident, {.ident = ident + 2, .name = exit.c_str(), .type = 2, .exit = "x1", .exitJoin = c.exitJoin},
                  2);
    LoadOk(ident);
    CombinationStrings out;
    std::vector<int32_t> idents;
    ASSERT_EQ(Build(0, out, idents), 0);
    // For exitJoin 1 the separator is " and", for 0 " or", and neither adds parentheses.
    EXPECT_EQ(out.exit, Marker(0, primary.c_str()) + "(x)" + c.separator + Marker(2, exit.c_str()) + "(x1)");
  }
}

TEST_F(CombinationStringsTest, RandomRulesAreDrawnOnceEachAndFilteredBySide) {
  AutoSearchSetup& s = AutoSearch(5, "Random");
  // Two supporting entries are wanted on every build, but only one of the three passes side 0.
  s.entry_min = 2;
  s.entry_max = 2;
  StoreAutoSearch();
  AddRuleLinked(5, {.ident = 1, .name = "P", .type = 0, .entry = "e", .exit = "x"}, 2);
  AddRuleLinked(5, {.ident = 2, .name = "L1", .type = 1, .objective = 0, .entry = "l1"}, 1);
  AddRuleLinked(5, {.ident = 3, .name = "S1", .type = 1, .objective = 1, .entry = "s1"}, 1);
  AddRuleLinked(5, {.ident = 4, .name = "S2", .type = 1, .objective = 1, .entry = "s2"}, 1);
  LoadOk(5);
  // The same result over 20 seeds shows that short rules are never drawn and that the long rule is
  // not drawn twice to fill the count.
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    CombinationStrings out;
    std::vector<int32_t> idents;
    ASSERT_EQ(Build(0, out, idents, seed), 0);
    // Two wanted, one passes the long side: it alone is added.
    EXPECT_EQ(idents, (std::vector<int32_t>{1, 2})) << seed;
  }
}

// Both primaries are linked always but serve side 0 only (objective 0).
TEST_F(CombinationStringsTest, NoAlwaysPrimaryForTheSideIsResultTwo) {
  AutoSearch(5, "Long only");
  StoreAutoSearch();
  AddRuleLinked(5, {.ident = 1, .name = "P1", .type = 0, .objective = 0, .entry = "e", .exit = "x"}, 2);
  AddRuleLinked(5, {.ident = 2, .name = "P2", .type = 0, .objective = 0, .entry = "f", .exit = "y"}, 2);
  LoadOk(5);
  CombinationStrings out;
  std::vector<int32_t> idents;
  // out and idents are reused between the calls; the refusal for side 1 does not stop the next
  // build for side 0.
  EXPECT_EQ(Build(1, out, idents), 2);
  EXPECT_EQ(Build(0, out, idents), 0);
}

// Random primary rules only: a side none of them serves cannot be built either (it would give
// empty texts on every draw), with one primary drawn or, unlocked, two.
TEST_F(CombinationStringsTest, NoRandomPrimaryForTheSideIsResultTwo) {
  // Runs once locked and once unlocked, with distinct setup and rule idents, so the two passes
  // load separate rules.
  for (int32_t unlock : {0, 1}) {
    SCOPED_TRACE(unlock);
    const int32_t ident = 5 + unlock;
    AutoSearchSetup& s = AutoSearch(ident, unlock ? "Random longs unlocked" : "Random longs");
    s.unlock = unlock;
    StoreAutoSearch();
    AddRuleLinked(ident, {.ident = 10 * ident + 1, .name = unlock ? "UL1" : "L1", .type = 0, .objective = 0,
                          .entry = "e", .exit = "x"},
                  1);
    AddRuleLinked(ident, {.ident = 10 * ident + 2, .name = unlock ? "UL2" : "L2", .type = 0, .objective = 0,
                          .entry = "f", .exit = "y"},
                  1);
    LoadOk(ident);
    // PrimaryServesSide answers from the loaded pools without drawing, matching what the builds
    // below return.
    EXPECT_TRUE(PrimaryServesSide(pools_, 0));
    EXPECT_FALSE(PrimaryServesSide(pools_, 1));
    for (uint32_t seed = 1; seed <= 5; ++seed) {
      CombinationStrings out;
      std::vector<int32_t> idents;
      // The refusal comes before anything is drawn: idents stays empty.
      EXPECT_EQ(Build(1, out, idents, seed), 2) << seed;
      EXPECT_TRUE(idents.empty());
      ASSERT_EQ(Build(0, out, idents, seed), 0) << seed;
      EXPECT_FALSE(out.entry.empty());
      EXPECT_FALSE(out.exit.empty());
    }
  }
}

// With unlock set, the entry and exit come from two draws; with a single primary both draws hit
// it, so idents holds it twice.
TEST_F(CombinationStringsTest, UnlockedPrimariesTakeTheEntryAndExitFromTwoDraws) {
  AutoSearchSetup& s = AutoSearch(5, "Unlocked");
  s.unlock = 1;
  StoreAutoSearch();
  AddRuleLinked(5, {.ident = 1, .name = "Only", .type = 0, .entry = "close > @a", .exit = "close < @a",
                    .variables = "@a,1,2,1", .conditions = "00\f1close*@a\f2open*@a"},
                1);
  LoadOk(5);
  CombinationStrings out;
  std::vector<int32_t> idents;
  ASSERT_EQ(Build(0, out, idents), 0);
  EXPECT_EQ(out.entry, Marker(0, "Only") + "(close > @001a)");
  // The exit draw is the second, so its variable gets @002a while the entry keeps @001a.
  EXPECT_EQ(out.exit, Marker(0, "Only") + "(close < @002a)");
  EXPECT_EQ(out.variables, "@001a,1,2,1,@002a,1,2,1");
  // The condition text after \f1 takes the entry draw's number and the one after \f2 the exit
  // draw's.
  EXPECT_EQ(out.conditions, "00\f1close*@001a\f2open*@002a");
  EXPECT_EQ(idents, (std::vector<int32_t>{1, 1}));
}

TEST_F(CombinationStringsTest, TextsPastTheirLimitsAreOverflows) {
  // A primary whose exit leaves no room for a supporting exit.
  AutoSearch(5, "Long texts");
  StoreAutoSearch();
  // "close < " plus 4060 digits gives a 4068-character exit.
  const std::string longExit = "close < " + std::string(4060, '1');
  AddRuleLinked(5, {.ident = 1, .name = "P", .type = 0, .entry = "e", .exit = longExit.c_str()}, 2);
  AddRuleLinked(5, {.ident = 2, .name = "X", .type = 2, .exit = "close < 2"}, 2);
  LoadOk(5);
  CombinationStrings out;
  std::vector<int32_t> idents;
  // The primary loads and is drawn, but adding X's exit pushes the exit text past its limit,
  // giving 1.
  EXPECT_EQ(Build(0, out, idents), 1);

  // "$cursector" counts 42 more than its length: a text that fits as it stands overflows.
  AutoSearch(6, "Sector names");
  StoreAutoSearch();
  AddRuleLinked(6, {.ident = 3, .name = "Q", .type = 0, .entry = "e", .exit = "x"}, 2);
  std::string sectors = "close > 1";
  while (sectors.size() < 3900) sectors += " and $cursector > 1";
  AddRuleLinked(6, {.ident = 4, .name = "Y", .type = 1, .entry = sectors.c_str()}, 2);
  LoadOk(6);
  idents.clear();
  EXPECT_EQ(Build(0, out, idents), 1);

  // More than 100 joined rules.
  AutoSearch(7, "Many");
  StoreAutoSearch();
  AddRuleLinked(7, {.ident = 5, .name = "R", .type = 0, .entry = "e", .exit = "x"}, 2);
  // The links are made before the rules exist; AddRule then only adds the rules, which the load
  // finds through these links with usage 2 (always).
  for (int32_t i = 0; i < 100; ++i) Link(7, 2000 + i, 1, 2);
  for (int32_t i = 0; i < 100; ++i) {
    const std::string name = "E" + std::to_string(i);
    AddRule({.ident = 2000 + i, .name = name.c_str(), .type = 1, .entry = "v"});
  }
  LoadOk(7);
  idents.clear();
  EXPECT_EQ(Build(0, out, idents), 1);
  // 1 primary plus 100 supporting rules is 101 rules; idents holds exactly the limit, so rules are
  // recorded up to the limit before overflow is reported.
  EXPECT_EQ(idents.size(), kCombinationRuleLimit);
}

TEST_F(CombinationStringsTest, ASeedGivesOneSequenceOfCombinations) {
  AutoSearchSetup& s = AutoSearch(5, "Seeded");
  // Up to three supporting entries and two exits per build; with both primaries random, each build
  // draws both its primary and its supporting rules.
  s.entry_max = 3;
  s.exit_max = 2;
  StoreAutoSearch();
  AddRuleLinked(5, {.ident = 1, .name = "P1", .type = 0, .entry = "e1", .exit = "x1"}, 1);
  AddRuleLinked(5, {.ident = 2, .name = "P2", .type = 0, .entry = "e2", .exit = "x2"}, 1);
  for (int32_t i = 0; i < 6; ++i) {
    const std::string text = "r" + std::to_string(i);
    // i % 2 alternates the six rules between type 1 (entry) and type 2 (exit).
    AddRuleLinked(5, {.ident = 10 + i, .name = text.c_str(), .type = 1 + i % 2, .entry = text.c_str(), .exit = text.c_str()},
                  1);
  }
  LoadOk(5);
  // One stream lives across all 30 builds, so each build continues the sequence the previous one
  // left off.
  const auto sequence = [&](uint32_t seed) {
    RandomStream stream(seed);
    const RandomStreamScope scope(stream);
    std::vector<std::string> texts;
    for (int i = 0; i < 30; ++i) {
      CombinationStrings out;
      std::vector<int32_t> idents;
      EXPECT_EQ(BuildCombinationStrings(pools_, nullptr, 2, out, idents), 0);
      texts.push_back(out.entry + "|" + out.exit);
    }
    return texts;
  };
  const auto first = sequence(99);
  EXPECT_EQ(sequence(99), first);
  // A different seed must change at least one of the 30 texts.
  EXPECT_NE(sequence(100), first);
  // More than five distinct texts out of 30 shows the builds really vary within one seed.
  EXPECT_GT(std::set<std::string>(first.begin(), first.end()).size(), 5u);
}

}  // namespace
}  // namespace mv
