// mvinstaller: applies the program updates that wait in the common folder's "Updates/".
//
//   mvinstaller <launch code>
//
// The main program starts it with the launch code; any other command line ends it at once with
// exit code 0, touching nothing. It waits until no copy of the main program runs, applies every
// signed update and removes "Updates/"; its boxes and the result go to standard error when no
// window system is used. The exit code is always 0.
#include <string>

#include "core/Folders.h"
#include "shell/ProgramUpdate.h"
#include "shell/Upgrade.h"

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  // Nothing is looked at, not even the settings, for a command line without the code.
  if (!commandLine.starts_with(mv::kUpgradeLaunchCode)) return 0;
  std::string key = MV_UPDATE_PUBLIC_KEY;
  if (key.empty()) key = mv::ReadCommonIniValue("Morvelandium", "UpdatePublicKey");
  return mv::RunUpgradeProgram(commandLine, key);
}
