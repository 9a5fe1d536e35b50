// GTC orders inside exit formulas filled by the run engine's fill test: the formula evaluation
// reaches ComputeExitFillPrice through the hook the run engine registers.
#include <gtest/gtest.h>

#include <vector>

#include "formula/EvalContext.h"
#include "formula/Evaluate.h"
#include "formula/FormulaCall.h"
#include "run/FillPrices.h"
#include "TradeTestSupport.h"

namespace mv {
namespace {

TEST(FormulaFillHook, GtcStopFillsThroughTheExitFillTest) {
  GtcFillHook previous = SetGtcFillHook(nullptr);
  RegisterFormulaFillHook();

  // Bar 1 trades down through the stop at 95; bar 2 stays above it; bar 3 opens below it.
  const double ohlc[4][4] = {{100, 101, 99, 100}, {99, 100, 94, 96}, {98, 99, 96, 97}, {93, 94, 90, 91}};
  std::vector<Prices> bars = test::OhlcBars(ohlc, 20240102);
  RunSymbol symbol;
  symbol.prices = bars.data();
  symbol.barCount = 4;
  symbol.minTick = 0.01;
  TradeSettings settings = test::PlainTradeSettings();
  EvalContext* context = CreateEvalContext();
  ASSERT_NE(context, nullptr);
  context->symbol = &symbol;
  context->prices = bars.data();
  context->tradeSettings = &settings;
  context->entryPrice = 100;
  ASSERT_EQ(ResizeWorkGlobal(context, 4), 0);
  // The GTCStop node reads its percent from work series 0, made by a real call.
  ExpressionNode* days = ManageExpressionNodes(context, kPoolNext);
  days->kind = kNodeInteger;
  days->integerValue = 2;
  ExpressionNode* call = ManageExpressionNodes(context, kPoolNext);
  call->kind = kNodeFormula;
  call->formulaId = 99;
  call->params[0] = days;
  char text[kErrorTextSize] = {};
  ASSERT_EQ(CallFormula(call, 1, text, context), 0) << text;
  for (int32_t i = 0; i < 4; ++i) SetValue(context->workGlobal[0][i], 5);
  ExpressionNode* stop = ManageExpressionNodes(context, kPoolNext);
  stop->kind = kNodeGtcStop;
  stop->seriesSlot = 0;

  const double expected[] = {0, 95, 0, 93};  // a gap below the stop fills at the open
  for (int32_t bar = 1; bar < 4; ++bar) {
    context->currentBar = bar;
    ManageEvalContext(context, kConditionsRestore);
    context->errorFlag = 0;
    EXPECT_DOUBLE_EQ(EvaluateParameterAtBar(bar, stop, context), expected[bar]) << "bar " << bar;
    EXPECT_EQ(context->gtcFilled, expected[bar] != 0 ? 1 : 0) << "bar " << bar;
  }
  FreeEvalContext(context);
  SetGtcFillHook(previous);
}

}  // namespace
}  // namespace mv
