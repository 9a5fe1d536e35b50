/*
 * A process-wide atomic switch decides whether each IdleThreadPriority moves its thread to
 * SCHED_IDLE and later restores the saved policy.
 */
#include "core/ThreadPriority.h"

#include <pthread.h>

#include <atomic>

namespace mv {
namespace {
std::atomic<bool> idleEnabled{true};
}  // namespace

void SetIdlePriorityEnabled(bool enabled) { idleEnabled = enabled; }

IdleThreadPriority::IdleThreadPriority() {
  if (!idleEnabled) return;
  policy_ = SCHED_OTHER;
  // The destructor restores only a policy that was actually read; otherwise it leaves the thread
  // as it is.
  restore_ = pthread_getschedparam(pthread_self(), &policy_, &param_) == 0;
  sched_param idle{};
  idle.sched_priority = 0;
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
}

IdleThreadPriority::~IdleThreadPriority() {
  if (restore_) pthread_setschedparam(pthread_self(), policy_, &param_);
}

}  // namespace mv
