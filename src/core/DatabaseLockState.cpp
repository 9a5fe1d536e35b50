/*
 * Counts, per thread, lock takes minus releases; releases at zero are ignored, so the count never
 * goes negative.
 */
#include "core/DatabaseLockState.h"

namespace mv {
namespace {

thread_local int t_lockDepth = 0;

}  // namespace

void NoteDatabaseLockTaken() { ++t_lockDepth; }

void NoteDatabaseLockReleased() {
  if (t_lockDepth > 0) --t_lockDepth;
}

bool ThreadHoldsDatabaseLock() { return t_lockDepth > 0; }

}  // namespace mv
