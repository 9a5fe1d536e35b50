/*
 * Keeps one hook table behind a mutex; callers get copies, so hooks run without that mutex held,
 * and setting a new table returns the previous one.
 */
#include "core/DataTableHooks.h"

#include <mutex>
#include <utility>

namespace mv {
namespace {

std::mutex g_mutex;
DataTableHooks g_hooks;

}  // namespace

DataTableHooks SetDataTableHooks(DataTableHooks hooks) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::swap(g_hooks, hooks);
  return hooks;
}

DataTableHooks GetDataTableHooks() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_hooks;
}

HookDatabaseLock::HookDatabaseLock() {
  DataTableHooks hooks = GetDataTableHooks();
  if (hooks.lockDatabase && hooks.unlockDatabase) {
    hooks.lockDatabase();
    // Keeping its own copy of unlock means a later re-registration cannot change which unlock the
    // destructor calls.
    unlock_ = std::move(hooks.unlockDatabase);
  }
}

HookDatabaseLock::~HookDatabaseLock() {
  if (unlock_) unlock_();
}

}  // namespace mv
