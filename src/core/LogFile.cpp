#include "core/LogFile.h"

#include <unistd.h>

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
  }
  return LogFileOpen(log, path, enabled, keepDays);
}

void LogFileWrite(LogFile& log, const LocalTime* time, std::string_view text, int32_t flags) {
  std::lock_guard<std::recursive_mutex> lock(log.mutex);
  if (!log.enabled || log.path.empty()) return;
  if (!log.noTrim && LogFileIsStale(log)) LogFileTrim(log, log.keepDays);
  LocalTime now = time ? *time : LocalNow();
  FilePtr file = OpenFileShared(log.path, "a", ShareMode::DenyAll);
  if (!file) return;
  std::string line = FormatLogLine(now, text, flags, log.writeFlags != 0);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), file.get());
}

void LogFileWriteFlags(LogFile& log, int32_t flags, std::string_view text) { LogFileWrite(log, nullptr, text, flags); }

void LogFileWriteAt(LogFile& log, const LocalTime* time, std::string_view text) { LogFileWrite(log, time, text, 0); }

void LogFileTrim(LogFile& log, int keepDays) {
  std::lock_guard<std::recursive_mutex> lock(log.mutex);
  if (log.path.empty()) return;
  char cutoff[32];
  std::snprintf(cutoff, sizeof cutoff, "%08d", DayNumberToDateInt(TodayDayNumber() - keepDays));
  std::string_view cut(cutoff);

  // Held with a shared lock until the new file has replaced it, so no writer appends to a
  // file that is about to be replaced.
  FilePtr in = OpenFileShared(log.path, "r", ShareMode::DenyWrite);
  if (!in) return;
  std::string tempPath;
  FilePtr out = OpenNumberedTempFile(FolderOfPath(log.path), "temp", ".txt", &tempPath);
  if (!out) return;

  std::string line;
  bool ok = true;
  while (ReadWholeLine(in.get(), line) > 0) {
    if (!KeepLine(line, cut)) continue;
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
  if (!ok) {
    // The log keeps every line; the next write tries again.
    ::unlink(tempPath.c_str());
    return;
  }
  log.lastTrimDate = PackedToday();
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
