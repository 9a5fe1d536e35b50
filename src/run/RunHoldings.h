// What a run job (the search run, the Multi-System run) holds from its start to its end, and the
// release of it that ends every such run, whatever way it ends.
#pragma once

#include <memory>
#include <vector>

#include "core/Event.h"
#include "db/ResultsRecords.h"
#include "run/CombinationWork.h"
#include "run/RunController.h"
#include "run/SymbolEvaluation.h"
#include "run/SymbolLists.h"
#include "run/SymbolWork.h"

namespace mv {

struct RunHoldings {
  RunController controller;
  EvaluationPass run;
  CombinationWorkList results;
  std::vector<SymbolWork> symbols;
  SymbolWorkTable table;
  std::vector<char> daysWithData;  // one byte per day of the run, '1' on days with prices
  std::unique_ptr<CombinationResult> row = std::make_unique<CombinationResult>();
  bool builderStarted = false;

  // The pass's dates for the run days `start` to `end` (bars loaded from LeadUpDays x 7 / 5
  // calendar days before the start) and a day map of every day of the run, all '0'. Returns the
  // first day loaded.
  DayNumber SetRunDays(DayNumber start, DayNumber end);

  // After the caller has ended the workers (DestroyRunWorkers) and stored what it keeps: with
  // "Debug" on "Debug: Performing Cleanup." is logged; "Freeing Memory..." (unless `nested`); the
  // builder is stopped, the work items freed, RunDayTradeStore emptied (unless `keepTradeStore`),
  // the symbols' held prices released and the symbols freed; then "Done." and `completion` set
  // (unless `nested`) and, with "Debug" on, "Debug: Combination Complete".
  void Release(bool nested, bool keepTradeStore, Event* completion);
};

}  // namespace mv
