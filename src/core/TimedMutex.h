// A mutex that can also be waited for with a time limit, for std::unique_lock(mutex, timeout).
//
// The C library waits for a timed lock on the steady clock with pthread_mutex_clocklock, which
// ThreadSanitizer does not follow: every access made under such a lock would look unguarded to
// it. In ThreadSanitizer builds a timed wait is therefore a loop of try_lock with short sleeps,
// which it sees; every other build keeps the real timed lock.
#pragma once

#include <chrono>
#include <mutex>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#define MV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MV_THREAD_SANITIZER 1
#endif
#endif

namespace mv {

class TimedMutex {
 public:
  TimedMutex() = default;
  TimedMutex(const TimedMutex&) = delete;
  TimedMutex& operator=(const TimedMutex&) = delete;

  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

  template <class Rep, class Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& timeout) {
#ifdef MV_THREAD_SANITIZER
    return try_lock_until(std::chrono::steady_clock::now() + timeout);
#else
    return mutex_.try_lock_for(timeout);
#endif
  }

  template <class Clock, class Duration>
  bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) {
#ifdef MV_THREAD_SANITIZER
    for (;;) {
      if (mutex_.try_lock()) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
#else
    return mutex_.try_lock_until(deadline);
#endif
  }

 private:
#ifdef MV_THREAD_SANITIZER
  std::mutex mutex_;
#else
  std::timed_mutex mutex_;
#endif
};

}  // namespace mv
