// The main window's command registry. The main window keeps the table of its commands (menu,
// texts, ids, check marks, toolbar) and runs the shell's own; each window library above the
// shell registers at start-up, in one call, the handlers of its commands and its window kinds:
// how a window of the kind writes its layout row and how it opens again from one. So the shell
// includes none of the windows above it, and a new window joins the program by one
// registration. A command of the table that nothing handles is greyed and, when posted, says
// it is not available yet; the layout rows of a kind that nobody registered are kept and
// skipped.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "shell/ui/FrameWindow.h"

class QMdiSubWindow;

namespace mv {

// Runs a command on the GUI thread; the call's payload, when there is one, is the handler's.
using CommandHandler = std::function<void(FrameWindow& frame, CommandCall& call)>;

// How a kind of MDI child takes part in the window layout.
struct LayoutWindowKind {
  // The stored row of an open window (its placement text first); empty: the window is not
  // stored (a chart that was never saved, a window without its state).
  std::function<std::string(QMdiSubWindow* child)> saveRow;
  // Opens a window from its row and applies the placement; null when it could not be opened
  // (the row is skipped). `startup` is false after a switch of the Results Database.
  std::function<QMdiSubWindow*(FrameWindow& frame, const std::string& row, bool startup)> restoreRow;
};

// Everything one owner (a window library, or the shell for its own windows) adds to the main
// window.
struct WindowRegistration {
  struct Command {
    int id = 0;
    CommandHandler handler;
  };
  struct Kind {
    QString windowClass;
    LayoutWindowKind layout;
  };
  std::string owner;
  std::vector<Command> commands;
  std::vector<Kind> kinds;
};

// Registers an owner's commands and window kinds in place of what the same owner registered
// before (so installing twice changes nothing). A command or window kind that another owner
// holds stays that owner's: the registration of it is refused, never silently taken over, and
// each refusal is returned as a text and written to the event log. Entries without a handler
// (or with neither call of a kind) are refused too.
std::vector<std::string> RegisterWindows(WindowRegistration registration);
// Removes everything the owner registered.
void UnregisterWindows(const std::string& owner);

// The registered handler of a command (empty when none) and its owner (empty when none).
CommandHandler RegisteredCommand(int id);
std::string CommandOwner(int id);
// The layout handling of a window class (both calls empty when none).
LayoutWindowKind RegisteredWindowKind(const QString& windowClass);

}  // namespace mv
