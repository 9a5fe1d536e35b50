/*
 * Hands a downloaded update to the upgrade program once the user agrees to close: on OK the update
 * folder's signatures are checked against the key read from the common ini file, and only then is
 * the installer started.
 */
#include "shell/UpdateHandOff.h"

#include <string>

#include "core/DataFolder.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/MessageBox.h"
#include "shell/ProgramUpdate.h"

namespace mv {

int HandDownloadedUpdateToInstaller() {
  if (ShowMessageBox(nullptr, kRestartToInstallText, "Update in Progress", MB_OKCANCEL | MB_ICONINFORMATION) !=
      IDOK) {
    ShowMessageBox(nullptr, kUpdatesPendingText, "Updates Pending", MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  const std::string folder = GetCommonFolder() + "Updates/";
  std::string problem;
  if (VerifyUpdateSignatures(folder, ReadCommonIniValue("Morvelandium", "UpdatePublicKey"), &problem) != 0) {
    LogEvent(EVENT_ERROR, "Program update refused: " + problem);
  } else if (StartProgram({FindInstallerProgram(), kUpgradeLaunchCode}) == 0) {
    return 1;
  }
  // Reached after a failed check or start; the folder is removed, so neither a refused nor an
  // unstartable update stays for a later start.
  RemoveFolderRecursive(folder);
  ShowMessageBox(nullptr, kUpgradeLaunchFailedText, "Upgrade Error", MB_OK | MB_ICONWARNING);
  return 0;
}

}  // namespace mv
