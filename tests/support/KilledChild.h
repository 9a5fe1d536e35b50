// A writer killed part way: runs work in a forked child process that reports each finished
// step through a pipe, and kills it with SIGKILL (no handler, no exit code, no flushing) once
// it has reported at least a given number of steps.
#pragma once

#include <cstdint>
#include <functional>

namespace mv::test {

// Called in the child after each finished step; `step` counts from 1.
using ReportStep = std::function<void(int64_t step)>;

struct KilledChildResult {
  bool killed = false;     // the child was still running and died of SIGKILL
  int64_t reported = 0;    // the last step it reported before it died
};

// Forks; the child runs work(report) and leaves with _exit (status 1 when work returns). The
// parent waits (at most `timeout_ms`) until the child has reported `steps` steps, kills it,
// then reads whatever else it reported before it died.
KilledChildResult RunAndKill(const std::function<void(const ReportStep&)>& work, int64_t steps,
                             int timeout_ms = 120000);

}  // namespace mv::test
