// Background work runs at idle priority so that it never slows the user's own work.
#pragma once

#include <sched.h>

namespace mv {

// Lowers the calling thread to idle scheduling (SCHED_IDLE) for the object's lifetime and tries
// to restore the thread's earlier policy afterwards. Only a privileged process can leave
// SCHED_IDLE, so use it only on threads that end with the work they lower.
class IdleThreadPriority {
 public:
  IdleThreadPriority();
  ~IdleThreadPriority();
  IdleThreadPriority(const IdleThreadPriority&) = delete;
  IdleThreadPriority& operator=(const IdleThreadPriority&) = delete;

 private:
  bool restore_ = false;
  int policy_ = 0;
  sched_param param_{};
};

// Whether IdleThreadPriority lowers threads (on by default). A seam for benchmarks that time
// background work on a machine busy with other work, where idle threads would measure the
// other work instead: they switch it off for the whole process before they start.
void SetIdlePriorityEnabled(bool enabled);

}  // namespace mv
