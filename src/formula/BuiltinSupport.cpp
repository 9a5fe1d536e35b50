/*
 * Implements the helpers that built-in routines share. A routine starts with BeginBuiltin, which
 * writes its name and, in describe mode, resets the parameter description that DescribeParam then
 * fills. Static parameters are evaluated once at bar 0, then truncated or clamped. A sub-call
 * copies the caller's record so that the nested routine writes into one of the caller's scratch
 * series, and is fed synthetic nodes.
 */
#include "formula/BuiltinSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "formula/Evaluate.h"
#include "formula/FormulaIds.h"

namespace mv {

void WriteFormulaName(FormulaCall& call, std::string_view name) {
  // "%.*s" reads at most name.size() bytes, since a string_view need not end in a null.
  std::snprintf(call.name, sizeof call.name, "%.*s", static_cast<int>(name.size()), name.data());
}

bool BeginBuiltin(FormulaCall& call, int32_t paramCount, int32_t resultType) {
  WriteFormulaName(call, FormulaIdName(call.formulaId));
  if (call.mode & kModeDescribe) {
    ResetParamDescription(call.paramInfo);
    call.paramInfo->formulaId = call.formulaId;
    call.paramInfo->paramCount = paramCount;
    call.paramInfo->resultType = resultType;
    call.paramInfo->nodeKind = kNodeFormula;
  }
  // Describe and compute are separate bits; only the compute bit decides whether the routine goes
  // on.
  return (call.mode & kModeCompute) != 0;
}

void DescribeParam(FormulaParamInfo& info, int index, int32_t type, const char* name, double minimum,
                   double maximum, bool isStatic) {
  info.paramType[index] = type;
  std::snprintf(info.paramName[index], sizeof info.paramName[index], "%s", name);
  info.minimum[index] = minimum;
  info.maximum[index] = maximum;
  info.isStatic[index] = isStatic ? 1 : 0;
}

double StaticNumberParameter(FormulaCall& call, int index) {
  // Cleared first so that a flag left by an earlier evaluation is not read as this parameter's
  // error.
  call.context->errorFlag = 0;
  return EvaluateParameterAtBar(0, call.params[index], call.context);
}

int32_t StaticIntegerParameter(FormulaCall& call, int index) {
  return TruncatedInt(StaticNumberParameter(call, index));
}

int32_t StaticLengthParameter(FormulaCall& call, int index) {
  return ClampLength(StaticNumberParameter(call, index), call.barCount);
}

bool ReadLength(FormulaCall& call, int index, int32_t& n) {
  n = StaticLengthParameter(call, index);
  if (n >= 1) return true;
  ClearFormulaOutputs(call);
  return false;
}

int RunSubCall(const FormulaCall& call, int32_t formulaId, int k, ExpressionNode* param1, ExpressionNode* param2,
               ExpressionNode* param3) {
  FormulaCall sub = call;
  sub.formulaId = formulaId;
  // The sub-call's output is the caller's scratch series k: with ordinal 5 and k 1 it writes
  // series 6.
  sub.ordinal = call.ordinal + k;
  sub.paramInfo = nullptr;
  // Every slot is cleared so that none of the caller's parameters reaches the sub-call beyond the
  // three given.
  for (ExpressionNode*& p : sub.params) p = nullptr;
  sub.params[0] = param1;
  sub.params[1] = param2;
  sub.params[2] = param3;
  return RunBuiltinFormula(sub);
}

ExpressionNode ScratchReader(const FormulaCall& call, int k) {
  ExpressionNode node = MakePriceFieldNode(kNodeFormula);
  node.dataType = kTypeNumber;
  node.seriesSlot = call.ordinal + k;
  return node;
}

ExpressionNode MakePriceFieldNode(int32_t kind) {
  ExpressionNode node;
  // Zeroes every field, including those not set below.
  std::memset(&node, 0, sizeof node);
  node.operation = kOperatorAdd;
  node.dataType = kind == kNodeVolume || kind == kNodeOpenInterest || kind == kNodeDate ? kTypeInteger : kTypeNumber;
  node.kind = kind;
  return node;
}

}  // namespace mv
