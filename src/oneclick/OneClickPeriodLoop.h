// The OneClick run as a job: the body of a queued type-1 job of a OneClick setup (setup kind 3)
// and of the rerun of a Dynamic System's result row.
//
// A setup without dynamic systems runs one search over its own evaluation period (begdate to
// enddate). A setup with dynamic systems walks its evaluation range period by period (weekly,
// monthly, yearly or every n days, NextPeriodDate): each period gets a search of its own on a
// second thread, timed in minutes of the setup's budget, then the period's "TM: " Multi-System is
// written into the dyn rows, run over the period as a nested run, its trades stored in the
// period trade file and the Dynamic System's result row rebuilt (AdvanceDynamicSystem). The rerun
// of a Dynamic System rebuilds that row over the whole range.
//
// What the loop has done is kept in the run folder's settings, keyed by the period's first day
// (minutes spent, finished, prepared), so a stopped run goes on where it stopped. The search
// thread of a period is always joined before the loop moves on or the job ends: a stop sets the
// search's terminate flag and waits for its end; a job error of the search ends the loop.
#pragma once

#include <cstdint>
#include <functional>

#include "core/Dates.h"
#include "core/Event.h"
#include "db/SignalRecords.h"
#include "run/SearchRun.h"

namespace mv {

constexpr const char* kRunFolderFailedText = "Unable to prepare the OneClick run folder %s.";
constexpr const char* kNoSearchThreadText = "Unable to start the OneClick search thread.";
// Events of a period in which the Dynamic System does not trade (the setup's name, the period).
constexpr const char* kNoPeriodSystemText =
    "OneClick %s: no strategy was accepted for the period %s; the Dynamic System does not trade in it.";
constexpr const char* kPeriodWithoutTradesText = "OneClick %s: the strategies of the period %s made no trades.";
// ... and the bars of history its formulas need, which the prices do not hold before the period.
constexpr const char* kPeriodWithoutHistoryText =
    "OneClick %s: the strategies of the period %s made no trades: their formulas need %d bars before "
    "the period, more than the prices hold.";

// The loop waits for a period's search in steps of this many milliseconds, and while the
// Processor is paused in steps of kPausedStepMs that do not count against the budget.
constexpr uint32_t kPeriodWaitStepMs = 500;
constexpr uint32_t kPausedStepMs = 250;

// The body registered as "RunOneClickJob": runs the OneClick request CurrentJobRequest points at
// (see the file comment), sets JobSucceeded when the run completed and JobDoneEvent on every path.
void RunOneClickJob();

// The minutes of search a period gets: the first period of the range (initday, inithour,
// initmin), every later one (searchday, searchhour, searchmin).
int32_t PeriodBudgetMinutes(const OneClickSetup& setup, bool firstPeriod);

// Seams that only tests replace. The search a OneClick run calls, on the job thread for a setup
// without dynamic systems and on the period's own thread in the period loop (null: RunSearch);
// one wait step of the loop on the search's completion event, true when it is set (null:
// Event::WaitFor). Each returns the previous function.
using OneClickSearchFunction = std::function<int(SearchRequest&)>;
OneClickSearchFunction SetOneClickSearchFunction(OneClickSearchFunction search);
using PeriodWaitFunction = std::function<bool(Event&, uint32_t)>;
PeriodWaitFunction SetPeriodWaitFunction(PeriodWaitFunction wait);

}  // namespace mv
