// The main window's daily signal commands: Signal Setups (the Signals Listing), Run Signal,
// E-mail Resend and Webpage Reload.
#pragma once

namespace mv {

// Registers the four commands with the main window's command registry and installs the Signal
// Setup of the Results Listing's "Create Si&gnal..." (SetResultSignalSetupOpener).
void InstallSignalCommands();

}  // namespace mv
