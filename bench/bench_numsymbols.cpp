// links: mv_formula mv_prices mv_db mv_core
// The NumSymbols generation over a synthetic universe: 500 securities of 5,000 daily bars each
// in table sym of a real securities database, with the condition "close > mov(close, 50, E)"
// evaluated at every bar of every security and the pair stored (cdn row and conditions file).
// It runs on one thread per processor (argument 0) and on one thread; the figure of interest
// is the time of one generation and the gain of the threads. Before timing, both forms are run
// once and their conditions files compared: "identical 1" says the counts do not depend on the
// number of threads.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "core/DataFolder.h"
#include "core/Dates.h"
#include "core/Folders.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/TableEngine.h"
#include "db/TableLayerHooks.h"
#include "db/TableRows.h"
#include "formula/NumSymbols.h"
#include "prices/PriceFile.h"
#include "SecuritiesUniverse.h"
#include "SyntheticPrices.h"

namespace {

constexpr int kBars = 5000;
constexpr int kSymbols = 500;
const char* const kCondition = "close > mov(close, 50, E)";

struct Data {
  Data() {
    folder = mv::bench::MakeSecuritiesUniverse("bench_numsymbols", {mv::TABLE_SYM, mv::TABLE_CDN, mv::TABLE_CFG},
                                               kSymbols, mv::bench::WeekdaysFrom(19850102, kBars));
  }
  ~Data() { std::filesystem::remove_all(folder); }
  std::string folder;
};

Data& TheData() {
  static Data data;
  return data;
}

// One generation of the pair on `threads` threads (0: one per processor), from an empty
// NumSymbols database; the bytes of its conditions file.
std::string Generate(int32_t threads) {
  mv::bench::RequireDone(mv::DeleteConditionFiles(), "DeleteConditionFiles");
  mv::NumSymbolsWorkers = threads;
  int32_t ident = 0;
  std::string error;
  if (mv::GenerateNumSymbols("All Securities", kCondition, &ident, error, nullptr) != 0 || ident == 0) {
    std::fprintf(stderr, "generation failed: %s\n", error.c_str());
    return {};
  }
  std::ifstream in(mv::MakeConditionsPath(ident), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void BM_GenerateNumSymbols(benchmark::State& state) {
  TheData();
  static const bool identical = [] {
    const std::string one = Generate(1);
    return !one.empty() && one == Generate(0);
  }();
  const int32_t threads = static_cast<int32_t>(state.range(0));
  for (auto _ : state) Generate(threads);
  state.counters["threads"] = threads > 0 ? threads : std::thread::hardware_concurrency();
  state.counters["identical"] = identical ? 1 : 0;
  // Seconds per security ("1.8m" reads 1.8 ms).
  state.counters["s/symbol"] = benchmark::Counter(
      kSymbols, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GenerateNumSymbols)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
