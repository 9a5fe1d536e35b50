// The arithmetic, rounding, trigonometric, comparison, running and utility built-ins, and the
// moving averages and smoothing.
//
// One routine per built-in, each following the contract of FormulaCall.h.
#pragma once

#include "formula/FormulaCall.h"

namespace mv {

int FormulaMov(FormulaCall& call);  // 2 "mov("
int FormulaTema(FormulaCall& call);  // 34 "tema("
int FormulaPo(FormulaCall& call);  // 67 "po("
int FormulaTrix(FormulaCall& call);  // 82 "trix("
int FormulaVo(FormulaCall& call);  // 95 "vo("
int FormulaWsm(FormulaCall& call);  // 97 "wsm("
int FormulaAbs(FormulaCall& call);  // 100 "abs("
int FormulaAdd(FormulaCall& call);  // 168 "add("
int FormulaCeil(FormulaCall& call);  // 169 "ceil("
int FormulaAccum(FormulaCall& call);  // 170 "accum("
int FormulaDiv(FormulaCall& call);  // 171 "div("
int FormulaFloor(FormulaCall& call);  // 172 "floor("
int FormulaFrac(FormulaCall& call);  // 173 "frac("
int FormulaIsGapUp(FormulaCall& call);  // 174 "IsGapUp("
int FormulaIsGapDown(FormulaCall& call);  // 175 "IsGapDown("
int FormulaHighest(FormulaCall& call);  // 176 "highest("
int FormulaIsInside(FormulaCall& call);  // 177 "IsInside("
int FormulaInt(FormulaCall& call);  // 178 "int("
int FormulaIsvalid(FormulaCall& call);  // 179 "IsValid("
int FormulaLowest(FormulaCall& call);  // 180 "lowest("
int FormulaHigher(FormulaCall& call);  // 181 "higher("
int FormulaLower(FormulaCall& call);  // 182 "lower("
int FormulaMod(FormulaCall& call);  // 183 "mod("
int FormulaMult(FormulaCall& call);  // 184 "mult("
int FormulaNeg(FormulaCall& call);  // 185 "neg("
int FormulaIsOutside(FormulaCall& call);  // 186 "IsOutside("
int FormulaSum(FormulaCall& call);  // 187 "sum("
int FormulaSub(FormulaCall& call);  // 188 "sub("
int FormulaCos(FormulaCall& call);  // 189 "cos("
int FormulaCosh(FormulaCall& call);  // 190 "cosh("
int FormulaSin(FormulaCall& call);  // 191 "sin("
int FormulaSinh(FormulaCall& call);  // 192 "sinh("
int FormulaTan(FormulaCall& call);  // 193 "tan("
int FormulaTanh(FormulaCall& call);  // 194 "tanh("
int FormulaSqr(FormulaCall& call);  // 195 "sqr("
int FormulaHypot(FormulaCall& call);  // 196 "hypot("
int FormulaLog(FormulaCall& call);  // 197 "log("
int FormulaLog10(FormulaCall& call);  // 198 "log10("
int FormulaMid(FormulaCall& call);  // 199 "mid("
int FormulaAcos(FormulaCall& call);  // 201 "acos("
int FormulaAsin(FormulaCall& call);  // 202 "asin("
int FormulaAtan(FormulaCall& call);  // 203 "atan("
int FormulaRandom(FormulaCall& call);  // 206 "random("
int FormulaBarcount(FormulaCall& call);  // 207 "barcount("
int FormulaVariable(FormulaCall& call);  // 219 "variable("
int FormulaLastvalue(FormulaCall& call);  // 220 "lastvalue("

}  // namespace mv
