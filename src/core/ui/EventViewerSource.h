// Where the Event Viewer gets its lines and what its Export and Clear buttons do to the log.
#pragma once

#include <vector>

#include "core/EventLog.h"

class QWidget;

namespace mv {

// The lines of the event log file, oldest first.
std::vector<EventLogLine> LoadEventViewerLines();
// Writes the listed lines to a temporary text file and opens it.
void ExportEventViewerLines(QWidget* owner, const std::vector<EventLogLine>& lines);
// Deletes the log file and logs that it was cleared.
void ClearEventViewerLog();

}  // namespace mv
