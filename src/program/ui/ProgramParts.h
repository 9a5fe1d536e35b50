// The program put together: every hook through which a lower library reaches a higher one or a
// window, and the commands and windows each window library adds to the main window. The program
// installs them once before its start; a test that drives the whole program does the same.
#pragma once

namespace mv {

void InstallProgramParts();

}  // namespace mv
