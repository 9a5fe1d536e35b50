// The main window: an MDI frame with the program's menu, its toolbar and the activity
// indicator, and the MDI area whose empty background shows the logo, the Results Database and
// whether the combination filters are on. Every command of the menu, the toolbar or posted from
// anywhere in the program (PostMainCommand) runs through one table of commands; a command whose
// window is not part of the program yet is greyed and, when posted, says so. Other parts of the
// program also post the main window's messages (PostMainMessage). While it exists it receives
// the event log's new lines for the Event Viewer and its requests to open it.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/EventLog.h"
#include "shell/MainFrameLogic.h"
#include "shell/Startup.h"

class QAction;
class QDockWidget;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class QToolBar;

namespace mv {

// What a posted command or message hands to the window it opens, which then owns it.
class MainPayload {
 public:
  virtual ~MainPayload() = default;
};

// The main window's messages.
enum MainMessage : int {
  MsgShowHelp = 1,             // l: how often the help was shown at start (0 to 5)
  MsgRestoreToolbar = 2,       // builds the toolbar from setting 144
  MsgDatabaseFilterNotice = 3,
  MsgOpenDailySignals = 4,     // w, l: the signal and its date, handed to the window
  MsgAnalysisFinished = 5,
  MsgResultsChanged = 6,
  MsgStartUpgradeCheck = 7,    // l: 1 quiet
  MsgAskProgramUpdates = 8,
  MsgShowNewInVersion = 9,
  MsgStartAnnouncements = 10,
  MsgOpenAnalysisListing = 14,  // w: result ident, l: kind (0 long, 1 short, 2 Multi-System)
  MsgSectorsChanged = 15,
  MsgRepaintAll = 16,
};

// The values of MsgOpenDailySignals, owned by the Daily Signals Listing it opens.
struct DailySignalsRequest : MainPayload {
  intptr_t signal = 0;
  intptr_t date = 0;
};

// An MDI child that takes part in the main window's broadcasts (analysis finished, results
// changed, sectors changed): the main window passes the message to each such child.
class FrameBroadcastTarget {
 public:
  virtual ~FrameBroadcastTarget() = default;
  virtual void OnFrameBroadcast(MainMessage message) = 0;
};

// One command as the main window runs it.
struct CommandCall {
  int id = 0;
  intptr_t param = 0;
  std::unique_ptr<MainPayload> payload;
};

// The window kinds of the MDI children (each child's widget carries its kind as object name and
// window class).
inline constexpr const char* kListingClass = "Morvelandium_Listing";
inline constexpr const char* kAnalysisClass = "Morvelandium_L2";
inline constexpr const char* kProcessorClass = "Morvelandium_Controller";
inline constexpr const char* kServerLogClass = "Morvelandium_ServerListing";
inline constexpr const char* kClientLogClass = "Morvelandium_ClientListing";
inline constexpr const char* kTestValuesClass = "Morvelandium_TestValues";
inline constexpr const char* kDailySignalsClass = "Morvelandium_DisplaySignals2";
inline constexpr const char* kChartsClass = "Morvelandium_Charts";
inline constexpr const char* kScreenerClass = "Morvelandium_Screener";
inline constexpr const char* kAnnouncementsClass = "MVAnnouncements";

// The text of a command that is not part of the program yet.
inline constexpr const char* kCommandNotAvailableText = "This command is not available yet.";

class MainFrame : public QMainWindow, private EventViewerListener {
  Q_OBJECT

 public:
  // One row of the command table: the menu (0 "&File" to 5 "&Help", -1 none), the menu text, the
  // row's flags and the handler; a row without a handler is a command not available yet.
  using Handler = void (MainFrame::*)(CommandCall& call);
  enum CommandFlags : unsigned {
    kSeparatorBefore = 1,
    kCheckable = 2,
    kRemovedFromMenu = 4,  // in the table, not in the menu
  };
  struct Command {
    int id;
    int menu;
    const char* text;
    unsigned flags;
    Handler handler;
  };
  // Every command in menu order (then those without a menu item).
  static const std::vector<Command>& Commands();
  static const std::vector<const char*>& MenuTitles();
  static const Command* FindCommand(int id);
  // A command runs when its row has a handler (Display Results: when Combination Results does).
  static bool CommandAvailable(int id);

  explicit MainFrame(const QString& title, QWidget* parent = nullptr);
  ~MainFrame() override;
  QMdiArea* MdiClient() const { return mdi_; }
  QDockWidget* ToolbarPanel() const { return toolbarPanel_; }
  QToolBar* Toolbar() const { return toolbar_; }
  // The menu item or toolbar button of a command (null for one without either).
  QAction* CommandAction(int id) const;

  // Carries out a main-window command (`param` is the command's creation data).
  void OnCommand(int id, intptr_t param = 0);
  void OnCommand(CommandCall call);
  void OnMessage(MainMessage message, intptr_t w, intptr_t l, std::unique_ptr<MainPayload> payload);

  // Posts the start-up's prompts (the help, the update check, the announcements) once the
  // start-up is over.
  void DeliverStartupPrompts(const StartupPrompts& prompts);

  // One minute of the ping timer.
  void PingTimerTick();
  // One round of the activity indicator; returns the picture shown.
  IndicatorPicture PaintIndicator();
  IndicatorPicture IndicatorShown() const { return indicatorShown_; }
  // Draws the indicator at once (the Processor's state changed).
  void WakeBackgroundPainter();
  // A Detailed Analysis job has ended. In the walk-through's analysis lesson the Results Listing
  // comes forward, the Processor goes and the listing moves the lesson on; without a listing
  // the lesson ends.
  void AnalysisJobEnded();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenu();
  void BuildToolbar();
  void FillWindowsMenu();
  void RestoreToolbar();
  ToolbarState CurrentToolbarState() const;
  // Called on the logging thread: both only post to the GUI thread.
  void OnEventLine(const EventLogLine& line) override;
  void ShowEventViewer() override;

  // Command handlers.
  void RunEventViewer(CommandCall& call);
  void RunProcessor(CommandCall& call);
  void RunCombinationResults(CommandCall& call);
  void RunCalculations(CommandCall& call);
  void RunScreener(CommandCall& call);
  void RunImportDatabase(CommandCall& call);
  void RunExportDatabase(CommandCall& call);
  void RunBackupCommand(CommandCall& call);
  void RunSignalCommand(CommandCall& call);
  void RunCharts(CommandCall& call);
  void RunDailySignals(CommandCall& call);
  void RunDefaultCharts(CommandCall& call);
  void RunImportSectors(CommandCall& call);
  void RunImportFundamentals(CommandCall& call);
  void RunRebuildSectorIndexes(CommandCall& call);
  void RunImportPrices(CommandCall& call);
  void RunExit(CommandCall& call);
  void RunSectorSetups(CommandCall& call);
  void RunSymbols(CommandCall& call);
  void RunStrategySetups(CommandCall& call);
  void RunMultiSystemSetups(CommandCall& call);
  void RunOneClickSetups(CommandCall& call);
  void RunAutoSearchSetups(CommandCall& call);
  void RunStrategyGroups(CommandCall& call);
  void RunTradingRuleGroups(CommandCall& call);
  void RunExchangeSetups(CommandCall& call);
  void RunFuturesProductSetups(CommandCall& call);
  void RunCustomFormulaSetups(CommandCall& call);
  void RunScheduling(CommandCall& call);
  void RunTradeSettings(CommandCall& call);
  void RunRunCombinations(CommandCall& call);
  void RunClearDatabaseResults(CommandCall& call);
  void RunVerifyScripts(CommandCall& call);
  void RunDatabaseMaintenance(CommandCall& call);
  void RunSystemSettings(CommandCall& call);
  void RunCloseAll(CommandCall& call);
  void RunMinimizeAll(CommandCall& call);
  void RunRestoreAll(CommandCall& call);
  void RunResultsDatabase(CommandCall& call);
  void RunSaveSettingsOnExit(CommandCall& call);
  void RunShowToolbar(CommandCall& call);
  void RunHelpContents(CommandCall& call);
  void RunPdfManual(CommandCall& call);
  void RunWebPage(CommandCall& call);
  void RunShowTips(CommandCall& call);
  void RunHelpMovies(CommandCall& call);
  void RunDebugMode(CommandCall& call);
  void RunDisplayResults(CommandCall& call);
  void RunResetTips(CommandCall& call);
  void RunAnnouncements(CommandCall& call);
  void RunCheckForUpdates(CommandCall& call);
  void RunRefreshLists(CommandCall& call);
  void RunNetworkLog(CommandCall& call);
  void RunLicenseAgreement(CommandCall& call);
  void RunTechnicalSupport(CommandCall& call);
  void RunAbout(CommandCall& call);
  void RunWalkThroughLesson(CommandCall& call);
  // Moves the running lesson to its last step, shown over the main window.
  void AdvanceWalkThrough(int32_t step);

  QMdiArea* mdi_;
  QMenu* windowsMenu_ = nullptr;
  std::vector<QAction*> windowActions_;
  QDockWidget* toolbarPanel_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QWidget* indicator_ = nullptr;
  int32_t lastDockSide_ = kDockSideTop;
  QTimer* pingTimer_ = nullptr;
  QTimer* painterTimer_ = nullptr;
  int32_t pingMinutes_ = 0;
  int debugMode_ = 0;
  ActivityIndicator indicatorState_;
  IndicatorPicture indicatorShown_ = IndicatorPicture::Idle;
  std::shared_ptr<class FrameShellHooks> shellHooks_;
};

// The main window while it exists, else null.
MainFrame* MainWindow();

// Posts a command to the main window; callable from any thread. Does nothing without one (a
// payload is then freed).
void PostMainCommand(int id, intptr_t param = 0);
void PostMainCommand(int id, std::unique_ptr<MainPayload> payload);
// Posts a message to the main window; callable from any thread.
void PostMainMessage(MainMessage message, intptr_t w = 0, intptr_t l = 0, std::unique_ptr<MainPayload> payload = {});

// Hooks the parts of the program not built into the main window install:
// - the walk-through's gate, asked before every command but Exit and Help Contents (false: the
//   command does not run; the gate shows the lesson's step again itself);
// - the save of the window layout at shut-down (after the toolbar's setting 144 was written
//   when Save Settings on Exit is on);
// - the "Morvelandium Help" dialog that the first help at start opens beside the help.
using CommandGate = std::function<bool(int command)>;
CommandGate SetCommandGate(CommandGate gate);
// Opens a Results Listing for commands 32795 and 32805; the call's payload, when there is one,
// is the listing's prepared settings (from the Processor or the layout). The Results Listing
// installs it; without one both commands are greyed.
using ResultsListingOpener = std::function<void(MainFrame& frame, CommandCall& call)>;
ResultsListingOpener SetResultsListingOpener(ResultsListingOpener opener);
// Opens a Screener for command 32878 and returns its child window. The Screener installs it;
// without one the command is greyed.
using ScreenerOpener = std::function<QMdiSubWindow*(MainFrame& frame)>;
ScreenerOpener SetScreenerOpener(ScreenerOpener opener);
// Runs Import Database for command 32817. The setup exchange installs it; without one the
// command is greyed.
using ImportDatabaseOpener = std::function<void(MainFrame& frame)>;
ImportDatabaseOpener SetImportDatabaseOpener(ImportDatabaseOpener opener);
// Runs Export Database for command 32816. The setup exchange installs it; without one the
// command is greyed.
using ExportDatabaseOpener = std::function<void(MainFrame& frame)>;
ExportDatabaseOpener SetExportDatabaseOpener(ExportDatabaseOpener opener);
// Opens the Backup System, Restore System or Create Debug File dialog for commands 32851, 32852
// and 32897 (the command's number is given). The backup installs it; without one the three
// commands are greyed.
using BackupCommandOpener = std::function<void(MainFrame& frame, int command)>;
BackupCommandOpener SetBackupCommandOpener(BackupCommandOpener opener);
// Opens the Signals Listing, Run Signal, E-mail Resend or Webpage Reload dialog for commands
// 32818, 32819, 32821 and 32823 (the command's number is given). The daily signals install it;
// without one the four commands are greyed.
using SignalCommandOpener = std::function<void(MainFrame& frame, int command)>;
SignalCommandOpener SetSignalCommandOpener(SignalCommandOpener opener);
// Opens (or brings forward) the Detailed Analysis window of a result and side (0 long, 1 short,
// 2 Multi-System) for MsgOpenAnalysisListing; null when it brought an open one forward. The
// Detailed Analysis window installs it; without one the message does nothing.
using DetailedAnalysisOpener = std::function<QMdiSubWindow*(QMdiArea* area, int32_t ident, int32_t side)>;
DetailedAnalysisOpener SetDetailedAnalysisOpener(DetailedAnalysisOpener opener);
bool HasDetailedAnalysisOpener();
// Opens the Charts Listing for commands 32825 and 32876. The charts install it; without one both
// commands are greyed.
using ChartsListingOpener = std::function<void(MainFrame& frame)>;
ChartsListingOpener SetChartsListingOpener(ChartsListingOpener opener);
// Opens (or brings forward) the Daily Signals Listing for command 32883 and MsgOpenDailySignals
// (whose DailySignalsRequest is the call's payload). The Daily Signals Listing installs it;
// without one the command is greyed and the message does nothing.
using DailySignalsOpener = std::function<void(MainFrame& frame, CommandCall& call)>;
DailySignalsOpener SetDailySignalsOpener(DailySignalsOpener opener);
// The "De&fault Charts..." dialog.
using DefaultChartsOpener = std::function<void(MainFrame& frame)>;
DefaultChartsOpener SetDefaultChartsOpener(DefaultChartsOpener opener);
using WindowLayoutSaver = std::function<void(MainFrame& frame)>;
WindowLayoutSaver SetWindowLayoutSaver(WindowLayoutSaver saver);
using StartupHelpDialog = std::function<void(QWidget* owner)>;
StartupHelpDialog SetStartupHelpDialog(StartupHelpDialog dialog);
// Opens a web address of the main window's commands (tests record it).
using WebAddressOpener = std::function<void(const std::string& address)>;
WebAddressOpener SetWebAddressOpener(WebAddressOpener opener);

// Common.ini keys (section "Morvelandium") of the two web addresses: the PDF manual and the
// program's web page.
inline constexpr const char* kManualAddressKey = "ManualAddress";
inline constexpr const char* kWebPageAddressKey = "WebPageAddress";

}  // namespace mv
