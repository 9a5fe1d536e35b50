// The whole program in one process, started as the program starts (every part installed, the
// databases opened, the start-up steps, the main window, its threads and the end of the start)
// over a data folder filled like the demo installation. The servers of the commands that reach
// the network are this machine's closed port, so nothing leaves it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DemoInstallation.h"
#include "charts/ChartRefresh.h"
#include "core/AppState.h"
#include "core/Folders.h"
#include "core/HelpTopic.h"
#include "core/JobControl.h"
#include "core/MessageBox.h"
#include "program/ui/ProgramParts.h"
#include "shell/Startup.h"
#include "shell/WalkThrough.h"
#include "shell/ui/MainFrame.h"
#include "shell/ui/WalkThroughWindow.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv::program_test {

constexpr char kManual[] = "https://manual.example.invalid/Morvelandium.pdf";
constexpr char kWebPage[] = "https://www.example.invalid/";

// The splash of the start-up: the steps it was shown, each with whether the charts thread ran.
class RecordingSplash : public StartupSplash {
 public:
  void Open() override {}
  void ShowStep(const std::string& text) override { steps.emplace_back(text, ChartsThreadRunning()); }
  void Close() override {}
  std::vector<std::pair<std::string, bool>> steps;
};

// Closes every modal window as soon as it is shown, recording its title. A window whose title
// is in `spared` is left to close itself (a status box whose Cancel would stop the work shown).
class ModalCloser {
 public:
  ModalCloser() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || !modal->isVisible()) return;
      if (spared.count(modal->windowTitle().toStdString()) != 0) return;
      shown.push_back(modal->windowTitle().toStdString());
      if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
      } else {
        modal->close();
      }
    });
    timer_.start();
  }
  std::vector<std::string> shown;
  std::set<std::string> spared;

 private:
  QTimer timer_;
};

class WholeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallProgramParts();
    // The servers of the update check, the announcements and the symbol lists: a closed port
    // of this machine. The help is not opened at the start.
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"UpdateWebSite", "http://127.0.0.1:1"},
             {"UpdateFtpHost", "127.0.0.1"},
             {"UpdateFtpPort", "1"},
             {"HelpCount", "6"},
             {kManualAddressKey, kManual},
             {kWebPageAddressKey, kWebPage}}) {
      ASSERT_EQ(WriteCommonIniValue("Morvelandium", key, value), 0);
    }
    // The recorders replace what the program's parts installed.
    boxes_ = std::make_unique<test::RecordingMessageBox>();
    previousHelp_ = SetHelpHandler([this](WindowHandle, HelpBook book, int topic) {
      help_.push_back((book == HelpBook::Movies ? -1 : 1) * topic);
      return true;
    });
    previousOpener_ = SetWebAddressOpener([this](const std::string& address) { opened_.push_back(address); });

    ASSERT_EQ(OpenProgramDatabases(), 0);
    ASSERT_EQ(demo::MakeDemoInstallation(), 0);
    OpenProgramLogs();
    SetStartupSplash(&splash_);
    ASSERT_EQ(RunStartupSteps(), 0);
    ShowStartupStep("Initializing Main Window . . .");
    frame_ = std::make_unique<MainFrame>("Morvelandium");
    frame_->resize(1100, 760);
    bool unheld = false;
    ASSERT_EQ(StartProgramThreads(&unheld), 0);
    frame_->show();
    FinishStartup();
    SetStartupSplash(nullptr);
    QApplication::processEvents();
  }
  void TearDown() override {
    CloseWalkThrough(1);
    frame_.reset();
    StopChartsThread();
    SetStartupSplash(nullptr);
    SetHelpHandler(previousHelp_);
    SetWebAddressOpener(previousOpener_);
    boxes_.reset();
    SetCommandGate({});
    ShutDownProgram();
    ProgramClosing = 0;
    JobStopRequested = 0;
    ProcessorPaused = 0;
    JobRunning = 0;
    StartupInProgress = 0;
  }

  std::set<QMdiSubWindow*> Children() const {
    std::set<QMdiSubWindow*> children;
    for (QMdiSubWindow* child : frame_->MdiClient()->subWindowList()) children.insert(child);
    return children;
  }

  test::TestDataFolder folder_;
  RecordingSplash splash_;
  std::unique_ptr<test::RecordingMessageBox> boxes_;
  std::vector<int> help_;
  std::vector<std::string> opened_;
  HelpHandler previousHelp_;
  WebAddressOpener previousOpener_;
  std::unique_ptr<MainFrame> frame_;
};

}  // namespace mv::program_test
