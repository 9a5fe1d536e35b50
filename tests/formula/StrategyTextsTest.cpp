// Strategy and rule texts: markers turned into rule comments, the two rule finders over real
// tables, order types, Multi-System lists and the current-sector check of AutoSearch setups.
#include "formula/StrategyTexts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "RuleTablesFixture.h"
#include "core/AppState.h"

namespace mv::test {
namespace {

// Five rules, one for each role plus a second primary: the second primary lets the extraction
// tests see the multiple-primary count set to 1, and each supporting role shows its own label in
// the marker and lookup cases.
class StrategyTextsTest : public RuleTablesFixture {
 protected:
  void SetUp() override {
    // The base SetUp runs first so that its tables exist before AddRule writes into them.
    RuleTablesFixture::SetUp();
    AddRule({"Breakout", 1, kRolePrimary, "close > ref(high, 1)", "", ""});
    AddRule({"Volume Up", 2, kRoleSupportingEntry, "volume > 1000", "", ""});
    AddRule({"Stop Loss", 3, kRoleSupportingExit, "", "close < ref(low, 1)", ""});
    AddRule({"Either Side", 4, kRoleSupportingBoth, "close > 1", "close < 1", ""});
    // Pullback, a second rule of role Primary, is what turns the multiple-primaries count to 1
    // when it follows Breakout.
    AddRule({"Pullback", 5, kRolePrimary, "close < ref(low, 1)", "", ""});
  }

  // Collects every output of one call; result and multiplePrimaries start at -1 so that a call
  // that never writes them cannot pass for a 0.
  struct Found {
    int result = -1;
    std::vector<TradingRule> rules;
    int32_t multiplePrimaries = -1;
    std::string error;
  };

  // Runs ExtractTradingRules on the two texts and copies the rules out of the local LinkList into
  // a vector of values before the list goes out of scope.
  static Found Extract(const std::string& entry, const std::string& exit) {
    Found found;
    LinkList rules;
    found.result = ExtractTradingRules(entry, exit, rules, found.multiplePrimaries, found.error);
    found.rules = RulesOf(rules);
    return found;
  }

  // The same for ListResultVariables; fallback and ident pass straight through, and ident picks
  // the source: a stored strategy (40 to 42 below), -3 for the marker cases, 2000005 for the
  // fallback cases.
  static Found List(const std::string& entry, const std::string& exit, int fallback, int32_t ident) {
    Found found;
    LinkList rules;
    found.result = ListResultVariables(entry, exit, rules, found.multiplePrimaries, found.error, fallback, ident);
    found.rules = RulesOf(rules);
    return found;
  }

  // Each rule becomes "name/repeated", so one vector comparison checks both the order of the rules
  // and which ones were marked as repeats, for example a second Breakout reads "Breakout/1".
  static std::vector<std::string> Names(const Found& found) {
    std::vector<std::string> out;
    for (const TradingRule& rule : found.rules) out.push_back(std::string(rule.name) + "/" + std::to_string(rule.repeated));
    return out;
  }
};

// A marker is "/#", a role digit, a cached number and "#/": 0 reads Primary, 1 Supporting Entry, 2
// Supporting Exit, 3 Supporting Entry and Exit, and 9 adds no label; a space before the number is
// skipped, and a number with nothing cached gives an empty name.
TEST_F(StrategyTextsTest, MarkersBecomeRuleComments) {
  // The cache maps the number in a marker to the rule name written into its comment.
  CacheEmbeddedValue(12, "Breakout");
  CacheEmbeddedValue(7, "Stop Loss");
  struct Case {
    std::string in;
    std::string out;
  };
  // Between "/#" and "#/" lie 100 characters here, the role digit and 99 ones, which is one more
  // than a marker may hold.
  const std::string longMarker = "/#0" + std::string(99, '1') + "#/";
  const Case cases[] = {
      {"/#012#/\r\n(close > 1)", "// Breakout (Primary)\r\n(close > 1)"},
      {"/#0 12#/\r\n(close > 1)", "// Breakout (Primary)\r\n(close > 1)"},
      {"/#099#/\r\n(close > 1)", "//  (Primary)\r\n(close > 1)"},
      {"/#112#/ and /#27#/ and /#312#/", "// Breakout (Supporting Entry) and // Stop Loss (Supporting Exit) and "
                                        "// Breakout (Supporting Entry and Exit)"},
      {"/#912#/", "// Breakout"},
      // Not markers: one longer than 99 characters and one never closed stay as they stand.
      {longMarker + "\r\nx", longMarker + "\r\nx"},
      {"close > 1 /#012", "close > 1 /#012"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    // The return is 0 in every case, whether markers were expanded, left alone or the text was
    // empty.
    EXPECT_EQ(BuildRuleListText(text), 0);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST_F(StrategyTextsTest, OverLongExpansionFallsBackToTheStrippedText) {
  // The input is 34 characters of markup and formula plus 4,062 of padding, 4,096 in all;
  // expanding the marker adds 14 and gives 4,110.
  CacheEmbeddedValue(12, "Breakout");
  // 7 characters of marker become 21 of comment: the expansion passes 4,096 characters.
  const std::string padding(4062, 'x');
  std::string text = "/#012#/\r\n(close > 1) // note\r\n\r\n\r\n" + padding;
  // The input itself is within the limit, so only the expansion can pass it.
  ASSERT_LE(text.size(), 4096u);
  BuildRuleListText(text);
  // In the fallback the marker and the "// note" comment are dropped, and the three line ends
  // after the comment become two.
  EXPECT_EQ(text, "\r\n(close > 1) \r\n\r\n" + padding);

  // Just within the limit the markers are expanded.
  std::string fits = "/#012#/" + std::string(4096 - 21, 'x');
  // 7 + 4,075 = 4,082 characters in, 21 + 4,075 = 4,096 out: a result of exactly 4,096 is still
  // allowed.
  BuildRuleListText(fits);
  EXPECT_EQ(fits, "// Breakout (Primary)" + std::string(4096 - 21, 'x'));
}

TEST_F(StrategyTextsTest, CommentNamesStopAtLineEndsAndLabels) {
  // The name ends at a CRLF, a bare LF or the " (" of a role label, whichever comes first.
  EXPECT_EQ(RuleNameOfComment("Breakout (Primary)\r\nrest"), "Breakout");
  EXPECT_EQ(RuleNameOfComment("Stop Loss (Supporting Exit)"), "Stop Loss");
  EXPECT_EQ(RuleNameOfComment("Either Side (Supporting Entry and Exit)\n"), "Either Side");
  EXPECT_EQ(RuleNameOfComment("Plain name\n"), "Plain name");
  // A name with no end is cut to its first 100 characters.
  EXPECT_EQ(RuleNameOfComment(std::string(120, 'n')).size(), 100u);
}

TEST_F(StrategyTextsTest, ExtractFindsTheRulesOfTheCommentLines) {
  // The second comment is written in lower case, yet the table's spelling "Volume Up" comes back,
  // so names are matched without regard to case.
  const Found found = Extract("// Breakout (Primary)\r\n(close > ref(high, 1)) and\r\n\r\n"
                              "// volume up (Supporting Entry)\r\n(volume > 1000)",
                              "// Stop Loss (Supporting Exit)\r\n(close < ref(low, 1))");
  ASSERT_EQ(found.result, 0) << found.error;
  EXPECT_EQ(Names(found), (std::vector<std::string>{"Breakout/0", "Volume Up/0", "Stop Loss/0"}));
  EXPECT_EQ(found.rules[0].type, kRolePrimary);
  // exit_str is the rule's table formula without the brackets that the strategy text puts around
  // it.
  EXPECT_STREQ(found.rules[2].exit_str, "close < ref(low, 1)");
  // A single primary rule leaves the count at 0.
  EXPECT_EQ(found.multiplePrimaries, 0);
  EXPECT_EQ(found.error, "");

  // Lines that end in a bare LF read the same.
  const Found lf = Extract("// Breakout (Primary)\n(close > 1) and\n\n// Volume Up\n(volume > 1000)", "");
  EXPECT_EQ(Names(lf), (std::vector<std::string>{"Breakout/0", "Volume Up/0"}));
}

// Each case checks the order and repeat flags of the listed rules together with the primary count.
TEST_F(StrategyTextsTest, ExtractMarksRepeatsAndCountsPrimaries) {
  struct Case {
    std::string entry;
    std::string exit;
    std::vector<std::string> names;
    int32_t multiplePrimaries;
  };
  const Case cases[] = {
      // A rule met again is listed again as repeated, except one of role 3.
      {"// Breakout\r\n(a)", "// Breakout\r\n(b)", {"Breakout/0", "Breakout/1"}, 0},
      {"// Either Side\r\n(a)", "// Either Side\r\n(b)", {"Either Side/0"}, 0},
      // Two different primary rules.
      {"// Breakout\r\n(a) and\r\n\r\n// Pullback\r\n(b)", "", {"Breakout/0", "Pullback/0"}, 1},
      // A comment naming no rule of 51 characters is passed over; one of 50 would be looked up.
      {"// Breakout\r\n(a)", "// " + std::string(51, 'L') + "\r\n(b)", {"Breakout/0"}, 0},
      // Formula lines before the first comment: each rule is still listed once.
      {"(close > 1)\r\n// Breakout\r\n(a)", "", {"Breakout/0"}, 0},
  };
  for (const Case& c : cases) {
    const Found found = Extract(c.entry, c.exit);
    EXPECT_EQ(found.result, 0) << c.entry << found.error;
    EXPECT_EQ(Names(found), c.names) << c.entry;
    EXPECT_EQ(found.multiplePrimaries, c.multiplePrimaries) << c.entry;
  }
}

TEST_F(StrategyTextsTest, ExtractFailures) {
  // Fails on the exit comment: the error names the rule without its label, and even the Breakout
  // already found on the entry side is dropped from the list.
  Found missing = Extract("// Breakout\r\n(a)", "// No Such Rule (Supporting Exit)\r\n(b)");
  EXPECT_EQ(missing.result, 1);
  EXPECT_EQ(missing.error, "Unable to locate trading rule: No Such Rule");
  EXPECT_TRUE(missing.rules.empty());

  // 50 characters are short enough to be looked up, so this fails as a lookup and not as an empty
  // extraction.
  Found fifty = Extract("// " + std::string(50, 'L') + "\r\n(b)", "");
  EXPECT_EQ(fifty.error, "Unable to locate trading rule: " + std::string(50, 'L'));

  // Empty text, a formula without comments and a comment too long to be looked up all end with no
  // rules and the same message.
  for (const std::string& text : {std::string(), std::string("close > 1"), "// " + std::string(51, 'L')}) {
    Found none = Extract(text, text);
    EXPECT_EQ(none.result, 1);
    EXPECT_EQ(none.error, "No trading rules could be extracted.");
  }
}

TEST_F(StrategyTextsTest, ListResultVariablesOfAStrategy) {
  // The last argument is the strategy's variables text; only strategy 40 has one.
  AddStrategy(40, "Trend", "mov(close, @len) > 1", "close < 1", "@len,5,50,5");
  AddStrategy(41, "Plain", "close > 1", "close < 1", "");
  AddStrategy(42, "OC: Found", "/#05#/\r\n(close < ref(low, 1))", "", "");

  // The entry and exit passed in are not read: the single entry is built from strategy 40's stored
  // name, formulas and variables, with type and ident 0.
  Found own = List("ignored", "ignored", 0, 40);
  ASSERT_EQ(own.result, 0);
  ASSERT_EQ(own.rules.size(), 1u);
  EXPECT_STREQ(own.rules[0].name, "Trend");
  EXPECT_STREQ(own.rules[0].entry_str, "mov(close, @len) > 1");
  EXPECT_STREQ(own.rules[0].exit_str, "close < 1");
  EXPECT_STREQ(own.rules[0].variables, "@len,5,50,5");
  EXPECT_EQ(own.rules[0].type, 0);
  EXPECT_EQ(own.rules[0].ident, 0);

  // Strategy 41 exists without variables and 43 was never added; both give the same error, even
  // with fallback 1 and a comment to read.
  for (int32_t ident : {41, 43}) {
    Found none = List("// Breakout\r\n(a)", "", 1, ident);
    EXPECT_EQ(none.result, 1) << ident;
    EXPECT_EQ(none.error, "The Strategy Setup for this result does not contain any variables.");
  }

  // A OneClick strategy's result is read from its markers.
  CacheEmbeddedValue(5, "Pullback");
  Found oneClick = List("/#05#/\r\n(close < ref(low, 1))", "", 0, 42);
  EXPECT_EQ(oneClick.result, 0) << oneClick.error;
  EXPECT_EQ(Names(oneClick), std::vector<std::string>{"Pullback/0"});
}

TEST_F(StrategyTextsTest, ListResultVariablesFromMarkers) {
  CacheEmbeddedValue(12, "Breakout");
  CacheEmbeddedValue(13, "Pullback");
  CacheEmbeddedValue(14, "Stop Loss");
  CacheEmbeddedValue(15, "Gone");
  const int32_t autoSearch = -3;

  // Markers 12 and 13 are two primaries, /#214#/ is Stop Loss as a supporting exit, and Breakout
  // met again on the exit side is flagged repeated.
  Found found = List("/#012#/\r\n(a) and\r\n\r\n/#013#/\r\n(b)", "/#214#/\r\n(c) or\r\n\r\n/#012#/\r\n(d)", 0,
                     autoSearch);
  ASSERT_EQ(found.result, 0) << found.error;
  EXPECT_EQ(Names(found), (std::vector<std::string>{"Breakout/0", "Pullback/0", "Stop Loss/0", "Breakout/1"}));
  EXPECT_EQ(found.multiplePrimaries, 1);

  struct Case {
    const char* entry;
    const char* error;
  };
  // An uncached number, a cached name with no rule behind it, and a plain comment, which is not
  // read here because fallback is 0.
  const Case failures[] = {
      {"/#077#/\r\n(a)", "Comment not found."},
      {"/#015#/\r\n(a)", "Unable to locate trading rule: Gone"},
      {"// Breakout\r\n(a)", "No trading rules could be extracted."},
  };
  for (const Case& c : failures) {
    Found failed = List(c.entry, "", 0, autoSearch);
    EXPECT_EQ(failed.result, 1) << c.entry;
    EXPECT_EQ(failed.error, c.error) << c.entry;
    EXPECT_TRUE(failed.rules.empty());
  }

  // A marker that is not closed within its 99 characters is refused.
  for (const std::string& entry : {"/#0" + std::string(99, '1') + "#/\r\n(a)", std::string("/#012\r\n(a)")}) {
    // Where BuildRuleListText leaves over-long or unclosed markers as they stand, here both refuse
    // the whole list.
    Found refused = List(entry, "", 0, autoSearch);
    EXPECT_EQ(refused.result, 1);
    EXPECT_EQ(refused.error, "A rule marker is not closed within 99 characters.");
  }
}

TEST_F(StrategyTextsTest, ListResultVariablesFallsBackToTheComments) {
  // An uncached marker beside comment lines: with the fallback the comments are read.
  Found found = List("/#077#/\r\n// Breakout (Primary)\r\n(a)", "// Stop Loss\r\n(b)", 1, 2000005);
  // The uncached marker does not stop the call: with fallback 1 the comment lines give both rules.
  ASSERT_EQ(found.result, 0) << found.error;
  EXPECT_EQ(Names(found), (std::vector<std::string>{"Breakout/0", "Stop Loss/0"}));

  Found failed = List("/#077#/\r\n// Nothing\r\n(a)", "", 1, 2000005);
  // The fallback still fails on a comment that names no rule.
  EXPECT_EQ(failed.result, 1);
  EXPECT_EQ(failed.error, "Unable to locate trading rule: Nothing");
}

// The text is a two-character header, then an entry and an exit field after form feeds, each a
// kind digit followed by its price formula.
TEST_F(StrategyTextsTest, OrderTypesParsedWithTheirDefaults) {
  struct Case {
    std::string text;
    int32_t entryKind;
    std::string entryPrice;
    int32_t exitKind;
    std::string exitPrice;
  };
  const Case cases[] = {
      {"00\f1ref(close, 1)\f2ref(high, 1)", 1, "ref(close, 1)", 2, "ref(high, 1)"},
      {"", 0, "ref(open, 1)", 0, "ref(open, 1)"},
      {"00\f1ref(close, 1)", 0, "ref(open, 1)", 0, "ref(open, 1)"},
      {"00\f0open\f7low\f\f", 0, "open", 0, "low"},
      {"XY\f2\f1", 2, "", 1, ""},
  };
  for (const Case& c : cases) {
    // Junk starting values show that every output is written in every case.
    std::string entryPrice = "junk", exitPrice = "junk";
    int32_t entryKind = 9, exitKind = 9;
    EXPECT_EQ(ParseOrderTypes(c.text, entryPrice, exitPrice, entryKind, exitKind), 0);
    EXPECT_EQ(entryKind, c.entryKind) << c.text;
    EXPECT_EQ(entryPrice, c.entryPrice) << c.text;
    EXPECT_EQ(exitKind, c.exitKind) << c.text;
    EXPECT_EQ(exitPrice, c.exitPrice) << c.text;
  }

  std::string text;
  // FormatOrderTypes writes the "00" header and the fields that ParseOrderTypes reads, so a parse
  // of its output gives back the same kinds and prices.
  FormatOrderTypes(text, "ref(close, 1)", "ref(high, 1)", kOrderLimit, kOrderStop);
  EXPECT_EQ(text, "00\f1ref(close, 1)\f2ref(high, 1)");
  std::string entryPrice, exitPrice;
  int32_t entryKind = 0, exitKind = 0;
  ParseOrderTypes(text, entryPrice, exitPrice, entryKind, exitKind);
  EXPECT_EQ(std::make_tuple(entryKind, entryPrice, exitKind, exitPrice),
            std::make_tuple(kOrderLimit, std::string("ref(close, 1)"), kOrderStop, std::string("ref(high, 1)")));
}

TEST_F(StrategyTextsTest, SystemListsSplitIntoMembers) {
  // Fields are split by vertical tabs that open and close each list: the entry list alternates an
  // eight-number header with a formula, and every other list holds one field per member, in the
  // same order.
  const std::string entry = "\v1,2,1,3,5,6,7,8\vclose > 1\r\n and volume > 5\v10,20,0,1,0,9,1,0\vclose < 2\v";
  const std::string exit = "\vclose < 0\vclose > 9\v";
  const std::string rank = "\v\vroc(close, 5)\v";
  const std::string conditions = "\v00\f0\f0\v00\f1ref(close, 1)\f0\v";
  LinkList systems;
  // The lists are read in step: the second entry formula pairs with the second exit, rank and
  // conditions field.
  ASSERT_EQ(ParseSystemListText(entry, exit, rank, conditions, systems), 0);
  std::vector<SystemListEntry> members;
  for (auto* m = static_cast<SystemListEntry*>(LinkListFirst(systems)); m;
       m = static_cast<SystemListEntry*>(LinkListNext(systems))) {
    members.push_back(*m);
  }
  ASSERT_EQ(members.size(), 2u);
  // The header's eight values land in the members of their names, in the order the runs write
  // them: strategy, sector, side, priority, use first, use last, no symbol reuse, positions.
  const SystemListEntry& a = members[0];
  EXPECT_EQ((std::vector<int32_t>{a.strategyIdent, a.sectorIdent, a.shortSide, a.priority, a.useFirst, a.useLast,
                                  a.noSymbolReuse, a.maxPositions}),
            (std::vector<int32_t>{1, 2, 1, 3, 5, 6, 7, 8}));
  // The formula keeps its inner CRLF; only vertical tabs end a field.
  EXPECT_STREQ(a.entry, "close > 1\r\n and volume > 5");
  EXPECT_STREQ(a.exit, "close < 0");
  // The two tabs at the start of the rank list give the first member an empty rank.
  EXPECT_STREQ(a.rank, "");
  EXPECT_STREQ(a.conditions, "00\f0\f0");
  const SystemListEntry& b = members[1];
  EXPECT_EQ(b.strategyIdent, 10);
  EXPECT_EQ(b.useFirst, 0);
  EXPECT_EQ(b.useLast, 9);
  EXPECT_EQ(b.noSymbolReuse, 1);
  EXPECT_EQ(b.maxPositions, 0);
  EXPECT_STREQ(b.entry, "close < 2");
  EXPECT_STREQ(b.exit, "close > 9");
  EXPECT_STREQ(b.rank, "roc(close, 5)");
  EXPECT_STREQ(b.conditions, "00\f1ref(close, 1)\f0");

  LinkList none;
  // Empty texts give an empty list and no members.
  ParseSystemListText("", "", "", "", none);
  EXPECT_EQ(none.count, 0);
}

class CurSectorTest : public RuleTablesFixture {
 protected:
  void TearDown() override {
    // The flag is put back to 0 before the base TearDown so that a test that sets it cannot leave
    // it set for the next one.
    SectorIndexesOff = 0;
    RuleTablesFixture::TearDown();
  }
  static void AddSetup(int32_t ident, int32_t entryMax, int32_t exitMax, int32_t bothMax) {
    auto setup = std::make_unique<AutoSearchSetup>();
    // Every field that is not set below stays zero; only the ident, the name and the three
    // maximums are filled.
    std::memset(setup.get(), 0, sizeof(AutoSearchSetup));
    setup->grp_ident = ident;
    std::snprintf(setup->grp_name, sizeof setup->grp_name, "Setup %d", ident);
    setup->entry_max = entryMax;
    setup->exit_max = exitMax;
    setup->both_max = bothMax;
    Insert(*setup);
  }
  // In these tests category 0, 1 and 2 are the primary, supporting entry and supporting exit
  // slots, and usage 0, 1 and 2 pair with the Never, Random and Always rules.
  static void Link(int32_t setup, int32_t rule, int32_t category, int32_t usage) {
    AutoSearchRuleLink link{};
    link.grp_ident = setup;
    link.com_ident = rule;
    link.type = category;
    link.usage = usage;
    Insert(link);
  }
  static std::pair<int, std::string> Find(int32_t setup) {
    // The string starts as "junk", so an empty text in a result shows that FindCurSectorRule
    // cleared it.
    std::string text = "junk";
    const int result = FindCurSectorRule(setup, text);
    return {result, text};
  }
};

TEST_F(CurSectorTest, FindsTheFirstUsableRuleThatNamesTheCurrentSector) {
  // The search for "$cursector" reads the formula's text, its comments included.
  const char* sectorEntry = "close > 1 // against $CurSector";
  // "$CurSector" is still found by the search for "$cursector", so the match ignores case; this
  // rule is linked with usage 0 below.
  AddRule({"Never Used", 1, kRolePrimary, sectorEntry, "", ""});
  AddRule({"Random Primary", 2, kRolePrimary, sectorEntry, "", ""});
  AddRule({"Always Primary", 3, kRolePrimary, "close > 1", "", ""});
  AddRule({"Broken", 4, kRoleSupportingEntry, "(close > 1 // $cursector", "", ""});
  AddRule({"Sector Exit", 5, kRoleSupportingExit, "", "close < 1 // $cursector", ""});
  AddRule({"Sector Entry", 6, kRoleSupportingEntry, sectorEntry, "", ""});

  // Setup 1: the Random primary is held, then dropped by the Always primary; the broken rule
  // does not compile; exits have no maximum, so only the Always one counts.
  AddSetup(1, 0, 0, 0);
  Link(1, 1, 0, 0);
  Link(1, 2, 0, 1);
  Link(1, 3, 0, 2);
  // An Always supporting entry that names the sector but has an unclosed bracket, so it cannot be
  // a candidate.
  Link(1, 4, 1, 2);
  // A Random supporting exit; with an exit maximum of 0 it is not counted, so setup 1 finds
  // nothing and returns 0.
  Link(1, 5, 2, 1);
  EXPECT_EQ(Find(1), std::make_pair(0, std::string()));

  // Setup 2: the same, with a maximum for exits: the Random exit is a candidate.
  AddSetup(2, 0, 1, 0);
  Link(2, 2, 0, 1);
  Link(2, 3, 0, 2);
  Link(2, 5, 2, 1);
  // A find returns 1 and the text "<role label>: <rule name>".
  EXPECT_EQ(Find(2), std::make_pair(1, std::string("Supporting Exit: Sector Exit")));

  // Setup 3: a Random primary with no Always primary joins the candidates at the end.
  AddSetup(3, 0, 0, 0);
  Link(3, 2, 0, 1);
  // The link to rule 99 is skipped and does not stop the search.
  Link(3, 99, 1, 2);  // a link to a rule that is gone
  EXPECT_EQ(Find(3), std::make_pair(1, std::string("Primary: Random Primary")));

  // Setup 4: supporting entries by usage; the Always one is found.
  AddSetup(4, 0, 0, 0);
  Link(4, 6, 1, 2);
  EXPECT_EQ(Find(4), std::make_pair(1, std::string("Supporting Entry: Sector Entry")));

  // A setup that was never added gives 0 and an empty text.
  EXPECT_EQ(Find(77), std::make_pair(0, std::string()));

  SectorIndexesOff = 1;
  // The same setup that just found a rule finds nothing once the flag is set.
  EXPECT_EQ(Find(4), std::make_pair(0, std::string()));
}

TEST_F(CurSectorTest, SectorIndexesOffReadsNothing) {
  // With the system tables gone a lookup would fail loudly; turned off, nothing is read.
  ResetTableHandle(&SystemDb);
  // The folder points nowhere, so any read of the system tables would fail.
  SystemDb.folder = dir.str() + "nowhere/";
  SectorIndexesOff = 1;
  EXPECT_EQ(Find(4), std::make_pair(0, std::string()));
  // The fixture's boxes and events stay empty, so the call neither failed nor recorded anything.
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_EQ(events.Count(), 0u);
}

}  // namespace
}  // namespace mv::test
