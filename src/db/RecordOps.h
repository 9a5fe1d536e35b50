// The cb record operations: the only way the program reads and writes table rows. Each works on
// one TableHandle and one table type and moves whole or partial records through the table's
// binder. None takes the database lock (except CountMatchingRecords): the caller holds it.
//
// Common arguments: `owner` owns an error box (may be null); field lists are in the
// MakeFieldList form (null = every field, a list holding only -1 = no field); `tag` 0 is tag
// "key", n is "key" followed by the digits of n; `forward` 1 ascending, 0 descending; `error`
// receives the failure text instead of a box (null = show a box). Every operation empties
// `error` first. Results: 0 = done or found; 1 = error, nothing found or the end of a walk.
//
// The first operation of a walk (every cbselectfirst form, cbselectfirstupdate(ex),
// cbselectfirstbykey, cbselectfirstsortkey) leaves the table or relation open for its next
// operation, which closes it when it reports the end. A caller that stops early closes the
// handle: TableWalkGuard does that for a scope.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/MessageBox.h"
#include "db/RecordTables.h"
#include "db/TableHandle.h"

namespace mv {

// Formats "Database error in %s on table %s: %s" (word, the table's file name, detail), cut to
// 483 bytes; logs it as an event with flags 18; copies it into `error` when given, else shows it
// in a box "Database Error" (warning icon) owned by `owner`.
void ReportDbError(WindowHandle owner, std::string_view detail, std::string* error, std::string_view word,
                   TableType type);
// The detail text of an engine or layer code.
std::string GetDbErrorText(xbase::CODE4* context, int code);

[[nodiscard]] int cbinsert(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                           std::string* error);

[[nodiscard]] int cbselectfirst(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                                const int* whereFields, const int* sortFields, const int* readFields,
                                int forward, std::string* error);
[[nodiscard]] int cbselectnext(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                               const int* readFields, int forward, std::string* error);
[[nodiscard]] int cbselectfirstasc(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                                   const int* whereFields, const int* sortFields, std::string* error);
[[nodiscard]] int cbselectfirstfields(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                                      const int* whereFields, const int* sortFields, const int* readFields,
                                      std::string* error);
[[nodiscard]] int cbselectnextasc(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                                  std::string* error);
[[nodiscard]] int cbselectnextfields(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                                     const int* readFields, std::string* error);

[[nodiscard]] int cbselectfirstupdate(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                                      std::string* error);
[[nodiscard]] int cbselectfirstupdateex(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                                        const int* readFields, std::string* error);
[[nodiscard]] int cbselectnextupdate(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                                     std::string* error);
// cbselectnextupdate reading only the listed fields (every field when null), the partner of
// cbselectfirstupdateex, so that a physical walk reads a few fields of each record.
[[nodiscard]] int cbselectnextupdateex(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                                       const int* readFields, std::string* error);

[[nodiscard]] int cbselectfirstbykey(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                                     int tag, const int* readFields, std::string* error);
[[nodiscard]] int cbselectnextbykey(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                                    const int* readFields, std::string* error);
// The keyed walk of cbselectfirstbykey and cbselectnextbykey on a table the handle already holds
// open, which they leave open whatever the outcome, so that a caller can look for a row and then
// write through the same open table. 1 when no table is open, when no (further) row has the key,
// or when the tag is missing (reported as by cbselectfirstbykey).
[[nodiscard]] int SeekFirstByKey(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                                 int tag, const int* readFields, std::string* error);
[[nodiscard]] int SeekNextByKey(TableHandle* handle, TableType type, void* record, const int* readFields);
[[nodiscard]] int cbselectfirstsortkey(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                                       int tag, const int* readFields, int forward, std::string* error);
[[nodiscard]] int cbselectnextsortkey(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                                      const int* readFields, int forward, std::string* error);

[[nodiscard]] int cbchain(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                          const int* readFields, int tag, std::string* error);
// Reads the listed fields (every field when null) of the record a walk of `handle` stands on,
// so that a walk can read a few fields per record and the rest only of the record it wants.
// 1 when the handle holds no table.
[[nodiscard]] int ReadCurrentRecord(TableHandle* handle, TableType type, void* record, const int* readFields);
[[nodiscard]] int cbdelete(WindowHandle owner, TableHandle* handle, TableType type, void* record, int tag,
                           std::string* error);
[[nodiscard]] int cbupdate(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                           const int* writeFields, int tag, std::string* error);
[[nodiscard]] int cbupsert(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                           std::string* error);

[[nodiscard]] int cbpack(WindowHandle owner, TableHandle* handle, TableType type, std::string* error);
[[nodiscard]] int cbreindex(WindowHandle owner, TableHandle* handle, TableType type, std::string* error);
[[nodiscard]] int cbempty(WindowHandle owner, TableHandle* handle, TableType type, std::string* error);
[[nodiscard]] int cbremove(WindowHandle owner, TableHandle* handle, TableType type, std::string* error);

// The typed forms: the table is the record's own (db/RecordTables.h), so a record of another
// table does not compile. Each behaves as the untyped form above.
template <TableRecord Record>
[[nodiscard]] int cbinsert(WindowHandle owner, TableHandle* handle, Record* record, std::string* error) {
  return cbinsert(owner, handle, kRecordTable<Record>, static_cast<void*>(record), error);
}
template <TableRecord Record>
[[nodiscard]] int cbselectfirst(WindowHandle owner, TableHandle* handle, Record* record,
                                const int* whereFields, const int* sortFields, const int* readFields,
                                int forward, std::string* error) {
  return cbselectfirst(owner, handle, kRecordTable<Record>, static_cast<void*>(record), whereFields,
                       sortFields, readFields, forward, error);
}
template <TableRecord Record>
[[nodiscard]] int cbselectnext(WindowHandle owner, TableHandle* handle, Record* record, const int* readFields,
                               int forward, std::string* error) {
  return cbselectnext(owner, handle, kRecordTable<Record>, static_cast<void*>(record), readFields, forward,
                      error);
}
template <TableRecord Record>
[[nodiscard]] int cbselectfirstasc(WindowHandle owner, TableHandle* handle, Record* record,
                                   const int* whereFields, const int* sortFields, std::string* error) {
  return cbselectfirstasc(owner, handle, kRecordTable<Record>, static_cast<void*>(record), whereFields,
                          sortFields, error);
}
template <TableRecord Record>
[[nodiscard]] int cbselectfirstfields(WindowHandle owner, TableHandle* handle, Record* record,
                                      const int* whereFields, const int* sortFields, const int* readFields,
                                      std::string* error) {
  return cbselectfirstfields(owner, handle, kRecordTable<Record>, static_cast<void*>(record), whereFields,
                             sortFields, readFields, error);
}
template <TableRecord Record>
[[nodiscard]] int cbselectnextasc(WindowHandle owner, TableHandle* handle, Record* record,
                                  std::string* error) {
  return cbselectnextasc(owner, handle, kRecordTable<Record>, static_cast<void*>(record), error);
}
template <TableRecord Record>
[[nodiscard]] int cbselectnextfields(WindowHandle owner, TableHandle* handle, Record* record,
                                     const int* readFields, std::string* error) {
  return cbselectnextfields(owner, handle, kRecordTable<Record>, static_cast<void*>(record), readFields,
                            error);
}
template <TableRecord Record>
[[nodiscard]] int cbselectfirstupdate(WindowHandle owner, TableHandle* handle, Record* record,
                                      std::string* error) {
  return cbselectfirstupdate(owner, handle, kRecordTable<Record>, static_cast<void*>(record), error);
}
template <TableRecord Record>
[[nodiscard]] int cbselectfirstupdateex(WindowHandle owner, TableHandle* handle, Record* record,
                                        const int* readFields, std::string* error) {
  return cbselectfirstupdateex(owner, handle, kRecordTable<Record>, static_cast<void*>(record), readFields,
                               error);
}
template <TableRecord Record>
[[nodiscard]] int cbselectnextupdate(WindowHandle owner, TableHandle* handle, Record* record,
                                     std::string* error) {
  return cbselectnextupdate(owner, handle, kRecordTable<Record>, static_cast<void*>(record), error);
}
template <TableRecord Record>
[[nodiscard]] int cbselectfirstbykey(WindowHandle owner, TableHandle* handle, Record* record, int tag,
                                     const int* readFields, std::string* error) {
  return cbselectfirstbykey(owner, handle, kRecordTable<Record>, static_cast<void*>(record), tag, readFields,
                            error);
}
template <TableRecord Record>
[[nodiscard]] int cbselectnextbykey(WindowHandle owner, TableHandle* handle, Record* record,
                                    const int* readFields, std::string* error) {
  return cbselectnextbykey(owner, handle, kRecordTable<Record>, static_cast<void*>(record), readFields,
                           error);
}
template <TableRecord Record>
[[nodiscard]] int cbselectfirstsortkey(WindowHandle owner, TableHandle* handle, Record* record, int tag,
                                       const int* readFields, int forward, std::string* error) {
  return cbselectfirstsortkey(owner, handle, kRecordTable<Record>, static_cast<void*>(record), tag,
                              readFields, forward, error);
}
template <TableRecord Record>
[[nodiscard]] int cbselectnextsortkey(WindowHandle owner, TableHandle* handle, Record* record,
                                      const int* readFields, int forward, std::string* error) {
  return cbselectnextsortkey(owner, handle, kRecordTable<Record>, static_cast<void*>(record), readFields,
                             forward, error);
}
template <TableRecord Record>
[[nodiscard]] int cbchain(WindowHandle owner, TableHandle* handle, Record* record, const int* readFields,
                          int tag, std::string* error) {
  return cbchain(owner, handle, kRecordTable<Record>, static_cast<void*>(record), readFields, tag, error);
}
template <TableRecord Record>
[[nodiscard]] int cbdelete(WindowHandle owner, TableHandle* handle, Record* record, int tag,
                           std::string* error) {
  return cbdelete(owner, handle, kRecordTable<Record>, static_cast<void*>(record), tag, error);
}
template <TableRecord Record>
[[nodiscard]] int cbupdate(WindowHandle owner, TableHandle* handle, Record* record, const int* writeFields,
                           int tag, std::string* error) {
  return cbupdate(owner, handle, kRecordTable<Record>, static_cast<void*>(record), writeFields, tag, error);
}
template <TableRecord Record>
[[nodiscard]] int cbupsert(WindowHandle owner, TableHandle* handle, Record* record, std::string* error) {
  return cbupsert(owner, handle, kRecordTable<Record>, static_cast<void*>(record), error);
}

template <TableRecord Record>
[[nodiscard]] int SeekFirstByKey(WindowHandle owner, TableHandle* handle, Record* record, int tag,
                                 const int* readFields, std::string* error) {
  return SeekFirstByKey(owner, handle, kRecordTable<Record>, static_cast<void*>(record), tag, readFields,
                        error);
}
template <TableRecord Record>
[[nodiscard]] int SeekNextByKey(TableHandle* handle, Record* record, const int* readFields) {
  return SeekNextByKey(handle, kRecordTable<Record>, static_cast<void*>(record), readFields);
}
template <TableRecord Record>
[[nodiscard]] int ReadCurrentRecord(TableHandle* handle, Record* record, const int* readFields) {
  return ReadCurrentRecord(handle, kRecordTable<Record>, static_cast<void*>(record), readFields);
}

// A record structure of one table goes through the typed forms above, which take the table from
// it: giving such a record a table number does not compile. The untyped forms are for the
// structures of several tables (and for code that holds the record as bytes).
template <TableRecord Record>
int cbinsert(WindowHandle owner, TableHandle* handle, TableType type, Record* record,
             std::string* error) = delete;
template <TableRecord Record>
int cbselectfirst(WindowHandle owner, TableHandle* handle, TableType type, Record* record,
                  const int* whereFields, const int* sortFields, const int* readFields, int forward,
                  std::string* error) = delete;
template <TableRecord Record>
int cbselectnext(WindowHandle owner, TableHandle* handle, TableType type, Record* record,
                 const int* readFields, int forward, std::string* error) = delete;
template <TableRecord Record>
int cbselectfirstasc(WindowHandle owner, TableHandle* handle, TableType type, Record* record,
                     const int* whereFields, const int* sortFields, std::string* error) = delete;
template <TableRecord Record>
int cbselectfirstfields(WindowHandle owner, TableHandle* handle, TableType type, Record* record,
                        const int* whereFields, const int* sortFields, const int* readFields,
                        std::string* error) = delete;
template <TableRecord Record>
int cbselectnextasc(WindowHandle owner, TableHandle* handle, TableType type, Record* record,
                    std::string* error) = delete;
template <TableRecord Record>
int cbselectnextfields(WindowHandle owner, TableHandle* handle, TableType type, Record* record,
                       const int* readFields, std::string* error) = delete;
template <TableRecord Record>
int cbselectfirstupdate(WindowHandle owner, TableHandle* handle, TableType type, Record* record,
                        std::string* error) = delete;
template <TableRecord Record>
int cbselectfirstupdateex(WindowHandle owner, TableHandle* handle, TableType type, Record* record,
                          const int* readFields, std::string* error) = delete;
template <TableRecord Record>
int cbselectnextupdate(WindowHandle owner, TableHandle* handle, TableType type, Record* record,
                       std::string* error) = delete;
template <TableRecord Record>
int cbselectfirstbykey(WindowHandle owner, TableHandle* handle, TableType type, Record* record, int tag,
                       const int* readFields, std::string* error) = delete;
template <TableRecord Record>
int cbselectnextbykey(WindowHandle owner, TableHandle* handle, TableType type, Record* record,
                      const int* readFields, std::string* error) = delete;
template <TableRecord Record>
int cbselectfirstsortkey(WindowHandle owner, TableHandle* handle, TableType type, Record* record, int tag,
                         const int* readFields, int forward, std::string* error) = delete;
template <TableRecord Record>
int cbselectnextsortkey(WindowHandle owner, TableHandle* handle, TableType type, Record* record,
                        const int* readFields, int forward, std::string* error) = delete;
template <TableRecord Record>
int cbchain(WindowHandle owner, TableHandle* handle, TableType type, Record* record, const int* readFields,
            int tag, std::string* error) = delete;
template <TableRecord Record>
int cbdelete(WindowHandle owner, TableHandle* handle, TableType type, Record* record, int tag,
             std::string* error) = delete;
template <TableRecord Record>
int cbupdate(WindowHandle owner, TableHandle* handle, TableType type, Record* record, const int* writeFields,
             int tag, std::string* error) = delete;
template <TableRecord Record>
int cbupsert(WindowHandle owner, TableHandle* handle, TableType type, Record* record,
             std::string* error) = delete;
template <TableRecord Record>
int SeekFirstByKey(WindowHandle owner, TableHandle* handle, TableType type, Record* record, int tag,
                   const int* readFields, std::string* error) = delete;
template <TableRecord Record>
int SeekNextByKey(TableHandle* handle, TableType type, Record* record, const int* readFields) = delete;
template <TableRecord Record>
int ReadCurrentRecord(TableHandle* handle, TableType type, Record* record, const int* readFields) = delete;

// Takes the database lock, counts the records that are not deleted, releases the lock. 0 when
// the table does not open (the failure is reported as by cbselectfirst).
int32_t CountMatchingRecords(WindowHandle owner, TableHandle* handle, TableType type, void* record,
                             std::string* error);
template <TableRecord Record>
int32_t CountMatchingRecords(WindowHandle owner, TableHandle* handle, Record* record, std::string* error) {
  return CountMatchingRecords(owner, handle, kRecordTable<Record>, static_cast<void*>(record), error);
}
template <TableRecord Record>
int32_t CountMatchingRecords(WindowHandle owner, TableHandle* handle, TableType type, Record* record,
                             std::string* error) = delete;

// The text cbselectfirst sets as its query: ".NOT. DELETED()" and, for each where field,
// " .AND. name = value" with the value taken from `record` (texts quoted so that they read back
// exactly). The open table of `handle` is not needed.
std::string BuildSelectQuery(TableType type, const void* record, const int* whereFields);
// The sort text of cbselectfirst ("" without sort fields).
std::string BuildSelectSort(TableType type, const int* sortFields);

// The seek key of tag `tag` built from `record`; `byNumber` tells whether the seek is by number
// (the key text then holds the integer). `memoAsText` and the 238-byte cut serve
// cbselectfirstbykey. 1 for an unknown table or tag.
[[nodiscard]] int BuildTagKey(TableType type, const void* record, int tag, bool memoAsText, std::string* key,
                              bool* byNumber);

// Opens the table for a scope on a handle that holds none (a failure reported as "<op>-opentable",
// as the cb operations report it) and closes it when the scope ends; a table the handle already
// holds open is used as it is and stays open.
class TableOpenScope {
 public:
  TableOpenScope(WindowHandle owner, TableHandle* handle, TableType type, std::string* error, const char* op);
  ~TableOpenScope();
  TableOpenScope(const TableOpenScope&) = delete;
  TableOpenScope& operator=(const TableOpenScope&) = delete;
  // Whether the handle holds the open table.
  bool ok() const { return ok_; }

 private:
  TableHandle* handle_;
  bool ok_ = false;
  bool opened_ = false;
};

// Closes whatever table or relation the handle holds when the scope ends (a walk stopped early).
class TableWalkGuard {
 public:
  explicit TableWalkGuard(TableHandle* handle) : handle_(handle) {}
  ~TableWalkGuard();
  TableWalkGuard(const TableWalkGuard&) = delete;
  TableWalkGuard& operator=(const TableWalkGuard&) = delete;

 private:
  TableHandle* handle_;
};

}  // namespace mv
