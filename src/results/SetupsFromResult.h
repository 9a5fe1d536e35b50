// New work made from a listed result, without a window: the records and request blocks that the
// Results Listing's "Create ..." commands hand to the setup dialogs (Strategy Setup, Trading
// Rule Setup, Set Parameter Shifts, the walk-forward chooser and OneClick Setup), the requests
// of a result chart, and the systems of a Signal Setup merged from several results.
//
// Each command works on the whole result, or on one member system of a Multi-System or
// OneClick-archive result (the "Strategy #&%d" entries, numbered from 1). Before anything else
// the result's own entry and exit formulas must compile; the texts are then read again from
// itr (the row's copies when that fails). The window (results/ui/SetupsFromResultCommands) shows
// the boxes, asks the questions and opens the dialogs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/MessageBox.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "oneclick/WalkForward.h"
#include "results/ResultTexts.h"
#include "results/ResultsListing.h"
#include "setups/ParameterShiftView.h"

namespace mv {

// A box a command shows before it stops (information icon unless said otherwise).
struct ResultCommandBox {
  std::string text;
  std::string caption;
  unsigned icon = MB_ICONINFORMATION;

  bool Empty() const { return text.empty(); }
};


// What one command starts from: the whole result (`system` 0) or its member system `system`.
struct ResultSource {
  int32_t system = 0;
  int32_t setupIdent = 0;  // the result's, or the member's own strategy
  int32_t sectorIdent = 0;
  std::string sectorName;  // the result's, or the member sector's name from pgp
  bool shortSide = false;
  bool useFirst = false, useLast = false;
  DayNumber firstDate = 0, lastDate = 0;  // the result's period in either case
  ResultTexts texts;                       // as stored (no labels)
};
// The source of a command; 1 when the member system is not there (the command then ends
// without a word).
int LoadResultSource(const ListingRow& row, int32_t system, ResultSource& source);

// ---- Strategies, trading rules, parameter shifts and walk-forward analyses ----

// Questions of a walk-forward analysis whose optimisation has no variables.
inline constexpr const char* kNoOptimizationText =
    "The originating formulas for the selected system do not contain any variables for optimization.  "
    "Optimization is required for a successful Walk-Forward Analysis.  Do you wish to create the Walk-Forward "
    "Analysis anyway?";
inline constexpr const char* kNoOptimizationCaption = "No Optimization Available";
inline constexpr const char* kVariablesNeededText =
    "Variables will be needed.  After you've created your Walk-Forward Analysis, enter the AutoSearch Setup and "
    "update the associated Trading Rule to add Variables.";
inline constexpr const char* kVariablesNeededCaption = "Variables Needed";

// What one of the items 2, 13, 17, 18, 3 and 15 (or an entry of it) hands its dialogs.
struct ResultSetupRequest {
  int item = 0;
  int32_t system = 0;
  // Set when the command ends here: with `box` shown, or silently when the box is empty.
  bool stop = false;
  ResultCommandBox box;
  // Dialog 134 (items 2, 13, 17) and the walk-forward's strategy (18): a new strategy from the
  // result (mode 1). The record is zeroed but for the fields the result gives.
  std::unique_ptr<StrategySetup> strategy;
  int32_t strategyMode = 1;
  // Dialog 420 (items 3, 15): mode 2 (new rule from given texts), objective 2.
  std::unique_ptr<TradingRule> rule;
  int32_t ruleMode = 2;
  // Dialog 531 (item 17): the setup ident and the unshifted entry and exit.
  ParameterShiftRequest shift;
  // Dialogs 551 and 397 (item 18): the period, side and sector; `strategy` holds the texts.
  WalkForwardRequest walkForward;
  int32_t walkForwardSector = 0;
  // Item 18: the optimisation found no variables; ask kNoOptimizationText first.
  bool askNoOptimization = false;
};

// Prepares item `item` (or its entry `system`) for the selected row: the formula check, the
// texts, the groups of the originating strategy, the labels where they belong and the
// optimisation texts. The caller shows `box` when `stop` is set, else opens the dialogs.
ResultSetupRequest PrepareResultSetup(const ListingRow& row, int item, int32_t system);

// Item 17 after "Set Parameter Shifts" was left with OK: the shifted texts, labelled, become the
// strategy's entry and exit.
void TakeShiftedTexts(ResultSetupRequest& request);

// The optimisation texts of a source: ListResultVariables, then BuildOptimizationStrategy with
// the result's AutoSearch setup (none for a member system). 0 with the texts (rank and
// conditions start from the source's), or 1 with the error text.
struct OptimizationTexts {
  std::string entry, exit, rank, conditions, variables;
};
int BuildResultOptimization(const ResultSource& source, OptimizationTexts& texts, std::string& error);

// The AutoSearch setup a result's optimisation reads: for a setup ident below 0 the grp row of
// minus that ident, for a OneClick setup the grp row its ocs row names; a zeroed record for any
// other ident or a row not found.
std::unique_ptr<AutoSearchSetup> ResultAutoSearchSetup(int32_t setupIdent);

// ---- Charts ----

// "Create C&hart": what the chart window opens with.
struct ResultChartRequest {
  std::string sectorName;
  std::string symbol;  // empty: the chart picks the sector's first symbol
  std::string entry, exit, conditions;
  bool shortSide = false;
  int32_t chartTemplate = 1;
};
// The formula check (box "A Chart cannot be created ...") and the request; the whole result's
// texts labelled, an entry's member texts as stored. 0, or 1 when the command stops (with `box`,
// or without a word when the member system is not there).
int BuildResultChartRequest(const ListingRow& row, int32_t system, ResultChartRequest& request,
                            ResultCommandBox& box);

// "Create Chart With Calc&ulations...": a strategy with the result's texts and the block with
// the sector name and the short flag. No formula check: the dialog opens on any texts.
struct ChartCalculationsRequest {
  std::unique_ptr<StrategySetup> strategy;
  std::string sectorName;
  bool shortSide = false;
};
// 1 when the member system is not there.
int BuildChartCalculationsRequest(const ListingRow& row, int32_t system, ChartCalculationsRequest& request);

// ---- Signals ----

inline constexpr const char* kMergeSystemsText =
    "Multiple results are selected and will be merged into a single Signal Setup.  Is this what you wish to do?";
inline constexpr const char* kMergeSystemsCaption = "Confirm Merging Systems";

// One system of the new Signal Setup (an sgs row without its owner) and its sector's name.
struct ResultSignalSystem {
  std::unique_ptr<SignalSystem> record;
  std::string sectorName;
};
// The creation block of "Signal Setup": a zeroed setup with its portfolio size, and its systems.
struct ResultSignalRequest {
  std::unique_ptr<SignalSetup> setup;
  std::vector<ResultSignalSystem> systems;
  ResultCommandBox box;  // not empty: the command stops with it
};
// The systems of every selected row (after the merge question), each row checked first.
ResultSignalRequest BuildResultSignalRequest(const std::vector<const ListingRow*>& rows);

// Makes `name` unique among list items whose keys are the sector ident in ten digits with
// leading zeros followed by the name (letter case ignored), by adding " #1" or raising the
// number after its last "#". The key of the name returned is not among `keys`.
std::string MakeUniqueListName(const std::string& name, int32_t sectorIdent, const std::vector<std::string>& keys);
// The key of a name in such a list.
std::string SignalListKey(int32_t sectorIdent, const std::string& name);

}  // namespace mv
