// links: mv_formula mv_prices mv_db mv_core
// A 20-bar simple average three ways, over 5,000 bars for each of 1,000 symbols: a script
// custom formula that sums the shifted closes in a while loop (with ref(), and for formula sets
// without it from differences of mov), the same average from
// Sampleplug's userMovingAverage (a user-formula library), and the built-in mov. Each formula
// is compiled once, as a run compiles it, and recomputed per symbol (the reload every run pays
// per symbol); the figures are per symbol.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/Folders.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "formula/Compile.h"
#include "formula/EvalContext.h"
#include "SyntheticPrices.h"

namespace {

using namespace mv;

constexpr int kBars = 5000;
constexpr int kSymbols = 1000;
// Distinct price histories, cycled over the symbols (1,000 histories would be 240 MB).
constexpr int kHistories = 16;

std::vector<std::vector<Prices>> MakeHistories() {
  std::vector<std::vector<Prices>> histories;
  std::mt19937 random(11);
  std::normal_distribution<double> move(0.0, 0.018);
  for (int h = 0; h < kHistories; ++h) {
    std::vector<Prices> bars(kBars);
    double close = 20.0 + h;
    for (int i = 0; i < kBars; ++i) {
      close *= std::exp(move(random));
      bars[static_cast<size_t>(i)].date = 20000101 + i;
      bars[static_cast<size_t>(i)].open = bars[static_cast<size_t>(i)].high = bars[static_cast<size_t>(i)].low =
          bars[static_cast<size_t>(i)].close = std::round(close * 100) / 100;
      bars[static_cast<size_t>(i)].volume = 1000;
    }
    histories.push_back(std::move(bars));
  }
  return histories;
}

// A temporary data folder with a system database whose usr table holds the script and the
// Sampleplug formula, and Sampleplug in the data folder. Set up once.
struct Installation {
  std::string root;
  std::string error;
  Installation() {
    char pattern[] = "/tmp/mvbench_scripts_XXXXXX";
    if (!mkdtemp(pattern)) {
      error = "no temporary folder";
      return;
    }
    root = std::string(pattern) + "/";
    std::filesystem::create_directories(root + "program");
    std::ofstream(root + "program/redirect.ini") << "[Morvelandium]\nRedirectPath=" << root << "base\n";
    SetProgramFolderForTesting(root + "program");
    ResetBaseDataFolderForTesting();
    std::filesystem::create_directories(GetDataFolder());
    const std::string library = GetDataFolder() + "sampleplug.so";
    std::filesystem::copy_file(MV_SAMPLEPLUG_LIBRARY, library, std::filesystem::copy_options::overwrite_existing);
    chmod(library.c_str(), 0644);

    StartTableEngine();
    mv::bench::RequireDone(SetTableDirectory(&SystemDb, root + "system"), "SetTableDirectory");
    std::string path;
    mv::bench::RequireDone(BuildTablePath(&SystemDb, TABLE_USR, &path), "BuildTablePath");
    if (CreateCatalogueTable(path, TABLE_USR) != 0) {
      error = "usr table not created";
      return;
    }
    Add("Avg20", 1, 0, "", "k = 0; acc = 0; while(k < 20) { acc += ref(close, 0 - k); k += 1; }; Avg20 = acc / 20;");
    // The same loop for a formula set without ref(): the k-th close back is the difference of
    // two running sums, k+1 times mov over k+1 bars less k times mov over k bars.
    Add("Avg20m", 1, 0, "",
        "k = 1; acc = close; while(k < 20) { acc += mov(close, k + 1, s) * (k + 1) - mov(close, k, s) * k; k += 1; "
        "}; Avg20m = acc / 20;");
    Add("userMovingAverage", 0, 1, "sampleplug.so", "");
    RegisterCacheLoaders();
    mv::bench::RequireDone(ReloadCache(CustomFormulaCache), "ReloadCache");
  }
  ~Installation() {
    SetProgramFolderForTesting("");
    ResetBaseDataFolderForTesting();
    if (!root.empty()) std::filesystem::remove_all(root);
  }
  void Add(const char* name, int32_t type, int32_t parms, const char* dll, const char* script) {
    CustomFormulaRecord record{};
    std::snprintf(record.name, sizeof record.name, "%s", name);
    std::snprintf(record.dll, sizeof record.dll, "%s", dll);
    std::snprintf(record.script, sizeof record.script, "%s", script);
    record.type = type;
    record.parms = parms;
    LocalTableHandle local(&SystemDb);
    std::string failure;
    if (cbinsert(nullptr, &local.handle, &record, &failure) != 0) error = failure;
  }
};

Installation& Installed() {
  static Installation installation;
  return installation;
}

void PerSymbol(benchmark::State& state, const char* formula) {
  Installation& installation = Installed();
  if (!installation.error.empty()) {
    state.SkipWithError(installation.error.c_str());
    return;
  }
  static const std::vector<std::vector<Prices>> histories = MakeHistories();
  RunSymbol symbol;
  std::vector<Prices> bars = histories[0];
  symbol.prices = bars.data();
  symbol.barCount = kBars;
  EvalContext* context = CreateEvalContext();
  context->symbol = &symbol;
  context->prices = bars.data();
  mv::bench::RequireDone(ResizeWorkGlobal(context, kBars), "ResizeWorkGlobal");
  char error[kErrorTextSize] = {};
  if (CompileFormula(formula, kCompileRun, error, ManageEvalContext(context, kPoolNext), context, 1) != 0) {
    state.SkipWithError((std::string(formula) + ": " + error).c_str());
    FreeEvalContext(context);
    return;
  }
  ManageEvalContext(context, kConditionsSave);
  int64_t symbols = 0;
  for (auto _ : state) {
    for (int s = 0; s < kSymbols; ++s) {
      const std::vector<Prices>& history = histories[static_cast<size_t>(s % kHistories)];
      symbol.prices = const_cast<Prices*>(history.data());
      context->prices = symbol.prices;
      ManagePriceSourceItems(context, kSourcesReload);
      benchmark::DoNotOptimize(context->workGlobal[0][kBars - 1].value);
    }
    symbols += kSymbols;
  }
  if (context->errorFlag) state.SkipWithError(context->errorText);
  state.counters["symbols/s"] = benchmark::Counter(static_cast<double>(symbols), benchmark::Counter::kIsRate);
  state.counters["s/symbol"] =
      benchmark::Counter(static_cast<double>(symbols), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  FreeEvalContext(context);
}

void ScriptLoop(benchmark::State& state) { PerSymbol(state, "Avg20() > 0"); }
void ScriptLoopOfMovDifferences(benchmark::State& state) { PerSymbol(state, "Avg20m() > 0"); }
void SampleplugAverage(benchmark::State& state) { PerSymbol(state, "userMovingAverage(20) > 0"); }
void BuiltinMov(benchmark::State& state) { PerSymbol(state, "mov(close, 20, s) > 0"); }

BENCHMARK(ScriptLoop)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(ScriptLoopOfMovDifferences)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(SampleplugAverage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BuiltinMov)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
