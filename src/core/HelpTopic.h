// Help pages. Each help topic is an HTML page named by its topic number in a help book: the
// program's help in the program folder's "help/", the video help in its "help/movies/". Core
// code asks for a topic through ShowHelpTopic (or ShowMoviesHelp); the window layer installs
// the handler that opens the page, tests install one that records the topics asked for.
// Also here: the definition of a result column shown as help, and the video pages that open in
// the web browser.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

#include "core/MessageBox.h"

namespace mv {

enum class HelpBook {
  Program,  // the program's help
  Movies,   // the video help
};

// Opens a topic's page; true when a page was opened.
using HelpHandler = std::function<bool(WindowHandle owner, HelpBook book, int topic)>;

// Opens the program's help at the topic (through the installed handler; without one nothing
// happens). True when a page was opened.
bool ShowHelpTopic(WindowHandle owner, int topic);
// The same; kept as a separate name for the callers that open the help by context number.
void ShowHelpContext(WindowHandle owner, int topic);
// Opens the video help at its start topic, 10043.
constexpr int kMoviesHelpTopic = 10043;
void ShowMoviesHelp(WindowHandle owner);
// Installs the handler (empty removes it). Returns the previous one.
HelpHandler SetHelpHandler(HelpHandler handler);
// The same for a handler that does not say whether it opened the page: every page counts as
// opened.
template <class Handler>
  requires std::is_void_v<std::invoke_result_t<Handler&, WindowHandle, HelpBook, int>>
HelpHandler SetHelpHandler(Handler handler) {
  return SetHelpHandler(HelpHandler([handler = std::move(handler)](WindowHandle owner, HelpBook book, int topic) mutable {
    handler(owner, book, topic);
    return true;
  }));
}

// The page of a topic: "<topic>.html".
std::string HelpTopicFileName(int topic);
// The page of a topic in a help folder ("/" is added to the folder when missing).
std::string HelpTopicPath(const std::string& helpFolder, int topic);
// The program's help folder: the program folder's "help/".
std::string ProgramHelpFolder();
// The folder of a help book inside the help folder: the folder itself for the program's help,
// its "movies/" for the video help.
std::string HelpBookFolder(const std::string& helpFolder, HelpBook book);
// The date (YYYYMMDD, local time) on which the program's help was last written: that of its
// newest page; 0 when it has none.
int32_t GetHelpFileDate();

// A custom result column as its definition box shows it.
struct CustomColumnText {
  std::string name;
  std::string description;
  std::string definition;
};
// Finds a custom column by its ident; false when there is none. The table layer, which keeps
// the custom columns, registers it at start-up.
using CustomColumnLookup = std::function<bool(int32_t ident, CustomColumnText& column)>;
CustomColumnLookup SetCustomColumnLookup(CustomColumnLookup lookup);
// Help for a result column: a column id above 9,999 is a help topic (ShowHelpTopic); any other
// id stands for custom column id - 5,000, which (when it exists) is shown in the box "Custom
// Column Definition" (information icon) as "Name: %s\n\nDescription: %s\n\nColumn
// Definition:\n%s". Returns 0.
int ShowColumnDefinition(WindowHandle owner, int32_t columnId);

// Opens a video page of the program folder's "movies/" in the web browser (xdg-open, started
// with the page as its argument and not waited for). When no browser can be started the box
// "A web browser window could not be launched. ..." (title "Unable to Start Web Browser",
// warning icon, Help button) is shown and the result is 1; 0 when the browser was started.
[[nodiscard]] int ShowMovieInBrowser(const std::string& pageName);

}  // namespace mv
