#include "formula/BuiltinsMath.h"

#include "formula/BuiltinSupport.h"

namespace mv {

// The averages themselves are not built yet; the description lets the compiler check calls.
int FormulaMov(FormulaCall& call) {
  if (call.mode & kModeDescribe) {
    FormulaParamInfo& info = *call.paramInfo;
    ResetParamDescription(&info);
    info.formulaId = call.formulaId;
    info.paramCount = 3;
    info.resultType = kTypeNumber;
    info.nodeKind = kNodeFormula;
    DescribeParam(info, 0, kTypeNumber, "dValue", kNoBound, kNoBound, false);
    DescribeParam(info, 1, kTypeInteger, "iDays", 1, kNoBound, true);
    DescribeParam(info, 2, kTypeAveraging, "sSWE", kNoBound, kNoBound, false);
    if (!(call.mode & kModeCompute)) {
      WriteFormulaName(call, "mov");
      return 0;
    }
  }
  return FormulaNotBuilt(call);
}
int FormulaTema(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaPo(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaTrix(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaVo(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaWsm(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaAbs(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaAdd(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaCeil(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaAccum(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaDiv(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaFloor(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaFrac(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaIsGapUp(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaIsGapDown(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaHighest(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaIsInside(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaInt(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaIsvalid(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaLowest(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaHigher(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaLower(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaMod(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaMult(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaNeg(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaIsOutside(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaSum(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaSub(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaCos(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaCosh(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaSin(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaSinh(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaTan(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaTanh(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaSqr(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaHypot(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaLog(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaLog10(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaMid(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaAcos(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaAsin(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaAtan(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaRandom(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaBarcount(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaVariable(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaLastvalue(FormulaCall& call) { return FormulaNotBuilt(call); }

}  // namespace mv
