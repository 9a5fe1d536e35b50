#include "core/Sleep.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace mv {
namespace {

void RealSleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::atomic<SleepFunction> g_sleep{&RealSleep};

}  // namespace

void SleepMs(uint32_t milliseconds) { g_sleep.load(std::memory_order_acquire)(milliseconds); }

SleepFunction SetSleepFunction(SleepFunction fn) {
  return g_sleep.exchange(fn ? fn : &RealSleep, std::memory_order_acq_rel);
}

}  // namespace mv
