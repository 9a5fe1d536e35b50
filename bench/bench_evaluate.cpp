// links: mv_formula mv_prices mv_db mv_core
// The main road of a back-test: a strategy's entry and exit formulas compiled once, then for
// each of 1,000 symbols of 5,000 bars the formula calls recomputed over the symbol's bars
// (operation 6 of ManagePriceSourceItems) and the condition tree walked at every bar.
//
// Entry: close > mov(close, 50, s) and wlr(14) < -80 and mov(close, 12, e) > mov(close, 26, e)
// Exit:  close < mov(close, 20, e)
//
// Printed: µs per symbol per formula set (reload and bar walk), and ns per bar of the tree
// walk alone (set the bar, per-bar reset, EvaluateConditionTree): the least and the median of
// several passes over the 1,000 symbols, one after another on one thread, with the load.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "Interleaved.h"
#include "formula/Compile.h"
#include "formula/Evaluate.h"
#include "SyntheticPrices.h"

namespace {

using namespace mv;
using Clock = std::chrono::steady_clock;

constexpr int kSymbols = 1000;
constexpr int kBars = 5000;
constexpr int kDistinctSeries = 16;  // symbols cycle through these to keep the memory small
constexpr int kPasses = 7;           // passes over every symbol; the figures are their least and median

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
  // Per pass: µs per symbol per set in all, of the reload, of the walk; ns per bar of the walk.
  std::vector<double> totals, reloads, walks, perBar;
  int64_t trueBars = 0;
  for (auto _ : state) {
    for (int pass = 0; pass < kPasses; ++pass) {
      double reloadSeconds = 0, walkSeconds = 0;
      int64_t walkedBars = 0, symbolSets = 0;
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
      const double setCount = static_cast<double>(symbolSets);
      totals.push_back((reloadSeconds + walkSeconds) * 1e6 / setCount);
      reloads.push_back(reloadSeconds * 1e6 / setCount);
      walks.push_back(walkSeconds * 1e6 / setCount);
      perBar.push_back(walkSeconds * 1e9 / static_cast<double>(walkedBars));
    }
  }
  benchmark::DoNotOptimize(trueBars);
  const bench::Spread total = bench::SpreadOf(totals), reload = bench::SpreadOf(reloads),
                      walk = bench::SpreadOf(walks), bar = bench::SpreadOf(perBar);
  state.counters["us_per_symbol_per_set"] = total.median;
  state.counters["us_per_symbol_both_sets"] = total.median * 2;
  state.counters["us_reload_per_symbol_per_set"] = reload.median;
  state.counters["ns_per_bar_tree_walk"] = bar.median;
  std::printf("entry: %s\nexit:  %s\n%d symbols x %d bars, %d passes on one thread (%s):\n"
              "  us per symbol per formula set: min %.1f median %.1f (reload min %.1f median %.1f, "
              "walk min %.1f median %.1f)\n  ns per bar of the tree walk: min %.1f median %.1f\n",
              kEntry, kExit, kSymbols, kBars, kPasses, bench::LoadText().c_str(), total.min, total.median,
              reload.min, reload.median, walk.min, walk.median, bar.min, bar.median);
  for (FormulaSet& set : sets) FreeEvalContext(set.context);
}
BENCHMARK(BM_MainRoad)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
