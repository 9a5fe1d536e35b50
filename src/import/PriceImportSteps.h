// The routines that the price import workers share: removal of prior prices, the quick append
// of the newest bars, unique names for new exchanges and the cache of exchanges by external
// name, the symbol rows and the batch of new price files, the symbols of a sector, the queueing
// of an index rebuild, and the folder lists of the MetaStock-format pages and workers.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/JobRequests.h"
#include "db/SecuritiesRecords.h"
#include "db/SettingCatalogue.h"
#include "import/ImportJobContext.h"
#include "prices/PriceFile.h"
#include "prices/PriceUpdate.h"

namespace mv {

// Longest exchange name and external name.
constexpr size_t kExchangeNameLength = 35;

// Option 1 (request field 2): deletes every price file of the prices folder and sets the
// dates and count of every sym row to 0. Option 2 also empties tables grs, pgp, sym, exc and
// fnd, sets settings 23, 24, 25, 111 and 248 to 0, deletes the fundamentals files and reloads
// the fundamental-name caches. Files that cannot be deleted are passed over. The folders are
// listed before the database lock is taken. Returns 0.
int RemovePriorPrices(const ImportPricesJobRequest& request, ImportJobContext& context);
// "1 security", "2 securities": a count in an import's messages.
std::string SecuritiesText(int32_t count);
// Option 1 as an import that has put its securities' new prices in place ends it: deletes the
// price file and sets the dates and count of the sym row of every security not in `keep` (those
// the import wrote or could not read). Files that cannot be deleted are passed over.
void RemovePriorPricesExcept(const std::unordered_set<int32_t>& keep, ImportJobContext& context);

// Option 1 done by an import at its end instead of its start, so that a source that cannot be
// read, a stop or a crash part way never leaves a security without its history: a stored
// security keeps its history until its new one is in place, or when its prices could not be
// read. The import tells what it lists and reads as it goes (from any of its threads).
class PriorPricesClearing {
 public:
  // Securities the source lists, read or not.
  void Listed(int32_t count = 1);
  // A security whose new price file the import writes (a stored one or one it made).
  void Keep(int32_t ident);
  // A stored security the source lists whose prices could not be read: its history stays.
  void Unread(int32_t ident);
  // A place (a folder) the source could not read at all: it may hold any stored security.
  void UnreadPlace(const std::string& place);
  // Once every new file is in place: removes the prior prices of every security neither kept
  // nor unread and returns true. A source that could not be read whole (a place not read, or
  // most of the listed securities unread) removes nothing: the job fails saying why, and false.
  bool Finish(ImportJobContext& context);

 private:
  std::mutex mutex_;
  std::unordered_set<int32_t> kept_;
  std::vector<std::string> unreadPlaces_;
  int32_t listed_ = 0;
  int32_t unread_ = 0;
};

// Hands the ten newest bars of a security (ascending) to the merge of downloaded prices: 0 when
// they were merged into its price file, 1 when the merge was refused. `records`, when given,
// receives the number of records the file holds afterwards. With `batch` a file that was
// appended to waits for the batch's sync instead of being flushed on its own.
int TryAppendPriceBars(int32_t symbolIdent, const Prices* bars, int32_t* records = nullptr,
                       PriceAppendBatch* batch = nullptr);

// The first control character (below 0x20, or 0x7F, NUL too) of a symbol; null when it has
// none. Such a symbol, which only a damaged source gives, is never stored.
const char* FindControlChar(std::string_view symbol);
// The text with each control character written as \xNN, for the event log.
std::string ShowControlChars(std::string_view text);

// Makes the record's name unique among the names of table exc, compared without regard to
// case: "NAME (2)", "NAME (3)", ... up to 500, the name cut so that name and suffix fit 35
// characters. When every suffix is taken the name stays as it came. Returns 0.
int MakeUniqueExchangeName(ExchangeRecord& record);
// The same over a list of existing names.
std::string UniqueExchangeName(const std::string& name, const std::vector<std::string>& existing);

// Gives a new exc row, whose names the caller has made, the next free ident of counter 111 and
// inserts it: its ident, or 0 when the row cannot be written (an event is logged).
int32_t InsertExchangeRow(ExchangeRecord& row);

// The exc rows by external name, for a worker that names exchanges as its source gives them.
class ExchangeCache {
 public:
  // Reads every exc row; a name already present keeps its first ident.
  void Load();
  // The ident of the exchange of that external name (cut to 35 characters), made when it is
  // new: name and external name alike, the name made unique. 0 for an empty name, or when the
  // row cannot be written (an event is logged).
  int32_t Ident(const std::string& external);

 private:
  std::unordered_map<std::string, int32_t> idents_;
};

// Idents for the new sym rows of one job, taken from the symbols counter (24) a block at a time:
// one read and write of the counter serves many new rows instead of one each. The counter stays
// ahead of every ident given out, so an ident of the block that is not used (a crash, or a job
// that ends early) is a harmless gap, never a number given twice.
class SymbolIdentBlock {
 public:
  // The next ident of the block; when the block is used up, a new one of kBlock idents is taken
  // from the counter: 0 when the counter cannot be stored. The caller holds the database lock.
  int32_t Next();
  // Gives the idents not used back to the counter when nobody has taken a number from it since
  // the block was taken; otherwise they stay a gap. Takes the lock.
  void Release();

  static constexpr int32_t kBlock = 64;

 private:
  int32_t next_ = 0;  // the next ident to give out
  int32_t last_ = 0;  // the last ident of the block: the counter's value since it was taken
};

// The sym row of that symbol (any case) into `row`; false when there is none.
bool FindSymbolRow(const std::string& symbol, SecurityRecord& row);
// Gives a new sym row the next free ident and inserts it. False when it cannot be written: the
// job then fails with the table's error (or, when the symbol counter cannot be stored, the
// settings table's). One open of the table serves the ident probes and the
// insert. With `existing` given, a row of the same symbol that is already there (written by
// someone else since the caller looked) is put into `row` instead, `*existing` then true. The
// idents come from `idents` when given, else one at a time from the counter.
bool InsertSymbolRow(SecurityRecord& row, bool* existing = nullptr, SymbolIdentBlock* idents = nullptr);
// The same for several new rows in turn, under one holding of the lock and with one open of the
// table for them all (an open costs more than an insert): each row that is already there is put
// into its place instead. The number of rows done; fewer than `count` when the row at that place
// could not be written (the job then fails as above) and the rows after it are not tried.
size_t InsertSymbolRows(SecurityRecord* rows, size_t count, SymbolIdentBlock* idents);
// Writes the sym row back by its ident; a failure is logged as an event.
void UpdateSymbolRow(SecurityRecord& row);
// Writes only the fields an import of prices sets (first and last dates, count, exclude flag) of
// each row by its ident, with one open of the table for them all; a failure is logged as an
// event. The other fields stay as stored, also when someone changed them since they were read.
void UpdateSymbolDates(const std::vector<SecurityRecord>& rows);
// The same for the last date and the count alone (a quick append).
void UpdateSymbolAppendDates(const std::vector<SecurityRecord>& rows);

// The sym rows by upper-case symbol, read in one pass, for a worker that looks up every
// security it imports: a table lookup per security costs as much as the rest of its import.
// The rows the worker makes are added as it makes them.
class SymbolRowCache {
 public:
  // Reads every sym row (the first of several of one symbol is kept).
  void Load();
  // The row of that symbol (any case) into `row`; false when none is known.
  bool Find(const std::string& symbol, SecurityRecord& row) const;
  void Remember(const SecurityRecord& row);
  void Clear() { rows_.clear(); }

 private:
  std::unordered_map<std::string, SecurityRecord> rows_;
};

// A security's bars through the price checks: the finding, and the bars either written ahead
// into a new price file that only lacks its header (a source that reads on threads of its own
// does that there) or as they are.
struct CheckedPrices {
  int32_t code = 0, errorDate = 0, missingDays = 0;  // of ValidatePriceBars
  int32_t count = 0, firstDate = 0, lastDate = 0;     // of the checked bars
  UnnamedPriceFile file;                              // when written ahead
  std::vector<Prices> bars;                           // otherwise
};
// Runs the price checks over the bars and fills `out` with the finding and the checked bars.
void CheckPrices(std::vector<Prices>&& bars, CheckedPrices& out);

// New price files on their way to the disk, flushed side by side, each with its sym row, which
// is written once its file is in place: a flush per file in turn would take most of an import's
// time.
class PendingPriceFiles {
 public:
  PendingPriceFiles();
  // Adds the security's new file to the batch and sets the row's exclude flag ("Y" when
  // `failedCheck`), first and last dates and count from the bars. False when the file could
  // not be written (the old file and the row stay as they were). Every few files those that
  // are durable by then are put in place with their rows; a full batch waits for all of its.
  bool Add(SecurityRecord& row, const std::vector<Prices>& bars, bool failedCheck);
  // The same for checked bars, written ahead or not; the exclude flag follows their finding.
  bool Add(SecurityRecord& row, CheckedPrices&& prices);
  bool Holds(int32_t ident) const { return files_.Holds(ident); }
  // Puts the batch's files in place and writes the rows of those that are.
  void Commit();
  // The securities whose new file could not be written or put in place: each is logged as an
  // event (no message box), and keeps its old file and row.
  int32_t Failed() const { return failed_; }
  // The error of a job that could not write the prices of that many securities.
  static std::string FailureText(int32_t securities);

 private:
  // Files that may wait in the batch (each holds its old file and its new one open).
  static constexpr size_t kBatchFiles = 128;
  static constexpr size_t kBatchBytes = size_t{32} << 20;
  // How often the files already durable are put in place.
  static constexpr size_t kPlaceEvery = 32;
  // The row's fields that follow its new file, and the row into the batch's list.
  void Added(SecurityRecord& row, bool failedCheck, int32_t firstDate, int32_t lastDate, int32_t count);
  // Writes the rows of the files put in place (all or the durable ones).
  void Place(bool all);
  PriceFileBatch files_;
  std::vector<SecurityRecord> rows_;  // of the batch's files
  size_t sincePlaced_ = 0;
  int32_t failed_ = 0;
  std::string failure_;  // the text of the batch's last failure, until it is logged
  // Logs the failure of the security's file, once.
  void LogFailure(int32_t ident);
};

// With a date range (either end 0 for open), adds the security's stored bars that lie outside
// it to `bars` and puts the whole in date order: an import over a range replaces only the bars
// inside it.
void KeepStoredBarsOutsideRange(int32_t ident, int32_t firstDate, int32_t lastDate, std::vector<Prices>& bars);

// A set of symbols.
using SymbolSet = std::unordered_set<std::string>;
// Adds the symbols of the sector of that name (any case) to the set; an unknown sector adds
// nothing. Returns 0.
int CollectSectorSymbols(const std::string& sectorName, SymbolSet& set);
// Non-zero when the symbol is in the set.
int SymbolSetContains(const std::string& key, const SymbolSet& set);

// Queues a Rebuild Indexes job unless a sector import or rebuild that is not on hold waits in
// the queue already. Returns 0.
int QueueRebuildIndexesUnlessQueued();

// A folder list: each item a folder path, expanded once its subfolders are in the list.
struct FolderListItem {
  std::string path;
  int32_t data = 0;  // 0 = not yet expanded
};
// Lists the subfolders' names of a folder ("." and ".." never among them).
using SubfolderLister = std::function<std::vector<std::string>(const std::string& folder)>;
// Appends every subfolder, at any depth, of the listed folders: each item with data 0 is
// expanded (its data becomes 1) by appending "<path>/<name>" with data 0 for each of its
// subfolders, until no item has data 0. The lister defaults to the file system (names sorted).
void AddSubdirectoriesToList(std::vector<FolderListItem>& items, const SubfolderLister& lister = {});
// One more than the largest item data of the list (1 for an empty list).
int32_t NextListItemData(const std::vector<int32_t>& itemData);

}  // namespace mv
