// Sampleplug, the sample user-formula library: its two averages called as the formula language
// calls them (by dlopen and dlsym), and userMovingAverage as a custom formula beside the
// built-in simple moving average.
#include <dlfcn.h>

#include <cmath>

#include "CustomFormulaFixture.h"
#include "FormulaFixture.h"
#include "formula/UserFormula.h"

namespace mv {
namespace {

using Average1 = int (*)(::Prices*, ::Values*, int, ::Values*);
using Average2 = int (*)(::Prices*, ::Values*, int, ::Values*, ::Values*);

// Loads the sample library anew for each test. RTLD_NOW makes any unresolved symbol fail at
// dlopen, and RTLD_LOCAL keeps the library's symbols out of the global namespace. Both entry
// points must be found before a test runs.
class SampleplugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module = dlopen(MV_SAMPLEPLUG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    average = reinterpret_cast<Average1>(dlsym(module, "userMovingAverage"));
    average2 = reinterpret_cast<Average2>(dlsym(module, "userMovingAverage2"));
    ASSERT_NE(average, nullptr);
    ASSERT_NE(average2, nullptr);
  }
  void TearDown() override {
    // The check matters because a failed dlopen in SetUp leaves module null.
    if (module) dlclose(module);
  }

  // userMovingAverage over the closes with the period in the parameter's first cell only; the
  // result cells start as a marker (value -1, not valid) so that untouched cells show.
  std::vector<::Values> Average(const std::vector<double>& closes, double period, int bars = -1) {
    // Every array is one cell longer than the closes. The extra result cell keeps its marker
    // unless the function writes past the bar count, which the check after each case looks for.
    std::vector<::Prices> prices(closes.size() + 1);
    for (size_t i = 0; i < closes.size(); ++i) prices[i].close = closes[i];
    std::vector<::Values> result(closes.size() + 1, Marker());
    std::vector<::Values> parm(closes.size() + 1, ::Values{});
    parm[0].value = period;
    parm[0].valid = MV_VALUE_VALID;
    // A negative bars value means "all closes"; passing 0 tests the no-bar case. Only the first
    // parameter cell is set, so the function must read the period from that cell alone.
    EXPECT_EQ(average(prices.data(), result.data(), bars < 0 ? static_cast<int>(closes.size()) : bars, parm.data()), 0);
    return result;
  }
  // The valid flag stays 0 from value-initialisation, so Seen reports a marker cell as -1 whatever
  // its value.
  static ::Values Marker() {
    ::Values v{};
    v.value = -1;
    return v;
  }
  static ::Values Cell(double value, bool valid) {
    ::Values v{};
    v.value = value;
    v.valid = valid ? MV_VALUE_VALID : 0;
    return v;
  }

  void* module = nullptr;
  Average1 average = nullptr;
  Average2 average2 = nullptr;
};

// Values and valid flags of the first `n` cells; -1 marks a cell left untouched.
std::vector<double> Seen(const std::vector<::Values>& cells, size_t n) {
  std::vector<double> out;
  // Any cell without MV_VALUE_VALID maps to -1, the same value the expected vectors use for
  // "untouched".
  for (size_t i = 0; i < n; ++i) out.push_back(cells[i].valid == MV_VALUE_VALID ? cells[i].value : -1);
  return out;
}

TEST_F(SampleplugTest, MovingAverageOfTheClose) {
  struct Case {
    std::vector<double> closes;
    double period;
    std::vector<double> expected;  // -1: untouched
  };
  // Period 3 over 1,2,3,4 first writes at bar 2: (1+2+3)/3 = 2, then (2+3+4)/3 = 3. Period 2.9
  // acts as 2, so bar 1 gets (1+2)/2 = 1.5. Periods of 0.5, -3 and NaN write nothing, and so does
  // period 5, which is longer than the four bars.
  const Case cases[] = {
      {{1, 2, 3, 4}, 3, {-1, -1, 2, 3}},
      {{1, 2, 3, 4}, 1, {1, 2, 3, 4}},
      {{1, 2, 3, 4}, 2.9, {-1, 1.5, 2.5, 3.5}},  // truncated to 2
      {{1, 2, 3, 4}, 5, {-1, -1, -1, -1}},       // longer than the bars
      {{1, 2, 3, 4}, 0.5, {-1, -1, -1, -1}},     // below 1: nothing written
      {{1, 2, 3, 4}, -3, {-1, -1, -1, -1}},
      {{1, 2, 3, 4}, std::nan(""), {-1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    const std::vector<::Values> result = Average(c.closes, c.period);
    EXPECT_EQ(Seen(result, c.closes.size()), c.expected) << c.period;
    // The extra cell at index closes.size() must still hold the marker.
    EXPECT_EQ(result.back().value, -1) << "wrote past the bars";
  }
  // No bars: nothing written.
  EXPECT_EQ(Seen(Average({1, 2, 3}, 1, 0), 3), (std::vector<double>{-1, -1, -1}));
}

TEST_F(SampleplugTest, MovingAverageOfASeriesStartsAfterItsUnsetCells) {
  struct Case {
    std::vector<::Values> series;
    double period;
    std::vector<double> expected;
  };
  // In the first case the first set cell is at index 2. With period 2 the first average lands at
  // index 3: (10+20)/2 = 15, then (20+30)/2 = 25. Index 2 stays untouched because only one set
  // cell lies behind it.
  const Case cases[] = {
      {{Cell(0, false), Cell(0, false), Cell(10, true), Cell(20, true), Cell(30, true)}, 2, {-1, -1, -1, 15, 25}},
      {{Cell(4, true), Cell(8, true), Cell(6, true)}, 1, {4, 8, 6}},
      {{Cell(1, false), Cell(2, false)}, 1, {-1, -1}},  // no set cell
      {{Cell(4, true), Cell(8, true), Cell(6, true)}, 0, {-1, -1, -1}},
  };
  for (const Case& c : cases) {
    std::vector<::Values> series = c.series;
    std::vector<::Values> result(series.size(), Marker());
    // Only the period's first cell is set. The prices are empty cells, because userMovingAverage2
    // averages the series argument, not the closes.
    std::vector<::Values> period(series.size(), Cell(0, false));
    period[0] = Cell(c.period, true);
    std::vector<::Prices> prices(series.size());
    EXPECT_EQ(average2(prices.data(), result.data(), static_cast<int>(series.size()), series.data(), period.data()), 0);
    EXPECT_EQ(Seen(result, series.size()), c.expected);
  }
}

class SampleplugFormulaTest : public test::CustomFormulaFixture {};

TEST_F(SampleplugFormulaTest, UserMovingAverageEqualsTheBuiltinSimpleAverage) {
  // Installs the built library under the name the formulas refer to. The last argument of each
  // AddLibraryFormula is 1 and 2, matching the argument counts the calls below pass.
  InstallLibrary(MV_SAMPLEPLUG_LIBRARY, "sampleplug.so");
  AddLibraryFormula("userMovingAverage", "sampleplug.so", 1);
  AddLibraryFormula("userMovingAverage2", "sampleplug.so", 2);
  UseBars(test::RandomWalkBars(5000, 17));
  // A period of 200 leaves the first 199 bars without a value, so the no-value branch below is
  // exercised as well as the equal-value one.
  for (int n : {1, 2, 20, 200}) {
    const std::string period = std::to_string(n);
    const std::vector<double> builtin = Series("mov(close, " + period + ", s)");
    const std::vector<double> plugged = Series("userMovingAverage(" + period + ")");
    const std::vector<double> ofSeries = Series("userMovingAverage2(close, " + period + ")");
    ASSERT_EQ(plugged.size(), builtin.size());
    ASSERT_EQ(ofSeries.size(), builtin.size());
    for (size_t i = 0; i < builtin.size(); ++i) {
      // NaN never compares equal to itself, so bars without a value are compared by isnan. The
      // other bars use exact EXPECT_EQ, so both plug-in averages must produce the very same
      // doubles as the built-in one.
      if (std::isnan(builtin[i])) {
        EXPECT_TRUE(std::isnan(plugged[i])) << n << " bar " << i;
        EXPECT_TRUE(std::isnan(ofSeries[i])) << n << " bar " << i;
      } else {
        EXPECT_EQ(plugged[i], builtin[i]) << n << " bar " << i;
        EXPECT_EQ(ofSeries[i], builtin[i]) << n << " bar " << i;
      }
    }
  }
}

}  // namespace
}  // namespace mv
