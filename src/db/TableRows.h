// Whole-table reads and single-row writes for the table layer's own helpers (cache loaders, the
// fundamental name store): a local handle on the database's folder, so the global handles keep
// whatever they have open. The caller holds the database lock.
#pragma once

#include <functional>
#include <string_view>

#include "db/TableHandle.h"

namespace mv {

// Reads every row of the table in the ascending order of tag `tagName` (deleted rows are not
// seen) into `record` (the table's record structure), calling `visit` after each; `visit`
// returns false to stop. `fieldList` (field numbers ended by -1) reads only those fields; null
// reads all. A null `tagName` walks in record order. 0 = walked, 1 = the table could not be
// opened (the database handle's error text is set).
int ForEachTableRow(TableHandle* database, TableType type, const char* tagName, void* record,
                    const std::function<bool()>& visit, const int* fieldList = nullptr);

// Reads the first row whose key in tag `tagName` equals `key` into `record`; 0 = found,
// 1 = not found or the table could not be opened.
int ReadTableRowByKey(TableHandle* database, TableType type, const char* tagName, std::string_view key,
                      void* record);
// The same with a numeric key (tags on one number field).
int ReadTableRowByNumber(TableHandle* database, TableType type, const char* tagName, double key, void* record);

// Writes `record` over the first row (in the order of tag `tagName`) for which `sameRow` holds,
// or appends it. `scratch` receives each row read (a record structure of the table). 0 =
// written; otherwise the engine's code (or 1 when the table could not be opened), with the
// database handle's error text set.
int UpsertTableRow(TableHandle* database, TableType type, const char* tagName, const void* record,
                   void* scratch, const std::function<bool()>& sameRow);
// Appends `record`; 0, or the engine's code (a duplicate unique key gives 20).
int InsertTableRow(TableHandle* database, TableType type, const void* record);

// Number of records of the table, deleted ones included; -1 when it cannot be opened.
long CountTableRecords(TableHandle* database, TableType type);

}  // namespace mv
