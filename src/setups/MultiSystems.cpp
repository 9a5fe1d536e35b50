/*
 * Keeps the Multi-System setups of the system database (mul rows and their mu2 member rows) for
 * the listing, the two setup dialogs and the delete. LoadMultiSystemForm reads a setup and its
 * members under the database lock into a MultiSystemForm; the dialog edits it,
 * RemoveMultiSystemMember remembers members that came from the table, and after
 * CheckMultiSystemForm the save writes the mul row first and then rewrites the members through
 * ReplaceMembers, putting the mul row back if they fail. Deletion runs through
 * DeleteMultiSystemWithMemberStrategies, then clears results and, for "OC: " names, the OneClick
 * run folder. The "System Setups" helpers map stored idents to combo rows of
 * LoadSystemSetupChoices and build a member from the chosen rows.
 */
#include "setups/MultiSystems.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "core/DataFolder.h"
#include "core/FixedText.h"
#include "core/Folders.h"
#include "core/Keywords.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableRows.h"
#include "prices/SectorSetup.h"
#include "setups/MultiSystemDeletion.h"
#include "setups/ResultsDeletion.h"
#include "setups/Strategies.h"

namespace mv {
namespace {

constexpr int kNameTag = 0;   // "key": UPPER(name) of mul, str and pgp; ident + seq of mu2
constexpr int kIdentTag = 1;  // "key1": the ident of mul, str and pgp, the name of ocs
// Column at which the sector name starts in a member's row text: 10 priority digits plus a name of
// at most 100 bytes (kStrategyNameLength equals kMultiSystemNameLength by the static_assert
// below), so the sector always starts at the same column.
constexpr size_t kMemberKeyWidth = 110;

// Stable, so choices whose names differ only in letter case keep the order they were read in.
void SortByName(std::vector<MemberChoice>& choices) {
  std::stable_sort(choices.begin(), choices.end(),
                   [](const MemberChoice& a, const MemberChoice& b) { return NameLessNoCase(a.name, b.name); });
}

std::unique_ptr<StrategySetup> NewStrategy() {
  auto row = std::make_unique<StrategySetup>();
  // Every byte is zeroed, so any field the lookup does not fill reads as 0.
  std::memset(row.get(), 0, sizeof *row);
  return row;
}

// The strategy of that ident through the handle, or null. The caller holds the lock.
std::unique_ptr<StrategySetup> ReadStrategy(TableHandle* handle, int32_t ident) {
  auto row = NewStrategy();
  row->ident = ident;
  std::string error;
  // Any nonzero result, not found or an error, gives null; the error text is dropped.
  if (cbchain(nullptr, handle, row.get(), nullptr, kIdentTag, &error) != 0) return nullptr;
  return row;
}

// The setup of that name (any letter case), read through the handle. 0 when found.
int ReadMultiSystemByName(TableHandle* handle, const std::string& name, MultiSystemSetup* row,
                          std::string* error) {
  *row = MultiSystemSetup{};
  // The lookup goes by the "key" index, UPPER(name), so a name in any letter case finds the row.
  CopyFixedText(row->name, name);
  return cbchain(nullptr, handle, row, nullptr, kNameTag, error);
}

// The member rows of a setup in seq order. The caller holds the lock.
std::vector<MultiSystemMember> ReadMembers(int32_t ident) {
  std::vector<MultiSystemMember> members;
  MultiSystemMember member{};
  member.ident = ident;
  // A -1-terminated field list: the walk visits only mu2 rows whose ident field equals
  // member.ident, copying each into `member` before the callback.
  const int bySetup[] = {FindFieldNumber(TABLE_MU2, "ident"), -1};
  ForEachTableRow(
      &SystemDb, TABLE_MU2, &member,
      [&] {
        members.push_back(member);
        return true;
      },
      nullptr, bySetup);
  // Sorted here so callers get seq order whatever order the walk yields.
  std::sort(members.begin(), members.end(),
            [](const MultiSystemMember& a, const MultiSystemMember& b) { return a.seq < b.seq; });
  return members;
}

// Whether some member row of any setup names the strategy. The caller holds the lock.
bool StrategyHasMembers(int32_t strategyIdent) {
  bool found = false;
  MultiSystemMember member{};
  member.str_ident = strategyIdent;
  const int byStrategy[] = {FindFieldNumber(TABLE_MU2, "str_ident"), -1};
  ForEachTableRow(
      &SystemDb, TABLE_MU2, &member,
      [&] {
        found = true;
        // Returning false ends the walk at the first match.
        return false;
      },
      nullptr, byStrategy);
  return found;
}

// The name the system database gives a sector ident; empty when there is none.
std::string SystemSectorName(TableHandle* handle, int32_t sectorIdent) {
  SectorRecord row{};
  row.grp_ident = sectorIdent;
  std::string error;
  // An empty name is how callers such as FindMemberSector learn the sector is missing.
  if (cbchain(nullptr, handle, &row, nullptr, kIdentTag, &error) != 0) return {};
  return row.grp_name;
}

// Rewrites the member rows of a setup as `wanted` (seq = place) through the handle, and undoes
// every change when a write fails: rows at a seq the setup already uses are updated in place,
// the others inserted, and rows beyond the new list deleted. 0, or 1 with `error` set and the
// rows as they were (as far as the undo could write them).
int ReplaceMembers(TableHandle* handle, int32_t ident, std::vector<MultiSystemMember> wanted,
                   std::string* error) {
  // The setup's current rows keyed by seq. Example: old seqs 0, 1, 2 and two wanted rows: seqs 0
  // and 1 are updated, seq 2 is deleted.
  std::map<int32_t, MultiSystemMember> old;
  for (const MultiSystemMember& m : ReadMembers(ident)) old[m.seq] = m;
  // What changed so far, kept so a later failure can be undone.
  std::vector<int32_t> written;
  std::vector<MultiSystemMember> deleted;
  int rc = 0;
  // The loop stops at the first failure, so the failed row is never in `written`.
  for (size_t i = 0; i < wanted.size() && rc == 0; ++i) {
    MultiSystemMember& row = wanted[i];
    row.ident = ident;
    row.seq = static_cast<int32_t>(i);
    // Update and delete use the "key" index, which for mu2 is ident + seq.
    rc = old.count(row.seq) ? cbupdate(nullptr, handle, &row, nullptr, kNameTag, error)
                            : cbinsert(nullptr, handle, &row, error);
    if (rc == 0) written.push_back(row.seq);
  }
  // lower_bound starts at the first old seq not below the new member count: the rows past the end
  // of the new list.
  for (auto it = old.lower_bound(static_cast<int32_t>(wanted.size())); it != old.end() && rc == 0; ++it) {
    MultiSystemMember row = it->second;
    rc = cbdelete(nullptr, handle, &row, kNameTag, error);
    if (rc == 0) deleted.push_back(row);
  }
  if (rc == 0) return 0;
  // The undo: what it cannot write the table layer has reported; the first failure is the one
  // the caller shows.
  std::string ignored;
  // Deleted rows are put back first, then each written seq gets its old row again or, if it was
  // newly inserted, is deleted.
  for (MultiSystemMember row : deleted) (void)cbinsert(nullptr, handle, &row, &ignored);
  for (const int32_t seq : written) {
    if (auto it = old.find(seq); it != old.end()) {
      MultiSystemMember row = it->second;
      (void)cbupdate(nullptr, handle, &row, nullptr, kNameTag, &ignored);
    } else {
      MultiSystemMember row{};
      row.ident = ident;
      row.seq = seq;
      (void)cbdelete(nullptr, handle, &row, kNameTag, &ignored);
    }
  }
  return 1;
}

}  // namespace

// A Multi-System name is stored as a strategy name is, in a field of the same width.
static_assert(kMultiSystemNameLength == kStrategyNameLength);
// Trimmed and cut as a strategy name, which the static_assert shows has the same width.
std::string MultiSystemNameOf(std::string name) { return StrategyNameOf(std::move(name)); }

// substr on a name shorter than 4 returns the whole name, so "OC" alone does not match; the test
// is case-sensitive.
bool IsOneClickMultiSystemName(std::string_view name) { return name.substr(0, 4) == "OC: "; }

std::vector<MultiSystemRow> ListMultiSystems() {
  std::vector<MultiSystemRow> rows;
  DatabaseLockGuard lock;
  MultiSystemSetup row{};
  ForEachTableRow(&SystemDb, TABLE_MUL, &row, [&] {
    // "TM: " setups are kept out of the listing; the prefix test is case-sensitive on the
    // fixed-width name field.
    if (std::strncmp(row.name, "TM: ", 4) != 0) rows.push_back({row.name, row.ident});
    return true;
  });
  std::stable_sort(rows.begin(), rows.end(), [](const MultiSystemRow& a, const MultiSystemRow& b) {
    return NameLessNoCase(a.name, b.name);
  });
  return rows;
}

std::string MultiSystemMemberRowText(const MultiSystemMemberItem& item) {
  char priority[16];
  // Priority 5 gives "0000000005"; with priorities held to 1..999 the digits are always
  // fixed-width, so the text orders by priority before name. E.g. priority 5, strategy "Alpha",
  // sector "Tech": "0000000005Alpha", blanks to column 110, then "Tech".
  std::snprintf(priority, sizeof priority, "%010d", item.member.priority);
  std::string text = priority + item.strategyName;
  if (text.size() < kMemberKeyWidth) text.append(kMemberKeyWidth - text.size(), ' ');
  return text + item.sectorName;
}

size_t InsertMemberSorted(std::vector<MultiSystemMemberItem>& members, MultiSystemMemberItem item) {
  const std::string key = MultiSystemMemberRowText(item);
  size_t at = 0;
  while (at < members.size()) {
    const std::string other = MultiSystemMemberRowText(members[at]);
    // Comparing up to the longer length makes a prefix sort first; breaking only on a strictly
    // greater row puts an equal text after those already there.
    if (CompareNoCaseN(key, other, std::max(key.size(), other.size())) < 0) break;
    ++at;
  }
  members.insert(members.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  return at;
}

DialogCheck LoadMultiSystemForm(int32_t parameter, MultiSystemForm* form, int32_t* updateIdent) {
  *form = MultiSystemForm{};
  *updateIdent = 0;
  // 0 means a new setup: the empty form is returned without taking the lock.
  if (parameter == 0) return {};
  const bool copying = parameter < 0;
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  MultiSystemSetup row{};
  // A negative parameter is a copy; the stored row is read by its positive ident.
  row.ident = copying ? -parameter : parameter;
  std::string error;
  if (cbchain(nullptr, &local.handle, &row, nullptr, kIdentTag, &error) != 0) {
    return {"Unable to locate the specified Multi-System Setups.", "Setups Not Found", 0};
  }
  form->name = row.name;
  form->symreuse = row.symreuse;
  form->maxposText = std::to_string(row.maxpos);
  // Left 0 when copying, so the save inserts a new setup rather than rewriting the source.
  if (!copying) *updateIdent = row.ident;
  for (const MultiSystemMember& member : ReadMembers(row.ident)) {
    MultiSystemMemberItem item;
    item.member = member;
    // Zeroed so a copied member counts as new: RemoveMultiSystemMember will not remember it, and
    // no row of the source setup is touched.
    if (copying) item.member.ident = item.member.seq = 0;
    // A strategy that cannot be read leaves strategyName empty.
    if (auto strategy = ReadStrategy(&local.handle, member.str_ident)) item.strategyName = strategy->name;
    item.sectorName =
        member.pgp_ident == 0 ? kMemberAllSecurities : SystemSectorName(&local.handle, member.pgp_ident);
    InsertMemberSorted(form->members, std::move(item));
  }
  return {};
}

void RemoveMultiSystemMember(MultiSystemForm* form, size_t index) {
  // An index past the end is ignored.
  if (index >= form->members.size()) return;
  auto at = form->members.begin() + static_cast<std::ptrdiff_t>(index);
  // Only members with a setup ident came from the table; a member added in this session simply
  // goes.
  if (at->member.ident != 0) form->removed.push_back(*at);
  form->members.erase(at);
}

DialogCheck CheckNewMultiSystemName(const std::string& name) {
  if (name.empty()) return {"A Name entry is required.", "Missing Name", kMultiSystemNameItem};
  // The names of the listing: "TM: " setups are not among them.
  MultiSystemSetup row{};
  std::string error;
  {
    // The lock is held only for this lookup and released at the end of the block.
    LockedLocalHandle local(&SystemDb);
    // A "TM: " setup of that name does not count as in use, matching what the listing shows.
    if (ReadMultiSystemByName(local.get(), name, &row, &error) == 0 && std::strncmp(row.name, "TM: ", 4) != 0) {
      return {"The entered Name is already in use.", "Name in Use", kMultiSystemNameItem};
    }
  }
  // When the name begins with a reserved prefix, GetSetupNamePrefix fills `prefix` and the refusal
  // quotes it.
  if (std::string prefix; GetSetupNamePrefix(name, prefix)) {
    return {"Multi-System Names cannot begin with \"" + prefix +
                "\".  This prefix is reserved for OneClick processing.",
            "Reserved Prefix", kMultiSystemNameItem};
  }
  return {};
}

DialogCheck CheckMultiSystemForm(const MultiSystemForm& form, bool isNew) {
  if (isNew) {
    // The name is normalised first, so trailing blanks cannot slip past the in-use check.
    if (DialogCheck check = CheckNewMultiSystemName(MultiSystemNameOf(form.name)); !check.Passed()) return check;
  }
  if (form.members.empty()) {
    return {"At least one System is required.  Click the Add button in the Systems section to add a System.",
            "System Required", kMultiSystemListItem};
  }
  return {};
}

DialogCheck SaveMultiSystemSetup(WindowHandle owner, const MultiSystemForm& form, int32_t updateIdent,
                                 int32_t* storedIdent) {
  *storedIdent = 0;
  const std::string name = MultiSystemNameOf(form.name);
  MultiSystemSetup row{};
  CopyFixedText(row.name, name);
  row.symreuse = form.symreuse;
  row.maxpos = ParseClampedInt(form.maxposText);

  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  TableHandle* handle = &local.handle;
  std::string error;
  MultiSystemSetup stored{};
  if (updateIdent != 0) {
    // `stored` supplies the grade kept on update and is the row written back if the member rewrite
    // fails.
    if (ReadMultiSystemByName(handle, name, &stored, &error) != 0) {
      return {"Unable to locate the specified Multi-System Setups.", "Setups Not Found", 0};
    }
    row.ident = updateIdent;
    row.grade = stored.grade;
    if (cbupdate(owner, handle, &row, nullptr, kNameTag, &error) != 0) {
      return {"Error updating item in database: " + error, "Error", kMultiSystemNameItem};
    }
  } else {
    // A new ident is drawn from the free Multi-System counter before the insert.
    row.ident = NextIdent(owner, COUNTER_FREE_MULTI_SYSTEM, &SystemDb);
    row.grade = 0;
    if (cbinsert(owner, handle, &row, &error) != 0) {
      return {"Error adding item to database: " + error, "Error", kMultiSystemNameItem};
    }
  }

  std::vector<MultiSystemMember> members;
  for (const MultiSystemMemberItem& item : form.members) members.push_back(item.member);
  // ReplaceMembers undoes its own writes on failure; the mul row is restored just below.
  if (ReplaceMembers(handle, row.ident, std::move(members), &error) != 0) {
    // The setup row goes back to what it was, so that the setup stays whole.
    std::string ignored;
    // An update writes back the old row; a new setup's row is deleted again.
    if (updateIdent != 0) {
      (void)cbupdate(nullptr, handle, &stored, nullptr, kNameTag, &ignored);
    } else {
      (void)cbdelete(nullptr, handle, &row, kNameTag, &ignored);
    }
    return {std::string(updateIdent != 0 ? "Error updating item in database: "
                                         : "Error adding item to database: ") +
                error,
            "Error", kMultiSystemListItem};
  }
  *storedIdent = row.ident;

  // A OneClick setup's own strategy goes with the last member that named it.
  if (updateIdent != 0 && IsOneClickMultiSystemName(name)) {
    // Runs after the members are rewritten, so StrategyHasMembers sees the saved state.
    for (const MultiSystemMemberItem& item : form.removed) {
      if (item.member.ident == 0) continue;
      auto strategy = ReadStrategy(handle, item.member.str_ident);
      // Skipped: a strategy that is gone, one not generated for this setup, or one still named by
      // a member row of any setup.
      if (!strategy || !IsGeneratedMemberOf(strategy->name, name) || StrategyHasMembers(strategy->ident))
        continue;
      // The table layer reports a strategy that stays; the saved setup stands either way.
      (void)cbdelete(owner, handle, strategy.get(), kIdentTag, nullptr);
    }
  }
  return {};
}

DialogCheck MultiSystemDeleteQuestion(const std::string& name) {
  // A OneClick setup gets the reset warning in place of the results warning.
  if (IsOneClickMultiSystemName(name)) {
    return {
        "WARNING:\n\nDeleting a Multi-System derived from a OneClick Search resets the search back to the "
        "beginning.  Are you sure this is what you want to do?",
        "Confirm OneClick Reset", kMultiSystemListItem};
  }
  return {
      "Any results created with the selected Multi-System Setups will be deleted from ALL Results Databases. "
      " "
      "Are you sure you want to delete the selected Multi-System Setup?",
      "Confirm Results Delete", kMultiSystemListItem};
}

DialogCheck DeleteMultiSystemSetup(WindowHandle owner, const std::string& name) {
  // The setup row, its members and the strategies a OneClick search generated for it; a
  // strategy the user added as a member keeps its row and its results.
  DeletedMultiSystem deleted;
  std::string error;
  const int status = DeleteMultiSystemWithMemberStrategies(owner, name, &deleted, &error);
  // Status 1 is no setup of that name: nothing was changed, so nothing is reported.
  if (status == 1) return {};
  if (status != 0) return {"Error deleting item from database: " + error, "Error", kMultiSystemListItem};
  // The setup's results are keyed by kMultiSystemIdentBase plus its ident (ident 7 gives
  // 1,000,007); member strategies' results by their own idents.
  DeleteResultsOfSetup(owner, kMultiSystemIdentBase + deleted.ident);
  for (const int32_t strategy : deleted.memberStrategies) DeleteResultsOfSetup(owner, strategy);
  // The stored name decides, so the letter case of the entered name does not matter.
  if (!IsOneClickMultiSystemName(deleted.name)) return {};

  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  auto search = std::make_unique<OneClickSetup>();
  std::memset(search.get(), 0, sizeof *search);
  // The search is named by the rest of the name: "OC: Breakout" looks up "Breakout".
  CopyFixedText(search->name, std::string_view(deleted.name).substr(4));
  // For ocs, kIdentTag is the "key1" index, which holds the name; no search of that name means no
  // folder to remove.
  if (cbchain(nullptr, &local.handle, search.get(), nullptr, kIdentTag, &error) == 0) {
    // A run folder that cannot be removed is passed over, as the results folders are.
    (void)DeleteFolderTree(GetOneClickFolder(search->ident));
  }
  return {};
}

// ---- The "System Setups" dialog ----

SystemSetupChoices LoadSystemSetupChoices() {
  SystemSetupChoices choices;
  DatabaseLockGuard lock;
  for (const auto& strategy : ListStrategies(false))
    choices.strategies.push_back({strategy->name, strategy->ident});
  for (const SectorRecord& sector : ListSectors())
    choices.sectors.push_back({sector.grp_name, sector.grp_ident});
  // Only the sectors are sorted here; the strategies are appended in the order ListStrategies
  // returns them.
  SortByName(choices.sectors);
  // Inserted after sorting so "[All Securities]" is always row 0, which FindMemberSector and
  // BuildMultiSystemMember rely on.
  choices.sectors.insert(choices.sectors.begin(), MemberChoice{kMemberAllSecurities, 0});
  return choices;
}

DialogCheck FindMemberStrategy(int32_t strategyIdent, SystemSetupChoices* choices, int* index) {
  *index = -1;
  auto& list = choices->strategies;
  // A linear search by ident over the current choices.
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].ident == strategyIdent) {
      *index = static_cast<int>(i);
      return {};
    }
  }
  std::unique_ptr<StrategySetup> strategy;
  {
    LockedLocalHandle local(&SystemDb);
    strategy = ReadStrategy(local.get(), strategyIdent);
  }
  if (!strategy)
    return {"The Strategy of this system could not be found.", "Strategy Not Found", kMemberStrategyItem};
  const MemberChoice added{strategy->name, strategy->ident};
  // upper_bound keeps the list in name order (after equal names), which assumes it is already
  // sorted; the added entry keeps the returned index valid for later calls.
  auto at = std::upper_bound(
      list.begin(), list.end(), added,
      [](const MemberChoice& a, const MemberChoice& b) { return NameLessNoCase(a.name, b.name); });
  const auto inserted = list.insert(at, added);
  *index = static_cast<int>(inserted - list.begin());
  return {};
}

DialogCheck FindMemberSector(int32_t sectorIdent, const SystemSetupChoices& choices, int* index) {
  *index = -1;
  // pgp_ident 0 is the "[All Securities]" row.
  if (sectorIdent == 0) {
    *index = 0;
    return {};
  }
  std::string name;
  {
    LockedLocalHandle local(&SystemDb);
    name = SystemSectorName(local.get(), sectorIdent);
  }
  // Starts at 1 to skip "[All Securities]"; the sector is matched by name, not ident, and an empty
  // name skips the loop into the refusal.
  for (size_t i = 1; !name.empty() && i < choices.sectors.size(); ++i) {
    if (EqualsNoCase(choices.sectors[i].name, name)) {
      *index = static_cast<int>(i);
      return {};
    }
  }
  return {"The Sector of this system could not be found.  Please specify a valid Sector.", "Sector Not Found",
          kMemberSectorItem};
}

DialogCheck BuildMultiSystemMember(const SystemMemberEntry& entry, const SystemSetupChoices& choices,
                                   MultiSystemMemberItem* item) {
  const int32_t priority = ParseClampedInt(entry.priorityText);
  // The 1..999 range also keeps the priority within the fixed-width digits of the row text.
  if (priority < 1 || priority > 999) {
    return {"The Priority must be between 1 and 999.", "Invalid Priority", kMemberPriorityItem};
  }
  // An index out of range, including -1 from an empty combo, gives the "no strategies" refusal.
  if (entry.strategyIndex < 0 || static_cast<size_t>(entry.strategyIndex) >= choices.strategies.size()) {
    return {"No Strategies are available.  You must set up a Strategy before you can use Multi-Systems.",
            "Strategy Required", kMemberStrategyItem};
  }
  MultiSystemMemberItem built;
  if (entry.sectorIndex == 0) {
    built.sectorName = kMemberAllSecurities;
  } else {
    SectorRecord sector{};
    std::string error;
    const bool chosen =
        entry.sectorIndex > 0 && static_cast<size_t>(entry.sectorIndex) < choices.sectors.size();
    // The chosen sector's name is copied only when the index is in range.
    if (chosen) CopyFixedText(sector.grp_name, choices.sectors[static_cast<size_t>(entry.sectorIndex)].name);
    LockedLocalHandle local(&SystemDb);
    // The sector is read again by name from the system database, so pgp_ident gets that database's
    // ident, not the choice's.
    if (!chosen || cbchain(nullptr, local.get(), &sector, nullptr, kNameTag, &error) != 0) {
      return {"Unable to configure the entered Sector.", "Sector Error", kMemberSectorItem};
    }
    built.member.pgp_ident = sector.grp_ident;
    built.sectorName = sector.grp_name;
  }
  const MemberChoice& strategy = choices.strategies[static_cast<size_t>(entry.strategyIndex)];
  built.member.str_ident = strategy.ident;
  built.strategyName = strategy.name;
  built.member.priority = priority;
  built.member.ls = entry.ls;
  built.member.locked = entry.locked;
  *item = std::move(built);
  return {};
}

}  // namespace mv
