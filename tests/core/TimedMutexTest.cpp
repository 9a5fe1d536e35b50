#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Event.h"
#include "core/TimedMutex.h"

namespace mv {
namespace {

using namespace std::chrono_literals;

// A wait with a time limit gives up while another thread holds the mutex, and has it once the
// holder lets go within the limit.
TEST(TimedMutexTest, ATimedWaitEndsWithTheHolderOrAtItsLimit) {
  TimedMutex mutex;
  Event held, release;
  std::thread holder([&] {
    std::lock_guard lock(mutex);
    held.Set();
    release.Wait();
  });
  held.Wait();

  const auto start = std::chrono::steady_clock::now();
  {
    std::unique_lock lock(mutex, 50ms);
    EXPECT_FALSE(lock.owns_lock());
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  {
    std::unique_lock lock(mutex, std::chrono::steady_clock::now() + 20ms);
    EXPECT_FALSE(lock.owns_lock());
  }

  std::thread releaser([&] {
    std::this_thread::sleep_for(30ms);
    release.Set();
  });
  {
    std::unique_lock lock(mutex, 10s);
    EXPECT_TRUE(lock.owns_lock());
  }
  releaser.join();
  holder.join();
  std::unique_lock lock(mutex, std::try_to_lock);
  EXPECT_TRUE(lock.owns_lock());
}

// Data guarded by timed waits on one thread and plain locks on others: every change is seen
// whole. Under a thread checker this fails with a report when it cannot see the timed waits.
TEST(TimedMutexTest, TimedAndPlainLocksGuardTheSameData) {
  TimedMutex mutex;
  std::vector<int> values(64, 0);
  constexpr int kRounds = 2000;
  std::thread timed([&] {
    for (int round = 1; round <= kRounds; ++round) {
      std::unique_lock lock(mutex, 5s);
      ASSERT_TRUE(lock.owns_lock());
      for (int& v : values) v = round;
    }
  });
  std::thread plain([&] {
    for (int round = 0; round < kRounds; ++round) {
      std::unique_lock lock(mutex, std::try_to_lock);
      if (!lock.owns_lock()) lock.lock();
      for (const int v : values) ASSERT_EQ(v, values.front());
    }
  });
  timed.join();
  plain.join();
  EXPECT_EQ(values.back(), kRounds);
}

}  // namespace
}  // namespace mv
