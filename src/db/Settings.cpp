/*
 * Stores and reads numbered settings as cfg records keyed (ident, seq), long texts as sav records,
 * counters and date settings. GetSetting seeks first in a cfg table that a live HeldSettingsTables
 * holds open for the same folder; otherwise every function works through a LockedLocalHandle of
 * its own on the database. Writes always go through such a handle, and RefuseMissingTable makes
 * them fail at once when the table is absent. Row lists are read by a select walk on ident in seq
 * order and replaced by deleting every row, then writing the texts from seq 0 upward.
 */
#include "db/Settings.h"

#include <cmath>
#include <cstring>
#include <algorithm>
#include <memory>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/EventSink.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordHelpers.h"
#include "db/RecordOps.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"
#include "db/TableCatalogue.h"
#include "db/TableOpen.h"

namespace mv {
namespace {

// A write to a database without the table fails at once instead of waiting through the open's
// retries for a table that nothing is about to make.
int RefuseMissingTable(LockedLocalHandle& access, TableType type, int32_t ident) {
  if (access.Has(type)) {
    return 0;
  }
  // The path is built only to name the table in the logged error.
  std::string path;
  // The table type is in the catalogue, so the path is always made.
  (void)BuildTablePath(access.get(), type, &path);
  LogEvent(EVENT_ERROR, "Setting " + std::to_string(ident) + " not stored: table " + path + " does not exist");
  return 1;
}

// At most size - 1 bytes, never ending inside a UTF-8 character.
void CopySettingText(char* buffer, size_t size, std::string_view text) {
  // CutUtf8 gives a prefix of at most size - 1 bytes: with size 255 and a 300-byte text at most
  // 254 bytes are copied, and fewer if byte 254 falls inside a multi-byte character. size must be
  // at least 1, or size - 1 wraps.
  const size_t n = CutUtf8(text, size - 1).size();
  // An empty view may hold no pointer at all.
  if (n > 0) std::memcpy(buffer, text.data(), n);
  // n is at most size - 1, so the terminator always fits.
  buffer[n] = '\0';
}

// The counter step: read (id, seq), raise by one and write back, under one holding of the lock.
int32_t RaiseCounter(WindowHandle owner, int32_t id, int32_t seq, TableHandle* db) {
  // One handle spans both the read and the write, so no other caller can read the same value
  // between them.
  LockedLocalHandle access(db);
  SettingRecord r{};
  r.ident = id;
  r.seq = seq;
  std::string error;
  int32_t value = 0;
  // A missing table or record leaves value 0, so the first number given out is 1.
  if (access.Has(TABLE_CFG) && cbchain(nullptr, access.get(), &r, nullptr, 0, &error) == 0) {
    value = r.ivalue;
  }
  // Clearing the record means only the raised int is written; any double or text the record held
  // is stored as 0.0 and empty.
  std::memset(&r, 0, sizeof r);
  r.ident = id;
  r.seq = seq;
  r.ivalue = value + 1;
  if (!access.Has(TABLE_CFG)) {
    // Without a cfg table the error is reported against owner, and 1 is still returned.
    ReportDbError(owner, GetDbErrorText(nullptr, 70), nullptr, "cbupdate-opentable", TABLE_CFG);
  } else {
    // A failed write shows its own box; the number is given out all the same.
    (void)cbupsert(owner, access.get(), &r, nullptr);
  }
  // With a stored ivalue of 41, 42 is written and returned.
  return r.ivalue;
}

// The cfg tables held open by HeldSettingsTables, each on a handle of its own. Guarded by the
// database lock.
std::vector<TableHandle*>& HeldCfgTables() {
  // Holds raw pointers; the handles are owned by the held_ vectors of the live HeldSettingsTables.
  static std::vector<TableHandle*> held;
  return held;
}

// The held cfg table of the database's folder; null when none is held. The caller holds the lock.
TableHandle* HeldCfgTable(const TableHandle* db) {
  for (TableHandle* held : HeldCfgTables()) {
    // The match is by folder, not by handle, so any handle on the same folder reads through the
    // held table.
    if (held->table && held->folder == db->folder) return held;
  }
  return nullptr;
}

}  // namespace

HeldSettingsTables::HeldSettingsTables(std::initializer_list<TableHandle*> databases) {
  // The lock covers the whole loop, since HeldCfgTables is shared with every reader.
  DatabaseLockGuard lock;
  for (TableHandle* db : databases) {
    // A folder already held, by another live instance or earlier in this same list, is skipped, so
    // each folder has at most one held table.
    if (HeldCfgTable(db)) continue;
    LockedLocalHandle access(db);
    if (!access.Has(TABLE_CFG)) continue;
    // The held handle shares only the folder with db, so it has its own open table.
    auto held = std::make_unique<TableHandle>();
    held->folder = db->folder;
    // On a failed open the unique_ptr frees the handle at the end of the iteration.
    if (OpenTable(held.get(), TABLE_CFG) != 0) continue;
    // Reads seek on tag "key" (ident, seq), as cbchain selects it on a table it opens.
    xbase::TAG4* tag = xbase::d4tag(held->table, "key");
    if (!tag) {
      CloseTable(held.get());
      continue;
    }
    xbase::d4tagSelect(held->table, tag);
    held->selectedTag = tag;
    // The pointer stays valid after the move into held_, because only the unique_ptr moves, not
    // the TableHandle.
    HeldCfgTables().push_back(held.get());
    held_.push_back(std::move(held));
  }
}

HeldSettingsTables::~HeldSettingsTables() {
  DatabaseLockGuard lock;
  // Only this instance's entries are removed, so tables held by another live instance stay open.
  auto& all = HeldCfgTables();
  for (auto& held : held_) {
    // The entry is removed before its table is closed, and under the lock, so no reader can pick a
    // table that is closing.
    std::erase(all, held.get());
    CloseTable(held.get());
  }
}

int GetSetting(TableHandle* db, int32_t ident, int32_t seq, int32_t* ivalue, double* dvalue, std::string* text) {
  // The lock is held across the lookup and the chain on the held table, so a destructor cannot
  // close it in between.
  DatabaseLockGuard lock;
  auto r = std::make_unique<SettingRecord>();
  std::memset(r.get(), 0, sizeof *r);
  r->ident = ident;
  r->seq = seq;
  std::string error;
  int rc = 1;
  if (TableHandle* held = HeldCfgTable(db)) {
    rc = cbchain(nullptr, held, r.get(), nullptr, 0, &error) == 0 ? 0 : 1;
  } else {
    LockedLocalHandle access(db);
    if (access.Has(TABLE_CFG) && cbchain(nullptr, access.get(), r.get(), nullptr, 0, &error) == 0) rc = 0;
  }
  // On a miss the outputs are set to 0, 0.0 and an empty text, whatever the failed chain left in
  // the record.
  if (rc != 0) {
    r->ivalue = 0;
    r->dvalue = 0;
    r->svalue[0] = '\0';
  }
  if (ivalue) *ivalue = r->ivalue;
  if (dvalue) *dvalue = r->dvalue;
  // svalue is read as a C string, so the text ends at its first zero byte.
  if (text) *text = r->svalue;
  return rc;
}

int32_t GetSettingInt(TableHandle* db, int32_t ident, int32_t seq) {
  int32_t value = 0;
  // The return code is not needed here: a missing record already gives 0.
  GetSetting(db, ident, seq, &value, nullptr, nullptr);
  return value;
}

double GetSettingDouble(TableHandle* db, int32_t ident, int32_t seq) {
  double value = 0;
  GetSetting(db, ident, seq, nullptr, &value, nullptr);
  return value;
}

int GetSettingString(TableHandle* db, int32_t ident, int32_t seq, std::string* text) {
  return GetSetting(db, ident, seq, nullptr, nullptr, text);
}

int PutSetting(TableHandle* db, int32_t ident, int32_t seq, int32_t ivalue, double dvalue, const char* text) {
  LockedLocalHandle access(db);
  SettingRecord r{};
  r.ident = ident;
  r.seq = seq;
  r.ivalue = ivalue;
  r.dvalue = dvalue;
  // A null text is stored as empty. The record is built before the table check, but it is written
  // only if the check passes.
  CopySettingText(r.svalue, sizeof r.svalue, text ? text : "");
  if (RefuseMissingTable(access, TABLE_CFG, ident) != 0) {
    return 1;
  }
  std::string error;
  return cbupsert(nullptr, access.get(), &r, &error);
}

int PutSettingInt(TableHandle* db, int32_t ident, int32_t seq, int32_t value) {
  return PutSetting(db, ident, seq, value, 0.0, nullptr);
}

int PutSettingDouble(TableHandle* db, int32_t ident, int32_t seq, double value) {
  return PutSetting(db, ident, seq, 0, value, nullptr);
}

int PutSettingString(TableHandle* db, int32_t ident, int32_t seq, std::string_view value) {
  // The copy gives value a terminating zero; the temporary lives until PutSetting returns.
  return PutSetting(db, ident, seq, 0, 0.0, std::string(value).c_str());
}

int PutLongSetting(TableHandle* db, int32_t ident, int32_t seq, std::string_view text) {
  LockedLocalHandle access(db);
  auto r = std::make_unique<LongSettingRecord>();
  std::memset(r.get(), 0, sizeof *r);
  r->ident = ident;
  r->seq = seq;
  CopySettingText(r->svalue, sizeof r->svalue, text);
  if (RefuseMissingTable(access, TABLE_SAV, ident) != 0) {
    return 1;
  }
  std::string error;
  return cbupsert(nullptr, access.get(), r.get(), &error);
}

int GetLongSetting(TableHandle* db, int32_t ident, int32_t seq, std::string* text) {
  LockedLocalHandle access(db);
  auto r = std::make_unique<LongSettingRecord>();
  std::memset(r.get(), 0, sizeof *r);
  r->ident = ident;
  r->seq = seq;
  std::string error;
  if (access.Has(TABLE_SAV) && cbchain(nullptr, access.get(), r.get(), nullptr, 0, &error) == 0) {
    *text = r->svalue;
    return 0;
  }
  // A missing table or record leaves text empty and gives 1.
  text->clear();
  return 1;
}

namespace {

// The rows of `ident` in seq order, read through the caller's locked handle.
template <typename Record>
std::vector<std::pair<int32_t, std::string>> ReadRows(LockedLocalHandle& access, TableType type, int32_t ident) {
  std::vector<std::pair<int32_t, std::string>> rows;
  if (!access.Has(type)) return rows;
  auto r = std::make_unique<Record>();
  std::memset(r.get(), 0, sizeof *r);
  r->ident = ident;
  // Both field lists end with -1. The walk selects the rows with r's ident, sorted by seq.
  const int where[] = {FindFieldNumber(type, "ident"), -1};
  const int sort[] = {FindFieldNumber(type, "seq"), -1};
  std::string error;
  TableWalkGuard guard(access.get());
  for (int rc = cbselectfirst(nullptr, access.get(), r.get(), where, sort, nullptr, 1, &error); rc == 0;
       rc = cbselectnext(nullptr, access.get(), r.get(), nullptr, 1, &error)) {
    // r is reused on each step, so its seq and text are copied out at once.
    rows.emplace_back(r->seq, r->svalue);
  }
  return rows;
}

template <typename Record>
std::vector<std::string> RowTexts(TableHandle* db, TableType type, int32_t ident) {
  LockedLocalHandle access(db);
  std::vector<std::string> texts;
  // The seq numbers are dropped: rows stored at seq 0 and 2 read as two consecutive texts.
  for (auto& row : ReadRows<Record>(access, type, ident)) texts.push_back(std::move(row.second));
  return texts;
}

template <typename Record>
int ReplaceRows(TableHandle* db, TableType type, int32_t ident, const std::vector<std::string>& texts) {
  LockedLocalHandle access(db);
  // A missing table is logged and gives 1 before anything is deleted.
  if (RefuseMissingTable(access, type, ident) != 0) return 1;
  auto r = std::make_unique<Record>();
  std::string error;
  int rc = 0;
  // The old rows are read in full before any delete. A failed delete sets rc to 1, and the loop
  // goes on.
  for (const auto& row : ReadRows<Record>(access, type, ident)) {
    std::memset(r.get(), 0, sizeof *r);
    r->ident = ident;
    r->seq = row.first;
    if (cbdelete(nullptr, access.get(), r.get(), 0, &error) != 0) rc = 1;
  }
  // With three old rows (seq 0 to 2) and two texts, all three rows are deleted, then seq 0 and 1
  // are written.
  for (size_t seq = 0; seq < texts.size(); ++seq) {
    std::memset(r.get(), 0, sizeof *r);
    r->ident = ident;
    r->seq = static_cast<int32_t>(seq);
    CopySettingText(r->svalue, sizeof r->svalue, texts[seq]);
    // An old row the delete could not remove is overwritten rather than doubled.
    if (cbupsert(nullptr, access.get(), r.get(), &error) != 0) rc = 1;
  }
  return rc;
}

}  // namespace

std::vector<std::string> GetSettingRows(TableHandle* db, int32_t ident) {
  return RowTexts<SettingRecord>(db, TABLE_CFG, ident);
}

std::vector<std::string> GetLongSettingRows(TableHandle* db, int32_t ident) {
  return RowTexts<LongSettingRecord>(db, TABLE_SAV, ident);
}

int ReplaceSettingRows(TableHandle* db, int32_t ident, const std::vector<std::string>& texts) {
  return ReplaceRows<SettingRecord>(db, TABLE_CFG, ident, texts);
}

int ReplaceLongSettingRows(TableHandle* db, int32_t ident, const std::vector<std::string>& texts) {
  return ReplaceRows<LongSettingRecord>(db, TABLE_SAV, ident, texts);
}

int32_t NextIdent(WindowHandle owner, int32_t id, TableHandle* db) {
  // Only these three ids are computed; any other raises the stored counter at seq 0.
  switch (id) {
    case COUNTER_FREE_STRATEGY: return NextFreeStrategyIdent(db);
    case COUNTER_SECTOR: return NextSectorIdent(db);
    case COUNTER_FREE_MULTI_SYSTEM: return NextFreeMultiSystemIdent(db);
    default: return RaiseCounter(owner, id, 0, db);
  }
}

int32_t NextCounter(WindowHandle owner, int32_t id, int32_t seq, TableHandle* db) {
  // Here only id 25 is special; ids 2 and 176 raise a stored counter like any other.
  return id == COUNTER_SECTOR ? NextSectorIdent(db) : RaiseCounter(owner, id, seq, db);
}

int32_t NextSecuritiesCounter(WindowHandle owner, int32_t id) { return NextCounter(owner, id, 0, &SecuritiesDb); }

DateInt ReadDateSetting(TableHandle* db, int32_t ident, std::string* text) {
  int32_t date = 0;
  double offset = 0;
  // A missing record gives date 0 and offset 0, which reads as today.
  GetSetting(db, ident, 0, &date, &offset, nullptr);
  if (date != 0) {
    if (text) *text = FormatDateInt(DayFirstDates.load(), date);
    return date;
  }
  // The offset is cut toward zero, so -3.7 is read as three days back. NaN, infinity or a
  // magnitude of 1e9 or more counts as 0, keeping the cast in range.
  const double whole = std::trunc(offset);
  const int32_t days = std::isfinite(whole) && std::fabs(whole) < 1e9 ? static_cast<int32_t>(whole) : 0;
  if (text) *text = FormatTodayForm(days);
  return DayNumberToDateInt(TodayDayNumber() + days);
}

int WriteDateSetting(TableHandle* db, int32_t ident, std::string_view text) {
  // "TODAY", the shortest accepted form, has five characters.
  if (text.size() < 5) {
    return 1;
  }
  int32_t offset = 0;
  bool valid = false;
  // True means the text is a TODAY form, and valid tells whether it is well formed. "TODAY-5", for
  // example, stores int 0 and double -5.
  if (ParseTodayForm(text, offset, valid)) {
    if (!valid) {
      return 1;
    }
    // Storing int 0 makes ReadDateSetting take the offset path.
    return PutSetting(db, ident, 0, 0, static_cast<double>(offset), nullptr) == 0 ? 0 : 1;
  }
  // A text that is not a date is refused rather than stored as a date of no meaning.
  const DayNumber day = ParseDateTextToDayNumber(text);
  // A day number of 0 means the text did not parse. Refusing date <= 0 keeps every stored fixed
  // date non-zero, since ReadDateSetting reads an int of 0 as an offset.
  const DateInt date = day == 0 ? 0 : DayNumberToDateInt(day);
  if (date <= 0) {
    return 1;
  }
  return PutSetting(db, ident, 0, date, 0.0, nullptr) == 0 ? 0 : 1;
}

}  // namespace mv
