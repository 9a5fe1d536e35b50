#include "formula/FormulaCall.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/AppState.h"
#include "core/Keywords.h"
#include "core/TrackedAlloc.h"
#include "formula/BuiltinSupport.h"
#include "formula/FormulaIds.h"
#include "formula/SeriesCache.h"

namespace mv {

void ResetParamDescription(FormulaParamInfo* info) {
  std::memset(info, 0, sizeof *info);
  for (int i = 0; i < kFormulaParams; ++i) {
    info->minimum[i] = kNoBound;
    info->maximum[i] = kNoBound;
  }
  info->altParamCount = -1;
}

void ClearFormulaOutputs(FormulaCall& call) {
  Values* out = OutputSeries(call);
  if (!out) return;
  for (int32_t i = 0; i < call.barCount; ++i) SetNoValue(out[i]);
}

void ClearFormulaOutput(FormulaCall& call, int32_t seriesNumber) {
  EvalContext* c = call.context;
  if (seriesNumber < 0 || seriesNumber >= kWorkGlobalSlots || !c->workGlobal[seriesNumber]) return;
  int32_t bars = c->symbol ? c->symbol->barCount : 0;
  if (bars > c->workGlobalLength) bars = c->workGlobalLength;
  if (bars > 0) std::memset(c->workGlobal[seriesNumber], 0, sizeof(Values) * static_cast<size_t>(bars));
}

int CallFormula(ExpressionNode* node, int compileMode, char* errorText, EvalContext* context) {
  if (compileMode == 0 || node->formulaId == kFormulaLibraryCustom || node->formulaId == kFormulaScriptCustom) {
    context->mayLeaveCellsUnwritten = true;
  }
  if (compileMode == 0) return 0;

  FormulaCall call;
  std::memset(&call, 0, sizeof call);
  call.context = context;
  call.mode = kModeCompute;
  call.formulaId = node->formulaId;
  if (node->formulaId == 163 || node->formulaId == 167) {
    std::snprintf(call.name, sizeof call.name, "%s", node->customName);
  }
  for (int i = 0; i < kFormulaParams; ++i) call.params[i] = node->params[i];
  call.paramInfo = nullptr;

  call.ordinal = context->callCounter;
  node->seriesSlot = call.ordinal;
  ++context->callCounter;
  auto fail = [&](const char* text) {
    std::snprintf(errorText, kErrorTextSize, "%s", text);
    SetInterpreterError(text, context);
    return 1;
  };
  if (context->callCounter + kScratchSeries + 1 >= kWorkGlobalSlots) {
    return fail("WorkGlobal overlow.  Expression is too long.");
  }
  if (context->callCounter < 0 || call.ordinal < 0) {
    return fail("WorkGlobal indexing error.  Please let the developers know of this error.");
  }

  // A symbol longer than the work series (a caller that did not resize first) would write past
  // their end: the series grow to the symbol's bars before anything is written.
  if (context->symbol && context->symbol->barCount > context->workGlobalLength &&
      ResizeWorkGlobal(context, context->symbol->barCount)) {
    return fail("WorkGlobal indexing error.  Please let the developers know of this error.");
  }
  // Slots are filled from 0 upward without gaps: freeing and resizing walk them up to the
  // first empty slot, and the call record carries them up to there. A counter that starts above
  // 0 therefore fills the slots below its ordinal too.
  for (int32_t slot = 0; slot <= call.ordinal + kScratchSeries; ++slot) {
    if (context->workGlobal[slot]) continue;
    size_t bytes = sizeof(Values) * static_cast<size_t>(context->workGlobalLength);
    auto* series = static_cast<Values*>(AllocTracked(bytes));
    if (!series) return fail("WorkGlobal indexing error.  Please let the developers know of this error.");
    std::memset(series, 0, bytes);
    context->workGlobal[slot] = series;
  }

  for (int slot = 0; slot < kWorkGlobalSlots && context->workGlobal[slot]; ++slot) {
    call.series[slot] = context->workGlobal[slot];
  }
  call.prices = context->prices;
  call.barCount = context->symbol ? context->symbol->barCount : 0;
  call.node = node;

  context->errorText[0] = 0;
  // A call kept for the symbol stands in for running it again: its routine would write the very
  // same cells (see formula/SeriesCache.h). A context that reads kept calls in place shows the
  // kept cells in the slot; others get them copied in. Calls under a switch, or of a context
  // whose readers may read cells a call leaves unwritten, are copied: the slot's cells past the
  // call's bars must stay readable.
  const std::string* keptKey = nullptr;
  if (context->seriesCache && call.barCount > 0) {
    if (auto at = context->seriesKeys.find(node); at != context->seriesKeys.end()) keptKey = &at->second;
  }
  if (keptKey) {
    if (const SeriesCache::Series kept = context->seriesCache->Find(*keptKey);
        kept && kept->size() == static_cast<size_t>(call.barCount)) {
      if (context->readKeptInPlace && !context->mayLeaveCellsUnwritten) {
        ShowKeptSlot(context, call.ordinal, kept);
      } else {
        std::memcpy(call.series[call.ordinal], kept->data(), sizeof(Values) * kept->size());
        context->seriesWrittenEnd = std::max(context->seriesWrittenEnd, context->callCounter);
      }
      context->formulaCalled = 1;
      return 0;
    }
  }
  if (RunBuiltinFormula(call) == 0) {
    if (keptKey) context->seriesCache->Offer(*keptKey, call.series[call.ordinal], call.barCount);
    return 0;
  }
  if (context->errorText[0]) std::snprintf(errorText, kErrorTextSize, "%s", context->errorText);
  context->errorFlag = 1;
  return 1;
}

int RunBuiltinFormula(FormulaCall& call) {
  EvalContext* c = call.context;
  c->formulaCalled = 1;
  // A routine that computes writes its own series and its scratch series above it: readers see
  // those again. (A description writes none; its record's ordinal is 0, whatever the call's.)
  if ((call.mode & kModeCompute) && c->keptSlotsEnd > call.ordinal) {
    ForgetKeptSlots(c, call.ordinal, call.ordinal + kScratchSeries + 1);
  }
  if (call.mode & kModeCompute) c->seriesWrittenEnd = std::max(c->seriesWrittenEnd, c->callCounter);
  const int32_t keptFlag = c->errorFlag;
  BuiltinRoutine routine = FormulaRoutine(call.formulaId);

  if (SectorIndexesOff.load() && !IsNonSectorFunction(call.formulaId) && routine) {
    FormulaCall nameOnly;
    std::memset(&nameOnly, 0, sizeof nameOnly);
    nameOnly.context = c;
    nameOnly.formulaId = call.formulaId;
    routine(nameOnly);
    SetInterpreterErrorF(c,
                         "Formula %s( ) is available only when Sector Indexes are turned on.  See the Setups > "
                         "System Settings menu, General tab for this setting.",
                         nameOnly.name);
    return 1;
  }

  int result = routine ? routine(call) : kFormulaUndefinedResult;
  if (result == kFormulaUndefinedResult) {
    SetInterpreterErrorF(c, "Formula is undefined: %d", call.formulaId);
    return 1;
  }
  c->errorFlag = keptFlag;
  if (result != 0 && c->errorText[0] == 0) {
    SetInterpreterErrorF(c, "Undefined error in formula: %s", call.name);
    c->errorFlag = keptFlag;
  }
  return result;
}

}  // namespace mv
