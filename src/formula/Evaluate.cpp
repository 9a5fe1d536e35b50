#include "formula/Evaluate.h"

#include <cmath>

#include "core/Numbers.h"

namespace mv {

namespace {

double PriceValue(double price, double sign, EvalContext* c) {
  if (price == 0) {
    c->errorFlag = 1;
    return 0;
  }
  return price * sign;
}

double CellValue(const Values* series, int32_t index, double sign, EvalContext* c) {
  if (!series || !HasValue(series[index])) {
    c->errorFlag = 1;
    return 0;
  }
  return series[index].value * sign;
}

// The offset of ref and dirref at the bar, rounded half away from zero.
int32_t RoundedOffset(int32_t bar, ExpressionNode* node, EvalContext* c) {
  double k = node->offsetExpression ? EvaluateExpressionAtBar(bar, node->offsetExpression, c, nullptr, 1) : 0;
  return static_cast<int32_t>(std::round(k));
}

double OperandValue(int32_t bar, ExpressionNode* node, double sign, EvalContext* c) {
  const int32_t bars = c->symbol ? c->symbol->barCount : 0;
  const Prices& p = c->prices[bar];
  auto series = [&](int32_t slot) -> const Values* {
    return slot >= 0 && slot < kWorkGlobalSlots ? c->workGlobal[slot] : nullptr;
  };
  switch (node->kind) {
    case kNodeInteger: return static_cast<double>(node->integerValue) * sign;
    case kNodeReal: return node->realValue * sign;
    case kNodeFormula: return CellValue(series(node->seriesSlot), bar, sign, c);
    case kNodeOpen: return PriceValue(p.open, sign, c);
    case kNodeHigh: return PriceValue(p.high, sign, c);
    case kNodeLow: return PriceValue(p.low, sign, c);
    case kNodeClose: return PriceValue(p.close, sign, c);
    case kNodeVolume: return p.volume * GetVolumeFactor() * sign;
    case kNodeOpenInterest: return p.openInterest * sign;
    case kNodeEntryPrice: return c->entryPrice * sign;
    case kNodeDaysHeld: return c->daysHeld * sign;
    case kNodeDate:
      if (p.date == 0) {
        c->errorFlag = 1;
        return 0;
      }
      return p.date * sign;
    case kNodeScriptVariable: return CellValue(node->scriptSeries, bar, sign, c);
    case kNodeTotalBars: return bars;
    case kNodeRef: {
      int32_t at = bar + RoundedOffset(bar, node, c);
      if (at < 0 || at > bars - 1) {
        c->errorFlag = 1;
        return 0;
      }
      return CellValue(series(node->seriesSlot), at, sign, c);
    }
    case kNodeDirRef: {
      int32_t k = RoundedOffset(bar, node, c);
      if (k < 1 || k > bars) {
        c->errorFlag = 1;
        return 0;
      }
      return CellValue(series(node->seriesSlot), k - 1, sign, c);
    }
    case kNodePrev: return c->prevValue * sign;
    case kNodeHighPrice: return c->highPrice * sign;
    case kNodeLowPrice: return c->lowPrice * sign;
    // The stop tests and GTC orders read the open trade through the run engine; they are
    // evaluated with the trade code and give 0 here.
    default: return 0;
  }
}

double Join(double accumulator, double value, int32_t operation, EvalContext* c, bool& failed) {
  switch (operation) {
    case kOperatorAdd: return accumulator + value;
    case kOperatorSubtract: return accumulator - value;
    case kOperatorMultiply: return accumulator * value;
    case kOperatorDivide: return SafeDivide(accumulator, value);
    default:
      c->errorFlag = 1;
      failed = true;
      return 0;
  }
}

}  // namespace

double EvaluateExpressionAtBar(int32_t bar, ExpressionNode* list, EvalContext* context, ExpressionNode** stopNode,
                               int topLevel) {
  if (stopNode) *stopNode = nullptr;
  const int32_t bars = context->symbol ? context->symbol->barCount : 0;
  if (!list || bar < 0 || bar > bars - 1 || !context->prices) {
    context->errorFlag = 1;
    return 0;
  }
  double accumulator = 0;
  int32_t level = list->level;
  ExpressionNode* node = list;
  while (node) {
    const double sign = node->negate ? -1.0 : 1.0;
    if (node->level < level) {
      if (!topLevel) {
        if (stopNode) *stopNode = node;
        return accumulator;
      }
      level = node->level;
    }
    double value = 0;
    ExpressionNode* after = node->next;
    if (node->isGroup) {
      ExpressionNode* stop = nullptr;
      value = node->next ? sign * EvaluateExpressionAtBar(bar, node->next, context, &stop, 0) : 0;
      after = stop;
    } else if (node->level > level) {
      // A deeper run without a head: evaluated as a group whose first operator is taken as add;
      // the node's sign applies to the whole run, once.
      ExpressionNode* stop = nullptr;
      const int32_t operation = node->operation;
      const int32_t negate = node->negate;
      node->operation = kOperatorAdd;
      node->negate = 0;
      value = sign * EvaluateExpressionAtBar(bar, node, context, &stop, 0);
      node->operation = operation;
      node->negate = negate;
      after = stop;
    } else {
      value = OperandValue(bar, node, sign, context);
    }
    bool failed = false;
    accumulator = Join(accumulator, value, node->operation, context, failed);
    if (failed) return 0;
    node = after;
  }
  return accumulator;
}

double EvaluateParameterAtBar(int32_t bar, ExpressionNode* list, EvalContext* context) {
  return EvaluateExpressionAtBar(bar, list, context, nullptr, 1);
}

}  // namespace mv
