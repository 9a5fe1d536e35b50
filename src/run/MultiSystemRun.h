// The Multi-System run: a portfolio of member strategies, each on its own sector with a
// priority and a side, back-tested as one combination. Every member runs one pass of the worker
// pool over its own symbols with its own formulas into the one DayTradeStore; the results loop
// then writes one itr row for the whole system (strategy ident = setup ident + 1000000) whose
// four memos hold one record per member, so that the row can be run again on its own.
//
// Memos (each starts with a vertical tab; per member, in member order):
//   entry:      "%d,%d,%d,%d,%d,%d,%d,%d" (str_ident, pgp_ident, ls, priority, use_first,
//               use_last, not-symbol-reuse, maxpos) VT entry formula VT
//   exit:       exit formula VT
//   rank:       '<' or '>' and the ranking formula VT (VT alone for no ranking)
//   conditions: the order-type text VT
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Dates.h"
#include "core/Event.h"
#include "core/JobRequests.h"
#include "db/ResultsRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "run/MultiSystemScorer.h"

namespace mv {

constexpr const char* kMultiSystemMemoryText = "Insufficient memory to process Multi-System evaluation.";
constexpr const char* kNoMultiSystemSetupText = "Unable to locate the Multi-System Setup.";
constexpr const char* kMissingMemberStrategyText =
    "One or more Strategies in the Multi-System Setup could not be located.";
constexpr const char* kMissingMemberSectorText =
    "One or more Sectors used in the Multi-System Setup could not be located. Please use the File > Verify Scripts "
    "menu to correct this.";
constexpr const char* kMultiSystemBuilderFailedText = "Failed on create of entry and exit strings.";

// Bytes per member of the four memos.
constexpr size_t kMemberEntryBytes = 4146;
constexpr size_t kMemberExitBytes = 4146;
constexpr size_t kMemberRankBytes = 1050;
constexpr size_t kMemberConditionsBytes = 8350;

// A member's values written into the job's member-totals list after its pass.
struct MemberTotals {
  std::string Text;  // the member's strategy ident in decimal
  double RandomSum = 0;
  double RandomSumSquares = 0;
  int32_t RandomCount = 0;
  double MovementSum = 0;
};

// A Multi-System job: the queued request and the work fields a run reads and writes.
struct MultiSystemJob {
  StrategyJobRequest Job;  // setupKind 2, setupIdent, name
  int32_t RerunIdent = 0;  // 0: a fresh run; else the itr row to run again
  int32_t PricesInMemory = 0;
  int32_t Nested = 0;          // no "Done." and no completion event
  int32_t RefreshWindows = 0;  // a nested run that still asks for the result windows' refresh
  DayNumber FirstDay = 0;      // 0: the Results Database's evaluation dates
  DayNumber LastDay = 0;
  // A Dynamic System's period: new entries only from FirstEntryDay to LastEntryDay (0: no limit),
  // the period marker of the trades, and with CloseAtDay every position closed on CloseDay.
  DayNumber FirstEntryDay = 0;
  DayNumber LastEntryDay = 0;
  int32_t DynamicPeriod = 0;
  int32_t CloseAtDay = 0;
  DayNumber CloseDay = 0;
  // Non-zero: the bars are loaded from this day on when it lies before the Trade Settings'
  // lead-up days before FirstDay, so that the members' formulas have values by the first entry
  // day (a Dynamic System's period, whose run starts just before the period).
  DayNumber LoadFirstDay = 0;
  // 0 a normal run; 1 the trades are left in the store after the member passes; 2 after the
  // OneClick scoring.
  int32_t KeepTradeStore = 0;
  int32_t OneClick = 0;
  const OneClickSetup* Setup = nullptr;
  std::vector<std::string>* DayList = nullptr;
  std::vector<std::string>* GradeList = nullptr;
  int32_t ScoreGiven = 0;  // the row takes Score as its grade; the run does not score the system
  double Score = 0;
  std::vector<MemberTotals>* MemberTotalsList = nullptr;
  // Written back: the whole system's totals.
  double RandomSum = 0;
  double RandomSumSquares = 0;
  int32_t RandomCount = 0;
  double MovementSum = 0;
  Event* Completion = nullptr;
  // Set by the run.
  int32_t Completed = 0;
  int32_t CombinationsRun = 0;
};

// For a stored combination of an "OC: " Multi-System or an archived OneClick result: the
// OneClick setup into `setup`, its dates and flag into the job (and its Setup pointer when it has
// none), and the mul ident (or -1 for an archive) into `setupIdent`. `strategyIdent` is the stored
// row's str_ident. Otherwise nothing changes and `setupIdent` is 0. Returns 0.
int ResolveMultiSystemIdent(MultiSystemJob& job, int32_t strategyIdent, int32_t& setupIdent, OneClickSetup& setup,
                            int32_t& archive);

// The four memos of `row` (heap texts entryText .. conditionsText, which the row then owns; free
// them with FreeTracked) from the members' stored strategy texts, the record texts' last four
// numbers from the OneClick setup, and entry_key and exit_key. 0; 1 with kMultiSystemMemoryText in
// `error` when a buffer cannot be had (then no buffer is kept).
int BuildMultiSystemTexts(CombinationResult& row, const OneClickSetup& setup,
                          const std::vector<MultiSystemMember>& members, std::string& error);

// The pieces of a memo after its leading vertical tab, split at every vertical tab; the empty
// text after the last one is no piece.
std::vector<std::string> SplitMemo(std::string_view memo);

// One member's record text ("%d,%d,%d,%d,%d,%d,%d,%d").
std::string MultiSystemMemberRecord(int32_t strategyIdent, int32_t groupIdent, int32_t isShort, int32_t priority,
                                    int32_t useFirst, int32_t useLast, int32_t noSymbolReuse, int32_t maxPositions);

// The mu2 rows of a setup in run order: read in seq order, each inserted before the first member
// whose priority is not lower than its own (ascending priority, equal priorities in descending seq).
std::vector<MultiSystemMember> ReadMultiSystemMembers(int32_t setupIdent);

// The job body of a queued type-1 job of setup kind 2, registered as "RunMultiSystemJob".
void RunMultiSystemJob();
// The run itself on the calling thread (also for nested callers). 0 when it ran to its end or was
// stopped, 1 after an error (JobFailed and JobErrorText set).
int RunMultiSystem(MultiSystemJob& job);

// The builder of a Multi-System setup until the strategy-setup layer installs its own: one
// combination, the members' stored texts as the memos.
std::unique_ptr<class CombinationBuilder> MakeStoredMembersBuilder();

}  // namespace mv
