#include "run/RunHoldings.h"

#include "core/EventSink.h"
#include "core/JobControl.h"
#include "run/CombinationBuilder.h"
#include "run/DayTradeStore.h"
#include "run/ResultsLoop.h"

namespace mv {

void RunHoldings::Release(bool nested, bool keepTradeStore, Event* completion) {
  const bool debug = ProgramIniSwitch("Debug");
  if (debug) LogEvent(EVENT_INFO, "Debug: Performing Cleanup.");
  if (!nested) ReportProcessorProgress(PROGRESS_STATUS_LINE, "Freeing Memory...", 0);
  if (builderStarted) StopStrategyBuilder();
  builderStarted = false;
  FreeCombinationWork(results);
  if (!keepTradeStore) ClearDayTradeStore();
  for (SymbolWork& s : symbols) ReleaseHeldPrices(s);
  symbols.clear();
  table.clear();
  if (!nested) {
    ReportProcessorProgress(PROGRESS_STATUS_LINE, "Done.", 0);
    if (completion) completion->Set();
  }
  if (debug) LogEvent(EVENT_INFO, "Debug: Combination Complete");
}

}  // namespace mv
