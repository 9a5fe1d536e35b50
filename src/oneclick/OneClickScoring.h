// OneClick scoring: how a candidate system of a OneClick search, a Multi-System or a period of a
// Dynamic System is judged by the evaluation fields of its OneClick setup (table ocf).
//
// GetOneClickScore takes the candidate's trades as the last pass left them in RunDayTradeStore,
// takes out the best and worst trades (ranked on the raw price move) as the Trade Settings ask,
// builds only the reports the fields' formulas read (trades report, fixed and variable equity
// reports, the two Monte Carlo summaries, the candidate's own result row), scores every field
// (ComputeOneClickScore), adds the robustness fields of a search candidate (RunRobustnessTests)
// and gives the total in percent of the fields' combined weight. It leaves the store as it found
// it, except that the day price tables are emptied.
//
// RunRobustnessTests evaluates the candidate again with its parameters shifted by one to five
// steps up and down, and on the setup's Alternate Data sets (another sector over another
// period), exactly as often as the fields ask: each shift and each set at most once per call,
// however many fields use it. It saves the trade store, the pass's formulas, sector and dates
// and the controller's symbol list before, and puts them back after.
//
// The reports are built into one of five temporary folders "ocs_temp1/" .. "ocs_temp5/" of the
// data folder (analysis/TempReportFolders.h), taken in turn by the scoring and the tests alike
// and emptied before and after use: one scoring at a time, on the job thread, between passes of
// the worker pool (no worker touches the store meanwhile).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/ReportRecords.h"
#include "analysis/TempReportFolders.h"
#include "core/Dates.h"
#include "core/LinkList.h"
#include "db/ResultsRecords.h"
#include "db/SignalRecords.h"
#include "run/OneClickScoreRequest.h"

namespace mv {

constexpr const char* kScoreLineText = "Score:  %s";
constexpr const char* kShiftUpProgressText = "Parameter Shift %d Up - Getting Trades";
constexpr const char* kShiftDownProgressText = "Parameter Shift %d Down - Getting Trades";
constexpr const char* kShiftUpErrorText = "Error in Shift %d Up: %s";
constexpr const char* kShiftDownErrorText = "Error in Shift %d Down: %s";
constexpr const char* kAlternateProgressText = "Alternate Data #%d - Getting Trades";
constexpr const char* kAlternateErrorText = "Error in Alternate Data #%d: %s";
// The str_ident of a candidate's own result row.
constexpr int32_t kOneClickOwnRowIdent = 1000001;

// The score in percent of the divisor (score x 100 / Divisor; 0 for a divisor of 0). `error`
// becomes 1 when the candidate must not be kept: a field rejected it, a report or a Monte Carlo
// failed, the temporary folder could not be emptied (then JobFailed and JobErrorText are set
// and the score is 0), or the job is being stopped.
double GetOneClickScore(const OneClickScoreRequest& request, int& error);

// The candidate's own result row from every trade of RunDayTradeStore (all 11,323 slots): the
// counts, averages, deviations, Z-ratio and the portfolio returns of sizes 1, 5, 10, 15 and 20,
// the short side's reading when `shortSide` is set. Returns 0.
int AccumulatePeriodReport(CombinationResult& row, DayNumber firstDay, DayNumber lastDay, double randomSum,
                           double randomSumSquares, int32_t randomCount, int32_t noSymbolReuse, int32_t maxPositions,
                           int32_t shortSide);

// What the robustness tests get from the scoring.
struct RobustnessRequest {
  OneClickRunContext* Context = nullptr;
  int32_t PeriodDays = 0;
  int32_t PortfolioSize = 0;  // the value the reports get
  int32_t CandidateDays = 0;
  DayNumber FirstDay = 0;
  DayNumber LastDay = 0;
  int32_t NoSymbolReuse = 0;
  int32_t MaxPositions = 0;
  const RunSettingsRecord* Settings = nullptr;
  const CombinationResult* OwnRow = nullptr;
  int32_t ShortSide = 0;
  const OneClickSetup* Setup = nullptr;
  ReportRecord TradesReport{};
  ReportRecord FixedReport{};
  ReportRecord VariableReport{};
  MonteCarloSummary FixedMonteCarlo{};
  MonteCarloSummary VariableMonteCarlo{};
};

// The summed score of the fields that use a shift ("_1S" .. "_5S") or an Alternate Data set
// ("_A1" .. "_A10"). Works while `error` is 0; a field rejected by its limits scores 0, sets
// `error` and ends the tests. With `scoreLines`, one line per robustness field.
double RunRobustnessTests(LinkList& fields, RobustnessRequest& request, int& error,
                          std::vector<std::string>* scoreLines);

// A seam for tests: called after each evaluation pass of the robustness tests with the shift
// (1 to 5, 0 for an alternate), the direction (+1 up, -1 down, 0 for an alternate) and the
// alternate set (1 to 10, 0 for a shift). Empty (the default): nothing is called.
using RobustnessPassListener = std::function<void(int32_t shift, int32_t direction, int32_t alternate)>;
void SetRobustnessPassListener(RobustnessPassListener listener);

}  // namespace mv
