// Directional movement, true range, the parabolic stop and the swing index.
//
// One routine per built-in, each following the contract of FormulaCall.h. A routine that is not
// built yet answers "Formula is undefined: %d" like an id without a routine.
#pragma once

#include "formula/FormulaCall.h"

namespace mv {

int FormulaAtr(FormulaCall& call);  // 14 "atr("
int FormulaPdi(FormulaCall& call);  // 35 "pdi("
int FormulaMdi(FormulaCall& call);  // 36 "mdi("
int FormulaDx(FormulaCall& call);  // 37 "dx("
int FormulaAdx(FormulaCall& call);  // 38 "adx("
int FormulaAdxr(FormulaCall& call);  // 39 "adxr("
int FormulaCsi(FormulaCall& call);  // 40 "csi("
int FormulaPsar(FormulaCall& call);  // 64 "psar("
int FormulaSi(FormulaCall& call);  // 88 "si("

}  // namespace mv
