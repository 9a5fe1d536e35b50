#include "net/SymbolListDownload.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/AppState.h"
#include "core/Clock.h"
#include "core/DataFolder.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/MessageBox.h"
#include "core/StatusDialog.h"
#include "net/FtpSession.h"

namespace mv {

namespace {

constexpr const char* kListsRemoteFolder = "/ftp/pub/download/lists";
constexpr size_t kListErrorLength = 230;

// The file's bytes; a missing file reads as empty.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ServerName(const std::string& localName) {
  std::string name;
  for (char c : localName) {
    if (c != ' ') name += c;
  }
  if (name.ends_with(".txt")) name.replace(name.size() - 4, 4, ".csv");
  return name;
}

std::string ParentFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::vector<SymbolListFile> SymbolListFiles() {
  std::vector<SymbolListFile> files;
  for (const char* name : {"United States.txt", "United States Alternate.txt", "Canada.txt"}) {
    files.push_back({name, ServerName(name), MakeSectorListPath(name)});
  }
  files.push_back({"Symbols.csv", "Symbols.csv", MakeSymbolListPath("", "United States", 0, "Symbols.csv")});
  files.push_back({"Symbols_Canada.csv", "Symbols_Canada.csv", MakeSymbolListPath("", "Canada", 0, "Symbols_Canada.csv")});
  return files;
}

std::string SymbolListBackupPath(const std::string& installed, int32_t today) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "_backup_%08d", static_cast<int>(today));
  const size_t slash = installed.rfind('/');
  const size_t dot = installed.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return installed + stamp;
  return installed.substr(0, dot) + stamp + installed.substr(dot);
}

SymbolListPlaces CurrentSymbolListPlaces() { return {SymbolListFiles(), GetDataFolder() + "templists/"}; }

SymbolListOutcome DownloadSymbolLists(const MakerServers& servers, bool showStatus) {
  return DownloadSymbolLists(servers, showStatus, CurrentSymbolListPlaces(), nullptr);
}

SymbolListOutcome DownloadSymbolLists(const MakerServers& servers, bool showStatus, const SymbolListPlaces& places,
                                      const std::atomic<int32_t>* stop) {
  SymbolListOutcome outcome;
  const std::string& scratch = places.scratch;
  const std::vector<SymbolListFile>& files = places.files;
  // A folder that cannot be made fails the first file written into it, which reports it.
  (void)CreateFolderPath(scratch);
  StatusRequest status;
  const auto stopped = [&] {
    return status.cancelled.load() != 0 || ProgramClosing.load() != 0 || (stop != nullptr && stop->load() != 0);
  };
  bool shown = false;
  if (showStatus) {
    status.title = "Refresh Status";
    status.SetLine(0, "Downloading files...");
    status.SetLine(1, "Please Wait...");
    shown = ShowStatusDialog(status) == 0;
  }
  FtpSession session;
  FtpSessionInit(session);
  session.UseTls = servers.ftpTls;
  // The box's Cancel stops the connect and the folder change too.
  session.Cancel = &status.cancelled;
  session.Stop = stop;
  if (servers.ftpHost.empty()) {
    outcome.error = kNoFtpServerText;
  } else if (FtpSessionConnect(session, servers.ftpHost, servers.ftpUser, servers.ftpPassword, "", servers.ftpPort) !=
             0) {
    outcome.error = kSymbolConnectFailedText;
  } else if (FtpSessionChangeDir(session, kListsRemoteFolder) != 0) {
    outcome.error = FtpSessionLastError(session).substr(0, kListErrorLength);
  } else {
    FtpSessionSetOption(session, 1);
    for (const SymbolListFile& file : files) {
      if (FtpSessionGetFileWithProgress(session, scratch + file.localName, file.serverName, FtpProgress(), nullptr,
                                        &status.cancelled) != 0) {
        outcome.error = FtpSessionLastError(session).substr(0, kListErrorLength);
        if (outcome.error.empty()) outcome.error = "The file " + file.serverName + " could not be downloaded.";
        break;
      }
      if (stopped()) break;
    }
  }
  // A cancel that ended the connect or the folder change is no failure to report.
  outcome.cancelled = stopped();
  if (outcome.cancelled) outcome.error.clear();
  FtpSessionDisconnect(session);
  if (shown) CloseStatusDialog(status);

  if (outcome.error.empty() && !outcome.cancelled) {
    const int32_t today = TodayDate();
    for (const SymbolListFile& file : files) {
      const std::string downloaded = scratch + file.localName;
      // The contents are compared whole: a sum of the bytes would miss lines that only moved.
      const std::string fresh = FileBytes(downloaded);
      if (fresh != FileBytes(file.installed)) {
        const std::string backup = SymbolListBackupPath(file.installed, today);
        // One backup a day: the first of the day stays. A missing installed copy has none.
        // Best effort: a file not copied is missing later, where its reader reports it.
        if (PathExists(file.installed) && !PathExists(backup)) (void)CopyFileBytes(file.installed, backup, 1);
        // A folder that cannot be made fails the first file written into it, which reports it.
        (void)CreateFolderPath(ParentFolder(file.installed));
        if (ReplaceWithCopy(downloaded, file.installed) == 0) ++outcome.changed;
      }
      std::remove(downloaded.c_str());
    }
  }
  RemoveFolderRecursive(scratch);

  if (outcome.cancelled) {
    // The user stopped it: no report.
  } else if (!outcome.error.empty()) {
    outcome.text = kSymbolRefreshErrorText + outcome.error;
    outcome.title = kSymbolRefreshErrorTitle;
    outcome.flags = MB_OK | MB_ICONWARNING;
  } else if (outcome.changed > 0) {
    outcome.text = kSymbolListsRefreshedText;
    outcome.title = "Complete";
    outcome.flags = MB_OK | MB_ICONINFORMATION;
  } else {
    outcome.text = kSymbolListsUpToDateText;
    outcome.title = "No Changes";
    outcome.flags = MB_OK | MB_ICONINFORMATION;
  }
  return outcome;
}

SymbolListOutcome RunSymbolListDownload(const MakerServers& servers) {
  return RunSymbolListDownload(servers, CurrentSymbolListPlaces(), nullptr);
}

SymbolListOutcome RunSymbolListDownload(const MakerServers& servers, const SymbolListPlaces& places,
                                        const std::atomic<int32_t>* stop) {
  SymbolListOutcome outcome = DownloadSymbolLists(servers, true, places, stop);
  if (!outcome.cancelled) ShowMessageBox(nullptr, outcome.text, outcome.title, outcome.flags);
  return outcome;
}

}  // namespace mv
