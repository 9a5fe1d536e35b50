// What an interrupted backup leaves in a data folder, and its removal: the snapshot folders
// "temp/backup_snapshot_<pid>_<n>/" into which a backup copies the tables, and the temporary
// files "<name>.mvb.XXXXXX" beside a backup file that was being written. A backup killed or
// ended by a power cut leaves both; the next start removes them, the next backup the snapshot
// folders and the temporary files beside its own path (a backup this process is writing under
// another name may be running meanwhile).
#pragma once

#include <string>

namespace mv {

// A new snapshot folder of this process below the data folder's temp/, ending with "/".
std::string NewBackupSnapshotFolder(const std::string& dataFolder);

// Removes the snapshot folders of processes that no longer run and the temporary zip files of
// backups ("*.mvb.XXXXXX") in the data folder's backups/. The number of items removed. Only
// for the start, before this process writes a backup.
int RemoveBackupLeftovers(const std::string& dataFolder);

// Removes the snapshot folders of processes that no longer run. The number removed.
int RemoveStaleBackupSnapshots(const std::string& dataFolder);

}  // namespace mv
