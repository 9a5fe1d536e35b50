// What the rest of the program sees of the main window without knowing its class: the calls of
// a command and what they carry, the main window's messages and how they are posted from any
// thread, the window kinds of the MDI children, and FrameWindow, the interface through which a
// command handler or a window kind's restore reaches the MDI area and the other commands. The
// main window (shell/ui/MainFrame.h) implements it; the files it includes use this header, so
// that the main window's files form no include circle.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QMainWindow;
class QMdiArea;
class QWidget;

namespace mv {

// What a posted command or message hands to the window it opens, which then owns it.
class MainPayload {
 public:
  virtual ~MainPayload() = default;
};

// One command as the main window runs it.
struct CommandCall {
  int id = 0;
  intptr_t param = 0;
  std::unique_ptr<MainPayload> payload;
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

// The main window as command handlers and window kinds use it.
class FrameWindow {
 public:
  // The main window itself, the owner of the dialogs a command opens.
  virtual QMainWindow* Window() = 0;
  virtual QMdiArea* MdiClient() const = 0;
  // Carries out a main-window command (`param` is the command's creation data).
  virtual void OnCommand(int id, intptr_t param = 0) = 0;
  // The menu item or toolbar button of a command (null for one without either).
  virtual QAction* CommandAction(int id) const = 0;

  virtual ~FrameWindow() = default;
};

// The main window while it exists, else null; and the same as the owner of a dialog.
FrameWindow* CurrentFrameWindow();
QWidget* MainWindowWidget();

// Posts a command to the main window; callable from any thread. Does nothing without one (a
// payload is then freed).
void PostMainCommand(int id, intptr_t param = 0);
void PostMainCommand(int id, std::unique_ptr<MainPayload> payload);
// Posts a message to the main window; callable from any thread.
void PostMainMessage(MainMessage message, intptr_t w = 0, intptr_t l = 0, std::unique_ptr<MainPayload> payload = {});

// Hooks of the main window that the shell's own parts install:
// - the walk-through's gate, asked before every command but Exit and Help Contents (false: the
//   command does not run; the gate shows the lesson's step again itself);
// - the "Morvelandium Help" dialog that the first help at start opens beside the help.
using CommandGate = std::function<bool(int command)>;
CommandGate SetCommandGate(CommandGate gate);
using StartupHelpDialog = std::function<void(QWidget* owner)>;
StartupHelpDialog SetStartupHelpDialog(StartupHelpDialog dialog);

}  // namespace mv
