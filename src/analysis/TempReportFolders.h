// The temporary report folders "ocs_temp1/" .. "ocs_temp5/" of the data folder, in which the
// OneClick scoring, its robustness tests and the Detailed Analysis re-runs build reports they
// only read. They are taken in turn (1, 2, 3, 4, 5, 1, ...) by one plain counter: one user at a
// time, on the job thread.
#pragma once

#include <cstdint>
#include <string>

#include "db/TableHandle.h"

namespace mv {

constexpr const char* kClearTempFolderErrorText =
    "Error clearing directory: %s.  Restart Morvelandium or reboot your computer if necessary.";
constexpr const char* kMonteCarloRunErrorText = "Error running Monte Carlo Simulation.";
// How many temporary report folders there are.
constexpr int32_t kOneClickTempFolders = 5;

// Takes the next temporary report folder (1, 2, 3, 4, 5, 1, ...) into `handle`, empties it under
// the database lock and creates empty dta and dtl tables in it. 0; or 1 when it cannot be
// emptied or set up, with JobFailed set and kClearTempFolderErrorText in JobErrorText.
int TakeOneClickTempFolder(TableHandle& handle);
// Deletes every file of the folder, under the database lock.
void EmptyOneClickTempFolder(const TableHandle& handle);

// Removes the folders "ocs_temp1/" .. "ocs_temp5/" of the data folder with whatever they hold,
// under the database lock: at the end of a OneClick run (also a stopped one) and at the start,
// for those a killed run left. The number of folders that could not be removed.
int RemoveOneClickTempFolders(const std::string& dataFolder);

// The number (1 to 5) of the temporary folder taken last; 0 before the first. For the run's own
// reports of progress and for tests.
int32_t LastOneClickTempFolder();

}  // namespace mv
