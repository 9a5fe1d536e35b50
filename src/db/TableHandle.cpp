/*
 * Keeps the three global table handles, a process-wide count of open tables, and handle helpers
 * that make no engine call: forgetting bindings, normalising and creating a handle's folder,
 * building a table's path or a sibling file's path, and listing field numbers.
 */
#include "db/TableHandle.h"

#include "core/Files.h"

namespace mv {

TableHandle SystemDb;
TableHandle SecuritiesDb;
TableHandle ResultsDb;

namespace {
std::atomic<int32_t> openTables{0};
}  // namespace

void DetachTable(TableHandle* handle) {
  handle->table = nullptr;
  handle->selectedTag = nullptr;
  handle->relation = nullptr;
  handle->fields.fill(nullptr);
  // Clears the engine bindings too, so no field handle keeps a pointer into a closed table.
  for (EngineField& f : handle->engineFields) {
    f.field = nullptr;
  }
  handle->fieldCount = 0;
}

void InitTableHandle(TableHandle* handle) {
  handle->errorText.clear();
  DetachTable(handle);
  handle->numericSeek = 0;
  handle->seekKey.clear();
  handle->noRebuild = 0;
  handle->dynamicMemos = 0;
}

int SetTableDirectory(TableHandle* handle, std::string_view folder) {
  std::string path(folder);
  for (char& c : path) {
    if (c == '\\') {
      c = '/';
    }
  }
  // Trailing slashes shrink until one character is left at most, so a bare "/" survives;
  // "C:\data\\" becomes "C:/data//", then "C:/data", then "C:/data/".
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  if (path != "/") {
    path += '/';
  }
  handle->folder = path;
  return CreateFolderPath(path);
}

std::string GetTableDirectory(const TableHandle* handle) { return handle->folder; }

const std::string& CopyTableErrorText(const TableHandle* handle, std::string* out) {
  if (!out) {
    return handle->errorText;
  }
  *out = handle->errorText;
  return *out;
}

int BuildTablePath(const TableHandle* handle, TableType type, std::string* out) {
  const TableDefinition* def = FindTableDefinition(type);
  if (!def) {
    return 1;
  }
  *out = handle->folder + def->name + ".dbf";
  return 0;
}

std::string ChangeTableExtension(const std::string& dbfPath, std::string_view extension) {
  std::string path = dbfPath;
  const size_t dot = path.rfind('.');
  // Only a dot after the last slash starts an extension: "a.d/b" with "cdx" gives "a.d/b.cdx".
  if (dot != std::string::npos && path.find('/', dot) == std::string::npos) {
    path.resize(dot + 1);
  } else {
    path += '.';
  }
  path += extension;
  return path;
}

int MakeFieldList(const TableHandle* handle, const int* list, int* out) {
  if (list) {
    int i = 0;
    for (; i < MAX_TABLE_FIELDS && list[i] >= 0; ++i) {
      out[i] = list[i];
    }
    // The caller's list is cut at MAX_TABLE_FIELDS entries, so the last slot of out always has
    // room for the -1.
    out[i] = -1;
    return -1;
  }
  const int n = handle->fieldCount;
  for (int i = 0; i < n; ++i) {
    out[i] = i;
  }
  out[n] = -1;
  return n;
}

int32_t OpenTableCount() { return openTables.load(); }
void RaiseOpenTableCount() { ++openTables; }
void LowerOpenTableCount() { --openTables; }

}  // namespace mv
