// links: mv_jobs mv_prices mv_db mv_core
// The cost of what job loops call most: a progress report (numeric and text kinds) from one and
// from eight threads, with and without a Processor window watching, and the test of the stop
// flag. Reports never wait for the window: a watching window is told once until it takes the
// values, however many reports arrive.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/JobControl.h"

namespace {

class IdleWindow final : public mv::ProcessorStatusObserver {
 public:
  void ProcessorStatusChanged() override {}
};

void Watch(const benchmark::State& state) {
  if (state.thread_index() != 0) return;
  mv::SetProcessorStatusObserver(state.range(0) ? std::make_shared<IdleWindow>() : nullptr);
}

void BM_ReportPosition(benchmark::State& state) {
  Watch(state);
  int32_t n = 0;
  for (auto _ : state) mv::ReportProcessorProgress(mv::PROGRESS_POSITION, nullptr, ++n);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReportPosition)->Arg(0)->Arg(1)->Threads(1)->Threads(8)->UseRealTime();

void BM_ReportStatusLine(benchmark::State& state) {
  Watch(state);
  const std::string text = "Processing symbol 1234 of 40000";
  for (auto _ : state) mv::ReportProcessorProgress(mv::PROGRESS_STATUS_LINE, text.c_str(), 0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReportStatusLine)->Arg(0)->Arg(1)->Threads(1)->Threads(8)->UseRealTime();

void BM_TestStopFlag(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mv::JobStopRequested.load());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TestStopFlag)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
