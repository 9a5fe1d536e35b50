// links: mv_signals mv_run mv_formula mv_prices mv_db mv_core
// The bar replay of a daily signal run with the real formula engine: 3 systems over 500 symbols
// of 5,000 weekday bars each, read from price files of a temporary data folder, on 1 and on 8
// threads, in turns. Goal: at most 1 s on 8 threads and at least 4 times faster than on 1 (on free
// processors). Also counts the heap allocations of a replay, which must not grow with the bars
// (none per bar). Prints the least and the median of five runs of each, their processor time and
// the machine's load.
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

#include "Interleaved.h"
#include "ProcessTime.h"
#include "SyntheticPrices.h"
#include "core/StartThread.h"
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
  double seconds = 0;
  double cpuSeconds = 0;  // processor time of every thread
  uint64_t allocations = 0;
  size_t lines = 0;
  size_t trades = 0;
};

Timing Run(const std::vector<SignalRunSystem>& systems, const SignalReplayDays& days, const TradeSettings& settings,
           int threads) {
  Timing t;
  SignalRunReplay out;
  std::string error;
  const uint64_t before = allocations.load();
  const double cpu = bench::ProcessCpuMs();
  const auto start = std::chrono::steady_clock::now();
  if (ReplaySignalSystems(systems, days, settings, threads, out, error) != ReplayOutcome::Done) {
    std::fprintf(stderr, "replay failed: %s\n", error.c_str());
    std::exit(1);
  }
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.allocations = allocations.load() - before;
  t.cpuSeconds = (bench::ProcessCpuMs() - cpu) / 1e3;
  t.lines = out.lines.size();
  for (const auto& list : out.dayLists) t.trades += list.size();
  return t;
}

// The runs of one thread count: the least and the median time and processor time.
struct Series {
  std::vector<double> seconds, cpuSeconds, given;
  Timing last;
  // A run, and what as many busy loops right after it are given (for at most a second).
  void Add(const Timing& t, int threads) {
    seconds.push_back(t.seconds);
    cpuSeconds.push_back(t.cpuSeconds);
    given.push_back(bench::BusyLoopProcessors(threads, std::min(t.seconds * 1e3, 1000.0)));
    last = t;
  }
};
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
  Run(systems, days, settings, 8);  // warms the file cache
  // One thread and eight in turns, with the machine's load before each round.
  constexpr int kRounds = 5;
  Series one, eight;
  for (int round = 0; round < kRounds; ++round) {
    std::printf("round %d of %d (%s)\n", round + 1, kRounds, bench::LoadText().c_str());
    one.Add(Run(systems, days, settings, 1), 1);
    eight.Add(Run(systems, days, settings, 8), 8);
  }
  // The same replay up to the 500th bar: allocations that grow with the bars would show as more
  // allocations per symbol over the longer history.
  SignalReplayDays shortDays = days;
  shortDays.runDay = DateIntToDayNumber(dates[kBars / 10 - 1]);
  shortDays.firstDay = shortDays.runDay - kSignalHistoryDays;
  const Timing tenth = Run(systems, shortDays, settings, 1);
  const double bars = 3.0 * kSymbols * kBars;
  std::printf("signal run replay: 3 systems x %d symbols x %d bars (%.1f million bars), %zu lines\n", kSymbols, kBars,
              bars / 1e6, one.last.lines);
  const bench::Spread s1 = bench::SpreadOf(one.seconds), s8 = bench::SpreadOf(eight.seconds);
  const bench::Spread c1 = bench::SpreadOf(one.cpuSeconds), c8 = bench::SpreadOf(eight.cpuSeconds);
  std::printf("  1 thread : min %.3f median %.3f s (processor median %.3f s, %.1f processors used)\n", s1.min, s1.median,
              c1.median, c1.median / s1.median);
  std::printf("  8 threads: min %.3f median %.3f s (processor median %.3f s, %.1f processors used, as many busy loops "
              "were given %.1f)  (goal <= 1 s)\n",
              s8.min, s8.median, c8.median, c8.median / s8.median, bench::SpreadOf(eight.given).median);
  std::printf("  speed-up : %.2fx min, %.2fx median  (goal >= 4x on eight free processors; %d processors allowed here; "
              "%s)\n",
              s1.min / s8.min, s1.median / s8.median, AllowedProcessorCount(), bench::LoadText().c_str());
  const Timing& first = one.last;
  std::printf("  heap allocations: %llu on 1 thread = %.2f per symbol, %.5f per bar; %zu trades\n",
              static_cast<unsigned long long>(first.allocations), first.allocations / (3.0 * kSymbols),
              first.allocations / bars, first.trades);
  std::printf("  heap allocations over %d bars: %llu = %.2f per symbol; %zu trades\n", kBars / 10,
              static_cast<unsigned long long>(tenth.allocations), tenth.allocations / (3.0 * kSymbols), tenth.trades);
  std::printf("  allocations beyond the short run per extra trade: %.2f\n",
              (static_cast<double>(first.allocations) - static_cast<double>(tenth.allocations)) /
                  std::max<double>(1, static_cast<double>(first.trades) - static_cast<double>(tenth.trades)));
  std::filesystem::remove_all(folder);
  return 0;
}
