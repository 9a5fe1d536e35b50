// links: mv_formula mv_prices mv_db mv_core
// The main road of a back-test: a strategy's entry and exit formulas compiled once, then for
// each of 1,000 symbols of 5,000 bars the formula calls recomputed over the symbol's bars
// (operation 6 of ManagePriceSourceItems) and the condition tree walked at every bar.
//
// Entry: close > mov(close, 50, s) and wlr(14) < -80 and mov(close, 12, e) > mov(close, 26, e)
// Exit:  close < mov(close, 20, e)
//
// Printed: µs per symbol per formula set (reload and bar walk), and ns per bar of the tree
// walk alone (set the bar, per-bar reset, EvaluateConditionTree).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "formula/Compile.h"
#include "formula/Evaluate.h"
#include "SyntheticPrices.h"

namespace {

using namespace mv;
using Clock = std::chrono::steady_clock;

constexpr int kSymbols = 1000;
constexpr int kBars = 5000;
constexpr int kDistinctSeries = 16;  // symbols cycle through these to keep the memory small

const char* const kEntry =
    "close > mov(close, 50, s) and wlr(14) < -80 and mov(close, 12, e) > mov(close, 26, e)";
const char* const kExit = "close < mov(close, 20, e)";

std::vector<Prices> RandomWalk(unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> move(0.0, 0.018);
  std::vector<Prices> bars(kBars);
  double close = 40;
  for (int i = 0; i < kBars; ++i) {
    Prices& bar = bars[static_cast<size_t>(i)];
    const double open = close;
    close *= std::exp(move(random));
    bar.date = 20000101 + i;
    bar.open = open;
    bar.close = close;
    bar.high = std::max(open, close) * 1.005;
    bar.low = std::min(open, close) * 0.995;
    bar.volume = 100000 + i;
  }
  return bars;
}

struct FormulaSet {
  EvalContext* context = nullptr;
  ConditionNode* root = nullptr;
};

bool CompileSet(FormulaSet& set, const char* text, RunSymbol& symbol) {
  set.context = CreateEvalContext();
  if (!set.context) return false;
  set.context->symbol = &symbol;
  set.context->prices = symbol.prices;
  mv::bench::RequireDone(ResizeWorkGlobal(set.context, symbol.barCount), "ResizeWorkGlobal");
  ManageEvalContext(set.context, kPoolRewind);
  ManageExpressionNodes(set.context, kPoolRewind);
  ManagePriceSourceItems(set.context, kPoolRewind);
  set.root = ManageEvalContext(set.context, kPoolNext);
  char message[kErrorTextSize] = {};
  if (CompileFormula(text, kCompileRun, message, set.root, set.context, 1) != 0) {
    std::fprintf(stderr, "%s: %s\n", text, message);
    return false;
  }
  ManageEvalContext(set.context, kConditionsSave);
  return true;
}

void BM_MainRoad(benchmark::State& state) {
  std::vector<std::vector<Prices>> series;
  for (int i = 0; i < kDistinctSeries; ++i) series.push_back(RandomWalk(17 + static_cast<unsigned>(i)));
  RunSymbol symbol;
  symbol.prices = series[0].data();
  symbol.barCount = kBars;
  FormulaSet sets[2];
  if (!CompileSet(sets[0], kEntry, symbol) || !CompileSet(sets[1], kExit, symbol)) {
    state.SkipWithError("the formulas do not compile");
    return;
  }
  double reloadSeconds = 0, walkSeconds = 0;
  int64_t trueBars = 0, walkedBars = 0, symbolSets = 0;
  for (auto _ : state) {
    for (int s = 0; s < kSymbols; ++s) {
      symbol.prices = series[static_cast<size_t>(s % kDistinctSeries)].data();
      for (FormulaSet& set : sets) {
        EvalContext* c = set.context;
        const auto t0 = Clock::now();
        c->prices = symbol.prices;
        mv::bench::RequireDone(ResizeWorkGlobal(c, symbol.barCount), "ResizeWorkGlobal");
        ManagePriceSourceItems(c, kSourcesReload);
        const auto t1 = Clock::now();
        for (int32_t bar = 0; bar < symbol.barCount; ++bar) {
          c->currentBar = bar;
          ManageEvalContext(c, kConditionsRestore);
          c->errorFlag = 0;
          const int value = EvaluateConditionTree(set.root, c);
          trueBars += value && !c->errorFlag;
        }
        const auto t2 = Clock::now();
        reloadSeconds += std::chrono::duration<double>(t1 - t0).count();
        walkSeconds += std::chrono::duration<double>(t2 - t1).count();
        walkedBars += symbol.barCount;
        ++symbolSets;
      }
    }
  }
  benchmark::DoNotOptimize(trueBars);
  state.counters["us_per_symbol_per_set"] = (reloadSeconds + walkSeconds) * 1e6 / static_cast<double>(symbolSets);
  state.counters["us_per_symbol_both_sets"] =
      (reloadSeconds + walkSeconds) * 1e6 / static_cast<double>(symbolSets / 2);
  state.counters["us_reload_per_symbol_per_set"] = reloadSeconds * 1e6 / static_cast<double>(symbolSets);
  state.counters["ns_per_bar_tree_walk"] = walkSeconds * 1e9 / static_cast<double>(walkedBars);
  std::printf("entry: %s\nexit:  %s\n%d symbols x %d bars: %.1f us per symbol per formula set "
              "(reload %.1f, walk %.1f), %.1f ns per bar of the tree walk\n",
              kEntry, kExit, kSymbols, kBars,
              (reloadSeconds + walkSeconds) * 1e6 / static_cast<double>(symbolSets),
              reloadSeconds * 1e6 / static_cast<double>(symbolSets), walkSeconds * 1e6 / static_cast<double>(symbolSets),
              walkSeconds * 1e9 / static_cast<double>(walkedBars));
  for (FormulaSet& set : sets) FreeEvalContext(set.context);
}
BENCHMARK(BM_MainRoad)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
