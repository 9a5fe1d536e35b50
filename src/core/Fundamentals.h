// Fundamental values: dated numbers of a security (earnings per share, ratings ...), each kind
// named once in the securities database and known by its ident.
//
// The fundamentals file of a security, "<securities folder>fund/<sym ident>.fdm":
//   offset 0      100 blanks, no terminator (readers skip it unread)
//   100 + 16 i    int32 date (YYYYMMDD; 99999999 = the current value), little-endian
//   104 + 16 i    int32 fundamental ident, little-endian
//   108 + 16 i    double value, IEEE 754 little-endian
// Records run to the end of the file in any order; a shorter tail is ignored. A security
// without values has no file: writing no records deletes it.
//
// Two name caches share one mutex: ident (decimal) -> name as stored, and upper-cased name ->
// ident. As with every cache, the database lock is taken before that mutex where both are held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "core/HashTable.h"
#include "core/LinkList.h"

namespace mv {

constexpr int32_t kCurrentFundamentalDate = 99999999;
constexpr size_t kFundamentalHeaderBytes = 100;
constexpr size_t kFundamentalRecordBytes = 16;

// One file record in memory.
struct FundamentalRecord {
  int32_t date = 0;
  int32_t fundIdent = 0;
  double value = 0;
};
static_assert(sizeof(FundamentalRecord) == kFundamentalRecordBytes);

// One node of a loaded fundamental's list (compare mode 1: the leading date).
struct FundamentalValue {
  int32_t date = 0;
  double value = 0;
};
static_assert(sizeof(FundamentalValue) == 16);

// A loaded security: key a fundamental ident in decimal, payload a LinkList* owned by the entry.
using FundamentalSeries = HashTable<Etype>;

// The 16 bytes of a record as stored, and back.
void EncodeFundamentalRecord(const FundamentalRecord& record, unsigned char* bytes);
FundamentalRecord DecodeFundamentalRecord(const unsigned char* bytes);

// "<folder>fund/<ident>.fdm" for the securities folder (ending in "/").
std::string FundamentalFilePath(const std::string& securitiesFolder, int32_t symIdent);

// Every whole record of the file, in file order; a missing or unreadable file gives none.
std::vector<FundamentalRecord> ReadFundamentalRecords(const std::string& path);

// Replaces the file with the header and the records (written to a temporary file in the same
// folder, then renamed over it; the folder is created when missing). No records: the file is
// deleted. 0 = done, 1 = failed (the old file is then untouched).
[[nodiscard]] int WriteFundamentalFile(const std::string& path, const FundamentalRecord* records,
                                       size_t count);

// ---- Name caches ----

// Empties both caches (the loader's first step is under LockFundamentalNames).
void ClearFundamentalNames();
// Adds ident -> name and upper-cased name -> ident, each unless present. 0.
int CacheFundamentalName(int32_t ident, std::string_view name);
// 0 and the cached name of the ident; 1 and an empty name when not cached.
int GetFundamentalName(int32_t ident, std::string& name);
// 0 and the ident of the name (looked up in upper case); 1 and ident 0 when not cached.
int GetFundamentalIdent(std::string_view name, int32_t& ident);

// Holds the name caches' mutex for a scope (the loader fills them under one hold).
class FundamentalNamesHold {
 public:
  FundamentalNamesHold();
  ~FundamentalNamesHold();
  FundamentalNamesHold(const FundamentalNamesHold&) = delete;
  FundamentalNamesHold& operator=(const FundamentalNamesHold&) = delete;
  void Clear();
  void Add(int32_t ident, std::string_view name);
};

// ---- Gathering values for a file ----

// Stores a new fundamental name for good: gives it an ident (0 = stored, non-zero = failed).
// The table layer installs it at start-up.
using FundamentalNameStore = std::function<int(std::string_view name, int32_t& ident)>;
FundamentalNameStore SetFundamentalNameStore(FundamentalNameStore store);

// Appends {date, ident of name, value} to `records`. The ident comes from `names` (the caller's
// upper-cased name -> int32 ident), else from the name caches, else a new name is stored and
// cached; either way it is put into `names`.
// 0 = appended; 1 = the name could not be stored (error event, nothing appended).
[[nodiscard]] int AddFundamentalValue(int32_t date, std::string_view name, double value,
                                      HashTable<Etype>& names, std::vector<FundamentalRecord>& records);

// ---- Loading a security ----

// Fills `series` from the file at `path`: records ordered by the text of date and ident
// ("%ld%ld"), those of uncached fundamentals dropped, each fundamental's values appended to its
// list. A missing or locked file leaves `series` as it is. 0.
int LoadFundamentalFileAt(FundamentalSeries& series, const std::string& path);
// The same for a security in the given securities folder.
int LoadFundamentalFile(FundamentalSeries& series, const std::string& securitiesFolder, int32_t symIdent);
// The list of a fundamental in a loaded series, or null.
LinkList* FindFundamentalList(FundamentalSeries& series, int32_t fundIdent);

// Empties and frees the LinkList of every entry, then empties the table. 0.
int FreeHashTableOfLists(HashTable<Etype>& table,
                         std::source_location where = std::source_location::current());

}  // namespace mv
