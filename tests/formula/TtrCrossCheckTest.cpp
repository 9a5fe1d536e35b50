// Our built-ins against R's TTR package over the generated bars of ttr_reference.R: one row per
// reference series. Where the definitions differ only in the seed (the exponential average
// starts from the first value here, from the mean of the first n values in TTR), the row
// compares from the bar where the seed has decayed below the tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "SeriesFixture.h"
#include "TtrCrossCheck.h"
#include "formula/BuiltinsDirectional.h"

namespace mv {
namespace {

class TtrCrossCheckTest : public test::SeriesFixture {
 public:
  // mov(close, n, method)
  std::vector<double> MovingAverage(int n, int32_t method) { return Run(2, Field(kNodeClose), Integer(n), Method(method)); }

  // ---- Oscillators ----
  // Built-in id over the closes with length n (and a third number), or with n alone.
  std::vector<double> OfClose(int32_t id, int n, double third) { return Run(id, Field(kNodeClose), Integer(n), Real(third)); }
  std::vector<double> OfLength(int32_t id, int n, int second = 0) {
    return Run(id, Integer(n), second ? Integer(second) : nullptr);
  }

  // Regression block: built-in `id` over price fields (kNode...) followed by integers.
  std::vector<double> OverPrices(int32_t id, std::vector<int32_t> fields, std::vector<int64_t> integers) {
    ExpressionNode* p[4] = {};
    size_t k = 0;
    for (int32_t field : fields) p[k++] = Field(field);
    for (int64_t value : integers) p[k++] = Integer(value);
    context->callCounter = 0;
    ExpressionNode* node = Call(id, p[0], p[1]);
    node->params[2] = p[2];
    node->params[3] = p[3];
    EXPECT_EQ(Compute(node), 0);
    return Numbers(0);
  }
};

struct CrossCheckRow {
  std::string reference;  // the column of ttr.csv
  std::function<std::vector<double>(TtrCrossCheckTest&)> ours;
  size_t from;  // first bar compared
  size_t firstValue;  // the first bar at which both must have a value
  double smallest = 1e-300;  // the magnitude below which the tolerance is absolute
};

// The first bar at which two exponential averages of length n whose seeds at bar n - 1 differ
// by as much as the price itself differ by less than 1e-10 of it: (1 - k)^m < 1e-10 after m
// further bars. That is about 12 n bars (a 200-bar average is compared over its last 2,700).
size_t SeedDecayed(int n) {
  const double keep = 1.0 - 2.0 / (n + 1.0);
  return static_cast<size_t>(n - 1) + static_cast<size_t>(std::ceil(std::log(1e-10) / std::log(keep)));
}

std::vector<CrossCheckRow> Rows() {
  std::vector<CrossCheckRow> rows;
  for (int n : {2, 14, 50, 200}) {
    const size_t first = static_cast<size_t>(n - 1);
    const std::string suffix = "_" + std::to_string(n);
    rows.push_back({"SMA" + suffix, [n](TtrCrossCheckTest& t) { return t.MovingAverage(n, kNodeSimple); }, 0, first});
    rows.push_back({"WMA" + suffix, [n](TtrCrossCheckTest& t) { return t.MovingAverage(n, kNodeWeighted); }, 0, first});
    rows.push_back({"EMA" + suffix, [n](TtrCrossCheckTest& t) { return t.MovingAverage(n, kNodeExponential); },
                    SeedDecayed(n), SeedDecayed(n)});
  }
  // ---- Oscillators ----
  // TTR's ROC is the discrete change x(i) / x(i - n) - 1: proc is it times 100, mom (x(i) / x(i - n)
  // times 100) is 100 more. TTR's fast %K is a fraction and CCI starts at n - 1 (ours at 2n - 2).
  // cmo has no row: TTR's CMO sums the moves like ours, but its first value is at n + 1 and, when
  // a window has no move, gives no value where ours gives 0.
  auto scaled = [](std::vector<double> v, double factor, double offset) {
    for (double& x : v) x = x * factor + offset;
    return v;
  };
  for (int n : {3, 14, 50}) {
    const std::string suffix = "_" + std::to_string(n);
    const size_t first = static_cast<size_t>(n);
    rows.push_back({"RSI" + suffix, [n](TtrCrossCheckTest& t) { return t.OfLength(1, n); }, 0, first});
    // CCI is of the order of 100: TTR's running mean leaves 1e-10 where the price is at its mean.
    rows.push_back({"CCI" + suffix, [n](TtrCrossCheckTest& t) { return t.OfLength(30, n); }, 0,
                    static_cast<size_t>(2 * n - 2), 1.0});
    rows.push_back({"aroonUp" + suffix, [n](TtrCrossCheckTest& t) { return t.OfLength(12, n); }, 0, first});
    rows.push_back({"aroonDn" + suffix, [n](TtrCrossCheckTest& t) { return t.OfLength(13, n); }, 0, first});
    rows.push_back({"BBandsUp" + suffix, [n](TtrCrossCheckTest& t) { return t.OfClose(15, n, 2); }, 0, first - 1});
    rows.push_back({"BBandsMavg" + suffix, [n](TtrCrossCheckTest& t) { return t.OfClose(16, n, 2); }, 0, first - 1});
    rows.push_back({"BBandsDn" + suffix, [n](TtrCrossCheckTest& t) { return t.OfClose(17, n, 2); }, 0, first - 1});
    rows.push_back({"ROC" + suffix, [n, scaled](TtrCrossCheckTest& t) { return scaled(t.OfClose(68, n, 0), 0.01, 0); }, 0,
                    first});
    rows.push_back({"ROC" + suffix, [n, scaled](TtrCrossCheckTest& t) { return scaled(t.OfClose(57, n, 0), 0.01, -1); },
                    0, first});
    rows.push_back({"stochFastK" + suffix, [n, scaled](TtrCrossCheckTest& t) { return scaled(t.OfLength(8, n, 1), 0.01, 0); },
                    0, first - 1});
  }

  // ---- Regression, deviation, moving-average composites ----
  for (int n : {5, 20, 50}) {
    rows.push_back({"runSD_" + std::to_string(n),
                    [n](TtrCrossCheckTest& t) { return t.OverPrices(77, {kNodeClose}, {n}); }, 0,
                    static_cast<size_t>(n - 1)});
  }
  rows.push_back({"runCor_close_high",
                  [](TtrCrossCheckTest& t) { return t.OverPrices(31, {kNodeClose, kNodeHigh}, {}); }, 0, 9});
  // TTR seeds its exponential averages with the mean of the first n values, and its signal line
  // starts where its MACD line does.
  const size_t macdFrom = SeedDecayed(26);
  rows.push_back({"MACD_macd",
                  [](TtrCrossCheckTest& t) { return t.OverPrices(223, {kNodeClose}, {12, 26}); },
                  macdFrom, macdFrom});
  const size_t signalFrom = macdFrom + SeedDecayed(9);
  rows.push_back({"MACD_signal",
                  [](TtrCrossCheckTest& t) { return t.OverPrices(224, {kNodeClose}, {12, 26, 9}); },
                  signalFrom, signalFrom});
  for (int n : {14, 50}) {
    const std::string suffix = "_" + std::to_string(n);
    const size_t first = static_cast<size_t>(n - 1);
    rows.push_back({"LSQ_lri" + suffix, [n](TtrCrossCheckTest& t) { return t.OverPrices(50, {kNodeClose}, {n}); },
                    0, first});
    rows.push_back({"LSQ_lrs" + suffix, [n](TtrCrossCheckTest& t) { return t.OverPrices(51, {kNodeClose}, {n}); },
                    0, first});
    rows.push_back({"LSQ_tsf" + suffix, [n](TtrCrossCheckTest& t) { return t.OverPrices(49, {kNodeClose}, {n}); },
                    0, first});
  }
  // mi seeds both averages with their first value where TTR's EMA starts from a mean: the sums
  // agree once both seeds have decayed and the window has left them.
  for (int n : {9, 25}) {
    const size_t from = 2 * SeedDecayed(9) + static_cast<size_t>(n);
    rows.push_back({"mass_" + std::to_string(n), [n](TtrCrossCheckTest& t) { return t.OverPrices(53, {}, {n}); },
                    from, from});
  }
  // ---- end of the regression block ----
  // ---- Highest and lowest over a window ----
  // high(close, n) and low(close, n) are TTR's running maximum and minimum (the closes have no
  // gaps here; ours would count a gap as 0).
  for (int n : {5, 20}) {
    const std::string suffix = "_" + std::to_string(n);
    const size_t first = static_cast<size_t>(n - 1);
    rows.push_back({"runMax" + suffix, [n](TtrCrossCheckTest& t) { return t.OverPrices(6, {kNodeClose}, {n}); }, 0,
                    first});
    rows.push_back({"runMin" + suffix, [n](TtrCrossCheckTest& t) { return t.OverPrices(7, {kNodeClose}, {n}); }, 0,
                    first});
  }
  // ---- end of highest and lowest ----
  return rows;
}

TEST_F(TtrCrossCheckTest, AgreesWithTtr) {
  const test::TtrReference& reference = test::LoadTtrReference();
  ASSERT_TRUE(reference.failure.empty()) << reference.failure;
  ASSERT_EQ(reference.bars.size(), 5000u);
  UseBars(reference.bars);
  for (const CrossCheckRow& row : Rows()) {
    SCOPED_TRACE(row.reference);
    auto column = reference.columns.find(row.reference);
    ASSERT_NE(column, reference.columns.end());
    const std::vector<double> ours = row.ours(*this);
    size_t compared = 0;
    EXPECT_TRUE(test::AgreeWithReference(ours, column->second, row.from, 1e-9, compared, row.smallest));
    // Every bar from the first one that both must have is compared.
    EXPECT_EQ(compared, reference.bars.size() - row.firstValue);
  }
}

// mp, tp and wc are the same arithmetic as R's, to the last bit.
TEST_F(TtrCrossCheckTest, PriceAveragesEqualTheSameArithmeticInR) {
  const test::TtrReference& reference = test::LoadTtrReference();
  ASSERT_TRUE(reference.failure.empty()) << reference.failure;
  UseBars(reference.bars);
  const std::pair<const char*, int32_t> averages[] = {
      {"median_price", 56}, {"typical_price", 83}, {"weighted_close", 84}};
  for (const auto& [name, id] : averages) {
    SCOPED_TRACE(name);
    auto column = reference.columns.find(name);
    ASSERT_NE(column, reference.columns.end());
    const std::vector<double> ours = OverPrices(id, {}, {});
    ASSERT_EQ(ours.size(), column->second.size());
    for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], column->second[i]) << "bar " << i;
  }
}

// ---- Directional movement, true range and money flow ----
//
// TTR's Wilder averages (ATR, the sums behind DIp, DIn and DX) start at bar n from the mean of
// bars 1 to n; ours start at bar n - 1 with bar 0's range (atr) or keep (1 - 1/n) of the sum of
// bars 1 to n - 1 at bar n (the directional sums). The difference shrinks by 1 - 1/n a bar,
// and ADX carries it a further n bars. Our lines, DX and ADX are whole numbers: DX and ADX are
// compared through the same recursion run without the rounding, the lines rounded within 0.5.
size_t WilderSeedDecayed(int n) {
  return static_cast<size_t>(2 * n) + static_cast<size_t>(std::ceil(std::log(1e-12) / std::log(1.0 - 1.0 / n)));
}

std::vector<double> CellNumbers(const std::vector<Values>& values) {
  std::vector<double> out;
  for (const Values& v : values) out.push_back(HasValue(v) ? v.value : std::nan(""));
  return out;
}

TEST_F(TtrCrossCheckTest, DirectionalAndMoneyFlowAgreeWithTtr) {
  const test::TtrReference& reference = test::LoadTtrReference();
  ASSERT_TRUE(reference.failure.empty()) << reference.failure;
  UseBars(reference.bars);
  const size_t count = reference.bars.size();
  auto column = [&](const std::string& name) -> const std::vector<double>& {
    auto found = reference.columns.find(name);
    EXPECT_NE(found, reference.columns.end()) << name;
    static const std::vector<double> none;
    return found == reference.columns.end() ? none : found->second;
  };
  auto agree = [&](const std::string& name, const std::vector<double>& ours, size_t from, double tolerance) {
    SCOPED_TRACE(name);
    size_t compared = 0;
    EXPECT_TRUE(test::AgreeWithReference(ours, column(name), from, tolerance, compared));
    EXPECT_EQ(compared, count - from);
  };
  for (int n : {14, 50}) {
    const std::string suffix = "_" + std::to_string(n);
    const size_t from = WilderSeedDecayed(n);
    agree("ATR" + suffix, Run(14, Integer(n)), from, 1e-9);
    std::vector<Values> dx(count);
    std::vector<Values> adx(count);
    DirectionalIndex(reference.bars.data(), static_cast<int32_t>(count), n, false, dx.data(), adx.data());
    agree("DX" + suffix, CellNumbers(dx), from, 1e-9);
    agree("ADX" + suffix, CellNumbers(adx), from, 1e-9);
    // The whole-number forms stay within half a point of the unrounded lines.
    const std::vector<double> pdi = Run(35, Integer(n));
    const std::vector<double> mdi = Run(36, Integer(n));
    const std::vector<double>& dip = column("DIp" + suffix);
    const std::vector<double>& din = column("DIn" + suffix);
    ASSERT_EQ(dip.size(), count);
    ASSERT_EQ(din.size(), count);
    for (size_t i = from; i < count; ++i) {
      EXPECT_LE(std::fabs(pdi[i] - dip[i]), 0.5 + 1e-9) << "pdi" << suffix << " bar " << i;
      EXPECT_LE(std::fabs(mdi[i] - din[i]), 0.5 + 1e-9) << "mdi" << suffix << " bar " << i;
    }
  }
  for (int n : {20, 50}) agree("CMF_" + std::to_string(n), Run(18, Integer(n)), static_cast<size_t>(n - 1), 1e-9);
  agree("chaikinAD", Run(11), 0, 1e-9);
  // TTR's running sums leave residues near 1e-13 where a window has no up or no down flow and
  // ours give exactly 0: the index is compared to at least one point.
  for (int n : {3, 14, 50}) {
    SCOPED_TRACE("MFI_" + std::to_string(n));
    size_t compared = 0;
    EXPECT_TRUE(test::AgreeWithReference(Run(10, Integer(n)), column("MFI_" + std::to_string(n)),
                                         static_cast<size_t>(n), 1e-9, compared, 1.0));
    EXPECT_EQ(compared, count - static_cast<size_t>(n));
  }
  // TTR's OBV starts from bar 0's volume, ours from 0 at bar 1 (bar 0 has no value): the totals
  // differ by that first volume.
  const std::vector<double> obv = Run(59);
  const std::vector<double>& ttrObv = column("OBV");
  ASSERT_EQ(ttrObv.size(), count);
  std::vector<double> shifted(count, std::nan(""));
  for (size_t i = 1; i < count; ++i) shifted[i] = ttrObv[i] - ttrObv[0];
  size_t compared = 0;
  EXPECT_TRUE(test::AgreeWithReference(obv, shifted, 1, 1e-9, compared));
  EXPECT_EQ(compared, count - 1);
}
// ---- end of directional movement, true range and money flow ----

// The generated bars hold what the cross-check is meant to go through.
TEST_F(TtrCrossCheckTest, BarsHaveFlatBarsGapsAndDaysWithoutVolume) {
  const test::TtrReference& reference = test::LoadTtrReference();
  ASSERT_TRUE(reference.failure.empty()) << reference.failure;
  int flat = 0;
  int gapsUp = 0;
  int gapsDown = 0;
  int noVolume = 0;
  for (size_t i = 0; i < reference.bars.size(); ++i) {
    const Prices& bar = reference.bars[i];
    ASSERT_GT(bar.low, 0);
    ASSERT_LE(bar.low, std::min(bar.open, bar.close));
    ASSERT_GE(bar.high, std::max(bar.open, bar.close));
    flat += bar.high == bar.low;
    noVolume += bar.volume == 0;
    if (i > 0) {
      gapsUp += bar.low > reference.bars[i - 1].high;
      gapsDown += bar.high < reference.bars[i - 1].low;
    }
  }
  EXPECT_GT(flat, 20);
  EXPECT_GT(gapsUp, 20);
  EXPECT_GT(gapsDown, 20);
  EXPECT_GT(noVolume, 20);
}

}  // namespace
}  // namespace mv
