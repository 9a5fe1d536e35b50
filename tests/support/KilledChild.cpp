#include "support/KilledChild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace mv::test {

namespace {

// Reads one reported step; false at the end of the pipe or after timeout_ms (-1 = none).
bool ReadStep(int fd, int64_t& step, int timeout_ms) {
  unsigned char bytes[sizeof step];
  size_t got = 0;
  while (got < sizeof bytes) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  step = 0;
  for (size_t i = 0; i < sizeof bytes; ++i) step |= static_cast<int64_t>(bytes[i]) << (8 * i);
  return true;
}

void WriteStep(int out, int64_t step) {
  unsigned char bytes[sizeof step];
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(step >> (8 * i));
  size_t sent = 0;
  while (sent < sizeof bytes) {
    const ssize_t n = ::write(out, bytes + sent, sizeof bytes - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(3);
    sent += static_cast<size_t>(n);
  }
}

// Kills the child and reaps it, then reads the steps it reported before it died (still in the
// pipe), and closes the pipe.
KilledChildResult KillAndReap(pid_t pid, int in, KilledChildResult result) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  int64_t step = 0;
  while (ReadStep(in, step, 0)) result.reported = step;
  ::close(in);
  return result;
}

// Reads the child's steps until it reported `steps` (or went quiet), kills it and reaps it.
KilledChildResult WatchAndKill(pid_t pid, int in, int64_t steps, int timeout_ms) {
  KilledChildResult result;
  int64_t step = 0;
  while (result.reported < steps && ReadStep(in, step, timeout_ms)) result.reported = step;
  return KillAndReap(pid, in, result);
}

constexpr const char* kReportFdVariable = "MV_KILLED_CHILD_FD";

}  // namespace

// Forks a child that runs work(report) and leaves with _exit(1); gives its pid and the read end
// of the pipe its steps come through, or -1 when the pipe or the fork failed.
static pid_t ForkReportingChild(const std::function<void(const ReportStep&)>& work, int& in) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    ::close(fds[0]);
    const int out = fds[1];
    work([out](int64_t step) { WriteStep(out, step); });
    ::_exit(1);
  }
  ::close(fds[1]);
  in = fds[0];
  return pid;
}

int RunInForkedChild(const std::function<int()>& work, int timeout_ms) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) _exit(work());
  int status = 0;
  for (int waited = 0; waited < timeout_ms; waited += 10) {
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (ended < 0) return -1;
    usleep(10000);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

KilledChildResult RunAndKill(const std::function<void(const ReportStep&)>& work, int64_t steps, int timeout_ms) {
  int in = -1;
  const pid_t pid = ForkReportingChild(work, in);
  if (pid < 0) return {};
  return WatchAndKill(pid, in, steps, timeout_ms);
}

KilledChildResult RunAndKillWhen(const std::function<void(const ReportStep&)>& work,
                                 const std::function<bool()>& ready, int timeout_ms) {
  int in = -1;
  const pid_t pid = ForkReportingChild(work, in);
  if (pid < 0) return {};
  KilledChildResult result;
  int64_t step = 0;
  for (int waited_us = 0; waited_us < timeout_ms * 1000; waited_us += 100) {
    if (ready()) break;
    // Steps are read as they come so that the child never blocks on a full pipe.
    while (ReadStep(in, step, 0)) result.reported = step;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {  // it ended on its own
      ::close(in);
      return result;
    }
    ::usleep(100);
  }
  return KillAndReap(pid, in, result);
}

KilledChildResult SpawnAndKill(const std::string& childTest,
                               const std::vector<std::pair<std::string, std::string>>& environment, int64_t steps,
                               int timeout_ms) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  // The write end is handed to the child as a descriptor of its own without close-on-exec.
  constexpr int kChildFd = 3;
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e) {
    const std::string variable = *e;
    bool replaced = variable.starts_with(std::string(kReportFdVariable) + "=");
    for (const auto& added : environment) replaced = replaced || variable.starts_with(added.first + "=");
    if (!replaced) variables.push_back(variable);
  }
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  variables.push_back(std::string(kReportFdVariable) + "=" + std::to_string(kChildFd));
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=" + childTest;
  std::string program = "/proc/self/exe";
  std::string alsoDisabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {program.data(), filter.data(), alsoDisabled.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kChildFd);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (failed != 0) {
    ::close(fds[0]);
    return {};
  }
  return WatchAndKill(pid, fds[0], steps, timeout_ms);
}

bool SpawnedChildReport(ReportStep& report) {
  const char* fd = std::getenv(kReportFdVariable);
  if (!fd || !*fd) return false;
  const int out = std::atoi(fd);
  report = [out](int64_t step) { WriteStep(out, step); };
  return true;
}

}  // namespace mv::test
