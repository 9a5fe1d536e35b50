/*
 * Resolves each setup's signal folder under the signals folder, then creates, renames, deletes or
 * prunes it, and reads the date out of a daily file name. Every public operation except the name
 * parser starts with ResolveSignalFolder, which rejects an unsafe name, a signals folder that is
 * neither missing nor a real folder, and a setup folder that is a link. Kinds are read with lstat,
 * so a link is seen as a link and never followed.
 */
#include "signals/SignalFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include "core/Folders.h"
#include "signals/SignalSetups.h"

namespace mv {
namespace fs = std::filesystem;
namespace {

// Missing stands for any lstat failure, not only a path that does not exist.
enum class EntryKind { Missing, Folder, Link, Other };

// What stands at the path, without following a link.
EntryKind KindOf(const fs::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return EntryKind::Missing;
  if (S_ISLNK(st.st_mode)) return EntryKind::Link;
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  return EntryKind::Other;
}

// lstat makes a link to a regular file count as not regular, so pruning never deletes through a
// link.
bool IsRegularFile(const fs::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A null `why` drops the message; callers that only need the result pass nothing.
void SetWhy(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

// Removes a real folder and everything in it. Links inside are removed as links, never
// followed.
bool RemoveFolderTree(const fs::path& folder) {
  std::error_code ec;
  // The error_code overload does not throw; success needs both no error and nothing left at the
  // path afterwards.
  fs::remove_all(folder, ec);
  return !ec && KindOf(folder) == EntryKind::Missing;
}

}  // namespace

fs::path SignalsRootFolder() { return fs::path(GetDataFolder()) / "RIVidirav"; }

bool ResolveSignalFolder(std::string_view setupName, fs::path& folder, std::string* why) {
  if (!IsSafeSignalFolderName(setupName)) {
    SetWhy(why, "The Signal Name cannot be used as a folder name: " + std::string(setupName));
    return false;
  }
  const fs::path root = SignalsRootFolder();
  const EntryKind rootKind = KindOf(root);
  if (rootKind != EntryKind::Missing && rootKind != EntryKind::Folder) {
    SetWhy(why, "The signals folder is not a real folder: " + root.string());
    return false;
  }
  folder = root / fs::path(std::string(setupName));
  // A safe name holds no separator and is not "." or "..", so the folder is a direct child of
  // the signals folder; check it all the same before anything is touched.
  if (folder.parent_path() != root || folder.filename() == "." || folder.filename() == "..") {
    SetWhy(why, "The Signal folder lies outside the signals folder: " + folder.string());
    return false;
  }
  // Only a link fails here; a missing folder or a file passes, and each caller checks the kind it
  // needs.
  const EntryKind kind = KindOf(folder);
  if (kind == EntryKind::Link) {
    SetWhy(why, "The Signal folder is a link: " + folder.string());
    return false;
  }
  return true;
}

bool SignalFilePath(std::string_view setupName, DateInt date, fs::path& file) {
  fs::path folder;
  if (!ResolveSignalFolder(setupName, folder)) return false;
  char name[32];
  // An eight-digit date gives a twelve-character name, the only length SignalFileNameDate accepts;
  // a smaller value is zero-padded.
  std::snprintf(name, sizeof name, "%08d.csv", static_cast<int>(date));
  file = folder / name;
  return true;
}

int CreateSignalFolder(std::string_view setupName) {
  fs::path folder;
  if (!ResolveSignalFolder(setupName, folder)) return 1;
  const fs::path root = folder.parent_path();
  std::error_code ec;
  // An error from create_directories is ignored; the next kind check decides the result.
  if (KindOf(root) == EntryKind::Missing) fs::create_directories(root, ec);
  if (KindOf(root) != EntryKind::Folder) return 1;
  // EEXIST is tolerated because the folder may appear between the check and mkdir; the final kind
  // check decides.
  if (KindOf(folder) == EntryKind::Missing && mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return 1;
  return KindOf(folder) == EntryKind::Folder ? 0 : 1;
}

DialogCheck RenameSignalFolder(std::string_view oldName, std::string_view newName) {
  // Names are compared byte for byte, so a change of letter case still moves the folder.
  if (oldName == newName) return {};
  fs::path from;
  fs::path to;
  std::string why;
  if (!ResolveSignalFolder(oldName, from, &why) || !ResolveSignalFolder(newName, to, &why)) {
    return {why, "Rename Signal Folder", 0};
  }
  // A setup that never wrote signals has no folder, and there is nothing to move.
  if (KindOf(from) == EntryKind::Missing) return {};
  if (KindOf(from) != EntryKind::Folder) {
    return {"The Signal folder is not a real folder: " + from.string(), "Rename Signal Folder", 0};
  }
  switch (KindOf(to)) {
    case EntryKind::Missing:
      break;
    case EntryKind::Folder: {
      // An empty folder left behind holds nothing to lose; a folder with files may be another
      // setup's and is never replaced.
      std::error_code ec;
      // rmdir removes only an empty directory, so a file added after the emptiness check makes it
      // fail and the rename is refused.
      if (fs::is_empty(to, ec) && !ec && rmdir(to.c_str()) == 0) break;
      [[fallthrough]];
    }
    default:
      return {"The Signal folder could not be renamed because a folder of the new name already exists: " +
                  to.string(),
              "Rename Signal Folder", 0};
  }
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    return {"The Signal folder could not be renamed: " + from.string(), "Rename Signal Folder", 0};
  }
  return {};
}

int DeleteSignalFolder(std::string_view setupName) {
  fs::path folder;
  if (!ResolveSignalFolder(setupName, folder)) return 1;
  switch (KindOf(folder)) {
    case EntryKind::Missing:
      return 0;
    case EntryKind::Folder:
      return RemoveFolderTree(folder) ? 0 : 1;
    default:
      return 1;
  }
}

DateInt SignalFileNameDate(std::string_view fileName) {
  // Twelve characters are eight digits plus ".csv"; OR-ing 0x20 folds ASCII capitals, so ".CSV"
  // matches too.
  if (fileName.size() != 12) return 0;
  const std::string_view ext = fileName.substr(8);
  if (ext[0] != '.' || (ext[1] | 0x20) != 'c' || (ext[2] | 0x20) != 's' || (ext[3] | 0x20) != 'v') return 0;
  DateInt date = 0;
  for (size_t i = 0; i < 8; ++i) {
    const char c = fileName[i];
    if (c < '0' || c > '9') return 0;
    date = date * 10 + (c - '0');
  }
  // A digit string that is not a valid date (a month of 13, say) yields day number 0 and is
  // rejected.
  return DateIntToDayNumber(date) != 0 ? date : 0;
}

int PruneSignalFiles(std::string_view setupName, int32_t daysToKeep) {
  fs::path folder;
  if (!ResolveSignalFolder(setupName, folder)) return -1;
  // A folder that does not exist has nothing to prune: 0 files deleted.
  if (KindOf(folder) != EntryKind::Folder) return KindOf(folder) == EntryKind::Missing ? 0 : -1;
  std::vector<std::string> names;
  std::error_code ec;
  // A listing error ends the loop, and the function returns -1 before anything is deleted.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (SignalFileNameDate(name) != 0 && IsRegularFile(it->path())) names.push_back(name);
  }
  if (ec) return -1;
  // Fixed-width digit names sort in date order, oldest first.
  std::sort(names.begin(), names.end());
  // At least the newest file stays: pruning runs after the day's file is written, and a stored
  // 0 must not delete the file the run has just made.
  const int64_t surplus = static_cast<int64_t>(names.size()) - std::max<int32_t>(daysToKeep, 1);
  int deleted = 0;
  for (int64_t i = surplus - 1; i >= 0; --i) {
    // The first failed unlink returns -1; files already deleted stay deleted.
    if (unlink((folder / names[static_cast<size_t>(i)]).c_str()) != 0) return -1;
    ++deleted;
  }
  return deleted;
}

}  // namespace mv
