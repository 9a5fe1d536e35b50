// A test fixture that puts the process under a locale whose decimal point is ",". When none is
// installed, one is compiled from the system's locale sources (when those exist) once for every
// test process of the user. `active_` says whether such a locale is in force; the old locale comes back
// afterwards.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "support/TestSeams.h"

namespace mv::test {

class ForeignLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::setlocale(LC_ALL, nullptr);
    if (TryInstalled()) return;
    const std::string folder = CompiledLocaleFolder();
    if (folder.empty()) return;
    const char* old = std::getenv("LOCPATH");
    if (old) savedLocPath_ = old;
    hadLocPath_ = old != nullptr;
    setenv("LOCPATH", folder.c_str(), 1);
    TryInstalled();
  }
  // A "de_DE.UTF-8" compiled from the system's locale sources, kept in a folder of the temporary
  // directory that every test process of this user shares (compiling takes seconds): the first
  // process compiles it beside the folder and renames it into place, the others find it there.
  // Empty when the sources are missing or the compile fails.
  static std::string CompiledLocaleFolder() {
    namespace fs = std::filesystem;
    if (!fs::exists("/usr/share/i18n/locales/de_DE")) return {};
    const fs::path shared = fs::temp_directory_path() / ("mv-test-locale-" + std::to_string(::getuid()));
    const fs::path compiled = shared / "de_DE.UTF-8";
    std::error_code error;
    if (fs::exists(compiled / "LC_NUMERIC", error)) return shared.string();
    fs::create_directories(shared, error);
    TempDir scratch;
    const std::string target = scratch.str() + "de_DE.UTF-8";
    const std::string command = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == -1 || !fs::exists(fs::path(target) / "LC_NUMERIC")) return {};
    // Another process may have put its copy in place meanwhile; either copy serves.
    fs::rename(target, compiled, error);
    return fs::exists(compiled / "LC_NUMERIC", error) ? shared.string() : std::string();
  }
  void TearDown() override {
    std::setlocale(LC_ALL, saved_.c_str());
    if (hadLocPath_) setenv("LOCPATH", savedLocPath_.c_str(), 1);
    else unsetenv("LOCPATH");
  }
  bool TryInstalled() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8",
                             "nl_NL.UTF-8", "es_ES.UTF-8"}) {
      if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') {
        active_ = true;
        return true;
      }
    }
    std::setlocale(LC_ALL, saved_.c_str());
    return false;
  }
  std::string saved_;
  std::string savedLocPath_;
  bool hadLocPath_ = false;
  bool active_ = false;
};

}  // namespace mv::test
