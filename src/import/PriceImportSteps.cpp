/*
 * Carries out the table and file steps that the price import worker shares with its sources:
 * clearing prior prices, finding or adding exc and sym rows, checking bars, batching new price
 * files and writing sym dates once the files are in place, plus helpers for sector symbol sets,
 * the job queue and folder lists. Each step that touches tables takes the database lock itself
 * through DatabaseLockGuard and opens its own LocalTableHandle, so callers come in without the
 * lock, and folders are listed before it is taken. ExchangeCache and SymbolRowCache are loaded
 * once from the tables and then answer lookups from memory. SymbolIdentBlock reserves runs of sym
 * idents from the settings counter, and PendingPriceFiles writes a row's dates only after its file
 * has been placed.
 */
#include "import/PriceImportSteps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/AppState.h"
#include "core/EventSink.h"
#include "core/JobControl.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/FreeIdent.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/Settings.h"
#include "db/TableOpen.h"
#include "db/TableRows.h"
#include "jobs/JobQueue.h"
#include "prices/ExchangeSetup.h"
#include "prices/PriceUpdate.h"
#include "prices/PriceValidation.h"
#include "prices/SymbolSetup.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

constexpr int kStepSymIdentTag = 0;
constexpr int kSymSymbolTag = 1;  // UPPER(symbol)
// The fields of sym an import of prices writes: firstdate, lastdate, totdays, exclude.
constexpr int kSymDateFields[] = {6, 7, 8, 9, -1};
// The fields a quick append writes: lastdate, totdays.
constexpr int kSymAppendFields[] = {7, 8, -1};
constexpr int kStepExcIdentTag = 0;
constexpr int32_t kStepEventNote = 1;
constexpr int kStepPgpNameTag = 0;  // UPPER(grp_name)

template <size_t N>
void CopyStepText(char (&to)[N], std::string_view from) {
  // Copies at most N - 1 characters and always ends with a NUL, so a longer text is cut: "ABCDE"
  // into char[4] becomes "ABC".
  const size_t n = std::min(N - 1, from.size());
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

template <size_t N>
std::string StepTextOf(const char (&from)[N]) {
  // Stops at the first NUL, or after N characters when the array holds none, so a full field
  // without a terminator is still read within bounds.
  return std::string(from, strnlen(from, N));
}

// The files of a folder whose names end with the extension (any case) and whose stem is made
// of digits, when `digitsOnly`.
std::vector<std::string> FilesEndingWith(const std::string& folder, const std::string& extension,
                                         bool digitsOnly) {
  std::vector<std::string> files;
  std::error_code ec;
  // A folder that cannot be opened, or an error partway through the listing, ends the scan quietly
  // and returns the files found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const std::string name = it->path().filename().string();
    // The name must be longer than the extension, so a file named ".prc" alone is passed over; the
    // match ignores case, so "123.PRC" counts.
    if (name.size() <= extension.size() ||
        !EqualsNoCase(std::string_view(name).substr(name.size() - extension.size()), extension)) {
      continue;
    }
    const std::string stem = name.substr(0, name.size() - extension.size());
    // With digitsOnly, "123.prc" is kept and "12a.prc" is not; the stem is never empty here
    // because the name is longer than the extension.
    if (digitsOnly && !std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    files.push_back(it->path().string());
  }
  return files;
}

void EmptyTable(LocalTableHandle& local, TableType type) {
  std::string ignored;
  (void)cbempty(nullptr, &local.handle, type, &ignored);
}

std::vector<std::string> ListSubfoldersOnDisk(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A link to a folder is passed over: a link to a parent would make the list endless.
    std::error_code typeError;
    if (it->is_symlink(typeError) || !it->is_directory(typeError)) continue;
    names.push_back(it->path().filename().string());
  }
  // Sorted so the subfolders are listed in the same order on every run, whatever order the file
  // system returns them in.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

namespace {

// The ident a price file is named by ("<ident>.prc").
int32_t PriceFileIdent(const std::string& path) {
  // atol reads the leading digits of the file name, so "123.prc" gives 123; a name starting with
  // no digit gives 0.
  return static_cast<int32_t>(std::atol(fs::path(path).filename().string().c_str()));
}

// Deletes the price files and sets the dates and count of the sym rows to 0, of every security
// but those in `keep`. The caller holds the database lock.
void RemovePricesBut(const std::vector<std::string>& priceFiles, const std::unordered_set<int32_t>& keep) {
  for (const std::string& path : priceFiles) {
    // A file whose ident is in keep is left in place; any other file is deleted, and a failed
    // delete is not reported.
    if (keep.count(PriceFileIdent(path)) == 0) std::remove(path.c_str());
  }
  std::vector<SecurityRecord> rows;
  SecurityRecord row{};
  ForEachTableRow(&SecuritiesDb, TABLE_SYM, &row, [&] {
    // Only rows that still have a date or a count are gathered, so rows already at 0 are not
    // rewritten; exclude is left as it was.
    if (keep.count(row.ident) == 0 && (row.firstdate != 0 || row.lastdate != 0 || row.totdays != 0))
      rows.push_back(row);
    return true;
  });
  // The rows are gathered during the scan and written afterwards on a separate handle.
  LocalTableHandle local(&SecuritiesDb);
  for (SecurityRecord& r : rows) {
    r.firstdate = r.lastdate = r.totdays = 0;
    std::string ignored;
    (void)cbupdate(nullptr, &local.handle, &r, nullptr, kStepSymIdentTag, &ignored);
  }
}

}  // namespace

std::string SecuritiesText(int32_t count) {
  // 1 gives "1 security"; 0 and 2 give "0 securities" and "2 securities".
  return std::to_string(count) + (count == 1 ? " security" : " securities");
}

void RemovePriorPricesExcept(const std::unordered_set<int32_t>& keep, ImportJobContext& context) {
  context.Progress(PROGRESS_STATUS_LINE, "Removing Prior Prices...", 0);
  // The folder is listed before the lock is taken, so the lock covers only the deletes and the
  // table updates.
  const std::vector<std::string> priceFiles = FilesEndingWith(PricesPath, ".prc", true);
  DatabaseLockGuard lock;
  RemovePricesBut(priceFiles, keep);
}

void PriorPricesClearing::Listed(int32_t count) {
  // Listed, Keep, Unread and UnreadPlace each take the mutex, so reading threads may report while
  // the worker runs.
  std::lock_guard<std::mutex> lock(mutex_);
  listed_ += count;
}

void PriorPricesClearing::Keep(int32_t ident) {
  std::lock_guard<std::mutex> lock(mutex_);
  kept_.insert(ident);
}

void PriorPricesClearing::Unread(int32_t ident) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An unread symbol is both kept, so its stored prices survive, and counted toward the share
  // tested in Finish.
  kept_.insert(ident);
  ++unread_;
}

void PriorPricesClearing::UnreadPlace(const std::string& place) {
  std::lock_guard<std::mutex> lock(mutex_);
  unreadPlaces_.push_back(place);
}

bool PriorPricesClearing::Finish(ImportJobContext& context) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Any unreadable place stops the clearing altogether: nothing is deleted and the job fails with
  // the first such place named.
  if (!unreadPlaces_.empty()) {
    FailJob("The prior prices were not removed: " + unreadPlaces_.front() + " could not be read.");
    return false;
  }
  // More than half unread fails the job: with 10 listed, 6 unread gives 12 > 10 and fails, while 5
  // unread gives 10, which is not greater, so the clearing goes ahead.
  if (unread_ > 0 && unread_ * 2 > listed_) {
    FailJob(
        "No prices could be read for " + std::to_string(unread_) + " of the " + SecuritiesText(listed_) +
        " listed (see the event log); their stored prices are kept and the prior prices were not removed.");
    return false;
  }
  RemovePriorPricesExcept(kept_, context);
  // The stored price range is reset to 0 once the prior prices are gone.
  FirstPriceDate = 0;
  LastPriceDate = 0;
  return true;
}

int RemovePriorPrices(const ImportPricesJobRequest& request, ImportJobContext& context) {
  context.Progress(PROGRESS_STATUS_LINE, "Removing Prior Prices...", 0);
  // clearPrevious 2 also empties the sectors, sector members, symbols and exchanges tables, the
  // fundamentals, and their counters; any other value clears only the price files and the sym
  // dates and counts.
  const bool everything = request.clearPrevious == 2;
  // The folders are listed before the lock is taken; the lock covers the deletes and the tables.
  const std::vector<std::string> priceFiles = FilesEndingWith(PricesPath, ".prc", true);
  std::vector<std::string> fundamentalFiles;
  if (everything) fundamentalFiles = FilesEndingWith(PricesPath + "fund/", ".fdm", false);

  DatabaseLockGuard lock;
  // No ident is kept here, so every price file is deleted and every sym row with dates is zeroed.
  RemovePricesBut(priceFiles, {});
  if (everything) {
    LocalTableHandle local(&SecuritiesDb);
    // The tables are emptied under the same holding of the lock as the price deletes, so no other
    // holder of the lock sees rows left behind without their prices.
    for (TableType type : {TABLE_GRS, TABLE_PGP, TABLE_SYM, TABLE_EXC}) EmptyTable(local, type);
    for (int32_t setting : {SETTING_SECTOR_COUNTER, SETTING_SYMBOL_COUNTER, SETTING_SECTOR_MEMBER_COUNTER,
                            SETTING_EXCHANGE_COUNTER}) {
      // Best effort: a setting that cannot be stored reads back as before.
      (void)PutSettingInt(&SecuritiesDb, setting, 0, 0);
    }
    for (const std::string& path : fundamentalFiles) std::remove(path.c_str());
    EmptyTable(local, TABLE_FND);
    // Best effort: a setting that cannot be stored reads back as before.
    (void)PutSettingInt(&SecuritiesDb, SETTING_FUNDAMENTAL_NAME_COUNTER, 0, 0);
    // The fundamental name cache is reloaded after the table is emptied and its counter reset, so
    // it no longer holds the removed names.
    LoadFundamentalNameCache();
  }
  // Always 0, whatever the single deletes and table calls returned.
  return 0;
}

int TryAppendPriceBars(int32_t symbolIdent, const Prices* bars, int32_t* records, PriceAppendBatch* batch) {
  // Any non-zero result of the merge is reported as 1; 0 means the bars were merged.
  return MergeDownloadedPrices(symbolIdent, bars, 10, nullptr, nullptr, nullptr, nullptr, records, batch) == 0 ? 0
                                                                                                              : 1;
}

namespace {

bool IsControlChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Control characters are bytes 0x00 to 0x1F and 0x7F; bytes from 0x80 up count as printable.
  return u < 0x20 || u == 0x7F;
}

}  // namespace

const char* FindControlChar(std::string_view symbol) {
  const auto it = std::find_if(symbol.begin(), symbol.end(), IsControlChar);
  // Points into the caller's text, so the pointer is valid only while that text lives; nullptr
  // when none is found.
  return it == symbol.end() ? nullptr : &*it;
}

std::string ShowControlChars(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (!IsControlChar(c)) {
      out += c;
      continue;
    }
    char escaped[8];
    // Each control byte becomes four visible characters, so a tab shows as \x09 and the rest of
    // the text is unchanged.
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    out += escaped;
  }
  return out;
}

std::string UniqueExchangeName(const std::string& name, const std::vector<std::string>& existing) {
  // Names are compared without regard to case, so "nyse" takes "NYSE".
  auto taken = [&](const std::string& candidate) {
    return std::any_of(existing.begin(), existing.end(),
                       [&](const std::string& e) { return EqualsNoCase(e, candidate); });
  };
  if (!taken(name)) return name;
  for (int n = 2; n <= 500; ++n) {
    const std::string suffix = " (" + std::to_string(n) + ")";
    // The name is cut so that name and suffix fit kExchangeNameLength: with "NYSE" and "NYSE (2)"
    // both taken, the result is "NYSE (3)".
    const std::string candidate =
        name.substr(0, std::min(name.size(), kExchangeNameLength - suffix.size())) + suffix;
    if (!taken(candidate)) return candidate;
  }
  // After suffixes 2 to 500 are all taken, the name is returned as it was.
  return name;
}

int MakeUniqueExchangeName(ExchangeRecord& record) {
  std::vector<std::string> names;
  {
    // The lock is held only while the names are read, and is released before the record is
    // renamed.
    DatabaseLockGuard lock;
    ExchangeRecord row{};
    ForEachTableRow(&SecuritiesDb, TABLE_EXC, &row, [&] {
      names.push_back(StepTextOf(row.name));
      return true;
    });
  }
  CopyStepText(record.name, UniqueExchangeName(StepTextOf(record.name), names));
  // Always returns 0.
  return 0;
}

void ExchangeCache::Load() {
  DatabaseLockGuard lock;
  ExchangeRecord row{};
  ForEachTableRow(&SecuritiesDb, TABLE_EXC, &row, [&] {
    // Rows are keyed by their external name, the name a source gives, not by the exc row's own
    // name.
    idents_.emplace(StepTextOf(row.external), row.ident);
    return true;
  });
}

int32_t ExchangeCache::Ident(const std::string& external) {
  // No exchange name means no exc row: 0.
  if (external.empty()) return 0;
  // Names are cut to kExchangeNameLength before the lookup, so two external names that share that
  // many first characters map to one ident.
  const std::string name = external.substr(0, kExchangeNameLength);
  auto it = idents_.find(name);
  if (it != idents_.end()) return it->second;
  ExchangeRecord row{};
  CopyStepText(row.name, name);
  // A new row starts with its external name as its name too; only the name is then made unique, so
  // the external name still matches the cache key.
  CopyStepText(row.external, name);
  MakeUniqueExchangeName(row);
  // A failed insert is not cached, so the next call with that name tries the insert again.
  if (InsertExchangeRow(row) == 0) return 0;
  idents_.emplace(name, row.ident);
  return row.ident;
}

int32_t InsertExchangeRow(ExchangeRecord& row) {
  DatabaseLockGuard lock;
  // The free ident is found and the row inserted under one holding of the lock, so no other holder
  // can take that ident between the two steps.
  row.ident = NextFreeSecuritiesIdent<ExchangeRecord>(COUNTER_EXCHANGE, kStepExcIdentTag);
  LocalTableHandle local(&SecuritiesDb);
  std::string error;
  if (cbinsert(nullptr, &local.handle, &row, &error) != 0) {
    LogEvent(kStepEventNote, "Error writing to the exchanges table: " + error + ".");
    // 0 after logging the table's error; the caller reads 0 as no exchange.
    return 0;
  }
  return row.ident;
}

bool FindSymbolRow(const std::string& symbol, SecurityRecord& row) {
  DatabaseLockGuard lock;
  LocalTableHandle local(&SecuritiesDb);
  // The symbol is upper-cased first to match the symbols tag, whose key is UPPER(symbol).
  CopyStepText(row.symbol, ToUpperAscii(symbol));
  std::string ignored;
  return cbchain(nullptr, &local.handle, &row, nullptr, kSymSymbolTag, &ignored) == 0;
}

int32_t SymbolIdentBlock::Next() {
  // next_ is 0 before the first call and after Release or a failed reservation; past last_ the
  // block is used up and a new one is reserved.
  if (next_ == 0 || next_ > last_) {
    // Read and raised under one holding of the lock, as a single step of the counter is.
    DatabaseLockGuard lock;
    const int32_t value = GetSettingInt(&SecuritiesDb, SETTING_SYMBOL_COUNTER, 0);
    // A block whose counter cannot be raised is not given out: the counter would hand the same
    // numbers to the next job, and a row deleted meanwhile would see its ident again.
    if (PutSettingInt(&SecuritiesDb, SETTING_SYMBOL_COUNTER, 0, value + kBlock) != 0) {
      next_ = last_ = 0;
      return 0;
    }
    // With the counter at 40, the block runs from 41 to 40 + kBlock, and the counter now stands at
    // its end.
    next_ = value + 1;
    last_ = value + kBlock;
  }
  // 0 is returned only when a block could not be reserved; callers treat it as a failure.
  return next_++;
}

void SymbolIdentBlock::Release() {
  if (next_ == 0 || next_ > last_) return;
  DatabaseLockGuard lock;
  // The counter is lowered only when it still ends this block, that is when no one reserved idents
  // after it: with block 41 to 50 and 41, 42 given out, next_ is 43 and the counter goes back to
  // 42.
  if (GetSettingInt(&SecuritiesDb, SETTING_SYMBOL_COUNTER, 0) == last_)
    (void)PutSettingInt(&SecuritiesDb, SETTING_SYMBOL_COUNTER, 0, next_ - 1);
  next_ = last_ = 0;
}

namespace {

// Opens table sym on the handle for inserts; false after failing the job with the table's error.
bool OpenSymbolsForInserts(LocalTableHandle& local) {
  // Opened once so the following lookups and inserts reuse the open table under the caller's lock.
  if (OpenTable(&local.handle, TABLE_SYM) == 0) return true;
  std::string error;
  ReportDbError(nullptr, local.handle.errorText, &error, "cbinsert-opentable", TABLE_SYM);
  FailJob("Error writing to the symbols table: " + error + ".");
  return false;
}

// InsertSymbolRow on a table that the caller holds open under the lock.
bool InsertIntoOpenSymbols(LocalTableHandle& local, SecurityRecord& row, bool* existing, SymbolIdentBlock* idents) {
  std::string ignored;
  if (existing) {
    SecurityRecord found{};
    CopyStepText(found.symbol, ToUpperAscii(StepTextOf(row.symbol)));
    if (SeekFirstByKey(nullptr, &local.handle, &found, kSymSymbolTag, nullptr, &ignored) == 0) {
      // An existing row replaces the caller's record in full, so the caller sees the stored ident
      // and fields, not the ones it filled in.
      row = found;
      *existing = true;
      return true;
    }
  }
  // The counter may lag behind idents that imports gave out: idents in the table are passed.
  SecurityRecord probe{};
  for (int tries = 0; tries < 100000; ++tries) {
    // Idents come from the reserved block when there is one, otherwise one step of the settings
    // counter at a time.
    row.ident = idents ? idents->Next() : NextSecuritiesCounter(nullptr, COUNTER_SYMBOL);
    if (row.ident == 0) {
      FailJob("Error writing to the settings table: the symbol counter could not be stored.");
      return false;
    }
    probe.ident = row.ident;
    // A failed seek means no row holds this ident, so it is free; a row found means the next ident
    // is tried.
    if (SeekFirstByKey(nullptr, &local.handle, &probe, kStepSymIdentTag, nullptr, &ignored) != 0) break;
  }
  std::string error;
  if (cbinsert(nullptr, &local.handle, &row, &error) != 0) {
    FailJob("Error writing to the symbols table: " + error + ".");
    return false;
  }
  return true;
}

}  // namespace

bool InsertSymbolRow(SecurityRecord& row, bool* existing, SymbolIdentBlock* idents) {
  // Reset first, so the flag is false on every path that does not find a stored row.
  if (existing) *existing = false;
  DatabaseLockGuard lock;
  LocalTableHandle local(&SecuritiesDb);
  // The table is opened and the row inserted under one holding of the lock.
  return OpenSymbolsForInserts(local) && InsertIntoOpenSymbols(local, row, existing, idents);
}

size_t InsertSymbolRows(SecurityRecord* rows, size_t count, SymbolIdentBlock* idents) {
  // No rows: no lock is taken and the table is not opened.
  if (count == 0) return 0;
  DatabaseLockGuard lock;
  LocalTableHandle local(&SecuritiesDb);
  if (!OpenSymbolsForInserts(local)) return 0;
  for (size_t i = 0; i < count; ++i) {
    bool existing = false;
    // Returns the index of the first row that failed, which is the number of rows before it that
    // were written or found; the job has already been failed by then.
    if (!InsertIntoOpenSymbols(local, rows[i], &existing, idents)) return i;
  }
  // Rows already in the table count as done, and their stored contents replace the caller's
  // records.
  return count;
}

void UpdateSymbolRow(SecurityRecord& row) {
  DatabaseLockGuard lock;
  LocalTableHandle local(&SecuritiesDb);
  std::string error;
  if (cbupdate(nullptr, &local.handle, &row, nullptr, kStepSymIdentTag, &error) != 0)
    LogEvent(kStepEventNote, "Error writing to the symbols table: " + error + ".");
}

namespace {

void UpdateSymbolFields(const SecurityRecord* rows, size_t count, const int* fields) {
  if (count == 0) return;
  DatabaseLockGuard lock;
  LocalTableHandle local(&SecuritiesDb);
  std::string error;
  // The table stays open from one update to the next: opening it costs more than an update.
  if (OpenTable(&local.handle, TABLE_SYM) != 0) {
    ReportDbError(nullptr, local.handle.errorText, &error, "cbupdate-opentable", TABLE_SYM);
    LogEvent(kStepEventNote, "Error writing to the symbols table: " + error + ".");
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    // Each row is copied because cbupdate takes a non-const record; the fields list, ended by -1,
    // limits which fields are written.
    SecurityRecord row = rows[i];
    if (cbupdate(nullptr, &local.handle, &row, fields, kStepSymIdentTag, &error) != 0)
      LogEvent(kStepEventNote, "Error writing to the symbols table: " + error + ".");
  }
}

}  // namespace

void UpdateSymbolDates(const std::vector<SecurityRecord>& rows) {
  UpdateSymbolFields(rows.data(), rows.size(), kSymDateFields);
}

void UpdateSymbolAppendDates(const std::vector<SecurityRecord>& rows) {
  UpdateSymbolFields(rows.data(), rows.size(), kSymAppendFields);
}

namespace {

// The key under which the symbols tag finds a symbol: its first 25 characters, upper case,
// without trailing blanks (the tag pads them).
std::string SymbolKey(std::string_view symbol) {
  std::string key = ToUpperAscii(symbol.substr(0, sizeof(SecurityRecord::symbol) - 1));
  while (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

}  // namespace

void SymbolRowCache::Load() {
  // Cleared before loading, so a second Load reflects only the current table.
  rows_.clear();
  DatabaseLockGuard lock;
  SecurityRecord row{};
  ForEachTableRow(&SecuritiesDb, TABLE_SYM, &row, [&] {
    // When two rows give the same key, the first one read stays in the cache.
    rows_.emplace(SymbolKey(StepTextOf(row.symbol)), row);
    return true;
  });
}

bool SymbolRowCache::Find(const std::string& symbol, SecurityRecord& row) const {
  auto it = rows_.find(SymbolKey(symbol));
  if (it == rows_.end()) return false;
  row = it->second;
  return true;
}

void SymbolRowCache::Remember(const SecurityRecord& row) {
  // Replaces any cached row with the same key, so a new or changed row is found by later lookups.
  rows_.insert_or_assign(SymbolKey(StepTextOf(row.symbol)), row);
}

void CheckPrices(std::vector<Prices>&& bars, CheckedPrices& out) {
  out.bars = std::move(bars);
  out.count = static_cast<int32_t>(out.bars.size());
  // The check may lower count to drop bars; a negative count is treated as 0 by the resize below.
  ValidatePriceBars(out.bars.data(), &out.count, &out.code, &out.errorDate, &out.missingDays);
  out.bars.resize(static_cast<size_t>(std::max(out.count, 0)));
  // The dates come from the bars left after the check, and are 0 when none are left.
  out.firstDate = out.bars.empty() ? 0 : out.bars.front().date;
  out.lastDate = out.bars.empty() ? 0 : out.bars.back().date;
}

PendingPriceFiles::PendingPriceFiles() {
  // The text of a failed write is kept until LogFailure uses it once and clears it.
  files_.ReportFailuresTo([this](const std::string& text) { failure_ = text; });
}

std::string PendingPriceFiles::FailureText(int32_t securities) {
  return "Unable to write the prices of " + SecuritiesText(securities) +
         " (see the event log); their stored prices are kept.";
}

void PendingPriceFiles::LogFailure(int32_t ident) {
  ++failed_;
  // Without a stored failure text, the event names the price file's path.
  LogEvent(kStepEventNote, failure_.empty() ? "Unable to write to file " + MakePriceFilePath(ident) : failure_);
  failure_.clear();
}

bool PendingPriceFiles::Add(SecurityRecord& row, const std::vector<Prices>& bars, bool failedCheck) {
  // A file that cannot be added is logged and its row is not changed, so the stored prices stay as
  // they were.
  if (files_.Add(nullptr, row.ident, StepTextOf(row.symbol), bars.data(), static_cast<int>(bars.size())) != 0) {
    LogFailure(row.ident);
    return false;
  }
  Added(row, failedCheck, bars.empty() ? 0 : bars.front().date, bars.empty() ? 0 : bars.back().date,
        static_cast<int32_t>(bars.size()));
  return true;
}

bool PendingPriceFiles::Add(SecurityRecord& row, CheckedPrices&& prices) {
  // Bars not already written ahead into a file go through the bar-based Add, which writes them
  // now.
  if (!prices.file.Written()) return Add(row, prices.bars, prices.code != 0);
  if (files_.Add(nullptr, row.ident, StepTextOf(row.symbol), std::move(prices.file)) != 0) {
    LogFailure(row.ident);
    return false;
  }
  Added(row, prices.code != 0, prices.firstDate, prices.lastDate, prices.count);
  return true;
}

void PendingPriceFiles::Added(SecurityRecord& row, bool failedCheck, int32_t firstDate, int32_t lastDate,
                              int32_t count) {
  // exclude is "Y" for prices that failed the check and empty otherwise.
  CopyStepText(row.exclude, failedCheck ? "Y" : "");
  row.firstdate = firstDate;
  row.lastdate = lastDate;
  row.totdays = count;
  rows_.push_back(row);
  // A full batch, by file count or by bytes, is committed whole; otherwise every kPlaceEvery
  // additions places the files already flushed.
  if (files_.Count() >= kBatchFiles || files_.Bytes() >= kBatchBytes) {
    Commit();
  } else if (++sincePlaced_ >= kPlaceEvery) {
    Place(false);
  }
}

void PendingPriceFiles::Commit() { Place(true); }

void PendingPriceFiles::Place(bool all) {
  // Reset on every placing, including a full commit, so the next partial placing comes kPlaceEvery
  // additions later.
  sincePlaced_ = 0;
  std::vector<SecurityRecord> placedRows;
  auto placed = [&](int32_t ident, bool ok) {
    // A row is matched by ident; a failed file is logged even when no pending row matches it.
    auto it = std::find_if(rows_.begin(), rows_.end(), [ident](const SecurityRecord& r) { return r.ident == ident; });
    if (!ok) LogFailure(ident);
    if (it == rows_.end()) return;
    if (ok) placedRows.push_back(*it);
    // The row leaves the pending list whether or not its file was placed; only placed rows get
    // their dates written.
    rows_.erase(it);
  };
  if (all) {
    files_.Commit(nullptr, placed);
  } else {
    files_.CommitFlushed(nullptr, placed);
  }
  // Every file is in place before its row changes: a crash between leaves the old row beside
  // the complete new file, as a crash between one file and its row did.
  UpdateSymbolDates(placedRows);
}

void KeepStoredBarsOutsideRange(int32_t ident, int32_t firstDate, int32_t lastDate, std::vector<Prices>& bars) {
  // A security with no stored bars has nothing to keep.
  const int32_t stored = CountPriceBars(ident);
  if (stored <= 0) return;
  // 16 slots more than the stored count, so a file holding a few more bars than counted still
  // fits.
  std::vector<Prices> old(static_cast<size_t>(stored) + 16);
  const int n = ReadPriceFile(nullptr, ident, nullptr, old.data(), static_cast<int>(old.size()), PERIOD_DAILY, nullptr);
  bool added = false;
  for (int i = 0; i < n; ++i) {
    const int32_t d = old[static_cast<size_t>(i)].date;
    // A bound of 0 leaves that side open: with firstDate 0, only the bars after lastDate are kept.
    if ((firstDate != 0 && d < firstDate) || (lastDate != 0 && d > lastDate)) {
      bars.push_back(old[static_cast<size_t>(i)]);
      added = true;
    }
  }
  // Re-sorted by date only when old bars were added; a stable sort keeps the order of bars with
  // the same date.
  if (added) std::stable_sort(bars.begin(), bars.end(), [](const Prices& a, const Prices& b) { return a.date < b.date; });
}

int CollectSectorSymbols(const std::string& sectorName, SymbolSet& set) {
  DatabaseLockGuard lock;
  SectorRecord sector{};
  // The sector is found by its upper-cased name, the key of the pgp name tag; no match returns 0
  // with the set unchanged.
  CopyStepText(sector.grp_name, ToUpperAscii(sectorName));
  {
    LocalTableHandle local(&SecuritiesDb);
    std::string ignored;
    if (cbchain(nullptr, &local.handle, &sector, nullptr, kStepPgpNameTag, &ignored) != 0) return 0;
  }
  std::unordered_set<int32_t> members;
  SectorMemberBlock block{};
  ForEachTableRow(&SecuritiesDb, TABLE_GRS, &block, [&] {
    // Blocks of other sectors are passed over; a sector's members may be spread over several
    // blocks.
    if (block.ident != sector.grp_ident) return true;
    std::string_view text(block.sym_idents, strnlen(block.sym_idents, sizeof block.sym_idents));
    while (!text.empty()) {
      const size_t comma = text.find(',');
      const std::string_view item = text.substr(0, comma);
      // The member list is comma-separated idents: "12,,40" gives 12 and 40, the empty item being
      // skipped.
      if (!item.empty()) members.insert(static_cast<int32_t>(std::atol(std::string(item).c_str())));
      if (comma == std::string_view::npos) break;
      text.remove_prefix(comma + 1);
    }
    return true;
  });
  SecurityRecord row{};
  ForEachTableRow(&SecuritiesDb, TABLE_SYM, &row, [&] {
    // Symbols are added as stored, not through SymbolKey, so lookups must use the stored spelling.
    if (members.count(row.ident) != 0) set.insert(StepTextOf(row.symbol));
    return true;
  });
  return 0;
}

// 1 when the set holds the key, else 0.
int SymbolSetContains(const std::string& key, const SymbolSet& set) { return set.count(key) != 0 ? 1 : 0; }

int QueueRebuildIndexesUnlessQueued() {
  DatabaseLockGuard lock;
  for (const QueueRow& row : ListQueueRecords()) {
    // Only jobs not on hold count: a held sector import or index rebuild still lets a new rebuild
    // be queued.
    if (row.job.hold == 0 && (row.job.type == JOB_IMPORT_SECTORS || row.job.type == JOB_REBUILD_INDEXES))
      return 0;
  }
  // A job that cannot be queued is logged as such in the event log.
  (void)QueueRebuildIndexesJob(nullptr);
  // Always 0, whether a job was queued or one was already waiting.
  return 0;
}

void AddSubdirectoriesToList(std::vector<FolderListItem>& items, const SubfolderLister& lister) {
  // An empty lister falls back to the disk listing, which passes over links to folders.
  const SubfolderLister& list = lister ? lister : SubfolderLister(ListSubfoldersOnDisk);
  // items.size() is read on each pass, so the subfolders appended are expanded in turn and the
  // whole tree is walked, level by level.
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].data != 0) continue;
    // data 0 marks a folder not yet expanded, 1 one whose subfolders have been added, so a second
    // call expands only new items.
    items[i].data = 1;
    std::string base = items[i].path;
    // A trailing slash is dropped so that "/data/" and "a" join as "/data/a".
    if (!base.empty() && base.back() == '/') base.pop_back();
    for (const std::string& name : list(items[i].path)) {
      if (name == "." || name == "..") continue;
      items.push_back({base + "/" + name, 0});
    }
  }
}

int32_t NextListItemData(const std::vector<int32_t>& itemData) {
  int32_t largest = 0;
  for (int32_t d : itemData) largest = std::max(largest, d);
  // One more than the largest value, never below 1: an empty list gives 1, and {3, 7} gives 8.
  return largest + 1;
}

}  // namespace mv
