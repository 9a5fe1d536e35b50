// The program's end, whatever window is open when it comes. A dialog or message box runs an event
// loop of its own inside the main one, often on the stack of a window that the main window's
// close would delete under it; so the end never runs inside such a loop. While one runs, the
// open modal windows are closed first, innermost first, as their Cancel (or a box's declining
// button) would close them, and the main window closes once only the main event loop runs.
// What ended the program is kept for the closing line of the event log.
#pragma once

#include <string>

class QWidget;

namespace mv {

// What ended the program ("Exit", "SIGTERM", "Restore System", ...); empty while nothing did.
std::string ProgramEndCause();
// Keeps `cause` unless a cause is kept already (the first one ended the program).
void NoteProgramEndCause(const std::string& cause);
// Forgets the cause (a new main window, a new run).
void ClearProgramEndCause();
// The closing line of the event log: "Program Ended. Exit Code: 0 (SIGTERM)".
std::string ProgramEndedText(int exitCode);
// The name of a termination signal: "SIGTERM", "SIGINT", "SIGHUP", else "signal N".
std::string TerminationSignalName(int signal);

// True while a modal window or a popup menu is open or an event loop runs inside the main one.
bool InsideNestedLoop();
// Closes the innermost open modal window or popup menu: a message box through its declining
// button (Cancel, else No, Abort or OK), a dialog through reject() as Cancel does, any other
// window through close(). A window asked before that is still open is made to go (a dialog
// through done(Rejected), any other window hidden), so a window that refuses to close cannot
// hold the end. True when there was one.
bool CloseInnermostModal();

}  // namespace mv
