/*
 * Reads and changes strategy rows of the system database's str table. A name is looked up with
 * cbchain on a zero-filled record holding only that name. Rename and delete read the row again
 * before they write it. Deletion runs in order: read, confirm, results, str row, Multi-System
 * members, then OneClick trade files.
 */
#include "setups/Strategies.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Folders.h"
#include "core/Keywords.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordHelpers.h"
#include "db/RecordOps.h"
#include "db/SignalRecords.h"
#include "db/TableRows.h"
#include "setups/ResultsDeletion.h"

namespace mv {
namespace {

// A zero-filled strategy record (they are large) holding `name`.
std::unique_ptr<StrategySetup> StrategyNamed(const std::string& name) {
  auto row = std::make_unique<StrategySetup>();
  std::memset(row.get(), 0, sizeof *row);
  // snprintf cuts a name longer than the field and always terminates it.
  std::snprintf(row->name, sizeof row->name, "%s", name.c_str());
  return row;
}

// The trade file of one Multi-System member in a OneClick run folder.
std::string TradeFileName(const MultiSystemMember& member) {
  char name[32];
  // str_ident 12 and pgp_ident 345 give "000000012-000000345.trf".
  std::snprintf(name, sizeof name, "%09d-%09d.trf", member.str_ident, member.pgp_ident);
  return name;
}

}  // namespace

int32_t GetFreeStrategyIdent(WindowHandle, TableHandle* db) { return NextFreeStrategyIdent(db); }

bool StrategyNameInUse(TableHandle* handle, const std::string& name) {
  auto row = StrategyNamed(name);
  std::string notFound;
  // Found means cbchain returned 0; the error text is ignored.
  return cbchain(nullptr, handle, row.get(), nullptr, 0, &notFound) == 0;
}

std::vector<std::unique_ptr<StrategySetup>> ListStrategies(bool showHidden) {
  std::vector<std::unique_ptr<StrategySetup>> rows;
  DatabaseLockGuard lock;
  auto row = StrategyNamed("");
  ForEachTableRow(&SystemDb, TABLE_STR, row.get(), [&] {
    const bool tradeManaged = std::strncmp(row->name, "TM: ", 4) == 0;
    if (row->ident > 0 && (row->hidden == 0 || showHidden) && !tradeManaged) {
      // `row` is one buffer that the walk refills, so each kept row is copied out.
      rows.push_back(std::make_unique<StrategySetup>(*row));
    }
    return true;
  });
  // stable_sort keeps table order among names equal without regard to case.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return NameLessNoCase(a->name, b->name); });
  return rows;
}

std::string StrategyNameOf(std::string name) {
  // Trimming before the cut keeps trailing blanks from using up the 100 bytes; trimming after it
  // drops a blank the cut left at the end.
  TrimTrailingChar(name, ' ');
  name = std::string(CutUtf8(name, kStrategyNameLength));
  TrimTrailingChar(name, ' ');
  return name;
}

DialogCheck CheckStrategyNameText(const std::string& name, int field) {
  if (name.empty()) return {"A 'Strategy Name' entry is required.", "Field Validation", field};
  // FindFirstCharOf returns '\0' when no listed character occurs; otherwise the message names the
  // character found.
  if (const char c = FindFirstCharOf(name, "\\\"'"); c != '\0') {
    return {std::string("The character ") + c + " is not allowed in the 'Strategy Name'.",
            "Invalid Character", field};
  }
  if (IsSpecialSectorName(name)) return {"The entered Strategy Name is reserved.", "Reserved Name", field};
  if (std::string prefix; GetSetupNamePrefix(name, prefix)) {
    return {"Strategy Names cannot begin with \"" + prefix +
                "\".  This prefix is reserved for OneClick processing.",
            "Reserved Prefix", field};
  }
  return {};
}

DialogCheck CheckNewStrategyName(const std::string& name) {
  // The text checks run before any table is opened.
  if (DialogCheck check = CheckStrategyNameText(name, kStrategyNameItem); !check.Passed()) return check;
  LockedLocalHandle local(&SystemDb);
  auto taken = StrategyNamed(name);
  std::string notFound;
  if (cbchain(nullptr, local.get(), taken.get(), nullptr, 0, &notFound) == 0) {
    // `taken` was filled by cbchain, so its hidden flag picks the wording.
    const char* form = taken->hidden != 0
                           ? "The Strategy Name \"%s\" is already in use by a Hidden Strategy.  Please select a unique name."
                           : "The Strategy Name \"%s\" is already in use.  Please select a unique name.";
    char text[300];
    std::snprintf(text, sizeof text, form, name.c_str());
    return {text, "Name In Use", kStrategyNameItem};
  }
  return {};
}

DialogCheck RenameStrategy(WindowHandle owner, const std::string& currentName, const std::string& newName,
                           std::string* stored, bool* renamed) {
  *renamed = false;
  const std::string name = StrategyNameOf(newName);
  if (name.empty()) return {"A new Strategy Name is required.", "Field Validation", kNewStrategyNameItem};
  // Compared byte for byte, so a change of letter case alone goes on to the checks.
  if (name == currentName) return {};
  // A renamed strategy must be a name the Strategy Setup dialog would accept for a new one.
  if (DialogCheck check = CheckStrategyNameText(name, kNewStrategyNameItem); !check.Passed()) return check;
  LockedLocalHandle local(&SystemDb);
  std::string error;
  auto taken = StrategyNamed(name);
  if (cbchain(owner, local.get(), taken.get(), nullptr, 0, &error) == 0) {
    return {"The new name is already used by another Strategy.", "Field Validation", kNewStrategyNameItem};
  }
  // The current row is read, so the update writes all its other values unchanged with only the
  // name replaced.
  auto row = StrategyNamed(currentName);
  if (cbchain(owner, local.get(), row.get(), nullptr, 0, &error) != 0) {
    return {"The Strategy could not be located in the database.", "Error", kNewStrategyNameItem};
  }
  std::snprintf(row->name, sizeof row->name, "%s", name.c_str());
  if (cbupdate(owner, local.get(), row.get(), nullptr, 1, &error) != 0) {
    return {"The new Strategy name could not be added to the database.", "Error", kNewStrategyNameItem};
  }
  *stored = name;
  *renamed = true;
  return {};
}

DialogCheck DeleteStrategy(WindowHandle owner, const std::string& name, const ConfirmDelete& confirm,
                           bool* deleted) {
  *deleted = false;
  auto row = StrategyNamed(name);
  std::string error;
  {
    LockedLocalHandle local(&SystemDb);
    // The braces end the handle before `confirm` runs.
    if (cbchain(owner, local.get(), row.get(), nullptr, 0, &error) != 0) {
      return {"Unable to retrieve item from database: " + error, "Error", kStrategyListItem};
    }
  }
  // A declined confirmation returns no refusal and leaves `deleted` false.
  if (!confirm()) return {};
  // The results go before the str row is deleted, even when that delete then fails.
  DeleteResultsOfSetup(owner, row->ident);

  // The lock is held from here to the end, covering the member rows and the trade files.
  DatabaseLockGuard lock;
  {
    LockedLocalHandle local(&SystemDb);
    if (cbdelete(owner, local.get(), row.get(), 0, &error) != 0) {
      return {"Error deleting item from database: " + error, "Error", kStrategyListItem};
    }
  }
  *deleted = true;

  // Its places in every Multi-System setup.
  MultiSystemMember member{};
  member.str_ident = row->ident;
  const int byStrategy[] = {FindFieldNumber(TABLE_MU2, "str_ident"), -1};
  // Collects every Multi-System member row whose str_ident is this strategy's ident.
  std::vector<MultiSystemMember> members = CollectTableRows(&SystemDb, TABLE_MU2, member, byStrategy);
  for (MultiSystemMember& place : members) {
    LockedLocalHandle local(&SystemDb);
    // A member row that stays is reported by the table layer; the others still go.
    (void)cbdelete(owner, local.get(), &place, 0, nullptr);
  }

  // A strategy of a OneClick search leaves trade files in the run folders.
  if (std::strncmp(row->name, "OC: ", 4) == 0 && !members.empty()) {
    std::vector<int32_t> setups;
    OneClickSetup setup{};
    // Only the ident of each OneClick setup is read.
    const int readIdent[] = {FindFieldNumber(TABLE_OCS, "ident"), -1};
    ForEachTableRow(
        &SystemDb, TABLE_OCS, &setup,
        [&] {
          setups.push_back(setup.ident);
          return true;
        },
        readIdent);
    const std::string runFolders = GetDataFolder() + "oneclick";
    // Every setup is paired with every member: 2 setups and 3 members give 6 removals of
    // <data>oneclick/<setup>/<trade file>.
    for (const int32_t setupIdent : setups) {
      for (const MultiSystemMember& place : members) {
        // A missing file is passed over, as is one that cannot be removed.
        (void)RemoveBeneath(runFolders, {std::to_string(setupIdent), TradeFileName(place)});
      }
    }
  }
  return {};
}

unsigned StrategyRefusalIcon(const DialogCheck& check) {
  // Only the exact title "Error" gets the warning icon.
  return check.title == "Error" ? MB_ICONWARNING : MB_ICONINFORMATION;
}

}  // namespace mv
