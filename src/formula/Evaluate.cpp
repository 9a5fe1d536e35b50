#include "formula/Evaluate.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "core/CompareDoubles.h"
#include "core/Numbers.h"

namespace mv {

namespace {

std::atomic<GtcFillHook> FillHook{nullptr};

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

// The leverage factor W of the stop tests and GTC orders: 1 unless the formula's second
// parameter is the keyword for leveraged; then from the Trade Settings of the security kind.
double LeverageFactor(ExpressionNode* node, EvalContext* c) {
  if (!node->params[1] || node->params[1]->kind != kNodeLeveraged || !c->tradeSettings || !c->symbol) return 1;
  const TradeSettings& s = *c->tradeSettings;
  const int kind = c->symbol->securityKind < kSecurityKinds ? c->symbol->securityKind : SECURITY_KIND_STOCK;
  if (!c->shortTrade) {
    if (s.LongMarginDisabled[kind]) return 1;
    return SafeDivide(100, s.LongInitialMargin);
  }
  return s.ShortFullLeverage[kind] ? SafeDivide(100, s.ShortInitialMargin - 100) : 1;
}

// The formula's own amount at the bar (its work series); no value sets the flag.
double OwnAmount(int32_t bar, ExpressionNode* node, EvalContext* c) {
  const Values* series =
      node->seriesSlot >= 0 && node->seriesSlot < kWorkGlobalSlots ? c->workGlobal[node->seriesSlot] : nullptr;
  return CellValue(series, bar, 1.0, c);
}

// stopdown, stopup, traildown, trailup: 1 when the close has moved past the stop, else 0.
double StopTest(int32_t bar, ExpressionNode* node, EvalContext* c) {
  const double amount = OwnAmount(bar, node, c);
  const bool down = node->kind == kNodeStopDown || node->kind == kNodeTrailDown;
  const double reference = node->kind == kNodeStopDown || node->kind == kNodeStopUp ? c->entryPrice
                           : node->kind == kNodeTrailDown                           ? c->trailHigh
                                                                                    : c->trailLow;
  const double close = c->prices[bar].close;
  const RunSymbol& symbol = *c->symbol;
  if (symbol.securityKind == SECURITY_KIND_FUTURE || symbol.securityKind == SECURITY_KIND_FOREX) {
    double stop;
    if (symbol.securityKind == SECURITY_KIND_FUTURE) {
      const double move = SafeDivide(amount, symbol.pointValue) / 100 * symbol.margin;
      stop = down ? reference - move : reference + move;
    } else {
      const double percent = SafeDivide(amount, symbol.margin);
      stop = reference * (down ? 100 - percent : 100 + percent) / 100;
    }
    return down ? (stop >= close ? 1 : 0) : (stop <= close ? 1 : 0);
  }
  const double move = SafeDivide(down ? reference - close : close - reference, reference);
  return 100 * move * LeverageFactor(node, c) > amount ? 1 : 0;
}

// GTCStop, GTCLimit, GTCTrailStop: the fill price when the order fills at this bar, else 0.
double GtcOrder(int32_t bar, ExpressionNode* node, EvalContext* c) {
  const double amount = OwnAmount(bar, node, c);
  const bool limit = node->kind == kNodeGtcLimit;
  const bool isShort = c->shortTrade != 0;
  const double reference =
      node->kind == kNodeGtcTrailStop ? (isShort ? c->lowPrice : c->highPrice) : c->entryPrice;
  // Stops sit below a long trade and above a short one; a limit the other way round.
  const bool below = limit == isShort;
  const RunSymbol& symbol = *c->symbol;
  double price;
  if (symbol.securityKind == SECURITY_KIND_FUTURE) {
    const double move = SafeDivide(amount, symbol.pointValue) / 100 * symbol.margin;
    price = below ? reference - move : reference + move;
  } else {
    const double percent = symbol.securityKind == SECURITY_KIND_FOREX ? SafeDivide(amount, symbol.margin)
                                                                      : SafeDivide(amount, LeverageFactor(node, c));
    price = reference * (below ? 100 - percent : 100 + percent) / 100;
  }
  // The first order of the tree that filled at this bar fixes the fill of every later one.
  if (c->gtcFilled) return c->gtcPrice;
  GtcFillHook hook = FillHook.load(std::memory_order_relaxed);
  double fill = 0;
  c->gtcState = hook ? hook(c, price, limit ? 1 : 2, &fill) : 1;
  if (c->gtcState != 0) return 0;
  c->gtcFilled = 1;
  c->gtcPrice = fill;
  return fill;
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
    case kNodeVolume: return p.volume * c->volumeFactor * sign;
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
    case kNodeStopDown:
    case kNodeStopUp:
    case kNodeTrailDown:
    case kNodeTrailUp: return c->symbol ? StopTest(bar, node, c) : 0;
    case kNodeGtcStop:
    case kNodeGtcLimit:
    case kNodeGtcTrailStop: return c->symbol ? GtcOrder(bar, node, c) : 0;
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

GtcFillHook SetGtcFillHook(GtcFillHook hook) { return FillHook.exchange(hook); }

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

void GetStringParameter(EvalContext* context, const ExpressionNode* list, std::string& text) {
  if (list && list->kind == kNodeText) {
    text.assign(list->text, strnlen(list->text, sizeof list->text));
    return;
  }
  text.clear();
  context->errorFlag = 1;
}

namespace {

// A child of an and-list or or-list: the lists hold the child's pointer as their block. The
// nodes are walked directly so that no list lock or cursor is touched per bar.
inline ConditionNode* ChildAt(const LinkListNode* n) {
  ConditionNode* child = nullptr;
  std::memcpy(&child, n->data, sizeof child);
  return child;
}

}  // namespace

int EvaluateCondition(ConditionNode* node, EvalContext* context) {
  if ((!node->left && !node->right) || (node->leftText[0] == 0 && node->rightText[0] == 0)) return 1;
  const int32_t bar = context->currentBar;
  const double left = node->left ? EvaluateExpressionAtBar(bar, node->left, context, nullptr, 1) : 0;
  const double right = node->right ? EvaluateExpressionAtBar(bar, node->right, context, nullptr, 1) : 0;
  const int order = CompareDoubles(left, right);
  switch (node->comparison) {
    case kCompareEqual: return order == 0;
    case kCompareAbove: return order == 1;
    case kCompareAboveOrEqual: return order == 1 || order == 0;
    case kCompareBelow: return order == -1;
    case kCompareBelowOrEqual: return order == -1 || order == 0;
    case kCompareNotEqual: return order == 1 || order == -1;
    default: return 0;
  }
}

int EvaluateConditionTree(ConditionNode* node, EvalContext* context) {
  if (!node) return 0;
  if (node->cachedResult == -1) node->cachedResult = EvaluateCondition(node, context);
  bool andTrue = false;
  if (node->cachedResult == 1) {
    bool all = true;
    for (const LinkListNode* n = node->andList.first; n; n = n->next) {
      ConditionNode* child = ChildAt(n);
      if (child && !EvaluateConditionTree(child, context)) {
        all = false;
        break;
      }
    }
    if (all) {
      if (!context->evaluateAllBranches) return 1;
      andTrue = true;
    }
  }
  node->cachedResult = 0;
  bool anyOr = false;
  for (const LinkListNode* n = node->orList.first; n; n = n->next) {
    ConditionNode* child = ChildAt(n);
    if (!child) continue;
    if (EvaluateConditionTree(child, context)) {
      if (!context->evaluateAllBranches) return 1;
      anyOr = true;
    }
  }
  return andTrue || anyOr ? 1 : 0;
}

}  // namespace mv
