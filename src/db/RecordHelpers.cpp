/*
 * Holds helpers for single table jobs: the lowest free ident or sequence number, the sector
 * checks, the sector name case copy, the index symbol and signal lookups, the result memo reads
 * and the check for a complete results folder. Most of them read through a LockedLocalHandle, so
 * the database's own handle and any walk open on it keep their position. Each select loop runs
 * under a TableWalkGuard on that local handle.
 */
#include "db/RecordHelpers.h"

#include <cstring>
#include <memory>
#include <vector>

#include "core/Files.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"

namespace mv {
namespace {

// A zeroed record of `type` (records of some tables are large).
std::unique_ptr<char[]> NewRecord(TableType type) {
  const TableDefinition* def = FindTableDefinition(type);
  const size_t size = def ? def->recordSize : 0;
  auto record = std::make_unique<char[]>(size);
  std::memset(record.get(), 0, size);
  return record;
}

// The lowest number from `first` up that no row holds, walking the rows in ascending order of
// the number field (rows selected by `where` when given). Rows below the candidate are passed
// over, so a stray 0 or negative number never hides a used one.
int32_t LowestFree(TableHandle* db, TableType type, const char* numberField, int32_t first, const int* where,
                   void* record) {
  LockedLocalHandle local(db);
  const int number = FindFieldNumber(type, numberField);
  const TableDefinition* def = FindTableDefinition(type);
  // An unknown field or a missing table file gives `first`, so an empty database gets ident 1 or
  // sequence 0.
  if (number < 0 || !local.Has(type)) {
    return first;
  }
  const int sort[] = {number, -1};
  const int read[] = {number, -1};
  const MemberDesc& member = def->members[number];
  int32_t candidate = first;
  std::string error;
  TableWalkGuard guard(local.get());
  // Rows come sorted ascending by the number field, and only that field is read into the record.
  for (int rc = cbselectfirstfields(nullptr, local.get(), type, record, where, sort, read, &error); rc == 0;
       rc = cbselectnextfields(nullptr, local.get(), type, record, read, &error)) {
    int32_t value = 0;
    std::memcpy(&value, static_cast<char*>(record) + member.offset, sizeof value);
    // For example, with rows 0, 1, 2, 2, 4 and first 1: 0 is passed over, 1 and 2 raise the
    // candidate to 3, the repeated 2 is passed over, and 4 stops the walk, giving 3.
    if (value < candidate) {
      continue;
    }
    if (value != candidate) {
      break;
    }
    ++candidate;
  }
  return candidate;
}

}  // namespace

int32_t NextSectorIdent(TableHandle* db) {
  LockedLocalHandle local(db);
  if (!local.Has(TABLE_PGP)) {
    return 1;
  }
  SectorRecord sector{};
  const int sort[] = {FindFieldNumber(TABLE_PGP, "grp_ident"), -1};
  std::string error;
  TableWalkGuard guard(local.get());
  // Takes the grp_ident of the first row the grp_ident-ordered select returns, plus 1; an empty or
  // failed select gives 1.
  if (cbselectfirst(nullptr, local.get(), TABLE_PGP, &sector, nullptr, sort, sort, 0, &error) != 0) {
    return 1;
  }
  return sector.grp_ident + 1;
}

int32_t NextFreeStrategyIdent(TableHandle* db) {
  auto record = NewRecord(TABLE_STR);
  return LowestFree(db, TABLE_STR, "ident", 1, nullptr, record.get());
}

int32_t NextFreeMultiSystemIdent(TableHandle* db) {
  auto record = NewRecord(TABLE_MUL);
  return LowestFree(db, TABLE_MUL, "ident", 1, nullptr, record.get());
}

int32_t NextFreeSettingSeq(TableHandle* db, int32_t ident) {
  SettingRecord setting{};
  setting.ident = ident;
  // Sequences count from 0 among rows with this ident; setting.ident holds the value the where
  // field matches.
  const int where[] = {FindFieldNumber(TABLE_CFG, "ident"), -1};
  return LowestFree(db, TABLE_CFG, "seq", 0, where, &setting);
}

int HasSectorMembers() {
  LockedLocalHandle local(&SecuritiesDb);
  if (!local.Has(TABLE_GRS)) {
    return 0;
  }
  auto block = std::make_unique<SectorMemberBlock>();
  std::memset(block.get(), 0, sizeof *block);
  std::string error;
  TableWalkGuard guard(local.get());
  for (int rc = cbselectfirstasc(nullptr, local.get(), TABLE_GRS, block.get(), nullptr, nullptr, &error); rc == 0;
       rc = cbselectnextasc(nullptr, local.get(), TABLE_GRS, block.get(), &error)) {
    // One sector block with any non-blank member list is enough.
    if (FirstNonBlankChar(block->sym_idents) != '\0') {
      return 1;
    }
  }
  return 0;
}

int SyncSectorNameCase() {
  DatabaseLockGuard lock;
  std::vector<std::string> names;
  {
    LockedLocalHandle securities(&SecuritiesDb);
    if (!securities.Has(TABLE_PGP)) {
      return 0;
    }
    SectorRecord sector{};
    const int sort[] = {FindFieldNumber(TABLE_PGP, "grp_name"), -1};
    std::string error;
    for (int rc = cbselectfirstasc(nullptr, securities.get(), TABLE_PGP, &sector, nullptr, sort, &error); rc == 0;
         rc = cbselectnextasc(nullptr, securities.get(), TABLE_PGP, &sector, &error)) {
      names.push_back(sector.grp_name);
    }
  }
  LockedLocalHandle system(&SystemDb);
  if (!system.Has(TABLE_PGP)) {
    return 0;
  }
  const int nameField[] = {FindFieldNumber(TABLE_PGP, "grp_name"), -1};
  for (const std::string& name : names) {
    SectorRecord sector{};
    std::strncpy(sector.grp_name, name.c_str(), sizeof sector.grp_name - 1);
    std::string error;
    // Key text is upper-cased by the record binder, so the lookup finds the system row whatever
    // its case; rows not found or already in the same case are skipped.
    if (cbchain(nullptr, system.get(), TABLE_PGP, &sector, nullptr, 0, &error) != 0 || name == sector.grp_name) {
      continue;
    }
    // The lookup replaced grp_name with the stored text, so the securities spelling is copied back
    // before only that field is updated.
    std::strncpy(sector.grp_name, name.c_str(), sizeof sector.grp_name - 1);
    // A name left in its old case is put right by the next call.
    (void)cbupdate(nullptr, system.get(), TABLE_PGP, &sector, nameField, 0, &error);
  }
  return 0;
}

int GetIndexSymbol(int index, std::string* symbol) {
  symbol->clear();
  // Index 1 reads setting 242 and index 3 reads setting 244; the return is always 0, and the
  // result is the symbol, left empty when none applies.
  if (index < 1 || index > 3) {
    return 0;
  }
  std::string text;
  GetSettingString(&ResultsDb, 241 + index, 0, &text);
  TrimTrailingChar(text, ' ');
  if (text.empty()) {
    return 0;
  }
  LockedLocalHandle local(&SecuritiesDb);
  if (!local.Has(TABLE_SYM)) {
    return 0;
  }
  SecurityRecord security{};
  std::strncpy(security.symbol, text.c_str(), sizeof security.symbol - 1);
  std::string error;
  // The symbol is given only when a security with it exists.
  if (cbchain(nullptr, local.get(), TABLE_SYM, &security, nullptr, 1, &error) == 0) {
    *symbol = text;
  }
  return 0;
}

int FindSignalByName(std::string_view name, SignalSetup* signal) {
  std::memset(signal, 0, sizeof *signal);
  LockedLocalHandle local(&SystemDb);
  if (!local.Has(TABLE_SIG)) {
    return 1;
  }
  const int ident = FindFieldNumber(TABLE_SIG, "ident");
  const int read[] = {ident, FindFieldNumber(TABLE_SIG, "name"), -1};
  const int sort[] = {ident, -1};
  std::string error;
  int32_t found = 0;
  bool any = false;
  {
    TableWalkGuard guard(local.get());
    // A linear scan in ident order reads just ident and name; the first case-insensitive match,
    // the lowest ident, wins.
    for (int rc = cbselectfirstfields(nullptr, local.get(), TABLE_SIG, signal, nullptr, sort, read, &error); rc == 0;
         rc = cbselectnextfields(nullptr, local.get(), TABLE_SIG, signal, read, &error)) {
      if (EqualsNoCase(signal->name, name)) {
        found = signal->ident;
        any = true;
        break;
      }
    }
  }
  // Only two fields were read, so the record is cleared and then filled completely by ident.
  std::memset(signal, 0, sizeof *signal);
  if (!any) {
    return 1;
  }
  signal->ident = found;
  if (cbchain(nullptr, local.get(), TABLE_SIG, signal, nullptr, 0, &error) != 0) {
    std::memset(signal, 0, sizeof *signal);
    return 1;
  }
  return 0;
}

int ReadResultMemos(TableHandle* db, CombinationResult* result, int clone) {
  // Cleared first, so memos the read does not reach stay null.
  result->entryText = nullptr;
  result->exitText = nullptr;
  result->rankText = nullptr;
  result->conditionsText = nullptr;
  DatabaseLockGuard lock;
  TableHandle cloneHandle;
  TableHandle* handle = db;
  std::string error;
  // A clone with the "key" tag selected leaves the database handle's position alone.
  if (clone) {
    cloneHandle.folder = db->folder;
    handle = &cloneHandle;
    if (db->table && OpenTableClone(handle, db->table) == 0) {
      xbase::d4tagSelect(handle->table, xbase::d4tag(handle->table, "key"));
    }
  }
  const int read[] = {FindFieldNumber(TABLE_ITR, "entry_string"), FindFieldNumber(TABLE_ITR, "exit_string"),
                      FindFieldNumber(TABLE_ITR, "rank"), FindFieldNumber(TABLE_ITR, "conditions"), -1};
  const int saved = handle->dynamicMemos;
  // Memos go to heap blocks only for this read; other reads through the handle keep their fixed
  // buffers.
  handle->dynamicMemos = 1;
  const int rc = cbchain(nullptr, handle, TABLE_ITR, result, read, 0, &error);
  handle->dynamicMemos = saved;
  // Without a clone, this also closes the database's own handle.
  CloseTable(handle);
  return rc == 0 ? 0 : 1;
}

int IsCompleteResultsFolder(std::string folder) {
  EnsureTrailingSeparator(folder);
  // The result is 1 only when all eight files exist.
  for (const char* file : {"cfg.dbf", "cfg.cdx", "itr.dbf", "itr.cdx", "itr.fpt", "que.dbf", "que.cdx", "que.fpt"}) {
    if (!PathExists(folder + file)) {
      return 0;
    }
  }
  return 1;
}

}  // namespace mv
