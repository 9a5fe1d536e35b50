// Conditions, crossings and references; the calendar, fundamental and order built-ins; the value,
// date, reference and stop built-ins, and the price switches symbol(), sector() and period().
//
// One routine per built-in, each following the contract of FormulaCall.h.
#pragma once

#include "formula/FormulaCall.h"

namespace mv {

int FormulaRef(FormulaCall& call);  // 3 "ref("
int FormulaSymbol(FormulaCall& call);  // 4 "symbol("
int FormulaRound(FormulaCall& call);  // 101 "round("
int FormulaTrunc(FormulaCall& call);  // 102 "trunc("
int FormulaSqrt(FormulaCall& call);  // 103 "sqrt("
int FormulaPower(FormulaCall& call);  // 104 "power("
int FormulaSector(FormulaCall& call);  // 107 "sector("
int FormulaCrossabove(FormulaCall& call);  // 110 "crossabove("
int FormulaCrossbelow(FormulaCall& call);  // 111 "crossbelow("
int FormulaDscrossabove(FormulaCall& call);  // 151 "dscrossabove("
int FormulaDscrossbelow(FormulaCall& call);  // 152 "dscrossbelow("
int FormulaDiverge(FormulaCall& call);  // 155 "diverge("
int FormulaDayofweek(FormulaCall& call);  // 156 "dayofweek("
int FormulaDayofmonth(FormulaCall& call);  // 157 "dayofmonth("
int FormulaMonth(FormulaCall& call);  // 158 "month("
int FormulaYear(FormulaCall& call);  // 159 "year("
int FormulaIncreasing(FormulaCall& call);  // 160 "increasing("
int FormulaDecreasing(FormulaCall& call);  // 161 "decreasing("
int FormulaExchid(FormulaCall& call);  // 162 "exchid("
int FormulaStopdown(FormulaCall& call);  // 164 "stopdown("
int FormulaStopup(FormulaCall& call);  // 165 "stopup("
int FormulaIf(FormulaCall& call);  // 166 "if("
int FormulaDayssince(FormulaCall& call);  // 200 "dayssince("
int FormulaHadalert(FormulaCall& call);  // 204 "hadalert("
int FormulaValuewhen(FormulaCall& call);  // 205 "valuewhen("
int FormulaTraildown(FormulaCall& call);  // 208 "traildown("
int FormulaTrailup(FormulaCall& call);  // 209 "trailup("
int FormulaFund(FormulaCall& call);  // 214 "fund("
int FormulaGTCStop(FormulaCall& call);  // 215 "GTCStop(" "intrastopdown("
int FormulaGTCLimit(FormulaCall& call);  // 216 "GTCLimit("
int FormulaGTCTrailStop(FormulaCall& call);  // 217 "GTCTrailStop("
int FormulaIntratrailup(FormulaCall& call);  // 218 intratrailup
int FormulaDirref(FormulaCall& call);  // 221 "dirref("
int FormulaPeriod(FormulaCall& call);  // 225 "period("

}  // namespace mv
