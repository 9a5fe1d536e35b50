#include "formula/BuiltinsRegression.h"

#include "formula/BuiltinSupport.h"

namespace mv {

int FormulaCor(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaDema(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaEnvelope(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaMacd(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaFco(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaTsf(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaLri(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaLrs(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaPcu(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaPcl(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaPbu(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaPbl(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaPjo(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaRsq(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaSdev(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaSerr(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaSebu(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaSebl(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaRvi(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaInr(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaVch(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaBeta(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaAlpha(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaMacdex(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaMacdavg(FormulaCall& call) { return FormulaNotBuilt(call); }

}  // namespace mv
