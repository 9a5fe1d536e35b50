// The combination builder through its calls: start, requests and stop on a real thread over
// real tables, in every mode, with a seeded generator.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "BuilderFixture.h"
#include "core/JobControl.h"
#include "setups/CombinationStrings.h"
#include "setups/StrategyBuilder.h"

namespace mv {
namespace {

using test::BuilderFixture;
using test::Text;

// Each test stores setups through the BuilderFixture helpers, starts builder_ on them and checks
// the answer, message, texts and logged events of each Next request; later requests count a
// combination as built once it is stored with StoreAnswer or put into ResultsDb.
class StrategyBuilderTest : public BuilderFixture {
 protected:
  // Stops the builder before the base fixture's own teardown, so a run a test leaves started ends
  // first; a second Stop after a test's own is harmless, as the idle test shows Stop answering 0.
  void TearDown() override {
    builder_.Stop();
    BuilderFixture::TearDown();
  }
  // The AutoSearch "Search" (ident 5): an Always primary "Prim" without variables.
  void SimpleAutoSearch(const char* entry = "close > 1", const char* exit = "close < 1") {
    AutoSearch(5, "Search");
    StoreAutoSearch();
    // Type 0 makes "Prim" the primary, and the trailing 2 is its usage, Always by the table in
    // ADrawnSideIsOneTheSetupsPrimaryRulesServe.
    AddRuleLinked(5, {.ident = 1, .name = "Prim", .type = 0, .entry = entry, .exit = exit}, 2);
  }
  // Starts with a count of 100 and asserts an answer of 0, printing the builder's error text;
  // since the ASSERT sits in a helper, a failure ends only this helper and the test carries on.
  void Start(int32_t mode, int32_t ident, int32_t sector = 0) {
    std::string error;
    ASSERT_EQ(builder_.Start(mode, ident, sector, 100, error), 0) << error;
  }
  // The row is zeroed first, so every field not set here is 0 or empty (use_first, rank,
  // conditions and the rest); ident 9, for example, gives the name "Strategy 9".
  static std::unique_ptr<StrategySetup> StrategyOf(int32_t ident, const char* entry, const char* exit,
                                                   const char* variables = "") {
    auto s = std::make_unique<StrategySetup>();
    std::memset(s.get(), 0, sizeof *s);
    Text(s->name, ("Strategy " + std::to_string(ident)).c_str());
    s->ident = ident;
    Text(s->entry_str, entry);
    Text(s->exit_str, exit);
    Text(s->variables, variables);
    return s;
  }

  StrategyBuilder builder_;
};

TEST_F(StrategyBuilderTest, RequestsBeforeAStartAndAfterAStopAreIdle) {
  BuilderRequest request;
  // Before any Start a request answers BUILDER_END_NOW with the idle message rather than building
  // anything.
  EXPECT_EQ(builder_.Next(request), BUILDER_END_NOW);
  EXPECT_EQ(request.Message, "System is currently idle.");
  EXPECT_EQ(builder_.Stop(), 0);

  // A failed start leaves nothing running.
  std::string error;
  // AutoSearch 77 was never stored, so Start answers 1 with kNoAutoSearchSetupText and leaves the
  // builder idle, as the next request shows.
  EXPECT_EQ(builder_.Start(ModeAutoSearch, 77, 0, 100, error), 1);
  EXPECT_EQ(error, kNoAutoSearchSetupText);
  EXPECT_EQ(builder_.Next(request), BUILDER_END_NOW);
  EXPECT_EQ(request.Message, "System is currently idle.");

  SimpleAutoSearch();
  Start(ModeAutoSearch, 5);
  EXPECT_EQ(builder_.Next(request), 0) << request.Message;
  EXPECT_EQ(builder_.Stop(), 0);
  // After Stop the builder answers exactly as it did before the first Start.
  EXPECT_EQ(builder_.Next(request), BUILDER_END_NOW);
  EXPECT_EQ(request.Message, "System is currently idle.");

  // And through the run engine's calls, which make the builder with the factory.
  const CombinationBuilderFactory previous = SetCombinationBuilderFactory(MakeStrategyBuilderFactory());
  EXPECT_EQ(SendBuilderRequest(request), BUILDER_END_NOW);
  EXPECT_EQ(request.Message, "System is currently idle.");
  // RUN_AUTOSEARCH over AutoSearch 5, which SimpleAutoSearch stored above.
  ASSERT_EQ(StartStrategyBuilder(RUN_AUTOSEARCH, 5, 0, 100, error), 0) << error;
  EXPECT_EQ(SendBuilderRequest(request), 0) << request.Message;
  StopStrategyBuilder();
  EXPECT_EQ(SendBuilderRequest(request), BUILDER_END_NOW);
  SetCombinationBuilderFactory(previous);
}

TEST_F(StrategyBuilderTest, ModeThreeRunsTheOneClickSetupsAutoSearchOverItsSectors) {
  SimpleAutoSearch();
  OneClickSetup setup{};
  setup.ident = 12;
  Text(setup.name, "Quick");
  setup.autosearch = 5;
  test::Put(SystemDb, setup);
  // OneClick setup 12 names AutoSearch 5, so the started builder reports AutoSearch mode over
  // setup 5 with sector -3, and its count is the 100 that Start passes.
  Start(ModeOneClick, 12, 0);
  EXPECT_EQ(builder_.Mode(), ModeAutoSearch);
  EXPECT_EQ(builder_.SetupIdent(), 5);
  EXPECT_EQ(builder_.SectorIdent(), -3);
  EXPECT_EQ(builder_.Count(), 100);

  // Its sectors are drawn from the request's list; an empty list is an error.
  const std::vector<BuilderSectorEntry> sectors{{1, 0, "All Securities"}};
  BuilderRequest request;
  request.SectorIdent = -3;
  // Sector -3 with no Sectors list in the request answers 1; once the request points at a
  // one-entry list the same request answers 0.
  EXPECT_EQ(builder_.Next(request), 1);
  EXPECT_EQ(request.Message, "Error locating requested Sector Setup.");
  request.Sectors = &sectors;
  EXPECT_EQ(builder_.Next(request), 0) << request.Message;

  // A OneClick setup that does not exist leaves no AutoSearch to load.
  std::string error;
  // OneClick 13 was not stored, so it names no AutoSearch and the start fails with the same text
  // as a missing AutoSearch.
  EXPECT_EQ(builder_.Start(ModeOneClick, 13, 0, 0, error), 1);
  EXPECT_EQ(error, kNoAutoSearchSetupText);
}

TEST_F(StrategyBuilderTest, AStoredCombinationIsFoundOnEveryAttemptAndTheSearchEnds) {
  SimpleAutoSearch();
  Start(ModeAutoSearch, 5);
  BuilderRequest request;
  // SideWanted 1 asks for the long side (IsShort 0), 2 for the short side, and 0 lets the builder
  // draw one.
  request.SideWanted = 1;
  ASSERT_EQ(builder_.Next(request), 0) << request.Message;
  // Entry and exit are each the rule's marker, built from its type 0 and the name ident of "Prim",
  // followed by the rule's own text in parentheses.
  EXPECT_EQ(request.Entry, RuleMarker(0, NameIdentOf("Prim")) + "(close > 1)");
  EXPECT_EQ(request.Exit, RuleMarker(0, NameIdentOf("Prim")) + "(close < 1)");
  // Without order types the combination takes market orders at the next open.
  EXPECT_EQ(request.Conditions, "00\f0ref(open, 1)\f0ref(open, 1)");
  EXPECT_EQ(request.RuleIdents, (std::vector<int32_t>{1}));
  EXPECT_EQ(request.AutoSearchIdent, 5);
  EXPECT_EQ(request.IsShort, 0);
  // One "Processing." status line for the one request that built a combination.
  EXPECT_EQ(CountStatus("Processing."), 1u);
  // Once stored, this long combination is one that later requests find as already built.
  StoreAnswer(request, -5);

  ClearStatusLines();
  BuilderRequest again;
  again.SideWanted = 1;
  // The single rule gives a single long combination; with it stored every attempt meets a
  // duplicate, so the request ends as BUILDER_NONE_LEFT rather than as an error.
  EXPECT_EQ(builder_.Next(again), BUILDER_NONE_LEFT);
  EXPECT_EQ(again.Message, "AutoSearch is complete.");
  // Shown for the first duplicate of the request only.
  EXPECT_EQ(CountStatus("Creating new combination..."), 1u);
  EXPECT_EQ(CountStatus("Processing."), 0u);

  // The short side of the same rules is another combination.
  BuilderRequest shortSide;
  shortSide.SideWanted = 2;
  ASSERT_EQ(builder_.Next(shortSide), 0) << shortSide.Message;
  EXPECT_EQ(shortSide.IsShort, 1);
}

TEST_F(StrategyBuilderTest, ADrawnSideKeepsTheSideOfTheFirstTestedCandidate) {
  SimpleAutoSearch();
  Start(ModeAutoSearch, 5);
  BuilderRequest request;
  request.SideWanted = 1;
  // The long side is stored first, so afterwards only the short side is new.
  ASSERT_EQ(builder_.Next(request), 0);
  StoreAnswer(request, -5);
  // With the long side stored, a request that draws its side either gets the short side or,
  // when its first candidate was long, finds only the long one and ends.
  std::set<int> outcomes;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    // Each seed fixes the generator and restarts the builder, so each draw is repeatable; between
    // them the twelve seeds must produce both outcomes.
    SetFixedRandomSeed(seed);
    Start(ModeAutoSearch, 5);
    BuilderRequest drawn;
    drawn.SideWanted = 0;
    const int answer = builder_.Next(drawn);
    // Any combination handed out must be the short one, since the long one is stored.
    if (answer == 0) {
      EXPECT_EQ(drawn.IsShort, 1) << seed;
    }
    outcomes.insert(answer);
  }
  EXPECT_EQ(outcomes, (std::set<int>{BUILDER_NONE_LEFT, 0}));
}

TEST_F(StrategyBuilderTest, TheStopFlagEndsARequestBeforeItsNextAttempt) {
  SimpleAutoSearch();
  Start(ModeAutoSearch, 5);
  // The stop flag is global and read before an attempt, so the request ends at once; it is cleared
  // again so the next request, and later tests, run normally.
  JobStopRequested = 1;
  BuilderRequest request;
  EXPECT_EQ(builder_.Next(request), BUILDER_END_NOW);
  EXPECT_EQ(request.Message, "Processing has been stopped.");
  JobStopRequested = 0;
  EXPECT_EQ(builder_.Next(request), 0);
}

TEST_F(StrategyBuilderTest, NoPrimaryForTheSideAndCandidatesThatNeverCompileFailTheSearch) {
  AutoSearch(5, "Longs");
  StoreAutoSearch();
  // Objective 0 makes "L" a long primary, so setup 5 has no primary for short strategies.
  AddRuleLinked(5, {.ident = 1, .name = "L", .type = 0, .objective = 0, .entry = "close > 1", .exit = "close < 1"}, 2);
  AutoSearch(6, "Broken");
  StoreAutoSearch();
  // "close >" lacks its second operand, so no candidate of setup 6 compiles.
  AddRuleLinked(6, {.ident = 2, .name = "B", .type = 0, .entry = "close >", .exit = "close < 1"}, 2);
  const std::string noShort =
      "No Primary Trading Rules were found for Short Strategies in AutoSearch 'Longs'. Unable to create Entry and "
      "Exit Strings.";
  struct Case {
    int32_t setup;
    int32_t sideWanted;
    int answer;
    std::string message;
    // The expected event text; empty when no event is checked.
    std::string event;
  } cases[] = {
      // The search cannot build a single combination: an error, with the event's sentence.
      {5, 2, 1, noShort, noShort},
      // No candidate of the request compiles: an error naming the setup and the compiler's
      // message, not a search that found every combination.
      {6, 1, 1,
       "Error found in AutoSearch 'Broken': Unable to identify second variable in expression: close >.  See the "
       "Setups->AutoSearch Setups menu to verify its Trading Rules.",
       ""},
  };
  for (const Case& c : cases) {
    events_.Clear();
    Start(ModeAutoSearch, c.setup);
    BuilderRequest request;
    request.SideWanted = c.sideWanted;
    EXPECT_EQ(builder_.Next(request), c.answer);
    EXPECT_EQ(request.Message, c.message);
    // With no event expected the check passes at once; otherwise some logged event must carry
    // exactly that text with flags 3.
    bool logged = c.event.empty();
    for (const auto& e : events_.Events()) logged = logged || (e.text == c.event && e.flags == 3);
    EXPECT_TRUE(logged) << c.event;
  }
}

TEST_F(StrategyBuilderTest, ADrawnSideIsOneTheSetupsPrimaryRulesServe) {
  // usage 2 Always, 1 Random; objective 0 long, 1 short, 2 either.
  struct Primary {
    int32_t objective;
    int32_t usage;
  };
  struct Case {
    const char* name;
    std::vector<Primary> primaries;
    int32_t sideWanted;
    // The set of IsShort values the draws must produce, no more and no fewer.
    std::set<int32_t> sides;
  } cases[] = {
      {"always long, either side", {{0, 2}}, 0, {0}},
      {"always short, either side", {{1, 2}}, 0, {1}},
      {"random shorts, either side", {{1, 1}, {1, 1}}, 0, {1}},
      {"random longs beside an always short", {{0, 1}, {1, 2}}, 0, {1}},
      {"always either, long asked", {{2, 2}}, 1, {0}},
      {"always either, short asked", {{2, 2}}, 2, {1}},
      {"long and short, either side", {{0, 2}, {1, 2}}, 0, {0, 1}},
      {"always either, either side", {{2, 2}}, 0, {0, 1}},
  };
  // Setups and rules share one running ident, so the first case's setup is 11 and its rule 12, the
  // next setup 13, and so on.
  int32_t ident = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t setup = ++ident;
    AutoSearch(setup, c.name);
    StoreAutoSearch();
    for (const Primary& p : c.primaries) {
      const int32_t rule = ++ident;
      const std::string name = "P" + std::to_string(rule);
      AddRuleLinked(setup, {.ident = rule, .name = name.c_str(), .type = 0, .objective = p.objective,
                            .entry = "close > 1", .exit = "close < 1"},
                    p.usage);
    }
    Start(ModeAutoSearch, setup);
    std::set<int32_t> sides;
    // Three hundred draws with Single set, which hands out a combination even when it is stored,
    // so no draw runs out; where two sides are possible both are expected to appear.
    for (int draw = 0; draw < 300; ++draw) {
      BuilderRequest request;
      request.SideWanted = c.sideWanted;
      request.Single = 1;
      ASSERT_EQ(builder_.Next(request), 0) << request.Message;
      sides.insert(request.IsShort);
    }
    EXPECT_EQ(sides, c.sides);
  }
}

// In a OneClick search a candidate that does not compile is rejected with an event naming it
// (once, however often it is drawn), and the search goes on: the AutoSearch draws the next one,
// an optimisation series of a strategy ends as used up.
TEST_F(StrategyBuilderTest, OneClickCandidatesThatDoNotCompileAreReportedOnceAndTheSearchGoesOn) {
  AutoSearch(6, "Broken");
  StoreAutoSearch();
  AddRuleLinked(6, {.ident = 2, .name = "B", .type = 0, .entry = "close > avg(close,10)", .exit = "close < 1"}, 2);
  // Strategy 9 carries the same entry as rule "B", so both modes meet the same candidate.
  auto broken = StrategyOf(9, "close > avg(close,10)", "close < 1");
  test::Put(SystemDb, *broken);
  const std::vector<BuilderSectorEntry> sectors{{4, 0, "All Securities"}};
  // In both modes the request ends as used up rather than as an error.
  for (int32_t mode : {ModeAutoSearch, ModeOneClickStrategy}) {
    events_.Clear();
    std::string error;
    ASSERT_EQ(builder_.StartBuilder(mode, mode == ModeAutoSearch ? 6 : 9, 0, 100, nullptr, 1, error), 0) << error;
    BuilderRequest request;
    request.OneClick = 1;
    request.Sectors = &sectors;
    // -3 makes the AutoSearch take its sector from the list; 4 is the key of the list's one entry.
    request.SectorIdent = mode == ModeAutoSearch ? -3 : 4;
    request.SideWanted = 1;
    request.RunLabel = "Growth";
    EXPECT_EQ(builder_.Next(request), BUILDER_NONE_LEFT) << mode << ": " << request.Message;
    std::vector<std::string> rejected;
    for (const auto& e : events_.Events()) {
      // rfind at position 0 keeps only events that begin with the prefix, which carries the
      // request's RunLabel.
      if (e.text.rfind("OneClick Growth: candidate rejected: ", 0) == 0) rejected.push_back(e.text);
    }
    // One rejection event, however many times the candidate was drawn.
    ASSERT_EQ(rejected.size(), 1u) << mode;
    // The entry named is the candidate's (the AutoSearch's marks its rule in front of it).
    const size_t entry = rejected[0].find("  Entry: ");
    ASSERT_NE(entry, std::string::npos) << rejected[0];
    EXPECT_NE(rejected[0].find("close > avg(close,10)", entry), std::string::npos) << rejected[0];
    // A first and a last "avg" at different places means the word appears at least twice: in the
    // entry and in the message about the formula.
    EXPECT_NE(rejected[0].find("avg"), rejected[0].rfind("avg")) << "the message names the formula: " << rejected[0];
  }
}

TEST_F(StrategyBuilderTest, OverflowsAreRetriedThenFailASearchThatBuiltNothing) {
  AutoSearchSetup& s = AutoSearch(5, "Crowded");
  // entry_min and entry_max of 1 make every combination join the supporting rule to the primary.
  s.entry_min = 1;
  s.entry_max = 1;
  StoreAutoSearch();
  // 8 + 4050 = 4058 characters; joined with the supporting rule every attempt overflows, as the
  // fifty retries below expect.
  const std::string longEntry = "close > " + std::string(4050, '1');
  AddRuleLinked(5, {.ident = 1, .name = "P", .type = 0, .entry = longEntry.c_str(), .exit = "close < 1"}, 2);
  AddRuleLinked(5, {.ident = 2, .name = "S", .type = 1, .entry = "close > 2"}, 1);
  Start(ModeAutoSearch, 5);
  BuilderRequest request;
  const std::string excessive =
      "Excessive overflows building entry and exit strings for Crowded.  Too many AutoSearch Trading Rules were "
      "added.";
  // Nothing was built before the retries ran out, so the search fails with 1 instead of ending as
  // complete.
  EXPECT_EQ(builder_.Next(request), 1);
  EXPECT_EQ(request.Message, excessive);
  size_t retried = 0, ended = 0;
  for (const auto& e : events_.Events()) {
    retried += e.flags == 1 && e.text == "Overflow building entry and exit strings for Crowded. Too many AutoSearch "
                                         "Trading Rules were added.  Retrying...";
    ended += e.flags == 3 && e.text == excessive;
  }
  // Each of the fifty attempts logs a retry with flags 1, then one closing event with flags 3.
  EXPECT_EQ(retried, 50u);
  EXPECT_EQ(ended, 1u);
}

TEST_F(StrategyBuilderTest, AnOverflowAfterFiftyAttemptsThatBuiltCombinationsCompletesTheSearch) {
  // The primary alone fits; with its one Random supporting rule the entry overflows.
  AutoSearchSetup& s = AutoSearch(5, "Crowded");
  // With entry_min 0 the primary may stand alone.
  s.entry_min = 0;
  s.entry_max = 1;
  StoreAutoSearch();
  // Each entry is 13 + 2100 = 2113 characters, so either fits alone while the two joined overflow.
  const std::string primaryEntry = "close > 1 // " + std::string(2100, 'p');
  const std::string supportingEntry = "close > 2 // " + std::string(2100, 's');
  AddRuleLinked(5, {.ident = 1, .name = "P", .type = 0, .entry = primaryEntry.c_str(), .exit = "close < 1"}, 2);
  AddRuleLinked(5, {.ident = 2, .name = "S", .type = 1, .entry = supportingEntry.c_str()}, 1);
  Start(ModeAutoSearch, 5);
  BuilderRequest first;
  first.SideWanted = 1;
  // The request may overflow on some attempts before it returns the primary alone.
  ASSERT_EQ(builder_.Next(first), 0) << first.Message;
  StoreAnswer(first, -5);
  // Now every attempt finds the primary alone stored or overflows: the first overflow after
  // fifty attempts ends the search as complete.
  events_.Clear();
  BuilderRequest again;
  again.SideWanted = 1;
  // Having built a combination, the search treats the first overflow after fifty attempts as its
  // end, answering NONE_LEFT with the complete message.
  EXPECT_EQ(builder_.Next(again), BUILDER_NONE_LEFT);
  EXPECT_EQ(again.Message, "AutoSearch is complete.");
  size_t ended = 0;
  for (const auto& e : events_.Events()) {
    ended += e.flags == 3 && e.text == "Excessive overflows building entry and exit strings for Crowded.  Too many "
                                       "AutoSearch Trading Rules were added.";
  }
  EXPECT_EQ(ended, 1u);
}

TEST_F(StrategyBuilderTest, SectorNamesReplaceTheCurrentSectorWithSlashesMadeBlank) {
  // Both texts carry comments so the substitution can be read back: $cursector takes the sector's
  // name, $index1 and $index2 stay.
  SimpleAutoSearch("close > 1 // in $cursector", "close < 1 // $index1 and $index2");
  AddSector(SystemDb, 40, "Big/Tech");
  // Sector 40 is passed as the third argument; its name "Big/Tech" comes back quoted as "Big
  // Tech".
  Start(ModeAutoSearch, 5, 40);
  BuilderRequest request;
  ASSERT_EQ(builder_.Next(request), 0) << request.Message;
  EXPECT_NE(request.Entry.find("// in \"Big Tech\""), std::string::npos) << request.Entry;
  EXPECT_EQ(request.ResultSectorIdent, 40);
  // Index symbols that are not set stay as they are written.
  EXPECT_NE(request.Exit.find("$index1 and $index2"), std::string::npos);

  // A sector the system database does not hold gives no candidate.
  Start(ModeAutoSearch, 5, 41);
  EXPECT_EQ(builder_.Next(request), BUILDER_NONE_LEFT);
}

TEST_F(StrategyBuilderTest, AStrategyIsReturnedUntilItIsStoredAndAlwaysWhenSingle) {
  auto strategy = StrategyOf(9, "close > ref(close, 1) // $cursector", "close < 1");
  test::Put(SystemDb, *strategy);
  // In strategy mode the request's sector is found here in SecuritiesDb.
  AddSector(SecuritiesDb, 30, "Big/Tech");
  Start(ModeStrategy, 9, 0);
  BuilderRequest request;
  request.SectorIdent = 30;
  request.SideWanted = 1;
  ASSERT_EQ(builder_.Next(request), 0) << request.Message;
  // The handed texts keep the current sector for the run, and empty order types stay empty.
  EXPECT_EQ(request.Entry, "close > ref(close, 1) // $cursector");
  EXPECT_EQ(request.Conditions, "");
  // Only after this copy is stored does the next request find nothing new, so the comparison goes
  // by the text with the sector's name in place.
  auto stored = std::make_unique<BuilderRequest>(request);
  stored->Entry = "close > ref(close, 1) // \"Big/Tech\"";  // the slash stays in a strategy's name
  StoreAnswer(*stored, 9);

  BuilderRequest again;
  again.SectorIdent = 30;
  again.SideWanted = 1;
  EXPECT_EQ(builder_.Next(again), BUILDER_NONE_LEFT);
  EXPECT_EQ(again.Message, "Strategy is complete.");
  // With Single set the strategy is handed out on every request, stored or not.
  again.Single = 1;
  EXPECT_EQ(builder_.Next(again), 0);
  EXPECT_EQ(builder_.Next(again), 0);
}

TEST_F(StrategyBuilderTest, StrategyErrorsAnswerOneWithTheirMessage) {
  auto broken = StrategyOf(9, "close >", "close < 1");
  test::Put(SystemDb, *broken);
  auto fine = StrategyOf(10, "close > 1", "close < 1");
  test::Put(SystemDb, *fine);
  // Strategy 9 does not compile; strategy 10 compiles but sector 31 was never added.
  struct Case {
    int32_t ident;
    int32_t sector;
    std::string prefix;
  } cases[] = {
      {9, 0, "Error found in strategy: "},
      {10, 31, "Error locating requested Sector Setup."},
  };
  for (const Case& c : cases) {
    Start(ModeStrategy, c.ident, 0);
    BuilderRequest request;
    request.SectorIdent = c.sector;
    EXPECT_EQ(builder_.Next(request), 1);
    // rfind at 0 checks only that the message begins with the prefix.
    EXPECT_EQ(request.Message.rfind(c.prefix, 0), 0u) << request.Message;
  }
}

TEST_F(StrategyBuilderTest, VariableCallsAreDrawnFromTheGridAndEveryGridPointIsFoundOnce) {
  // variable(10, 30, 10) steps through 10, 20 and 30, so three distinct entries exist.
  auto strategy = StrategyOf(9, "close > mov(close, variable(10, 30, 10), s)", "close < 1");
  test::Put(SystemDb, *strategy);
  Start(ModeStrategy, 9, 0);
  std::set<std::string> entries;
  for (int i = 0; i < 3; ++i) {
    BuilderRequest request;
    request.SideWanted = 1;
    ASSERT_EQ(builder_.Next(request), 0) << i << request.Message;
    // Each request must give an entry not seen before, since the earlier ones are stored.
    EXPECT_TRUE(entries.insert(request.Entry).second) << request.Entry;
    StoreAnswer(request, 9);
  }
  EXPECT_EQ(entries, (std::set<std::string>{"close > mov(close, 10, s)", "close > mov(close, 20, s)",
                                             "close > mov(close, 30, s)"}));
  BuilderRequest last;
  last.SideWanted = 1;
  // With all three grid points stored, the fourth request ends as used up.
  EXPECT_EQ(builder_.Next(last), BUILDER_NONE_LEFT);
}

TEST_F(StrategyBuilderTest, OneClickStrategiesAndAutoSearchesTakeTheirSectorByKey) {
  auto strategy = StrategyOf(9, "close > 1 // $cursector", "close < 1");
  test::Put(SystemDb, *strategy);
  // Each entry holds a key, the sector ident a result reports and a name; the second name already
  // carries its quotes.
  const std::vector<BuilderSectorEntry> sectors{{4, 30, "Energy"}, {7, 31, "\"Metals/Mining\""}};
  {
    std::string error;
    ASSERT_EQ(builder_.StartBuilder(ModeOneClickStrategy, 9, 0, 100, nullptr, 1, error), 0) << error;
    BuilderRequest request;
    request.Sectors = &sectors;
    // Key 7 selects the second entry, so the result's sector is 31; SideWanted 2 gives the short
    // side.
    request.SectorIdent = 7;
    request.SideWanted = 2;
    ASSERT_EQ(builder_.Next(request), 0) << request.Message;
    EXPECT_EQ(request.ResultSectorIdent, 31);
    EXPECT_EQ(request.IsShort, 1);
    request.SectorIdent = 99;  // no such key: the first entry
    ASSERT_EQ(builder_.Next(request), 0) << request.Message;
    EXPECT_EQ(request.ResultSectorIdent, 30);
  }

  // Mode 101: the OneClick row is the primary part, the supporting rules of the AutoSearch join it.
  AutoSearchSetup& s = AutoSearch(5, "Around");
  s.entry_min = 1;
  s.entry_max = 1;
  StoreAutoSearch();
  AddRuleLinked(5, {.ident = 1, .name = "Prim", .type = 0, .entry = "close > 3", .exit = "close < 3"}, 2);
  AddRuleLinked(5, {.ident = 2, .name = "Extra", .type = 1, .entry = "volume > 0"}, 2);
  auto row = std::make_unique<OneClickResult>();
  std::memset(row.get(), 0, sizeof *row);
  Text(row->entry_str, "close > 9 // $cursector");
  Text(row->exit_str, "close < 9");
  std::string error;
  ASSERT_EQ(builder_.StartBuilder(ModeOneClickAutoSearch, 5, 0, 100, row.get(), 2, error), 0) << error;
  BuilderRequest request;
  request.Sectors = &sectors;
  request.SectorIdent = 7;
  request.SideWanted = 1;
  // The name's own quotes are kept, not doubled, and its slash is made blank.
  ASSERT_EQ(builder_.Next(request), 0) << request.Message;
  // The row's trailing comment is closed before the next part joins.
  EXPECT_EQ(request.Entry, "close > 9 // \"Metals Mining\"\r\n and\r\n\r\n" + RuleMarker(1, NameIdentOf("Extra")) +
                               "(volume > 0)");
  EXPECT_EQ(request.Exit, "close < 9");
  // 0 stands for the row's part, 2 for "Extra"; the exit is the row's alone, since "Extra" has
  // none.
  EXPECT_EQ(request.RuleIdents, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(request.ResultSectorIdent, 31);
}

TEST_F(StrategyBuilderTest, AMultiSystemIsOneCombinationOfItsMembersTexts) {
  std::vector<MultiSystemMemberWork> members(2);
  // Member 20's variable(1, 2, 1) has two grid points; member 21's entry shows the sector name.
  const char* entries[] = {"close > variable(1, 2, 1)", "close > 5 // $cursector"};
  for (int i = 0; i < 2; ++i) {
    members[i].Setup = StrategyOf(20 + i, entries[i], "close < 1");
    members[i].Setup->use_first = 1;
    members[i].Priority = i + 1;
    // Member 21 is in sector 30, named "Big/Tech", and takes side 1.
    members[i].SectorIdent = i * 30;
    members[i].SectorName = i == 0 ? "All Securities" : "Big/Tech";
    members[i].Side = i;
  }
  std::string error;
  // No row and no members at the start; the members come with each request.
  ASSERT_EQ(builder_.StartBuilder(ModeMultiSystem, 3, 0, 100, nullptr, 0, error), 0) << error;
  std::set<std::string> seen;
  for (int round = 0; round < 2; ++round) {
    BuilderRequest request;
    request.Members = &members;
    request.NoSymbolReuse = 1;
    request.MaxPositions = 8;
    ASSERT_EQ(builder_.Next(request), 0) << request.Message;
    // Each member's part begins with its ident, sector, side and priority (20,0,0,1 and 21,30,1,2)
    // and ends with the request's MaxPositions 8, then comes its text with the variable set and
    // the sector named.
    EXPECT_TRUE(request.Entry == "\v20,0,0,1,1,0,1,8\vclose > 1\v21,30,1,2,1,0,1,8\vclose > 5 // \"Big Tech\"\v" ||
                request.Entry == "\v20,0,0,1,1,0,1,8\vclose > 2\v21,30,1,2,1,0,1,8\vclose > 5 // \"Big Tech\"\v")
        << request.Entry;
    // Both members have zeroed conditions, so each takes the market order texts at the next open.
    EXPECT_EQ(request.Conditions, "\v00\f0ref(open, 1)\f0ref(open, 1)\v00\f0ref(open, 1)\f0ref(open, 1)\v");
    EXPECT_STREQ(members[1].MemberResult->entry_string, "close > 5 // \"Big Tech\"");
    // Stored as the Multi-System run stores its row.
    auto row = std::make_unique<CombinationResult>();
    std::memset(static_cast<void*>(row.get()), 0, sizeof *row);
    row->ident = 500 + round;
    row->str_ident = 1000003;
    Text(row->entry_string, request.Entry.c_str());
    Text(row->exit_string, request.Exit.c_str());
    Text(row->rank, request.Rank.c_str());
    Text(row->conditions, request.Conditions.c_str());
    // A round that repeats an entry is not stored again.
    if (!seen.insert(request.Entry).second) continue;
    // Keys are made before the row is put, as for a stored Multi-System row.
    MakeCombinationKeys(*row);
    test::Put(ResultsDb, *row);
  }
  BuilderRequest done;
  done.Members = &members;
  done.NoSymbolReuse = 1;
  done.MaxPositions = 8;
  // Both values of the one variable may have been drawn already; then nothing is left.
  const int answer = builder_.Next(done);
  // Two distinct entries mean both grid points are stored and nothing is left; one means the other
  // value can still be built.
  if (seen.size() == 2) {
    EXPECT_EQ(answer, BUILDER_NONE_LEFT);
    EXPECT_EQ(done.Message, "Multi-System Evaluation is Complete.");
  } else {
    EXPECT_EQ(answer, 0);
  }

  // Member 21 now holds an entry that does not compile, with its SavedSetup emptied; the next
  // request answers 1 with a strategy error.
  members[1].Setup = StrategyOf(21, "close >", "close < 1");
  members[1].SavedSetup.reset();
  BuilderRequest broken;
  broken.Members = &members;
  EXPECT_EQ(builder_.Next(broken), 1);
  EXPECT_EQ(broken.Message.rfind("Error found in strategy: ", 0), 0u) << broken.Message;
}

TEST_F(StrategyBuilderTest, AnUnknownModeAnswersOne) {
  // An unknown mode still starts; only the request refuses it.
  Start(42, 0);
  BuilderRequest request;
  EXPECT_EQ(builder_.Next(request), 1);
  EXPECT_EQ(request.Message, "The combination builder does not know search mode 42.");
}

}  // namespace
}  // namespace mv
