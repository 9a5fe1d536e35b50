// The release thread: what a finished run held is freed there, in the order handed over, while
// the job goes on.
#include "run/BackgroundRelease.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/KilledChild.h"

namespace mv {
namespace {

using namespace std::chrono_literals;

TEST(BackgroundReleaseTest, ReleasesRunInOrderOnAnotherThreadAndCanBeWaitedFor) {
  std::mutex lock;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::atomic<bool> firstStarted{false};
  std::atomic<bool> letFirstEnd{false};
  auto record = [&](int n) {
    std::lock_guard<std::mutex> hold(lock);
    order.push_back(n);
    threads.push_back(std::this_thread::get_id());
  };
  // The first release waits until this thread has handed over the others and gone on: the
  // caller never waits for a release.
  ReleaseInBackground([&] {
    firstStarted = true;
    while (!letFirstEnd) std::this_thread::sleep_for(1ms);
    record(1);
  });
  // What a release owns is freed with it.
  auto owned = std::make_shared<std::vector<int>>(1000, 7);
  std::weak_ptr<std::vector<int>> watch = owned;
  ReleaseInBackground([&, owned = std::move(owned)] { record(owned->empty() ? 0 : 2); });
  ReleaseInBackground([&] { record(3); });
  while (!firstStarted) std::this_thread::sleep_for(1ms);
  {
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_TRUE(order.empty());
  }
  letFirstEnd = true;
  WaitForBackgroundReleases();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(threads.size(), 3u);
  for (const std::thread::id id : threads) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_TRUE(watch.expired());
}

// A process forked from one whose release thread runs has no such thread: its releases run on
// a thread of its own.
TEST(BackgroundReleaseTest, AForkedChildRunsItsOwnReleases) {
  ReleaseInBackground([] {});
  WaitForBackgroundReleases();
  const int status = test::RunInForkedChild([] {
    std::atomic<int> ran{0};
    for (int i = 0; i < 3; ++i) ReleaseInBackground([&] { ++ran; });
    WaitForBackgroundReleases();
    return ran == 3 ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "-1: the child's releases did not run";
}

}  // namespace
}  // namespace mv
