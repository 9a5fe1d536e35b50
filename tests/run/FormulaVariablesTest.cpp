/*
 * Checks the two texts made from a strategy's formula variables. CreateWorkingListbox puts each
 * variable's value in place of its name in a formula, matching names without regard to case and
 * trying longer names first. CreateSecondWorkingListbox writes the values alone, comma-separated,
 * in name order. Integers are written differently in the two texts, and a variable whose type is
 * neither integer nor real keeps its name in the formula and leaves an empty field in the list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/FormulaVariables.h"

namespace mv {
namespace {

TEST(CreateWorkingListbox, LongerNamesFirstSoContainedNamesStayIntact) {
  const std::vector<FormulaVariable> variables = {
      {"len", VARIABLE_INTEGER, 14}, {"len2", VARIABLE_INTEGER, 50}, {"Lvl", VARIABLE_REAL, 2.5}};
  std::string out;
  // "LEN" matches "len" in spite of case. "len2" is replaced before "len", so it becomes 50 rather
  // than "142".
  EXPECT_EQ(CreateWorkingListbox(variables, "close > ma(close, LEN) and ma(close, len2) > lvl", out), 0);
  EXPECT_EQ(out, "close > ma(close, 14) and ma(close, 50) > 2.5");
}

TEST(CreateWorkingListbox, EqualLengthsInNameOrderWithoutRegardToCase) {
  // "ab" and "Bc" overlap in "abc": the one first in name order wins.
  std::string out;
  // Compared by exact character codes, "Bc" would come before "ab" and give "a2". The result "1c"
  // shows that the order ignores case.
  CreateWorkingListbox({{"Bc", VARIABLE_INTEGER, 2}, {"ab", VARIABLE_INTEGER, 1}}, "abc", out);
  EXPECT_EQ(out, "1c");
  CreateWorkingListbox({{"bc", VARIABLE_INTEGER, 2}, {"AB", VARIABLE_INTEGER, 1}}, "abc", out);
  EXPECT_EQ(out, "1c");
}

TEST(VariableValueTexts, BothListsWriteTheirOwnWay) {
  struct Case {
    int32_t type;
    double value;
    const char* substituted;
    const char* listed;
  } cases[] = {
      {VARIABLE_REAL, 2.5, "2.5", "2.5"},
      {VARIABLE_REAL, 3, "3", "3"},
      {VARIABLE_REAL, 0.1234567, "0.123457", "0.123457"},
      {VARIABLE_REAL, -1.25, "-1.25", "-1.25"},
      {VARIABLE_INTEGER, 2.9999999, "3", "2"},
      {VARIABLE_INTEGER, 7, "7", "7"},
      {VARIABLE_INTEGER, -3, "-3", "-3"},
      {VARIABLE_INTEGER, -2.9999999, "-3", "-2"},
      {0, 5, "x", ""},
  };
  // Integers are rounded in the formula but cut toward zero in the list: 2.9999999 gives "3" and
  // "2". Reals keep six significant digits, so 0.1234567 gives "0.123457".
  for (const Case& c : cases) {
    const std::vector<FormulaVariable> variables = {{"x", c.type, c.value}};
    std::string out, list;
    CreateWorkingListbox(variables, "x", out);
    EXPECT_EQ(out, c.substituted) << c.type << " " << c.value;
    CreateSecondWorkingListbox(variables, list);
    EXPECT_EQ(list, c.listed) << c.type << " " << c.value;
  }
}

TEST(CreateSecondWorkingListbox, ValuesInNameOrder) {
  // The list starts as "old" to show that the call replaces it rather than appending to it.
  std::string list = "old";
  EXPECT_EQ(CreateSecondWorkingListbox(
                {{"stop", VARIABLE_REAL, 1.5}, {"Len", VARIABLE_INTEGER, 20}, {"b", 0, 1}, {"a", VARIABLE_INTEGER, 3}},
                list),
            0);
  // The names sort as a, b, Len, stop without regard to case. Variable b has type 0, so its field
  // between the commas is empty.
  EXPECT_EQ(list, "3,,20,1.5");
}

// With no variables the formula passes through unchanged and the list is emptied.
TEST(FormulaVariables, NoVariables) {
  std::string out, list = "old";
  CreateWorkingListbox({}, "close > open", out);
  EXPECT_EQ(out, "close > open");
  CreateSecondWorkingListbox({}, list);
  EXPECT_EQ(list, "");
}

}  // namespace
}  // namespace mv
