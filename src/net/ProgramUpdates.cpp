/*
 * Checks the maker's web site for newer versions and announcements, and downloads update files
 * over FTP. ReadMakerServers takes the server details from the common ini file, and
 * ReadUpdateFetch adds the early-updates choice and the announcement folder. FetchPage retrieves a
 * page through an HttpSession. ReadUpgradeInfo turns the upgrade page into versions, descriptions
 * and a total size. DownloadUpdates runs on the thread StartUpdateDownload makes; it reports
 * through the shared UpdateDownloadRequest and ends each path with SetDone. Names that come from
 * the server are matched against fixed patterns before they are used in a path or URL.
 */
#include "net/ProgramUpdates.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/DataFolder.h"
#include "core/Dates.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/IniFile.h"
#include "core/MessageBox.h"
#include "core/Numbers.h"
#include "core/StatusDialog.h"
#include "net/FtpSession.h"
#include "net/HttpSession.h"

namespace mv {

namespace {

constexpr const char* kUpdatesRemoteFolder = "/ftp/pub/download";

// Line endings go first, then trailing blanks, so "abc \r\n" becomes "abc"; leading blanks are
// kept.
std::string Trimmed(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

// Splits at '\n', trims each piece and drops empty ones; a last piece without '\n' is still a
// line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = Trimmed(text.substr(start, end - start));
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string LeadingBlanksRemoved(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first);
}

// A text shown in the event log: control characters replaced, cut to a readable length.
std::string Printable(std::string_view text) {
  std::string out;
  // Keeps at most the first 80 bytes, turning control bytes and DEL into '?', and appends "..."
  // when the text was longer.
  for (unsigned char c : text.substr(0, 80)) out += c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
  if (text.size() > 80) out += "...";
  return out;
}

// The page's text from the web site; see FetchUpgradeInfo.
int FetchPage(const MakerServers& servers, const std::string& path, std::string* text, size_t capacity, bool quiet,
              bool closingLine, const std::atomic<int32_t>* stop = nullptr) {
  text->clear();
  // Every failure returns 4: no web site, a session that won't open, a failed get, or a body that
  // is empty or not strictly smaller than capacity.
  if (servers.webSite.empty()) return 4;
  StatusRequest status;
  bool shown = false;
  if (!quiet) {
    status.title = "Upgrade Info Status";
    status.SetLine(0, "Retrieving Info from " + servers.webSite);
    status.SetLine(1, "Connecting...");
    // The dialog is closed at the end only when it actually opened.
    shown = ShowStatusDialog(status) == 0;
  }
  HttpSession session;
  int result = 4;
  session.Stop = stop;
  if (HttpSessionOpen(session) == 0) {
    HttpSessionSetOption(session, 1);
    SetStatusLine(status, 1, "Gathering Data...");
    std::string body, error;
    // A body of exactly capacity bytes is refused, as is an empty one; text stays cleared then.
    if (HttpSessionGetText(session, servers.webSite + path, &body, &error) == 0 && !body.empty() &&
        body.size() < capacity) {
      *text = std::move(body);
      result = 0;
    }
    if (closingLine) SetStatusLine(status, 1, "Closing Connection...");
    HttpSessionClose(session);
  }
  if (shown) CloseStatusDialog(status);
  return result;
}

// A null flag counts as never stopped.
bool Stopped(const std::atomic<int32_t>* stop) { return stop != nullptr && stop->load() != 0; }

// A line beginning with "###" or "$$$" names a version; "### 7.12" yields "7.12".
bool ReadVersionLine(const std::string& line, std::string* version) {
  if (!(line.starts_with("###") || line.starts_with("$$$"))) return false;
  *version = LeadingBlanksRemoved(line.substr(3));
  return true;
}

}  // namespace

// ---- Servers ----

MakerServers ReadMakerServers() {
  MakerServers servers;
  std::string web = ReadCommonIniValue("Morvelandium", "UpdateWebSite");
  web = LeadingBlanksRemoved(web);
  while (!web.empty() && web.back() == '/') web.pop_back();
  if (!web.empty() && web.find("://") == std::string::npos) web = "http://" + web;
  servers.webSite = web;
  servers.ftpHost = LeadingBlanksRemoved(ReadCommonIniValue("Morvelandium", "UpdateFtpHost"));
  const int port = std::atoi(ReadCommonIniValue("Morvelandium", "UpdateFtpPort").c_str());
  // An unreadable port parses as 0 and, like anything outside 1..65535, becomes 21.
  servers.ftpPort = port >= 1 && port <= 65535 ? port : 21;
  const std::string user = ReadCommonIniValue("Morvelandium", "UpdateFtpUser");
  // An empty user leaves the struct's default in place.
  if (!user.empty()) servers.ftpUser = user;
  servers.ftpPassword = ReadCommonIniValue("Morvelandium", "UpdateFtpPassword");
  servers.ftpTls = std::atoi(ReadCommonIniValue("Morvelandium", "UpdateFtpTls").c_str()) != 0 ? 1 : 0;
  return servers;
}

// ---- Names from the server ----

bool IsAcceptedVersionName(std::string_view name) {
  // ^[0-9.]{1,20}$
  if (name.empty() || name.size() > 20) return false;
  // Only digits and dots, 1 to 20 of them: "7.1.2" passes, "7.1a" and "" fail.
  for (char c : name) {
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  }
  return true;
}

bool IsAcceptedAnnouncementName(std::string_view name) {
  // ^[0-9]{8}[A-Za-z0-9_.-]{0,20}\.html$
  constexpr std::string_view kSuffix = ".html";
  // Length runs from 13 (eight digits plus ".html") to 33; the suffix match is case-sensitive, so
  // "12345678.HTML" fails.
  if (name.size() < 8 + kSuffix.size() || name.size() > 8 + 20 + kSuffix.size()) return false;
  if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  for (size_t i = 0; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  for (size_t i = 8; i < name.size() - kSuffix.size(); ++i) {
    const char c = name[i];
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                         c == '_' || c == '.' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

// ---- Update information ----

UpgradeInfo ReadUpgradeInfo(const std::string& text, int32_t runningVersion, bool includeEqual) {
  UpgradeInfo info;
  bool inNew = false;
  bool recorded = false;
  std::string version;
  // Lines before the first version line are skipped because inNew starts false. A refused version
  // name closes the block, so its lines are skipped as well.
  for (const std::string& line : Lines(text)) {
    if (ReadVersionLine(line, &version)) {
      recorded = false;
      if (!IsAcceptedVersionName(version)) {
        LogEvent(EVENT_INFO | EVENT_ERROR, "Update version name refused: " + Printable(version));
        inNew = false;
        continue;
      }
      const int32_t number = ParseVersionNumber(version);
      // anyNewer needs a strictly newer version; includeEqual only adds the equal version's block
      // to the lists.
      if (number > runningVersion) info.anyNewer = true;
      inNew = number > runningVersion || (includeEqual && number == runningVersion);
      continue;
    }
    if (!inNew) continue;
    if (line.starts_with("@@@")) {
      // Only the first "@@@" line of a block records the version and its size. "@@@ 2048" adds
      // 2048, "@@@ -5" adds 0, and unparsable text adds 0.
      if (recorded) continue;
      recorded = true;
      info.versions.push_back(version);
      info.totalSize += std::max<int64_t>(0, std::atoll(LeadingBlanksRemoved(line.substr(3)).c_str()));
      continue;
    }
    info.descriptions.push_back(line);
  }
  return info;
}

std::string FormatDownloadSize(int64_t totalBytes) {
  // Megabytes come from the whole kilobytes, so 1536 bytes shows as 1k.
  const int64_t kilobytes = totalBytes / 1024;
  std::string megabytes;
  FormatDecimal(static_cast<double>(kilobytes) / 1024.0, megabytes, 0, 2);
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "Download Size: %ldk (%smb)", static_cast<long>(kilobytes),
                megabytes.c_str());
  return buffer;
}

std::string UpdateFileName(const std::string& version) {
  // Dots are dropped: "7.1.2" gives "mvupdate712.zip".
  std::string digits;
  for (char c : version) {
    if (c != '.') digits += c;
  }
  return "mvupdate" + digits + ".zip";
}

std::string UpgradeInfoPath(bool early, bool beta) {
  // Beta and early pick one of four pages; both set give "/pgminfo7/beta_upgradeinfo7_early.html".
  const std::string name = beta ? "beta_upgradeinfo7" : "upgradeinfo7";
  return "/pgminfo7/" + name + (early ? "_early.html" : ".html");
}

std::string AnnouncementListPath(bool early) { return early ? "/announce2/list_early.html" : "/announce2/list.html"; }

// Only a value of exactly 1 turns early updates on.
bool EarlyUpdatesOn() { return ReadProgramIniInt("Morvelandium", "EarlyUpdates") == 1; }

UpdateFetch ReadUpdateFetch(MakerServers servers) {
  UpdateFetch fetch;
  fetch.servers = std::move(servers);
  fetch.early = EarlyUpdatesOn();
  fetch.announceFolder = GetCommonFolder() + "announce/";
  return fetch;
}

namespace {

int FetchUpgradeInfoOf(const UpdateFetch& fetch, std::string* text, size_t capacity, bool quiet) {
  std::string version;
  GetProgramVersion(&version, 1);
  // The match on "BETA" is case-sensitive.
  const bool beta = version.find("BETA") != std::string::npos;
  return FetchPage(fetch.servers, UpgradeInfoPath(fetch.early, beta), text, capacity, quiet, false, fetch.stop);
}

int FetchAnnouncementOf(const UpdateFetch& fetch, const std::string& name, std::string* text, size_t capacity,
                        bool quiet) {
  // The name is checked before it becomes part of the URL; a refused name fails like a fetch, with
  // 4 and cleared text.
  if (!IsAcceptedAnnouncementName(name)) {
    text->clear();
    return 4;
  }
  return FetchPage(fetch.servers, "/announce2/" + name, text, capacity, quiet, true, fetch.stop);
}

}  // namespace

int FetchUpgradeInfo(const MakerServers& servers, std::string* text, size_t capacity, bool quiet) {
  return FetchUpgradeInfoOf(ReadUpdateFetch(servers), text, capacity, quiet);
}

int FetchAnnouncementList(const MakerServers& servers, std::string* text, size_t capacity, bool quiet) {
  return FetchPage(servers, AnnouncementListPath(EarlyUpdatesOn()), text, capacity, quiet, true);
}

int FetchAnnouncement(const MakerServers& servers, const std::string& name, std::string* text, size_t capacity,
                      bool quiet) {
  // Only the servers are set; FetchAnnouncementOf reads nothing else from the fetch but its stop
  // flag.
  UpdateFetch fetch;
  fetch.servers = servers;
  return FetchAnnouncementOf(fetch, name, text, capacity, quiet);
}

// ---- The upgrade-information check ----

int RunUpgradeInfoCheck(const MakerServers& servers, bool quiet) {
  return RunUpgradeInfoCheck(ReadUpdateFetch(servers), quiet);
}

int RunUpgradeInfoCheck(const UpdateFetch& fetch, bool quiet) {
  std::string text;
  if (FetchUpgradeInfoOf(fetch, &text, kPageCapacity, quiet) != 0) {
    // A stopped check has nothing to tell.
    if (Stopped(fetch.stop)) return 4;
    if (quiet) {
      LogEvent(EVENT_INFO, kUpgradeInfoFailedText);
    } else {
      ShowMessageBox(nullptr, kUpgradeInfoFailedText, kRequestFailedTitle, MB_OK | MB_ICONWARNING);
    }
    return 4;
  }
  // includeEqual is false, so only a strictly newer version counts. The upgrade box is shown even
  // when quiet; the "latest version" box is not.
  const UpgradeInfo info = ReadUpgradeInfo(text, GetProgramVersion(nullptr, 0), false);
  // The stop flag is checked again after parsing, so a check stopped meanwhile shows no box.
  if (Stopped(fetch.stop)) return 4;
  if (info.anyNewer) {
    ShowMessageBox(nullptr, kUpgradeAvailableText, kUpgradeAvailableTitle, MB_OK | MB_ICONINFORMATION);
  } else if (!quiet) {
    ShowMessageBox(nullptr, kLatestVersionText, kNoUpdatesTitle, MB_OK | MB_ICONINFORMATION);
  }
  return 0;
}

// ---- The update download ----

std::string UpdateDownloadRequest::ErrorText() const {
  std::lock_guard lock(mutex_);
  return errorText_;
}

void UpdateDownloadRequest::SetError(std::string text) {
  {
    std::lock_guard lock(mutex_);
    errorText_ = std::move(text);
  }
  // The error flag is set after the text is stored, so a reader that sees it set finds the text
  // already in place.
  error = 1;
}

void UpdateDownloadRequest::SetDone() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  // Notifying after the lock is released wakes WaitDone, whose predicate also guards against
  // spurious wake-ups.
  doneChanged_.notify_all();
}

bool UpdateDownloadRequest::Done() const {
  std::lock_guard lock(mutex_);
  return done_;
}

bool UpdateDownloadRequest::WaitDone(int milliseconds) const {
  std::unique_lock lock(mutex_);
  // True when done within the given time, false on time-out.
  return doneChanged_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return done_; });
}

std::string UpdatesFolder() { return GetCommonFolder() + "Updates/"; }

void DownloadUpdates(UpdateDownloadRequest& request, const MakerServers& servers, const std::string& updatesFolder) {
  const std::string folder = updatesFolder.ends_with('/') ? updatesFolder : updatesFolder + "/";
  const std::string statusFile = folder + "status.ini";
  // The folder is emptied first so no file from an earlier download survives; every failure path
  // still calls SetDone.
  if (DeleteFolderAndFiles(folder) != 0) {
    request.SetError(kClearDownloadFolderText);
    request.SetDone();
    return;
  }
  // Status 0 marks an unfinished download; it turns to 1 only after every file arrives without
  // cancel or error.
  if (CreateFolderPath(folder) != 0 || WriteIniValue(statusFile, "Main", "Status", "0") != 0) {
    request.SetError(kClearDownloadFolderText);
    RemoveFolderRecursive(folder);
    request.SetDone();
    return;
  }
  FtpSession session;
  FtpSessionInit(session);
  session.UseTls = servers.ftpTls;
  if (servers.ftpHost.empty() ||
      FtpSessionConnect(session, servers.ftpHost, servers.ftpUser, servers.ftpPassword, "", servers.ftpPort) != 0) {
    // An empty host gets its own text and no connection attempt.
    request.SetError(servers.ftpHost.empty() ? kNoFtpServerText : kUpdateServerUnreachableText);
  } else if (FtpSessionChangeDir(session, kUpdatesRemoteFolder) != 0) {
    request.SetError(std::string(kUpdateServerUnreachableText));
  } else {
    int64_t done = 0;
    for (const std::string& version : request.versions) {
      if (request.cancel.load() != 0) break;
      // A version that is no plain version name never becomes a file name.
      if (!IsAcceptedVersionName(version)) {
        LogEvent(EVENT_INFO | EVENT_ERROR, "Update version name refused: " + Printable(version));
        request.SetError("Error pulling update file: the version name from the server is not valid.");
        break;
      }
      const std::string name = UpdateFileName(version);
      bool failed = false;
      // The update, then its signature.
      for (const std::string& file : {name, name + ".sig"}) {
        std::atomic<int64_t> received{0};
        const int64_t base = done;
        // Progress is cumulative across files: the bytes of the files already done plus what the
        // current one has received.
        const FtpProgress progress = [&request, &received, base](int64_t) {
          request.bytes.store(base + received.load());
        };
        if (FtpSessionGetFileWithProgress(session, folder + file, file, progress, &received, &request.cancel) != 0) {
          char text[512];
          std::snprintf(text, sizeof text, kPullUpdateErrorText, FtpSessionLastError(session).c_str());
          request.SetError(text);
          failed = true;
          break;
        }
        // A cancelled transfer is not added to the byte total.
        if (request.cancel.load() != 0) break;
        done += received.load();
        request.bytes.store(done);
      }
      if (failed || request.cancel.load() != 0) break;
    }
  }
  // Disconnect runs on every path after init, including a failed connect.
  FtpSessionDisconnect(session);
  // A cancelled or failed download removes the whole folder, so no partial set of files is left
  // behind.
  if (request.cancel.load() != 0 || request.error.load() != 0) {
    RemoveFolderRecursive(folder);
  } else if (WriteIniValue(statusFile, "Main", "Status", "1") != 0) {
    request.SetError(kClearDownloadFolderText);
    RemoveFolderRecursive(folder);
  }
  request.SetDone();
}

std::thread StartUpdateDownload(std::shared_ptr<UpdateDownloadRequest> request, MakerServers servers,
                                std::string updatesFolder) {
  // The thread holds its own shared_ptr, keeping the request alive while it runs; the caller must
  // join or detach the returned thread.
  return std::thread([request = std::move(request), servers = std::move(servers),
                      updatesFolder = std::move(updatesFolder)] { DownloadUpdates(*request, servers, updatesFolder); });
}

// ---- Announcements ----

std::vector<std::string> PresentAnnouncements(const std::string& folder) {
  std::vector<std::string> present;
  FileFind find;
  const std::string base = folder.ends_with('/') ? folder : folder + "/";
  for (int r = FileFindFirst(base + "*.html", find, FIND_FILES); r == 0; r = FileFindNext(find)) {
    const std::string& name = find.name;
    // Only "*.html" names of exactly 13 characters whose first eight digits DateIntToDayNumber
    // accepts count as present. They are returned lowercased to match the list lines.
    if (name.size() != 13) continue;
    bool digits = true;
    for (int i = 0; i < 8; ++i) digits = digits && std::isdigit(static_cast<unsigned char>(name[i]));
    if (!digits || DateIntToDayNumber(std::atoi(name.substr(0, 8).c_str())) == 0) continue;
    present.push_back(Lower(name));
  }
  FileFindClose(find);
  return present;
}

std::vector<std::string> AnnouncementsToFetch(const std::string& listText, const std::vector<std::string>& present) {
  std::vector<std::string> fetch;
  for (const std::string& raw : Lines(listText)) {
    // Each list line is lowercased with leading blanks removed. Lines not starting with a digit,
    // present pages, refused names and repeats are skipped, and list order is kept.
    const std::string line = Lower(LeadingBlanksRemoved(raw));
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
    if (line.starts_with("20080715")) continue;
    if (std::find(present.begin(), present.end(), line) != present.end()) continue;
    if (!IsAcceptedAnnouncementName(line)) {
      LogEvent(EVENT_INFO | EVENT_ERROR, "Announcement name refused: " + Printable(line));
      continue;
    }
    if (std::find(fetch.begin(), fetch.end(), line) == fetch.end()) fetch.push_back(line);
  }
  return fetch;
}

int RunAnnouncementsDownload(const MakerServers& servers, bool quiet) {
  return RunAnnouncementsDownload(ReadUpdateFetch(servers), quiet);
}

int RunAnnouncementsDownload(const UpdateFetch& fetch, bool quiet) {
  std::string list;
  if (FetchPage(fetch.servers, AnnouncementListPath(fetch.early), &list, kPageCapacity, quiet, true, fetch.stop) != 0) {
    if (!quiet && !Stopped(fetch.stop))
      ShowMessageBox(nullptr, kAnnouncementsFailedText, kRequestFailedTitle, MB_OK | MB_ICONWARNING);
    // -1 means the list could not be fetched; otherwise the count of pages written is returned.
    return -1;
  }
  const std::string& folder = fetch.announceFolder;
  int written = 0;
  for (const std::string& name : AnnouncementsToFetch(list, PresentAnnouncements(folder))) {
    if (Stopped(fetch.stop)) break;
    // A page of a longer name is not listed as present, but it is not fetched again either.
    if (PathExists(folder + name)) continue;
    std::string page;
    // A page that fails is skipped and the rest are still tried.
    if (FetchAnnouncementOf(fetch, name, &page, kPageCapacity, quiet) != 0) continue;
    // The folder is created only once a page has arrived; if that fails, the loop stops.
    if (CreateFolderPath(folder) != 0) break;
    std::ofstream out(folder + name, std::ios::trunc);
    out << page;
    out.close();
    // A page counts only if the stream is still good after closing.
    if (out) ++written;
  }
  return written;
}

}  // namespace mv
