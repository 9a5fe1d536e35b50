/*
 * Runs a command looked up on PATH, with its standard output and standard error joined into one
 * pipe. It reads all output, then returns the text with the exit code, or -1 when the child did
 * not exit normally. A failed pipe or spawn returns an untouched ToolResult. FixturePath joins the
 * build's fixtures directory with xbase.
 */
#include "ExternalTool.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mv::xbase::test {

ToolResult RunTool(const std::vector<std::string>& argv) {
  ToolResult result;
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_fd[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or read never sees end of file.
  close(pipe_fd[1]);
  if (rc != 0) {
    close(pipe_fd[0]);
    return result;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(pipe_fd[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
  close(pipe_fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string FixturePath(const std::string& name) {
  return std::string(MV_FIXTURES_DIR) + "/xbase/" + name;
}

}  // namespace mv::xbase::test
