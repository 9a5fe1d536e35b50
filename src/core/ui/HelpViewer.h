// Opens help pages: the topic's HTML page in its book's folder of the program's help folder,
// shown in the program's help window (a page browser with Contents, Index, Back and Forward).
#pragma once

#include <functional>
#include <string>

class QUrl;
class QWidget;

namespace mv {

// Installs the help handler; `helpFolder` holds the pages "<topic>.html" of the program's help
// and, in its "movies/", those of the video help. A page counts as opened when it exists and the
// opener took it.
void InstallGuiHelpHandler(const std::string& helpFolder);

// How a page is handed over: true when it was shown. The default shows it in the help window
// (ShowHelpWindow); tests install their own. Empty restores the default. Returns the previous one.
using DesktopUrlOpener = std::function<bool(const QUrl& url)>;
DesktopUrlOpener SetDesktopUrlOpener(DesktopUrlOpener opener);

// A link "walkthrough:<lesson>" of a help page starts that interactive walk-through through the
// starter that the main window installs (the help window stays open); without one the link does
// nothing. Returns the previous starter.
using WalkThroughStarter = std::function<void(int lesson)>;
WalkThroughStarter SetWalkThroughStarter(WalkThroughStarter starter);
constexpr const char* kWalkThroughLinkScheme = "walkthrough";

// The help window: one for the program, object name "helpWindow", titled "Morvelandium Help".
// Shows the page (a local file) and brings the window to the front. While a dialog runs
// modally the window belongs to that dialog, so that it takes the mouse and keys beside it, and
// closes with it. Its Contents button shows the page "10648.html" and its Index button the page
// "index.html" of the shown page's folder; links to web pages go to the desktop's browser and
// walk-through links to the starter.
// Returns the window.
QWidget* ShowHelpWindow(const QUrl& page);
// The help window when one is open, else null.
QWidget* OpenHelpWindow();

}  // namespace mv
