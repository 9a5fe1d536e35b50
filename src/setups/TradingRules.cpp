#include "setups/TradingRules.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/AppState.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableCatalogue.h"
#include "formula/FormulaEditorText.h"
#include "setups/Groups.h"

namespace mv {

// The stored-length checks of the Strategy Setup serve trading rules: their fields agree.
static_assert(sizeof TradingRule::entry_str == sizeof StrategySetup::entry_str &&
              sizeof TradingRule::exit_str == sizeof StrategySetup::exit_str &&
              sizeof TradingRule::rank == sizeof StrategySetup::rank &&
              sizeof TradingRule::conditions == sizeof StrategySetup::conditions);
namespace {

std::atomic<int32_t> objectiveFilter{0};

void Store(char* to, size_t size, const std::string& text) { std::snprintf(to, size, "%s", text.c_str()); }

std::unique_ptr<TradingRule> ZeroedRule() {
  auto rule = std::make_unique<TradingRule>();
  std::memset(rule.get(), 0, sizeof *rule);
  return rule;
}

// The name as stored: trailing blanks removed, at most 50 bytes.
std::string RuleNameOf(const std::string& text) {
  std::string name = std::string(CutUtf8(WithoutTrailingBlanks(text), kTradingRuleNameLength));
  TrimTrailingChar(name, ' ');
  return name;
}

bool RuleNamed(WindowHandle owner, const std::string& name) {
  LockedLocalHandle local(&SystemDb);
  auto rule = ZeroedRule();
  Store(rule->name, sizeof rule->name, name);
  std::string notFound;
  return cbchain(owner, local.get(), rule.get(), nullptr, 0, &notFound) == 0;
}

// The checks of a name a rule is to take, with the texts of a new rule or of the rename.
DialogCheck CheckRuleNameCharacters(const std::string& name, int field) {
  if (const char c = FindFirstCharOf(name, "\\\"'"); c != '\0') {
    return {std::string("The character ") + c + " is not allowed in the 'Trading Rule Name'.", "Invalid Character",
            field};
  }
  return {};
}

// The required strings of the category.
VerifyResult CheckRequiredStrings(int32_t category, const std::string& entry, const std::string& exit) {
  const bool hasEntry = !entry.empty();
  const bool hasExit = !exit.empty();
  if (category == kRulePrimary) {
    if (!hasEntry) {
      return SetupRefusal("An Entry String is required for Primary Trading Rules.", "Field Validation",
                          kStrategyGeneralTab, kEntryStringItem);
    }
    if (!hasExit) {
      return SetupRefusal("An Exit String is required for Primary Trading Rules.", "Field Validation",
                          kStrategyGeneralTab, kExitStringItem);
    }
  }
  if (category == kRuleSupportingBoth && hasEntry != hasExit) {
    return hasEntry ? SetupRefusal("An entry is required in the Exit String.", "Field Validation",
                                   kStrategyGeneralTab, kExitStringItem)
                    : SetupRefusal("An entry is required in the Entry String.", "Field Validation",
                                   kStrategyGeneralTab, kEntryStringItem);
  }
  return {};
}

// The two strings through the verifier, silent on success; an empty string is not compiled
// (the categories that allow one have no formula there).
VerifyResult VerifyStrings(const std::string& entry, const std::string& exit, const VariablesModel& variables) {
  for (const auto& [text, item] : {std::pair{&entry, kEntryStringItem}, std::pair{&exit, kExitStringItem}}) {
    if (text->empty()) continue;
    VerifyResult verified = VerifyStrategyString(*text, item, kVerifySilent, kStrategyGeneralTab, variables);
    if (verified.result != 0) return verified;
  }
  return {};
}

}  // namespace

int32_t AutoSearchObjectiveFilter() { return objectiveFilter.load(); }
void SetAutoSearchObjectiveFilter(int32_t objective) { objectiveFilter = objective; }

bool ObjectiveSuitsFilter(int32_t objective, int32_t filter) {
  return filter == 2 || objective == 2 || objective == filter;
}

bool RuleHasRankAndOrderPages(int32_t category) { return category == kRulePrimary; }
bool RuleEntryWritable(int32_t category) { return category != kRuleSupportingExit; }
bool RuleExitWritable(int32_t category) { return category != kRuleSupportingEntry; }
bool RuleHasExitJoin(int32_t category) { return category == kRuleSupportingExit || category == kRuleSupportingBoth; }

TradingRuleForm OpenTradingRuleForm(int mode, int32_t category, const TradingRule* rule) {
  TradingRuleForm form;
  form.category = category;
  form.objective = AutoSearchObjectiveFilter();
  form.exitJoin = RuleHasExitJoin(category) ? 0 : -1;
  if (mode == kRuleModeNew || rule == nullptr) return form;
  form.category = rule->type;
  StrategyForm& pages = form.pages;
  pages.name = rule->name;
  pages.nameEditable = mode == kRuleModeCopy;
  form.objective = rule->objective;
  pages.entry = FromStoredLineEnds(rule->entry_str);
  pages.exit = FromStoredLineEnds(rule->exit_str);
  pages.variables = VariablesModel::FromText(rule->variables);
  form.exitJoin = RuleHasExitJoin(form.category) ? (rule->exit_join == 1 ? 1 : 0) : -1;
  for (int i = 0; i < 3; ++i) pages.groups[i] = TradingRuleGroupName(rule->cgr[i]);
  if (RuleHasRankAndOrderPages(form.category)) ReadRankAndOrderTexts(pages, rule->rank, rule->conditions);
  return form;
}

namespace {

// A new rule's name (required, of allowed characters, not in use) and the rule's strings
// checked; the name stored in `row` (an edited rule keeps its own).
VerifyResult CheckRuleNameAndStrings(WindowHandle owner, bool editing, const TradingRule* rule,
                                     const StrategyForm& pages, int32_t category, const std::string& entry,
                                     const std::string& exit, TradingRule& row) {
  if (editing) {
    Store(row.name, sizeof row.name, rule->name);
    if (VerifyResult r = VerifyStrings(entry, exit, pages.variables); r.result != 0) return r;
    if (VerifyResult r = CheckRequiredStrings(category, entry, exit); r.result != 0) return r;
  } else {
    const std::string name = RuleNameOf(pages.name);
    if (name.empty()) {
      return SetupRefusal("A 'Trading Rule Name' entry is required.", "Field Validation", kStrategyGeneralTab,
                          kRuleNameItem);
    }
    if (DialogCheck check = CheckRuleNameCharacters(name, kRuleNameItem); !check.Passed()) {
      return SetupRefusal(check.text, check.title, kStrategyGeneralTab, kRuleNameItem);
    }
    if (RuleNamed(owner, name)) {
      return SetupRefusal("The entered Trading Rule Name is already in use by another Trading Rule.", "Name in Use",
                          kStrategyGeneralTab, kRuleNameItem);
    }
    Store(row.name, sizeof row.name, name);
    if (VerifyResult r = CheckRequiredStrings(category, entry, exit); r.result != 0) return r;
    if (VerifyResult r = VerifyStrings(entry, exit, pages.variables); r.result != 0) return r;
  }
  return {};
}

// The entry, exit and variables texts as they stand into `row`, with the stored line ends.
VerifyResult StoreRuleTexts(const StrategyForm& pages, TradingRule& row) {
  std::string storedEntry;
  std::string storedExit;
  if (VerifyResult r = StoredEntryAndExit(pages.entry, pages.exit, &storedEntry, &storedExit); r.result != 0)
    return r;
  Store(row.entry_str, sizeof row.entry_str, storedEntry);
  Store(row.exit_str, sizeof row.exit_str, storedExit);

  std::string variables;
  if (pages.variables.Text(variables) != 0) {
    return SetupRefusal("Excessive number of variables.", "Variables Overflow", kStrategyGeneralTab, 0,
                        MB_ICONWARNING);
  }
  Store(row.variables, sizeof row.variables, variables);
  return {};
}

// The rule's groups: a group typed here is made now, even when a later check keeps the rule
// from being saved.
void AddRuleGroups(WindowHandle owner, const StrategyForm& pages, TradingRule& row, TradingRuleWatcher* watcher) {
  for (int i = 0; i < 3; ++i) {
    const std::string group = WithoutTrailingBlanks(std::string(CutUtf8(pages.groups[i], kGroupNameLength)));
    int32_t added = 0;
    row.cgr[i] = FindOrAddTradingRuleGroup(owner, group, CurrentDatabaseIdentity.load(), 0, &added);
    if (added != 0 && watcher != nullptr) watcher->GroupCreated(group, row.cgr[i]);
  }
}

// Whether an edited rule's row holds what the stored rule holds.
bool SameAsStoredRule(const TradingRule& row, const TradingRule& rule) {
  return std::strcmp(row.entry_str, rule.entry_str) == 0 && std::strcmp(row.exit_str, rule.exit_str) == 0 &&
         std::strcmp(row.variables, rule.variables) == 0 && row.exit_join == rule.exit_join &&
         std::memcmp(row.cgr, rule.cgr, sizeof row.cgr) == 0 && row.objective == rule.objective &&
         std::strcmp(row.rank, rule.rank) == 0 && std::strcmp(row.conditions, rule.conditions) == 0;
}

// The row inserted (a new rule, with a new ident) or updated, stamped with a new counter.
// False when the table refused it; the table layer has shown its own box.
bool WriteRuleRow(WindowHandle owner, bool editing, TradingRule& row) {
  DatabaseLockGuard lock;
  if (!editing) row.ident = NextIdent(owner, COUNTER_TRADING_RULE, &SystemDb);
  row.counter = NextIdent(owner, COUNTER_TRADING_RULE_STAMP, &SystemDb);
  row.src_ctr = CurrentDatabaseIdentity.load();
  row.src_ident = 0;
  LockedLocalHandle local(&SystemDb);
  // Without an error text the table layer shows its own box for a failure.
  const int rc = editing ? cbupdate(owner, local.get(), &row, nullptr, 0, nullptr)
                         : cbinsert(owner, local.get(), &row, nullptr);
  return rc == 0;
}

}  // namespace

VerifyResult SaveTradingRuleForm(WindowHandle owner, const TradingRuleForm& form, int mode, TradingRule* rule,
                                 bool* stored, TradingRuleWatcher* watcher) {
  *stored = false;
  const bool editing = mode == kRuleModeUpdate;
  const StrategyForm& pages = form.pages;
  auto row = ZeroedRule();
  const int32_t category = editing ? rule->type : form.category;
  const std::string entry = WithoutTrailingBlanks(pages.entry);
  const std::string exit = WithoutTrailingBlanks(pages.exit);
  if (VerifyResult r = CheckRuleNameAndStrings(owner, editing, rule, pages, category, entry, exit, *row);
      r.result != 0) {
    return r;
  }
  if (VerifyResult r = StoreRuleTexts(pages, *row); r.result != 0) return r;
  row->exit_join = RuleHasExitJoin(category) ? form.exitJoin : -1;
  AddRuleGroups(owner, pages, *row, watcher);

  if (RuleHasRankAndOrderPages(category)) {
    std::string rank;
    std::string conditions;
    if (VerifyResult r = BuildRankAndOrderTexts(pages, &rank, &conditions); r.result != 0) return r;
    if (VerifyResult r = CheckRankAndOrderTextsFit(rank, conditions); r.result != 0) return r;
    Store(row->rank, sizeof row->rank, rank);
    Store(row->conditions, sizeof row->conditions, conditions);
  }
  row->objective = form.objective;
  row->type = category;

  if (editing) {
    row->ident = rule->ident;
    if (SameAsStoredRule(*row, *rule)) return {};
  }
  if (!WriteRuleRow(owner, editing, *row)) {
    // The dialog stays open.
    VerifyResult failed;
    failed.result = 1;
    return failed;
  }
  (void)LoadEmbeddedValueCache();
  *rule = *row;
  *stored = true;
  if (watcher != nullptr) {
    if (editing) {
      watcher->RuleChanged(*rule);
    } else {
      watcher->RuleAdded(*rule);
    }
  }
  return {};
}

DialogCheck RenameTradingRule(WindowHandle owner, TradingRule* rule, const std::string& newName, bool* renamed,
                              TradingRuleWatcher* watcher) {
  *renamed = false;
  const std::string name = RuleNameOf(newName);
  if (name.empty()) return {"A new Trading Rule Name is required.", "Field Validation", kNewRuleNameItem};
  if (name == rule->name) return {};
  // A rule cannot be renamed to a name it could not have been created with.
  if (DialogCheck check = CheckRuleNameCharacters(name, kNewRuleNameItem); !check.Passed()) return check;
  {
    DatabaseLockGuard lock;
    if (RuleNamed(owner, name)) {
      return {"The new Trading Rule Name is already used by another Trading Rule.", "Field Validation",
              kNewRuleNameItem};
    }
    auto row = ZeroedRule();
    row->ident = rule->ident;
    Store(row->name, sizeof row->name, name);
    const int nameOnly[] = {FindFieldNumber(TABLE_COM, "name"), -1};
    std::string error;
    LockedLocalHandle local(&SystemDb);
    if (cbupdate(owner, local.get(), row.get(), nameOnly, 1, &error) != 0) {
      return {"Unable to rename Trading Rule in database: " + error, "Error", kNewRuleNameItem};
    }
    // An embedded value that names the rule follows it.
    EmbeddedValue value{};
    Store(value.text, sizeof value.text, rule->name);
    std::string notFound;
    if (cbchain(owner, local.get(), TABLE_EMB, &value, nullptr, 1, &notFound) == 0) {
      Store(value.text, sizeof value.text, name);
      // A value that cannot be rewritten is reported by the table layer; the rule keeps its new name.
      (void)cbupdate(owner, local.get(), TABLE_EMB, &value, nullptr, 0, nullptr);
      (void)LoadEmbeddedValueCache();
    }
  }
  Store(rule->name, sizeof rule->name, name);
  *renamed = true;
  if (watcher != nullptr) watcher->RuleRenamed(rule->ident, name);
  (void)LoadEmbeddedValueCache();
  return {};
}

}  // namespace mv
