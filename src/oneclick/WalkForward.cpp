/*
 * Lets a walk-forward setup be made from a OneClick template. The chooser lists every OneClick
 * setup and remembers the last choice in a system-database setting. The chosen setup is read into
 * a buffer, then its form values are overwritten from the request. Before saving, the name is
 * checked for its "WFA" prefix and against existing Trading Rules and AutoSearch setups. Storing
 * then inserts the rule, the AutoSearch setup and their link, in that order, each under its own
 * database lock.
 */
#include "oneclick/WalkForward.h"

#include <cstring>
#include <memory>

#include "core/AppState.h"
#include "core/FixedText.h"
#include "core/Strings.h"
#include "core/Variables.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "oneclick/OneClickForm.h"
#include "oneclick/OneClickSetups.h"
#include "setups/AutoSearchSetups.h"
#include "setups/StrategySetupForm.h"
#include "setups/TradingRules.h"

namespace mv {
namespace {

constexpr int kWalkByName = 0;  // tag "key" of com and grp: the name, letter case ignored
constexpr size_t kRuleNameLength = 50;

// Refusals of the name point the dialog at the name item.
VerifyResult NameRefusal(std::string text) {
  return SetupRefusal(std::move(text), "Field Validation", -1, kOneClickNameItem);
}

// The table layer's error text follows the fixed prefix, shown with a warning icon.
VerifyResult StoreFailure(const std::string& what, const std::string& error) {
  return SetupRefusal(what + error, "Error", -1, 0, MB_ICONWARNING);
}

}  // namespace

WalkForwardTemplates ListWalkForwardTemplates() {
  WalkForwardTemplates list;
  for (const auto& setup : ListOneClickSetups()) list.names.emplace_back(setup->name);
  // With no setups, `selected` stays -1 and the remembered choice is never read.
  if (list.names.empty()) return list;
  // The first entry is the fallback when no name matches the remembered one.
  list.selected = 0;
  std::string last;
  {
    DatabaseLockGuard lock;
    (void)GetSettingString(&SystemDb, SETTING_WALK_FORWARD_TEMPLATE, 0, &last);
  }
  for (size_t i = 0; i < list.names.size(); ++i) {
    if (EqualsNoCase(list.names[i], last)) {
      list.selected = static_cast<int>(i);
      break;
    }
  }
  return list;
}

DialogCheck ChooseWalkForwardTemplate(WindowHandle owner, const std::string& name, OneClickSetup* buffer) {
  // The buffer is zeroed before any check, so even a refusal leaves it cleared.
  std::memset(buffer, 0, sizeof *buffer);
  if (name.empty()) return {"No items are currently selected.", "No Items", 0};
  CopyFixedText(buffer->name, name);
  std::string error;
  if (ReadOneClickSetupByName(owner, name, buffer, &error) != 0) {
    return {"The selected OneClick Setup could not be found.", "Item Not Found", 0};
  }
  DatabaseLockGuard lock;
  (void)PutSettingString(&SystemDb, SETTING_WALK_FORWARD_TEMPLATE, 0, name);
  return {};
}

void ApplyWalkForwardRequest(const WalkForwardRequest& request, OneClickForm* form) {
  form->walkForward = &request;
  form->name = kWalkForwardNamePrefix;
  OneClickSetup& v = form->values;
  v.begdate = request.start;
  v.enddate = request.end;
  // Any nonzero side counts as short, so side 2 gives ls = 1.
  v.ls = request.side == 0 ? 0 : 1;
  v.maxstrat = 1;
  v.autosearch = 0;
  v.doopt = 0;
  v.usedynamic = 1;
  v.adjustad = 1;
  v.protectad = 1;
  form->selectedSectors = true;
  // Only a sector whose name matches exactly, letter case included, stays checked; every other row
  // is unchecked.
  for (OneClickSectorRow& row : form->sectors) row.checked = row.name == request.sectorName;
}

std::string WalkForwardCombinationsText(const WalkForwardRequest& request) {
  // Without a strategy the text reports a single combination.
  if (!request.strategy) return PossibleCombinationsText(1);
  return PossibleCombinationsText(
      CountVariableCombinations(request.strategy->variables, nullptr, nullptr, nullptr, nullptr));
}

// A name shorter than 50 characters comes back whole.
std::string WalkForwardRuleName(const std::string& setupName) { return setupName.substr(0, kRuleNameLength); }

bool TradingRuleNamed(TableHandle* handle, const std::string& name) {
  auto rule = std::make_unique<TradingRule>();
  std::memset(rule.get(), 0, sizeof *rule);
  CopyFixedText(rule->name, name);
  std::string error;
  // A null handle gives false without a lookup; a zero from cbchain means a row of that name was
  // found.
  return handle && cbchain(nullptr, handle, rule.get(), nullptr, kWalkByName, &error) == 0;
}

bool AutoSearchNamed(TableHandle* handle, const std::string& name) {
  auto setup = std::make_unique<AutoSearchSetup>();
  std::memset(setup.get(), 0, sizeof *setup);
  CopyFixedText(setup->grp_name, name);
  std::string error;
  return handle && cbchain(nullptr, handle, setup.get(), nullptr, kWalkByName, &error) == 0;
}

VerifyResult CheckWalkForwardName(const std::string& name) {
  // Only the three letters are tested, letter case ignored, so "wfa test" passes.
  if (!StartsWithNoCase(name, "WFA")) {
    return NameRefusal("For organization, names for Walk-Forward Analyses must begin with 'WFA:'.");
  }
  DatabaseLockGuard lock;
  LockedLocalHandle local(&SystemDb);
  const std::string ruleName = WalkForwardRuleName(name);
  // The rule is looked up under the truncated name it would carry, the AutoSearch setup under the
  // full name. A table the handle lacks counts as no clash.
  if (local.Has(TABLE_COM) && TradingRuleNamed(local.get(), ruleName)) {
    return NameRefusal("A Trading Rule with the name '" + ruleName +
                       "' is already in use.  Please select a unique name.");
  }
  if (local.Has(TABLE_GRP) && AutoSearchNamed(local.get(), name)) {
    return NameRefusal("An AutoSearch Setup with this name is already in use.  Please select a unique name.");
  }
  return {};
}

VerifyResult StoreWalkForwardSetups(WindowHandle owner, const std::string& name, const WalkForwardRequest& request,
                                    OneClickSetup* checked) {
  auto rule = std::make_unique<TradingRule>();
  std::memset(rule.get(), 0, sizeof *rule);
  {
    DatabaseLockGuard lock;
    CopyFixedText(rule->name, WalkForwardRuleName(name));
    rule->ident = NextIdent(owner, COUNTER_TRADING_RULE, &SystemDb);
    rule->objective = request.side;
    rule->type = 0;
    if (request.strategy) {
      const StrategySetup& s = *request.strategy;
      CopyFixedText(rule->entry_str, s.entry_str);
      CopyFixedText(rule->exit_str, s.exit_str);
      CopyFixedText(rule->variables, s.variables);
      CopyFixedText(rule->rank, s.rank);
      CopyFixedText(rule->conditions, s.conditions);
    }
    rule->exit_join = 0;
    rule->counter = NextIdent(owner, COUNTER_TRADING_RULE_STAMP, &SystemDb);
    // The rule records which database made it.
    rule->src_ctr = CurrentDatabaseIdentity.load();
    LockedLocalHandle local(&SystemDb);
    std::string error;
    // A failed rule insert returns before any AutoSearch setup is made.
    if (cbinsert(owner, local.get(), rule.get(), &error) != 0) {
      return StoreFailure("Error adding Trading Rule to database: ", error);
    }
  }
  auto search = std::make_unique<AutoSearchSetup>();
  std::memset(search.get(), 0, sizeof *search);
  {
    DatabaseLockGuard lock;
    CopyFixedText(search->grp_name, name);
    search->grp_ident = NextIdent(owner, COUNTER_AUTOSEARCH, &SystemDb);
    search->pri_min = 1;
    search->pri_max = 1;
    search->objective = request.side;
    search->src_ctr = CurrentDatabaseIdentity.load();
    LockedLocalHandle local(&SystemDb);
    std::string error;
    if (cbinsert(owner, local.get(), search.get(), &error) != 0) {
      return StoreFailure("Error adding AutoSearch Setup to database: ", error);
    }
  }
  // Set only after the AutoSearch insert succeeds and before the link insert, so a link failure
  // still leaves `checked` pointing at the new setup.
  checked->autosearch = search->grp_ident;
  {
    DatabaseLockGuard lock;
    // Joins the new AutoSearch setup to the new rule with usage "always".
    AutoSearchRuleLink link{search->grp_ident, rule->ident, 0, kUsageAlways, 0, 0, 0.0};
    LockedLocalHandle local(&SystemDb);
    std::string error;
    if (cbinsert(owner, local.get(), &link, &error) != 0) {
      return StoreFailure("Error adding AutoSearch Link to Trading Rule to database: ", error);
    }
  }
  return {};
}

bool WalkForwardNoticeWanted() {
  DatabaseLockGuard lock;
  // The notice stays wanted while the stored flag is 0; StopWalkForwardNotice sets it to 1.
  return GetSettingInt(&SystemDb, SETTING_WALK_FORWARD_NOTICE_OFF, 0) == 0;
}

void StopWalkForwardNotice() {
  DatabaseLockGuard lock;
  (void)PutSettingInt(&SystemDb, SETTING_WALK_FORWARD_NOTICE_OFF, 0, 1);
}

}  // namespace mv
