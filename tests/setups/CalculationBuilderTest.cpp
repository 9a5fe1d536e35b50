// The Calculation Builder's logic over real tables: a securities database with exchanges,
// sectors, securities and fundamental fields, and a system database with a library formula in
// the custom formula cache.
#include "setups/CalculationBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/LookupCache.h"
#include "core/MessageBox.h"
#include "db/CacheLoaders.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "setups/FormulaCatalog.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

// Marks a wide-list value with nothing selected.
const char* const kNoSelection = "\x01";

// Before each test, the fixture builds a prices folder holding two securities, two exchanges, two
// sectors and two fundamental names. It also builds a system folder with one custom formula,
// MyBlend, which has two parameters and is loaded into the custom formula cache. SetUp forces
// SectorIndexesOff to 0 and TearDown restores the saved value. The helpers Entry, Describe, Rows
// and Build turn a list text and typed values into the inputs that BuilderListEntries,
// DescribeBuilderFormula and BuildBuilderText take.
class CalculationBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTableEngine();
    // The table engine must be started before the folders are set and the tables ensured. Any
    // failed ASSERT here ends the test before its body runs.
    ASSERT_EQ(SetTableDirectory(&SecuritiesDb, data.Path() + "prices"), 0);
    ASSERT_EQ(SetTableDirectory(&SystemDb, data.Path() + "system"), 0);
    for (TableType t : {TABLE_SYM, TABLE_PGP, TABLE_EXC, TABLE_FND}) ASSERT_EQ(EnsureTable(&SecuritiesDb, t), 0);
    ASSERT_EQ(EnsureTable(&SystemDb, TABLE_USR), 0);
    AddSecurity(1, "MSFT", "Microsoft");
    AddSecurity(2, "IBM", "International Business Machines");
    AddExchange(1, "NYSE");
    AddExchange(2, "Nasdaq");
    AddSector("Tech Stocks", 5);
    AddSector("Banks", 6);
    AddFundamental(1, "PE Ratio");
    AddFundamental(2, "Dividend");
    // MyBlend is only seen by the builder after LoadCustomFormulaCache reads the usr table.
    // TearDown clears that cache again.
    CustomFormulaRecord usr{};
    std::snprintf(usr.name, sizeof usr.name, "MyBlend");
    usr.parms = 2;
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, &usr, nullptr), 0);
    ASSERT_EQ(LoadCustomFormulaCache(), 0);
    // The current value is saved and the flag set to 0, so the sector functions are in the formula
    // list. One test turns the flag on itself; TearDown restores the saved value either way.
    savedSectorsOff_ = SectorIndexesOff.load();
    SectorIndexesOff = 0;
  }
  void TearDown() override {
    SectorIndexesOff = savedSectorsOff_;
    CacheClear(CustomFormulaCache);
    // The handles are reset and the folder paths cleared, so the next test opens only its own
    // temporary folder.
    ResetTableHandle(&SecuritiesDb);
    ResetTableHandle(&SystemDb);
    SecuritiesDb.folder.clear();
    SystemDb.folder.clear();
  }

  void AddSecurity(int32_t ident, const char* symbol, const char* desc) {
    SecurityRecord r{};
    r.ident = ident;
    std::snprintf(r.symbol, sizeof r.symbol, "%s", symbol);
    std::snprintf(r.desc, sizeof r.desc, "%s", desc);
    ASSERT_EQ(cbinsert(nullptr, &SecuritiesDb, &r, nullptr), 0);
  }
  void AddExchange(int32_t ident, const char* name) {
    ExchangeRecord r{};
    r.ident = ident;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    ASSERT_EQ(cbinsert(nullptr, &SecuritiesDb, &r, nullptr), 0);
  }
  void AddSector(const char* name, int32_t ident) {
    SectorRecord r{};
    std::snprintf(r.grp_name, sizeof r.grp_name, "%s", name);
    r.grp_ident = ident;
    ASSERT_EQ(cbinsert(nullptr, &SecuritiesDb, &r, nullptr), 0);
  }
  void AddFundamental(int32_t ident, const char* name) {
    FundamentalName r{};
    r.ident = ident;
    std::snprintf(r.text, sizeof r.text, "%s", name);
    // The fundamental name is inserted with TABLE_FND named explicitly.
    ASSERT_EQ(cbinsert(nullptr, &SecuritiesDb, TABLE_FND, &r, nullptr), 0);
  }

  // Looks for an exact text match in the list for the given display and level. On a miss it
  // records a failure and returns a default entry, so the test goes on and shows every other
  // mismatch.
  static BuilderListEntry Entry(const std::string& text, int32_t display = kDisplayFormulas, bool topLevel = true) {
    for (const BuilderListEntry& entry : BuilderListEntries(display, topLevel)) {
      if (entry.text == text) return entry;
    }
    ADD_FAILURE() << "no entry " << text;
    return {};
  }
  static BuilderFormula Describe(const std::string& name) {
    BuilderFormula formula;
    EXPECT_EQ(DescribeBuilderFormula(Entry(name), formula), 0) << name;
    return formula;
  }
  // The rows as the dialog shows them for the formula, holding the given values.
  static std::vector<BuilderRowValue> Rows(const BuilderFormula& formula, const std::vector<std::string>& values,
                                           const std::vector<const std::string*>& nested = {}) {
    // Makes one row for each parameter, whatever the number of values. For example, {"close"} for
    // a three-parameter formula gives rows 1 and 2 empty texts that still count as selected. Only
    // kNoSelection marks a row unselected, and its text is then cleared. nested[i], when given,
    // carries the full text for row i.
    std::vector<BuilderRowValue> rows;
    for (size_t i = 0; i < formula.params.size(); ++i) {
      const BuilderRowLayout layout = BuilderRowFor(formula, static_cast<int>(i));
      BuilderRowValue row;
      row.kind = layout.kind;
      row.builderButton = layout.builderButton;
      row.text = i < values.size() ? values[i] : "";
      row.hasSelection = row.text != kNoSelection;
      if (!row.hasSelection) row.text.clear();
      if (i < nested.size()) row.nested = nested[i];
      rows.push_back(row);
    }
    return rows;
  }
  static BuilderOutcome Build(const std::string& name, const std::vector<std::string>& values,
                              BuilderOptions options = {}, const std::vector<const std::string*>& nested = {}) {
    // The entry is found twice, once inside Describe and once for BuildBuilderText, and both
    // lookups come from the same list.
    const BuilderFormula formula = Describe(name);
    return BuildBuilderText(kDisplayFormulas, Entry(name), formula, Rows(formula, values, nested), options);
  }

  test::TestDataFolder data;
  int savedSectorsOff_ = 0;
};

TEST_F(CalculationBuilderTest, FormatTextsAndRowLayouts) {
  // Row 3 lies past mov's three parameters and comes back with kind None instead of failing. Row 0
  // has a builder button; row 1, the integer Days, does not.
  const BuilderFormula mov = Describe("Moving Average");
  EXPECT_EQ(mov.callName, "mov");
  EXPECT_EQ(BuilderFormatText(mov), "mov ( Value, Days, SWE )");
  EXPECT_EQ(BuilderRowFor(mov, 0).label, "Value:");
  EXPECT_TRUE(BuilderRowFor(mov, 0).builderButton);
  EXPECT_EQ(BuilderRowFor(mov, 1).kind, BuilderRowKind::TextField);
  EXPECT_FALSE(BuilderRowFor(mov, 1).builderButton);
  EXPECT_EQ(BuilderRowFor(mov, 2).kind, BuilderRowKind::ShortList);
  EXPECT_EQ(BuilderRowFor(mov, 2).choices, (std::vector<std::string>{"Simple", "Weighted", "Exponential"}));
  EXPECT_EQ(BuilderRowFor(mov, 3).kind, BuilderRowKind::None);

  const BuilderFormula custom = Describe("MyBlend");
  EXPECT_TRUE(custom.custom);
  // The custom formula's list entry is expected to carry item data -998, written here as 2 - 1000.
  EXPECT_EQ(Entry("MyBlend").itemData, 2 - 1000);
  EXPECT_EQ(BuilderFormatText(custom), "MyBlend ( Parm1, Parm2 )");
  EXPECT_EQ(BuilderRowFor(custom, 1).label, "Parm2:");
  EXPECT_TRUE(BuilderRowFor(custom, 1).builderButton);

  // The lowercase type letters ahead of the name are dropped: "qsSector" gives "Sector" and "sSWE"
  // gives "SWE". ParameterTypeLetter returns the first of those letters.
  EXPECT_EQ(StripTypePrefix("qsSector"), "Sector");
  EXPECT_EQ(StripTypePrefix("sSWE"), "SWE");
  EXPECT_EQ(ParameterTypeLetter("qsSector"), 'q');
}

TEST_F(CalculationBuilderTest, WideListsComeFromTheSecuritiesDatabase) {
  // The sector list starts with three fixed entries, followed by the two exchanges and then the
  // two sectors from SetUp. Symbols come as the symbol and its description joined by a tab.
  EXPECT_EQ(BuilderWideListEntries(WideListKind::Sectors),
            (std::vector<std::string>{"All Securities", "(Current Security's Sector)", "(Current Security's Exchange)",
                                      "Nasdaq", "NYSE", "Banks", "Tech Stocks"}));
  EXPECT_EQ(BuilderWideListEntries(WideListKind::Symbols),
            (std::vector<std::string>{"IBM\tInternational Business Machines", "MSFT\tMicrosoft"}));
  EXPECT_EQ(BuilderWideListEntries(WideListKind::Fundamentals), (std::vector<std::string>{"Dividend", "PE Ratio"}));
}

// For each case, text is the built result or null when a refusal is expected. On a refusal,
// message, caption and row name the refusal and the zero-based index of the offending row; row is
// -1 when the build passes.
TEST_F(CalculationBuilderTest, OkTextsAndRefusals) {
  const BuilderOptions none{};
  BuilderOptions variables;
  variables.allowVariables = true;
  BuilderOptions skip;
  skip.skipValueChecks = true;
  struct Case {
    const char* formula;
    std::vector<std::string> values;
    BuilderOptions options;
    const char* text;     // the built text, or null when refused
    const char* message;  // the refusal
    const char* caption;
    int row;
  };
  // Worked limits: RSI days "0" is refused as below 1, and Arcsine "1.5" as above 1, while -1 and
  // 1 pass. "14 " builds rsi(14), but " 14" keeps its blank and builds rsi( 14). "14.0" is refused
  // as a decimal in an integer field.
  const Case cases[] = {
      {"Moving Average", {"close", "5", "Simple"}, none, "mov(close, 5, Simple)", "", "", -1},
      {"Relative Strength Index", {"14"}, none, "rsi(14)", "", "", -1},
      {"Relative Strength Index", {"0"}, none, nullptr, "The Days entry cannot be less than 1.", "Invalid Entry", 0},
      {"Arcsine", {"-1"}, none, "asin(-1)", "", "", -1},
      {"Arcsine", {"0.5"}, none, "asin(0.5)", "", "", -1},
      {"Arccosine", {"1"}, none, "acos(1)", "", "", -1},
      {"Arcsine", {"1.5"}, none, nullptr, "The Value entry cannot be greater than 1.", "Invalid Entry", 0},
      // Trailing blanks go; a leading blank passes the number check and stays.
      {"Relative Strength Index", {"14.0"}, none, nullptr,
       "The Days field is an integer entry.  It cannot contain decimal values.", "Invalid Entry", 0},
      {"Relative Strength Index", {"14 "}, none, "rsi(14)", "", "", -1},
      {"Relative Strength Index", {" 14"}, none, "rsi( 14)", "", "", -1},
      {"Relative Strength Index", {"14x"}, none, nullptr, "The Days field is invalid.", "Invalid Entry", 0},
      {"Relative Strength Index", {""}, none, nullptr, "An entry is required in the Days field.", "Missing Entry", 0},
      {"Relative Strength Index", {"   "}, none, nullptr, "An entry is required in the Days field.", "Missing Entry", 0},
      // Price names in a number field, in any case.
      {"Moving Average", {"Close", "5", "Weighted"}, none, "mov(Close, 5, Weighted)", "", "", -1},
      {"Moving Average", {"c", "5", "Simple"}, none, "mov(c, 5, Simple)", "", "", -1},
      {"Moving Average", {"OPENINT", "5", "Simple"}, none, "mov(OPENINT, 5, Simple)", "", "", -1},
      {"Moving Average", {"close*2", "5", "Simple"}, none, nullptr, "The Value field is invalid.", "Invalid Entry", 0},
      // A row with a "Builder" button takes a formula with "(", verified as a calculation.
      {"Moving Average", {"mov(close, 3, s)*2", "5", "Simple"}, none, "mov(mov(close, 3, s)*2, 5, Simple)", "", "", -1},
      {"Relative Strength Index", {"ref(14, 1)"}, none, nullptr, "The Days field is invalid.", "Invalid Entry", 0},
      {"Moving Average", {"close", "0", "Simple"}, none, nullptr, "The Days entry cannot be less than 1.",
       "Invalid Entry", 1},
      // Variables.
      {"Relative Strength Index", {"@ab"}, variables, "rsi(@ab)", "", "", -1},
      {"Relative Strength Index", {"@a"}, variables, nullptr,
       "A Variable Name entry must be at least 3 characters in length.", "Field Validation", 0},
      {"Relative Strength Index", {"@a b"}, variables, nullptr, "A Variable Name entry cannot contain blanks.",
       "Field Validation", 0},
      {"Relative Strength Index", {"@a,b"}, variables, nullptr, "A Variable Name entry cannot contain commas.",
       "Field Validation", 0},
      {"Relative Strength Index", {"@a@b"}, variables, nullptr,
       "A Variable Name entry cannot contain '@' signs apart from the starting character.", "Field Validation", 0},
      {"Moving Average", {"@abc", "5", "Simple"}, none, nullptr, "The Value field is invalid.", "Invalid Entry", 0},
      // Without value checks any non-empty entry of a number or integer field goes.
      {"Moving Average", {"anything", "5.5", "Exponential"}, skip, "mov(anything, 5.5, Exponential)", "", "", -1},
      {"Moving Average", {"", "5", "Simple"}, skip, nullptr, "An entry is required in the Value field.",
       "Missing Entry", 0},
      // Custom formulas: number parameters without limits, each with a "Builder" button.
      {"MyBlend", {"close", "-5000"}, none, "MyBlend(close, -5000)", "", "", -1},
      {"MyBlend", {"close", "abc"}, none, nullptr, "The Parm2 field is invalid.", "Invalid Entry", 1},
  };
  for (const Case& c : cases) {
    std::string values;
    // The trace label joins the values in brackets, for example "Moving Average
    // [close][5][Simple]", so a failing case can be told apart from its neighbours.
    for (const std::string& v : c.values) values += "[" + v + "]";
    SCOPED_TRACE(std::string(c.formula) + " " + values);
    const BuilderOutcome outcome = Build(c.formula, c.values, c.options);
    if (c.text) {
      EXPECT_TRUE(outcome.Passed()) << outcome.message.text;
      EXPECT_EQ(outcome.text, c.text);
    } else {
      EXPECT_FALSE(outcome.Passed());
      EXPECT_EQ(outcome.message.text, c.message);
      EXPECT_EQ(outcome.message.caption, c.caption);
      EXPECT_EQ(outcome.message.icon, MB_ICONINFORMATION);
      EXPECT_EQ(outcome.row, c.row);
      EXPECT_TRUE(outcome.text.empty());
    }
  }
}

TEST_F(CalculationBuilderTest, FailedVerificationKeepsTheVerifiersMessage) {
  // The unclosed parenthesis passes the field check because it contains "(". It then fails the
  // calculation verification, whose own caption is kept and which points at row 0.
  const BuilderOutcome outcome = Build("Moving Average", {"mov(close, 3", "5", "Simple"});
  EXPECT_FALSE(outcome.Passed());
  EXPECT_EQ(outcome.message.caption, "Error in Calculation");
  EXPECT_EQ(outcome.row, 0);
}

TEST_F(CalculationBuilderTest, ListParametersAreQuotedByTheirType) {
  struct Case {
    const char* formula;
    std::vector<std::string> values;
    const char* text;
  };
  // Sector Reference: qsSector; Symbol Reference: sSymbol; Fundamental Value: qsFundValue.
  const Case cases[] = {
      {"Sector Reference", {"(Current Security's Sector)", "close"}, "sector($cursector, close)"},
      {"Sector Reference", {"(Current Security's Exchange)", "close"}, "sector($curexchange, close)"},
      {"Sector Reference", {"All Securities", "close"}, "sector(\"All Securities\", close)"},
      {"Symbol Reference", {"IBM\tInternational Business Machines", "close"}, "symbol(IBM, close)"},
      {"Fundamental Value", {"PE Ratio"}, "fund(\"PE Ratio\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    const BuilderFormula formula = Describe(c.formula);
    std::vector<std::string> values = c.values;
    // Any parameters past the given values are filled with "1", so they pass their checks and only
    // the list row is being tested.
    values.resize(formula.params.size(), "1");
    const BuilderOutcome outcome = BuildBuilderText(kDisplayFormulas, Entry(c.formula), formula,
                                                    Rows(formula, values), BuilderOptions{});
    EXPECT_TRUE(outcome.Passed()) << outcome.message.text;
    // The last character of the expected text is left out of the comparison. For example, with a
    // later parameter filled in, "fund(\"PE Ratio\", 1)" still starts with "fund(\"PE Ratio\"".
    // This tests only the quoting of the list value.
    EXPECT_EQ(outcome.text.substr(0, std::strlen(c.text) - 1), std::string(c.text, std::strlen(c.text) - 1))
        << outcome.text;
  }
  const BuilderFormula symbol = Describe("Symbol Reference");
  std::vector<std::string> values(symbol.params.size(), "close");
  // The symbol row is marked unselected, which the build refuses with its own message on row 0.
  values[0] = kNoSelection;
  const BuilderOutcome none =
      BuildBuilderText(kDisplayFormulas, Entry("Symbol Reference"), symbol, Rows(symbol, values), BuilderOptions{});
  EXPECT_EQ(none.message.text, "No symbols are currently available.");
  EXPECT_EQ(none.message.caption, "Invalid Entry");
  EXPECT_EQ(none.row, 0);
  // The preview writes nothing for a list without a selection.
  EXPECT_EQ(BuilderPreviewText(kDisplayFormulas, Entry("Symbol Reference"), symbol, Rows(symbol, values)).rfind("symbol(, ", 0),
            0u);
}

TEST_F(CalculationBuilderTest, StandardValuesAndOperators) {
  // The standard-value list has 14 entries at the top level and 6 when nested. The operator
  // display choice is offered only when its argument is true.
  EXPECT_EQ(BuilderListEntries(kDisplayStandardValues, true).size(), 14u);
  const std::vector<BuilderListEntry> nested = BuilderListEntries(kDisplayStandardValues, false);
  ASSERT_EQ(nested.size(), 6u);
  EXPECT_EQ(nested.back().text, "Open Interest");
  EXPECT_EQ(Entry("Day's Held", kDisplayStandardValues).itemData, 12);
  EXPECT_EQ(BuilderDisplayChoices(false), (std::vector<std::string>{"Formulas", "Standard Values"}));
  EXPECT_EQ(BuilderDisplayChoices(true).back(), "Operators");

  // Three runs: "close", "Greater Than", "Open Price" give close > open.
  const BuilderFormula none;
  // The three built texts are joined with nothing added between them, so any blanks in "close >
  // open" come from the texts the builder returns.
  std::string formula;
  formula += BuildBuilderText(kDisplayStandardValues, Entry("Close Price", kDisplayStandardValues), none, {}, {}).text;
  formula += BuildBuilderText(kDisplayOperators, Entry("Greater Than", kDisplayOperators), none, {}, {}).text;
  formula += BuildBuilderText(kDisplayStandardValues, Entry("Open Price", kDisplayStandardValues), none, {}, {}).text;
  EXPECT_EQ(formula, "close > open");
  EXPECT_EQ(BuilderPreviewText(kDisplayOperators, Entry("And", kDisplayOperators), none, {}), " and ");
  EXPECT_EQ(BuilderPreviewText(kDisplayStandardValues, Entry("Current Security's Sector", kDisplayStandardValues),
                               none, {}),
            "$cursector");
}

TEST_F(CalculationBuilderTest, NestedTextsAndThePreview) {
  // The inner text built here becomes the nested full text for the outer formula below.
  const std::string inner = Build("Moving Average", {"close", "5", "Simple"}).text;
  ASSERT_EQ(inner, "mov(close, 5, Simple)");
  // A text containing a call is shown as its name followed by "( ... )"; a plain value such as
  // "close" is shown unchanged.
  EXPECT_EQ(NestedFieldText(inner), "mov ( ... )");
  EXPECT_EQ(NestedFieldText("close"), "close");
  // The outer row shows the short form; the outer text takes the nested full text.
  const BuilderOutcome outer = Build("Moving Average", {NestedFieldText(inner), "10", "Simple"}, {}, {&inner});
  // Row 0 shows only the short form, but the outer text takes the nested full text in its place.
  EXPECT_TRUE(outer.Passed()) << outer.message.text;
  EXPECT_EQ(outer.text, "mov(mov(close, 5, Simple), 10, Simple)");

  // The preview does no checks and keeps the typed texts as they stand.
  const BuilderFormula mov = Describe("Moving Average");
  // The preview keeps the empty value and the trailing blank in "5 ", both of which a build would
  // refuse or trim.
  EXPECT_EQ(BuilderPreviewText(kDisplayFormulas, Entry("Moving Average"), mov, Rows(mov, {"", "5 ", "Simple"})),
            "mov(, 5 , Simple)");
  EXPECT_EQ(BuilderPreviewText(kDisplayFormulas, Entry("Moving Average"), mov, Rows(mov, {"x", "5", "Simple"}, {&inner})),
            "mov(mov(close, 5, Simple), 5, Simple)");

  // A text longer than 4,999 characters is refused whole.
  const std::string huge(5000, 'c');
  // The nested text alone is 5000 characters, so the whole text is refused and no partial text is
  // returned.
  const BuilderOutcome tooLong = Build("Moving Average", {"x", "5", "Simple"}, {}, {&huge});
  EXPECT_EQ(tooLong.message.text, "The built formula is too long.");
  EXPECT_EQ(tooLong.message.caption, "Invalid Entry");
  EXPECT_TRUE(tooLong.text.empty());
  // "mov(, 5, Simple)" is 16 characters, so fits holds 4983 characters. The built text is then
  // exactly 4999 long, the longest that is still accepted.
  const std::string fits(4999 - std::string("mov(, 5, Simple)").size(), 'c');
  EXPECT_EQ(Build("Moving Average", {"x", "5", "Simple"}, {}, {&fits}).text.size(), 4999u);
}

TEST_F(CalculationBuilderTest, SectorFunctionsLeaveTheListWhileSectorIndexesAreOff) {
  // The list is fetched again on each call, so a change to SectorIndexesOff shows on the next
  // lookup.
  auto has = [](const char* text) {
    const std::vector<BuilderListEntry> entries = BuilderListEntries(kDisplayFormulas, true);
    return std::any_of(entries.begin(), entries.end(), [&](const BuilderListEntry& e) { return e.text == text; });
  };
  EXPECT_TRUE(has("Advance/Decline Line"));
  EXPECT_TRUE(has("New Highs"));
  const std::vector<BuilderListEntry> all = BuilderListEntries(kDisplayFormulas, true);
  // With sector indexes on, the top-level formula list has 181 entries, including MyBlend. They
  // are sorted by their lowercase text.
  EXPECT_EQ(all.size(), 181u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const BuilderListEntry& a, const BuilderListEntry& b) {
    return ToLowerAscii(a.text) < ToLowerAscii(b.text);
  }));
  // Once the flag is set, 21 sector functions leave the list. Ordinary formulas and the custom
  // formula stay.
  SectorIndexesOff = 1;
  EXPECT_FALSE(has("Advance/Decline Line"));
  EXPECT_FALSE(has("New Highs"));
  EXPECT_TRUE(has("Moving Average"));
  EXPECT_TRUE(has("MyBlend"));
  EXPECT_EQ(BuilderListEntries(kDisplayFormulas, true).size(), 181u - 21u);
}

TEST_F(CalculationBuilderTest, HelpForSelection) {
  // Symbol Reference has topic 0 and the custom formula -1. Aroon Down and Aroon Up share a topic,
  // and Moving Average has a positive one.
  EXPECT_EQ(BuilderSelectionHelpTopic(kDisplayFormulas, Entry("Symbol Reference").itemData), 0);
  EXPECT_EQ(BuilderSelectionHelpTopic(kDisplayFormulas, Entry("Aroon Down").itemData),
            BuilderSelectionHelpTopic(kDisplayFormulas, Entry("Aroon Up").itemData));
  EXPECT_GT(BuilderSelectionHelpTopic(kDisplayFormulas, Entry("Moving Average").itemData), 0);
  EXPECT_EQ(BuilderSelectionHelpTopic(kDisplayFormulas, Entry("MyBlend").itemData), -1);
  EXPECT_EQ(BuilderSelectionHelpTopic(kDisplayStandardValues, 3), 10308);
  EXPECT_EQ(BuilderSelectionHelpTopic(kDisplayOperators, 3), 10016);
  CustomFormulaRecord record{};
  // The lookup is by name without regard to case: "myblend" finds MyBlend, and a name not stored
  // returns 1.
  ASSERT_EQ(ReadBuilderCustomFormula("myblend", record), 0);
  EXPECT_STREQ(record.name, "MyBlend");
  EXPECT_EQ(record.type, 0);
  EXPECT_EQ(ReadBuilderCustomFormula("Nothing", record), 1);
}

TEST_F(CalculationBuilderTest, WalkThroughGateAndTheChainOfStates) {
  // Only the formulas display with item 1 and a text beginning "14" is allowed. "14 days" passes,
  // while "15", item 2 and the standard-values display do not.
  EXPECT_TRUE(BuilderGateAllows(kDisplayFormulas, 1, "14"));
  EXPECT_TRUE(BuilderGateAllows(kDisplayFormulas, 1, "14 days"));
  EXPECT_FALSE(BuilderGateAllows(kDisplayFormulas, 1, "15"));
  EXPECT_FALSE(BuilderGateAllows(kDisplayFormulas, 2, "14"));
  EXPECT_FALSE(BuilderGateAllows(kDisplayStandardValues, 1, "14"));

  struct FlagCase {
    BuilderField field;
    int operators, variables, skip;
  };
  // The four fields map to their expected operator, variable and value-check flags.
  for (const FlagCase& c : {FlagCase{BuilderField::ConditionString, 1, 1, 0}, FlagCase{BuilderField::SetupCalculation, 0, 1, 0},
                            FlagCase{BuilderField::PlainCalculation, 0, 0, 0},
                            FlagCase{BuilderField::CustomFormulaScript, 1, 0, 1}}) {
    const BuilderFlags flags = BuilderFlagsFor(c.field);
    EXPECT_EQ(flags.allowOperators, c.operators);
    EXPECT_EQ(flags.allowVariables, c.variables);
    EXPECT_EQ(flags.skipValueChecks, c.skip);
  }

  BuilderChain chain;
  int owner = 0, target = 0, field = 0;
  // The first state in the chain is top level and is its own head.
  BuilderState* top = chain.Start(&owner, &target, true, true, false);
  EXPECT_EQ(top->topLevel, 1);
  EXPECT_EQ(top->head, top);
  // Each nested state is linked from the state before it through next and shares the first state
  // as head. Here the nested state drops operators but keeps variables, whatever the top state
  // had.
  BuilderState* nested = chain.AppendNested(*top, &owner, &field);
  EXPECT_EQ(top->next, nested);
  EXPECT_EQ(nested->head, top);
  EXPECT_EQ(nested->allowOperators, 0);
  EXPECT_EQ(nested->allowVariables, 1);
  EXPECT_EQ(nested->topLevel, 0);
  BuilderState* deeper = chain.AppendNested(*nested, &owner, &field);
  EXPECT_EQ(nested->next, deeper);
  EXPECT_EQ(deeper->head, top);
  // The chain's size counts the top state and both nested states.
  EXPECT_EQ(chain.size(), 3u);
}

}  // namespace
}  // namespace mv
