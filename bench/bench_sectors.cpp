// links: mv_prices mv_core
// Rebuild Sector Indexes over a synthetic universe: 250, 500, 1,000 and 2,000 securities of
// 5,000 daily bars each, with 50 sectors and 5 exchanges that share the securities between
// them, so each security is summed into "All Securities", one exchange and one sector. The
// figure of interest is the time of one rebuild and how it grows with the member count
// (reported as seconds per rebuild and seconds per security), on one thread per processor
// (the second argument 0) and, for 2,000 securities, on one thread for comparison; the aim is
// 2,000 securities in at most one second on 8 processors. The job runs at idle priority, so on
// a busy machine the wall time can far exceed the CPU time.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/Folders.h"
#include "prices/PriceFile.h"
#include "prices/SectorData.h"
#include "prices/SectorIndexes.h"
#include "SyntheticPrices.h"

namespace {

constexpr int kBars = 5000;
constexpr int kMaxSymbols = 2000;
constexpr int kSectors = 50;
constexpr int kExchanges = 5;

// The tables of the first `symbols` securities.
class Universe : public mv::SectorDataSource {
 public:
  int symbols = 0;
  mv::DateInt first = 0;
  mv::DateInt last = 0;

  void ListSymbols(std::vector<mv::SectorSymbolRow>& rows) override {
    rows.clear();
    for (int i = 1; i <= symbols; ++i) rows.push_back({i, 1 + i % kExchanges, false});
  }
  void ListSectors(std::vector<mv::SectorGroupRow>& rows) override {
    rows.clear();
    for (int s = 0; s < kSectors; ++s) rows.push_back({100 + s, "Sector " + std::to_string(s)});
  }
  void ListExchanges(std::vector<mv::SectorGroupRow>& rows) override {
    rows.clear();
    for (int e = 1; e <= kExchanges; ++e) rows.push_back({e, "Exchange " + std::to_string(e)});
  }
  void ListSectorMemberTexts(int32_t sectorIdent, std::vector<std::string>& texts) override {
    texts.assign(1, "");
    for (int i = 1; i <= symbols; ++i) {
      if (100 + i % kSectors == sectorIdent) texts[0] += std::to_string(i) + ",";
    }
  }
  bool FindSector(const std::string&, mv::SectorGroupRow&) override { return false; }
  void GetPriceDateRange(bool, mv::DateInt& earliestFirst, mv::DateInt& latestLast) override {
    earliestFirst = first;
    latestLast = last;
  }
};

struct Data {
  Data() {
    folder = mv::bench::MakeDataFolder("bench_sectors");
    const std::vector<int32_t> dates = mv::bench::WeekdaysFrom(19850102, kBars);
    for (int i = 1; i <= kMaxSymbols; ++i) {
      std::vector<mv::Prices> bars = mv::bench::RandomWalk(static_cast<uint32_t>(i), dates);
      mv::bench::RequireDone(mv::RewritePriceFile(nullptr, i, "SYM" + std::to_string(i), bars.data(), kBars),
                             "price file");
    }
    universe = std::make_shared<Universe>();
    universe->first = dates.front();
    universe->last = dates.back();
    mv::SetSectorDataSource(universe);
  }
  ~Data() {
    mv::SetSectorDataSource(nullptr);
    std::filesystem::remove_all(folder);
  }
  std::string folder;
  std::shared_ptr<Universe> universe;
};

Data& TheData() {
  static Data data;
  return data;
}

void BM_RebuildSectorIndexes(benchmark::State& state) {
  Data& data = TheData();
  data.universe->symbols = static_cast<int>(state.range(0));
  mv::SectorIndexes indexes;
  indexes.workers = static_cast<int32_t>(state.range(1));
  // The CPU time of every thread of the process, so that a machine too busy to give the idle
  // job its processors still shows what the work costs.
  auto processSeconds = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  double cpu = 0;
  for (auto _ : state) {
    double before = processSeconds();
    mv::RebuildSectorIndexes(indexes);
    cpu += processSeconds() - before;
  }
  state.counters["cpu s"] = cpu / static_cast<double>(state.iterations());
  state.counters["threads"] = indexes.workers > 0 ? indexes.workers : std::thread::hardware_concurrency();
  // Seconds per security ("1.8m" reads 1.8 ms).
  state.counters["s/symbol"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RebuildSectorIndexes)
    ->Args({250, 0})->Args({500, 0})->Args({1000, 0})->Args({2000, 0})->Args({2000, 1})
    ->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
