// Opens help pages: the topic's HTML page in its book's folder of the program's help folder,
// shown by the desktop's viewer for HTML files.
#pragma once

#include <string>

namespace mv {

// Installs the help handler; `helpFolder` holds the pages "<topic>.html" of the program's help
// and, in its "movies/", those of the video help.
void InstallGuiHelpHandler(const std::string& helpFolder);

}  // namespace mv
