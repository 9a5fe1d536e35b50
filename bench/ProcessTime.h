// Processor time of the whole process for the benchmarks that print it beside wall time.
#pragma once

#include <time.h>

namespace mv::bench {

// Processor time of the whole process (every thread) in milliseconds: the work a run does,
// whatever else the machine is doing.
inline double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace mv::bench
