// Optimisation variables read into a context: which variables load, their types, values and
// combination count, and the buffer limit with its texts.
#include "formula/LoadVariables.h"

#include <gtest/gtest.h>

#include <string>

#include "FormulaFixture.h"
#include "core/EventSink.h"
#include "formula/Compile.h"

namespace mv::test {
namespace {

class LoadVariablesTest : public FormulaFixture {
 protected:
  // The loaded value of a variable (by any case of its name); dataType 0 when it is not loaded.
  VariableValue Loaded(const char* name) {
    HashCell<Etype>* cell = context->variables.HashTableFindNoCase(name);
    VariableValue value{0, 0};
    if (context->variables.HashTableWasFound() && cell->payload) std::memcpy(&value, cell->payload, sizeof value);
    return value;
  }
  int Load(const std::string& variables, const std::string& entry, int valueChoice, int32_t* combinations,
           const std::string& exit = "") {
    message[0] = 0;
    return LoadFormulaVariables(variables, 0, message, combinations, context, entry, exit, "", "", valueChoice);
  }
  char message[kErrorTextSize] = {};
};

TEST_F(LoadVariablesTest, GridsTypesAndCombinations) {
  int32_t combinations = -1;
  ASSERT_EQ(Load("A1,1,10,1,B,0.5,2,0.5", "close > mov(close, A1, e) * B", 1, &combinations), 0);
  EXPECT_EQ(combinations, 40);
  EXPECT_EQ(Loaded("a1").dataType, kTypeInteger);
  EXPECT_EQ(Loaded("a1").value, 1);
  EXPECT_EQ(Loaded("B").dataType, kTypeNumber);
  EXPECT_EQ(Loaded("B").value, 0.5);

  // With valueChoice 2 every variable takes its to value.
  ASSERT_EQ(Load("A1,1,10,1,B,0.5,2,0.5", "close > mov(close, A1, e) * B", 2, nullptr), 0);
  EXPECT_EQ(Loaded("A1").value, 10);
  EXPECT_EQ(Loaded("B").value, 2);

  // A random value lies on the grid.
  ASSERT_EQ(Load("B,0.5,2,0.5", "close > B", 0, &combinations), 0);
  const double b = Loaded("B").value;
  EXPECT_TRUE(b == 0.5 || b == 1 || b == 1.5 || b == 2) << b;
  EXPECT_EQ(combinations, 4);
}

TEST_F(LoadVariablesTest, OnlyVariablesTheFormulasUseAreLoaded) {
  int32_t combinations = -1;
  // Zq is in no formula; A1 is found inside A10; the exit formula counts too (in any case); a
  // commented-out name does not.
  ASSERT_EQ(Load("A1,1,3,1,Zq,1,5,1,Dw,2,4,1,Xk,1,9,1", "close > A10 // Xk", 1, &combinations, "close < dW"), 0);
  EXPECT_EQ(combinations, 3 * 3);
  EXPECT_EQ(Loaded("A1").dataType, kTypeInteger);
  EXPECT_EQ(Loaded("Dw").value, 2);
  EXPECT_EQ(Loaded("Zq").dataType, 0);
  EXPECT_EQ(Loaded("Xk").dataType, 0);

  // The name search finds substrings: "C" occurs in "close".
  ASSERT_EQ(Load("C,1,5,1", "close > 1", 1, &combinations), 0);
  EXPECT_EQ(combinations, 5);

  // No variable used: no combination; the table from before is cleared.
  ASSERT_EQ(Load("Zq,1,5,1", "close > 1", 1, &combinations), 0);
  EXPECT_EQ(combinations, 0);
  EXPECT_EQ(Loaded("C").dataType, 0);
}

TEST_F(LoadVariablesTest, CompilerReadsTheLoadedValue) {
  // A new formula set clears the variables: they are loaded after the rewind.
  ManageEvalContext(context, kPoolRewind);
  ManageExpressionNodes(context, kPoolRewind);
  ConditionNode* root = ManageEvalContext(context, kPoolNext);
  ASSERT_EQ(Load("Level,12,20,2", "close > Level", 1, nullptr), 0);
  EXPECT_EQ(CompileFormula("close > level", kCompileVerify, message, root, context, 1), 0) << message;
}

TEST_F(LoadVariablesTest, TooLongTextFailsWithItsTexts) {
  std::vector<std::string> events;
  SetEventSink([&](int32_t, std::string_view text) { events.emplace_back(text); });
  std::string text;
  while (text.size() < kVariablesTextLimit - 10) text += "Var" + std::to_string(text.size()) + ",1,2,1,";
  text += "LongerName,1,2,1";
  int32_t combinations = 7;
  EXPECT_EQ(Load(text, "close > 1", 1, &combinations), 1);
  SetEventSink(nullptr);
  EXPECT_STREQ(message, "variables buffer overflow");
  EXPECT_STREQ(context->errorText, "variables buffer overflow");
  EXPECT_EQ(context->errorFlag, 1);
  EXPECT_EQ(combinations, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"Variables buffer exceeded.", "variables buffer overflow"}));
}

}  // namespace
}  // namespace mv::test
