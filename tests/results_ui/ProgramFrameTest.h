// The ground of the tests of the top floor's windows opened from the main window's menu: the
// program's hooks and databases in a temporary data folder, and a main window made on first
// use. A test installs its windows' openers in SetUp and removes them in Uninstall.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "core/AppState.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "shell/ui/MainFrame.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv::test {

class ProgramFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallProgramServices();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    LoadSystemValues();
  }
  void TearDown() override {
    frame_.reset();
    Uninstall();
    ShutDownProgram();
    ProgramClosing = 0;
    StartupInProgress = 0;
  }
  // Removes what the test installed, once its main window is gone.
  virtual void Uninstall() {}
  MainFrame& Frame() {
    if (!frame_) {
      frame_ = std::make_unique<MainFrame>("Morvelandium");
      frame_->resize(1100, 760);
      frame_->show();
      QApplication::processEvents();
    }
    return *frame_;
  }

  TestDataFolder folder_;
  RecordingMessageBox boxes_;
  std::unique_ptr<MainFrame> frame_;
};

}  // namespace mv::test
