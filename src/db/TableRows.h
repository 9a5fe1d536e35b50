// Whole-table walks for the table layer's own helpers (cache loaders, the fundamental name
// store), made with the cb operations on a local handle on the database's folder, so that the
// global handles keep whatever walk they have open. The caller holds the database lock.
#pragma once

#include <functional>
#include <vector>

#include "db/TableHandle.h"

namespace mv {

// Reads every row that is not deleted, in the table's order, into `record` (the table's record
// structure), calling `visit` after each; `visit` returns false to stop. `readFields` (field
// numbers ended by -1) reads only those fields; null reads all. A table that cannot be opened
// is reported by the cb operation and walks no row. `whereFields` limits the walk to the rows
// whose listed fields equal those of `record` as passed.
void ForEachTableRow(TableHandle* database, TableType type, void* record, const std::function<bool()>& visit,
                     const int* readFields = nullptr, const int* whereFields = nullptr);

// The rows of ForEachTableRow whose `whereFields` equal those of `key`, each a copy of the
// record as read, in the table's order.
template <class Record>
std::vector<Record> CollectTableRows(TableHandle* database, TableType type, Record key, const int* whereFields,
                                     const int* readFields = nullptr) {
  std::vector<Record> rows;
  ForEachTableRow(
      database, type, &key,
      [&] {
        rows.push_back(key);
        return true;
      },
      readFields, whereFields);
  return rows;
}

// A handle on the folder of `database` (for one cb operation or walk).
struct LocalTableHandle {
  explicit LocalTableHandle(const TableHandle* database);
  ~LocalTableHandle();
  LocalTableHandle(const LocalTableHandle&) = delete;
  LocalTableHandle& operator=(const LocalTableHandle&) = delete;
  TableHandle handle;
};

}  // namespace mv
