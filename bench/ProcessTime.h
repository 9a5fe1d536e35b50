// Processor time of the whole process for the benchmarks that print it beside wall time, and
// what the machine gives a number of threads at a moment.
#pragma once

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace mv::bench {

// Processor time of the whole process (every thread) in milliseconds: the work a run does,
// whatever else the machine is doing.
inline double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The processors that `threads` busy loops are given over `ms` milliseconds (their processor time
// over the wall time): what the machine gives that many threads at that moment, beside which
// the processors a run of as many workers used are read.
inline double BusyLoopProcessors(int threads, double ms) {
  std::atomic<bool> stop{false};
  std::vector<double> cpu(static_cast<size_t>(threads), 0);
  std::vector<std::thread> loops;
  const auto start = std::chrono::steady_clock::now();
  for (int t = 0; t < threads; ++t) {
    loops.emplace_back([&stop, &cpu, t] {
      while (!stop.load(std::memory_order_relaxed)) {
      }
      timespec used{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
      cpu[static_cast<size_t>(t)] = static_cast<double>(used.tv_sec) * 1e3 + static_cast<double>(used.tv_nsec) / 1e6;
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
  stop = true;
  for (std::thread& t : loops) t.join();
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  double sum = 0;
  for (double c : cpu) sum += c;
  return sum / wall;
}

}  // namespace mv::bench
