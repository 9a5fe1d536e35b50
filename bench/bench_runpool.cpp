// links: mv_run mv_formula mv_prices mv_db mv_core
// One pass of the worker pool over 500 symbols of 2,520 bars and 3,000 symbols of 6,300 bars,
// each symbol evaluating close > mov(close, 20, s): the built-in mov routine through
// CallFormula on the worker's own evaluation context, then the comparison bar by bar. Printed:
// symbols per second with 1, 2, 4 and 8 workers (the best of three passes) and the scaling
// efficiency (speed-up over one worker divided by the worker count), and the cost of an empty
// pass. The bars come from 64 random walks shared by the symbols round robin, so the 3,000-symbol
// set needs no gigabyte of prices; every symbol is still evaluated in full. Workers run at normal
// priority here so that the figures measure the pool and not the other programs on the machine.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "formula/EvalContext.h"
#include "formula/FormulaCall.h"
#include "run/RunController.h"

namespace {

using namespace mv;
using Clock = std::chrono::steady_clock;

constexpr int kWalks = 64;

std::vector<std::vector<Prices>> Walks(int bars) {
  std::mt19937 random(11);
  std::normal_distribution<double> move(0.0, 0.018);
  std::vector<std::vector<Prices>> walks(kWalks, std::vector<Prices>(static_cast<size_t>(bars)));
  for (auto& walk : walks) {
    double close = 40.0;
    for (int i = 0; i < bars; ++i) {
      Prices& bar = walk[static_cast<size_t>(i)];
      close = std::clamp(close * std::exp(move(random)), 1.0, 1e4);
      bar.date = 20000101 + i;
      bar.close = close;
      bar.open = close;
      bar.high = close * 1.004;
      bar.low = close * 0.996;
      bar.volume = 1000;
    }
  }
  return walks;
}

// A worker's private evaluation state: its context and the compiled call mov(close, 20, s).
struct WorkerFormula {
  EvalContext* context = CreateEvalContext();
  RunSymbol symbol;
  ExpressionNode* mov = nullptr;

  explicit WorkerFormula(int maxBars) {
    ResizeWorkGlobal(context, maxBars);
    mov = Node(kNodeFormula);
    mov->formulaId = 2;
    mov->params[0] = Node(kNodeClose);
    mov->params[1] = Node(kNodeInteger, 20);
    mov->params[2] = Node(kNodeSimple);
  }
  ~WorkerFormula() { FreeEvalContext(context); }
  ExpressionNode* Node(int32_t kind, int64_t integer = 0) {
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    node->kind = kind;
    node->dataType = kind == kNodeInteger ? kTypeInteger : kTypeNumber;
    node->integerValue = integer;
    return node;
  }
  // The number of bars on which the close lies above its 20-bar simple average; -1 on failure.
  int Evaluate(Prices* bars, int count) {
    symbol.prices = bars;
    symbol.barCount = count;
    context->symbol = &symbol;
    context->prices = bars;
    context->callCounter = 0;
    char text[kErrorTextSize];
    if (CallFormula(mov, 1, text, context) != 0) return -1;
    const Values* average = context->workGlobal[mov->seriesSlot];
    int above = 0;
    for (int i = 0; i < count; ++i) above += average[i].valid && bars[i].close > average[i].value;
    return above;
  }
};

double PassSeconds(int workers, std::vector<SymbolWork>& symbols, std::vector<std::vector<Prices>>& walks, int bars,
                   double& checksum) {
  RunController controller;
  controller.RequestedWorkers = workers;
  controller.IdlePriority = 0;
  controller.MakeWorkerState = [bars](RunWorker&) { return std::shared_ptr<void>(std::make_shared<WorkerFormula>(bars)); };
  controller.EvaluateSymbol = [&walks, bars](RunWorker& w, SymbolWork& s, std::string& error) {
    auto* formula = static_cast<WorkerFormula*>(w.State.get());
    int above = formula->Evaluate(walks[static_cast<size_t>(s.SymbolIdent % kWalks)].data(), bars);
    if (above < 0) {
      error = formula->context->errorText;
      return SymbolOutcome::Failed;
    }
    w.MovementSum += above;
    return SymbolOutcome::Done;
  };
  if (CreateRunWorkers(controller) != 0) return -1;
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    controller.Symbols.clear();
    for (auto& s : symbols) controller.Symbols.push_back(&s);
    controller.PassSymbolCount = static_cast<int32_t>(symbols.size());
    controller.SymbolsTaken = controller.SymbolsDone = controller.SymbolsStarted = 0;
    controller.ErrorCode = 0;
    auto start = Clock::now();
    RunWorkerPass(controller);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    if (controller.ErrorCode != 0) std::fprintf(stderr, "pass failed: %s\n", controller.ErrorText.c_str());
    checksum = controller.MovementSum;
  }
  DestroyRunWorkers(controller);
  return best;
}

void Table(int symbolCount, int bars) {
  auto walks = Walks(bars);
  std::vector<SymbolWork> symbols(static_cast<size_t>(symbolCount));
  for (int i = 0; i < symbolCount; ++i) symbols[static_cast<size_t>(i)].SymbolIdent = i;
  std::printf("\n%d symbols x %d bars: close > mov(close, 20, s)\n", symbolCount, bars);
  std::printf("%8s %12s %14s %10s %11s\n", "workers", "pass ms", "symbols/s", "speed-up", "efficiency");
  double one = 0;
  for (int workers : {1, 2, 4, 8}) {
    double checksum = 0;
    double seconds = PassSeconds(workers, symbols, walks, bars, checksum);
    if (workers == 1) one = seconds;
    double speedUp = one / seconds;
    std::printf("%8d %12.2f %14.0f %9.2fx %10.0f%%   (bars above: %.0f)\n", workers, seconds * 1000,
                symbolCount / seconds, speedUp, 100.0 * speedUp / workers, checksum);
  }
}

void EmptyPasses() {
  RunController controller;
  controller.RequestedWorkers = 8;
  controller.IdlePriority = 0;
  CreateRunWorkers(controller);
  constexpr int kPasses = 2000;
  auto start = Clock::now();
  for (int i = 0; i < kPasses; ++i) {
    controller.SymbolsTaken = controller.SymbolsDone = controller.SymbolsStarted = 0;
    RunWorkerPass(controller);
  }
  double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kPasses;
  std::printf("\nempty pass with %d workers: %.1f microseconds\n", controller.WorkerCount, micros);
  DestroyRunWorkers(controller);
}

}  // namespace

int main() {
  std::printf("processors: %u\n", std::thread::hardware_concurrency());
  EmptyPasses();
  Table(500, 2520);
  Table(3000, 6300);
  return 0;
}
