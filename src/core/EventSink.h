// LogEvent is the program's one way to report what happened. The event log installs the sink
// that writes events to its file and its viewer; tests install one that captures them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mv {

// Event flags.
constexpr int32_t EVENT_INFO = 1;
constexpr int32_t EVENT_ERROR = 2;
constexpr int32_t EVENT_DROP = 0x40;
constexpr int32_t EVENT_BLUE = 0x80;

using EventSink = std::function<void(int32_t flags, std::string_view text)>;

// Reports one event to the installed sink; without a sink the event goes nowhere.
void LogEvent(int32_t flags, std::string_view text);
// Installs the sink (empty removes it). Returns the previous one.
EventSink SetEventSink(EventSink sink);

}  // namespace mv
