/*
 * Clears the results of a OneClick search. It gathers result-deletion pairs for the search, its
 * archives and, in the full form, its Dynamic-System results. It deletes the named Multi-System
 * and its member strategies, then the numbered strategies, and then all the collected results in
 * one call. Last, under the database lock, it removes the files of the run folder and, in the full
 * form, the dynamic folder, the run folder itself and the setup's dyn rows.
 */
#include "oneclick/OneClickClear.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "core/Folders.h"
#include "core/Keywords.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SignalRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableRows.h"
#include "oneclick/OneClickSetups.h"
#include "setups/ResultsDeletion.h"

namespace mv {
namespace {

// Deletes every strategy whose name begins with exactly `prefix` (letter case significant).
void DeleteStrategiesNamed(WindowHandle owner, const std::string& prefix) {
  // The lock is held for both the scan and the deletions.
  DatabaseLockGuard lock;
  auto row = std::make_unique<StrategySetup>();
  // The row starts zeroed, so fields not in the read list stay 0.
  std::memset(row.get(), 0, sizeof *row);
  // Only the name and ident columns are read; -1 ends the list.
  const int read[] = {FindFieldNumber(TABLE_STR, "name"), FindFieldNumber(TABLE_STR, "ident"), -1};
  std::vector<int32_t> idents;
  ForEachTableRow(
      &SystemDb, TABLE_STR, row.get(),
      [&] {
        // strncmp compares only the prefix's length, so "X #1" and "X #12" both match "X #".
        if (std::strncmp(row->name, prefix.c_str(), prefix.size()) == 0) idents.push_back(row->ident);
        return true;
      },
      read);
  // The idents are collected first and deleted after the scan ends, so the scan never runs over
  // rows being deleted.
  for (const int32_t ident : idents) DeleteStrategyByIdent(owner, ident);
}

// The run settings a new period keeps, recognised in any letter case (a copy from Windows).
bool IsRunSettingsFile(const std::string& name) {
  return EqualsNoCase(name, "cfg.dbf") || EqualsNoCase(name, "cfg.cdx");
}

}  // namespace

void DeleteDynamicStrategies(WindowHandle owner, int32_t setupIdent, DayNumber periodStart) {
  auto row = std::make_unique<DynamicStrategy>();
  std::memset(row.get(), 0, sizeof *row);
  row->ocs_ident = setupIdent;
  row->begdate = periodStart;
  const int key[] = {FindFieldNumber(TABLE_DYN, "ocs_ident"), FindFieldNumber(TABLE_DYN, "begdate"),
                     FindFieldNumber(TABLE_DYN, "ident"), -1};
  // With periodStart 0 the scan is limited by the setup ident alone and reaches all its rows;
  // otherwise by setup and start day.
  const int setupOnly[] = {key[0], -1};
  const int ofPeriod[] = {key[0], key[1], -1};
  std::vector<DynamicStrategy> keys;
  ForEachTableRow(
      &SystemDb, TABLE_DYN, row.get(),
      [&] {
        DynamicStrategy& k = keys.emplace_back();
        k.ocs_ident = row->ocs_ident;
        k.begdate = row->begdate;
        k.ident = row->ident;
        return true;
      },
      key, periodStart ? ofPeriod : setupOnly);
  LockedLocalHandle local(&SystemDb);
  std::string error;
  // Deletion results are ignored, and the loop goes on after a failure.
  for (DynamicStrategy& k : keys) (void)cbdelete(owner, local.get(), &k, 0, &error);
}

int ClearOneClickSearch(WindowHandle owner, int32_t setupIdent, const std::string& setupName, int useTmPrefix,
                        int keepRunSettings, int full) {
  std::vector<ResultDeletePair> pairs = {{setupIdent + kOneClickIdentBase, 1},
                                         {setupIdent + kOneClickArchiveIdentBase, 1}};
  if (full) pairs.push_back({setupIdent + kDynamicSystemIdentBase, 1});

  const std::string multiSystem =
      std::string(useTmPrefix ? kTradeManagedMultiSystemPrefix : kOneClickMultiSystemPrefix) + setupName;
  DeletedMultiSystem deleted;
  std::string error;
  // The Multi-System's results, its members' results and the numbered strategies are handled only
  // when the Multi-System deletion returns 0.
  if (DeleteMultiSystemWithMemberStrategies(owner, multiSystem, &deleted, &error) == 0) {
    pairs.push_back({deleted.ident + kMultiSystemIdentBase, 0});
    for (const int32_t strategy : deleted.memberStrategies) pairs.push_back({strategy, 0});
    DeleteStrategiesNamed(owner, multiSystem + " #");
  }
  // All collected results are deleted in a single call.
  DeleteStrategyResults(owner, pairs);

  // The lock is taken only after the results are deleted and is held through every file removal
  // below.
  DatabaseLockGuard lock;
  const std::string dataFolder = GetDataFolder();
  const std::string ident = std::to_string(setupIdent);
  // Files that cannot be removed stay; nothing is reported.
  (void)RemoveFilesBeneath(dataFolder, {"oneclick", ident},
                           keepRunSettings ? IsRunSettingsFile : std::function<bool(const std::string&)>());
  if (full) {
    (void)RemoveBeneath(dataFolder, {"oneclick", ident, "dynamic"});
    (void)RemoveOneClickRunFolder(setupIdent);
    // Runs under the lock taken above, as DeleteDynamicStrategies requires; periodStart 0 deletes
    // every dyn row of the setup.
    DeleteDynamicStrategies(owner, setupIdent, 0);
  }
  // Every path ends here, so the result is always 0.
  return 0;
}

}  // namespace mv
