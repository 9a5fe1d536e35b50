// Every built-in with a length parameter, called with lengths at the edges of the integer range
// and of the series: no crash, no undefined arithmetic (the sanitizer build runs this too), and a
// length that does not fit in the series (below 1, or longer than the bars) gives no value at
// any bar. The built-ins and their lengths come from the routines' own descriptions, so a
// built-in added later is covered without being named here.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "FormulaFixture.h"
#include "formula/Compile.h"
#include "formula/Evaluate.h"
#include "formula/FormulaIds.h"

namespace mv {
namespace {

constexpr int32_t kLimitBars = 60;

// The lengths tried: the edges of 32 bits, the bar count and its neighbours, values beyond 64
// bits, and no number at all.
struct Trial {
  const char* name;
  bool isInteger;
  int64_t integer;
  double real;
  bool fits;  // within 1 ... bar count: the built-in may show values
};
const Trial kTrials[] = {
    {"2^31-1", true, 2147483647, 0, false},
    {"2^31-8", true, 2147483640, 0, false},
    {"-2^31", true, -2147483648LL, 0, false},
    {"2^63-1", true, std::numeric_limits<int64_t>::max(), 0, false},
    {"bars-1", true, kLimitBars - 1, 0, true},
    {"bars", true, kLimitBars, 0, true},
    {"bars+1", true, kLimitBars + 1, 0, false},
    {"9.2e18", false, 0, 9.2e18, false},
    {"-9.2e18", false, 0, -9.2e18, false},
    {"1e300", false, 0, 1e300, false},
    {"NaN", false, 0, std::nan(""), false},
};

// A static integer parameter of minimum 1 (every length), or the window of hadalert (a static
// number without a minimum).
bool IsLength(const FormulaParamInfo& info, int k) {
  if (!info.isStatic[k]) return false;
  if (info.paramType[k] == kTypeInteger && info.minimum[k] == 1) return true;
  return std::string(info.paramName[k]) == "iDays";
}

class LengthLimitsTest : public test::FormulaFixture {
 protected:
  void SetUp() override {
    FormulaFixture::SetUp();
    UseBars(test::RandomWalkBars(kLimitBars, 97));
  }

  bool Describe(int32_t id, FormulaParamInfo& info) {
    FormulaCall call = Record(id, kModeDescribe);
    call.paramInfo = &info;
    ResetParamDescription(&info);
    return RunBuiltinFormula(call) == 0 && info.paramCount >= 0;
  }

  // A parameter node of an ordinary value for its type: the close for a series, 3 for a length
  // or another integer, 2 for a static number, the simple method, a text.
  ExpressionNode* Ordinary(const FormulaParamInfo& info, int k) {
    return test::OrdinaryParamNode(context, info, k, nullptr, 3, "\"x\"");
  }

  ExpressionNode* LengthNode(const Trial& trial) {
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    if (trial.isInteger) {
      node->kind = kNodeInteger;
      node->dataType = kTypeInteger;
      node->integerValue = trial.integer;
    } else {
      node->kind = kNodeReal;
      node->dataType = kTypeNumber;
      node->realValue = trial.real;
    }
    return node;
  }
};

TEST_F(LengthLimitsTest, EveryLengthOutsideTheSeriesGivesNoValueAndNothingOverflows) {
  int lengthsTried = 0;
  for (int32_t id = kFirstFormulaId; id <= kLastFormulaId; ++id) {
    if (id == kFormulaLibraryCustom || id == kFormulaScriptCustom || FormulaIdName(id).empty()) continue;
    FormulaParamInfo info;
    if (!Describe(id, info)) continue;
    for (int k = 0; k < info.paramCount && k < kFormulaParams; ++k) {
      if (!IsLength(info, k)) continue;
      ++lengthsTried;
      for (const Trial& trial : kTrials) {
        ManageExpressionNodes(context, kPoolRewind);
        ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
        node->kind = kNodeFormula;
        node->dataType = info.resultType;
        node->formulaId = id;
        for (int p = 0; p < info.paramCount && p < kFormulaParams; ++p) {
          node->params[p] = p == k ? LengthNode(trial) : Ordinary(info, p);
        }
        context->callCounter = 0;
        context->errorFlag = 0;
        char text[kErrorTextSize] = {};
        const int result = CallFormula(node, 1, text, context);
        if (trial.fits || result != 0) continue;
        const Values* out = context->workGlobal[node->seriesSlot];
        ASSERT_NE(out, nullptr);
        int valued = 0;
        for (int32_t i = 0; i < kLimitBars; ++i) valued += HasValue(out[i]) ? 1 : 0;
        EXPECT_EQ(valued, 0) << FormulaIdName(id) << " parameter " << k + 1 << " " << info.paramName[k]
                             << " = " << trial.name;
      }
    }
  }
  // The families are all there: the moving averages, the oscillators, the regressions, the bands.
  EXPECT_GT(lengthsTried, 80);
}

// The texts that once ended the process or showed values where none can be: compiled and
// evaluated as a run does.
TEST_F(LengthLimitsTest, ReferencesAndCompiledLengthsStayInsideTheSeries) {
  const char* texts[] = {
      "mom(close, 2147483647)",
      "proc(close, 2147483645)",
      "rvi(2147483641)",
      "adx(2147483647)",
      "rmi(2147483647, 2147483647)",
      "smi(2147483647, 2147483640, 2147483647)",
      "mov(close, 2147483647, w)",
      "ref(close, 2147483647)",
      "ref(close, -2147483648)",
      "ref(close, 9223372036854775807)",
      "ref(close, -9223372036854775807)",
      "dirref(close, 2147483647)",
      "dirref(close, 9223372036854775807)",
      "wlr(2147483647)",
      "hadalert(close > open, 2147483647)",
      "sum(close, 1e300)",
  };
  for (const char* text : texts) {
    ManageEvalContext(context, kPoolRewind);
    ManageExpressionNodes(context, kPoolRewind);
    ManagePriceSourceItems(context, kPoolRewind);
    context->callCounter = 0;
    ConditionNode* root = ManageEvalContext(context, kPoolNext);
    context->calculationMode = 1;
    char message[kErrorTextSize] = {};
    const int compiled = CompileFormula(text, kCompileRun, message, root, context, 1);
    context->calculationMode = 0;
    if (compiled != 0) {
      // Refused by the compiler is fine too, as long as it says why.
      EXPECT_NE(message[0], 0) << text;
      continue;
    }
    int valued = 0;
    for (int32_t i = 0; i < kLimitBars; ++i) {
      context->errorFlag = 0;
      EvaluateExpressionAtBar(i, root->left, context, nullptr, 1);
      valued += context->errorFlag ? 0 : 1;
    }
    EXPECT_EQ(valued, 0) << text;
  }
}

}  // namespace
}  // namespace mv
