// The event log: the file behind LogEvent and the seam to the Event Viewer.
//
// At start the program opens the event log (OpenEventLog), which installs the sink of
// core/EventSink.h, so every LogEvent(flags, text) call from then on:
//   - copies at most 260 bytes of the text, line breaks turned into blanks;
//   - drops the event when flag 0x40 is set;
//   - appends it with its flags to logs/Events.txt (a LogFile keeping five days);
//   - numbers it: the sequence number is taken together with the file write, so every line
//     in the file has a number no greater than the last one taken when the file was read;
//   - hands an EventLogLine to the registered viewer listener, if any;
//   - for an error (flag 2) asks the listener to open the Event Viewer, at most once every
//     10 seconds.
// The window layer registers the listener; the listener is called on the logging thread and
// must only post to the GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/LogFile.h"
#include "core/MessageBox.h"

namespace mv {

// One line of the Event Viewer's list.
struct EventLogLine {
  std::string date;  // "MM/DD/YY"
  std::string time;  // "HH:MM:SS"
  std::string text;  // at most 255 bytes
  int32_t flags = 0;
  // The event's sequence number, counted from 1 since the program started; 0 for a line not
  // taken from the log (read from the file or made by hand). A viewer that loaded the file
  // when the last number taken was n already lists every event numbered n or less.
  uint64_t sequence = 0;
};

class EventViewerListener {
 public:
  virtual ~EventViewerListener() = default;
  // A new event for an open viewer's list. Called on the logging thread.
  virtual void OnEventLine(const EventLogLine& line) = 0;
  // Open the Event Viewer or bring it forward (the main window's command 32822).
  virtual void ShowEventViewer() = 0;
};

// The text colour of a viewer line as 0x00BBGGRR: blue for flag 0x80, else red for flag 2,
// else black.
uint32_t EventLineColour(int32_t flags);

// Registers the listener (null removes it). Once this returns, the previous listener is no
// longer called.
void SetEventViewerListener(EventViewerListener* listener);
// Asks the listener to open the Event Viewer.
void ShowEventViewer();

// Opens the event log on the given file (enabled, five days kept, flags written) and installs
// it as the event sink. Returns 0.
int OpenEventLog(const std::string& path);
// Removes the sink and closes the log.
void CloseEventLog();
// The program's event log file.
LogFile& EventLogFile();

// The event sink itself: one event as LogEvent reports it.
void WriteEvent(int32_t flags, std::string_view text);
// Forgets when the viewer was last opened by an error (for tests).
void ResetEventViewerTimerForTesting();

// The viewer line of one file line "YYYYMMDD HH:MM:SS flags text".
EventLogLine ParseEventLogLine(std::string_view line);
// Every line of an event log file, in file order; empty when the file is missing.
std::vector<EventLogLine> LoadEventLog(const std::string& path);
// Every line of the open event log (the data folder's logs/Events.txt when none is open).
// `lastSequence` receives the sequence number of the last event written before the file was
// read: no event is written while it is read.
std::vector<EventLogLine> LoadEventLog(uint64_t* lastSequence = nullptr);
// Writes the lines as "date time text" to the first free "temp<i>.txt" of the data folder
// and opens it in the user's viewer for text files. When no such file can be created the
// box "Unable to create temporary txt file." (title "File Error") is shown. 0 when exported,
// 1 when not.
[[nodiscard]] int ExportEventLog(const std::vector<EventLogLine>& lines, std::string* exportedPath = nullptr);
// Asks "Are you sure you want to clear the entire Event Log?"; on Yes deletes the log file
// and logs "Event Log cleared.", which becomes the first line of the new file (and reaches the
// viewer through the listener). 1 when cleared, 0 when the user declined. `clearedAfter`
// receives the sequence number of the last event written before the file was deleted.
int ClearEventLog(WindowHandle owner, uint64_t* clearedAfter = nullptr);

}  // namespace mv
