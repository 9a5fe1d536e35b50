#include "jobs/ProcessorQueue.h"

#include <cstring>

#include "core/EventSink.h"
#include "core/JobControl.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/TableCatalogue.h"
#include "jobs/JobQueue.h"

namespace mv {

namespace {

constexpr int kHoldField[] = {3, -1};

std::string JobName(const QueueJob& job) { return std::string(job.name, strnlen(job.name, sizeof job.name)); }

// True when the controller has taken this job to run it: its row is about to go, and a queue
// command on it would put the running job back into the queue. The controller names the job it
// takes before it reads the job's record under the database lock, so a caller that asks under
// that lock and changes the record before releasing it either sees the job taken or changes a
// record that the controller then reads as changed (gone after a move, held after a hold).
bool TakenByController(const QueueJob& job) {
  return CurrentJobKey.Get() == MakeJobQueueKey(job.priority, job.ident, job.type);
}

int WriteHoldField(const QueueJob& job, int32_t hold) {
  QueueJob copy = job;
  copy.hold = hold;
  LockedLocalHandle que(&ResultsDb);
  std::string error;
  return cbupdate(nullptr, que.get(), &copy, kHoldField, 0, &error) == 0 ? 0 : 1;
}

}  // namespace

const char* QueueRowStatus(const QueueJob& job) { return job.hold ? "Hold" : "Ready"; }

std::string QueueRowDescription(const QueueJob& job) {
  std::string description;
  if (job.type == JOB_STRATEGY) {
    // The setup kind is the first character of the parameter text's second field.
    const char* tab = static_cast<const char*>(std::memchr(job.string, '\t', strnlen(job.string, sizeof job.string)));
    switch (tab ? tab[1] : '\0') {
      case '0': description = "AutoSearch: "; break;
      case '1': description = "Strategy: "; break;
      case '2': description = "Multi-System: "; break;
      case '3': description = "OneClick: "; break;
      default: break;
    }
  }
  return description + JobName(job);
}

int DeleteQueuedJob(WindowHandle owner, const QueueJob& job) {
  if (ShowMessageBox(owner, "Are you sure you want to delete the selected queued item?", "Confirm Delete",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
    return 1;
  }
  {
    QueueJob copy = job;
    LockedLocalHandle que(&ResultsDb);
    std::string error;
    if (cbdelete(owner, que.get(), &copy, 0, &error) != 0) return 1;
  }
  LogEvent(EVENT_PROCESSOR, "Deleted from Processor Queue: " + JobName(job));
  return 0;
}

namespace {

// Writes the hold field, then takes the key out of the list (hold) or puts it back (release).
int SetQueuedJobHold(const QueueJob& job, int32_t hold, QueueJob& updated) {
  {
    DatabaseLockGuard lock;
    if (hold && TakenByController(job)) return 1;
    if (WriteHoldField(job, hold) != 0) return 1;
  }
  const std::string key = MakeJobQueueKey(job.priority, job.ident, job.type);
  updated = job;
  updated.hold = hold;
  if (hold) {
    RemoveJobQueueKey(key);
    LogEvent(EVENT_PROCESSOR, "Held in Processor Queue: " + JobName(job));
  } else {
    // The key list refuses a second key of the same job.
    InsertJobQueueKey(key);
    LogEvent(EVENT_PROCESSOR, "Released in Processor Queue: " + JobName(job));
    ControllerWakeEvent.Set();
  }
  return 0;
}

}  // namespace

int HoldQueuedJob(const QueueJob& job, QueueJob& updated) { return SetQueuedJobHold(job, 1, updated); }
int ReleaseQueuedJob(const QueueJob& job, QueueJob& updated) { return SetQueuedJobHold(job, 0, updated); }

int MoveQueuedJob(const QueueJob& job, int step, QueueJob& updated, std::string& newKey) {
  // Up stops at priority 1 and Down at 99; a job queued with a larger number can still move up.
  if (step < 0 ? job.priority <= 1 : job.priority >= 99) return 1;
  const int32_t priority = job.priority + (step < 0 ? -1 : 1);
  QueueJob moved{};
  {
    DatabaseLockGuard lock;
    if (TakenByController(job)) return 1;
    // Read the whole record (the row's copy may be older than the table's), store it under its
    // new priority, then delete the old one; when the delete fails the new record goes again.
    QueueJob record{};
    if (ReadQueueJob(job.priority, job.ident, record) != 0) return 1;
    moved = record;
    moved.priority = priority;
    LockedLocalHandle que(&ResultsDb);
    std::string error;
    if (cbinsert(nullptr, que.get(), &moved, &error) != 0) return 1;
    if (cbdelete(nullptr, que.get(), &record, 0, &error) != 0) {
      QueueJob undo = moved;
      // The move has failed either way; an undo that fails too leaves the job under both keys.
      (void)cbdelete(nullptr, que.get(), &undo, 0, &error);
      return 1;
    }
  }
  RemoveJobQueueKey(MakeJobQueueKey(job.priority, job.ident, job.type));
  newKey = MakeJobQueueKey(priority, job.ident, job.type);
  if (!moved.hold) InsertJobQueueKey(newKey);
  updated = moved;
  LogEvent(EVENT_PROCESSOR, "Priority boosted in Processor Queue: " + JobName(job));
  ControllerWakeEvent.Set();
  return 0;
}

int RequestHoldOfRunningJob(WindowHandle owner) {
  if (!CurrentJobKey.Empty() &&
      ShowMessageBox(owner, "Are you sure you want to hold the current process?", "Confirm Hold",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
    return 1;
  }
  HoldRequested = 1;
  JobStopRequested = 1;
  return 0;
}

int RequestTerminateOfRunningJob(WindowHandle owner) {
  if (!CurrentJobKey.Empty() &&
      ShowMessageBox(owner, "Are you sure you want to terminate the current process?", "Confirm Terminate",
                     MB_YESNOCANCEL) != IDYES) {
    return 1;
  }
  TerminateRequested = 1;
  JobStopRequested = 1;
  return 0;
}

}  // namespace mv
