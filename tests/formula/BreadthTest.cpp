// The sector breadth built-ins over a hand-written sector index file: each routine's cells
// against the records of the bars, the first bars with a value, and the failures (a missing
// index, a stop of the running job, indexes turned off, an unknown issues-or-volume text).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BreadthFixture.h"
#include "core/Numbers.h"
#include "formula/Compile.h"
#include "formula/EvalContext.h"
#include "formula/FormulaCall.h"
#include "formula/FormulaIds.h"
#include "prices/SectorIndexFile.h"

namespace mv::test {
namespace {

// The value of a cell, NaN when it has none.
double At(const std::vector<Values>& cells, size_t i) {
  // Turning an empty cell into NaN makes every EXPECT_DOUBLE_EQ or EXPECT_NEAR on it fail, since
  // gtest never counts NaN as equal or near to a number.
  return HasValue(cells[i]) ? cells[i].value : std::nan("");
}

// Each bar's expected cell comes from that bar's own record. Worked examples from the five days:
// advdecr at bar 2 is 6 / 3 = 2, and at bar 1, with no declines, the advances, 5; arms at bar 2 is
// (6 / 3) / (60 / 30) = 1, and at bar 1, with no volumes, 0; udr at bar 3 is 7 / 2 cut to 3.
TEST_F(Breadth, PerBarBuiltinsReadTheRecordOfTheirBar) {
  // Bar 1: no declines and no volumes; bar 2: ratios of issues and volume equal; bar 3: the
  // integer quotient of the volumes; bar 4: an ordinary day.
  UseDays("Tech", {{4, 2, 1, 40, 20, 10, 1, 0},
                   {5, 0, 2, 0, 0, 0, 2, 1},
                   {6, 3, 0, 60, 30, 5, 0, 3},
                   {3, 1, 1, 7, 2, 1, 1, 1},
                   {2, 6, 4, 100, 300, 50, 0, 2}});
  // Set after UseDays and before the runs, it scales every volume cell: bar 2's up volume of 60
  // becomes adv volume 6000, and its total volume of 60 + 30 + 5 = 95 becomes 9500.
  VolumeMultiplier = (100);
  struct Case {
    int32_t id;
    const char* issVol;
    std::vector<double> cells;  // bars 1 to 4; bar 0 never has a value here
  };
  // advdecl is the running sum of A − D from bar 1: 5, then 5 + 3 = 8, then 8 + 2 = 10, then 10 −
  // 4 = 6. abi is |A − D|. udv is (up − down volume) × 100, so bar 4 gives (100 − 300) × 100 =
  // −20000.
  const Case cases[] = {
      {kFormulaAdvdecr, nullptr, {5, 2, 3, 2.0 / 6}},
      {kFormulaAdvdecl, nullptr, {5, 8, 10, 6}},
      {kFormulaArms, nullptr, {0, 1, 3 / 3.5, 1}},
      {kFormulaAbi, nullptr, {5, 3, 2, 4}},
      {kFormulaAdv, "\"issues\"", {5, 6, 3, 2}},
      {kFormulaAdv, "\"VOLUME\"", {0, 6000, 700, 10000}},
      {kFormulaDec, "\"Issues\"", {0, 3, 1, 6}},
      {kFormulaDec, "\"volume\"", {0, 3000, 200, 30000}},
      {kFormulaUnc, "\"issues\"", {2, 0, 1, 4}},
      {kFormulaUnc, "\"volume\"", {0, 500, 100, 5000}},
      {kFormulaTot, "\"issues\"", {7, 9, 5, 12}},
      {kFormulaTot, "\"volume\"", {0, 9500, 1000, 45000}},
      {kFormulaUdr, nullptr, {0, 2, 3, 0}},
      {kFormulaUdv, nullptr, {0, 3000, 500, -20000}},
      {kFormulaNh, nullptr, {2, 0, 1, 0}},
      {kFormulaNl, nullptr, {1, 3, 1, 2}},
  };
  for (const Case& c : cases) {
    // The trace names the routine and, where one is given, its issues-or-volume text, so a failing
    // cell points to its case.
    SCOPED_TRACE(std::string(FormulaIdName(c.id)) + (c.issVol ? c.issVol : ""));
    const std::vector<Values> cells = Run(c.id, "Tech", c.issVol);
    // An empty error text is how Run reports a successful call, so it is checked before any cell.
    ASSERT_EQ(error, "");
    EXPECT_FALSE(HasValue(cells[0]));
    // Cell i is checked against c.cells[i − 1], because the table starts at bar 1.
    for (size_t i = 1; i < cells.size(); ++i) EXPECT_DOUBLE_EQ(At(cells, i), c.cells[i - 1]) << "bar " << i;
  }
}

TEST_F(Breadth, CumulativeVolumeAndTotalSymbolsHaveAValueAtBarZero) {
  UseDays("Tech", {{4, 2, 1, 40, 20, 0}, {5, 0, 2, 10, 30, 0}, {6, 3, 0, 60, 30, 0}});
  VolumeMultiplier = (10);
  // cvi is the running sum of (up − down volume) × 10 from bar 0: (40 − 20) × 10 = 200, then 200 +
  // (10 − 30) × 10 = 0, then 0 + (60 − 30) × 10 = 300.
  const std::vector<Values> cvi = Run(kFormulaCvi, "Tech");
  EXPECT_DOUBLE_EQ(At(cvi, 0), 200);
  EXPECT_DOUBLE_EQ(At(cvi, 1), 0);
  EXPECT_DOUBLE_EQ(At(cvi, 2), 300);
  // Each bar shows the total of the next bar's record; the last bar its own.
  const std::vector<Values> tot = Run(kFormulaTotsymbols, "Tech");
  // Totals are advances + declines + unchanged. Bar 0 takes bar 1's 5 + 0 + 2 = 7, bar 1 takes bar
  // 2's 6 + 3 + 0 = 9, and bar 2, the last bar, shows its own 9.
  EXPECT_DOUBLE_EQ(At(tot, 0), 7);
  EXPECT_DOUBLE_EQ(At(tot, 1), 9);
  EXPECT_DOUBLE_EQ(At(tot, 2), 9);
}

TEST_F(Breadth, McClellanPairStartsAtBar39) {
  // With 39 bars no cell has a value; with 40 bars only bar 39 has one, so the pair begins exactly
  // at bar 39.
  for (int bars : {39, 40}) {
    SCOPED_TRACE(bars);
    UseDays("Tech", std::vector<Day>(static_cast<size_t>(bars), Day{7, 3, 0, 1, 1, 0}));
    const std::vector<Values> mco = Run(kFormulaMco, "Tech");
    const std::vector<Values> mcsi = Run(kFormulaMcsi, "Tech");
    for (int i = 0; i < bars; ++i) {
      EXPECT_EQ(HasValue(mco[static_cast<size_t>(i)]), i >= 39) << i;
      EXPECT_EQ(HasValue(mcsi[static_cast<size_t>(i)]), i >= 39) << i;
    }
    if (bars == 40) {
      // A - D is 4 at every bar: both averages stay at 4.
      EXPECT_NEAR(At(mco, 39), 0, 1e-12);
      // From 1000 + (x − y) − (10x + 20y) with both averages at 4: 1000 + 0 − 120 = 880.
      EXPECT_NEAR(At(mcsi, 39), 1000 - 30 * 4, 1e-9);
    }
  }
}

TEST_F(Breadth, McClellanAveragesFollowTheirFactors) {
  std::vector<Day> days;
  // A and D vary with i (at bar 1, A is 7 and D is 5), so the two averages drift apart and the
  // oscillator is not zero.
  for (int i = 0; i < 60; ++i) days.push_back(Day{(i * 7) % 13, (i * 5) % 11, 0, 1, 1, 0});
  UseDays("Tech", days);
  double x = 0, y = 0;
  std::vector<double> mco, mcsi;
  for (int i = 0; i < 60; ++i) {
    const double diff = days[static_cast<size_t>(i)].a - days[static_cast<size_t>(i)].d;
    // Both averages are seeded with bar 0's difference; after that, each takes a tenth or a
    // twentieth of every new difference.
    x = i == 0 ? diff : 0.1 * diff + 0.9 * x;
    y = i == 0 ? diff : 0.05 * diff + 0.95 * y;
    mco.push_back(x - y);
    // mcsi adds the oscillator to 1000, then subtracts ten times the faster average and twenty
    // times the slower one.
    mcsi.push_back(1000 + (x - y) - (10 * x + 20 * y));
  }
  const std::vector<Values> a = Run(kFormulaMco, "Tech");
  const std::vector<Values> b = Run(kFormulaMcsi, "Tech");
  // Only bars 39 on are compared, because earlier cells have no value; the reference still starts
  // at bar 0, so the seeds match.
  for (size_t i = 39; i < 60; ++i) {
    EXPECT_NEAR(At(a, i), mco[i], 1e-9);
    EXPECT_NEAR(At(b, i), mcsi[i], 1e-9);
  }
}

TEST_F(Breadth, TenBarAveragesAndStixStartWhereTheirWindowsFill) {
  std::vector<Day> days;
  for (int i = 0; i < 40; ++i) days.push_back(Day{3 + i % 5, 1 + i % 3, 0, 10 + i, 5, 0});
  UseDays("Tech", days);
  // The exponential average of x over bars 1 on (factor 2 / 11), seeded with bar 1.
  auto ema = [&](const std::function<double(const Day&)>& x) {
    std::vector<double> out(days.size(), 0);
    double a = 0;
    // Bar 0 stays 0 and is never compared. Bar 1 seeds the average: for obos, A − D = 4 − 2 = 2.
    for (size_t i = 1; i < days.size(); ++i) out[i] = a = i == 1 ? x(days[i]) : a + (x(days[i]) - a) * 2.0 / 11;
    return out;
  };
  const std::vector<double> obos = ema([](const Day& d) { return d.a - d.d; });
  // bth averages the share of advances among advances and declines, for example 4 / 6 at bar 1.
  const std::vector<double> bth = ema([](const Day& d) { return double(d.a) / (d.a + d.d); });
  const std::vector<Values> t = Run(kFormulaBth, "Tech");
  const std::vector<Values> s = Run(kFormulaStix, "Tech");
  const std::vector<Values> o = Run(kFormulaObos, "Tech");
  // The scratch series the average was built in is left empty.
  for (int32_t i = 0; i < symbol.barCount; ++i) ASSERT_FALSE(HasValue(context->workGlobal[lastSlot + 1][i]));
  double stix = 0;
  for (size_t i = 0; i < days.size(); ++i) {
    EXPECT_EQ(HasValue(o[i]), i >= 10) << i;
    EXPECT_EQ(HasValue(t[i]), i >= 10) << i;
    // stix fills from bar 21, while obos and bth fill from bar 10; the loop checks each bar
    // against these starts.
    EXPECT_EQ(HasValue(s[i]), i >= 21) << i;
    if (i >= 10) {
      EXPECT_NEAR(At(o, i), obos[i], 1e-9) << i;
      EXPECT_NEAR(At(t, i), bth[i], 1e-12) << i;
    }
    if (i >= 1) {
      const double x = 100.0 * days[i].a / (days[i].a + days[i].d);
      // The stix reference is 100 × A / (A + D), smoothed with factor 0.09 from bar 1. It is
      // computed on every bar but compared only from bar 21.
      stix = i == 1 ? x : 0.09 * x + 0.91 * stix;
    }
    if (i >= 21) {
      EXPECT_NEAR(At(s, i), stix, 1e-9) << i;
    }
  }
}

TEST_F(Breadth, OpenTradingIndexSumsTheLastTenBars) {
  std::vector<Day> days;
  for (int i = 0; i < 25; ++i) days.push_back(Day{2 + i % 4, 1 + i % 2, 0, 100 + 3 * i, 50 + i, 0});
  // Ten bars (11 to 20) without declines and without down volume.
  for (int i = 11; i <= 20; ++i) days[static_cast<size_t>(i)].d = days[static_cast<size_t>(i)].dv = 0;
  // Only bar 20's window, bars 11 to 20, lies wholly inside the cleared span, so only that bar has
  // zero declines and zero down volume.
  UseDays("Tech", days);
  const std::vector<Values> oti = Run(kFormulaOti, "Tech");
  for (size_t i = 0; i < days.size(); ++i) {
    EXPECT_EQ(HasValue(oti[i]), i >= 10) << i;
    if (i < 10) continue;
    double a = 0, d = 0, av = 0, dv = 0;
    // The window holds the ten bars from i − 9 to i, so bar 10 covers bars 1 to 10.
    for (size_t j = i - 9; j <= i; ++j) {
      a += days[j].a;
      d += days[j].d;
      av += days[j].av;
      dv += days[j].dv;
    }
    // A zero denominator makes the ratio equal to its numerator; this is how the routine is
    // expected to treat a window with no declines or no down volume.
    const double r1 = d != 0 ? a / d : a;
    const double r2 = dv != 0 ? av / dv : av;
    EXPECT_NEAR(At(oti, i), r1 / r2, 1e-12) << i;
  }
  // Bar 20: the window holds no decline and no down volume: r1 = sum A, r2 = sum AV.
  double a = 0, av = 0;
  for (size_t j = 11; j <= 20; ++j) {
    a += days[j].a;
    av += days[j].av;
  }
  // At bar 20 the window is exactly bars 11 to 20, so oti reduces to sum A / sum AV.
  EXPECT_NEAR(At(oti, 20), a / av, 1e-12);
}

TEST_F(Breadth, MissingIndexFailsUnlessTheJobIsStopping) {
  UseDays("Tech", {{1, 1, 0}, {2, 1, 0}});
  int result = 0;
  // The unknown group makes the call fail with result 1 and a message naming the group, and no
  // cell gets a value.
  std::vector<Values> cells = Run(kFormulaAdvdecl, "Nowhere", nullptr, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(error, "Unable to access Sector Index for: Nowhere. Use the File->Rebuild Sector Indexes menu.");
  for (const Values& v : cells) EXPECT_FALSE(HasValue(v));

  // With a stop requested, the same missing index ends the call quietly: result 0, no error text,
  // and still no values.
  JobStopRequested = 1;
  cells = Run(kFormulaMco, "Nowhere", nullptr, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(error, "");
  for (const Values& v : cells) EXPECT_FALSE(HasValue(v));
}

TEST_F(Breadth, RefusedWhileSectorIndexesAreOff) {
  UseDays("Tech", {{1, 1, 0}, {2, 1, 0}});
  // Turning the indexes off makes totsymbols refuse to run even though Tech's file exists.
  SectorIndexesOff = 1;
  int result = 0;
  Run(kFormulaTotsymbols, "Tech", nullptr, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(error,
            "Formula totsymbols( ) is available only when Sector Indexes are turned on.  See the Setups > System "
            "Settings menu, General tab for this setting.");
}

TEST_F(Breadth, CompilerRefusesAnUnknownIssuesOrVolumeText) {
  UseDays("Tech", {{1, 1, 0}, {2, 1, 0}});
  struct Case {
    const char* formula;
    const char* message;  // "" when it compiles
  };
  // The cases show that the second text is matched without regard to case and that a group other
  // than Tech compiles, while "shares" and an empty text are refused.
  const Case cases[] = {
      {"adv(\"Tech\", \"Volume\") > 0", ""},
      {"tot(\"All Securities\", \"issues\") > 0", ""},
      {"dec(\"Tech\", \"shares\") > 0", "Parameter 2 of function dec() must be \"issues\" or \"volume\"."},
      {"unc(\"Tech\", \"\") > 0", "Parameter 2 of function unc() must be \"issues\" or \"volume\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    // Rewinding the three pools before each compile makes each case start from empty pools instead
    // of after the previous case's nodes.
    ManageEvalContext(context, kPoolRewind);
    ManageExpressionNodes(context, kPoolRewind);
    ManagePriceSourceItems(context, kPoolRewind);
    ConditionNode* root = ManageEvalContext(context, kPoolNext);
    char message[kErrorTextSize] = {};
    const int rc = CompileFormula(c.formula, kCompileVerify, message, root, context, 1);
    // A nonzero return must come with an expected message, and a success with none.
    EXPECT_EQ(rc != 0, c.message[0] != 0) << message;
    // rfind(..., 0) == 0 checks that the message starts with the expected text; an empty expected
    // text always passes.
    EXPECT_EQ(std::string(message).rfind(c.message, 0), 0u) << message;
  }
}

}  // namespace
}  // namespace mv::test
