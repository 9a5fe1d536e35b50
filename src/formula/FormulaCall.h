// The call record of a built-in formula, the description of its parameters, and the routines
// that run a built-in: CallFormula (one compiled formula node over the context's current
// prices) and RunBuiltinFormula (the dispatcher, also used in describe mode by the compiler and
// the calculation builder, and by built-ins for their sub-calls).
//
// A built-in routine computes its whole output series in one call, one cell per bar, into work
// series `ordinal` of the context; it may use work series ordinal + 1 ... ordinal + 10 as
// scratch and clears the ones it used before it returns. The contract, in order:
//   1. write the routine's own name into `name` (the custom formulas read it instead);
//   2. with kModeDescribe: ResetParamDescription on paramInfo, then fill it in;
//   3. without kModeCompute: return 0;
//   4. read parameters with EvaluateParameterAtBar: series parameters at every bar (errorFlag
//      cleared before, a set flag after means no value), static ones once at bar 0, lengths
//      truncated to integers and kept within the series (StaticLengthParameter, ReadLength);
//   5. write all barCount cells of the output (a value with valid 'Y', or 0 and valid 0);
//   6. sub-calls run through RunBuiltinFormula on a copy of the record with formulaId, ordinal
//      and params replaced;
//   7. return 0, or non-zero with a text in the context's errorText.
#pragma once

#include <cstdint>
#include <limits>

#include "formula/EvalContext.h"
#include "formula/FormulaNodes.h"
#include "formula/Values.h"
#include "prices/PriceFile.h"

namespace mv {

// Mode bits of a call.
constexpr int32_t kModeNameOnly = 0;
constexpr int32_t kModeCompute = 1;
constexpr int32_t kModeDescribe = 2;

constexpr int kFormulaNameSize = 52;
constexpr int kFormulaParams = 10;
// A call uses its output series and ten scratch series.
constexpr int kScratchSeries = 10;

constexpr double kNoBound = std::numeric_limits<double>::infinity();

struct FormulaParamInfo {
  int32_t paramCount;
  int32_t altParamCount;  // a second accepted count; -1 none
  int32_t resultType;     // 1 integer, 2 number
  int32_t nodeKind;       // kind of the calling node: 3 for an ordinary formula result
  int32_t paramType[kFormulaParams];
  char paramName[kFormulaParams][20];
  double minimum[kFormulaParams];  // kNoBound = no minimum
  double maximum[kFormulaParams];  // kNoBound = no maximum
  uint8_t isStatic[kFormulaParams];
  int32_t formulaId;
  uint8_t usage;  // 1 entry formulas only, 2 exit formulas only, 0 anywhere
};

struct FormulaCall {
  EvalContext* context;
  int32_t mode;  // kMode bits
  int32_t formulaId;
  char name[kFormulaNameSize];
  ExpressionNode* node;
  ExpressionNode* params[kFormulaParams];
  FormulaParamInfo* paramInfo;  // describe mode only
  int32_t ordinal;              // the output series is work series `ordinal`
  Values* series[kWorkGlobalSlots];
  Prices* prices;
  int32_t barCount;
};

using BuiltinRoutine = int (*)(FormulaCall& call);

// All bytes zero, every bound kNoBound, altParamCount -1.
void ResetParamDescription(FormulaParamInfo* info);

// Sets every one of the barCount cells of the call's output series to 0 without a value.
void ClearFormulaOutputs(FormulaCall& call);
// Fills work series `seriesNumber` of the call's context with zero bytes over the context's
// current bar count (used for scratch series).
void ClearFormulaOutput(FormulaCall& call, int32_t seriesNumber);

// Runs the built-in of one compiled formula node over the context's current prices, into the
// work series of the context's next call ordinal (recorded in the node). compileMode 0
// (verify) computes nothing. 0 when done; 1 with the text in `errorText` (at least
// kErrorTextSize bytes), the context's errorText and errorFlag set.
[[nodiscard]] int CallFormula(ExpressionNode* node, int compileMode, char* errorText, EvalContext* context);

// The dispatcher: 0 when done, non-zero on failure with the context's errorText set. Sets
// formulaCalled; keeps the context's errorFlag across the routine. Refuses sector formulas
// while sector indexes are turned off, and ids without a routine.
[[nodiscard]] int RunBuiltinFormula(FormulaCall& call);

// The routine bound to an id, or null for ids without one (43, 108, outside 1 to 225).
BuiltinRoutine FormulaRoutine(int32_t formulaId);

}  // namespace mv
