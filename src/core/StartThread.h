// Every thread of the program starts here, with the source file and line of the code that
// starts it. While a thread runs, that origin is kept in a small registry (and, shortened, as
// the thread's system name), so a hanging or busy thread can be traced back to its starter.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "core/SourcePlace.h"

namespace mv {

// Starts `body` on a new thread, recorded as started from the caller's place (or the place
// given). The result is not joinable when the thread could not be created; the caller reports
// that.
std::thread StartThread(std::function<void()> body, SourcePlace where = {});

// The processors this process may run on (its affinity mask, which taskset and cgroup cpusets
// narrow), at least 1: the count a pool of worker threads is sized by.
int32_t AllowedProcessorCount();

// Starts `fn(args...)` on a new thread (arguments are copied or moved into the thread), recorded
// as started from `where`: SourcePlace() for the caller's own place, or the place a helper that
// starts threads for its callers passes on.
template <class Fn, class... Args>
std::thread StartThread(SourcePlace where, Fn&& fn, Args&&... args) {
  return StartThread(
      [f = std::forward<Fn>(fn), tuple = std::make_tuple(std::forward<Args>(args)...)]() mutable {
        std::apply(f, std::move(tuple));
      },
      where);
}

// A running thread started by StartThread and where it was started.
struct ThreadOrigin {
  std::thread::id id;
  std::string file;
  int line = 0;
};
// The threads started by StartThread that have not yet finished.
std::vector<ThreadOrigin> RunningThreads();

}  // namespace mv
