// The results loop: after a pass has put every trade of one combination into the DayTradeStore
// and its totals into the CombinationWork items, each item becomes one row of table itr of the
// current Results Database. The loop takes the best and worst trades out (and puts them back
// afterwards), finishes the averages, replays the portfolios, applies the combination filters,
// and inserts the row or updates the stored row of the same combination.
//
// A combination is the setup, the result group (sector), the entry and exit texts, the ranking
// and conditions texts (compared without regard to letter case) and the side: an empty side
// matches either. A stored row is rewritten only by a pass whose utilization is at least the
// stored one, or by an explicit update ident; an update keeps the user's fields.
//
// The loop runs on the job thread after the workers have finished; the duplicate search, the
// combination counter and the write happen under the database lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Dates.h"
#include "core/LinkList.h"
#include "core/MessageBox.h"
#include "db/ResultsRecords.h"
#include "db/SettingCatalogue.h"
#include "db/SignalRecords.h"
#include "db/TableHandle.h"
#include "run/CombinationWork.h"
#include "run/TradeSettings.h"

namespace mv {

// Rows of itr above which a run stops.
constexpr int32_t kMaxResultRows = 50000;
constexpr const char* kTooManyResultRowsText =
    "Results Database exceeds 50,000 records.  Use the 'File > Clear Database Results' or 'File > Results "
    "Database' menus.";

// The combination filters of the Trade Settings: lines 0..2 include, 3..5 exclude.
struct CombinationFilters {
  int32_t Enabled = 0;
  int32_t UseOnSectors = 0;
  int32_t LineEnabled[6] = {};
  int32_t LineField[6] = {};  // an itr field number
  int32_t LineComparison[6] = {};  // 0 greater than, 1 less than, 2 equal to
  double LineValue[6] = {};
};

void LoadCombinationFilters(TableHandle* db, CombinationFilters& filters);
// Set when the Trade Settings dialog has saved new result filters; the next run that loads its
// filters clears it.
extern std::atomic<int32_t> ResultFiltersChanged;
// 1 when the row passes: no include line enabled or one accepts it, and no exclude line does.
int PassesCombinationFilters(const CombinationResult& row, const CombinationFilters& filters);
// 1 when the row's value of the field compares with `value` as asked, for its side (an empty
// side: either side's value); 0 for a field number the filters do not know.
int TestCombinationFilter(const CombinationResult& row, int32_t field, int32_t comparison, double value);

// The next combination ident of the current Results Database (cfg record 3, its text the last
// ident in 9 digits); 0 when it cannot be stored.
int32_t NextCombinationIdent(WindowHandle owner);

// Combination idents for a run that writes many rows: the same idents, in the same order, as
// NextCombinationIdent gives, but the setting is written once per block instead of once per
// row. Each block is reserved by storing its last ident in the setting before the first of
// its idents is handed out, so a process killed part way leaves the setting above every ident
// it wrote and the next run continues above them. Release (and the destructor) gives the
// unused rest of the block back: it stores the last ident handed out, unless the setting no
// longer holds the reservation (another writer took idents after it, or it was reset).
class CombinationIdentBlock {
 public:
  explicit CombinationIdentBlock(int32_t blockSize) : blockSize_(blockSize < 1 ? 1 : blockSize) {}
  ~CombinationIdentBlock() { Release(); }
  CombinationIdentBlock(const CombinationIdentBlock&) = delete;
  CombinationIdentBlock& operator=(const CombinationIdentBlock&) = delete;

  // The next ident; 0 when a reservation cannot be stored.
  int32_t Next();
  void Release();

 private:
  int32_t blockSize_;
  int32_t next_ = 0;   // the next ident to hand out
  int32_t limit_ = 0;  // the last ident reserved in the setting; 0: nothing reserved
};

// entry_key and exit_key from the texts: comments removed, lines folded, cut to 25 characters.
void MakeCombinationKeys(CombinationResult& row);
// 1 and the stored row copied over `row` when the combination is in itr (the keys are made
// from the row's texts), else 0. The caller holds the database lock.
int FindDuplicateCombination(TableHandle* handle, CombinationResult& row);
// The same for Multi-System rows whose texts may exceed the fixed buffers: compares the four
// given texts with the stored memos; no side test.
int FindDuplicateCombinationMemo(TableHandle* handle, CombinationResult& row, std::string_view entry,
                                 std::string_view exit, std::string_view rank, std::string_view conditions);

// The combinations of itr that a run has read or written, so that each new row of the run is
// told from the stored ones by texts the run already holds, instead of reading every stored row
// under the same key again for each row (combinations whose entry and exit texts share their
// first 25 characters share a key, and a grid's texts usually do). The stored rows are read
// once, all of them in record order, when the run first looks for a row; the rows the run
// writes are added as they are written. Find answers as FindDuplicateCombination does: the
// first row in the key's order that is the same combination.
//
// Writes by others are caught: when the open table holds another number of records than the
// rows read and written account for, everything known is forgotten and read again; and a row
// found here is read back by its ident and compared again before it is used, so a row changed
// or deleted meanwhile sends the search to the drive.
class KnownCombinations {
 public:
  // As FindDuplicateCombination, on the handle's open itr table. The caller holds the lock.
  int Find(TableHandle* handle, CombinationResult& row);
  // The row as it was just inserted (a new combination) or updated (row.ident names it).
  void Written(TableHandle* handle, const CombinationResult& row, bool inserted);
  void Forget();

 private:
  static constexpr uint32_t kNoRow = UINT32_MAX;
  struct Known {
    int32_t ident = 0;
    char side = 0;  // the row's side letter, 0 when empty
    uint32_t nextSameTexts = kNoRow;  // the next row of the key whose texts have the same hash
  };
  // The stored rows of one key, in the key's order, and the first and last of them for each
  // hash of a combination's texts (letter case folded). Rows are told apart by the hash alone;
  // Find reads the row it picks back and compares its texts before it answers, so two texts of
  // one hash never give a wrong answer.
  struct SameTexts {
    uint32_t first = kNoRow;
    uint32_t last = kNoRow;
  };
  struct KeyRows {
    std::vector<Known> rows;
    std::unordered_map<uint64_t, SameTexts> byTexts;
  };
  KeyRows* RowsOfKey(TableHandle* handle, const CombinationResult& row);
  bool ReadAllRows(TableHandle* handle, const CombinationResult& like);
  void Add(KeyRows& key, const CombinationResult& row);

  std::unordered_map<std::string, KeyRows> keys_;
  std::string folder_;
  long records_ = -1;  // the records of the table that what is known accounts for
  bool read_ = false;  // whether the table's rows have been read
};

// Setting 142 of the Results Database for the setup.
int32_t GetSetupCombinationCount(int32_t setupIdent);
int PutSetupCombinationCount(int32_t setupIdent, int32_t count);

// Sum over the fields of importance squared times (weight + 1).
int64_t OneClickScoreWeightTotal(const OneClickField* fields, size_t count);

// The ident of the first itr row of the Results Database with that str_ident, 0 when none;
// under the database lock.
int32_t FindResultRowByStrategy(int32_t strategyIdent);

// Which reports the fields' formulas read, found in every field's definition: "$F_", "$V_",
// "$T_", "$F_MC", "$V_MC", "$C_".
struct OneClickFieldUse {
  int32_t UsesFixed = 0;
  int32_t UsesVariable = 0;
  int32_t UsesTrades = 0;
  int32_t UsesFixedMonteCarlo = 0;
  int32_t UsesVariableMonteCarlo = 0;
  int32_t UsesCombination = 0;
};
// The use flags of a field list (a LinkList of OneClickField).
OneClickFieldUse FindOneClickFieldUse(LinkList& fields);

// The evaluation fields of one type (0 a candidate's, 1 the Multi-System's) of a OneClick setup
// (table ocf), by name, each definition's line breaks read as blanks; under the database lock.
std::vector<OneClickField> ReadOneClickFields(int32_t setupIdent, int32_t type);

// The sums of all trades of a pass, for the Z-ratio; the loop reduces them by the trades it
// takes out.
struct PassTradeSums {
  double sum = 0;
  double sumSquares = 0;
  int32_t count = 0;
};

struct ResultsLoopArgs {
  CombinationWork* only = nullptr;  // null: every item of the list
  DayNumber firstDay = 0;
  DayNumber lastDay = 0;
  int32_t noSymbolReuse = 0;
  int32_t updateIdent = 0;  // 0: find the same combination, else insert
  int32_t memberLimit = 0;
  int32_t isShort = 0;
  PassTradeSums sums;
  int32_t* rowCount = nullptr;  // rows of itr, raised by each insert; may be null
  CombinationIdentBlock* idents = nullptr;  // null: NextCombinationIdent for each insert
  // The combinations the run has read or written (rowTable's table); null: each row is looked
  // for on the drive.
  KnownCombinations* known = nullptr;
  int32_t deferCompletedCount = 0;  // 1: the caller stores `completed` (setting 142) itself
  // An itr handle the caller keeps for many passes (null: each row opens and closes a handle of
  // its own). The loop opens it on the current Results Database (again when that moved to
  // another folder) and leaves it open; every row written through it is complete on disk, found
  // through the index, and leaves the index unmarked, as after a close. After a failed row the
  // handle is closed. The caller closes it under the database lock.
  TableHandle* rowTable = nullptr;
  // The program INI switches "ShowZRatio" and "Debug" as the caller read them; empty: read here.
  std::optional<bool> showZRatio;
  std::optional<bool> debug;
};

// Whether the program INI's [Morvelandium] setting `key` is on (a number other than 0).
bool ProgramIniSwitch(std::string_view key);

// A combination's rows between the two halves of the results loop: every item's row completed
// from its trades (the best and worst trades removed for it are back in the store), and those
// that pass the filters listed in item order, not yet written. The rows are the items' own
// Result records, so the items must outlive the writing.
struct PreparedRows {
  struct Row {
    CombinationResult* result;
    const CombinationWork* work;
  };
  std::vector<Row> rows;
  bool multiSystem = false;
  bool debug = false;
  // Set by WriteResultRows: a row it inserted took the Results Database past kMaxResultRows.
  bool rowLimitPassed = false;
};

// CompleteResultsLinkList in three steps, so that the rows of one combination can be written
// while the next combination's rows are prepared: PrepareResultRows stamps W and completes the
// rows; WriteResultRows writes them, and may run on a thread of its own when nothing else
// writes the itr rows or uses args' record of stored combinations, row count and idents
// meanwhile (0, or 1 when a write failed: the rows after it are not written and the combination
// is not counted); CountCompletedRows, back on the job's thread, reports a row limit passed
// (and stops the job) and raises `completed`.
void PrepareResultRows(CombinationWorkList& results, CombinationResult& W, const CombinationFilters& filters,
                       ResultsLoopArgs& args, PreparedRows& prepared);
[[nodiscard]] int WriteResultRows(PreparedRows& prepared, CombinationResult& W, ResultsLoopArgs& args);
void CountCompletedRows(const PreparedRows& prepared, const CombinationResult& W, int32_t& completed,
                        const ResultsLoopArgs& args);
// When a row written took the Results Database past kMaxResultRows: the error is reported and
// the job stops (CountCompletedRows does it; a caller whose write failed calls it itself).
void ReportRowLimitPassed(const PreparedRows& prepared);

// Turns the items into rows (see the top of this file). `completed` is raised by one and stored
// for W's setup (unless deferred) when every row was written. On return W.ident holds the ident of the last row
// inserted (0 when none). 0 when done; 1 when an insert, an update or the read of the update
// ident failed: the loop stops there, the removed trades are back in the store and the
// combination is not counted.
int CompleteResultsLinkList(CombinationWorkList& results, CombinationResult& W, const CombinationFilters& filters,
                            int32_t& completed, ResultsLoopArgs args);

// Takes the best and worst trades of the first item out of the given sums and out of the
// DayTradeStore (the Detailed Analysis and the robustness tests).
int RemoveTradesFromTotals(CombinationWorkList& results, double& sum, double& sumSquares, int32_t& count);
// Subtracts from `total` the measure-2 return of each best and worst trade of the first item
// that is still in the store.
int SubtractTradeReturns(const TradeSettings& settings, CombinationWorkList& results, double& total);

}  // namespace mv
