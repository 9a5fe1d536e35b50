// The dispatch table: every formula id bound to its routine, declared in the header of its family.
// Ids 43 and 108 have no routine.
#include "formula/FormulaCall.h"

#include "formula/BuiltinsMath.h"
#include "formula/BuiltinsConditions.h"
#include "formula/BuiltinsDirectional.h"
#include "formula/BuiltinsOscillators.h"
#include "formula/BuiltinsRegression.h"
#include "formula/BuiltinsVolume.h"
#include "formula/BuiltinsBreadth.h"
#include "formula/BuiltinsCandles.h"
#include "formula/BuiltinsCustom.h"
#include "formula/FormulaIds.h"

namespace mv {

namespace {

const BuiltinRoutine kRoutines[kLastFormulaId + 1] = {
    nullptr,  // 0
    FormulaRsi,  // 1 "rsi("
    FormulaMov,  // 2 "mov("
    FormulaRef,  // 3 "ref("
    FormulaSymbol,  // 4 "symbol("
    FormulaSvi,  // 5 "svi("
    FormulaHigh,  // 6 "high("
    FormulaLow,  // 7 "low("
    FormulaStochk,  // 8 "stochk("
    FormulaStochd,  // 9 "stochd("
    FormulaMfi,  // 10 "mfi("
    FormulaAd,  // 11 "ad("
    FormulaAroonu,  // 12 "aroonu("
    FormulaAroond,  // 13 "aroond("
    FormulaAtr,  // 14 "atr("
    FormulaBollinger,  // 15 "bbu("
    FormulaBollinger,  // 16 "bbm("
    FormulaBollinger,  // 17 "bbl("
    FormulaCmf,  // 18 "cmf("
    FormulaAdvdecl,  // 19 "advdecl("
    FormulaAdvdecr,  // 20 "advdecr("
    FormulaArms,  // 21 "arms("
    FormulaAbi,  // 22 "abi("
    FormulaAdv,  // 23 "adv("
    FormulaDec,  // 24 "dec("
    FormulaUnc,  // 25 "unc("
    FormulaTot,  // 26 "tot("
    FormulaBth,  // 27 "bth("
    FormulaCho,  // 28 "cho("
    FormulaCmo,  // 29 "cmo("
    FormulaCci,  // 30 "cci("
    FormulaCor,  // 31 "cor("
    FormulaCvi,  // 32 "cvi("
    FormulaDema,  // 33 "dema("
    FormulaTema,  // 34 "tema("
    FormulaPdi,  // 35 "pdi("
    FormulaMdi,  // 36 "mdi("
    FormulaDx,  // 37 "dx("
    FormulaAdx,  // 38 "adx("
    FormulaAdxr,  // 39 "adxr("
    FormulaCsi,  // 40 "csi("
    FormulaDmi,  // 41 "dmi("
    FormulaEom,  // 42 "eom("
    nullptr,  // 43
    FormulaEnvelope,  // 44 "envu("
    FormulaImi,  // 45 "imi("
    FormulaKvo,  // 46 "kvo("
    FormulaMacd,  // 47 "macd("
    FormulaFco,  // 48 "fco("
    FormulaTsf,  // 49 "tsf("
    FormulaLri,  // 50 "lri("
    FormulaLrs,  // 51 "lrs("
    FormulaMfidx,  // 52 "mfidx("
    FormulaMi,  // 53 "mi("
    FormulaMco,  // 54 "mco("
    FormulaMcsi,  // 55 "mcsi("
    FormulaMp,  // 56 "mp("
    FormulaMom,  // 57 "mom("
    FormulaNvi,  // 58 "nvi("
    FormulaObv,  // 59 "obv("
    FormulaOti,  // 60 "oti("
    FormulaObos,  // 61 "obos("
    FormulaPfi,  // 62 "pfi("
    FormulaPvi,  // 63 "pvi("
    FormulaPsar,  // 64 "psar("
    FormulaPcu,  // 65 "pcu("
    FormulaPcl,  // 66 "pcl("
    FormulaPo,  // 67 "po("
    FormulaProc,  // 68 "proc("
    FormulaPvt,  // 69 "pvt("
    FormulaPbu,  // 70 "pbu("
    FormulaPbl,  // 71 "pbl("
    FormulaPjo,  // 72 "pjo("
    FormulaQst,  // 73 "qst("
    FormulaRsq,  // 74 "rsq("
    FormulaRi,  // 75 "ri("
    FormulaRmi,  // 76 "rmi("
    FormulaSdev,  // 77 "sdev("
    FormulaSerr,  // 78 "serr("
    FormulaSebu,  // 79 "sebu("
    FormulaSebl,  // 80 "sebl("
    FormulaStix,  // 81 "stix("
    FormulaTrix,  // 82 "trix("
    FormulaTp,  // 83 "tp("
    FormulaWc,  // 84 "wc("
    FormulaRvi,  // 85 "rvi("
    FormulaInr,  // 86 "inr("
    FormulaSmi,  // 87 "smi("
    FormulaSi,  // 88 "si("
    FormulaAsi,  // 89 "asi("
    FormulaUo,  // 90 "uo("
    FormulaUdr,  // 91 "udr("
    FormulaUdv,  // 92 "udv("
    FormulaVhf,  // 93 "vhf("
    FormulaVch,  // 94 "vch("
    FormulaVo,  // 95 "vo("
    FormulaVroc,  // 96 "vroc("
    FormulaWsm,  // 97 "wsm("
    FormulaWad,  // 98 "wad("
    FormulaWlr,  // 99 "wlr("
    FormulaAbs,  // 100 "abs("
    FormulaRound,  // 101 "round("
    FormulaTrunc,  // 102 "trunc("
    FormulaSqrt,  // 103 "sqrt("
    FormulaPower,  // 104 "power("
    FormulaNh,  // 105 "nh("
    FormulaNl,  // 106 "nl("
    FormulaSector,  // 107 "sector("
    nullptr,  // 108
    FormulaEnvelope,  // 109 "envl("
    FormulaCrossabove,  // 110 "crossabove("
    FormulaCrossbelow,  // 111 "crossbelow("
    FormulaBigBlackCandle,  // 112 BigBlackCandle
    FormulaBigWhiteCandle,  // 113 BigWhiteCandle
    FormulaBlackBody,  // 114 BlackBody
    FormulaWhitebody,  // 115 whitebody
    FormulaDoji,  // 116 Doji
    FormulaDoubledoji,  // 117 doubledoji
    FormulaDragonflyDoji,  // 118 DragonflyDoji
    FormulaGravestoneDoji,  // 119 GravestoneDoji
    FormulaLongLeggedDoji,  // 120 LongLeggedDoji
    FormulaBearishEngulfing,  // 121 BearishEngulfing
    FormulaBullishEngulfing,  // 122 BullishEngulfing
    FormulaHammer,  // 123 Hammer
    FormulaInvertedHammer,  // 124 InvertedHammer
    FormulaInvertedblackhammer,  // 125 invertedblackhammer
    FormulaBearishHarami,  // 126 BearishHarami
    FormulaBullishHarami,  // 127 BullishHarami
    FormulaHaramiCross,  // 128 HaramiCross
    FormulaBullishHaramiCross,  // 129 BullishHaramiCross
    FormulaLongLowerShadow,  // 130 LongLowerShadow
    FormulaLongUpperShadow,  // 131 LongUpperShadow
    FormulaShavenBottom,  // 132 ShavenBottom
    FormulaShavenHead,  // 133 ShavenHead
    FormulaDojiStar,  // 134 DojiStar
    FormulaEveningStar,  // 135 EveningStar
    FormulaEveningDojiStar,  // 136 EveningDojiStar
    FormulaMorningStar,  // 137 MorningStar
    FormulaMorningDojiStar,  // 138 MorningDojiStar
    FormulaShootingStar,  // 139 ShootingStar
    FormulaThreeBlackCrows,  // 140 ThreeBlackCrows
    FormulaThreeWhiteSoldiers,  // 141 ThreeWhiteSoldiers
    FormulaTweezerBottoms,  // 142 TweezerBottoms
    FormulaTweezerTops,  // 143 TweezerTops
    FormulaFallingWindow,  // 144 FallingWindow
    FormulaRisingWindow,  // 145 RisingWindow
    FormulaDarkCloudCover,  // 146 DarkCloudCover
    FormulaHangingMan,  // 147 HangingMan
    FormulaOnNeckLine,  // 148 OnNeckLine
    FormulaPiercingLine,  // 149 PiercingLine
    FormulaSpinningTop,  // 150 SpinningTop
    FormulaDscrossabove,  // 151 "dscrossabove("
    FormulaDscrossbelow,  // 152 "dscrossbelow("
    FormulaHigh,  // 153 "dshigh("
    FormulaLow,  // 154 "dslow("
    FormulaDiverge,  // 155 "diverge("
    FormulaDayofweek,  // 156 "dayofweek("
    FormulaDayofmonth,  // 157 "dayofmonth("
    FormulaMonth,  // 158 "month("
    FormulaYear,  // 159 "year("
    FormulaIncreasing,  // 160 "increasing("
    FormulaDecreasing,  // 161 "decreasing("
    FormulaExchid,  // 162 "exchid("
    FormulaLibraryCustom,  // 163 library custom formula
    FormulaStopdown,  // 164 "stopdown("
    FormulaStopup,  // 165 "stopup("
    FormulaIf,  // 166 "if("
    FormulaScriptCustom,  // 167 script custom formula
    FormulaAdd,  // 168 "add("
    FormulaCeil,  // 169 "ceil("
    FormulaAccum,  // 170 "accum("
    FormulaDiv,  // 171 "div("
    FormulaFloor,  // 172 "floor("
    FormulaFrac,  // 173 "frac("
    FormulaIsGapUp,  // 174 "IsGapUp("
    FormulaIsGapDown,  // 175 "IsGapDown("
    FormulaHighest,  // 176 "highest("
    FormulaIsInside,  // 177 "IsInside("
    FormulaInt,  // 178 "int("
    FormulaIsvalid,  // 179 "IsValid("
    FormulaLowest,  // 180 "lowest("
    FormulaHigher,  // 181 "higher("
    FormulaLower,  // 182 "lower("
    FormulaMod,  // 183 "mod("
    FormulaMult,  // 184 "mult("
    FormulaNeg,  // 185 "neg("
    FormulaIsOutside,  // 186 "IsOutside("
    FormulaSum,  // 187 "sum("
    FormulaSub,  // 188 "sub("
    FormulaCos,  // 189 "cos("
    FormulaCosh,  // 190 "cosh("
    FormulaSin,  // 191 "sin("
    FormulaSinh,  // 192 "sinh("
    FormulaTan,  // 193 "tan("
    FormulaTanh,  // 194 "tanh("
    FormulaSqr,  // 195 "sqr("
    FormulaHypot,  // 196 "hypot("
    FormulaLog,  // 197 "log("
    FormulaLog10,  // 198 "log10("
    FormulaMid,  // 199 "mid("
    FormulaDayssince,  // 200 "dayssince("
    FormulaAcos,  // 201 "acos("
    FormulaAsin,  // 202 "asin("
    FormulaAtan,  // 203 "atan("
    FormulaHadalert,  // 204 "hadalert("
    FormulaValuewhen,  // 205 "valuewhen("
    FormulaRandom,  // 206 "random("
    FormulaBarcount,  // 207 "barcount("
    FormulaTraildown,  // 208 "traildown("
    FormulaTrailup,  // 209 "trailup("
    FormulaTotsymbols,  // 210 "totsymbols("
    FormulaNumsymbols,  // 211 "numsymbols("
    FormulaBeta,  // 212 "beta("
    FormulaAlpha,  // 213 "alpha("
    FormulaFund,  // 214 "fund("
    FormulaGTCStop,  // 215 "GTCStop(" "intrastopdown("
    FormulaGTCLimit,  // 216 "GTCLimit("
    FormulaGTCTrailStop,  // 217 "GTCTrailStop("
    FormulaIntratrailup,  // 218 intratrailup
    FormulaVariable,  // 219 "variable("
    FormulaLastvalue,  // 220 "lastvalue("
    FormulaDirref,  // 221 "dirref("
    FormulaRsi2,  // 222 "rsi2("
    FormulaMacdex,  // 223 "macdex("
    FormulaMacdavg,  // 224 "macdavg("
    FormulaPeriod,  // 225 "period("
};

}  // namespace

BuiltinRoutine FormulaRoutine(int32_t formulaId) {
  if (formulaId < kFirstFormulaId || formulaId > kLastFormulaId) return nullptr;
  return kRoutines[formulaId];
}

}  // namespace mv
