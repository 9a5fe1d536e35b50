// A hook that a higher floor installs and a lower floor calls, from any thread: Set swaps in a
// new one and gives back the previous one; Get gives a copy to call outside the lock.
#pragma once

#include <mutex>
#include <utility>

namespace mv {

template <typename Hook>
class HookSlot {
 public:
  Hook Set(Hook hook) {
    std::lock_guard lock(mutex_);
    std::swap(hook_, hook);
    return hook;
  }
  Hook Get() const {
    std::lock_guard lock(mutex_);
    return hook_;
  }

 private:
  mutable std::mutex mutex_;
  Hook hook_;
};

}  // namespace mv
