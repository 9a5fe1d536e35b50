// The trade statistics: their edge cases, and their values on seeded series against scipy
// (linregress, skew and kurtosis), converted where the definitions differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "analysis/TradeStatistics.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// A return list as the reports build it: entries that begin with the value.
struct ReturnList {
  explicit ReturnList(const std::vector<double>& values) {
    for (double v : values) {
      struct {
        double value;
        int32_t bars;
      } entry{v, 3};
      EXPECT_FALSE(LinkListAppend(list, &entry, sizeof entry));
    }
  }
  LinkList list;
};

double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return sum / v.size();
}

// The population standard deviation, as the trades report passes it.
double PopulationDeviation(const std::vector<double>& v) {
  const double mean = Mean(v);
  double sum = 0;
  for (double x : v) sum += (x - mean) * (x - mean);
  return std::sqrt(sum / v.size());
}

TEST(TradeStatistics, RegressionEdgeCases) {
  struct Case {
    std::vector<double> values;
    double slope;
    double error;
  };
  const Case cases[] = {
      {{1, 2, 3, 4}, 1, 0},               // on a line
      {{5, 5, 5, 5, 5}, 0, 0},            // constant
      {{7}, 0, 0},                        // one value: the denominator is 0
      {{}, 0, 0},                         // none
      {{3, 8}, 5, 0},                     // two values: nothing left to estimate
      {{-1.5, -3.5, -5.5, -7.5}, -2, 0},  // a falling line
      {{1, 3, 2}, 0.5, std::sqrt(1.5)},   // residuals -0.5, 1, -0.5 over n - 2 = 1
      // sxx = 42, sxy = 34, syy = 32 about the means 4.5 and 5.
      {{2, 4, 4, 4, 5, 5, 7, 9}, 34.0 / 42, std::sqrt((32 - 34.0 * 34 / 42) / 6)},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.values.size());
    EXPECT_NEAR(RegressionSlope(c.values.data(), n), c.slope, 1e-12) << n;
    EXPECT_NEAR(RegressionSlopeError(c.values.data(), n), c.error, 1e-12) << n;
  }
  const double values[] = {1, 2, 3};
  EXPECT_EQ(RegressionSlope(values, 0), 0);
  EXPECT_EQ(RegressionSlope(values, -2), 0);
  EXPECT_EQ(RegressionSlopeError(values, -2), 0);
}

TEST(TradeStatistics, KRatioEdgeCases) {
  EXPECT_EQ(ComputeKRatio(2.5, 0, 10), 0);   // no error: 0, not infinity
  EXPECT_EQ(ComputeKRatio(2.5, 1.5, 0), 0);
  EXPECT_EQ(ComputeKRatio(2.5, 1.5, -4), 0);
  // n = 4: mean 2.5, Q = 2.25 + 0.25 + 0.25 + 2.25 = 5.
  EXPECT_NEAR(ComputeKRatio(2, 0.5, 4), 2 * std::sqrt(5.0) / 0.5 / 2, 1e-12);
  EXPECT_NEAR(ComputeKRatio(-1, 2, 1), 0, 1e-12);  // one value: Q = 0
}

TEST(TradeStatistics, SkewAndKurtosisEdgeCases) {
  ReturnList three({1, 2, 3});
  EXPECT_EQ(ComputeSkew(three.list, 2, 1), 0);
  EXPECT_EQ(ComputeKurtosis(three.list, 2, 1), 0);  // fewer than 4 entries
  ReturnList two({1, 5});
  EXPECT_EQ(ComputeSkew(two.list, 3, 2), 0);  // fewer than 3 entries
  ReturnList none({});
  EXPECT_EQ(ComputeSkew(none.list, 0, 1), 0);
  EXPECT_EQ(ComputeKurtosis(none.list, 0, 1), 0);
  ReturnList flat({4, 4, 4, 4, 4});
  EXPECT_EQ(ComputeSkew(flat.list, 4, 0), 0);
  EXPECT_EQ(ComputeKurtosis(flat.list, 4, 0), 0);
  // 1, 2, 3, 10 about mean 4 with deviation 2: z = -1.5, -1, -0.5, 3.
  ReturnList four({1, 2, 3, 10});
  const double s3 = -3.375 - 1 - 0.125 + 27;
  const double s4 = 5.0625 + 1 + 0.0625 + 81;
  EXPECT_NEAR(ComputeSkew(four.list, 4, 2), s3 * 4 / (2 * 3), 1e-12);
  EXPECT_NEAR(ComputeKurtosis(four.list, 4, 2), s4 * 4 * 5 / (3 * 2 * 1) - 3.0 * 9 / (2 * 1), 1e-12);
}

// Trades that all returned the same have no spread: skew and kurtosis are 0 even when the
// deviation the caller passes is the residue that summing squares leaves (for 30 returns of
// 33.3 % about 1e-6, stored as 0.000001), against which the kurtosis came out as
// -3(n - 1)^2 / ((n - 2)(n - 3)). The same percent gained from different prices differs in the
// last digits of the computed returns, and is the same return too.
TEST(TradeStatistics, EqualReturnsHaveNoSkewOrKurtosis) {
  // 30.2 % from entries at these prices: (entry * 1.302 - entry) / entry * 100, with the exit
  // price as a trader writes it.
  const double entries[] = {10, 20, 7, 30, 13, 45.5, 8.25, 61, 17, 99.99, 3.3};
  const double exits[] = {13.02, 26.04, 9.114, 39.06, 16.926, 59.241, 10.7415, 79.422, 22.134, 130.18698, 4.2966};
  std::vector<double> fromPrices;
  for (size_t i = 0; i < std::size(entries); ++i) fromPrices.push_back((exits[i] - entries[i]) / entries[i] * 100);
  ASSERT_NE(*std::min_element(fromPrices.begin(), fromPrices.end()),
            *std::max_element(fromPrices.begin(), fromPrices.end()))
      << "the fixture must differ in the last digits";
  // As float32 returns (the equity reports' SizedReturnPct): 30.2 and the float next to it.
  const float f = 30.2f;
  const std::vector<double> floats = {f, f, std::nextafter(f, 31.0f), f, f, std::nextafter(f, 29.0f), f};

  struct Case {
    const char* name;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"33.3 x 30", std::vector<double>(30, 33.3)},
      {"0.1 x 11", std::vector<double>(11, 0.1)},
      {"7.3 x 12", std::vector<double>(12, 7.3)},
      {"-3.3 x 30", std::vector<double>(30, -3.3)},
      {"30.2 from prices", fromPrices},
      {"30.2 as float32", floats},
  };
  int withResidue = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double n = static_cast<double>(c.values.size());
    // The deviation as a running sum of squares gives it, and the mean as a sum over the count.
    double sum = 0;
    double squares = 0;
    for (double v : c.values) {
      sum += v;
      squares += v * v;
    }
    const double mean = sum / n;
    const double residue = std::sqrt(std::max(0.0, (squares - sum * sum / n) / n));
    // A tiny deviation stands for any the caller may pass.
    const double deviation = residue > 0 ? residue : 1e-7;
    if (residue > 0) ++withResidue;
    ReturnList list(c.values);
    EXPECT_EQ(ComputeSkew(list.list, mean, deviation), 0);
    EXPECT_EQ(ComputeKurtosis(list.list, mean, deviation), 0);
    for (double v : c.values) EXPECT_TRUE(SameReturn(c.values.front(), v)) << v;
  }
  EXPECT_GE(withResidue, 3) << "the fixture must carry rounding residues";

  // A millionth of the return apart is still the same; a real spread brings the figures back
  // (n = 4, by the rule).
  EXPECT_TRUE(SameReturn(30.2, 30.2 + 30.2e-6 * 0.99));
  EXPECT_FALSE(SameReturn(30.2, 30.2 + 30.2e-6 * 1.01));
  EXPECT_TRUE(SameReturn(0.5, 0.5 - 0.99e-6));  // below 1 %, a millionth of a point
  EXPECT_FALSE(SameReturn(-30.2, -30.2 - 30.2e-6 * 1.01));
  for (const std::vector<double>& v : {std::vector<double>{5, 5, 5, 5.5}, std::vector<double>{30.2, 30.2, 30.2, 30.2001}}) {
    ReturnList list(v);
    const double deviation = PopulationDeviation(v);
    double s4 = 0;
    for (double x : v) s4 += std::pow((x - Mean(v)) / deviation, 4);
    EXPECT_NEAR(ComputeKurtosis(list.list, Mean(v), deviation), s4 * 4 * 5 / (3 * 2 * 1) - 3.0 * 9 / 2, 1e-9);
    EXPECT_NE(ComputeKurtosis(list.list, Mean(v), deviation), 0);
  }
}

std::vector<int32_t> Keys(LinkList& list) {
  std::vector<int32_t> keys;
  for (LinkListNode* node = list.first; node; node = node->next) {
    EXPECT_EQ(node->size, 72);
    const auto* entry = static_cast<const MonthKeyEntry*>(node->data);
    for (unsigned char b : entry->rest) EXPECT_EQ(b, 0);
    keys.push_back(entry->key);
  }
  return keys;
}

TEST(TradeStatistics, MonthKeysOfADayRange) {
  struct Case {
    int firstYear, firstMonth, firstDay;
    int lastYear, lastMonth, lastDay;
    std::vector<int32_t> keys;
  };
  const Case cases[] = {
      {2004, 1, 30, 2004, 3, 2, {200401, 200402, 200403}},
      {2004, 2, 29, 2004, 2, 29, {200402}},                  // one day
      {2003, 12, 31, 2004, 1, 1, {200312, 200401}},          // across a year
      {2004, 3, 2, 2004, 1, 30, {}},                         // first after last
      {1999, 11, 15, 2000, 2, 1, {199911, 199912, 200001, 200002}},
  };
  for (const Case& c : cases) {
    LinkList list;
    MonthKeyEntry stale{};
    stale.key = 190001;
    stale.rest[0] = 9;
    EXPECT_FALSE(LinkListAppend(list, &stale, sizeof stale));
    EXPECT_EQ(CollectMonthKeys(YmdToDayNumber(c.firstMonth, c.firstDay, c.firstYear),
                               YmdToDayNumber(c.lastMonth, c.lastDay, c.lastYear), list),
              0);
    EXPECT_EQ(Keys(list), c.keys) << c.firstYear << "-" << c.firstMonth;
    EXPECT_EQ(list.count, static_cast<int32_t>(c.keys.size()));
    EXPECT_EQ(list.compareMode, LINKLIST_COMPARE_INT32);
  }
  LinkList thirtyYears;
  CollectMonthKeys(YmdToDayNumber(1, 1, 1990), YmdToDayNumber(12, 31, 2019), thirtyYears);
  const std::vector<int32_t> keys = Keys(thirtyYears);
  ASSERT_EQ(keys.size(), 360u);
  EXPECT_EQ(keys.front(), 199001);
  EXPECT_EQ(keys[12], 199101);
  EXPECT_EQ(keys.back(), 201912);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

// --- Against scipy ---

// scipy's figures for each series, started once for all of them.
std::vector<std::map<std::string, double>> ScipyFigures(const std::vector<std::vector<double>>& series) {
  test::TempDir dir;
  std::vector<std::string> argv = {"/usr/bin/python3", std::string(MV_SOURCE_DIR) + "/tests/analysis/stats_reference.py"};
  for (size_t k = 0; k < series.size(); ++k) {
    const std::string path = dir.str() + "values" + std::to_string(k) + ".txt";
    std::ofstream out(path);
    char line[64];
    for (double v : series[k]) {
      std::snprintf(line, sizeof line, "%.17g\n", v);
      out << line;
    }
    argv.push_back(path);
  }
  const auto result = xbase::test::RunTool(argv);
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<std::map<std::string, double>> figures(series.size());
  std::istringstream lines(result.output);
  size_t index;
  std::string name;
  std::string value;
  while (lines >> index >> name >> value) {
    if (index < figures.size()) figures[index][name] = std::strtod(value.c_str(), nullptr);
  }
  return figures;
}

// An equity-like series: a drifting random walk around 100,000.
std::vector<double> Equity(int n, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> step(-400, 450);
  std::vector<double> values;
  double equity = 100000;
  for (int i = 0; i < n; ++i) values.push_back(equity += step(random));
  return values;
}

// Trade returns in percent with a long right tail.
std::vector<double> Returns(int n, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> values;
  for (int i = 0; i < n; ++i) {
    const double a = u(random);
    values.push_back(a > 0.6 ? 40 * a * a * a : 5 * a);
  }
  return values;
}

void ExpectClose(double ours, double reference, const char* what, int n) {
  EXPECT_NEAR(ours, reference, 1e-9 * std::max(1.0, std::fabs(reference))) << what << ", n = " << n;
}

TEST(TradeStatisticsReference, LineSlopeErrorAndKRatioMatchScipy) {
  const std::vector<int> sizes = {10, 500, 5000};
  std::vector<std::vector<double>> series;
  for (int n : sizes) series.push_back(Equity(n, 7919 + n));
  const auto figures = ScipyFigures(series);
  for (size_t k = 0; k < sizes.size(); ++k) {
    const int n = sizes[k];
    const std::vector<double>& values = series[k];
    const auto& scipy = figures[k];
    ASSERT_EQ(scipy.count("slope"), 1u);
    // linregress gives the standard error of the slope; the standard error of the estimate is
    // that times the square root of Q = sum of (i - mean i)^2 = n(n^2 - 1) / 12, and the
    // K-Ratio slope * sqrt(Q) / estimate error / sqrt(n) is slope / (slope error * sqrt(n)).
    const double q = n * (static_cast<double>(n) * n - 1) / 12;
    const double slope = RegressionSlope(values.data(), n);
    const double error = RegressionSlopeError(values.data(), n);
    ExpectClose(slope, scipy.at("slope"), "slope", n);
    ExpectClose(error, scipy.at("slope_stderr") * std::sqrt(q), "estimate error", n);
    ExpectClose(ComputeKRatio(slope, error, n), scipy.at("slope") / (scipy.at("slope_stderr") * std::sqrt(n)),
                "K-Ratio", n);
  }
}

TEST(TradeStatisticsReference, SkewAndKurtosisMatchScipy) {
  const std::vector<int> sizes = {10, 500, 2000, 5000};
  std::vector<std::vector<double>> series;
  for (int n : sizes) series.push_back(Returns(n, 104729 + n));
  const auto figures = ScipyFigures(series);
  for (size_t k = 0; k < sizes.size(); ++k) {
    const int n = sizes[k];
    const std::vector<double>& values = series[k];
    const auto& scipy = figures[k];
    ASSERT_EQ(scipy.count("skew"), 1u);
    const double mean = Mean(values);
    const double deviation = PopulationDeviation(values);
    ReturnList list(values);
    // scipy's bias-corrected figures standardise by the sample deviation s; ours by the
    // population deviation d = s * sqrt((n - 1) / n). So every (x - mean) / d is that over s
    // times sqrt(n / (n - 1)): the skew's sum of cubes grows by (n / (n - 1))^1.5, the
    // kurtosis' sum of fourth powers (its first term) by (n / (n - 1))^2.
    const double ratio = static_cast<double>(n) / (n - 1);
    const double c = 3.0 * (n - 1) * (n - 1) / ((n - 2.0) * (n - 3.0));
    ExpectClose(ComputeSkew(list.list, mean, deviation), scipy.at("skew") * std::pow(ratio, 1.5), "skew", n);
    ExpectClose(ComputeKurtosis(list.list, mean, deviation), (scipy.at("kurtosis") + c) * ratio * ratio - c,
                "kurtosis", n);
  }
}

}  // namespace
}  // namespace mv
