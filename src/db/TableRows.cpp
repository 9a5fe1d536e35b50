#include "db/TableRows.h"

#include <string>

#include "db/TableEngine.h"

namespace mv {

namespace {

// A handle on the database's folder with the table open, closed when it goes.
struct LocalTable {
  LocalTable(TableHandle* database, TableType type) {
    handle.folder = database->folder;
    opened = OpenTableOnce(&handle, type) == 0;
    if (!opened) database->errorText = handle.errorText;
  }
  ~LocalTable() { CloseTable(&handle); }
  TableHandle handle;
  bool opened = false;
};

int ReadCurrent(TableHandle* handle, TableType type, void* record, const int* fieldList = nullptr) {
  RecordBinder binder = GetTableBinder(type);
  return binder ? binder(handle, BINDER_READ, record, fieldList, nullptr) : 1;
}

}  // namespace

int ForEachTableRow(TableHandle* database, TableType type, const char* tagName, void* record,
                    const std::function<bool()>& visit, const int* fieldList) {
  LocalTable local(database, type);
  if (!local.opened) return 1;
  xbase::DATA4* data = local.handle.table;
  xbase::d4tagSelect(data, tagName ? xbase::d4tag(data, tagName) : nullptr);
  for (int rc = xbase::d4top(data); rc == 0 && !xbase::d4eof(data); rc = xbase::d4skip(data, 1)) {
    // Without a tag the deleted records are still in the walk.
    if (!tagName && xbase::d4deleted(data)) continue;
    ReadCurrent(&local.handle, type, record, fieldList);
    if (!visit()) break;
  }
  return 0;
}

int ReadTableRowByKey(TableHandle* database, TableType type, const char* tagName, std::string_view key,
                      void* record) {
  LocalTable local(database, type);
  if (!local.opened) return 1;
  xbase::DATA4* data = local.handle.table;
  xbase::d4tagSelect(data, xbase::d4tag(data, tagName));
  const std::string text(key);
  if (xbase::d4seek(data, text.c_str()) != 0) return 1;
  ReadCurrent(&local.handle, type, record);
  return 0;
}

int ReadTableRowByNumber(TableHandle* database, TableType type, const char* tagName, double key, void* record) {
  LocalTable local(database, type);
  if (!local.opened) return 1;
  xbase::DATA4* data = local.handle.table;
  xbase::d4tagSelect(data, xbase::d4tag(data, tagName));
  if (xbase::d4seekDouble(data, key) != 0) return 1;
  ReadCurrent(&local.handle, type, record);
  return 0;
}

int UpsertTableRow(TableHandle* database, TableType type, const char* tagName, const void* record, void* scratch,
                   const std::function<bool()>& sameRow) {
  LocalTable local(database, type);
  if (!local.opened) return 1;
  xbase::DATA4* data = local.handle.table;
  xbase::d4tagSelect(data, xbase::d4tag(data, tagName));
  bool found = false;
  for (int rc = xbase::d4top(data); rc == 0 && !xbase::d4eof(data); rc = xbase::d4skip(data, 1)) {
    ReadCurrent(&local.handle, type, scratch);
    if (sameRow()) {
      found = true;
      break;
    }
  }
  if (!found) {
    const int rc = xbase::d4appendStart(data, 0);
    if (rc != 0) return rc;
  }
  RecordBinder binder = GetTableBinder(type);
  int rc = binder(&local.handle, BINDER_WRITE, const_cast<void*>(record), nullptr, nullptr);
  if (rc == 0) rc = found ? xbase::d4flush(data) : xbase::d4append(data);
  if (rc != 0) database->errorText = "Unable to write to table " + std::string(FindTableDefinition(type)->name);
  return rc;
}

int InsertTableRow(TableHandle* database, TableType type, const void* record) {
  LocalTable local(database, type);
  if (!local.opened) return 1;
  xbase::DATA4* data = local.handle.table;
  int rc = xbase::d4appendStart(data, 0);
  if (rc != 0) return rc;
  RecordBinder binder = GetTableBinder(type);
  rc = binder(&local.handle, BINDER_WRITE, const_cast<void*>(record), nullptr, nullptr);
  if (rc == 0) rc = xbase::d4append(data);
  if (rc != 0) database->errorText = "Unable to write to table " + std::string(FindTableDefinition(type)->name);
  return rc;
}

long CountTableRecords(TableHandle* database, TableType type) {
  LocalTable local(database, type);
  if (!local.opened) return -1;
  return xbase::d4recCountDo2(local.handle.table);
}

}  // namespace mv
