// GTC orders written in exit formulas, from the formula text to the fill: the compiler and the
// order routines give the percentage, the evaluator turns it into an order price for the
// security kind, and the run engine's fill test decides the bar and the price of the fill.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TradeTestSupport.h"
#include "formula/Compile.h"
#include "formula/EvalContext.h"
#include "formula/Evaluate.h"
#include "run/FillPrices.h"

namespace mv {
namespace {

struct OrderCase {
  const char* what;
  const char* formula;
  uint8_t securityKind;
  int32_t fillBar;
  double fillPrice;
};

TEST(GtcFormula, EachOrderKindFillsOnStocksFuturesAndForex) {
  GtcFillHook previous = SetGtcFillHook(nullptr);
  RegisterFormulaFillHook();

  const double ohlc[][4] = {
      {100, 100.5, 99.5, 100}, {100, 100.8, 99.9, 100.2}, {100, 101.2, 99.7, 100.5}, {99.5, 99.6, 98.2, 98.5},
      {98, 98.1, 97, 97.2},    {97, 97, 95.6, 96},        {96, 103, 94.5, 102.8},   {103, 106, 102.9, 105.5},
  };
  std::vector<Prices> bars = test::OhlcBars(ohlc, 20240102);
  RunSymbol symbol;
  symbol.prices = bars.data();
  symbol.barCount = static_cast<int32_t>(bars.size());
  symbol.minTick = 0.01;
  symbol.pointValue = 50;
  TradeSettings settings = test::PlainTradeSettings();

  // A long trade entered at 100 whose highest price so far is 100.8. Stocks move by 5 %,
  // futures by 5 / point value 50 / 100 x margin 1000 = 1 point, forex by 5 / margin 2 = 2.5 %.
  const OrderCase cases[] = {
      {"stock stop at 95", "GTCStop(5) > 0", SECURITY_KIND_STOCK, 6, 95},
      {"stock stop, second call text", "intrastopdown(5) > 0", SECURITY_KIND_STOCK, 6, 95},
      {"stock limit at 105", "GTCLimit(5) > 0", SECURITY_KIND_STOCK, 7, 105},
      {"stock trailing stop at 95.76", "GTCTrailStop(5) > 0", SECURITY_KIND_STOCK, 5, 95.76},
      {"future stop at 99", "GTCStop(5) > 0", SECURITY_KIND_FUTURE, 3, 99},
      {"future limit at 101", "GTCLimit(5) > 0", SECURITY_KIND_FUTURE, 2, 101},
      {"future trailing stop at 99.8", "GTCTrailStop(5) > 0", SECURITY_KIND_FUTURE, 2, 99.8},
      {"forex stop at 97.5", "GTCStop(5) > 0", SECURITY_KIND_FOREX, 4, 97.5},
      {"forex limit at 102.5", "GTCLimit(5) > 0", SECURITY_KIND_FOREX, 6, 102.5},
      {"forex trailing stop at 98.28", "GTCTrailStop(5) > 0", SECURITY_KIND_FOREX, 3, 98.28},
  };
  for (const OrderCase& c : cases) {
    symbol.securityKind = c.securityKind;
    symbol.margin = c.securityKind == SECURITY_KIND_FOREX ? 2 : 1000;
    EvalContext* context = CreateEvalContext();
    ASSERT_NE(context, nullptr);
    context->symbol = &symbol;
    context->prices = bars.data();
    context->tradeSettings = &settings;
    context->stringKind = 2;
    ASSERT_EQ(ResizeWorkGlobal(context, symbol.barCount), 0);
    ConditionNode* root = ManageEvalContext(context, kPoolNext);
    char message[kErrorTextSize] = {};
    ASSERT_EQ(CompileFormula(c.formula, kCompileRun, message, root, context, 1), 0) << c.what << ": " << message;
    ManageEvalContext(context, kConditionsSave);
    context->entryPrice = 100;
    context->highPrice = 100.8;
    int32_t filled = -1;
    for (int32_t bar = 1; bar < symbol.barCount && filled < 0; ++bar) {
      context->currentBar = bar;
      ManageEvalContext(context, kConditionsRestore);
      context->errorFlag = 0;
      if (EvaluateConditionTree(root, context)) filled = bar;
    }
    EXPECT_EQ(filled, c.fillBar) << c.what;
    EXPECT_NEAR(context->gtcPrice, c.fillPrice, 1e-9) << c.what;
    FreeEvalContext(context);
  }
  SetGtcFillHook(previous);
}

}  // namespace
}  // namespace mv
