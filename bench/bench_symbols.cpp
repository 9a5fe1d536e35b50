// links: mv_run mv_formula mv_prices mv_db mv_core
// One combination pass of the symbol evaluation in full: 500 random-walk securities of 2,520
// bars written as price files into a temporary prices folder, the crossover of a 5-bar and a
// 20-bar simple average as entry and exit (compiled once per worker), fills at the next open,
// every trade recorded into the trade store and the combination. Printed for 1, 2 and 4
// workers, prices read from the files each pass ("drive") and held in memory ("RAM"): the pass
// in ms (the best of three), symbols/s, bars/s and the trades of a pass.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/FixedText.h"
#include "prices/PriceFile.h"
#include "run/FillPrices.h"
#include "run/SymbolEvaluation.h"

namespace {

using namespace mv;
using Clock = std::chrono::steady_clock;

constexpr int kSymbols = 500;
constexpr int kBars = 2520;
constexpr int32_t kFirstDate = 20000103;

bool WriteWalks(std::vector<SymbolWork>& symbols) {
  std::mt19937 random(17);
  std::normal_distribution<double> move(0.0, 0.018);
  const DayNumber first = DateIntToDayNumber(kFirstDate);
  std::vector<Prices> bars(kBars);
  for (int s = 0; s < kSymbols; ++s) {
    double close = 40;
    for (int i = 0; i < kBars; ++i) {
      Prices& b = bars[static_cast<size_t>(i)];
      b.date = DayNumberToDateInt(first + i);
      b.open = close;
      close = std::clamp(close * std::exp(move(random)), 1.0, 1e4);
      b.close = close;
      b.high = std::max(b.open, close) * 1.004;
      b.low = std::min(b.open, close) * 0.996;
      b.volume = 1000;
    }
    if (WritePriceFile(nullptr, s + 1, "W" + std::to_string(s + 1), bars.data(), kBars, 0) != 0) return false;
    SymbolWork work;
    work.SymbolIdent = s + 1;
    CopyFixedText(work.Symbol, "W" + std::to_string(s + 1));
    symbols.push_back(work);
  }
  return true;
}

void Pass(int workers, int inMemory, std::vector<SymbolWork>& symbols) {
  EvaluationPass run;
  TradeSettings settings{};
  settings.TradeAmount = 10000;
  DayTradeStore store;
  CombinationWorkList combinations;
  combinations.push_back(std::make_unique<CombinationWork>());
  ResetCombinationWork(combinations);
  auto row = std::make_unique<CombinationResult>();
  std::vector<char> days(kDaySlotCount, '0');
  run.PricesInMemory = inMemory;
  run.LoadStartDate = 19000101;
  run.LoadEndDate = 29991231;
  run.FirstDay = DateIntToDayNumber(kFirstDate);
  run.EntryFormula = "mov(close,5,s) > mov(close,20,s)";
  run.ExitFormula = "mov(close,5,s) < mov(close,20,s)";
  run.EntryOrderKind = ORDER_STOP;
  run.EntryPriceFormula = "0";
  run.ExitOrderKind = ORDER_STOP;
  run.ExitPriceFormula = "0.01";
  run.ResultTemplate = row.get();
  run.DaysWithData = days.data();
  run.DaysWithDataLength = kDaySlotCount;
  run.Combinations = &combinations;
  run.SymbolCount = kSymbols;
  run.Settings = &settings;
  run.Store = &store;

  RunController controller;
  controller.RequestedWorkers = workers;
  controller.IdlePriority = 0;
  AttachSymbolEvaluation(controller, run);
  if (CreateRunWorkers(controller) != 0) return;
  double best = 1e30;
  int32_t trades = 0;
  for (int pass = 0; pass < 3; ++pass) {
    store.Clear();
    ResetCombinationWork(combinations);
    controller.Symbols.clear();
    for (SymbolWork& s : symbols) controller.Symbols.push_back(&s);
    controller.PassSymbolCount = kSymbols;
    controller.SymbolsTaken = controller.SymbolsDone = controller.SymbolsStarted = 0;
    controller.TradeCount = 0;
    const auto start = Clock::now();
    RunWorkerPass(controller);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    if (controller.ErrorCode != 0) std::fprintf(stderr, "pass failed: %s\n", controller.ErrorText.c_str());
    trades = controller.TradeCount;
  }
  DestroyRunWorkers(controller);
  for (SymbolWork& s : symbols) ReleaseHeldPrices(s);
  std::printf("%6s %8d %10.1f %12.0f %14.0f %8d\n", inMemory ? "RAM" : "drive", workers, best * 1000, kSymbols / best,
              static_cast<double>(kSymbols) * kBars / best, trades);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/bench_symbols_XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string folder = std::string(pattern) + "/";
  PricesPath = folder;
  std::vector<SymbolWork> symbols;
  if (!WriteWalks(symbols)) return 1;
  std::printf("processors: %u\n%d symbols x %d bars, mov(close,5,s) crossing mov(close,20,s)\n",
              std::thread::hardware_concurrency(), kSymbols, kBars);
  std::printf("%6s %8s %10s %12s %14s %8s\n", "prices", "workers", "pass ms", "symbols/s", "bars/s", "trades");
  for (int inMemory : {0, 1}) {
    for (int workers : {1, 2, 4}) Pass(workers, inMemory, symbols);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
