// links: mv_prices mv_core
// Reading price files: one file of 6,300 bars (25 years) daily, weekly and in 5-day bars
// aligned to a date list, and a prices folder of 500 such files read daily one after the
// other, each beside the raw speed of reading the same bytes with fread into memory. Figures
// are bars (records) per second; for the folder "x fread" is the reader's time over fread's in
// the same run (the aim is at most 2).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "SyntheticPrices.h"
#include "core/AppState.h"
#include "prices/PriceFile.h"

namespace {

constexpr int kBars = 6300;
constexpr int kFiles = 500;

struct Data {
  Data() {
    char name[] = "/tmp/bench_prices_XXXXXX";
    folder = std::string(mkdtemp(name)) + "/";
    mv::PricesPath = folder;
    const std::vector<int32_t> dates = mv::bench::WeekdaysFrom(19850102, kBars);
    for (int i = 1; i <= kFiles; ++i) {
      std::vector<mv::Prices> bars = mv::bench::RandomWalk(static_cast<uint32_t>(i), dates);
      mv::bench::RequireDone(mv::RewritePriceFile(nullptr, i, "SYM" + std::to_string(i), bars.data(), kBars),
                             "price file");
    }
    bars.resize(kBars + 1);
  }
  ~Data() { std::filesystem::remove_all(folder); }
  std::string folder;
  std::vector<mv::Prices> bars;
};

Data& TheData() {
  static Data data;
  return data;
}

void ReadOne(benchmark::State& state, int periodicity, bool aligned) {
  Data& data = TheData();
  mv::LinkList list;
  if (aligned) mv::ReadPriceFile(nullptr, 2, nullptr, data.bars.data(), kBars + 1, periodicity, &list);
  int64_t records = 0;
  for (auto _ : state) {
    int n = mv::ReadPriceFile(nullptr, 1, nullptr, data.bars.data(), kBars + 1, periodicity, &list);
    benchmark::DoNotOptimize(n);
    records += kBars;
  }
  state.SetItemsProcessed(records);
  state.counters["bars/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

void BM_ReadDaily(benchmark::State& state) { ReadOne(state, mv::PERIOD_DAILY, false); }
void BM_ReadWeekly(benchmark::State& state) { ReadOne(state, mv::PERIOD_WEEKLY, false); }
void BM_Read5DayAligned(benchmark::State& state) { ReadOne(state, mv::PERIOD_FIRST_NDAY + 3, true); }

void BM_FreadOne(benchmark::State& state) {
  Data& data = TheData();
  std::vector<unsigned char> buffer(mv::PRICE_HEADER_SIZE + kBars * mv::PRICE_RECORD_SIZE);
  std::string path = mv::MakePriceFilePath(1);
  (void)data;
  int64_t records = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(n);
    records += kBars;
  }
  state.SetItemsProcessed(records);
  state.counters["bars/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

// The folder read daily and read raw, alternately in each iteration, so that both figures come
// from the same conditions.
void BM_ReadFolderDaily(benchmark::State& state) {
  Data& data = TheData();
  std::vector<unsigned char> buffer(mv::PRICE_HEADER_SIZE + kBars * mv::PRICE_RECORD_SIZE);
  std::vector<std::string> paths;
  for (int i = 1; i <= kFiles; ++i) paths.push_back(mv::MakePriceFilePath(i));
  using Clock = std::chrono::steady_clock;
  double readSeconds = 0, freadSeconds = 0;
  int64_t records = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    for (int i = 1; i <= kFiles; ++i) {
      records += mv::ReadPriceFile(nullptr, i, nullptr, data.bars.data(), kBars + 1, mv::PERIOD_DAILY, nullptr);
    }
    Clock::time_point read = Clock::now();
    int64_t rawRecords = 0;
    for (const std::string& path : paths) {
      FILE* f = std::fopen(path.c_str(), "rb");
      size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
      std::fclose(f);
      rawRecords += static_cast<int64_t>((n - mv::PRICE_HEADER_SIZE) / mv::PRICE_RECORD_SIZE);
    }
    benchmark::DoNotOptimize(rawRecords);
    Clock::time_point end = Clock::now();
    readSeconds += std::chrono::duration<double>(read - start).count();
    freadSeconds += std::chrono::duration<double>(end - read).count();
    state.SetIterationTime(std::chrono::duration<double>(read - start).count());
  }
  state.SetItemsProcessed(records);
  state.counters["bars/s"] = static_cast<double>(records) / readSeconds;
  state.counters["fread bars/s"] = static_cast<double>(records) / freadSeconds;
  state.counters["x fread"] = readSeconds / freadSeconds;
}

}  // namespace

BENCHMARK(BM_ReadDaily)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadWeekly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Read5DayAligned)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreadOne)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadFolderDaily)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

BENCHMARK_MAIN();
