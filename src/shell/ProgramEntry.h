// The program's entry before any window: the template of new installations, the choice of the
// installation to open, and the texts of the early ends. main() runs these steps in order:
//
//   maintenance scripts "A"; EnsureBaseData; "Missing Data" unless HasBaseData; the installation
//   by ChooseInstallation (dialog 575 when it says so); the instance locks (a second start of
//   the same installation hands over to the running copy and ends); the waiting update when no
//   other copy runs (ProgramUpdate.h); then the start-up of Startup.h.
#pragma once

#include <string>
#include <vector>

#include "prices/DialogCheck.h"

namespace mv {

// A new user's base data folder has no template yet: Common/BaseData/ is made from the
// program's own empty tables (a system, securities and Results Database and Morvelandium.ini),
// built beside it and renamed into place, so that it is either whole or missing. Nothing when
// Common/BaseData/ exists (even without its tables: "Missing Data" then tells the user).
// 0 when the template is there, 1 when it could not be made.
[[nodiscard]] int EnsureBaseData();

// The "Missing Data" box text for the base data folder.
std::string MissingDataText(const std::string& baseFolder);

// The installation name from the program's arguments: all of them joined by blanks, with every
// double-quote character removed.
std::string CommandLineInstallationName(const std::vector<std::string>& arguments);

// What the start-up opens.
struct InstallationChoice {
  std::string name;
  // Dialog 575 "Select Morvelandium Data Folder" must choose (the name's folder is no data
  // folder, or MultipleInstances is "1" and no command line was given).
  bool select = false;
};

// The installation from the command line (already without its quotes), else Common.ini's
// DefaultInstall (at most 25 characters), else "Main". A command-line name that breaks the name
// rules is refused with the record to show before the program ends.
DialogCheck ChooseInstallation(const std::string& commandLine, InstallationChoice* choice);

}  // namespace mv
