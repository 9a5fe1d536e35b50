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

}  // namespace mv
