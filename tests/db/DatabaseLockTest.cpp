#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "core/DatabaseLockState.h"
#include "db/DatabaseLock.h"

namespace mv {
namespace {

TEST(DatabaseLock, IsReentrantAndRecordsItsLatestTaker) {
  EXPECT_FALSE(DatabaseLockHeldByThisThread());
  LockDatabase(nullptr);
  const int secondLine = __LINE__ + 1;
  LockDatabase(nullptr);
  EXPECT_TRUE(DatabaseLockHeldByThisThread());
  // The taker's file and line come from the call itself.
  EXPECT_EQ(GetDatabaseLockOwner().file, __FILE__);
  EXPECT_EQ(GetDatabaseLockOwner().line, secondLine);
  UnlockDatabase(nullptr);
  EXPECT_TRUE(DatabaseLockHeldByThisThread());
  UnlockDatabase(nullptr);
  EXPECT_FALSE(DatabaseLockHeldByThisThread());
  // The owner fields stay after the last unlock.
  EXPECT_EQ(GetDatabaseLockOwner().file, __FILE__);
  EXPECT_EQ(GetDatabaseLockOwner().line, secondLine);
  // An unlock with nobody holding the lock changes nothing.
  UnlockDatabase(nullptr);
  EXPECT_FALSE(DatabaseLockHeldByThisThread());
}

TEST(DatabaseLock, AnUnlockFromAnotherThreadChangesNothing) {
  LockDatabase(nullptr);
  LockDatabase(nullptr);
  std::promise<void> triedUnlock;
  std::atomic<bool> acquired{false};
  int otherLine = 0;
  std::thread other([&] {
    UnlockDatabase(nullptr);
    EXPECT_FALSE(DatabaseLockHeldByThisThread());
    triedUnlock.set_value();
    otherLine = __LINE__ + 1;
    LockDatabase(nullptr);
    acquired = true;
    EXPECT_TRUE(DatabaseLockHeldByThisThread());
    UnlockDatabase(nullptr);
  });
  triedUnlock.get_future().wait();
  // The other thread's unlock left both levels with this thread.
  EXPECT_TRUE(DatabaseLockHeldByThisThread());
  EXPECT_EQ(ReleaseDatabaseLockFully(), 2);
  other.join();
  EXPECT_TRUE(acquired);
  EXPECT_EQ(GetDatabaseLockOwner().line, otherLine);
  EXPECT_FALSE(DatabaseLockHeldByThisThread());
}

TEST(DatabaseLock, ReleaseFullyAndRetakeRestoreTheDepth) {
  EXPECT_EQ(ReleaseDatabaseLockFully(), 0);
  for (int i = 0; i < 3; ++i) LockDatabase(nullptr);
  const int depth = ReleaseDatabaseLockFully();
  EXPECT_EQ(depth, 3);
  // Another thread can take it while this one waits.
  std::thread([] {
    DatabaseLockGuard guard;
    EXPECT_TRUE(DatabaseLockHeldByThisThread());
  }).join();
  RetakeDatabaseLock(depth);
  EXPECT_EQ(ReleaseDatabaseLockFully(), 3);
}

// Code below the table layer (message boxes, the sector files) asks the lock state whether its
// thread holds the lock; every take, release, full release and retake must keep it true.
TEST(DatabaseLock, TellsTheLockStateWhetherThisThreadHoldsIt) {
  EXPECT_FALSE(ThreadHoldsDatabaseLock());
  LockDatabase(nullptr);
  LockDatabase(nullptr);
  EXPECT_TRUE(ThreadHoldsDatabaseLock());
  bool otherSees = true;
  std::thread([&] { otherSees = ThreadHoldsDatabaseLock(); }).join();
  EXPECT_FALSE(otherSees);
  UnlockDatabase(nullptr);
  EXPECT_TRUE(ThreadHoldsDatabaseLock());
  const int depth = ReleaseDatabaseLockFully();
  EXPECT_FALSE(ThreadHoldsDatabaseLock());
  std::thread([&] {
    DatabaseLockGuard guard;
    otherSees = ThreadHoldsDatabaseLock();
  }).join();
  EXPECT_TRUE(otherSees);
  RetakeDatabaseLock(depth);
  EXPECT_TRUE(ThreadHoldsDatabaseLock());
  UnlockDatabase(nullptr);
  EXPECT_FALSE(ThreadHoldsDatabaseLock());
  UnlockDatabase(nullptr);  // a stray unlock leaves the state alone
  EXPECT_FALSE(ThreadHoldsDatabaseLock());
}

TEST(DatabaseLock, KeepsThreadsOutOfEachOther) {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  long total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        DatabaseLockGuard outer;
        DatabaseLockGuard inner;
        if (inside.fetch_add(1) != 0) ++overlaps;
        ++total;
        inside.fetch_sub(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(total, 8000);
}

}  // namespace
}  // namespace mv
