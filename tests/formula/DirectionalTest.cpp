// Directional movement, true range, the parabolic stop and the swing index: the worked examples
// (true ranges, first bars with a value, the stop's start and reversal, the swing index's cap),
// zero divisors, and the descriptions of their parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BarHelpers.h"
#include "SeriesFixture.h"
#include "formula/FormulaIds.h"

namespace mv {
namespace {

using test::ExpectCells;
using test::kNone;

using test::Bar;
using test::FirstValue;

class DirectionalTest : public test::SeriesFixture {
 protected:
  void UseDatedBars(std::vector<Prices> source) {
    for (size_t i = 0; i < source.size(); ++i) source[i].date = 20240101 + static_cast<int32_t>(i);
    UseBars(source);
  }
  std::vector<double> Csi(int n, ExpressionNode* move, int margin, int commission) {
    context->callCounter = 0;
    ExpressionNode* node = Call(40, Integer(n), move);
    node->params[2] = Integer(margin);
    node->params[3] = Integer(commission);
    char text[kErrorTextSize] = {};
    EXPECT_EQ(Compute(node, text), 0) << text;
    return Numbers(0);
  }
};

// Bar 1 reaches above the previous close, bar 2 is flat at the previous close (true range 0),
// bar 3 gaps down.
std::vector<Prices> TrueRangeBars() {
  return {Bar(10.5, 11, 10, 10.5), Bar(11, 12, 10.8, 11.5), Bar(11.5, 11.5, 11.5, 11.5), Bar(10.8, 11, 10, 10.2)};
}

TEST_F(DirectionalTest, AverageTrueRange) {
  UseDatedBars(TrueRangeBars());
  ExpectCells(Run(14, Integer(1)), {1, 1.5, 0, 1.5}, "atr(1): each bar's true range, bar 0 H - L");
  // Seeded with the mean of bars 0 and 1, then Wilder's step: a true range of 0 keeps half.
  ExpectCells(Run(14, Integer(2)), {kNone, 1.25, 0.625, 1.0625}, "atr(2)");
  ExpectCells(Run(14, Integer(5)), {kNone, kNone, kNone, kNone}, "atr(5) over 4 bars");
}

TEST_F(DirectionalTest, OutsideBarWithEqualExtensionsHasNoMovement) {
  UseDatedBars({Bar(10.5, 11, 10, 10.5), Bar(10.5, 12, 9, 12), Bar(12.5, 13, 12, 12), Bar(12, 12, 8, 9)});
  ExpectCells(Run(35, Integer(1)), {kNone, 0, 100, 0}, "pdi(1)");
  ExpectCells(Run(36, Integer(1)), {kNone, 0, 0, 100}, "mdi(1)");
  // Neither line moves at bar 1: dx divides by 0 there and has no value; adx guards the divisor.
  ExpectCells(Run(37, Integer(1)), {kNone, kNone, 100, 100}, "dx(1)");
  ExpectCells(Run(38, Integer(1)), {kNone, 0, 100, 100}, "adx(1)");
}

TEST_F(DirectionalTest, FlatBarsGiveNoDxButZeroLines) {
  UseDatedBars(test::FlatBars({5, 5, 5, 5, 5}));
  ExpectCells(Run(37, Integer(2)), {kNone, kNone, kNone, kNone, kNone}, "dx(2)");
  ExpectCells(Run(35, Integer(2)), {kNone, kNone, 0, 0, 0}, "pdi(2)");
  ExpectCells(Run(38, Integer(2)), {kNone, kNone, kNone, 0, 0}, "adx(2)");
}

TEST_F(DirectionalTest, FirstBarsWithAValueAndWholeNumbers) {
  const std::vector<Prices> walk = test::RandomWalkBars(60, 25);
  UseBars(std::vector<Prices>(walk.begin(), walk.begin() + 27));
  EXPECT_EQ(FirstValue(Run(38, Integer(14))), -1) << "adx(14) over 27 bars";
  UseBars(walk);
  struct Case {
    int32_t id;
    int n;
    int first;
    bool whole;
  };
  const Case cases[] = {
      {38, 14, 27, true}, {39, 5, 13, true}, {35, 14, 14, true}, {36, 14, 14, true},
      {37, 14, 14, true}, {14, 14, 13, false}, {38, 1, 1, true},  {39, 1, 2, true},
  };
  for (const Case& c : cases) {
    const std::vector<double> cells = Run(c.id, Integer(c.n));
    const std::string label = std::string(FormulaIdName(c.id)) + "(" + std::to_string(c.n) + ")";
    EXPECT_EQ(FirstValue(cells), c.first) << label;
    for (size_t i = static_cast<size_t>(c.first); i < cells.size(); ++i) {
      ASSERT_FALSE(std::isnan(cells[i])) << label << " bar " << i;
      if (c.whole) {
        EXPECT_EQ(cells[i], std::round(cells[i])) << label << " bar " << i;
      }
    }
    ExpectScratchCleared();
  }
  // adxr pairs ADX(i) with ADX(i - n + 1).
  const std::vector<double> adx = Run(38, Integer(5));
  const std::vector<double> adxr = Run(39, Integer(5));
  EXPECT_EQ(FirstValue(adx), 9);
  for (size_t i = 13; i < adxr.size(); ++i) EXPECT_EQ(adxr[i], std::floor((adx[i] + adx[i - 4]) * 0.5 + 0.5)) << i;
  // A length below 1 gives no value.
  EXPECT_EQ(FirstValue(Run(38, Integer(0))), -1);
  EXPECT_EQ(FirstValue(Run(39, Integer(-3))), -1);
}

TEST_F(DirectionalTest, CommoditySelectionIndex) {
  UseBars(test::RandomWalkBars(80, 26));
  const int n = 5;
  const std::vector<double> tr = Run(14, Integer(1));
  const std::vector<double> adxr = Run(39, Integer(n));
  // K = 50 / sqrt(2500) / (25 + 150) * 100; the true-range sum without bar 0, Wilder's rule.
  const double k = 50.0 / 50.0 / 175.0 * 100.0;
  std::vector<double> expected(tr.size(), kNone);
  double s = 0;
  for (size_t i = 1; i < tr.size(); ++i) {
    s = i < static_cast<size_t>(n) ? s + tr[i] : s - s / n + tr[i];
    if (!std::isnan(adxr[i])) expected[i] = k * (s / n * adxr[i]);
  }
  const std::vector<double> csi = Csi(n, Integer(50), 2500, 25);
  EXPECT_EQ(FirstValue(csi), 3 * n - 2);
  ExpectCells(csi, expected, "csi", 1e-12);
  ExpectScratchCleared();
  // A margin of 0 has no square root to divide by: no value anywhere.
  EXPECT_EQ(FirstValue(Csi(n, Integer(50), 0, 25)), -1);
  // The value of a one-cent move may be a fraction.
  const std::vector<double> half = Csi(n, Real(0.5), 2500, 25);
  EXPECT_NEAR(half[20], csi[20] / 100, 1e-12 * std::fabs(csi[20]));
}

TEST_F(DirectionalTest, ParabolicStopStartAndReversal) {
  // Rising closes: long from L(0); bar 1's low below it reverses to short at H(0).
  UseDatedBars({Bar(9.5, 10, 9, 9.5), Bar(10, 10.5, 8.5, 10)});
  ExpectCells(Run(64, Real(0.02), Real(0.2)), {9, 10}, "reversal at bar 1");
  // Falling closes start short from H(0); a single bar is taken as long.
  UseDatedBars({Bar(9.5, 10, 9, 9.5), Bar(9.4, 9.8, 9.1, 9.2)});
  EXPECT_EQ(Run(64, Real(0.02), Real(0.2))[0], 10);
  UseDatedBars({Bar(9.5, 10, 9, 9.5)});
  ExpectCells(Run(64, Real(0.02), Real(0.2)), {9}, "one bar");

  // The first trend moves 20 % of the way to EP per bar (the factor starts at the cap); after the
  // reversal at bar 3 the factor starts at 0.02 and grows by 0.02 with each new low.
  UseDatedBars({Bar(9.5, 10, 9, 9.5), Bar(10, 11, 9.5, 10), Bar(11, 12, 10.5, 11.5), Bar(11, 11, 9, 9.5),
                Bar(9.5, 10, 8, 8.5), Bar(8.5, 9, 7, 7.5), Bar(8, 12.5, 10, 12), Bar(12, 13, 12, 12.5)});
  ExpectCells(Run(64, Real(0.02), Real(0.2)), {9, 9.2, 9.56, 12, 11.94, 11.7824, 7, 7.11}, "psar(0.02, 0.2)", 1e-14);
}

TEST_F(DirectionalTest, ParabolicStopFactorGrowsToTheCap) {
  // Short at first, reversed to long at bar 2, then a new high on every bar.
  std::vector<Prices> bars = {Bar(20, 20, 19, 19.5), Bar(19.5, 19.6, 18, 18.5), Bar(19, 25, 19, 24)};
  for (int i = 0; i < 14; ++i) bars.push_back(Bar(25 + i, 26 + i, 25 + i, 25.5 + i));
  UseDatedBars(bars);
  const std::vector<double> sar = Run(64, Real(0.02), Real(0.2));
  EXPECT_EQ(sar[2], 18);
  double ep = 25;
  for (size_t i = 3; i < sar.size(); ++i) {
    const double factor = (sar[i] - sar[i - 1]) / (ep - sar[i - 1]);
    EXPECT_NEAR(factor, std::min(0.02 * static_cast<double>(i - 2), 0.2), 1e-12) << i;
    ep = bars[i].high;
  }
}

TEST_F(DirectionalTest, SwingIndexIsCappedAboveOnly) {
  // Bars that take each branch of R: bar 1 the high-low range, bar 2 the low's distance within
  // the range, bar 3 a gap down (the low's distance), bar 4 a gap up (the high's distance).
  UseDatedBars({Bar(10, 11, 9.5, 10.5), Bar(10.6, 11.2, 10.4, 11), Bar(11, 11.1, 10.2, 10.3), Bar(9.5, 9.8, 9.4, 9.6),
                Bar(10.2, 10.5, 10.1, 10.4)});
  const double bar1 = 41.25 / 0.925 * 0.7;
  const double bar2 = -47.5 / 1.0 * 0.8;
  const double bar3 = -41.25 / 0.825 * 0.9;
  const double bar4 = 46.25 / 0.675 * 0.9;
  ExpectCells(Run(88, Real(3)), {kNone, bar1 / 3, bar2 / 3, bar3 / 3, bar4 / 3}, "si(3)", 1e-12);
  ExpectCells(Run(88, Real(0.1)), {kNone, 100, bar2 / 0.1, bar3 / 0.1, 100}, "si(0.1)", 1e-12);
  ExpectCells(Run(88, Real(0)), {kNone, kNone, kNone, kNone, kNone}, "si(0)");
  ExpectCells(Run(89, Real(3)), {kNone, bar1 / 3, (bar1 + bar2) / 3, (bar1 + bar2 + bar3) / 3, (bar1 + bar2 + bar3 + bar4) / 3},
              "asi(3)", 1e-12);
  ExpectScratchCleared();
}

struct Description {
  int32_t id;
  std::vector<std::string> names;
  std::vector<int32_t> types;
  std::vector<double> minimums;
};

TEST_F(DirectionalTest, DescribeModeGivesEachParameter) {
  const double inf = kNoBound;
  const Description table[] = {
      {14, {"iDays"}, {1}, {1}},
      {35, {"iDays"}, {1}, {1}},
      {36, {"iDays"}, {1}, {1}},
      {37, {"iDays"}, {1}, {1}},
      {38, {"iDays"}, {1}, {1}},
      {39, {"iDays"}, {1}, {1}},
      {40, {"iDays", "i1CentMove", "iMarginReq", "iCommission"}, {1, 1, 1, 1}, {1, 0.00001, 0, 0}},
      {64, {"dFactor", "dMaxFactor"}, {2, 2}, {0, inf}},
      {88, {"dLimitMove"}, {2}, {0.00001}},
      {11, {}, {}, {}},
      {18, {"iDays"}, {1}, {1}},
      {28, {}, {}, {}},
      {46, {}, {}, {}},
      {89, {"dLimitMove"}, {2}, {0.00001}},
  };
  for (const Description& d : table) {
    FormulaParamInfo info;
    std::memset(&info, 0x5a, sizeof info);
    FormulaCall call = Record(d.id, kModeDescribe);
    call.paramInfo = &info;
    ASSERT_EQ(RunBuiltinFormula(call), 0) << d.id;
    const std::string label = std::string(FormulaIdName(d.id)) + " (" + std::to_string(d.id) + ")";
    EXPECT_STREQ(call.name, std::string(FormulaIdName(d.id)).c_str());
    EXPECT_EQ(info.formulaId, d.id) << label;
    EXPECT_EQ(info.paramCount, static_cast<int32_t>(d.names.size())) << label;
    EXPECT_EQ(info.altParamCount, -1) << label;
    EXPECT_EQ(info.resultType, kTypeNumber) << label;
    EXPECT_EQ(info.nodeKind, 3) << label;
    EXPECT_EQ(info.usage, 0) << label;
    for (int i = 0; i < kFormulaParams; ++i) {
      const bool used = i < static_cast<int>(d.names.size());
      const size_t k = static_cast<size_t>(i);
      EXPECT_STREQ(info.paramName[i], used ? d.names[k].c_str() : "") << label << " " << i;
      EXPECT_EQ(info.paramType[i], used ? d.types[k] : 0) << label << " " << i;
      EXPECT_EQ(info.isStatic[i], used ? 1 : 0) << label << " " << i;
      EXPECT_EQ(info.minimum[i], used ? d.minimums[k] : inf) << label << " " << i;
      EXPECT_EQ(info.maximum[i], inf) << label << " " << i;
    }
  }
}

}  // namespace
}  // namespace mv
