/*
 * Builds per-process snapshot folder names and removes what interrupted backups left behind. Each
 * snapshot folder name carries the id of the process that made it and a per-process counter. The
 * sweep deletes only folders whose id belongs to no running process. Temporary backup files in
 * backups/ are recognised by their name alone, and RemoveBackupLeftovers adds the snapshot sweep's
 * count to its own.
 */
#include "shell/BackupLeftovers.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "core/DataFolder.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSnapshotPrefix = "backup_snapshot_";

std::string SlashEnded(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// True when the snapshot folder's name carries the id of a process that no longer runs.
bool SnapshotOwnerGone(const std::string& name) {
  const std::string prefix = kSnapshotPrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  const size_t end = name.find('_', prefix.size());
  // For "backup_snapshot_4321_2" the digits are "4321"; with no later '_' the rest of the name is
  // taken.
  const std::string digits = name.substr(prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
  // Allowing nine digits at most keeps std::stol and the pid_t cast from overflowing.
  if (digits.empty() || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const pid_t pid = static_cast<pid_t>(std::stol(digits));
  if (pid == ::getpid()) return false;
  // Signal 0 only probes for the process. Just ESRCH counts as gone, so a live process of another
  // user (EPERM) keeps its folder.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// "<name>.mvb." followed by the six letters or digits of a temporary file's name.
bool IsBackupWriteTemp(const std::string& name) {
  const size_t dot = name.rfind('.');
  // Exactly six letters or digits must follow the last dot, and the part before it must be longer
  // than ".mvb" and end with it, so ".mvb.Ab12xZ" alone is not matched.
  if (dot == std::string::npos || name.size() - dot - 1 != 6) return false;
  if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dot) + 1, name.end(),
                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
    return false;
  }
  const std::string zip = name.substr(0, dot);
  return zip.size() > 4 && zip.compare(zip.size() - 4, 4, ".mvb") == 0;
}

}  // namespace

std::string NewBackupSnapshotFolder(const std::string& dataFolder) {
  // The counter is atomic, so threads of one process never share a number; the first call in
  // process 4321 ends in "backup_snapshot_4321_1/".
  static std::atomic<int> counter{0};
  return SlashEnded(dataFolder) + "temp/" + kSnapshotPrefix + std::to_string(::getpid()) + "_" +
         std::to_string(++counter) + "/";
}

int RemoveStaleBackupSnapshots(const std::string& dataFolder) {
  std::vector<fs::path> folders;
  std::error_code ec;
  for (auto it = fs::directory_iterator(SlashEnded(dataFolder) + "temp", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    // symlink_status does not follow links, so a link is never deleted as a snapshot. Paths are
    // collected first, so deleting cannot disturb the directory walk.
    if (it->symlink_status(ec).type() == fs::file_type::directory && SnapshotOwnerGone(it->path().filename().string())) {
      folders.push_back(it->path());
    }
  }
  int removed = 0;
  for (const fs::path& folder : folders) removed += DeleteFolderTree(folder.string()) == 0 ? 1 : 0;
  return removed;
}

int RemoveBackupLeftovers(const std::string& dataFolder) {
  const std::string data = SlashEnded(dataFolder);
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::directory_iterator(data + "backups", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (it->symlink_status(ec).type() == fs::file_type::regular && IsBackupWriteTemp(it->path().filename().string())) {
      files.push_back(it->path());
    }
  }
  // A missing folder ends its walk with no items. Only successful removals are counted, from both
  // kinds added together.
  int removed = RemoveStaleBackupSnapshots(data);
  for (const fs::path& file : files) removed += fs::remove(file, ec) ? 1 : 0;
  return removed;
}

}  // namespace mv
