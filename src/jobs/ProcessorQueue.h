// What the Processor window does with the queue, apart from showing it: the texts of a queue
// row, the queue commands (Delete, Hold, Release, Up, Down) on a row's job, and the Hold and
// Terminate commands on the running job with their questions. The window keeps one row per
// waiting or held job, ordered by its key, and calls these on the main thread.
//
// Each queue command first changes the record in table que (under the database lock), then the
// key list, so a failed table operation leaves both as they were.
#pragma once

#include <string>

#include "core/MessageBox.h"
#include "db/ResultsRecords.h"

namespace mv {

// "Hold" for a held job, else "Ready".
const char* QueueRowStatus(const QueueJob& job);
// The job's description: its name, after "AutoSearch: ", "Strategy: ", "Multi-System: " or
// "OneClick: " for a strategy run, chosen by the setup kind in its parameter text.
std::string QueueRowDescription(const QueueJob& job);

// The texts of the window's questions and messages.
constexpr const char* kNoItemsText = "No items are currently selected.";
constexpr const char* kNoItemsTitle = "No Items";

// Deletes the job's record (after asking); 0 when it was deleted. Its key, if any, stays: the
// controller drops a key whose record is gone.
[[nodiscard]] int DeleteQueuedJob(WindowHandle owner, const QueueJob& job);
// Holds or releases a queued job: the hold field of its record, then its key (removed on hold,
// inserted on release). 0 when done; `job` is marked accordingly. Hold refuses (1) the job that
// the controller has just taken to run (its key is the current job's key), whose row is about
// to go.
[[nodiscard]] int HoldQueuedJob(const QueueJob& job, QueueJob& updated);
int ReleaseQueuedJob(const QueueJob& job, QueueJob& updated);
// Moves the job one step up (-1: priority - 1, refused at 1) or down (+1: priority + 1, refused
// at 99 and above). 0 when moved, with the job's new record and key; 1 when it stays (at the
// limit, the job just taken by the controller, or a failed table operation). The record with
// the new priority is stored before the old one is deleted, so a failure never loses the job.
[[nodiscard]] int MoveQueuedJob(const QueueJob& job, int step, QueueJob& updated, std::string& newKey);

// The Processor's Hold and Terminate buttons: while a job runs they ask first; a Yes, or no
// running job, sets the request flags. 0 when the flags were set.
[[nodiscard]] int RequestHoldOfRunningJob(WindowHandle owner);
[[nodiscard]] int RequestTerminateOfRunningJob(WindowHandle owner);

}  // namespace mv
