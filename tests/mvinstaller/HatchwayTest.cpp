// Hatchway loaded with dlopen as an installer loads it, on installation and data folders the
// test makes, and its command-line wrapper run as a child process.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSeams.h"

// The test process's own environment, passed unchanged to the wrapper in RunWrapper, so the child
// sees the XDG_DATA_HOME that SetUp points into the temporary root.
extern char** environ;

namespace mv {
namespace {

namespace fs = std::filesystem;

using HatchwayHook = int (*)(void*, void*, const char*);

// Reads the whole file as bytes. A file that is missing or unreadable yields an empty string, so a
// comparison with expected text simply fails.
std::string HatchwayReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Creates every missing parent folder first, so one call can write a deep path; an existing file
// is truncated.
void HatchwayWriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Each of these folders must end up under the template and be gone from the installation folder.
// This includes "Prices", which MakeInstallationFolder never writes.
const char* const kHatchwayFolders[] = {"system", "Symbols", "Sectors", "results", "Prices",  "RIVidirav",
                                        "api",    "empty",   "oneclick", "announce", "backups"};

class HatchwayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Whether the variable was set at all is kept, not just its value, so TearDown can unset it
    // again instead of leaving an empty value behind.
    const char* value = std::getenv("XDG_DATA_HOME");
    savedData_ = value ? std::optional<std::string>(value) : std::nullopt;
    // The tests expect the data root at base_, which is built from this same path, so nothing is
    // written to the user's real data folder.
    setenv("XDG_DATA_HOME", (root_.str() + "data").c_str(), 1);
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here with
    // dlerror's text rather than at the first hook call.
    handle_ = dlopen(MV_HATCHWAY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    // All three entry points share one signature. The tests pass null for the first two arguments
    // and give only the string.
    setInstallDir_ = reinterpret_cast<HatchwayHook>(dlsym(handle_, "SetInstallDir"));
    setSupportDir_ = reinterpret_cast<HatchwayHook>(dlsym(handle_, "SetSupportDir"));
    copyFiles_ = reinterpret_cast<HatchwayHook>(dlsym(handle_, "CopyMVFiles"));
    // dlsym yields null for a missing symbol. An ASSERT in SetUp skips the test body, but TearDown
    // still closes the handle.
    ASSERT_TRUE(setInstallDir_ && setSupportDir_ && copyFiles_);
    // install_ has no trailing separator and is joined with "/" below; base_ and template_ end in
    // "/" and are joined directly.
    install_ = root_.str() + "install";
    base_ = root_.str() + "data/Morvelandium Data/";
    template_ = base_ + "Common/BaseData/";
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
    if (savedData_) setenv("XDG_DATA_HOME", savedData_->c_str(), 1); else unsetenv("XDG_DATA_HOME");
  }

  // The template data an installer leaves in the installation folder (no "Prices/").
  void MakeInstallationFolder() {
    // The later of the two dated files under the EXAMPLE folder survives in the template, and the
    // earlier one is deleted.
    HatchwayWriteFile(install_ + "/system/cfg.dbf", "cfg");
    HatchwayWriteFile(install_ + "/Symbols/lists/all.txt", "AAA\nBBB\n");
    HatchwayWriteFile(install_ + "/RIVidirav/EXAMPLE - QStick/20100104.csv", "superseded");
    HatchwayWriteFile(install_ + "/RIVidirav/EXAMPLE - QStick/20110104.csv", "current");
    // The ini file at the top level moves into the template, while the program file beside it must
    // stay in the installation folder.
    HatchwayWriteFile(install_ + "/Morvelandium.ini", "[Morvelandium]\nKey=1\n");
    HatchwayWriteFile(install_ + "/morvelandium", "the program stays");
  }

  int Install() {
    // EXPECT rather than ASSERT, so a failing setter is reported but copyFiles_ still runs. Its
    // code (0 or 1 in these tests) is returned for the test to check.
    EXPECT_EQ(setInstallDir_(nullptr, nullptr, install_.c_str()), 0);  // no trailing "/": one is added
    EXPECT_EQ(setSupportDir_(nullptr, nullptr, "/tmp/support"), 0);
    return copyFiles_(nullptr, nullptr, "");
  }

  // root_.str() ends in a separator, since names such as "data" and "install" are appended to it
  // directly.
  test::TempDir root_;
  std::optional<std::string> savedData_;
  void* handle_ = nullptr;
  HatchwayHook setInstallDir_ = nullptr, setSupportDir_ = nullptr, copyFiles_ = nullptr;
  std::string install_, base_, template_;
};

TEST_F(HatchwayTest, AFirstInstallationGetsTheTemplateAndAMainCopy) {
  MakeInstallationFolder();
  ASSERT_EQ(Install(), 0);
  for (const char* name : kHatchwayFolders) {
    EXPECT_TRUE(fs::is_directory(template_ + name)) << name;
    EXPECT_FALSE(fs::exists(install_ + "/" + name)) << name;
  }
  // "Prices" has no source folder, yet it is still created, empty.
  EXPECT_TRUE(fs::is_empty(template_ + "Prices")) << "a missing source leaves an empty folder";
  EXPECT_EQ(HatchwayReadFile(template_ + "system/cfg.dbf"), "cfg");
  EXPECT_EQ(HatchwayReadFile(template_ + "Symbols/lists/all.txt"), "AAA\nBBB\n");
  EXPECT_EQ(HatchwayReadFile(template_ + "Morvelandium.ini"), "[Morvelandium]\nKey=1\n");
  EXPECT_FALSE(fs::exists(install_ + "/Morvelandium.ini"));
  EXPECT_TRUE(fs::exists(install_ + "/morvelandium"));
  // Only the older dated example is gone. The newer one stays in the template and is copied into
  // Main, minus the older file.
  EXPECT_FALSE(fs::exists(template_ + "RIVidirav/EXAMPLE - QStick/20100104.csv"));
  EXPECT_EQ(HatchwayReadFile(template_ + "RIVidirav/EXAMPLE - QStick/20110104.csv"), "current");
  EXPECT_EQ(HatchwayReadFile(base_ + "Main/system/cfg.dbf"), "cfg");
  EXPECT_EQ(HatchwayReadFile(base_ + "Main/Morvelandium.ini"), "[Morvelandium]\nKey=1\n");
  EXPECT_FALSE(fs::exists(base_ + "Main/RIVidirav/EXAMPLE - QStick/20100104.csv"));
}

TEST_F(HatchwayTest, AFolderNamedCommonInAnyCaseStillMeansAFirstInstallation) {
  MakeInstallationFolder();
  // An existing COMMON folder, even without Main, does not turn this into an upgrade: Main is
  // still filled from the template.
  fs::create_directories(base_ + "COMMON");
  ASSERT_EQ(Install(), 0);
  EXPECT_EQ(HatchwayReadFile(base_ + "Main/Symbols/lists/all.txt"), "AAA\nBBB\n");
}

TEST_F(HatchwayTest, AnUpgradeGetsTheNewTemplateButNoNewMain) {
  MakeInstallationFolder();
  // A lower-case "main" holding the user's data counts as an existing copy. The template is
  // refreshed, no "Main" is made beside it, and the user's file is left as it was.
  HatchwayWriteFile(base_ + "main/system/cfg.dbf", "the user's own");
  ASSERT_EQ(Install(), 0);
  EXPECT_EQ(HatchwayReadFile(template_ + "system/cfg.dbf"), "cfg");
  EXPECT_FALSE(fs::exists(base_ + "Main"));
  EXPECT_EQ(HatchwayReadFile(base_ + "main/system/cfg.dbf"), "the user's own");
}

TEST_F(HatchwayTest, RedirectIniOfTheInstallationFolderNamesTheDataRoot) {
  MakeInstallationFolder();
  // An absolute RedirectPath moves the whole data root there; nothing is made under the default
  // base_.
  HatchwayWriteFile(install_ + "/redirect.ini", "[Morvelandium]\nRedirectPath=" + root_.str() + "elsewhere\n");
  ASSERT_EQ(Install(), 0);
  EXPECT_EQ(HatchwayReadFile(root_.str() + "elsewhere/Morvelandium Data/Common/BaseData/system/cfg.dbf"), "cfg");
  EXPECT_EQ(HatchwayReadFile(root_.str() + "elsewhere/Morvelandium Data/Main/system/cfg.dbf"), "cfg");
  EXPECT_FALSE(fs::exists(base_));
}

TEST_F(HatchwayTest, ASecondCallMovesNothingButDeletesTheExamplesAgain) {
  MakeInstallationFolder();
  ASSERT_EQ(Install(), 0);
  // Changes made after the first run: the second call must not copy anything over them, but it
  // must remove the example folder again.
  HatchwayWriteFile(template_ + "RIVidirav/EXAMPLE - TEMA-DEMA/20101201.csv", "back again");
  HatchwayWriteFile(template_ + "system/cfg.dbf", "changed since");
  ASSERT_EQ(copyFiles_(nullptr, nullptr, ""), 0);
  EXPECT_FALSE(fs::exists(template_ + "RIVidirav/EXAMPLE - TEMA-DEMA/20101201.csv"));
  EXPECT_EQ(HatchwayReadFile(template_ + "system/cfg.dbf"), "changed since");
}

TEST_F(HatchwayTest, AFolderThatCannotBeCopiedStaysInTheInstallationFolder) {
  MakeInstallationFolder();
  // A plain file in the way of the template's "system" folder makes that copy fail. Install
  // returns 1, the uncopied source stays, and the folders that did copy have moved.
  HatchwayWriteFile(template_ + "system", "a file where the folder must go");
  EXPECT_EQ(Install(), 1);
  EXPECT_EQ(HatchwayReadFile(install_ + "/system/cfg.dbf"), "cfg") << "never deleted uncopied";
  EXPECT_FALSE(fs::exists(install_ + "/Symbols")) << "the folders that copied did move";
}

TEST_F(HatchwayTest, ARelativeRedirectPathLiesBelowTheInstallationFolder) {
  MakeInstallationFolder();
  // Backslashes in a relative RedirectPath become folder separators, and the path is resolved
  // under the installation folder rather than the current working folder.
  HatchwayWriteFile(install_ + "/redirect.ini", "[Morvelandium]\nRedirectPath=shared\\data\n");
  ASSERT_EQ(Install(), 0);
  EXPECT_EQ(HatchwayReadFile(install_ + "/shared/data/Morvelandium Data/Main/system/cfg.dbf"), "cfg");
  EXPECT_FALSE(fs::exists(base_));
  EXPECT_FALSE(fs::exists("shared")) << "nothing in the folder the installer runs in";
}

// The wrapper run as a child process with the installation folder; its exit code.
int RunWrapper(const std::string& root, const std::string& installFolder) {
  // The wrapper and the library are copied side by side into one prog folder, once per test root;
  // later calls in the same test reuse them.
  const std::string wrapper = root + "prog/mvhatchway";
  if (!fs::exists(wrapper)) {
    fs::create_directories(root + "prog");
    fs::copy_file(MV_HATCHWAY_PROGRAM, wrapper);
    fs::copy_file(MV_HATCHWAY_LIBRARY, root + "prog/libhatchway.so");
  }
  std::vector<std::string> args = {wrapper, installFolder};
  std::vector<char*> argv;
  // argv points into args, which must stay alive until posix_spawn has returned.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // A failed spawn, a failed wait and death by a signal all give -1, which keeps them apart from
  // the wrapper's own 0 and 1.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(HatchwayTest, TheCommandLineWrapperRunsTheHooks) {
  MakeInstallationFolder();
  EXPECT_EQ(RunWrapper(root_.str(), install_), 0);
  EXPECT_EQ(HatchwayReadFile(base_ + "Main/system/cfg.dbf"), "cfg");
  EXPECT_FALSE(fs::exists(install_ + "/system"));
}

TEST_F(HatchwayTest, AnInstallationFolderThatIsMissingOrHoldsNoTemplateFailsAndMakesNothing) {
  fs::create_directories(root_.str() + "empty");
  HatchwayWriteFile(root_.str() + "other/readme.txt", "not the template");
  // A folder that is missing, one that is empty, and one without the template files must each exit
  // with 1 and create no data folder.
  for (const std::string& folder : {root_.str() + "none", root_.str() + "empty", root_.str() + "other"}) {
    EXPECT_EQ(RunWrapper(root_.str(), folder), 1) << folder;
    EXPECT_FALSE(fs::exists(base_)) << folder;
  }
  // The right folder afterwards fills the first installation.
  MakeInstallationFolder();
  // Since the failed runs left nothing behind, a good folder afterwards is still treated as a
  // first installation.
  EXPECT_EQ(RunWrapper(root_.str(), install_), 0);
  EXPECT_EQ(HatchwayReadFile(base_ + "Main/system/cfg.dbf"), "cfg");
}

}  // namespace
}  // namespace mv
