// The logic of the "Trading Rule Setup" and "Rename Trading Rule" dialogs without their windows:
// what the pages show for a rule of each category, OK's checks and store for a new and an
// edited rule, and the rename. A rule's pages are those of a strategy (StrategySetupForm.h);
// the window in setups/ui fills them from a TradingRuleForm.
#pragma once

#include <cstdint>
#include <string>

#include "core/MessageBox.h"
#include "db/SystemRecords.h"
#include "prices/DialogCheck.h"
#include "setups/StrategySetupForm.h"

namespace mv {

// Categories of a rule (field type).
constexpr int32_t kRulePrimary = 0;
constexpr int32_t kRuleSupportingEntry = 1;
constexpr int32_t kRuleSupportingExit = 2;
constexpr int32_t kRuleSupportingBoth = 3;
// Identity counters of the system database: rule idents and their change stamps.
constexpr int32_t COUNTER_TRADING_RULE = 21;
constexpr int32_t COUNTER_TRADING_RULE_STAMP = 22;
// Longest rule name in bytes.
constexpr size_t kTradingRuleNameLength = 50;
// Entries of the dialogs that a refusal focuses; help topics.
constexpr int kRuleNameItem = 1017;
constexpr int kNewRuleNameItem = 1245;
constexpr int kTradingRuleSetupHelp = 10244;
constexpr int kRenameTradingRuleHelp = 10243;

// Modes of the setup dialog: a new rule, an edit of the given rule, a new rule filled from the
// given rule (it opens as a new rule whose name must be changed).
constexpr int kRuleModeNew = 0;
constexpr int kRuleModeUpdate = 1;
constexpr int kRuleModeCopy = 2;

// The objective last chosen in an AutoSearch Setup dialog (0 long, 1 short, 2 either); a new
// rule's objective starts there. 0 until one is chosen.
int32_t AutoSearchObjectiveFilter();
void SetAutoSearchObjectiveFilter(int32_t objective);
// Whether a rule of that objective is shown under the filter: 2 takes every rule, 0 takes
// objectives 0 and 2, 1 takes 1 and 2.
bool ObjectiveSuitsFilter(int32_t objective, int32_t filter);

// What the AutoSearch Setup dialog keeps of its rules, told by the setup and rename dialogs
// when that dialog opened them. Without one, nothing beyond the tables is told.
class TradingRuleWatcher {
 public:
  virtual ~TradingRuleWatcher() = default;
  // A group typed into the rule was created.
  virtual void GroupCreated(const std::string& name, int32_t ident) = 0;
  // A new rule was stored (its rule cache takes it; its list shows it when the objective suits
  // the filter).
  virtual void RuleAdded(const TradingRule& rule) = 0;
  // An edited rule was stored.
  virtual void RuleChanged(const TradingRule& rule) = 0;
  virtual void RuleRenamed(int32_t ident, const std::string& name) = 0;
};

struct TradingRuleForm {
  StrategyForm pages;  // name, strings, variables, groups, rank and order types
  int32_t category = kRulePrimary;
  int32_t objective = 0;
  // 0 "as an alternative", 1 "in addition"; the list is empty (-1) for categories 0 and 1.
  int32_t exitJoin = -1;
};

// Which pages and entries a category offers.
bool RuleHasRankAndOrderPages(int32_t category);
bool RuleEntryWritable(int32_t category);
bool RuleExitWritable(int32_t category);
bool RuleHasExitJoin(int32_t category);

// What the dialog shows on opening. `rule` is read in modes 1 and 2; a new rule takes
// `category` and the AutoSearch objective filter.
TradingRuleForm OpenTradingRuleForm(int mode, int32_t category, const TradingRule* rule);

// OK. Mode 0 (also a copy) stores a new rule; mode 1 rewrites `*rule` unless nothing changed
// (then nothing is stored and the stamp stays). On success `*rule` holds the record and
// `*stored` tells whether the table was written. The cached lookups are reloaded after a store.
VerifyResult SaveTradingRuleForm(WindowHandle owner, const TradingRuleForm& form, int mode, TradingRule* rule,
                                 bool* stored, TradingRuleWatcher* watcher = nullptr);

// Rename Trading Rule: renames `*rule` (found by its ident) to `newName`. An equal name changes
// nothing (`renamed` false). Refusals: the empty name, the characters a new rule refuses, a name
// in use (any letter case, so also a change of case alone), a failed write. An embedded value
// holding the old name takes the new one.
DialogCheck RenameTradingRule(WindowHandle owner, TradingRule* rule, const std::string& newName, bool* renamed,
                              TradingRuleWatcher* watcher = nullptr);

}  // namespace mv
