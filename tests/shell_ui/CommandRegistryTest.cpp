// The main window's command registry over a real data folder: a registered command turns its
// greyed menu item on and runs with the call it was given, a second owner cannot take a command
// or a window kind over, and a window kind is saved and reopened from the layout through its
// registration alone.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "core/JobControl.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "shell/WindowLayout.h"
#include "shell/ui/ChildWindows.h"
#include "shell/ui/CommandRegistry.h"
#include "shell/ui/MainFrame.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// The payload a posted command carries to its registered handler.
struct RegistryTestPayload : MainPayload {
  std::string text;
};

class CommandRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallProgramServices();
    RegisterShellWindowKinds();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    LoadSystemValues();
    LoadResultsDatabaseValues();
  }
  void TearDown() override {
    frame_.reset();
    UnregisterWindows("first");
    UnregisterWindows("second");
    ShutDownProgram();
    ProgramClosing = 0;
    JobStopRequested = 0;
    StartupInProgress = 0;
  }
  MainFrame& Frame() {
    if (!frame_) {
      frame_ = std::make_unique<MainFrame>("Morvelandium");
      frame_->resize(1000, 700);
      frame_->show();
      QApplication::processEvents();
    }
    return *frame_;
  }

  test::TestDataFolder folder_;
  test::RecordingMessageBox boxes_;
  std::unique_ptr<MainFrame> frame_;
};

// A registration of owner `owner` whose one command records what it ran.
WindowRegistration RecordingCommand(const std::string& owner, int id, std::vector<std::string>* ran) {
  WindowRegistration registration;
  registration.owner = owner;
  registration.commands.push_back({id, [owner, ran](FrameWindow& frame, CommandCall& call) {
    std::string text = owner + ":" + std::to_string(call.id);
    if (auto* payload = dynamic_cast<RegistryTestPayload*>(call.payload.get())) text += ":" + payload->text;
    if (frame.MdiClient()) ran->push_back(text);
  }});
  return registration;
}

TEST_F(CommandRegistryTest, ARegisteredCommandIsOnAndRunsWithItsCallUntilItsOwnerLeaves) {
  std::vector<std::string> ran;
  // A command of the menu that nothing registered is greyed.
  EXPECT_FALSE(MainFrame::CommandAvailable(CMD_EXPORT_DATABASE));
  EXPECT_TRUE(RegisterWindows(RecordingCommand("first", CMD_EXPORT_DATABASE, &ran)).empty());
  EXPECT_EQ(CommandOwner(CMD_EXPORT_DATABASE), "first");
  EXPECT_TRUE(MainFrame::CommandAvailable(CMD_EXPORT_DATABASE));
  MainFrame& frame = Frame();
  EXPECT_TRUE(frame.CommandAction(CMD_EXPORT_DATABASE)->isEnabled());

  // The menu item, a command posted from another thread with its payload, and a direct call.
  frame.CommandAction(CMD_EXPORT_DATABASE)->trigger();
  std::thread([] {
    auto payload = std::make_unique<RegistryTestPayload>();
    payload->text = "posted";
    PostMainCommand(CMD_EXPORT_DATABASE, std::move(payload));
  }).join();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return ran.size() == 2; }));
  frame.OnCommand(CMD_EXPORT_DATABASE);
  EXPECT_EQ(ran, (std::vector<std::string>{"first:32816", "first:32816:posted", "first:32816"}));
  EXPECT_EQ(boxes_.Count(), 0u);

  // Installing again replaces the owner's own registration instead of refusing it.
  EXPECT_TRUE(RegisterWindows(RecordingCommand("first", CMD_EXPORT_DATABASE, &ran)).empty());

  // Once the owner leaves, the command is not available again and says so when run.
  UnregisterWindows("first");
  EXPECT_FALSE(MainFrame::CommandAvailable(CMD_EXPORT_DATABASE));
  ran.clear();
  frame.OnCommand(CMD_EXPORT_DATABASE);
  EXPECT_TRUE(ran.empty());
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, kCommandNotAvailableText);
}

TEST_F(CommandRegistryTest, ACommandOrKindRegisteredTwiceStaysWithItsFirstOwner) {
  std::vector<std::string> ran;
  WindowRegistration first = RecordingCommand("first", CMD_SCREENER, &ran);
  LayoutWindowKind kind;
  kind.saveRow = [](QMdiSubWindow*) { return std::string("first row"); };
  first.kinds.push_back({QLatin1String(kScreenerClass), kind});
  ASSERT_TRUE(RegisterWindows(std::move(first)).empty());

  // The second owner's commands and kinds that clash are refused, the rest registered.
  WindowRegistration second = RecordingCommand("second", CMD_SCREENER, &ran);
  second.commands.push_back(RecordingCommand("second", CMD_CHARTS, &ran).commands.front());
  kind.saveRow = [](QMdiSubWindow*) { return std::string("second row"); };
  second.kinds.push_back({QLatin1String(kScreenerClass), kind});
  second.commands.push_back({CMD_DAILY_SIGNALS, {}});
  const std::vector<std::string> refused = RegisterWindows(std::move(second));
  EXPECT_EQ(refused, (std::vector<std::string>{
                         "Command 32878 is registered by first and cannot be registered by second.",
                         "Command 32883 of second has no handler.",
                         "Window kind Morvelandium_Screener is registered by first and cannot be registered by second.",
                     }));
  EXPECT_EQ(CommandOwner(CMD_SCREENER), "first");
  EXPECT_EQ(CommandOwner(CMD_CHARTS), "second");
  EXPECT_EQ(CommandOwner(CMD_DAILY_SIGNALS), "");
  EXPECT_FALSE(MainFrame::CommandAvailable(CMD_DAILY_SIGNALS));
  Frame().OnCommand(CMD_SCREENER);
  Frame().OnCommand(CMD_CHARTS);
  EXPECT_EQ(ran, (std::vector<std::string>{"first:32878", "second:32825"}));
  EXPECT_EQ(RegisteredWindowKind(QLatin1String(kScreenerClass)).saveRow(nullptr), "first row");

  // With the first owner gone the second may take the command.
  UnregisterWindows("first");
  EXPECT_TRUE(RegisterWindows(RecordingCommand("second", CMD_SCREENER, &ran)).empty());
  EXPECT_EQ(CommandOwner(CMD_SCREENER), "second");
  // The second owner's new registration replaced its earlier one whole.
  EXPECT_EQ(CommandOwner(CMD_CHARTS), "");
}

TEST_F(CommandRegistryTest, AWindowKindIsSavedAndReopenedFromTheLayoutByItsRegistration) {
  MainFrame& frame = Frame();
  ChangeSystemValues([](SystemValues& values) { values.SaveSettingsOnExit = 1; });
  std::vector<std::string> restored;
  LayoutWindowKind kind;
  kind.saveRow = [](QMdiSubWindow* child) {
    return FormatWindowPlacement(child) + "|" + child->widget()->property("registryText").toString().toStdString();
  };
  kind.restoreRow = [&restored](FrameWindow& frame, const std::string& row, bool startup) -> QMdiSubWindow* {
    restored.push_back(row + (startup ? " at start" : " after a switch"));
    auto* label = new QLabel("screen");
    label->setProperty("registryText", QString::fromStdString(row.substr(row.find('|') + 1)));
    SetWindowClass(label, kScreenerClass);
    QMdiSubWindow* child = frame.MdiClient()->addSubWindow(label);
    ApplyWindowPlacement(child, row.substr(0, row.find('|')));
    return child;
  };
  WindowRegistration registration;
  registration.owner = "first";
  registration.kinds.push_back({QLatin1String(kScreenerClass), kind});
  ASSERT_TRUE(RegisterWindows(std::move(registration)).empty());

  // A stored row opens its window through the registered restore, which the layout makes the
  // active window.
  ASSERT_EQ(PutSettingString(&SystemDb, SETTING_LAYOUT_SCREENER, 0, "44,0,1,-1,-1,-1,-1,10,20,410,320,|kept"), 0);
  RestoreWindowLayout(frame, false);
  QApplication::processEvents();
  EXPECT_EQ(restored, std::vector<std::string>{"44,0,1,-1,-1,-1,-1,10,20,410,320,|kept after a switch"});
  QMdiSubWindow* child = FindMdiChild(frame.MdiClient(), kScreenerClass);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(frame.MdiClient()->activeSubWindow(), child);
  EXPECT_EQ(child->geometry(), QRect(10, 20, 400, 300));

  // Moved and saved, the registered row is written back to the kind's slot.
  ApplyWindowPlacement(child, "44,0,1,-1,-1,-1,-1,30,40,530,440,");
  QApplication::processEvents();
  SaveWindowLayout(frame);
  std::string text;
  ASSERT_EQ(GetSettingString(&SystemDb, SETTING_LAYOUT_SCREENER, 0, &text), 0);
  EXPECT_EQ(text, "44,0,1,-1,-1,-1,-1,30,40,530,440,|kept");

  // Without a registration the row stays as it was and nothing opens.
  UnregisterWindows("first");
  delete child;
  restored.clear();
  RestoreWindowLayout(frame, false);
  SaveWindowLayout(frame);
  EXPECT_TRUE(restored.empty());
  EXPECT_EQ(FindMdiChild(frame.MdiClient(), kScreenerClass), nullptr);
  ASSERT_EQ(GetSettingString(&SystemDb, SETTING_LAYOUT_SCREENER, 0, &text), 0);
  EXPECT_EQ(text, "44,0,1,-1,-1,-1,-1,30,40,530,440,|kept");
}

}  // namespace
}  // namespace mv
