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
  LockDatabase(nullptr, "first.cpp", 10);
  LockDatabase(nullptr, "second.cpp", 20);
  EXPECT_TRUE(DatabaseLockHeldByThisThread());
  EXPECT_EQ(GetDatabaseLockOwner().file, "second.cpp");
  EXPECT_EQ(GetDatabaseLockOwner().line, 20);
  UnlockDatabase(nullptr, "second.cpp", 21);
  EXPECT_TRUE(DatabaseLockHeldByThisThread());
  UnlockDatabase(nullptr, "first.cpp", 11);
  EXPECT_FALSE(DatabaseLockHeldByThisThread());
  // The owner fields stay after the last unlock.
  EXPECT_EQ(GetDatabaseLockOwner().file, "second.cpp");
  // An unlock with nobody holding the lock changes nothing.
  UnlockDatabase(nullptr, "stray.cpp", 1);
  EXPECT_FALSE(DatabaseLockHeldByThisThread());
}

TEST(DatabaseLock, AnUnlockFromAnotherThreadChangesNothing) {
  LockDatabase(nullptr, __FILE__, __LINE__);
  LockDatabase(nullptr, __FILE__, __LINE__);
  std::promise<void> triedUnlock;
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    UnlockDatabase(nullptr, __FILE__, __LINE__);
    EXPECT_FALSE(DatabaseLockHeldByThisThread());
    triedUnlock.set_value();
    LockDatabase(nullptr, "other.cpp", 7);
    acquired = true;
    EXPECT_TRUE(DatabaseLockHeldByThisThread());
    UnlockDatabase(nullptr, "other.cpp", 8);
  });
  triedUnlock.get_future().wait();
  // The other thread's unlock left both levels with this thread.
  EXPECT_TRUE(DatabaseLockHeldByThisThread());
  EXPECT_EQ(ReleaseDatabaseLockFully(), 2);
  other.join();
  EXPECT_TRUE(acquired);
  EXPECT_EQ(GetDatabaseLockOwner().file, "other.cpp");
  EXPECT_FALSE(DatabaseLockHeldByThisThread());
}

TEST(DatabaseLock, ReleaseFullyAndRetakeRestoreTheDepth) {
  EXPECT_EQ(ReleaseDatabaseLockFully(), 0);
  for (int i = 0; i < 3; ++i) LockDatabase(nullptr, __FILE__, __LINE__);
  const int depth = ReleaseDatabaseLockFully();
  EXPECT_EQ(depth, 3);
  // Another thread can take it while this one waits.
  std::thread([] {
    DatabaseLockGuard guard(__FILE__, __LINE__);
    EXPECT_TRUE(DatabaseLockHeldByThisThread());
  }).join();
  RetakeDatabaseLock(depth, __FILE__, __LINE__);
  EXPECT_EQ(ReleaseDatabaseLockFully(), 3);
}

// Code below the table layer (message boxes, the sector files) asks the lock state whether its
// thread holds the lock; every take, release, full release and retake must keep it true.
TEST(DatabaseLock, TellsTheLockStateWhetherThisThreadHoldsIt) {
  EXPECT_FALSE(ThreadHoldsDatabaseLock());
  LockDatabase(nullptr, __FILE__, __LINE__);
  LockDatabase(nullptr, __FILE__, __LINE__);
  EXPECT_TRUE(ThreadHoldsDatabaseLock());
  bool otherSees = true;
  std::thread([&] { otherSees = ThreadHoldsDatabaseLock(); }).join();
  EXPECT_FALSE(otherSees);
  UnlockDatabase(nullptr, __FILE__, __LINE__);
  EXPECT_TRUE(ThreadHoldsDatabaseLock());
  const int depth = ReleaseDatabaseLockFully();
  EXPECT_FALSE(ThreadHoldsDatabaseLock());
  std::thread([&] {
    DatabaseLockGuard guard(__FILE__, __LINE__);
    otherSees = ThreadHoldsDatabaseLock();
  }).join();
  EXPECT_TRUE(otherSees);
  RetakeDatabaseLock(depth, __FILE__, __LINE__);
  EXPECT_TRUE(ThreadHoldsDatabaseLock());
  UnlockDatabase(nullptr, __FILE__, __LINE__);
  EXPECT_FALSE(ThreadHoldsDatabaseLock());
  UnlockDatabase(nullptr, __FILE__, __LINE__);  // a stray unlock leaves the state alone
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
        DatabaseLockGuard outer(__FILE__, __LINE__);
        DatabaseLockGuard inner(__FILE__, __LINE__);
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
