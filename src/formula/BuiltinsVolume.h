// Volume and money-flow indicators, volume flow, price averages and the mass index.
//
// One routine per built-in, each following the contract of FormulaCall.h. Volumes are always
// multiplied by the volume multiplication factor.
#pragma once

#include "formula/FormulaCall.h"

namespace mv {

int FormulaMfi(FormulaCall& call);  // 10 "mfi("
int FormulaAd(FormulaCall& call);  // 11 "ad("
int FormulaCmf(FormulaCall& call);  // 18 "cmf("
int FormulaCho(FormulaCall& call);  // 28 "cho("
int FormulaKvo(FormulaCall& call);  // 46 "kvo("
int FormulaMfidx(FormulaCall& call);  // 52 "mfidx("
int FormulaMi(FormulaCall& call);  // 53 "mi("
int FormulaMp(FormulaCall& call);  // 56 "mp("
int FormulaNvi(FormulaCall& call);  // 58 "nvi("
int FormulaObv(FormulaCall& call);  // 59 "obv("
int FormulaPvi(FormulaCall& call);  // 63 "pvi("
int FormulaPvt(FormulaCall& call);  // 69 "pvt("
int FormulaTp(FormulaCall& call);  // 83 "tp("
int FormulaWc(FormulaCall& call);  // 84 "wc("
int FormulaAsi(FormulaCall& call);  // 89 "asi("
int FormulaVroc(FormulaCall& call);  // 96 "vroc("
int FormulaWad(FormulaCall& call);  // 98 "wad("

}  // namespace mv
