// links: mv_import mv_jobs mv_prices mv_db mv_core
// The price checks that every import runs over each symbol's series: 5,000 symbols of 2,520
// daily bars (ten years), in the in-memory form (doubles) and in the price-file form (floats),
// with every check switched on as the "Invalid Prices" settings allow (change factor 3, 10
// missing days, zero closes, lows and highs). The series are clean, so each pass checks every
// bar and changes nothing. The figure to watch is "ms/1000sym", the time per 1,000 symbols on
// one core (the aim is at most 20); "bars/s" is the same as a rate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "SyntheticPrices.h"
#include "import/PriceChecks.h"
#include "prices/PriceValidation.h"

namespace {

constexpr int kSymbols = 5000;
constexpr int kBars = 2520;

void SwitchEveryCheckOn() {
  mv::PriceCheckSettings settings;
  settings.priceDifference = 300;
  settings.missingDays = 10;
  settings.zeroClose = 1;
  settings.highNotHigh = 1;
  settings.lowNotLow = 1;
  mv::ApplyPriceCheckSettings(settings);
}

template <class Bar>
std::vector<std::vector<Bar>>& Series();

template <>
std::vector<std::vector<mv::Prices>>& Series<mv::Prices>() {
  static std::vector<std::vector<mv::Prices>> series = [] {
    const std::vector<int32_t> dates = mv::bench::WeekdaysFrom(20100104, kBars);
    std::vector<std::vector<mv::Prices>> all;
    for (int s = 0; s < kSymbols; ++s)
      all.push_back(mv::bench::RandomWalk(static_cast<uint32_t>(s + 1), dates));
    return all;
  }();
  return series;
}

template <>
std::vector<std::vector<mv::PriceRecord>>& Series<mv::PriceRecord>() {
  static std::vector<std::vector<mv::PriceRecord>> series = [] {
    std::vector<std::vector<mv::PriceRecord>> all;
    for (const std::vector<mv::Prices>& bars : Series<mv::Prices>()) {
      std::vector<mv::PriceRecord> records;
      for (const mv::Prices& bar : bars) records.push_back(mv::PriceBarToRecord(bar));
      all.push_back(std::move(records));
    }
    return all;
  }();
  return series;
}

int32_t Check(std::vector<mv::Prices>& bars, int32_t* count, int32_t* code, int32_t* date, int32_t* gap) {
  return mv::ValidatePriceBars(bars.data(), count, code, date, gap);
}
int32_t Check(std::vector<mv::PriceRecord>& records, int32_t* count, int32_t* code, int32_t* date,
              int32_t* gap) {
  return mv::ValidatePriceRecords(records.data(), count, code, date, gap);
}

template <class Bar>
void CheckAll(benchmark::State& state) {
  SwitchEveryCheckOn();
  std::vector<std::vector<Bar>>& series = Series<Bar>();
  double seconds = 0;
  int64_t passes = 0, failures = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (std::vector<Bar>& bars : series) {
      int32_t count = kBars, code = 0, date = 0, gap = 0;
      failures += Check(bars, &count, &code, &date, &gap) != 0 || count != kBars;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++passes;
  }
  if (failures != 0) state.SkipWithError("a clean series failed the checks");
  state.counters["ms/1000sym"] = seconds * 1000 / (static_cast<double>(passes) * kSymbols / 1000);
  state.counters["bars/s"] =
      benchmark::Counter(static_cast<double>(passes) * kSymbols * kBars, benchmark::Counter::kIsRate);
}

// One symbol's series checked again and again: the series in the cache, as it is in an import,
// which checks each series right after reading it.
template <class Bar>
void CheckCached(benchmark::State& state) {
  SwitchEveryCheckOn();
  std::vector<Bar>& bars = Series<Bar>()[0];
  int64_t passes = 0, failures = 0;
  for (auto _ : state) {
    int32_t count = kBars, code = 0, date = 0, gap = 0;
    failures += Check(bars, &count, &code, &date, &gap) != 0 || count != kBars;
    ++passes;
  }
  if (failures != 0) state.SkipWithError("a clean series failed the checks");
  state.counters["bars/s"] =
      benchmark::Counter(static_cast<double>(passes) * kBars, benchmark::Counter::kIsRate);
}

void BM_CheckBars(benchmark::State& state) { CheckAll<mv::Prices>(state); }
void BM_CheckBarsCached(benchmark::State& state) { CheckCached<mv::Prices>(state); }
void BM_CheckRecordsCached(benchmark::State& state) { CheckCached<mv::PriceRecord>(state); }
void BM_CheckRecords(benchmark::State& state) { CheckAll<mv::PriceRecord>(state); }

BENCHMARK(BM_CheckBars)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_CheckRecords)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_CheckBarsCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckRecordsCached)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
