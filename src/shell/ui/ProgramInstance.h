// The running copy's two doors to the outside while its event loop runs:
// - the hand-over socket: a second start of the same installation connects to the local socket
//   beside the installation's lock and says "activate"; the running copy restores its main
//   window when minimised, raises it and logs the hand-over;
// - the termination signals SIGTERM, SIGINT and SIGHUP, which end the program as the Exit
//   command does, any open dialog or box closed first as Cancel would (shell/ui/ProgramEnd.h);
//   before the main window exists they end the start-up.
#pragma once

#include <string>

namespace mv {

// The second start's side: 1 when the running copy of the installation took the request
// within the time, else 0.
int HandOverToRunningCopy(const std::string& installation, int timeoutMs);

// The running copy's side: listens on the installation's socket (a socket left by a copy that
// was killed is replaced; the caller holds the installation's lock). 0 when listening.
[[nodiscard]] int StartInstanceServer(const std::string& installation);
void StopInstanceServer();

// Routes SIGTERM, SIGINT and SIGHUP into the event loop; the handler itself stores the signal in
// TerminationSignal (AppState.h), at which every wait of the start-up gives up. Call once
// QApplication exists.
void InstallTerminationSignals();
// True once such a signal arrived.
bool TerminationRequested();
// Called once the start-up is over and the main window shown: a signal that the event loop took
// during the start-up (when it could only end the loop that ran) now closes the main window as
// Exit does, once the event loop runs. A signal not yet taken does so by itself.
void ForwardTerminationAfterStartup();

}  // namespace mv
