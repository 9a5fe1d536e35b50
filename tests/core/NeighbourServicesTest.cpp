#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "core/CompareDoubles.h"
#include "core/Forex.h"
#include "core/JobControl.h"
#include "core/MessageBox.h"
#include "core/AppState.h"
#include "core/Variables.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

struct CompareCase {
  double a, b;
  int fine, coarse;
};

TEST(CompareDoubles, ToleranceBandsChosenByFirstValue) {
  const CompareCase cases[] = {
      {1, 1.000000000000005, 0, 0},     // inside 1e-14 (a = 1 falls in the "below 10" band)
      {1, 1.00001, -1, -1},             // well outside both
      {0.5, 0.5 + 5e-16, 0, 0},         // below 1: 1e-15
      {0.5, 0.5 + 5e-15, -1, 0},        // outside 1e-15, inside 1e-7
      {5, 5 + 5e-15, 0, 0},             // below 10: 1e-14
      {5, 5 + 5e-14, -1, 0},
      {50, 50 + 5e-14, 0, 0},           // below 100: 1e-13
      {50, 50 + 5e-13, -1, 0},
      {5e5, 5e5 + 5e-10, 0, 0},         // below 1e6: 1e-9
      {5e5, 5e5 + 5e-9, -1, 0},
      {5e5, 5e5 + 0.05, -1, 0},         // coarse: 0.1 above 1e5
      {5e5, 5e5 + 0.2, -1, -1},
      {5e12, 5e12 + 0.005, 0, 0},       // below 1e13: 1e-2
      {5e12, 5e12 + 0.05, -1, 0},
      {5e13, 5e13 + 0.05, 0, 0},        // above: 0.1
      {5e13, 5e13 + 0.2, -1, -1},
      {2, 1, 1, 1},                      // a - b >= 1: 1 at once
      {1.0000001, 1, 1, 0},              // fine: outside 1e-14; coarse: inside 1e-6
      {-50, -50 + 5e-14, -1, 0},         // negative a takes the smallest tolerance (1e-15)
      {5e4, 5e4 + 0.005, -1, 0},         // coarse: 0.01 below 1e5
      {5e4, 5e4 + 0.02, -1, -1},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(CompareDoubles(c.a, c.b), c.fine) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareDoublesCoarse(c.a, c.b), c.coarse) << c.a << " vs " << c.b;
  }
}

TEST(CompareDoubles, NotANumberComparesEqual) {
  double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(CompareDoubles(nan, 1), 0);
  EXPECT_EQ(CompareDoubles(1, nan), 0);
  EXPECT_EQ(CompareDoublesCoarse(nan, nan), 0);
}

TEST(CompareDoubles, BySignAgreesEverywhere) {
  // The band cases, each with b moved by a few steps of a's tolerance on either side, at every
  // magnitude and sign, and the values that are not numbers or are infinite.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> firsts = {0, -0.0, 1e-300, inf, -inf, nan};
  for (double m = 1e-16; m < 1e16; m *= 10) {
    for (double f : {0.999999999, 1.0, 1.5, 9.99999}) {
      firsts.push_back(m * f);
      firsts.push_back(-m * f);
    }
  }
  for (double a : firsts) {
    std::vector<double> seconds = {a, inf, -inf, nan, 0, std::nextafter(a, inf), std::nextafter(a, -inf)};
    for (double step : {1e-16, 1e-15, 1e-14, 1e-13, 1e-3, 0.05, 0.1, 0.2, 1.0}) {
      for (double k : {-9.0, -1.01, -1.0, -0.99, -0.5, 0.5, 0.99, 1.0, 1.01, 9.0}) {
        seconds.push_back(a + k * step * std::max(1.0, std::fabs(a)));
        seconds.push_back(a + k * step);
      }
    }
    for (double b : seconds) {
      ASSERT_EQ(CompareBySign(a, b), CompareDoubles(a, b)) << a << " vs " << b;
    }
  }
}

TEST(FloorPowerOfTen, PicksLargestUnitNotAbove) {
  EXPECT_EQ(FloorPowerOfTen(5), 1);
  EXPECT_EQ(FloorPowerOfTen(0.25), 0.1);
  EXPECT_EQ(FloorPowerOfTen(20000), 10000);
  EXPECT_EQ(FloorPowerOfTen(10), 10);
  EXPECT_EQ(FloorPowerOfTen(0.000001), 0.000001);
  EXPECT_EQ(FloorPowerOfTen(3e-7), 3e-7);
  EXPECT_EQ(FloorPowerOfTen(-4), -4);
}

TEST(ExtractForexCurrencies, WithoutAndWithLayout) {
  struct Case {
    const char* symbol;
    const char* layout;
    int result;
    const char* base;
    const char* quote;
  } cases[] = {
      {"EURUSD", "", 0, "EUR", "USD"},
      {"EUR/USD", "", 0, "EUR", "USD"},
      {"EURUS", "", 1, "", ""},
      {"EURUSDX", "", 0, "EUR", "SDX"},
      {"EUR.JPY", "BBB.QQQ", 0, "EUR", "JPY"},
      {"FX:GBP", "FX:BBB", 0, "GBP", "CHF"},     // no quote mark: the default quote
      {"GBPNZD", "BBBPPP", 0, "GBP", "NZD"},
      {"GBP   ", "BBBPPP", 0, "GBP", "CHF"},     // blanks at the PPP place: default quote
      {"EURUSD", "BBB.QQQ", 1, "", ""},          // not as long as the layout
      {"EURUSD", "XXXYYY", 1, "", ""},           // layout without BBB
  };
  for (const Case& c : cases) {
    std::string base = "x", quote = "y";
    EXPECT_EQ(ExtractForexCurrencies(c.symbol, base, quote, c.layout, "CHF"), c.result) << c.symbol;
    EXPECT_EQ(base, c.base) << c.symbol;
    EXPECT_EQ(quote, c.quote) << c.symbol;
  }
}

TEST(Variables, CountsOnlyVariablesNamedInTheTexts) {
  const char* vars = "len,10,30,10,fast,1,5,1,unused,1,100,1";
  EXPECT_EQ(CountVariableCombinations(vars, "ma(len)", "", "fast > 2", ""), 15);
  // Names are matched with their letter case.
  EXPECT_EQ(CountVariableCombinations(vars, "ma(len)", "", "FAST > 2", ""), 3);
  EXPECT_EQ(CountVariableCombinations(vars, "ma(len)", "", "", ""), 3);
  EXPECT_EQ(CountVariableCombinations(vars, nullptr, "", "", ""), 3 * 5 * 100);
  EXPECT_EQ(CountVariableCombinations("", "a", "b", "c", "d"), 1);
  // A grid that holds no value makes the whole product 0.
  EXPECT_EQ(CountVariableCombinations("x,5,1,1", "x", "", "", ""), 0);
  // The whole part of (to - from) / step, plus one: 0.3 / 0.1 falls just short of 3.
  EXPECT_EQ(CountVariableCombinations("x,0.1,0.5,0.1", "x", "", "", ""), 5);
  EXPECT_EQ(CountVariableCombinations("x,0,0.3,0.1", "x", "", "", ""), 3);
  EXPECT_EQ(CountVariableCombinations("a,1,1000,1,b,1,1000,1,c,1,1000,1,d,1,1000,1", nullptr, "", "", ""),
            INT32_MAX);
}

TEST(Variables, BuildsTextWithThreeDecimalsAndRefusesOverflow) {
  std::string out;
  ASSERT_EQ(BuildVariablesText({{"len", 10, 30, 2.5}, {"k", 0.125, 1.1, 0.0005}}, out), 0);
  EXPECT_EQ(out, "len,10,30,2.5,k,0.125,1.1,0.001");
  std::vector<VariableEntry> many(400, VariableEntry{"variable", 1000.5, 2000.25, 1.125});
  const std::string row = "variable,1000.5,2000.25,1.125";
  EXPECT_EQ(BuildVariablesText(many, out), 1);
  // The output keeps the whole rows that fitted.
  const size_t rowsThatFit = (4096 + 1) / (row.size() + 1);
  ASSERT_EQ(out.size(), rowsThatFit * (row.size() + 1) - 1);
  EXPECT_EQ(out.substr(0, row.size() + 1), row + ",");
  EXPECT_EQ(out.substr(out.size() - row.size()), row);
}

TEST(JobControl, ProgressKeepsLastTextsAndStopEndsPauseWait) {
  EXPECT_EQ(ReportProcessorProgress(PROGRESS_STATUS_LINE, "Reading", 0), 0);
  ReportProcessorProgress(PROGRESS_DETAIL1, "one", 0);
  ReportProcessorProgress(PROGRESS_DETAIL2, "A & B", 0);
  ReportProcessorProgress(PROGRESS_RANGE, nullptr, 200);
  ReportProcessorProgress(PROGRESS_POSITION, nullptr, 50);
  ReportProcessorProgress(PROGRESS_STATUS_AREA, "area", 0);
  ProcessorProgressState s = GetProcessorProgress();
  EXPECT_EQ(s.statusLine, "Reading");
  EXPECT_EQ(s.detail1, "one");
  EXPECT_EQ(s.detail2, "A & B");
  EXPECT_EQ(s.range, 200);
  EXPECT_EQ(s.position, 50);

  test::InstantSleep sleep;
  int steps = 0;
  sleep.OnSleep([&](uint32_t) {
    if (++steps == 3) JobStopRequested = 1;
  });
  ProcessorPaused = 1;
  EXPECT_EQ(WaitWhileProcessorPaused(), 1);
  EXPECT_EQ(sleep.Waits(), (std::vector<uint32_t>{250, 250, 250}));
  ProcessorPaused = 0;
  JobStopRequested = 0;
  EXPECT_EQ(WaitWhileProcessorPaused(), 0);
  EXPECT_EQ(MakeJobQueueKey(5, 1234, 6), "000000005000001234000000006");
}

TEST(MessageBoxSeam, RecordsAndAnswersFromScript) {
  test::RecordingMessageBox boxes;
  boxes.Answer(IDNO);
  EXPECT_EQ(ShowMessageBox(nullptr, "Are you sure?", "Confirm Clear", MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(ShowMessageBox(nullptr, "Again", "Confirm", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(ShowMessageBox(nullptr, "x", "File Error", MB_OK | MB_ICONWARNING), IDOK);
  ASSERT_EQ(boxes.Count(), 3u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Confirm Clear");
  EXPECT_EQ(boxes.Boxes()[0].flags & MB_ICONMASK, MB_ICONQUESTION);
}

TEST(AppState, NumSymbolsLimitDefaultsToHundred) {
  SetNumSymbolsLimit(1);
  EXPECT_EQ(NumSymbolsLimit, 100);
  SetNumSymbolsLimit(-5);
  EXPECT_EQ(NumSymbolsLimit, 100);
  SetNumSymbolsLimit(250);
  EXPECT_EQ(NumSymbolsLimit, 250);
}

}  // namespace
}  // namespace mv
