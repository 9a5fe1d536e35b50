// links: mv_formula mv_prices mv_db mv_core
// Bars per second of the built-in routines built so far (wlr, high, low) at 10,000 bars with
// typical lengths, and the per-symbol reload of a compiled set of calls, which is what every
// run pays once per symbol. The n-bar extremes rescan their window when the extreme leaves it,
// so the highs of a falling series (a new scan at every bar) are measured beside a random walk.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "formula/EvalContext.h"
#include "formula/FormulaCall.h"
#include "formula/FormulaIds.h"
#include "SyntheticPrices.h"

namespace {

using namespace mv;

std::vector<Prices> Walk(int count, bool falling) {
  std::mt19937 random(7);
  std::normal_distribution<double> move(0.0, 0.018);
  std::vector<Prices> bars(static_cast<size_t>(count));
  double close = falling ? 1e6 : 40.0;
  for (int i = 0; i < count; ++i) {
    Prices& bar = bars[static_cast<size_t>(i)];
    close = falling ? close * 0.999 : close * std::exp(move(random));
    bar.date = 20000101 + i;
    bar.open = bar.close = close;
    bar.high = close * 1.004;
    bar.low = close * 0.996;
    bar.volume = 1000;
  }
  return bars;
}

struct Compiled {
  std::vector<Prices> bars;
  RunSymbol symbol;
  EvalContext* context = nullptr;
  std::vector<ExpressionNode*> calls;

  Compiled(int count, bool falling, int32_t id, std::vector<int> lengths) : bars(Walk(count, falling)) {
    symbol.prices = bars.data();
    symbol.barCount = count;
    context = CreateEvalContext();
    context->symbol = &symbol;
    context->prices = bars.data();
    mv::bench::RequireDone(ResizeWorkGlobal(context, count), "ResizeWorkGlobal");
    for (int n : lengths) {
      ExpressionNode* days = ManageExpressionNodes(context, kPoolNext);
      days->kind = kNodeInteger;
      days->integerValue = n;
      ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
      node->kind = kNodeFormula;
      node->formulaId = id;
      if (id == kFormulaWlr) {
        node->params[0] = days;
      } else {
        ExpressionNode* field = ManageExpressionNodes(context, kPoolNext);
        field->kind = kNodeClose;
        node->params[0] = field;
        node->params[1] = days;
      }
      char text[kErrorTextSize];
      mv::bench::RequireDone(CallFormula(node, 1, text, context), "CallFormula");
      PriceSourceItem* item = ManagePriceSourceItems(context, kPoolNext);
      item->node = node;
      item->mode = 1;
      calls.push_back(node);
    }
  }
  ~Compiled() { FreeEvalContext(context); }
};

void Routine(benchmark::State& state, int32_t id, bool falling) {
  Compiled compiled(10000, falling, id, {static_cast<int>(state.range(0))});
  for (auto _ : state) {
    ManagePriceSourceItems(compiled.context, kSourcesReload);
    benchmark::DoNotOptimize(compiled.context->workGlobal[0][9999].value);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_Wlr(benchmark::State& state) { Routine(state, kFormulaWlr, false); }
void BM_HighWalk(benchmark::State& state) { Routine(state, kFormulaHigh, false); }
void BM_HighFalling(benchmark::State& state) { Routine(state, kFormulaHigh, true); }
BENCHMARK(BM_Wlr)->Arg(14)->Arg(50)->Arg(200);
BENCHMARK(BM_HighWalk)->Arg(14)->Arg(50)->Arg(200);
BENCHMARK(BM_HighFalling)->Arg(14)->Arg(50)->Arg(200);

// Reload of ten wlr calls for a new symbol of 5,000 bars: the per-symbol cost of a formula set.
void BM_ReloadTenCalls(benchmark::State& state) {
  Compiled compiled(5000, false, kFormulaWlr, {5, 9, 14, 20, 25, 30, 50, 100, 150, 200});
  for (auto _ : state) {
    ManagePriceSourceItems(compiled.context, kSourcesReload);
    benchmark::DoNotOptimize(compiled.context->errorFlag);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReloadTenCalls)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
