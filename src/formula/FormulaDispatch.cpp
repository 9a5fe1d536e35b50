// The table of the built-ins (formula/BuiltinTable.h): every formula id with its call texts, its
// name, its routine (declared in the header of its family) and the first bar with a value.
// Ids 43 and 108 have no routine.
#include "formula/BuiltinTable.h"

#include <algorithm>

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

// The first-bar rules the rows share. At<Bar>: a fixed bar; WithSeries and AfterSeries<Plus>:
// the first value of the series parameters, or Plus bars on; Length<P, Times, Plus>: that first
// value plus Times times integer parameter P (counted from 0) plus Plus; Lengths<P, Q, Plus>
// adds two parameters and ThreeLengths<Plus> the first three; LongerLength<P, Q, Plus>: the
// longer of two lengths plus Plus, wherever the series starts; FromValues where the values
// decide.
template <int32_t Bar>
constexpr int32_t At(const FirstBarInputs&) {
  // Returns its fixed bar whatever the parameters and wherever the series starts: macd, At<25>,
  // gives 25 even for a series whose values begin at bar 40.
  return Bar;
}
// For rules whose routine reads one bar before the current one as well as the current one. For
// example, crossabove uses AfterSeries<1>, so a series whose first value is at bar 4 gives 5.
template <int32_t Plus>
constexpr int32_t AfterSeries(const FirstBarInputs& in) {
  return in.seriesFrom + Plus;
}
// For routines that map each cell on its own, such as abs or sqrt: the output starts exactly where
// the series parameters do.
constexpr int32_t WithSeries(const FirstBarInputs& in) { return in.seriesFrom; }
template <int P, int32_t Times, int32_t Plus>
constexpr int32_t Length(const FirstBarInputs& in) {
  // Worked example: mov is Length<1, 1, -1>. With prices starting at bar 0 and a length of 10, it
  // gives 0 + 10 - 1 = 9, the tenth bar. cci is Length<0, 2, -2>; a length of 20 gives 0 + 40 - 2
  // = 38.
  return in.seriesFrom + Times * in.length[P] + Plus;
}
template <int P, int Q, int32_t Plus>
constexpr int32_t Lengths(const FirstBarInputs& in) {
  // Both lengths count fully, as for a smoothing laid over a look-back. stochk is Lengths<0, 1,
  // -2>; lengths 14 and 3 from bar 0 give 14 + 3 - 2 = 15.
  return in.seriesFrom + in.length[P] + in.length[Q] + Plus;
}
template <int P, int Q, int32_t Plus>
constexpr int32_t LongerLength(const FirstBarInputs& in) {
  // seriesFrom is not added here: the start depends only on the two lengths. po is LongerLength<0,
  // 1, -1>; lengths 12 and 26 give 26 - 1 = 25.
  return std::max(in.length[P], in.length[Q]) + Plus;
}
template <int32_t Plus>
constexpr int32_t ThreeLengths(const FirstBarInputs& in) {
  // Worked example: stochd is ThreeLengths<-3>. With lengths 14, 3 and 3 and prices from bar 0, it
  // gives 0 + 14 + 3 + 3 - 3 = 17.
  return in.seriesFrom + in.length[0] + in.length[1] + in.length[2] + Plus;
}
// macdavg: its signal average of iSignalDays (parameter 3) over macdex.
constexpr int32_t SignalOfLongerLength(const FirstBarInputs& in) {
  // Worked example: with fast 12, slow 26 and signal 9, macdex's start is max(12, 26) - 1 = 25.
  // The signal average then needs 9 more bars, ending at 25 + 9 - 1 = 33.
  return LongerLength<1, 2, -1>(in) + in.length[3] - 1;
}
// Returns the sentinel instead of a bar. The caller must look at the computed cells to find the
// first value. A row using this rule makes no promise about where values begin.
constexpr int32_t FromValues(const FirstBarInputs&) { return kFirstBarFromValues; }

// Each row holds the id, the call texts the compiler matches, the name, the routine and the
// first-bar rule. Row i holds id i + kFirstFormulaId, so lookups index the array directly. Some
// ids share one routine: bbu, bbm and bbl all use FormulaBollinger, and high and dshigh both use
// FormulaHigh. The routine tells them apart by the formulaId in its call record. Candle rows have
// no call texts. Rows 163 and 167 have an empty name, because CallFormula copies the node's
// customName into the call record for those two ids.
constexpr BuiltinRow kBuiltins[] = {
    {1, {"rsi("}, "rsi", FormulaRsi, Length<0, 1, 0>},
    {2, {"mov("}, "mov", FormulaMov, Length<1, 1, -1>},
    {3, {"ref("}, "ref", FormulaRef, WithSeries},
    {4, {"symbol("}, "symbol", FormulaSymbol, FromValues},
    {5, {"svi("}, "svi", FormulaSvi, FromValues},
    {6, {"high("}, "high", FormulaHigh, Length<1, 1, -1>},
    {7, {"low("}, "low", FormulaLow, Length<1, 1, -1>},
    {8, {"stochk("}, "stochk", FormulaStochk, Lengths<0, 1, -2>},
    {9, {"stochd("}, "stochd", FormulaStochd, ThreeLengths<-3>},
    {10, {"mfi("}, "mfi", FormulaMfi, Length<0, 1, 0>},
    {11, {"ad("}, "ad", FormulaAd, At<0>},
    {12, {"aroonu("}, "aroonu", FormulaAroonu, Length<0, 1, 0>},
    {13, {"aroond("}, "aroond", FormulaAroond, Length<0, 1, 0>},
    {14, {"atr("}, "atr", FormulaAtr, Length<0, 1, -1>},
    {15, {"bbu("}, "bbu", FormulaBollinger, Length<1, 1, -1>},
    {16, {"bbm("}, "bbm", FormulaBollinger, Length<1, 1, -1>},
    {17, {"bbl("}, "bbl", FormulaBollinger, Length<1, 1, -1>},
    {18, {"cmf("}, "cmf", FormulaCmf, Length<0, 1, -1>},
    {19, {"advdecl("}, "advdecl", FormulaAdvdecl, At<1>},
    {20, {"advdecr("}, "advdecr", FormulaAdvdecr, At<1>},
    {21, {"arms("}, "arms", FormulaArms, At<1>},
    {22, {"abi("}, "abi", FormulaAbi, At<1>},
    {23, {"adv("}, "adv", FormulaAdv, At<1>},
    {24, {"dec("}, "dec", FormulaDec, At<1>},
    {25, {"unc("}, "unc", FormulaUnc, At<1>},
    {26, {"tot("}, "tot", FormulaTot, At<1>},
    {27, {"bth("}, "bth", FormulaBth, At<10>},
    {28, {"cho("}, "cho", FormulaCho, At<9>},
    {29, {"cmo("}, "cmo", FormulaCmo, Length<0, 1, 0>},
    {30, {"cci("}, "cci", FormulaCci, Length<0, 2, -2>},
    {31, {"cor("}, "cor", FormulaCor, AfterSeries<9>},
    {32, {"cvi("}, "cvi", FormulaCvi, At<0>},
    {33, {"dema("}, "dema", FormulaDema, Length<1, 2, -2>},
    {34, {"tema("}, "tema", FormulaTema, Length<1, 3, -3>},
    {35, {"pdi("}, "pdi", FormulaPdi, Length<0, 1, 0>},
    {36, {"mdi("}, "mdi", FormulaMdi, Length<0, 1, 0>},
    {37, {"dx("}, "dx", FormulaDx, Length<0, 1, 0>},
    {38, {"adx("}, "adx", FormulaAdx, Length<0, 2, -1>},
    {39, {"adxr("}, "adxr", FormulaAdxr, Length<0, 3, -2>},
    {40, {"csi("}, "csi", FormulaCsi, Length<0, 3, -2>},
    {41, {"dmi("}, "dmi", FormulaDmi, At<30>},
    {42, {"eom("}, "eom", FormulaEom, Length<0, 1, 0>},
    {43, {}, "", nullptr, nullptr},
    {44, {"envu("}, "envu", FormulaEnvelope, Length<0, 1, -1>},
    {45, {"imi("}, "imi", FormulaImi, Length<0, 1, -1>},
    {46, {"kvo("}, "kvo", FormulaKvo, At<55>},
    {47, {"macd("}, "macd", FormulaMacd, At<25>},
    {48, {"fco("}, "fco", FormulaFco, Length<1, 1, 0>},
    {49, {"tsf("}, "tsf", FormulaTsf, Length<1, 1, -1>},
    {50, {"lri("}, "lri", FormulaLri, Length<1, 1, -1>},
    {51, {"lrs("}, "lrs", FormulaLrs, Length<1, 1, -1>},
    {52, {"mfidx("}, "mfidx", FormulaMfidx, At<0>},
    {53, {"mi("}, "mi", FormulaMi, Length<0, 1, 15>},
    {54, {"mco("}, "mco", FormulaMco, At<39>},
    {55, {"mcsi("}, "mcsi", FormulaMcsi, At<39>},
    {56, {"mp("}, "mp", FormulaMp, At<0>},
    {57, {"mom("}, "mom", FormulaMom, Length<1, 1, 0>},
    {58, {"nvi("}, "nvi", FormulaNvi, At<0>},
    {59, {"obv("}, "obv", FormulaObv, At<1>},
    {60, {"oti("}, "oti", FormulaOti, At<10>},
    {61, {"obos("}, "obos", FormulaObos, At<10>},
    {62, {"pfi("}, "pfi", FormulaPfi, At<1>},
    {63, {"pvi("}, "pvi", FormulaPvi, At<0>},
    {64, {"psar("}, "psar", FormulaPsar, At<0>},
    {65, {"pcu("}, "pcu", FormulaPcu, Length<0, 1, 0>},
    {66, {"pcl("}, "pcl", FormulaPcl, Length<0, 1, 0>},
    {67, {"po("}, "po", FormulaPo, LongerLength<0, 1, -1>},
    {68, {"proc("}, "proc", FormulaProc, Length<1, 1, 0>},
    {69, {"pvt("}, "pvt", FormulaPvt, At<1>},
    {70, {"pbu("}, "pbu", FormulaPbu, Length<0, 1, -1>},
    {71, {"pbl("}, "pbl", FormulaPbl, Length<0, 1, -1>},
    {72, {"pjo("}, "pjo", FormulaPjo, Length<0, 1, -1>},
    {73, {"qst("}, "qst", FormulaQst, Length<0, 1, -1>},
    {74, {"rsq("}, "rsq", FormulaRsq, Length<1, 1, -1>},
    {75, {"ri("}, "ri", FormulaRi, Lengths<0, 1, -1>},
    {76, {"rmi("}, "rmi", FormulaRmi, Lengths<0, 1, -1>},
    {77, {"sdev("}, "sdev", FormulaSdev, Length<1, 1, -1>},
    {78, {"serr("}, "serr", FormulaSerr, Length<1, 1, -1>},
    {79, {"sebu("}, "sebu", FormulaSebu, Length<1, 1, -1>},
    {80, {"sebl("}, "sebl", FormulaSebl, Length<1, 1, -1>},
    {81, {"stix("}, "stix", FormulaStix, At<21>},
    {82, {"trix("}, "trix", FormulaTrix, Length<1, 3, -2>},
    {83, {"tp("}, "tp", FormulaTp, At<0>},
    {84, {"wc("}, "wc", FormulaWc, At<0>},
    {85, {"rvi("}, "rvi", FormulaRvi, Length<0, 1, 8>},
    {86, {"inr("}, "inr", FormulaInr, Lengths<0, 1, 7>},
    {87, {"smi("}, "smi", FormulaSmi, ThreeLengths<-3>},
    {88, {"si("}, "si", FormulaSi, At<1>},
    {89, {"asi("}, "asi", FormulaAsi, At<1>},
    {90, {"uo("}, "uo", FormulaUo, At<28>},
    {91, {"udr("}, "udr", FormulaUdr, At<1>},
    {92, {"udv("}, "udv", FormulaUdv, At<1>},
    {93, {"vhf("}, "vhf", FormulaVhf, Length<0, 1, 0>},
    {94, {"vch("}, "vch", FormulaVch, Lengths<0, 1, -1>},
    {95, {"vo("}, "vo", FormulaVo, LongerLength<0, 1, -1>},
    {96, {"vroc("}, "vroc", FormulaVroc, Length<0, 1, 0>},
    {97, {"wsm("}, "wsm", FormulaWsm, Length<1, 1, -1>},
    {98, {"wad("}, "wad", FormulaWad, At<1>},
    {99, {"wlr("}, "wlr", FormulaWlr, Length<0, 1, -1>},
    {100, {"abs("}, "abs", FormulaAbs, WithSeries},
    {101, {"round("}, "round", FormulaRound, WithSeries},
    {102, {"trunc("}, "trunc", FormulaTrunc, WithSeries},
    {103, {"sqrt("}, "sqrt", FormulaSqrt, WithSeries},
    {104, {"power("}, "power", FormulaPower, WithSeries},
    {105, {"nh("}, "nh", FormulaNh, At<1>},
    {106, {"nl("}, "nl", FormulaNl, At<1>},
    {107, {"sector("}, "sector", FormulaSector, FromValues},
    {108, {}, "", nullptr, nullptr},
    {109, {"envl("}, "envl", FormulaEnvelope, Length<0, 1, -1>},
    {110, {"crossabove("}, "crossabove", FormulaCrossabove, AfterSeries<1>},
    {111, {"crossbelow("}, "crossbelow", FormulaCrossbelow, AfterSeries<1>},
    {112, {}, "BigBlackCandle", FormulaBigBlackCandle, At<1>},
    {113, {}, "BigWhiteCandle", FormulaBigWhiteCandle, At<1>},
    {114, {}, "BlackBody", FormulaBlackBody, At<0>},
    {115, {}, "whitebody", FormulaWhitebody, At<0>},
    {116, {}, "Doji", FormulaDoji, At<0>},
    {117, {}, "doubledoji", FormulaDoubledoji, At<1>},
    {118, {}, "DragonflyDoji", FormulaDragonflyDoji, At<0>},
    {119, {}, "GravestoneDoji", FormulaGravestoneDoji, At<0>},
    {120, {}, "LongLeggedDoji", FormulaLongLeggedDoji, At<0>},
    {121, {}, "BearishEngulfing", FormulaBearishEngulfing, At<1>},
    {122, {}, "BullishEngulfing", FormulaBullishEngulfing, At<1>},
    {123, {}, "Hammer", FormulaHammer, At<3>},
    {124, {}, "InvertedHammer", FormulaInvertedHammer, At<3>},
    {125, {}, "invertedblackhammer", FormulaInvertedblackhammer, At<3>},
    {126, {}, "BearishHarami", FormulaBearishHarami, At<2>},
    {127, {}, "BullishHarami", FormulaBullishHarami, At<2>},
    {128, {}, "HaramiCross", FormulaHaramiCross, At<1>},
    {129, {}, "BullishHaramiCross", FormulaBullishHaramiCross, At<1>},
    {130, {}, "LongLowerShadow", FormulaLongLowerShadow, At<0>},
    {131, {}, "LongUpperShadow", FormulaLongUpperShadow, At<0>},
    {132, {}, "ShavenBottom", FormulaShavenBottom, At<0>},
    {133, {}, "ShavenHead", FormulaShavenHead, At<0>},
    {134, {}, "DojiStar", FormulaDojiStar, At<1>},
    {135, {}, "EveningStar", FormulaEveningStar, At<2>},
    {136, {}, "EveningDojiStar", FormulaEveningDojiStar, At<2>},
    {137, {}, "MorningStar", FormulaMorningStar, At<2>},
    {138, {}, "MorningDojiStar", FormulaMorningDojiStar, At<2>},
    {139, {}, "ShootingStar", FormulaShootingStar, At<3>},
    {140, {}, "ThreeBlackCrows", FormulaThreeBlackCrows, At<2>},
    {141, {}, "ThreeWhiteSoldiers", FormulaThreeWhiteSoldiers, At<2>},
    {142, {}, "TweezerBottoms", FormulaTweezerBottoms, At<1>},
    {143, {}, "TweezerTops", FormulaTweezerTops, At<1>},
    {144, {}, "FallingWindow", FormulaFallingWindow, At<1>},
    {145, {}, "RisingWindow", FormulaRisingWindow, At<1>},
    {146, {}, "DarkCloudCover", FormulaDarkCloudCover, At<2>},
    {147, {}, "HangingMan", FormulaHangingMan, At<3>},
    {148, {}, "OnNeckLine", FormulaOnNeckLine, At<1>},
    {149, {}, "PiercingLine", FormulaPiercingLine, At<1>},
    {150, {}, "SpinningTop", FormulaSpinningTop, At<1>},
    {151, {"dscrossabove("}, "dscrossabove", FormulaDscrossabove, FromValues},
    {152, {"dscrossbelow("}, "dscrossbelow", FormulaDscrossbelow, FromValues},
    {153, {"dshigh("}, "dshigh", FormulaHigh, Length<1, 1, -1>},
    {154, {"dslow("}, "dslow", FormulaLow, Length<1, 1, -1>},
    {155, {"diverge("}, "diverge", FormulaDiverge, Length<3, 1, 0>},
    {156, {"dayofweek("}, "dayofweek", FormulaDayofweek, At<0>},
    {157, {"dayofmonth("}, "dayofmonth", FormulaDayofmonth, At<0>},
    {158, {"month("}, "month", FormulaMonth, At<0>},
    {159, {"year("}, "year", FormulaYear, At<0>},
    {160, {"increasing("}, "increasing", FormulaIncreasing, AfterSeries<1>},
    {161, {"decreasing("}, "decreasing", FormulaDecreasing, AfterSeries<1>},
    {162, {"exchid("}, "exchid", FormulaExchid, At<0>},
    {163, {}, "", FormulaLibraryCustom, FromValues},
    {164, {"stopdown("}, "stopdown", FormulaStopdown, At<0>},
    {165, {"stopup("}, "stopup", FormulaStopup, At<0>},
    {166, {"if("}, "if", FormulaIf, FromValues},
    {167, {}, "", FormulaScriptCustom, FromValues},
    {168, {"add("}, "add", FormulaAdd, WithSeries},
    {169, {"ceil("}, "ceil", FormulaCeil, WithSeries},
    {170, {"accum("}, "accum", FormulaAccum, WithSeries},
    {171, {"div("}, "div", FormulaDiv, WithSeries},
    {172, {"floor("}, "floor", FormulaFloor, WithSeries},
    {173, {"frac("}, "frac", FormulaFrac, WithSeries},
    {174, {"IsGapUp("}, "IsGapUp", FormulaIsGapUp, At<1>},
    {175, {"IsGapDown("}, "IsGapDown", FormulaIsGapDown, At<1>},
    {176, {"highest("}, "highest", FormulaHighest, WithSeries},
    {177, {"IsInside("}, "IsInside", FormulaIsInside, At<1>},
    {178, {"int("}, "int", FormulaInt, WithSeries},
    {179, {"IsValid("}, "isvalid", FormulaIsvalid, At<0>},
    {180, {"lowest("}, "lowest", FormulaLowest, WithSeries},
    {181, {"higher("}, "higher", FormulaHigher, WithSeries},
    {182, {"lower("}, "lower", FormulaLower, WithSeries},
    {183, {"mod("}, "mod", FormulaMod, WithSeries},
    {184, {"mult("}, "mult", FormulaMult, WithSeries},
    {185, {"neg("}, "neg", FormulaNeg, WithSeries},
    {186, {"IsOutside("}, "IsOutside", FormulaIsOutside, At<1>},
    {187, {"sum("}, "sum", FormulaSum, Length<1, 1, -1>},
    {188, {"sub("}, "sub", FormulaSub, WithSeries},
    {189, {"cos("}, "cos", FormulaCos, WithSeries},
    {190, {"cosh("}, "cosh", FormulaCosh, WithSeries},
    {191, {"sin("}, "sin", FormulaSin, WithSeries},
    {192, {"sinh("}, "sinh", FormulaSinh, WithSeries},
    {193, {"tan("}, "tan", FormulaTan, WithSeries},
    {194, {"tanh("}, "tanh", FormulaTanh, WithSeries},
    {195, {"sqr("}, "sqr", FormulaSqr, WithSeries},
    {196, {"hypot("}, "hypot", FormulaHypot, WithSeries},
    {197, {"log("}, "log", FormulaLog, WithSeries},
    {198, {"log10("}, "log10", FormulaLog10, WithSeries},
    {199, {"mid("}, "mid", FormulaMid, Length<1, 1, -1>},
    {200, {"dayssince("}, "dayssince", FormulaDayssince, FromValues},
    {201, {"acos("}, "acos", FormulaAcos, FromValues},
    {202, {"asin("}, "asin", FormulaAsin, FromValues},
    {203, {"atan("}, "atan", FormulaAtan, WithSeries},
    {204, {"hadalert("}, "hadalert", FormulaHadalert, FromValues},
    {205, {"valuewhen("}, "valuewhen", FormulaValuewhen, FromValues},
    {206, {"random("}, "random", FormulaRandom, At<0>},
    {207, {"barcount("}, "barcount", FormulaBarcount, At<0>},
    {208, {"traildown("}, "traildown", FormulaTraildown, At<0>},
    {209, {"trailup("}, "trailup", FormulaTrailup, At<0>},
    {210, {"totsymbols("}, "totsymbols", FormulaTotsymbols, At<0>},
    {211, {"numsymbols("}, "numsymbols", FormulaNumsymbols, FromValues},
    {212, {"beta("}, "beta", FormulaBeta, Length<2, 1, 0>},
    {213, {"alpha("}, "alpha", FormulaAlpha, Length<2, 1, 0>},
    {214, {"fund("}, "fund", FormulaFund, FromValues},
    {215, {"GTCStop(", "intrastopdown("}, "GTCStop", FormulaGTCStop, At<0>},
    {216, {"GTCLimit("}, "GTCLimit", FormulaGTCLimit, At<0>},
    {217, {"GTCTrailStop("}, "GTCTrailStop", FormulaGTCTrailStop, At<0>},
    {218, {}, "intratrailup", FormulaIntratrailup, At<0>},
    {219, {"variable("}, "variable", FormulaVariable, At<0>},
    {220, {"lastvalue("}, "lastvalue", FormulaLastvalue, At<0>},
    {221, {"dirref("}, "dirref", FormulaDirref, WithSeries},
    {222, {"rsi2("}, "rsi2", FormulaRsi2, Length<1, 1, 0>},
    {223, {"macdex("}, "macdex", FormulaMacdex, LongerLength<1, 2, -1>},
    {224, {"macdavg("}, "macdavg", FormulaMacdavg, SignalOfLongerLength},
    {225, {"period("}, "period", FormulaPeriod, FromValues},
};

// A compile-time check that every row sits at the index its id implies. Without it, a row added
// out of order would make FindBuiltinRow and FormulaRoutine quietly return a neighbour's routine.
constexpr bool InIdOrder() {
  for (size_t i = 0; i < std::size(kBuiltins); ++i) {
    // The cast keeps the comparison in int32_t, the type of the ids. i counts from 0, so the first
    // row must carry kFirstFormulaId.
    if (kBuiltins[i].id != static_cast<int32_t>(i) + kFirstFormulaId) return false;
  }
  return true;
}
// Checks that a row has both a routine and a first-bar rule, or neither. A routine without a rule
// would leave its first bar unknown. In the table, only ids 43 and 108 have neither.
constexpr bool RuleBesideEveryRoutine() {
  for (const auto& row : kBuiltins) {
    if ((row.routine == nullptr) != (row.firstBar == nullptr)) return false;
  }
  return true;
}
// Together with InIdOrder, this makes the ids a gap-free run from kFirstFormulaId to
// kLastFormulaId. So every in-range id has exactly one row, and the range checks in the lookups
// below are the only bounds needed.
static_assert(std::size(kBuiltins) == kLastFormulaId - kFirstFormulaId + 1, "one row per formula id");
// A constant expression, so a misplaced row stops the build rather than failing at run time.
static_assert(InIdOrder(), "rows in id order");
// AddressSanitizer builds do not fold the address of a function into a constant, so there the
// pairing is left to the plain build.
#ifndef __SANITIZE_ADDRESS__
static_assert(RuleBesideEveryRoutine(), "a first-bar rule beside every routine");
#endif

// The ids that other routines, the compiler and the tests name by constant are the ids of those
// names.
struct NamedId {
  // The value of a kFormula constant from FormulaIds.h.
  int32_t id;
  // The row name that constant must point at. It is compared exactly, case included, against the
  // table's name column, not the call text.
  std::string_view name;
};
// Only the constants listed here are checked. A kFormula constant left off this list can drift
// from its row unnoticed.
constexpr NamedId kNamedIds[] = {
    {kFormulaRef, "ref"}, {kFormulaSymbol, "symbol"}, {kFormulaMov, "mov"}, {kFormulaHigh, "high"},
    {kFormulaLow, "low"}, {kFormulaStochk, "stochk"}, {kFormulaBbu, "bbu"}, {kFormulaBbl, "bbl"},
    {kFormulaAdxr, "adxr"}, {kFormulaLri, "lri"}, {kFormulaPbu, "pbu"}, {kFormulaPbl, "pbl"},
    {kFormulaSerr, "serr"}, {kFormulaRvi, "rvi"}, {kFormulaSi, "si"}, {kFormulaWlr, "wlr"},
    {kFormulaSector, "sector"}, {kFormulaEnvl, "envl"}, {kFormulaCrossabove, "crossabove"},
    {kFormulaCrossbelow, "crossbelow"}, {kFormulaDsHigh, "dshigh"}, {kFormulaDsLow, "dslow"},
    {kFormulaIf, "if"}, {kFormulaDirRef, "dirref"}, {kFormulaPeriod, "period"},
    {kFormulaAdvdecl, "advdecl"}, {kFormulaAdvdecr, "advdecr"}, {kFormulaArms, "arms"},
    {kFormulaTotsymbols, "totsymbols"}, {kFormulaAbi, "abi"}, {kFormulaAdv, "adv"}, {kFormulaDec, "dec"},
    {kFormulaUnc, "unc"}, {kFormulaTot, "tot"}, {kFormulaBth, "bth"}, {kFormulaCvi, "cvi"},
    {kFormulaMco, "mco"}, {kFormulaMcsi, "mcsi"}, {kFormulaOti, "oti"}, {kFormulaObos, "obos"},
    {kFormulaStix, "stix"}, {kFormulaUdr, "udr"}, {kFormulaUdv, "udv"}, {kFormulaNh, "nh"},
    {kFormulaNl, "nl"},
};
// Reaches each named row by the same id - kFirstFormulaId arithmetic the lookups use. Renumbering
// a constant, or renaming or moving a row, therefore fails the build.
constexpr bool NamedIdsMatch() {
  for (const NamedId& named : kNamedIds) {
    // A mismatch here means code that names the formula by constant would dispatch a different
    // built-in than the name suggests.
    if (kBuiltins[named.id - kFirstFormulaId].name != named.name) return false;
  }
  return true;
}
// Evaluated at compile time, relying on the id order that InIdOrder has already checked.
static_assert(NamedIdsMatch(), "each kFormula constant is the id of its name");
// The two custom ids also decide, in CallFormula, the copying of customName and the setting of
// mayLeaveCellsUnwritten. This check ties those ids to the custom routines. The index uses - 1
// rather than - kFirstFormulaId.
static_assert(kBuiltins[kFormulaLibraryCustom - 1].routine == FormulaLibraryCustom);
static_assert(kBuiltins[kFormulaScriptCustom - 1].routine == FormulaScriptCustom);

}  // namespace

// Returns the whole table in id order, including rows 43 and 108 with their null routine and rule,
// and the rows without call texts. Callers walking it must skip those rows as needed.
std::span<const BuiltinRow> BuiltinRows() { return kBuiltins; }

// Returns the row of an id, or null outside kFirstFormulaId .. kLastFormulaId. An in-range id
// always gets a row, even 43 and 108, so callers must still test the row's routine.
const BuiltinRow* FindBuiltinRow(int32_t formulaId) {
  // The bounds check keeps negative or oversized ids, such as an uninitialised formulaId, from
  // indexing outside the array.
  if (formulaId < kFirstFormulaId || formulaId > kLastFormulaId) return nullptr;
  return &kBuiltins[formulaId - kFirstFormulaId];
}

// RunBuiltinFormula reports a null result as "Formula is undefined". Its sector-index refusal also
// applies only when this returns a routine.
BuiltinRoutine FormulaRoutine(int32_t formulaId) {
  // Out-of-range ids get null, the same answer as the two empty rows. A caller cannot tell the two
  // cases apart from this result alone.
  if (formulaId < kFirstFormulaId || formulaId > kLastFormulaId) return nullptr;
  // The index is valid here because the table is one row per id in order, which the static_asserts
  // above enforce.
  return kBuiltins[formulaId - kFirstFormulaId].routine;
}

}  // namespace mv
