// Evaluating compiled conditions bar by bar: arithmetic, the tolerant comparisons, the and/or
// tree with its short-circuit of or-branches, and the error flag. Each formula is compiled in run mode over the test bars, then evaluated per bar
// the way the run engine's bar loop does it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FormulaFixture.h"
#include "core/CompareDoubles.h"
#include "formula/Compile.h"
#include "formula/Evaluate.h"

namespace mv::test {
namespace {

class ConditionTreeTest : public FormulaFixture {
 protected:
  void SetUp() override {
    FormulaFixture::SetUp();
    // Bar 3 has no prices at all (its close is 0).
    UseBars(FlatBars({10, 11, 12, 0, 14, 15, 16, 17}));
  }

  // Compiles `text` in run mode as a new formula set; fails the test when it does not compile.
  ConditionNode* Compile(const std::string& text) {
    ManageEvalContext(context, kPoolRewind);
    ManageExpressionNodes(context, kPoolRewind);
    ManagePriceSourceItems(context, kPoolRewind);
    context->evaluateAllBranches = 0;
    ConditionNode* root = ManageEvalContext(context, kPoolNext);
    char message[kErrorTextSize] = {};
    context->errorFlag = 0;
    EXPECT_EQ(CompileFormula(text, kCompileRun, message, root, context, 1), 0) << text << ": " << message;
    ManageEvalContext(context, kConditionsSave);
    return root;
  }

  struct BarResult {
    int value;
    int32_t errorFlag;
  };
  // One step of a bar loop: set the bar, reset the per-bar state, clear the flag, evaluate.
  BarResult At(ConditionNode* root, int32_t bar) {
    context->currentBar = bar;
    ManageEvalContext(context, kConditionsRestore);
    context->errorFlag = 0;
    int value = EvaluateConditionTree(root, context);
    return {value, context->errorFlag};
  }
};

struct Case {
  const char* formula;
  int32_t bar;
  int value;
  int32_t errorFlag;
};

TEST_F(ConditionTreeTest, ArithmeticComparisonsAndMissingValues) {
  const Case cases[] = {
      // Multiplication binds before addition; subtraction groups from the left.
      {"2 + 3 * 4 = 14", 0, 1, 0},
      {"2 + 3 * 4 = 20", 0, 0, 0},
      {"10 - 2 - 3 = 5", 0, 1, 0},
      {"10 - (2 - 3) = 11", 0, 1, 0},
      {"close * 2 - 1 = 21", 1, 1, 0},
      // Division by zero gives 0 and is not a missing value.
      {"8 / 0 = 0", 0, 1, 0},
      {"close / (close - close) = 0", 2, 1, 0},
      // A close of 0 has no value: the flag comes up and 0 is compared with 0.
      {"close > 0", 3, 0, 1},
      {"close >= 0", 3, 1, 1},
      {"close > 0", 4, 1, 0},
      // Every comparison code.
      {"close = 12", 2, 1, 0},
      {"close > 12", 2, 0, 0},
      {"close >= 12", 2, 1, 0},
      {"close < 12", 2, 0, 0},
      {"close <= 12", 2, 1, 0},
      {"close <> 12", 2, 0, 0},
      {"close <> 13", 2, 1, 0},
      // The tolerance scales with the left value: 1e-14 between 1 and 10.
      {"1 = 1.000000000000005", 0, 1, 0},
      {"1 = 1.00001", 0, 0, 0},
      {"1.00001 > 1", 0, 1, 0},
      // Negated operands and groups.
      {"-close = -10", 0, 1, 0},
      {"-(close + 1) = -11", 0, 1, 0},
      // $totalbars is the symbol's bar count at every bar.
      {"$totalbars = 8", 5, 1, 0},
  };
  for (const Case& c : cases) {
    ConditionNode* root = Compile(c.formula);
    BarResult r = At(root, c.bar);
    EXPECT_EQ(r.value, c.value) << c.formula << " at bar " << c.bar;
    EXPECT_EQ(r.errorFlag, c.errorFlag) << c.formula << " at bar " << c.bar;
  }
}

TEST_F(ConditionTreeTest, AndOrTreesOverEveryBar) {
  struct TreeCase {
    const char* formula;
    std::vector<int> perBar;  // bars 0, 1, 2, 4, 5, 6, 7 (bar 3 has no prices)
  };
  const TreeCase cases[] = {
      {"close > 11 and close < 16", {0, 0, 1, 1, 1, 0, 0}},
      {"close < 11 or close > 15", {1, 0, 0, 0, 0, 1, 1}},
      // A conjunction joins what follows it: a and b or c is a and (b or c).
      {"close > 11 and close < 16 or close = 10", {0, 0, 1, 1, 1, 0, 0}},
      {"close > 11 and close = 99 or close = 15", {0, 0, 0, 0, 1, 0, 0}},
      {"close = 10 or close > 11 and close < 16", {1, 0, 1, 1, 1, 0, 0}},
      {"(close < 11 or close > 15) and close <> 17", {1, 0, 0, 0, 0, 1, 0}},
      {"close > 0 and (close = 11 or close = 15)", {0, 1, 0, 0, 1, 0, 0}},
  };
  for (const TreeCase& c : cases) {
    ConditionNode* root = Compile(c.formula);
    std::vector<int> got;
    for (int32_t bar : {0, 1, 2, 4, 5, 6, 7}) got.push_back(At(root, bar).value);
    EXPECT_EQ(got, c.perBar) << c.formula;
  }
}

TEST_F(ConditionTreeTest, OrBranchesStopAtTheFirstTrueOneUnlessAllAreAsked) {
  // The second branch reads an open of 0: evaluating it raises the flag.
  bars[4].open = 0;
  ConditionNode* root = Compile("close = 14 or open > 0");
  BarResult r = At(root, 4);
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(r.errorFlag, 0);  // the or-branch was not evaluated

  context->evaluateAllBranches = 1;
  r = At(root, 4);
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(r.errorFlag, 1);  // now it was

  // A false first condition goes on to the or-branch, whose own truth decides.
  context->evaluateAllBranches = 0;
  root = Compile("close = 99 or close = 15");
  EXPECT_EQ(At(root, 5).value, 1);
  EXPECT_EQ(At(root, 4).value, 0);
}

TEST_F(ConditionTreeTest, EachConditionIsComparedOncePerBar) {
  ConditionNode* root = Compile("close = 10");
  EXPECT_EQ(At(root, 0).value, 1);
  // A second visit at the same bar reads the cached result, not the prices.
  bars[0].close = 99;
  context->errorFlag = 0;
  EXPECT_EQ(EvaluateConditionTree(root, context), 1);
  // The per-bar reset makes it compare again.
  EXPECT_EQ(At(root, 0).value, 0);
}

TEST_F(ConditionTreeTest, EmptyConditionIsTrue) {
  ConditionNode node;
  ResetConditionNode(node);
  node.comparison = kCompareAbove;
  EXPECT_EQ(EvaluateCondition(&node, context), 1);
}

// A condition whose sides are one number, price or formula cell each reads them without the
// list walk; any other side is walked. Either way the result and the error flag at every bar,
// and at bars outside the symbol's bars, are those of the two sides walked and compared.
TEST_F(ConditionTreeTest, SingleOperandSidesCompareAsTheirWalkedValues) {
  const char* const formulas[] = {
      "close > 12",         "12 < close",           "-close = -12",        "close >= 11.5",
      "-12.5 > -close",     "open <= high",         "low = close",         "mov(close,3,s) > close",
      "-mov(close,2,s) < -close", "close > -0",    "volume > close",      "$totalbars <> close",
      "close - 1 > 11",     "(close) > 12",
  };
  for (const char* formula : formulas) {
    SCOPED_TRACE(formula);
    ConditionNode* root = Compile(formula);
    ASSERT_TRUE(root->left && root->right);
    for (int32_t bar = -1; bar <= static_cast<int32_t>(bars.size()); ++bar) {
      context->currentBar = bar;
      ManageEvalContext(context, kConditionsRestore);
      context->errorFlag = 0;
      const double left = EvaluateExpressionAtBar(bar, root->left, context, nullptr, 1);
      const double right = EvaluateExpressionAtBar(bar, root->right, context, nullptr, 1);
      const int order = CompareDoubles(left, right);
      const int walked = root->comparison == kCompareAbove        ? order == 1
                         : root->comparison == kCompareBelow      ? order == -1
                         : root->comparison == kCompareEqual      ? order == 0
                         : root->comparison == kCompareNotEqual   ? order != 0
                         : root->comparison == kCompareAboveOrEqual ? order >= 0
                                                                    : order <= 0;
      const int32_t walkedFlag = context->errorFlag;
      context->errorFlag = 0;
      EXPECT_EQ(EvaluateCondition(root, context), walked) << "bar " << bar;
      EXPECT_EQ(context->errorFlag, walkedFlag) << "bar " << bar;
    }
  }
}

// The whole-range results of a tree or a list against the bar walk at every bar: the same
// value and the same error flag, for operands that read only their bar (prices with a bar of
// no prices, series with leading bars of no value, offsets out of the bars, division by zero,
// and/or trees with and without every branch), and no whole-range result for a tree that reads
// the open trade.
TEST_F(ConditionTreeTest, WholeRangeResultsMatchTheBarWalk) {
  struct RangeCase {
    const char* formula;
    int32_t stringKind;  // 2 for texts that only an exit may hold
    int barwise;  // 1 computed over the range, 0 not, -1 either (the compiler's grouping decides)
    int32_t allBranches;
    bool single = false;  // one comparison of two series, which the walk compares bar by bar
  };
  const RangeCase cases[] = {
      {"close > 12", 0, 1, 0},
      {"mov(close,3,s) > mov(close,2,s)", 0, 1, 0, true},
      {"mov(close,2,s) <= mov(close,3,s)", 0, 1, 0, true},
      {"-mov(close,2,s) = -mov(close,2,e)", 0, 1, 0},
      {"mov(close,3,s) < close - 1", 0, 1, 0},
      {"ref(close, -1) < close", 0, 1, 0},
      {"ref(close, 2) >= close", 0, 1, 0},
      {"ref(open, 1) > 0", 0, 1, 0},
      {"close / 0 = 0", 0, -1, 0},
      {"close / ref(close, -1) > 1", 0, -1, 0},
      {"volume >= 0", 0, 1, 0},
      {"close > 11 and close < 16 or close = 10", 0, 1, 0},
      {"close > 20 or ref(close, -2) > 12 or close < 11", 0, 1, 0},
      {"close > 20 or ref(close, -2) > 12 or close < 11", 0, 1, 1},
      {"close > 11 and (ref(close, 1) > 14 or close = 12)", 0, 1, 0},
      {"close > 12 and $daysheld > 1", 2, 0, 0},
      {"close < $entryprice", 2, 0, 0},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.formula);
    context->stringKind = c.stringKind;
    ConditionNode* root = Compile(c.formula);
    context->stringKind = 0;
    context->evaluateAllBranches = c.allBranches;
    BarRangeScratch scratch;
    std::vector<uint8_t> results(bars.size(), 0xFF);
    context->errorFlag = 0;
    const bool done = EvaluateConditionTreeOverBars(root, context, results.data(), scratch);
    if (c.barwise >= 0) {
      ASSERT_EQ(done, c.barwise == 1);
    }
    // A single comparison gives every bar the byte of the whole range, read at that bar alone.
    SingleComparison compare;
    ASSERT_EQ(SingleComparisonOf(root, context, compare), c.single);
    for (int32_t bar = 0; c.single && bar < static_cast<int32_t>(bars.size()); ++bar) {
      EXPECT_EQ(compare.At(bar), results[static_cast<size_t>(bar)]) << "bar " << bar;
    }
    if (!done) {
      EXPECT_EQ(results, std::vector<uint8_t>(bars.size(), 0xFF));
      continue;
    }
    EXPECT_EQ(context->errorFlag, 0);
    for (int32_t bar = 0; bar < static_cast<int32_t>(bars.size()); ++bar) {
      const BarResult walked = At(root, bar);
      EXPECT_EQ(results[static_cast<size_t>(bar)] & 1, walked.value) << "bar " << bar;
      EXPECT_EQ(results[static_cast<size_t>(bar)] >> 1, walked.errorFlag) << "bar " << bar;
    }
  }
  context->evaluateAllBranches = 0;

  // Value lists (price formulas) the same way, value and flag at every bar; and worked out one
  // bar at a time (from the last bar back, into buffers holding something else), as the walk
  // works out only the bars it reads, the same at every bar.
  for (const char* formula : {"ref(open, 1)", "close - ref(close, -2)", "mov(close,3,s) - ref(close, -1) + 2", "10",
                              "volume - ref(close, -1)", "ref(open, 2) - ref(open, -9)"}) {
    SCOPED_TRACE(formula);
    ManageEvalContext(context, kPoolRewind);
    ManageExpressionNodes(context, kPoolRewind);
    ManagePriceSourceItems(context, kPoolRewind);
    ConditionNode* root = ManageEvalContext(context, kPoolNext);
    char message[kErrorTextSize] = {};
    ASSERT_EQ(CompileFormula(formula, kCompileRun, message, root, context, 0), 0) << message;
    ASSERT_TRUE(IsBarwiseList(root->left));
    BarRangeScratch scratch;
    std::vector<double> values(bars.size());
    std::vector<uint8_t> errors(bars.size());
    EvaluateListOverBars(root->left, context, values.data(), errors.data(), scratch);
    for (int32_t bar = 0; bar < static_cast<int32_t>(bars.size()); ++bar) {
      context->errorFlag = 0;
      const double walked = EvaluateParameterAtBar(bar, root->left, context);
      EXPECT_EQ(values[static_cast<size_t>(bar)], walked) << "bar " << bar;
      EXPECT_EQ(errors[static_cast<size_t>(bar)], context->errorFlag) << "bar " << bar;
    }
    std::vector<double> single(bars.size(), -777.0);
    std::vector<uint8_t> singleErrors(bars.size(), 9);
    context->errorFlag = 0;
    for (int32_t bar = static_cast<int32_t>(bars.size()) - 1; bar >= 0; --bar) {
      EvaluateListAtBars(root->left, context, bar, bar + 1, single.data(), singleErrors.data(), scratch);
      if (bar > 0) {
        EXPECT_EQ(single[static_cast<size_t>(bar) - 1], -777.0) << "bar " << bar << " wrote the bar before it";
      }
    }
    EXPECT_EQ(context->errorFlag, 0);
    EXPECT_EQ(std::memcmp(single.data(), values.data(), sizeof(double) * bars.size()), 0);
    EXPECT_EQ(singleErrors, errors);
  }
}

TEST_F(ConditionTreeTest, PriceListsFoundTheSameGiveTheSameValuesAtEveryBar) {
  struct PairCase {
    const char* first;
    const char* second;
    int same;  // 1 found the same, 0 not, -1 either (the compiler decides whether they share a series)
  };
  const PairCase cases[] = {
      {"ref(open, 1)", "ref(open, 1)", 1},
      {"ref(open, 1)", "ref(open, 2)", 0},
      {"close - ref(close, -2)", "close - ref(close, -2)", 1},
      {"close + 1", "close + 2", 0},
      {"close + 1", "close - 1", 0},
      {"open", "close", 0},
      {"close + 1.5", "close + 1.5", 1},
      {"close + 1.5", "close + 1.25", 0},
      {"mov(close,3,s) - ref(close, -1) + 2", "mov(close,3,s) - ref(close, -1) + 2", 1},
      {"mov(close,3,s) - ref(close, -1) + 2", "mov(close,4,s) - ref(close, -1) + 2", 0},
      {"ref(open, 1)", "ref(open, 1) + 0", 0},
      {"random(1, 100)", "random(1, 100)", -1},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    // Both compiled into one formula set, as a run compiles its entry and exit prices.
    ManageEvalContext(context, kPoolRewind);
    ManageExpressionNodes(context, kPoolRewind);
    ManagePriceSourceItems(context, kPoolRewind);
    ConditionNode* roots[2] = {};
    for (int i = 0; i < 2; ++i) {
      roots[i] = ManageEvalContext(context, kPoolNext);
      char message[kErrorTextSize] = {};
      ASSERT_EQ(CompileFormula(i == 0 ? c.first : c.second, kCompileRun, message, roots[i], context, 0), 0) << message;
      ASSERT_TRUE(IsBarwiseList(roots[i]->left));
    }
    const bool same = SameBarwiseLists(roots[0]->left, roots[1]->left);
    if (c.same >= 0) {
      EXPECT_EQ(same, c.same == 1);
    }
    EXPECT_EQ(SameBarwiseLists(roots[1]->left, roots[0]->left), same);
    if (!same) continue;
    BarRangeScratch scratch;
    std::vector<double> values[2];
    std::vector<uint8_t> errors[2];
    for (int i = 0; i < 2; ++i) {
      values[i].resize(bars.size());
      errors[i].resize(bars.size());
      EvaluateListOverBars(roots[i]->left, context, values[i].data(), errors[i].data(), scratch);
    }
    EXPECT_EQ(std::memcmp(values[0].data(), values[1].data(), sizeof(double) * bars.size()), 0);
    EXPECT_EQ(errors[0], errors[1]);
  }
}

}  // namespace
}  // namespace mv::test
