// links: mv_setups
// Deleting a setup's results over 5 Results Databases of 200,000 itr rows each, 400 rows of the
// setup in each (2,000 in all), every one with its two Detailed Analysis folders of 3 files:
// DeleteResultsOfSetup (the keyed delete, which should grow with the matching rows only) and
// DeleteStrategyResults (one physical walk of every row), each also without the folders to
// show the table work alone. The matching rows and their folders are put back between
// iterations, outside the timing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"
#include "setups/ResultsDeletion.h"
#include "SyntheticPrices.h"

namespace {

using namespace mv;

constexpr int kDatabases = 5;
constexpr int kRows = 200000;
constexpr int kMatching = 400;  // per database
constexpr int32_t kSetup = 77;

struct Fixture {
  Fixture() {
    folder = std::filesystem::temp_directory_path() / ("bench_setups_" + std::to_string(::getpid()));
    StartTableEngine();
    ResultsPath = (folder / "results").string() + "/";
    for (int d = 0; d < kDatabases; ++d) {
      TableHandle h;
      mv::bench::RequireDone(SetTableDirectory(&h, Database(d)), "SetTableDirectory");
      std::string path;
      mv::bench::RequireDone(BuildTablePath(&h, TABLE_ITR, &path), "BuildTablePath");
      mv::bench::RequireDone(CreateCatalogueTable(path, TABLE_ITR), "CreateCatalogueTable");
      Append(d, 1, kRows, [](int32_t i) { return 1 + i % 50; });
    }
  }
  ~Fixture() {
    EndTableEngine();
    std::filesystem::remove_all(folder);
  }
  std::string Database(int d) const { return ResultsPath + "DB" + std::to_string(d + 1) + "/"; }

  // Appends rows first..first+count-1 on one open handle, the setup of each from `setupOf`.
  template <class SetupOf>
  void Append(int d, int32_t first, int32_t count, SetupOf setupOf) {
    TableHandle h;
    h.folder = Database(d);
    mv::bench::RequireDone(OpenTableOnce(&h, TABLE_ITR), "OpenTableOnce");
    RecordBinder binder = GetTableBinder(TABLE_ITR);
    auto row = std::make_unique<CombinationResult>();
    for (int32_t i = first; i < first + count; ++i) {
      std::memset(row.get(), 0, sizeof *row);
      row->ident = i;
      row->str_ident = setupOf(i);
      std::memcpy(row->nondelete, "N", 2);
      mv::bench::RequireDone(xbase::d4appendStart(h.table, 0), "d4appendStart");
      binder(&h, BINDER_WRITE, row.get(), nullptr, nullptr);
      mv::bench::RequireDone(xbase::d4append(h.table), "d4append");
    }
    CloseTable(&h);
  }

  // The setup's rows and (with `folders`) their Detailed Analysis folders, in every database.
  void AddMatching(bool folders) {
    for (int d = 0; d < kDatabases; ++d) {
      Append(d, nextIdent, kMatching, [](int32_t) { return kSetup; });
      for (int32_t i = nextIdent; folders && i < nextIdent + kMatching; ++i) {
        for (const char* side : {"DA_Long/", "DA_Short/"}) {
          const std::string da = Database(d) + side + std::to_string(i) + "/";
          std::filesystem::create_directories(da);
          for (const char* file : {"dtl.dbf", "dtl.cdx", "dta.dbf"}) std::ofstream(da + file) << "detail";
        }
      }
    }
    nextIdent += kMatching;
  }

  std::filesystem::path folder;
  int32_t nextIdent = kRows + 1;
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

template <class Delete>
void Run(benchmark::State& state, Delete remove) {
  Fixture& data = Data();
  for (auto _ : state) {
    state.PauseTiming();
    data.AddMatching(state.range(0) != 0);
    state.ResumeTiming();
    remove();
  }
  state.counters["matching rows"] = kDatabases * kMatching;
  state.counters["rows"] = kDatabases * kRows;
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kDatabases) * kRows * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

void BM_DeleteResultsOfSetup(benchmark::State& state) {
  Run(state, [] { DeleteResultsOfSetup(nullptr, kSetup); });
}

void BM_DeleteStrategyResults(benchmark::State& state) {
  Run(state, [] { DeleteStrategyResults(nullptr, {{kSetup, 0}}); });
}

// Argument 1: every matching row has its Detailed Analysis folders; 0: none (the table work alone).
BENCHMARK(BM_DeleteResultsOfSetup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeleteStrategyResults)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
