// The program's view of time: today's date, the local time and a millisecond tick.
// Everything that asks for the time goes through here so that tests can set the clock.
#pragma once

#include <cstdint>

namespace mv {

// A broken-down local time (month 1-12, weekday 0 = Sunday).
struct LocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int weekday = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
  // Milliseconds since an arbitrary start, wrapping modulo 2^32 like the Windows tick count.
  virtual uint32_t TickMs() = 0;
};

// The clock in force. The system clock unless a test installed another.
Clock& GetClock();
// Installs a clock (null restores the system clock). The caller keeps ownership.
void SetClock(Clock* clock);

LocalTime LocalNow();
// Today as a YYYYMMDD integer.
int32_t TodayDate();
uint32_t GetTickCount32();

}  // namespace mv
