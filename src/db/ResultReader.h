// The results row reader: turns the numbers by which a result row (itr) names its setup, sector
// and database into the texts the Results Listing shows, with a cache per kind of name, and
// gathers the best rows of the current Results Database by any column into a sorted list of
// bounded length.
//
// The listing builds a reader, sets its sort column, order, group filter, query and maximum,
// calls cbselectitrfirst while it holds the database lock, then walks the list and reads each
// listed row with ReadResultRow (still under the lock), and ends with CloseResultReader.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/HashTable.h"
#include "core/LinkList.h"
#include "core/MessageBox.h"
#include "db/ResultsRecords.h"
#include "db/TableHandle.h"

namespace mv {

// Column codes beyond the fields of itr (whose codes are their field numbers).
constexpr int32_t kColumnWinPercent = 73;
constexpr int32_t kColumnSetupName = 118;
constexpr int32_t kColumnSectorName = 121;
constexpr int32_t kColumnEntryOrder = 124;
constexpr int32_t kColumnExitOrder = 125;

// One entry of the result list: the sort value (a double in the first 8 bytes, or a text of up
// to 255 characters), the result's ident and the number of its itr record when the walk found
// it (0 for an entry made elsewhere), so that the listed rows can be read in record order.
struct ResultListEntry {
  char value[256];
  int32_t ident;
  uint32_t record;
};
static_assert(sizeof(ResultListEntry) == 264);

// A listed result as a flat list holds it: its ident and itr record number (see ResultListEntry).
struct ListedResult {
  int32_t ident;
  uint32_t record;
};

constexpr int32_t kSkipIndexSlots = 1000;

struct ResultReader {
  ResultReader() = default;
  ~ResultReader();
  ResultReader(const ResultReader&) = delete;
  ResultReader& operator=(const ResultReader&) = delete;

  TableHandle results;       // itr of the current Results Database
  TableHandle strategies;    // str
  TableHandle autoSearch;    // grp
  TableHandle sectors;       // pgp
  TableHandle databases;     // dbn
  TableHandle multiSystems;  // mul
  TableHandle oneClick;      // ocs
  // str_ident -> display name and strategy groups; sector ident -> name; database ident -> name.
  HashTable<Etype> setupNames;
  HashTable<Etype> sectorNames;
  HashTable<Etype> databaseNames;

  // Set by the caller.
  int32_t sortColumn = 0;
  int32_t ascending = 0;
  int32_t groupFilter = 0;
  std::string query;  // handed to the engine whole: a cut would drop filters
  int32_t maximumResults = 100;
  // When set, a sort by a number leaves the list empty and puts its results into `flatList`
  // instead, in the list's order (smallest first): a listing of every row then keeps eight bytes
  // a row rather than a node of the list. A sort by a text fills the list as always.
  bool flatNumbers = false;

  int32_t walkStarted = 0;
  int32_t throughRelation = 0;
  LinkList resultList;
  std::vector<ListedResult> flatList;

  // The skip index over resultList while it is long.
  std::array<LinkListNode*, kSkipIndexSlots> skipIndex{};
  int32_t skipSlots = 0;
  int32_t skipInserts = 0;
};

// Reads the itr row whose ident the caller set in `row` (every field; the whole record zeroed
// when there is none) and fills its setup, sector and database names. 1, with no name written,
// when the group filter is set and the row's setup is not a strategy in that group; else 0.
// `readFields` (field numbers ended by -1; every field when null) limits what is read, so that a
// long listing can leave the memos for the rows it shows.
int ReadResultRow(WindowHandle owner, ResultReader& reader, CombinationResult& row, std::string* error,
                  const int* readFields = nullptr);

// The same for the itr record numbered `record` (as the walk noted it in a list entry), which is
// read only when it still holds the ident set in `row`; else, or without a record number, the
// row is found by its ident as ReadResultRow finds it. Reading the listed rows in the order of
// their records lets the table serve them from its read-ahead instead of one seek and one read
// per row.
int ReadResultRowAt(WindowHandle owner, ResultReader& reader, uint32_t record, CombinationResult& row,
                    std::string* error, const int* readFields = nullptr);

// Puts the str_ident of the reader's current itr record into `row`. True for every row whose
// setup is not a plain strategy; for a strategy, true when the group filter is set and is none
// of its three groups.
bool IsResultExcludedByGroup(WindowHandle owner, ResultReader& reader, CombinationResult& row, std::string* error);

// Gathers the list (see the reader's members). Always 1: the list is the result. Failures to
// open a table ("cbselectitrfirst-opentable") or to start the relation
// ("cbselectitrfirst-relate4init") are reported as the cb operations report theirs.
int cbselectitrfirst(WindowHandle owner, ResultReader& reader, CombinationResult& scratch, std::string* error);

// Closes the seven tables and empties the three name caches (the list stays).
void CloseResultReader(WindowHandle owner, ResultReader& reader, std::string* error);

// Whether a result has no Detailed Analysis in its database's DA_Long (DA_Short) folder; the
// analysis layer installs it. Without one, every result counts as having none.
using DetailAnalysisCheck = std::function<bool(const std::string& databaseName, int32_t resultIdent, bool shortSide)>;
DetailAnalysisCheck SetDetailAnalysisCheck(DetailAnalysisCheck check);

// The entry (0) or exit (1) order text of a conditions memo ("Limit: ", "Stop: " or "Market: "
// and its price formula); the formula layer installs it. Without one the text is empty.
using OrderTypeText = std::function<std::string(const std::string& conditions, int exitSide)>;
OrderTypeText SetOrderTypeText(OrderTypeText describe);

// ---- Skip index over a sorted list ----

// Fills up to `n` slots (at most kSkipIndexSlots) with every (count / n)-th node of the list;
// gives the number of slots filled.
int32_t BuildSkipIndex(LinkList& list, LinkListNode** index, int32_t n);
// Places the list's cursor just before where `value` belongs: on the slot before the first slot
// (cleared slots skipped) whose value is greater, on the first node when that is the first slot,
// on the last slot when no slot is greater. `flag` 1 is the only form used.
void SeekSkipIndexNumber(LinkList& list, LinkListNode** index, int32_t n, double value, int flag);
void SeekSkipIndexText(LinkList& list, LinkListNode** index, int32_t n, const char* text, int flag);
// Clears the slot of `node` (the last slot shortens the index).
void RemoveSkipIndexEntry(LinkList& list, LinkListNode** index, int32_t& n, const LinkListNode* node);

}  // namespace mv
