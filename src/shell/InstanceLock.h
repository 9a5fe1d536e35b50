// One running copy per installation. Every running copy holds a shared lock on the file
// "MorvelandiumV3_Instance" in $XDG_RUNTIME_DIR/Morvelandium/<base>/ (else the common folder),
// where <base> stands for the base data folder, so that copies that keep their data in
// different places never meet; and an exclusive lock on its data folder's lock file
// "Morvelandium.lock" (flock). The data folder's lock is found by its path alone, whatever the
// caller's session variables: Kitloader takes the same lock for its whole run, so the program
// and Kitloader never work on one data folder together, and the one that finds the lock taken
// reads from the file which of the two holds it. The kernel drops the locks of a process that
// ends in any way, so a killed one never blocks the next start. The running copy also listens on
// a local socket beside its global lock (InstanceSocketPath), through which a second start of
// the same installation hands over.
#pragma once

#include <string>

namespace mv {

// The folder of the global lock file and the hand-over sockets, ending with "/" (created, mode
// 0700).
std::string InstanceLockFolder();

// Who holds a data folder's lock.
enum class FolderLockHolder { None = 0, Program = 1, Kitloader = 2 };

// The lock file of a data folder (the folder ends with "/").
std::string DataFolderLockPath(const std::string& dataFolder);
// Takes the data folder's lock for `self` and records who holds it in the file: the open file
// (its descriptor, which holds the lock until closed) when taken; -1 when another process holds
// it (`holder`, when given, says who); -2 when the lock file cannot be opened. A lock that a
// check holds for an instant does not count as taken.
int LockDataFolder(const std::string& dataFolder, FolderLockHolder self, FolderLockHolder* holder = nullptr);
// Who holds the data folder's lock (None when nobody does or the folder has no lock file). A
// lock this process holds through another open file counts as held.
FolderLockHolder DataFolderLockHolder(const std::string& dataFolder);
// "Morvelandium" or "Kitloader".
const char* FolderLockHolderName(FolderLockHolder holder);
// 1 when some copy of the program runs on this base data folder (the global lock is held).
int AnyCopyRuns();
// 1 when a running copy of the program or Kitloader has the installation open (its data
// folder's lock is held), else 0.
int IsInstallationInUse(const std::string& installation);

// Takes the locks of this process for the installation: the global one (shared) and the
// installation's data folder's (exclusive; the folder is made when missing). 0 when taken; 1
// when another copy or Kitloader holds the installation (then nothing is held; `holder`, when
// given, says which); 2 when a lock file could not be opened (the data folder's lock is held
// when only the global one failed).
int TakeInstanceLocks(const std::string& installation, FolderLockHolder* holder = nullptr);
// Releases both locks of this process (nothing when none are held).
void ReleaseInstanceLocks();

// The local socket of the copy that runs the installation.
std::string InstanceSocketPath(const std::string& installation);

}  // namespace mv
