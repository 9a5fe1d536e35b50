// Processor time of the whole process for the benchmarks that print it beside wall time, and
// what the machine gives a number of threads at a moment.
#pragma once

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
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

// How much longer work that reads a table of `bytes` at random takes per thread when `threads`
// threads do it at once than when one thread does it alone (each thread its own table and the
// same number of reads; 1.0: no longer). Work that fits a processor's own caches should not
// slow down beside more of itself; where the machine's processors share what lies behind them
// (a virtual machine's host, its other guests) it does, and a run of as many workers cannot
// gain more than `threads` over this figure.
inline double CachedWorkSlowdown(int threads, size_t bytes) {
  auto loop = [bytes] {
    std::vector<double> table(std::max<size_t>(bytes / sizeof(double), 1), 1.0);
    const auto n = static_cast<uint32_t>(table.size());
    uint64_t x = 0x9E3779B97F4A7C15ull;
    double sum = 0;
    timespec t0{}, t1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    for (int i = 0; i < 20000000; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      sum += table[static_cast<uint32_t>(x) % n];
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    volatile double sink = sum;
    (void)sink;
    return static_cast<double>(t1.tv_sec - t0.tv_sec) * 1e3 + static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e6;
  };
  const double alone = loop();
  std::vector<double> each(static_cast<size_t>(threads), 0);
  std::vector<std::thread> loops;
  for (int t = 0; t < threads; ++t) loops.emplace_back([&each, &loop, t] { each[static_cast<size_t>(t)] = loop(); });
  for (std::thread& t : loops) t.join();
  double sum = 0;
  for (double e : each) sum += e;
  return alone > 0 ? sum / threads / alone : 1.0;
}

}  // namespace mv::bench
