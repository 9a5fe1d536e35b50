/*
 * Carries out, and at start finishes or discards, the swap of staged folders into the data folder.
 * CommitRestoreSwap checks each name and records it in a journal, marked by whether the staging
 * folder holds a copy, then hands over to FinishSwap. FinishSwap moves live folders aside into the
 * old folder and staged ones into place, renames the top-level staged files over theirs and merges
 * logs/ file by file. It then deletes both work folders and removes the journal last.
 * RecoverInterruptedRestore reruns FinishSwap from a whole journal, or else deletes leftover work
 * folders.
 */
#include "shell/RestoreSwap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/DataFolder.h"
#include "core/EventSink.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// ReadJournal rejects any file whose first line is not exactly this text.
constexpr const char* kJournalHeader = "Morvelandium restore swap 1";

// The test hook, read and written only under g_hookMutex.
std::mutex g_hookMutex;
RestoreStepHook g_hook;

// Example: "/data" becomes "/data/", while "/data/" and an empty text come back unchanged.
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Accepts only a name for exactly one entry directly inside the data folder, so data + name cannot
// reach outside it or be the folder itself.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// symlink_status does not follow links, so a link counts as existing even when its target is gone,
// and a link is moved rather than its target; a status error counts as absent.
bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// A link to a folder is not a folder here.
bool IsFolder(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

// Makes the file's contents and its name durable before the swap relies on them.
void SyncPath(const std::string& path, int flags) {
  // A file that cannot be opened is simply not synced; the caller goes on either way.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Folders keep the order given; the flag is fixed when the journal is written, because a staged
// copy is gone once it has been moved into place.
struct Journal {
  std::vector<std::pair<std::string, bool>> folders;  // name, present in the staging folder
};

// Writes a .tmp, syncs it, renames it over the journal and syncs the folder, so a crash leaves the
// whole journal or none. Each line after the header is '+' or '-' and a name, e.g. "+system".
int WriteJournal(const std::string& data, const Journal& journal, std::string& error) {
  const std::string path = data + kRestoreJournal;
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << kJournalHeader << '\n';
    for (const auto& [name, present] : journal.folders) out << (present ? '+' : '-') << name << '\n';
    out.flush();
    if (!out) {
      error = "the restore journal could not be written: " + temp;
      return 1;
    }
  }
  SyncPath(temp, O_RDONLY);
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    error = "the restore journal could not be written: " + path;
    return 1;
  }
  SyncPath(data, O_RDONLY | O_DIRECTORY);
  return 0;
}

// 0 and the journal; 1 when there is none or it is not one of ours.
int ReadJournal(const std::string& data, Journal& journal) {
  std::ifstream in(data + kRestoreJournal, std::ios::binary);
  if (!in) return 1;
  std::string line;
  if (!std::getline(in, line) || line != kJournalHeader) return 1;
  while (std::getline(in, line)) {
    // One malformed line, such as "+" alone or "*system", rejects the whole journal.
    if (line.size() < 2 || (line[0] != '+' && line[0] != '-')) return 1;
    std::string name = line.substr(1);
    // The same check as at commit, so no name read back can point outside the data folder.
    if (!IsPlainName(name)) return 1;
    journal.folders.emplace_back(std::move(name), line[0] == '+');
  }
  return 0;
}

// Renames `from` over `to` (a file), creating the folders of `to`.
int MoveFileOver(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  // On POSIX, std::rename replaces an existing destination file in one step; a missing parent
  // folder shows up here as a failed rename.
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    error = "could not move " + from.string() + " to " + to.string();
    return 1;
  }
  return 0;
}

// Moves every file below the staged folder into the same place below the live one.
int MergeFiles(const fs::path& staged, const fs::path& live, std::string& error) {
  std::error_code ec;
  std::vector<fs::path> files;
  // The files are listed first and moved afterwards, so the moves cannot disturb the walk.
  for (auto it = fs::recursive_directory_iterator(staged, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) {
    error = "could not read " + staged.string();
    return 1;
  }
  for (const fs::path& file : files) {
    // Keeps each file's place: staged/a/b.log goes to live/a/b.log; live files with no staged
    // counterpart stay.
    if (MoveFileOver(file, live / file.lexically_relative(staged), error) != 0) return 1;
  }
  return 0;
}

// Carries the swap the journal describes forward from wherever it stopped.
int FinishSwap(const std::string& data, const Journal& journal, std::string& error) {
  const fs::path staging = data + kRestoreStagingFolder;
  const fs::path old = data + kRestoreOldFolder;
  std::error_code ec;
  fs::create_directories(old, ec);
  int aside = 0;
  for (const auto& [name, present] : journal.folders) {
    const fs::path live = data + name;
    const fs::path staged = staging / name;
    const fs::path kept = old / name;
    // The live folder is the old one while its staged copy still waits, or (for a folder the
    // backup lacks) until it has gone aside.
    const bool liveIsOld = present ? IsFolder(staged) : true;
    // Example: for "+system" with restore_staging/system still there, the live folder goes aside
    // and the staged one takes its place. On a rerun the staged copy is gone, so the live folder,
    // now the new one, stays.
    if (liveIsOld && Exists(live)) {
      fs::path target = kept;
      while (Exists(target)) target = old / (name + "." + std::to_string(++aside));
      if (std::rename(live.c_str(), target.c_str()) != 0) {
        error = "could not move " + live.string() + " aside";
        return 1;
      }
    }
    if (present && IsFolder(staged)) {
      if (std::rename(staged.c_str(), live.c_str()) != 0) {
        error = "could not move " + staged.string() + " into place";
        return 1;
      }
    }
    PassRestorePoint("swap-folder");
  }
  // The files kept in place and overwritten: the settings file, the libraries, the logs.
  std::vector<fs::path> topFiles;
  // Only regular files directly inside the staging folder; folders there are skipped.
  for (auto it = fs::directory_iterator(staging, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) topFiles.push_back(it->path());
  }
  for (const fs::path& file : topFiles) {
    if (MoveFileOver(file, data + file.filename().string(), error) != 0) return 1;
    PassRestorePoint("swap-files");
  }
  // logs/ is merged rather than swapped, so live logs that the backup lacks are kept.
  if (IsFolder(staging / "logs") && MergeFiles(staging / "logs", data + "logs", error) != 0) return 1;
  SyncPath(data, O_RDONLY | O_DIRECTORY);
  PassRestorePoint("cleanup");
  // The journal is removed only after both work folders are deleted, so an interruption before
  // then leaves it for the next start to rerun.
  if (DeleteFolderTree(old.string()) != 0) {
    error = "could not delete " + old.string();
    return 1;
  }
  PassRestorePoint("cleanup-staging");
  if (DeleteFolderTree(staging.string()) != 0) {
    error = "could not delete " + staging.string();
    return 1;
  }
  std::remove((data + kRestoreJournal).c_str());
  return 0;
}

}  // namespace

int CommitRestoreSwap(const std::string& dataFolder, const std::vector<std::string>& folders, std::string& error) {
  const std::string data = WithSlash(dataFolder);
  Journal journal;
  for (const std::string& name : folders) {
    // Every name is checked before the journal is written, so a bad name leaves nothing changed.
    if (!IsPlainName(name)) {
      error = "not a folder of the data folder: " + name;
      return 1;
    }
    journal.folders.emplace_back(name, IsFolder(data + kRestoreStagingFolder + name));
  }
  // From here on the restore only goes forward; a later failure leaves the journal behind.
  if (WriteJournal(data, journal, error) != 0) return 1;
  PassRestorePoint("journal");
  return FinishSwap(data, journal, error);
}

int RecoverInterruptedRestore(const std::string& dataFolder) {
  const std::string data = WithSlash(dataFolder);
  // A .tmp is a journal that never reached its rename, so no folder has moved yet.
  std::remove((data + kRestoreJournal + std::string(".tmp")).c_str());
  Journal journal;
  if (ReadJournal(data, journal) == 0) {
    std::string error;
    if (FinishSwap(data, journal, error) != 0) {
      LogEvent(EVENT_ERROR, "The interrupted restore could not be finished: " + error);
      return -1;
    }
    LogEvent(EVENT_INFO, "An interrupted restore was finished.");
    return 1;
  }
  if (Exists(data + kRestoreJournal)) {
    // Not a journal this program wrote whole: the swap never started, as the journal is
    // renamed into place before the first folder moves.
    std::remove((data + kRestoreJournal).c_str());
  }
  int result = 0;
  // With no journal nothing was swapped, so both work folders are removed; a failed delete returns
  // -1 at once.
  for (const char* folder : {kRestoreStagingFolder, kRestoreOldFolder}) {
    if (!Exists(data + folder)) continue;
    if (DeleteFolderTree(data + folder) != 0) return -1;
    result = 2;
  }
  if (result == 2) LogEvent(EVENT_INFO, "An unfinished restore was discarded; the installation is unchanged.");
  return result;
}

void SetRestoreStepHookForTesting(RestoreStepHook hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_hook = std::move(hook);
}

void PassRestorePoint(const char* point) {
  // Copied under the lock and called outside it, so the hook can call SetRestoreStepHookForTesting
  // without deadlocking on the non-recursive mutex.
  RestoreStepHook hook;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    hook = g_hook;
  }
  if (hook) hook(point);
}

}  // namespace mv
