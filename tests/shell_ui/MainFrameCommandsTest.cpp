// The main window over a real data folder: its menu against the program's menu, every command
// that is part of the program run once (the window it opens, of the right kind at the right
// place), the commands not there yet, the toolbar and its setting 144, the messages, the ping
// timer, the activity indicator, the background and the window's half of the shut-down.
#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "core/EventSink.h"
#include "core/EventViewerLayout.h"
#include "core/Folders.h"
#include "core/HelpTopic.h"
#include "core/JobControl.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "core/ui/HelpViewer.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "jobs/Schedules.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "shell/ui/ChildWindows.h"
#include "shell/ui/FramePictures.h"
#include "shell/ui/MainFrame.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// One menu item as the test expects it: the command id that the item's action carries in its data,
// and its text, with the ampersand that marks its mnemonic.
struct MenuEntry {
  int id;
  const char* text;
};

// The program's menu, in order.
const std::vector<std::pair<const char*, std::vector<MenuEntry>>> kProgramMenu = {
    {"&File",
     {{32809, "&Results Database..."},
      {32815, "Database &Maintenance..."},
      {32827, "&Clear Database Results..."},
      {32898, "&Verify Scripts..."},
      {32772, "&Import Prices..."},
      {32829, "I&mport Sectors..."},
      {32884, "Import &Fundamentals..."},
      {32832, "&Rebuild Sector Indexes"},
      {32904, "Refresh Symbol and Sector &Lists"},
      {32816, "&Export Database..."},
      {32817, "Import &Database..."},
      {32851, "Bac&kup System..."},
      {32852, "Re&store System..."},
      {32897, "Create Debu&g File..."},
      {32822, "Event &Viewer"},
      {106, "E&xit"}}},
    {"&Setups",
     {{32877, "&OneClick Setups"},
      {32807, "&AutoSearch Setups..."},
      {32774, "&Strategy Setups..."},
      {32872, "&Multi-System Setups..."},
      {32818, "Si&gnal Setups..."},
      {32855, "C&ustom Formula Setups..."},
      {32828, "S&cheduling..."},
      {32811, "&Price and Symbol Setups..."},
      {32810, "Se&ctor Setups..."},
      {32839, "&Exchange Setups..."},
      {32901, "&Futures Product Setups..."},
      {32806, "System &Settings..."},
      {32835, "&Trade Settings..."},
      {32902, "De&fault Charts..."},
      {32836, "Strategy &Groups..."},
      {32837, "Trading &Rule Groups..."}}},
    {"&Run",
     {{32775, "Run &Combinations..."}, {32819, "&Run Signal..."}, {32821, "&E-mail Resend..."}, {32823, "&Webpage Reload..."}}},
    {"&Display",
     {{32795, "Combination &Results..."},
      {32825, "&Charts..."},
      {32883, "Daily &Signals"},
      {32814, "&Calculations"},
      {32878, "&Screener"},
      {32830, "&Processor"}}},
    {"&Windows",
     {{32812, "&Close All"},
      {32813, "&Minimize All"},
      {32854, "&Restore All"},
      {32853, "&Save Settings on Exit"},
      {32840, "Show &Toolbar"},
      {32803, "Ser&ver Log"},
      {32804, "C&lient Log"}}},
    {"&Help",
     {{32826, "&Contents"},
      {32895, "&PDF Manual"},
      {32899, "Show &Tips"},
      {32900, "&Reset Tips"},
      {32856, "Check for &Updates"},
      {32896, "A&nnouncements"},
      {32892, "&License Agreement"},
      {32873, "Technical &Support..."},
      {105, "&About..."}}},
};

// A data folder with its databases open and the system values loaded, the message boxes and
// the help recorded, and a main window on demand.
class MainFrameCommands : public ::testing::Test {
 protected:
  // Services and databases come up before the system values load, and the help handler is swapped
  // for a recorder; the handler it replaces is kept so TearDown can put it back.
  void SetUp() override {
    InstallProgramServices();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    LoadSystemValues();
    previousHelp_ = SetHelpHandler([this](WindowHandle, HelpBook book, int topic) {
      // Each help request is stored as its topic, negated when it is for the Movies book, so one
      // vector of ints tells both books apart; for example, a Movies request for topic 7 is
      // recorded as -7.
      help_.push_back((book == HelpBook::Movies ? -1 : 1) * topic);
    });
  }
  // The window goes first, while the databases and services it uses are still up; then every hook
  // a test may set is cleared and the shared flags go back to 0, so no test inherits another's
  // shut-down, paused processor or running job.
  void TearDown() override {
    frame_.reset();
    SetHelpHandler(previousHelp_);
    SetCommandGate({});
    SetWindowLayoutSaver({});
    SetStartupHelpDialog({});
    ShutDownProgram();
    ProgramClosing = 0;
    JobStopRequested = 0;
    ProcessorPaused = 0;
    JobRunning = 0;
    StartupInProgress = 0;
  }
  // Builds the window only on first use, so a test can write settings before it exists; the fixed
  // size, the show and the event pass let the client area's size settle before any placement is
  // compared with it.
  MainFrame& Frame() {
    if (!frame_) {
      frame_ = std::make_unique<MainFrame>("Morvelandium");
      frame_->resize(1100, 760);
      frame_->show();
      QApplication::processEvents();
    }
    return *frame_;
  }
  // Only the texts of the recorded boxes, in the order they were shown.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes_.Boxes()) texts.push_back(box.text);
    return texts;
  }
  // Both helpers read frame_ directly, so Frame() must have been called first; Child returns the
  // MDI child found for the given window class.
  QMdiSubWindow* Child(const char* kind) const { return FindMdiChild(frame_->MdiClient(), kind); }
  // The client area's visible size, which the placement functions take as their input.
  QSize Client() const { return frame_->MdiClient()->viewport()->size(); }

  // Members are built in this order and destroyed in reverse, so frame_ would go before the data
  // folder even without TearDown.
  test::TestDataFolder folder_;
  test::RecordingMessageBox boxes_;
  test::EventCapture events_;
  std::vector<int> help_;
  HelpHandler previousHelp_;
  std::unique_ptr<MainFrame> frame_;
};

// Compares the menu bar with kProgramMenu title by title and item by item, with separators
// skipped, so an item that is added, dropped, moved or renamed fails with the menu's title
// attached.
TEST_F(MainFrameCommands, TheMenuIsTheProgramsMenuWithItsExactTexts) {
  MainFrame& frame = Frame();
  const QList<QAction*> menus = frame.menuBar()->actions();
  ASSERT_EQ(menus.size(), static_cast<qsizetype>(kProgramMenu.size()));
  for (size_t m = 0; m < kProgramMenu.size(); ++m) {
    EXPECT_EQ(menus[m]->text().toStdString(), kProgramMenu[m].first);
    std::vector<std::pair<int, std::string>> got, expected;
    for (QAction* item : menus[m]->menu()->actions()) {
      if (!item->isSeparator()) got.emplace_back(item->data().toInt(), item->text().toStdString());
    }
    for (const MenuEntry& entry : kProgramMenu[m].second) expected.emplace_back(entry.id, entry.text);
    EXPECT_EQ(got, expected) << kProgramMenu[m].first;
  }
  // The table knows "Debu&g Mode", which is not in the menu.
  ASSERT_NE(MainFrame::FindCommand(CMD_DEBUG_MODE), nullptr);
  EXPECT_EQ(MainFrame::FindCommand(CMD_DEBUG_MODE)->text, std::string("Debu&g Mode"));
  // Check marks: Show Toolbar on, Save Settings on Exit from setting 137 (off in a new folder).
  EXPECT_TRUE(frame.CommandAction(CMD_SHOW_TOOLBAR)->isChecked());
  EXPECT_FALSE(frame.CommandAction(CMD_SAVE_SETTINGS_ON_EXIT)->isChecked());
  // An item is enabled exactly when its command is part of the program.
  for (const auto& [title, entries] : kProgramMenu) {
    for (const MenuEntry& entry : entries) {
      // Availability is the reference in both directions: an enabled item whose command is not
      // there fails as much as a greyed item whose command is.
      EXPECT_EQ(frame.CommandAction(entry.id)->isEnabled(), MainFrame::CommandAvailable(entry.id)) << entry.text;
    }
  }
}

// After two commands open two children, the Windows menu (fifth in the bar) is rebuilt by emitting
// aboutToShow by hand, as opening it would.
TEST_F(MainFrameCommands, TheWindowsMenuListsTheChildren) {
  MainFrame& frame = Frame();
  frame.OnCommand(CMD_EVENT_VIEWER);
  frame.OnCommand(CMD_PROCESSOR);
  QMenu* windows = frame.menuBar()->actions()[4]->menu();
  emit windows->aboutToShow();
  std::vector<std::string> listed;
  for (QAction* item : windows->actions()) {
    // Command items carry their id in data, so the entries whose data is 0 are the window list,
    // numbered in opening order.
    if (!item->isSeparator() && item->data().toInt() == 0) listed.push_back(item->text().toStdString());
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"&1 Event Viewer", "&2 Processor"}));
  // Choosing one activates it.
  windows->actions().at(windows->actions().size() - 2)->trigger();
  EXPECT_EQ(frame.MdiClient()->activeSubWindow(), Child(kEventViewerClass));
}

// Runs each available command except Exit through OnCommand once, in the table's order, and checks
// what it left behind; a window it opens must sit where the placement functions put it for the
// current client size.
TEST_F(MainFrameCommands, EveryCommandOfTheProgramRunsOnceAndOpensItsWindowAtItsPlace) {
  MainFrame& frame = Frame();
  // The listings of the setups open as modal dialogs.
  const std::map<int, std::string> titles = {
      {CMD_CUSTOM_FORMULA_SETUPS, "Custom Formulas Listing"}, {CMD_SCHEDULING, "Schedules Listing"},
      {CMD_SYMBOLS, "Symbols Listing"},                       {CMD_SECTOR_SETUPS, "Sectors Listing"},
      {CMD_EXCHANGE_SETUPS, "Exchanges Listing"},             {CMD_FUTURES_PRODUCT_SETUPS, "Futures Product Listing"},
      {CMD_STRATEGY_SETUPS, "Strategies Listing"},         {CMD_MULTI_SYSTEM_SETUPS, "Multi-System Listing"},
      {CMD_TRADE_SETTINGS, "Trade Settings"},           {CMD_ONECLICK_SETUPS, "OneClick Setups Listing"},
      {CMD_AUTOSEARCH_SETUPS, "AutoSearch Setups Listing"},
      {CMD_CLEAR_DATABASE_RESULTS, "Clear Database Results"}, {CMD_DATABASE_MAINTENANCE, "Database Maintenance"},
      {CMD_VERIFY_SCRIPTS, "Verify Scripts"},
      {CMD_SYSTEM_SETTINGS, "System Settings"},
      {CMD_LICENSE_AGREEMENT, "Morvelandium License Agreement"},
      {CMD_TECHNICAL_SUPPORT, "Morvelandium Technical Support"}, {CMD_ABOUT, "About Morvelandium"},
      {CMD_STRATEGY_GROUPS, "Strategy Groups Listing"},       {CMD_TRADING_RULE_GROUPS, "Trading Rule Groups Listing"},
      {CMD_RESULTS_DATABASE, "Results Database"},       {CMD_RUN_COMBINATIONS, "Run Combinations"},
      {CMD_IMPORT_PRICES, "Import Prices"},
      {CMD_IMPORT_SECTORS, "Import Sectors"},
      {CMD_IMPORT_FUNDAMENTALS, "Import Fundamentals"},
  };
  std::map<int, std::string> dialogs;  // command -> title of the modal dialog it opened
  int ran = 0;
  for (const MainFrame::Command& command : MainFrame::Commands()) {
    // Exit is skipped because it shuts the window down, as the shut-down test shows.
    if (!MainFrame::CommandAvailable(command.id) || command.id == CMD_EXIT) continue;
    ++ran;
    const size_t boxesBefore = boxes_.Count();
    // Rebuild Sector Indexes asks first; answering No keeps the rebuild from running while its
    // confirmation box is still recorded.
    if (command.id == CMD_REBUILD_SECTOR_INDEXES) boxes_.Answer(IDNO);
    if (titles.count(command.id)) {
      // std::map keeps its nodes in place, so this pointer stays valid as later commands add
      // entries; the callback, armed before OnCommand, writes the dialog's title there and closes
      // the dialog so the command can return.
      std::string* title = &dialogs[command.id];
      test::WhenModalShown([title](QWidget* dialog) {
        *title = dialog->windowTitle().toStdString();
        dialog->close();
      });
    }
    frame.OnCommand(command.id);
    // The predicate never holds, so events are pumped for the whole limit of 30, which lets queued
    // work from the command finish before its results are read.
    test::ProcessEventsUntil([] { return false; }, 30);
    const QSize client = Client();
    switch (command.id) {
      case CMD_EVENT_VIEWER: {
        QMdiSubWindow* child = Child(kEventViewerClass);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->widget()->objectName(), kEventViewerClass);
        // The expected rectangle comes from the same placement function, fed with the client size
        // read after the command.
        const ChildPlacement place = EventViewerPlacement(client.width(), client.height());
        EXPECT_EQ(child->geometry(), QRect(place.x, place.y, place.width, place.height));
        break;
      }
      case CMD_CALCULATIONS: {
        QMdiSubWindow* child = Child(kTestValuesClass);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->widget()->objectName(), kTestValuesClass);
        EXPECT_EQ(child->windowTitle(), "Calculations");
        const ChildPlacement place = CalculationsPlacement(client.width(), client.height(), ScreenDpiX.load());
        EXPECT_EQ(child->geometry(), QRect(place.x, place.y, place.width, place.height));
        break;
      }
      case CMD_PROCESSOR: {
        QMdiSubWindow* child = Child(kProcessorClass);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->widget()->objectName(), kProcessorClass);
        // The Processor sits against the top left at full client height; its width is not checked.
        EXPECT_EQ(child->geometry().topLeft(), QPoint(0, 0));
        EXPECT_EQ(child->geometry().height(), client.height());
        break;
      }
      case CMD_REBUILD_SECTOR_INDEXES:
        ASSERT_GT(boxes_.Count(), boxesBefore);
        EXPECT_EQ(boxes_.Boxes().back().title, "Confirm Rebuild");
        break;
      // Close All runs in the table's order, so it only closes what earlier commands opened.
      case CMD_CLOSE_ALL: EXPECT_TRUE(frame.MdiClient()->subWindowList().isEmpty()); break;
      case CMD_SAVE_SETTINGS_ON_EXIT:
        EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_SAVE_SETTINGS_ON_EXIT, 0), 1);
        EXPECT_EQ(CurrentSystemValues()->SaveSettingsOnExit, 1);
        break;
      case CMD_SHOW_TOOLBAR: EXPECT_FALSE(frame.ToolbarPanel()->isVisible()); break;
      // help_ holds signed topics from the recorder set in SetUp: positive for the main book,
      // negative for the Movies book.
      case CMD_HELP_CONTENTS: EXPECT_EQ(help_.back(), kHelpContentsTopic); break;
      case CMD_HELP_MOVIES: EXPECT_EQ(help_.back(), -kMoviesHelpTopic); break;
      // A new folder sets no address for these pages, so each command ends in a box instead of
      // opening anything.
      case CMD_PDF_MANUAL: EXPECT_EQ(BoxTexts().back(), "No address is set for the PDF Manual."); break;
      case CMD_WEB_PAGE: EXPECT_EQ(BoxTexts().back(), "No address is set for the Morvelandium web page."); break;
      case CMD_SHOW_TIPS:
        EXPECT_EQ(ReadCommonIniValue("Morvelandium", "ShowTips"), "1");
        EXPECT_EQ(CurrentSystemValues()->ShowTipsEnabled, 1);
        break;
      case CMD_RESET_TIPS:
        // Reset Tips asks first and then reports, so the two boxes must be the first two this
        // command produced.
        ASSERT_GE(boxes_.Count(), boxesBefore + 2);
        EXPECT_EQ(boxes_.Boxes()[boxesBefore].title, "Confirm Reset");
        EXPECT_EQ(boxes_.Boxes()[boxesBefore + 1].title, "Complete");
        break;
      case CMD_ANNOUNCEMENTS: {
        QMdiSubWindow* child = Child(kAnnouncementsClass);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->windowTitle(), "Morvelandium Announcements");
        EXPECT_EQ(child->geometry(), QRect(QPoint(0, 0), client));
        break;
      }
      case CMD_SERVER_LOG:
      case CMD_CLIENT_LOG: {
        QMdiSubWindow* child = Child(command.id == CMD_SERVER_LOG ? kServerLogClass : kClientLogClass);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->windowTitle(), command.id == CMD_SERVER_LOG ? "Server Log" : "Client Log");
        break;
      }
      case CMD_DEBUG_MODE:
        EXPECT_EQ(BoxTexts().back(), "Debug Mode is now On.");
        EXPECT_EQ(ReadProgramIniKey("Debug"), "1");
        break;
      // Other commands only have to run without failing.
      default: break;
    }
  }
  for (const auto& [id, title] : titles) EXPECT_EQ(dialogs[id], title) << id;
  // A floor on the number run, so an emptied command table cannot pass by running nothing.
  EXPECT_GE(ran, 20);
  // Close All came after the windows; it leaves the Announcements and the network logs, which
  // came later anyway.
  std::set<QString> left;
  for (QMdiSubWindow* child : frame.MdiClient()->subWindowList()) left.insert(WindowClassOf(child));
  EXPECT_EQ(left, (std::set<QString>{kAnnouncementsClass, kServerLogClass, kClientLogClass}));
}

// Two commands that are not there yet and an id that no command has are posted from another
// thread; each is answered on the main thread with the same not-available text, titled with the
// command's name, or with the program's name for the unknown id.
TEST_F(MainFrameCommands, CommandsNotThereYetAreGreyedAndSaySoWhenPosted) {
  MainFrame& frame = Frame();
  EXPECT_FALSE(frame.CommandAction(CMD_EXPORT_DATABASE)->isEnabled());
  // Joining before pumping makes all three posts queued before the first one is handled.
  std::thread([] {
    PostMainCommand(CMD_EXPORT_DATABASE);
    PostMainCommand(CMD_DISPLAY_RESULTS);
    PostMainCommand(4242);
  }).join();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return boxes_.Count() == 3; }));
  std::vector<std::string> titles;
  for (const auto& box : boxes_.Boxes()) {
    EXPECT_EQ(box.text, kCommandNotAvailableText);
    titles.push_back(box.title);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Export Database", "Display Results", "Morvelandium"}));
  // Buttons carry their tips; those of commands not there yet are greyed like their menu items.
  EXPECT_EQ(frame.Toolbar()->findChild<QToolButton*>("button32877")->toolTip(), "OneClick Setups");
  EXPECT_EQ(frame.Toolbar()->findChild<QToolButton*>("button106")->toolTip(), "Exit Program");
  EXPECT_TRUE(frame.Toolbar()->findChild<QToolButton*>("button32877")->isEnabled());
  EXPECT_FALSE(frame.Toolbar()->findChild<QToolButton*>(QString("button%1").arg(CMD_SIGNAL_SETUPS))->isEnabled());
  // The toolbar's Display Results button follows Combination Results.
  EXPECT_FALSE(frame.Toolbar()->findChild<QToolButton*>("button32805")->isEnabled());
  EXPECT_TRUE(frame.Toolbar()->findChild<QToolButton*>("button32830")->isEnabled());
}

// Event Viewer is one-only, so a second request restores and activates the minimized child rather
// than opening another; Calculations opens a new child each time, which gives two of them and
// three children in all.
TEST_F(MainFrameCommands, OneOnlyWindowsAreBroughtForwardAndCalculationsAlwaysNew) {
  MainFrame& frame = Frame();
  frame.OnCommand(CMD_EVENT_VIEWER);
  Child(kEventViewerClass)->showMinimized();
  frame.OnCommand(CMD_CALCULATIONS);
  frame.OnCommand(CMD_EVENT_VIEWER);
  EXPECT_FALSE(Child(kEventViewerClass)->isMinimized());
  EXPECT_EQ(frame.MdiClient()->activeSubWindow(), Child(kEventViewerClass));
  frame.OnCommand(CMD_CALCULATIONS);
  int calculations = 0;
  for (QMdiSubWindow* child : frame.MdiClient()->subWindowList()) calculations += WindowClassOf(child) == kTestValuesClass;
  EXPECT_EQ(calculations, 2);
  EXPECT_EQ(frame.MdiClient()->subWindowList().size(), 3);
  // Minimize All and Restore All reach every child, both Calculations windows included.
  frame.OnCommand(CMD_MINIMIZE_ALL);
  for (QMdiSubWindow* child : frame.MdiClient()->subWindowList()) EXPECT_TRUE(child->isMinimized());
  frame.OnCommand(CMD_RESTORE_ALL);
  for (QMdiSubWindow* child : frame.MdiClient()->subWindowList()) EXPECT_FALSE(child->isMinimized());
}

// The gate gets each command id before the command runs, and returning false drops the command
// without a box; Help Contents runs while the gate refuses and is never put to it, so asked holds
// only the two gated ids.
TEST_F(MainFrameCommands, TheWalkThroughGateRunsBeforeEveryCommandButExitAndHelp) {
  MainFrame& frame = Frame();
  std::vector<int> asked;
  SetCommandGate([&](int command) {
    asked.push_back(command);
    return false;
  });
  frame.OnCommand(CMD_EVENT_VIEWER);
  frame.OnCommand(CMD_IMPORT_PRICES);
  EXPECT_EQ(Child(kEventViewerClass), nullptr);
  EXPECT_EQ(boxes_.Count(), 0u);  // a refused command says nothing of its own
  frame.OnCommand(CMD_HELP_CONTENTS);
  EXPECT_EQ(help_, std::vector<int>{kHelpContentsTopic});
  EXPECT_EQ(asked, (std::vector<int>{CMD_EVENT_VIEWER, CMD_IMPORT_PRICES}));
  // With a gate that allows everything, the same command now opens its window, so the refusal
  // alone had kept it shut.
  SetCommandGate([](int) { return true; });
  frame.OnCommand(CMD_EVENT_VIEWER);
  EXPECT_NE(Child(kEventViewerClass), nullptr);
}

// One start value of setting 144 and what the window must show for it: the Show Toolbar check
// mark, the panel's visibility, whether it floats, and its dock area.
struct ToolbarCase {
  const char* setting;
  bool checked;
  bool visible;
  bool floating;
  Qt::DockWidgetArea area;
};

TEST_F(MainFrameCommands, TheToolbarFollowsSetting144) {
  // In these cases the first field gives the check mark and visibility, the second is 1 for docked
  // and 0 for floating, and the third picks the area (65536 left, 131072 right, 524288 bottom); an
  // empty value gives a shown toolbar docked at the top.
  const ToolbarCase cases[] = {
      {"", true, true, false, Qt::TopDockWidgetArea},
      {"0,0,131072", false, false, true, Qt::RightDockWidgetArea},
      {"1,0,65536", true, true, true, Qt::LeftDockWidgetArea},
      {"1,1,524288", true, true, false, Qt::BottomDockWidgetArea},
      {"1,1,65536", true, true, false, Qt::LeftDockWidgetArea},
  };
  for (const ToolbarCase& c : cases) {
    ASSERT_EQ(PutSettingString(&SystemDb, SETTING_TOOLBAR_STATE, 0, c.setting), 0);
    // Each case writes the setting and then builds a fresh window, so the window starts from that
    // value.
    frame_.reset();
    MainFrame& frame = Frame();
    EXPECT_EQ(frame.CommandAction(CMD_SHOW_TOOLBAR)->isChecked(), c.checked) << c.setting;
    EXPECT_EQ(frame.ToolbarPanel()->isVisible(), c.visible) << c.setting;
    EXPECT_EQ(frame.ToolbarPanel()->isFloating(), c.floating) << c.setting;
    EXPECT_EQ(frame.dockWidgetArea(frame.ToolbarPanel()), c.area) << c.setting;
    // 20 buttons, 3 separators and the indicator.
    EXPECT_EQ(frame.Toolbar()->actions().size(), 24) << c.setting;
    // The toolbar lies vertical only when docked at a side; when floating, even with a side area
    // remembered, it is horizontal.
    EXPECT_EQ(frame.Toolbar()->orientation(),
              !c.floating && (c.area == Qt::LeftDockWidgetArea || c.area == Qt::RightDockWidgetArea) ? Qt::Vertical
                                                                                                    : Qt::Horizontal)
        << c.setting;
  }
}

// Starts hidden and floating on the right, with Save Settings on Exit on.
TEST_F(MainFrameCommands, AHiddenFloatingToolbarShowsFloatingAndItsCloseBoxClearsTheCheckMark) {
  ASSERT_EQ(PutSettingString(&SystemDb, SETTING_TOOLBAR_STATE, 0, "0,0,131072"), 0);
  ASSERT_EQ(PutSettingInt(&SystemDb, SETTING_SAVE_SETTINGS_ON_EXIT, 0, 1), 0);
  // Reloaded so that the values the window reads include the Save Settings on Exit written just
  // above, which the check mark then shows.
  LoadSystemValues();
  MainFrame& frame = Frame();
  EXPECT_TRUE(frame.CommandAction(CMD_SAVE_SETTINGS_ON_EXIT)->isChecked());
  // Showing a hidden floating toolbar keeps it floating instead of docking it.
  frame.CommandAction(CMD_SHOW_TOOLBAR)->trigger();
  EXPECT_TRUE(frame.CommandAction(CMD_SHOW_TOOLBAR)->isChecked());
  EXPECT_TRUE(frame.ToolbarPanel()->isVisible());
  EXPECT_TRUE(frame.ToolbarPanel()->isFloating());
  // Its close box hides it through Show Toolbar.
  frame.ToolbarPanel()->close();
  // The close box reaches the check mark through the event loop, hence the wait rather than an
  // immediate check.
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return !frame.CommandAction(CMD_SHOW_TOOLBAR)->isChecked(); }));
  EXPECT_FALSE(frame.ToolbarPanel()->isVisible());
  // The toolbar's state is kept at the end: hidden, floating, right.
  frame.close();
  std::string saved;
  ASSERT_EQ(GetSettingString(&SystemDb, SETTING_TOOLBAR_STATE, 0, &saved), 0);
  EXPECT_EQ(saved, "0,0,131072");
}

// Save Settings on Exit is off in a new folder, so toggling the toolbar and closing must leave the
// stored value as written.
TEST_F(MainFrameCommands, TheToolbarStateIsLeftAloneWithoutSaveSettingsOnExit) {
  ASSERT_EQ(PutSettingString(&SystemDb, SETTING_TOOLBAR_STATE, 0, "1,1,65536"), 0);
  MainFrame& frame = Frame();
  frame.OnCommand(CMD_SHOW_TOOLBAR);
  frame.close();
  std::string saved;
  ASSERT_EQ(GetSettingString(&SystemDb, SETTING_TOOLBAR_STATE, 0, &saved), 0);
  EXPECT_EQ(saved, "1,1,65536");
}

TEST_F(MainFrameCommands, TheFramesShutDownSavesTheLayoutThenClosesTheChildrenThenClearsTheMarker) {
  // A clean-exit marker at 1 and a running scheduler give the shut-down something to clear and
  // something to stop.
  ASSERT_EQ(PutSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0, 1), 0);
  ASSERT_EQ(StartScheduler(), 0);
  MainFrame& frame = Frame();
  frame.OnCommand(CMD_EVENT_VIEWER);
  frame.OnCommand(CMD_PROCESSOR);
  int childrenWhenSaved = -1;
  int markerWhenSaved = -1;
  int closingWhenSaved = -1;
  // The layout saver runs inside the shut-down and records the state at that moment: both children
  // still open, the marker still 1 and ProgramClosing not yet raised, which shows that saving
  // comes first.
  SetWindowLayoutSaver([&](MainFrame& saving) {
    childrenWhenSaved = static_cast<int>(saving.MdiClient()->subWindowList().size());
    markerWhenSaved = GetSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0);
    closingWhenSaved = ProgramClosing.load();
  });
  // QPointer turns null when its widget is deleted, so it shows that the viewer was destroyed and
  // not merely hidden.
  QPointer<QWidget> viewer = Child(kEventViewerClass)->widget();
  frame.OnCommand(CMD_EXIT);
  EXPECT_EQ(childrenWhenSaved, 2);
  EXPECT_EQ(markerWhenSaved, 1);
  EXPECT_EQ(closingWhenSaved, 0);
  EXPECT_TRUE(viewer.isNull());
  EXPECT_TRUE(frame.MdiClient()->subWindowList().isEmpty());
  // These flags stay at 1 after the test, which is why TearDown resets them.
  EXPECT_EQ(ProgramClosing.load(), 1);
  EXPECT_EQ(JobStopRequested.load(), 1);
  EXPECT_FALSE(SchedulerRunning());
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0), 0);
  EXPECT_FALSE(frame.isVisible());
}

// Messages are posted from a worker thread and handled on the main thread; the join makes them all
// queued before events are pumped.
TEST_F(MainFrameCommands, MessagesPostedFromAnyThreadAreAnswered) {
  MainFrame& frame = Frame();
  int startupDialogs = 0;
  SetStartupHelpDialog([&](QWidget*) { ++startupDialogs; });
  std::thread([] {
    PostMainMessage(MsgShowHelp, 0, 0);
    PostMainMessage(MsgShowHelp, 0, 3);
    PostMainMessage(MsgShowHelp, 0, 5);
    PostMainMessage(MsgDatabaseFilterNotice);
  }).join();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return boxes_.Count() == 2; }));
  // help_ gets two entries and one startup dialog runs, while the boxes hold the Help Contents
  // notice and the filter notice, in that order.
  EXPECT_EQ(help_, (std::vector<int>{kHelpContentsTopic, kHelpContentsTopic}));
  EXPECT_EQ(startupDialogs, 1);
  ASSERT_EQ(boxes_.Count(), 2u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Help Contents");
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "The Help will no longer be displayed at startup, but you can open it any time through the Help > Contents "
            "menu.");
  EXPECT_EQ(boxes_.Boxes()[1].title, "Turning On Filters");
  EXPECT_EQ(boxes_.Boxes()[1].text,
            "Since you've now run over 25 combinations, a Database Filter will now be turned on to save only the "
            "better results and prevent your database from filling too rapidly.  You can update this Filter at any "
            "time from the Setups > Trade Settings menu.");

  // The broadcasts reach the windows they are meant for; a payload without its window is freed.
  // The sectors reach the charts only while their shared list is in use (the reloader says so).
  struct Child : QWidget, ChildRefreshTarget {
    // This local Child shadows the fixture's Child helper for the rest of the test; it records
    // each refresh it is sent and ignores the value that comes with it.
    std::vector<ChildRefresh> got;
    void OnChildRefresh(ChildRefresh refresh, intptr_t) override { got.push_back(refresh); }
  };
  // Tags a recording widget with a window class and adds it as a shown MDI child, so the frame's
  // broadcasts find it as a window of that class.
  const auto open = [&](const char* windowClass) {
    auto* child = new Child;
    SetWindowClass(child, windowClass);
    frame.MdiClient()->addSubWindow(child)->show();
    return child;
  };
  Child* listing = open(kListingClass);
  Child* chart = open(kChartsClass);
  bool listInUse = false;
  int reloads = 0;
  // The reloader is called on each sector change with the frame as owner, and its answer decides
  // whether the charts are told; the previous reloader is kept and put back at the end.
  const ChartSectorListReloader previous = SetChartSectorListReloader([&](QWidget* owner) {
    EXPECT_EQ(owner, &frame);
    ++reloads;
    return listInUse;
  });
  // A payload whose destructor counts, so the test can see that it was freed.
  struct Counted : MainPayload {
    explicit Counted(int* count) : count_(count) {}
    ~Counted() override { ++*count_; }
    int* count_;
  };
  int freed = 0;
  std::thread([&freed] {
    PostMainMessage(MsgAnalysisFinished);
    PostMainMessage(MsgResultsChanged);
    PostMainMessage(MsgSectorsChanged);
    // No daily signals window is open, so this payload has no window to go to and must be
    // destroyed, which raises freed to 1.
    PostMainMessage(MsgOpenDailySignals, 7, 20240102, std::make_unique<Counted>(&freed));
  }).join();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return reloads == 1 && freed == 1; }));
  // The listing's three refreshes come from the first three broadcasts; the chart gets nothing
  // because the list was not in use.
  EXPECT_EQ(listing->got, (std::vector<ChildRefresh>{ChildRefresh::ListingMarkAnalyses, ChildRefresh::ListingRepaint,
                                                      ChildRefresh::ListingReloadRows}));
  EXPECT_TRUE(chart->got.empty());
  listInUse = true;
  // Posted from the main thread this time; with the list in use the chart now gets its sector
  // refresh, while the listing gets nothing more.
  PostMainMessage(MsgSectorsChanged);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return reloads == 2; }));
  EXPECT_EQ(chart->got, std::vector<ChildRefresh>{ChildRefresh::ChartSectors});
  EXPECT_EQ(listing->got.size(), 3u);
  SetChartSectorListReloader(previous);
}

// With PingHours 2 the sender stays quiet for 119 ticks and is called on the 120th, so each hour
// counts 60 ticks.
TEST_F(MainFrameCommands, ThePingGoesOutThroughTheSenderAndAFailureIsLogged) {
  MainFrame& frame = Frame();
  ChangeSystemValues([](SystemValues& values) {
    values.PingEnabled = 1;
    values.PingHours = 2;
    values.PingAddress = "desk@example.com";
  });
  std::vector<std::string> sent;
  // The sender fails, giving an error text and a non-zero return, and that text must end up in the
  // event log.
  PingSender previous = SetPingSender([&](const std::string& address, std::string* error) {
    sent.push_back(address);
    *error = "The mail server did not answer.";
    return 1;
  });
  for (int tick = 0; tick < 119; ++tick) frame.PingTimerTick();
  EXPECT_TRUE(sent.empty());
  frame.PingTimerTick();
  EXPECT_EQ(sent, std::vector<std::string>{"desk@example.com"});
  bool logged = false;
  for (const test::CapturedEvent& event : events_.Events()) {
    // logged keeps the flags of the last event with that text, and the failure must be logged with
    // flags 3.
    if (event.text == "The mail server did not answer.") logged = event.flags == 3;
  }
  EXPECT_TRUE(logged);
  SetPingSender(previous);
  // Ping is turned off again so that no later tick sends.
  ChangeSystemValues([](SystemValues& values) { values.PingEnabled = 0; });
}

TEST_F(MainFrameCommands, TheIndicatorShowsTheProcessorsState) {
  MainFrame& frame = Frame();
  EXPECT_EQ(frame.PaintIndicator(), IndicatorPicture::Idle);
  JobRunning = 1;
  // The first paint after the job starts still shows Idle; the Running picture comes with the next
  // paint.
  EXPECT_EQ(frame.PaintIndicator(), IndicatorPicture::Idle);
  EXPECT_EQ(frame.PaintIndicator(), IndicatorPicture::Running);
  // Pausing shows at the next wake, without waiting for the round.
  ProcessorPaused = 1;
  // Waking the painter paints at once, so Paused shows without waiting for the next round.
  frame.WakeBackgroundPainter();
  EXPECT_EQ(frame.IndicatorShown(), IndicatorPicture::Paused);
  ProcessorPaused = 0;
  // Rounds of 200 ms alternate the pictures while the job runs.
  std::vector<IndicatorPicture> seen;
  // seen records each change of picture; four steps within the limit of 3000 show that the
  // pictures keep alternating while JobRunning is 1.
  test::ProcessEventsUntil([&] {
    if (seen.empty() || seen.back() != frame.IndicatorShown()) seen.push_back(frame.IndicatorShown());
    return seen.size() >= 4;
  }, 3000);
  ASSERT_GE(seen.size(), 4u);
  EXPECT_NE(seen[1], seen[2]);
  JobRunning = 0;
}

// The background is painted into an 800 by 600 grey image, and each area is judged by counting the
// pixels that are still grey or that are in a given colour.
TEST(FrameBackground, TheLogoIsDrawnUnlessHiddenAndTheCornerShowsTheFilterState) {
  auto paint = [](const ClientBackgroundState& state) {
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    FrameMdiArea::PaintClientBackground(painter, image.rect(), state);
    return image;
  };
  auto count = [](const QImage& image, QRect area, QColor colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) n += image.pixelColor(x, y) == colour;
    return n;
  };
  // The logo's box is centred: (800 - 96) / 2 = 352 and (600 - 122) / 2 = 239.
  const QRect logo(352, 239, 96, 122);
  const QColor grey(128, 128, 128);
  const QImage shown = paint({false, "Default", false});
  const QImage hidden = paint({true, "Default", true});
  // When drawn, the logo covers more than half of its box; when hidden, every pixel there stays
  // grey.
  EXPECT_LT(count(shown, logo, grey), logo.width() * logo.height() / 2);
  EXPECT_EQ(count(hidden, logo, grey), logo.width() * logo.height());
  // "OFF" in dark red; "ON" in white.
  const QRect corner(560, 500, 240, 100);
  // The corner is the bottom right 240 by 100 pixels; dark red appears there only for the state
  // whose label reads OFF.
  EXPECT_GT(count(shown, corner, QColor(128, 0, 0)), 0);
  EXPECT_EQ(count(hidden, corner, QColor(128, 0, 0)), 0);
  // A long name keeps its last letters inside the window and the labels move left.
  const QImage longName = paint({true, "A Results Database With A Long Name", true});
  // A long database name pushes white text into the left part of the bottom strip, where the
  // default name puts none, and its end still lands near the right edge, between x 760 and 789.
  EXPECT_GT(count(longName, QRect(0, 560, 420, 40), Qt::white), 0);
  EXPECT_EQ(count(shown, QRect(0, 560, 420, 40), Qt::white), 0);
  EXPECT_GT(count(longName, QRect(760, 560, 30, 40), Qt::white), 0);
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

// Only http and https addresses with a host reach the opener; a file address, a script, a bare
// path and a scheme with no host each give one box and open nothing.
TEST_F(MainFrameCommands, TheManualAndTheWebPageOpenOnlyWebAddressesFromTheirSettings) {
  MainFrame& frame = Frame();
  std::vector<std::string> opened;
  WebAddressOpener previous = SetWebAddressOpener([&](const std::string& address) { opened.push_back(address); });
  const struct {
    const char* address;
    bool opens;
  } cases[] = {
      {"https://example.com/manual.pdf", true},
      {"http://example.com/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"/usr/bin/xterm", false},
      {"https://", false},
  };
  for (const auto& c : cases) {
    // Each case writes the manual's address to the common ini file before running the command.
    ASSERT_EQ(WriteCommonIniValue("Morvelandium", kManualAddressKey, c.address), 0);
    const size_t before = opened.size();
    const size_t boxes = boxes_.Count();
    frame.OnCommand(CMD_PDF_MANUAL);
    // Both counts are taken as differences from before the command, so earlier cases do not blur
    // later ones.
    EXPECT_EQ(opened.size() - before, c.opens ? 1u : 0u) << c.address;
    EXPECT_EQ(boxes_.Count() - boxes, c.opens ? 0u : 1u) << c.address;
  }
  ASSERT_EQ(WriteCommonIniValue("Morvelandium", kWebPageAddressKey, "https://example.com/start"), 0);
  frame.OnCommand(CMD_WEB_PAGE);
  EXPECT_EQ(opened.back(), "https://example.com/start");
  SetWebAddressOpener(previous);
}

// At start-up the help is opened through the desktop; "Morvelandium Help" (which says the help
// has been opened) follows only when a page did open: not when the page is missing, not when
// the desktop refused it.
TEST_F(MainFrameCommands, TheHelpNoticeFollowsOnlyAHelpPageThatOpened) {
  // At start-up the help goes through the desktop, and the notice is counted each time it is
  // shown.
  MainFrame& frame = Frame();
  int notices = 0;
  SetStartupHelpDialog([&](QWidget*) { ++notices; });
  // The help folder lives in the program folder, and each page is named by its topic number with
  // .html.
  const std::string help = GetProgramFolder() + "help/";
  std::filesystem::create_directories(help);
  // Installs the desktop help handler over the recorder set in SetUp; TearDown puts back the
  // handler that SetUp replaced.
  InstallGuiHelpHandler(help);
  bool desktopTakes = false;
  std::vector<std::string> handed;
  // The opener records the local file it is handed and answers with desktopTakes, so the test can
  // make the desktop refuse or accept.
  const DesktopUrlOpener previous = SetDesktopUrlOpener([&](const QUrl& url) {
    handed.push_back(url.toLocalFile().toStdString());
    return desktopTakes;
  });
  const std::string page = help + std::to_string(kHelpContentsTopic) + ".html";

  // With no page on disk the desktop is never asked and no notice follows.
  frame.OnMessage(MsgShowHelp, 0, 0, nullptr);  // no page
  EXPECT_TRUE(handed.empty());
  EXPECT_EQ(notices, 0);

  std::ofstream(page) << "<html><body>Contents</body></html>";
  frame.OnMessage(MsgShowHelp, 0, 0, nullptr);  // the desktop refuses it
  EXPECT_EQ(handed, std::vector<std::string>{page});
  EXPECT_EQ(notices, 0);

  desktopTakes = true;
  frame.OnMessage(MsgShowHelp, 0, 0, nullptr);
  EXPECT_EQ(handed.size(), 2u);
  EXPECT_EQ(notices, 1);
  // A third value of 3 opens the help but gives no notice.
  frame.OnMessage(MsgShowHelp, 0, 3, nullptr);  // later starts open the help without the notice
  EXPECT_EQ(handed.size(), 3u);
  EXPECT_EQ(notices, 1);
  // No page exists for topic 10001, so showing it fails.
  EXPECT_EQ(ShowHelpTopic(nullptr, 10001), false);
  SetDesktopUrlOpener(previous);
}

}  // namespace
}  // namespace mv
