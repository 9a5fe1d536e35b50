// Pauses go through one function so that retry loops with second-long waits run instantly
// under test.
#pragma once

#include <cstdint>

namespace mv {

using SleepFunction = void (*)(uint32_t milliseconds);

// Blocks the calling thread for the given time (through the installed function).
void SleepMs(uint32_t milliseconds);
// Installs a sleep function (null restores the real one). Returns the previous one.
SleepFunction SetSleepFunction(SleepFunction fn);

}  // namespace mv
