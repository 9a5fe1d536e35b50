// The end of the program-update command: an update that the download left ready in the common
// folder's "Updates/" is handed to the upgrade program. The user is asked to let the program
// close; the update's signatures are checked (ProgramUpdate.h) before the upgrade program is
// started, so an update that does not verify is never opened, and it is removed.
#pragma once

namespace mv {

constexpr const char* kRestartToInstallText = "Morvelandium must now close and reopen to complete the installation.";
constexpr const char* kUpdatesPendingText =
    "The updates will be installed the next time you close and reopen Morvelandium.";
constexpr const char* kUpgradeLaunchFailedText =
    "Morvelandium could not properly launch the upgrade program. To complete the upgrade, please download and "
    "run a manual upgrade from the Morvelandium website.";

// Asks "Update in Progress"; on OK checks the update and starts the upgrade program. 1 when it
// was started (the program must now close, the upgrade program waits for that); 0 otherwise:
// the update stays for the next start after the user's Cancel, and is removed after a failed
// check or start.
int HandDownloadedUpdateToInstaller();

}  // namespace mv
