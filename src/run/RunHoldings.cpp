#include "run/RunHoldings.h"

#include "core/EventSink.h"
#include "core/JobControl.h"
#include "run/CombinationBuilder.h"
#include "run/DayTradeStore.h"
#include "run/ResultsLoop.h"
#include "run/TradeSettings.h"

namespace mv {

DayNumber RunHoldings::SetRunDays(DayNumber start, DayNumber end) {
  const DayNumber loadStart = start - (RunTradeSettings.LeadUpDays * 7) / 5;
  run.EvaluationStartDate = DayNumberToDateInt(start);
  run.LoadEndDate = DayNumberToDateInt(end);
  run.LoadStartDate = DayNumberToDateInt(loadStart);
  run.FirstDay = start;
  // The day map covers every day of the run (the store holds kDaySlotCount days and longer
  // ranges are refused by the date checks), so no bar of the range goes unmarked.
  daysWithData.assign(static_cast<size_t>(end - start + 1), '0');
  return loadStart;
}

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
