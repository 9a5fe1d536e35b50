#include "formula/BuiltinsConditions.h"

#include "formula/BuiltinSupport.h"

namespace mv {

int FormulaRef(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaRound(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaTrunc(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaSqrt(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaPower(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaCrossabove(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaCrossbelow(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaDscrossabove(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaDscrossbelow(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaDiverge(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaDayofweek(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaDayofmonth(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaMonth(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaYear(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaIncreasing(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaDecreasing(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaExchid(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaStopdown(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaStopup(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaIf(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaDayssince(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaHadalert(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaValuewhen(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaTraildown(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaTrailup(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaFund(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaGTCStop(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaGTCLimit(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaGTCTrailStop(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaIntratrailup(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaDirref(FormulaCall& call) { return FormulaNotBuilt(call); }

}  // namespace mv
