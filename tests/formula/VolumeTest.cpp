// Volume and money-flow indicators: what one bar adds to the accumulation/distribution line,
// the money flow over a window, first bars with a value of the oscillators, and the volume
// multiplication factor.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "BarHelpers.h"
#include "SeriesFixture.h"
#include "core/AppState.h"

namespace mv {
namespace {

using test::ExpectCells;
using test::kNone;

using test::Bar;
using test::FirstValue;

class VolumeTest : public test::SeriesFixture {
 protected:
  void SetUp() override {
    SeriesFixture::SetUp();
    saved_ = VolumeMultiplier.load();
    VolumeMultiplier = 0;  // unset: the factor is 1
  }
  void TearDown() override {
    VolumeMultiplier = saved_;
    SeriesFixture::TearDown();
  }
  // Close at the high, at the low, a bar with H = L, a close in the upper half, a zero low.
  void UseMoneyFlowBars() {
    std::vector<Prices> bars = {Bar(11, 11, 10, 11, 1000), Bar(10, 11, 10, 10, 500), Bar(10, 10, 10, 10, 700),
                                Bar(10.5, 11, 9, 10.5, 400), Bar(10, 11, 0, 10, 300)};
    for (size_t i = 0; i < bars.size(); ++i) bars[i].date = 20240101 + static_cast<int32_t>(i);
    UseBars(bars);
  }

 private:
  double saved_ = 0;
};

TEST_F(VolumeTest, AccumulationDistributionPerBar) {
  UseMoneyFlowBars();
  ExpectCells(Run(11), {1000, 500, 500, 700, 700}, "ad with the factor unset");
  VolumeMultiplier = 100;
  ExpectCells(Run(11), {100000, 50000, 50000, 70000, 70000}, "ad with factor 100");
}

TEST_F(VolumeTest, ChaikinMoneyFlowWindow) {
  UseMoneyFlowBars();
  // The zero-low bar adds no money flow but its volume.
  ExpectCells(Run(18, Integer(2)), {kNone, 500.0 / 1500, -500.0 / 1200, 200.0 / 1100, 200.0 / 700}, "cmf(2)", 1e-15);
  ExpectCells(Run(18, Integer(1)), {1, -1, 0, 0.5, 0}, "cmf(1)", 1e-15);

  UseBars(test::RandomWalkBars(19, 31));
  EXPECT_EQ(FirstValue(Run(18, Integer(20))), -1) << "cmf(20) over 19 bars";
  std::vector<Prices> bars = test::RandomWalkBars(300, 31);
  for (size_t i = 0; i < bars.size(); i += 9) bars[i].volume = 0;
  UseBars(bars);
  const std::vector<double> cmf = Run(18, Integer(20));
  EXPECT_EQ(FirstValue(cmf), 19);
  for (size_t i = 19; i < bars.size(); ++i) {
    double flow = 0;
    double volume = 0;
    for (size_t j = i - 19; j <= i; ++j) {
      const Prices& b = bars[j];
      if (b.high != b.low) flow += ((b.close - b.low) - (b.high - b.close)) / (b.high - b.low) * b.volume;
      volume += b.volume;
    }
    EXPECT_NEAR(cmf[i], flow / volume, 1e-12) << i;
  }
}

TEST_F(VolumeTest, OscillatorsOfExponentialAverages) {
  std::vector<Prices> walk = test::RandomWalkBars(120, 32);
  UseBars(std::vector<Prices>(walk.begin(), walk.begin() + 9));
  EXPECT_EQ(FirstValue(Run(28)), -1) << "cho over 9 bars";
  UseBars(std::vector<Prices>(walk.begin(), walk.begin() + 55));
  EXPECT_EQ(FirstValue(Run(46)), -1) << "kvo over 55 bars";
  UseBars(walk);

  const std::vector<double> cho = Run(28);
  EXPECT_EQ(FirstValue(cho), 9);
  ExpectScratchCleared();
  const std::vector<double> ad = Run(11);
  const std::vector<double> fast = Run(2, Cells(ad), Integer(3), Method(kNodeExponential));
  const std::vector<double> slow = Run(2, Cells(ad), Integer(10), Method(kNodeExponential));
  // The same arithmetic as the two averages of mov, to the last bit.
  for (size_t i = 9; i < cho.size(); ++i) EXPECT_EQ(cho[i], fast[i] - slow[i]) << i;

  const std::vector<double> kvo = Run(46);
  EXPECT_EQ(FirstValue(kvo), 55);
  ExpectScratchCleared();
  // The volume force from its definition, averaged from bar 1 on.
  std::vector<double> force(walk.size(), kNone);
  int trend = 0;
  double cm = 0;
  for (size_t i = 1; i < walk.size(); ++i) {
    const Prices& q = walk[i - 1];
    const Prices& b = walk[i];
    const int t = b.high + b.low + b.close > q.high + q.low + q.close ? 1 : -1;
    const double dm = b.high - b.low;
    cm = t == trend ? cm + dm : (q.high - q.low) + dm;
    trend = t;
    force[i] = std::fabs(2 * dm / cm - 1) * b.volume * t * 100;
  }
  const std::vector<double> f34 = Run(2, Cells(force), Integer(34), Method(kNodeExponential));
  const std::vector<double> f55 = Run(2, Cells(force), Integer(55), Method(kNodeExponential));
  for (size_t i = 55; i < kvo.size(); ++i) EXPECT_NEAR(kvo[i], f34[i] - f55[i], 1e-6 * std::fabs(f34[i])) << i;
}

}  // namespace
}  // namespace mv
