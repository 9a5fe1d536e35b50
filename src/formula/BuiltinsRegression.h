// Moving-average composites, regression, deviation, channels and bands.
//
// One routine per built-in, each following the contract of FormulaCall.h.
#pragma once

#include "formula/FormulaCall.h"

namespace mv {

int FormulaCor(FormulaCall& call);  // 31 "cor("
int FormulaDema(FormulaCall& call);  // 33 "dema("
int FormulaEnvelope(FormulaCall& call);  // 44 "envu(", 109 "envl("
int FormulaMacd(FormulaCall& call);  // 47 "macd("
int FormulaFco(FormulaCall& call);  // 48 "fco("
int FormulaTsf(FormulaCall& call);  // 49 "tsf("
int FormulaLri(FormulaCall& call);  // 50 "lri("
int FormulaLrs(FormulaCall& call);  // 51 "lrs("
int FormulaPcu(FormulaCall& call);  // 65 "pcu("
int FormulaPcl(FormulaCall& call);  // 66 "pcl("
int FormulaPbu(FormulaCall& call);  // 70 "pbu("
int FormulaPbl(FormulaCall& call);  // 71 "pbl("
int FormulaPjo(FormulaCall& call);  // 72 "pjo("
int FormulaRsq(FormulaCall& call);  // 74 "rsq("
int FormulaSdev(FormulaCall& call);  // 77 "sdev("
int FormulaSerr(FormulaCall& call);  // 78 "serr("
int FormulaSebu(FormulaCall& call);  // 79 "sebu("
int FormulaSebl(FormulaCall& call);  // 80 "sebl("
int FormulaRvi(FormulaCall& call);  // 85 "rvi("
int FormulaInr(FormulaCall& call);  // 86 "inr("
int FormulaVch(FormulaCall& call);  // 94 "vch("
int FormulaBeta(FormulaCall& call);  // 212 "beta("
int FormulaAlpha(FormulaCall& call);  // 213 "alpha("
int FormulaMacdex(FormulaCall& call);  // 223 "macdex("
int FormulaMacdavg(FormulaCall& call);  // 224 "macdavg("

}  // namespace mv
