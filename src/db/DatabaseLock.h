// The program-wide database lock. All table work, through any handle, runs while the
// caller holds it. It is re-entrant: a function that holds it may call another that takes it
// again, and each lock needs its own unlock. It records the file and line of its latest taker.
#pragma once

#include <string>

namespace mv {

struct TableHandle;

// Takes the lock (waiting while another thread holds it) and records file and line as the
// owner. The handle names no lock of its own: all handles share the one lock (it may be null).
void LockDatabase(TableHandle* handle, const char* file, int line);
// Releases one level of the lock. A thread that does not hold the lock changes nothing. The
// owner's file and line stay as they were.
void UnlockDatabase(TableHandle* handle, const char* file, int line);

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
void RetakeDatabaseLock(int depth, const char* file, int line);

// Holds the lock for a scope.
class DatabaseLockGuard {
 public:
  DatabaseLockGuard(const char* file, int line) : file_(file), line_(line) { LockDatabase(nullptr, file, line); }
  ~DatabaseLockGuard() { UnlockDatabase(nullptr, file_, line_); }
  DatabaseLockGuard(const DatabaseLockGuard&) = delete;
  DatabaseLockGuard& operator=(const DatabaseLockGuard&) = delete;

 private:
  const char* file_;
  int line_;
};

}  // namespace mv
