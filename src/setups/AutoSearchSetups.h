// AutoSearch setups (table grp) and the rules they take (table lnk): the counting functions, the
// rows of the AutoSearch Setups Listing, renaming and deleting a setup, and the logic of the
// "AutoSearch Setup" dialog without its window (the rule cache with its usages, the filters of
// the rule pages, the Always demotion of primary rules, the primary include numbers, OK's checks
// and store, the combination count). Plain functions over the tables; each takes the database
// lock around its table work and shows no message box while it holds it. The windows in
// setups/ui only show what these return.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "db/SystemRecords.h"
#include "prices/DialogCheck.h"
#include "setups/FormulaVerifiers.h"
#include "setups/SetupVariables.h"
#include "setups/StrategySetupForm.h"

namespace mv {

// Identity counter of the system database that numbers AutoSearch setups.
constexpr int32_t COUNTER_AUTOSEARCH = 23;
// Longest setup name in bytes; most rules a supporting category takes.
constexpr size_t kAutoSearchNameLength = 100;
constexpr int32_t kMostRulesPerCategory = 250;
// Entries that a refusal focuses.
constexpr int kAutoSearchListItem = 1014;
constexpr int kNewAutoSearchNameItem = 1245;
constexpr int kAutoSearchNameItem = 1124;
constexpr int kMinimumRulesItem = 1128;
constexpr int kMaximumRulesItem = 1129;
// Tabs of the AutoSearch Setup dialog: the four rule categories, then Rank and Order Types.
constexpr int kAutoSearchRankTab = 4;
constexpr int kAutoSearchOrderTypesTab = 5;
// Help topics of the listing, the rename and the setup dialog.
constexpr int kAutoSearchListingHelp = 10245;
constexpr int kRenameAutoSearchHelp = 10569;
constexpr int kAutoSearchSetupHelp = 10246;
// The walk-through lesson that edits the setup "Long Position Search".
constexpr int32_t kAutoSearchLesson = 32850;
constexpr const char* kAutoSearchLessonSetup = "Long Position Search";

// How a setup uses a rule in one category (field usage of table lnk).
constexpr int32_t kUsageNever = 0;
constexpr int32_t kUsageRandom = 1;
constexpr int32_t kUsageAlways = 2;

// ---- Counting ----

// a x (a - 1) x ... x (a - count + 1), 1 when count <= 0; saturates at kCombinationCap + 1.
int64_t FallingFactorial(int32_t a, int32_t count);
// The ways to pick k of n rules summed for k from minimum to maximum, each negative k adding 1;
// 1 when maximum < minimum or the sum is 0. Saturates at kCombinationCap + 1.
int64_t CountRuleCombinations(int32_t minimum, int32_t maximum, int32_t n);
// A supporting page's include numbers: each 0 to 250, the minimum not above the maximum. A
// refusal names the tab to select first and the box to focus.
VerifyResult ValidateRuleCountRange(int tab, int32_t minimum, int32_t maximum);

// ---- The listing ----

// One row of the listing: the stored setup and the copy flag (1 only while the setup dialog
// copies it).
struct AutoSearchListingItem {
  AutoSearchSetup setup{};
  int32_t copy = 0;
};

// Every setup of table grp, sorted by name without regard to letter case.
std::vector<std::unique_ptr<AutoSearchListingItem>> ListAutoSearchSetups();
// The setup name as stored: trailing blanks removed, cut to 100 bytes (never inside a UTF-8
// sequence).
std::string AutoSearchNameOf(std::string name);

// The question of the listing's Delete: text and caption.
DialogCheck AutoSearchDeleteQuestion();
// Deletes the setup: its link rows, its grp row (by name) and its results in every Results
// Database (the negated ident). The trading rules stay. Refusal: the grp row cannot be deleted
// ("Error deleting item from database: %s"); the links are gone by then.
DialogCheck DeleteAutoSearchSetup(WindowHandle owner, const AutoSearchSetup& setup);

// Renames the setup now called `currentName`. A new name equal to the current one (exactly)
// changes nothing (`renamed` false). Refusals: the empty name, a reserved sector name, a name in
// use (any letter case, so also a change of case alone), the setup no longer there, a failed
// write. On success `*stored` holds the record as written.
DialogCheck RenameAutoSearch(WindowHandle owner, const std::string& currentName, const std::string& newName,
                             AutoSearchSetup* stored, bool* renamed);

// ---- The AutoSearch Setup dialog ----

// One trading rule as the dialog holds it: what its pages show, filter and count of the rule,
// its usage in each category and the link's evaluation numbers.
struct AutoSearchRule {
  int32_t ident = 0;
  int32_t objective = 0;
  int32_t type = 0;
  std::array<int32_t, 3> groups{};
  std::string name;
  std::string entry;
  std::string exit;
  std::string rank;
  std::string conditions;
  std::string variables;
  std::array<int32_t, 4> usage{};  // by category; kUsageNever without a link
  int32_t evalSel = 0;
  int32_t evalTot = 0;
  double apr = 0;
};
// The rule as the dialog holds it, every usage Never.
AutoSearchRule AutoSearchRuleOf(const TradingRule& rule);

// The filters over the rule pages: objective 0 hides short-only rules, 1 long-only rules, 2
// none; group 0 all rules, -1 Always, -2 Random, -3 Never, above 0 a rule group's ident; a text
// found without regard to case in the entry, exit, rank or order-types text.
struct AutoSearchFilters {
  int32_t objective = 0;
  int32_t group = 0;
  std::string text;
};
// The entries of the "Trading Rules Filter:" list in order, each with its group filter:
// "[All Trading Rules]" 0, "[Always]" -1, "[Random]" -2, "[Never]" -3, then the rule groups.
struct FilterChoice {
  std::string name;
  int32_t group = 0;
};
std::vector<FilterChoice> AutoSearchFilterChoices();

struct AutoSearchForm {
  // The setup's name and ident; a new setup or a copy has an editable name and stores a new row.
  std::string name;
  bool isNew = true;
  int32_t ident = 0;
  int32_t objective = 0;
  // The include boxes of the four rule pages as typed, and "Allow Selection of Entry and Exit
  // from Different Primary Rules".
  std::array<std::string, 4> includeMin;
  std::array<std::string, 4> includeMax;
  bool unlock = false;
  // Rank and Order Types pages (only their fields of a strategy form are used) and their
  // "Replace ... if Present" choices.
  StrategyForm pages;
  bool replaceRank = false;
  bool replaceOrders = false;
  // The rule cache, in ident order.
  std::vector<AutoSearchRule> rules;
};

// Opens the form: without `setup` a new setup; else the setup's fields, its links' usages and
// evaluation numbers, with `copy` under an editable name. With sector indexes off (setting 372)
// a rule whose entry or exit string does not evaluate is left out.
AutoSearchForm OpenAutoSearchForm(const AutoSearchSetup* setup, bool copy);

// The trading rule of that ident read from table com, or null.
std::unique_ptr<TradingRule> ReadTradingRuleByIdent(int32_t ident);
// A rule stored by the rule dialogs joins the cache (every usage Never) or, when the cache holds
// it, replaces its texts there keeping its usages; a renamed rule takes its name.
void CacheAutoSearchRule(AutoSearchForm* form, const TradingRule& rule);
void RenameCachedRule(AutoSearchForm* form, int32_t ident, const std::string& name);
// The cache index of the rule, or -1.
int FindCachedRule(const AutoSearchForm& form, int32_t ident);

// The rows of a rule page: the cache indexes of the rules of the category that the filters
// show, sorted by name without regard to letter case.
std::vector<size_t> AutoSearchPageRows(const AutoSearchForm& form, int32_t category,
                                       const AutoSearchFilters& filters);

// The primary include numbers: "0" to "0" when the Always primary rules cover both position
// sides, else "1" to "1".
void PrimaryIncludeDefault(AutoSearchForm* form);

// The usage a double-click at x pixels from the list's left edge sets: kUsageAlways,
// kUsageRandom, kUsageNever, kRuleClickUpdate right of the marks and names' start, or -1.
constexpr int32_t kRuleClickUpdate = 3;
int32_t RuleListClickAction(int x);

// Gives the rule (a cache index) the usage in the category. Always on the Primary page first
// turns every other Always primary rule of a compatible objective into Random, and the primary
// include numbers follow.
void SetAutoSearchRuleUsage(AutoSearchForm* form, size_t rule, int32_t category, int32_t usage);
// "Check All Random" and "Check All Never": the rows given (those a page shows) take the usage.
void SetAutoSearchRowsUsage(AutoSearchForm* form, const std::vector<size_t>& rows, int32_t category,
                            int32_t usage);

// The questions of "Check All Random" / "Check All Never"; an empty page refuses instead.
DialogCheck CheckAllQuestion(int32_t usage, bool pageEmpty);

// Reset and Reset All: the evaluation numbers of the link (setup, rule), or of every link of the
// setup in the category, rewritten to 0 in the table and in the cache. 0 when done.
int ResetRuleEvaluation(WindowHandle owner, AutoSearchForm* form, size_t rule);
int ResetCategoryEvaluation(WindowHandle owner, AutoSearchForm* form, int32_t category);

// Deletes the trading rule of that name and takes it out of the cache (its links stay).
// Refusal: "Error deleting item from database: %s".
DialogCheck DeleteAutoSearchRule(WindowHandle owner, AutoSearchForm* form, size_t rule);

// OK: the checks in the dialog's order, then the setup stored (a new setup takes the next value
// of counter 23) and its links written: a rule without a link and with a usage other than Never
// gets one; a link of the same category whose usage changed is rewritten (also to Never); none
// is deleted. The lock is held from the setup's write to the last link. On success `*stored`
// holds the record. A refusal comes back with its tab and the entry to focus.
VerifyResult SaveAutoSearchForm(WindowHandle owner, const AutoSearchForm& form, AutoSearchSetup* stored);

// The hidden "Calculate": the combinations of the form's Always and Random rules under the
// include numbers typed, counted in 64 bits up to just above 1,000,000,000 (shown with
// CombinationCountText of SetupVariables.h).
int64_t CountAutoSearchFormCombinations(const AutoSearchForm& form);

}  // namespace mv
