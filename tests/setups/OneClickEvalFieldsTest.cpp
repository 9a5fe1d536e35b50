// The performance pages' logic, the OneClick Field Setup's checks and the Field Finder's rows,
// with the real catalogues and, for what is stored, real tables in a temporary data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "OneClickFixture.h"
#include "analysis/FieldFinder.h"
#include "core/FixedText.h"
#include "db/Settings.h"
#include "oneclick/OneClickEvalFields.h"
#include "oneclick/OneClickFields.h"
#include "oneclick/OneClickForm.h"
#include "oneclick/OneClickSetups.h"

namespace mv {
namespace {

using test::EvalField;

// Copies each row's fixed-size name buffer into a std::string through FixedText, so that the order
// checks below can compare plain string vectors.
std::vector<std::string> FieldNames(const std::vector<OneClickField>& rows) {
  std::vector<std::string> names;
  for (const OneClickField& f : rows) names.emplace_back(FixedText(f.name));
  return names;
}

// The expected texts fit importance squared times (weight + 1) per row. For {5,2} and {10,0}: 25*3
// = 75 and 100*1 = 100, a total of 175, and 75/175 = 42.86%. With weight 999, 100*1000 gives
// 100000. The selected row's points come first, then the total over all rows.
TEST(OneClickEvalFieldsTest, PointsAndImpact) {
  struct Case {
    std::vector<std::pair<int32_t, int32_t>> fields;  // importance, weight
    int selected;
    const char* points;
    const char* impact;
  } cases[] = {
      {{{10, 0}}, 0, "100 of 100", "100.00%"},
      {{{0, 0}, {10, 0}}, 0, "0 of 100", "0.00%"},
      {{{0, 0}}, 0, "0 of 0", "0.00%"},  // no total: no division
      {{{5, 2}, {10, 0}}, 0, "75 of 175", "42.86%"},
      {{{3, 0}, {3, 0}, {3, 0}}, 1, "9 of 27", "33.33%"},
      {{{10, 999}}, 0, "100000 of 100000", "100.00%"},
      {{{4, 0}}, -1, "0 of 16", "0.00%"},
  };
  for (const Case& c : cases) {
    std::vector<OneClickField> rows;
    // Only importance and weight vary between cases; the name "F" and the definition "1" are the
    // same for every row.
    for (auto [importance, weight] : c.fields) rows.push_back(EvalField("F", "1", importance, weight));
    // A selected index of -1 gives 0 points, while the total still counts every row, as in "0 of
    // 16".
    const PointsTexts texts = FieldPointsTexts(rows, c.selected);
    EXPECT_EQ(texts.points, c.points);
    EXPECT_EQ(texts.impact, c.impact);
  }
}

TEST(OneClickEvalFieldsTest, ShownValuesRoundTrip) {
  OneClickField f = EvalField("F", "1");
  f.bestval = 50.0;
  f.worstval = -0.1234567;
  f.rejworst = 1;
  f.weight = 12;
  ShownEvalField shown = ShowEvalField(f);
  EXPECT_EQ(shown.best, "50");
  // The worst value is shown rounded to six significant digits, and 50.0 is shown without trailing
  // zeros, as "50".
  EXPECT_EQ(shown.worst, "-0.123457");
  EXPECT_TRUE(shown.rejectWorst);
  EXPECT_FALSE(shown.rejectBest);
  EXPECT_EQ(shown.weight, "12");
  EXPECT_EQ(RatedValueText(2.5), "2.5");

  // The aggregate order, as the checks below show, is importance, best text, best reject flag,
  // worst text, worst reject flag and weight text. Leading blanks in the number texts are
  // accepted.
  shown = {7, " 12.75", true, "abc", false, "  42"};
  StoreShownEvalField(f, shown);
  EXPECT_EQ(f.importance, 7);
  EXPECT_DOUBLE_EQ(f.bestval, 12.75);
  EXPECT_EQ(f.rejbest, 1);
  EXPECT_DOUBLE_EQ(f.worstval, 0.0);  // not a number: 0
  EXPECT_EQ(f.rejworst, 0);
  EXPECT_EQ(f.weight, 42);
}

TEST(OneClickEvalFieldsTest, RowAfterDelete) {
  // The arguments are the row count before the delete and the deleted row. Emptying the list gives
  // -1; otherwise the same index is kept unless it no longer exists.
  EXPECT_EQ(RowAfterDelete(1, 0), -1);
  EXPECT_EQ(RowAfterDelete(3, 0), 0);
  EXPECT_EQ(RowAfterDelete(3, 1), 1);
  EXPECT_EQ(RowAfterDelete(3, 2), 1);  // the last row went: the new last row
}

TEST(OneClickEvalFieldsTest, InsertPlacesPlainThenRobustnessByPaddedName) {
  std::vector<OneClickField> rows = {EvalField("beta", "$F_NetProfit"), EvalField("Zeta", "$F_AvgAnnReturn"),
                                     EvalField("Shift", "$F_2SSharpeRatio")};
  // A field using "_A3" goes after every plain field, even with a name sorting first.
  int at = InsertEvalFieldSorted(rows, EvalField("Alt", "$F_A3SharpeRatio"));
  // The returned index is where the new row landed: "Alt" goes after both plain rows and, among
  // the robustness rows, before "Shift" by name.
  EXPECT_EQ(FieldNames(rows), (std::vector<std::string>{"Zeta", "beta", "Alt", "Shift"}));
  EXPECT_EQ(at, 2);
  // Bytewise with case: "Zeta" before "beta"; a name padded with blanks before a longer one.
  at = InsertEvalFieldSorted(rows, EvalField("Ze", "1 + 1"));
  EXPECT_EQ(FieldNames(rows), (std::vector<std::string>{"Ze", "Zeta", "beta", "Alt", "Shift"}));
  EXPECT_EQ(at, 0);
  // A lower-case set marker is no robustness field.
  at = InsertEvalFieldSorted(rows, EvalField("Lower", "$F_a3SharpeRatio"));
  // "Lower" sorts as a plain row, and its 'L' comes before 'Z', so it takes row 0.
  EXPECT_EQ(at, 0);
  EXPECT_EQ(FieldNames(rows)[0], "Lower");

  // The Multi-System list sorts by name without regard to case.
  std::vector<OneClickField> multi = {EvalField("beta", "1", 5, 0, kMultiSystemPerformanceField),
                                      EvalField("Zeta", "1", 5, 0, kMultiSystemPerformanceField)};
  // Its "$F_NetProfit" definition does not change its place here; "alpha" goes first by name,
  // ignoring case, ahead of "beta" and "Zeta".
  at = InsertEvalFieldSorted(multi, EvalField("alpha", "$F_NetProfit", 5, 0, kMultiSystemPerformanceField));
  EXPECT_EQ(FieldNames(multi), (std::vector<std::string>{"alpha", "beta", "Zeta"}));
  EXPECT_EQ(at, 0);
}

TEST(OneClickEvalFieldsTest, LoadedOrderAndTemplateCounts) {
  std::vector<OneClickField> stored = {EvalField("zeta", "$F_1SNetProfit"), EvalField("Beta", "1"), EvalField("alpha", "2"),
                                       EvalField("Gamma", "$V_A10PctProfitable")};
  for (OneClickField& f : stored) f.rejcount = 4;
  std::vector<OneClickField> rows = LoadedEvalFields(stored, kStrategyPerformanceField, false);
  // Names are ordered ignoring case here, so "alpha" comes before "Beta". "Gamma", whose
  // definition uses "$V_A10", stays among the plain rows.
  EXPECT_EQ(FieldNames(rows), (std::vector<std::string>{"alpha", "Beta", "Gamma", "zeta"}));
  EXPECT_EQ(rows[0].rejcount, 4);
  // With the template flag set, every loaded row has its reject count cleared, although the stored
  // rows had 4.
  rows = LoadedEvalFields(stored, kStrategyPerformanceField, true);
  for (const OneClickField& f : rows) EXPECT_EQ(f.rejcount, 0);
}

// An empty expected text means the definition passes. A failing one names the undefined value from
// where it begins, cut to 30 characters, as the 26 letters and 4 digits of the last case show.
TEST(OneClickEvalFieldsTest, DefinitionCheck) {
  struct Case {
    const char* definition;
    int32_t type;
    const char* text;  // empty: passes
  } cases[] = {
      {"$F_NetProfit / $F_AvgAnnReturn", 0, ""},  // 0 / 0 passes
      {"($C_NumTrades + $T_NetProfit) * 2 ^ 2", 0, ""},
      {"$F_2SSharpeRatio\r\n- $V_A10PctProfitable", 0, ""},
      {"3 * $F_NoSuchName + 1", 0, "Undefined value in Definition beginning with: $F_NoSuchName + 1"},
      {"$F_NetProfit * (", 0, "Missing one or more closing parentheses."},
      {"($F_NetProfit))", 0, "Too many closing parentheses."},
      {"1 + * 2", 0, "The Definition contains an undefined error."},
      {"($F_NetProfit 2)", 0, "Non-matching use of parentheses found."},
      {"10 ^ 400", 0, "Undefined error in Definition: 8"},
      // A Multi-System field knows no set variables.
      {"$F_2SSharpeRatio", 1, "Undefined value in Definition beginning with: $F_2SSharpeRatio"},
      {"$F_NetProfit abcdefghijklmnopqrstuvwxyz0123456789", 1,
       "Undefined value in Definition beginning with: abcdefghijklmnopqrstuvwxyz0123"},
  };
  for (const Case& c : cases) {
    const DialogCheck check = CheckEvalFieldDefinition(c.definition, c.type);
    EXPECT_EQ(check.text, c.text) << c.definition;
    // The title is checked only for refusals, because a passing check's title is not part of the
    // case table.
    if (!check.Passed()) {
      EXPECT_EQ(check.title, kDefinitionErrorTitle) << c.definition;
    }
  }
}

TEST(OneClickEvalFieldsTest, EntryChecksAndBuild) {
  const std::vector<OneClickField> rows = {EvalField("Return", "$F_AvgAnnReturn"), EvalField("Trades", "$C_NumTrades")};
  struct Case {
    const char* name;
    const char* definition;
    int editedRow;
    const char* title;
  } cases[] = {
      {"   ", "1", -1, "Name Required"},
      {"RETURN", "1", -1, "Name in Use"},
      {"return  ", "1", 0, ""},  // its own name while editing
      {"New", "  \r\n ", -1, "Definition Required"},
      {"New", "(1", -1, "Error in Definition"},
      {"New", " $F_NetProfit ", -1, ""},
  };
  for (const Case& c : cases) {
    // Names are matched ignoring case and trailing blanks: "RETURN" clashes with "Return", while
    // editing row 0 lets "return  " keep that row's own name. A definition made only of blanks and
    // line breaks counts as missing.
    const DialogCheck check = CheckEvalFieldEntries(c.name, c.definition, 0, rows, c.editedRow);
    EXPECT_EQ(check.title, c.title) << c.name << " / " << c.definition;
  }
  // A definition refusal puts the focus on the definition.
  EXPECT_EQ(CheckEvalFieldEntries("New", "1 +", 0, rows, -1).field, kEvalFieldDefinitionItem);

  // A new field gets its name and definition trimmed, the given type, importance 5 and zero
  // weight, reject flags and reject count.
  const OneClickField added = BuildEvalField("New  ", " $F_NetProfit ", 1, nullptr);
  EXPECT_EQ(FixedText(added.name), "New");
  EXPECT_EQ(FixedText(added.def), "$F_NetProfit");
  EXPECT_EQ(added.type, 1);
  EXPECT_EQ(added.importance, 5);
  EXPECT_EQ(added.weight + added.rejbest + added.rejworst + added.rejcount, 0);

  OneClickField edited = EvalField("Old", "1", 8, 3);
  edited.ident = 44;
  edited.bestval = 9.5;
  edited.worstval = 1.5;
  edited.rejbest = 1;
  edited.rejworst = 1;
  edited.rejcount = 17;
  // Editing carries over importance, weight, best and worst values, reject flags and reject count
  // from the old row, but the ident comes back as 0.
  const OneClickField changed = BuildEvalField("Renamed", "2", 0, &edited);
  EXPECT_EQ(FixedText(changed.name), "Renamed");
  EXPECT_EQ(FixedText(changed.def), "2");
  EXPECT_EQ(changed.ident, 0);
  EXPECT_EQ(changed.importance, 8);
  EXPECT_EQ(changed.weight, 3);
  EXPECT_DOUBLE_EQ(changed.bestval, 9.5);
  EXPECT_DOUBLE_EQ(changed.worstval, 1.5);
  EXPECT_EQ(changed.rejbest + changed.rejworst, 2);
  EXPECT_EQ(changed.rejcount, 17);
}

// Finder items carry a leading group character before the variable, as the '0' checks below show,
// so matching goes through FieldFinderVariable rather than comparing whole items.
bool Lists(const std::vector<std::string>& items, const std::string& variable) {
  return std::any_of(items.begin(), items.end(),
                     [&](const std::string& item) { return FieldFinderVariable(item) == variable; });
}

TEST(OneClickEvalFieldsTest, FinderRows) {
  const std::vector<std::string> fixed = EvalFinderItems(kFixedTradeSource, kStrategyPerformanceField);
  EXPECT_TRUE(Lists(fixed, "$F_AvgAnnReturn"));
  // Either the exact Monte Carlo net profit variable or any item containing "$F_MC" satisfies the
  // check.
  EXPECT_TRUE(Lists(fixed, "$F_MCNetProfit") || std::any_of(fixed.begin(), fixed.end(), [](const std::string& i) {
                return i.find("$F_MC") != std::string::npos;
              }));
  // Set statistics follow the plain ones, set 10 last.
  auto firstOf = [](const std::vector<std::string>& items, char group) {
    // The first character of an item is its group: '0' for plain statistics and higher digits for
    // set statistics.
    return std::find_if(items.begin(), items.end(), [&](const std::string& i) { return i[0] == group; });
  };
  ASSERT_NE(firstOf(fixed, '1'), fixed.end());
  ASSERT_NE(firstOf(fixed, '2'), fixed.end());
  // Group '2' begins with set 10, so set 10 sorts after the sets in group '1'.
  EXPECT_EQ(FieldFinderVariable(*firstOf(fixed, '2')).substr(0, 6), "$F_A10");
  // The whole list follows ListBoxOrder, which keeps the group character in front of the name
  // order.
  EXPECT_TRUE(std::is_sorted(fixed.begin(), fixed.end(), ListBoxOrder));

  // A Multi-System field lists no set statistic; the trades report neither sets nor Monte Carlo.
  for (const std::string& item : EvalFinderItems(kVariableTradeSource, kMultiSystemPerformanceField)) {
    EXPECT_EQ(item[0], '0') << item;
    EXPECT_EQ(item.substr(1, 3), "$V_");
  }
  for (const std::string& item : EvalFinderItems(kTradesSource, kStrategyPerformanceField)) {
    EXPECT_EQ(item[0], '0') << item;
    // The trades source lists only group '0' items and none with the "$T_MC" prefix.
    EXPECT_NE(item.substr(1, 5), "$T_MC") << item;
  }

  std::vector<std::string> combination;
  for (const std::string& item : EvalFinderItems(kCombinationSource, kStrategyPerformanceField))
    combination.push_back(FieldFinderVariable(item));
  const std::vector<std::string> expected = {
      "$C_1PortAPR", "$C_5PortAPR", "$C_10PortAPR", "$C_15PortAPR", "$C_20PortAPR"};
  ASSERT_GE(combination.size(), 5u);
  // The five portfolio APR variables lead the combination list in rising order: 1, 5, 10, 15, 20.
  EXPECT_EQ(std::vector<std::string>(combination.begin(), combination.begin() + 5), expected);
  for (const char* v : {"$C_AvgDays", "$C_NumTrades", "$C_ZRatio", "$C_EquityAmt", "$C_MaintEquity",
                        "$C_StEntryComm", "$C_FxMargin"})
    EXPECT_NE(std::find(combination.begin(), combination.end(), v), combination.end()) << v;
  // 5 on top, 22 statistics and 21 trade settings.
  EXPECT_EQ(combination.size(), 48u);
}

TEST(OneClickEvalFieldsTest, AppendVariableLimits) {
  std::string definition(998, '1');
  // 998 characters, a blank and "$X" make 1,001, which is refused with 1 and leaves the definition
  // as it was. Appending "$" makes exactly 1,000, which is accepted.
  EXPECT_EQ(AppendFieldVariable(definition, "$X"), 1);  // a blank first, then 1,001 characters
  EXPECT_EQ(definition.size(), 998u);
  EXPECT_EQ(AppendFieldVariable(definition, "$"), 0);
  EXPECT_EQ(definition, std::string(998, '1') + " $");
  std::string withBreak = "2 *\r\n";
  // A definition already ending in a line break gets the variable with no blank before it.
  EXPECT_EQ(AppendFieldVariable(withBreak, "$F_NetProfit"), 0);
  EXPECT_EQ(withBreak, "2 *\r\n$F_NetProfit");
}

using OneClickEvalFieldsTableTest = test::EvalFieldsFixture;

TEST_F(OneClickEvalFieldsTableTest, FinderSourceSetting) {
  // With nothing stored, the fixed trade source is read. Combination is stored as 3, and an
  // unrecognised stored 9 reads back as the fixed trade source.
  EXPECT_EQ(ReadEvalFinderSource(), kFixedTradeSource);
  ASSERT_EQ(StoreEvalFinderSource(kCombinationSource), 0);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_ONECLICK_FIELD_FINDER, 0), 3);
  EXPECT_EQ(ReadEvalFinderSource(), kCombinationSource);
  ASSERT_EQ(PutSettingInt(&SystemDb, SETTING_ONECLICK_FIELD_FINDER, 0, 9), 0);
  EXPECT_EQ(ReadEvalFinderSource(), kFixedTradeSource);
}

TEST_F(OneClickEvalFieldsTableTest, ResetCountWritesEachRowAndRequestsTheRun) {
  std::vector<OneClickField> strategy = {EvalField("A", "1"), EvalField("B", "2")};
  std::vector<OneClickField> multi = {EvalField("M", "3", 5, 0, kMultiSystemPerformanceField)};
  for (auto& f : strategy) f.rejcount = 7;
  multi[0].rejcount = 5;
  // Setup 12 gets A and B with count 7 and M with count 5. These are the rows the reset is later
  // checked against.
  ASSERT_EQ(ReplaceOneClickFields(nullptr, 12, strategy, multi), 0);
  // The page's rows: one more field not stored yet, and changed values that stay unsaved.
  std::vector<OneClickField> rows = strategy;
  rows[0].importance = 9;
  rows.push_back(EvalField("C", "3"));
  rows.back().rejcount = 2;
  ResetEvalFieldRejectCounts(nullptr, 12, rows);
  for (const OneClickField& f : rows) EXPECT_EQ(f.rejcount, 0);
  // The request holds the setup's ident; EvalFieldsFixture's TearDown stores 0 again so later
  // tests start clear.
  EXPECT_EQ(ResetRejectCountsRequest.load(), 12);
  const std::vector<OneClickField> stored = ReadOneClickFields(12);
  // Three stored rows means A, B and M: the page-only row C is not inserted by the reset.
  ASSERT_EQ(stored.size(), 3u);
  for (const OneClickField& f : stored) {
    // Only strategy rows are reset, so the Multi-System row keeps its 5. A's unsaved importance 9
    // is not written.
    EXPECT_EQ(f.rejcount, f.type == kStrategyPerformanceField ? 0 : 5) << f.name;
    EXPECT_EQ(f.importance, 5) << f.name;  // only the count column is written
  }
}

TEST_F(OneClickEvalFieldsTableTest, FormLoadsPagesInTheirOrder) {
  std::vector<OneClickField> strategy = {EvalField("zeta", "1"), EvalField("Robust", "$F_3SNetProfit"), EvalField("Alpha", "2")};
  std::vector<OneClickField> multi = {EvalField("Zed", "1", 5, 0, 1), EvalField("abc", "2", 5, 0, 1)};
  for (auto& f : strategy) f.rejcount = 3;
  ASSERT_EQ(ReplaceOneClickFields(nullptr, 21, strategy, multi), 0);
  auto setup = NewOneClickSetup(730000, 731000, 0, 0);
  // The ident points the form at the fields stored under 21 just above.
  setup->ident = 21;
  OneClickForm form = OpenOneClickForm(setup.get(), 730000, 731000);
  // "zeta" comes before "Robust" although "R" precedes "z", because the "$F_3S" definition places
  // that row after the plain ones. Plain names order without case.
  EXPECT_EQ(FieldNames(form.strategyFields), (std::vector<std::string>{"Alpha", "zeta", "Robust"}));
  EXPECT_EQ(FieldNames(form.multiSystemFields), (std::vector<std::string>{"abc", "Zed"}));
  EXPECT_EQ(form.strategyFields[0].rejcount, 3);
  // A template setup opens with every strategy row's reject count cleared, matching
  // LoadedEvalFields with its flag set.
  setup->isTemplate = 1;
  form = OpenOneClickForm(setup.get(), 730000, 731000);
  for (const OneClickField& f : form.strategyFields) EXPECT_EQ(f.rejcount, 0);
}

}  // namespace
}  // namespace mv
