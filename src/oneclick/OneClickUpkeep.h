// The upkeep of a OneClick setup's Multi-System between searches: a good candidate of the search
// joins the system or replaces one of its members (EnhanceMultiSystem), the system is scored
// again over the next period (RefreshOneClickSystem) or over given dates (RerunOneClickSystem),
// and a Dynamic System's result row is rebuilt from all its period trade files
// (AdvanceDynamicSystem). The user is told by e-mail when the setup asks for it.
//
// The OneClick Multi-System of a setup N is the mul row "OC: N" (a term system "TM: N"); its
// member strategies are hidden str rows "OC: N #k"; each member's trades are kept in its member
// trade file (run/OneClickTradeFiles.h). Result rows in itr: the system's own row has
// str_ident = mul ident + 1,000,000; an archived copy OneClick ident + 4,000,000; a Dynamic
// System's row OneClick ident + 3,000,000.
//
// All of it runs on the job thread of the OneClick search or period loop; the runs inside
// (Multi-System re-runs, Detailed Analyses) are nested runs that give the caller's run state back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Dates.h"
#include "core/LinkList.h"
#include "db/ResultsRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableHandle.h"
#include "run/OneClickScoreRequest.h"

namespace mv {

// Result-row ident offsets of a OneClick setup's systems.
constexpr int32_t kMultiSystemRowOffset = 1000000;   // + mul ident: the system's row
constexpr int32_t kRefreshRowOffset = 2000000;       // + mul ident: the refresh's temporary row
constexpr int32_t kDynamicSystemRowOffset = 3000000; // + OneClick ident
constexpr int32_t kArchivedRowOffset = 4000000;      // + OneClick ident

constexpr int32_t COUNTER_MULTI_SYSTEM_IDENT = 176;   // system database
constexpr int32_t COUNTER_STRATEGY_SOURCE = 20;       // system database

constexpr const char* kEnhancedHeading = "\nThe Multi-System '%s' has been enhanced with a new strategy:\n\n";
constexpr const char* kEnhancedSubject = " Has Been Enhanced";
constexpr const char* kNewPeriodHeading = "\nThe Dynamic-System '%s' has completed a new period:\n\n";
constexpr const char* kNewPeriodSubject = " Has Completed a New Period";
constexpr const char* kNoticeFileName = "TempEmail.txt";

// "OC: " or "TM: " and the setup's name.
std::string OneClickSystemName(std::string_view setupName, int32_t term);

// The lowest seq from 0 up that no mu2 row of the setup uses.
int32_t NextFreeMemberSeq(int32_t setupIdent);
// The first of 5, 10, 15, ... that is not the priority at its place among `priorities` taken in
// ascending order (5, 10, 20 gives 15; 5, 10 gives 15).
int32_t NextMemberPriority(std::vector<int32_t> priorities);
// The same over the mu2 rows of the setup.
int32_t NextMemberPriority(int32_t setupIdent);
// "OC: %s #%d" (or "TM: ") with the smallest number from 1 up that no strategy name uses (any
// letter case).
std::string MakeSystemStrategyName(std::string_view setupName, int32_t term);

// A zeroed row with a new combination ident (written back into `row`), the str_ident and
// pgp_ident of `row` and the memos of the members; inserted into itr. 0, or 1 with `error`.
int InsertMultiSystemResult(CombinationResult& row, const OneClickSetup& setup,
                            const std::vector<MultiSystemMember>& members, std::string& error);
// Rebuilds the memos of `row` from the members and rewrites every field of row `ident`.
int UpdateMultiSystemResult(CombinationResult& row, const OneClickSetup& setup,
                            const std::vector<MultiSystemMember>& members, int32_t ident, std::string& error);
// A copy of the stored row (memos included) under a new combination ident with str_ident =
// OneClick ident + 4,000,000 and, in rmv_worst, the setup's next archive number (counter 283 of
// the system database, seq = the setup's ident). 0, or 1 with `error`.
int ArchiveMultiSystemResult(const CombinationResult& row, const OneClickSetup& setup, std::string& error);

// The notice: writes TempEmail.txt in the data folder (the heading, then each line and a line
// feed) and sends it to the setup's address list with the mail settings of the system database,
// under EmailSendMutex. 0 when sent.
int SendOneClickNotice(const OneClickSetup& setup, const std::string& heading, const std::vector<std::string>& lines,
                       const std::string& subject);

// What an enhancement did.
enum class EnhanceOutcome { Unchanged, Added, Replaced };

// Offers the candidate to the system (see the file comment). The request is the candidate's
// score request with the setup's Multi-System fields: its row (texts, pgp_ident, first_date,
// last_date, days, use_first, use_last) and totals, its trades in RunDayTradeStore relative to
// first_date. A candidate the system holds already (a member with the same texts, sector and
// side) changes nothing. A job error or stop while the system is scored leaves the system, its
// members and files as they were. A new or replaced member changes whole: the system row (when
// new), the member's strategy rules, its mu2 row, its trade file and the system's grade are all
// stored, or a failure takes back every one stored before it (a replaced trade file is kept
// under a second name until then). Returns 0; `outcome` says what changed and `error` holds a
// failure that stopped the enhancement.
int EnhanceMultiSystem(const EnhanceRequest& request, EnhanceOutcome* outcome, std::string& error);

// The dates a refresh scores the system over, for the period from `firstDay` to `lastDay`: with
// rolling, the rolldays before the period less the buffer (rollbuff); else from the setup's
// begdate to the period's end, both moved back by the buffer and one period length.
void RefreshWindow(const OneClickSetup& setup, DayNumber firstDay, DayNumber lastDay, DayNumber& first,
                   DayNumber& last);

// Scores the "OC: " (or "TM: ") system again over the window before the period from `firstDay`
// to `lastDay` and rewrites its members' trade files from that run. Returns 0; a missing system
// does nothing.
int RefreshOneClickSystem(const OneClickSetup& setup, int32_t term, DayNumber firstDay, DayNumber lastDay);

// Runs the "OC: " system again over `firstDay` to `lastDay` and logs a changed grade. Returns 0;
// a missing system does nothing.
int RerunOneClickSystem(const OneClickSetup& setup, DayNumber firstDay, DayNumber lastDay);

// The Dynamic System's result row (OneClick ident + 3,000,000) from every period trade file of
// the setup, trades placed relative to `rangeStart`; one row, inserted the first time and
// rewritten after. With `notice` and without `rerun` the user is mailed the score lines; with
// runda and without `rerun` the row gets a nested Detailed Analysis. Returns 0.
int AdvanceDynamicSystem(const OneClickSetup& setup, DayNumber rangeStart, DayNumber rangeEnd, int32_t notice,
                         int32_t rerun);

}  // namespace mv
