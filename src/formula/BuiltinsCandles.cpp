#include "formula/BuiltinsCandles.h"

#include "formula/BuiltinSupport.h"

namespace mv {

int FormulaBigBlackCandle(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaBigWhiteCandle(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaBlackBody(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaWhitebody(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaDoji(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaDoubledoji(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaDragonflyDoji(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaGravestoneDoji(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaLongLeggedDoji(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaBearishEngulfing(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaBullishEngulfing(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaHammer(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaInvertedHammer(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaInvertedblackhammer(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaBearishHarami(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaBullishHarami(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaHaramiCross(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaBullishHaramiCross(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaLongLowerShadow(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaLongUpperShadow(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaShavenBottom(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaShavenHead(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaDojiStar(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaEveningStar(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaEveningDojiStar(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaMorningStar(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaMorningDojiStar(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaShootingStar(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaThreeBlackCrows(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaThreeWhiteSoldiers(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaTweezerBottoms(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaTweezerTops(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaFallingWindow(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaRisingWindow(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaDarkCloudCover(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaHangingMan(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaOnNeckLine(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaPiercingLine(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaSpinningTop(FormulaCall& call) { return FormulaNotBuilt(call); }

}  // namespace mv
