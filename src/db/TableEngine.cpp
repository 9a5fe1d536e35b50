#include "db/TableEngine.h"

#include <climits>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/AppState.h"
#include "core/EventSink.h"
#include "core/Strings.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// A data file keeps at most 10 characters of a field name.
constexpr size_t kStoredNameLength = 10;

void ApplySettings(xbase::CODE4& code) {
  code.errOpen = 0;
  code.errDefaultUnique = UNIQUE_KEY;
  code.errOff = 1;
  code.safety = 0;
  code.autoOpen = 1;
}

// Binds field handle j - 1 to field j of the just-opened table; on a gap closes the table.
int BindFields(TableHandle* handle, xbase::DATA4* data) {
  const int n = xbase::d4numFields(data);
  bool complete = n <= MAX_TABLE_FIELDS;
  for (int j = 1; complete && j <= n; ++j) {
    xbase::FIELD4* field = xbase::d4fieldJ(data, j);
    if (!field) {
      complete = false;
      break;
    }
    const size_t i = static_cast<size_t>(j - 1);
    handle->engineFields[i].field = field;
    handle->fields[i] = &handle->engineFields[i];
  }
  if (!complete) {
    handle->errorText = "Undefined field in table.  Possible table corruption.";
    DetachTable(handle);
    // Nothing was written through this table, so its close has nothing to lose.
    (void)xbase::d4close(data);
    return 1;
  }
  handle->table = data;
  handle->fieldCount = n;
  handle->errorText.clear();
  RaiseOpenTableCount();
  return 0;
}

// The table type whose file name is `name` (ASCII case ignored), or -1.
TableType TypeOfFileName(const std::string& name) {
  for (TableType type = 0; type < TABLE_TYPE_COUNT; ++type) {
    if (EqualsNoCase(name, FindTableDefinition(type)->name)) {
      return type;
    }
  }
  return -1;
}

// Gives the table an index file again: an empty index with the catalogue's tags is made beside
// a fresh empty copy of the table, put in place, then rebuilt from the data file's records. The
// records themselves (deleted ones included) are never rewritten.
int RebuildMissingIndex(const std::string& dbfPath, TableType type) {
  const fs::path dbf(dbfPath);
  const std::string stem = dbf.stem().string();
  const fs::path work = dbf.parent_path() / (stem + "_index_rebuild");
  std::error_code ec;
  fs::remove_all(work, ec);
  fs::create_directories(work, ec);
  if (ec) {
    return xbase::kNoCreate;
  }
  const std::string workDbf = (work / (stem + ".dbf")).string();
  int rc = CreateCatalogueTable(workDbf, type);
  const std::string cdx = ChangeTableExtension(dbfPath, "cdx");
  if (rc == 0) {
    fs::copy_file(ChangeTableExtension(workDbf, "cdx"), cdx, fs::copy_options::overwrite_existing, ec);
    rc = ec ? xbase::kNoCreate : 0;
  }
  fs::remove_all(work, ec);
  if (rc != 0) {
    return rc;
  }
  xbase::CODE4& code = TableEngineContext();
  code.errorCode = 0;
  xbase::DATA4* data = xbase::d4open(&code, dbfPath.c_str());
  if (!data) {
    rc = code.errorCode ? code.errorCode : xbase::kNoOpen;
  } else {
    xbase::INDEX4* index = xbase::d4index(data, nullptr);
    rc = index ? xbase::i4reindex(index) : xbase::kNoTag;
    const int closed = xbase::d4close(data);
    if (rc == 0) {
      rc = closed;
    }
  }
  if (rc != 0) {
    fs::remove(cdx, ec);  // leave the data file as it was found
  }
  return rc;
}

}  // namespace

std::string EngineField::Text() const { return xbase::f4str(field); }

int EngineField::AssignText(std::string_view text) { return xbase::f4assign(field, std::string(text).c_str()); }

std::string EngineField::MemoText() const { return xbase::f4memoStr(field); }

int EngineField::ReadMemo(std::string& text) const { return xbase::f4memoRead(field, text); }

int EngineField::AssignMemo(std::string_view text) { return xbase::f4memoAssign(field, std::string(text).c_str()); }

int32_t EngineLongOf(double value) {
  const long v = xbase::f4longOf(value);
  return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

int32_t EngineField::Long() const { return EngineLongOf(xbase::f4double(field)); }

int EngineField::AssignLong(int32_t value) { return xbase::f4assignLong(field, value); }

double EngineField::Double() const { return xbase::f4double(field); }

int EngineField::AssignDouble(double value) { return xbase::f4assignDouble(field, value); }

xbase::CODE4& TableEngineContext() {
  static xbase::CODE4 code;
  return code;
}

void StartTableEngine() {
  // A memo that cannot be read is read as empty (and a memo compression leaves it out): the
  // event says which table, record and field lost its text.
  xbase::SetMemoDamageReporter([](const std::string& table, uint32_t recno, const std::string& field, bool dropped) {
    LogEvent(EVENT_ERROR, "Memo of field " + field + " in record " + std::to_string(recno) + " of table " + table +
                              (dropped ? " could not be read and was dropped by memo compression"
                                       : " could not be read: the memo file is damaged"));
  });
  // A write waits while another program writes the same table; a start-up told to end gives the
  // wait up, and a wait that lasts is written to the event log, so that a start that waits is
  // seen to wait.
  xbase::SetLockWaitHooks({[] { return StartupInterrupted(); },
                           [](const std::string& path) {
                             LogEvent(EVENT_INFO, "Waiting for " + path + ", which another program is writing.");
                           }});
  xbase::CODE4& code = TableEngineContext();
  // The context is a static object, so setting it up cannot fail.
  (void)xbase::code4initLow(&code, nullptr, 6502, 1615, 0);
  ApplySettings(code);
}

void RestartTableEngine() {
  xbase::CODE4& code = TableEngineContext();
  (void)xbase::code4initUndo(&code);
  StartTableEngine();
}

void EndTableEngine() {
  for (TableHandle* handle : {&SystemDb, &SecuritiesDb, &ResultsDb}) {
    ResetTableHandle(handle);
  }
  // The handles are closed above; a table still open has no one left to tell of a failed flush.
  (void)xbase::code4initUndo(&TableEngineContext());
}

int OpenTableOnce(TableHandle* handle, TableType type) {
  CloseTable(handle);
  std::string path;
  xbase::CODE4& code = TableEngineContext();
  if (BuildTablePath(handle, type, &path) != 0) {
    handle->errorText = "Unable to open table: " + handle->folder + ". Code: " + std::to_string(xbase::kNoOpen) +
                        ". " + xbase::error4text(&code, xbase::kNoOpen);
    return 1;
  }
  code.errorCode = 0;
  xbase::DATA4* data = xbase::d4open(&code, path.c_str());
  if (!data) {
    const int rc = code.errorCode;
    handle->errorText = "Unable to open table: " + path + ". Code: " + std::to_string(rc) + ". " +
                        xbase::error4text(&code, rc);
    return 1;
  }
  if (BindFields(handle, data) != 0) {
    return 1;
  }
  const TableDefinition* def = FindTableDefinition(type);
  if (code.autoOpen && def && def->tagCount > 0 && !xbase::d4index(data, nullptr)) {
    // A data file without the index flag whose index file is missing (one written by another
    // program) opens without tags: it is treated as a table with a damaged index, to be rebuilt.
    CloseTable(handle);
    code.errorCode = xbase::kErrIndex;
    handle->errorText = "Unable to open table: " + path + ". Code: " + std::to_string(xbase::kErrIndex) + ". " +
                        xbase::error4text(&code, xbase::kErrIndex);
    return 1;
  }
  return 0;
}

int OpenTableClone(TableHandle* handle, xbase::DATA4* openTable) {
  if (!openTable) {
    return 1;
  }
  CloseTable(handle);
  xbase::DATA4* data = xbase::d4openClone(openTable);
  if (!data) {
    handle->errorText = "Unable to open duplicate table.";
    return 1;
  }
  return BindFields(handle, data);
}

int CloseTable(TableHandle* handle) {
  if (handle->relation) {
    xbase::relate4free(handle->relation, 1);
    LowerOpenTableCount();
  } else if (handle->table) {
    // CloseTable gives no result (its callers take the close as done), so the code goes no further.
    (void)xbase::d4close(handle->table);
    LowerOpenTableCount();
  }
  DetachTable(handle);
  return 0;
}

int CommitTable(TableHandle* handle) { return handle->table ? xbase::d4commit(handle->table) : 0; }

void ResetTableHandle(TableHandle* handle) {
  handle->errorText.clear();
  CloseTable(handle);
}

int DeleteCurrentRecord(TableHandle* handle) {
  return handle->table ? xbase::d4delete(handle->table) : xbase::kNoRecord;
}

int CreateCatalogueTable(const std::string& dbfPath, TableType type) {
  const TableDefinition* def = FindTableDefinition(type);
  if (!def) {
    return xbase::kNoCreate;
  }
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(def->fieldCount));
  std::vector<xbase::FIELD4INFO> fields;
  for (int f = 0; f < def->fieldCount; ++f) {
    const FieldDef& fd = def->fields[f];
    names.push_back(std::string(fd.name).substr(0, kStoredNameLength));
    fields.push_back({names.back().c_str(), static_cast<short>(fd.type), static_cast<unsigned short>(fd.width),
                      static_cast<unsigned short>(fd.decimals), static_cast<unsigned short>(fd.nulls)});
  }
  fields.push_back({nullptr, 0, 0, 0, 0});
  std::vector<xbase::TAG4INFO> tags;
  for (int t = 0; t < def->tagCount; ++t) {
    const TagDef& td = def->tags[t];
    tags.push_back({td.name, td.expression, td.filter, static_cast<short>(td.unique),
                    static_cast<unsigned short>(td.descending)});
  }
  tags.push_back({nullptr, nullptr, nullptr, 0, 0});
  xbase::CODE4& code = TableEngineContext();
  code.errorCode = 0;
  xbase::DATA4* data = xbase::d4create(&code, dbfPath.c_str(), fields.data(), tags.data());
  if (!data) {
    return code.errorCode ? code.errorCode : xbase::kNoCreate;
  }
  return xbase::d4close(data);
}

int RemoveDbfWithoutIndex(const std::string& dbfPath) {
  std::error_code ec;
  if (!fs::exists(dbfPath, ec) || fs::exists(ChangeTableExtension(dbfPath, "cdx"), ec)) {
    return 0;
  }
  const TableType type = TypeOfFileName(fs::path(dbfPath).stem().string());
  const int rc = type < 0 ? xbase::kNoTag : RebuildMissingIndex(dbfPath, type);
  if (rc == 0) {
    LogEvent(EVENT_INFO, "DC correction made to file: " + dbfPath + ": index rebuilt from the data file");
  } else {
    LogEvent(EVENT_ERROR, "DC correction failed on file: " + dbfPath + ": the index could not be rebuilt (code " +
                              std::to_string(rc) + "); the data file is kept");
  }
  return 0;
}

}  // namespace mv
