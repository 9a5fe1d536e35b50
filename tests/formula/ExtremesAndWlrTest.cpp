// The n-bar extremes (high, low, dshigh, dslow) and Williams' %R: first bars with a value,
// bars without a value, ties, and wlr against R's TTR package on a traded-looking series.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "core/CompareDoubles.h"
#include "formula/FormulaIds.h"
#include "FormulaFixture.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

using test::FormulaFixture;

class ExtremesTest : public FormulaFixture {
 protected:
  // The routine's cells for id over the closes.
  std::vector<Values> Run(int32_t id, const std::vector<double>& closes, int n) {
    UseBars(test::FlatBars(closes));
    ManageExpressionNodes(context, kPoolRewind);
    context->callCounter = 0;
    ExpressionNode* node = Call(id, Field(kNodeClose), Integer(n));
    EXPECT_EQ(Compute(node), 0);
    return std::vector<Values>(Series(0), Series(0) + symbol.barCount);
  }
};

// The extreme of the last n bars (bars without a close count as 0) and the newest bar that
// holds it, computed the slow way.
struct Reference {
  bool has;
  double best;
  int age;
};
Reference Extreme(const std::vector<double>& closes, int i, int n, int direction) {
  int first = 0;
  while (first < static_cast<int>(closes.size()) && closes[static_cast<size_t>(first)] == 0) ++first;
  if (first == static_cast<int>(closes.size()) || i - first < n - 1) return {false, 0, 0};
  double best = 0;
  int bestBar = -1;
  for (int j = i; j > i - n && j >= 0; --j) {
    const double v = closes[static_cast<size_t>(j)];
    if (bestBar < 0 || (direction > 0 ? v > best : v < best)) {
      best = v;
      bestBar = j;
    }
  }
  return {true, best, i - bestBar};
}

TEST_F(ExtremesTest, AgreeWithTheSlowExtremeOnASeriesFullOfTies) {
  std::mt19937 random(5);
  std::vector<double> closes(400);
  for (size_t i = 0; i < closes.size(); ++i) closes[i] = i < 3 ? 0 : 1 + static_cast<double>(random() % 6);
  struct Case {
    int32_t id;
    int direction;
    bool age;
  };
  for (Case c : {Case{6, 1, false}, Case{153, 1, true}, Case{7, -1, false}, Case{154, -1, true}}) {
    for (int n : {1, 2, 3, 7, 30}) {
      const std::vector<Values> cells = Run(c.id, closes, n);
      for (int i = 0; i < static_cast<int>(closes.size()); ++i) {
        const Reference r = Extreme(closes, i, n, c.direction);
        const Values& cell = cells[static_cast<size_t>(i)];
        ASSERT_EQ(HasValue(cell), r.has) << "id " << c.id << " n " << n << " bar " << i;
        const double expected = !r.has ? 0.0 : c.age ? r.age : r.best;
        ASSERT_EQ(cell.value, expected) << "id " << c.id << " n " << n << " bar " << i;
      }
    }
  }
}

// The window's extreme by CompareDoubles: the oldest bar whose value is strictly better than the
// value of every newer bar of the window, found by comparing every pair.
int FrontOfWindow(const std::vector<double>& x, int from, int i, int direction) {
  for (int j = from; j < i; ++j) {
    bool better = true;
    for (int k = j + 1; k <= i && better; ++k) {
      better = CompareDoubles(x[static_cast<size_t>(k)], x[static_cast<size_t>(j)]) == -direction;
    }
    if (better) return j;
  }
  return i;
}

// Values a few units of the last place apart around the edges of the tolerance bands (where a
// newer value within the tolerance displaces an older one and a comparison's tolerance changes
// with the value compared), exact repeats, and stretches of values far apart, over windows that
// start in one block of bars and end in the next: extremes, their ages and the Aroon lines all
// name the bar that comparing every pair names.
TEST_F(ExtremesTest, ValuesWithinTheToleranceNameTheBarOfTheDefinition) {
  std::mt19937 random(23);
  const double bases[] = {0.5, 0.9999999999999991, 9.99999999999999, 99.99999999999997, 42, -7, 5e13, 1e13};
  std::vector<double> x;
  for (int segment = 0; segment < 24; ++segment) {
    const double base = bases[segment % 8];
    for (int j = 0; j < 60; ++j) {
      if (segment % 3 == 2) {
        x.push_back(base * (1 + 0.01 * static_cast<double>(random() % 50)));  // far apart
      } else if (j % 7 == 3) {
        x.push_back(x.back());  // an exact repeat
      } else {
        const int steps = static_cast<int>(random() % 9) - 4;
        x.push_back(base * (1 + steps * 2e-15) + (static_cast<int>(random() % 5) - 2) * 1e-16);
      }
    }
  }
  // Infinite values, which the comparisons order like any other.
  x[500] = std::numeric_limits<double>::infinity();
  x[1000] = -std::numeric_limits<double>::infinity();
  const int count = static_cast<int>(x.size());
  struct Case {
    int32_t id;
    int direction;
    bool age;
  };
  for (int n : {1, 2, 3, 5, 14, 40}) {
    for (Case c : {Case{6, 1, false}, Case{153, 1, true}, Case{7, -1, false}, Case{154, -1, true}}) {
      const std::vector<Values> cells = Run(c.id, x, n);
      for (int i = n - 1; i < count; ++i) {
        const int front = FrontOfWindow(x, i - n + 1, i, c.direction);
        const double expected = c.age ? i - front : x[static_cast<size_t>(front)];
        ASSERT_EQ(cells[static_cast<size_t>(i)].value, expected) << "id " << c.id << " n " << n << " bar " << i;
      }
    }
    // aroonu and aroond over n + 1 bars of the highs and lows (here the same values).
    for (int direction : {1, -1}) {
      ManageExpressionNodes(context, kPoolRewind);
      context->callCounter = 0;
      ASSERT_EQ(Compute(Call(direction > 0 ? 12 : 13, Integer(n))), 0);
      for (int i = n; i < count; ++i) {
        const int front = FrontOfWindow(x, i - n, i, direction);
        ASSERT_EQ(Series(0)[i].value, static_cast<double>(n - (i - front)) / n * 100) << "aroon n " << n << " bar " << i;
      }
    }
  }
}

// The extremes run over several stretches of the series side by side, each overlapping the one
// before by a window: over series from one window long to a few windows long (with ties and a
// leading bar without a value), every bar gets the extreme and the age of its own window, and
// the Aroon lines theirs, whichever stretch it falls in.
TEST_F(ExtremesTest, EveryBarOfSeriesOfEveryLengthGetsItsOwnWindow) {
  struct Case {
    int32_t id;
    int direction;
    bool age;
  };
  std::mt19937 random(11);
  for (int n : {1, 2, 3, 5, 14}) {
    for (int count = n; count <= 4 * n + 12; ++count) {
      std::vector<double> closes(static_cast<size_t>(count));
      for (double& close : closes) close = 1 + static_cast<double>(random() % 9);
      if (count % 3 == 0) closes[0] = 0;
      for (Case c : {Case{6, 1, false}, Case{153, 1, true}, Case{7, -1, false}, Case{154, -1, true}}) {
        const std::vector<Values> cells = Run(c.id, closes, n);
        for (int i = 0; i < count; ++i) {
          const Reference r = Extreme(closes, i, n, c.direction);
          const Values& cell = cells[static_cast<size_t>(i)];
          const double expected = !r.has ? 0.0 : c.age ? r.age : r.best;
          ASSERT_EQ(HasValue(cell), r.has)
              << "id " << c.id << " n " << n << " count " << count << " bar " << i;
          ASSERT_EQ(cell.value, expected)
              << "id " << c.id << " n " << n << " count " << count << " bar " << i;
        }
      }
      for (int direction : {1, -1}) {
        ManageExpressionNodes(context, kPoolRewind);
        context->callCounter = 0;
        ASSERT_EQ(Compute(Call(direction > 0 ? 12 : 13, Integer(n))), 0);
        for (int i = 0; i < count; ++i) {
          ASSERT_EQ(HasValue(Series(0)[i]), i >= n) << "aroon n " << n << " count " << count << " bar " << i;
          if (i < n) continue;
          const int front = FrontOfWindow(closes, i - n, i, direction);
          ASSERT_EQ(Series(0)[i].value, static_cast<double>(n - (i - front)) / n * 100)
              << "aroon n " << n << " count " << count << " bar " << i;
        }
      }
    }
  }
}

TEST_F(ExtremesTest, ABarWithoutAValueCountsAsZero) {
  const std::vector<Values> cells = Run(6, {-5, -4, 0, -6, -7, -8}, 3);
  ASSERT_EQ(cells.size(), 6u);
  EXPECT_FALSE(HasValue(cells[0]));
  EXPECT_FALSE(HasValue(cells[1]));
  EXPECT_EQ(cells[2].value, 0);
  EXPECT_EQ(cells[3].value, 0);
  EXPECT_EQ(cells[4].value, 0);
  EXPECT_EQ(cells[5].value, -6);
  EXPECT_TRUE(HasValue(cells[5]));
}

// A bar whose close is 0 takes part as 0 in the negated close too, never as -0.
TEST_F(ExtremesTest, ANegatedPriceOfZeroTakesPartAsZero) {
  UseBars(test::FlatBars({3, 0, 5, 0}));
  for (int32_t id : {6, 7}) {
    ManageExpressionNodes(context, kPoolRewind);
    context->callCounter = 0;
    ExpressionNode* negated = Field(kNodeClose);
    negated->negate = true;
    ASSERT_EQ(Compute(Call(id, negated, Integer(1))), 0);
    const double expected[] = {-3, 0, -5, 0};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(Series(0)[i].value, expected[i]) << "id " << id << " bar " << i;
      if (expected[i] == 0) {
        EXPECT_FALSE(std::signbit(Series(0)[i].value)) << "id " << id << " bar " << i;
      }
    }
  }
}

TEST_F(ExtremesTest, EqualHighsCountFromTheNewerOne) {
  const std::vector<Values> cells = Run(153, {1, 5, 2, 3, 5, 1, 1}, 5);
  EXPECT_EQ(cells[4].value, 0);
  EXPECT_EQ(cells[5].value, 1);
  EXPECT_EQ(cells[6].value, 2);
}

TEST_F(ExtremesTest, NoValueAnywhereGivesNoValueAnywhere) {
  for (const Values& cell : Run(6, {0, 0, 0, 0}, 2)) EXPECT_FALSE(HasValue(cell));
}

class WlrTest : public FormulaFixture {};

TEST_F(WlrTest, FirstValueAtBarNMinusOne) {
  std::vector<Prices> ten = test::RandomWalkBars(10, 3);
  for (const Values& cell : test::WlrInFreshContext(ten, 14)) {
    EXPECT_FALSE(HasValue(cell));
    EXPECT_EQ(cell.value, 0);
  }
  const std::vector<Values> twenty = test::WlrInFreshContext(test::RandomWalkBars(20, 3), 14);
  ASSERT_EQ(twenty.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(HasValue(twenty[static_cast<size_t>(i)]), i >= 13) << i;
    if (i >= 13) {
      EXPECT_LE(twenty[static_cast<size_t>(i)].value, 0);
      EXPECT_GE(twenty[static_cast<size_t>(i)].value, -100);
    }
  }
}

TEST_F(WlrTest, AFlatWindowGivesZero) {
  const std::vector<Values> cells = test::WlrInFreshContext(test::FlatBars({7, 7, 7, 7, 7, 8, 6}), 3);
  EXPECT_TRUE(HasValue(cells[2]));
  EXPECT_EQ(cells[2].value, 0);
  EXPECT_EQ(cells[4].value, 0);
  EXPECT_EQ(cells[5].value, 0);        // close at the 3-bar high
  EXPECT_EQ(cells[6].value, -100);     // close at the 3-bar low
}

// Williams' %R of R's TTR package is (HH - C) / (HH - LL); ours is that times -100.
TEST_F(WlrTest, AgreesWithTtr) {
  const std::vector<Prices> series = test::RandomWalkBars(2500, 20260101);
  test::TempDir dir;
  const std::string input = dir.str() + "bars.csv";
  const std::string output = dir.str() + "wpr.csv";
  {
    std::ofstream out(input);
    out.precision(17);
    out << "date,high,low,close\n";
    for (const Prices& bar : series) out << bar.date << ',' << bar.high << ',' << bar.low << ',' << bar.close << '\n';
  }
  const int lengths[] = {2, 5, 14, 50, 200};
  const std::string script =
      "suppressMessages(library(TTR));"
      "args <- commandArgs(trailingOnly = TRUE);"
      "bars <- read.csv(args[1]);"
      "hlc <- as.matrix(bars[, c('high', 'low', 'close')]);"
      "lengths <- c(2, 5, 14, 50, 200);"
      "out <- sapply(lengths, function(n) WPR(hlc, n));"
      "write.table(format(out, digits = 17), args[2], sep = ',', row.names = FALSE, col.names = FALSE, quote = FALSE)";
  const auto result = xbase::test::RunTool({"Rscript", "-e", script, input, output});
  ASSERT_EQ(result.status, 0) << "Rscript with TTR is needed (scripts/install-deps): " << result.output;

  std::ifstream in(output);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ',');) {
      field.erase(0, field.find_first_not_of(' '));
      fields.push_back(field);
    }
    rows.push_back(fields);
  }
  ASSERT_EQ(rows.size(), series.size());

  for (size_t k = 0; k < std::size(lengths); ++k) {
    const std::vector<Values> ours = test::WlrInFreshContext(series, lengths[k]);
    ASSERT_EQ(ours.size(), series.size());
    int compared = 0;
    for (size_t i = 0; i < series.size(); ++i) {
      const std::string& theirs = rows[i][k];
      if (theirs == "NA" || !HasValue(ours[i])) continue;
      const double expected = -100.0 * std::stod(theirs);
      ASSERT_NEAR(ours[i].value, expected, 1e-9) << "n " << lengths[k] << " bar " << i;
      ++compared;
    }
    EXPECT_EQ(compared, static_cast<int>(series.size()) - lengths[k] + 1) << "n " << lengths[k];
  }
}

}  // namespace
}  // namespace mv
