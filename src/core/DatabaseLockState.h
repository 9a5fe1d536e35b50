// Which threads hold the program-wide database lock. The lock records every acquisition and
// release of the calling thread here; code that would otherwise wait for the GUI thread (a
// message box asked from a worker) asks first, because the GUI thread may itself be waiting
// for the lock and the two would block each other for ever.
#pragma once

namespace mv {

// Called by the database lock right after the calling thread has taken it (the lock is
// recursive, so calls nest) and right before the thread releases it.
void NoteDatabaseLockTaken();
void NoteDatabaseLockReleased();

// True while the calling thread holds the database lock at least once.
bool ThreadHoldsDatabaseLock();

// Marks the calling thread as holding the lock for the lifetime of the object. Only for tests of
// this state itself: code, and tests of code that asks, take the real lock (which notes it).
class DatabaseLockHoldMark {
 public:
  DatabaseLockHoldMark() { NoteDatabaseLockTaken(); }
  ~DatabaseLockHoldMark() { NoteDatabaseLockReleased(); }
  DatabaseLockHoldMark(const DatabaseLockHoldMark&) = delete;
  DatabaseLockHoldMark& operator=(const DatabaseLockHoldMark&) = delete;
};

}  // namespace mv
