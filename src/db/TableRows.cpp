/*
 * Walks a table's rows with the cb select operations on a local handle for the database's folder,
 * whose destructor closes that handle's table when the walk ends or stops.
 */
#include "db/TableRows.h"

#include "db/RecordOps.h"
#include "db/TableEngine.h"

namespace mv {

LocalTableHandle::LocalTableHandle(const TableHandle* database) { handle.folder = database->folder; }
LocalTableHandle::~LocalTableHandle() { CloseTable(&handle); }

void ForEachTableRow(TableHandle* database, TableType type, void* record, const std::function<bool()>& visit,
                     const int* readFields, const int* whereFields) {
  LocalTableHandle local(database);
  TableHandle* h = &local.handle;
  // Only the first select gets `whereFields`; each next select takes none and continues from it.
  if (cbselectfirstfields(nullptr, h, type, record, whereFields, nullptr, readFields, nullptr) != 0) return;
  do {
    if (!visit()) break;
  } while (cbselectnextfields(nullptr, h, type, record, readFields, nullptr) == 0);
}

}  // namespace mv
