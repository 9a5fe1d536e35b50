// Strategy groups (table stg) and trading rule groups (table cgr): the labels a strategy carries
// in stg_1..stg_3 and a trading rule in cgr_1..cgr_3. Plain functions over the system database;
// each takes the database lock around its table work. The listings in setups/ui only show what
// these return.
//
// The two tables index their fields the other way round: in stg the tag "key" is UPPER(name)
// and "key1" the ident, in cgr "key" is the ident and "key1" UPPER(name) (not unique).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "db/SettingCatalogue.h"
#include "prices/DialogCheck.h"

namespace mv {

// Longest group name in bytes (both tables).
constexpr size_t kGroupNameLength = 50;
// The listing's list and the setup dialog's name entry, as refusals name them.
constexpr int kGroupListItem = 1014;
constexpr int kGroupNameItem = 1017;
// Help topics of the two listings and their setup dialogs.
constexpr int kStrategyGroupsHelp = 10231;
constexpr int kTradingRuleGroupsHelp = 10230;
// Identity counters of the system database.
constexpr int32_t COUNTER_STRATEGY_GROUP = 1;
constexpr int32_t COUNTER_TRADING_RULE_GROUP = 30;

// The ident of the strategy group of that name (any letter case); a new name makes a group with
// the next value of identity counter 1 and the given origin. 0 for an empty name, and 0 when the
// new group could not be stored: the table layer's text goes to `error` when given, else into
// its own box owned by `owner`.
int32_t GetOrCreateStrategyGroup(WindowHandle owner, const std::string& name, int32_t srcCtr, int32_t srcIdent,
                                 std::string* error = nullptr);
// The name of the strategy group with that ident; empty when there is none.
std::string StrategyGroupName(int32_t groupIdent);
// Sets to 0 each of stg_1..stg_3 of every strategy that holds the group's ident. Returns 0.
int ClearStrategyGroupFromStrategies(WindowHandle owner, int32_t groupIdent);

// The ident of the trading rule group of that name (any letter case); a new name makes a group
// with the next value of identity counter 30 and the given origin and sets `*added` to 1.
// `*added` is set to 0 first. The name is stored as given. 0 for an empty name (nothing
// changes), and 0 when the new group could not be stored (`error` as above).
int32_t FindOrAddTradingRuleGroup(WindowHandle owner, const std::string& name, int32_t srcCtr, int32_t srcIdent,
                                  int32_t* added = nullptr, std::string* error = nullptr);
// The name of the trading rule group with that ident; empty when there is none.
std::string TradingRuleGroupName(int32_t groupIdent);
// How many trading rules name the group in cgr_1..cgr_3; `firstRule` receives the name of the
// first such rule read (empty when none).
int CountTradingRulesInGroup(WindowHandle owner, int32_t groupIdent, std::string* firstRule);
// Sets to 0 each of cgr_1..cgr_3 of every trading rule that holds the group's ident. Returns 0.
int ClearTradingRuleGroupFromRules(WindowHandle owner, int32_t groupIdent);

// The default trading rule groups 36 to 43, one name each.
const std::vector<std::string>& DefaultRuleGroupNames();
// Once per system database (setting 319): gives the groups 36..43 their default names (a missing
// group is added with `databaseIdentity` as its src_ident and src_ctr 0), then draws counter 30
// until it reaches 43, so that later groups come after them. Returns 0. The start-up passes the
// identity of the Results Database it opened, which is known before the program's values are.
int AddDefaultRuleGroups(WindowHandle owner, int32_t databaseIdentity);

// ---- The listings ----

enum class GroupKind { Strategy, TradingRule };

struct GroupRow {
  std::string name;
  int32_t ident = 0;
};

// Every group of the kind, sorted by name without regard to letter case.
std::vector<GroupRow> ListGroups(GroupKind kind);

// The checks of a name typed into a setup dialog: not empty ("Missing Name"), not the name of
// another row of the listing in any letter case ("Name in Use"); `self` is the ident of the
// group being renamed, absent when adding.
DialogCheck CheckGroupName(GroupKind kind, const std::string& name, const std::vector<GroupRow>& rows,
                           std::optional<int32_t> self);
// Stores the name: renames group `self` (its name field alone) or, when absent, adds a group
// (origin the current Results Database). `*ident` receives the group's ident. A failed write is
// refused with the table layer's text and caption "Error".
DialogCheck SaveGroup(GroupKind kind, WindowHandle owner, const std::string& name, std::optional<int32_t> self,
                      int32_t* ident);
// The question the listing asks before it deletes the group.
std::string DeleteGroupQuestion(GroupKind kind, WindowHandle owner, int32_t ident);
// Clears the group from every strategy or rule that names it, then deletes its row. A failed
// delete is refused with "Error deleting item from database: %s" and caption "Error" (the
// references stay cleared).
DialogCheck DeleteGroup(GroupKind kind, WindowHandle owner, const GroupRow& group);

}  // namespace mv
