// Reading an expression list as a number at one bar: the per-bar walk that conditions,
// calculations and the built-ins' parameters share. A value that does not exist at the bar
// (a work-series cell without a value, an open, high, low or close of 0, a date of 0, a bar
// outside the symbol's bars, an empty list) sets the context's errorFlag and yields 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/CompareDoubles.h"
#include "formula/EvalContext.h"
#include "formula/FormulaNodes.h"

namespace mv {

// The run engine's fill test for an exit order placed at `orderPrice` on the context's current
// bar, with order type 1 (limit) or 2 (stop), the context's tradeSettings and shortTrade. 0
// when the bar fills it, with the fill price in *fillPrice; non-zero otherwise. The result is
// kept as the context's gtcState. The run engine registers it at start-up (the formula code sits
// below the run engine); without it no GTC order fills.
using GtcFillHook = int (*)(EvalContext* context, double orderPrice, int32_t orderType, double* fillPrice);
// Installs the hook (null removes it). Returns the previous one.
GtcFillHook SetGtcFillHook(GtcFillHook hook);

// The value of an expression list at `bar`. With topLevel 1 the whole list is evaluated; with
// 0 (a group) the walk stops at the first node whose level is below the level it started at
// and reports that node in `stopNode`.
double EvaluateExpressionAtBar(int32_t bar, ExpressionNode* list, EvalContext* context, ExpressionNode** stopNode,
                               int topLevel);
// EvaluateExpressionAtBar at the top level: how built-ins read their parameters.
double EvaluateParameterAtBar(int32_t bar, ExpressionNode* list, EvalContext* context);

// The text of a text parameter: the `text` of the list's first node when that node is a text
// operand; otherwise `text` is empty and the context's errorFlag is set.
void GetStringParameter(EvalContext* context, const ExpressionNode* list, std::string& text);

// 1 or 0 for one condition at the context's currentBar: both sides at the top level, compared
// with CompareDoubles. A condition with neither side compiled, or with both side texts empty,
// is true. errorFlag is not looked at: a side without a value takes part as 0.
int EvaluateCondition(ConditionNode* node, EvalContext* context);
// 1 or 0 for a condition and everything hanging from it: true when its own comparison and all
// its and-children are true, or when one of its or-children is true. Or-children are not
// evaluated once the result is known, unless the context's evaluateAllBranches is set.
// Each condition is compared at most once per bar (cachedResult; operation 5 of
// ManageEvalContext resets it).
int EvaluateConditionTree(ConditionNode* node, EvalContext* context);

// ---- Whole bar ranges ----
// A list or condition whose operands read nothing but the bar they are evaluated at (numbers,
// the bar's prices, volume and date, cells of the formula calls' work series, and ref or dirref
// of such a series with an offset of that kind) has, at every bar, a value that only the bar
// decides. Such a list or tree is computed for every bar of the symbol in one pass per operand,
// giving exactly what the per-bar walk gives at each bar; anything that reads the open trade,
// the previous value, a script variable or a GTC order is not of that kind and stays with the
// per-bar walk.

// Buffers reused from symbol to symbol by the whole-range evaluations of one thread.
struct BarRangeScratch {
  std::vector<double> left, right, operand, offsets, offsetOperand;
  std::vector<uint8_t> leftErrors, rightErrors, offsetErrors;
  std::vector<uint8_t> conditionBits;  // one row of bars per condition of a tree
};

// True when every operand of the list reads only the bar it is evaluated at (see above) and
// the list is one flat run of operands joined by + - * /.
bool IsBarwiseList(const ExpressionNode* list);
// True when two lists IsBarwiseList accepts give the same values and errors at every bar over
// the same work series: operand for operand the same kind, sign, operation, number, work series
// and offset list. (Two price formulas of one text read the same series: the compiler gives a
// repeated call the series of its first occurrence.) False for operands it does not compare.
bool SameBarwiseLists(const ExpressionNode* a, const ExpressionNode* b);
// The list's value and error flag (1 where EvaluateExpressionAtBar would set errorFlag) at every
// bar of the context's symbol, into values[0 .. barCount - 1] and errors[...]. Only for a list
// IsBarwiseList accepts; the context's errorFlag is left as it was.
void EvaluateListOverBars(ExpressionNode* list, EvalContext* context, double* values, uint8_t* errors,
                          BarRangeScratch& scratch);
// The same at the bars first .. end - 1 alone (cut to the symbol's bars), into values[first ..
// end - 1] and errors[...]: each bar's value and error are those the whole range gives it, so
// a caller may work out only the bars it reads. The buffers are indexed by bar.
void EvaluateListAtBars(ExpressionNode* list, EvalContext* context, int32_t first, int32_t end, double* values,
                        uint8_t* errors, BarRangeScratch& scratch);
// The tree's result at every bar of the context's symbol: bit 0 what EvaluateConditionTree
// returns there, bit 1 the errorFlag it sets there (starting from 0), into results[0 ..
// barCount - 1]. False, with nothing written, when a condition of the tree is not barwise or
// the tree is too large; the per-bar walk is then used. The context's errorFlag and the nodes'
// cachedResult are left as they were.
bool EvaluateConditionTreeOverBars(ConditionNode* root, EvalContext* context, uint8_t* results,
                                   BarRangeScratch& scratch);

// A tree that is one comparison of two series reads (the commonest condition, a built-in
// against a built-in), worked out at the bars a caller reads rather than at every bar: At(u) is
// the byte EvaluateConditionTreeOverBars gives bar u. The cells are the compiled calls' series,
// read as they stand when At is called.
struct SingleComparison {
  const Values* left = nullptr;
  const Values* right = nullptr;
  double leftSign = 1, rightSign = 1;
  uint8_t byOrder[3] = {};  // the result for the orders -1, 0 and 1 of CompareDoubles
  // Each side is 0 + cell * sign, or 0 and an error without a value: exactly what the list walk
  // gives (x * 1 is x, so an unsigned side is its cell).
  uint8_t At(int32_t u) const {
    const bool leftHas = HasValue(left[u]);
    const bool rightHas = HasValue(right[u]);
    const double a = 0 + (leftHas ? left[u].value * leftSign : 0);
    const double b = 0 + (rightHas ? right[u].value * rightSign : 0);
    const uint8_t error = leftHas && rightHas ? 0 : 2;
    return static_cast<uint8_t>(byOrder[CompareBySign(a, b) + 1] | error);
  }
};
// True, with `out` set, when EvaluateConditionTreeOverBars would work the tree out as one such
// comparison; false (the tree is evaluated otherwise) when it would not.
bool SingleComparisonOf(ConditionNode* root, const EvalContext* context, SingleComparison& out);

}  // namespace mv
