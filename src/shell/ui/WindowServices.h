// The program's hooks with windows: InstallProgramServices, then the hooks through which lower
// libraries reach the GUI: message boxes (marshalled to the GUI thread), help pages, the status
// window of a table repair, the progress window of a NumSymbols generation and the window of
// the Results Database upgrade, the Tips, the formula notice and the start-up Help notice, and
// the walk-through's gate before the main window's commands. The program calls
// it once, after QApplication exists and before the databases are opened.
#pragma once

#include <string>

namespace mv {

void InstallWindowServices(const std::string& helpFolder);

}  // namespace mv
