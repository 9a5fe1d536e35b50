#include "core/LogFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/Dates.h"
#include "core/Files.h"
#include "core/Strings.h"

namespace mv {
namespace {

// A line is kept when it begins with eight digits (its date) not below the cut-off; a line
// without a date sorts below every cut-off and goes.
bool KeepLine(std::string_view line, std::string_view cutoff) {
  if (line.size() < 8) return false;
  for (size_t i = 0; i < 8; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
  }
  return line.substr(0, 8).compare(cutoff) >= 0;
}

uint16_t PackedToday() {
  DateInt today = TodayDate();
  return PackLogDate(today / 10000, today / 100 % 100, today % 100);
}

// Replaces the log by its lines from byte `from` on (the first of them only from its start: a
// line cut by `from` goes whole), keeping only those dated not below `cutoff` when it is not
// empty. The kept lines are written to a temporary file in the log's folder, renamed over the
// log. False when that could not be done: the log then keeps every line.
bool RewriteLog(LogFile& log, int64_t from, std::string_view cutoff) {
  // Held with a shared lock until the new file has replaced it, so no writer appends to a
  // file that is about to be replaced.
  FilePtr in = OpenFileShared(log.path, "r", ShareMode::DenyWrite);
  if (!in) return false;
  std::string line;
  if (from > 0) {
    // Starts at the first line that begins at or after `from`.
    if (::fseeko(in.get(), static_cast<off_t>(from - 1), SEEK_SET) != 0) return false;
    const int before = std::fgetc(in.get());
    if (before != '\n' && before != EOF) (void)ReadWholeLine(in.get(), line);
  }
  std::string tempPath;
  FilePtr out = OpenNumberedTempFile(FolderOfPath(log.path), "temp", ".txt", &tempPath);
  if (!out) return false;

  bool ok = true;
  while (ReadWholeLine(in.get(), line) > 0) {
    if (!cutoff.empty() && !KeepLine(line, cutoff)) continue;
    // A last line cut short keeps its own line, so the next entry does not join it.
    if (line.back() != '\n') line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), out.get()) != line.size()) {
      ok = false;
      break;
    }
  }
  if (std::ferror(in.get())) ok = false;
  if (std::fclose(out.release()) != 0) ok = false;
  if (ok && std::rename(tempPath.c_str(), log.path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tempPath.c_str());
  return ok;
}

}  // namespace

uint16_t PackLogDate(int year, int month, int day) {
  return static_cast<uint16_t>((year - 1980) * 512 + month * 32 + day);
}

std::string FormatLogLine(const LocalTime& t, std::string_view text, int32_t flags, bool withFlags) {
  char head[64];
  std::snprintf(head, sizeof head, "%04d%02d%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  std::string line(head);
  if (withFlags) line.append(std::to_string(flags)).append(" ");
  // The text ends at its first line end (CR LF or LF).
  size_t lf = text.find('\n');
  if (lf != std::string_view::npos) {
    text = text.substr(0, lf);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  }
  line.append(text);
  return line;
}

int LogFileOpen(LogFile& log, const std::string& path, int enabled, int keepDays) {
  std::lock_guard<std::recursive_mutex> lock(log.mutex);
  log.path = path;
  log.enabled = enabled;
  log.keepDays = keepDays;
  if (!log.noTrim) LogFileTrim(log, keepDays);
  return 0;
}

int LogFileOpenNoTrim(LogFile& log, const std::string& path, int enabled, int noTrim, int keepDays) {
  {
    std::lock_guard<std::recursive_mutex> lock(log.mutex);
    log.noTrim = noTrim;
    if (noTrim != 0) log.maxBytes = kLogFileMaxBytes;
  }
  return LogFileOpen(log, path, enabled, keepDays);
}

void LogFileWrite(LogFile& log, const LocalTime* time, std::string_view text, int32_t flags) {
  std::lock_guard<std::recursive_mutex> lock(log.mutex);
  if (!log.enabled || log.path.empty()) return;
  if (!log.noTrim && LogFileIsStale(log)) LogFileTrim(log, log.keepDays);
  LocalTime now = time ? *time : LocalNow();
  std::string line = FormatLogLine(now, text, flags, log.writeFlags != 0);
  line += '\n';
  if (log.maxBytes > 0) {
    const int64_t size = static_cast<int64_t>(line.size());
    // An entry that cannot fit even into an empty log is not written at all.
    if (size > log.maxBytes) return;
    struct stat st {};
    if (::stat(log.path.c_str(), &st) == 0 && st.st_size + size > log.maxBytes) {
      // The newest half of the bound stays; a log that cannot be cut takes no more entries.
      if (LogFileTrimToSize(log, log.maxBytes / 2) != 0) return;
    }
  }
  FilePtr file = OpenFileShared(log.path, "a", ShareMode::DenyAll);
  if (!file) return;
  std::fwrite(line.data(), 1, line.size(), file.get());
}

void LogFileWriteFlags(LogFile& log, int32_t flags, std::string_view text) { LogFileWrite(log, nullptr, text, flags); }

void LogFileWriteAt(LogFile& log, const LocalTime* time, std::string_view text) { LogFileWrite(log, time, text, 0); }

void LogFileTrim(LogFile& log, int keepDays) {
  std::lock_guard<std::recursive_mutex> lock(log.mutex);
  if (log.path.empty()) return;
  char cutoff[32];
  std::snprintf(cutoff, sizeof cutoff, "%08d", DayNumberToDateInt(TodayDayNumber() - keepDays));
  if (RewriteLog(log, 0, cutoff)) log.lastTrimDate = PackedToday();
}

int LogFileTrimToSize(LogFile& log, int64_t keepBytes) {
  std::lock_guard<std::recursive_mutex> lock(log.mutex);
  if (log.path.empty()) return 1;
  struct stat st {};
  if (::stat(log.path.c_str(), &st) != 0) return errno == ENOENT ? 0 : 1;
  if (st.st_size <= keepBytes) return 0;
  return RewriteLog(log, st.st_size - std::max<int64_t>(keepBytes, 0), {}) ? 0 : 1;
}

int LogFileIsStale(LogFile& log) {
  std::lock_guard<std::recursive_mutex> lock(log.mutex);
  return log.lastTrimDate < PackedToday() ? 1 : 0;
}

int LogFileDelete(LogFile& log) {
  std::lock_guard<std::recursive_mutex> lock(log.mutex);
  if (log.path.empty()) return 1;
  return ::unlink(log.path.c_str()) == 0 || errno == ENOENT ? 0 : 1;
}

void LogFileClose(LogFile& log) {
  std::lock_guard<std::recursive_mutex> lock(log.mutex);
  log.path.clear();
  log.enabled = 0;
}

}  // namespace mv
