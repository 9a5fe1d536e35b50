// Refreshing the symbol and sector lists that the program ships with from the maker's FTP
// server (see ProgramUpdates.h for the server settings): five files are fetched into the data
// folder's "templists/"; only when all five arrived, each installed list whose content differs
// is replaced, after a copy of the old one was kept under a dated backup name (one per day: an
// existing backup of that name stays). The scratch folder is removed in every case.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "net/ProgramUpdates.h"

namespace mv {

struct SymbolListFile {
  std::string localName;   // "United States.txt"
  std::string serverName;  // "UnitedStates.csv"
  std::string installed;   // the installed copy's path
};

// The five lists, in download order, with their installed copies in the current data folder.
std::vector<SymbolListFile> SymbolListFiles();

// Where a refresh works, taken when it starts (on the thread that starts it): the five lists
// with their installed copies and the scratch folder, all in the data folder of that moment.
struct SymbolListPlaces {
  std::vector<SymbolListFile> files;
  std::string scratch;  // the data folder's "templists/"
};
SymbolListPlaces CurrentSymbolListPlaces();
// "Canada.txt" on 2009-06-15 gives "Canada_backup_20090615.txt" (beside the installed copy).
std::string SymbolListBackupPath(const std::string& installed, int32_t today);

constexpr const char* kSymbolConnectFailedText = "Failed to connect to the server.";
constexpr const char* kSymbolRefreshErrorText = "Error refreshing your symbol lists: ";
constexpr const char* kSymbolRefreshErrorTitle = "Error Refreshing Symbols";
constexpr const char* kSymbolListsRefreshedText = "Your symbol and sector lists have now been refreshed.";
constexpr const char* kSymbolListsUpToDateText = "Your symbol and sector lists are already up to date.";

struct SymbolListOutcome {
  std::string error;  // "" when all five arrived
  bool cancelled = false;  // the status box's Cancel (or the program's exit) stopped it
  int changed = 0;    // installed lists replaced
  // The report box: text, title and flags.
  std::string text;
  std::string title;
  unsigned flags = 0;
};

// The refresh on the calling thread: fetch (with the status box "Refresh Status" while the files
// come, when `showStatus`), compare, replace, clean up. The report is returned, not shown. The
// box's Cancel, or the program closing, stops the work at once (the connect and folder change
// included): nothing is replaced and the outcome is cancelled, with no report text.
// `stop`, when given, stops it as the box's Cancel does (the program's end, joining the thread
// that runs it). Without `places` it works in the current data folder.
SymbolListOutcome DownloadSymbolLists(const MakerServers& servers, bool showStatus);
SymbolListOutcome DownloadSymbolLists(const MakerServers& servers, bool showStatus, const SymbolListPlaces& places,
                                      const std::atomic<int32_t>* stop);
// DownloadSymbolLists with its status box, and then its report box (none after a cancel).
SymbolListOutcome RunSymbolListDownload(const MakerServers& servers);
SymbolListOutcome RunSymbolListDownload(const MakerServers& servers, const SymbolListPlaces& places,
                                        const std::atomic<int32_t>* stop);

}  // namespace mv
