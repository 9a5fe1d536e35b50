// A test installation: a program folder and a base data folder inside a temporary folder,
// installation "Main" with a minimal data folder, and a fake table layer behind the
// DataTableHooks that records what core code asks of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/DataTableHooks.h"
#include "core/Folders.h"
#include "support/TestSeams.h"

namespace mv::test {

namespace fs = std::filesystem;

// Parent folders are created first. Binary mode writes the text byte for byte, and "x" serves
// where only the file's existence matters.
inline void WriteFile(const fs::path& path, const std::string& text = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Returns the whole file byte for byte; a file that cannot be opened yields "".
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes `folder` a data folder (system/cfg.dbf and Morvelandium.ini).
inline void MakeDataFolder(const fs::path& folder) {
  WriteFile(folder / "system" / "cfg.dbf", "cfg");
  WriteFile(folder / "Morvelandium.ini", "[Morvelandium]\n");
}

// The table layer as the core sees it.
class FakeTables {
 public:
  // Installs hooks whose lambdas capture this, replacing whatever hooks were set before until the
  // destructor puts them back. Each hook records what the core asked, under mutex_, so calls from
  // other threads can be counted too.
  FakeTables() {
    DataTableHooks hooks;
    hooks.lockDatabase = [this] {
      std::lock_guard<std::mutex> l(mutex_);
      // lockDepth follows nesting, while locks counts every call. The library and empty hooks
      // record whether a lock was held at the moment they ran.
      ++lockDepth;
      ++locks;
    };
    hooks.unlockDatabase = [this] {
      std::lock_guard<std::mutex> l(mutex_);
      --lockDepth;
    };
    hooks.libraryFileNames = [this](const std::string& folder) {
      std::lock_guard<std::mutex> l(mutex_);
      libraryFolders.push_back(folder);
      lockedDuringLibraryRead = lockDepth > 0;
      return libraries;
    };
    hooks.emptyConditionsTable = [this] {
      std::lock_guard<std::mutex> l(mutex_);
      ++conditionsEmptied;
      lockedDuringEmpty = lockDepth > 0;
      return 0;
    };
    hooks.readSettingInt = [this](SettingsDatabase db, int32_t ident, int32_t& value) {
      std::lock_guard<std::mutex> l(mutex_);
      auto it = settings.find({db, ident});
      // 1 means the setting was never written. On 0 the value is filled from the map, keyed by
      // database and ident.
      if (it == settings.end()) return 1;
      value = it->second;
      return 0;
    };
    hooks.writeSettingInt = [this](SettingsDatabase db, int32_t ident, int32_t value) {
      std::lock_guard<std::mutex> l(mutex_);
      settings[{db, ident}] = value;
      return 0;
    };
    hooks.backup = [this](BackupRequest& request) {
      backups.push_back(request);
      // The request is recorded before the message is set, so the stored copy keeps the message
      // the caller passed in.
      request.message = "Backup Complete";
    };
    previous_ = SetDataTableHooks(hooks);
  }
  ~FakeTables() { SetDataTableHooks(previous_); }

  std::vector<std::string> libraries;
  std::vector<std::string> libraryFolders;
  std::map<std::pair<SettingsDatabase, int32_t>, int32_t> settings;
  std::vector<BackupRequest> backups;
  int lockDepth = 0;
  int locks = 0;
  int conditionsEmptied = 0;
  bool lockedDuringLibraryRead = false;
  bool lockedDuringEmpty = false;

 private:
  std::mutex mutex_;
  DataTableHooks previous_;
};

class InstallationTest : public testing::Test {
 protected:
  void SetUp() override {
    // XDG_DATA_HOME is saved so TearDown can restore it, or unset it if it was absent.
    if (const char* xdg = std::getenv("XDG_DATA_HOME")) savedXdg_ = xdg;
    fs::create_directories(dir_.path() / "prog");
    fs::create_directories(dir_.path() / "xdg");
    // Points XDG_DATA_HOME into the temporary folder; BaseFolder expects the base data folder
    // under it as "Morvelandium Data/".
    setenv("XDG_DATA_HOME", (dir_.str() + "xdg").c_str(), 1);
    SetProgramFolderForTesting(dir_.str() + "prog");
    ResetBaseDataFolderForTesting();
    InstallationName = "Main";
    PricesPath.clear();
    // Creates .../xdg/Morvelandium Data/Main/ with system/cfg.dbf and Morvelandium.ini.
    MakeDataFolder(DataFolder());
  }
  void TearDown() override {
    if (savedXdg_) {
      setenv("XDG_DATA_HOME", savedXdg_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    SetProgramFolderForTesting("");
    ResetBaseDataFolderForTesting();
    InstallationName.clear();
    PricesPath.clear();
  }
  std::string ProgramFolder() const { return dir_.str() + "prog/"; }
  std::string BaseFolder() const { return dir_.str() + "xdg/Morvelandium Data/"; }
  std::string DataFolder() const { return BaseFolder() + "Main/"; }

  TempDir dir_;
  std::optional<std::string> savedXdg_;
};

}  // namespace mv::test
