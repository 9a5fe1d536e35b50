// The event log's lines as the Event Viewer lists them.
#pragma once

#include <cstdint>
#include <string>

namespace mv {

struct EventLogLine {
  std::string date;  // "MM/DD/YY"
  std::string time;  // "HH:MM:SS"
  std::string text;  // at most 255 characters
  int32_t flags = 0;
};

}  // namespace mv
