// Programs that a job starts. A stored command line is never handed to a shell: it is split
// into arguments (SplitCommandLine of core/Files.h: blanks separate arguments, double quotes
// group them, nothing else is interpreted) and the first argument is started, searched on PATH,
// with posix_spawnp. The process gets its own process group, so that a time-out ends it together
// with whatever it started; it reads from /dev/null, inherits no descriptor beyond standard
// output and standard error, and starts in the given folder when that exists.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mv {

// Starts the program; 0 with its process id, or the system error number when it cannot be
// started (no such program, not executable, no arguments).
int StartChildProcess(const std::vector<std::string>& arguments, const std::string& folder, pid_t* pid);

// 1 when the process has ended, with its exit code (128 + the signal number when a signal ended
// it); 0 while it runs.
int PollChildProcess(pid_t pid, int32_t* exitCode);

// Ends the process and its process group: SIGTERM, then SIGKILL when it has not ended within
// five seconds; the process is collected.
void TerminateChildProcessGroup(pid_t pid);

}  // namespace mv
