// Verify Scripts over real tables in a temporary data folder: a sector renamed in the
// securities database ("Old Tech" is now "Tech Leaders") and a symbol removed ("ZZZ"), used by
// setups of every kind. A scripted answerer stands in for the correction dialogs and goes
// through the dialogs' own OK logic.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/JobControl.h"
#include "core/MessageBox.h"
#include "core/TrackedAlloc.h"
#include "db/RecordHelpers.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableRows.h"
#include "formula/StrategyTexts.h"
#include "jobs/ProcessorHooks.h"
#include "prices/SectorData.h"
#include "prices/SectorDataTables.h"
#include "setups/ChartValues.h"
#include "shell/FormulaVerification.h"
#include "shell/VerifyScripts.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// ---- The correction rules ----

struct CorrectionCase {
  const char* name;
  // The corrections applied in list order.
  CorrectionList corrections;
  std::string text;
  // The expected return: 1 when the text changed, 0 when it did not.
  int result;
  std::string expected;
};

TEST(ApplyCorrectionsTest, ReplacesQuotedSectorsAndSymbolArguments) {
  // Sector corrections keep the quotes in both texts, so only a quoted sector name matches; 12 and
  // 11 are the old and new sector idents used in the fixture.
  const Correction sector{1, "\"Old Tech\"", "\"Tech Leaders\"", 12, 11};
  // Symbol corrections carry no idents (-1).
  const Correction symbol{2, "ZZZ", "AAPL", -1, -1};
  // Sector matching ignores case but needs the quotes. A symbol is replaced only when it is a
  // whole argument of symbol(), so ZZZW and a bare zzz stay as they are.
  const std::vector<CorrectionCase> cases = {
      {"quoted sector, any case", {sector}, "sector(\"old tech\", close) > sector(\"Old Tech\", open)", 1,
       "sector(\"Tech Leaders\", close) > sector(\"Tech Leaders\", open)"},
      {"unquoted name stays", {sector}, "close > 1 // Old Tech", 0, "close > 1 // Old Tech"},
      {"symbol argument, any case", {symbol}, "symbol(zzz, close) > symbol(ZZZW, close)", 1,
       "symbol(AAPL, close) > symbol(ZZZW, close)"},
      {"symbol outside symbol() stays", {symbol}, "close > zzz", 0, "close > zzz"},
      {"both in order", {sector, symbol}, "sector(\"OLD TECH\", symbol(ZZZ, close)) > 1", 1,
       "sector(\"Tech Leaders\", symbol(AAPL, close)) > 1"},
      {"no corrections", {}, "close > 1", 0, "close > 1"},
  };
  for (const CorrectionCase& c : cases) {
    std::string text = c.text;
    std::string error;
    // A successful correction leaves the error text empty.
    EXPECT_EQ(ApplyCorrections(c.corrections, text, error), c.result) << c.name;
    EXPECT_EQ(text, c.expected) << c.name;
    EXPECT_EQ(error, "") << c.name;
  }
}

TEST(ApplyCorrectionsTest, RefusesATextLongerThan4096Characters) {
  // Each replacement adds three characters, because "A" becomes "ABCD".
  const Correction sector{1, "\"A\"", "\"ABCD\"", 1, 2};
  // Three characters longer after the replacement.
  const std::string prefix = "sector(\"A\", close) > 1";
  // The prefix is 22 characters, so `fits` is 4093 characters and grows to exactly 4096.
  std::string fits = prefix + std::string(4096 - prefix.size() - 3, ' ');
  std::string error;
  EXPECT_EQ(ApplyCorrections({sector}, fits, error), 1);
  EXPECT_EQ(fits.size(), 4096u);
  // `over` is 4094 characters and would grow to 4097, so ApplyCorrections returns -1, leaves the
  // text untouched and sets the error text.
  std::string over = prefix + std::string(4096 - prefix.size() - 2, ' ');
  const std::string before = over;
  EXPECT_EQ(ApplyCorrections({sector}, over, error), -1);
  EXPECT_EQ(over, before);
  EXPECT_EQ(error, "The revisions have forced the string to be longer than the maximum allowed.");
}

TEST(ChartValuesTest, ParsesAndRebuildsAChartTextWithEscapes) {
  ChartValue price;
  price.alternate = 1;
  price.alternateText = "ZZZ";
  ChartValue calc;
  calc.kind = 2;
  // The formula contains '|', ';' and ':', which FormatChartValue must escape for the parse below
  // to round-trip.
  calc.formula = "iff(close > 1; 1: 0) | x";
  const std::string header = "0|100.000000|5|Tech Leaders|AAPL|0|0|0|0|0|";
  // Two groups, each ending with ';'; the second group has only its ten header fields.
  const std::string text = header + FormatChartValue(price) + FormatChartValue(calc) + ";1|50.000000|0|0|0|0|0|0|0|0|;";
  std::vector<ChartItem> items = ParseChartValues(text);
  // Ten header items, two values, a separator item for the first ';', the second group's ten items
  // and one more item for its closing ';'.
  ASSERT_EQ(items.size(), 10u + 2 + 1 + 10 + 1);
  ASSERT_TRUE(items[10].value);
  EXPECT_EQ(items[10].value->alternateText, "ZZZ");
  EXPECT_EQ(items[11].value->formula, "iff(close > 1; 1: 0) | x");
  EXPECT_EQ(items[12].text, "SEPARATOR");
  // Rebuilding from the parsed items must give back the exact input text, escapes included.
  EXPECT_EQ(BuildChartText(items), text);
}

// ---- The databases ----

// Answers the dialogs as a user would: the first sector offered is given `sectorChoice`, a
// symbol `symbolChoice`; string corrections get `stringAnswer`. Every question is recorded.
class ScriptedAnswerer : public CorrectionAnswerer {
 public:
  // Text chosen in the sector dialog; it must be one of the offered choices.
  std::string sectorChoice = "Tech Leaders";
  // A symbol choice is written as symbol, tab, description, the way SymbolCorrectionChoices lists
  // it.
  std::string symbolChoice = "AAPL\tApple";
  // Any other value is returned as it stands, without running the dialog's check.
  int sectorAnswer = IDOK;
  // By default every string question is answered Ignore.
  int stringAnswer = kStringCorrectionIgnore;
  // Used only when stringAnswer is IDOK.
  std::string stringReplacement;
  std::vector<CorrectionRequest> sectors, symbols;
  std::vector<StringCorrectionRequest> strings;

  int SectorCorrection(CorrectionRequest& request) override {
    sectors.push_back(request);
    if (sectorAnswer != IDOK) return sectorAnswer;
    // The chosen sector goes through the dialog's own OK check, which fills the request.
    EXPECT_TRUE(AcceptSectorCorrection(request, sectorChoice).Passed());
    return IDOK;
  }
  int SymbolCorrection(CorrectionRequest& request) override {
    symbols.push_back(request);
    // Every symbol question is accepted with the same choice.
    EXPECT_TRUE(AcceptSymbolCorrection(request, symbolChoice).Passed());
    return IDOK;
  }
  int StringCorrection(StringCorrectionRequest& request) override {
    strings.push_back(request);
    if (stringAnswer == IDOK) {
      // Only an OK answer runs the dialog's check on the replacement.
      EXPECT_TRUE(AcceptStringCorrection(request, stringReplacement).Passed());
    }
    return stringAnswer;
  }
  // The total number of questions of all three kinds, used to prove that nothing was asked.
  size_t Questions() const { return sectors.size() + symbols.size() + strings.size(); }
};

// The sector named here exists only in the system database, so it reads as renamed.
constexpr const char* kOldSector = "sector(\"Old Tech\", close) > 1";
// ZZZ is never added to the securities table.
constexpr const char* kOldSymbol = "symbol(ZZZ, close) > 2";

class VerifyScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Same setup as the every-kind fixture, minus the ocf and vw2 tables.
    previousSource_ = SetSectorDataSource(nullptr);
    InstallTableSectorDataSource();
    savedResultsPath_ = ResultsPath;
    ResultsPath = databases_.str();
    for (TableType type : {TABLE_PGP, TABLE_SYM, TABLE_EXC}) test::Create(SecuritiesDb, type);
    for (TableType type : {TABLE_CFG, TABLE_PGP, TABLE_USR, TABLE_SGS, TABLE_SIG, TABLE_STR, TABLE_DYN, TABLE_MUL,
                           TABLE_MU2, TABLE_CHT, TABLE_GRP, TABLE_COM, TABLE_OCS, TABLE_OCP, TABLE_SCR}) {
      test::Create(SystemDb, type);
    }
    test::Create(ResultsDb, TABLE_ITR);
    // The securities database has sectors 11 and 13 only.
    AddSector(SecuritiesDb, 11, "Tech Leaders");
    AddSector(SecuritiesDb, 13, "Banks");
    AddSector(SystemDb, 11, "Tech Leaders");
    // Sector 12 "Old Tech" is only in the system database, which is how the run is expected to
    // find the old ident, 12, for that name.
    AddSector(SystemDb, 12, "Old Tech");
    AddSector(SystemDb, 13, "Banks");
    AddSecurity(1, "AAPL", "Apple");
    AddSecurity(2, "MSFT", "Microsoft");
  }
  void TearDown() override {
    ResultsPath = savedResultsPath_;
    SetSectorDataSource(previousSource_);
  }

  static void AddSector(TableHandle& db, int32_t ident, const char* name) {
    SectorRecord s{};
    s.grp_ident = ident;
    test::Text(s.grp_name, name);
    test::Put(db, s);
  }
  static void AddSecurity(int32_t ident, const char* symbol, const char* desc) {
    SecurityRecord s{};
    s.ident = ident;
    test::Text(s.symbol, symbol);
    test::Text(s.desc, desc);
    // Exchange -1, as for every security these tests add.
    s.exchange = -1;
    test::Put(SecuritiesDb, s);
  }
  template <class Record>
  static std::vector<std::unique_ptr<Record>> Rows(TableHandle& db, TableType type) {
    std::vector<std::unique_ptr<Record>> rows;
    // Copies each stored row onto the heap, in the order ForEachStoredRow visits them.
    ForEachStoredRow<Record>(&db, type, [&](const Record& r) { rows.push_back(std::make_unique<Record>(r)); });
    return rows;
  }
  static std::vector<std::unique_ptr<CombinationResult>> Results(const std::string& folder) {
    TableHandle db;
    // Opens its own handle on the given folder.
    EXPECT_EQ(SetTableDirectory(&db, folder), 0);
    std::vector<std::unique_ptr<CombinationResult>> rows;
    ForEachStoredRow<CombinationResult>(&db, TABLE_ITR, [&](const CombinationResult& r) {
      auto row = std::make_unique<CombinationResult>(r);
      // The memo pointers are cleared before ReadResultMemos fills them. The caller owns the memos
      // and must release them with FreeTracked.
      row->entryText = row->exitText = row->rankText = row->conditionsText = nullptr;
      // An ASSERT inside the lambda returns only from the lambda, so iteration goes on after a
      // failed read.
      ASSERT_EQ(ReadResultMemos(&db, row.get(), 0), 0);
      rows.push_back(std::move(row));
    });
    return rows;
  }

  test::TestDataFolder data_;
  test::ScopedDatabases databases_;
  std::shared_ptr<SectorDataSource> previousSource_;
  std::string savedResultsPath_;
};

// ---- One formula ----

// One run's cache, correction list and verify-mode context.
struct RunParts {
  // Each RunParts owns one verify-mode context and frees it in its destructor.
  RunParts() : context(CreateEvalContext()) { context->verifyMode = 1; }
  ~RunParts() { FreeEvalContext(context); }
  // Copying is deleted because a copy would free the same context twice.
  RunParts(const RunParts&) = delete;
  RunParts& operator=(const RunParts&) = delete;
  int Verify(CorrectionAnswerer* answerer, std::string& text, int32_t kind, int& changed, int32_t table,
             const std::string& name, int noDialog) {
    // The cache and the correction list persist across calls, so a correction chosen once applies
    // to later formulas of the same RunParts.
    return VerifyFormula(answerer, cache, corrections, context, text, "", kind, changed, table, 0, name, noDialog);
  }
  VerifiedFormulaCache cache;
  CorrectionList corrections;
  EvalContext* context;
};

TEST_F(VerifyScriptsTest, ASectorChosenOnceCorrectsLaterFormulasWithoutAQuestion) {
  ScriptedAnswerer answerer;
  RunParts run;
  // A reference, so the list can be inspected after each call.
  const CorrectionList& corrections = run.corrections;
  std::string first = kOldSector;
  int changed = 0;
  // The sector answer corrects the text, so the call returns 0 and reports the change.
  EXPECT_EQ(run.Verify(&answerer, first, kEntryString, changed, kSourceStrategy, "Swing", 0), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(first, "sector(\"Tech Leaders\", close) > 1");
  ASSERT_EQ(answerer.sectors.size(), 1u);
  // The request names the sector without its quotes, while the correction keeps them.
  EXPECT_EQ(answerer.sectors[0].oldName, "Old Tech");
  // kSourceStrategy is shown to the user as "Strategy Setup".
  EXPECT_EQ(answerer.sectors[0].sourceType, "Strategy Setup");
  EXPECT_EQ(answerer.sectors[0].sourceName, "Swing");
  ASSERT_EQ(corrections.size(), 1u);
  EXPECT_EQ(corrections[0].oldText, "\"Old Tech\"");
  EXPECT_EQ(corrections[0].newText, "\"Tech Leaders\"");
  EXPECT_EQ(corrections[0].oldIdent, 12);
  EXPECT_EQ(corrections[0].newIdent, 11);

  // Same sector in upper case: it is corrected from the list without a new question.
  std::string later = "sector(\"OLD TECH\", open) > 2 and close > 1";
  changed = 0;
  EXPECT_EQ(run.Verify(&answerer, later, kExitString, changed, kSourceTradingRule, "Breakout", 0), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(later, "sector(\"Tech Leaders\", open) > 2 and close > 1");
  EXPECT_EQ(answerer.Questions(), 1u);
}

TEST_F(VerifyScriptsTest, ShortVerifiedTextsAreCheckedOncePerRun) {
  // The cache and correction list are shared by every call in this test, while each call gets a
  // fresh context.
  VerifiedFormulaCache cache;
  CorrectionList corrections;
  // The prefix is 23 characters, padded with spaces to 49 and to 50 characters.
  const std::string short49 = "symbol(MSFT, close) > 1" + std::string(49 - 23, ' ');
  const std::string long50 = "symbol(MSFT, close) > 1" + std::string(50 - 23, ' ');
  for (const std::string& text : {short49, long50}) {
    EvalContext* context = CreateEvalContext();
    context->verifyMode = 1;
    std::string copy = text;
    int changed = 0;
    // With no answerer and the no-dialog flag set, the texts are only checked.
    EXPECT_EQ(VerifyFormula(nullptr, cache, corrections, context, copy, "", kEntryString, changed, 1, 0, "", 1), 0);
    FreeEvalContext(context);
  }
  // MSFT is removed: the 49-character text is not checked again, the 50-character one is.
  {
    // Removes the symbol table and creates it again empty, so MSFT no longer exists.
    LocalTableHandle local(&SecuritiesDb);
    ASSERT_EQ(cbremove(nullptr, &local.handle, TABLE_SYM, nullptr), 0);
    test::Create(SecuritiesDb, TABLE_SYM);
  }
  EvalContext* context = CreateEvalContext();
  context->verifyMode = 1;
  std::string a = short49, b = long50;
  int changed = 0;
  // The 49-character text is taken as verified from the cache and returns 0.
  EXPECT_EQ(VerifyFormula(nullptr, cache, corrections, context, a, "", kEntryString, changed, 1, 0, "", 1), 0);
  // The 50-character text is checked again and now fails with 1.
  EXPECT_EQ(VerifyFormula(nullptr, cache, corrections, context, b, "", kEntryString, changed, 1, 0, "", 1), 1);
  FreeEvalContext(context);
}

TEST_F(VerifyScriptsTest, StringCorrectionIgnoreCancelAndRepair) {
  struct Case {
    int answer;
    int result;
    std::string after;
    int changed;
  };
  const std::string broken = "nosuchthing(close) > 1";
  // Ignore returns 0 and leaves the text as it was; Cancel returns 1; OK returns 0 and writes the
  // repair.
  const std::vector<Case> cases = {{kStringCorrectionIgnore, 0, broken, 0},
                                   {IDCANCEL, 1, broken, 0},
                                   {IDOK, 0, "close > open", 1}};
  for (const Case& c : cases) {
    ScriptedAnswerer answerer;
    answerer.stringAnswer = c.answer;
    // The trailing spaces are trimmed before the repair is written, as the expected "close > open"
    // shows.
    answerer.stringReplacement = "close > open   ";
    RunParts run;
    std::string text = broken;
    int changed = 0;
    EXPECT_EQ(run.Verify(&answerer, text, kExitString, changed, kSourceChart, "Daily", 0), c.result);
    EXPECT_EQ(text, c.after);
    EXPECT_EQ(changed, c.changed);
    ASSERT_EQ(answerer.strings.size(), 1u);
    const StringCorrectionRequest& r = answerer.strings[0];
    // kSourceChart gives the type text "Chart" and the first label "Name:".
    EXPECT_EQ(r.typeText, "Chart");
    EXPECT_EQ(r.labels[0], "Name:");
    EXPECT_EQ(r.names[0], "Daily");
    EXPECT_EQ(r.labels[1], "Script:");
    // The second label and name give the script's kind.
    EXPECT_EQ(r.names[1], "Exit String");
    EXPECT_EQ(r.kindLabel, "Exit String");
    EXPECT_EQ(r.editorId, 1020);
    EXPECT_FALSE(r.originalError.empty());
  }
  // With the no-dialog flag nothing is asked.
  ScriptedAnswerer answerer;
  // A fresh RunParts, so the sector has not been chosen yet.
  RunParts run;
  std::string text = kOldSector;
  int changed = 0;
  // With the no-dialog flag, the sector that would need a question makes the call return 1, and
  // nothing is asked.
  EXPECT_EQ(run.Verify(&answerer, text, kEntryString, changed, kSourceOneClickStorage, "", 1), 1);
  EXPECT_EQ(answerer.Questions(), 0u);
}

TEST_F(VerifyScriptsTest, DialogChecks) {
  CorrectionRequest request;
  request.oldName = "Old Tech";
  // An empty selection is refused with a "Selection Required" message.
  DialogCheck none = AcceptSectorCorrection(request, "");
  EXPECT_EQ(none.text, "Please select an appropriate replacement from the list.");
  EXPECT_EQ(none.title, "Selection Required");
  // "All Securities" is accepted with new ident 0, and the old ident 12 is found from the old
  // name.
  EXPECT_TRUE(AcceptSectorCorrection(request, "All Securities").Passed());
  EXPECT_EQ(request.newIdent, 0);
  EXPECT_EQ(request.oldIdent, 12);
  CorrectionRequest symbol;
  EXPECT_TRUE(AcceptSymbolCorrection(symbol, "MSFT\tMicrosoft").Passed());
  // The chosen name is the symbol before the tab.
  EXPECT_EQ(symbol.chosenName, "MSFT");
  EXPECT_EQ(AcceptSymbolCorrection(symbol, "").title, "Selection Required");

  // Old Tech, present only in the system database, is not offered. Banks comes before Tech Leaders
  // even though it was added after it.
  EXPECT_EQ(SectorCorrectionChoices(), (std::vector<std::string>{"All Securities", "Banks", "Tech Leaders"}));
  EXPECT_EQ(SymbolCorrectionChoices(), (std::vector<std::string>{"AAPL\tApple", "MSFT\tMicrosoft"}));

  StringCorrectionRequest string;
  string.kindLabel = "Exit String";
  string.stringKind = kExitString;
  // Blank text is refused, with both the message and the title taken from kindLabel.
  const DialogCheck empty = AcceptStringCorrection(string, "   ");
  EXPECT_EQ(empty.text, "Exit String is a required entry.");
  EXPECT_EQ(empty.title, "Missing Exit String");
  EXPECT_FALSE(AcceptStringCorrection(string, "nosuchthing(close) > 1").Passed());
  EXPECT_TRUE(AcceptStringCorrection(string, "close > 1").Passed());
  // An accepted text is stored into the request's formula.
  EXPECT_EQ(string.formula, "close > 1");

  // Texts per source table.
  SignalSetup* signal = new SignalSetup{};
  // The signal setup must exist, so that ident 4 can be resolved to its name.
  signal->ident = 4;
  test::Text(signal->name, "Morning List");
  test::Put(SystemDb, *signal);
  delete signal;
  StringCorrectionRequest sgs;
  sgs.stringKind = kRankString;
  // For a signal system, the setup's name comes first, the system's name is labelled "System:",
  // and the kind's label is third.
  FillStringCorrectionTexts(sgs, kSourceSignalSystem, 4, "System A");
  EXPECT_EQ(sgs.typeText, "Signal System");
  EXPECT_EQ(sgs.names[0], "Morning List");
  EXPECT_EQ(sgs.labels[1], "System:");
  EXPECT_EQ(sgs.names[2], "Rank String");
  StringCorrectionRequest ocr;
  // A storage row without a name is shown by its ident.
  FillStringCorrectionTexts(ocr, kSourceOneClickStorage, 77, "");
  EXPECT_EQ(ocr.typeText, "OneClick Storage");
  EXPECT_EQ(ocr.names[0], "N/A (Ident: 77)");
}

// ---- The whole run ----

class VerifyRunTest : public VerifyScriptsTest {
 protected:
  void SetUp() override {
    // Builds on the base fixture's sectors and securities.
    VerifyScriptsTest::SetUp();
    // Signal system: its sector reference comes first and its formula then needs no question.
    SignalSetup* signal = new SignalSetup{};
    signal->ident = 4;
    test::Text(signal->name, "Morning List");
    test::Put(SystemDb, *signal);
    delete signal;
    auto sgs = std::make_unique<SignalSystem>();
    sgs->sig_ident = 4;
    // The signal system's own sector is sector 12, which is expected to become 11.
    sgs->pgp_ident = 12;
    test::Text(sgs->entry_str, kOldSector);
    test::Text(sgs->name, "System A");
    test::Put(SystemDb, *sgs);

    auto strategy = std::make_unique<StrategySetup>();
    test::Text(strategy->name, "Swing");
    strategy->ident = 1;
    test::Text(strategy->entry_str, kOldSector);
    test::Text(strategy->exit_str, kOldSymbol);
    // The rank's leading character survives the symbol correction, as the expected "Asymbol(AAPL,
    // close)" shows.
    test::Text(strategy->rank, "Asymbol(zzz, close)");
    std::string conditions;
    // The entry price uses the old sector, with kind 1; the exit price has kind 0.
    FormatOrderTypes(conditions, "sector(\"Old Tech\", open)", "ref(open, 1)", 1, 0);
    test::Text(strategy->conditions, conditions.c_str());
    test::Put(SystemDb, *strategy);

    auto dyn = std::make_unique<DynamicStrategy>();
    dyn->ocs_ident = 5;
    // pgp_ident 12 is expected to become 11 after the run.
    dyn->pgp_ident = 12;
    test::Text(dyn->entry_str, "close > 1");
    test::Put(SystemDb, *dyn);

    MultiSystemSetup multi{};
    multi.ident = 3;
    test::Text(multi.name, "Mixed");
    test::Put(SystemDb, multi);
    // Members of sectors 12, -1 and 13 are expected to end as 11, 0 and 13.
    for (int32_t sector : {12, -1, 13}) {
      MultiSystemMember member{};
      member.ident = 3;
      member.seq = sector;
      member.pgp_ident = sector;
      test::Put(SystemDb, member);
    }

    ChartValue price;
    price.alternate = 1;
    // The price value's alternate symbol ZZZ is expected to become AAPL.
    price.alternateText = "ZZZ";
    ChartValue calc;
    calc.kind = 2;
    calc.formula = "sector(\"Old Tech\", close) * 2";
    ChartRecord chart{};
    test::Text(chart.name, "Daily");
    const std::string data = std::string("0|100.000000|5|Tech Leaders|AAPL|0|0|0|0|0|") + FormatChartValue(price) +
                             FormatChartValue(calc) + ";";
    test::Text(chart.data, data.c_str());
    test::Put(SystemDb, chart);

    auto search = std::make_unique<AutoSearchSetup>();
    test::Text(search->grp_name, "Search");
    // The rank's leading character is kept while the quoted sector is replaced.
    test::Text(search->rank, "Dsector(\"Old Tech\", close)");
    test::Put(SystemDb, *search);

    auto rule = std::make_unique<TradingRule>();
    test::Text(rule->name, "Breakout");
    // Lower-case zzz inside symbol() is still matched.
    test::Text(rule->entry_str, "symbol(zzz, open) > close");
    test::Text(rule->exit_str, "close < 1");
    test::Put(SystemDb, *rule);

    auto oc = std::make_unique<OneClickSetup>();
    oc->ident = 5;
    test::Text(oc->name, "Weekly");
    // The fourth field is a sector ident: 12 is expected to become 11, and 99, which exists
    // nowhere, to become 0.
    oc->alt[0] = {1, 0, 0, 12};
    oc->alt[1] = {0, 0, 0, 12};
    oc->alt[2] = {0, 0, 0, 99};
    test::Put(SystemDb, *oc);
    // The second text is expected to stay as it is.
    for (const char* name : {"Old Tech", "All Securities"}) {
      OneClickSector sector{};
      sector.ident = 5;
      test::Text(sector.text, name);
      test::Put(SystemDb, TABLE_OCP, sector);
    }

    // Screener setups: one of the renamed sector, one of the fixed entry "All Indexes".
    auto screen = std::make_unique<ScreenerSetup>();
    test::Text(screen->name, "Movers");
    screen->pgp_ident = 12;
    test::Text(screen->selection, kOldSector);
    test::Text(screen->rank[0], "symbol(zzz, close)");
    test::Text(screen->rank[19], "sector(\"Old Tech\", volume)");
    test::Text(screen->ranktext[0], "Rank");
    test::Put(SystemDb, *screen);
    auto indexes = std::make_unique<ScreenerSetup>();
    test::Text(indexes->name, "Indexes");
    // pgp_ident -1 and its selection are expected to stay as they are.
    indexes->pgp_ident = -1;
    test::Text(indexes->selection, "close > 1");
    test::Put(SystemDb, *indexes);

    // OneClick storage of setup 5.
    const std::string storage = data_.Path() + "oneclick/5/";
    fs::create_directories(storage);
    TableHandle store;
    EXPECT_EQ(SetTableDirectory(&store, storage), 0);
    test::Create(store, TABLE_OCR);
    struct StoredRow {
      int32_t ident;
      const char* sector;
      const char* entry;
    };
    // Rows 1 and 2 survive, with row 2's sector and entry corrected. Row 3's unknown sector and
    // row 4's failing formula make two deletions.
    for (const StoredRow& row : {StoredRow{1, "All Securities", "close > 1"}, StoredRow{2, "Old Tech", kOldSector},
                                 StoredRow{3, "Gone Sector", "close > 1"},
                                 StoredRow{4, "All Securities", "nosuchthing(close) > 1"}}) {
      auto r = std::make_unique<OneClickResult>();
      r->ident = row.ident;
      test::Text(r->sect_name, row.sector);
      test::Text(r->entry_str, row.entry);
      test::Put(store, *r);
    }

    // Results: a plain one, two Multi-System results and a Dynamic-System result.
    auto plain = std::make_unique<CombinationResult>();
    plain->ident = 1;
    plain->str_ident = 1;
    // Sector 12, expected to become 11 along with the entry and exit texts.
    plain->pgp_ident = 12;
    test::Text(plain->entry_string, kOldSector);
    test::Text(plain->exit_string, kOldSymbol);
    test::Put(ResultsDb, *plain);
    for (int32_t n : {2, 3}) {
      auto r = std::make_unique<CombinationResult>();
      r->ident = n;
      r->str_ident = 1000000 + n;
      const std::string own = "close > " + std::to_string(n);
      // Each member is a comma-separated header line followed by its formula, all separated by
      // '\v'. The second header value, 12, is expected to become 11, while the member of sector 13
      // stays as it is.
      const std::string entries = "\v1,12,0,1,1,0,1,4\v" + std::string(kOldSector) + "\v" + "2,13,0,2,0,1,0,6\v" +
                                  own + "\v";
      test::Text(r->entry_string, entries.c_str());
      test::Text(r->exit_string, ("\v" + std::string(kOldSymbol) + "\vclose < 1\v").c_str());
      // Empty rank and conditions for both members.
      test::Text(r->rank, "\v\v\v");
      test::Text(r->conditions, "\v\v\v");
      test::Put(ResultsDb, *r);
    }
    auto dynamicResult = std::make_unique<CombinationResult>();
    dynamicResult->ident = 4;
    dynamicResult->str_ident = 3000001;
    // This result's failing entry is expected to stay unchanged and prompt no string question.
    test::Text(dynamicResult->entry_string, "nosuchthing(close) > 1");
    test::Put(ResultsDb, *dynamicResult);
  }
};

TEST_F(VerifyRunTest, EveryRowIsRewrittenAsChosenAndEveryFormulaThenVerifies) {
  test::RecordingMessageBox boxes;
  test::EventCapture events;
  // Both globals are set beforehand and checked after the run, to show the run leaves them as it
  // found them.
  ProcessorPaused = 0;
  SectorIndexesOff = 1;
  const VerifyScriptsCounts counts = CountVerifyScriptsItems();
  EXPECT_EQ(counts.rows[kVerifySignalSystems], 1);
  // The Multi-System step counts its three member rows.
  EXPECT_EQ(counts.rows[kVerifyMultiSystems], 3);
  EXPECT_EQ(counts.rows[kVerifyOneClickStorage], 4);
  EXPECT_EQ(counts.rows[kVerifyScreenerSetups], 2);
  EXPECT_EQ(counts.currentResults, 4);
  // Results are counted only when the first option flag is set.
  EXPECT_EQ(ResultsCountFor(counts, {false, false}), 0);
  EXPECT_EQ(ResultsCountFor(counts, {true, false}), 4);

  ScriptedAnswerer answerer;
  VerifyScriptsOutcome outcome;
  EXPECT_EQ(RunVerifyScripts(&answerer, nullptr, counts, {true, false}, outcome), 0);
  EXPECT_TRUE(outcome.completed);
  EXPECT_EQ(outcome.status, "Complete.");
  EXPECT_EQ(ProcessorPaused.load(), 0);
  EXPECT_EQ(SectorIndexesOff.load(), 1);
  // The completion message is the only box shown.
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "All formulas within Morvelandium have now been verified.");
  EXPECT_EQ(boxes.Boxes()[0].title, "Complete");

  // One question for the sector (the signal system's reference), one for the symbol (the
  // strategy's exit); every later use was corrected from the list.
  ASSERT_EQ(answerer.sectors.size(), 1u);
  EXPECT_EQ(answerer.sectors[0].sourceType, "Signal Setup");
  EXPECT_EQ(answerer.sectors[0].sourceName, "Morning List");
  ASSERT_EQ(answerer.symbols.size(), 1u);
  EXPECT_EQ(answerer.symbols[0].oldName, "ZZZ");
  EXPECT_EQ(answerer.strings.size(), 0u);
  // Names any unexpected string question, to make a failure readable.
  for (const auto& s : answerer.strings) ADD_FAILURE() << s.typeText << " " << s.formula << " " << s.originalError;

  const std::string newSector = "sector(\"Tech Leaders\", close) > 1";
  const auto sgs = Rows<SignalSystem>(SystemDb, TABLE_SGS);
  EXPECT_EQ(sgs[0]->pgp_ident, 11);
  EXPECT_EQ(std::string(sgs[0]->entry_str), newSector);

  const auto strategies = Rows<StrategySetup>(SystemDb, TABLE_STR);
  EXPECT_EQ(std::string(strategies[0]->entry_str), newSector);
  EXPECT_EQ(std::string(strategies[0]->exit_str), "symbol(AAPL, close) > 2");
  EXPECT_EQ(std::string(strategies[0]->rank), "Asymbol(AAPL, close)");
  std::string entryPrice, exitPrice;
  int32_t entryKind = 0, exitKind = 0;
  ParseOrderTypes(strategies[0]->conditions, entryPrice, exitPrice, entryKind, exitKind);
  EXPECT_EQ(entryPrice, "sector(\"Tech Leaders\", open)");
  EXPECT_EQ(entryKind, 1);

  EXPECT_EQ(Rows<DynamicStrategy>(SystemDb, TABLE_DYN)[0]->pgp_ident, 11);
  std::vector<int32_t> members;
  for (const auto& m : Rows<MultiSystemMember>(SystemDb, TABLE_MU2)) members.push_back(m->pgp_ident);
  // -1 ends as 0, while 13 stays.
  EXPECT_EQ(members, (std::vector<int32_t>{11, 0, 13}));

  const auto charts = Rows<ChartRecord>(SystemDb, TABLE_CHT);
  const std::vector<ChartItem> items = ParseChartValues(charts[0]->data);
  ASSERT_TRUE(items[10].value && items[11].value);
  EXPECT_EQ(items[10].value->alternateText, "AAPL");
  EXPECT_EQ(items[11].value->formula, "sector(\"Tech Leaders\", close) * 2");
  // The chart's header is untouched.
  EXPECT_EQ(items[0].text, "0");

  EXPECT_EQ(std::string(Rows<AutoSearchSetup>(SystemDb, TABLE_GRP)[0]->rank), "Dsector(\"Tech Leaders\", close)");
  EXPECT_EQ(std::string(Rows<TradingRule>(SystemDb, TABLE_COM)[0]->entry_str), "symbol(AAPL, open) > close");

  const auto oc = Rows<OneClickSetup>(SystemDb, TABLE_OCS);
  EXPECT_EQ(oc[0]->alt[0].pgp, 11);
  EXPECT_EQ(oc[0]->alt[1].pgp, 11);
  EXPECT_EQ(oc[0]->alt[2].pgp, 0);
  std::vector<std::string> ocp;
  for (const auto& s : Rows<OneClickSector>(SystemDb, TABLE_OCP)) ocp.emplace_back(s->text);
  EXPECT_EQ(ocp, (std::vector<std::string>{"Tech Leaders", "All Securities"}));

  // The Screener's setups: the sector, the selection and every rank column; a fixed entry stays.
  const auto screens = Rows<ScreenerSetup>(SystemDb, TABLE_SCR);
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0]->pgp_ident, 11);
  EXPECT_EQ(std::string(screens[0]->selection), newSector);
  EXPECT_EQ(std::string(screens[0]->rank[0]), "symbol(AAPL, close)");
  EXPECT_EQ(std::string(screens[0]->rank[19]), "sector(\"Tech Leaders\", volume)");
  EXPECT_EQ(std::string(screens[0]->ranktext[0]), "Rank");
  EXPECT_EQ(screens[1]->pgp_ident, -1);
  EXPECT_EQ(std::string(screens[1]->selection), "close > 1");

  TableHandle store;
  EXPECT_EQ(SetTableDirectory(&store, data_.Path() + "oneclick/5/"), 0);
  std::vector<std::string> kept;
  for (const auto& r : Rows<OneClickResult>(store, TABLE_OCR)) {
    kept.push_back(std::to_string(r->ident) + " " + r->sect_name + " " + r->entry_str);
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"1 All Securities close > 1", "2 Tech Leaders " + newSector}));
  // Two storage rows are deleted, and two events are captured for them.
  EXPECT_EQ(outcome.rowsDeleted, 2);
  EXPECT_EQ(events.Count(), 2u);

  const auto results = Results(ResultsDb.folder);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0]->pgp_ident, 11);
  EXPECT_EQ(std::string(results[0]->entryText), newSector);
  EXPECT_EQ(std::string(results[0]->exitText), "symbol(AAPL, close) > 2");
  // results[1] and results[2] are the Multi-System results with idents 2 and 3.
  for (int n : {1, 2}) {
    // Each Multi-System result keeps its own members, their header values in their places.
    const std::string own = "close > " + std::to_string(n + 1);
    EXPECT_EQ(std::string(results[n]->entryText),
              "\v1,11,0,1,1,0,1,4\v" + newSector + "\v2,13,0,2,0,1,0,6\v" + own + "\v");
    EXPECT_EQ(std::string(results[n]->exitText), "\vsymbol(AAPL, close) > 2\vclose < 1\v");
    // After the run, each member's conditions hold the order types shown here.
    EXPECT_EQ(std::string(results[n]->conditionsText),
              "\v00\f0ref(open, 1)\f0ref(open, 1)\v00\f0ref(open, 1)\f0ref(open, 1)\v");
  }
  EXPECT_EQ(std::string(results[3]->entryText), "nosuchthing(close) > 1");
  // The memos read by Results are released here.
  for (const auto& r : results) {
    for (char* heap : {r->entryText, r->exitText, r->rankText, r->conditionsText}) FreeTracked(heap);
  }

  // A second run finds nothing to ask and nothing to write.
  ScriptedAnswerer second;
  VerifyScriptsOutcome again;
  // Uses the other results option; the second run still asks nothing and writes nothing.
  EXPECT_EQ(RunVerifyScripts(&second, nullptr, CountVerifyScriptsItems(), {false, true}, again), 0);
  EXPECT_EQ(second.Questions(), 0u);
  EXPECT_EQ(again.rowsWritten, 0);
  EXPECT_EQ(again.rowsDeleted, 0);
}

// Cancels through the Cancel button once `after` rows were done.
class CancellingObserver : public VerifyScriptsObserver {
 public:
  // `after` is the count of completed rows at which Cancel reads as pressed.
  explicit CancellingObserver(int64_t after) : after_(after) {}
  // Keeps the latest progress text of each step, such as "1 of 1".
  void StepProgress(int step, int32_t done, int32_t total) override {
    last[step] = VerifyProgressText(done, total);
  }
  void RunProgress(int64_t done, int64_t total) override {
    runDone = done;
    runTotal = total;
  }
  // Cancel reads as pressed from the moment the run's done count reaches `after`.
  bool CancelPressed() override { return runDone >= after_; }
  std::map<int, std::string> last;
  int64_t runDone = 0, runTotal = 0;

 private:
  int64_t after_;
};

// Records what the Processor window is told.
class PauseRecorder : public ProcessorWindowHooks {
 public:
  void QueueRowAdded(const QueueJob&, const std::string&) override {}
  void QueueRowRemoved(const std::string&) override {}
  void ResultsButtonEnabled(bool) override {}
  // Records each pause state the run reports to the Processor window.
  void PauseStateChanged(bool paused) override { states.push_back(paused); }
  void CloseWindow() override {}
  std::vector<bool> states;
};

TEST_F(VerifyRunTest, CancelStopsTheRunAndKeepsWhatWasWritten) {
  auto processor = std::make_shared<PauseRecorder>();
  // The Processor window hooks are installed for the first run only.
  SetProcessorWindowHooks(processor);
  {
    // Cancel in the first sector dialog.
    test::RecordingMessageBox boxes;
    ScriptedAnswerer answerer;
    // Cancelling the first sector dialog ends the run with result 1.
    answerer.sectorAnswer = IDCANCEL;
    VerifyScriptsOutcome outcome;
    ProcessorPaused = 0;
    EXPECT_EQ(RunVerifyScripts(&answerer, nullptr, CountVerifyScriptsItems(), {}, outcome), 1);
    EXPECT_EQ(outcome.status, "Processing terminated.");
    // Cancelling from a dialog asks for no confirmation.
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(ProcessorPaused.load(), 0);
    // The run reports a single pause state, false.
    EXPECT_EQ(processor->states, std::vector<bool>{false});
    // The row whose question was cancelled is not written.
    EXPECT_EQ(Rows<SignalSystem>(SystemDb, TABLE_SGS)[0]->pgp_ident, 12);
  }
  SetProcessorWindowHooks(nullptr);
  // The Cancel button, confirmed, after the second row (the strategy's row is written first).
  test::RecordingMessageBox boxes;
  // Confirms the Cancel question that the observer's Cancel raises.
  boxes.Answer(IDYES);
  ScriptedAnswerer answerer;
  CancellingObserver observer(2);
  VerifyScriptsOutcome outcome;
  const VerifyScriptsCounts counts = CountVerifyScriptsItems();
  EXPECT_EQ(RunVerifyScripts(&answerer, &observer, counts, {true, false}, outcome), 1);
  EXPECT_EQ(outcome.status, "Processing terminated.");
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Confirm Cancel");
  EXPECT_EQ(boxes.Boxes()[0].text, "The verification is not yet complete.  Are you sure you wish to Cancel?");
  // The run stops as soon as two rows are done.
  EXPECT_EQ(observer.runDone, 2);
  EXPECT_EQ(observer.runTotal, 1 + 1 + 1 + 3 + 1 + 1 + 1 + 1 + 2 + 4 + 2 + 4);  // ... storage, screener, results
  // The strategies step finished its one row; the dynamic strategies step had not begun.
  EXPECT_EQ(observer.last[kVerifyStrategies], "1 of 1");
  EXPECT_EQ(observer.last[kVerifyDynamicStrategies], "0 of 1");
  // The row written before the cancel keeps its correction.
  EXPECT_EQ(std::string(Rows<StrategySetup>(SystemDb, TABLE_STR)[0]->entry_str), "sector(\"Tech Leaders\", close) > 1");
  // The dynamic strategy still has sector 12, since its row was not reached.
  EXPECT_EQ(Rows<DynamicStrategy>(SystemDb, TABLE_DYN)[0]->pgp_ident, 12);
}

}  // namespace
}  // namespace mv
