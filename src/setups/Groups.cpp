/*
 * Keeps the group tables stg and cgr of the system database and the group references that
 * strategies (str) and trading rules (com) carry in their three group fields. Lookups find a row
 * with cbchain on a tag chosen by its key expression. New groups take an ident from an identity
 * counter before they are inserted. Deleting a group first zeroes every reference through
 * ClearGroupFields and then removes the row. AddDefaultRuleGroups runs once per database, guarded
 * by a setting. The listing functions read, sort, check, save and delete rows for the setup
 * dialogs.
 */
#include "setups/Groups.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/AppState.h"
#include "core/EventSink.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableRows.h"

namespace mv {
namespace {

// The number of the table's tag whose key is `expression` (the tags of stg and cgr hold the same
// keys under opposite names).
int TagOf(TableType type, const char* expression) {
  // Returns 0 when the table has no definition or no tag has that expression, so a miss looks the
  // same as a match on tag 0.
  const TableDefinition* def = FindTableDefinition(type);
  for (int t = 0; def && t < def->tagCount; ++t) {
    if (std::strcmp(def->tags[t].expression, expression) == 0) return t;
  }
  return 0;
}

// The record is zeroed byte by byte, padding included, so its fixed name arrays end in NUL and
// every unread field is 0.
template <typename Record>
std::unique_ptr<Record> Zeroed() {
  auto row = std::make_unique<Record>();
  std::memset(row.get(), 0, sizeof *row);
  return row;
}

// snprintf truncates and always ends in NUL: a name longer than the field keeps only its first
// size - 1 bytes.
void CopyName(char* to, size_t size, const std::string& name) { std::snprintf(to, size, "%s", name.c_str()); }

bool SameNoCase(const std::string& a, const std::string& b) {
  // The lengths are compared first, so the prefix compare over a.size() cannot take a shorter name
  // for an equal one.
  return a.size() == b.size() && CompareNoCaseN(a, b, a.size()) == 0;
}

// Sets to 0 each of the three group fields (`prefix` "_1".."_3") that holds `ident` in every row
// of table str or com, writing back the rows that change (found again by their unique name).
template <typename Record>
void ClearGroupFields(WindowHandle owner, TableType type, const char* prefix, int32_t (Record::*fields)[3],
                      int32_t ident) {
  const std::string base(prefix);
  const int groupFields[] = {FindFieldNumber(type, (base + "_1").c_str()),
                             FindFieldNumber(type, (base + "_2").c_str()),
                             FindFieldNumber(type, (base + "_3").c_str()), -1};
  // readFields adds the name to the three group fields, because a changed row is written back by
  // its name tag; both lists end in -1.
  const int readFields[] = {FindFieldNumber(type, "name"), groupFields[0], groupFields[1], groupFields[2], -1};
  LockedLocalHandle access(&SystemDb);
  auto row = Zeroed<Record>();
  std::vector<std::unique_ptr<Record>> changed;
  // The walk reads only readFields into the same buffer each time and returns true to go on. A
  // changed row is copied out, because the next read overwrites the buffer.
  ForEachTableRow(
      &SystemDb, type, row.get(),
      [&] {
        bool change = false;
        // A group held in two of the three slots clears both, and the row is still copied only
        // once.
        for (int32_t& group : (*row).*fields) {
          if (group == ident) {
            group = 0;
            change = true;
          }
        }
        if (change) changed.push_back(std::make_unique<Record>(*row));
        return true;
      },
      readFields);
  // The writes come after the walk, and cbupdate writes only groupFields, so the fields never
  // read, which are still zero, do not reach the table.
  const int byName = TagOf(type, "UPPER(name)");
  for (const auto& record : changed) {
    // A failed write shows the table layer's box.
    (void)cbupdate(owner, access.get(), record.get(), groupFields, byName, nullptr);
  }
}

// The strategy or trading rule group texts of the listings.
const char* KindWords(GroupKind kind) { return kind == GroupKind::Strategy ? "Strategy Group" : "Trading Rule Group"; }

}  // namespace

int32_t GetOrCreateStrategyGroup(WindowHandle owner, const std::string& name, int32_t srcCtr, int32_t srcIdent,
                                 std::string* error) {
  if (name.empty()) return 0;
  LockedLocalHandle access(&SystemDb);
  auto group = Zeroed<StrategyGroup>();
  CopyName(group->name, sizeof group->name, name);
  std::string notFound;
  // A return of 0 means found, with the row read into `group`. The tag keys on UPPER(name), so
  // "trend" finds "Trend".
  if (cbchain(owner, access.get(), group.get(), nullptr, TagOf(TABLE_STG, "UPPER(name)"), &notFound) == 0) {
    return group->ident;
  }
  const int32_t ident = NextIdent(owner, COUNTER_STRATEGY_GROUP, &SystemDb);
  // The row is built again from zero so that only name, ident and origin are inserted.
  group = Zeroed<StrategyGroup>();
  CopyName(group->name, sizeof group->name, name);
  group->ident = ident;
  group->src_ctr = srcCtr;
  group->src_ident = srcIdent;
  if (cbinsert(owner, access.get(), group.get(), error) != 0) return 0;
  return ident;
}

std::string StrategyGroupName(int32_t groupIdent) {
  if (groupIdent == 0) return {};
  LockedLocalHandle access(&SystemDb);
  auto group = Zeroed<StrategyGroup>();
  group->ident = groupIdent;
  std::string notFound;
  // A lookup by ident; a miss gives an empty name rather than an error.
  if (cbchain(nullptr, access.get(), group.get(), nullptr, TagOf(TABLE_STG, "ident"), &notFound) != 0) return {};
  return group->name;
}

std::string TradingRuleGroupName(int32_t groupIdent) {
  if (groupIdent == 0) return {};
  LockedLocalHandle access(&SystemDb);
  auto group = Zeroed<TradingRuleGroup>();
  group->ident = groupIdent;
  std::string notFound;
  if (cbchain(nullptr, access.get(), group.get(), nullptr, TagOf(TABLE_CGR, "ident"), &notFound) != 0) return {};
  return group->name;
}

int ClearStrategyGroupFromStrategies(WindowHandle owner, int32_t groupIdent) {
  ClearGroupFields<StrategySetup>(owner, TABLE_STR, "stg", &StrategySetup::stg, groupIdent);
  return 0;
}

int32_t FindOrAddTradingRuleGroup(WindowHandle owner, const std::string& name, int32_t srcCtr, int32_t srcIdent,
                                  int32_t* added, std::string* error) {
  // `*added` is cleared before the empty-name test, so it is 0 on every path but a successful
  // insert.
  if (added) *added = 0;
  if (name.empty()) return 0;
  LockedLocalHandle access(&SystemDb);
  TradingRuleGroup group{};
  CopyName(group.name, sizeof group.name, name);
  std::string notFound;
  if (cbchain(owner, access.get(), &group, nullptr, TagOf(TABLE_CGR, "UPPER(name)"), &notFound) == 0) {
    return group.ident;
  }
  group = TradingRuleGroup{};
  CopyName(group.name, sizeof group.name, name);
  group.ident = NextIdent(owner, COUNTER_TRADING_RULE_GROUP, &SystemDb);
  group.src_ctr = srcCtr;
  group.src_ident = srcIdent;
  if (cbinsert(owner, access.get(), &group, error) != 0) return 0;
  if (added) *added = 1;
  return group.ident;
}

int CountTradingRulesInGroup(WindowHandle, int32_t groupIdent, std::string* firstRule) {
  if (firstRule) firstRule->clear();
  const int readFields[] = {FindFieldNumber(TABLE_COM, "name"), FindFieldNumber(TABLE_COM, "cgr_1"),
                            FindFieldNumber(TABLE_COM, "cgr_2"), FindFieldNumber(TABLE_COM, "cgr_3"), -1};
  // Only reads happen here, so the plain database lock is held instead of a local handle.
  DatabaseLockGuard lock;
  auto rule = Zeroed<TradingRule>();
  int count = 0;
  ForEachTableRow(
      &SystemDb, TABLE_COM, rule.get(),
      [&] {
        if (std::find(std::begin(rule->cgr), std::end(rule->cgr), groupIdent) != std::end(rule->cgr)) {
          // The post-increment is 0 only at the first match, so firstRule keeps the first rule
          // read; a rule naming the group in two slots counts once.
          if (count++ == 0 && firstRule) *firstRule = rule->name;
        }
        return true;
      },
      readFields);
  return count;
}

int ClearTradingRuleGroupFromRules(WindowHandle owner, int32_t groupIdent) {
  ClearGroupFields<TradingRule>(owner, TABLE_COM, "cgr", &TradingRule::cgr, groupIdent);
  return 0;
}

const std::vector<std::string>& DefaultRuleGroupNames() {
  static const std::vector<std::string> names = {
      "Index Volatility", "Index Trading Rules",       "Index Trending",   "Index Strength",
      "Index Breadth",    "Index Overbought/Oversold", "Index Divergence", "Fundamental Analysis"};
  return names;
}

int AddDefaultRuleGroups(WindowHandle owner, int32_t databaseIdentity) {
  // A nonzero setting means the work was done before, so nothing is read or written.
  if (GetSettingInt(&SystemDb, SETTING_DEFAULT_RULE_GROUPS_DONE, 0) != 0) return 0;
  {
    LockedLocalHandle access(&SystemDb);
    const int byIdent = TagOf(TABLE_CGR, "ident");
    const int nameField[] = {FindFieldNumber(TABLE_CGR, "name"), -1};
    // The eight names take idents 36 through 43 in list order.
    int32_t ident = 36;
    for (const std::string& name : DefaultRuleGroupNames()) {
      TradingRuleGroup group{};
      group.ident = ident++;
      std::string notFound;
      const bool exists = cbchain(owner, access.get(), &group, nullptr, byIdent, &notFound) == 0;
      // The default name is copied only after the lookup, which overwrites any name cbchain read,
      // so an existing group is renamed to its default.
      CopyName(group.name, sizeof group.name, name);
      if (exists) {
        // For an existing group only the name field is written, keyed by ident; its origin is
        // kept.
        if (cbupdate(owner, access.get(), &group, nameField, byIdent, nullptr) != 0) {
          LogEvent(EVENT_ERROR, "The trading rule group " + name + " could not be written");
        }
      } else {
        group.src_ident = databaseIdentity;
        group.src_ctr = 0;
        if (cbinsert(owner, access.get(), &group, nullptr) != 0) {
          LogEvent(EVENT_ERROR, "The trading rule group " + name + " could not be written");
        }
      }
    }
    // Drawn at least once; a counter that cannot be stored does not rise, which ends the loop.
    for (int32_t last = 0;;) {
      const int32_t next = NextIdent(owner, COUNTER_TRADING_RULE_GROUP, &SystemDb);
      // Example: a counter at 10 draws 11 to 43 and stops, so the next group gets 44. A counter at
      // 50 stops after drawing 51. A draw that is not above the last one, such as 0 on the first
      // pass, also stops.
      if (next >= 43 || next <= last) break;
      last = next;
    }
  }
  (void)PutSettingInt(&SystemDb, SETTING_DEFAULT_RULE_GROUPS_DONE, 0, 1);
  return 0;
}

std::vector<GroupRow> ListGroups(GroupKind kind) {
  std::vector<GroupRow> rows;
  DatabaseLockGuard lock;
  if (kind == GroupKind::Strategy) {
    StrategyGroup group{};
    ForEachTableRow(&SystemDb, TABLE_STG, &group, [&] {
      rows.push_back({group.name, group.ident});
      return true;
    });
  } else {
    TradingRuleGroup group{};
    ForEachTableRow(&SystemDb, TABLE_CGR, &group, [&] {
      rows.push_back({group.name, group.ident});
      return true;
    });
  }
  // The sort is stable, so names that differ only in letter case keep the order the table gave
  // them.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const GroupRow& a, const GroupRow& b) { return NameLessNoCase(a.name, b.name); });
  return rows;
}

DialogCheck CheckGroupName(GroupKind kind, const std::string& name, const std::vector<GroupRow>& rows,
                           std::optional<int32_t> self) {
  const std::string words = KindWords(kind);
  if (name.empty()) return {"A " + words + " Name entry is required.", "Missing Name", kGroupNameItem};
  for (const GroupRow& row : rows) {
    // Skipping `self` lets a rename keep its own name or change only its case. Example: renaming
    // "Trend" to "TREND" passes, but adding "TREND" as a new group is refused.
    if ((!self || row.ident != *self) && SameNoCase(row.name, name)) {
      return {"The entered " + words + " Name is already in use.", "Name in Use", kGroupNameItem};
    }
  }
  return {};
}

DialogCheck SaveGroup(GroupKind kind, WindowHandle owner, const std::string& name, std::optional<int32_t> self,
                      int32_t* ident) {
  std::string error;
  if (!self) {
    // Adding stores the current Results Database identity as src_ctr and 0 as src_ident. An
    // existing name returns that group's ident and inserts nothing.
    const int32_t made = kind == GroupKind::Strategy
                             ? GetOrCreateStrategyGroup(owner, name, CurrentDatabaseIdentity.load(), 0, &error)
                             : FindOrAddTradingRuleGroup(owner, name, CurrentDatabaseIdentity.load(), 0, nullptr, &error);
    if (made == 0) return {error.empty() ? "The group could not be stored." : error, "Error", kGroupNameItem};
    *ident = made;
    return {};
  }
  LockedLocalHandle access(&SystemDb);
  int rc = 1;
  if (kind == GroupKind::Strategy) {
    StrategyGroup group{};
    group.ident = *self;
    CopyName(group.name, sizeof group.name, name);
    const int nameField[] = {FindFieldNumber(TABLE_STG, "name"), -1};
    // A rename writes only the name field, found by the ident tag.
    rc = cbupdate(owner, access.get(), &group, nameField, TagOf(TABLE_STG, "ident"), &error);
  } else {
    TradingRuleGroup group{};
    group.ident = *self;
    CopyName(group.name, sizeof group.name, name);
    const int nameField[] = {FindFieldNumber(TABLE_CGR, "name"), -1};
    rc = cbupdate(owner, access.get(), &group, nameField, TagOf(TABLE_CGR, "ident"), &error);
  }
  if (rc != 0) return {error.empty() ? "The group could not be renamed." : error, "Error", kGroupNameItem};
  *ident = *self;
  return {};
}

std::string DeleteGroupQuestion(GroupKind kind, WindowHandle owner, int32_t ident) {
  // A strategy group is deleted without counting its users.
  if (kind == GroupKind::Strategy) return "Are you sure you want to delete the selected Strategy Group?";
  std::string first;
  const int count = CountTradingRulesInGroup(owner, ident, &first);
  if (count == 0) {
    return "Are you sure you want to delete the selected Trading Rule Group?  The Trading Rule Group is not "
           "used in any Trading Rules.";
  }
  // Example: with 3 rules, the first being "Breakout", this reads "used in 3 Trading Rules,
  // including "Breakout"".
  return "The Trading Rule Group is used in " + std::to_string(count) + " Trading Rules, including \"" + first +
         "\".  Are you sure you want to delete the selected Trading Rule Group?";
}

DialogCheck DeleteGroup(GroupKind kind, WindowHandle owner, const GroupRow& group) {
  LockedLocalHandle access(&SystemDb);
  std::string error;
  int rc = 1;
  if (kind == GroupKind::Strategy) {
    // References are cleared before the row is deleted. A strategy group row is then found by its
    // name tag, and a trading rule group row by its ident.
    ClearStrategyGroupFromStrategies(owner, group.ident);
    StrategyGroup row{};
    CopyName(row.name, sizeof row.name, group.name);
    row.ident = group.ident;
    rc = cbdelete(owner, access.get(), &row, TagOf(TABLE_STG, "UPPER(name)"), &error);
  } else {
    ClearTradingRuleGroupFromRules(owner, group.ident);
    TradingRuleGroup row{};
    CopyName(row.name, sizeof row.name, group.name);
    row.ident = group.ident;
    rc = cbdelete(owner, access.get(), &row, TagOf(TABLE_CGR, "ident"), &error);
  }
  // A failed delete focuses the list. The cleared references are not put back.
  if (rc != 0) return {"Error deleting item from database: " + error, "Error", kGroupListItem};
  return {};
}

}  // namespace mv
