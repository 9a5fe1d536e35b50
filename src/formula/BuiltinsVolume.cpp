#include "formula/BuiltinsVolume.h"

#include "formula/BuiltinSupport.h"

namespace mv {

int FormulaAd(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaCmf(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaCho(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaKvo(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaAsi(FormulaCall& call) { return FormulaNotBuilt(call); }

}  // namespace mv
