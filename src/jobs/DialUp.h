// Dial-up connections for the scheduled, unattended use of the program. On Linux the program
// does not dial: the system's own dialers bring a dial-up link up. So it lists no entries and
// reports no modem connection: a dial-up job fails at once saying that its connection cannot be
// found (never an endless retry), and there is never a connection of the program's own to hang
// up.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/MessageBox.h"

namespace mv {

// The connection that the program dialled itself; 0 while it holds none.
extern std::atomic<int32_t> DialupConnectionHandle;

constexpr const char* kDialupAlreadyUpText = "Dial-up Connection is already established.";
constexpr const char* kDialupBypassedText =
    "Dial-up disconnect bypassed.  The connection was not established by Morvelandium.";
constexpr const char* kDialupNothingToHangUpText = "No Dial-up Connection available to disconnect.";

// The phone-book entries (at most 20): none on this system.
std::vector<std::string> ListDialupEntries();
// True when no entry of that name exists.
bool DialupEntryMissing(const std::string& name);
// Dials the entry unless a modem connection is up (then logs kDialupAlreadyUpText and returns 0,
// the handle unchanged). 0 when dialled (the handle then names the connection), 1 otherwise.
[[nodiscard]] int DialConnection(WindowHandle owner, const std::string& name, std::atomic<int32_t>& handle);
// Hangs up the program's own connection and sets the handle to 0; with none, only logs why
// nothing was hung up. Returns 0.
int DialupHangUp(std::atomic<int32_t>& handle);

}  // namespace mv
