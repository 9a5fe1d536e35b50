// links: mv_signals mv_run mv_formula mv_prices mv_db mv_core
// The bar replay of a daily signal run with the real formula engine: 3 systems over 500 symbols
// of 5,000 weekday bars each, read from price files of a temporary data folder, on 1 and on 8
// threads. Goal: at most 1 s on 8 threads and at least 5 times faster than on 1. Also counts the
// heap allocations of a replay, which must not grow with the bars (none per bar). Prints the
// best of three runs of each.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "ProcessTime.h"
#include "SyntheticPrices.h"
#include "run/FillPrices.h"
#include "run/TradeSettings.h"
#include "signals/SignalRun.h"

namespace {

std::atomic<uint64_t> allocations{0};

}  // namespace

// Counted global allocations: the replaced operator new takes its memory from malloc, so the
// deletes below hand it back there (GCC cannot see that the pair matches).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace mv;

constexpr int kSymbols = 500;
constexpr int kBars = 5000;

std::vector<SignalRunSystem> MakeSystems(int symbols) {
  struct Texts {
    const char *entry, *exit, *rank, *entryPrice, *exitPrice;
    int32_t entryOrder, exitOrder;
    bool isShort;
  };
  const Texts texts[3] = {
      {"mov(close,10,s) > mov(close,40,s)", "mov(close,10,s) < mov(close,40,s)", "", "ref(open, 1)", "ref(open, 1)",
       ORDER_MARKET, ORDER_MARKET, false},
      {"close > mov(close,20,s) and volume > mov(volume,20,s)", "close < mov(close,20,s)", "close / mov(close,20,s)",
       "close * 0.99", "close * 0.95", ORDER_LIMIT, ORDER_STOP, false},
      {"mov(close,5,s) < mov(close,30,s)", "mov(close,5,s) > mov(close,30,s)", "", "ref(open, 1)", "ref(open, 1)",
       ORDER_MARKET, ORDER_MARKET, true},
  };
  std::vector<SignalRunSystem> systems(3);
  for (int s = 0; s < 3; ++s) {
    SignalReplaySystem& r = systems[static_cast<size_t>(s)].system;
    r.name = "System " + std::to_string(s + 1);
    r.sector = kAllSecuritiesName;
    r.entryFormula = texts[s].entry;
    r.exitFormula = texts[s].exit;
    r.rankFormula = texts[s].rank;
    r.entryPriceFormula = texts[s].entryPrice;
    r.exitPriceFormula = texts[s].exitPrice;
    r.entryOrder = texts[s].entryOrder;
    r.exitOrder = texts[s].exitOrder;
    r.isShort = texts[s].isShort;
    r.priority = s + 1;
    r.useFirst = true;
    for (int32_t id = 1; id <= symbols; ++id) {
      SignalRunSymbol symbol;
      symbol.work.SymbolIdent = id;
      std::snprintf(symbol.work.Symbol, sizeof symbol.work.Symbol, "S%04d", id);
      symbol.description = "Security " + std::to_string(id);
      systems[static_cast<size_t>(s)].symbols.push_back(symbol);
    }
  }
  return systems;
}

struct Timing {
  double seconds = 1e9;
  double cpuSeconds = 0;  // processor time of every thread
  uint64_t allocations = 0;
  size_t lines = 0;
  size_t trades = 0;
};

Timing Time(const std::vector<SignalRunSystem>& systems, const SignalReplayDays& days, const TradeSettings& settings,
            int threads) {
  Timing best;
  for (int run = 0; run < 3; ++run) {
    SignalRunReplay out;
    std::string error;
    const uint64_t before = allocations.load();
    const double cpu = bench::ProcessCpuMs();
    const auto start = std::chrono::steady_clock::now();
    if (ReplaySignalSystems(systems, days, settings, threads, out, error) != ReplayOutcome::Done) {
      std::fprintf(stderr, "replay failed: %s\n", error.c_str());
      std::exit(1);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds < best.seconds) {
      best.seconds = seconds;
      best.allocations = allocations.load() - before;
      best.cpuSeconds = (bench::ProcessCpuMs() - cpu) / 1e3;
      best.lines = out.lines.size();
      best.trades = 0;
      for (const auto& list : out.dayLists) best.trades += list.size();
    }
  }
  return best;
}

}  // namespace

int main() {
  const std::string folder = bench::MakeDataFolder("bench_signal_run");
  const std::vector<int32_t> dates = bench::WeekdaysFrom(20000103, kBars);
  for (int32_t id = 1; id <= kSymbols; ++id) {
    const std::vector<Prices> bars = bench::RandomWalk(static_cast<uint32_t>(id), dates);
    bench::RequireDone(WritePriceFile(nullptr, id, "S" + std::to_string(id), bars.data(), kBars, 0), "price file");
  }
  TradeSettings settings{};
  settings.TradeAmount = 10000;
  settings.BeginningEquity = 100000;
  settings.PercentOfEquity = 100;
  SignalReplayDays days;
  days.runDay = DateIntToDayNumber(dates.back());
  days.firstDay = days.runDay - kSignalHistoryDays;

  const std::vector<SignalRunSystem> systems = MakeSystems(kSymbols);
  Time(systems, days, settings, 8);  // warms the file cache
  const Timing one = Time(systems, days, settings, 1);
  const Timing eight = Time(systems, days, settings, 8);
  // The same replay up to the 500th bar: allocations that grow with the bars would show as more
  // allocations per symbol over the longer history.
  SignalReplayDays shortDays = days;
  shortDays.runDay = DateIntToDayNumber(dates[kBars / 10 - 1]);
  shortDays.firstDay = shortDays.runDay - kSignalHistoryDays;
  const Timing tenth = Time(systems, shortDays, settings, 1);
  const double bars = 3.0 * kSymbols * kBars;
  std::printf("signal run replay: 3 systems x %d symbols x %d bars (%.1f million bars), %zu lines\n", kSymbols, kBars,
              bars / 1e6, one.lines);
  std::printf("  1 thread : %.3f s (processor %.3f s)\n", one.seconds, one.cpuSeconds);
  std::printf("  8 threads: %.3f s (processor %.3f s)  (goal <= 1 s)\n", eight.seconds, eight.cpuSeconds);
  std::printf("  speed-up : %.2fx  (goal >= 5x; %u hardware threads here)\n", one.seconds / eight.seconds,
              std::thread::hardware_concurrency());
  std::printf("  heap allocations: %llu on 1 thread = %.2f per symbol, %.5f per bar; %zu trades\n",
              static_cast<unsigned long long>(one.allocations), one.allocations / (3.0 * kSymbols),
              one.allocations / bars, one.trades);
  std::printf("  heap allocations over %d bars: %llu = %.2f per symbol; %zu trades\n", kBars / 10,
              static_cast<unsigned long long>(tenth.allocations), tenth.allocations / (3.0 * kSymbols), tenth.trades);
  std::printf("  allocations beyond the short run per extra trade: %.2f\n",
              (static_cast<double>(one.allocations) - static_cast<double>(tenth.allocations)) /
                  std::max<double>(1, static_cast<double>(one.trades) - static_cast<double>(tenth.trades)));
  std::filesystem::remove_all(folder);
  return 0;
}
