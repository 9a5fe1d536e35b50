// The history a formula needs: the first bar at which every call of the formula has a value,
// from the built-ins' first-bar rules, checked by hand for calls nested in each other and
// against the engine itself, which compiles each formula over a random walk and evaluates it
// bar by bar until the first bar at which it has a value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FormulaFixture.h"
#include "formula/Compile.h"
#include "formula/Evaluate.h"
#include "formula/FormulaHistory.h"

namespace mv::test {
namespace {

class FormulaHistoryTest : public FormulaFixture {
 protected:
  // The first bar at which the formula, compiled in run mode over the bars, evaluates without
  // a missing value; -1 when none does.
  int32_t FirstBarWithValue(const std::string& text) {
    ManageEvalContext(context, kPoolRewind);
    ManageExpressionNodes(context, kPoolRewind);
    ManagePriceSourceItems(context, kPoolRewind);
    context->evaluateAllBranches = 1;
    context->stringKind = 1;
    ConditionNode* root = ManageEvalContext(context, kPoolNext);
    char message[kErrorTextSize] = {};
    context->errorFlag = 0;
    EXPECT_EQ(CompileFormula(text, kCompileRun, message, root, context, 1), 0) << text << ": " << message;
    ManageEvalContext(context, kConditionsSave);
    for (int32_t bar = 0; bar < symbol.barCount; ++bar) {
      context->currentBar = bar;
      ManageEvalContext(context, kConditionsRestore);
      context->errorFlag = 0;
      (void)EvaluateConditionTree(root, context);
      if (!context->errorFlag) return bar;
    }
    return -1;
  }
};

TEST_F(FormulaHistoryTest, AFormulaNeedsAsManyBarsAsItsLatestCallStartsAfter) {
  struct Case {
    const char* text;
    int32_t kind;
    int32_t bars;
  };
  const Case cases[] = {
      {"", 1, 0},
      {"close > 10", 1, 0},
      {"close > ref(close,-3)", 1, 3},
      {"close > mov(close,10,simple)", 1, 9},
      {"rsi(14) < 30", 1, 14},
      // Nested: the average of 5 starts where its series (rsi of 14 from bar 14) has 5 values.
      {"mov(rsi(14),5,simple) > 50", 1, 18},
      // Joined conditions need what the longest of them needs.
      {"close > mov(close,10,simple) and rsi(14) < 40 or close < ref(close,-25)", 1, 25},
      {"close < mov(close,20,simple)", 2, 19},
      // The same call twice is compiled once: the second one still needs its bars.
      {"mov(close,30,simple) > 1 and close > mov(close,30,simple)", 1, 29},
      // A length that is a formula is taken as 0.
      {"close > mov(close,10,simple) * 2", 1, 9},
      // A condition inside if() counts as well.
      {"if(close > mov(close,40,simple), 1, 0) = 1", 1, 39},
      // A formula that does not compile.
      {"close > avg(close,10)", 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormulaHistoryBars(context, c.text, c.kind), c.bars) << c.text;
  }
}

TEST_F(FormulaHistoryTest, TheBarsNeededAreTheFirstBarAtWhichTheEngineGivesTheFormulaAValue) {
  UseBars(RandomWalkBars(160, 17));
  for (const char* text : {"close > mov(close,10,simple)", "rsi(14) < 60", "mov(rsi(14),5,simple) > 40",
                           "close > ref(close,-7)", "close > mov(close,12,exponential) and rsi(9) > 20",
                           "high(close,15) > low(close,30)", "stochk(14,3) > 20", "atr(21) > 0"}) {
    const int32_t bars = FormulaHistoryBars(context, text, 1);
    EXPECT_GT(bars, 0) << text;
    EXPECT_EQ(bars, FirstBarWithValue(text)) << text;
  }
}

}  // namespace
}  // namespace mv::test
