// Database maintenance: the record counts of the main tables, and the two passes over every
// table of the system, securities and current Results databases, in that order: Pack Tables
// (deleted records removed, memo files compressed) and Rebuild Indexes. A pass holds the
// database lock throughout, reports each table through the status box and stops before the
// next table once the box is cancelled; a table that fails is logged and skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/StatusDialog.h"
#include "db/TableHandle.h"

namespace mv {

struct MaintenanceTable {
  TableHandle* database;
  TableType type;
};
enum class MaintenancePass { Pack, Reindex };
// The tables of a pass in the order processed: 45 to pack, 46 to reindex (emb is reindexed
// but never packed).
std::vector<MaintenanceTable> MaintenanceTables(MaintenancePass pass);

// A path under the base data folder (compared ignoring case) as ".../" and the rest of the
// path; any other path as it is.
std::string ShortenDataPath(const std::string& path);

// One row of the counts: its group (0 results, 1 system, 2 prices), label and table, the
// records with deleted ones and the deleted ones.
struct MaintenanceCount {
  int group;
  const char* label;
  TableHandle* database;
  TableType type;
  int32_t total = 0;
  int32_t deleted = 0;
};
// The thirteen rows, counted under the database lock.
std::vector<MaintenanceCount> CountMaintenanceTables();

struct MaintenanceOutcome {
  int processed = 0;  // tables reached (packed or reindexed, or failed)
  int failed = 0;
  bool cancelled = false;
};
// Runs the pass. `status` (may be null) gets the lines and gives the cancel flag.
MaintenanceOutcome RunMaintenancePass(MaintenancePass pass, StatusRequest* status);

// The confirmation, its title, the status title and the closing text of a pass.
struct MaintenanceTexts {
  const char* question;
  const char* questionTitle;
  const char* statusTitle;
  const char* doneText;
};
const MaintenanceTexts& TextsOf(MaintenancePass pass);

}  // namespace mv
