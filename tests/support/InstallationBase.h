// A base data folder for tests of installations: TestDataFolder's folders with no installation
// in them yet, and a runtime folder of the test's own for the instance locks, which are
// released after each test. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/Folders.h"
#include "shell/InstanceLock.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv::test {

inline void WriteTestFile(const std::filesystem::path& path, const std::string& text = "x") {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Makes the folder a data folder as the rules see one: system/cfg.dbf and Morvelandium.ini.
inline void MakeTestDataFolder(const std::filesystem::path& folder) {
  WriteTestFile(folder / "system" / "cfg.dbf");
  WriteTestFile(folder / "Morvelandium.ini", "[Morvelandium]\n");
}

class InstallationBase : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime_.str().c_str(), 1);
    base_ = GetBaseDataFolder();
    std::filesystem::remove_all(base_ + "Main");
  }
  void TearDown() override {
    ReleaseInstanceLocks();
    unsetenv("XDG_RUNTIME_DIR");
  }

  TestDataFolder folder_;
  TempDir runtime_;
  // The base data folder, ending with "/".
  std::string base_;
};

}  // namespace mv::test
