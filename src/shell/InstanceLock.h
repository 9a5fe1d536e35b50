// One running copy per installation. Every running copy holds a shared lock on the file
// "MorvelandiumV3_Instance" and an exclusive lock on "MVInstance_<installation>" (flock), in
// $XDG_RUNTIME_DIR/Morvelandium/<base>/ (else the common folder), where <base> stands for the
// base data folder, so that copies that keep their data in different places never meet. The
// kernel drops the locks of a copy that ends in any way, so a killed copy never blocks the next
// start. The running copy also listens on a local socket beside its lock (InstanceSocketPath),
// through which a second start of the same installation hands over.
#pragma once

#include <string>

namespace mv {

// The folder of the lock files, ending with "/" (created, mode 0700).
std::string InstanceLockFolder();
// 1 when some copy of the program runs on this base data folder (the global lock is held).
int AnyCopyRuns();
// 1 when a running copy has the installation open (its lock is held), else 0.
int IsInstallationInUse(const std::string& installation);

// Takes the locks of this process for the installation: the global one (shared) and the
// installation's (exclusive). 0 when taken; 1 when another copy holds the installation (then
// nothing is held); 2 when a lock file could not be opened.
int TakeInstanceLocks(const std::string& installation);
// Releases both locks of this process (nothing when none are held).
void ReleaseInstanceLocks();

// The local socket of the copy that runs the installation.
std::string InstanceSocketPath(const std::string& installation);

}  // namespace mv
