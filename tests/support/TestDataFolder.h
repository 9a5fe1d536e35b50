// A data folder for tests: a temporary program folder whose redirect.ini points the base data
// folder into the same temporary folder, with the installation "Main". Restores the real
// folders when it goes out of scope. Header-only.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "core/AppState.h"
#include "core/Folders.h"
#include "support/TestSeams.h"

namespace mv::test {

class TestDataFolder {
 public:
  TestDataFolder() {
    std::filesystem::create_directories(dir_.path() / "program");
    std::ofstream(dir_.path() / "program" / "redirect.ini")
        << "[Morvelandium]\nRedirectPath=" << dir_.str() << "base\n";
    SetProgramFolderForTesting(dir_.str() + "program");
    ResetBaseDataFolderForTesting();
    savedInstallation_ = InstallationName;
    InstallationName = "Main";
    std::filesystem::create_directories(GetDataFolder());
  }
  ~TestDataFolder() {
    SetProgramFolderForTesting("");
    ResetBaseDataFolderForTesting();
    InstallationName = savedInstallation_;
  }
  TestDataFolder(const TestDataFolder&) = delete;
  TestDataFolder& operator=(const TestDataFolder&) = delete;

  // The data folder, ending with "/".
  std::string Path() const { return GetDataFolder(); }

 private:
  TempDir dir_;
  std::string savedInstallation_;
};

}  // namespace mv::test
