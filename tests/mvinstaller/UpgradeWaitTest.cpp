// mvinstaller's wait for the main program: while a copy holds the instance lock it checks once a
// second and asks from the fifth check on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/Folders.h"
#include "core/MessageBox.h"
#include "shell/InstanceLock.h"
#include "shell/ProgramUpdate.h"
#include "shell/Upgrade.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Points the data and lock folders at the test's folder for the case's length.
class UpgradeWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saves both variables, or their absence, so TearDown can restore the environment exactly.
    for (const char* name : {"XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    fs::create_directories(root_.str() + "run");
    // The runtime folder is made owner-only, as the XDG runtime directory is expected to be.
    fs::permissions(root_.str() + "run", fs::perms::owner_all);
    setenv("XDG_DATA_HOME", (root_.str() + "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_.str() + "run").c_str(), 1);
    // Resetting makes the base data folder be worked out again from the new XDG_DATA_HOME.
    ResetBaseDataFolderForTesting();
    fs::create_directories(root_.str() + "prog");
    SetProgramFolderForTesting(root_.str() + "prog/");
    updates_ = GetCommonFolder() + "Updates/";
    fs::create_directories(updates_);
    std::ofstream(updates_ + "status.ini") << "[Main]\nStatus=0\n";
    // Holding the Main lock makes the upgrade program see an open copy of the program.
    ASSERT_EQ(TakeInstanceLocks("Main"), 0);
  }
  void TearDown() override {
    // The locks are released before the environment is restored, while their paths still point
    // into the test folder.
    ReleaseInstanceLocks();
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1); else unsetenv(name.c_str());
    }
    SetProgramFolderForTesting("");
    ResetBaseDataFolderForTesting();
  }

  test::TempDir root_;
  test::InstantSleep sleep_;
  test::RecordingMessageBox boxes_;
  std::string updates_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(UpgradeWaitTest, CancelOnTheFifthCheckLeavesTheUpdateFolder) {
  boxes_.Answer(IDCANCEL);
  EXPECT_EQ(RunUpgradeProgram(kUpgradeLaunchCode, ""), 0);
  // Four 1000 ms waits pass before the box appears on the fifth check. Cancel then shows the
  // failure box and returns 0, and status.ini stays in place.
  EXPECT_EQ(sleep_.Waits(), (std::vector<uint32_t>{1000, 1000, 1000, 1000})) << "four silent checks first";
  const std::vector<test::RecordedBox> boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].title, "Morvelandium Open");
  EXPECT_EQ(boxes[0].text,
            "A copy of Morvelandium is open. Please close all copies of Morvelandium and then click OK to continue.");
  EXPECT_EQ(boxes[0].flags & MB_BUTTONMASK, MB_OKCANCEL);
  EXPECT_EQ(boxes[1].title, "Upgrade Failed");
  EXPECT_EQ(boxes[1].text, "The Morvelandium upgrade did not complete successfully.");
  EXPECT_TRUE(fs::exists(updates_ + "status.ini"));
}

TEST_F(UpgradeWaitTest, TheUpgradeGoesOnOnceTheProgramHasClosed) {
  boxes_.Answer(IDOK);
  sleep_.OnSleep([this](uint32_t) {
    // Once the first box has been shown, the next recorded wait frees the lock, so the following
    // check finds the program closed.
    if (boxes_.Count() == 1) ReleaseInstanceLocks();
  });
  EXPECT_EQ(RunUpgradeProgram(kUpgradeLaunchCode, ""), 0);
  EXPECT_EQ(boxes_.Count(), 1u);
  const std::vector<uint32_t> waits = sleep_.Waits();
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 1000u), 5) << "four checks, the box, one more wait";
  EXPECT_FALSE(fs::exists(updates_)) << "status 0: the update folder is removed";
}

}  // namespace
}  // namespace mv
