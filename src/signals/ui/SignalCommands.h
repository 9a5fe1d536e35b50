// The main window's daily signal commands: Signal Setups (the Signals Listing), Run Signal,
// E-mail Resend and Webpage Reload.
#pragma once

namespace mv {

// Installs the opener of the four commands into the main window (SetSignalCommandOpener) and the
// Signal Setup of the Results Listing's "Create Si&gnal..." (SetResultSignalSetupOpener).
void InstallSignalCommands();

}  // namespace mv
