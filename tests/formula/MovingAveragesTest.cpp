// The moving averages and smoothing: the worked series, first bars with a value after leading
// bars without one, the window of the simple average over later gaps, divisors of zero, and the
// running forms (weighted average, sums) against the slow definitions on long series.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "BarHelpers.h"
#include "SeriesFixture.h"

namespace mv {
namespace {

using test::ExpectCells;
using test::FirstValue;
using test::kNone;

class MovingAveragesTest : public test::SeriesFixture {
 protected:
  std::vector<double> Mov(ExpressionNode* x, int n, int32_t method) { return Run(2, x, Integer(n), Method(method)); }
};

TEST_F(MovingAveragesTest, WorkedSeries) {
  UseBars(test::FlatBars({1, 2, 3, 4, 5}));
  ExpectCells(Mov(Field(kNodeClose), 3, kNodeSimple), {kNone, kNone, 2, 3, 4}, "mov s");
  ExpectCells(Mov(Field(kNodeClose), 3, kNodeWeighted), {kNone, kNone, 14.0 / 6, 20.0 / 6, 26.0 / 6}, "mov w", 1e-15);
  ExpectCells(Mov(Field(kNodeClose), 3, kNodeExponential), {kNone, kNone, 2.25, 3.125, 4.0625}, "mov e");
  UseBars(test::FlatBars({1, 2, 3, 6}));
  ExpectCells(Run(97, Field(kNodeClose), Integer(3)), {kNone, kNone, 2, 2 + 4.0 / 3}, "wsm", 1e-15);
}

TEST_F(MovingAveragesTest, LeadingBarsWithoutAValueDelayTheFirstValue) {
  std::vector<double> x = {kNone, kNone, kNone, kNone, 3, 1, 4, 1, 5, 9, 2};
  EnsureBars(x.size());
  const std::vector<double> e = Mov(Cells(x), 5, kNodeExponential);
  EXPECT_EQ(FirstValue(e), 8);
  const std::vector<double> s = Mov(Cells(x), 5, kNodeSimple);
  EXPECT_EQ(FirstValue(s), 8);
  EXPECT_DOUBLE_EQ(s[8], (3 + 1 + 4 + 1 + 5) / 5.0);
  EXPECT_DOUBLE_EQ(s[10], (4 + 1 + 5 + 9 + 2) / 5.0);
  EXPECT_EQ(FirstValue(Mov(Cells(x), 5, kNodeWeighted)), 8);
  EXPECT_EQ(FirstValue(Run(97, Cells(x), Integer(5))), 8);
}

TEST_F(MovingAveragesTest, CompositesFirstValues) {
  UseBars(test::RandomWalkBars(40, 11));
  const std::vector<double> tema = Run(34, Field(kNodeClose), Integer(2));
  EXPECT_EQ(FirstValue(tema), 3);
  ExpectScratchCleared();
  EXPECT_EQ(FirstValue(Run(82, Field(kNodeClose), Integer(2))), 4);
  ExpectScratchCleared();
  EXPECT_EQ(FirstValue(Run(34, Field(kNodeClose), Integer(5))), 12);
  EXPECT_EQ(FirstValue(Run(82, Field(kNodeClose), Integer(5))), 13);

  const std::vector<double> same = Run(67, Integer(5), Integer(5), Method(kNodeExponential));
  EXPECT_EQ(FirstValue(same), 4);
  for (size_t i = 4; i < same.size(); ++i) EXPECT_EQ(same[i], 0) << i;
  const std::vector<double> po = Run(67, Integer(3), Integer(5), Method(kNodeSimple));
  EXPECT_EQ(FirstValue(po), 4);
  ExpectScratchCleared();
}

// tema and trix from their definitions over the exponential average; po and vo as the
// percentage between the two averages.
TEST_F(MovingAveragesTest, CompositesFollowTheirDefinitions) {
  std::vector<Prices> series = test::RandomWalkBars(120, 12);
  for (size_t i = 0; i < series.size(); i += 7) series[i].volume = 0;
  UseBars(series);
  const int n = 4;
  const std::vector<double> e1 = Mov(Field(kNodeClose), n, kNodeExponential);
  const std::vector<double> e2 = Mov(Cells(e1), n, kNodeExponential);
  const std::vector<double> e3 = Mov(Cells(e2), n, kNodeExponential);
  std::vector<double> tema(e1.size(), kNone);
  std::vector<double> trix(e1.size(), kNone);
  for (size_t j = 0; j < e1.size(); ++j) {
    if (!std::isnan(e3[j])) tema[j] = 3 * e1[j] - 3 * e2[j] + e3[j];
    if (j >= 1 && !std::isnan(e3[j - 1])) trix[j] = (e3[j] - e3[j - 1]) / e3[j - 1] * 100;
  }
  ExpectCells(Run(34, Field(kNodeClose), Integer(n)), tema, "tema", 1e-13);
  ExpectCells(Run(82, Field(kNodeClose), Integer(n)), trix, "trix", 1e-13);

  for (int32_t method : {kNodeSimple, kNodeWeighted, kNodeExponential}) {
    for (int32_t id : {67, 95}) {
      ExpressionNode* price = Field(id == 67 ? kNodeClose : kNodeVolume);
      const std::vector<double> s = Mov(price, 3, method);
      const std::vector<double> l = Mov(price, 9, method);
      std::vector<double> expected(s.size(), kNone);
      for (size_t j = 0; j < s.size(); ++j) {
        if (!std::isnan(s[j]) && !std::isnan(l[j])) expected[j] = (s[j] - l[j]) / l[j] * 100;
      }
      ExpectCells(Run(id, Integer(3), Integer(9), Method(method)), expected,
                  (id == 67 ? "po " : "vo ") + std::to_string(method), 1e-13);
    }
  }
}

TEST_F(MovingAveragesTest, ALengthBelowOneGivesNoValue) {
  UseBars(test::FlatBars({1, 2, 3, 4}));
  const std::vector<double> none(4, kNone);
  for (int32_t method : {kNodeSimple, kNodeWeighted, kNodeExponential}) {
    ExpectCells(Mov(Field(kNodeClose), 0, method), none, "mov n 0");
  }
  ExpectCells(Run(97, Field(kNodeClose), Integer(-2)), none, "wsm n -2");
  ExpectCells(Run(34, Field(kNodeClose), Integer(0)), none, "tema n 0");
  ExpectCells(Run(82, Field(kNodeClose), Integer(0)), none, "trix n 0");
  ExpectCells(Run(67, Integer(0), Integer(3), Method(kNodeSimple)), none, "po short 0");
}

// The simple average keeps exactly n values in its window after a bar without a value that
// follows its first value: the mean of the last n values that exist. A bar without a value
// has none; the exponential average and wsm take it as 0.
TEST_F(MovingAveragesTest, GapAfterTheFirstValue) {
  const std::vector<double> x = {2, 4, 6, kNone, 8, 10, 12, kNone, kNone, 20};
  EnsureBars(x.size());
  ExpectCells(Mov(Cells(x), 3, kNodeSimple), {kNone, kNone, 4, kNone, 6, 8, 10, kNone, kNone, 14}, "mov s", 1e-15);
  // Weighted: an older bar without a value counts 0; a bar without a value has none, and the
  // first value needs n bars with a value and every bar without one before it.
  ExpectCells(Mov(Cells(x), 2, kNodeWeighted),
              {kNone, 10 / 3.0, (12 + 4) / 3.0, kNone, (16 + 0) / 3.0, (20 + 8) / 3.0, (24 + 10) / 3.0, kNone, kNone,
               (40 + 0) / 3.0},
              "mov w", 1e-15);
  // Exponential with k = 2/3 after the start: a gap bar is 0 and still has a value.
  std::vector<double> ema(x.size(), kNone);
  double a = 2;
  for (size_t j = 1; j < x.size(); ++j) {
    a = (1 - 2.0 / 3) * a + 2.0 / 3 * (std::isnan(x[j]) ? 0 : x[j]);
    ema[j] = a;
  }
  ExpectCells(Mov(Cells(x), 2, kNodeExponential), ema, "mov e", 1e-15);
  ExpectCells(Run(97, Cells(x), Integer(2)),
              {kNone, 3, 4.5, 2.25, 5.125, 7.5625, 9.78125, 4.890625, 2.4453125, 11.22265625}, "wsm", 1e-15);
}

// A divisor of exactly zero gives no value at that bar: vo over days without volume, and trix
// where the triple average is 0.
TEST_F(MovingAveragesTest, ZeroDivisorsGiveNoValue) {
  std::vector<Prices> series = test::FlatBars({5, 5, 5, 5, 5, 5});
  const int32_t volumes[] = {0, 0, 0, 100, 100, 0};
  for (size_t i = 0; i < series.size(); ++i) series[i].volume = volumes[i];
  UseBars(series);
  ExpectCells(Run(95, Integer(1), Integer(2), Method(kNodeSimple)), {kNone, kNone, kNone, 100, 0, -100}, "vo");
  EnsureBars(5);
  ExpectCells(Run(82, Cells({0, 0, 0, 0, 4}), Integer(1)), {kNone, kNone, kNone, kNone, kNone}, "trix");
}

// tema, trix, po and vo over exponential averages give exactly the numbers of their averages
// taken one series after another, over series with leading bars and gaps without a value,
// zeros, constants, and values so large that a sum or an average overflows.
TEST_F(MovingAveragesTest, CompositesOfExponentialAveragesMatchTheirAveragesExactly) {
  std::vector<double> walk(300);
  std::mt19937 random(5);
  std::normal_distribution<double> move(0.0, 1.0);
  double level = 50;
  for (size_t i = 0; i < walk.size(); ++i) {
    level += move(random);
    walk[i] = i % 11 == 4 ? kNone : level;
  }
  const std::vector<std::vector<double>> inputs = {
      {kNone, kNone, 3, 0, kNone, 5, 1e-300, kNone, 7, 0, 0, 2, kNone, 4, 4, 4, 9, kNone, kNone, 1, 2, 3},
      std::vector<double>(40, 5.25),
      {1e308, 1.7e308, 1.7e308, 1e308, -1e308, 1e308, 1.7e308, 1.7e308, 1.7e308, 1.7e308, 2, 3, 4, 5, 6},
      {1, 2, 3, 4, 5, 6, 7, HUGE_VAL, 8, 9, 10, 11, 12, 13},
      {1e200, 1e-200, kNone, 1e200, 1e-200, 1e200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1e-200, 3e-200, 1e-200},
      walk,
  };
  auto orNone = [](double v) { return std::isfinite(v) ? v : kNone; };
  for (size_t set = 0; set < inputs.size(); ++set) {
    const std::vector<double>& x = inputs[set];
    for (int n : {1, 2, 5}) {
      const std::string label = "set " + std::to_string(set) + " n " + std::to_string(n);
      EnsureBars(x.size());
      const std::vector<double> e1 = Mov(Cells(x), n, kNodeExponential);
      const std::vector<double> e2 = Mov(Cells(e1), n, kNodeExponential);
      const std::vector<double> e3 = Mov(Cells(e2), n, kNodeExponential);
      std::vector<double> tema(x.size(), kNone);
      std::vector<double> trix(x.size(), kNone);
      for (size_t j = 0; j < x.size(); ++j) {
        if (!std::isnan(e1[j]) && !std::isnan(e2[j]) && !std::isnan(e3[j])) {
          tema[j] = orNone(3 * e1[j] - 3 * e2[j] + e3[j]);
        }
        if (j >= 1 && !std::isnan(e3[j - 1]) && e3[j - 1] != 0) {
          const double now = std::isnan(e3[j]) ? 0 : e3[j];
          trix[j] = orNone((now - e3[j - 1]) / e3[j - 1] * 100);
        }
      }
      ExpectCells(Run(34, Cells(x), Integer(n)), tema, "tema " + label);
      ExpectScratchCleared();
      ExpectCells(Run(82, Cells(x), Integer(n)), trix, "trix " + label);
      ExpectScratchCleared();

      // The same values as closes (a bar without a value as a close of 0) and as volumes.
      std::vector<double> closes(x.size());
      for (size_t j = 0; j < x.size(); ++j) closes[j] = std::isnan(x[j]) ? 0 : x[j];
      std::vector<Prices> series = test::FlatBars(closes);
      for (size_t j = 0; j < x.size(); ++j) {
        series[j].volume = static_cast<int32_t>(std::min(std::fabs(closes[j]), 2e9));
      }
      UseBars(series);
      for (int32_t id : {67, 95}) {
        ExpressionNode* price = Field(id == 67 ? kNodeClose : kNodeVolume);
        const std::vector<double> s = Mov(price, n, kNodeExponential);
        const std::vector<double> l = Mov(price, n + 3, kNodeExponential);
        std::vector<double> expected(s.size(), kNone);
        for (size_t j = 0; j < s.size(); ++j) {
          if (!std::isnan(s[j]) && !std::isnan(l[j]) && l[j] != 0) expected[j] = orNone((s[j] - l[j]) / l[j] * 100);
        }
        ExpectCells(Run(id, Integer(n), Integer(n + 3), Method(kNodeExponential)), expected,
                    (id == 67 ? "po " : "vo ") + label);
        ExpectScratchCleared();
      }
    }
  }
  UseBars(test::FlatBars({1, 2, 3, 4}));
  const std::vector<double> none(4, kNone);
  ExpectCells(Run(67, Integer(2), Integer(0), Method(kNodeExponential)), none, "po long 0");
  ExpectCells(Run(95, Integer(-1), Integer(3), Method(kNodeExponential)), none, "vo short -1");
}

// The running forms agree with the slow definitions over a long series with gaps, and a
// parameter read from its cells gives what the expression walk gives.
TEST_F(MovingAveragesTest, RunningFormsAgreeWithTheSlowDefinitions) {
  std::mt19937 random(23);
  std::normal_distribution<double> move(0.0, 1.0);
  std::vector<double> x(3000);
  double level = 1000;
  for (size_t i = 0; i < x.size(); ++i) {
    level = i == 1500 ? 0.01 : level + move(random) * (level > 1 ? 5 : 0.001);  // a fall across magnitudes
    x[i] = (i < 7 || random() % 17 == 0) ? kNone : level;
  }
  EnsureBars(x.size());
  for (int n : {1, 2, 5, 14, 50, 200}) {
    std::vector<double> simple(x.size(), kNone);
    std::vector<double> weighted(x.size(), kNone);
    std::vector<double> sum(x.size(), kNone);
    int missing = 0;
    for (size_t j = 0; j < x.size(); ++j) {
      if (std::isnan(x[j])) {
        ++missing;
        continue;
      }
      // the last n values that exist
      double total = 0;
      int count = 0;
      for (size_t i = j + 1; i-- > 0 && count < n;) {
        if (!std::isnan(x[i])) {
          total += x[i];
          ++count;
        }
      }
      if (count == n) {
        sum[j] = total;
        simple[j] = total / n;
      }
      if (static_cast<int>(j) >= missing + n - 1) {
        double w = 0;
        for (int i = 0; i < n; ++i) w += (n - i) * (std::isnan(x[j - static_cast<size_t>(i)]) ? 0 : x[j - static_cast<size_t>(i)]);
        weighted[j] = w / (n * (n + 1) / 2.0);
      }
    }
    const std::string label = " n " + std::to_string(n);
    ExpectCells(Mov(Cells(x), n, kNodeSimple), simple, "mov s" + label, 1e-12);
    ExpectCells(Mov(Cells(x), n, kNodeWeighted), weighted, "mov w" + label, 1e-12);
    ExpectCells(Run(187, Cells(x), Integer(n)), sum, "sum" + label, 1e-12);
  }

  // Cells read directly (a formula's own series) against the same cells through the walk.
  for (int32_t method : {kNodeSimple, kNodeWeighted, kNodeExponential}) {
    const std::vector<double> walked = Mov(Cells(x), 14, method);
    for (size_t i = 0; i < x.size(); ++i) {
      if (std::isnan(x[i])) {
        SetNoValue(context->workGlobal[0][i]);
      } else {
        SetValue(context->workGlobal[0][i], x[i]);
      }
    }
    context->callCounter = 1;
    ExpressionNode* node = Call(2, SeriesRead(0), Integer(14));
    node->params[2] = Method(method);
    ASSERT_EQ(Compute(node), 0);
    ExpectCells(Numbers(1), walked, "cells against the walk " + std::to_string(method));
  }
}

}  // namespace
}  // namespace mv
