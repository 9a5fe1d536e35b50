// Opens help pages: the topic's HTML page in its book's folder of the program's help folder,
// shown by the desktop's viewer for HTML files.
#pragma once

#include <functional>
#include <string>

class QUrl;

namespace mv {

// Installs the help handler; `helpFolder` holds the pages "<topic>.html" of the program's help
// and, in its "movies/", those of the video help. A page counts as opened when it exists and the
// desktop took it.
void InstallGuiHelpHandler(const std::string& helpFolder);

// How a page is handed to the desktop: true when the desktop took it. The default is
// QDesktopServices::openUrl; tests install their own. Empty restores the default. Returns the
// previous one.
using DesktopUrlOpener = std::function<bool(const QUrl& url)>;
DesktopUrlOpener SetDesktopUrlOpener(DesktopUrlOpener opener);

}  // namespace mv
