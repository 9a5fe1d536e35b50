/*
 * Tests for the setup-variable rows and their dialog checks. VariablesModel keeps its rows sorted
 * by name without regard to case, finds whole names the same way, copies by value and converts to
 * and from a comma text of name, From, To and By. The combination count multiplies the number of
 * values of each row and is shown with thousands separators, capped above one billion.
 * CheckVariableForm runs its checks in a fixed order and reports the first failure with its field.
 * The walk-through calls do nothing until calls are installed.
 */
#include <gtest/gtest.h>

#include <string>

#include "setups/SetupVariables.h"
#include "setups/SetupWalkThrough.h"

namespace mv {
namespace {

// The rows are added one by one, so the model's order comes from Add, not from the order given.
VariablesModel ModelOf(std::initializer_list<VariableEntry> rows) {
  VariablesModel model;
  for (const VariableEntry& row : rows) model.Add(row);
  return model;
}

TEST(SetupVariablesTest, ModelKeepsNameOrderWithoutRegardToCaseAndCopiesByValue) {
  VariablesModel model = ModelOf({{"@len", 1, 2, 1}, {"@Alpha", 1, 1, 1}, {"@beta", 0, 5, 1}});
  ASSERT_EQ(model.Size(), 3);
  EXPECT_EQ(model.At(0).name, "@Alpha");
  EXPECT_EQ(model.At(1).name, "@beta");
  EXPECT_EQ(model.At(2).name, "@len");
  // Add returns where the row landed. "@Gamma" goes between "@beta" and "@len" at index 2, whereas
  // a case-sensitive order would put it before "@beta", since 'G' sorts before 'b'.
  EXPECT_EQ(model.Add({"@Gamma", 1, 1, 1}), 2);
  EXPECT_EQ(model.Find("@GAMMA"), 2);
  // The index Add returns names the added row while the rows grow (and move in memory).
  VariablesModel grown;
  // Since 37 and 100 share no factor, i*37 mod 100 visits each of 0..99 once in scrambled order.
  // Every Add therefore lands mid-list, and the returned index must still name the new row.
  for (int i = 0; i < 100; ++i) {
    const std::string name = "@v" + std::to_string((i * 37) % 100);
    const int at = grown.Add({name, 1, 2, 1});
    ASSERT_EQ(grown.At(at).name, name) << i;
  }
  // Find matches whole names only, never a prefix.
  EXPECT_EQ(model.Find("@gam"), -1);

  // A page's copy is its own: changing it leaves the original as it was.
  VariablesModel copy = model;
  // Update takes the new numbers but keeps the row's name, so row 0 stays "@Alpha".
  copy.Update(0, {"@renamed", 7, 8, 0.5});
  EXPECT_EQ(copy.At(0), (VariableEntry{"@Alpha", 7, 8, 0.5}));
  EXPECT_EQ(model.At(0), (VariableEntry{"@Alpha", 1, 1, 1}));
  copy.Remove(0);
  EXPECT_EQ(copy.Size(), 3);
  EXPECT_EQ(model.Size(), 4);

  std::string text;
  EXPECT_EQ(model.Text(text), 0);
  EXPECT_EQ(text, "@Alpha,1,1,1,@beta,0,5,1,@Gamma,1,1,1,@len,1,2,1");
  // FromText reads groups of four, drops the group with an empty name and sorts the rest, so "@A"
  // comes first.
  EXPECT_EQ(VariablesModel::FromText("@z,1,2,1,,4,5,6,@A,2.5,3,0.25"),
            ModelOf({{"@A", 2.5, 3, 0.25}, {"@z", 1, 2, 1}}));
}

TEST(SetupVariablesTest, CombinationCount) {
  struct Case {
    VariablesModel model;
    std::string text;
  } cases[] = {
      {{}, "1"},
      {ModelOf({{"@Days", 10, 90, 5}}), "17"},
      {ModelOf({{"@Days", 10, 90, 5}, {"@b", 1, 3, 1}}), "51"},
      {ModelOf({{"@a", 1, 1000, 1}, {"@b", 1, 1000, 1}}), "1,000,000"},
      {ModelOf({{"@a", 1, 1000, 1}, {"@b", 1, 1000, 1}, {"@c", 1, 1000, 1}}), "1,000,000,000"},
      {ModelOf({{"@a", 1, 1000, 1}, {"@b", 1, 1000, 1}, {"@c", 1, 1001, 1}}), "1,000,000,000+"},
      // Far past 64 bits: the count stops rather than wraps.
      {ModelOf({{"@a", 1, 1e9, 1}, {"@b", 1, 1e9, 1}, {"@c", 1, 1e9, 1}, {"@d", 1, 1e9, 1}}), "1,000,000,000+"},
      // Stored rows the dialog would refuse: no step counts as one value, an end before the start as none.
      {ModelOf({{"@a", 1, 9, 0}, {"@b", 1, 3, 1}}), "3"},
      {ModelOf({{"@a", 1, 9, -2}}), "1"},
      {ModelOf({{"@a", 6, 5, 1}, {"@b", 1, 3, 1}}), "0"},
  };
  for (const Case& c : cases) {
    // Each row counts (To-From)/By+1 values. For example, 10..90 by 5 gives 80/5+1 = 17, and with
    // 1..3 by 1 that is 17*3 = 51. An empty model counts 1. A By of zero or below counts one
    // value, and To below From counts none, making the whole product 0. Past a billion the text
    // becomes "1,000,000,000+": 1000*1000*1001 = 1,001,000,000 already is.
    EXPECT_EQ(CombinationCountText(VariableCombinationCount(c.model.Rows())), c.text) << c.text;
  }
}

TEST(SetupVariablesTest, NumberEntries) {
  // The cut keeps three digits after the point without rounding, so "1.23456" gives 1.234, not
  // 1.235. ReadVariableNumber reads that cut value.
  EXPECT_EQ(CutVariableNumber("1.23456"), "1.234");
  EXPECT_DOUBLE_EQ(ReadVariableNumber("1.23456"), 1.234);
  EXPECT_DOUBLE_EQ(ReadVariableNumber("  12  "), 12);
  EXPECT_DOUBLE_EQ(ReadVariableNumber("abc"), 0);
  EXPECT_DOUBLE_EQ(ReadVariableNumber("-2.5"), -2.5);
  // Trailing blanks are trimmed but the point stays, and a blank-only entry becomes empty.
  EXPECT_EQ(CutVariableNumber("5.   "), "5.");
  EXPECT_EQ(CutVariableNumber("   "), "");
}

// Name checks come first: blank, leading '@', blanks, commas, extra '@', at least 3 characters,
// special characters, then in use without regard to case ("@dAYS" against "@Days"). Then come the
// From/To/By blanks, To below From, and a positive By. Each failure names its field and carries
// the title "Field Validation".
TEST(SetupVariablesTest, VariablesSetupChecksInOrder) {
  const VariablesModel model = ModelOf({{"@Days", 10, 90, 5}});
  struct Case {
    VariableForm form;
    const char* text;  // "" when accepted
    int field;
  } cases[] = {
      {{"", "1", "2", "1"}, "The Variable Name entry cannot be blank.", kVariableNameField},
      {{"   ", "1", "2", "1"}, "The Variable Name entry cannot be blank.", kVariableNameField},
      {{"Days", "1", "2", "1"}, "The Variable Name entry must begin with '@'.", kVariableNameField},
      {{"@a b", "1", "2", "1"}, "The Variable Name entry cannot contain blanks.", kVariableNameField},
      {{"@a,b", "1", "2", "1"}, "The Variable Name entry cannot contain commas.", kVariableNameField},
      {{"@a@b", "1", "2", "1"},
       "The Variable Name entry cannot contain '@' signs apart from the starting character.", kVariableNameField},
      {{"@a", "1", "2", "1"}, "The Variable Name entry must be at least 3 characters in length.", kVariableNameField},
      {{"@a-b", "1", "2", "1"},
       "The Variable Name entry cannot contain special characters apart from the starting '@'.", kVariableNameField},
      {{"@dAYS", "1", "2", "1"}, "The Variable Name entry is already in use.", kVariableNameField},
      {{"@ab", "", "2", "1"}, "The From entry cannot be blank.", kVariableFromField},
      {{"@ab", "1", " ", "1"}, "The To entry cannot be blank.", kVariableToField},
      {{"@ab", "1", "2", ""}, "The By entry cannot be blank.", kVariableByField},
      {{"@ab", "6", "5", "1"}, "The To entry cannot be less than the From entry.", kVariableToField},
      {{"@ab", "1", "5", "0"}, "The By entry must be a positive value.", kVariableByField},
      {{"@ab", "1", "5", "-1"}, "The By entry must be a positive value.", kVariableByField},
      // Several faults: the first check in order speaks.
      {{"@a, -", "", "", ""}, "The Variable Name entry cannot contain blanks.", kVariableNameField},
      {{"@ab", "6", "5", "0"}, "The To entry cannot be less than the From entry.", kVariableToField},
      // Accepted.
      {{"@ab", "5", "5", "1"}, "", 0},
      {{"@a_1  ", "1.23456", "2", "0.5"}, "", 0},
  };
  for (const Case& c : cases) {
    VariableEntry entry;
    // A null current row means a new variable, so the in-use check runs.
    const DialogCheck check = CheckVariableForm(c.form, model, nullptr, entry);
    EXPECT_EQ(check.text, c.text) << c.form.name;
    EXPECT_EQ(check.field, c.field) << c.form.name;
    if (check.Passed()) EXPECT_EQ(check.title, "");
    else EXPECT_EQ(check.title, "Field Validation");
  }
  VariableEntry entry;
  ASSERT_TRUE(CheckVariableForm({"@a_1  ", "1.23456", "2", "0.5"}, model, nullptr, entry).Passed());
  // The accepted name loses its trailing blanks ('_' is no special character), and From is cut to
  // three decimals.
  EXPECT_EQ(entry, (VariableEntry{"@a_1", 1.234, 2, 0.5}));
  std::string text;
  ASSERT_EQ(BuildVariablesText({entry}, text), 0);
  EXPECT_EQ(text, "@a_1,1.234,2,0.5");
}

// With the edited row passed, the entry keeps that row's name "@Days" whatever name the form
// holds, and the row's own name is never refused as in use.
TEST(SetupVariablesTest, UpdatingKeepsTheNameAndSkipsTheInUseCheck) {
  const VariablesModel model = ModelOf({{"@Days", 10, 90, 5}});
  VariableEntry entry;
  ASSERT_TRUE(CheckVariableForm({"@Other", "20", "30", "2"}, model, &model.At(0), entry).Passed());
  EXPECT_EQ(entry, (VariableEntry{"@Days", 20, 30, 2}));
  VariablesModel updated = model;
  updated.Update(0, entry);
  EXPECT_EQ(updated.At(0), entry);
}

TEST(SetupVariablesTest, LessonEntriesAndWalkThroughCallsWithoutInstallation) {
  // Only the lesson's exact entries pass: name case matters and "5.0" differs from "5". Trailing
  // blanks are allowed, a leading blank is not.
  EXPECT_TRUE(LessonVariableForm({"@Days  ", "10 ", "90", "5"}));
  EXPECT_FALSE(LessonVariableForm({"@days", "10", "90", "5"}));
  EXPECT_FALSE(LessonVariableForm({"@Days", "10", "90", "5.0"}));
  EXPECT_FALSE(LessonVariableForm({" @Days", "10", "90", "5"}));

  // With no calls installed, the lesson is 0 and the show, reshow and end calls do nothing.
  EXPECT_EQ(SetupWalkThroughLesson(), 0);
  EXPECT_FALSE(SetupLessonRuns(kStrategyLesson));
  SetupWalkThroughShowStep(4, nullptr);
  SetupWalkThroughReshowStep();
  SetupWalkThroughEnd();

  int step = 0;
  SetupWalkThroughCalls calls;
  calls.lesson = [] { return kStrategyLesson; };
  calls.showStep = [&step](int32_t s, void*) { step = s; };
  // Only lesson and showStep are installed; the others stay empty.
  SetSetupWalkThroughCalls(calls);
  EXPECT_TRUE(SetupLessonRuns(kStrategyLesson));
  SetupWalkThroughShowStep(5, nullptr);
  EXPECT_EQ(step, 5);
  SetupWalkThroughReshowStep();  // not installed: nothing happens
  // Installing empty calls makes the lesson checks fail again.
  SetSetupWalkThroughCalls({});
  EXPECT_FALSE(SetupLessonRuns(kStrategyLesson));
}

}  // namespace
}  // namespace mv
