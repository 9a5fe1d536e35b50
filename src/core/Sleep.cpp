/*
 * Routes every pause through one atomically swappable function pointer, so a test can replace real
 * sleeping for the whole program; SleepUnlessStopping adds stop-flag checks around it.
 */
#include "core/Sleep.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "core/AppState.h"

namespace mv {
namespace {

void RealSleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::atomic<SleepFunction> g_sleep{&RealSleep};

}  // namespace

void SleepMs(uint32_t milliseconds) { g_sleep.load(std::memory_order_acquire)(milliseconds); }

bool SleepUnlessStopping(uint32_t milliseconds) {
  if (StopWaiting()) return false;
  const SleepFunction installed = g_sleep.load(std::memory_order_acquire);
  if (installed != &RealSleep) {
    // A test's sleep stands in for the whole wait.
    installed(milliseconds);
    return !StopWaiting();
  }
  constexpr uint32_t kStep = 50;
  // Real waits are cut into slices of at most 50 ms, with a stop check after each; 120 ms sleeps
  // 50, 50, then 20.
  while (milliseconds > 0) {
    const uint32_t step = milliseconds < kStep ? milliseconds : kStep;
    RealSleep(step);
    milliseconds -= step;
    if (StopWaiting()) return false;
  }
  return true;
}

SleepFunction SetSleepFunction(SleepFunction fn) {
  return g_sleep.exchange(fn ? fn : &RealSleep, std::memory_order_acq_rel);
}

}  // namespace mv
