// Points XDG_CONFIG_HOME at a folder of the test for its lifetime, so that the key file of the
// encrypted secrets (core/SecretStore.h) is made there, also by the processes the test starts.
#pragma once

#include <cstdlib>
#include <string>

namespace mv::test {

class ScopedConfigHome {
 public:
  explicit ScopedConfigHome(const std::string& folder) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    had_ = old != nullptr;
    saved_ = had_ ? old : "";
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  }
  ~ScopedConfigHome() {
    if (had_) {
      setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  ScopedConfigHome(const ScopedConfigHome&) = delete;
  ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

 private:
  std::string saved_;
  bool had_ = false;
};

}  // namespace mv::test
