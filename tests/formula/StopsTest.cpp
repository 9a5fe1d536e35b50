// Stop tests and GTC orders at a bar: the reference price of each formula, the stop price by
// security kind, the leverage factor from the Trade Settings, and the order price handed to the
// run engine's fill test, whose first fill at a bar fixes every later order's fill.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FormulaFixture.h"
#include "core/AppState.h"
#include "formula/Evaluate.h"

namespace mv::test {
namespace {

class StopsTest : public FormulaFixture {
 protected:
  void SetUp() override {
    FormulaFixture::SetUp();
    UseBars(FlatBars({100, 100, 100, 100}));
    // Work series 0 holds the formula's own amount at every bar.
    ASSERT_EQ(Compute(Call(99, Integer(3))), 0);
    for (int32_t i = 0; i < 4; ++i) SetValue(context->workGlobal[0][i], 5);
    std::memset(&settings, 0, sizeof settings);
    context->tradeSettings = &settings;
    context->entryPrice = 100;
  }
  ExpressionNode* Formula(int32_t kind, bool leveraged) {
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    node->kind = kind;
    node->seriesSlot = 0;
    node->params[0] = Integer(5);
    if (leveraged) node->params[1] = Field(kNodeLeveraged);
    return node;
  }
  TradeSettings settings;
};

struct StopCase {
  const char* what;
  int32_t kind;
  uint8_t securityKind;
  bool leveraged;
  int32_t isShort;
  double close;
  double expected;
};

TEST_F(StopsTest, StopTestsBySecurityKindAndLeverage) {
  context->trailHigh = 120;
  context->trailLow = 80;
  settings.LongInitialMargin = 50;    // long leverage 2
  settings.ShortInitialMargin = 150;  // short leverage 100 / 50 = 2
  settings.ShortFullLeverage[SECURITY_KIND_STOCK] = 1;
  const StopCase cases[] = {
      {"stock stopdown, 6 % move", kNodeStopDown, SECURITY_KIND_STOCK, false, 0, 94, 1},
      {"stock stopdown, 4 % move", kNodeStopDown, SECURITY_KIND_STOCK, false, 0, 96, 0},
      {"stock stopdown, exactly 5 %", kNodeStopDown, SECURITY_KIND_STOCK, false, 0, 95, 0},
      {"stock stopup", kNodeStopUp, SECURITY_KIND_STOCK, false, 0, 106, 1},
      {"stock stopup below", kNodeStopUp, SECURITY_KIND_STOCK, false, 0, 104, 0},
      {"traildown from the trail high", kNodeTrailDown, SECURITY_KIND_STOCK, false, 0, 113, 1},
      {"traildown within 5 % of the high", kNodeTrailDown, SECURITY_KIND_STOCK, false, 0, 115, 0},
      {"trailup from the trail low", kNodeTrailUp, SECURITY_KIND_STOCK, false, 0, 85, 1},
      {"trailup within 5 % of the low", kNodeTrailUp, SECURITY_KIND_STOCK, false, 0, 83, 0},
      {"leveraged long: 3 % x 2", kNodeStopDown, SECURITY_KIND_STOCK, true, 0, 97, 1},
      {"leveraged long: 2 % x 2", kNodeStopDown, SECURITY_KIND_STOCK, true, 0, 98, 0},
      {"leveraged short: 3 % x 2", kNodeStopUp, SECURITY_KIND_STOCK, true, 1, 103, 1},
      {"unleveraged short kind", kNodeStopUp, SECURITY_KIND_MUTUAL_FUND, true, 1, 103, 0},
      // Futures: 5 / point value 50 / 100 x margin 1000 = 1 point.
      {"future stopdown at the stop", kNodeStopDown, SECURITY_KIND_FUTURE, false, 0, 99, 1},
      {"future stopdown above it", kNodeStopDown, SECURITY_KIND_FUTURE, false, 0, 99.5, 0},
      {"future stopup at the stop", kNodeStopUp, SECURITY_KIND_FUTURE, false, 0, 101, 1},
      {"future stopup below it", kNodeStopUp, SECURITY_KIND_FUTURE, false, 0, 100.5, 0},
      // Forex: 5 / margin 2 = 2.5 %.
      {"forex stopdown", kNodeStopDown, SECURITY_KIND_FOREX, false, 0, 97, 1},
      {"forex stopdown short of it", kNodeStopDown, SECURITY_KIND_FOREX, false, 0, 98, 0},
      {"forex stopup", kNodeStopUp, SECURITY_KIND_FOREX, false, 0, 102.5, 1},
  };
  for (const StopCase& c : cases) {
    symbol.securityKind = c.securityKind;
    symbol.pointValue = 50;
    symbol.margin = c.securityKind == SECURITY_KIND_FOREX ? 2 : 1000;
    context->shortTrade = c.isShort;
    bars[1].close = c.close;
    ExpressionNode* node = Formula(c.kind, c.leveraged);
    node->negate = 1;  // the sign does not apply to a stop test
    context->errorFlag = 0;
    EXPECT_EQ(EvaluateParameterAtBar(1, node, context), c.expected) << c.what;
    EXPECT_EQ(context->errorFlag, 0) << c.what;
  }
  // Long positions marked unleveraged: W is 1 again.
  symbol.securityKind = SECURITY_KIND_STOCK;
  context->shortTrade = 0;
  settings.LongMarginDisabled[SECURITY_KIND_STOCK] = 1;
  bars[1].close = 97;
  EXPECT_EQ(EvaluateParameterAtBar(1, Formula(kNodeStopDown, true), context), 0);
  // A bar without the formula's amount has no value.
  SetNoValue(context->workGlobal[0][2]);
  context->errorFlag = 0;
  EvaluateParameterAtBar(2, Formula(kNodeStopDown, false), context);
  EXPECT_EQ(context->errorFlag, 1);
}

// A fill test that records each order and fills it at its own price when the bar's low reaches it.
struct Order {
  double price;
  int32_t type;
};
std::vector<Order> Orders;
int RecordingFill(EvalContext* c, double price, int32_t type, double* fill) {
  Orders.push_back({price, type});
  if (c->prices[c->currentBar].low > price) return 1;
  *fill = price;
  return 0;
}

TEST_F(StopsTest, GtcOrderPricesAndTheFirstFillOfABar) {
  GtcFillHook previous = SetGtcFillHook(RecordingFill);
  struct GtcCase {
    const char* what;
    int32_t kind;
    uint8_t securityKind;
    bool leveraged;
    int32_t isShort;
    double price;
    int32_t type;
  };
  context->highPrice = 120;
  context->lowPrice = 90;
  settings.LongInitialMargin = 50;
  const GtcCase cases[] = {
      {"stock stop long", kNodeGtcStop, SECURITY_KIND_STOCK, false, 0, 95, 2},
      {"stock stop short", kNodeGtcStop, SECURITY_KIND_STOCK, false, 1, 105, 2},
      {"stock limit long", kNodeGtcLimit, SECURITY_KIND_STOCK, false, 0, 105, 1},
      {"stock limit short", kNodeGtcLimit, SECURITY_KIND_STOCK, false, 1, 95, 1},
      {"trailing stop long from the high", kNodeGtcTrailStop, SECURITY_KIND_STOCK, false, 0, 114, 2},
      {"trailing stop short from the low", kNodeGtcTrailStop, SECURITY_KIND_STOCK, false, 1, 94.5, 2},
      {"leveraged long stop: 5 / 2 %", kNodeGtcStop, SECURITY_KIND_STOCK, true, 0, 97.5, 2},
      {"future stop long", kNodeGtcStop, SECURITY_KIND_FUTURE, false, 0, 99, 2},
      {"future limit long", kNodeGtcLimit, SECURITY_KIND_FUTURE, false, 0, 101, 1},
      {"forex stop long", kNodeGtcStop, SECURITY_KIND_FOREX, false, 0, 97.5, 2},
      {"forex limit short", kNodeGtcLimit, SECURITY_KIND_FOREX, false, 1, 97.5, 1},
  };
  context->currentBar = 1;
  bars[1].low = 0.5;  // every order fills
  for (const GtcCase& c : cases) {
    symbol.securityKind = c.securityKind;
    symbol.pointValue = 50;
    symbol.margin = c.securityKind == SECURITY_KIND_FOREX ? 2 : 1000;
    context->shortTrade = c.isShort;
    ManageEvalContext(context, kConditionsRestore);
    Orders.clear();
    EXPECT_DOUBLE_EQ(EvaluateParameterAtBar(1, Formula(c.kind, c.leveraged), context), c.price) << c.what;
    ASSERT_EQ(Orders.size(), 1u) << c.what;
    EXPECT_DOUBLE_EQ(Orders[0].price, c.price) << c.what;
    EXPECT_EQ(Orders[0].type, c.type) << c.what;
    EXPECT_EQ(context->gtcFilled, 1);
    EXPECT_DOUBLE_EQ(context->gtcPrice, c.price);
  }

  // The first order that fills at a bar fixes the fill of the later ones; the next bar starts
  // afresh.
  symbol.securityKind = SECURITY_KIND_STOCK;
  context->shortTrade = 0;
  ManageEvalContext(context, kConditionsRestore);
  Orders.clear();
  EXPECT_EQ(EvaluateParameterAtBar(1, Formula(kNodeGtcStop, false), context), 95);
  EXPECT_EQ(EvaluateParameterAtBar(1, Formula(kNodeGtcLimit, false), context), 95);
  EXPECT_EQ(Orders.size(), 1u);

  // An order the bar does not reach gives 0 and keeps the fill test's word.
  ManageEvalContext(context, kConditionsRestore);
  context->currentBar = 2;
  bars[2].low = 99;
  EXPECT_EQ(EvaluateParameterAtBar(2, Formula(kNodeGtcStop, false), context), 0);
  EXPECT_EQ(context->gtcFilled, 0);
  EXPECT_EQ(context->gtcState, 1);

  // Without a fill test nothing fills.
  SetGtcFillHook(nullptr);
  bars[2].low = 0.5;
  EXPECT_EQ(EvaluateParameterAtBar(2, Formula(kNodeGtcStop, false), context), 0);
  SetGtcFillHook(previous);
}

TEST_F(StopsTest, TotalBarsAndTheVolumeFactorReadWhenTheSetStarts) {
  ExpressionNode* total = Field(kNodeTotalBars);
  total->negate = 1;  // not applied
  EXPECT_EQ(EvaluateParameterAtBar(0, total, context), 4);

  bars[0].volume = 1000;
  const double saved = VolumeMultiplier.load();
  VolumeMultiplier = 100;
  ExpressionNode* volume = Field(kNodeVolume);
  // The setting changed after the formula set started: this set keeps the old factor.
  EXPECT_EQ(EvaluateParameterAtBar(0, volume, context), 1000);
  ManageEvalContext(context, kPoolRewind);
  ManageExpressionNodes(context, kPoolRewind);
  volume = Field(kNodeVolume);
  EXPECT_EQ(EvaluateParameterAtBar(0, volume, context), 100000);
  VolumeMultiplier = 0;  // 0 reads as the plain volume
  ManageEvalContext(context, kPoolRewind);
  EXPECT_EQ(EvaluateParameterAtBar(0, volume, context), 1000);
  VolumeMultiplier = saved;
}

}  // namespace
}  // namespace mv::test
