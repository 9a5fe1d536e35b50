#include "support/KilledChild.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

KilledChildResult RunAndKill(const std::function<void(const ReportStep&)>& work, int64_t steps, int timeout_ms) {
  KilledChildResult result;
  int fds[2];
  if (::pipe(fds) != 0) return result;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return result;
  }
  if (pid == 0) {
    ::close(fds[0]);
    const int out = fds[1];
    work([out](int64_t step) {
      unsigned char bytes[sizeof step];
      for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(step >> (8 * i));
      size_t sent = 0;
      while (sent < sizeof bytes) {
        const ssize_t n = ::write(out, bytes + sent, sizeof bytes - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(3);
        sent += static_cast<size_t>(n);
      }
    });
    ::_exit(1);
  }
  ::close(fds[1]);
  int64_t step = 0;
  while (result.reported < steps && ReadStep(fds[0], step, timeout_ms)) result.reported = step;
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  // Steps reported between the last read and the kill are still in the pipe.
  while (ReadStep(fds[0], step, 0)) result.reported = step;
  ::close(fds[0]);
  return result;
}

}  // namespace mv::test
