// A test fixture that puts the process under a locale whose decimal point is ",". When none is
// installed, one is compiled into a temporary folder from the system's locale sources (when
// those exist). `active_` says whether such a locale is in force; the old locale comes back
// afterwards.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestSeams.h"

namespace mv::test {

class ForeignLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::setlocale(LC_ALL, nullptr);
    if (TryInstalled()) return;
    if (!std::filesystem::exists("/usr/share/i18n/locales/de_DE")) return;
    const std::string target = dir_.str() + "de_DE.UTF-8";
    const std::string command = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == -1 || !std::filesystem::exists(target)) return;
    const char* old = std::getenv("LOCPATH");
    if (old) savedLocPath_ = old;
    hadLocPath_ = old != nullptr;
    setenv("LOCPATH", dir_.str().c_str(), 1);
    TryInstalled();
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
  TempDir dir_;
  std::string saved_;
  std::string savedLocPath_;
  bool hadLocPath_ = false;
  bool active_ = false;
};

}  // namespace mv::test
