// The cb record operations over the table engine. Failures are reported once, through
// ReportDbError, with a word naming the operation and the engine call that failed.
#include "db/RecordOps.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/EventSink.h"
#include "core/Files.h"
#include "core/Sleep.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

constexpr size_t kReportLength = 483;
constexpr size_t kInsertDetailLength = 250;
constexpr size_t kByKeyLength = 238;
constexpr size_t kNumberKeyWidth = 9;
// A data file keeps at most 10 characters of a field name.
constexpr size_t kStoredNameLength = 10;

// `text` cut to at most `limit` bytes without splitting a UTF-8 sequence.
void CutText(std::string& text, size_t limit) { text.resize(CutUtf8(text, limit).size()); }

void ClearError(std::string* error) {
  if (error) {
    error->clear();
  }
}

std::string TagName(int tag) { return tag == 0 ? std::string("key") : "key" + std::to_string(tag); }

std::string StoredName(const FieldDef& field) { return std::string(field.name).substr(0, kStoredNameLength); }

// The key text of one field of `record` as the binder renders it.
std::string FieldKeyText(const TableDefinition& def, const void* record, int field) {
  const int list[] = {field, -1};
  std::string key;
  // A field the binder cannot render gives an empty key text.
  (void)BindRecord(def, nullptr, BINDER_KEY, const_cast<void*>(record), list, &key);
  return key;
}

// A number's key text is a plain decimal; anything else (a non-finite value) stands as 0.
std::string SafeNumberText(const std::string& text) {
  double value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(value)) {
    return "0";
  }
  return text;
}

[[nodiscard]] int ReadFields(TableHandle* handle, TableType type, void* record, const int* readFields) {
  const TableDefinition* def = FindTableDefinition(type);
  return def ? BindRecord(*def, handle, BINDER_READ, record, readFields, nullptr) : 1;
}

[[nodiscard]] int WriteFields(TableHandle* handle, TableType type, void* record, const int* writeFields) {
  const TableDefinition* def = FindTableDefinition(type);
  return def ? BindRecord(*def, handle, BINDER_WRITE, record, writeFields, nullptr) : 1;
}

// Reads the fields of the row found into the record. A field that cannot be read (a memo its
// memo file does not hold) fails the step, reported as "<op>-read": the row is not handed on
// with a field missing.
int ReadFoundRow(WindowHandle owner, TableHandle* handle, TableType type, void* record, const int* readFields,
                 std::string* error, std::string_view op) {
  const int rc = ReadFields(handle, type, record, readFields);
  if (rc == 0) return 0;
  ReportDbError(owner, GetDbErrorText(&TableEngineContext(), rc), error, std::string(op) + "-read", type);
  return 1;
}

// Opens the table for an operation; on failure reports "<op>-opentable" and gives 1.
int OpenFor(WindowHandle owner, TableHandle* handle, TableType type, std::string* error, const char* op) {
  if (OpenTable(handle, type) == 0) {
    return 0;
  }
  ReportDbError(owner, handle->errorText, error, std::string(op) + "-opentable", type);
  return 1;
}

// Selects tag `tag` on the open table; on failure closes when `closeOnFailure` and reports
// "<op>-d4tag" with "Requested index %s not found.".
int SelectTag(WindowHandle owner, TableHandle* handle, TableType type, int tag, std::string* error, const char* op,
              bool closeOnFailure) {
  const std::string name = TagName(tag);
  xbase::TAG4* t = xbase::d4tag(handle->table, name.c_str());
  if (!t) {
    if (closeOnFailure) {
      CloseTable(handle);
    }
    ReportDbError(owner, "Requested index " + name + " not found.", error, std::string(op) + "-d4tag", type);
    return 1;
  }
  xbase::d4tagSelect(handle->table, t);
  handle->selectedTag = t;
  return 0;
}

int Seek(TableHandle* handle, const std::string& key, bool byNumber) {
  if (byNumber) {
    long value = 0;
    std::from_chars(key.data(), key.data() + key.size(), value);
    return xbase::d4seekDouble(handle->table, static_cast<double>(value));
  }
  return xbase::d4seek(handle->table, key.c_str());
}

int SeekNext(TableHandle* handle, const std::string& key, bool byNumber) {
  if (byNumber) {
    long value = 0;
    std::from_chars(key.data(), key.data() + key.size(), value);
    return xbase::d4seekNextDouble(handle->table, static_cast<double>(value));
  }
  return xbase::d4seekNext(handle->table, key.c_str());
}

// The record numbers of every row of the selected tag whose key is `key`.
std::vector<long> MatchingRecords(TableHandle* handle, const std::string& key, bool byNumber) {
  std::vector<long> records;
  int rc = Seek(handle, key, byNumber);
  while (rc == 0) {
    records.push_back(xbase::d4recNo(handle->table));
    rc = SeekNext(handle, key, byNumber);
  }
  return records;
}

// Skips forward from the current record over deleted records; 1 (closed) at the end.
int SkipDeleted(TableHandle* handle) {
  while (!xbase::d4eof(handle->table) && xbase::d4deleted(handle->table)) {
    if (xbase::d4skip(handle->table, 1) != 0) {
      break;
    }
  }
  if (xbase::d4eof(handle->table) || xbase::d4deleted(handle->table)) {
    CloseTable(handle);
    return 1;
  }
  return 0;
}

// The files of a table, backed up beside it (a day's first backup is kept) and deleted, so that
// the table can be created again.
void BackUpAndDeleteTableFiles(const std::string& dbfPath);

// One try of an insert. `failedCode` gets the engine code of a failure that damaged or missing
// files explain (the OneClick result table is then made again), else 0.
int InsertOnce(WindowHandle owner, TableHandle* handle, TableType type, void* record, std::string* error,
               bool reportRecoverable, int* failedCode) {
  *failedCode = 0;
  const auto recoverable = [](int code) {
    return code == xbase::kErrData || code == xbase::kErrIndex || code == xbase::kNoOpen;
  };
  bool opened = false;
  if (!handle->table) {
    if (OpenTable(handle, type) != 0) {
      const int code = LastOpenTableCode();
      if (!reportRecoverable && recoverable(code)) {
        *failedCode = code;
        return 1;
      }
      ReportDbError(owner, handle->errorText, error, "cbinsert-opentable", type);
      return 1;
    }
    opened = true;
  }
  int rc = xbase::d4appendStart(handle->table, 0);
  if (rc != 0) {
    if (opened) {
      CloseTable(handle);
    }
    if (!reportRecoverable && recoverable(rc)) {
      *failedCode = rc;
      return 1;
    }
    ReportDbError(owner, GetDbErrorText(&TableEngineContext(), rc), error, "cbinsert-d4appendStart", type);
    return 1;
  }
  // A failure here fails the table's write that follows.
  (void)WriteFields(handle, type, record, nullptr);
  rc = xbase::d4append(handle->table);
  if (rc == 0) {
    if (opened) {
      CloseTable(handle);
    }
    return 0;
  }
  std::string key;
  bool byNumber = false;
  // The table and tag are known, so the key is always built.
  (void)BuildTagKey(type, record, 0, false, &key, &byNumber);
  std::string path;
  // The table type is in the catalogue, so the path is always made.
  (void)BuildTablePath(handle, type, &path);
  std::string detail = GetDbErrorText(&TableEngineContext(), rc) + ": " + key + ":" + path;
  CutText(detail, kInsertDetailLength);
  if (opened) {
    CloseTable(handle);
  }
  if (!reportRecoverable && recoverable(rc)) {
    *failedCode = rc;
    return 1;
  }
  ReportDbError(owner, detail, error, "cbinsert-d4append", type);
  return 1;
}

void BackUpAndDeleteTableFiles(const std::string& dbfPath) {
  for (const char* ext : {"dbf", "cdx", "fpt"}) {
    const std::string path = ChangeTableExtension(dbfPath, ext);
    if (!PathExists(path)) {
      continue;
    }
    BackUpTableFile(path);
    std::error_code ec;
    fs::remove(path, ec);
  }
}

// The update steps of cbupdate: 0 = at least one row rewritten, 1 = none matched, 2 = failure
// (reported).
int UpdateRows(WindowHandle owner, TableHandle* handle, TableType type, void* record, const int* writeFields,
               int tag, std::string* error) {
  ClearError(error);
  bool opened = false;
  if (!handle->table) {
    if (OpenFor(owner, handle, type, error, "cbupdate") != 0) {
      return 2;
    }
    opened = true;
  }
  if (SelectTag(owner, handle, type, tag, error, "cbupdate", opened) != 0) {
    return 2;
  }
  std::string key;
  bool byNumber = false;
  // The table and tag are known, so the key is always built.
  (void)BuildTagKey(type, record, tag, false, &key, &byNumber);
  // The matches are found first: a write that changes a key part must not move the walk.
  const std::vector<long> rows = MatchingRecords(handle, key, byNumber);
  int rc = 0;
  for (const long row : rows) {
    if ((rc = xbase::d4go(handle->table, row)) != 0) {
      break;
    }
    // A failure here fails the table's write that follows.
    (void)WriteFields(handle, type, record, writeFields);
    if ((rc = xbase::d4flush(handle->table)) != 0) {
      break;
    }
  }
  if (opened) {
    CloseTable(handle);
  }
  if (rc != 0) {
    ReportDbError(owner, GetDbErrorText(&TableEngineContext(), rc), error, "cbupdate-d4write", type);
    return 2;
  }
  return rows.empty() ? 1 : 0;
}

// Closes what a maintenance operation opened and reports its engine failure under `word`.
int CloseAndReport(WindowHandle owner, TableHandle* handle, TableType type, int rc, const char* word,
                   std::string* error) {
  CloseTable(handle);
  if (rc != 0) {
    ReportDbError(owner, GetDbErrorText(&TableEngineContext(), rc), error, word, type);
    return 1;
  }
  return 0;
}

void ForgetRemovedTable(TableHandle* handle) {
  handle->table = nullptr;
  handle->relation = nullptr;
  handle->selectedTag = nullptr;
  for (int j = 0; j < handle->fieldCount; ++j) {
    handle->fields[static_cast<size_t>(j)] = nullptr;
    handle->engineFields[static_cast<size_t>(j)].field = nullptr;
  }
  handle->fieldCount = 0;
  LowerOpenTableCount();
}

}  // namespace

void ReportDbError(WindowHandle owner, std::string_view detail, std::string* error, std::string_view word,
                   TableType type) {
  const TableDefinition* def = FindTableDefinition(type);
  std::string text = "Database error in ";
  text += word;
  text += " on table ";
  text += def ? def->name : "";
  text += ": ";
  text += detail;
  CutText(text, kReportLength);
  LogEvent(18, text);
  if (error) {
    *error = text;
  } else {
    ShowMessageBox(owner, text, "Database Error", MB_OK | MB_ICONWARNING);
  }
}

std::string GetDbErrorText(xbase::CODE4* context, int code) {
  if (code < 1) {
    return xbase::error4text(context, code);
  }
  switch (code) {
    case 20: return "Attempt to add duplicate key.";
    case 50: return "Table is locked and cannot be opened.";
    case 60: return "Table could not be created.";
    case 70: return "Table could not be opened.";
    case 80: return "Table index could not be found.";
    case 90: return "Complete record not found.  Table is possibly corrupt.";
    case 140: return "User is not authorized.";
    default: return "Unknown error code: " + std::to_string(code);
  }
}

std::string BuildSelectQuery(TableType type, const void* record, const int* whereFields) {
  std::string query = NOT_DELETED_FILTER;
  const TableDefinition* def = FindTableDefinition(type);
  if (!def || !whereFields) {
    return query;
  }
  for (const int* f = whereFields; *f >= 0; ++f) {
    if (*f >= def->fieldCount) {
      continue;
    }
    const FieldDef& field = def->fields[*f];
    const std::string value = FieldKeyText(*def, record, *f);
    query += " .AND. ";
    query += StoredName(field);
    query += " = ";
    query += field.type == 'N' ? SafeNumberText(value) : xbase::QuoteText(value);
  }
  return query;
}

std::string BuildSelectSort(TableType type, const int* sortFields) {
  std::string sort;
  const TableDefinition* def = FindTableDefinition(type);
  if (!def || !sortFields) {
    return sort;
  }
  for (const int* f = sortFields; *f >= 0; ++f) {
    if (*f >= def->fieldCount) {
      continue;
    }
    const FieldDef& field = def->fields[*f];
    if (!sort.empty()) {
      sort += " + ";
    }
    if (field.type != 'N') {
      sort += "UPPER(" + StoredName(field) + ")";
    } else if (field.decimals == 0) {
      sort += "STR(" + StoredName(field) + ", 9, 0)";
    } else {
      sort += StoredName(field);
    }
  }
  return sort;
}

int BuildTagKey(TableType type, const void* record, int tag, bool memoAsText, std::string* key, bool* byNumber) {
  key->clear();
  *byNumber = false;
  const TableDefinition* def = FindTableDefinition(type);
  if (!def || tag < 0 || tag >= def->tagCount) {
    return 1;
  }
  const std::string expression = def->tags[tag].expression;
  const bool padded = expression.find("STR(") != std::string::npos;
  int numericParts = 0;
  int parts = 0;
  for (const int field : def->keyFields[tag]) {
    if (field < 0) {
      break;
    }
    ++parts;
    const FieldDef& fd = def->fields[field];
    std::string part = FieldKeyText(*def, record, field);
    if (fd.type == 'C' || (memoAsText && fd.type == 'M')) {
      if (memoAsText && key->size() + part.size() > kByKeyLength) {
        part.resize(key->size() < kByKeyLength ? kByKeyLength - key->size() : 0);
      }
    } else {
      ++numericParts;
      if (padded) {
        PadLeft(part, kNumberKeyWidth, ' ');
      }
    }
    *key += part;
  }
  *byNumber = !padded && parts == 1 && numericParts == 1;
  return 0;
}

TableOpenScope::TableOpenScope(WindowHandle owner, TableHandle* handle, TableType type, std::string* error,
                               const char* op)
    : handle_(handle) {
  if (handle->table) {
    ok_ = true;
    return;
  }
  ok_ = OpenFor(owner, handle, type, error, op) == 0;
  opened_ = ok_;
}

TableOpenScope::~TableOpenScope() {
  if (opened_) {
    CloseTable(handle_);
  }
}

TableWalkGuard::~TableWalkGuard() {
  if (handle_ && (handle_->table || handle_->relation)) {
    CloseTable(handle_);
  }
}

int cbinsert(WindowHandle owner, TableHandle* handle, TableType type, void* record, std::string* error) {
  ClearError(error);
  int failedCode = 0;
  if (type != TABLE_OCR) {
    return InsertOnce(owner, handle, type, record, error, true, &failedCode);
  }
  // The OneClick result table is made again when its files are missing or damaged (never for a
  // refused key); the damaged files are backed up first.
  if (InsertOnce(owner, handle, type, record, error, false, &failedCode) == 0) {
    return 0;
  }
  if (failedCode == 0) {
    return 1;
  }
  CloseTable(handle);
  std::string path;
  // The table type is in the catalogue, so the path is always made.
  (void)BuildTablePath(handle, type, &path);
  LogEvent(EVENT_ERROR, "Table " + path + " could not be written (" + GetDbErrorText(&TableEngineContext(), failedCode) +
                            "); it is made again");
  SleepMs(1000);
  BackUpAndDeleteTableFiles(path);
  SleepMs(1000);
  // EnsureTable has shown the box of a table it could not make.
  (void)EnsureTable(handle, type);
  SleepMs(1000);
  return InsertOnce(owner, handle, type, record, error, true, &failedCode);
}

int cbselectfirst(WindowHandle owner, TableHandle* handle, TableType type, void* record, const int* whereFields,
                  const int* sortFields, const int* readFields, int forward, std::string* error) {
  ClearError(error);
  if (OpenFor(owner, handle, type, error, "cbselectfirst") != 0) {
    return 1;
  }
  xbase::RELATE4* relation = xbase::relate4init(handle->table);
  if (!relation) {
    CloseTable(handle);
    ReportDbError(owner, GetDbErrorText(&TableEngineContext(), xbase::kErrMemory), error,
                  "cbselectfirst-relate4init", type);
    return 1;
  }
  xbase::relate4type(relation, 108);
  handle->relation = relation;
  const auto fail = [&](int rc, const char* word) {
    std::string detail = GetDbErrorText(&TableEngineContext(), rc);
    if (!xbase::relate4errorText(relation).empty()) {
      detail += ": " + xbase::relate4errorText(relation);
    }
    CloseTable(handle);
    ReportDbError(owner, detail, error, word, type);
    return 1;
  };
  int rc = xbase::relate4querySet(relation, BuildSelectQuery(type, record, whereFields));
  if (rc != 0) {
    return fail(rc, "cbselectfirst-relate4querySet");
  }
  const std::string sort = BuildSelectSort(type, sortFields);
  if (!sort.empty() && (rc = xbase::relate4sortSet(relation, sort)) != 0) {
    return fail(rc, "cbselectfirst-relate4sortSet");
  }
  rc = forward ? xbase::relate4top(relation) : xbase::relate4bottom(relation);
  if (rc != 0) {
    CloseTable(handle);
    return 1;
  }
  if (ReadFoundRow(owner, handle, type, record, readFields, error, "cbselectfirst") != 0) {
    CloseTable(handle);
    return 1;
  }
  return 0;
}

int cbselectnext(WindowHandle owner, TableHandle* handle, TableType type, void* record, const int* readFields, int forward,
                 std::string* error) {
  ClearError(error);
  if (!handle->relation) {
    return 1;
  }
  if (xbase::relate4skip(handle->relation, forward ? 1 : -1) != 0) {
    CloseTable(handle);
    return 1;
  }
  if (ReadFoundRow(owner, handle, type, record, readFields, error, "cbselectnext") != 0) {
    CloseTable(handle);
    return 1;
  }
  return 0;
}

int cbselectfirstasc(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                     const int* whereFields, const int* sortFields, std::string* error) {
  return cbselectfirst(owner, handle, type, record, whereFields, sortFields, nullptr, 1, error);
}

int cbselectfirstfields(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                        const int* whereFields, const int* sortFields, const int* readFields, std::string* error) {
  return cbselectfirst(owner, handle, type, record, whereFields, sortFields, readFields, 1, error);
}

int cbselectnextasc(WindowHandle owner, TableHandle* handle, TableType type, void* record, std::string* error) {
  return cbselectnext(owner, handle, type, record, nullptr, 1, error);
}

int cbselectnextfields(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                       const int* readFields, std::string* error) {
  return cbselectnext(owner, handle, type, record, readFields, 1, error);
}

namespace {

int SelectFirstPhysical(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                        const int* readFields, std::string* error, const char* op) {
  ClearError(error);
  if (OpenFor(owner, handle, type, error, op) != 0) {
    return 1;
  }
  xbase::d4top(handle->table);
  if (SkipDeleted(handle) != 0) {
    return 1;
  }
  if (ReadFoundRow(owner, handle, type, record, readFields, error, op) != 0) {
    CloseTable(handle);
    return 1;
  }
  return 0;
}

}  // namespace

int cbselectfirstupdate(WindowHandle owner, TableHandle* handle, TableType type, void* record, std::string* error) {
  return SelectFirstPhysical(owner, handle, type, record, nullptr, error, "cbselectfirstupdate");
}

int cbselectfirstupdateex(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                          const int* readFields, std::string* error) {
  return SelectFirstPhysical(owner, handle, type, record, readFields, error, "cbselectfirstupdateex");
}

int cbselectnextupdate(WindowHandle owner, TableHandle* handle, TableType type, void* record, std::string* error) {
  return cbselectnextupdateex(owner, handle, type, record, nullptr, error);
}

int cbselectnextupdateex(WindowHandle owner, TableHandle* handle, TableType type, void* record, const int* readFields,
                         std::string* error) {
  ClearError(error);
  if (!handle->table) {
    return 1;
  }
  if (xbase::d4skip(handle->table, 1) != 0) {
    CloseTable(handle);
    return 1;
  }
  if (SkipDeleted(handle) != 0) {
    return 1;
  }
  if (ReadFoundRow(owner, handle, type, record, readFields, error, "cbselectnextupdateex") != 0) {
    CloseTable(handle);
    return 1;
  }
  return 0;
}

int SeekFirstByKey(WindowHandle owner, TableHandle* handle, TableType type, void* record, int tag,
                   const int* readFields, std::string* error) {
  ClearError(error);
  if (!handle->table || SelectTag(owner, handle, type, tag, error, "cbselectfirstbykey", false) != 0) {
    return 1;
  }
  bool byNumber = false;
  // The table and tag are known, so the key is always built.
  (void)BuildTagKey(type, record, tag, true, &handle->seekKey, &byNumber);
  handle->numericSeek = byNumber ? 1 : 0;
  if (Seek(handle, handle->seekKey, byNumber) != 0) {
    return 1;
  }
  if (ReadFoundRow(owner, handle, type, record, readFields, error, "cbselectfirstbykey") != 0) {
    return 1;
  }
  return 0;
}

int SeekNextByKey(TableHandle* handle, TableType type, void* record, const int* readFields) {
  if (!handle->table || SeekNext(handle, handle->seekKey, handle->numericSeek != 0) != 0) {
    return 1;
  }
  std::string logged;  // the event log has it; the caller ends its walk
  if (ReadFoundRow(nullptr, handle, type, record, readFields, &logged, "cbselectnextbykey") != 0) {
    return 1;
  }
  return 0;
}

int cbselectfirstbykey(WindowHandle owner, TableHandle* handle, TableType type, void* record, int tag,
                       const int* readFields, std::string* error) {
  ClearError(error);
  if (OpenFor(owner, handle, type, error, "cbselectfirstbykey") != 0) {
    return 1;
  }
  if (SeekFirstByKey(owner, handle, type, record, tag, readFields, error) != 0) {
    CloseTable(handle);
    return 1;
  }
  return 0;
}

int cbselectnextbykey(WindowHandle, TableHandle* handle, TableType type, void* record, const int* readFields,
                      std::string* error) {
  ClearError(error);
  if (SeekNextByKey(handle, type, record, readFields) != 0) {
    CloseTable(handle);
    return 1;
  }
  return 0;
}

int ReadCurrentRecord(TableHandle* handle, TableType type, void* record, const int* readFields) {
  if (!handle->table) {
    return 1;
  }
  return ReadFields(handle, type, record, readFields);
}

int cbselectfirstsortkey(WindowHandle owner, TableHandle* handle, TableType type, void* record, int tag,
                         const int* readFields, int forward, std::string* error) {
  ClearError(error);
  if (OpenFor(owner, handle, type, error, "cbselectfirstsortkey") != 0 ||
      SelectTag(owner, handle, type, tag, error, "cbselectfirstsortkey", true) != 0) {
    return 1;
  }
  const int rc = forward ? xbase::d4top(handle->table) : xbase::d4bottom(handle->table);
  if (rc != 0 || xbase::d4eof(handle->table)) {
    CloseTable(handle);
    return 1;
  }
  if (ReadFoundRow(owner, handle, type, record, readFields, error, "cbselectfirstsortkey") != 0) {
    CloseTable(handle);
    return 1;
  }
  return 0;
}

int cbselectnextsortkey(WindowHandle owner, TableHandle* handle, TableType type, void* record, const int* readFields,
                        int forward, std::string* error) {
  ClearError(error);
  if (!handle->table) {
    return 1;
  }
  if (xbase::d4skip(handle->table, forward ? 1 : -1) != 0 || xbase::d4eof(handle->table)) {
    CloseTable(handle);
    return 1;
  }
  if (ReadFoundRow(owner, handle, type, record, readFields, error, "cbselectnextsortkey") != 0) {
    CloseTable(handle);
    return 1;
  }
  return 0;
}

int cbchain(WindowHandle owner, TableHandle* handle, TableType type, void* record, const int* readFields, int tag,
            std::string* error) {
  ClearError(error);
  bool opened = false;
  if (!handle->table) {
    if (OpenFor(owner, handle, type, error, "cbchain") != 0 ||
        SelectTag(owner, handle, type, tag, error, "cbchain", true) != 0) {
      return 1;
    }
    opened = true;
  }
  std::string key;
  bool byNumber = false;
  // The table and tag are known, so the key is always built.
  (void)BuildTagKey(type, record, tag, false, &key, &byNumber);
  bool found = false;
  if (Seek(handle, key, byNumber) == 0) {
    found = ReadFoundRow(owner, handle, type, record, readFields, error, "cbchain") == 0;
  }
  if (opened) {
    CloseTable(handle);
  }
  return found ? 0 : 1;
}

int cbdelete(WindowHandle owner, TableHandle* handle, TableType type, void* record, int tag, std::string* error) {
  ClearError(error);
  if (OpenFor(owner, handle, type, error, "cbdelete") != 0 ||
      SelectTag(owner, handle, type, tag, error, "cbdelete", true) != 0) {
    return 1;
  }
  std::string key;
  bool byNumber = false;
  // The table and tag are known, so the key is always built.
  (void)BuildTagKey(type, record, tag, false, &key, &byNumber);
  // Every match is found first, so that a tag that also lists deleted rows ends the walk too.
  // Moving to the next match writes the flag of the one before; the last is written by the
  // flush, before the table closes, so that a flag that never reached the file is reported.
  int rc = 0;
  for (const long row : MatchingRecords(handle, key, byNumber)) {
    if ((rc = xbase::d4go(handle->table, row)) != 0) {
      break;
    }
    // The flag is written by the next move or by the flush below, which reports a failure.
    (void)xbase::d4delete(handle->table);
  }
  if (rc == 0) {
    rc = xbase::d4flush(handle->table);
  }
  CloseTable(handle);
  if (rc != 0) {
    ReportDbError(owner, GetDbErrorText(&TableEngineContext(), rc), error, "cbdelete-d4write", type);
    return 1;
  }
  return 0;
}

int cbupdate(WindowHandle owner, TableHandle* handle, TableType type, void* record, const int* writeFields, int tag,
             std::string* error) {
  return UpdateRows(owner, handle, type, record, writeFields, tag, error) == 0 ? 0 : 1;
}

int cbupsert(WindowHandle owner, TableHandle* handle, TableType type, void* record, std::string* error) {
  const int rc = UpdateRows(owner, handle, type, record, nullptr, 0, error);
  if (rc == 0) {
    return 0;
  }
  // Insert only when no row matched. After an update that failed (the table would not open, the
  // key tag is missing, a write was refused) an insert would report the same failure a second
  // time after another minute of open retries, or store a duplicate beside the row it missed.
  if (rc == 2) {
    return 1;
  }
  return cbinsert(owner, handle, type, record, error);
}

int cbpack(WindowHandle owner, TableHandle* handle, TableType type, std::string* error) {
  ClearError(error);
  if (OpenFor(owner, handle, type, error, "cbpack") != 0) {
    return 1;
  }
  // The deleted records leave and the memo file is compressed in one rewrite of the table.
  return CloseAndReport(owner, handle, type, xbase::d4packMemos(handle->table), "cbpack-d4pack", error);
}

int cbreindex(WindowHandle owner, TableHandle* handle, TableType type, std::string* error) {
  ClearError(error);
  if (OpenFor(owner, handle, type, error, "cbreindex") != 0) {
    return 1;
  }
  xbase::INDEX4* index = xbase::d4index(handle->table, nullptr);
  if (!index) {
    CloseTable(handle);
    ReportDbError(owner, "Unable to open index for table.", error, "cbreindex-d4index", type);
    return 1;
  }
  return CloseAndReport(owner, handle, type, xbase::i4reindex(index), "cbreindex-i4reindex", error);
}

int cbempty(WindowHandle owner, TableHandle* handle, TableType type, std::string* error) {
  ClearError(error);
  if (OpenFor(owner, handle, type, error, "cbempty") != 0) {
    return 1;
  }
  int rc = xbase::d4zap(handle->table, 1, xbase::d4recCountDo2(handle->table));
  if (rc == 0) {
    rc = xbase::d4memoCompress(handle->table);
  }
  return CloseAndReport(owner, handle, type, rc, "cbempty-d4zap", error);
}

int cbremove(WindowHandle owner, TableHandle* handle, TableType type, std::string* error) {
  ClearError(error);
  std::string path;
  if (BuildTablePath(handle, type, &path) != 0 || !PathExists(path)) {
    return 0;
  }
  if (OpenFor(owner, handle, type, error, "cbremove") != 0) {
    return 1;
  }
  const int rc = xbase::d4remove(handle->table);
  ForgetRemovedTable(handle);
  if (rc != 0) {
    ReportDbError(owner, GetDbErrorText(&TableEngineContext(), rc), error, "cbremove-d4remove", type);
    return 1;
  }
  return 0;
}

int32_t CountMatchingRecords(WindowHandle owner, TableHandle* handle, TableType type, void* /*record*/,
                             std::string* error) {
  DatabaseLockGuard lock;
  ClearError(error);
  if (OpenFor(owner, handle, type, error, "cbselectfirst") != 0) {
    return 0;
  }
  // Counted from a tag that holds every record not deleted where the table has one, without
  // reading the records.
  long count = 0;
  const int rc = xbase::d4recCountLive(handle->table, &count);
  return CloseAndReport(owner, handle, type, rc, "cbselectfirst-d4recCountLive", error) == 0
             ? static_cast<int32_t>(count)
             : 0;
}

}  // namespace mv
