// The database lock is a recursive mutex that also knows which thread holds it and how many
// times: that is what lets an unlock from a thread that does not hold the lock do nothing
// (instead of undefined behaviour), lets a window ask whether its own thread holds it, and lets
// a retry loop release it completely while it waits. Every take and release is also noted in the
// calling thread's lock state (core/DatabaseLockState.h), which code below the table layer asks
// before it waits for the GUI thread.
#include "db/DatabaseLock.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "core/DatabaseLockState.h"

namespace mv {
namespace {

struct LockState {
  std::recursive_mutex mutex;
  std::atomic<std::thread::id> owner{};
  int depth = 0;  // touched only by the owner
  std::mutex ownerInfoMutex;
  std::string file;
  int line = 0;
};

LockState& State() {
  static LockState state;
  return state;
}

}  // namespace

void LockDatabase(TableHandle*, std::source_location where) {
  LockState& s = State();
  s.mutex.lock();
  s.owner.store(std::this_thread::get_id());
  ++s.depth;
  NoteDatabaseLockTaken();
  std::lock_guard info(s.ownerInfoMutex);
  s.file = where.file_name();
  s.line = static_cast<int>(where.line());
}

void UnlockDatabase(TableHandle*, std::source_location) {
  LockState& s = State();
  if (s.owner.load() != std::this_thread::get_id()) {
    return;
  }
  NoteDatabaseLockReleased();
  if (--s.depth == 0) {
    s.owner.store(std::thread::id());
  }
  s.mutex.unlock();
}

bool DatabaseLockHeldByThisThread() { return State().owner.load() == std::this_thread::get_id(); }

DatabaseLockOwner GetDatabaseLockOwner() {
  LockState& s = State();
  std::lock_guard info(s.ownerInfoMutex);
  return {s.file, s.line};
}

int ReleaseDatabaseLockFully() {
  int depth = 0;
  while (DatabaseLockHeldByThisThread()) {
    UnlockDatabase(nullptr);
    ++depth;
  }
  return depth;
}

void RetakeDatabaseLock(int depth, std::source_location where) {
  for (int i = 0; i < depth; ++i) {
    LockDatabase(nullptr, where);
  }
}

}  // namespace mv
