// Sector breadth indicators, breadth oscillators and symbol counts.
//
// One routine per built-in, each following the contract of FormulaCall.h. All but numsymbols
// read the day records of the group's sector index file, aligned to the evaluated bars (the
// bars only give the dates); numsymbols reads the counts of the NumSymbols database
// (NumSymbols.h).
#pragma once

#include "formula/FormulaCall.h"

namespace mv {

int FormulaAdvdecl(FormulaCall& call);  // 19 "advdecl("
int FormulaAdvdecr(FormulaCall& call);  // 20 "advdecr("
int FormulaArms(FormulaCall& call);  // 21 "arms("
int FormulaAbi(FormulaCall& call);  // 22 "abi("
int FormulaAdv(FormulaCall& call);  // 23 "adv("
int FormulaDec(FormulaCall& call);  // 24 "dec("
int FormulaUnc(FormulaCall& call);  // 25 "unc("
int FormulaTot(FormulaCall& call);  // 26 "tot("
int FormulaBth(FormulaCall& call);  // 27 "bth("
int FormulaCvi(FormulaCall& call);  // 32 "cvi("
int FormulaMco(FormulaCall& call);  // 54 "mco("
int FormulaMcsi(FormulaCall& call);  // 55 "mcsi("
int FormulaOti(FormulaCall& call);  // 60 "oti("
int FormulaObos(FormulaCall& call);  // 61 "obos("
int FormulaStix(FormulaCall& call);  // 81 "stix("
int FormulaUdr(FormulaCall& call);  // 91 "udr("
int FormulaUdv(FormulaCall& call);  // 92 "udv("
int FormulaNh(FormulaCall& call);  // 105 "nh("
int FormulaNl(FormulaCall& call);  // 106 "nl("
int FormulaTotsymbols(FormulaCall& call);  // 210 "totsymbols("
int FormulaNumsymbols(FormulaCall& call);  // 211 "numsymbols("

}  // namespace mv
