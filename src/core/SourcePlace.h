// The place in the source a call comes from, for the records that say who did what (the last
// caller of a list, the starter of a thread). Taken from the caller by default, through
// std::source_location; given as a file and line where a test names one or a helper passes on
// its own caller's place.
#pragma once

#include <source_location>

namespace mv {

struct SourcePlace {
  const char* file;
  int line;
  constexpr SourcePlace(std::source_location where = std::source_location::current()) noexcept
      : file(where.file_name()), line(static_cast<int>(where.line())) {}
  constexpr SourcePlace(const char* file, int line) noexcept : file(file), line(line) {}
};

}  // namespace mv
