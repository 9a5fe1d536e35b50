// Opening, creating and repairing tables. Tables live on a user's disk, are shared by several
// threads and now and then survive a crash half-written, so a table is never opened with a
// single call: OpenTable retries for up to a minute, repairs a data file whose header no longer
// matches its length and rebuilds a table whose index is damaged; EnsureTable creates a missing
// table from the catalogue or from a template. Both are called with the database lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "db/TableHandle.h"

namespace mv {

// 0 = open with its fields bound; 1 = failed, the handle's error text set.
[[nodiscard]] int OpenTable(TableHandle* handle, TableType type);
// Makes sure the table's files exist in the handle's folder: 0 = exists or made, 1 = could not
// be made (after a box "Severe File Error"). The handle holds no table afterwards.
[[nodiscard]] int EnsureTable(TableHandle* handle, TableType type);
// Opens, gives the number of records (deleted ones included) and closes; 0 when it does not open.
int32_t CountRecords(TableHandle* handle, TableType type);
// Checks the record count in the header of the data file against its length and rewrites it
// when they disagree. 0 = done (`fixed` 1 when the count was rewritten), else an engine code.
[[nodiscard]] int FixDbfRecordCount(const std::string& path, int* fixed);
// The header repair with its status dialog: 0 = fixed.
[[nodiscard]] int RepairCorruptTable(TableHandle* handle, TableType type);
// Rebuilds the table's index by copying every record that is not deleted into a new table in
// the data folder's fixtable/ and putting the new files in place (after dated backups) when no
// record was lost. 0 = done.
[[nodiscard]] int RebuildTable(TableHandle* handle, TableType type);

// One repair of RepairCorruptTable: the worker packs and reindexes the table, sets `result` to
// 1 when both succeeded, then sets `done`.
struct RepairContext {
  TableHandle* handle = nullptr;
  TableType type = 0;
  std::atomic<bool> done{false};
  std::atomic<int> result{0};
  int progress = 0;  // 0..10, the status dialog's bar
};
// The repair worker's body.
void TableRepairThread(RepairContext* context);

// Runs the repair worker and waits for it, giving the context's result. The window layer
// installs a runner that shows the status dialog "Critical Table Fix Status" while it waits
// (when called on the GUI thread); without one the repair runs with no dialog. Installing an
// empty function restores the plain runner; the previous runner is returned.
using TableFixRunner = std::function<int(RepairContext& context)>;
TableFixRunner SetTableFixRunner(TableFixRunner runner);
// The plain runner: starts the worker thread and waits for it.
int RunTableRepairWithoutDialog(RepairContext& context);

// The engine code of the last failed OpenTable on this thread (0 after success).
int LastOpenTableCode();
// Copies a table file to "<name>_backup_YYYYMMDD<.ext>" beside it (today's local date); an
// existing backup of the same day is kept. Gives the backup's path.
std::string BackUpTableFile(const std::string& path);

// The folders of the data folder used here: fixtable/ (rebuilds) and empty/ (templates).
std::string FixTableFolder();
std::string TemplateFolder();

}  // namespace mv
