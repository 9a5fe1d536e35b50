#include "formula/BuiltinsBreadth.h"

#include "formula/BuiltinSupport.h"

namespace mv {

int FormulaAdvdecl(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaAdvdecr(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaArms(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaAbi(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaAdv(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaDec(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaUnc(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaTot(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaBth(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaCvi(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaMco(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaMcsi(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaOti(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaObos(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaStix(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaUdr(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaUdv(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaNh(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaNl(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaTotsymbols(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaNumsymbols(FormulaCall& call) { return FormulaNotBuilt(call); }

}  // namespace mv
