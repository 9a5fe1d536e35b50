// Candlestick patterns. They have no call text: a FormulaCall reaches them by id only.
//
// One routine per built-in, each following the contract of FormulaCall.h. A routine that is not
// built yet answers "Formula is undefined: %d" like an id without a routine.
#pragma once

#include "formula/FormulaCall.h"

namespace mv {

int FormulaBigBlackCandle(FormulaCall& call);  // 112 BigBlackCandle
int FormulaBigWhiteCandle(FormulaCall& call);  // 113 BigWhiteCandle
int FormulaBlackBody(FormulaCall& call);  // 114 BlackBody
int FormulaWhitebody(FormulaCall& call);  // 115 whitebody
int FormulaDoji(FormulaCall& call);  // 116 Doji
int FormulaDoubledoji(FormulaCall& call);  // 117 doubledoji
int FormulaDragonflyDoji(FormulaCall& call);  // 118 DragonflyDoji
int FormulaGravestoneDoji(FormulaCall& call);  // 119 GravestoneDoji
int FormulaLongLeggedDoji(FormulaCall& call);  // 120 LongLeggedDoji
int FormulaBearishEngulfing(FormulaCall& call);  // 121 BearishEngulfing
int FormulaBullishEngulfing(FormulaCall& call);  // 122 BullishEngulfing
int FormulaHammer(FormulaCall& call);  // 123 Hammer
int FormulaInvertedHammer(FormulaCall& call);  // 124 InvertedHammer
int FormulaInvertedblackhammer(FormulaCall& call);  // 125 invertedblackhammer
int FormulaBearishHarami(FormulaCall& call);  // 126 BearishHarami
int FormulaBullishHarami(FormulaCall& call);  // 127 BullishHarami
int FormulaHaramiCross(FormulaCall& call);  // 128 HaramiCross
int FormulaBullishHaramiCross(FormulaCall& call);  // 129 BullishHaramiCross
int FormulaLongLowerShadow(FormulaCall& call);  // 130 LongLowerShadow
int FormulaLongUpperShadow(FormulaCall& call);  // 131 LongUpperShadow
int FormulaShavenBottom(FormulaCall& call);  // 132 ShavenBottom
int FormulaShavenHead(FormulaCall& call);  // 133 ShavenHead
int FormulaDojiStar(FormulaCall& call);  // 134 DojiStar
int FormulaEveningStar(FormulaCall& call);  // 135 EveningStar
int FormulaEveningDojiStar(FormulaCall& call);  // 136 EveningDojiStar
int FormulaMorningStar(FormulaCall& call);  // 137 MorningStar
int FormulaMorningDojiStar(FormulaCall& call);  // 138 MorningDojiStar
int FormulaShootingStar(FormulaCall& call);  // 139 ShootingStar
int FormulaThreeBlackCrows(FormulaCall& call);  // 140 ThreeBlackCrows
int FormulaThreeWhiteSoldiers(FormulaCall& call);  // 141 ThreeWhiteSoldiers
int FormulaTweezerBottoms(FormulaCall& call);  // 142 TweezerBottoms
int FormulaTweezerTops(FormulaCall& call);  // 143 TweezerTops
int FormulaFallingWindow(FormulaCall& call);  // 144 FallingWindow
int FormulaRisingWindow(FormulaCall& call);  // 145 RisingWindow
int FormulaDarkCloudCover(FormulaCall& call);  // 146 DarkCloudCover
int FormulaHangingMan(FormulaCall& call);  // 147 HangingMan
int FormulaOnNeckLine(FormulaCall& call);  // 148 OnNeckLine
int FormulaPiercingLine(FormulaCall& call);  // 149 PiercingLine
int FormulaSpinningTop(FormulaCall& call);  // 150 SpinningTop

}  // namespace mv
