/*
 * Supplies the built-in system clock behind a replaceable clock pointer. GetClock loads the
 * pointer with acquire order, which pairs with SetClock's release store, and falls back to the
 * system clock while the pointer is null. LocalNow, TodayDate and GetTickCount32 all go through
 * GetClock, so one installed clock changes all three.
 */
#include "core/Clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace mv {
namespace {

class SystemClock final : public Clock {
 public:
  LocalTime Now() override {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    LocalTime lt;
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.day = tm.tm_mday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    lt.second = tm.tm_sec;
    // The milliseconds come from the same time point as the seconds, as the remainder of the count
    // since the epoch.
    lt.millisecond = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    lt.weekday = tm.tm_wday;
    return lt;
  }
  uint32_t TickMs() override {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Cutting the count to 32 bits gives the wrap modulo 2^32.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
  }
};

SystemClock g_systemClock;
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& GetClock() {
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : g_systemClock;
}

void SetClock(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

LocalTime LocalNow() { return GetClock().Now(); }

int32_t TodayDate() {
  LocalTime t = LocalNow();
  return t.year * 10000 + t.month * 100 + t.day;
}

uint32_t GetTickCount32() { return GetClock().TickMs(); }

}  // namespace mv
