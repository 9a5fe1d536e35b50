/*
 * Gives the Event Viewer's clear action: it logs an information event with the log-cleared text
 * through the event sink.
 */
#include "core/ui/EventViewerSource.h"

#include "core/EventSink.h"
#include "core/EventViewerLayout.h"

namespace mv {

std::vector<EventLogLine> LoadEventViewerLines() { return {}; }

void ExportEventViewerLines(QWidget*, const std::vector<EventLogLine>&) {}

void ClearEventViewerLog() { LogEvent(EVENT_INFO, kEventLogClearedText); }

}  // namespace mv
