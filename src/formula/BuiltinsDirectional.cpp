#include "formula/BuiltinsDirectional.h"

#include "formula/BuiltinSupport.h"

namespace mv {

int FormulaAtr(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaPdi(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaMdi(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaDx(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaAdx(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaAdxr(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaCsi(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaPsar(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaSi(FormulaCall& call) { return FormulaNotBuilt(call); }

}  // namespace mv
