// The logic of the small windows that inform the user: the Announcements window's list of
// dated pages, the Check for Program Updates and New in Version 2 questions, and the Technical
// Support dialog's links. Pages, mail addresses and folders open through the desktop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Dates.h"
#include "core/MessageBox.h"
#include "db/SettingCatalogue.h"

namespace mv {

// ---- Announcements ----

// The common folder's "announce/".
std::string AnnouncementsFolder();
// The dates of the announcement pages of `folder`: files named by eight digits forming a valid
// date followed by ".html" (13 characters), newest first.
std::vector<DateInt> ListAnnouncementDates(const std::string& folder);
// The page of a date in `folder`.
std::string AnnouncementPagePath(const std::string& folder, DateInt date);
// Writes the data folder's "none.html" (no announcements) and returns its path.
std::string WriteNoAnnouncementsPage();
// The window closes: for a window the announcements download opened, the first time only, says
// how to open announcements again and sets setting 349.
void AnnouncementsClosing(WindowHandle owner, bool openedAutomatically);

// ---- Check for Program Updates ----

// The product's web site named in the update notice: Common.ini [Morvelandium] "WebPageAddress".
std::string ProductWebSite();
// OK of the dialog: "each time I start" sets 173 (else tells where to check by hand); "check
// now" asks the main window for a check (`startCheck`); 174 records the answer.
void AcceptUpdateQuestion(WindowHandle owner, bool checkNow, bool checkEachStart, const std::function<void()>& startCheck);

// ---- New in Version 2 ----

// Yes: with the box 184 = 1, else 184 = 185 = 0; then the movie opens in the browser. 0 when it
// opened (the dialog closes), 1 when not (the dialog stays).
int AcceptNewInVersion(bool dontDisplayAgain);
// No: with the box 184 = 1; nothing otherwise.
void DeclineNewInVersion(bool dontDisplayAgain);

// ---- Technical Support ----

enum SupportLink : int {
  SupportNone = 0,
  SupportEmail = 1,
  SupportComments = 2,
  SupportForum = 3,
  SupportWebSite = 4,
  SupportUpdates = 5,
  SupportDataFolder = 6,
};
// What a link opens: "mailto:" addresses, web pages (Common.ini [Morvelandium] keys
// "SupportEmail", "CommentsEmail", "ForumAddress", "WebPageAddress", "UpdatesAddress", each with
// a default), or the data folder.
std::string SupportLinkTarget(SupportLink link);
// The text a link shows.
std::string SupportLinkText(SupportLink link);
// Opens the link through the desktop; a failure is reported. 0 when opened.
[[nodiscard]] int OpenSupportLink(WindowHandle owner, SupportLink link);

// ---- The desktop ----

// Opens a web page, "mailto:" address or folder with the desktop's program for it (xdg-open,
// started with an argument vector). Tests replace it. 0 when started.
using DesktopOpener = std::function<int(const std::string& target)>;
DesktopOpener SetDesktopOpener(DesktopOpener opener);
int OpenOnDesktop(const std::string& target);

}  // namespace mv
