// The table of the built-ins against the routines: every built-in, called with ordinary
// parameters over a seeded random walk (and a seeded sector index for the breadth built-ins),
// starts its output at the bar its row's first-bar rule names. The parameters come from the
// routine's own description, each length a different number, so a rule that reads the wrong
// length or is a bar off shows; each call is made twice, its series parameters once the close
// and once a moving average that starts later. A built-in added later is covered by its row
// without being named here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BarHelpers.h"
#include "BreadthFixture.h"
#include "FormulaFixture.h"
#include "formula/BuiltinTable.h"
#include "formula/FormulaIds.h"

namespace mv::test {
namespace {

constexpr int32_t kBars = 150;
// The later series: mov(close, kLateLength), whose first value is at bar kLateLength - 1.
constexpr int32_t kLateLength = 6;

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
    return OrdinaryParamNode(context, info, k, series, static_cast<int64_t>(integer), text);
  }

  // The series parameter of the second call: mov(close, kLateLength) computed into work series
  // 0, read by a node, as the compiler chains calls.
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
  // the later series; the first bar with a value, -1 for none, -3 when the call failed.
  int32_t FirstBarOfCall(const BuiltinRow& row, bool late, FirstBarInputs& inputs, bool& hasSeries) {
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
      ADD_FAILURE() << text;
      return -3;
    }
    const Values* out = context->workGlobal[node->seriesSlot];
    std::vector<double> cells;
    for (int32_t i = 0; i < kBars; ++i) cells.push_back(HasValue(out[i]) ? out[i].value : std::nan(""));
    return FirstValue(cells);
  }
};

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
