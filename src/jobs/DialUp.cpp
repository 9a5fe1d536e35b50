#include "jobs/DialUp.h"

#include <algorithm>

#include "core/EventSink.h"

namespace mv {

std::atomic<int32_t> DialupConnectionHandle{0};

namespace {

// Whether the system reports a connection through a modem: never here.
bool ModemConnectionUp() { return false; }

}  // namespace

std::vector<std::string> ListDialupEntries() { return {}; }

bool DialupEntryMissing(const std::string& name) {
  const std::vector<std::string> entries = ListDialupEntries();
  return std::find(entries.begin(), entries.end(), name) == entries.end();
}

int DialConnection(WindowHandle, const std::string&, std::atomic<int32_t>& handle) {
  if (ModemConnectionUp()) {
    LogEvent(EVENT_INFO, kDialupAlreadyUpText);
    return 0;
  }
  handle = 0;
  // There is no phone book to dial from.
  return 1;
}

int DialupHangUp(std::atomic<int32_t>& handle) {
  if (handle.load() != 0) {
    handle = 0;
    return 0;
  }
  LogEvent(EVENT_INFO, ModemConnectionUp() ? kDialupBypassedText : kDialupNothingToHangUpText);
  return 0;
}

}  // namespace mv
