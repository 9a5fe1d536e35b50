// The candlestick patterns: for each pattern a bar set that shows it at its last bar and near
// misses that do not (exact equality, the literal 0.6666667, the boundaries of each ratio), the
// first bars with a value, the name and description each routine gives, and that no formula
// text reaches the pattern ids.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FormulaFixture.h"
#include "formula/BuiltinsCandles.h"
#include "formula/FormulaIds.h"

namespace mv {
namespace {

using test::FormulaFixture;

// One row per candle pattern: its id, the name FormulaIdName gives it, the display name
// CandlePatternDisplayName gives (empty for ShavenHead), and firstBar, the index of the first bar
// whose cell has a value.
struct Pattern {
  int32_t id;
  const char* name;
  const char* display;
  int firstBar;
};

// Holds one row for each id from 112 to 150, in order. A firstBar of 3, as for the hammers, the
// shooting star and the hanging man, matches the three bars that the trend helpers put before the
// bar under test.
const Pattern kPatterns[] = {
    {112, "BigBlackCandle", "Big Black Candle", 1},
    {113, "BigWhiteCandle", "Big White Candle", 1},
    {114, "BlackBody", "Black Body", 0},
    {115, "whitebody", "White Body", 0},
    {116, "Doji", "Doji", 0},
    {117, "doubledoji", "Double Doji", 1},
    {118, "DragonflyDoji", "Dragonfly Doji", 0},
    {119, "GravestoneDoji", "Gravestone Doji", 0},
    {120, "LongLeggedDoji", "Long Legged Doji", 0},
    {121, "BearishEngulfing", "Bearish Engulfing", 1},
    {122, "BullishEngulfing", "Bullish Engulfing", 1},
    {123, "Hammer", "Hammer", 3},
    {124, "InvertedHammer", "Inverted Hammer", 3},
    {125, "invertedblackhammer", "Inverted Black Hammer", 3},
    {126, "BearishHarami", "Bearish Harami", 2},
    {127, "BullishHarami", "Bullish Harami", 2},
    {128, "HaramiCross", "Harami Cross", 1},
    {129, "BullishHaramiCross", "Bullish Harami Cross", 1},
    {130, "LongLowerShadow", "Long Lower Shadow", 0},
    {131, "LongUpperShadow", "Long Upper Shadow", 0},
    {132, "ShavenBottom", "Shaven Bottom", 0},
    {133, "ShavenHead", "", 0},
    {134, "DojiStar", "Doji Star", 1},
    {135, "EveningStar", "Evening Star", 2},
    {136, "EveningDojiStar", "Evening Doji Star", 2},
    {137, "MorningStar", "Morning Star", 2},
    {138, "MorningDojiStar", "Morning Doji Star", 2},
    {139, "ShootingStar", "Shooting Star", 3},
    {140, "ThreeBlackCrows", "Three Black Crows", 2},
    {141, "ThreeWhiteSoldiers", "Three White Soldiers", 2},
    {142, "TweezerBottoms", "Tweezer Bottoms", 1},
    {143, "TweezerTops", "Tweezer Tops", 1},
    {144, "FallingWindow", "Falling Window", 1},
    {145, "RisingWindow", "Rising Window", 1},
    {146, "DarkCloudCover", "Dark Cloud Cover", 2},
    {147, "HangingMan", "Hanging Man", 3},
    {148, "OnNeckLine", "On Neck Line", 1},
    {149, "PiercingLine", "Piercing Line", 1},
    {150, "SpinningTop", "Spinning Top", 1},
};

// Holds only the four prices; ToPrices adds a date and a volume of 1000.
struct CandleBar {
  double open, high, low, close;
};

// Arguments run open, high, low, close, in the same order as the fields.
CandleBar B(double open, double high, double low, double close) { return {open, high, low, close}; }

// One bar set and what the pattern gives at its last bar.
struct CandleCase {
  // The pattern id the case runs.
  int32_t id;
  // Text printed with any failure of the case.
  const char* what;
  // Bars in order; only the last one is judged.
  std::vector<CandleBar> bars;
  // 1 when the pattern shows at the last bar, 0 for a near miss.
  double expected;
};

// Three bars whose lows fall 10, 9, 8 (the hammer family's downtrend) and three whose highs
// rise 10, 11, 12 (the hanging man's uptrend), each followed by the bar under test.
std::vector<CandleBar> AfterFallingLows(CandleBar last) {
  // Lows 10, 9, 8 and highs 12, 11, 10 both fall, and each bar opens and closes at the same price.
  return {B(11, 12, 10, 11), B(10, 11, 9, 10), B(9, 10, 8, 9), last};
}
std::vector<CandleBar> AfterRisingHighs(CandleBar last) {
  // Highs 10, 11, 12 and lows 8.5, 9.5, 10.5 both rise, and each bar is white with a body of 0.5.
  return {B(9, 10, 8.5, 9.5), B(10, 11, 9.5, 10.5), B(11, 12, 10.5, 11.5), last};
}

// Built once on first use and shared by the tests that walk it.
const std::vector<CandleCase>& Cases() {
  // Near misses sit on a boundary. Big black candle: the previous body is 11 − 10 = 1; a last body
  // of 15 − 11 = 4 shows, but 14 − 11 = 3 does not, so the body must be strictly over three times.
  // Long lower shadow: B(7, 8, 5, 8) has a shadow of 7 − 5 = 2 in a range of 3, exactly two
  // thirds, and does not show. Doji needs the open and close equal to the last bit.
  static const std::vector<CandleCase> cases = {
      {112, "black body more than three times the previous", {B(10, 11, 10, 11), B(15, 15, 11, 11)}, 1},
      {112, "black body exactly three times the previous", {B(10, 11, 10, 11), B(14, 14, 11, 11)}, 0},
      {112, "previous bar a doji", {B(10, 10, 10, 10), B(15, 15, 11, 11)}, 0},
      {113, "white body more than three times the previous", {B(10, 11, 10, 11), B(11, 15, 11, 15)}, 1},
      {113, "white body exactly three times the previous", {B(10, 11, 10, 11), B(11, 14, 11, 14)}, 0},
      {114, "open above close", {B(11, 12, 9, 10)}, 1},
      {114, "open equals close", {B(10, 12, 9, 10)}, 0},
      {115, "open below close", {B(10, 12, 9, 11)}, 1},
      {115, "open above close", {B(11, 12, 9, 10)}, 0},
      {116, "open 10 high 12 low 10 close 10", {B(10, 12, 10, 10)}, 1},
      {116, "open = high = low = close", {B(10, 10, 10, 10)}, 1},
      {116, "close differs in the last bit", {B(10.0, 12, 9, 10.000000000000002)}, 0},
      {117, "two dojis", {B(10, 11, 9, 10), B(10, 12, 10, 10)}, 1},
      {117, "previous bar not a doji", {B(10, 11, 9, 10.01), B(10, 12, 10, 10)}, 0},
      {118, "open = close = high above the low", {B(10, 10, 9, 10)}, 1},
      {118, "open 10 high 12 low 10 close 10", {B(10, 12, 10, 10)}, 0},
      {118, "open = high = low = close", {B(10, 10, 10, 10)}, 0},
      {119, "open 10 high 12 low 10 close 10", {B(10, 12, 10, 10)}, 1},
      {119, "open = high = low = close", {B(10, 10, 10, 10)}, 0},
      {120, "doji in the middle of its range", {B(11, 12, 10, 11)}, 1},
      {120, "open 10 high 12 low 10 close 10", {B(10, 12, 10, 10)}, 0},
      {120, "doji above the middle band", {B(11.5, 12, 10, 11.5)}, 0},
      {120, "open = high = low = close", {B(10, 10, 10, 10)}, 0},
      {121,
       "black bar engulfs a white one, short shadows",
       {B(10, 12.1, 9.9, 12), B(12.5, 12.6, 9.4, 9.5)},
       1},
      {121,
       "upper shadow of the black bar over a fifth of its body",
       {B(10, 12.1, 9.9, 12), B(12.5, 13.2, 9.4, 9.5)},
       0},
      {122,
       "white bar engulfs a black one, short shadows",
       {B(12, 12.1, 9.9, 10), B(9.5, 12.6, 9.4, 12.5)},
       1},
      {122, "white bar opens at the previous close", {B(12, 12.1, 9.9, 10), B(10, 12.6, 9.9, 12.5)}, 0},
      {123, "white hammer after falling lows", AfterFallingLows(B(7.5, 8, 6.5, 8)), 1},
      {123, "black hammer after falling lows", AfterFallingLows(B(8, 8, 6, 7.5)), 1},
      {123,
       "two equal lows before the previous bar",
       {B(11, 12, 10, 11), B(10.5, 11, 10, 10.5), B(9, 10, 8, 9), B(7.5, 8, 6.5, 8)},
       0},
      {123, "small upper shadow", AfterFallingLows(B(7.5, 8.01, 6.5, 8)), 0},
      {123, "lows 10, 9, 8 then open 7.3 high 8 low 7 close 7", AfterFallingLows(B(7.3, 8, 7, 7)), 0},
      {124, "lows 10, 9, 8 then open 7.3 high 8 low 7 close 7", AfterFallingLows(B(7.3, 8, 7, 7)), 1},
      {124, "white inverted hammer", AfterFallingLows(B(7, 8, 7, 7.3)), 1},
      {124,
       "lows not falling",
       {B(11, 12, 10, 11), B(10, 11, 9, 10), B(10, 10.5, 9.5, 10), B(7.3, 8, 7, 7)},
       0},
      {125, "lows 10, 9, 8 then open 7.3 high 8 low 7 close 7", AfterFallingLows(B(7.3, 8, 7, 7)), 1},
      {125, "white inverted hammer", AfterFallingLows(B(7, 8, 7, 7.3)), 0},
      {125, "upper shadow under twice the body", AfterFallingLows(B(7.6, 8, 7, 7)), 0},
      {126,
       "small black body inside a long white one",
       {B(10, 12.5, 9.5, 12), B(10, 20, 10, 20), B(14, 15, 11, 12)},
       1},
      {126,
       "white body not three times the one before",
       {B(10, 14.5, 9.5, 14), B(10, 20, 10, 20), B(14, 15, 11, 12)},
       0},
      {127,
       "body of 2, black 20 to 10, white 12 to 14",
       {B(22, 23, 19, 20), B(20, 20, 10, 10), B(12, 14, 12, 14)},
       1},
      {127,
       "body of 2, black 20 to 10, white 8 to 22 (engulfing)",
       {B(22, 23, 19, 20), B(20, 20, 10, 10), B(8, 22, 8, 22)},
       0},
      {128, "doji inside a white body", {B(10, 20.5, 9.5, 20), B(15, 16, 14, 15)}, 1},
      {128, "doji inside a black body", {B(20, 20.5, 9.5, 10), B(15, 16, 14, 15)}, 1},
      {128, "doji at the white body's close", {B(10, 20.5, 9.5, 20), B(20, 21, 19, 20)}, 0},
      {128,
       "white 10 to 20 with high 21.9 and low 8.1 has short shadows",
       {B(10, 21.9, 8.1, 20), B(15, 16, 14, 15)},
       1},
      {128, "white 10 to 20 with high 22 has not", {B(10, 22, 8.1, 20), B(15, 16, 14, 15)}, 0},
      {129, "doji inside a black body", {B(20, 20.5, 9.5, 10), B(15, 16, 14, 15)}, 1},
      {129, "doji inside a white body", {B(10, 20.5, 9.5, 20), B(15, 16, 14, 15)}, 0},
      {130, "white bar, long lower shadow", {B(11, 12, 5, 12)}, 1},
      {130, "black bar, long lower shadow", {B(8, 8, 5, 7.9)}, 1},
      {130, "lower shadow exactly two thirds of the range", {B(7, 8, 5, 8)}, 0},
      {131, "white bar, long upper shadow", {B(5, 8, 5, 5.5)}, 1},
      {131, "black bar, long upper shadow", {B(5.5, 8, 5, 5)}, 1},
      {131, "upper shadow exactly two thirds of the range", {B(5, 8, 5, 6)}, 0},
      {132, "white bar opening at its low", {B(10, 12, 10, 11)}, 1},
      {132, "black bar closing at its low", {B(11, 12, 10, 10)}, 1},
      {132, "doji at its low", {B(10, 12, 10, 10)}, 0},
      {132, "white bar with a small lower shadow", {B(10, 12, 9.99, 11)}, 0},
      {133, "white bar closing at its high", {B(10, 11, 9, 11)}, 1},
      {133, "black bar opening at its high", {B(11, 11, 9, 10)}, 1},
      {133, "white bar with a small upper shadow", {B(10, 11.01, 9, 11)}, 0},
      {134, "doji above a black body", {B(20, 20.5, 9.5, 10), B(25, 26, 24, 25)}, 1},
      {134, "doji below a white body", {B(10, 20, 10, 20), B(5, 6, 4, 5)}, 1},
      {134, "doji inside the previous body", {B(20, 20.5, 9.5, 10), B(15, 16, 14, 15)}, 0},
      {135,
       "white, small white above it, black back into the body",
       {B(10, 20, 10, 20), B(21, 22, 20.5, 22), B(21, 21, 12, 12)},
       1},
      {135,
       "last close exactly a quarter into the white body",
       {B(10, 20, 10, 20), B(21, 22, 20.5, 22), B(21, 21, 17.5, 17.5)},
       0},
      {135, "middle bar a doji", {B(10, 20, 10, 20), B(21, 22, 20.5, 21), B(21, 21, 12, 12)}, 0},
      {136,
       "white, doji above it, black back into the body",
       {B(10, 20, 10, 20), B(21, 22, 20.5, 21), B(21, 21, 12, 12)},
       1},
      {136, "middle bar a small body", {B(10, 20, 10, 20), B(21, 22, 20.5, 22), B(21, 21, 12, 12)}, 0},
      {137,
       "black, small black below it, white back into the body",
       {B(20, 20, 10, 10), B(9, 9.5, 7.5, 8), B(9, 18, 9, 18)},
       1},
      {137,
       "last close exactly a quarter into the black body",
       {B(20, 20, 10, 10), B(9, 9.5, 7.5, 8), B(9, 12.5, 9, 12.5)},
       0},
      {138,
       "black, doji below it, white back into the body",
       {B(20, 20, 10, 10), B(9, 9.5, 8, 9), B(9, 18, 9, 18)},
       1},
      {138, "doji at the black body's close", {B(20, 20, 10, 10), B(10, 10.5, 9, 10), B(9, 18, 9, 18)}, 0},
      {139, "inverted shape above the last three highs", AfterRisingHighs(B(13, 15, 13, 13.5)), 1},
      {139, "low equal to the previous high", AfterRisingHighs(B(12, 14, 12, 12.5)), 0},
      {140,
       "three falling black bars, short lower shadows",
       {B(20, 20, 17.9, 18), B(19, 19, 16.9, 17), B(18, 18, 15.9, 16)},
       1},
      {140,
       "last lower shadow a quarter of the body",
       {B(20, 20, 17.9, 18), B(19, 19, 16.9, 17), B(18, 18, 15.5, 16)},
       0},
      {141,
       "three rising white bars, short upper shadows",
       {B(10, 12.1, 10, 12), B(11, 13.1, 11, 13), B(12, 14.1, 12, 14)},
       1},
      {141,
       "last upper shadow a quarter of the body",
       {B(10, 12.1, 10, 12), B(11, 13.1, 11, 13), B(12, 14.5, 12, 14)},
       0},
      {142, "equal lows", {B(10, 11, 9, 10.5), B(10, 12, 9, 11)}, 1},
      {142, "lows differing in the last bit", {B(10, 11, 9, 10.5), B(10, 12, 9.000000000000002, 11)}, 0},
      {143, "equal highs", {B(10, 12, 9, 11), B(11, 12, 10, 10.5)}, 1},
      {143, "highs apart", {B(10, 12, 9, 11), B(11, 12.01, 10, 10.5)}, 0},
      {144, "high below the previous low", {B(10, 11, 9, 10), B(8, 8.5, 7, 7.5)}, 1},
      {144, "high at the previous low", {B(10, 11, 9, 10), B(8, 9, 7, 7.5)}, 0},
      {145, "low above the previous high", {B(10, 11, 9, 10), B(12, 13, 11.5, 12.5)}, 1},
      {145, "low at the previous high", {B(10, 11, 9, 10), B(12, 13, 11, 12.5)}, 0},
      {146,
       "black opening above a long white, closing below its middle",
       {B(10, 10.6, 9.9, 10.5), B(10, 20, 10, 20), B(21, 21, 14, 14)},
       1},
      {146, "closing at the middle", {B(10, 10.6, 9.9, 10.5), B(10, 20, 10, 20), B(21, 21, 15, 15)}, 0},
      {147, "hammer after rising highs", AfterRisingHighs(B(12.5, 13, 11.5, 13)), 1},
      {147,
       "two equal highs before the previous bar",
       {B(9, 10, 8.5, 9.5), B(9.5, 10, 9, 9.8), B(11, 12, 10.5, 11.5), B(12.5, 13, 11.5, 13)},
       0},
      {147, "hammer whose high equals the previous high", AfterRisingHighs(B(11.5, 12, 10.5, 12)), 0},
      {148, "white closing at the previous low", {B(20, 20, 10, 12), B(8, 10, 7.5, 10)}, 1},
      {148, "white closing just above the previous low", {B(20, 20, 10, 12), B(8, 10.01, 7.5, 10.01)}, 0},
      {149, "black 20 to 10 low 9.5, white 9 to 16", {B(20, 20, 9.5, 10), B(9, 16, 9, 16)}, 1},
      {149, "black 20 to 10 low 9.5, white 9 to 14", {B(20, 20, 9.5, 10), B(9, 14, 9, 14)}, 0},
      {150, "body under a third of the previous", {B(10, 20, 10, 20), B(14, 16, 13, 15)}, 1},
      {150, "body over a third of the previous", {B(10, 20, 10, 20), B(14, 19, 13, 18)}, 0},
      {150, "doji", {B(10, 20, 10, 20), B(15, 16, 14, 15)}, 0},
  };
  return cases;
}

// Dates run one day apart from 20240101, and every volume is 1000.
std::vector<Prices> ToPrices(const std::vector<CandleBar>& bars) {
  std::vector<Prices> prices(bars.size());
  for (size_t i = 0; i < bars.size(); ++i) {
    prices[i].date = 20240101 + static_cast<int32_t>(i);
    prices[i].open = bars[i].open;
    prices[i].high = bars[i].high;
    prices[i].low = bars[i].low;
    prices[i].close = bars[i].close;
    prices[i].volume = 1000;
  }
  return prices;
}

// Runs one pattern over a bar set through the same call path a compiled formula uses; each Run
// reloads its bars, so one fixture serves every case.
class CandlesTest : public FormulaFixture {
 protected:
  // The pattern's cells over the bars, computed as a compiled call node is: a call record
  // carrying the id, through the dispatcher.
  std::vector<Values> Run(int32_t id, const std::vector<Prices>& prices) {
    UseBars(prices);
    // The result is read from Series(0) below, so each run starts from a rewound node pool and a
    // call counter of 0, not from after the previous run's call.
    ManageExpressionNodes(context, kPoolRewind);
    context->callCounter = 0;
    char text[kErrorTextSize] = {};
    // The call gets no parameters, since every pattern describes none (checked below); a nonzero
    // return fails the run and prints the text.
    EXPECT_EQ(Compute(Call(id, nullptr), text), 0) << id << ": " << text;
    // Returns one cell per bar of the symbol.
    return std::vector<Values>(Series(0), Series(0) + symbol.barCount);
  }
};

// Each row of kPatterns is matched to its cases by id.
TEST_F(CandlesTest, EachPatternShowsOnItsBarsAndNotOnItsNearMisses) {
  for (const Pattern& pattern : kPatterns) {
    int shows = 0, misses = 0;
    for (const CandleCase& c : Cases()) {
      if (c.id != pattern.id) continue;
      (c.expected == 1 ? shows : misses)++;
      const std::vector<Values> cells = Run(c.id, ToPrices(c.bars));
      ASSERT_EQ(cells.size(), c.bars.size());
      const Values& last = cells.back();
      // In every case the last bar's index is at least the pattern's firstBar, so the last bar
      // must have a value whichever way it goes.
      EXPECT_TRUE(HasValue(last)) << pattern.name << ": " << c.what;
      EXPECT_EQ(last.value, c.expected) << pattern.name << ": " << c.what;
    }
    EXPECT_GT(shows, 0) << pattern.name << " has no bar set that shows it";
    EXPECT_GT(misses, 0) << pattern.name << " has no near miss";
  }
}

// Bars before the first bar have no value; from the first bar on every cell is 1 or 0, also
// where the series is shorter than the pattern.
TEST_F(CandlesTest, NoValueBeforeTheFirstBarAndOneOrZeroFromIt) {
  // One random series is cut to 1 bar, 3 bars and all its bars for every pattern.
  const std::vector<Prices> walk = test::RandomWalkBars(300, 11);
  for (const Pattern& pattern : kPatterns) {
    // Counts of 1 and 3 are shorter than any pattern with a firstBar of 3, so for those patterns
    // every cell must be empty; a Hammer over 3 bars, for example, has no value at bars 0 to 2.
    for (size_t count : {size_t{1}, size_t{3}, walk.size()}) {
      const std::vector<Values> cells =
          Run(pattern.id, std::vector<Prices>(walk.begin(), walk.begin() + count));
      for (size_t i = 0; i < cells.size(); ++i) {
        const bool before = static_cast<int>(i) < pattern.firstBar;
        EXPECT_EQ(HasValue(cells[i]), !before) << pattern.name << " bar " << i << " of " << count;
        if (before) {
          // A cell without a value must also hold 0.
          EXPECT_EQ(cells[i].value, 0) << pattern.name << " bar " << i;
        } else {
          // From firstBar on, a pattern answers only 1 or 0, never any other number.
          EXPECT_TRUE(cells[i].value == 0 || cells[i].value == 1) << pattern.name << " bar " << i;
        }
      }
    }
  }
}

// A pattern's cell at a bar depends only on the bars the pattern reads, so a bar set that
// shows the pattern shows it again wherever it stands in a longer series.
TEST_F(CandlesTest, APatternShowsWhereverItStands) {
  const std::vector<Prices> walk = test::RandomWalkBars(20, 5, 500.0);  // far from the cases' prices
  for (const CandleCase& c : Cases()) {
    // The walk comes first, so the case's bars begin at index walk.size().
    std::vector<Prices> prices = walk;
    const std::vector<Prices> tail = ToPrices(c.bars);
    prices.insert(prices.end(), tail.begin(), tail.end());
    // Five more walk bars follow, so the judged bar is never the last bar of the series.
    prices.insert(prices.end(), walk.begin(), walk.begin() + 5);
    const std::vector<Values> cells = Run(c.id, prices);
    // Index of the case's last bar: for a two-bar case, walk.size() + 1.
    const size_t at = walk.size() + tail.size() - 1;
    EXPECT_TRUE(HasValue(cells[at])) << c.id << ": " << c.what;
    EXPECT_EQ(cells[at].value, c.expected) << c.id << ": " << c.what;
  }
}

// Beyond the id lookup, each routine is asked in two more modes. Both must write the name, and the
// describe mode must also fill the parameter info.
TEST_F(CandlesTest, EachRoutineWritesItsNameAndDescribesNoParameters) {
  for (const Pattern& pattern : kPatterns) {
    // The lookup by id must give the table's exact spelling, mixed case included, as in whitebody.
    EXPECT_EQ(FormulaIdName(pattern.id), pattern.name);

    // Name-only mode: the routine is asked only for its name.
    FormulaCall named = Record(pattern.id, kModeNameOnly);
    ASSERT_EQ(RunBuiltinFormula(named), 0) << pattern.name;
    EXPECT_STREQ(named.name, pattern.name);

    FormulaParamInfo info;
    // Filling with 0x5a first means every checked field must have been written by the routine; a
    // leftover fill byte would not match.
    std::memset(&info, 0x5a, sizeof info);
    FormulaCall described = Record(pattern.id, kModeDescribe);
    described.paramInfo = &info;
    ASSERT_EQ(RunBuiltinFormula(described), 0) << pattern.name;
    EXPECT_STREQ(described.name, pattern.name);
    // The info must name the same id it was asked for.
    EXPECT_EQ(info.formulaId, pattern.id);
    // Every pattern takes no parameters, reports −1 alternative parameter counts, and gives
    // kNoBound as its first minimum.
    EXPECT_EQ(info.paramCount, 0) << pattern.name;
    EXPECT_EQ(info.altParamCount, -1) << pattern.name;
    EXPECT_EQ(info.resultType, kTypeNumber) << pattern.name;
    // Each pattern must be a numeric formula node with usage 0.
    EXPECT_EQ(info.nodeKind, kNodeFormula) << pattern.name;
    EXPECT_EQ(info.usage, 0) << pattern.name;
    EXPECT_EQ(info.minimum[0], kNoBound) << pattern.name;

    // The display name comes from a separate lookup and differs from the name in spacing and case.
    EXPECT_EQ(CandlePatternDisplayName(pattern.id), pattern.display) << pattern.name;
  }
  // 111 and 151 lie just outside 112 to 150, so the ids on either side of the range give no
  // display name either.
  EXPECT_TRUE(CandlePatternDisplayName(133).empty());  // ShavenHead has no display name
  EXPECT_TRUE(CandlePatternDisplayName(111).empty());
  EXPECT_TRUE(CandlePatternDisplayName(151).empty());
}

// No formula text changes meaning: neither a pattern's name nor its display name is a call
// text, and no call text of any built-in gives a pattern id.
TEST(CandleCallTextTest, NoCallTextMapsToAPattern) {
  for (const Pattern& pattern : kPatterns) {
    // Three texts per pattern: its name opening a call, its name called with close, and its
    // display name opening a call; for ShavenHead the last text is just "(".
    for (const std::string& text : {std::string(pattern.name) + "(", std::string(pattern.name) + "(close)",
                                    std::string(pattern.display) + "("}) {
      // The test expects LookupFormulaId to give 0 where no built-in matches.
      EXPECT_EQ(LookupFormulaId(text), 0) << text;
    }
  }
  // The reverse direction: every named id's own call text must resolve outside the candle range.
  for (int32_t id = kFirstFormulaId; id <= kLastFormulaId; ++id) {
    const std::string name(FormulaIdName(id));
    // An id without a name has no call text to try.
    if (name.empty()) continue;
    const int32_t found = LookupFormulaId(name + "(");
    // Any id whose call text resolves between kFirstCandleFormulaId and kLastCandleFormulaId
    // fails, whatever id was looked up.
    EXPECT_FALSE(found >= kFirstCandleFormulaId && found <= kLastCandleFormulaId)
        << name << " gives " << found;
  }
}

}  // namespace
}  // namespace mv
