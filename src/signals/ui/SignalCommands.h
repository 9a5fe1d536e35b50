// The main window's daily signal commands: Signal Setups (the Signals Listing), Run Signal,
// E-mail Resend and Webpage Reload.
#pragma once

namespace mv {

// Installs the opener of the four commands into the main window (SetSignalCommandOpener).
void InstallSignalCommands();

}  // namespace mv
