// The controller thread: it waits until a job is queued, takes the job whose key sorts first,
// runs it on a thread of its own, watches it once a second, and when it ends decides from the
// outcome flags whether the job is deleted, put on hold or requeued, writing what happened into
// the event log. One job runs at a time. A job of a smaller priority number queued meanwhile
// stops the running one, which goes back into the queue and later starts again from the
// beginning. No job starts while the program's start-up runs or while the Processor is paused.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/TimedMutex.h"

namespace mv {

// Serialises StartController, StopController and the opening of the Processor window (each
// waits at most 10 seconds for it).
extern TimedMutex ControllerStartLock;
// Waits up to 10 seconds for ControllerStartLock; the result owns it when it was had in time.
std::unique_lock<TimedMutex> LockControllerStart();
// "Pause Processor if error is encountered" (numbered setting 113 of the system database).
extern std::atomic<int32_t> PauseOnError;

// Start-up: the Processor starts paused when "PauseProcessor" of Morvelandium.ini begins with "Y" (the
// program ended during a job or while paused), the status is idle, and setting 113 is read.
int LoadProcessorStartState();

// Starts the controller thread and returns once it has loaded the queue keys; 1 when its
// thread could not be started. A controller that runs already is left as it is. First ends the
// commands that queued command-line jobs left running (EndLeftCommandGroup).
[[nodiscard]] int StartController();
// Stops the running job (it is requeued unless it reports an outcome) and the controller;
// returns when the controller has ended, or after 30 seconds.
int StopController();

// Runs the job of this key to its end; 1 when the key is to leave the key list (the job was
// deleted, dropped or put on hold), 0 when it stays (the job is requeued).
int RunQueuedJob(const std::string& key);

// The Processor's Pause/Resume command: pauses a running Processor or resumes a paused one,
// with the event, the INI key "PauseProcessor" and the background painter told.
int ToggleProcessorPause();

}  // namespace mv
