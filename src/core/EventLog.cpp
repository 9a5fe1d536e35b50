/*
 * Writes events to the program's log file and passes each written event to the registered viewer
 * listener as a line. An event with flag 2 opens the event viewer, though not again within
 * kViewerReopenMs of the last such opening. Each written event gets a sequence number under the
 * log file's mutex, and LoadEventLog and ClearEventLog report the last number under that same
 * mutex. OpenEventLog hooks WriteEvent in as the event sink, and CloseEventLog unhooks it before
 * closing the file.
 */
#include "core/EventLog.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <mutex>

#include "core/Clock.h"
#include "core/Dates.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/Strings.h"

namespace mv {
namespace {

constexpr size_t kEventTextBytes = 260;
constexpr size_t kViewerTextBytes = 255;
constexpr uint32_t kViewerReopenMs = 10000;

LogFile g_eventLog;
// The sequence number of the last event written; guarded by the event log's mutex.
uint64_t g_lastSequence = 0;

// Recursive, so a listener callback on the same thread may call SetEventViewerListener or
// ShowEventViewer without blocking.
std::recursive_mutex g_listenerMutex;
EventViewerListener* g_listener = nullptr;

std::atomic<bool> g_viewerOpenedByError{false};
std::atomic<uint32_t> g_viewerOpenedTick{0};

}  // namespace

uint32_t EventLineColour(int32_t flags) {
  if (flags & 0x80) return 0xFF0000;
  if (flags & 2) return 0x0000FF;
  return 0;
}

void SetEventViewerListener(EventViewerListener* listener) {
  std::lock_guard<std::recursive_mutex> lock(g_listenerMutex);
  g_listener = listener;
}

void ShowEventViewer() {
  std::lock_guard<std::recursive_mutex> lock(g_listenerMutex);
  if (g_listener) g_listener->ShowEventViewer();
}

LogFile& EventLogFile() { return g_eventLog; }

int OpenEventLog(const std::string& path) {
  LogFileOpenNoTrim(g_eventLog, path, 1, 0, 5);
  {
    std::lock_guard<std::recursive_mutex> lock(g_eventLog.mutex);
    g_eventLog.writeFlags = 1;
  }
  SetEventSink(&WriteEvent);
  return 0;
}

void CloseEventLog() {
  SetEventSink({});
  LogFileClose(g_eventLog);
}

void ResetEventViewerTimerForTesting() {
  g_viewerOpenedByError = false;
  g_viewerOpenedTick = 0;
}

void WriteEvent(int32_t flags, std::string_view text) {
  // Line breaks become blanks so each event stays one line of the file, which LoadEventLog reads
  // back line by line.
  std::string copy(CutUtf8(text, kEventTextBytes));
  for (char& c : copy)
    if (c == '\n' || c == '\r') c = ' ';
  LocalTime now = LocalNow();
  // An event with bit 0x40 stops here: it is not written, numbered or passed on, and it cannot
  // open the viewer.
  if (flags & 0x40) return;

  uint64_t sequence;
  {
    std::lock_guard<std::recursive_mutex> lock(g_eventLog.mutex);
    LogFileWrite(g_eventLog, &now, copy, flags);
    sequence = ++g_lastSequence;
  }

  {
    std::lock_guard<std::recursive_mutex> lock(g_listenerMutex);
    if (g_listener) {
      EventLogLine line;
      char date[32];
      // The same MM/DD/YY form that ParseEventLogLine makes from the file, so live and loaded
      // lines look alike.
      std::snprintf(date, sizeof date, "%02d/%02d/%02d", now.month, now.day, now.year % 100);
      line.date = date;
      line.time = FormatTimeInt(now.hour * 10000 + now.minute * 100 + now.second);
      line.text = CutUtf8(copy, kViewerTextBytes);
      line.flags = flags;
      line.sequence = sequence;
      g_listener->OnEventLine(line);
    }
  }

  if (flags & 2) {
    uint32_t tick = GetTickCount32();
    uint32_t last = g_viewerOpenedTick.load();
    // The viewer opens again only when more than ten seconds have passed since the last opening by
    // an error, or when the tick has moved backwards.
    if (!g_viewerOpenedByError.load() || tick < last || tick - last > kViewerReopenMs) {
      g_viewerOpenedTick = tick;
      g_viewerOpenedByError = true;
      ShowEventViewer();
    }
  }
}

EventLogLine ParseEventLogLine(std::string_view text) {
  EventLogLine line;
  FieldCursor cursor = -1;
  std::string date, time, flags;
  NextField(text, date, cursor, ' ');
  // Characters 4-5, 6-7 and 2-3 of a YYYYMMDD field give MM/DD/YY; a field that is too short gives
  // empty pieces.
  auto piece = [&](size_t from) { return from < date.size() ? date.substr(from, 2) : std::string(); };
  line.date = piece(4) + "/" + piece(6) + "/" + piece(2);
  NextField(text, time, cursor, ' ');
  line.time = time.substr(0, 8);
  NextField(text, flags, cursor, ' ');
  int32_t value = 0;
  // A flags field that is not a number leaves the value at 0.
  std::from_chars(flags.data(), flags.data() + flags.size(), value);
  line.flags = value;
  // The rest of the line after the blank that ended the flags.
  if (cursor >= 0 && static_cast<size_t>(cursor) < text.size() && text[cursor] == ' ')
    line.text = CutUtf8(text.substr(static_cast<size_t>(cursor) + 1), kViewerTextBytes);
  return line;
}

std::vector<EventLogLine> LoadEventLog(const std::string& path) {
  std::vector<EventLogLine> lines;
  FilePtr file = OpenFileShared(path, "r", ShareMode::DenyWrite);
  if (!file) return lines;
  std::string line;
  while (ReadWholeLine(file.get(), line) > 0) {
    StripLineEnd(line);
    lines.push_back(ParseEventLogLine(line));
  }
  return lines;
}

std::vector<EventLogLine> LoadEventLog(uint64_t* lastSequence) {
  // Held while the file is read, so that the lines read and the number reported agree.
  std::lock_guard<std::recursive_mutex> lock(g_eventLog.mutex);
  std::string path = g_eventLog.path;
  // While the log file has no path, the default file in the data folder is read instead.
  if (path.empty()) path = GetDataFolder() + "logs/Events.txt";
  if (lastSequence) *lastSequence = g_lastSequence;
  return LoadEventLog(path);
}

int ExportEventLog(const std::vector<EventLogLine>& lines, std::string* exportedPath) {
  std::string path;
  FilePtr file = OpenNumberedTempFile(GetDataFolder(), "temp", ".txt", &path);
  if (!file) {
    ShowMessageBox(nullptr, "Unable to create temporary txt file.", "File Error", MB_OK | MB_ICONWARNING);
    return 1;
  }
  bool ok = true;
  for (const auto& l : lines) {
    std::string text = l.date + " " + l.time + " " + l.text + "\n";
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) ok = false;
  }
  // release hands the handle to fclose so FilePtr does not close it a second time; a failed close
  // also counts as a failed export.
  if (std::fclose(file.release()) != 0) ok = false;
  if (!ok) {
    // The partial file is deleted before failure is reported.
    std::remove(path.c_str());
    return 1;
  }
  if (exportedPath) *exportedPath = path;
  // With no program for the file and no editor set, OpenDocument says where the file is.
  (void)OpenDocument(path);
  return 0;
}

int ClearEventLog(WindowHandle owner, uint64_t* clearedAfter) {
  int answer = ShowMessageBox(owner, "Are you sure you want to clear the entire Event Log?", "Confirm Clear",
                              MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer != IDYES) return 0;
  {
    std::lock_guard<std::recursive_mutex> lock(g_eventLog.mutex);
    // Best effort: what cannot be deleted now stays until the next clean-up.
    (void)LogFileDelete(g_eventLog);
    // Read under the same lock as the delete, so every line with a higher sequence, starting with
    // the "cleared" event logged below, was written after the clear.
    if (clearedAfter) *clearedAfter = g_lastSequence;
  }
  LogEvent(1, "Event Log cleared.");
  return 1;
}

}  // namespace mv
