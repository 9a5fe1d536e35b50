// links: mv_formula mv_prices mv_db mv_core
// Conditions nested in the condition of if() and dayssince(), 5 to 30 levels deep over 3,000
// bars: the compilation of the formula and its reload for a new symbol, as a run pays them.
// Each level's stored condition is worked out once per symbol, so the time grows with the
// depth in a straight line; "per_level" is the time divided by the depth and stays flat.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "SyntheticPrices.h"
#include "formula/Compile.h"
#include "formula/EvalContext.h"

namespace {

using namespace mv;

constexpr int kBars = 3000;

// `depth` levels, by turns if(inner, high, low) > close and dayssince(inner) < 3, on a
// comparison of two averages.
std::string Nested(int depth) {
  std::string text = "mov(close, 5, s) > mov(close, 20, e)";
  for (int level = 1; level <= depth; ++level) {
    text = level % 2 ? "if(" + text + ", high, low) > close" : "dayssince(" + text + ") < 3";
  }
  return text;
}

struct NestedFormula {
  std::vector<Prices> first = bench::RandomWalk(1, bench::WeekdaysFrom(20000103, kBars));
  std::vector<Prices> second = bench::RandomWalk(2, bench::WeekdaysFrom(20000103, kBars));
  RunSymbol symbol;
  EvalContext* context = CreateEvalContext();
  ConditionNode* root = nullptr;
  std::string text;

  explicit NestedFormula(int depth) : text(Nested(depth)) {
    Use(first);
    context->symbol = &symbol;
  }
  ~NestedFormula() { FreeEvalContext(context); }

  void Use(std::vector<Prices>& bars) {
    symbol.prices = bars.data();
    symbol.barCount = kBars;
    context->prices = bars.data();
  }
  int Compile() {
    ManageEvalContext(context, kPoolRewind);
    ManageExpressionNodes(context, kPoolRewind);
    ManagePriceSourceItems(context, kPoolRewind);
    context->callCounter = 0;
    root = ManageEvalContext(context, kPoolNext);
    char message[kErrorTextSize] = {};
    return CompileFormula(text, kCompileRun, message, root, context, 1);
  }
};

void PerLevel(benchmark::State& state) {
  state.counters["per_level"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_CompileNested(benchmark::State& state) {
  NestedFormula formula(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (formula.Compile() != 0) state.SkipWithError("the formula did not compile");
  }
  PerLevel(state);
}
BENCHMARK(BM_CompileNested)->DenseRange(5, 30, 5)->Unit(benchmark::kMillisecond);

// The reload a run makes for each further symbol, alternating between two symbols.
void BM_ReloadNested(benchmark::State& state) {
  NestedFormula formula(static_cast<int>(state.range(0)));
  if (formula.Compile() != 0) state.SkipWithError("the formula did not compile");
  bool second = false;
  for (auto _ : state) {
    second = !second;
    formula.Use(second ? formula.second : formula.first);
    formula.context->errorFlag = 0;
    ManagePriceSourceItems(formula.context, kSourcesReload);
    if (formula.context->errorFlag) state.SkipWithError(formula.context->errorText);
  }
  PerLevel(state);
}
BENCHMARK(BM_ReloadNested)->DenseRange(5, 30, 5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
