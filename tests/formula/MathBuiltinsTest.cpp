// The arithmetic, rounding, trigonometric, comparison, running and utility built-ins: the
// values at a bar, bars without a value, the running built-ins over gaps, and the parameter
// descriptions the compiler checks calls against.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "SeriesFixture.h"
#include "core/Numbers.h"
#include "core/RandomSeed.h"
#include "formula/FormulaIds.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

using test::ExpectCells;
using test::kNone;

// Adds nothing to SeriesFixture; each test sizes or fills the bars itself with EnsureBars or
// UseBars before it runs a built-in.
class MathBuiltinsTest : public test::SeriesFixture {};

// One built-in run on constant parameters at a single bar; id picks the built-in, and call only
// names it in the failure label.
struct PointCase {
  const char* call;
  int32_t id;
  double x1;
  double x2;        // kNone for a one-parameter built-in
  double expected;  // kNone: no value
};

// The near-integer inputs show a tolerance before rounding: floor(2.9999999999999996) expects 3
// while floor(2.5) expects 2. Likewise a divisor of 1e-16 in div or mod, and log(1e-16), expect no
// value, as if the argument were zero.
TEST_F(MathBuiltinsTest, ValuesAtABar) {
  // acos(-1) gives the pi used for the expected acos(-1), asin(1) and atan(1) results.
  const double pi = std::acos(-1.0);
  const PointCase cases[] = {
      {"floor", 172, 2.9999999999999996, kNone, 3},
      {"floor", 172, 2.5, kNone, 2},
      {"floor", 172, -2.5, kNone, -3},
      {"int", 178, -2.5, kNone, -2},
      {"int", 178, 2.9999999999999996, kNone, 3},
      {"ceil", 169, 2.0000000000001, kNone, 3},
      {"ceil", 169, -2.5, kNone, -2},
      {"frac", 173, 5.00000000000001, kNone, 0},
      {"frac", 173, -2.25, kNone, -0.25},
      {"div", 171, 1, 1e-16, kNone},
      {"div", 171, 1, 0.5, 2},
      {"div", 171, 1, 0, kNone},
      {"mod", 183, 7, 3, 1},
      {"mod", 183, -7, 3, -1},
      {"mod", 183, 7.5, 2, 1.5},
      {"mod", 183, 7, 1e-16, kNone},
      {"acos", 201, 1.0000001, kNone, kNone},
      {"acos", 201, -1, kNone, pi},
      {"asin", 202, -1.5, kNone, kNone},
      {"asin", 202, 1, kNone, pi / 2},
      {"atan", 203, 1, kNone, pi / 4},
      {"log", 197, std::exp(2.0), kNone, 2},
      {"log", 197, 0, kNone, kNone},
      {"log", 197, 1e-16, kNone, kNone},
      {"log", 197, -1, kNone, kNone},
      {"log10", 198, 1000, kNone, 3},
      {"log10", 198, -100, kNone, kNone},
      {"abs", 100, -3, kNone, 3},
      {"abs", 100, -1e-16, kNone, -1e-16},  // equal to 0 within tolerance: left as it is
      {"neg", 185, 4, kNone, -4},
      {"sqr", 195, -3, kNone, 9},
      {"hypot", 196, 3, 4, 5},
      {"add", 168, 1.5, 2, 3.5},
      {"sub", 188, 1.5, 2, -0.5},
      {"mult", 184, 1.5, 2, 3},
      {"higher", 181, -1, 2, 2},
      {"lower", 182, -1, 2, -1},
      {"cos", 189, 0, kNone, 1},
      {"sin", 191, 0, kNone, 0},
      {"tan", 193, 0, kNone, 0},
      {"cosh", 190, 0, kNone, 1},
      {"sinh", 192, 0, kNone, 0},
      {"tanh", 194, 0, kNone, 0},
      // Results that are not finite numbers are no value.
      {"cosh", 190, 1000, kNone, kNone},
      {"mult", 184, 1e200, 1e200, kNone},
      {"sqr", 195, 1e200, kNone, kNone},
  };
  // One bar is enough, because each case reads only cells[0].
  EnsureBars(1);
  for (const PointCase& c : cases) {
    // A NaN x2 marks a one-parameter case, so no second parameter is passed at all rather than a
    // constant.
    ExpressionNode* second = std::isnan(c.x2) ? nullptr : Real(c.x2);
    const std::vector<double> cells = Run(c.id, Real(c.x1), second);
    // Only x1 goes into the label, so a failing two-parameter case shows just its first argument.
    const std::string label = std::string(c.call) + "(" + std::to_string(c.x1) + ")";
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(cells[0])) << label << " gave " << cells[0];
    } else {
      // The absolute tolerance 1e-15 leaves room only for rounding in the last bits of results
      // such as pi / 2.
      EXPECT_NEAR(cells[0], c.expected, 1e-15) << label;
    }
  }
}

// A parameter without a value at a bar gives a cell without a value, for every per-bar
// built-in, whether the parameter is read from its cells or through the expression walk.
TEST_F(MathBuiltinsTest, AParameterWithoutAValueGivesNoValue) {
  // The one-parameter ids of the point cases above; binary holds the two-parameter ones.
  const int32_t unary[] = {100, 169, 172, 173, 178, 185, 189, 190, 191,
                           192, 193, 194, 195, 197, 198, 201, 202, 203};
  const int32_t binary[] = {168, 171, 181, 182, 183, 184, 188, 196};
  EnsureBars(3);
  for (int32_t id : unary) {
    // The expected values at bars 0 and 2 come from the same built-in run on constants, so this
    // checks only that the gap at bar 1 passes through as no value.
    ExpectCells(Run(id, Cells({0.5, kNone, 0.25})), {Run(id, Real(0.5))[0], kNone, Run(id, Real(0.25))[0]},
                std::string(FormulaIdName(id)));
  }
  for (int32_t id : binary) {
    // Bar 0 lacks the first parameter and bar 1 the second, so a gap on either side must give no
    // value; bar 2 has both and must give one.
    const std::vector<double> cells = Run(id, Cells({kNone, 2, 3}), Cells({1, kNone, 2}));
    EXPECT_TRUE(std::isnan(cells[0]) && std::isnan(cells[1]) && !std::isnan(cells[2])) << FormulaIdName(id);
  }
  // A zero close has no value; through a one-node list and through a longer walk alike.
  UseBars(test::FlatBars({4, 0, 9}));
  // Close 0 at bar 1 gives log no value, as log(0) does in the point cases; the Plus node makes
  // the same read go through a longer expression.
  ExpectCells(Run(197, Field(kNodeClose)), {std::log(4.0), kNone, std::log(9.0)}, "log(close)");
  ExpectCells(Run(197, Plus(Field(kNodeClose), Integer(0))), {std::log(4.0), kNone, std::log(9.0)},
              "log(close + 0)");
}

TEST_F(MathBuiltinsTest, IsValidAndBarcountHaveAValueEverywhere) {
  EnsureBars(250);
  // Built-in 207 takes no parameters; bar i expects i + 1, so over 250 bars the last cell is 250.
  const std::vector<double> count = Run(207);
  for (int i = 0; i < 250; ++i) EXPECT_EQ(count[static_cast<size_t>(i)], i + 1);
  EnsureBars(4);
  // Built-in 179 gives 1 wherever the cell has a value, including 0, and gives 0 rather than no
  // value at a gap.
  ExpectCells(Run(179, Cells({kNone, 0, 5, kNone})), {0, 1, 1, 0}, "IsValid");
}

TEST_F(MathBuiltinsTest, HighestAndLowestRepeatTheExtremeThroughGaps) {
  std::vector<double> x(16, kNone);
  x[10] = 5;
  x[11] = 3;
  x[13] = 8;
  x[14] = 8;
  x[15] = 2;
  EnsureBars(x.size());
  std::vector<double> highest(16, kNone);
  std::vector<double> lowest(16, kNone);
  // Running extremes from bar 10, the first value: highest stays 5 through the gap at bar 12 and
  // becomes 8 at bar 13, while lowest falls to 3 at bar 11 and to 2 at bar 15. Bars 0 to 9 stay
  // without a value.
  const double high[] = {5, 5, 5, 8, 8, 8};
  const double low[] = {5, 3, 3, 3, 3, 2};
  for (int i = 10; i < 16; ++i) {
    highest[static_cast<size_t>(i)] = high[i - 10];
    lowest[static_cast<size_t>(i)] = low[i - 10];
  }
  ExpectCells(Run(176, Cells(x)), highest, "highest");
  ExpectCells(Run(180, Cells(x)), lowest, "lowest");
}

TEST_F(MathBuiltinsTest, AccumSkipsBarsWithoutAValue) {
  EnsureBars(5);
  // The running total is 1, then 3; the gap at bar 3 has no value, and bar 4 continues from 3 to
  // give 3 + 4 = 7.
  ExpectCells(Run(170, Cells({kNone, 1, 2, kNone, 4})), {kNone, 1, 3, kNone, 7}, "accum");
}

TEST_F(MathBuiltinsTest, SumOverLeadingAndLaterGaps) {
  EnsureBars(6);
  // Two leading bars without a value and n = 3: bars 0 to 3 have none, then 2..4 and 3..5.
  ExpectCells(Run(187, Cells({kNone, kNone, 1, 2, 4, 8}), Integer(3)), {kNone, kNone, kNone, kNone, 7, 14},
              "sum");
  // A gap after the first sum: the window holds the last three values that exist.
  EnsureBars(7);
  // The first sum is 1 + 2 + 4 = 7 at bar 2. Bar 4 skips the gap to give 2 + 4 + 8 = 14, then 4 +
  // 8 + 16 = 28 and 8 + 16 + 32 = 56.
  ExpectCells(Run(187, Cells({1, 2, 4, kNone, 8, 16, 32}), Integer(3)), {kNone, kNone, 7, kNone, 14, 28, 56},
              "sum over a gap");
  // A length of 0 gives no value at any bar.
  ExpectCells(Run(187, Cells({1, 2, 4, kNone, 8, 16, 32}), Integer(0)), std::vector<double>(7, kNone),
              "sum, n 0");
}

TEST_F(MathBuiltinsTest, MidIsTheMiddleOfTheNBarRange) {
  UseBars(test::FlatBars({4, 8, 6, 2, 5}));
  // With n 2 each bar takes the two closes ending there; for example, bar 2 gives (8 + 6) / 2 = 7
  // and bar 4 gives (2 + 5) / 2 = 3.5. Bar 0 has no full window.
  ExpectCells(Run(199, Field(kNodeClose), Integer(2)), {kNone, 6, 7, 4, 3.5}, "mid");
  ExpectScratchCleared();
  ExpectCells(Run(199, Field(kNodeClose), Integer(0)), std::vector<double>(5, kNone), "mid, n 0");
}

TEST_F(MathBuiltinsTest, LastvalueTakesTheLastBar) {
  EnsureBars(4);
  // A gap at the last bar leaves every bar without a value, even those with cells. Otherwise bar
  // 3's 7 fills all four bars, the gap at bar 1 included.
  ExpectCells(Run(220, Cells({1, 2, 3, kNone})), std::vector<double>(4, kNone), "no value at the last bar");
  ExpectCells(Run(220, Cells({1, kNone, 3, 7})), {7, 7, 7, 7}, "value at the last bar");
}

TEST_F(MathBuiltinsTest, BarPatternsAgainstTheBarBefore) {
  // high, low of each bar
  const double hl[][2] = {{10, 8}, {12, 10.5}, {11, 10.6}, {10.8, 10.7}, {12, 8}, {7, 6}};
  std::vector<Prices> series(6);
  for (size_t i = 0; i < series.size(); ++i) {
    series[i].date = 20240101 + static_cast<int32_t>(i);
    series[i].high = hl[i][0];
    series[i].low = hl[i][1];
    // Open and close sit at the midpoint, so high and low alone set each pattern.
    series[i].open = series[i].close = (hl[i][0] + hl[i][1]) / 2;
  }
  UseBars(series);
  // Bar 1's low of 10.5 is above bar 0's high of 10, so it is a gap up. Bar 5's high of 7 is below
  // bar 4's low of 8, so it is a gap down. Bars 2 and 3 lie within the bar before, and bar 4 spans
  // it. Bar 0 has no bar before it and so no value.
  ExpectCells(Run(174), {kNone, 1, 0, 0, 0, 0}, "IsGapUp");
  ExpectCells(Run(175), {kNone, 0, 0, 0, 0, 1}, "IsGapDown");
  ExpectCells(Run(177), {kNone, 0, 1, 1, 0, 0}, "IsInside");
  ExpectCells(Run(186), {kNone, 0, 0, 0, 1, 0}, "IsOutside");
  // On a single bar only the no-value first bar remains.
  UseBars({series[0]});
  ExpectCells(Run(174), {kNone}, "IsGapUp on one bar");
}

TEST_F(MathBuiltinsTest, RandomStaysInItsRange) {
  // A fixed seed makes the 500 draws repeat, so the check that all four values appear gives the
  // same result on every run.
  SetFixedRandomSeed(99);
  SeedRandom();
  EnsureBars(500);
  // A maximum of 6.9 still yields only the whole numbers 3 to 6, with 6 included, as the loop
  // checks.
  const std::vector<double> cells = Run(206, Integer(3), Real(6.9));
  bool seen[4] = {};
  for (double v : cells) {
    ASSERT_GE(v, 3);
    ASSERT_LE(v, 6);
    ASSERT_EQ(v, std::trunc(v));
    seen[static_cast<int>(v) - 3] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
  // Clears the fixed seed so later tests draw unseeded values.
  SetFixedRandomSeed(std::nullopt);
  // A range of one value or none gives the minimum; a parameter without a value counts as 0.
  EnsureBars(3);
  // A maximum below the minimum gives the minimum, 5, at every bar.
  ExpectCells(Run(206, Integer(5), Integer(2)), {5, 5, 5}, "random(5, 2)");
  // At bars 0 and 2 the gap counts as 0, giving random(0, 0) = 0; bar 1 has random(4, 0) = 4.
  ExpectCells(Run(206, Cells({kNone, 4, kNone}), Integer(0)), {0, 4, 0}, "random(gaps, 0)");
}

TEST_F(MathBuiltinsTest, VariableReportsThatItRanAndDrawsFromTheGrid) {
  test::EventCapture events;
  EnsureBars(200);
  context->callCounter = 0;
  ExpressionNode* node = Call(219, Integer(1), Real(2));
  // Call fills two parameters, so the third, By, is set directly into params[2].
  node->params[2] = Real(0.25);
  ASSERT_EQ(Compute(node), 0);
  const std::vector<test::CapturedEvent> logged = events.Events();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].flags, 2);
  EXPECT_EQ(logged[0].text, "Variable formula ran when it should not have.");
  for (double v : Numbers(0)) {
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 2);
    // A By of 0.25 puts every value on the quarter grid from 1 to 2, so v * 4 must be whole.
    ASSERT_EQ(v * 4, std::trunc(v * 4)) << v;
  }
}

// The descriptions the compiler checks calls against: names, types, bounds and static flags.
struct BuiltinDescription {
  int32_t id;
  int32_t resultType;
  std::vector<std::string> names;
  std::vector<int32_t> types;
  double minimum;  // of every parameter that has one, kNone for none
  double maximum;
  int staticParam;  // index of the static parameter, -1 for none
};

TEST_F(MathBuiltinsTest, DescribeModeGivesEachParameter) {
  // kNoBound marks a bound that is absent, for both minimum and maximum.
  const double inf = kNoBound;
  const BuiltinDescription table[] = {
      {100, 2, {"dValue"}, {2}, inf, inf, -1},
      {168, 2, {"dValue1", "dValue2"}, {2, 2}, inf, inf, -1},
      {188, 2, {"dValue1", "dValue2"}, {2, 2}, inf, inf, -1},
      {184, 2, {"dValue1", "dValue2"}, {2, 2}, inf, inf, -1},
      {171, 2, {"dNumerator", "dDenominator"}, {2, 2}, inf, inf, -1},
      {183, 2, {"dValue1", "dValue2"}, {2, 2}, inf, inf, -1},
      {185, 2, {"dValue"}, {2}, inf, inf, -1},
      {169, 1, {"dValue"}, {2}, inf, inf, -1},
      {172, 1, {"dValue"}, {2}, inf, inf, -1},
      {178, 1, {"dValue"}, {2}, inf, inf, -1},
      {173, 2, {"dValue"}, {2}, inf, inf, -1},
      {195, 2, {"dValue"}, {2}, inf, inf, -1},
      {196, 2, {"dValue1", "dValue2"}, {2, 2}, inf, inf, -1},
      {197, 2, {"dValue"}, {2}, inf, inf, -1},
      {198, 2, {"dValue"}, {2}, inf, inf, -1},
      {189, 2, {"dValue"}, {2}, inf, inf, -1},
      {190, 2, {"dValue"}, {2}, inf, inf, -1},
      {191, 2, {"dValue"}, {2}, inf, inf, -1},
      {192, 2, {"dValue"}, {2}, inf, inf, -1},
      {193, 2, {"dValue"}, {2}, inf, inf, -1},
      {194, 2, {"dValue"}, {2}, inf, inf, -1},
      {201, 2, {"dValue"}, {2}, -1, 1, -1},
      {202, 2, {"dValue"}, {2}, -1, 1, -1},
      {203, 2, {"dValue"}, {2}, inf, inf, -1},
      {181, 2, {"dValue1", "dValue2"}, {2, 2}, inf, inf, -1},
      {182, 2, {"dValue1", "dValue2"}, {2, 2}, inf, inf, -1},
      {176, 2, {"dValue"}, {2}, inf, inf, -1},
      {180, 2, {"dValue"}, {2}, inf, inf, -1},
      {170, 2, {"dValue"}, {2}, inf, inf, -1},
      {187, 2, {"dValue", "iDays"}, {2, 1}, inf, inf, 1},
      {199, 2, {"dValue", "iDays"}, {2, 1}, inf, inf, 1},
      {220, 2, {"dValue"}, {2}, inf, inf, -1},
      {206, 1, {"iMinimum", "iMaximum"}, {1, 1}, inf, inf, -1},
      {219, 2, {"From", "To", "By"}, {2, 2, 2}, inf, inf, -1},
      {207, 1, {}, {}, inf, inf, -1},
      {179, 1, {"dValue"}, {2}, inf, inf, -1},
      {174, 1, {}, {}, inf, inf, -1},
      {175, 1, {}, {}, inf, inf, -1},
      {177, 1, {}, {}, inf, inf, -1},
      {186, 1, {}, {}, inf, inf, -1},
      // The moving averages and smoothing.
      {2, 2, {"dValue", "iDays", "sSWE"}, {2, 1, 3}, inf, inf, 1},
      {97, 2, {"dValue", "iDays"}, {2, 1}, inf, inf, 1},
      {34, 2, {"dValue", "iDays"}, {2, 1}, inf, inf, 1},
      {82, 2, {"dValue", "iDays"}, {2, 1}, inf, inf, 1},
      {67, 2, {"iShortDays", "iLongDays", "sSWE"}, {1, 1, 3}, inf, inf, 0},
      {95, 2, {"iShortDays", "iLongDays", "sSWE"}, {1, 1, 3}, inf, inf, 0},
  };
  for (const BuiltinDescription& d : table) {
    FormulaParamInfo info;
    // Filling info with 0x5a bytes makes any field the describe call leaves unwritten show up as a
    // wrong value rather than a lucky zero.
    std::memset(&info, 0x5a, sizeof info);
    FormulaCall call = Record(d.id, kModeDescribe);
    call.paramInfo = &info;
    ASSERT_EQ(RunBuiltinFormula(call), 0) << d.id;
    const std::string label = std::string(FormulaIdName(d.id)) + " (" + std::to_string(d.id) + ")";
    // Describe mode also writes the built-in's name into the call record.
    EXPECT_STREQ(call.name, std::string(FormulaIdName(d.id)).c_str());
    EXPECT_EQ(info.formulaId, d.id) << label;
    EXPECT_EQ(info.paramCount, static_cast<int32_t>(d.names.size())) << label;
    EXPECT_EQ(info.altParamCount, -1) << label;
    EXPECT_EQ(info.resultType, d.resultType) << label;
    EXPECT_EQ(info.nodeKind, 3) << label;
    EXPECT_EQ(info.usage, 0) << label;
    // Every slot past paramCount must be empty: no name, type 0, not static and kNoBound for both
    // bounds.
    for (int i = 0; i < kFormulaParams; ++i) {
      const bool used = i < static_cast<int>(d.names.size());
      EXPECT_STREQ(info.paramName[i], used ? d.names[static_cast<size_t>(i)].c_str() : "")
          << label << " " << i;
      EXPECT_EQ(info.paramType[i], used ? d.types[static_cast<size_t>(i)] : 0) << label << " " << i;
      // Every length has the minimum 1 and is static: po and vo have two of them.
      const bool length = used && d.types[static_cast<size_t>(i)] == kTypeInteger && d.staticParam >= 0;
      EXPECT_EQ(info.isStatic[i], length ? 1 : 0) << label << " " << i;
      // A length's minimum of 1 takes precedence over the table minimum; other used parameters
      // take the table's minimum, such as -1 for acos and asin.
      EXPECT_EQ(info.minimum[i], length ? 1.0 : used ? d.minimum : kNoBound) << label << " " << i;
      EXPECT_EQ(info.maximum[i], used ? d.maximum : kNoBound) << label << " " << i;
    }
  }
}

}  // namespace
}  // namespace mv
