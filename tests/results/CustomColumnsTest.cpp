/*
 * Checks the custom column rules, some as plain functions and some over the results fixture's
 * database. The definition parser and the dialog's OK checks are run table-style: each case
 * compares the returned DialogCheck's text, title and focus field, and an empty text means the
 * check passed. Storing goes through the column counter setting and the column cache, which are
 * read back after each insert, update and delete. The rest covers the sign checkboxes, renaming a
 * selected field, the Field Finder source setting, its item lists, and appending a variable to a
 * definition within its length limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ResultsFixture.h"
#include "db/Settings.h"
#include "results/CustomColumns.h"

namespace mv {
namespace {

using test::ResultsFixture;

// Each case pairs a definition with the text the check should give and the field it should focus.
// Parenthesis and undefined-value errors leave the field 0; the other errors focus
// kColumnDefinitionField. Empty and blank definitions pass here, because the required-entry check
// belongs to CheckCustomColumnEntries.
TEST(CustomColumnDefinition, CheckInOrder) {
  struct Case {
    const char* definition;
    const char* text;  // "" passes
    int field;
  };
  // The undefined-value text quotes the definition from the bad name on, cut to 30 characters, so
  // the 36-letter name shows only its first 30. After a valid variable, a comma is quoted from the
  // comma itself. A line break inside a definition is accepted.
  const Case cases[] = {
      {"$F_NetProfit / $F_MaxDrawD", "", 0},  // a division by zero passes
      {"($F_NetProfit / $F_MaxDrawD", "Missing one or more closing parentheses.", 0},
      {"$F_NetProfit / $F_MaxDrawD)", "Too many closing parentheses.", 0},
      {"$NetProfit, 2", "Undefined value in Definition beginning with: , 2", 0},
      {"2 * x + 1", "Undefined value in Definition beginning with: x + 1", 0},
      {"$Bogus", "Undefined value in Definition beginning with: $Bogus", 0},
      {"1 + abcdefghijklmnopqrstuvwxyzabcdefghij",
       "Undefined value in Definition beginning with: abcdefghijklmnopqrstuvwxyzabcd", 0},
      {"(1 + 2) * $T_NumTrades\r\n- $V_A10SharpeRatio", "", 0},
      {"1 +", "The Definition contains an undefined error.", kColumnDefinitionField},
      {")1 + 2(", "The Definition contains an undefined error.", kColumnDefinitionField},
      {"10 ^ 400", "Undefined error in Definition: 8", kColumnDefinitionField},
      {"", "", 0},
      {"   ", "", 0},
  };
  for (const Case& c : cases) {
    const DialogCheck check = CheckCustomColumnDefinition(c.definition);
    EXPECT_EQ(check.text, c.text) << c.definition;
    EXPECT_EQ(check.field, c.field) << c.definition;
    // Only a failing check's title is compared; a passing check's title is not asserted.
    if (!check.Passed()) {
      EXPECT_EQ(check.title, "Error in Definition");
    }
  }
}

// Covers every pair of the two checkbox inputs, each with the boxes that should stay checked and
// enabled afterwards.
TEST(CustomColumnSignRule, OneSignAtATime) {
  struct Case {
    bool percent, dollars;
    SignBoxes expected;
  };
  const Case cases[] = {
      {false, false, {false, false, true, true}},
      {true, false, {true, false, true, false}},
      {false, true, {false, true, false, true}},
      {true, true, {true, false, true, false}},
  };
  for (const Case& c : cases) {
    const SignBoxes b = ApplySignRule(c.percent, c.dollars);
    EXPECT_EQ(b.percent, c.expected.percent);
    EXPECT_EQ(b.dollars, c.expected.dollars);
    EXPECT_EQ(b.percentEnabled, c.expected.percentEnabled);
    EXPECT_EQ(b.dollarsEnabled, c.expected.dollarsEnabled);
  }
}

class CustomColumns : public ResultsFixture {};

TEST_F(CustomColumns, OkChecksInOrder) {
  // A stored custom column named Edge with ident 4 gives the name checks something to clash with.
  // The available fields come from the Detail Analysis view.
  AddCustomColumnRow(4, "Edge", "The edge", "1");
  const std::vector<ViewFieldItem> available = BuildAvailableFields(kDetailAnalysisView);
  const CustomColumnEntries good{"Ratio", "A ratio", "2", true, false, false, "$F_NetProfit / $F_MaxDrawD"};
  struct Case {
    const char* what;
    CustomColumnEntries entries;
    int32_t ident;
    const char* text;
    const char* title;
    int field;
  };
  // Copies the passing entries and changes one thing, so each case fails for a single reason.
  auto with = [&](auto change) {
    CustomColumnEntries e = good;
    change(e);
    return e;
  };
  // Names clash ignoring case and trailing blanks, with statistics ("netprofit  ") and custom
  // columns ("EDGE") alike. The exception is the column's own name while ident 4 is being updated.
  // Decimals must be 0 to 9, but an empty entry passes.
  const Case cases[] = {
      {"good", good, 0, "", "", 0},
      {"blank name", with([](auto& e) { e.name = "   "; }), 0, "A Name entry is required.", "Name Required",
       kColumnNameField},
      {"statistic name", with([](auto& e) { e.name = "netprofit  "; }), 0, "The entered name is already in use.",
       "Name in Use", kColumnNameField},
      {"custom name", with([](auto& e) { e.name = "EDGE"; }), 0, "The entered name is already in use.", "Name in Use",
       kColumnNameField},
      {"own name on update", with([](auto& e) { e.name = "edge"; }), 4, "", "", 0},
      {"blank description", with([](auto& e) { e.description = "  "; }), 0, "A Description entry is required.",
       "Description Required", kColumnDescField},
      {"decimals -1", with([](auto& e) { e.decimals = "-1"; }), 0,
       "The Number of Decimals must be a valid number between 0 and 9.", "Invalid Number of Decimals",
       kColumnDecimalsField},
      {"decimals 10", with([](auto& e) { e.decimals = "10"; }), 0,
       "The Number of Decimals must be a valid number between 0 and 9.", "Invalid Number of Decimals",
       kColumnDecimalsField},
      {"decimals empty", with([](auto& e) { e.decimals = ""; }), 0, "", "", 0},
      {"blank definition", with([](auto& e) { e.definition = " "; }), 0, "A Definition entry is required.",
       "Definition Required", kColumnDefinitionField},
      {"bad definition", with([](auto& e) { e.definition = "(1"; }), 0, "Missing one or more closing parentheses.",
       "Error in Definition", 0},
      // The name is checked before the description, the description before the decimals.
      {"all wrong", CustomColumnEntries{"", "", "x", false, false, false, ""}, 0, "A Name entry is required.",
       "Name Required", kColumnNameField},
  };
  for (const Case& c : cases) {
    // With ident 0 the entries are a new column, so no existing name is exempt.
    const DialogCheck check = CheckCustomColumnEntries(c.entries, available, c.ident);
    EXPECT_EQ(check.text, c.text) << c.what;
    EXPECT_EQ(check.title, c.title) << c.what;
    EXPECT_EQ(check.field, c.field) << c.what;
  }
}

TEST_F(CustomColumns, StoreTakesTheCounterAndReloadsTheCache) {
  // Setting the counter to 11 makes the new column's number predictable: a store with ident 0
  // takes 12 and writes 12 back.
  ASSERT_EQ(PutSettingInt(&SystemDb, COUNTER_CUSTOM_COLUMN, 0, 11), 0);
  // The store trims the trailing blanks of the name, description and definition. The flags are
  // percent off, dollars on and commas on, read back as 0, 1 and 1.
  const CustomColumnEntries e{"Ratio  ", "A ratio  ", "3", false, true, true, "$F_NetProfit / 2  "};
  const int32_t ident = StoreCustomColumn(nullptr, &SystemDb, e, 0);
  EXPECT_EQ(ident, 12);
  EXPECT_EQ(GetSettingInt(&SystemDb, COUNTER_CUSTOM_COLUMN, 0), 12);
  CustomColumn cached{};
  ASSERT_EQ(GetCustomColumn(12, cached), 0);
  EXPECT_STREQ(cached.name, "Ratio");
  EXPECT_STREQ(cached.desc, "A ratio");
  EXPECT_STREQ(cached.def, "$F_NetProfit / 2");
  EXPECT_EQ(cached.decimals, 3);
  EXPECT_EQ(cached.percent, 0);
  EXPECT_EQ(cached.dollars, 1);
  EXPECT_EQ(cached.commas, 1);

  CustomColumnEntries renamed = e;
  renamed.name = "Ratio2";
  renamed.percent = true;
  renamed.dollars = false;
  // An update keeps its ident, changes the cached row and leaves a single row in the table.
  EXPECT_EQ(StoreCustomColumn(nullptr, &SystemDb, renamed, 12), 12);
  ASSERT_EQ(GetCustomColumn(12, cached), 0);
  EXPECT_STREQ(cached.name, "Ratio2");
  EXPECT_EQ(cached.percent, 1);
  EXPECT_EQ(CountRecords(&SystemDb, TABLE_VW2), 1);
  // A second new column takes the next number.
  EXPECT_EQ(StoreCustomColumn(nullptr, &SystemDb, e, 0), 13);

  // Deleting 12 drops it from the cache, where GetCustomColumn returns 1, and from the table,
  // where cbchain finds no row. Column 13 stays in both.
  EXPECT_EQ(DeleteCustomColumn(&SystemDb, 12), 0);
  EXPECT_EQ(GetCustomColumn(12, cached), 1);
  CustomColumn row{};
  row.ident = 12;
  std::string error;
  EXPECT_NE(cbchain(nullptr, &SystemDb, &row, nullptr, 0, &error), 0);
  row.ident = 13;
  EXPECT_EQ(cbchain(nullptr, &SystemDb, &row, nullptr, 0, &error), 0);
  EXPECT_EQ(GetCustomColumn(13, cached), 0);
}

TEST_F(CustomColumns, RenamingReplacesTheFirstSelectedItemOnly) {
  std::vector<std::string> selected = {"GainLoss", "ratio", "Ratio"};
  // The match ignores case, so "ratio" is replaced while the later "Ratio" is left alone. A name
  // that is not in the list returns false.
  EXPECT_TRUE(RenameSelectedField(selected, "Ratio", "Edge"));
  EXPECT_EQ(selected, (std::vector<std::string>{"GainLoss", "Edge", "Ratio"}));
  EXPECT_FALSE(RenameSelectedField(selected, "Missing", "X"));
}

TEST_F(CustomColumns, FieldFinderSourceSetting) {
  struct Case {
    int32_t stored;
    FieldFinderSource read;
  };
  // Stored values 0 to 3 read back as the four sources; anything else, above or below, reads as
  // kSelectedReport. Storing kVariableReport writes 2.
  for (const Case& c : {Case{0, kSelectedReport}, Case{1, kFixedReport}, Case{2, kVariableReport},
                        Case{3, kTradesReport}, Case{4, kSelectedReport}, Case{-1, kSelectedReport}}) {
    ASSERT_EQ(PutSettingInt(&SystemDb, SETTING_FIELD_FINDER_SOURCE, 0, c.stored), 0);
    EXPECT_EQ(ReadFieldFinderSource(&SystemDb), c.read) << c.stored;
  }
  ASSERT_EQ(StoreFieldFinderSource(&SystemDb, kVariableReport), 0);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_FIELD_FINDER_SOURCE, 0), 2);
}

TEST(CustomColumnFieldFinder, ListsOfEachReportSource) {
  const std::vector<std::string> fixed = FieldFinderItems(kFixedReport);
  // Each item is a one-character prefix, the variable, a tab and the description, and
  // FieldFinderVariable pulls out the variable.
  ASSERT_EQ(fixed.size(), 216u);
  EXPECT_EQ(fixed.front(), "0$F_AvgAnnReturn\tAverage Annual Return");
  EXPECT_EQ(fixed.back().substr(0, 4), "2$F_");
  // Gives the index of the first item with that variable, or the list's size when no item has it.
  const auto at = [&](const std::vector<std::string>& items, const char* variable) {
    return std::find_if(items.begin(), items.end(),
                        [&](const std::string& item) { return FieldFinderVariable(item) == variable; }) -
           items.begin();
  };
  EXPECT_LT(at(fixed, "$F_WorstYearU"), at(fixed, "$F_1SAvgAnnReturn"));
  // Numbered sets keep numeric order: A9 comes before A10, which plain text order would reverse.
  EXPECT_LT(at(fixed, "$F_A9SharpeRatio"), at(fixed, "$F_A10Sector"));
  // Each source has its own variable prefix: "$" for selected, "$F_" for fixed, "$V_" for variable
  // and "$T_" for trades.
  EXPECT_EQ(FieldFinderVariable(FieldFinderItems(kSelectedReport).front()), "$AvgAnnReturn");
  EXPECT_EQ(FieldFinderVariable(FieldFinderItems(kVariableReport).front()), "$V_AvgAnnReturn");

  const std::vector<std::string> trades = FieldFinderItems(kTradesReport);
  EXPECT_EQ(trades.size(), 92u);  // the 91 plain statistics and PctOfPerfect: no sets, no MC averages
  for (const std::string& item : trades) {
    const std::string variable = FieldFinderVariable(item);
    EXPECT_EQ(item[0], '0') << item;
    EXPECT_NE(variable.substr(0, 5), "$T_MC") << item;
  }
  // A position below the size means the variable was found.
  EXPECT_LT(at(trades, "$T_NetProfit"), static_cast<long>(trades.size()));
  EXPECT_LT(at(trades, "$T_PctOfPerfect"), static_cast<long>(trades.size()));
}

TEST(CustomColumnFieldFinder, AppendingAVariable) {
  struct Case {
    const char* definition;
    const char* expected;
  };
  // A blank separates the new variable unless the definition is empty or already ends in a blank
  // or a line break.
  const Case cases[] = {
      {"", "$F_NetProfit"},
      {"2 *", "2 * $F_NetProfit"},
      {"2 * ", "2 * $F_NetProfit"},
      {"2 *\r\n", "2 *\r\n$F_NetProfit"},
      {"2 *\n", "2 *\n$F_NetProfit"},
  };
  for (const Case& c : cases) {
    std::string definition = c.definition;
    EXPECT_EQ(AppendFieldVariable(definition, "$F_NetProfit"), 0);
    EXPECT_EQ(definition, c.expected);
  }
  std::string full(987, '1');  // with the blank and the 12 characters: 1,000 exactly
  EXPECT_EQ(AppendFieldVariable(full, "$F_NetProfit"), 0);
  EXPECT_EQ(full.size(), 1000u);
  // One more character would make 1,001, so the append fails with 1 and leaves the definition as
  // it was.
  std::string over(988, '1');
  EXPECT_EQ(AppendFieldVariable(over, "$F_NetProfit"), 1);
  EXPECT_EQ(over, std::string(988, '1'));
}

}  // namespace
}  // namespace mv
