// links: mv_results mv_formula mv_prices mv_db mv_core
// The Screener's run over a synthetic universe: 5,000 securities of 2,520 daily bars each in
// table sym of a real securities database, screened on the last date with the selection
// "close > mov(close, 200, s)" and the ranks rsi(14), proc(close, 20) and close / mov(close,
// 50, s). Figures: securities ranked per second and the split of the run's time (price read,
// price sources, evaluation). Beside it pandas computes the same over the same bars, loaded
// before its clock starts (bench/screener_reference.py); "pandas_s" is its time for the screen.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SecuritiesUniverse.h"
#include "SyntheticPrices.h"
#include "core/AppState.h"
#include "core/DataFolder.h"
#include "core/Dates.h"
#include "core/Folders.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/TableEngine.h"
#include "db/TableLayerHooks.h"
#include "db/TableRows.h"
#include "prices/PriceFile.h"
#include "results/ScreenRun.h"

namespace {

constexpr int kBars = 2520;
constexpr int kSymbols = 5000;

struct Data {
  Data() : dates(mv::bench::WeekdaysFrom(20100104, kBars)) {
    folder = mv::bench::MakeSecuritiesUniverse(
        "bench_screener", {mv::TABLE_SYM, mv::TABLE_PGP, mv::TABLE_GRS, mv::TABLE_EXC, mv::TABLE_CFG}, kSymbols, dates);
  }
  ~Data() { std::filesystem::remove_all(folder); }
  std::vector<int32_t> dates;
  std::string folder;
};

Data& TheData() {
  static Data data;
  return data;
}

mv::ScreenRequest Request() {
  mv::ScreenRequest request;
  request.date = mv::DateIntToDayNumber(TheData().dates.back());
  request.sector = "[All Securities]";
  request.selection = "close > mov(close, 200, s)";
  request.rankFormulas[0] = "rsi(14)";
  request.rankFormulas[1] = "proc(close, 20)";
  request.rankFormulas[2] = "close / mov(close, 50, s)";
  request.rankCount = 3;
  return request;
}

// The closes as the program reads them, for pandas; its seconds for the screen.
double PandasSeconds() {
  const std::string csv = TheData().folder + "/closes.csv";
  {
    std::ofstream out(csv);
    out.precision(17);
    std::vector<mv::Prices> bars(kBars);
    for (int i = 1; i <= kSymbols; ++i) {
      const int n = mv::ReadPriceFile(nullptr, i, nullptr, bars.data(), kBars, mv::PERIOD_DAILY, nullptr);
      for (int b = 0; b < n; ++b) out << (b ? "," : "") << bars[static_cast<size_t>(b)].close;
      out << "\n";
    }
  }
  const std::string command = "/usr/bin/python3 " MV_SOURCE_DIR "/bench/screener_reference.py '" + csv + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  double seconds = -1;
  if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
  // The rest of its output is read, so that the peer does not write into a closed pipe.
  char rest[256];
  while (std::fgets(rest, sizeof rest, pipe)) {
  }
  pclose(pipe);
  return seconds;
}

void BM_Screen(benchmark::State& state) {
  TheData();
  mv::ScreenerRunState run;
  mv::ScreenRunTimings timings;
  run.timings = &timings;
  const mv::ScreenRequest request = Request();
  size_t selected = 0;
  for (auto _ : state) {
    mv::bench::RequireDone(mv::RunScreen(run, request), "RunScreen");
    selected = run.results.size();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["selected"] = static_cast<double>(selected);
  state.counters["symbols/s"] =
      benchmark::Counter(kSymbols, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["read_s"] = timings.readSeconds / n;
  state.counters["sources_s"] = timings.sourcesSeconds / n;
  state.counters["eval_s"] = timings.evalSeconds / n;
  static const double pandas = PandasSeconds();
  state.counters["pandas_s"] = pandas;
}
BENCHMARK(BM_Screen)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
