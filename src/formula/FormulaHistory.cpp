#include "formula/FormulaHistory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "formula/BuiltinTable.h"
#include "formula/Compile.h"
#include "formula/EvalContext.h"
#include "formula/FormulaCall.h"
#include "formula/FormulaIds.h"
#include "formula/FormulaNodes.h"
#include "formula/ParameterShifts.h"

namespace mv {
namespace {

// No formula reads further back than the price store holds days; a longer length is cut here.
constexpr int32_t kLongestHistory = 11323;
// Sub-conditions inside sub-conditions are followed this deep.
constexpr int kSubConditionDepth = 8;

int32_t Bounded(double bars) {
  if (!(bars > 0)) return 0;
  return bars >= kLongestHistory ? kLongestHistory : static_cast<int32_t>(bars);
}

// The first bars of the compiled calls of one context.
class HistoryWalk {
 public:
  explicit HistoryWalk(EvalContext* context) : context_(context) {}

  // A list of operands has a value where each of them has one.
  int32_t List(const ExpressionNode* list) {
    int32_t first = 0;
    for (const ExpressionNode* node = list; node; node = node->next) first = std::max(first, Node(node));
    return first;
  }

  int32_t Node(const ExpressionNode* node) {
    if (node->formulaId <= 0) return 0;  // a number, a price field, a trade value
    if (const auto found = known_.find(node); found != known_.end()) return found->second;
    known_[node] = 0;
    const int32_t first = Bounded(Call(*node));
    known_[node] = first;
    return first;
  }

 private:
  int32_t Call(const ExpressionNode& node) {
    FirstBarInputs inputs{};
    for (const ExpressionNode* param : node.params) {
      if (param) inputs.seriesFrom = std::max(inputs.seriesFrom, List(param));
    }
    const BuiltinRow* row = FindBuiltinRow(node.formulaId);
    // The script and library formulas are the user's own: only their inputs are known.
    if (!row || !row->firstBar || node.formulaId == kFormulaLibraryCustom ||
        node.formulaId == kFormulaScriptCustom) {
      return inputs.seriesFrom;
    }
    auto info = std::make_unique<FormulaParamInfo>();
    if (!Describe(node.formulaId, *info)) return inputs.seriesFrom;
    for (int k = 0; k < kFormulaParams; ++k) {
      if (info->paramType[k] != kTypeInteger || !node.params[k]) continue;
      int varying = 0;
      const double value = EvaluateStatic(node.params[k], varying);
      if (!varying) inputs.length[k] = Bounded(std::trunc(value));
    }
    int32_t first = row->firstBar(inputs);
    if (first == kFirstBarFromValues) first = inputs.seriesFrom + 1;
    if (node.formulaId == kFormulaRef && node.offsetExpression) {
      // ref() reads the bar `offset` away: an offset back in time needs that many bars more.
      int varying = 0;
      const double offset = EvaluateStatic(node.offsetExpression, varying);
      if (!varying && offset < 0) first = inputs.seriesFrom + Bounded(std::round(-offset));
    }
    return first;
  }

  bool Describe(int32_t formulaId, FormulaParamInfo& info) {
    auto call = std::make_unique<FormulaCall>();
    std::memset(static_cast<void*>(call.get()), 0, sizeof *call);
    call->context = context_;
    call->mode = kModeDescribe;
    call->formulaId = formulaId;
    call->paramInfo = &info;
    ResetParamDescription(&info);
    const int32_t flag = context_->errorFlag;
    const bool described = RunBuiltinFormula(*call) == 0;
    context_->errorFlag = flag;
    return described;
  }

  EvalContext* context_;
  std::unordered_map<const ExpressionNode*, int32_t> known_;
};

// Every compiled call of the context and of its sub-conditions' contexts.
int32_t ContextHistory(EvalContext* context, int depth) {
  HistoryWalk walk(context);
  int32_t first = 0;
  const ExpressionNode* node = context->expressionHead;
  for (int32_t i = 0; node && i < context->expressionsInUse; ++i, node = node->poolLink) {
    first = std::max(first, walk.Node(node));
  }
  if (depth >= kSubConditionDepth) return first;
  int32_t position = 0, end = 0;
  for (HashCell<Etype>* cell = context->subConditions.HashTableNext(position, end); !end;
       cell = context->subConditions.HashTableNext(position, end)) {
    const auto* sub = static_cast<const SubCondition*>(cell->payload);
    if (sub && sub->context) first = std::max(first, ContextHistory(sub->context, depth + 1));
  }
  return first;
}

}  // namespace

int32_t FormulaHistoryBars(EvalContext* context, std::string_view text, int32_t stringKind) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return 0;
  if (EvaluateFormulaText(context, text, std::string(), stringKind, 0) == 0) return -1;
  return ContextHistory(context, 0);
}

}  // namespace mv
