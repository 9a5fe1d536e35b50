// The search run: the body of every strategy and AutoSearch run and of the rerun of one stored
// combination. It fixes the run dates, reads the setup, starts the combination builder, loads
// the symbols and then, for every combination the builder gives, prepares the five formula
// texts, runs one pass of the worker pool (one per sector when the formulas name the current
// sector of an each-sector run) and hands the trades to the results loop, which writes the itr
// rows. Errors go into JobFailed and JobErrorText; every path out of the run ends the workers,
// the builder and the symbols' held prices.
//
// A OneClick run searches for candidates in each sector of its setup's lists: every candidate is
// scored by the setup's evaluation fields, an accepted one is offered to the setup's Multi-System
// ("OC: ", or "TM: " in a period run), and the setup's own database (its run folder) keeps the
// search clock, the optimisation counters and the candidates (table ocr) from which optimisation
// series restart the builder. At the head of each round the run ends when another thread has set
// the terminate flag, when the search clock has reached the setup's limit (its system's Detailed
// Analysis is then queued), and moves to the next optimisation series when one is due. The
// scoring and the upkeep of the system live above the run engine (run/OneClickSearchHooks.h).
#pragma once

#include "db/SettingCatalogue.h"
#include "run/CombinationWork.h"
#include "run/DayTradeStore.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/Dates.h"
#include "core/Event.h"
#include "core/JobRequests.h"
#include "db/SignalRecords.h"
#include "run/OneClickSettings.h"

namespace mv {

constexpr const char* kNoRunDatesText =
    "Unable to create valid Run Dates based on available price data.  Price data is missing or invalid.";
constexpr const char* kStartBeforePricesText =
    "Evaluation Start Date is before first available date of prices.  Reset Evaluation Period in the Trade "
    "Settings.";
constexpr const char* kStartBeforePricesOneClickText =
    "Evaluation Start Date is before first available date of prices.  Reset Evaluation Period in the OneClick "
    "Setups.";
constexpr const char* kEndAfterPricesText =
    "Evaluation End Date is after last available date of prices.  Reset Evaluation Period in the Trade Settings.";
constexpr const char* kEndAfterPricesOneClickText =
    "Evaluation End Date is after last available date of prices.  Reset Evaluation Period in the OneClick Setups.";
constexpr const char* kRunDatesInvalidText = "Run Dates are invalid.  Beginning Date is after Ending Date.";
constexpr const char* kNoStrategyText = "Unable to locate requested Strategy setups.";
constexpr const char* kBuilderFailedText = "Failed on create of entry and exit strings: %s";
constexpr const char* kSymbolsFailedText = "Failed to load requested symbols.";
constexpr const char* kNoSymbolsText = "No symbols were available for evaluation.";
constexpr const char* kNoSectorItemsText =
    "No symbols included in evaluation.  Minimum and/or Maximum Symbol Counts for Inclusion settings may be too "
    "strict.";
constexpr const char* kNoPricesText =
    "None of the symbols has prices within the run dates.  Import their prices or change the Evaluation Period in "
    "the Trade Settings.";
constexpr const char* kNoCombinationText = "Unable to locate requested combination %d.";
// The run range must fit the trade store's day slots.
constexpr const char* kRunRangeTooLongText =
    "Run Dates span more days than a run can hold.  Shorten the Evaluation Period in the Trade Settings.";

// Prices stay in memory unless (load days + 1) x symbols exceeds this.
constexpr int64_t kPricesInMemoryLimit = 14600000;
// An AutoSearch switches the Database Filter on once its setup has completed more than this
// many combinations.
constexpr int32_t kDatabaseFilterAfter = 25;

// The side a run asks the combination builder for (BuilderRequest::SideWanted: 1 long, 2 short,
// 0 either) when the Position Types hold `positionTypes`; a value the dialog never stores asks
// for either side.
int32_t BuilderSideOfPositionTypes(int32_t positionTypes);

// One search: the queued job's request and what a caller adds to it.
struct SearchRequest {
  StrategyJobRequest Job;
  int32_t PricesInMemory = 0;  // 1 "from RAM"; cleared when the prices are too many
  int32_t RerunIdent = 0;      // 0, or the itr row to run again
  int32_t NoCompletion = 0;    // set by a nested caller: no "Done." and no completion event
  DayNumber StartDay = 0;      // 0: the Results Database's date settings
  DayNumber EndDay = 0;
  DayNumber FirstEntryDay = 0;
  DayNumber LastEntryDay = 0;
  int32_t DynamicPeriod = 0;
  int32_t CloseAtDay = 0;
  DayNumber CloseDay = 0;
  int32_t ResultSectorIdent = 0;  // set by the run
  // Set by another thread (the OneClick period loop) to end the run at its next check: read and
  // written only through SearchTerminated and RequestSearchTerminate.
  int32_t Terminate = 0;
  // A OneClick period run, set by the OneClick period loop: the search covers one period of the
  // setup whose record the loop keeps alive until the run ends; the run dates come from the
  // setup's rolling window (Rolling, RollDays, RollBuff) and the period's start and end days.
  int32_t PeriodRun = 0;
  int32_t Rolling = 0;
  int32_t RollDays = 0;
  int32_t RollBuff = 0;
  const OneClickSetup* OneClickRecord = nullptr;
  // A OneClick rerun: the setup's evaluation dates were copied into StartDay and EndDay, and the
  // score of the rerun combination comes back in Score.
  int32_t DatesSet = 0;
  double Score = 0;
  Event* Completion = nullptr;    // set when the run ends, unless NoCompletion
  // Filled by the run for its caller.
  int32_t CombinationsRun = 0;
  int32_t Completed = 0;  // the run reached the end of its combinations
};

inline bool SearchTerminated(SearchRequest& request) {
  return std::atomic_ref<int32_t>(request.Terminate).load(std::memory_order_acquire) != 0;
}
inline void RequestSearchTerminate(SearchRequest& request, bool on = true) {
  std::atomic_ref<int32_t>(request.Terminate).store(on ? 1 : 0, std::memory_order_release);
}

// A OneClick run's own texts.
constexpr const char* kNoOneClickSetupText = "Unable to locate requested One-Click setups.";
constexpr const char* kNoOneClickRerunSetupText = "Unable to locate requested OneClick setups.";
constexpr const char* kOneClickAcceptedText = "Combination accepted for %s";
// A candidate whose formulas cannot be compiled or evaluated is rejected and the search goes on
// (the setup's name, the message, the entry and exit texts).
constexpr const char* kOneClickCandidateFailedText = "OneClick %s: candidate rejected: %s  Entry: %s  Exit: %s";


// When the request's setup ident is a OneClick result ident (the rerun of a OneClick
// combination), reads that OneClick setup under the database lock and copies its evaluation
// start and end days into the request, setting DatesSet. 0 when copied, else 1 (nothing changed).
int LoadOneClickRunDates(SearchRequest& request);

// The request of a queued type-1 job as the search run reads it.
SearchRequest SearchRequestFromJob(const StrategyJobRequest& job);

// Runs the search on the calling (job) thread. Returns 0 when it ran to its end or was
// stopped, 1 after an error (JobFailed and JobErrorText set).
[[nodiscard]] int RunSearch(SearchRequest& request);

// What the windows above the engine do when a run switches the Database Filter on (reload the
// filters, repaint the main window, post the notice) and when a run asks the Results Listing
// windows to rebuild their rows. Installed by the shell; empty in a run without windows.
void SetSearchRunWindowHooks(std::function<void()> databaseFilterNotice, std::function<void()> rebuildListings);

// What the search run and the Multi-System run share.
struct RunController;
struct EvaluationPass;
// Waits while the Processor is paused; true (after "Stopping...") when the run is to stop.
bool RunPausedOrStopped();
// Today as a DayNumber and the seconds since midnight (UTC), for a result row's run_date and run_time.
void RunDateAndTime(int32_t& day, int32_t& seconds);
// The run dates: 0 in `start` or `end` takes the Results Database's evaluation date. Checks, in
// order: both dates there, within the prices, at most thirty years (the start is raised), start
// not after end, and at most kDaySlotCount days. 0, or 1 with the job failed with the text.
int CheckRunDates(DayNumber& start, DayNumber& end, bool oneClick);
// Checks the run's Trade Settings, starts the worker pool on `run` and counts the rows of itr.
// 0, or 1 with the job failed.
int StartRunWorkers(RunController& controller, EvaluationPass& run, int32_t& rowCount);
// Asks the Results Listing windows to rebuild their rows (nothing without windows).
void RebuildResultListings();

// The automatic Database Filter, switched on once per data folder after a run has completed more
// than kDatabaseFilterAfter combinations: unless the filters are on in the Results or the system
// database, settings 37 and 38 of both and the filter line 33 to 36 of the Results Database are
// set and the windows are told; in both cases system setting 129 (and `filterNoticeDone`) becomes 1.
void SwitchDatabaseFilterOn(int32_t& filterNoticeDone);

// A seam for tests: called on the job thread with the store and the sector items of each
// combination (or sector pass of it) just before its row is written, when they hold exactly that
// combination's trades and totals. Empty (the default): nothing is called.
using SearchRunTradeListener = std::function<void(const DayTradeStore& trades, const CombinationWorkList& items)>;
void SetSearchRunTradeListener(SearchRunTradeListener listener);

}  // namespace mv
