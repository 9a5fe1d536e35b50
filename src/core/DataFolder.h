// Copying, moving, measuring and cleaning up data folders.
//
// A data folder is a set of twelve standard subfolders, Morvelandium.ini and the library files
// of its library formulas (named by table usr, reached through DataTableHooks).
//
// - A copy never overwrites a file that is already in the target. It records every file and
//   folder it adds, so that a cancelled copy takes back exactly what it added and nothing that
//   was there before.
// - A move renames each part into the target (never replacing what is there; across file
//   systems it copies, syncs and then deletes the source) and on the first failure moves
//   everything back.
// - Nothing here follows a symbolic link into a folder: sizes, counts and deletes treat a link
//   as an entry of its own, and deleting a link deletes the link, never what it points to.
//
// Folders are given with a trailing "/".
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/Dates.h"
#include "core/LinkList.h"
#include "core/MessageBox.h"

namespace mv {

// The standard subfolders of a data folder, in the order in which they are copied and moved.
extern const std::array<const char*, 12> kStandardSubfolders;

// What the copy dialog shows; the worker fills it, the dialog reads it on its timer.
struct CopyProgress {
  std::string fileText;     // item 1221
  std::string percentText;  // item 1222
  int32_t barMinimum = 0;
  int32_t barMaximum = 0;
  int32_t barPosition = 0;
};

// The state shared by the copy dialog and its worker thread. The dialog writes only `cancel`;
// the worker writes the counts, the progress and `done`.
struct CopyJob {
  std::string source;  // source data folder
  std::string target;  // target data folder
  std::atomic<int32_t> total{0};
  std::atomic<int32_t> copied{0};
  std::atomic<int32_t> done{0};
  std::atomic<int32_t> cancel{0};
  WindowHandle dialog = nullptr;
  WindowHandle owner = nullptr;

  // Progress, under `mutex`.
  std::mutex mutex;
  CopyProgress progress;
  // Called by the worker after each progress change (may be empty).
  std::function<void(CopyJob&)> onProgress;

  // Files and folders this copy created, in creation order (worker only).
  std::vector<std::string> addedFiles;
  std::vector<std::string> addedFolders;

  CopyProgress Progress();
};

// The copy worker: counts the files, copies the standard subfolders, the library files
// (overwriting) and Morvelandium.ini (when the target has none); after a cancel it removes
// what it added. Sets `done` at the end.
void CopyDataFolderThread(CopyJob& job);
// Starts CopyDataFolderThread on its own thread; the result is not joinable when the thread
// could not be started.
std::thread StartCopyDataFolderThread(CopyJob& job);
// Copies a tree without overwriting: files already in the target stay as they are, files that
// cannot be copied are skipped. With a job: reports each file, counts it, records what it
// adds, leaves out the job's target folder when it lies inside the source, and stops once the
// job is cancelled. Returns 0.
int CopyFolderTree(const std::string& source, const std::string& target, CopyJob* job);
// Sets the progress texts for the file about to be copied: "Copying file k of n" and
// "p% Complete" with k the copied count plus one (at most the total); on the last file the
// bar's range becomes 0 to 100,000 and it is full, else its position is k + 1.
void ShowCopyProgress(CopyJob& job);

// "The copy is not complete.  Are you sure you wish to cancel?" and its title.
extern const char* const kCopyCancelQuestion;
extern const char* const kCopyCancelTitle;

// Moves a data folder into the target folder; 0 when moved, 1 when the source is no data
// folder or a move failed (everything moved so far is moved back; unless quiet the failure is
// shown).
[[nodiscard]] int MoveDataFolder(const std::string& source, const std::string& target, int quiet);

// Moves one file or folder without replacing anything at `to`; across file systems it copies
// (links stay links), syncs and deletes the source. 0 when moved, else errno, and the source
// is left as it was.
[[nodiscard]] int MovePath(const std::string& from, const std::string& to);

// Sizes in bytes and file counts.
int64_t GetDataFolderSize(const std::string& dataFolder);
int64_t GetTreeSize(const std::string& folder);
int64_t GetFolderSize(const std::string& folder);
int32_t CountFolderFiles(const std::string& folder);
int32_t CountTreeFiles(const std::string& folder);

// 0 when the folder does not exist; else deletes its files and removes it: 1 when it could not
// be removed (also when the path is a link or a file: it is left alone).
[[nodiscard]] int DeleteFolderAndFiles(const std::string& folder);
// 0 when the folder does not exist; else deletes its files matching the pattern ("*" and "?",
// letter case ignored): 1 when any delete failed.
[[nodiscard]] int DeleteMatchingFiles(const std::string& folder, std::string_view pattern);
// Deletes the folder with everything in it, deepest folders first; 1 when a folder could not
// be removed (it stops there) or the path is a link or a file, else 0.
[[nodiscard]] int DeleteFolderTree(const std::string& folder);
// Deletes the folder's files (a 10 ms pause when there were any), its subfolders the same way,
// then the folder, and pauses 10 ms. Always 0.
int RemoveFolderRecursive(const std::string& folder);

// The folder of the conditions files: the prices folder's "Conditions/".
std::string GetConditionsFolder();
// Deletes the sector index files ("*.idx") of the folder, empties table cdn, deletes the
// conditions folder with its files and sets the cdn counter (setting 238) to 0. The caller
// holds the database lock. Returns 0, 1 when a delete failed.
[[nodiscard]] int DeleteSectorIndexFiles(const std::string& indexFolder);
// Under the database lock: empties table cdn, deletes the files of the conditions folder (the
// folder stays) and sets the cdn counter to 0. Returns 0, 1 when a delete failed.
[[nodiscard]] int DeleteConditionFiles();

// One dated file of a signal setup folder.
struct SignalDateFile {
  DateInt date = 0;
  char dateText[20] = {};
  char path[260] = {};
};
// Clears the list, sets its compare mode to integers and fills it with the files
// "<data folder>RIVidirav/<signal setup>/<YYYYMMDD>.csv" (extension in any case) whose name is a
// valid date, sorted by date, each date once. 1 when the setup name cannot be a folder name
// (empty, "/", "." or ".."); else 0.
int ListSignalDateFiles(const std::string& signalSetup, LinkList& list);

// Backs the data folder up into the file on the calling thread through the registered backup
// routine; the routine's message comes back in `message`. Returns 0.
int RunBackupRequest(const std::string& dataFolder, const std::string& backupFile, std::string& message);

}  // namespace mv
