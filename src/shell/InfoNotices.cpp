/*
 * Backs the small informational windows: it lists dated announcement pages and writes a
 * placeholder page when there are none, records the answers to the update and new-version
 * questions as settings in SystemDb, and builds support-link targets from Common.ini keys with
 * fallbacks. Every link and page opens through OpenOnDesktop, which uses the opener installed by
 * SetDesktopOpener when one is set and xdg-open otherwise.
 */
#include "shell/InfoNotices.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "core/Files.h"
#include "core/HookSlot.h"
#include "core/Folders.h"
#include "core/HelpTopic.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "shell/Startup.h"

namespace mv {
namespace {

// The replacement opener; while it holds nothing callable, OpenOnDesktop falls back to xdg-open.
HookSlot<DesktopOpener> g_opener;

// A key that is absent or stored as an empty text yields `fallback`.
std::string CommonIniOr(const char* key, const char* fallback) {
  std::string value = ReadCommonIniValue("Morvelandium", key);
  return value.empty() ? std::string(fallback) : value;
}

}  // namespace

std::string AnnouncementsFolder() { return GetCommonFolder() + "announce/"; }

// A folder that cannot be read leaves the error in `ec` and yields an empty list rather than
// throwing.
std::vector<DateInt> ListAnnouncementDates(const std::string& folder) {
  std::vector<DateInt> dates;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::string name = entry.path().filename().string();
    // Only names of exactly 13 characters ending in ".html" pass, so the first eight characters
    // are the whole date part.
    if (name.size() != 13 || name.compare(8, 5, ".html") != 0) continue;
    if (!std::all_of(name.begin(), name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; })) continue;
    const DateInt date = std::stoi(name.substr(0, 8));
    // A day number of 0 marks digits that form no valid date, and such a file is skipped.
    if (DateIntToDayNumber(date) == 0) continue;
    dates.push_back(date);
  }
  // Sorting newest first makes equal dates neighbours, which is what `std::unique` needs in order
  // to drop them.
  std::sort(dates.begin(), dates.end(), std::greater<>());
  dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
  return dates;
}

std::string AnnouncementPagePath(const std::string& folder, DateInt date) {
  char name[16];
  // `%08d` zero-pads to eight digits, producing the same 13-character name that
  // ListAnnouncementDates accepts.
  std::snprintf(name, sizeof name, "%08d.html", static_cast<int>(date));
  return folder + name;
}

std::string WriteNoAnnouncementsPage() {
  const std::string path = GetDataFolder() + "none.html";
  // `trunc` replaces any earlier placeholder instead of appending to it.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "<FONT FACE=\"Verdana\">No announcements are currently available.</FONT>";
  return path;
}

void AnnouncementsClosing(WindowHandle owner, bool openedAutomatically) {
  // The notice appears once: only for automatically opened windows, and only while the setting
  // still reads 0.
  if (!openedAutomatically || GetSettingInt(&SystemDb, SETTING_ANNOUNCEMENTS_NOTICE_SHOWN, 0) != 0) return;
  ShowMessageBox(owner, "Announcements can be re-opened at any time through the Help > Announcements menu.",
                 "Re-Opening Announcements", MB_OK | MB_ICONINFORMATION);
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingInt(&SystemDb, SETTING_ANNOUNCEMENTS_NOTICE_SHOWN, 0, 1);
}

std::string ProductWebSite() { return SupportLinkTarget(SupportWebSite); }

void AcceptUpdateQuestion(WindowHandle owner, bool checkNow, bool checkEachStart,
                          const std::function<void()>& startCheck) {
  // Choosing a check at each start stores the setting; otherwise the user is told where to check
  // by hand.
  if (checkEachStart) {
    (void)PutSettingInt(&SystemDb, SETTING_UPDATE_CHECK, 0, 1);
  } else {
    ShowMessageBox(owner,
                   "You can check for program updates anytime through the Help menu, or by visiting " +
                       ProductWebSite() + ".",
                   "Check for Updates", MB_OK | MB_ICONINFORMATION);
  }
  // An empty `startCheck` is skipped, so callers without a main window can pass none.
  if (checkNow && startCheck) startCheck();
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingInt(&SystemDb, SETTING_UPDATE_QUESTION_ANSWERED, 0, 1);
}

int AcceptNewInVersion(bool dontDisplayAgain) {
  // Without the box, both the hidden and seen settings are reset to 0; the movie opens in either
  // case.
  if (dontDisplayAgain) {
    (void)PutSettingInt(&SystemDb, SETTING_NEW_VERSION_HIDDEN, 0, 1);
  } else {
    (void)PutSettingInt(&SystemDb, SETTING_NEW_VERSION_HIDDEN, 0, 0);
    (void)PutSettingInt(&SystemDb, SETTING_NEW_VERSION_SEEN, 0, 0);
  }
  return ShowMovieInBrowser("new.htm");
}

void DeclineNewInVersion(bool dontDisplayAgain) {
  // Best effort: a setting that cannot be stored reads back as before.
  if (dontDisplayAgain) (void)PutSettingInt(&SystemDb, SETTING_NEW_VERSION_HIDDEN, 0, 1);
}

// SupportNone, and any value outside the enum, leave the switch and return an empty target.
std::string SupportLinkTarget(SupportLink link) {
  switch (link) {
    case SupportEmail: return "mailto:" + CommonIniOr("SupportEmail", "support@morvelandium.com");
    case SupportComments: return "mailto:" + CommonIniOr("CommentsEmail", "comments@morvelandium.com");
    case SupportForum: return CommonIniOr("ForumAddress", "https://www.morvelandium.com/forum/");
    case SupportWebSite: return CommonIniOr("WebPageAddress", "https://www.morvelandium.com/");
    case SupportUpdates: return CommonIniOr("UpdatesAddress", "https://www.morvelandium.com/updates/");
    case SupportDataFolder: return GetDataFolder();
    case SupportNone: break;
  }
  return {};
}

std::string SupportLinkText(SupportLink link) {
  std::string target = SupportLinkTarget(link);
  if (link == SupportDataFolder) return "Data Folder: " + target;
  // `rfind` at position 0 tests only the prefix, and 7 is the length of "mailto:".
  if (target.rfind("mailto:", 0) == 0) target.erase(0, 7);
  return target;
}

int OpenSupportLink(WindowHandle owner, SupportLink link) {
  const std::string target = SupportLinkTarget(link);
  // An empty target fails quietly, without a message.
  if (target.empty()) return 1;
  if (OpenOnDesktop(target) == 0) return 0;
  ShowMessageBox(owner, "This could not be opened:\n\n" + target, "Morvelandium Technical Support",
                 MB_OK | MB_ICONWARNING);
  return 1;
}

DesktopOpener SetDesktopOpener(DesktopOpener opener) { return g_opener.Set(std::move(opener)); }

int OpenOnDesktop(const std::string& target) {
  if (const DesktopOpener opener = g_opener.Get()) return opener(target);
  // One argument, no shell: the target is never interpreted.
  return StartProgram({"xdg-open", target});
}

}  // namespace mv
