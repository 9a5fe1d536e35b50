// links: mv_run mv_db mv_core
// The results loop's two costs per combination. First the portfolio replays alone: 50,000 trades
// entered over 10,000 days (1 to 30 bars held, a fixed seed), replayed for portfolio sizes 1, 5,
// 10, 15 and 20 and for the raw return; each figure is milliseconds per combination. Second the
// writes: 50,000 rows inserted into itr of a temporary Results Database, each after the
// duplicate seek on tag key2 and a new ident from the counter, through one itr table kept open
// and committed after each row, as the run does; the figure is rows per second.
// Third the results loop's row writes as the search run makes them (one table kept open, the
// run's known combinations, idents by blocks): grids of 1,000 and 10,000 combinations whose entry
// and exit texts share their first 40 characters (so every row falls under one index key), each
// beside a grid of as many combinations with distinct leading characters; the figure is the time
// per row. The shared grid of 1,000 also runs with each row looked for on the drive, as before
// the run kept its combinations.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <unistd.h>

#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "db/TableRows.h"
#include "run/DayTradeStore.h"
#include "run/PortfolioReturns.h"
#include "run/ResultsLoop.h"
#include "run/TradeSettings.h"
#include "SyntheticPrices.h"

namespace {

using namespace mv;

constexpr int kTrades = 50000;
constexpr int kDays = 10000;
constexpr int kRows = 50000;

void FillStore() {
  static bool filled = false;
  if (filled) return;
  filled = true;
  RunTradeSettings = TradeSettings{};
  RunTradeSettings.TradeAmount = 10000;
  RunTradeSettings.BeginningEquity = 100000;
  RunTradeSettings.PercentOfEquity = 100;
  for (int k = 0; k < kSecurityKinds; ++k) RunTradeSettings.LongMarginDisabled[k] = 1;
  std::mt19937 random(7);
  for (int i = 0; i < kTrades; ++i) {
    TradeRecord t = ZeroedTradeRecord();
    const int32_t entry = static_cast<int32_t>(random() % kDays);
    const int32_t bars = 1 + static_cast<int32_t>(random() % 30);
    const std::string symbol = "S" + std::to_string(random() % 2000);
    SetTradeSortKey(t, 0, symbol);
    SetTradeSymbol(t, symbol);
    std::snprintf(t.Detail.symbol, sizeof t.Detail.symbol, "%s", symbol.c_str());
    t.SymbolIdent = i;
    t.BarsHeld = bars;
    t.ExitDayIndex = entry + bars;
    t.Detail.ls[0] = 'L';
    t.Detail.buyprice = t.Detail.adjentry = 100;
    t.Detail.sellprice = t.Detail.adjexit = 90 + static_cast<double>(random() % 2000) / 100.0;
    t.TradeReturn = static_cast<float>(t.Detail.sellprice - 100);
    mv::bench::RequireDone(RunDayTradeStore.StoreTrade(entry, t), "StoreTrade");
  }
}

void BM_PortAPR(benchmark::State& state) {
  FillStore();
  const PortfolioRules rules;
  double sink = 0;
  for (auto _ : state) sink += ComputePortAPR(0, kDays - 1, static_cast<int32_t>(state.range(0)), 100, rules);
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_PortAPR)->Arg(1)->Arg(5)->Arg(10)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_RawAPR(benchmark::State& state) {
  FillStore();
  const PortfolioRules rules;
  double sink = 0;
  for (auto _ : state) sink += ComputeRawAPR(0, kDays - 1, rules);
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_RawAPR)->Unit(benchmark::kMillisecond);

// All six replays of one combination.
void BM_AllReplaysPerCombination(benchmark::State& state) {
  FillStore();
  const PortfolioRules rules;
  double sink = 0;
  for (auto _ : state) {
    for (int32_t size : {1, 5, 10, 15, 20}) sink += ComputePortAPR(0, kDays - 1, size, 100, rules);
    sink += ComputeRawAPR(0, kDays - 1, rules);
  }
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_AllReplaysPerCombination)->Unit(benchmark::kMillisecond);

// A Results Database of empty cfg and itr tables in `folder`, made anew.
void FreshResultsDatabase(const std::filesystem::path& folder) {
  std::filesystem::remove_all(folder);
  mv::bench::RequireDone(SetTableDirectory(&ResultsDb, folder.string()), "SetTableDirectory");
  for (TableType type : {TABLE_CFG, TABLE_ITR}) {
    std::string path;
    mv::bench::RequireDone(BuildTablePath(&ResultsDb, type, &path), "BuildTablePath");
    mv::bench::RequireDone(CreateCatalogueTable(path, type), "CreateCatalogueTable");
  }
}

void BM_ItrInsertsWithDuplicateSeek(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("bench_resultsloop_" + std::to_string(::getpid()));
  StartTableEngine();
  for (auto _ : state) {
    state.PauseTiming();
    FreshResultsDatabase(folder);
    auto row = std::make_unique<CombinationResult>();
    state.ResumeTiming();
    DatabaseLockGuard lock;
    LocalTableHandle local(&ResultsDb);
    if (OpenTable(&local.handle, TABLE_ITR) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    for (int i = 0; i < kRows; ++i) {
      std::memset(static_cast<void*>(row.get()), 0, sizeof(CombinationResult));
      row->str_ident = 1 + i % 10;
      std::snprintf(row->entry_string, sizeof row->entry_string, "C > Avg(C, %d)", i);
      std::snprintf(row->exit_string, sizeof row->exit_string, "C < Avg(C, %d)", i % 50);
      row->ls[0] = 'L';
      if (FindDuplicateCombination(&local.handle, *row)) state.SkipWithError("unexpected duplicate");
      row->ident = NextCombinationIdent(nullptr);
      if (cbinsert(nullptr, &local.handle, row.get(), nullptr) != 0 || CommitTable(&local.handle) != 0) {
        state.SkipWithError("insert failed");
        break;
      }
    }
    CloseTable(&local.handle);
  }
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(kRows) * state.iterations(), benchmark::Counter::kIsRate);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ItrInsertsWithDuplicateSeek)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Rows of a grid written by the results loop as the search run writes them. Arguments: the
// number of rows; 1 when the texts share their first 40 characters, 0 when each starts apart;
// 1 when the run's known combinations decide the duplicates, 0 when each row is looked for on
// the drive.
void BM_GridRowWrites(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const bool shared = state.range(1) != 0;
  const bool known = state.range(2) != 0;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("bench_resultsloop_grid_" + std::to_string(::getpid()));
  StartTableEngine();
  RunTradeSettings = TradeSettings{};
  RunTradeSettings.TradeAmount = 10000;
  CombinationWorkList items;
  items.push_back(std::make_unique<CombinationWork>());
  auto W = std::make_unique<CombinationResult>();
  const CombinationFilters filters;
  for (auto _ : state) {
    state.PauseTiming();
    RunDayTradeStore.Clear();
    FreshResultsDatabase(folder);
    TableHandle rowTable;
    KnownCombinations combinations;
    CombinationIdentBlock idents(32);
    int32_t completed = 0;
    state.ResumeTiming();
    for (int i = 0; i < rows; ++i) {
      ResetCombinationWork(items);
      std::memset(static_cast<void*>(W.get()), 0, sizeof(CombinationResult));
      W->str_ident = 1;
      W->run_pct = 100;
      W->ls[0] = 'L';
      // 40 leading characters in common, or the variable values first.
      if (shared) {
        std::snprintf(W->entry_string, sizeof W->entry_string, "mov(close, 200, simple) > mov(close, 50, s) + %d", i);
        std::snprintf(W->exit_string, sizeof W->exit_string, "mov(close, 200, simple) < mov(close, 50, s) - %d", i);
      } else {
        std::snprintf(W->entry_string, sizeof W->entry_string, "%d + mov(close, 200, simple) > mov(close, 50, s)", i);
        std::snprintf(W->exit_string, sizeof W->exit_string, "%d - mov(close, 200, simple) < mov(close, 50, s)", i);
      }
      ResultsLoopArgs args;
      args.firstDay = 1;
      args.lastDay = 100;
      args.idents = &idents;
      args.deferCompletedCount = 1;
      args.rowTable = &rowTable;
      args.known = known ? &combinations : nullptr;
      args.showZRatio = false;
      args.debug = false;
      if (CompleteResultsLinkList(items, *W, filters, completed, args) != 0 || W->ident == 0) {
        state.SkipWithError("row not written");
        break;
      }
    }
    state.PauseTiming();
    {
      DatabaseLockGuard lock;
      CloseTable(&rowTable);
    }
    idents.Release();
    state.ResumeTiming();
  }
  state.counters["per_row"] = benchmark::Counter(static_cast<double>(rows) * state.iterations(),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_GridRowWrites)
    ->ArgNames({"rows", "shared40", "known"})
    ->Args({1000, 0, 1})
    ->Args({1000, 1, 1})
    ->Args({1000, 1, 0})
    ->Args({10000, 0, 1})
    ->Args({10000, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
