// A program folder and an XDG data home inside a temporary folder, installation "Main",
// results folder "<tmp>/results/" and Results Database "Results1"; everything restored when
// it goes out of scope.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/AppState.h"
#include "core/Folders.h"
#include "support/TestSeams.h"

namespace mv::test {

class ScopedDataFolder {
 public:
  ScopedDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME")) savedXdg_ = xdg;
    std::filesystem::create_directories(dir_.path() / "prog");
    std::filesystem::create_directories(dir_.path() / "xdg");
    setenv("XDG_DATA_HOME", (dir_.str() + "xdg").c_str(), 1);
    SetProgramFolderForTesting(dir_.str() + "prog");
    ResetBaseDataFolderForTesting();
    InstallationName = "Main";
    ResultsPath = dir_.str() + "results/";
    Database = "Results1";
  }
  ~ScopedDataFolder() {
    if (savedXdg_) setenv("XDG_DATA_HOME", savedXdg_->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    SetProgramFolderForTesting("");
    ResetBaseDataFolderForTesting();
    InstallationName.clear();
    ResultsPath.clear();
    Database.clear();
  }
  ScopedDataFolder(const ScopedDataFolder&) = delete;
  ScopedDataFolder& operator=(const ScopedDataFolder&) = delete;

  // The temporary folder, ending with "/".
  std::string Root() const { return dir_.str(); }
  // The base data folder it implies.
  std::string Base() const { return dir_.str() + "xdg/Morvelandium Data/"; }

 private:
  TempDir dir_;
  std::optional<std::string> savedXdg_;
};

}  // namespace mv::test
