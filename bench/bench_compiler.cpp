// links: mv_formula mv_prices mv_db mv_core
// Compiles per second of a 4,000-character strategy with 40 formula calls: the syntax check a
// setup dialog runs on every verify (nothing computed), and the compile of a run, which also
// computes every call once over 2,500 bars. Repeated calls come from the operand cache, so the
// strategy names 40 different ones.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "formula/Compile.h"
#include "SyntheticPrices.h"

namespace {

using namespace mv;

std::string Strategy() {
  std::string text = "// Breakout with confirmation\r\n";
  int call = 0;
  while (call < 40) {
    const int n = 5 + call;
    char condition[200];
    std::snprintf(condition, sizeof condition,
                  "(high(close, %d) > low(close, %d) * 1.0%d and wlr(%d) < -20 - %d / 2)", n, n + 1, call % 10, n,
                  call);
    call += 3;
    if (text.size() > 40) text += call % 2 ? " or\r\n" : " and\r\n";
    text += condition;
    if (call < 40) {
      std::snprintf(condition, sizeof condition, " and high(open, %d) - low(open, %d) > (close - open) * 2", n, n);
      text += condition;
      call += 2;
    }
  }
  // Pad with a comment block to the strategy's usual size.
  while (text.size() < 4000) text += "\r\n// tuned on the 2018 to 2022 sample, re-check after each data update";
  return text;
}

struct Symbol {
  std::vector<Prices> bars;
  RunSymbol symbol;
  explicit Symbol(int count) : bars(static_cast<size_t>(count)) {
    double close = 40;
    for (int i = 0; i < count; ++i) {
      Prices& bar = bars[static_cast<size_t>(i)];
      close *= 1.0 + 0.01 * std::sin(i * 0.37);
      bar.date = 20000101 + i;
      bar.open = close * 0.998;
      bar.close = close;
      bar.high = close * 1.01;
      bar.low = close * 0.99;
      bar.volume = 1000;
    }
    symbol.prices = bars.data();
    symbol.barCount = count;
  }
};

void Compile(benchmark::State& state, int mode) {
  const std::string text = Strategy();
  Symbol symbol(2500);
  EvalContext* context = CreateEvalContext();
  context->symbol = &symbol.symbol;
  context->prices = symbol.bars.data();
  mv::bench::RequireDone(ResizeWorkGlobal(context, symbol.symbol.barCount), "ResizeWorkGlobal");
  char message[kErrorTextSize];
  for (auto _ : state) {
    ManageEvalContext(context, kPoolRewind);
    ManageExpressionNodes(context, kPoolRewind);
    ManagePriceSourceItems(context, kPoolRewind);
    context->callCounter = 0;
    ConditionNode* root = ManageEvalContext(context, kPoolNext);
    if (CompileFormula(text, mode, message, root, context, 1) != 0) {
      state.SkipWithError(message);
      break;
    }
  }
  state.counters["chars"] = static_cast<double>(text.size());
  state.counters["calls"] = static_cast<double>(context->sourcesInUse);
  state.counters["compiles/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  FreeEvalContext(context);
}

void VerifyStrategy(benchmark::State& state) { Compile(state, kCompileVerify); }
void RunStrategy(benchmark::State& state) { Compile(state, kCompileRun); }

BENCHMARK(VerifyStrategy)->Unit(benchmark::kMicrosecond);
BENCHMARK(RunStrategy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
