// The program-wide database lock. All table work, through any handle, runs while the
// caller holds it. It is re-entrant: a function that holds it may call another that takes it
// again, and each lock needs its own unlock. It records the file and line of its latest taker.
#pragma once

#include <source_location>
#include <string>

namespace mv {

struct TableHandle;

// Takes the lock (waiting while another thread holds it) and records the caller's file and line
// as the owner. The handle names no lock of its own: all handles share the one lock (it may be
// null).
void LockDatabase(TableHandle* handle, std::source_location where = std::source_location::current());
// Releases one level of the lock. A thread that does not hold the lock changes nothing. The
// owner's file and line stay as they were.
void UnlockDatabase(TableHandle* handle, std::source_location where = std::source_location::current());

// Whether the calling thread holds the lock (a window must not wait on the GUI thread's answer
// while the lock is held by the thread that asks).
bool DatabaseLockHeldByThisThread();

// The file and line of the latest taker (a diagnostic aid); file is empty before the first lock.
struct DatabaseLockOwner {
  std::string file;
  int line = 0;
};
DatabaseLockOwner GetDatabaseLockOwner();

// For waits inside table work (retries that wait for another thread's table work to end):
// releases every level the calling thread holds and gives their number (0 when it holds none);
// RetakeDatabaseLock takes the lock that many times again.
int ReleaseDatabaseLockFully();
void RetakeDatabaseLock(int depth, std::source_location where = std::source_location::current());

// Holds the lock for a scope.
class DatabaseLockGuard {
 public:
  explicit DatabaseLockGuard(std::source_location where = std::source_location::current()) : where_(where) {
    LockDatabase(nullptr, where);
  }
  ~DatabaseLockGuard() { UnlockDatabase(nullptr, where_); }
  DatabaseLockGuard(const DatabaseLockGuard&) = delete;
  DatabaseLockGuard& operator=(const DatabaseLockGuard&) = delete;

 private:
  std::source_location where_;
};

}  // namespace mv
