// Candlestick patterns (ids 112 to 150). They have no call text: no formula text maps to them,
// and a FormulaCall reaches them by id only.
//
// One routine per pattern, each following the contract of FormulaCall.h. A routine takes no
// parameters and writes, for every bar from its first bar on, 1 when the pattern is complete at
// that bar and 0 when it is not; the bars before its first bar (noted beside each routine) have
// no value. Prices are compared exactly, bit for bit, never with the tolerance of CompareDoubles.
#pragma once

#include <cstdint>
#include <string_view>

#include "formula/FormulaCall.h"

namespace mv {

constexpr int32_t kFirstCandleFormulaId = 112;
constexpr int32_t kLastCandleFormulaId = 150;

// The text under which the pattern of a formula id is offered to the user ("Big Black
// Candle"); empty for ShavenHead, which has none, and for ids that are not patterns.
std::string_view CandlePatternDisplayName(int32_t formulaId);

int FormulaBigBlackCandle(FormulaCall& call);  // 112 BigBlackCandle, first bar 1
int FormulaBigWhiteCandle(FormulaCall& call);  // 113 BigWhiteCandle, first bar 1
int FormulaBlackBody(FormulaCall& call);  // 114 BlackBody, first bar 0
int FormulaWhitebody(FormulaCall& call);  // 115 whitebody, first bar 0
int FormulaDoji(FormulaCall& call);  // 116 Doji, first bar 0
int FormulaDoubledoji(FormulaCall& call);  // 117 doubledoji, first bar 1
int FormulaDragonflyDoji(FormulaCall& call);  // 118 DragonflyDoji, first bar 0
int FormulaGravestoneDoji(FormulaCall& call);  // 119 GravestoneDoji, first bar 0
int FormulaLongLeggedDoji(FormulaCall& call);  // 120 LongLeggedDoji, first bar 0
int FormulaBearishEngulfing(FormulaCall& call);  // 121 BearishEngulfing, first bar 1
int FormulaBullishEngulfing(FormulaCall& call);  // 122 BullishEngulfing, first bar 1
int FormulaHammer(FormulaCall& call);  // 123 Hammer, first bar 3
int FormulaInvertedHammer(FormulaCall& call);  // 124 InvertedHammer, first bar 3
int FormulaInvertedblackhammer(FormulaCall& call);  // 125 invertedblackhammer, first bar 3
int FormulaBearishHarami(FormulaCall& call);  // 126 BearishHarami, first bar 2
int FormulaBullishHarami(FormulaCall& call);  // 127 BullishHarami, first bar 2
int FormulaHaramiCross(FormulaCall& call);  // 128 HaramiCross, first bar 1
int FormulaBullishHaramiCross(FormulaCall& call);  // 129 BullishHaramiCross, first bar 1
int FormulaLongLowerShadow(FormulaCall& call);  // 130 LongLowerShadow, first bar 0
int FormulaLongUpperShadow(FormulaCall& call);  // 131 LongUpperShadow, first bar 0
int FormulaShavenBottom(FormulaCall& call);  // 132 ShavenBottom, first bar 0
int FormulaShavenHead(FormulaCall& call);  // 133 ShavenHead, first bar 0
int FormulaDojiStar(FormulaCall& call);  // 134 DojiStar, first bar 1
int FormulaEveningStar(FormulaCall& call);  // 135 EveningStar, first bar 2
int FormulaEveningDojiStar(FormulaCall& call);  // 136 EveningDojiStar, first bar 2
int FormulaMorningStar(FormulaCall& call);  // 137 MorningStar, first bar 2
int FormulaMorningDojiStar(FormulaCall& call);  // 138 MorningDojiStar, first bar 2
int FormulaShootingStar(FormulaCall& call);  // 139 ShootingStar, first bar 3
int FormulaThreeBlackCrows(FormulaCall& call);  // 140 ThreeBlackCrows, first bar 2
int FormulaThreeWhiteSoldiers(FormulaCall& call);  // 141 ThreeWhiteSoldiers, first bar 2
int FormulaTweezerBottoms(FormulaCall& call);  // 142 TweezerBottoms, first bar 1
int FormulaTweezerTops(FormulaCall& call);  // 143 TweezerTops, first bar 1
int FormulaFallingWindow(FormulaCall& call);  // 144 FallingWindow, first bar 1
int FormulaRisingWindow(FormulaCall& call);  // 145 RisingWindow, first bar 1
int FormulaDarkCloudCover(FormulaCall& call);  // 146 DarkCloudCover, first bar 2
int FormulaHangingMan(FormulaCall& call);  // 147 HangingMan, first bar 3
int FormulaOnNeckLine(FormulaCall& call);  // 148 OnNeckLine, first bar 1
int FormulaPiercingLine(FormulaCall& call);  // 149 PiercingLine, first bar 1
int FormulaSpinningTop(FormulaCall& call);  // 150 SpinningTop, first bar 1

}  // namespace mv
