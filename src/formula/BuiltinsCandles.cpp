// The candlestick patterns. Every pattern is a condition on a few neighbouring bars, written
// once as a small function of the bar array and the bar index; RunPattern does the rest of the
// routine contract (name, description, cells before the first bar) and evaluates the condition
// in one pass over the bars. The conditions compare the stored doubles exactly and use their
// factors literally (0.6666667 is not two thirds): a near miss by the last bit is a miss.
//
// In the conditions, bar i is the bar whose cell is written, p = i - 1, q = i - 2, r = i - 3.
// A pattern whose first bar is k reads only bars i - k to i.
#include "formula/BuiltinsCandles.h"

#include <cmath>
#include <iterator>

#include "formula/BuiltinSupport.h"
#include "formula/FormulaNodes.h"

namespace mv {
namespace {

// Bar predicates shared by the patterns.

inline double Body(const Prices& b) { return std::fabs(b.open - b.close); }
inline bool IsBlackCandle(const Prices& b) { return b.open > b.close; }
inline bool IsWhiteCandle(const Prices& b) { return b.open < b.close; }
inline bool IsDojiCandle(const Prices& b) { return b.open == b.close; }
inline double BodyBottom(const Prices& b) { return b.open < b.close ? b.open : b.close; }
inline double BodyTop(const Prices& b) { return b.open < b.close ? b.close : b.open; }

// The body of bar i is more than three times the body of bar i - 1.
inline bool BodyTripleOfPrevious(const Prices* b, int32_t i) { return Body(b[i]) > 3 * Body(b[i - 1]); }

// The body of bar i is less than half the body of bar i - 1.
inline bool BodyUnderHalfOfPrevious(const Prices* b, int32_t i) { return Body(b[i]) < 0.5 * Body(b[i - 1]); }

// Both shadows shorter than a fifth of the body (never true for a doji, whose limit is 0).
inline bool HasShortShadows(const Prices& b) {
  const double c = 0.2 * Body(b);
  if (IsWhiteCandle(b)) return b.high - b.close < c && b.open - b.low < c;
  return b.high - b.open < c && b.close - b.low < c;
}

// A real body smaller than a third of the previous bar's body (a doji is never one).
inline bool IsStarBody(const Prices* b, int32_t i) {
  if (i <= 0) return false;
  const Prices& bar = b[i];
  if (IsBlackCandle(bar)) return Body(b[i - 1]) > 3 * (bar.open - bar.close);
  if (IsWhiteCandle(bar)) return Body(b[i - 1]) > 3 * (bar.close - bar.open);
  return false;
}

enum class Shadow { kLower, kUpper };

// The shadow on one side is shorter than x percent of the body.
inline bool ShadowUnderPercent(const Prices& b, Shadow side, double x) {
  const double limit = x / 100 * Body(b);
  if (side == Shadow::kLower) return limit > BodyBottom(b) - b.low;
  return limit > b.high - BodyTop(b);
}

// No upper shadow and a lower shadow at least twice the body.
inline bool HasHammerShape(const Prices& b) {
  if (IsWhiteCandle(b)) return b.high == b.close && 2 * (b.close - b.open) <= b.open - b.low;
  if (IsBlackCandle(b)) return b.high == b.open && 2 * (b.open - b.close) <= b.close - b.low;
  return false;
}

// No lower shadow and an upper shadow at least twice the body.
inline bool HasInvertedShape(const Prices& b) {
  if (IsWhiteCandle(b)) return b.low == b.open && 2 * (b.close - b.open) <= b.high - b.close;
  if (IsBlackCandle(b)) return b.low == b.close && 2 * (b.open - b.close) <= b.high - b.open;
  return false;
}

// Lows falling over bars r, q, p and i (the hammer family's downtrend).
inline bool HasFallingLows(const Prices* b, int32_t i) {
  return b[i - 1].low > b[i].low && b[i - 1].low < b[i - 2].low && b[i - 2].low < b[i - 3].low;
}

// Highs rising over bars r, q, p and i (the hanging man's uptrend).
inline bool HasRisingHighs(const Prices* b, int32_t i) {
  return b[i - 1].high < b[i].high && b[i - 1].high > b[i - 2].high && b[i - 2].high > b[i - 3].high;
}

// The routine of one pattern: writes `name`, describes no parameters with a number result, and
// in compute mode writes no value before `firstBar` and 1 or 0 from there on.
template <typename Condition>
int RunPattern(FormulaCall& call, const char* name, int32_t firstBar, Condition condition) {
  WriteFormulaName(call, name);
  if (call.mode & kModeDescribe) {
    FormulaParamInfo& info = *call.paramInfo;
    ResetParamDescription(&info);
    info.formulaId = call.formulaId;
    info.paramCount = 0;
    info.resultType = kTypeNumber;
    info.nodeKind = kNodeFormula;
  }
  if (!(call.mode & kModeCompute)) return 0;

  const Prices* bars = call.prices;
  Values* out = OutputSeries(call);
  const int32_t count = call.barCount;
  int32_t i = 0;
  for (; i < count && i < firstBar; ++i) SetNoValue(out[i]);
  for (; i < count; ++i) SetValue(out[i], condition(bars, i) ? 1.0 : 0.0);
  return 0;
}

// The star patterns: a long body at q, a small body at p beyond it, and a bar at i that closes
// well back into the body of q.
template <typename Middle>
bool IsEveningStar(const Prices* b, int32_t i, Middle middle) {
  const Prices& q = b[i - 2];
  const Prices& p = b[i - 1];
  const Prices& c = b[i];
  return IsWhiteCandle(q) && middle(b, i - 1) && IsBlackCandle(c) && BodyTop(q) < BodyBottom(p) &&
         c.close < q.close - 0.25 * (q.close - q.open);
}

template <typename Middle>
bool IsMorningStar(const Prices* b, int32_t i, Middle middle) {
  const Prices& q = b[i - 2];
  const Prices& p = b[i - 1];
  const Prices& c = b[i];
  return IsBlackCandle(q) && middle(b, i - 1) && IsWhiteCandle(c) && BodyBottom(q) > BodyTop(p) &&
         c.close > q.close + 0.25 * (q.open - q.close);
}

inline bool DojiAt(const Prices* b, int32_t i) { return IsDojiCandle(b[i]); }

}  // namespace

std::string_view CandlePatternDisplayName(int32_t formulaId) {
  static constexpr std::string_view kNames[] = {
      "Big Black Candle",     "Big White Candle",    "Black Body",          "White Body",
      "Doji",                 "Double Doji",         "Dragonfly Doji",      "Gravestone Doji",
      "Long Legged Doji",     "Bearish Engulfing",   "Bullish Engulfing",   "Hammer",
      "Inverted Hammer",      "Inverted Black Hammer", "Bearish Harami",    "Bullish Harami",
      "Harami Cross",         "Bullish Harami Cross", "Long Lower Shadow",  "Long Upper Shadow",
      "Shaven Bottom",        "",                    "Doji Star",           "Evening Star",
      "Evening Doji Star",    "Morning Star",        "Morning Doji Star",   "Shooting Star",
      "Three Black Crows",    "Three White Soldiers", "Tweezer Bottoms",    "Tweezer Tops",
      "Falling Window",       "Rising Window",       "Dark Cloud Cover",    "Hanging Man",
      "On Neck Line",         "Piercing Line",       "Spinning Top",
  };
  static_assert(std::size(kNames) == kLastCandleFormulaId - kFirstCandleFormulaId + 1);
  if (formulaId < kFirstCandleFormulaId || formulaId > kLastCandleFormulaId) return {};
  return kNames[formulaId - kFirstCandleFormulaId];
}

// First bar 1.
int FormulaBigBlackCandle(FormulaCall& call) {
  return RunPattern(call, "BigBlackCandle", 1, [](const Prices* b, int32_t i) {
    const double previous = 3 * Body(b[i - 1]);
    return IsBlackCandle(b[i]) && previous != 0 && previous < b[i].open - b[i].close;
  });
}

// First bar 1.
int FormulaBigWhiteCandle(FormulaCall& call) {
  return RunPattern(call, "BigWhiteCandle", 1, [](const Prices* b, int32_t i) {
    const double previous = 3 * Body(b[i - 1]);
    return IsWhiteCandle(b[i]) && previous != 0 && previous < b[i].close - b[i].open;
  });
}

// First bar 0.
int FormulaBlackBody(FormulaCall& call) {
  return RunPattern(call, "BlackBody", 0, [](const Prices* b, int32_t i) { return IsBlackCandle(b[i]); });
}

// First bar 0.
int FormulaWhitebody(FormulaCall& call) {
  return RunPattern(call, "whitebody", 0, [](const Prices* b, int32_t i) { return IsWhiteCandle(b[i]); });
}

// First bar 0.
int FormulaDoji(FormulaCall& call) {
  return RunPattern(call, "Doji", 0, [](const Prices* b, int32_t i) { return IsDojiCandle(b[i]); });
}

// First bar 1.
int FormulaDoubledoji(FormulaCall& call) {
  return RunPattern(call, "doubledoji", 1,
                    [](const Prices* b, int32_t i) { return IsDojiCandle(b[i]) && IsDojiCandle(b[i - 1]); });
}

// First bar 0.
int FormulaDragonflyDoji(FormulaCall& call) {
  return RunPattern(call, "DragonflyDoji", 0, [](const Prices* b, int32_t i) {
    return IsDojiCandle(b[i]) && b[i].low != b[i].high && b[i].high == b[i].close;
  });
}

// First bar 0.
int FormulaGravestoneDoji(FormulaCall& call) {
  return RunPattern(call, "GravestoneDoji", 0, [](const Prices* b, int32_t i) {
    return IsDojiCandle(b[i]) && b[i].low != b[i].high && b[i].low == b[i].close;
  });
}

// First bar 0. The doji sits in the middle 40 % of the bar's range.
int FormulaLongLeggedDoji(FormulaCall& call) {
  return RunPattern(call, "LongLeggedDoji", 0, [](const Prices* b, int32_t i) {
    const Prices& bar = b[i];
    if (bar.open != bar.close || bar.low == bar.high) return false;
    const double middle = bar.low + (bar.high - bar.low) / 2;
    const double half = 0.2 * (bar.high - bar.low);
    return middle - half <= bar.close && bar.close <= middle + half;
  });
}

// First bar 1.
int FormulaBearishEngulfing(FormulaCall& call) {
  return RunPattern(call, "BearishEngulfing", 1, [](const Prices* b, int32_t i) {
    const Prices& p = b[i - 1];
    const Prices& c = b[i];
    return IsWhiteCandle(p) && IsBlackCandle(c) && HasShortShadows(p) && HasShortShadows(c) && p.close < c.open &&
           p.open > c.close;
  });
}

// First bar 1.
int FormulaBullishEngulfing(FormulaCall& call) {
  return RunPattern(call, "BullishEngulfing", 1, [](const Prices* b, int32_t i) {
    const Prices& p = b[i - 1];
    const Prices& c = b[i];
    return IsBlackCandle(p) && IsWhiteCandle(c) && HasShortShadows(p) && HasShortShadows(c) && p.open < c.close &&
           p.close > c.open;
  });
}

// First bar 3.
int FormulaHammer(FormulaCall& call) {
  return RunPattern(call, "Hammer", 3,
                    [](const Prices* b, int32_t i) { return HasHammerShape(b[i]) && HasFallingLows(b, i); });
}

// First bar 3.
int FormulaInvertedHammer(FormulaCall& call) {
  return RunPattern(call, "InvertedHammer", 3,
                    [](const Prices* b, int32_t i) { return HasInvertedShape(b[i]) && HasFallingLows(b, i); });
}

// First bar 3.
int FormulaInvertedblackhammer(FormulaCall& call) {
  return RunPattern(call, "invertedblackhammer", 3, [](const Prices* b, int32_t i) {
    const Prices& c = b[i];
    return IsBlackCandle(c) && c.low == c.close && 2 * (c.open - c.close) <= c.high - c.open && HasFallingLows(b, i);
  });
}

// First bar 2. The black body lies inside the previous, much longer white body.
int FormulaBearishHarami(FormulaCall& call) {
  return RunPattern(call, "BearishHarami", 2, [](const Prices* b, int32_t i) {
    const Prices& p = b[i - 1];
    const Prices& c = b[i];
    return IsWhiteCandle(p) && IsBlackCandle(c) && BodyTripleOfPrevious(b, i - 1) && BodyUnderHalfOfPrevious(b, i) &&
           p.close > c.open && p.open < c.close;
  });
}

// First bar 2. The white body lies inside the previous, much longer black body.
int FormulaBullishHarami(FormulaCall& call) {
  return RunPattern(call, "BullishHarami", 2, [](const Prices* b, int32_t i) {
    const Prices& p = b[i - 1];
    const Prices& c = b[i];
    return IsBlackCandle(p) && IsWhiteCandle(c) && BodyTripleOfPrevious(b, i - 1) && BodyUnderHalfOfPrevious(b, i) &&
           c.open > p.close && c.close < p.open;
  });
}

// First bar 1.
int FormulaHaramiCross(FormulaCall& call) {
  return RunPattern(call, "HaramiCross", 1, [](const Prices* b, int32_t i) {
    const Prices& p = b[i - 1];
    const Prices& c = b[i];
    if (!HasShortShadows(p) || !IsDojiCandle(c)) return false;
    return (IsWhiteCandle(p) && p.close > c.open && p.open < c.close) ||
           (IsBlackCandle(p) && p.open > c.open && p.close < c.close);
  });
}

// First bar 1.
int FormulaBullishHaramiCross(FormulaCall& call) {
  return RunPattern(call, "BullishHaramiCross", 1, [](const Prices* b, int32_t i) {
    const Prices& p = b[i - 1];
    const Prices& c = b[i];
    return IsBlackCandle(p) && IsDojiCandle(c) && HasShortShadows(p) && p.open > c.open && p.close < c.close;
  });
}

// First bar 0.
int FormulaLongLowerShadow(FormulaCall& call) {
  return RunPattern(call, "LongLowerShadow", 0, [](const Prices* b, int32_t i) {
    const Prices& c = b[i];
    if (IsWhiteCandle(c)) return (c.high - c.low) * 0.6666667 <= c.open - c.low;
    if (IsBlackCandle(c)) return (c.high - c.low) * 0.6666667 <= c.close - c.low;
    return false;
  });
}

// First bar 0.
int FormulaLongUpperShadow(FormulaCall& call) {
  return RunPattern(call, "LongUpperShadow", 0, [](const Prices* b, int32_t i) {
    const Prices& c = b[i];
    if (IsWhiteCandle(c)) return (c.high - c.low) * 0.6666667 <= c.high - c.close;
    if (IsBlackCandle(c)) return (c.high - c.low) * 0.6666667 <= c.high - c.open;
    return false;
  });
}

// First bar 0.
int FormulaShavenBottom(FormulaCall& call) {
  return RunPattern(call, "ShavenBottom", 0, [](const Prices* b, int32_t i) {
    const Prices& c = b[i];
    return (IsWhiteCandle(c) && c.low == c.open) || (IsBlackCandle(c) && c.low == c.close);
  });
}

// First bar 0.
int FormulaShavenHead(FormulaCall& call) {
  return RunPattern(call, "ShavenHead", 0, [](const Prices* b, int32_t i) {
    const Prices& c = b[i];
    return (IsWhiteCandle(c) && c.high == c.close) || (IsBlackCandle(c) && c.high == c.open);
  });
}

// First bar 1. The doji lies outside the previous body.
int FormulaDojiStar(FormulaCall& call) {
  return RunPattern(call, "DojiStar", 1, [](const Prices* b, int32_t i) {
    const Prices& p = b[i - 1];
    const Prices& c = b[i];
    if (!IsDojiCandle(c)) return false;
    return (IsBlackCandle(p) && (p.close > c.open || p.open < c.open)) ||
           (IsWhiteCandle(p) && (p.open > c.open || p.close < c.open));
  });
}

// First bar 2.
int FormulaEveningStar(FormulaCall& call) {
  return RunPattern(call, "EveningStar", 2,
                    [](const Prices* b, int32_t i) { return IsEveningStar(b, i, IsStarBody); });
}

// First bar 2.
int FormulaEveningDojiStar(FormulaCall& call) {
  return RunPattern(call, "EveningDojiStar", 2,
                    [](const Prices* b, int32_t i) { return IsEveningStar(b, i, DojiAt); });
}

// First bar 2.
int FormulaMorningStar(FormulaCall& call) {
  return RunPattern(call, "MorningStar", 2,
                    [](const Prices* b, int32_t i) { return IsMorningStar(b, i, IsStarBody); });
}

// First bar 2.
int FormulaMorningDojiStar(FormulaCall& call) {
  return RunPattern(call, "MorningDojiStar", 2,
                    [](const Prices* b, int32_t i) { return IsMorningStar(b, i, DojiAt); });
}

// First bar 3. An inverted shape whose low lies above the highs of the three bars before it.
int FormulaShootingStar(FormulaCall& call) {
  return RunPattern(call, "ShootingStar", 3, [](const Prices* b, int32_t i) {
    const double low = b[i].low;
    return HasInvertedShape(b[i]) && low > b[i - 1].high && low > b[i - 2].high && low > b[i - 3].high;
  });
}

// First bar 2.
int FormulaThreeBlackCrows(FormulaCall& call) {
  return RunPattern(call, "ThreeBlackCrows", 2, [](const Prices* b, int32_t i) {
    const Prices& q = b[i - 2];
    const Prices& p = b[i - 1];
    const Prices& c = b[i];
    return IsBlackCandle(q) && IsBlackCandle(p) && IsBlackCandle(c) && q.open > p.open && p.open > c.open &&
           q.close > p.close && p.close > c.close && ShadowUnderPercent(q, Shadow::kLower, 20) &&
           ShadowUnderPercent(p, Shadow::kLower, 20) && ShadowUnderPercent(c, Shadow::kLower, 20) &&
           p.close <= c.open && q.close <= p.open;
  });
}

// First bar 2.
int FormulaThreeWhiteSoldiers(FormulaCall& call) {
  return RunPattern(call, "ThreeWhiteSoldiers", 2, [](const Prices* b, int32_t i) {
    const Prices& q = b[i - 2];
    const Prices& p = b[i - 1];
    const Prices& c = b[i];
    return IsWhiteCandle(q) && IsWhiteCandle(p) && IsWhiteCandle(c) && q.open < p.open && p.open < c.open &&
           q.close < p.close && p.close < c.close && ShadowUnderPercent(q, Shadow::kUpper, 20) &&
           ShadowUnderPercent(p, Shadow::kUpper, 20) && ShadowUnderPercent(c, Shadow::kUpper, 20) &&
           p.close >= c.open && q.close >= p.open;
  });
}

// First bar 1.
int FormulaTweezerBottoms(FormulaCall& call) {
  return RunPattern(call, "TweezerBottoms", 1, [](const Prices* b, int32_t i) { return b[i - 1].low == b[i].low; });
}

// First bar 1.
int FormulaTweezerTops(FormulaCall& call) {
  return RunPattern(call, "TweezerTops", 1, [](const Prices* b, int32_t i) { return b[i - 1].high == b[i].high; });
}

// First bar 1.
int FormulaFallingWindow(FormulaCall& call) {
  return RunPattern(call, "FallingWindow", 1, [](const Prices* b, int32_t i) { return b[i - 1].low > b[i].high; });
}

// First bar 1.
int FormulaRisingWindow(FormulaCall& call) {
  return RunPattern(call, "RisingWindow", 1, [](const Prices* b, int32_t i) { return b[i - 1].high < b[i].low; });
}

// First bar 2 (the previous body is compared with the one before it).
int FormulaDarkCloudCover(FormulaCall& call) {
  return RunPattern(call, "DarkCloudCover", 2, [](const Prices* b, int32_t i) {
    const Prices& p = b[i - 1];
    const Prices& c = b[i];
    return IsBlackCandle(c) && IsWhiteCandle(p) && BodyTripleOfPrevious(b, i - 1) && p.high < c.open &&
           (p.open + p.close) * 0.5 > c.close;
  });
}

// First bar 3.
int FormulaHangingMan(FormulaCall& call) {
  return RunPattern(call, "HangingMan", 3,
                    [](const Prices* b, int32_t i) { return HasHammerShape(b[i]) && HasRisingHighs(b, i); });
}

// First bar 1.
int FormulaOnNeckLine(FormulaCall& call) {
  return RunPattern(call, "OnNeckLine", 1, [](const Prices* b, int32_t i) {
    const Prices& p = b[i - 1];
    const Prices& c = b[i];
    return IsWhiteCandle(c) && IsBlackCandle(p) && p.low == c.close && (p.open - c.close) * 0.5 > c.close - c.open;
  });
}

// First bar 1.
int FormulaPiercingLine(FormulaCall& call) {
  return RunPattern(call, "PiercingLine", 1, [](const Prices* b, int32_t i) {
    const Prices& p = b[i - 1];
    const Prices& c = b[i];
    return IsWhiteCandle(c) && IsBlackCandle(p) && p.low > c.open && c.close > (p.open + p.close) * 0.5;
  });
}

// First bar 1.
int FormulaSpinningTop(FormulaCall& call) {
  return RunPattern(call, "SpinningTop", 1, [](const Prices* b, int32_t i) { return IsStarBody(b, i); });
}

}  // namespace mv
