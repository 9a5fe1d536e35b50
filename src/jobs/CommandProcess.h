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
#include <string_view>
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

// A process group as it can be found again after the program that started it has ended: its
// number (the pid of its first process), the start time of that process (clock ticks after
// boot) and the boot it ran in. A pid may be given to another process once its group is gone;
// the start time and the boot tell the two apart.
struct ProcessGroupMark {
  pid_t group = 0;
  uint64_t leaderStart = 0;
  std::string boot;
};

// The mark of the group that the started process `leader` leads; group 0 when the process is
// gone or cannot be read.
ProcessGroupMark MarkProcessGroup(pid_t leader);
// The mark as one line of text ("group<TAB>start<TAB>boot") and back; false for a text that is
// no mark.
std::string FormatProcessGroupMark(const ProcessGroupMark& mark);
bool ParseProcessGroupMark(std::string_view text, ProcessGroupMark& mark);

// Ends whatever still runs in the marked group: SIGTERM to the group, SIGKILL to what is left
// after five seconds, then waits (at most five seconds more) until none of it runs. True when
// some of it ran. Nothing is signalled when the mark belongs to another boot, when its number
// now belongs to a process started later (the group ended and the number was reused), or when
// it names no group of its own (0, 1 or this program's group).
bool EndMarkedProcessGroup(const ProcessGroupMark& mark);

}  // namespace mv
