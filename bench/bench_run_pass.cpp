// links: mv_run mv_formula mv_prices mv_db mv_core
// One pass of the run's worker pool, as a strategy run makes it from the drive: each worker
// compiles close > mov(close, 20, s) on its own evaluation context at the pass's first symbol,
// then for each symbol it takes reads the symbol's price file, recomputes the formula calls
// over its bars and walks the condition at every bar.
//
// Sizes: 500 symbols x 2,520 bars (10 years) and 3,000 symbols x 6,300 bars (25 years), one
// price file per symbol (a random walk of its own seed), written with the price-file writer
// into a temporary prices folder that is removed at the end (about 0.55 GB for the larger set).
//
// Printed for 1, 2, 4 and 8 workers: the pass time (the best of three passes), symbols per
// second, bar evaluations per second, the speed-up over one worker and the scaling efficiency
// (speed-up divided by the worker count), the processors kept busy during the pass (process
// processor time over wall time: well below the worker count means the workers waited, for
// each other or for a machine busy with other programs); and the cost of an empty pass.
// Workers run at normal priority here so that the figures measure the pool, not the other
// programs on the machine; the processor count and the load average are printed beside them.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "core/AppState.h"
#include "formula/Compile.h"
#include "formula/EvalContext.h"
#include "formula/Evaluate.h"
#include "formula/RunSymbol.h"
#include "prices/PriceFile.h"
#include "run/RunController.h"
#include "SyntheticPrices.h"

namespace {

using namespace mv;
using Clock = std::chrono::steady_clock;

const char* const kFormula = "close > mov(close, 20, s)";

// The price files of `symbols` symbols of `bars` bars, idents 1..symbols.
bool WritePriceFiles(int symbols, int bars) {
  std::vector<Prices> walk(static_cast<size_t>(bars));
  for (int ident = 1; ident <= symbols; ++ident) {
    std::mt19937 random(static_cast<unsigned>(ident));
    std::normal_distribution<double> move(0.0, 0.018);
    double close = 20 + ident % 80;
    for (int i = 0; i < bars; ++i) {
      Prices& bar = walk[static_cast<size_t>(i)];
      const double open = close;
      close = std::clamp(close * std::exp(move(random)), 1.0, 1e4);
      bar = Prices{};
      bar.date = 19900101 + i;  // the engine reads the bars in file order; dates need only rise
      bar.open = open;
      bar.close = close;
      bar.high = std::max(open, close) * 1.004;
      bar.low = std::min(open, close) * 0.996;
      bar.volume = 1000 + i;
    }
    if (WritePriceFile(nullptr, ident, "B" + std::to_string(ident), walk.data(), bars, 0) != 0) return false;
  }
  return true;
}

// A worker's private evaluation state: its context, the compiled condition and its bar buffer.
struct WorkerFormula {
  EvalContext* context = CreateEvalContext();
  ConditionNode* root = nullptr;
  RunSymbol symbol;
  std::vector<Prices> bars;

  explicit WorkerFormula(int maxBars) : bars(static_cast<size_t>(maxBars)) {}
  ~WorkerFormula() { FreeEvalContext(context); }

  bool Compile(std::string& error) {
    ManageEvalContext(context, kPoolRewind);
    ManageExpressionNodes(context, kPoolRewind);
    ManagePriceSourceItems(context, kPoolRewind);
    root = ManageEvalContext(context, kPoolNext);
    char text[kErrorTextSize] = {};
    if (CompileFormula(kFormula, kCompileRun, text, root, context, 1) != 0) {
      error = text;
      return false;
    }
    ManageEvalContext(context, kConditionsSave);
    return true;
  }

  // The symbol's bars on which the condition holds; -1 when its prices cannot be read, -2
  // when the formula does not compile.
  int Evaluate(RunWorker& worker, const SymbolWork& work, std::string& error) {
    const int count = ReadPriceFile(nullptr, work.SymbolIdent, nullptr, bars.data(), static_cast<int>(bars.size()),
                                    PERIOD_DAILY, nullptr);
    if (count <= 0) return -1;
    symbol.ident = work.SymbolIdent;
    symbol.prices = bars.data();
    symbol.barCount = count;
    context->symbol = &symbol;
    context->prices = bars.data();
    mv::bench::RequireDone(ResizeWorkGlobal(context, count), "ResizeWorkGlobal");
    if (worker.NeedsCompile) {
      if (!Compile(error)) return -2;
      worker.NeedsCompile = 0;
    }
    ManagePriceSourceItems(context, kSourcesReload);
    int holds = 0;
    for (int32_t bar = 0; bar < count; ++bar) {
      context->currentBar = bar;
      ManageEvalContext(context, kConditionsRestore);
      context->errorFlag = 0;
      holds += EvaluateConditionTree(root, context) != 0 && !context->errorFlag;
    }
    return holds;
  }
};

// Processor seconds the whole process has used so far.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct PassFigures {
  double seconds = 0;
  double busyWorkers = 0;  // processor seconds over wall seconds of the best pass
  double barsTrue = 0;
  double barsEvaluated = 0;
  int workers = 0;
};

PassFigures TimePasses(int requested, std::vector<SymbolWork>& symbols, int maxBars) {
  PassFigures figures;
  RunController controller;
  controller.RequestedWorkers = requested;
  controller.IdlePriority = 0;
  controller.MakeWorkerState = [maxBars](RunWorker&) {
    return std::shared_ptr<void>(std::make_shared<WorkerFormula>(maxBars));
  };
  controller.EvaluateSymbol = [](RunWorker& w, SymbolWork& s, std::string& error) {
    auto* formula = static_cast<WorkerFormula*>(w.State.get());
    const int holds = formula->Evaluate(w, s, error);
    if (holds == -1) return SymbolOutcome::LoadFailed;
    if (holds < 0) return SymbolOutcome::Failed;
    w.MovementSum += holds;
    w.Measure2Sum += formula->symbol.barCount;
    return SymbolOutcome::Done;
  };
  if (CreateRunWorkers(controller) != 0) {
    std::fprintf(stderr, "%s\n", controller.ErrorText.c_str());
    return figures;
  }
  figures.workers = controller.WorkerCount;
  figures.seconds = 1e30;
  for (int run = 0; run < 3; ++run) {
    controller.Symbols.clear();
    for (SymbolWork& s : symbols) controller.Symbols.push_back(&s);
    controller.PassSymbolCount = static_cast<int32_t>(symbols.size());
    controller.SymbolsTaken = controller.SymbolsDone = controller.SymbolsStarted = 0;
    controller.ErrorCode = 0;
    controller.ErrorText.clear();
    const auto start = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    RunWorkerPass(controller);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (seconds < figures.seconds) {
      figures.seconds = seconds;
      figures.busyWorkers = (ProcessCpuSeconds() - cpuStart) / seconds;
    }
    if (controller.ErrorCode != 0) std::fprintf(stderr, "pass failed: %s\n", controller.ErrorText.c_str());
    figures.barsTrue = controller.MovementSum;
    figures.barsEvaluated = controller.Measure2Sum;
  }
  DestroyRunWorkers(controller);
  return figures;
}

void Table(int symbolCount, int bars) {
  const auto start = Clock::now();
  if (!WritePriceFiles(symbolCount, bars)) {
    std::fprintf(stderr, "cannot write the price files in %s\n", PricesPath.c_str());
    return;
  }
  std::printf("\n%d symbols x %d bars: %s (price files written in %.1f s)\n", symbolCount, bars, kFormula,
              std::chrono::duration<double>(Clock::now() - start).count());
  std::vector<SymbolWork> symbols(static_cast<size_t>(symbolCount));
  for (int i = 0; i < symbolCount; ++i) symbols[static_cast<size_t>(i)].SymbolIdent = i + 1;
  std::printf("%8s %10s %12s %16s %9s %11s %9s %14s\n", "workers", "pass ms", "symbols/s", "bar evals/s",
              "speed-up", "efficiency", "cpu busy", "bars true");
  double one = 0;
  for (int workers : {1, 2, 4, 8}) {
    const PassFigures f = TimePasses(workers, symbols, bars);
    if (f.workers == 0) return;
    if (workers == 1) one = f.seconds;
    const double speedUp = one / f.seconds;
    std::printf("%8d %10.1f %12.0f %16.3g %8.2fx %10.0f%% %9.2f %14.0f%s\n", f.workers, f.seconds * 1000,
                symbolCount / f.seconds, f.barsEvaluated / f.seconds, speedUp, 100.0 * speedUp / f.workers,
                f.busyWorkers, f.barsTrue, f.workers < workers ? "  (fewer processors)" : "");
  }
}

void EmptyPasses() {
  RunController controller;
  controller.RequestedWorkers = 8;
  controller.IdlePriority = 0;
  if (CreateRunWorkers(controller) != 0) return;
  constexpr int kPasses = 2000;
  const auto start = Clock::now();
  for (int i = 0; i < kPasses; ++i) {
    controller.SymbolsTaken = controller.SymbolsDone = controller.SymbolsStarted = 0;
    RunWorkerPass(controller);
  }
  const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kPasses;
  std::printf("empty pass with %d workers: %.1f microseconds\n", controller.WorkerCount, micros);
  DestroyRunWorkers(controller);
}

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  // "--small" runs the 500-symbol set only (a quick smoke).
  const bool small = argc > 1 && std::string(argv[1]) == "--small";
  std::string folder = (fs::temp_directory_path() / "mv_bench_run_pass_XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  PricesPath = folder + "/";
  std::printf("processors: %u, load average: %.1f\n", std::thread::hardware_concurrency(), LoadAverage());
  EmptyPasses();
  Table(500, 2520);
  if (!small) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) fs::remove(entry.path(), ignored);
    Table(3000, 6300);
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
