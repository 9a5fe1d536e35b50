// Reading an expression list as a number at one bar: the per-bar walk that conditions,
// calculations and the built-ins' parameters share. A value that does not exist at the bar
// (a work-series cell without a value, an open, high, low or close of 0, a date of 0, a bar
// outside the symbol's bars, an empty list) sets the context's errorFlag and yields 0.
#pragma once

#include <cstdint>

#include "formula/EvalContext.h"
#include "formula/FormulaNodes.h"

namespace mv {

// The value of an expression list at `bar`. With topLevel 1 the whole list is evaluated; with
// 0 (a group) the walk stops at the first node whose level is below the level it started at
// and reports that node in `stopNode`.
double EvaluateExpressionAtBar(int32_t bar, ExpressionNode* list, EvalContext* context, ExpressionNode** stopNode,
                               int topLevel);
// EvaluateExpressionAtBar at the top level: how built-ins read their parameters.
double EvaluateParameterAtBar(int32_t bar, ExpressionNode* list, EvalContext* context);

}  // namespace mv
