// Keeping the program current from the maker's servers: the update information and the
// announcement pages from the web server (HTTP or HTTPS), the update files from the FTP server.
//
// The servers are settings of Common.ini, section "Morvelandium", all empty by default:
// "UpdateWebSite" (a base address, "host[:port]" or "http(s)://host[:port]"), "UpdateFtpHost",
// "UpdateFtpPort" (21 when unset), "UpdateFtpUser" ("anonymous" when unset), "UpdateFtpPassword"
// and "UpdateFtpTls" (1: explicit TLS for the FTP commands and data). With no address set, a
// command says so and fetches nothing.
//
// Names that come from the server become local file names, so they are checked first: a
// version must match ^[0-9.]{1,20}$ and an announcement page ^[0-9]{8}[A-Za-z0-9_.-]{0,20}\.html$;
// any other name is refused and logged. Each update file arrives with its detached signature
// ("<zip>.sig"), which the upgrade program checks before it opens the zip.
//
// A download is cancelled cooperatively: the dialog sets the request's cancel flag, which the
// FTP transfer reads in its progress callback; the thread then ends by itself. The thread keeps
// a shared hold on its request, so a dialog that stops waiting leaves it nothing dangling.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mv {

// ---- Servers ----

struct MakerServers {
  std::string webSite;  // base address without a trailing "/", "" when unset
  std::string ftpHost;  // "" when unset
  int32_t ftpPort = 21;
  std::string ftpUser = "anonymous";
  std::string ftpPassword;
  int32_t ftpTls = 0;
};

// The servers from Common.ini (see above).
MakerServers ReadMakerServers();

constexpr const char* kNoWebSiteText =
    "No address is set for the Morvelandium web site.  Enter it as \"UpdateWebSite\" in the [Morvelandium] "
    "section of Common.ini.";
constexpr const char* kNoFtpServerText =
    "No address is set for the Morvelandium download server.  Enter it as \"UpdateFtpHost\" in the "
    "[Morvelandium] section of Common.ini.";

// ---- Names from the server ----

bool IsAcceptedVersionName(std::string_view name);
bool IsAcceptedAnnouncementName(std::string_view name);

// ---- Update information ----

// The update information read against the running version: the description lines of the new
// sections, the versions recorded for download with their total size, and whether any section
// is newer than the running version at all. A section whose version name is refused is skipped
// (and logged).
struct UpgradeInfo {
  std::vector<std::string> descriptions;
  std::vector<std::string> versions;
  int64_t totalSize = 0;
  bool anyNewer = false;  // some section's version is greater than the running one
};
// `includeEqual`: a section of the running version counts as new too ("EarlyUpdates" in the
// update dialog).
UpgradeInfo ReadUpgradeInfo(const std::string& text, int32_t runningVersion, bool includeEqual);

// "Download Size: %ldk (%smb)": whole kilobytes and megabytes with two decimals.
std::string FormatDownloadSize(int64_t totalBytes);
// "mvupdate" + the version without its dots + ".zip" (3.2.1 gives mvupdate321.zip).
std::string UpdateFileName(const std::string& version);
// The page paths on the web server.
std::string UpgradeInfoPath(bool early, bool beta);
std::string AnnouncementListPath(bool early);

// 1 when "EarlyUpdates" of the program INI reads 1.
bool EarlyUpdatesOn();

// What a check or download on a thread of its own reads, taken by the thread that starts it, so
// that the work reads no program-wide state that the installation's change or the program's end
// rewrites: the servers, "EarlyUpdates", the common folder's "announce/", and the flag that
// stops a request under way (none: not stoppable).
struct UpdateFetch {
  MakerServers servers;
  bool early = false;
  std::string announceFolder;
  const std::atomic<int32_t>* stop = nullptr;
};
// The settings read now, for `servers`; no stop flag.
UpdateFetch ReadUpdateFetch(MakerServers servers);

// The pages: 0 with the text, or 4 when nothing usable came back (no web site set, the request
// failed, an empty answer, or an answer of `capacity` characters or more). Unless quiet, a
// status box shows the fetch.
[[nodiscard]] int FetchUpgradeInfo(const MakerServers& servers, std::string* text, size_t capacity,
                                   bool quiet);
[[nodiscard]] int FetchAnnouncementList(const MakerServers& servers, std::string* text, size_t capacity,
                                        bool quiet);
int FetchAnnouncement(const MakerServers& servers, const std::string& name, std::string* text, size_t capacity,
                      bool quiet);

constexpr size_t kPageCapacity = 10000;

// ---- The upgrade-information check ----

constexpr const char* kLatestVersionText = "You have the latest version of Morvelandium.";
constexpr const char* kNoUpdatesTitle = "No Updates Available";
constexpr const char* kUpgradeAvailableText =
    "A Morvelandium upgrade is currently available.  Please use the Help > Check for Updates menu to download "
    "and install it, or visit the updates page of the Morvelandium web site.";
constexpr const char* kUpgradeAvailableTitle = "Upgrade Available";
constexpr const char* kUpgradeInfoFailedText =
    "Morvelandium could not obtain the necessary update information from the Morvelandium web site.  Please try "
    "again later or visit the updates page of the Morvelandium web site.";
constexpr const char* kRequestFailedTitle = "Request Failed";

// Fetches the update information and tells the user whether an upgrade exists; quietly only
// an upgrade, or a failure to the event log. 0 when the information came, 4 otherwise.
[[nodiscard]] int RunUpgradeInfoCheck(const MakerServers& servers, bool quiet);
// The same with the settings taken beforehand; once stopped it tells nothing.
[[nodiscard]] int RunUpgradeInfoCheck(const UpdateFetch& fetch, bool quiet);

// ---- The update download ----

constexpr const char* kClearDownloadFolderText =
    "Unable to clear temporary download directory.  Please close and restart Morvelandium and try again.";
constexpr const char* kUpdateServerUnreachableText =
    "Unable to connect to the Morvelandium server to obtain the updates.  Please try again later.";
constexpr const char* kPullUpdateErrorText = "Error pulling update file: %s";

struct UpdateDownloadRequest {
  std::vector<std::string> versions;  // recorded for download, in order
  int64_t totalSize = 0;
  std::atomic<int32_t> error{0};
  std::atomic<int32_t> cancel{0};
  std::atomic<int64_t> bytes{0};  // received so far, all files
  std::atomic<int32_t> cancelTicks{0};

  std::string ErrorText() const;
  void SetError(std::string text);
  // Set by the thread when it ends; Wait returns true once it is.
  void SetDone();
  bool Done() const;
  bool WaitDone(int milliseconds) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable doneChanged_;
  std::string errorText_;
  bool done_ = false;
};

// The update folder: the common folder's "Updates/".
std::string UpdatesFolder();

// The download thread's work: empties and remakes `updatesFolder` (ending with "/") with
// "status.ini" Status 0, fetches each version's zip and its signature from "/ftp/pub/download",
// then writes Status 1, or removes the folder after a failure or a cancel. Sets the request's
// done state at the end.
void DownloadUpdates(UpdateDownloadRequest& request, const MakerServers& servers, const std::string& updatesFolder);
// Runs DownloadUpdates on a thread of its own that holds the request.
std::thread StartUpdateDownload(std::shared_ptr<UpdateDownloadRequest> request, MakerServers servers,
                                std::string updatesFolder);

// ---- Announcements ----

constexpr const char* kAnnouncementsFailedText =
    "Morvelandium could not obtain the announcement information from the Morvelandium web site.  Please try "
    "again later or visit the Morvelandium user forum.";

// The pages present in `folder`: "*.html" files whose names have 13 characters and start with a
// valid date, in lower case.
std::vector<std::string> PresentAnnouncements(const std::string& folder);
// The list's pages still to fetch: lines starting with a digit, in lower case, neither
// "20080715..." nor present; names that fail the pattern are refused and logged.
std::vector<std::string> AnnouncementsToFetch(const std::string& listText, const std::vector<std::string>& present);
// The announcements download: fetches the missing pages into the common folder's
// "announce/". The number of pages written (the caller opens the Announcements window when
// it is not 0), or -1 when the list could not be fetched.
int RunAnnouncementsDownload(const MakerServers& servers, bool quiet);
// The same with the settings taken beforehand; once stopped it fetches no further page and
// tells no failure.
int RunAnnouncementsDownload(const UpdateFetch& fetch, bool quiet);

}  // namespace mv
