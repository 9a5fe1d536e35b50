#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "TradeTestSupport.h"
#include "run/FillPrices.h"

namespace mv {
namespace {

// A compiled price formula of the tests: its value at each bar; a bar without a value fails.
struct TestFormula {
  std::map<int32_t, double> values;
  int evaluations = 0;
};

// An evaluation context of the tests: what the formula engine's context holds for the fills.
// The fill functions see it only through the binder, as they will see the engine's own.
struct TestContext {
  std::vector<Prices> bars;
  int32_t currentBar = 0;
  int32_t securityKind = 0;
  double tick = 0.01;
  int32_t errorFlag = 0;
  int32_t gtcFilled = 0;
  double gtcPrice = 0;
  int32_t gtcState = 0;
};

using test::PlainTradeSettings;

EvalContext* Opaque(TestContext* context) { return reinterpret_cast<EvalContext*>(context); }
ExpressionNode* Opaque(TestFormula* formula) { return reinterpret_cast<ExpressionNode*>(formula); }

double EvaluateTestFormula(void* evaluator, ExpressionNode* node, void* /*evalData*/, int32_t bar) {
  TestFormula* formula = reinterpret_cast<TestFormula*>(node);
  ++formula->evaluations;
  auto found = formula->values.find(bar);
  if (found == formula->values.end()) {
    static_cast<TestContext*>(evaluator)->errorFlag = 1;
    return 0;
  }
  return found->second;
}

int BindTestContext(EvalContext* opaque, FillContext& fill) {
  TestContext* context = reinterpret_cast<TestContext*>(opaque);
  fill.prices = context->bars.data();
  fill.barCount = static_cast<int32_t>(context->bars.size());
  fill.currentBar = context->currentBar;
  fill.securityKind = context->securityKind;
  fill.tick = context->tick;
  fill.errorFlag = &context->errorFlag;
  fill.exitPriceSet = &context->gtcFilled;
  fill.exitPrice = &context->gtcPrice;
  fill.exitNoAdjust = &context->gtcState;
  fill.evaluate = EvaluateTestFormula;
  fill.evaluator = context;
  return 0;
}

Prices Bar(double open, double high, double low, double close) {
  Prices p;
  p.open = open;
  p.high = high;
  p.low = low;
  p.close = close;
  return p;
}

class FillPricesTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetFillContextBinder(BindTestContext); }
  void TearDown() override { SetFillContextBinder(previous_); }

  // An order at `price` decided on bar 0; bar 1 is the next bar.
  int Entry(int32_t kind, int32_t isShort, double orderPrice, const Prices& next, double* price, int32_t* noAdjust) {
    context.bars = {Bar(10, 10, 10, 10), next};
    context.currentBar = 0;
    formula.values = {{0, orderPrice}};
    return ComputeEntryFillPrice(price, Opaque(&context), Opaque(&formula), nullptr, kind, noAdjust, &settings, isShort);
  }

  FillContextBinder previous_ = nullptr;
  TestContext context;
  TestFormula formula;
  TradeSettings settings = PlainTradeSettings();
};

TEST_F(FillPricesTest, EntryOrders) {
  struct Case {
    const char* what;
    int32_t kind, isShort, adjustedRange;
    double slippage, spread, order;
    Prices next;
    int result;
    double price;
    int32_t noAdjust;
  } cases[] = {
      {"market order at the formula's price", 0, 0, 0, 0, 0, 10.37, Bar(11, 12, 9, 10), 0, 10.37, 0},
      {"buy limit reached inside the bar", 1, 0, 0, 0, 0, 9.90, Bar(10.00, 10.20, 9.85, 10), 0, 9.90, 1},
      {"buy limit within the adjusted range: 9.78 lies below the low", 1, 0, 1, 1, 0.04, 9.90,
       Bar(10.00, 10.20, 9.85, 10), 1, 9.90, 0},
      {"buy limit within the adjusted range reached", 1, 0, 1, 1, 0.04, 9.90, Bar(10.00, 10.20, 9.70, 10), 0, 9.90,
       1},
      {"buy limit not reached", 1, 0, 0, 0, 0, 9.90, Bar(10.00, 10.20, 9.95, 10), 1, 9.90, 0},
      {"buy limit gapped through: the open", 1, 0, 0, 0, 0, 9.90, Bar(9.80, 10.00, 9.70, 9.9), 0, 9.80, 1},
      // 9.80 x 1.01 + 0.02 = 9.918, up to 9.92, no worse than the limit of 9.90.
      {"buy limit gapped through with costs", 1, 0, 0, 1, 0.04, 9.90, Bar(9.80, 10.00, 9.70, 9.9), 0, 9.90, 1},
      // 9.50 x 1.01 + 0.02 = 9.615, up to 9.62, inside the bar and below the limit.
      {"buy limit far through with costs", 1, 0, 0, 1, 0.04, 9.90, Bar(9.50, 10.00, 9.40, 9.9), 0, 9.62, 1},
      {"buy stop gapped through: the open, costs to come", 2, 0, 0, 1, 0.04, 10.50, Bar(10.60, 10.80, 10.55, 10.7),
       0, 10.60, 0},
      {"buy stop reached inside the bar", 2, 0, 0, 0, 0, 10.50, Bar(10.20, 10.80, 10.10, 10.7), 0, 10.50, 0},
      {"buy stop not reached", 2, 0, 0, 0, 0, 10.50, Bar(10.20, 10.40, 10.10, 10.3), 1, 10.50, 0},
      {"sell limit (short entry) reached", 1, 1, 0, 0, 0, 10.50, Bar(10.20, 10.60, 10.10, 10.3), 0, 10.50, 1},
      {"sell limit gapped through with costs", 1, 1, 0, 1, 0.04, 10.50, Bar(10.80, 10.90, 10.60, 10.7), 0, 10.67,
       1},
      {"sell stop (short entry) gapped through", 2, 1, 0, 0, 0, 9.50, Bar(9.40, 9.60, 9.30, 9.5), 0, 9.40, 0},
      {"sell stop not reached", 2, 1, 0, 0, 0, 9.50, Bar(9.60, 9.70, 9.55, 9.6), 1, 9.50, 0},
      {"a zero order price: the next open", 1, 0, 0, 0, 0, 0, Bar(10.05, 10.20, 9.90, 10), 0, 10.05, 0},
  };
  for (const Case& c : cases) {
    settings = PlainTradeSettings();
    settings.LimitOrdersWithinAdjustedRange = c.adjustedRange;
    settings.SlippagePercent[0] = c.slippage;
    settings.SpreadSize[0] = c.spread;
    double price = -1;
    int32_t noAdjust = -1;
    EXPECT_EQ(Entry(c.kind, c.isShort, c.order, c.next, &price, &noAdjust), c.result) << c.what;
    EXPECT_NEAR(price, c.price, 1e-9) << c.what;
    EXPECT_EQ(noAdjust, c.noAdjust) << c.what;
  }
}

TEST_F(FillPricesTest, EntryFormulaThatFailsAndTheLastBar) {
  double price;
  int32_t noAdjust;
  context.bars = {Bar(10, 10, 10, 10), Bar(10, 10, 10, 10)};
  context.currentBar = 0;
  formula.values = {};  // no value at bar 0
  EXPECT_NE(ComputeEntryFillPrice(&price, Opaque(&context), Opaque(&formula), nullptr, 0, &noAdjust, &settings, 0), 0);
  EXPECT_EQ(context.errorFlag, 1);
  // A stop decided on the last bar has no next bar to fill on.
  context.currentBar = 1;
  formula.values = {{1, 10}};
  EXPECT_EQ(ComputeEntryFillPrice(&price, Opaque(&context), Opaque(&formula), nullptr, 2, &noAdjust, &settings, 0), 1);
  EXPECT_EQ(context.errorFlag, 0) << "cleared before the evaluation";
}

TEST_F(FillPricesTest, ForexHalfSpreadCountsInTicks) {
  // Spread 2 ticks of 0.0001: the adjusted range of a buy limit at 1.1000 is 1.0999.
  context.securityKind = 3;
  context.tick = 0.0001;
  settings.LimitOrdersWithinAdjustedRange = 1;
  settings.SpreadSize[3] = 2;
  double price;
  int32_t noAdjust;
  EXPECT_EQ(Entry(1, 0, 1.1000, Bar(1.1010, 1.1020, 1.0999, 1.1), &price, &noAdjust), 0);
  EXPECT_EQ(Entry(1, 0, 1.1000, Bar(1.1010, 1.1020, 1.1000, 1.1), &price, &noAdjust), 1);
}

TEST_F(FillPricesTest, ExitOrdersAndTheBarCache) {
  context.bars = {Bar(12, 12.2, 11.8, 12), Bar(11.70, 11.90, 11.50, 11.8), Bar(11, 11.4, 10.9, 11.2)};
  context.currentBar = 1;
  double price = 0;
  int32_t noAdjust = -1, marker = 0;

  // A short position's buy stop at 12.00 from the previous bar's formula; the high is 11.90.
  formula.values = {{0, 12.00}};
  EXPECT_EQ(ComputeExitFillPrice(&price, Opaque(&context), Opaque(&formula), nullptr, 2, &noAdjust, &settings, 1, 0, &marker), 1);
  EXPECT_EQ(marker, 0);
  EXPECT_EQ(context.gtcFilled, 0);
  // Not filled, but the exit condition already said exit: 0, and the caller exits at its price.
  marker = 1;
  EXPECT_EQ(ComputeExitFillPrice(&price, Opaque(&context), Opaque(&formula), nullptr, 2, &noAdjust, &settings, 1, 0, &marker), 0);
  EXPECT_EQ(context.gtcFilled, 0);

  // A long position's sell stop at 11.60 (a given price, no formula needed) fills inside the bar.
  marker = 0;
  EXPECT_EQ(ComputeExitFillPrice(&price, Opaque(&context), nullptr, nullptr, 2, &noAdjust, &settings, 0, 11.60, &marker), 0);
  EXPECT_DOUBLE_EQ(price, 11.60);
  EXPECT_EQ(noAdjust, 0);
  EXPECT_EQ(marker, 1);
  EXPECT_EQ(context.gtcFilled, 1);
  EXPECT_DOUBLE_EQ(context.gtcPrice, 11.60);

  // Asked again on the same bar, by another rule at another price: the stored fill, untested.
  const int before = formula.evaluations;
  marker = 0;
  EXPECT_EQ(ComputeExitFillPrice(&price, Opaque(&context), Opaque(&formula), nullptr, 1, &noAdjust, &settings, 0, 11.85, &marker), 0);
  EXPECT_DOUBLE_EQ(price, 11.60);
  EXPECT_EQ(formula.evaluations, before);

  // The next bar: the run clears the cache. A market exit takes the formula at the current bar.
  context.currentBar = 2;
  context.gtcFilled = 0;
  formula.values = {{2, 11.25}};
  EXPECT_EQ(ComputeExitFillPrice(&price, Opaque(&context), Opaque(&formula), nullptr, 0, &noAdjust, &settings, 0, 0, &marker), 0);
  EXPECT_DOUBLE_EQ(price, 11.25);
  EXPECT_EQ(context.gtcFilled, 0) << "a market exit is not a fill of the bar";
  // A limit exit whose formula has no value at the previous bar fails.
  EXPECT_NE(ComputeExitFillPrice(&price, Opaque(&context), Opaque(&formula), nullptr, 1, &noAdjust, &settings, 0, 0, &marker), 0);
  EXPECT_EQ(context.errorFlag, 1);
}

TEST_F(FillPricesTest, LongSellLimitExitGapsUpToTheOpen) {
  context.bars = {Bar(10, 10.2, 9.8, 10), Bar(10.60, 10.70, 10.40, 10.5)};
  context.currentBar = 1;
  settings.SlippagePercent[0] = 1;
  settings.SpreadSize[0] = 0.04;
  double price;
  int32_t noAdjust, marker = 0;
  // 10.60 x 0.99 - 0.02 = 10.474, down to 10.47: better than the limit of 10.30 for the seller.
  EXPECT_EQ(ComputeExitFillPrice(&price, Opaque(&context), nullptr, nullptr, 1, &noAdjust, &settings, 0, 10.30, &marker), 0);
  EXPECT_NEAR(price, 10.47, 1e-9);
  EXPECT_EQ(noAdjust, 1);
  EXPECT_EQ(context.gtcState, 1);
}

TEST_F(FillPricesTest, WithoutABinderNothingFills) {
  SetFillContextBinder(nullptr);
  double price = 5;
  int32_t noAdjust = 0, marker = 0;
  context.bars = {Bar(10, 10, 10, 10)};
  EXPECT_NE(ComputeExitFillPrice(&price, Opaque(&context), nullptr, nullptr, 2, &noAdjust, &settings, 0, 10, &marker), 0);
  EXPECT_EQ(marker, 0);
}

TEST_F(FillPricesTest, NullSettingsMeanTheCurrentBlock) {
  const TradeSettings saved = CurrentTradeSettings;
  CurrentTradeSettings = PlainTradeSettings();
  CurrentTradeSettings.LimitOrdersWithinAdjustedRange = 1;
  CurrentTradeSettings.SlippagePercent[0] = 1;
  CurrentTradeSettings.SpreadSize[0] = 0.04;
  context.bars = {Bar(10, 10, 10, 10), Bar(10.00, 10.20, 9.85, 10)};
  formula.values = {{0, 9.90}};
  double price;
  int32_t noAdjust;
  EXPECT_EQ(ComputeEntryFillPrice(&price, Opaque(&context), Opaque(&formula), nullptr, 1, &noAdjust, nullptr, 0), 1);
  CurrentTradeSettings = saved;
}

}  // namespace
}  // namespace mv
