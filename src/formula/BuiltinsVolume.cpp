#include "formula/BuiltinsVolume.h"

#include "formula/BuiltinSupport.h"

namespace mv {

int FormulaMfi(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaAd(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaCmf(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaCho(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaKvo(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaMfidx(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaMi(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaMp(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaNvi(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaObv(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaPvi(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaPvt(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaTp(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaWc(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaAsi(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaVroc(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaWad(FormulaCall& call) { return FormulaNotBuilt(call); }

}  // namespace mv
