#include "jobs/CommandProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace mv {
namespace {

int32_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct ProcessStat {
  pid_t group = 0;
  uint64_t start = 0;
  char state = 0;
};

// The process group (field 5), state (field 3) and start time (field 22) of /proc/<pid>/stat;
// false when the process does not exist. The name field may hold blanks and parentheses: the
// fields are counted from its last ')'.
bool ReadProcessStat(pid_t pid, ProcessStat& info) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!in || !std::getline(in, text)) return false;
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  for (int number = 3; number <= 22 && fields >> field; ++number) {
    if (number == 3) info.state = field.empty() ? 0 : field[0];
    if (number == 5) info.group = static_cast<pid_t>(std::strtol(field.c_str(), nullptr, 10));
    if (number == 22) {
      info.start = std::strtoull(field.c_str(), nullptr, 10);
      return true;
    }
  }
  return false;
}

std::string BootId() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id;
}

// How many processes of the group still run (zombies waiting to be collected do not count):
// those of the mark's group that started no earlier than its first process.
int CountGroupMembers(const ProcessGroupMark& mark) {
  int count = 0;
  DIR* dir = opendir("/proc");
  if (!dir) return 0;
  while (dirent* entry = readdir(dir)) {
    pid_t pid = 0;
    const char* name = entry->d_name;
    const char* end = name + std::strlen(name);
    if (std::from_chars(name, end, pid).ptr != end || pid <= 0) continue;
    ProcessStat info;
    if (ReadProcessStat(pid, info) && info.group == mark.group && info.start >= mark.leaderStart && info.state != 'Z') {
      ++count;
    }
  }
  closedir(dir);
  return count;
}

// Waits up to five seconds until nothing of the group runs; true when nothing does.
bool WaitGroupGone(const ProcessGroupMark& mark) {
  for (int i = 0; i < 100; ++i) {
    if (CountGroupMembers(mark) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return CountGroupMembers(mark) == 0;
}

}  // namespace

int StartChildProcess(const std::vector<std::string>& arguments, const std::string& folder, pid_t* pid) {
  *pid = -1;
  if (arguments.empty() || arguments[0].empty()) return ENOENT;
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (IsFolder(folder)) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  int rc = posix_spawnp(pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) *pid = -1;
  return rc;
}

int PollChildProcess(pid_t pid, int32_t* exitCode) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return 0;
  *exitCode = r == pid ? ExitCodeOf(status) : -1;
  return 1;
}

void TerminateChildProcessGroup(pid_t pid) {
  // kill(-0) would reach the program's own group and kill(-1) every process it may signal.
  if (pid <= 1) return;
  kill(-pid, SIGTERM);
  int32_t code = 0;
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    ended = PollChildProcess(pid, &code) != 0;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Whatever the process started and left behind in its group goes too.
  kill(-pid, SIGKILL);
  if (!ended) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

ProcessGroupMark MarkProcessGroup(pid_t leader) {
  ProcessGroupMark mark;
  ProcessStat info;
  if (leader <= 1 || !ReadProcessStat(leader, info) || info.group != leader) return mark;
  mark.group = leader;
  mark.leaderStart = info.start;
  mark.boot = BootId();
  return mark;
}

std::string FormatProcessGroupMark(const ProcessGroupMark& mark) {
  return std::to_string(mark.group) + "\t" + std::to_string(mark.leaderStart) + "\t" + mark.boot;
}

bool ParseProcessGroupMark(std::string_view text, ProcessGroupMark& mark) {
  const size_t first = text.find('\t');
  const size_t second = first == std::string_view::npos ? first : text.find('\t', first + 1);
  if (second == std::string_view::npos) return false;
  ProcessGroupMark parsed;
  const std::string_view group = text.substr(0, first);
  const std::string_view start = text.substr(first + 1, second - first - 1);
  if (std::from_chars(group.data(), group.data() + group.size(), parsed.group).ptr != group.data() + group.size() ||
      std::from_chars(start.data(), start.data() + start.size(), parsed.leaderStart).ptr != start.data() + start.size()) {
    return false;
  }
  parsed.boot = std::string(text.substr(second + 1));
  mark = parsed;
  return true;
}

bool EndMarkedProcessGroup(const ProcessGroupMark& mark) {
  if (mark.group <= 1 || mark.group == getpgrp() || mark.boot.empty() || mark.boot != BootId()) return false;
  // A living first process of another start time means that the number was given anew.
  ProcessStat leader;
  if (ReadProcessStat(mark.group, leader) && leader.start != mark.leaderStart) return false;
  if (CountGroupMembers(mark) == 0) return false;
  kill(-mark.group, SIGTERM);
  if (!WaitGroupGone(mark)) {
    kill(-mark.group, SIGKILL);
    WaitGroupGone(mark);
  }
  return true;
}

}  // namespace mv
