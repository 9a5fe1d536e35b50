// links: mv_run mv_db mv_core
// The day trade store under the load of a run pass: 5,000 symbols of 2,500 bars each, every one
// signalling on the same bars (one entry every 10 bars), so each of the 250 entry days ends up
// with 5,000 trades. Worker threads take symbols from a shared cursor and store each trade while
// they hold the run's lock, as the run controller's workers do; each worker copies a trade to
// the heap before it takes the lock, so the lock covers only the ordered insert. Figures: stored trades per
// second of wall time, the time the lock was held in all (and per stored trade), and the time
// the workers waited for it. Two kinds of sort key: entry priority and symbol, and a rank value
// (a ranking formula), whose keys share no order with the symbols.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "run/DayTradeStore.h"
#include "SyntheticPrices.h"

namespace {

using mv::DayTradeStore;
using mv::TradeRecord;
using Clock = std::chrono::steady_clock;

constexpr int kSymbols = 5000;
constexpr int kBars = 2500;
constexpr int kSignalEvery = 10;
constexpr int kHoldBars = 5;

struct PassFigures {
  int64_t stored = 0;
  int64_t heldNs = 0;
  int64_t waitNs = 0;
};

// The trades of one symbol, built before the pass as the simulation builds them before storing.
std::vector<TradeRecord> SymbolTrades(int symbol, bool ranked) {
  const std::string text = "SYM" + std::to_string(10000 + symbol);
  std::mt19937 rng(static_cast<unsigned>(symbol));
  std::uniform_real_distribution<double> rank(-50, 50);
  std::vector<TradeRecord> trades;
  for (int bar = kSignalEvery; bar + kHoldBars < kBars; bar += kSignalEvery) {
    TradeRecord r = mv::ZeroedTradeRecord();
    if (ranked) {
      mv::SetTradeRankSortKey(r, 0, rank(rng), 1);
    } else {
      mv::SetTradeSortKey(r, 0, text);
    }
    mv::SetTradeSymbol(r, text);
    r.SymbolIdent = symbol + 1;
    r.BarsHeld = kHoldBars;
    r.ExitDayIndex = bar + kHoldBars;
    trades.push_back(r);
  }
  return trades;
}

PassFigures RunPass(DayTradeStore& store, const std::vector<std::vector<TradeRecord>>& symbols, int threads) {
  std::mutex runLock;  // the run controller's lock
  size_t nextSymbol = 0;
  std::vector<PassFigures> perThread(static_cast<size_t>(threads));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      PassFigures& mine = perThread[static_cast<size_t>(t)];
      for (;;) {
        size_t symbol;
        {
          std::lock_guard<std::mutex> hold(runLock);
          if (nextSymbol >= symbols.size()) return;
          symbol = nextSymbol++;
        }
        for (const TradeRecord& trade : symbols[symbol]) {
          auto copy = std::make_unique<TradeRecord>(trade);  // made before the lock is taken
          const auto asked = Clock::now();
          std::lock_guard<std::mutex> hold(runLock);
          const auto got = Clock::now();
          mv::bench::RequireDone(store.StoreTrade(trade.ExitDayIndex - trade.BarsHeld, std::move(copy)),
                                 "StoreTrade");
          const auto done = Clock::now();
          mine.waitNs += std::chrono::duration_cast<std::chrono::nanoseconds>(got - asked).count();
          mine.heldNs += std::chrono::duration_cast<std::chrono::nanoseconds>(done - got).count();
          ++mine.stored;
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  PassFigures total;
  for (const PassFigures& f : perThread) {
    total.stored += f.stored;
    total.heldNs += f.heldNs;
    total.waitNs += f.waitNs;
  }
  return total;
}

void BM_DayStoreInsert(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const bool ranked = state.range(1) != 0;
  std::vector<std::vector<TradeRecord>> symbols;
  for (int s = 0; s < kSymbols; ++s) symbols.push_back(SymbolTrades(s, ranked));

  PassFigures sum;
  for (auto _ : state) {
    auto store = std::make_unique<DayTradeStore>();
    const PassFigures pass = RunPass(*store, symbols, threads);
    sum.stored += pass.stored;
    sum.heldNs += pass.heldNs;
    sum.waitNs += pass.waitNs;
    state.PauseTiming();
    store.reset();  // freeing the trades is not part of the pass
    state.ResumeTiming();
  }
  const double passes = static_cast<double>(state.iterations());
  state.counters["inserts/s"] = benchmark::Counter(static_cast<double>(sum.stored), benchmark::Counter::kIsRate);
  state.counters["trades/pass"] = static_cast<double>(sum.stored) / passes;
  state.counters["lock_held_ms/pass"] = static_cast<double>(sum.heldNs) / 1e6 / passes;
  state.counters["lock_held_ns/insert"] = static_cast<double>(sum.heldNs) / static_cast<double>(sum.stored);
  state.counters["lock_wait_ms/pass"] = static_cast<double>(sum.waitNs) / 1e6 / passes;
}
// Arguments: worker threads, rank keys (0 priority and symbol, 1 rank value).
BENCHMARK(BM_DayStoreInsert)
    ->ArgNames({"threads", "ranked"})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({1, 0})
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
