#include "formula/Evaluate.h"

#include <algorithm>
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

// An offset of ref or dirref rounded half away from zero, kept within ±(bars + 1): beyond that
// it reads no cell either way, as NaN does, and no conversion or bar arithmetic can overflow.
int32_t BarOffset(double k, int32_t bars) {
  const double limit = bars + 1.0;
  if (!(k > -limit)) return k < 0 ? -(bars + 1) : bars + 1;
  if (k > limit) return bars + 1;
  return static_cast<int32_t>(std::round(k));
}

// The offset of ref and dirref at the bar (BarOffset).
int32_t RoundedOffset(int32_t bar, int32_t bars, ExpressionNode* node, EvalContext* c) {
  double k = node->offsetExpression ? EvaluateExpressionAtBar(bar, node->offsetExpression, c, nullptr, 1) : 0;
  return BarOffset(k, bars);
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
  return CellValue(WorkSeries(node->seriesSlot, c), bar, 1.0, c);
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

// The operands most conditions are made of (numbers, a formula's cell, the bar's prices) read
// inline into `value`: the per-bar walk meets them at every bar. False, with nothing read, for
// any other kind (OtherOperandValue).
inline bool PlainOperandValue(int32_t bar, const ExpressionNode* node, double sign, EvalContext* c, double& value) {
  switch (node->kind) {
    case kNodeInteger: value = static_cast<double>(node->integerValue) * sign; return true;
    case kNodeReal: value = node->realValue * sign; return true;
    case kNodeFormula: value = CellValue(WorkSeries(node->seriesSlot, c), bar, sign, c); return true;
    case kNodeOpen: value = PriceValue(c->prices[bar].open, sign, c); return true;
    case kNodeHigh: value = PriceValue(c->prices[bar].high, sign, c); return true;
    case kNodeLow: value = PriceValue(c->prices[bar].low, sign, c); return true;
    case kNodeClose: value = PriceValue(c->prices[bar].close, sign, c); return true;
    default: return false;
  }
}

// Every operand PlainOperandValue does not read.
double OtherOperandValue(int32_t bar, ExpressionNode* node, double sign, EvalContext* c) {
  const int32_t bars = c->symbol ? c->symbol->barCount : 0;
  const Prices& p = c->prices[bar];
  switch (node->kind) {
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
      int32_t at = bar + RoundedOffset(bar, bars, node, c);
      if (at < 0 || at > bars - 1) {
        c->errorFlag = 1;
        return 0;
      }
      return CellValue(WorkSeries(node->seriesSlot, c), at, sign, c);
    }
    case kNodeDirRef: {
      int32_t k = RoundedOffset(bar, bars, node, c);
      if (k < 1 || k > bars) {
        c->errorFlag = 1;
        return 0;
      }
      return CellValue(WorkSeries(node->seriesSlot, c), k - 1, sign, c);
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

double OperandValue(int32_t bar, ExpressionNode* node, double sign, EvalContext* c) {
  double value;
  return PlainOperandValue(bar, node, sign, c, value) ? value : OtherOperandValue(bar, node, sign, c);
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
    } else if (!PlainOperandValue(bar, node, sign, context, value)) {
      value = OtherOperandValue(bar, node, sign, context);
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

// 1 or 0: whether a CompareDoubles order (-1, 0, 1) meets the condition's comparison code.
int CompareResult(int32_t comparison, int order) {
  switch (comparison) {
    case kCompareEqual: return order == 0;
    case kCompareAbove: return order == 1;
    case kCompareAboveOrEqual: return order == 1 || order == 0;
    case kCompareBelow: return order == -1;
    case kCompareBelowOrEqual: return order == -1 || order == 0;
    case kCompareNotEqual: return order == 1 || order == -1;
    default: return 0;
  }
}

// A child of an and-list or or-list: the lists hold the child's pointer as their block. The
// nodes are walked directly so that no list lock or cursor is touched per bar.
inline ConditionNode* ChildAt(const LinkListNode* n) {
  ConditionNode* child = nullptr;
  std::memcpy(&child, n->data, sizeof child);
  return child;
}

// One side of a condition at the bar, as EvaluateExpressionAtBar gives it at the top level. A
// side of one number, price or formula cell (most sides are) is read without the list walk:
// the walk's accumulator 0 joined by add to the operand.
inline double SideValue(int32_t bar, ExpressionNode* list, EvalContext* c) {
  const int32_t bars = c->symbol ? c->symbol->barCount : 0;
  if (!list->next && !list->isGroup && list->operation == kOperatorAdd && bar >= 0 && bar < bars && c->prices) {
    double value;
    if (PlainOperandValue(bar, list, list->negate ? -1.0 : 1.0, c, value)) return 0 + value;
  }
  return EvaluateExpressionAtBar(bar, list, c, nullptr, 1);
}

}  // namespace

int EvaluateCondition(ConditionNode* node, EvalContext* context) {
  if ((!node->left && !node->right) || (node->leftText[0] == 0 && node->rightText[0] == 0)) return 1;
  const int32_t bar = context->currentBar;
  const double left = node->left ? SideValue(bar, node->left, context) : 0;
  const double right = node->right ? SideValue(bar, node->right, context) : 0;
  // CompareBySign gives CompareDoubles' order with one predictable branch in the common case.
  return CompareResult(node->comparison, CompareBySign(left, right));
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

namespace mv {

namespace {

bool IsJoinOperation(int32_t operation) {
  return operation == kOperatorAdd || operation == kOperatorSubtract || operation == kOperatorMultiply ||
         operation == kOperatorDivide;
}

// An operand whose value at a bar depends on that bar alone; ref and dirref only with an offset
// list that holds no ref or dirref of its own (allowRef false).
bool IsBarwiseOperand(const ExpressionNode* node, bool allowRef) {
  switch (node->kind) {
    case kNodeInteger:
    case kNodeReal:
    case kNodeFormula:
    case kNodeOpen:
    case kNodeHigh:
    case kNodeLow:
    case kNodeClose:
    case kNodeVolume:
    case kNodeOpenInterest:
    case kNodeDate:
    case kNodeTotalBars: return true;
    case kNodeRef:
    case kNodeDirRef: {
      if (!allowRef) return false;
      const ExpressionNode* offset = node->offsetExpression;
      if (!offset) return true;
      for (const ExpressionNode* n = offset; n; n = n->next) {
        if (n->isGroup || n->level != offset->level || !IsJoinOperation(n->operation) || !IsBarwiseOperand(n, false)) {
          return false;
        }
      }
      return true;
    }
    default: return false;
  }
}

// Joins each bar's operand value to the accumulator as Join does, one operation per loop.
void JoinOverBars(double* values, const double* operand, int32_t first, int32_t end, int32_t operation) {
  switch (operation) {
    case kOperatorAdd:
      for (int32_t u = first; u < end; ++u) values[u] = values[u] + operand[u];
      break;
    case kOperatorSubtract:
      for (int32_t u = first; u < end; ++u) values[u] = values[u] - operand[u];
      break;
    case kOperatorMultiply:
      for (int32_t u = first; u < end; ++u) values[u] = values[u] * operand[u];
      break;
    default:
      for (int32_t u = first; u < end; ++u) values[u] = SafeDivide(values[u], operand[u]);
      break;
  }
}

// A series cell at a bar with the node's sign, as CellValue reads it: 0 and an error where the
// cell holds no value.
inline void CellOverBar(const Values* cells, int32_t at, double sign, double& value, uint8_t& error) {
  if (!cells || !HasValue(cells[at])) {
    value = 0;
    error = 1;
  } else {
    value = cells[at].value * sign;
  }
}

// The flat list at the bars first..end - 1 of the symbol's `bars`, as EvaluateExpressionAtBar
// walks it: the accumulator starts at 0 and takes each operand with its operation. Every buffer
// is indexed by bar; a bar's values depend on that bar alone, whatever the bars walked with it.
// `operand` holds one operand's values at a time; `scratch` gives the buffers of a ref's offset
// list (null inside an offset list).
void FlatListOverBars(ExpressionNode* list, EvalContext* c, int32_t bars, int32_t first, int32_t end, double* values,
                      uint8_t* errors, double* operand, BarRangeScratch* scratch) {
  std::fill(values + first, values + end, 0.0);
  std::fill(errors + first, errors + end, uint8_t{0});
  const Prices* prices = c->prices;
  for (ExpressionNode* node = list; node; node = node->next) {
    const double sign = node->negate ? -1.0 : 1.0;
    switch (node->kind) {
      case kNodeInteger:
      case kNodeReal: {
        const double value = node->kind == kNodeInteger ? static_cast<double>(node->integerValue) * sign
                                                        : node->realValue * sign;
        std::fill(operand + first, operand + end, value);
        break;
      }
      case kNodeFormula: {
        const Values* cells = WorkSeries(node->seriesSlot, c);
        for (int32_t u = first; u < end; ++u) CellOverBar(cells, u, sign, operand[u], errors[u]);
        break;
      }
      case kNodeOpen:
      case kNodeHigh:
      case kNodeLow:
      case kNodeClose: {
        const int32_t kind = node->kind;
        for (int32_t u = first; u < end; ++u) {
          const Prices& p = prices[u];
          const double price = kind == kNodeOpen ? p.open : kind == kNodeHigh ? p.high : kind == kNodeLow ? p.low : p.close;
          if (price == 0) {
            operand[u] = 0;
            errors[u] = 1;
          } else {
            operand[u] = price * sign;
          }
        }
        break;
      }
      case kNodeRef:
      case kNodeDirRef: {
        // The offset at each bar, rounded as RoundedOffset rounds it; its errors count too.
        const double* offsets = nullptr;
        bool constantOffset = false;
        int32_t fixedOffset = 0;
        const ExpressionNode* offset = node->offsetExpression;
        if (offset && !offset->next && (offset->kind == kNodeInteger || offset->kind == kNodeReal)) {
          // A constant offset: one value for every bar.
          const double sign = offset->negate ? -1.0 : 1.0;
          const double constant = offset->kind == kNodeInteger ? static_cast<double>(offset->integerValue) * sign
                                                               : offset->realValue * sign;
          bool failed = false;
          fixedOffset = BarOffset(Join(0, constant, offset->operation, c, failed), bars);
          constantOffset = true;
        } else if (offset) {
          scratch->offsets.resize(static_cast<size_t>(bars));
          scratch->offsetErrors.resize(static_cast<size_t>(bars));
          scratch->offsetOperand.resize(static_cast<size_t>(bars));
          FlatListOverBars(node->offsetExpression, c, bars, first, end, scratch->offsets.data(),
                           scratch->offsetErrors.data(), scratch->offsetOperand.data(), nullptr);
          offsets = scratch->offsets.data();
          for (int32_t u = first; u < end; ++u) errors[u] |= scratch->offsetErrors[static_cast<size_t>(u)];
        }
        const Values* cells = WorkSeries(node->seriesSlot, c);
        const bool direct = node->kind == kNodeDirRef;
        for (int32_t u = first; u < end; ++u) {
          const int32_t k = constantOffset ? fixedOffset : offsets ? BarOffset(offsets[u], bars) : 0;
          const int32_t at = direct ? k - 1 : u + k;
          if (direct ? (k < 1 || k > bars) : (at < 0 || at > bars - 1)) {
            operand[u] = 0;
            errors[u] = 1;
          } else {
            CellOverBar(cells, at, sign, operand[u], errors[u]);
          }
        }
        break;
      }
      default: {
        // Volume, open interest, date and the bar count: the per-bar operand itself.
        const int32_t kept = c->errorFlag;
        for (int32_t u = first; u < end; ++u) {
          c->errorFlag = 0;
          operand[u] = OperandValue(u, node, sign, c);
          if (c->errorFlag) errors[u] = 1;
        }
        c->errorFlag = kept;
        break;
      }
    }
    JoinOverBars(values, operand, first, end, node->operation);
  }
}

int32_t RangeBars(const EvalContext* c) { return c->symbol && c->prices ? c->symbol->barCount : 0; }

// A side that is one formula series read at its bar (the commonest condition, a built-in
// against a built-in): its cells, and the sign of the read.
bool SingleCellSide(const ExpressionNode* list, const EvalContext* c, const Values*& cells, double& sign) {
  if (!list || list->next || list->kind != kNodeFormula || list->isGroup || list->operation != kOperatorAdd) return false;
  cells = WorkSeries(list->seriesSlot, c);
  sign = list->negate ? -1.0 : 1.0;
  return cells != nullptr;
}

// A condition whose two sides are single series reads: the comparison of its cells. False when
// the condition is not of that shape.
bool SingleCellComparison(const ConditionNode* node, const EvalContext* c, SingleComparison& out) {
  if (!SingleCellSide(node->left, c, out.left, out.leftSign) || !SingleCellSide(node->right, c, out.right, out.rightSign)) {
    return false;
  }
  for (int order = -1; order <= 1; ++order) {
    out.byOrder[order + 1] = static_cast<uint8_t>(CompareResult(node->comparison, order));
  }
  return true;
}

// Such a condition compared at every bar in one loop, the bits to out[u * stride]. False when
// the condition is not of that shape.
bool CompareSingleCells(const ConditionNode* node, const EvalContext* c, int32_t bars, uint8_t* out, size_t stride) {
  SingleComparison cmp;
  if (!SingleCellComparison(node, c, cmp)) return false;
  if (cmp.leftSign == 1 && cmp.rightSign == 1 && stride == 1) {
    // The commonest shape (a condition alone, neither side negated): the same values, as x * 1
    // is x, without the multiplications and the stride.
    const Values* leftCells = cmp.left;
    const Values* rightCells = cmp.right;
    for (int32_t u = 0; u < bars; ++u) {
      const bool leftHas = HasValue(leftCells[u]);
      const bool rightHas = HasValue(rightCells[u]);
      const double left = 0 + (leftHas ? leftCells[u].value : 0);
      const double right = 0 + (rightHas ? rightCells[u].value : 0);
      const uint8_t error = leftHas && rightHas ? 0 : 2;
      out[u] = static_cast<uint8_t>(cmp.byOrder[CompareBySign(left, right) + 1] | error);
    }
    return true;
  }
  for (int32_t u = 0; u < bars; ++u) out[static_cast<size_t>(u) * stride] = cmp.At(u);
  return true;
}

// The conditions of a tree, each once, with the positions of its and- and or-children.
constexpr size_t kMaxRangeConditions = 64;
struct TreeShape {
  std::vector<ConditionNode*> nodes;
  std::vector<std::vector<int32_t>> andChildren, orChildren;
};

int32_t CollectCondition(ConditionNode* node, TreeShape& shape) {
  for (size_t i = 0; i < shape.nodes.size(); ++i) {
    if (shape.nodes[i] == node) return static_cast<int32_t>(i);
  }
  if (shape.nodes.size() >= kMaxRangeConditions) return -1;
  const int32_t index = static_cast<int32_t>(shape.nodes.size());
  shape.nodes.push_back(node);
  shape.andChildren.emplace_back();
  shape.orChildren.emplace_back();
  for (int list = 0; list < 2; ++list) {
    for (const LinkListNode* n = (list == 0 ? node->andList : node->orList).first; n; n = n->next) {
      ConditionNode* child = ChildAt(n);
      if (!child) continue;  // skipped by the per-bar walk as well
      const int32_t at = CollectCondition(child, shape);
      if (at < 0) return -1;
      (list == 0 ? shape.andChildren : shape.orChildren)[static_cast<size_t>(index)].push_back(at);
    }
  }
  return index;
}

bool IsBarwiseCondition(const ConditionNode* node) {
  if ((!node->left && !node->right) || (node->leftText[0] == 0 && node->rightText[0] == 0)) return true;
  return (!node->left || IsBarwiseList(node->left)) && (!node->right || IsBarwiseList(node->right));
}

// EvaluateConditionTree at one bar over the conditions' results of that bar (bit 0 result,
// bit 1 error), with the same order, short cuts and cache; `error` collects the errors of the
// conditions it compares.
int TreeAtBar(int32_t index, const TreeShape& shape, const uint8_t* bits, int8_t* cached, bool allBranches,
              uint8_t& error) {
  const size_t i = static_cast<size_t>(index);
  if (cached[i] == -1) {
    cached[i] = static_cast<int8_t>(bits[i] & 1);
    error |= static_cast<uint8_t>(bits[i] >> 1);
  }
  bool andTrue = false;
  if (cached[i] == 1) {
    bool all = true;
    for (int32_t child : shape.andChildren[i]) {
      if (!TreeAtBar(child, shape, bits, cached, allBranches, error)) {
        all = false;
        break;
      }
    }
    if (all) {
      if (!allBranches) return 1;
      andTrue = true;
    }
  }
  cached[i] = 0;
  bool anyOr = false;
  for (int32_t child : shape.orChildren[i]) {
    if (TreeAtBar(child, shape, bits, cached, allBranches, error)) {
      if (!allBranches) return 1;
      anyOr = true;
    }
  }
  return andTrue || anyOr ? 1 : 0;
}

// Whether a tree is one condition as CollectCondition counts them: the root has no child but
// itself. Asked for every symbol a walk reads, so it collects nothing.
bool RootAlone(const ConditionNode* root) {
  for (const LinkList* list : {&root->andList, &root->orList}) {
    for (const LinkListNode* n = list->first; n; n = n->next) {
      const ConditionNode* child = ChildAt(n);
      if (child && child != root) return false;
    }
  }
  return true;
}

}  // namespace

bool IsBarwiseList(const ExpressionNode* list) {
  if (!list) return false;
  for (const ExpressionNode* n = list; n; n = n->next) {
    if (n->isGroup || n->level != list->level || !IsJoinOperation(n->operation) || !IsBarwiseOperand(n, true)) {
      return false;
    }
  }
  return true;
}

bool SameBarwiseLists(const ExpressionNode* a, const ExpressionNode* b) {
  for (; a && b; a = a->next, b = b->next) {
    if (a->kind != b->kind || a->negate != b->negate || a->operation != b->operation) return false;
    switch (a->kind) {
      case kNodeInteger:
        if (a->integerValue != b->integerValue) return false;
        break;
      case kNodeReal:
        // Bit for bit: 0 and -0 differ once divided by.
        if (std::memcmp(&a->realValue, &b->realValue, sizeof a->realValue) != 0) return false;
        break;
      case kNodeFormula:
        if (a->seriesSlot != b->seriesSlot) return false;
        break;
      case kNodeOpen:
      case kNodeHigh:
      case kNodeLow:
      case kNodeClose: break;
      case kNodeRef:
      case kNodeDirRef:
        if (a->seriesSlot != b->seriesSlot) return false;
        if ((a->offsetExpression || b->offsetExpression) &&
            (!a->offsetExpression || !b->offsetExpression ||
             !SameBarwiseLists(a->offsetExpression, b->offsetExpression))) {
          return false;
        }
        break;
      default: return false;
    }
  }
  return !a && !b;
}

void EvaluateListOverBars(ExpressionNode* list, EvalContext* context, double* values, uint8_t* errors,
                          BarRangeScratch& scratch) {
  EvaluateListAtBars(list, context, 0, RangeBars(context), values, errors, scratch);
}

void EvaluateListAtBars(ExpressionNode* list, EvalContext* context, int32_t first, int32_t end, double* values,
                        uint8_t* errors, BarRangeScratch& scratch) {
  const int32_t bars = RangeBars(context);
  first = std::max(first, 0);
  end = std::min(end, bars);
  if (first >= end) return;
  if (scratch.operand.size() < static_cast<size_t>(bars)) scratch.operand.resize(static_cast<size_t>(bars));
  FlatListOverBars(list, context, bars, first, end, values, errors, scratch.operand.data(), &scratch);
}

bool EvaluateConditionTreeOverBars(ConditionNode* root, EvalContext* context, uint8_t* results,
                                   BarRangeScratch& scratch) {
  const int32_t bars = RangeBars(context);
  if (!root || bars <= 0) return false;
  TreeShape shape;
  if (CollectCondition(root, shape) < 0) return false;
  for (const ConditionNode* node : shape.nodes) {
    if (!IsBarwiseCondition(node)) return false;
  }
  const size_t n = static_cast<size_t>(bars);
  const size_t count = shape.nodes.size();
  scratch.left.resize(n);
  scratch.right.resize(n);
  scratch.leftErrors.resize(n);
  scratch.rightErrors.resize(n);
  scratch.operand.resize(n);
  // Bits of condition k at bar u in conditionBits[u * count + k]: one bar's conditions together.
  // A single condition's bits are its results (bit 0 result, bit 1 error): written there at once.
  if (count > 1) scratch.conditionBits.resize(n * count);
  uint8_t* bits = count == 1 ? results : scratch.conditionBits.data();
  for (size_t k = 0; k < count; ++k) {
    ConditionNode* node = shape.nodes[k];
    if ((!node->left && !node->right) || (node->leftText[0] == 0 && node->rightText[0] == 0)) {
      for (size_t u = 0; u < n; ++u) bits[u * count + k] = 1;
      continue;
    }
    if (CompareSingleCells(node, context, bars, bits + k, count)) continue;
    double* left = scratch.left.data();
    double* right = scratch.right.data();
    uint8_t* leftErrors = scratch.leftErrors.data();
    uint8_t* rightErrors = scratch.rightErrors.data();
    for (int side = 0; side < 2; ++side) {
      ExpressionNode* list = side == 0 ? node->left : node->right;
      double* values = side == 0 ? left : right;
      uint8_t* errors = side == 0 ? leftErrors : rightErrors;
      if (list) {
        FlatListOverBars(list, context, bars, 0, bars, values, errors, scratch.operand.data(), &scratch);
      } else {
        std::fill(values, values + n, 0.0);
        std::fill(errors, errors + n, uint8_t{0});
      }
    }
    for (size_t u = 0; u < n; ++u) {
      const int result = CompareResult(node->comparison, CompareBySign(left[u], right[u]));
      bits[u * count + k] = static_cast<uint8_t>(result | ((leftErrors[u] | rightErrors[u]) << 1));
    }
  }
  if (count == 1) return true;
  const bool allBranches = context->evaluateAllBranches != 0;
  std::vector<int8_t> cached(count);
  for (size_t u = 0; u < n; ++u) {
    std::fill(cached.begin(), cached.end(), int8_t{-1});
    uint8_t error = 0;
    const int result = TreeAtBar(0, shape, bits + u * count, cached.data(), allBranches, error);
    results[u] = static_cast<uint8_t>(result | (error << 1));
  }
  return true;
}

bool SingleComparisonOf(ConditionNode* root, const EvalContext* context, SingleComparison& out) {
  if (!root || RangeBars(context) <= 0) return false;
  if (!RootAlone(root)) return false;
  const ConditionNode* node = root;
  if (!IsBarwiseCondition(node)) return false;
  // Without sides the whole-range evaluation gives every bar 1 without comparing anything.
  if ((!node->left && !node->right) || (node->leftText[0] == 0 && node->rightText[0] == 0)) return false;
  return SingleCellComparison(node, context, out);
}

}  // namespace mv
