// What the Results Listing hands the setup dialogs when a result becomes a strategy, a trading
// rule, a parameter-shifted strategy, a walk-forward analysis, a chart or a signal setup, over
// real tables of a temporary data folder: strategies with groups, trading rules behind embedded
// markers, AutoSearch and OneClick setups, sectors, dynamic strategies and itr rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/FixedText.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "results/ListingCommands.h"
#include "results/SetupIdents.h"
#include "results/SetupsFromResult.h"

namespace mv {
namespace {

// Strategy 6 has no variables, which the optimisation refusals rely on. AutoSearch setup 3
// supplies the rank "<roc(close, 9)".
constexpr int32_t kPlainStrategy = 6, kAutoSearch = 3;
// The marked form is how a result stores an entry built from a trading rule. Labelling replaces
// the marker line with a comment naming the rule, and the name comes from the embedded values
// cached in SetUp.
constexpr const char* kMarkedEntry = "/#012#/\r\n(close > ref(high, 1))";
constexpr const char* kLabelledEntry = "// Breakout (Primary)\r\n(close > ref(high, 1))";

// Creates the itr table in the results database and the system tables that the setup commands
// read, all in a temporary folder. It then fills them with a strategy with variable groups, a
// plain strategy, two trading rules, an AutoSearch setup, a OneClick setup and two sectors.
// AddResult writes an itr row and makes the listing row from it, and each test hands that row to
// one command.
class SetupsFromResultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Create(ResultsDb, TABLE_ITR);
    for (TableType t : {TABLE_CFG, TABLE_STR, TABLE_STG, TABLE_COM, TABLE_GRP, TABLE_LNK, TABLE_OCS,
                        TABLE_PGP, TABLE_DYN, TABLE_MUL, TABLE_EMB})
      test::Create(SystemDb, t);
    // The results database path and name point at the temporary folder, so the commands that read
    // itr again find these rows.
    ResultsPath = databases_.str();
    Database = "results";
    RegisterCacheLoaders();
    // The cache is emptied before two values are put in, so labels can only come from these
    // entries.
    CacheClear(EmbeddedValueCache);
    ASSERT_EQ(CacheEmbeddedValue(12, "Breakout"), 0);
    ASSERT_EQ(CacheEmbeddedValue(13, "Stop Loss"), 0);

    // A strategy with variables in groups 3 and 4, and one without variables.
    auto s = std::make_unique<StrategySetup>();
    s->ident = kStrategy;
    test::Text(s->name, "Alpha");
    test::Text(s->entry_str, "close > mov(close, @len, s)");
    test::Text(s->exit_str, "close < mov(close, @len, s)");
    test::Text(s->variables, "@len,5,50,5");
    // Strategy 5's groups 3 and 4 are what the strategy commands must copy onto the new setup.
    s->stg[0] = 3;
    s->stg[1] = 4;
    test::Put(SystemDb, *s);
    *s = StrategySetup{};
    s->ident = kPlainStrategy;
    test::Text(s->name, "Plain");
    s->stg[2] = 9;
    test::Put(SystemDb, *s);
    // The trading rules behind the markers of an AutoSearch result.
    auto rule = std::make_unique<TradingRule>();
    rule->ident = 1;
    test::Text(rule->name, "Breakout");
    test::Text(rule->entry_str, "close > ref(high, @back)");
    // Breakout's range 1..5 step 1 is what the optimisation rule gives as "@1_back,1,5,1".
    test::Text(rule->variables, "@back,1,5,1");
    test::Put(SystemDb, *rule);
    *rule = TradingRule{};
    rule->ident = 2;
    rule->type = 2;
    test::Text(rule->name, "Stop Loss");
    test::Text(rule->exit_str, "close < ref(low, 1)");
    test::Put(SystemDb, *rule);
    auto grp = std::make_unique<AutoSearchSetup>();
    grp->grp_ident = kAutoSearch;
    test::Text(grp->grp_name, "Searches");
    test::Text(grp->rank, "<roc(close, 9)");
    grp->rankuse = 1;
    test::Put(SystemDb, *grp);
    // The portfolio sizes become the signal setup's size plus one: 6 + 1 = 7 for a OneClick result
    // and 8 + 1 = 9 for its Multi-System.
    auto oc = std::make_unique<OneClickSetup>();
    oc->ident = kOneClick;
    test::Text(oc->name, "Weekly");
    oc->autosearch = kAutoSearch;
    oc->portsize = 6;
    oc->portsizem = 8;
    oc->use_first = 1;
    test::Put(SystemDb, *oc);
    // Sectors 11 and 12 exist in the system database. Any other sector ident in a result falls
    // back to "(not found)" in the signal systems.
    for (auto [ident, name] : {std::pair{kSector, "Banks"}, std::pair{kOtherSector, "Mines"}}) {
      SectorRecord sector{};
      sector.grp_ident = ident;
      test::Text(sector.grp_name, name);
      test::Put(SystemDb, sector);
    }
  }
  // The caches are cleared so the embedded values cached here do not reach other tests.
  void TearDown() override { ClearAllCaches(); }

  // Defaults that most results share. Each test gives the ident, the strategy ident and the entry,
  // and overrides the rest only where it matters.
  struct ResultShape {
    int32_t ident;
    int32_t strIdent;
    const char* entry;
    const char* exit = "close < ref(low, 1)";
    char side = 'L';
    int32_t sector = kSector;
    const char* setupName = "Alpha";
    const char* rank = "<volume";
    const char* conditions = "00\f1ref(low, 1)\f0ref(open, 1)";
  };
  // An itr row and the listing's row made from it.
  ListingRow& AddResult(const ResultShape& shape, bool store = true) {
    auto r = std::make_unique<CombinationResult>();
    r->ident = shape.ident;
    r->str_ident = shape.strIdent;
    r->pgp_ident = shape.sector;
    r->ls[0] = shape.side;
    // These dates become the walk-forward start and end, 40000 and 41000.
    r->first_date = 40000;
    r->last_date = 41000;
    test::Text(r->use_first, "Y");
    test::Text(r->entry_string, shape.entry);
    test::Text(r->exit_string, shape.exit);
    test::Text(r->rank, shape.rank);
    test::Text(r->conditions, shape.conditions);
    test::Text(r->setupName, shape.setupName);
    // Only sector 11 is named Banks here, and every other sector ident is named Mines, so the
    // signal test can show that names are refilled from the system database.
    test::Text(r->sectorName, shape.sector == kSector ? "Banks" : "Mines");
    if (store) test::Put(ResultsDb, *r);
    // The rows live behind unique_ptr, so the references returned stay valid as rows_ grows.
    rows_.push_back(std::make_unique<ListingRow>());
    CopyResultToRow(*r, *rows_.back());
    return *rows_.back();
  }
  // A Multi-System result of two members: strategy 5 in Banks at priority 20 (use first trade),
  // and a strategy that is gone, in all securities, short, at priority 10.
  ListingRow& AddMultiSystemResult(int32_t ident, int32_t strIdent, const char* setupName,
                                   bool store = true) {
    const std::string entry = "\v5," + std::to_string(kSector) + ",0,20,1,0,1,3\v" + kMarkedEntry +
                              "\v77,0,1,10,0,1,0,3\vclose < 2";
    ResultShape shape{ident, strIdent, entry.c_str(), "\v\vclose > 4"};
    shape.setupName = setupName;
    shape.rank = "\v<volume\v";
    shape.conditions = "\v\v";
    return AddResult(shape, store);
  }

  test::ScopedDatabases databases_;
  std::vector<std::unique_ptr<ListingRow>> rows_;
};

TEST_F(SetupsFromResultTest, AStrategyResultGivesStrategySetupItsLabelledTextsAndItsStrategysGroups) {
  ListingRow& row = AddResult({1, kStrategy, kMarkedEntry});
  // The row's copies are older than the table: the command reads the result again.
  row.entry_string = "close > 1";

  // The last argument selects the system: 0 is the result itself, and 1 and 2 are members of a
  // combined result.
  const ResultSetupRequest request = PrepareResultSetup(row, kMenuCreateStrategy, 0);
  ASSERT_FALSE(request.stop) << request.box.text;
  ASSERT_TRUE(request.strategy);
  const StrategySetup& s = *request.strategy;
  EXPECT_EQ(request.strategyMode, 1);
  EXPECT_STREQ(s.entry_str, kLabelledEntry);
  EXPECT_STREQ(s.exit_str, "close < ref(low, 1)");
  EXPECT_STREQ(s.rank, "<volume");
  EXPECT_STREQ(s.conditions, "00\f1ref(low, 1)\f0ref(open, 1)");
  // Creating a strategy keeps the result's fixed texts, so no variables are carried over even
  // though strategy 5 has @len.
  EXPECT_STREQ(s.variables, "");
  EXPECT_EQ(s.stg[0], 3);
  EXPECT_EQ(s.stg[1], 4);
  EXPECT_EQ(s.stg[2], 0);
  EXPECT_EQ(s.use_first, 1);
  EXPECT_EQ(s.use_last, 0);
  // The name and ident are left empty, so the dialog creates a new strategy instead of editing
  // Alpha.
  EXPECT_STREQ(s.name, "");
  EXPECT_EQ(s.ident, 0);

  // A trading rule: labelled texts, objective 2, mode 2, no groups.
  const ResultSetupRequest rule = PrepareResultSetup(row, kMenuCreateTradingRule, 0);
  ASSERT_TRUE(rule.rule);
  EXPECT_EQ(rule.ruleMode, 2);
  EXPECT_EQ(rule.rule->objective, 2);
  EXPECT_STREQ(rule.rule->entry_str, kLabelledEntry);
  EXPECT_STREQ(rule.rule->rank, "<volume");
  EXPECT_EQ(rule.rule->cgr[0], 0);

  // Parameter shifts start from the stored texts; only the shifted ones are labelled.
  ResultSetupRequest shifted = PrepareResultSetup(row, kMenuShiftedStrategy, 0);
  EXPECT_EQ(shifted.shift.ident, kStrategy);
  EXPECT_EQ(shifted.shift.entry, kMarkedEntry);
  shifted.shift.entry = "/#012#/\r\n(close > ref(high, 3))";
  TakeShiftedTexts(shifted);
  EXPECT_STREQ(shifted.strategy->entry_str, "// Breakout (Primary)\r\n(close > ref(high, 3))");
  EXPECT_EQ(shifted.strategy->stg[1], 4);

  // A result whose row is gone from itr: the row's copies serve.
  ListingRow& gone = AddResult({2, kPlainStrategy, "close > 2"}, false);
  const ResultSetupRequest fromRow = PrepareResultSetup(gone, kMenuCreateStrategy, 0);
  ASSERT_TRUE(fromRow.strategy);
  EXPECT_STREQ(fromRow.strategy->entry_str, "close > 2");
  EXPECT_EQ(fromRow.strategy->stg[2], 9);
}

TEST_F(SetupsFromResultTest, EachCommandRefusesAResultWhoseFormulasDoNotCompileWithItsOwnText) {
  const std::string head = "The Entry and Exit Strings of the selected result contain one or more errors.  ";
  struct Case {
    int item;
    const char* entry;
    const char* exit;
    std::string text;
  };
  const Case cases[] = {
      {kMenuCreateStrategy, "close > (", "close < 1",
       head + "A Strategy cannot be created from this result."},
      {kMenuOptimizationStrategy, "close > 1", "close <",
       head + "A Strategy cannot be created from this result."},
      {kMenuShiftedStrategy, "nosuchname(1)", "close < 1",
       head + "A Strategy cannot be created from this result."},
      {kMenuWalkForward, "close > (", "close < 1",
       head + "A Walk-Forward Analysis cannot be created from this result."},
      {kMenuCreateTradingRule, "close > (", "close < 1",
       head + "An AutoSearch Trading Rule cannot be created from this result."},
      {kMenuOptimizationRule, "close > 1", "close < (",
       head + "A Trading Rule cannot be created from this result."},
  };
  int32_t ident = 10;
  for (const Case& c : cases) {
    ListingRow& row = AddResult({++ident, kStrategy, c.entry, c.exit});
    // The refusal comes for system 1 too, though this result has no members: the check compiles
    // the result's own texts whatever system is asked for.
    for (const int32_t system : {0, 1}) {
      const ResultSetupRequest request = PrepareResultSetup(row, c.item, system);
      EXPECT_TRUE(request.stop) << c.item;
      EXPECT_EQ(request.box.text, c.text) << c.item;
      EXPECT_EQ(request.box.caption, "Invalid Formula");
      EXPECT_EQ(request.box.icon, MB_ICONINFORMATION);
      EXPECT_FALSE(request.strategy || request.rule);
    }
  }
  ListingRow& bad = AddResult({30, kStrategy, "close > ("});
  ResultChartRequest chart;
  ResultCommandBox box;
  EXPECT_EQ(BuildResultChartRequest(bad, 0, chart, box), 1);
  EXPECT_EQ(box.text, head + "A Chart cannot be created from this result.");
  // One bad row anywhere in the selection refuses the whole signal request.
  const ResultSignalRequest signal = BuildResultSignalRequest({rows_[0].get(), &bad});
  EXPECT_EQ(signal.box.text, head + "A Signal cannot be created from this result.");
  EXPECT_EQ(signal.box.caption, "Invalid Formula");
  // The chart with calculations opens on any texts.
  ChartCalculationsRequest calculations;
  // This command skips the compile check, so the broken entry reaches the calculations chart as it
  // is.
  ASSERT_EQ(BuildChartCalculationsRequest(bad, 0, calculations), 0);
  EXPECT_STREQ(calculations.strategy->entry_str, "close > (");
  EXPECT_EQ(calculations.sectorName, "Banks");
  EXPECT_EQ(InvalidFormulaText(kMenuChartWithCalculations), "");
}

TEST_F(SetupsFromResultTest, OptimisationTextsComeFromTheResultsRulesAndFailuresCarryTheCommandsPrefix) {
  // A strategy's own variables.
  ListingRow& strategy = AddResult({1, kStrategy, "close > mov(close, 20, s)", "close < mov(close, 20, s)"});
  const ResultSetupRequest opt = PrepareResultSetup(strategy, kMenuOptimizationStrategy, 0);
  ASSERT_FALSE(opt.stop) << opt.box.text;
  // The fixed 20 in "mov(close, 20, s)" becomes "@1_len" and takes strategy 5's range 5..50 step
  // 5. The "1)" prefix numbers the first system.
  EXPECT_STREQ(opt.strategy->variables, "@1_len,5,50,5");
  EXPECT_STREQ(opt.strategy->entry_str, "// 1) Alpha\r\n(close > mov(close, @1_len, s))");
  EXPECT_EQ(opt.strategy->stg[0], 3);
  EXPECT_EQ(opt.strategy->use_first, 1);

  // An AutoSearch result: the rules behind its markers, the rank of the AutoSearch setup, and
  // for a trading rule the labelled optimisation texts.
  ListingRow& search =
      AddResult({2, -kAutoSearch, "/#012#/\r\n(close > ref(high, 2))", "/#213#/\r\n(close < 1)"});
  const ResultSetupRequest rule = PrepareResultSetup(search, kMenuOptimizationRule, 0);
  ASSERT_FALSE(rule.stop) << rule.box.text;
  EXPECT_STREQ(rule.rule->variables, "@1_back,1,5,1");
  EXPECT_STREQ(rule.rule->entry_str, "// 1) Breakout\r\n(close > ref(high, @1_back))");
  EXPECT_STREQ(rule.rule->rank, "<roc(close, 9)");
  // The same rank comes through the OneClick setup that names the AutoSearch setup.
  EXPECT_STREQ(ResultAutoSearchSetup(2000000 + kOneClick)->rank, "<roc(close, 9)");
  // An ident with no AutoSearch setup behind it still gives a setup, an empty one with grp_ident
  // 0.
  EXPECT_EQ(ResultAutoSearchSetup(kStrategy)->grp_ident, 0);

  const std::string noVariables = "The Strategy Setup for this result does not contain any variables.";
  ListingRow& plain = AddResult({3, kPlainStrategy, "close > 1", "close < 1"});
  // The marker has no cached value, so the optimisation fails with "Comment not found." behind the
  // command's prefix.
  ListingRow& lost = AddResult({4, -kAutoSearch, "/#077#/\r\n(close > 1)", "close < 1"});
  struct Case {
    ListingRow* row;
    int item;
    std::string text;
    const char* caption;
  };
  const Case cases[] = {
      {&plain, kMenuOptimizationStrategy,
       "An optimization strategy could not be created for the selected combination: " + noVariables,
       "Unable to Create Strategy"},
      {&plain, kMenuWalkForward,
       "A Walk-Forward Analysis could not be created for the selected combination: " + noVariables,
       "Unable to Create WFA"},
      {&plain, kMenuOptimizationRule,
       "An optimization trading rule could not be created for the selected combination: " + noVariables,
       "Unable to Create Trading Rule"},
      {&lost, kMenuOptimizationStrategy,
       "An optimization strategy could not be created for the selected combination: Comment not found.",
       "Unable to Create Strategy"},
  };
  for (const Case& c : cases) {
    const ResultSetupRequest refused = PrepareResultSetup(*c.row, c.item, 0);
    EXPECT_TRUE(refused.stop);
    EXPECT_EQ(refused.box.text, c.text);
    EXPECT_EQ(refused.box.caption, c.caption);
  }
}

TEST_F(SetupsFromResultTest, AWalkForwardRequestCarriesThePeriodSideAndSectorAndAsksWithoutVariables) {
  ListingRow& strategy =
      AddResult({1, kStrategy, "close > mov(close, 20, s)", "close < 1", 'S', kOtherSector});
  const ResultSetupRequest request = PrepareResultSetup(strategy, kMenuWalkForward, 0);
  ASSERT_FALSE(request.stop) << request.box.text;
  EXPECT_FALSE(request.askNoOptimization);
  ASSERT_EQ(request.walkForward.strategy, request.strategy.get());
  EXPECT_STREQ(request.walkForward.strategy->variables, "@1_len,5,50,5");
  EXPECT_EQ(request.walkForward.start, 40000);
  EXPECT_EQ(request.walkForward.end, 41000);
  EXPECT_EQ(request.walkForward.side, 1);
  EXPECT_EQ(request.walkForward.sectorName, "Mines");
  EXPECT_EQ(request.walkForwardSector, kOtherSector);

  // Rules without variables: the user is asked first.
  ListingRow& fixed = AddResult({2, -kAutoSearch, "close > 1", "/#213#/\r\n(close < ref(low, 1))"});
  const ResultSetupRequest ask = PrepareResultSetup(fixed, kMenuWalkForward, 0);
  ASSERT_FALSE(ask.stop) << ask.box.text;
  EXPECT_TRUE(ask.askNoOptimization);

  // A member system: its own sector and side, the result's period.
  ListingRow& multi = AddMultiSystemResult(3, 1000000 + kMulti, "Blend");
  // Member 1 is long in Banks, so its side is 0 whatever the result's own side, and the period
  // still comes from the result.
  const ResultSetupRequest member = PrepareResultSetup(multi, kMenuWalkForward, 1);
  ASSERT_FALSE(member.stop) << member.box.text;
  EXPECT_EQ(member.walkForward.sectorName, "Banks");
  EXPECT_EQ(member.walkForward.side, 0);
  EXPECT_EQ(member.walkForward.start, 40000);
}

TEST_F(SetupsFromResultTest, MemberSystemsGiveTheirOwnTextsFlagsAndSector) {
  ListingRow& multi = AddMultiSystemResult(1, 1000000 + kMulti, "Blend");
  const ResultSetupRequest first = PrepareResultSetup(multi, kMenuCreateStrategy, 1);
  ASSERT_FALSE(first.stop) << first.box.text;
  // An entry keeps its texts as stored; its strategy's groups and its own flags.
  EXPECT_STREQ(first.strategy->entry_str, kMarkedEntry);
  EXPECT_STREQ(first.strategy->rank, "<volume");
  EXPECT_EQ(first.strategy->stg[0], 3);
  EXPECT_EQ(first.strategy->use_first, 1);
  EXPECT_EQ(first.strategy->use_last, 0);
  const ResultSetupRequest second = PrepareResultSetup(multi, kMenuCreateTradingRule, 2);
  EXPECT_STREQ(second.rule->entry_str, "close < 2");
  EXPECT_STREQ(second.rule->exit_str, "close > 4");
  ResultSource source;
  ASSERT_EQ(LoadResultSource(multi, 2, source), 0);
  EXPECT_TRUE(source.shortSide);
  EXPECT_FALSE(source.useFirst);
  EXPECT_TRUE(source.useLast);
  EXPECT_EQ(source.sectorName, "[All Securities]");
  // A member that is not there ends the command without a word.
  const ResultSetupRequest missing = PrepareResultSetup(multi, kMenuCreateStrategy, 3);
  EXPECT_TRUE(missing.stop);
  EXPECT_TRUE(missing.box.Empty());

  // The check covers every member, whichever entry was chosen.
  ResultShape broken{2, 1000000 + kMulti, "\v5,11,0,20,1,0,1,3\vclose > 1\v77,0,1,10,0,1,0,3\vclose > (",
                     "\v\v"};
  const ResultSetupRequest refused = PrepareResultSetup(AddResult(broken), kMenuCreateStrategy, 1);
  EXPECT_TRUE(refused.stop);
  EXPECT_EQ(refused.box.caption, "Invalid Formula");

  ResultChartRequest chart;
  ResultCommandBox box;
  ASSERT_EQ(BuildResultChartRequest(multi, 1, chart, box), 0);
  EXPECT_EQ(chart.entry, kMarkedEntry);
  EXPECT_EQ(chart.sectorName, "Banks");
  EXPECT_EQ(chart.chartTemplate, 1);
  ListingRow& plain = AddResult({3, kStrategy, kMarkedEntry, "close < 1", 'S'});
  ASSERT_EQ(BuildResultChartRequest(plain, 0, chart, box), 0);
  // A plain result's chart is labelled, while member 1's chart above keeps the marked entry.
  EXPECT_EQ(chart.entry, kLabelledEntry);
  EXPECT_TRUE(chart.shortSide);
  EXPECT_EQ(chart.conditions, "00\f1ref(low, 1)\f0ref(open, 1)");
}

TEST_F(SetupsFromResultTest, UniqueListNamesAddOrRaiseTheNumberWithinTheSector) {
  const std::vector<std::string> keys = {SignalListKey(kSector, "Alpha #1"),
                                         SignalListKey(kSector, "BETA #3"), SignalListKey(kSector, "Gamma"),
                                         SignalListKey(kSector, "Gamma #1")};
  struct Case {
    const char* name;
    int32_t sector;
    const char* unique;
  };
  // Names match the keys without regard to case but keep the caller's case. The number rises past
  // the highest taken in the same sector: "Beta #3" becomes "Beta #4", and "Gamma" becomes "#2"
  // since "Gamma #1" is taken. Blanks and a bare "#" are trimmed before "#1" is added.
  const Case cases[] = {
      {"Alpha", kSector, "Alpha #2"},   {"Alpha", kOtherSector, "Alpha #1"}, {"Beta #3", kSector, "Beta #4"},
      {"Beta #7", kSector, "Beta #7"},  {"Gamma", kSector, "Gamma #2"},      {"Delta #", kSector, "Delta #1"},
      {"Delta  ", kSector, "Delta #1"}, {"alpha #1", kSector, "alpha #2"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeUniqueListName(c.name, c.sector, keys), c.unique) << c.name;
  // A key is the sector ident padded to ten digits followed by the name, so equal names in
  // different sectors never collide.
  EXPECT_EQ(SignalListKey(kSector, "x"), "0000000011x");
}

TEST_F(SetupsFromResultTest, ThreeResultsMergeIntoSignalSystemsWithDistinctNames) {
  ListingRow& a = AddResult({1, kStrategy, kMarkedEntry});
  ListingRow& b = AddResult({2, kStrategy, "close > 2", "close < 1", 'S'});
  ListingRow& multi = AddMultiSystemResult(3, 1000000 + kMulti, "MS: Weekly");
  const ResultSignalRequest request = BuildResultSignalRequest({&a, &b, &multi});
  ASSERT_TRUE(request.box.Empty()) << request.box.text;
  // The Multi-System of a OneClick setup gives its portfolio size (for members) plus one.
  EXPECT_EQ(request.setup->portsize, 9);
  struct Expected {
    const char* name;
    int32_t sector;
    const char* sectorName;
    int32_t shortpos;
    int32_t priority;
    const char* useFirst;
  };
  // The members in ascending priority: the lost strategy first.
  const Expected expected[] = {
      {"Alpha #1", kSector, "Banks", 0, 5, "1"},
      {"Alpha #2", kSector, "Banks", 1, 5, "1"},
      {"My System #1", 0, "All Securities", 1, 10, ""},
      {"Alpha #3", kSector, "Banks", 0, 20, "1"},
  };
  // The two plain results come first at priority 5, then the missing strategy's member at 10 in
  // all securities, then member 1 at 20. The Alpha names are numbered in that order so that none
  // repeats.
  ASSERT_EQ(request.systems.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const SignalSystem& s = *request.systems[i].record;
    EXPECT_STREQ(s.name, expected[i].name) << i;
    EXPECT_EQ(s.pgp_ident, expected[i].sector) << i;
    EXPECT_EQ(request.systems[i].sectorName, expected[i].sectorName) << i;
    EXPECT_EQ(s.shortpos, expected[i].shortpos) << i;
    EXPECT_EQ(s.priority, expected[i].priority) << i;
    EXPECT_STREQ(s.use_first, expected[i].useFirst) << i;
    EXPECT_EQ(s.sig_ident, 0);
  }
  // Plain and member texts carry the rules' labels.
  EXPECT_STREQ(request.systems[0].record->entry_str, kLabelledEntry);
  EXPECT_STREQ(request.systems[0].record->cond, "00\f1ref(low, 1)\f0ref(open, 1)");
  EXPECT_STREQ(request.systems[3].record->entry_str, kLabelledEntry);
  EXPECT_STREQ(request.systems[3].record->rank, "<volume");

  // Without a OneClick setup behind it the size stays 10; a OneClick result gives its own + 1.
  EXPECT_EQ(BuildResultSignalRequest({&a}).setup->portsize, 10);
  ListingRow& oneClick = AddResult({4, 2000000 + kOneClick, "close > 3"});
  EXPECT_EQ(BuildResultSignalRequest({&a, &oneClick}).setup->portsize, 7);
  ListingRow& archive = AddMultiSystemResult(5, 4000000 + kOneClick, "Archive");
  EXPECT_EQ(BuildResultSignalRequest({&archive}).setup->portsize, 9);

  // A combined result whose memos cannot be read stops the command.
  ListingRow& unread = AddMultiSystemResult(6, 1000000 + kMulti, "Blend", false);
  const ResultSignalRequest failed = BuildResultSignalRequest({&a, &unread});
  EXPECT_EQ(failed.box.text, "Unable to load the requested combination.");
  EXPECT_EQ(failed.box.caption, "Load Error");
  EXPECT_EQ(failed.box.icon, MB_ICONWARNING);
}

TEST_F(SetupsFromResultTest, ADynamicResultGivesTheSystemsOfItsLatestPeriod) {
  // The OneClick run stores a period's first day as a day number.
  auto add = [](int32_t ident, int32_t begin, int32_t sector, int32_t ls) {
    auto d = std::make_unique<DynamicStrategy>();
    d->ocs_ident = kOneClick;
    d->ident = ident;
    d->begdate = DateIntToDayNumber(begin);
    d->pgp_ident = sector;
    d->ls = ls;
    test::Text(d->entry_str, kMarkedEntry);
    test::Put(SystemDb, *d);
  };
  // Two rows start on 2024-03-01 and one on 2024-02-01. Only the two rows of the later period
  // become systems, after the plain result's one: three in all.
  add(4, 20240301, 0, 0);
  add(2, 20240301, kSector, 1);
  add(3, 20240201, kOtherSector, 0);
  ListingRow& plain = AddResult({1, kStrategy, "close > 1", "close < 1", 'L', 77});
  ListingRow& dynamic = AddResult({2, 3000000 + kOneClick, "close > 1"});
  const ResultSignalRequest request = BuildResultSignalRequest({&plain, &dynamic});
  ASSERT_TRUE(request.box.Empty()) << request.box.text;
  // The dynamic result's OneClick setup gives 6 + 1 = 7.
  EXPECT_EQ(request.setup->portsize, 7);
  ASSERT_EQ(request.systems.size(), 3u);
  // The latest period's rows in ident order, named with the period's date.
  EXPECT_STREQ(request.systems[1].record->name, "OC: Weekly 20240301 #2");
  EXPECT_STREQ(request.systems[2].record->name, "OC: Weekly 20240301 #4");
  // The later period's rows appear in ident order, 2 then 4, with priorities 10 and 20.
  EXPECT_EQ(request.systems[1].record->priority, 10);
  EXPECT_EQ(request.systems[1].record->shortpos, 1);
  EXPECT_STREQ(request.systems[1].record->use_first, "1");
  EXPECT_EQ(request.systems[2].record->priority, 20);
  EXPECT_EQ(request.systems[2].record->shortpos, 0);
  // Stored as they are, without labels.
  EXPECT_STREQ(request.systems[1].record->entry_str, kMarkedEntry);
  // The sector names of every system so far are filled from the system database.
  EXPECT_EQ(request.systems[0].sectorName, "(not found)");
  // Sector 77 has no system-database row, so the plain result shows "(not found)" even though its
  // row said Mines. Sector 0 reads "[All Securities]".
  EXPECT_EQ(request.systems[1].sectorName, "Banks");
  EXPECT_EQ(request.systems[2].sectorName, "[All Securities]");
}

}  // namespace
}  // namespace mv
