#include "shell/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "core/Files.h"
#include "core/Folders.h"

namespace mv {
namespace {

constexpr char kGlobalLockName[] = "MorvelandiumV3_Instance";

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

}  // namespace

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

int IsInstallationInUse(const std::string& installation) { return LockIsHeld("MVInstance_" + installation); }

int TakeInstanceLocks(const std::string& installation) {
  std::lock_guard<std::mutex> guard(g_lockMutex);
  if (g_installationFd >= 0) return 0;
  const int global = OpenLockFile(kGlobalLockName);
  if (global < 0) return 2;
  const int own = OpenLockFile("MVInstance_" + installation);
  if (own < 0) {
    ::close(global);
    return 2;
  }
  if (::flock(own, LOCK_EX | LOCK_NB) != 0) {
    ::close(own);
    ::close(global);
    return 1;
  }
  ::flock(global, LOCK_SH);
  g_globalFd = global;
  g_installationFd = own;
  return 0;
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
