// The pause and stop handling of the reports' day loops.
#pragma once

namespace mv {

// Called once per simulated day: while the Processor is paused, reports "Paused.", waits and
// then reports "Processing."; when a stop is asked, reports "Stopping..." and returns true (the
// loop ends and the report is finished from the days done).
bool DayLoopStopRequested();

}  // namespace mv
