/*
 * Lists the tables of the system, securities and results databases that maintenance touches,
 * counts their rows, and packs or reindexes each one in turn. MaintenanceTables fixes the order.
 * RunMaintenancePass walks that list under the database lock with a local handle per table; it
 * reports progress, and logs failures without stopping. TextsOf supplies each pass's dialog texts.
 */
#include "shell/DatabaseMaintenance.h"

#include <cctype>

#include "core/EventSink.h"
#include "core/Folders.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableOpen.h"
#include "db/TableRows.h"

namespace mv {
namespace {

// Lists the 33 system tables in processing order. A reindex inserts TABLE_EMB right after
// TABLE_USR, so a pack covers 45 tables and a reindex 46.
const TableType kSystemPack[] = {TABLE_CFG, TABLE_CGR, TABLE_CLT, TABLE_COM, TABLE_DBN, TABLE_EML, TABLE_ENT,
                                 TABLE_GRP, TABLE_LNK, TABLE_PGP, TABLE_SGE, TABLE_SGS, TABLE_SIG, TABLE_STG,
                                 TABLE_STR, TABLE_LST, TABLE_SCH, TABLE_VEW, TABLE_CHT, TABLE_SAV, TABLE_USR,
                                 TABLE_MUL, TABLE_MU2, TABLE_OCF, TABLE_OCS, TABLE_TAB, TABLE_FD1, TABLE_FD2,
                                 TABLE_PM1, TABLE_PM2, TABLE_SCR, TABLE_PGF, TABLE_VW2};
const TableType kSecurities[] = {TABLE_CFG, TABLE_GRS, TABLE_PGP, TABLE_SYM, TABLE_EXC,
                                 TABLE_CDN, TABLE_FND, TABLE_FPM, TABLE_PIP};
const TableType kResults[] = {TABLE_CFG, TABLE_ITR, TABLE_QUE};

}  // namespace

std::vector<MaintenanceTable> MaintenanceTables(MaintenancePass pass) {
  std::vector<MaintenanceTable> tables;
  for (TableType t : kSystemPack) {
    tables.push_back({&SystemDb, t});
    if (pass == MaintenancePass::Reindex && t == TABLE_USR) tables.push_back({&SystemDb, TABLE_EMB});
  }
  for (TableType t : kSecurities) tables.push_back({&SecuritiesDb, t});
  for (TableType t : kResults) tables.push_back({&ResultsDb, t});
  return tables;
}

std::string ShortenDataPath(const std::string& path) {
  // The prefix test ignores case: with base "/srv/mv", the path "/SRV/MV/data/x.db" becomes
  // ".../data/x.db". An empty base, or a path not under it, is returned whole.
  std::string base = GetBaseDataFolder();
  if (base.empty()) return path;
  if (base.back() != '/') base += '/';
  if (path.size() < base.size()) return path;
  for (size_t i = 0; i < base.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(path[i])) != std::tolower(static_cast<unsigned char>(base[i])))
      return path;
  return ".../" + path.substr(base.size());
}

std::vector<MaintenanceCount> CountMaintenanceTables() {
  // The first number groups the rows: 0 for the results database, 1 for the system database, 2 for
  // the securities database.
  std::vector<MaintenanceCount> rows = {
      {0, "Results:", &ResultsDb, TABLE_ITR},
      {1, "Strategies:", &SystemDb, TABLE_STR},
      {1, "Strategy Groups:", &SystemDb, TABLE_STG},
      {1, "AutoSearch Setups:", &SystemDb, TABLE_GRP},
      {1, "AutoSearch Trading Rules:", &SystemDb, TABLE_COM},
      {1, "Trading Rule Groups:", &SystemDb, TABLE_CGR},
      {1, "Signals:", &SystemDb, TABLE_SIG},
      {1, "Multi-System Setups:", &SystemDb, TABLE_MUL},
      {1, "OneClick Setups:", &SystemDb, TABLE_OCS},
      {2, "Symbols:", &SecuritiesDb, TABLE_SYM},
      {2, "Sectors:", &SecuritiesDb, TABLE_PGP},
      {2, "Exchanges:", &SecuritiesDb, TABLE_EXC},
      {2, "Fundamental Values:", &SecuritiesDb, TABLE_FND},
  };
  DatabaseLockGuard lock;
  for (MaintenanceCount& row : rows) {
    LocalTableHandle local(row.database);
    std::string error;
    row.total = CountRecords(&local.handle, row.type);
    // An empty table skips the second count. The deleted figure is the gap between all rows and
    // the live ones, so 120 rows with 100 live gives 20.
    const int32_t live = row.total == 0 ? 0 : CountMatchingRecords(nullptr, &local.handle, row.type, nullptr, &error);
    row.deleted = row.total - live;
  }
  return rows;
}

MaintenanceOutcome RunMaintenancePass(MaintenancePass pass, StatusRequest* status) {
  MaintenanceOutcome outcome;
  const std::vector<MaintenanceTable> tables = MaintenanceTables(pass);
  const int count = static_cast<int>(tables.size());
  // The lock is held across every table of the pass, not taken per table.
  DatabaseLockGuard lock;
  if (status) SetStatusLine(*status, 2, "Please Wait.");
  for (int i = 0; i < count; ++i) {
    // The cancel flag is checked before each table, so a cancel lets the current table finish and
    // leaves the rest untouched.
    if (status && status->cancelled.load()) {
      outcome.cancelled = true;
      break;
    }
    const MaintenanceTable& table = tables[i];
    const int n = i + 1;
    std::string path;
    // The table type is in the catalogue, so the path is always made.
    (void)BuildTablePath(table.database, table.type, &path);
    if (status) {
      SetStatusLine(*status, 0,
                    (pass == MaintenancePass::Pack ? "Packing Table " : "Rebuilding index ") + std::to_string(n) +
                        " of " + std::to_string(count) + "...");
      SetStatusLine(*status, 1, ShortenDataPath(path));
    }
    // Each table gets its own local handle for its pack or reindex.
    LocalTableHandle local(table.database);
    std::string error;
    const int result = pass == MaintenancePass::Pack ? cbpack(nullptr, &local.handle, table.type, &error)
                                                     : cbreindex(nullptr, &local.handle, table.type, &error);
    // The processed count includes failed attempts, so processed minus failed is the number of
    // tables done.
    ++outcome.processed;
    if (result != 0) {
      ++outcome.failed;
      // A failure is logged with the table path and the engine's error text, and the pass moves on
      // to the next table.
      LogEvent(0, (pass == MaintenancePass::Pack ? "Pack Tables skipped " : "Rebuild Indexes skipped ") + path +
                      ": " + error);
    }
  }
  return outcome;
}

const MaintenanceTexts& TextsOf(MaintenancePass pass) {
  static const MaintenanceTexts pack = {
      "It is recommended that backups be performed prior to running a Pack Tables.  Are you sure you want to "
      "perform a Pack Tables now?",
      "Confirm Pack Tables", "Pack Tables Status", "Table packing is complete."};
  static const MaintenanceTexts reindex = {
      "It is recommended that backups be performed prior to running a Rebuild Indexes.  Are you sure you want to "
      "perform a Rebuild Indexes now?",
      "Confirm Rebuild Indexes", "Rebuild Indexes Status", "Table reindexing is complete."};
  // Both text sets are static, so the returned reference stays valid; any pass other than Pack
  // gets the reindex texts.
  return pass == MaintenancePass::Pack ? pack : reindex;
}

}  // namespace mv
