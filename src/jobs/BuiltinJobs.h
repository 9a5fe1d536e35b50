// The job bodies of the controller itself: dial-up connect and disconnect, command line,
// Processor Sleep and Rebuild Indexes. Each follows the job contract of JobBodies.h; all but
// Processor Sleep lower their thread to idle priority.
#pragma once

#include <memory>
#include <string>

#include "db/SettingCatalogue.h"

namespace mv {

// Event flags of a command-line retry.
constexpr int32_t EVENT_COMMANDLINE_RETRY = 128;

// Dial-up connections. There is no phone book on this system: the provider in force by default
// has no entries, so a dial-up job fails at once saying that the connection cannot be found,
// and there is never anything to hang up.
class DialupProvider {
 public:
  virtual ~DialupProvider() = default;
  // True when the phone book has no entry of this name.
  virtual bool IsEntryMissing(const std::string& name) = 0;
  // Dials the entry unless a connection is up; 0 on success.
  [[nodiscard]] virtual int Dial(const std::string& name) = 0;
  // Hangs up the connection that the program opened, else logs why it does not.
  virtual void HangUp() = 0;
};
// Installs a provider (null restores the one without entries).
void SetDialupProvider(std::shared_ptr<DialupProvider> provider);
std::shared_ptr<DialupProvider> GetDialupProvider();

// The section of Morvelandium.ini that keeps the process group of the command a command-line
// job runs, under the job's ident, with the command line: written when the command starts,
// emptied when it has ended. A command left running (the job stopped by another job or by the
// program's end, or the program killed) stays kept, so that it can be ended before its job
// runs again.
constexpr const char* kCommandGroupSection = "Commandlines";
// Ends the kept group of job `ident`, when any of it still runs, with the event "Ended
// commandline left running by an earlier run of its job: %s", and forgets it. The controller
// calls it for each queued command-line job when it starts (before any job can run), the
// command-line job for itself before it starts its command.
void EndLeftCommandGroup(int32_t ident);

void DialupConnectThread();
void DialupDisconnectThread();
// Runs the request's command line (see CommandProcess.h), with "#YYYYMMDD" replaced by today's
// date, waiting for it, checking its exit code, ending it after the time limit and retrying as
// the request says.
void CommandlineThread();
// Sleeps the request's minutes, or until its time of day, with progress each second.
void ProcessorSleepThread();
void RebuildIndexesThread();

}  // namespace mv
