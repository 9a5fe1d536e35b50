#include "shell/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/Files.h"
#include "core/Folders.h"

namespace mv {
namespace {

constexpr char kGlobalLockName[] = "MorvelandiumV3_Instance";
constexpr char kDataFolderLockName[] = "Morvelandium.lock";
constexpr char kKitloaderMark[] = "Kitloader";

std::mutex g_lockMutex;
int g_globalFd = -1;
int g_installationFd = -1;

// 64-bit FNV-1a of a text as 16 hexadecimal digits: short names for long paths.
std::string HashText(std::string_view text) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return digits;
}

int OpenLockFile(const std::string& name) {
  const std::string path = InstanceLockFolder() + name;
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// 1 when another open file holds a lock on the file (an exclusive try fails), else 0.
int LockIsHeld(const std::string& name) {
  const int fd = OpenLockFile(name);
  if (fd < 0) return 0;
  int held = 0;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) held = errno == EWOULDBLOCK ? 1 : 0;
  ::close(fd);
  return held;
}

std::string FolderWithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Who the file says holds its lock: what the holder wrote right after taking it.
FolderLockHolder ReadLockHolder(int fd) {
  char text[64] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n > 0 && std::string_view(text, static_cast<size_t>(n)).starts_with(kKitloaderMark)) {
    return FolderLockHolder::Kitloader;
  }
  return FolderLockHolder::Program;
}

}  // namespace

std::string DataFolderLockPath(const std::string& dataFolder) {
  return FolderWithSlash(dataFolder) + kDataFolderLockName;
}

int LockDataFolder(const std::string& dataFolder, FolderLockHolder self, FolderLockHolder* holder) {
  const std::string path = DataFolderLockPath(dataFolder);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // A lock file another user made (Kitloader run by root, say) still serves for the lock.
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -2;
  // A file made by root for the folder's owner stays usable by the owner's program.
  struct stat file {}, folder {};
  if (::geteuid() == 0 && ::fstat(fd, &file) == 0 && ::stat(FolderWithSlash(dataFolder).c_str(), &folder) == 0 &&
      file.st_uid != folder.st_uid) {
    (void)::fchown(fd, folder.st_uid, folder.st_gid);
  }
  // A check (DataFolderLockHolder) holds the lock only for an instant: try again for a moment
  // before taking the lock as held.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    if (!held || std::chrono::steady_clock::now() >= until) {
      if (held && holder) *holder = ReadLockHolder(fd);
      ::close(fd);
      return held ? -1 : -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string mark = std::string(self == FolderLockHolder::Kitloader ? kKitloaderMark : "Morvelandium") + " " +
                           std::to_string(::getpid()) + "\n";
  // Best effort: a file that cannot be written (another user's) reads as the program's.
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, mark.data(), mark.size(), 0);
  }
  return fd;
}

FolderLockHolder DataFolderLockHolder(const std::string& dataFolder) {
  const int fd = ::open(DataFolderLockPath(dataFolder).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return FolderLockHolder::None;
  FolderLockHolder holder = FolderLockHolder::None;
  // A shared try: two checks at once do not see each other.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) holder = ReadLockHolder(fd);
  }
  ::close(fd);
  return holder;
}

const char* FolderLockHolderName(FolderLockHolder holder) {
  return holder == FolderLockHolder::Kitloader ? kKitloaderMark : "Morvelandium";
}

std::string InstanceLockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder;
  if (runtime && runtime[0] == '/') {
    folder = runtime;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folder += "/Morvelandium/";
    ::mkdir(folder.c_str(), 0700);
    folder += HashText(GetBaseDataFolder()) + "/";
    ::mkdir(folder.c_str(), 0700);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return folder;
  }
  return GetCommonFolder();
}

int AnyCopyRuns() { return LockIsHeld(kGlobalLockName); }

int IsInstallationInUse(const std::string& installation) {
  return DataFolderLockHolder(GetBaseDataFolder() + installation + "/") != FolderLockHolder::None ? 1 : 0;
}

int TakeInstanceLocks(const std::string& installation, FolderLockHolder* holder) {
  std::lock_guard<std::mutex> guard(g_lockMutex);
  if (g_installationFd >= 0) return 0;
  const std::string dataFolder = GetBaseDataFolder() + installation + "/";
  // A folder that cannot be made fails the lock file's open, which reports it.
  (void)CreateFolderPath(dataFolder);
  const int own = LockDataFolder(dataFolder, FolderLockHolder::Program, holder);
  if (own == -1) return 1;
  if (own < 0) return 2;
  // Without the global lock (its folder unusable) the data folder's is still held: Kitloader
  // must see this copy whatever else fails.
  const int global = OpenLockFile(kGlobalLockName);
  if (global >= 0) ::flock(global, LOCK_SH);
  g_globalFd = global;
  g_installationFd = own;
  return global >= 0 ? 0 : 2;
}

void ReleaseInstanceLocks() {
  std::lock_guard<std::mutex> guard(g_lockMutex);
  for (int* fd : {&g_installationFd, &g_globalFd}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

std::string InstanceSocketPath(const std::string& installation) {
  std::string path = InstanceLockFolder() + "MVInstance_" + installation + ".sock";
  // A socket path is limited to 107 bytes: a long one moves to the temporary folder under a
  // name made from the whole path.
  if (path.size() > 100) {
    path = "/tmp/mv-" + std::to_string(::getuid()) + "-" + HashText(path) + ".sock";
  }
  return path;
}

}  // namespace mv
