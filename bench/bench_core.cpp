// links: mv_core
#include <benchmark/benchmark.h>

#include "core/CompareDoubles.h"

static void BM_CompareDoubles(benchmark::State& state) {
  double a = 1234.5678, b = 1234.5679;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mv::CompareDoubles(a, b));
    // Nudging a on every pass gives each call fresh input, so the compare cannot be folded away.
    a += 1e-9;
  }
}
BENCHMARK(BM_CompareDoubles);

BENCHMARK_MAIN();
