// links: mv_signals_ui mv_signals mv_db mv_core
// The Daily Signals Listing's "All Securities" choice over a large securities database: 50,000
// stocks in table sym read into rows (Symbol, Name) and handed to the list's model in one
// reset. The target is 200 ms for both together.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "SecuritiesUniverse.h"
#include "db/DatabaseLock.h"
#include "signals/SignalsListing.h"
#include "signals/ui/DailySignalsWindow.h"
#include "SyntheticPrices.h"

namespace {

constexpr int kStocks = 50000;

struct ListingData {
  ListingData() {
    folder = mv::bench::MakeDataFolder("bench_signals_listing");
    mv::StartTableEngine();
    mv::bench::RequireDone(mv::SetTableDirectory(&mv::SecuritiesDb, mv::PricesPath), "SetTableDirectory");
    mv::bench::RequireDone(mv::SetTableDirectory(&mv::SystemDb, mv::GetDataFolder() + "system"),
                           "SetTableDirectory");
    mv::bench::RequireDone(mv::SetTableDirectory(&mv::ResultsDb, mv::GetDataFolder() + "results"),
                           "SetTableDirectory");
    mv::bench::CreateBenchTable(mv::SecuritiesDb, mv::TABLE_SYM);
    mv::bench::CreateBenchTable(mv::SystemDb, mv::TABLE_CFG);
    mv::RegisterTableLayerHooks();
    mv::DatabaseLockGuard lock;
    mv::LocalTableHandle local(&mv::SecuritiesDb);
    for (int i = 1; i <= kStocks; ++i) {
      mv::SecurityRecord row{};
      row.ident = i;
      std::snprintf(row.symbol, sizeof row.symbol, "SYM%d", i);
      std::snprintf(row.desc, sizeof row.desc, "Security number %d Inc", i);
      row.category = i % 10 == 0 ? 2 : 1;  // every tenth an index, which is not listed
      std::string error;
      mv::bench::RequireDone(mv::cbinsert(nullptr, &local.handle, &row, &error), "symbol row");
    }
  }
  ~ListingData() { std::filesystem::remove_all(folder); }
  std::string folder;
};

ListingData& TheListingData() {
  static ListingData data;
  return data;
}

void BM_AllSecuritiesRows(benchmark::State& state) {
  TheListingData();
  mv::SignalListingModel model;
  size_t rows = 0;
  for (auto _ : state) {
    auto listed = mv::LoadSecurityRows(mv::kDisplayAllSecurities);
    rows = listed.size();
    model.Reset(false, std::move(listed));
    benchmark::DoNotOptimize(model.rowCount());
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_AllSecuritiesRows)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
