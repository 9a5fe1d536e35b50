// Every thread of the program starts here, with the source file and line of the code that
// starts it. While a thread runs, that origin is kept in a small registry (and, shortened, as
// the thread's system name), so a hanging or busy thread can be traced back to its starter.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace mv {

// Starts `body` on a new thread. The result is not joinable when the thread could not be
// created; the caller reports that.
std::thread StartThreadBody(const char* file, int line, std::function<void()> body);

// Starts `fn(args...)` on a new thread (arguments are copied or moved into the thread).
template <class Fn, class... Args>
std::thread StartThread(const char* file, int line, Fn&& fn, Args&&... args) {
  return StartThreadBody(file, line,
                         [f = std::forward<Fn>(fn), tuple = std::make_tuple(std::forward<Args>(args)...)]() mutable {
                           std::apply(f, std::move(tuple));
                         });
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
