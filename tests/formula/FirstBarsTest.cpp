// The table of the built-ins against the routines: every built-in, called with ordinary
// parameters over a seeded random walk (and a seeded sector index for the breadth built-ins),
// starts its output at the bar its row's first-bar rule names. The parameters come from the
// routine's own description, each length a different number, so a rule that reads the wrong
// length or is a bar off shows; each call is made twice, its series parameters once the close
// and once a moving average that starts later. A built-in added later is covered by its row
// without being named here.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BarHelpers.h"
#include "BreadthFixture.h"
#include "FormulaFixture.h"
#include "core/Numbers.h"
#include "formula/BuiltinTable.h"
#include "formula/FormulaIds.h"

namespace mv::test {
namespace {

constexpr int32_t kBars = 150;
// The later series: mov(close, kLateLength), whose first value is at bar kLateLength - 1.
constexpr int32_t kLateLength = 6;

// Sets every allocated work series of the context: all bytes 0 (as a freshly cleared one), or a
// value in every cell, each a different number.
void FillWorkSeries(EvalContext* c, bool garbage) {
  for (int slot = 0; slot < kWorkGlobalSlots && c->workGlobal[slot]; ++slot) {
    Values* cells = c->workGlobal[slot];
    std::memset(static_cast<void*>(cells), 0, sizeof(Values) * static_cast<size_t>(c->workGlobalLength));
    if (!garbage) continue;
    for (int32_t i = 0; i < c->workGlobalLength; ++i) SetValue(cells[i], 7777.25 + slot * 1000 + i);
  }
}

// The bars' cells of a series, value and flag, as the results of a run read them.
std::vector<std::pair<uint64_t, bool>> CellsOf(const Values* cells) {
  std::vector<std::pair<uint64_t, bool>> out;
  for (int32_t i = 0; i < kBars; ++i)
    out.emplace_back(std::bit_cast<uint64_t>(cells[i].value), HasValue(cells[i]));
  return out;
}

class FirstBarsTest : public Breadth {
 protected:
  void SetUp() override {
    Breadth::SetUp();
    bars = RandomWalkBars(kBars, 53);
    const std::vector<int32_t> dates = WeekdayDates(20240102, kBars);
    for (int32_t i = 0; i < kBars; ++i) bars[static_cast<size_t>(i)].date = dates[static_cast<size_t>(i)];
    std::mt19937 random(53);
    std::vector<Day> days;
    for (int32_t i = 0; i < kBars; ++i) {
      const auto count = [&] { return 1 + static_cast<int>(random() % 20); };
      const auto volume = [&] { return 1000 + static_cast<int>(random() % 9000); };
      days.push_back(Day{count(), count(), count(), volume(), volume(), volume(), count(), count()});
    }
    WriteGroupIndex("Tech", days);
  }

  // A parameter node of an ordinary value for its type, as LengthLimitsTest makes them, except
  // that the k-th integer is 4 + 3k (within the parameter's bounds), a series is `series`, and
  // the breadth texts are the group Tech and "issues".
  ExpressionNode* Ordinary(const FormulaParamInfo& info, int k, ExpressionNode* series,
                           FirstBarInputs& inputs) {
    double integer = 4 + 3 * k;
    if (info.maximum[k] != kNoBound && integer > info.maximum[k]) integer = info.maximum[k];
    if (info.minimum[k] != kNoBound && integer < info.minimum[k]) integer = info.minimum[k];
    if (info.paramType[k] == kTypeInteger) inputs.length[k] = static_cast<int32_t>(integer);
    const std::string name = info.paramName[k];
    const char* text = name == "qsSector" ? "\"Tech\"" : name == "qsIssVol" ? "\"issues\"" : "\"x\"";
    ExpressionNode* node = OrdinaryParamNode(context, info, k, series, static_cast<int64_t>(integer), text);
    if (info.paramType[k] == kTypeAveraging) node->kind = method;
    return node;
  }

  // The series parameter of the second call: mov(close, kLateLength) computed into work series
  // 0, read by a node, as the compiler chains calls.
  int32_t lastSlot = 0;          // the work series of the last call's result
  int32_t method = kNodeSimple;  // the averaging method of the calls

  ExpressionNode* LateSeries() {
    ExpressionNode* mov = ManageExpressionNodes(context, kPoolNext);
    mov->kind = kNodeFormula;
    mov->dataType = kTypeNumber;
    mov->formulaId = kFormulaMov;
    mov->params[0] = FieldNode(context, kNodeClose);
    mov->params[1] = IntegerNode(context, kLateLength);
    mov->params[2] = ManageExpressionNodes(context, kPoolNext);
    mov->params[2]->kind = kNodeSimple;
    mov->params[2]->dataType = kTypeAveraging;
    char text[kErrorTextSize] = {};
    EXPECT_EQ(CallFormula(mov, 1, text, context), 0) << text;
    ExpressionNode* read = ManageExpressionNodes(context, kPoolNext);
    read->kind = kNodeFormula;
    read->dataType = kTypeNumber;
    read->seriesSlot = mov->seriesSlot;
    return read;
  }

  // Calls the row's built-in with ordinary parameters, the series ones the close or, when `late`,
  // the later series; the first bar with a value, -1 for none, -3 when the call failed. With
  // `fill` 0 or 1 the work series are first cleared or filled (FillWorkSeries); a failed call is
  // a fault of the test unless `failureIsFault` is false.
  int32_t FirstBarOfCall(const BuiltinRow& row, bool late, FirstBarInputs& inputs, bool& hasSeries,
                         int fill = -1, bool failureIsFault = true) {
    FormulaParamInfo info;
    FormulaCall described{};
    described.context = context;
    described.mode = kModeDescribe;
    described.formulaId = row.id;
    described.paramInfo = &info;
    ResetParamDescription(&info);
    EXPECT_EQ(RunBuiltinFormula(described), 0);

    ManageExpressionNodes(context, kPoolRewind);
    context->callCounter = 0;
    if (fill >= 0) FillWorkSeries(context, fill != 0);
    ExpressionNode* series = late ? LateSeries() : FieldNode(context, kNodeClose);
    inputs = FirstBarInputs{};
    inputs.seriesFrom = late ? kLateLength - 1 : 0;
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    node->kind = kNodeFormula;
    node->dataType = info.resultType;
    node->formulaId = row.id;
    hasSeries = false;
    for (int k = 0; k < info.paramCount && k < kFormulaParams; ++k) {
      node->params[k] = Ordinary(info, k, series, inputs);
      hasSeries = hasSeries || node->params[k] == series;
    }
    context->errorFlag = 0;
    char text[kErrorTextSize] = {};
    if (CallFormula(node, 1, text, context) != 0) {
      if (failureIsFault) ADD_FAILURE() << text;
      return -3;
    }
    lastSlot = node->seriesSlot;
    const Values* out = context->workGlobal[node->seriesSlot];
    std::vector<double> cells;
    for (int32_t i = 0; i < kBars; ++i) cells.push_back(HasValue(out[i]) ? out[i].value : std::nan(""));
    return FirstValue(cells);
  }
};

TEST_F(FirstBarsTest, EveryBuiltinWritesEveryCellItReads) {
  // A run evaluates one symbol after another in the same work series: a built-in whose result
  // depends on what the series held before (a cell it reads and did not write, in its output or
  // its scratch series) gives a different result over left-over values than over cleared ones.
  int checked = 0;
  for (const BuiltinRow& row : BuiltinRows()) {
    if (!row.routine) continue;
    // The script and library formulas are outside the table's routines: a run that calls them
    // clears the series for every symbol (EvalContext::mayLeaveCellsUnwritten).
    if (row.id == kFormulaLibraryCustom || row.id == kFormulaScriptCustom) continue;
    SCOPED_TRACE(std::string(row.name) + " (" + std::to_string(row.id) + ")");
    for (int32_t averaging : {kNodeSimple, kNodeWeighted, kNodeExponential}) {
      method = averaging;
      for (bool late : {false, true}) {
        FirstBarInputs inputs{};
        bool hasSeries = false;
        // Once to allocate every series the call uses, then over cleared series and over full ones.
        // A call that fails ends the symbol's evaluation: its cells are never read.
        if (FirstBarOfCall(row, late, inputs, hasSeries, 0, false) == -3) break;
        if (late && !hasSeries) break;
        std::vector<std::pair<uint64_t, bool>> results[2];
        for (int garbage = 0; garbage < 2; ++garbage) {
          RandomStream stream(53);  // random( ) draws the same numbers in both calls
          const RandomStreamScope drawing(stream);
          EXPECT_NE(FirstBarOfCall(row, late, inputs, hasSeries, garbage), -3);
          results[garbage] = CellsOf(context->workGlobal[lastSlot]);
        }
        EXPECT_EQ(results[0], results[1])
            << (late ? "series from a later bar" : "series from bar 0") << ", method " << averaging;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 200);
}

TEST_F(FirstBarsTest, EveryBuiltinStartsAtTheBarItsRowNames) {
  int checked = 0;
  int checkedLate = 0;
  for (const BuiltinRow& row : BuiltinRows()) {
    if (!row.routine) continue;
    FirstBarInputs inputs{};
    if (row.firstBar(inputs) == kFirstBarFromValues) continue;
    SCOPED_TRACE(std::string(row.name) + " (" + std::to_string(row.id) + ")");
    bool hasSeries = false;
    const int32_t first = FirstBarOfCall(row, false, inputs, hasSeries);
    EXPECT_EQ(first, row.firstBar(inputs)) << "series from bar 0";
    ++checked;
    if (!hasSeries) continue;
    const int32_t late = FirstBarOfCall(row, true, inputs, hasSeries);
    EXPECT_EQ(late, row.firstBar(inputs)) << "series from bar " << inputs.seriesFrom;
    ++checkedLate;
  }
  // Most built-ins have a rule; the ones without depend on a condition, a crossing, a report
  // date or another symbol's bars.
  EXPECT_GT(checked, 190);
  EXPECT_GT(checkedLate, 60);
}

}  // namespace
}  // namespace mv::test
