#include "shell/ProgramEntry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "core/AppState.h"
#include "core/DataFolder.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "shell/Installations.h"
#include "shell/Startup.h"

namespace mv {

int EnsureBaseData() {
  const std::string common = GetCommonFolder();
  if (PathExists(common + "BaseData")) return 0;
  // The template is built under a name of this process, then renamed into place: a start that
  // ends half-way leaves no half template, and of two first starts at once one template wins.
  const std::string building = "BaseData.new" + std::to_string(::getpid());
  // Best effort: what cannot be deleted now stays until the next clean-up.
  (void)DeleteFolderTree(common + building + "/");
  // The tables are made by the start-up's own routine, pointed at the template for a moment.
  const std::string savedInstallation = InstallationName, savedResults = ResultsPath, savedDatabase = Database,
                    savedPrices = PricesPath, savedSystem = SystemPath;
  // The start stays marked as under way (closing the template's databases would clear it).
  const int starting = StartupInProgress.load();
  InstallationName = "Common/" + building;
  const int result = OpenProgramDatabases();
  CloseProgramDatabases();
  StartupInProgress = starting;
  InstallationName = savedInstallation;
  ResultsPath = savedResults;
  Database = savedDatabase;
  PricesPath = savedPrices;
  SystemPath = savedSystem;
  if (result == 0 && ::renameat2(AT_FDCWD, (common + building).c_str(), AT_FDCWD, (common + "BaseData").c_str(),
                                 RENAME_NOREPLACE) == 0) {
    return 0;
  }
  // Best effort: what cannot be deleted now stays until the next clean-up.
  (void)DeleteFolderTree(common + building + "/");
  return PathExists(common + "BaseData") ? 0 : 1;
}

std::string MissingDataText(const std::string& baseFolder) {
  return "The necessary Morvelandium Data could not be found at the path below. If you are unable to restore the "
         "data at this location, you may need to reinstall Morvelandium.\n\n" +
         baseFolder;
}

std::string CommandLineInstallationName(const std::vector<std::string>& arguments) {
  std::string name;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) name += ' ';
    name += arguments[i];
  }
  std::erase(name, '"');
  return name;
}

DialogCheck ChooseInstallation(const std::string& commandLine, InstallationChoice* choice) {
  std::string multiple = ReadCommonIniValue("Morvelandium", "MultipleInstances");
  std::string name;
  if (!commandLine.empty()) {
    DialogCheck check = CheckCommandLineInstallation(commandLine);
    if (!check.Passed()) return check;
    name = commandLine;
    multiple.clear();
  } else {
    name = ReadCommonIniValue("Morvelandium", "DefaultInstall");
    if (name.size() > MAX_INSTALLATION_NAME) name.resize(MAX_INSTALLATION_NAME);
    if (name.empty()) name = "Main";
  }
  // A stored default that breaks the name rules names no folder: the user chooses instead.
  const bool usable = CheckInstallationNameRules(name).Passed();
  choice->name = name;
  choice->select = !usable || !IsDataFolder(GetBaseDataFolder() + name + "/") || multiple == "1";
  return {};
}

}  // namespace mv
