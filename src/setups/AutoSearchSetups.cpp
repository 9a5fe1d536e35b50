/*
 * Manages AutoSearch setups in the system database: it lists, deletes and renames the group rows,
 * and loads a setup into an AutoSearchForm that caches every trading rule sorted by ident, with a
 * usage for each of the four categories. The dialog filters that cache into page rows, changes
 * usages and evaluation figures, and then calls SaveAutoSearchForm. That save checks the form,
 * writes the group row and then writes one link row per rule. Table calls run under a
 * DatabaseLockGuard with a LockedLocalHandle for each operation. The counting functions estimate
 * how many combinations a form yields, saturating just above kCombinationCap.
 */
#include "setups/AutoSearchSetups.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>

#include "core/AppState.h"
#include "core/Combinations.h"
#include "core/DpiScale.h"
#include "core/FixedText.h"
#include "core/Keywords.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "core/Variables.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableCatalogue.h"
#include "db/TableRows.h"
#include "formula/FormulaEditorText.h"
#include "formula/EvalContext.h"
#include "formula/ParameterShifts.h"
#include "setups/Groups.h"
#include "setups/ResultsDeletion.h"
#include "setups/TradingRules.h"

namespace mv {
namespace {

// Passed as the key tag to cbchain, cbdelete and cbupdate on all three tables; which fields it
// matches depends on the table, as noted here.
constexpr int kKeyTag = 0;    // grp "key" UPPER(grp_name); lnk "key" grp_ident + com_ident; com "key" UPPER(name)
constexpr int kIdentTag = 1;  // grp "key1" grp_ident

// Zeroes the whole record after construction, so every fixed-text field and number a lookup leaves
// unset starts empty or 0.
std::unique_ptr<AutoSearchSetup> ZeroedSetup() {
  auto setup = std::make_unique<AutoSearchSetup>();
  std::memset(setup.get(), 0, sizeof *setup);
  return setup;
}

std::unique_ptr<TradingRule> ZeroedRule() {
  auto rule = std::make_unique<TradingRule>();
  std::memset(rule.get(), 0, sizeof *rule);
  return rule;
}

// The links of a setup, in the table's order.
std::vector<AutoSearchRuleLink> SetupLinks(int32_t setupIdent) {
  // Only grp_ident is set in the zeroed key, and the field list names that one field ending with
  // -1, as every field list in this file does.
  AutoSearchRuleLink key{};
  key.grp_ident = setupIdent;
  const int bySetup[] = {FindFieldNumber(TABLE_LNK, "grp_ident"), -1};
  return CollectTableRows(&SystemDb, TABLE_LNK, key, bySetup);
}

// An include box read as the dialog reads it: an unsigned number, 0 for any other text (a
// number above the int32 range comes back negative and is refused by the range check).
int32_t IncludeNumber(const std::string& text) {
  // from_chars takes no sign, space or trailing text, so "12" gives 12 while "12a", "-1" and ""
  // give 0. "4294967296" overflows uint32 and gives 0, but "3000000000" fits and casts to
  // -1294967296.
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return static_cast<int32_t>(value);
}

// A verifier's refusal of the rank or order-types page of a strategy, moved to this dialog's tab.
VerifyResult OnAutoSearchTab(VerifyResult result) {
  // Only these two tabs are remapped; any other tab or item of the result passes through
  // unchanged.
  if (result.tab == kStrategyRankTab) result.tab = kAutoSearchRankTab;
  if (result.tab == kStrategyOrderTypesTab) result.tab = kAutoSearchOrderTypesTab;
  return result;
}

VerifyResult TableFailure(const std::string& error) {
  // A refusal (result 1) with no tab (-1), carrying the table layer's own error text.
  return {1, error, "Database Error", MB_ICONWARNING, -1, 0};
}

}  // namespace

// ---- Counting ----

int64_t FallingFactorial(int32_t a, int32_t count) {
  // Multiplies a, a-1, ... for count factors and clamps the product to ±(kCombinationCap+1) after
  // each step; a zero factor ends the loop. For example a=5, count=3 gives 5*4*3=60, a=2, count=3
  // reaches 0 at the third factor, and count<=0 returns 1.
  constexpr int64_t kSaturated = kCombinationCap + 1;
  int64_t product = 1;
  for (int32_t step = 0; step < count; ++step) {
    product *= static_cast<int64_t>(a) - step;
    if (product > kSaturated) product = kSaturated;
    if (product < -kSaturated) product = -kSaturated;
    if (product == 0) break;
  }
  return product;
}

// Sums the ways to pick k of n rules over every k from minimum to maximum; k<=0 counts as one way
// (pick none). For example minimum 0, maximum 2, n=3 gives 1+3+3=7. An empty range or a sum that
// is not positive returns 1.
int64_t CountRuleCombinations(int32_t minimum, int32_t maximum, int32_t n) {
  if (maximum < minimum) return 1;
  // The ways to pick k of n are the k-th elementary sum of n counts of 1.
  const std::vector<int32_t> ones(static_cast<size_t>(std::max(n, 0)), 1);
  int64_t sum = 0;
  for (int32_t k = minimum; k <= maximum; ++k) {
    if (k <= 0) {
      sum = CappedSum(sum, 1);
      continue;
    }
    int64_t ways = 0;
    CountCombinationsCapped(ones.data(), static_cast<int32_t>(ones.size()), k, ways, 0, 0, 1);
    sum = CappedSum(sum, ways);
    if (sum > kCombinationCap) break;  // every further term leaves it saturated
  }
  return sum <= 0 ? 1 : sum;
}

// Checks run in this order: minimum range, maximum range, then minimum above maximum. Each refusal
// puts focus on the offending item of the given tab.
VerifyResult ValidateRuleCountRange(int tab, int32_t minimum, int32_t maximum) {
  constexpr const char* kRange = "Please enter a value between 0 and 250.";
  if (minimum < 0 || minimum > kMostRulesPerCategory) {
    return SetupRefusal(kRange, "Invalid Selection", tab, kMinimumRulesItem);
  }
  if (maximum < 0 || maximum > kMostRulesPerCategory) {
    return SetupRefusal(kRange, "Invalid Selection", tab, kMaximumRulesItem);
  }
  if (minimum > maximum) {
    return SetupRefusal("Minimum Trading Rules selection cannot exceed maximum Trading Rules selection.",
                        "Invalid Selection", tab, kMinimumRulesItem);
  }
  return {};
}

// ---- The listing ----

std::vector<std::unique_ptr<AutoSearchListingItem>> ListAutoSearchSetups() {
  // Each row is read into the one zeroed buffer and copied into its own item. The stable sort
  // orders names without case and keeps table order for equal names.
  std::vector<std::unique_ptr<AutoSearchListingItem>> rows;
  DatabaseLockGuard lock;
  auto setup = ZeroedSetup();
  ForEachTableRow(&SystemDb, TABLE_GRP, setup.get(), [&] {
    auto item = std::make_unique<AutoSearchListingItem>();
    item->setup = *setup;
    rows.push_back(std::move(item));
    return true;
  });
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return NameLessNoCase(a->setup.grp_name, b->setup.grp_name); });
  return rows;
}

// Trims before cutting so trailing spaces do not use up the length, and trims again because the
// cut can end on a space. If the length were 6, "Alpha Beta  " would become "Alpha " and then
// "Alpha".
std::string AutoSearchNameOf(std::string name) {
  TrimTrailingChar(name, ' ');
  name = std::string(CutUtf8(name, kAutoSearchNameLength));
  TrimTrailingChar(name, ' ');
  return name;
}

DialogCheck AutoSearchDeleteQuestion() {
  return {"Any results created with the selected AutoSearch Setup will also be deleted from ALL Results "
          "Databases.  Are you sure you want to delete the selected AutoSearch Group?",
          "Confirm Delete", kAutoSearchListItem};
}

DialogCheck DeleteAutoSearchSetup(WindowHandle owner, const AutoSearchSetup& setup) {
  // Links go first, then the group row, then its results. A failed delete of the group row returns
  // before any results are deleted, but the links deleted by then stay deleted.
  DatabaseLockGuard lock;
  for (AutoSearchRuleLink& link : SetupLinks(setup.grp_ident)) {
    LockedLocalHandle local(&SystemDb);
    // A link that stays is reported by the table layer; the others still go.
    std::string ignored;
    (void)cbdelete(owner, local.get(), &link, kKeyTag, &ignored);
  }
  {
    LockedLocalHandle local(&SystemDb);
    auto row = ZeroedSetup();
    CopyFixedText(row->grp_name, FixedText(setup.grp_name));
    std::string error;
    if (cbdelete(owner, local.get(), row.get(), kKeyTag, &error) != 0) {
      return {"Error deleting item from database: " + error, "Error", kAutoSearchListItem};
    }
  }
  // The rows of an AutoSearch carry the negated setup ident.
  DeleteResultsOfSetup(owner, -setup.grp_ident);
  return {};
}

DialogCheck RenameAutoSearch(WindowHandle owner, const std::string& currentName, const std::string& newName,
                             AutoSearchSetup* stored, bool* renamed) {
  *renamed = false;
  const std::string name = AutoSearchNameOf(newName);
  if (name.empty()) return {"A new AutoSearch Name is required.", "Field Validation", kNewAutoSearchNameItem};
  // Compares after trimming and cutting, so "Name  " against a current "Name" counts as unchanged
  // and succeeds without touching the database.
  if (name == currentName) return {};
  // A renamed setup must carry a name a new setup could take.
  if (IsSpecialSectorName(name)) return {"The entered Name is reserved.", "Reserved Name", kNewAutoSearchNameItem};
  LockedLocalHandle local(&SystemDb);
  std::string error;
  auto taken = ZeroedSetup();
  CopyFixedText(taken->grp_name, name);
  // cbchain returning 0 means a row with that name key exists, so the name is taken.
  if (cbchain(owner, local.get(), taken.get(), nullptr, kKeyTag, &error) == 0) {
    return {"The new name is already used by another AutoSearch.", "Field Validation", kNewAutoSearchNameItem};
  }
  auto row = ZeroedSetup();
  CopyFixedText(row->grp_name, currentName);
  if (cbchain(owner, local.get(), row.get(), nullptr, kKeyTag, &error) != 0) {
    return {"The AutoSearch could not be located in the database.", "Error", kNewAutoSearchNameItem};
  }
  CopyFixedText(row->grp_name, name);
  // The row is updated through the ident tag because the name key is the field being changed.
  if (cbupdate(owner, local.get(), row.get(), nullptr, kIdentTag, &error) != 0) {
    return {"The new AutoSearch name could not be added to the database.", "Error", kNewAutoSearchNameItem};
  }
  *stored = *row;
  *renamed = true;
  return {};
}

// ---- The AutoSearch Setup dialog ----

AutoSearchRule AutoSearchRuleOf(const TradingRule& rule) {
  // Only the rule's own text and numbers are copied; usage and evaluation figures keep their
  // defaults until links are applied.
  AutoSearchRule entry;
  entry.ident = rule.ident;
  entry.objective = rule.objective;
  entry.type = rule.type;
  entry.groups = {rule.cgr[0], rule.cgr[1], rule.cgr[2]};
  entry.name = FixedText(rule.name);
  entry.entry = FixedText(rule.entry_str);
  entry.exit = FixedText(rule.exit_str);
  entry.rank = FixedText(rule.rank);
  entry.conditions = FixedText(rule.conditions);
  entry.variables = FixedText(rule.variables);
  return entry;
}

std::vector<FilterChoice> AutoSearchFilterChoices() {
  // The four fixed entries carry idents 0, -1, -2 and -3, which AutoSearchPageRows reads as no
  // group filter, Always only, Random only and Never only. Real groups follow with their own
  // idents.
  std::vector<FilterChoice> choices = {
      {"[All Trading Rules]", 0}, {"[Always]", -1}, {"[Random]", -2}, {"[Never]", -3}};
  for (const GroupRow& group : ListGroups(GroupKind::TradingRule)) choices.push_back({group.name, group.ident});
  return choices;
}

AutoSearchForm OpenAutoSearchForm(const AutoSearchSetup* setup, bool copy) {
  AutoSearchForm form;
  // Defaults for a new form. For an existing setup, its stored limits overwrite all four pairs
  // below.
  form.includeMin = {"1", "0", "0", "0"};
  form.includeMax = {"1", "2", "1", "2"};
  {
    DatabaseLockGuard lock;
    // A context is created only while sector indexes are off. Rules are then kept only if their
    // non-empty entry and exit formulas do not evaluate to 0.
    EvalContext* context = SectorIndexesOff.load() ? CreateEvalContext() : nullptr;
    auto rule = ZeroedRule();
    ForEachTableRow(&SystemDb, TABLE_COM, rule.get(), [&] {
      if (context != nullptr) {
        // Without sector indexes a rule whose formula names a sector function cannot run.
        const std::string variables(FixedText(rule->variables));
        const std::string_view entry = FixedText(rule->entry_str);
        const std::string_view exit = FixedText(rule->exit_str);
        if (!entry.empty() && EvaluateFormulaText(context, entry, variables, 1, 0) == 0) return true;
        if (!exit.empty() && EvaluateFormulaText(context, exit, variables, 2, 0) == 0) return true;
      }
      form.rules.push_back(AutoSearchRuleOf(*rule));
      return true;
    });
    FreeEvalContext(context);
    // Sorted by ident because FindCachedRule and CacheAutoSearchRule binary-search this order.
    std::sort(form.rules.begin(), form.rules.end(),
              [](const AutoSearchRule& a, const AutoSearchRule& b) { return a.ident < b.ident; });
    if (setup != nullptr) {
      // Links whose rule was filtered out above are skipped. A link sets the usage of its own
      // category only, and when a rule has several links the last one read gives the evaluation
      // figures.
      for (const AutoSearchRuleLink& link : SetupLinks(setup->grp_ident)) {
        const int at = FindCachedRule(form, link.com_ident);
        if (at < 0) continue;
        AutoSearchRule& rule = form.rules[static_cast<size_t>(at)];
        if (link.type >= 0 && link.type <= 3) rule.usage[static_cast<size_t>(link.type)] = link.usage;
        rule.evalSel = link.eval_sel;
        rule.evalTot = link.eval_tot;
        rule.apr = link.apr;
      }
    }
  }
  // Runs before the setup's limits are copied, so its primary value stands only for a new form.
  PrimaryIncludeDefault(&form);
  if (setup == nullptr) return form;

  form.name = FixedText(setup->grp_name);
  // A copy starts as new with ident 0, so saving it inserts a row and draws a fresh ident instead
  // of overwriting the source.
  form.isNew = copy;
  form.ident = copy ? 0 : setup->grp_ident;
  // An objective outside 0..2 opens as 0.
  form.objective = setup->objective >= 0 && setup->objective <= 2 ? setup->objective : 0;
  const int32_t limits[4][2] = {{setup->pri_min, setup->pri_max},
                                {setup->entry_min, setup->entry_max},
                                {setup->exit_min, setup->exit_max},
                                {setup->both_min, setup->both_max}};
  for (size_t c = 0; c < 4; ++c) {
    form.includeMin[c] = std::to_string(limits[c][0]);
    form.includeMax[c] = std::to_string(limits[c][1]);
  }
  form.unlock = setup->unlock != 0;
  form.replaceRank = setup->rankuse != 0;
  form.replaceOrders = setup->conduse != 0;
  ReadRankAndOrderTexts(form.pages, setup->rank, setup->conditions);
  return form;
}

std::unique_ptr<TradingRule> ReadTradingRuleByIdent(int32_t ident) {
  auto rule = ZeroedRule();
  rule->ident = ident;
  LockedLocalHandle local(&SystemDb);
  std::string notFound;
  // Looked up through kIdentTag; returns nullptr when the lookup fails.
  if (cbchain(nullptr, local.get(), rule.get(), nullptr, kIdentTag, &notFound) != 0) return nullptr;
  return rule;
}

int FindCachedRule(const AutoSearchForm& form, int32_t ident) {
  // Binary search, which needs form.rules sorted by ident; returns -1 when the ident is absent.
  const auto found = std::lower_bound(form.rules.begin(), form.rules.end(), ident,
                                      [](const AutoSearchRule& r, int32_t i) { return r.ident < i; });
  if (found == form.rules.end() || found->ident != ident) return -1;
  return static_cast<int>(found - form.rules.begin());
}

void CacheAutoSearchRule(AutoSearchForm* form, const TradingRule& rule) {
  AutoSearchRule entry = AutoSearchRuleOf(rule);
  // A rule already cached is refreshed from the table but keeps its usages and evaluation figures.
  // A new one is inserted at its ident position, keeping the sort.
  if (const int at = FindCachedRule(*form, rule.ident); at >= 0) {
    AutoSearchRule& kept = form->rules[static_cast<size_t>(at)];
    entry.usage = kept.usage;
    entry.evalSel = kept.evalSel;
    entry.evalTot = kept.evalTot;
    entry.apr = kept.apr;
    kept = std::move(entry);
    return;
  }
  const auto place = std::upper_bound(form->rules.begin(), form->rules.end(), rule.ident,
                                      [](int32_t i, const AutoSearchRule& r) { return i < r.ident; });
  form->rules.insert(place, std::move(entry));
}

void RenameCachedRule(AutoSearchForm* form, int32_t ident, const std::string& name) {
  if (const int at = FindCachedRule(*form, ident); at >= 0) form->rules[static_cast<size_t>(at)].name = name;
}

std::vector<size_t> AutoSearchPageRows(const AutoSearchForm& form, int32_t category,
                                       const AutoSearchFilters& filters) {
  // Returns indices into form.rules, so any insert or erase in the cache makes an earlier result
  // stale.
  std::vector<size_t> rows;
  const auto c = static_cast<size_t>(category);
  for (size_t i = 0; i < form.rules.size(); ++i) {
    const AutoSearchRule& rule = form.rules[i];
    if (rule.type != category || !ObjectiveSuitsFilter(rule.objective, filters.objective)) continue;
    if (filters.group > 0 && std::find(rule.groups.begin(), rule.groups.end(), filters.group) == rule.groups.end()) {
      continue;
    }
    if ((filters.group == -1 && rule.usage[c] != kUsageAlways) ||
        (filters.group == -2 && rule.usage[c] != kUsageRandom) ||
        (filters.group == -3 && rule.usage[c] != kUsageNever)) {
      continue;
    }
    // The text filter searches entry, exit, rank and conditions without case, but not the rule
    // name.
    if (!filters.text.empty() && FindTextNoCase(rule.entry, filters.text) == std::string::npos &&
        FindTextNoCase(rule.exit, filters.text) == std::string::npos &&
        FindTextNoCase(rule.rank, filters.text) == std::string::npos &&
        FindTextNoCase(rule.conditions, filters.text) == std::string::npos) {
      continue;
    }
    rows.push_back(i);
  }
  // The stable sort keeps ident order among rules whose names compare equal.
  std::stable_sort(rows.begin(), rows.end(),
                   [&](size_t a, size_t b) { return NameLessNoCase(form.rules[a].name, form.rules[b].name); });
  return rows;
}

void PrimaryIncludeDefault(AutoSearchForm* form) {
  // Only Always primary rules count: objective 0 or 2 marks the long side and 1 or 2 the short
  // side. One Always rule of objective 2 gives "0" for both include boxes; a single one of
  // objective 0 gives "1".
  bool longSide = false;
  bool shortSide = false;
  for (const AutoSearchRule& rule : form->rules) {
    if (rule.usage[kRulePrimary] != kUsageAlways) continue;
    longSide = longSide || rule.objective == 0 || rule.objective == 2;
    shortSide = shortSide || rule.objective == 1 || rule.objective == 2;
  }
  const char* value = longSide && shortSide ? "0" : "1";
  form->includeMin[kRulePrimary] = value;
  form->includeMax[kRulePrimary] = value;
}

int32_t RuleListClickAction(int x) {
  // Clicks right of the scaled column edge update the rule. Otherwise three zones, each 11 units
  // wide scaled to the screen DPI, map to Always, Random and Never, and any other x returns -1.
  if (x > ScaleForDpiX(125, 0)) return kRuleClickUpdate;
  const int width = ScaleLength(11, ScreenDpiX.load());
  const struct {
    int left;
    int32_t usage;
  } zones[] = {{ScaleForDpiX(17, 5), kUsageAlways}, {ScaleForDpiX(57, 5), kUsageRandom}, {ScaleForDpiX(97, 5), kUsageNever}};
  for (const auto& zone : zones) {
    if (x >= zone.left && x < zone.left + width) return zone.usage;
  }
  return -1;
}

void SetAutoSearchRuleUsage(AutoSearchForm* form, size_t rule, int32_t category, int32_t usage) {
  const auto c = static_cast<size_t>(category);
  // Runs before the rule's own usage is set, so the rule itself may be demoted and then set to
  // Always again below.
  if (category == kRulePrimary && usage == kUsageAlways) {
    // One Always primary rule per position side: the others it covers become Random.
    const int32_t objective = form->rules[rule].objective;
    for (AutoSearchRule& other : form->rules) {
      if (other.usage[c] == kUsageAlways && ObjectiveSuitsFilter(other.objective, objective)) {
        other.usage[c] = kUsageRandom;
      }
    }
  }
  form->rules[rule].usage[c] = usage;
  // Changing any primary usage resets both primary include boxes to the computed default,
  // replacing what the user typed there.
  if (category == kRulePrimary) PrimaryIncludeDefault(form);
}

void SetAutoSearchRowsUsage(AutoSearchForm* form, const std::vector<size_t>& rows, int32_t category,
                            int32_t usage) {
  // Sets usages directly, with no Always demotion and no recalculation of the primary default.
  for (const size_t row : rows) form->rules[row].usage[static_cast<size_t>(category)] = usage;
}

DialogCheck CheckAllQuestion(int32_t usage, bool pageEmpty) {
  if (pageEmpty) return {"No Trading Rules are available.", "No Trading Rules", 0};
  // Any usage other than Random gets the Never question.
  return {usage == kUsageRandom ? "Are you sure you want to set all Trading Rules to 'Random'?"
                                : "Are you sure you want to set all Trading Rules to 'Never'?",
          "Confirm Selection", 0};
}

namespace {

// Rewrites the evaluation numbers of the links of the setup whose rule passes `chosen` with 0.
void ZeroLinkEvaluation(WindowHandle owner, int32_t setupIdent, const std::function<bool(int32_t)>& chosen) {
  // Only the three evaluation fields are written back, and update failures are ignored.
  const int fields[] = {FindFieldNumber(TABLE_LNK, "eval_sel"), FindFieldNumber(TABLE_LNK, "eval_tot"),
                        FindFieldNumber(TABLE_LNK, "apr"), -1};
  DatabaseLockGuard lock;
  for (AutoSearchRuleLink& link : SetupLinks(setupIdent)) {
    if (!chosen(link.com_ident)) continue;
    link.eval_sel = 0;
    link.eval_tot = 0;
    link.apr = 0;
    LockedLocalHandle local(&SystemDb);
    std::string ignored;
    (void)cbupdate(owner, local.get(), &link, fields, kKeyTag, &ignored);
  }
}

void ZeroRuleEvaluation(AutoSearchRule& rule) {
  rule.evalSel = 0;
  rule.evalTot = 0;
  rule.apr = 0;
}

}  // namespace

// Clears the stored links of this form's setup first, then the cached figures; it always returns
// 0.
int ResetRuleEvaluation(WindowHandle owner, AutoSearchForm* form, size_t rule) {
  const int32_t ident = form->rules[rule].ident;
  ZeroLinkEvaluation(owner, form->ident, [ident](int32_t ruleIdent) { return ruleIdent == ident; });
  ZeroRuleEvaluation(form->rules[rule]);
  return 0;
}

int ResetCategoryEvaluation(WindowHandle owner, AutoSearchForm* form, int32_t category) {
  std::vector<int32_t> idents;
  for (AutoSearchRule& rule : form->rules) {
    if (rule.type != category) continue;
    idents.push_back(rule.ident);
    ZeroRuleEvaluation(rule);
  }
  // Sorted so the filter below can binary-search the idents.
  std::sort(idents.begin(), idents.end());
  ZeroLinkEvaluation(owner, form->ident,
                     [&](int32_t ruleIdent) { return std::binary_search(idents.begin(), idents.end(), ruleIdent); });
  return 0;
}

DialogCheck DeleteAutoSearchRule(WindowHandle owner, AutoSearchForm* form, size_t rule) {
  {
    LockedLocalHandle local(&SystemDb);
    auto row = ZeroedRule();
    CopyFixedText(row->name, form->rules[rule].name);
    std::string error;
    // Deletes by name key, because the zeroed row carries only the name.
    if (cbdelete(owner, local.get(), row.get(), kKeyTag, &error) != 0) {
      return {"Error deleting item from database: " + error, "Error", 0};
    }
  }
  (void)LoadEmbeddedValueCache();
  form->rules.erase(form->rules.begin() + static_cast<std::ptrdiff_t>(rule));
  return {};
}

VerifyResult SaveAutoSearchForm(WindowHandle owner, const AutoSearchForm& form, AutoSearchSetup* stored) {
  auto setup = ZeroedSetup();
  // A new setup's name is trimmed, cut and checked for being reserved or taken. An existing setup
  // keeps form.name as it stands and is keyed by its ident.
  if (form.isNew) {
    const std::string name = AutoSearchNameOf(form.name);
    if (name.empty()) return SetupRefusal("A 'Name' entry is required.", "Field Validation", -1, kAutoSearchNameItem);
    if (IsSpecialSectorName(name)) {
      return SetupRefusal("The entered Name is reserved.", "Reserved Name", -1, kAutoSearchNameItem);
    }
    CopyFixedText(setup->grp_name, name);
    auto taken = ZeroedSetup();
    CopyFixedText(taken->grp_name, name);
    LockedLocalHandle local(&SystemDb);
    std::string notFound;
    if (cbchain(owner, local.get(), taken.get(), nullptr, kKeyTag, &notFound) == 0) {
      return SetupRefusal("The entered AutoSearch name is already in use.", "Name in Use", -1, kAutoSearchNameItem);
    }
  } else {
    CopyFixedText(setup->grp_name, form.name);
    setup->grp_ident = form.ident;
  }
  // At least one rule must have a primary usage other than Never before anything is written.
  if (std::none_of(form.rules.begin(), form.rules.end(),
                   [](const AutoSearchRule& r) { return r.usage[kRulePrimary] != kUsageNever; })) {
    return SetupRefusal("A Primary Trading Rule must be designated as 'Always' or 'Random'.",
                        "No Primary Trading Rule", kRulePrimary, 0);
  }
  int32_t minimum[4];
  int32_t maximum[4];
  for (size_t c = 0; c < 4; ++c) {
    minimum[c] = IncludeNumber(form.includeMin[c]);
    maximum[c] = IncludeNumber(form.includeMax[c]);
    // The primary include numbers are parsed but never range-checked.
    if (c == kRulePrimary) continue;
    if (VerifyResult r = ValidateRuleCountRange(static_cast<int>(c), minimum[c], maximum[c]); r.result != 0) return r;
  }
  setup->pri_min = minimum[0];
  setup->pri_max = maximum[0];
  setup->entry_min = minimum[1];
  setup->entry_max = maximum[1];
  setup->exit_min = minimum[2];
  setup->exit_max = maximum[2];
  setup->both_min = minimum[3];
  setup->both_max = maximum[3];
  setup->unlock = form.unlock ? 1 : 0;
  setup->objective = form.objective;
  setup->src_ctr = CurrentDatabaseIdentity.load();
  setup->src_ident = 0;
  setup->runcount = 0;
  setup->rankuse = form.replaceRank ? 1 : 0;
  setup->conduse = form.replaceOrders ? 1 : 0;
  // The setup's rank and order types are verified without variables.
  StrategyForm pages = form.pages;
  pages.variables = VariablesModel();
  std::string rank;
  std::string conditions;
  if (VerifyResult r = BuildRankAndOrderTexts(pages, &rank, &conditions); r.result != 0) return OnAutoSearchTab(r);
  if (VerifyResult r = CheckRankAndOrderTextsFit(rank, conditions); r.result != 0) return OnAutoSearchTab(r);
  CopyFixedText(setup->rank, rank);
  CopyFixedText(setup->conditions, conditions);

  // The ident is drawn only after every check has passed, so a refused save consumes no ident.
  if (form.isNew) setup->grp_ident = NextIdent(owner, COUNTER_AUTOSEARCH, &SystemDb);
  DatabaseLockGuard lock;
  {
    LockedLocalHandle local(&SystemDb);
    std::string error;
    const int rc = form.isNew ? cbinsert(owner, local.get(), setup.get(), &error)
                              : cbupdate(owner, local.get(), setup.get(), nullptr, kKeyTag, &error);
    if (rc != 0) return TableFailure(error);
  }
  std::map<int32_t, AutoSearchRuleLink> links;
  // Keyed by rule ident, so each rule keeps at most one link in this map.
  for (const AutoSearchRuleLink& link : SetupLinks(setup->grp_ident)) links.emplace(link.com_ident, link);
  const int usageField[] = {FindFieldNumber(TABLE_LNK, "usage"), -1};
  std::string firstError;
  for (const AutoSearchRule& rule : form.rules) {
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t usage = rule.usage[static_cast<size_t>(k)];
      const auto found = links.find(rule.ident);
      LockedLocalHandle local(&SystemDb);
      std::string error;
      // A rule without a link gets one for the first category whose usage is not Never. Later
      // categories of that rule then find this link with a different type and write nothing. An
      // existing link is updated only for its own category and only when the usage changed; a
      // change to Never is stored, not deleted.
      if (found == links.end()) {
        if (usage == kUsageNever) continue;
        AutoSearchRuleLink link{setup->grp_ident, rule.ident, k, usage, 0, 0, 0.0};
        if (cbinsert(owner, local.get(), &link, &error) == 0) links.emplace(rule.ident, link);
      } else if (found->second.type == k && found->second.usage != usage) {
        found->second.usage = usage;
        (void)cbupdate(owner, local.get(), &found->second, usageField, kKeyTag, &error);
      }
      // error stays empty after a successful write, so this keeps the first real error.
      if (firstError.empty()) firstError = error;
    }
  }
  *stored = *setup;
  // The setup stands; a link that could not be written is told once the lock is released.
  if (!firstError.empty()) return {0, firstError, "Database Error", MB_ICONWARNING, -1, 0};
  return {};
}

int64_t CountAutoSearchFormCombinations(const AutoSearchForm& form) {
  int64_t product = 1;
  for (int32_t c = 0; c < 4; ++c) {
    std::vector<int64_t> always;
    int64_t randomProduct = 1;
    int32_t randomCount = 0;
    for (const AutoSearchRule& rule : form.rules) {
      const int32_t usage = rule.usage[static_cast<size_t>(c)];
      if (usage == kUsageNever) continue;
      const int64_t count = CountVariableCombinations(rule.variables.c_str(), nullptr, nullptr, nullptr, nullptr);
      if (usage == kUsageAlways) {
        always.push_back(count);
      } else {
        randomProduct = CappedProduct(randomProduct, std::max<int64_t>(count, 0));
        ++randomCount;
      }
    }
    // Per category, the maximum is clipped to the rules in use and the minimum to that maximum; a
    // category with maximum 0 adds a factor of 1.
    int32_t maximum = std::min<int64_t>(IncludeNumber(form.includeMax[static_cast<size_t>(c)]),
                                        static_cast<int64_t>(always.size()) + randomCount);
    int32_t minimum = std::min(IncludeNumber(form.includeMin[static_cast<size_t>(c)]), maximum);
    if (maximum <= 0) continue;
    // Each Always rule multiplies in its variable combinations and uses one include slot. For
    // example, one Always rule of 4 and three Random rules of 2 each, with min 1 and max 2, give 4
    // * (2*2*2) * CountRuleCombinations(0,1,3) = 4*8*4 = 128.
    for (const int64_t count : always) {
      product = CappedProduct(product, std::max<int64_t>(count, 0));
      --minimum;
      --maximum;
    }
    // When the Always rules use up every slot, or more than every slot, the Random rules add
    // nothing.
    if (maximum > 0) {
      product = CappedProduct(product, randomProduct);
      product = CappedProduct(product, CountRuleCombinations(minimum, maximum, randomCount));
    }
    if (product > kCombinationCap) return product;
  }
  return product;
}


}  // namespace mv
