// A writer killed part way: runs work in a forked child process that reports each finished
// step through a pipe, and kills it with SIGKILL (no handler, no exit code, no flushing) once
// it has reported at least a given number of steps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

// The same, killing the child as soon as `ready()` (asked in the parent, about every 100 µs)
// is true, for a kill that must land inside a short window the parent can see (a temporary
// file that exists only while a write runs).
KilledChildResult RunAndKillWhen(const std::function<void(const ReportStep&)>& work,
                                 const std::function<bool()>& ready, int timeout_ms = 120000);

// The same with the work in a fresh process, for a test whose threads have started (a forked
// copy of such a process may not start threads of its own under every build): the test program
// itself, running only `childTest` (a test named DISABLED_..., which runs only when asked for),
// with `environment` added to its own. The child test reports through SpawnedChildReport().
KilledChildResult SpawnAndKill(const std::string& childTest,
                               const std::vector<std::pair<std::string, std::string>>& environment, int64_t steps,
                               int timeout_ms = 120000);

// Forks; the child runs work() and leaves with _exit(its result). The parent waits at most
// `timeout_ms` for the child to end: its exit status, or -1 when it did not end in time (it is
// killed) or did not exit.
int RunInForkedChild(const std::function<int()>& work, int timeout_ms = 30000);

// In a child started by SpawnAndKill: true, and `report` sends its steps to the parent.
// Elsewhere false.
bool SpawnedChildReport(ReportStep& report);

}  // namespace mv::test
