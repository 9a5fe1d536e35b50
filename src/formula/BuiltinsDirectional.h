// Directional movement, true range, the parabolic stop and the swing index.
//
// One routine per built-in, each following the contract of FormulaCall.h. Every comparison of
// prices and price differences is the tolerant CompareDoubles.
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

// The directional movement index DX and its average ADX of length n over the bars, into the
// given cells (either may be null). With `wholeNumbers` every line, DX and ADX is rounded to a
// whole number as the built-ins show them; without, the same recursion runs unrounded (the form
// that other libraries compute). DX has no value where the true-range sum or the sum of the two
// lines is 0. First bars with a value: n for DX, 2n - 1 for ADX.
void DirectionalIndex(const Prices* prices, int32_t bars, int32_t n, bool wholeNumbers, Values* dx, Values* adx);

}  // namespace mv
