// The main window: an MDI frame with the program's menu, its toolbar and the activity
// indicator, and the MDI area whose empty background shows the logo, the Results Database and
// whether the combination filters are on. Every command of the menu, the toolbar or posted from
// anywhere in the program (PostMainCommand) runs through one table of commands, handled by the
// shell itself or by the handler a window library registered (shell/ui/CommandRegistry.h); a
// command that nothing handles is greyed and, when posted, says so. Other parts of the program
// also post the main window's messages (PostMainMessage). While it exists it receives the event
// log's new lines for the Event Viewer and its requests to open it. What other files need of it
// without its class is shell/ui/FrameWindow.h.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/EventLog.h"
#include "shell/MainFrameLogic.h"
#include "shell/Startup.h"
#include "shell/ui/CommandRegistry.h"
#include "shell/ui/FrameWindow.h"

class QAction;
class QDockWidget;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class QToolBar;

namespace mv {

// The values of MsgOpenDailySignals, owned by the Daily Signals Listing it opens.
struct DailySignalsRequest : MainPayload {
  intptr_t signal = 0;
  intptr_t date = 0;
};

// The text of a command that is not part of the program yet.
inline constexpr const char* kCommandNotAvailableText = "This command is not available yet.";

class MainFrame : public QMainWindow, public FrameWindow, private EventViewerListener {
  Q_OBJECT

 public:
  // One row of the command table: the menu (0 "&File" to 5 "&Help", -1 none), the menu text, the
  // row's flags and the shell's own handler. A row without one runs the handler registered for
  // its id (shell/ui/CommandRegistry.h); with neither the command is not available yet.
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
  // A command runs when its row has a handler or one is registered for it (Display Results: when
  // Combination Results does).
  static bool CommandAvailable(int id);

  explicit MainFrame(const QString& title, QWidget* parent = nullptr);
  ~MainFrame() override;
  QMainWindow* Window() override { return this; }
  QMdiArea* MdiClient() const override { return mdi_; }
  QDockWidget* ToolbarPanel() const { return toolbarPanel_; }
  QToolBar* Toolbar() const { return toolbar_; }
  // The menu item or toolbar button of a command (null for one without either).
  QAction* CommandAction(int id) const override;

  // Carries out a main-window command (`param` is the command's creation data).
  void OnCommand(int id, intptr_t param = 0) override;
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
  // Ends the program as Exit does, `cause` naming what ended it in the event log's closing line
  // (the first cause given is kept). With a dialog, message box or menu open, they are closed
  // first, innermost first, as Cancel would close them, and the main window closes once only
  // the main event loop runs. A forced end (a termination signal, the session's end) also
  // declines every question asked while the windows close, as nobody may be there to answer.
  void EndProgram(const std::string& cause, bool forced);
  // A Detailed Analysis job has ended. In the walk-through's analysis lesson the Results Listing
  // comes forward, the Processor goes and the listing moves the lesson on; without a listing
  // the lesson ends.
  void AnalysisJobEnded();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Takes the session's end (the application's Quit) into EndProgram.
  bool eventFilter(QObject* watched, QEvent* event) override;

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
  void RunCalculations(CommandCall& call);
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
  // While an end waits for the open dialogs: each round closes the innermost one.
  QTimer* endTimer_ = nullptr;
  bool endForced_ = false;
  bool closePosted_ = false;
  bool ended_ = false;  // the window's half of the end has run
  void EndRound();
  int32_t pingMinutes_ = 0;
  int debugMode_ = 0;
  ActivityIndicator indicatorState_;
  IndicatorPicture indicatorShown_ = IndicatorPicture::Idle;
  std::shared_ptr<class FrameShellHooks> shellHooks_;
};

// The main window while it exists, else null (CurrentFrameWindow of shell/ui/FrameWindow.h is the
// same window for code that needs no more than FrameWindow).
MainFrame* MainWindow();

// Opens (or brings forward) the Detailed Analysis window of a result and side (0 long, 1 short,
// 2 Multi-System) for MsgOpenAnalysisListing; null when it brought an open one forward. The
// Detailed Analysis window installs it; without one the message does nothing.
using DetailedAnalysisOpener = std::function<QMdiSubWindow*(QMdiArea* area, int32_t ident, int32_t side)>;
DetailedAnalysisOpener SetDetailedAnalysisOpener(DetailedAnalysisOpener opener);
bool HasDetailedAnalysisOpener();
// Reads the chart windows' shared sector list again for MsgSectorsChanged; false when no chart
// window uses it (then the open windows are not refreshed). The chart window installs it.
using ChartSectorListReloader = std::function<bool(QWidget* owner)>;
ChartSectorListReloader SetChartSectorListReloader(ChartSectorListReloader reloader);
// Saves the window layout at shut-down (after the toolbar's setting 144 was written when Save
// Settings on Exit is on).
using WindowLayoutSaver = std::function<void(MainFrame& frame)>;
WindowLayoutSaver SetWindowLayoutSaver(WindowLayoutSaver saver);
// Opens a web address of the main window's commands (tests record it).
using WebAddressOpener = std::function<void(const std::string& address)>;
WebAddressOpener SetWebAddressOpener(WebAddressOpener opener);

// Common.ini keys (section "Morvelandium") of the two web addresses: the PDF manual and the
// program's web page.
inline constexpr const char* kManualAddressKey = "ManualAddress";
inline constexpr const char* kWebPageAddressKey = "WebPageAddress";

}  // namespace mv
