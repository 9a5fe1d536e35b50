// Stand-ins for the programs that the program starts (xdg-open, editors): scripts on a
// private PATH that record their arguments.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TextFiles.h"
#include "support/TestSeams.h"

namespace mv::test {

// A folder on PATH with stand-ins for xdg-open and an editor that record their arguments.
class FakePrograms : public testing::Test {
 protected:
  void SetUp() override {
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (const char* v : {"VISUAL", "EDITOR"}) {
      const char* value = std::getenv(v);
      saved_.emplace_back(v, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(v);
    }
    setenv("PATH", (dir_.str() + "bin:/usr/bin:/bin").c_str(), 1);
    std::filesystem::create_directory(dir_.path() / "bin");
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  // A script that writes one argument per line to <name>.out and exits with `status`.
  void AddProgram(const std::string& name, int status) {
    std::string path = dir_.str() + "bin/" + name;
    WriteTextFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + dir_.str() + name +
                        ".part\"\n/bin/mv \"" + dir_.str() + name + ".part\" \"" + dir_.str() + name + ".out\"\nexit " +
                        std::to_string(status) + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  // Waits (up to 20 s) for a program's record.
  std::string Output(const std::string& name) {
    std::string path = dir_.str() + name + ".out";
    for (int i = 0; i < 2000 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ReadTextFile(path);
  }
  bool Ran(const std::string& name) { return std::filesystem::exists(dir_.str() + name + ".out"); }

  test::TempDir dir_;
  std::string oldPath_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace mv::test
