// Range, band and momentum oscillators (with the n-bar extremes high, low, dshigh and dslow),
// relative strength and rate of change, the stochastic and range oscillators, and Williams' %R.
//
// One routine per built-in, each following the contract of FormulaCall.h.
#pragma once

#include "formula/FormulaCall.h"

namespace mv {

int FormulaRsi(FormulaCall& call);  // 1 "rsi("
int FormulaSvi(FormulaCall& call);  // 5 "svi("
int FormulaHigh(FormulaCall& call);  // 6 "high(", 153 "dshigh("
int FormulaLow(FormulaCall& call);  // 7 "low(", 154 "dslow("
int FormulaStochk(FormulaCall& call);  // 8 "stochk("
int FormulaStochd(FormulaCall& call);  // 9 "stochd("
int FormulaAroonu(FormulaCall& call);  // 12 "aroonu("
int FormulaAroond(FormulaCall& call);  // 13 "aroond("
int FormulaBollinger(FormulaCall& call);  // 15 "bbu(", 16 "bbm(", 17 "bbl("
int FormulaCmo(FormulaCall& call);  // 29 "cmo("
int FormulaCci(FormulaCall& call);  // 30 "cci("
int FormulaDmi(FormulaCall& call);  // 41 "dmi("
int FormulaEom(FormulaCall& call);  // 42 "eom("
int FormulaImi(FormulaCall& call);  // 45 "imi("
int FormulaMom(FormulaCall& call);  // 57 "mom("
int FormulaPfi(FormulaCall& call);  // 62 "pfi("
int FormulaProc(FormulaCall& call);  // 68 "proc("
int FormulaQst(FormulaCall& call);  // 73 "qst("
int FormulaRi(FormulaCall& call);  // 75 "ri("
int FormulaRmi(FormulaCall& call);  // 76 "rmi("
int FormulaSmi(FormulaCall& call);  // 87 "smi("
int FormulaUo(FormulaCall& call);  // 90 "uo("
int FormulaVhf(FormulaCall& call);  // 93 "vhf("
int FormulaWlr(FormulaCall& call);  // 99 "wlr("
int FormulaRsi2(FormulaCall& call);  // 222 "rsi2("

}  // namespace mv
