// links: mv_db
// The results row reader over a Results Database of 100,000 itr rows: gathering the best 100
// and the best 10,000 rows by a number column (the second through the skip index), by the
// setup-name column (names from the reader's caches), and reading the 100 listed rows back.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <unistd.h>

#include "SyntheticPrices.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/ResultReader.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"

namespace {

using namespace mv;

// Used both as the number of rows written and as the row count behind the rows/s rate.
constexpr int kRows = 100000;

// Built once: system catalogue tables with 50 strategy setups, and a results itr table of kRows
// rows, all under a folder removed by the destructor.
struct Fixture {
  Fixture() {
    // The process id in the folder name keeps concurrent runs apart.
    folder = std::filesystem::temp_directory_path() / ("bench_results_" + std::to_string(::getpid()));
    // The engine is started before the directories are set and is ended in the destructor before
    // the folder is removed.
    StartTableEngine();
    mv::bench::RequireDone(SetTableDirectory(&SystemDb, (folder / "system").string()), "SetTableDirectory");
    mv::bench::RequireDone(SetTableDirectory(&ResultsDb, (folder / "results").string()), "SetTableDirectory");
    for (TableType t : {TABLE_STR, TABLE_GRP, TABLE_MUL, TABLE_OCS, TABLE_PGP, TABLE_DBN}) Create(SystemDb, t);
    Create(ResultsDb, TABLE_ITR);
    // The lock is held for the rest of the constructor, covering every insert.
    DatabaseLockGuard lock;
    // Setup idents 1 to 50 are the values that most rows' str_ident refers to.
    for (int32_t i = 1; i <= 50; ++i) {
      auto s = std::make_unique<StrategySetup>();
      *s = StrategySetup{};
      std::snprintf(s->name, sizeof s->name, "Strategy %d", static_cast<int>(i));
      s->ident = i;
      bench::RequireDone(cbinsert(nullptr, &SystemDb, s.get(), nullptr), "strategy setup row");
    }
    // The rows are appended on one open handle: a cb insert per row would open the table each time.
    TableHandle h;
    h.folder = ResultsDb.folder;
    mv::bench::RequireDone(OpenTableOnce(&h, TABLE_ITR), "OpenTableOnce");
    RecordBinder binder = GetTableBinder(TABLE_ITR);
    auto row = std::make_unique<CombinationResult>();
    std::mt19937 random(11);
    for (int32_t i = 1; i <= kRows; ++i) {
      *row = CombinationResult{};
      row->ident = i;
      // Every 20th row gets 1000000 + i % 7 (i = 20 gives 1000006), an ident that has no setup
      // row; other rows get 1 + i % 50 (i = 7 gives 8).
      row->str_ident = i % 20 == 0 ? 1000000 + (i % 7) : 1 + i % 50;
      row->pgp_ident = i % 10;
      row->numtrades = static_cast<int32_t>(random() % 500);
      row->avggain = static_cast<double>(random() % 100000) / 100.0;
      // Copies two bytes: the letter and its terminating nul.
      std::memcpy(row->ls, i % 3 == 0 ? "S" : "L", 2);
      mv::bench::RequireDone(xbase::d4appendStart(h.table, 0), "d4appendStart");
      // The binder writes the row into the record begun by d4appendStart, before d4append stores
      // it.
      binder(&h, BINDER_WRITE, row.get(), nullptr, nullptr);
      mv::bench::RequireDone(xbase::d4append(h.table), "d4append");
    }
    CloseTable(&h);
  }
  ~Fixture() {
    EndTableEngine();
    std::filesystem::remove_all(folder);
  }
  static void Create(TableHandle& db, TableType type) {
    std::string path;
    mv::bench::RequireDone(BuildTablePath(&db, type, &path), "BuildTablePath");
    mv::bench::RequireDone(CreateCatalogueTable(path, type), "CreateCatalogueTable");
  }
  std::filesystem::path folder;
};

// A function-local static, so the fixture is built on the first call only.
Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

void Gather(benchmark::State& state, int32_t column, int32_t maximum, bool readRows) {
  // Called before the timed loop, so building the fixture is never timed.
  Data();
  auto scratch = std::make_unique<CombinationResult>();
  auto row = std::make_unique<CombinationResult>();
  int32_t listed = 0;
  for (auto _ : state) {
    // The lock is taken inside each timed iteration, so its cost is part of every figure.
    DatabaseLockGuard lock;
    ResultReader reader;
    reader.sortColumn = column;
    reader.ascending = 0;
    reader.maximumResults = maximum;
    cbselectitrfirst(nullptr, reader, *scratch, nullptr);
    if (readRows) {
      // Walks the gathered list from last to first until LinkListPrev returns null.
      for (void* p = LinkListLast(reader.resultList); p; p = LinkListPrev(reader.resultList)) {
        row->ident = static_cast<const ResultListEntry*>(p)->ident;
        ReadResultRow(nullptr, reader, *row, nullptr);
      }
    }
    // Only the last iteration's count is reported.
    listed = reader.resultList.count;
  }
  state.counters["listed"] = listed;
  // The rate assumes every one of the kRows rows is considered in each iteration, whatever the
  // maximum is.
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Top100ByNumber(benchmark::State& state) { Gather(state, 8, 100, false); }
void BM_Top10000ByNumber(benchmark::State& state) { Gather(state, 8, 10000, false); }
void BM_Top100BySetupName(benchmark::State& state) { Gather(state, kColumnSetupName, 100, false); }
void BM_Top100AndReadRows(benchmark::State& state) { Gather(state, 8, 100, true); }

// Fixed at three iterations each, since every iteration reads the whole table.
BENCHMARK(BM_Top100ByNumber)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Top10000ByNumber)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Top100BySetupName)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Top100AndReadRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
