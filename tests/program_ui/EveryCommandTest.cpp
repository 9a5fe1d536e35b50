// The whole program in one process, started as the program starts (every part installed, the
// databases opened, the start-up steps, the main window, its threads and the end of the start)
// over a data folder filled like the demo installation. Every command of the main window's table
// is available, its menu item and toolbar button enabled, and running it once opens its window,
// its dialog or its box, or has its effect. The servers of the commands that reach the network
// are this machine's closed port, so nothing leaves it; their "cannot reach" box is their effect.
#include <gtest/gtest.h>

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DemoInstallation.h"
#include "WholeProgram.h"
#include "charts/ChartOpen.h"
#include "charts/ChartRefresh.h"
#include "charts/ChartStore.h"
#include "charts/ui/ChartWindowWidget.h"
#include "core/AppState.h"
#include "core/Folders.h"
#include "core/HelpTopic.h"
#include "core/JobControl.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "db/Settings.h"
#include "program/ui/ProgramParts.h"
#include "shell/MainFrameLogic.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "shell/WindowLayout.h"
#include "shell/ui/ChildWindows.h"
#include "shell/ui/MainFrame.h"
#include "shell/ui/WalkThroughWindow.h"
#include "shell/WalkThrough.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

using program_test::kManual;
using program_test::kWebPage;
using program_test::ModalCloser;
using program_test::WholeProgram;

TEST_F(WholeProgram, TheChartsThreadRunsBeforeTheResultsDatabaseIsVerified) {
  ASSERT_FALSE(splash_.steps.empty());
  EXPECT_EQ(splash_.steps.front(), std::make_pair(std::string("Verifying Results Database . . ."), true));
}

// What a command must bring about.
enum class Effect {
  Child,    // a new MDI child of that window class
  Active,   // the MDI child of that window class is the active one (brought forward)
  Modal,    // a modal dialog of that title
  Box,      // a message box of that title
  Help,     // the help opened on that topic (the movies' topics negative)
  Opened,   // that web address handed to the desktop
  Lesson,   // the walk-through window shows the lesson's first step
  Custom,   // checked by the test's own condition
};
struct CommandCase {
  int id;
  Effect effect;
  std::string what;
};

// Every command of the table, in the order they are run (Minimize All and Restore All while
// windows are open, Close All after them, the lessons last); Exit has a case of its own.
const std::vector<CommandCase> kCommandCases = {
    // File
    {CMD_RESULTS_DATABASE, Effect::Modal, "Results Database"},
    {CMD_DATABASE_MAINTENANCE, Effect::Modal, "Database Maintenance"},
    {CMD_CLEAR_DATABASE_RESULTS, Effect::Modal, "Clear Database Results"},
    {CMD_VERIFY_SCRIPTS, Effect::Modal, "Verify Scripts"},
    {CMD_IMPORT_PRICES, Effect::Modal, "Import Prices"},
    {CMD_IMPORT_SECTORS, Effect::Modal, "Import Sectors"},
    {CMD_IMPORT_FUNDAMENTALS, Effect::Modal, "Import Fundamentals"},
    {CMD_REBUILD_SECTOR_INDEXES, Effect::Box, "Confirm Rebuild"},
    {CMD_REFRESH_LISTS, Effect::Box, "Error Refreshing Symbols"},
    {CMD_EXPORT_DATABASE, Effect::Modal, "Export Database"},
    {CMD_IMPORT_DATABASE, Effect::Modal, "Locate Import File"},
    {CMD_BACKUP_SYSTEM, Effect::Modal, "Backup System"},
    {CMD_RESTORE_SYSTEM, Effect::Modal, "Restore System"},
    {CMD_CREATE_DEBUG_FILE, Effect::Modal, "Create Debug File"},
    {CMD_EVENT_VIEWER, Effect::Child, kEventViewerClass},
    {CMD_DEBUG_MODE, Effect::Box, "Debug On"},
    // Setups
    {CMD_ONECLICK_SETUPS, Effect::Modal, "OneClick Setups Listing"},
    {CMD_AUTOSEARCH_SETUPS, Effect::Modal, "AutoSearch Setups Listing"},
    {CMD_STRATEGY_SETUPS, Effect::Modal, "Strategies Listing"},
    {CMD_MULTI_SYSTEM_SETUPS, Effect::Modal, "Multi-System Listing"},
    {CMD_SIGNAL_SETUPS, Effect::Modal, "Signals Listing"},
    {CMD_CUSTOM_FORMULA_SETUPS, Effect::Modal, "Custom Formulas Listing"},
    {CMD_SCHEDULING, Effect::Modal, "Schedules Listing"},
    {CMD_SYMBOLS, Effect::Modal, "Symbols Listing"},
    {CMD_SECTOR_SETUPS, Effect::Modal, "Sectors Listing"},
    {CMD_EXCHANGE_SETUPS, Effect::Modal, "Exchanges Listing"},
    {CMD_FUTURES_PRODUCT_SETUPS, Effect::Modal, "Futures Product Listing"},
    {CMD_SYSTEM_SETTINGS, Effect::Modal, "System Settings"},
    {CMD_TRADE_SETTINGS, Effect::Modal, "Trade Settings"},
    {CMD_DEFAULT_CHARTS, Effect::Modal, "Default Charts"},
    {CMD_STRATEGY_GROUPS, Effect::Modal, "Strategy Groups Listing"},
    {CMD_TRADING_RULE_GROUPS, Effect::Modal, "Trading Rule Groups Listing"},
    // Run: the demo has no signal to send by e-mail or to a web page.
    {CMD_RUN_COMBINATIONS, Effect::Modal, "Run Combinations"},
    {CMD_RUN_SIGNAL, Effect::Modal, "Run Signal"},
    {CMD_EMAIL_RESEND, Effect::Box, "SMTP Settings Required"},
    {CMD_WEBPAGE_RELOAD, Effect::Box, "No Signals"},
    // Display
    {CMD_COMBINATION_RESULTS, Effect::Modal, "Customize Results Listing"},
    {CMD_DISPLAY_RESULTS, Effect::Modal, "Customize Results Listing"},
    {CMD_CHARTS, Effect::Modal, "Charts Listing"},
    {CMD_CHARTS_LISTING, Effect::Modal, "Charts Listing"},
    {CMD_DAILY_SIGNALS, Effect::Child, kDailySignalsClass},
    {CMD_CALCULATIONS, Effect::Child, kTestValuesClass},
    {CMD_SCREENER, Effect::Child, kScreenerClass},
    // The Processor, opened or brought forward, is the active window.
    {CMD_PROCESSOR, Effect::Active, kProcessorClass},
    // Windows
    {CMD_MINIMIZE_ALL, Effect::Custom, "every program window minimised"},
    {CMD_RESTORE_ALL, Effect::Custom, "no program window minimised"},
    {CMD_CLOSE_ALL, Effect::Custom, "no program window left"},
    {CMD_SAVE_SETTINGS_ON_EXIT, Effect::Custom, "checked and stored"},
    {CMD_SHOW_TOOLBAR, Effect::Custom, "unchecked and the toolbar hidden"},
    {CMD_SERVER_LOG, Effect::Child, kServerLogClass},
    {CMD_CLIENT_LOG, Effect::Child, kClientLogClass},
    // Help
    {CMD_HELP_CONTENTS, Effect::Help, std::to_string(kHelpContentsTopic)},
    {CMD_HELP_MOVIES, Effect::Help, std::to_string(-kMoviesHelpTopic)},
    {CMD_PDF_MANUAL, Effect::Opened, kManual},
    {CMD_WEB_PAGE, Effect::Opened, kWebPage},
    {CMD_SHOW_TIPS, Effect::Custom, "unchecked and stored"},
    {CMD_RESET_TIPS, Effect::Box, "Complete"},
    {CMD_CHECK_FOR_UPDATES, Effect::Box, "Request Failed"},
    {CMD_ANNOUNCEMENTS, Effect::Child, kAnnouncementsClass},
    {CMD_LICENSE_AGREEMENT, Effect::Modal, "Morvelandium License Agreement"},
    {CMD_TECHNICAL_SUPPORT, Effect::Modal, "Morvelandium Technical Support"},
    {CMD_ABOUT, Effect::Modal, "About Morvelandium"},
    // The walk-through lessons
    {CMD_LESSON_RUN_COMBINATIONS, Effect::Lesson, ""},
    {CMD_LESSON_43, Effect::Lesson, ""},
    {CMD_LESSON_44, Effect::Lesson, ""},
    {CMD_LESSON_45, Effect::Lesson, ""},
    {CMD_LESSON_46, Effect::Lesson, ""},
    {CMD_LESSON_47, Effect::Lesson, ""},
    {CMD_LESSON_49, Effect::Lesson, ""},
    {CMD_LESSON_AUTOSEARCH, Effect::Lesson, ""},
};

bool IsProgramWindowClass(const QString& windowClass) {
  for (const char* name : {kListingClass, kAnalysisClass, kProcessorClass, kTestValuesClass, kDailySignalsClass,
                           kEventViewerClass, kScreenerClass, kChartsClass}) {
    if (windowClass == QLatin1String(name)) return true;
  }
  return false;
}

// The shown walk-through window, if any.
QWidget* WalkThroughShown() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == "walk-through" && widget->isVisible()) return widget;
  }
  return nullptr;
}

TEST_F(WholeProgram, EveryCommandIsAvailableAndRunsOnce) {
  MainFrame& frame = *frame_;
  // The table covers every command but Exit, once.
  std::multiset<int> table, cases;
  for (const MainFrame::Command& command : MainFrame::Commands()) {
    if (command.id != CMD_EXIT) table.insert(command.id);
  }
  for (const CommandCase& c : kCommandCases) cases.insert(c.id);
  ASSERT_EQ(cases, table);
  // Every toolbar button is a command of the table, and enabled.
  for (const ToolbarItem& item : MainToolbarItems()) {
    if (item.command == 0) continue;
    EXPECT_NE(MainFrame::FindCommand(item.command), nullptr) << item.command;
    auto* button = frame.Toolbar()->findChild<QToolButton*>(QString("button%1").arg(item.command));
    ASSERT_NE(button, nullptr) << item.command;
    EXPECT_TRUE(button->isEnabled()) << item.command;
  }

  ModalCloser modals;
  // The symbol lists' status box closes itself when the download fails; closing it first is
  // the user's Cancel, after which no failure is reported.
  modals.spared.insert("Refresh Status");
  for (const CommandCase& c : kCommandCases) {
    const MainFrame::Command* command = MainFrame::FindCommand(c.id);
    ASSERT_NE(command, nullptr) << c.id;
    EXPECT_TRUE(MainFrame::CommandAvailable(c.id)) << c.id;
    QAction* action = command->menu >= 0 ? frame.CommandAction(c.id) : nullptr;
    if (action) {
      EXPECT_TRUE(action->isEnabled()) << c.id;
    }
    const std::set<QMdiSubWindow*> before = Children();
    const size_t boxesBefore = boxes_->Count();
    const size_t modalsBefore = modals.shown.size();
    const size_t helpBefore = help_.size();
    const size_t openedBefore = opened_.size();
    const bool checkedBefore = action && action->isChecked();
    // Rebuild Sector Indexes asks first; No leaves the indexes alone.
    if (c.id == CMD_REBUILD_SECTOR_INDEXES) boxes_->Answer(IDNO);

    const auto programWindows = [&] {
      std::vector<QMdiSubWindow*> windows;
      for (QMdiSubWindow* child : Children()) {
        if (IsProgramWindowClass(WindowClassOf(child))) windows.push_back(child);
      }
      return windows;
    };
    const size_t programWindowsBefore = programWindows().size();

    // As the user runs it: its menu item, else its toolbar button, else posted as other windows do.
    auto* button = frame.Toolbar()->findChild<QToolButton*>(QString("button%1").arg(c.id));
    if (action) {
      action->trigger();
    } else if (button) {
      button->click();
    } else {
      PostMainCommand(c.id);
    }

    const auto seenBox = [&] {
      const auto boxes = boxes_->Boxes();
      for (size_t i = boxesBefore; i < boxes.size(); ++i) {
        if (boxes[i].title == c.what) return true;
      }
      return false;
    };
    const auto newChild = [&](bool mustBeNew) {
      for (QMdiSubWindow* child : Children()) {
        if ((!mustBeNew || !before.count(child)) && WindowClassOf(child) == QString::fromStdString(c.what)) return child;
      }
      return static_cast<QMdiSubWindow*>(nullptr);
    };
    std::function<bool()> done;
    switch (c.effect) {
      case Effect::Child: done = [&] { return newChild(true) != nullptr; }; break;
      case Effect::Active:
        done = [&] {
          QMdiSubWindow* child = newChild(false);
          return child && frame.MdiClient()->activeSubWindow() == child;
        };
        break;
      case Effect::Modal:
        done = [&] {
          for (size_t i = modalsBefore; i < modals.shown.size(); ++i) {
            if (modals.shown[i] == c.what) return true;
          }
          return false;
        };
        break;
      case Effect::Box: done = seenBox; break;
      case Effect::Help:
        done = [&] { return help_.size() > helpBefore && std::to_string(help_.back()) == c.what; };
        break;
      case Effect::Opened:
        done = [&] { return opened_.size() == openedBefore + 1 && opened_.back() == c.what; };
        break;
      case Effect::Lesson:
        done = [&] {
          QWidget* shown = WalkThroughShown();
          auto* text = shown ? shown->findChild<QTextEdit*>("walkThroughText") : nullptr;
          return text && WalkThroughType == c.id && WalkThroughStep == 1 &&
                 text->toPlainText().contains(QString::fromStdString(LessonTitle(c.id)));
        };
        break;
      case Effect::Custom:
        done = [&] {
          switch (c.id) {
            case CMD_MINIMIZE_ALL:
            case CMD_RESTORE_ALL: {
              const std::vector<QMdiSubWindow*> windows = programWindows();
              const bool minimised = c.id == CMD_MINIMIZE_ALL;
              return windows.size() >= 4 && std::all_of(windows.begin(), windows.end(), [&](QMdiSubWindow* child) {
                       return child->isMinimized() == minimised;
                     });
            }
            case CMD_CLOSE_ALL: return programWindowsBefore >= 4 && programWindows().empty();
            case CMD_SAVE_SETTINGS_ON_EXIT:
              return action->isChecked() != checkedBefore && GetSettingInt(&SystemDb, SETTING_SAVE_SETTINGS_ON_EXIT, 0) == 1;
            case CMD_SHOW_TOOLBAR: return !action->isChecked() && !frame.ToolbarPanel()->isVisible();
            case CMD_SHOW_TIPS:
              return action->isChecked() != checkedBefore &&
                     ReadCommonIniValue("Morvelandium", "ShowTips") == (action->isChecked() ? "1" : "0");
            default: return false;
          }
        };
        break;
    }
    EXPECT_TRUE(test::ProcessEventsUntil(done, 15000)) << c.id << " " << command->text << ": " << c.what;
    // A lesson holds the other commands until it ends.
    CloseWalkThrough(1);
  }
  // Close All left the windows that are not the program's own (the network logs and the
  // announcements came after it).
  std::set<QString> left;
  for (QMdiSubWindow* child : Children()) left.insert(WindowClassOf(child));
  EXPECT_EQ(left, (std::set<QString>{kServerLogClass, kClientLogClass, kAnnouncementsClass}));
}

TEST_F(WholeProgram, AChartWindowOnAStoredChartIsKeptInTheLayoutAndOpensAgain) {
  QMdiArea* mdi = frame_->MdiClient();
  ChartWindow stored;
  ASSERT_EQ(InitChartWindow(nullptr, stored), 0);
  BuildDefaultChartLayout(stored, {});
  stored.name = "Layout Chart";
  ASSERT_EQ(SaveChart(nullptr, stored, nullptr), 0);
  auto request = std::make_unique<ChartOpenRequest>();
  request->chartName = "Layout Chart";
  QMdiSubWindow* chart = OpenChartWindow(mdi, std::move(request));
  ASSERT_NE(chart, nullptr);
  chart->setGeometry(30, 40, 500, 300);
  // A new chart, never saved, is not kept.
  ASSERT_NE(OpenChartWindow(mdi, nullptr), nullptr);
  ChangeSystemValues([](SystemValues& values) { values.SaveSettingsOnExit = 1; });
  SaveWindowLayout(*frame_);
  const std::string placement = FormatWindowPlacement(chart);
  EXPECT_EQ(GetSettingRows(&SystemDb, SETTING_LAYOUT_CHARTS),
            std::vector<std::string>{FormatChartLayoutRow({placement, "Layout Chart"})});

  ModalCloser modals;
  CloseChildWindows(mdi);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return FindMdiChild(mdi, kChartsClass) == nullptr; }));
  // A row of a chart deleted since opens nothing.
  ASSERT_EQ(ReplaceSettingRows(&SystemDb, SETTING_LAYOUT_CHARTS,
                               {FormatChartLayoutRow({placement, "Layout Chart"}),
                                FormatChartLayoutRow({placement, "Deleted Chart"})}),
            0);
  RestoreWindowLayout(*frame_, false);
  std::vector<QMdiSubWindow*> charts;
  for (QMdiSubWindow* child : mdi->subWindowList()) {
    if (WindowClassOf(child) == QLatin1String(kChartsClass)) charts.push_back(child);
  }
  ASSERT_EQ(charts.size(), 1u);
  auto* window = dynamic_cast<ChartWindowWidget*>(charts[0]->widget());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Chart().name, "Layout Chart");
  EXPECT_TRUE(window->Chart().isStored);
  EXPECT_EQ(FormatWindowPlacement(charts[0]), placement);
}

TEST_F(WholeProgram, ExitEndsTheProgramInOrder) {
  MainFrame& frame = *frame_;
  ASSERT_TRUE(MainFrame::CommandAvailable(CMD_EXIT));
  QAction* exit = frame.CommandAction(CMD_EXIT);
  ASSERT_NE(exit, nullptr);
  EXPECT_TRUE(exit->isEnabled());
  ASSERT_EQ(GetSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0), 1);
  exit->trigger();
  EXPECT_TRUE(test::ProcessEventsUntil([&] { return !frame.isVisible(); }));
  // The orderly end: the clean-exit marker cleared and the main window's place stored.
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0), 0);
  EXPECT_FALSE(ReadProgramIniValue("Windows", "Main").empty());
}

}  // namespace
}  // namespace mv
