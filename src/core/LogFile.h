// A dated text log that several threads append to.
//
// Each entry is one line: the date as eight digits (YYYYMMDD), a blank, the time as
// HH:MM:SS, a blank, then (only when writeFlags is set) the entry's flags as a signed decimal
// number and a blank, then the text up to its first line end, and LF. Once a day (at open
// and at the first write of each later day) the log is trimmed to the lines dated not before
// today minus the days to keep, so keepDays + 1 calendar days stay, today included. The trim
// writes the kept lines to a temporary file in the log's folder and renames it over the log;
// when that cannot be done the log keeps all its lines and the next write tries again.
//
// A log may also be bounded by size (maxBytes): a write that would take the file past it first
// cuts the file to its newest lines, about half the bound, the same way (a temporary file renamed
// over the log). When that cannot be done the entry is dropped, so the file never outgrows the
// bound. Logs that are not trimmed by date (LogFileOpenNoTrim) get kLogFileMaxBytes, since
// nothing else would stop a peer or a long run from filling the disk through them.
//
// Every write and trim holds the log's own (re-entrant) mutex, so lines of different threads
// never interleave; the file itself is opened exclusively through OpenFileShared, a second
// barrier against other processes. Nothing here reports an error: an entry that cannot be
// written is lost.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "core/Clock.h"

namespace mv {

// The size bound of the logs that are not trimmed by date: far above a day of honest traffic.
constexpr int64_t kLogFileMaxBytes = int64_t{32} << 20;

struct LogFile {
  std::string path;
  // Date of the last successful trim, packed as (year - 1980) x 512 + month x 32 + day;
  // 0 before the first.
  uint16_t lastTrimDate = 0;
  int32_t noTrim = 0;
  int32_t enabled = 0;
  int32_t keepDays = 0;
  std::recursive_mutex mutex;
  // Non-zero: each line carries the entry's flags. Set by the owner after opening.
  int32_t writeFlags = 0;
  // Bytes the file may hold; 0: no bound by size.
  int64_t maxBytes = 0;
};

// (year - 1980) x 512 + month x 32 + day.
uint16_t PackLogDate(int year, int month, int day);

// Stores path, enabled flag and days to keep, then trims unless noTrim is set. Returns 0.
int LogFileOpen(LogFile& log, const std::string& path, int enabled, int keepDays);
// Sets noTrim, then LogFileOpen. A log with noTrim set is bounded to kLogFileMaxBytes.
int LogFileOpenNoTrim(LogFile& log, const std::string& path, int enabled, int noTrim, int keepDays);
// Appends one line at the given local time (null: now).
void LogFileWrite(LogFile& log, const LocalTime* time, std::string_view text, int32_t flags);
// LogFileWrite at the current local time.
void LogFileWriteFlags(LogFile& log, int32_t flags, std::string_view text);
// LogFileWrite with flags 0.
void LogFileWriteAt(LogFile& log, const LocalTime* time, std::string_view text);
// Keeps the lines whose first eight characters are not below today minus keepDays.
void LogFileTrim(LogFile& log, int keepDays);
// Cuts the file to its newest whole lines, at most keepBytes of them. 0 when done (or nothing
// was to cut), 1 when the file could not be replaced (it keeps every line).
int LogFileTrimToSize(LogFile& log, int64_t keepBytes);
// Non-zero when the last trim was before today.
int LogFileIsStale(LogFile& log);
// Deletes the file. 0 when it is gone, 1 when it could not be deleted.
[[nodiscard]] int LogFileDelete(LogFile& log);
// Forgets the path; later writes do nothing.
void LogFileClose(LogFile& log);

// The line of one entry, without its line end.
std::string FormatLogLine(const LocalTime& time, std::string_view text, int32_t flags, bool withFlags);

}  // namespace mv
