/*
 * Routes help requests to an installed handler, builds help file names and paths, reports the date
 * of the newest help page, and shows custom column definitions and movie pages. The help handler
 * and the custom column lookup are global callbacks swapped under one mutex. Callers copy a
 * callback out under the lock and call the copy after releasing it, so a callback can install a
 * replacement without deadlocking.
 */
#include "core/HelpTopic.h"

#include <charconv>
#include <ctime>
#include <mutex>

#include "core/Files.h"
#include "core/Folders.h"

namespace mv {
namespace {

std::mutex g_mutex;
HelpHandler g_handler;
CustomColumnLookup g_columnLookup;

bool ShowHelpPage(WindowHandle owner, HelpBook book, int topic) {
  HelpHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    handler = g_handler;
  }
  // With no handler installed it returns false and shows nothing.
  return handler && handler(owner, book, topic);
}

}  // namespace

bool ShowHelpTopic(WindowHandle owner, int topic) { return ShowHelpPage(owner, HelpBook::Program, topic); }

void ShowHelpContext(WindowHandle owner, int topic) { ShowHelpTopic(owner, topic); }

void ShowMoviesHelp(WindowHandle owner) { ShowHelpPage(owner, HelpBook::Movies, kMoviesHelpTopic); }

HelpHandler SetHelpHandler(HelpHandler handler) {
  std::lock_guard<std::mutex> lock(g_mutex);
  HelpHandler old = std::move(g_handler);
  g_handler = std::move(handler);
  return old;
}

std::string HelpTopicFileName(int topic) {
  char digits[16];
  // 16 characters hold any int, so the conversion fits: topic 1234 gives "1234.html".
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, topic);
  (void)ec;
  return std::string(digits, end) + ".html";
}

std::string HelpTopicPath(const std::string& helpFolder, int topic) {
  std::string path = helpFolder;
  // A '/' is added only when missing, so "help" and "help/" both give "help/1234.html"; an empty
  // folder gives the bare file name.
  if (!path.empty() && path.back() != '/') path += '/';
  return path + HelpTopicFileName(topic);
}

std::string ProgramHelpFolder() { return GetProgramFolder() + "help/"; }

std::string HelpBookFolder(const std::string& helpFolder, HelpBook book) {
  std::string folder = helpFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return book == HelpBook::Movies ? folder + "movies/" : folder;
}

int32_t GetHelpFileDate() {
  std::time_t newest = 0;
  FileFind find;
  // FileFindFirst and FileFindNext return 0 while there are matches; only the newest write time is
  // kept.
  for (int more = FileFindFirst(ProgramHelpFolder() + "*.html", find, FIND_FILES) == 0; more;
       more = FileFindNext(find) == 0) {
    if (find.writeTime > newest) newest = find.writeTime;
  }
  FileFindClose(find);
  // No HTML files, or only zero write times, gives date 0.
  if (newest == 0) return 0;
  std::tm tm{};
  if (!localtime_r(&newest, &tm)) return 0;
  // Packed as YYYYMMDD in local time; tm_year counts from 1900 and tm_mon from 0, hence the
  // offsets.
  return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

CustomColumnLookup SetCustomColumnLookup(CustomColumnLookup lookup) {
  std::lock_guard<std::mutex> lock(g_mutex);
  CustomColumnLookup old = std::move(g_columnLookup);
  g_columnLookup = std::move(lookup);
  return old;
}

int ShowColumnDefinition(WindowHandle owner, int32_t columnId) {
  // Ids above 9999 are shown as help topics. Lower ids go to the lookup less 5000, so column 5003
  // asks the lookup for 3.
  if (columnId > 9999) {
    ShowHelpTopic(owner, columnId);
    return 0;
  }
  CustomColumnLookup lookup;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    lookup = g_columnLookup;
  }
  CustomColumnText column;
  // No lookup, or a column it does not know, shows nothing and still returns 0.
  if (!lookup || !lookup(columnId - 5000, column)) return 0;
  ShowMessageBox(owner,
                 "Name: " + column.name + "\n\nDescription: " + column.description + "\n\nColumn Definition:\n" +
                     column.definition,
                 "Custom Column Definition", MB_OK | MB_ICONINFORMATION);
  return 0;
}

int ShowMovieInBrowser(const std::string& pageName) {
  std::string page = GetProgramFolder() + "movies/" + pageName;
  // The page goes to the browser as one argument: no quoting, no shell.
  if (StartProgram({"xdg-open", page}) == 0) return 0;
  ShowMessageBox(nullptr,
                 "A web browser window could not be launched.  If you are running popup-blocker software, please "
                 "disable it and try again.  Click Help for more information.",
                 "Unable to Start Web Browser", MB_OK | MB_ICONWARNING | MB_HELP);
  return 1;
}

}  // namespace mv
