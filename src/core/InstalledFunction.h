// A function that a higher layer installs at start-up for a lower one to call (a callback
// across the one-way dependency of the libraries), guarded so that installing and calling may
// happen on different threads. Callers take a copy and call it without holding anything.
#pragma once

#include <mutex>
#include <utility>

namespace mv {

template <class F>
class InstalledFunction {
 public:
  // The installed function (empty when none).
  F Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return function_;
  }
  // Installs `f` and gives back the one it replaces.
  F Swap(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(function_, f);
    return f;
  }

 private:
  mutable std::mutex mutex_;
  F function_;
};

}  // namespace mv
