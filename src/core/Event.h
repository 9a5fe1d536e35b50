// A manual-reset event: once set it stays set, releasing every waiter, until it is reset.
// Threads wait on it with or without a time limit.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace mv {

class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // Waits until the event is set.
  void Wait();
  // Waits at most `milliseconds`; true when the event is set.
  bool WaitFor(uint32_t milliseconds);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace mv
