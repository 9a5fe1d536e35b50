// links: mv_formula mv_prices mv_db mv_core
// Bars per second of each of the 39 candlestick patterns over 1,000,000 bars, run as a compiled
// call node is (CallFormula into work series 0), and how many bars each pattern marked. The
// prices are a random walk in whole cents, so that equal prices (dojis, shaven bars, tweezers)
// occur as often as they do in real daily data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "formula/BuiltinsCandles.h"
#include "formula/EvalContext.h"
#include "formula/FormulaCall.h"
#include "formula/FormulaIds.h"
#include "SyntheticPrices.h"

namespace {

using namespace mv;

constexpr int32_t kBars = 1000000;

std::vector<Prices> CentWalk(int32_t count) {
  std::mt19937 random(29);
  std::normal_distribution<double> move(0.0, 0.015);
  std::uniform_int_distribution<int> shadow(0, 40);
  std::vector<Prices> bars(static_cast<size_t>(count));
  double close = 40.0;
  for (int32_t i = 0; i < count; ++i) {
    Prices& bar = bars[static_cast<size_t>(i)];
    const double open = std::round(close * (1.0 + move(random) / 4.0) * 100) / 100;
    close = std::round(close * std::exp(move(random)) * 100) / 100;
    bar.date = 20000101 + i;
    bar.open = open;
    bar.close = close;
    bar.high = std::max(open, close) + shadow(random) / 100.0;
    bar.low = std::min(open, close) - shadow(random) / 100.0;
    bar.volume = 1000;
  }
  return bars;
}

// One context over the million bars, shared by every pattern's benchmark.
struct Market {
  std::vector<Prices> bars = CentWalk(kBars);
  RunSymbol symbol;
  EvalContext* context = nullptr;

  Market() {
    symbol.prices = bars.data();
    symbol.barCount = kBars;
    context = CreateEvalContext();
    context->symbol = &symbol;
    context->prices = bars.data();
    mv::bench::RequireDone(ResizeWorkGlobal(context, kBars), "ResizeWorkGlobal");
  }
  ~Market() { FreeEvalContext(context); }
};

Market& TheMarket() {
  static Market market;
  return market;
}

void Pattern(benchmark::State& state, int32_t id) {
  Market& market = TheMarket();
  EvalContext* context = market.context;
  ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
  node->kind = kNodeFormula;
  node->dataType = kTypeNumber;
  node->formulaId = id;
  char text[kErrorTextSize] = {};
  // The first call allocates the work series; that is not the pattern's cost.
  context->callCounter = 0;
  mv::bench::RequireDone(CallFormula(node, 1, text, context), "CallFormula");
  for (auto _ : state) {
    context->callCounter = 0;
    if (CallFormula(node, 1, text, context) != 0) {
      state.SkipWithError(text);
      break;
    }
    benchmark::DoNotOptimize(context->workGlobal[0][kBars - 1].value);
  }
  int64_t marked = 0;
  for (int32_t i = 0; i < kBars; ++i) marked += context->workGlobal[0][i].value == 1;
  state.counters["marked"] = static_cast<double>(marked);
  state.SetItemsProcessed(state.iterations() * kBars);
}

}  // namespace

int main(int argc, char** argv) {
  for (int32_t id = kFirstCandleFormulaId; id <= kLastCandleFormulaId; ++id) {
    const std::string name = std::to_string(id) + "_" + std::string(FormulaIdName(id));
    benchmark::RegisterBenchmark(name.c_str(), Pattern, id)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
