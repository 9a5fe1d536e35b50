// Freeing what a finished run held, on a thread of the process, so that the job ends (and the
// next one starts) without waiting for it. A grid's batch slots hold a few hundred thousand small
// blocks (trades, month and year tables), whose freeing took longer than the run's last rows.
#pragma once

#include <functional>

namespace mv {

// Runs `release` on the release thread, after the releases handed over before it; runs it here
// when no thread can be started. `release` must touch nothing but what it owns.
void ReleaseInBackground(std::function<void()> release);

// Waits until every release handed over before the call has run.
void WaitForBackgroundReleases();

}  // namespace mv
