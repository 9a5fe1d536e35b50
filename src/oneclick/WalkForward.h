// Walk-forward analyses: a OneClick setup made from one result, whose AutoSearch setup holds a
// single Trading Rule made from the result's strategy. What the template chooser ("Create
// Walk-Forward Analysis"), the walk-forward mode of the OneClick Setup dialog and its notice work
// out without a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Dates.h"
#include "core/MessageBox.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableHandle.h"
#include "prices/DialogCheck.h"
#include "setups/FormulaVerifiers.h"

namespace mv {

struct OneClickForm;

// What the Results Listing hands to a new walk-forward setup.
struct WalkForwardRequest {
  // The result's strategy: its formulas, variables, rank and order types become the Trading
  // Rule's. Owned by whoever builds the request; it outlives the dialog.
  const StrategySetup* strategy = nullptr;
  DayNumber start = 0;  // the result's evaluation period
  DayNumber end = 0;
  int32_t side = 0;  // 0 long positions, 1 short positions
  std::string sectorName;  // the result's sector, checked on the Sectors page
};

// The template chooser's list: every OneClick setup's name in the table's order, and the entry
// to select (the one named by the last choice, letter case ignored, else the first; -1 when
// there is none).
struct WalkForwardTemplates {
  std::vector<std::string> names;
  int selected = -1;
};
WalkForwardTemplates ListWalkForwardTemplates();

// OK of the chooser: `name` is the selected entry's text (empty when nothing is selected).
// Reads that setup into `buffer` and remembers the choice; a refusal ("No Items", "Item Not
// Found") otherwise. The buffer is cleared first either way.
DialogCheck ChooseWalkForwardTemplate(WindowHandle owner, const std::string& name, OneClickSetup* buffer);

// The name field's text of a new walk-forward setup; the caret goes to its end.
inline constexpr const char* kWalkForwardNamePrefix = "WFA ";
// The only entry of the AutoSearch combo while the setup is made.
inline constexpr const char* kWalkForwardAutoSearchEntry = "(TO BE CREATED)";

// The values a walk-forward setup starts with, over those of its template: the name "WFA ",
// the request's period and side, one strategy, no AutoSearch setup yet, selected sectors with
// the request's sector checked, no optimisation, dynamic strategies with the alternate data
// adjusted and protected.
void ApplyWalkForwardRequest(const WalkForwardRequest& request, OneClickForm* form);
// "Possible Combinations": the value combinations of the request strategy's variables.
std::string WalkForwardCombinationsText(const WalkForwardRequest& request);

// The Trading Rule of a walk-forward setup carries the first 50 characters of its name.
std::string WalkForwardRuleName(const std::string& setupName);

// Whether the system database holds a Trading Rule, or an AutoSearch setup, of that name (tag
// "key", letter case ignored). The caller holds the database lock.
bool TradingRuleNamed(TableHandle* handle, const std::string& name);
bool AutoSearchNamed(TableHandle* handle, const std::string& name);

// The extra name checks of a walk-forward setup (after the general ones): the "WFA" prefix
// (letter case ignored), then no Trading Rule or AutoSearch setup of that name.
VerifyResult CheckWalkForwardName(const std::string& name);

// Inserts the Trading Rule, the AutoSearch setup and the link between them, each under the
// database lock, and points `checked->autosearch` at the new AutoSearch setup. A failure comes
// back as the "Error" message with the table layer's text; what was inserted before it stays.
VerifyResult StoreWalkForwardSetups(WindowHandle owner, const std::string& name, const WalkForwardRequest& request,
                                    OneClickSetup* checked);

// Whether the notice "Walk-Forward Analysis Help" is still wanted, and its OK with the box
// "Don't display this message again." checked.
bool WalkForwardNoticeWanted();
void StopWalkForwardNotice();

}  // namespace mv
