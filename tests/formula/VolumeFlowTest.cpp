// Volume flow, price averages and the mass index: the worked examples, first bars with a value
// and the volume multiplication factor.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "BarHelpers.h"
#include "SeriesFixture.h"
#include "core/AppState.h"

namespace mv {
namespace {

using test::ExpectCells;
using test::FirstValue;
using test::kNone;

class VolumeFlowTest : public test::SeriesFixture {
 protected:
  // Bars with the given typical prices (high = low = close) and volumes.
  std::vector<Prices> Bars(const std::vector<double>& closes, const std::vector<int32_t>& volumes) {
    // The volumes must hold at least one entry per close, since each bar takes the volume at its
    // own index.
    std::vector<Prices> series = test::FlatBars(closes);
    for (size_t i = 0; i < series.size(); ++i) series[i].volume = volumes[i];
    return series;
  }
};

TEST_F(VolumeFlowTest, MoneyFlowIndex) {
  // Six volumes cover every bar set below, including the five-bar one.
  const std::vector<int32_t> volumes(6, 1000);
  UseBars(Bars({1, 2, 3, 4, 5, 6}, volumes));
  ExpectCells(Run(10, Integer(3)), {kNone, kNone, kNone, 100, 100, 100}, "rising");
  UseBars(Bars({6, 5, 4, 3, 2, 1}, volumes));
  ExpectCells(Run(10, Integer(3)), {kNone, kNone, kNone, 0, 0, 0}, "falling");
  UseBars(Bars({3, 3, 3, 3, 3, 3}, volumes));
  ExpectCells(Run(10, Integer(3)), {kNone, kNone, kNone, 0, 0, 0}, "flat");
  // Flows 2 up, 3 down (volume 1000 each), then the window drops the oldest
  UseBars(Bars({1, 2, 1, 2, 2}, volumes));
  const double up = 2000, down = 1000;
  // Traced: at bar 3 the window holds bars 1 to 3, with up flows 2000 + 2000 and a down flow of
  // 1000, giving 100 - 100/5 = 80. At bar 4 it holds bars 2 to 4, with an up flow of 2000, a down
  // flow of 1000 and a flat bar, giving 100 - 100/3.
  ExpectCells(Run(10, Integer(3)), {kNone, kNone, kNone, 100 - 100 / (2 * up / down + 1), 100 - 100 / (up / down + 1)},
              "mixed", 1e-12);
}

TEST_F(VolumeFlowTest, VolumeIndexesAndTotals) {
  UseBars(Bars({10, 11, 12, 11}, {100, 200, 300, 400}));
  ExpectCells(Run(58), {1000, 1000, 1000, 1000}, "nvi over rising volumes");
  ExpectCells(Run(63), {1000, 1100, 1200, 1100}, "pvi", 1e-12);
  // The multiplier is shared state, so it is saved here and restored below, keeping other tests on
  // their own factor.
  const double saved = VolumeMultiplier.load();
  VolumeMultiplier = 100;
  // Traced: the volume 200 times 100 gives 20000, then the rise adds 30000 for 50000, then the
  // fall takes away 40000 for 10000.
  ExpectCells(Run(59), {kNone, 20000, 50000, 10000}, "obv with factor 100");
  ExpectCells(Run(69), {kNone, 100 * 200 * 0.1, 100 * 200 * 0.1 + 100 * 300 / 11.0, 100 * 200 * 0.1 + 100 * 300 / 11.0 - 100 * 400 / 12.0},
              "pvt", 1e-12);
  VolumeMultiplier = saved;
  UseBars(Bars({100, 150, 150}, {100, 150, 0}));
  // With period 1, (150 - 100)/100 gives 50 and (0 - 150)/150 gives -100.
  ExpectCells(Run(96, Integer(1)), {kNone, 50, -100}, "vroc");
  UseBars(Bars({1, 1, 1}, {0, 150, 0}));
  // A change from a volume of 0 gives 0 instead of a division by zero.
  ExpectCells(Run(96, Integer(1)), {kNone, 0, -100}, "vroc from a volume of 0");
}

TEST_F(VolumeFlowTest, WilliamsAccumulationDistribution) {
  std::vector<Prices> series = test::FlatBars({10, 12, 11, 11});
  series[1].low = 9;   // up close: adds C - min(L, Cp) = 12 - 9
  series[2].high = 13; // down close: adds C - max(H, Cp) = 11 - 13
  UseBars(series);
  // Traced: 3 at bar 1, then 3 - 2 = 1; bar 3 closes unchanged and adds nothing.
  ExpectCells(Run(98), {kNone, 3, 1, 1}, "wad");
}

TEST_F(VolumeFlowTest, PriceAveragesAndMassIndex) {
  std::vector<Prices> series = test::FlatBars({11});
  series[0].high = 12;
  series[0].low = 10;
  UseBars(series);
  // With H 12, L 10 and C 11, all three prices come to 11, so this one bar checks each of them.
  ExpectCells(Run(56), {11}, "mp");
  ExpectCells(Run(83), {11}, "tp");
  ExpectCells(Run(84), {11}, "wc");
  UseBars(test::RandomWalkBars(80, 21));
  const std::vector<double> mi = Run(53, Integer(25));
  // The first value follows from two 9-bar averages and a 25-bar sum: 8 + 8 + 24 = 40.
  EXPECT_EQ(FirstValue(mi), 40);
  ExpectScratchCleared();
  std::vector<double> range;
  for (const Prices& b : bars) range.push_back(b.high - b.low);
  const std::vector<double> e1 = Run(2, Cells(range), Integer(9), Method(kNodeExponential));
  const std::vector<double> e2 = Run(2, Cells(e1), Integer(9), Method(kNodeExponential));
  for (size_t i = 40; i < mi.size(); ++i) {
    double sum = 0;
    for (size_t k = i - 24; k <= i; ++k) sum += std::isnan(e2[k]) ? 0 : e1[k] / e2[k];
    EXPECT_NEAR(mi[i], sum, 1e-12) << i;
  }
  const std::vector<double> mfidx = Run(52);
  for (size_t i = 0; i < mfidx.size(); ++i) EXPECT_DOUBLE_EQ(mfidx[i], range[i] / bars[i].volume) << i;
}

}  // namespace
}  // namespace mv
