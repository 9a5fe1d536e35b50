// The built-ins that look across bars or outside the series: references read at a displaced bar,
// crossings and direction changes, divergence, the built-ins over a stored condition (if,
// dayssince, hadalert, valuewhen), the calendar, fundamentals, the value built-ins, and the stop
// and order built-ins with the evaluator's reading of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SeriesFixture.h"
#include "core/Fundamentals.h"
#include "formula/Compile.h"
#include "formula/Evaluate.h"
#include "formula/FormulaIds.h"
#include "support/TestSeams.h"

namespace mv::test {
namespace {

const double N = kNone;

class ConditionBuiltinsTest : public SeriesFixture {
 protected:
  // Compiles `text` in run mode as a new formula set (stringKind 0 anywhere, 1 entry, 2 exit).
  // The compiler's result; its message in `message`.
  int Compile(const std::string& text, int32_t stringKind = 0) {
    ManageEvalContext(context, kPoolRewind);
    ManageExpressionNodes(context, kPoolRewind);
    ManagePriceSourceItems(context, kPoolRewind);
    context->callCounter = 0;
    context->stringKind = stringKind;
    context->errorFlag = 0;
    root = ManageEvalContext(context, kPoolNext);
    char text_[kErrorTextSize] = {};
    const int result = CompileFormula(text, kCompileRun, text_, root, context, 1);
    message = text_;
    ManageEvalContext(context, kConditionsSave);
    return result;
  }

  // The left side of "<expression> = 0" read bar by bar by the evaluator, kNone where the read
  // sets the error flag.
  std::vector<double> Side(const std::string& expression) {
    EXPECT_EQ(Compile(expression + " = 0"), 0) << expression << ": " << message;
    std::vector<double> out;
    for (int32_t bar = 0; bar < symbol.barCount; ++bar) {
      context->errorFlag = 0;
      const double v = EvaluateParameterAtBar(bar, root->left, context);
      out.push_back(context->errorFlag ? kNone : v);
    }
    return out;
  }

  // The cells of the call that begins the left side of "<call> = 0".
  std::vector<double> CallCells(const std::string& call) {
    EXPECT_EQ(Compile(call + " = 0"), 0) << call << ": " << message;
    return Numbers(root->left->seriesSlot);
  }

  ExpressionNode* Text(const char* text) {
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    node->kind = kNodeText;
    node->dataType = kTypeText;
    std::snprintf(node->text, sizeof node->text, "%s", text);
    return node;
  }

  ConditionNode* root = nullptr;
  std::string message;
};

// ---- References ----

TEST_F(ConditionBuiltinsTest, ReferencesReadTheirCellsAtADisplacedBar) {
  UseBars(FlatBars({10, 11, 0, 13, 14}));  // bar 2 has no close
  struct Case {
    const char* expression;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"ref(close, -1)", {N, 10, 11, N, 13}},
      {"ref(close, 1)", {11, N, 13, 14, N}},
      {"ref(close, 0)", {10, 11, N, 13, 14}},
      {"ref(close, -4)", {N, N, N, N, 10}},
      {"ref(close, -5)", {N, N, N, N, N}},
      {"dirref(close, 1)", {10, 10, 10, 10, 10}},
      {"dirref(close, 5)", {14, 14, 14, 14, 14}},
      {"dirref(close, 3)", {N, N, N, N, N}},  // the cell it names has no value
      {"dirref(close, 0)", {N, N, N, N, N}},
      {"dirref(close, 6)", {N, N, N, N, N}},
      {"dirref(close, $daysheld)", {11, 11, 11, 11, 11}},  // read at the bar: 2
  };
  context->daysHeld = 2;
  for (const Case& c : cases) ExpectCells(Side(c.expression), c.expected, c.expression);
}

TEST_F(ConditionBuiltinsTest, ReferencesDescribeTheirNodeKind) {
  for (auto [id, kind] : {std::pair{3, kNodeRef}, std::pair{221, kNodeDirRef}}) {
    FormulaParamInfo info;
    FormulaCall call = Record(id, kModeDescribe);
    call.paramInfo = &info;
    ASSERT_EQ(RunBuiltinFormula(call), 0);
    EXPECT_EQ(info.nodeKind, kind);
    EXPECT_EQ(info.paramCount, 2);
    EXPECT_EQ(info.paramType[1], kTypeInteger);
  }
}

// ---- Crossings and direction ----

struct SeriesCase {
  const char* what;
  int32_t id;
  std::vector<double> x;
  std::vector<double> y;  // empty: one parameter
  std::vector<double> expected;
};

TEST_F(ConditionBuiltinsTest, CrossingsAndDirectionAgainstTheBarBefore) {
  const double nearTwo = 2.000000000000001;  // within CompareDoubles' tolerance of 2
  const SeriesCase cases[] = {
      {"crossabove", 110, {1, 2, 3, 2, 3}, {2, 2, 2, 2, 2}, {N, 0, 1, 0, 1}},
      {"crossabove equal within the tolerance", 110, {1, nearTwo, 3}, {2, 2, 2}, {N, 0, 1}},
      {"crossabove from equal within the tolerance", 110, {nearTwo, 3}, {2, 2}, {N, 1}},
      {"crossabove right after a gap", 110, {1, N, 3, 1, 3}, {2, 2, 2, 2, 2}, {N, N, N, 0, 1}},
      {"crossabove after a gap in the second", 110, {1, 1, 3}, {2, N, 2}, {N, N, N}},
      {"crossabove staying above", 110, {3, 3, 3}, {2, 2, 2}, {N, 0, 0}},
      {"crossbelow", 111, {3, 2, 1, 2, 1}, {2, 2, 2, 2, 2}, {N, 0, 1, 0, 1}},
      {"crossbelow equal within the tolerance", 111, {3, 1.9999999999999996, 1}, {2, 2, 2}, {N, 0, 1}},
      {"crossbelow right after a gap", 111, {3, N, 1}, {2, 2, 2}, {N, N, N}},
      {"increasing", 160, {1, 2, 2, 1, N, 3, 4}, {}, {N, 1, 0, 0, N, N, 1}},
      {"increasing within the tolerance", 160, {2, nearTwo}, {}, {N, 0}},
      {"decreasing", 161, {1, 2, 2, 1, N, 3, 2}, {}, {N, 0, 0, 1, N, N, 1}},
  };
  for (const SeriesCase& c : cases) {
    EnsureBars(c.x.size());
    ExpectCells(Run(c.id, Cells(c.x), c.y.empty() ? nullptr : Cells(c.y)), c.expected, c.what);
  }
}

TEST_F(ConditionBuiltinsTest, BarsSinceTheLastCrossing) {
  const SeriesCase cases[] = {
      // crossings at bars 2 and 5
      {"dscrossabove", 151, {1, 1, 3, 3, 1, 3, 3}, {2, 2, 2, 2, 2, 2, 2}, {N, N, 0, 1, 2, 0, 1}},
      // a gap gives no value and keeps the last crossing
      {"dscrossabove over a gap", 151, {1, 3, N, 3, 3}, {2, 2, 2, 2, 2}, {N, 0, N, N, 3}},
      {"dscrossabove, never crossing", 151, {3, 3, 3}, {2, 2, 2}, {N, N, N}},
      {"dscrossbelow", 152, {3, 1, 1, 3, 1}, {2, 2, 2, 2, 2}, {N, 0, 1, 2, 0}},
  };
  for (const SeriesCase& c : cases) {
    EnsureBars(c.x.size());
    ExpectCells(Run(c.id, Cells(c.x), Cells(c.y)), c.expected, c.what);
    ExpectScratchCleared();
  }
}

TEST_F(ConditionBuiltinsTest, DivergenceNeedsOppositeMovesOfTheMinimumPercent) {
  struct Case {
    const char* what;
    std::vector<double> a;
    std::vector<double> b;
    double minimum;
    int64_t days;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"A +3 %, B -1 %, minimum 2", {100, 103}, {100, 99}, 2, 1, {N, 1}},
      {"A +3 %, B -1 %, minimum 5", {100, 103}, {100, 99}, 5, 1, {N, 0}},
      {"A -3 %, B +1 %", {100, 97}, {100, 101}, 2, 1, {N, -1}},
      {"A moved exactly the minimum", {100, 102}, {100, 99.5}, 2, 1, {N, 1}},
      {"both rose", {100, 110}, {100, 110}, 0, 1, {N, 0}},
      {"B unchanged", {100, 110}, {100, 100}, 0, 1, {N, 0}},
      {"over two bars", {100, 50, 103, 90}, {100, 200, 99, 300}, 2, 2, {N, N, 1, 0}},
      {"a missing value at the earlier bar", {N, 100, 103}, {100, 100, 99}, 2, 1, {N, N, 1}},
      {"a missing value at the later bar", {100, 103}, {100, N}, 2, 1, {N, N}},
  };
  for (const Case& c : cases) {
    EnsureBars(c.a.size());
    context->callCounter = 0;
    ExpressionNode* node = Call(155, Cells(c.a), Cells(c.b));
    node->params[2] = Real(c.minimum);
    node->params[3] = Integer(c.days);
    ASSERT_EQ(Compute(node), 0) << c.what;
    ExpectCells(Numbers(0), c.expected, c.what);
  }
}

// ---- Built-ins over a stored condition ----

TEST_F(ConditionBuiltinsTest, DaysSinceCountsFromTheLastTrueBar) {
  UseBars(FlatBars({1, 2, 3, 4, 5, 6, 7, 8, 0, 10}));  // bar 8 has no close
  ExpectCells(CallCells("dayssince(close = 6)"), {N, N, N, N, N, 0, 1, 2, N, 3}, "true at bar 5");
  ExpectCells(CallCells("dayssince(close = 100)"), {N, N, N, N, N, N, N, N, N, N}, "never true");
  ExpectCells(CallCells("dayssince(close = 2 or close = 4)"), {N, 0, 1, 0, 1, 2, 3, 4, N, 5}, "true twice");
}

TEST_F(ConditionBuiltinsTest, HadAlertCountsTrueBarsInTheWindow) {
  UseBars(FlatBars({1, 2, 3, 4, 5, 6, 7}));
  ExpectCells(CallCells("hadalert(close = 3 or close = 4, 3)"), {N, N, 1, 2, 2, 1, 0}, "true on bars 2 and 3");
  ExpectCells(CallCells("hadalert(close = 3, 1)"), {0, 0, 1, 0, 0, 0, 0}, "a window of one bar");
  ExpectCells(CallCells("hadalert(close = 3, 0)"), {N, N, N, N, N, N, N}, "a length below 1");
  ExpectCells(CallCells("hadalert(close = 3, 2147483647)"), {N, N, N, N, N, N, N}, "longer than the bars");
  ExpectScratchCleared();

  // A bar without a result has no value and counts as false later on; the window starts at the
  // first bar with a result.
  UseBars(FlatBars({0, 3, 0, 4, 5, 1}));
  ExpectCells(CallCells("hadalert(close >= 3, 2)"), {N, N, N, 1, 2, 1}, "bars 0 and 2 without a result");
}

TEST_F(ConditionBuiltinsTest, ValueWhenHoldsTheValueOfTheLastTrueBar) {
  UseBars(FlatBars({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // dValue is the bar number; the condition holds on bars 3 and 7.
  ExpectCells(CallCells("valuewhen(close = 4 or close = 8, close - 1)"), {N, N, N, 3, 3, 3, 3, 7, 7, 7},
              "true on bars 3 and 7");
  // A bar without dValue has no value, and the condition is not looked at there.
  ExpectCells(CallCells("valuewhen(close = 4, ref(close, -4))"), {N, N, N, N, N, N, N, N, N, N},
              "dValue missing on the true bar");
  ExpectCells(CallCells("valuewhen(close >= 5, ref(close, -5))"), {N, N, N, N, N, 1, 2, 3, 4, 5}, "true from bar 4");
}

TEST_F(ConditionBuiltinsTest, IfChoosesABranchWhereBothHaveValues) {
  UseBars(FlatBars({1, 2, 0, 4, 5}));  // bar 2 has no close
  ExpectCells(CallCells("if(close > 3, 1, 2)"), {2, 2, N, 1, 1}, "constant branches");
  ExpectCells(CallCells("if(close > 0, close, ref(close, -1))"), {N, 2, N, N, 5}, "dIfFalse missing on a true bar");
  ExpectCells(CallCells("if(open > 3, 10, close)"), {1, 2, N, 10, 10}, "a branch missing");
  // Nested: the condition's own stored condition is prepared inside the child.
  ExpectCells(CallCells("if(dayssince(close = 2) >= 1, 7, 8)"), {N, 8, N, 7, 7}, "nested");
}

TEST_F(ConditionBuiltinsTest, StoredConditionsFollowTheSymbolAndACancelledGeneration) {
  UseBars(FlatBars({1, 5, 2, 2, 2}));
  ASSERT_EQ(Compile("if(high(close, 2) = 5, 1, 0) = 0"), 0) << message;
  const int32_t ifSlot = root->left->seriesSlot;
  ExpectCells(Numbers(ifSlot), {N, 1, 1, 0, 0}, "first symbol");

  // A longer symbol: the child's work series grow and its calls are recomputed on the new bars.
  UseBars(FlatBars({5, 1, 1, 1, 6, 5, 1, 1}));
  ManagePriceSourceItems(context, kSourcesReload);
  ExpectCells(Numbers(ifSlot), {N, 1, 0, 0, 0, 0, 1, 0}, "second symbol");

  // While a NumSymbols generation is cancelled, if gives nothing.
  context->generationCancelled = 1;
  ManagePriceSourceItems(context, kSourcesReload);
  ExpectCells(Numbers(ifSlot), std::vector<double>(8, N), "cancelled");
  context->generationCancelled = 0;
}

// A condition nested `depth` levels deep: close > ref(close, -1) at the bottom, then by turns
// "if(inner, close, open) > ref(close, -1)" and "dayssince(inner) = 1", each level's condition
// stored in a child context of the level above.
std::string NestedCondition(int depth) {
  std::string text = "close > ref(close, -1)";
  for (int level = 1; level <= depth; ++level) {
    text = level % 2 ? "if(" + text + ", close, open) > ref(close, -1)" : "dayssince(" + text + ") = 1";
  }
  return text;
}

// The same condition worked out level by level over the bars: 1 true, 0 false, -1 no result.
std::vector<int> NestedConditionByHand(const std::vector<Prices>& p, int depth) {
  const size_t n = p.size();
  std::vector<int> result(n);
  for (size_t i = 0; i < n; ++i) result[i] = i == 0 ? -1 : p[i].close > p[i - 1].close;
  for (int level = 1; level <= depth; ++level) {
    std::vector<int> next(n, -1);
    if (level % 2) {
      for (size_t i = 1; i < n; ++i) {
        if (result[i] < 0) continue;
        next[i] = (result[i] ? p[i].close : p[i].open) > p[i - 1].close;
      }
    } else {
      int32_t count = 0;
      bool seen = false;
      for (size_t i = 0; i < n; ++i) {
        if (result[i] < 0) continue;
        if (result[i]) {
          count = 0;
          seen = true;
        } else if (seen) {
          ++count;
        }
        if (seen) next[i] = count == 1;
      }
    }
    result.swap(next);
  }
  return result;
}

// Each nested condition is recomputed once for a symbol, not once for every level above it:
// thirty levels over 3,000 bars compile and reload at once (each level used to double the
// time), and every level gives what working it out by hand gives, after the compilation and
// after a reload for another symbol as a run makes it.
TEST_F(ConditionBuiltinsTest, DeeplyNestedConditionsAreWorkedOutOncePerSymbol) {
  constexpr int kDepth = 30;
  const std::string text = NestedCondition(kDepth);
  UseBars(RandomWalkBars(3000, 41));
  ASSERT_EQ(Compile(text), 0) << message;
  auto expectByHand = [&](const char* label) {
    const std::vector<int> expected = NestedConditionByHand(bars, kDepth);
    int trues = 0, differences = 0;
    for (int32_t bar = 0; bar < symbol.barCount; ++bar) {
      ManageEvalContext(context, kConditionsRestore);
      context->currentBar = bar;
      context->errorFlag = 0;
      const int holds = EvaluateConditionTree(root, context);
      const int actual = context->errorFlag ? -1 : holds ? 1 : 0;
      trues += actual == 1;
      if (actual != expected[static_cast<size_t>(bar)] && ++differences <= 5) {
        ADD_FAILURE() << label << ": bar " << bar << " gives " << actual << ", by hand " << expected[bar];
      }
    }
    // A condition that holds now and then, so that the comparison means something.
    EXPECT_GT(trues, 50) << label;
    EXPECT_LT(trues, symbol.barCount - 50) << label;
  };
  expectByHand("compiled");
  UseBars(RandomWalkBars(2900, 42));
  context->errorFlag = 0;
  ManagePriceSourceItems(context, kSourcesReload);
  ASSERT_EQ(context->errorFlag, 0) << context->errorText;
  expectByHand("reloaded");
}

// A stored condition inside period() is worked out over the converted bars, though the same
// reload worked it out over the daily bars just before.
TEST_F(ConditionBuiltinsTest, AStoredConditionInsideASwitchFollowsTheSwitchedBars) {
  UseBars(RandomWalkBars(400, 43));
  const std::vector<double> expected = Side("period(weekly, increasing(close))");
  ASSERT_EQ(Compile("period(weekly, if(close > ref(close, -1), 1, 0)) = 0"), 0) << message;
  for (int op : {kSourcesReload, kSourcesReloadWithSubConditions}) {
    ManagePriceSourceItems(context, op);
    ASSERT_EQ(context->errorFlag, 0) << context->errorText;
    int compared = 0;
    for (int32_t bar = 0; bar < symbol.barCount; ++bar) {
      context->errorFlag = 0;
      const double v = EvaluateParameterAtBar(bar, root->left, context);
      const double actual = context->errorFlag ? kNone : v;
      const double wanted = expected[static_cast<size_t>(bar)];
      ASSERT_EQ(std::isnan(actual), std::isnan(wanted)) << "bar " << bar << " op " << op;
      if (!std::isnan(wanted)) {
        EXPECT_EQ(actual, wanted) << "bar " << bar << " op " << op;
        ++compared;
      }
    }
    EXPECT_GT(compared, 50);
  }
}

TEST_F(ConditionBuiltinsTest, AMissingStoredConditionGivesNoValues) {
  EnsureBars(3);
  for (int32_t id : {166, 200, 204, 205}) {
    context->callCounter = 0;
    ExpressionNode* node = Call(id, Integer(42), Integer(2));
    node->params[2] = Integer(1);
    ASSERT_EQ(Compute(node), 0) << id;
    ExpectCells(Numbers(0), {N, N, N}, "id " + std::to_string(id));
  }
}

// ---- Value built-ins ----

TEST_F(ConditionBuiltinsTest, RoundingTruncationRootsAndPowers) {
  struct Case {
    const char* what;
    int32_t id;
    double x;
    double p;
    double expected;
  };
  const Case cases[] = {
      {"round(2.346, 2)", 101, 2.346, 2, 2.35},
      {"round(-2.5, 0): halves go up", 101, -2.5, 0, -2},
      {"round(2.5, 0)", 101, 2.5, 0, 3},
      {"trunc(2.999, 2)", 102, 2.999, 2, 2.99},
      {"trunc(-2.999, 2)", 102, -2.999, 2, -2.99},
      {"trunc(1.005, 3)", 102, 1.005, 3, 1.005},
      {"sqrt(-4)", 103, -4, 0, N},
      {"sqrt(9)", 103, 9, 0, 3},
      {"sqrt(0)", 103, 0, 0, 0},
      {"power(-2, 2)", 104, -2, 2, N},
      {"power(4, 0.5)", 104, 4, 0.5, 2},
      {"power(2, -1)", 104, 2, -1, 0.5},
      {"power(0, -1): infinite", 104, 0, -1, N},
  };
  EnsureBars(1);
  for (const Case& c : cases) ExpectCells(Run(c.id, Real(c.x), Real(c.p)), {c.expected}, c.what, 1e-15);

  // Where dValue or the power has no value, neither has the cell.
  EnsureBars(3);
  ExpectCells(Run(104, Cells({4, N, 9}), Cells({0.5, 2, N})), {2, N, N}, "power with gaps");
  ExpectCells(Run(101, Cells({1.25, N, -1.25}), Integer(1)), {1.3, N, -1.2}, "round with a gap");
}

// ---- Calendar ----

TEST_F(ConditionBuiltinsTest, CalendarPartsOfEachBarsDate) {
  std::vector<Prices> days = FlatBars({1, 1, 1, 1, 1});
  const int32_t dates[] = {20240310, 20240311, 20000229, 20240315, 20241231};
  for (size_t i = 0; i < days.size(); ++i) days[i].date = dates[i];
  UseBars(days);
  symbol.exchange = 7;
  ExpectCells(Run(156), {7, 1, 2, 5, 2}, "dayofweek: Sunday 7, Monday 1");
  ExpectCells(Run(157), {10, 11, 29, 15, 31}, "dayofmonth");
  ExpectCells(Run(158), {3, 3, 2, 3, 12}, "month");
  ExpectCells(Run(159), {2024, 2024, 2000, 2024, 2024}, "year");
  ExpectCells(Run(162), {7, 7, 7, 7, 7}, "exchid");
}

// ---- Fundamentals ----

class FundTest : public ConditionBuiltinsTest {
 protected:
  void SetUp() override {
    ConditionBuiltinsTest::SetUp();
    ClearFundamentalNames();
    CacheFundamentalName(40, "EPS");
    CacheFundamentalName(41, "Beta");
    CacheFundamentalName(42, "Unloaded");
    const FundamentalRecord records[] = {
        {20240415, 40, 2.5}, {20240115, 40, 1.5}, {kCurrentFundamentalDate, 41, 0.8}};
    const std::string path = FundamentalFilePath(dir.str(), 3);
    ASSERT_EQ(WriteFundamentalFile(path, records, 3), 0);
    ASSERT_EQ(LoadFundamentalFileAt(series, path), 0);
    symbol.fundamentals = &series;
    std::vector<Prices> days = FlatBars({1, 1, 1, 1, 1, 1, 1});
    const int32_t dates[] = {20240101, 20240114, 20240115, 20240116, 20240414, 20240415, 20240416};
    for (size_t i = 0; i < days.size(); ++i) days[i].date = dates[i];
    UseBars(days);
  }
  void TearDown() override {
    symbol.fundamentals = nullptr;
    FreeHashTableOfLists(series);
    ClearFundamentalNames();
    ConditionBuiltinsTest::TearDown();
  }
  TempDir dir;
  FundamentalSeries series;
};

TEST_F(FundTest, ReportsInEffectAtEachBarAndTheirNeighbours) {
  struct Case {
    const char* name;
    int64_t offset;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"\"EPS\"", 0, {N, N, 1.5, 1.5, 1.5, 2.5, 2.5}},
      {"\"eps\"", -1, {N, N, N, N, N, 1.5, 1.5}},
      {"EPS", 1, {N, N, 2.5, 2.5, 2.5, N, N}},
      {"EPS", 2, {N, N, N, N, N, N, N}},
      {"\"Beta\"", 0, {0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8}},
      {"\"Beta\"", 2, {N, N, N, N, N, N, N}},
      {"\"Book Value\"", 0, {N, N, N, N, N, N, N}},  // no such fundamental
      {"\"Unloaded\"", 0, {N, N, N, N, N, N, N}},    // named, but the security has none
  };
  for (const Case& c : cases) {
    ExpectCells(Run(214, Text(c.name), Integer(c.offset)), c.expected,
                std::string(c.name) + " offset " + std::to_string(c.offset));
  }
  symbol.fundamentals = nullptr;
  ExpectCells(Run(214, Text("EPS"), Integer(0)), std::vector<double>(7, N), "no fundamentals loaded");
}

// ---- Stops and orders ----

TEST_F(ConditionBuiltinsTest, StopsAndOrdersCarryTheirPercentAtEveryBar) {
  struct Case {
    int32_t id;
    int32_t nodeKind;
    int32_t altParamCount;
  };
  const Case cases[] = {{164, kNodeStopDown, 1},  {165, kNodeStopUp, 1},      {208, kNodeTrailDown, 1},
                        {209, kNodeTrailUp, 1},   {215, kNodeGtcStop, 1},     {216, kNodeGtcLimit, 1},
                        {217, kNodeGtcTrailStop, 1}, {218, kNodeIntraTrailUp, -1}};
  EnsureBars(4);
  for (const Case& c : cases) {
    const std::string what = "id " + std::to_string(c.id);
    ExpectCells(Run(c.id, Real(5)), {5, 5, 5, 5}, what);
    ExpectCells(Run(c.id, Real(2.5), Field(kNodeLeveraged)), {2.5, 2.5, 2.5, 2.5}, what + " leveraged");
    FormulaParamInfo info;
    FormulaCall call = Record(c.id, kModeDescribe);
    call.paramInfo = &info;
    ASSERT_EQ(RunBuiltinFormula(call), 0) << what;
    EXPECT_EQ(info.nodeKind, c.nodeKind) << what;
    EXPECT_EQ(info.usage, 2) << what;
    EXPECT_EQ(info.altParamCount, c.altParamCount) << what;
    EXPECT_EQ(info.paramCount, c.altParamCount == -1 ? 1 : 2) << what;
    EXPECT_EQ(info.minimum[0], 0) << what;
    EXPECT_EQ(info.isStatic[0], 1) << what;
    EXPECT_EQ(info.resultType, kTypeInteger) << what;
  }
  EXPECT_EQ(LookupFormulaId("intrastopdown(5)"), LookupFormulaId("GTCStop(5)"));
}

TEST_F(ConditionBuiltinsTest, StopsAreForExitFormulasWithOneOrTwoParameters) {
  EnsureBars(3);
  struct Case {
    const char* text;
    int32_t stringKind;
    const char* message;  // null: compiles
  };
  const Case cases[] = {
      {"stopdown(5) = 1", 2, nullptr},
      {"stopdown(5, leveraged) = 1", 2, nullptr},
      {"intrastopdown(5) = 1", 2, nullptr},
      {"GTCTrailStop(5, unleveraged) > 0", 2, nullptr},
      {"stopdown(5) = 1", 1, "Formula 'stopdown' is allowed only on Exit Strings."},
      {"intrastopdown(5) > 0", 1, "Formula 'GTCStop' is allowed only on Exit Strings."},
      {"trailup(5) = 1", 1, "Formula 'trailup' is allowed only on Exit Strings."},
      {"GTCLimit(5, leveraged, 1) > 0", 2,
       "Incorrect number of parameters in formula 'GTCLimit'.  The correct number is 1 or 2."},
      {"stopup(-1) = 1", 2, "The minimum value for parameter 1 of function stopup() is 0."},
  };
  for (const Case& c : cases) {
    const int result = Compile(c.text, c.stringKind);
    if (!c.message) {
      EXPECT_EQ(result, 0) << c.text << ": " << message;
    } else {
      EXPECT_NE(result, 0) << c.text;
      EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message) << c.text;
    }
  }
}

// The stop tests of compiled exit formulas, bar by bar: the first bar at which each one holds,
// for a long trade entered at 100 (trail high 100.8, trail low 98).
TEST_F(ConditionBuiltinsTest, CompiledStopsHoldWhereTheCloseCrossesTheStop) {
  UseBars(FlatBars({100, 99.2, 98.5, 97.8, 95.5, 94, 94, 103, 104.8, 106}));
  TradeSettings settings{};
  context->tradeSettings = &settings;
  context->entryPrice = 100;
  context->trailHigh = 100.8;
  context->trailLow = 98;
  struct Case {
    const char* what;
    const char* text;
    uint8_t securityKind;
    int32_t firstBar;
  };
  // Stock: 5 %. Future: 5 / point value 50 / 100 x margin 1000 = 1 point. Forex: 5 / margin 2 =
  // 2.5 %.
  const Case cases[] = {
      {"stock stop", "stopdown(5) = 1", SECURITY_KIND_STOCK, 5},
      {"stock stop gain", "stopup(5) = 1", SECURITY_KIND_STOCK, 9},
      {"stock trailing stop", "traildown(5) = 1", SECURITY_KIND_STOCK, 4},
      {"stock trailing gain", "trailup(5) = 1", SECURITY_KIND_STOCK, 7},
      {"future stop", "stopdown(5) = 1", SECURITY_KIND_FUTURE, 2},
      {"future stop gain", "stopup(5) = 1", SECURITY_KIND_FUTURE, 7},
      {"future trailing stop", "traildown(5) = 1", SECURITY_KIND_FUTURE, 1},
      {"forex stop", "stopdown(5) = 1", SECURITY_KIND_FOREX, 4},
      {"forex stop gain", "stopup(5) = 1", SECURITY_KIND_FOREX, 7},
      {"forex trailing stop", "traildown(5) = 1", SECURITY_KIND_FOREX, 3},
  };
  for (const Case& c : cases) {
    symbol.securityKind = c.securityKind;
    symbol.pointValue = 50;
    symbol.margin = c.securityKind == SECURITY_KIND_FOREX ? 2 : 1000;
    ASSERT_EQ(Compile(c.text, 2), 0) << c.what << ": " << message;
    int32_t first = -1;
    for (int32_t bar = 0; bar < symbol.barCount && first < 0; ++bar) {
      context->currentBar = bar;
      ManageEvalContext(context, kConditionsRestore);
      context->errorFlag = 0;
      if (EvaluateConditionTree(root, context)) first = bar;
    }
    EXPECT_EQ(first, c.firstBar) << c.what;
  }
}

}  // namespace
}  // namespace mv::test
