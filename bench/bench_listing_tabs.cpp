// links: mv_signals mv_db mv_core
// The Fundamental Data tab of the Daily Signals Listing for one security whose fundamentals
// file holds 200,000 records: one pass over the file keeps the latest value of each
// fundamental, then a 40-line layout of value cells is filled by look-ups. The target is 50 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "SecuritiesUniverse.h"
#include "core/Fundamentals.h"
#include "db/DatabaseLock.h"
#include "signals/ListingTabContents.h"
#include "SyntheticPrices.h"

namespace {

// With 60 fundamentals, record i goes to fundamental 1 + i % 60, so each of idents 1 to 60 gets
// 3,333 or 3,334 of the 200,000 records.
constexpr int kRecords = 200000;
constexpr int kFundamentals = 60;

struct TabData {
  TabData() {
    // The constructor does all setup once: tables, one security row (ident 7, "FUND"), its
    // fundamentals file and a 40-line layout, so none of it is timed.
    folder = mv::bench::MakeDataFolder("bench_listing_tabs");
    mv::StartTableEngine();
    mv::bench::RequireDone(mv::SetTableDirectory(&mv::SecuritiesDb, mv::PricesPath), "SetTableDirectory");
    mv::bench::RequireDone(mv::SetTableDirectory(&mv::SystemDb, mv::GetDataFolder() + "system"),
                           "SetTableDirectory");
    mv::bench::RequireDone(mv::SetTableDirectory(&mv::ResultsDb, mv::GetDataFolder() + "results"),
                           "SetTableDirectory");
    mv::bench::CreateBenchTable(mv::SecuritiesDb, mv::TABLE_SYM);
    for (mv::TableType t : {mv::TABLE_CFG, mv::TABLE_FD1, mv::TABLE_FD2}) mv::bench::CreateBenchTable(mv::SystemDb, t);
    mv::RegisterTableLayerHooks();
    {
      mv::DatabaseLockGuard lock;
      mv::LocalTableHandle local(&mv::SecuritiesDb);
      mv::SecurityRecord row{};
      row.ident = 7;
      std::snprintf(row.symbol, sizeof row.symbol, "%s", "FUND");
      row.category = 1;
      std::string error;
      mv::bench::RequireDone(mv::cbinsert(nullptr, &local.handle, &row, &error), "symbol row");
    }
    std::vector<mv::FundamentalRecord> records;
    records.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
      // Dates are scattered, not in order: i = 1 gives 7,919 days after 1990-01-01, and i = 2
      // gives 15,838 % 12,000 = 3,838 days.
      const int32_t day = mv::DayNumberToDateInt(mv::DateIntToDayNumber(19900101) + (i * 7919) % 12000);
      records.push_back({day, 1 + i % kFundamentals, i * 0.01});
    }
    // Caches the names "Fund1" to "Fund60" under idents 1 to 60, which the file pass uses for
    // look-ups by ident.
    for (int32_t f = 1; f <= kFundamentals; ++f) (void)mv::CacheFundamentalName(f, "Fund" + std::to_string(f));
    std::string prices = mv::GetTableDirectory(&mv::SecuritiesDb);
    // FundamentalFilePath gets the directory with a trailing slash, since the stored directory may
    // lack one.
    if (prices.back() != '/') prices += '/';
    mv::bench::RequireDone(mv::WriteFundamentalFile(mv::FundamentalFilePath(prices, 7), records.data(), records.size()),
                           "fundamentals file");
    const int32_t layout = mv::FundamentalsLayoutIdent("Fundamentals", true);
    std::vector<mv::FundamentalsLayoutCell> cells;
    // Each line has a label cell in column 0 and a value cell in column 1 naming FUND1 to FUND40,
    // so 20 of the 60 fundamentals never appear in the report.
    for (int32_t line = 0; line < 40; ++line) {
      cells.push_back({line, 0, 0, "Line " + std::to_string(line)});
      cells.push_back({line, 1, 1, "FUND" + std::to_string(line + 1)});
    }
    // Maps Passed() to 0 or 1 for RequireDone, which treats 0 as done.
    mv::bench::RequireDone(mv::SaveFundamentalsLayout(layout, cells).Passed() ? 0 : 1, "layout");
  }
  ~TabData() { std::filesystem::remove_all(folder); }
  std::string folder;
};

// The function-local static builds the data on the first call, and both benchmarks share it; the
// folder is removed at program exit.
TabData& TheTabData() {
  static TabData data;
  return data;
}

void BM_FundamentalsReport(benchmark::State& state) {
  // Called before the timed loop so the first iteration does not pay for the setup.
  TheTabData();
  size_t rows = 0;
  for (auto _ : state) {
    auto report = mv::LoadFundamentalsReport("Fundamentals", "FUND");
    // Only the last iteration's row count is kept, for the "rows" counter.
    rows = report.size();
    benchmark::DoNotOptimize(report.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FundamentalsReport)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file pass alone (the rest is the sym, fd1 and fd2 reads).
void BM_FundamentalsFilePass(benchmark::State& state) {
  TheTabData();
  std::string prices = mv::GetTableDirectory(&mv::SecuritiesDb);
  if (prices.back() != '/') prices += '/';
  const std::string path = mv::FundamentalFilePath(prices, 7);
  for (auto _ : state) {
    auto latest = mv::ReadLatestFundamentals(
        path, [](int32_t ident, std::string& name) { return mv::GetFundamentalName(ident, name) == 0; });
    benchmark::DoNotOptimize(latest.size());
  }
}
BENCHMARK(BM_FundamentalsFilePass)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
