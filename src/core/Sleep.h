// Pauses go through one function so that retry loops with second-long waits run instantly
// under test.
#pragma once

#include <cstdint>

namespace mv {

using SleepFunction = void (*)(uint32_t milliseconds);

// Blocks the calling thread for the given time (through the installed function).
void SleepMs(uint32_t milliseconds);
// Sleeps like SleepMs but gives up within 50 ms once StopWaiting() is true (AppState.h). True
// when the whole time passed, false when the wait gave up. An installed sleep function (a
// test's) takes the whole wait in one call.
bool SleepUnlessStopping(uint32_t milliseconds);
// Installs a sleep function (null restores the real one). Returns the previous one.
SleepFunction SetSleepFunction(SleepFunction fn);

}  // namespace mv
