// The Results Listing's logic without a window: its settings block, the filter expression and
// sort code it hands the results query, the rows it fills from table itr, its columns and title
// from the chosen view, and the text of every cell. The window (results/ui/ResultsListingWindow)
// is a table view over these rows that asks GetListingCellText for what it paints.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/JobRequests.h"
#include "core/PopulatedMemory.h"
#include "db/ResultsRecords.h"
#include "shell/WindowLayout.h"

namespace mv {

// One value filter of a listing: the itr field index compared, 0 "Greater Than", 1 "Less Than",
// 2 "Equal To", and the value (a DayNumber for the date fields).
struct ListingFilter {
  int32_t on = 0;
  int32_t field = 0;
  int32_t comparison = 0;
  double value = 0;
};

constexpr int32_t kListingFilterCount = 5;
// The sector of a block that was never customised.
constexpr int32_t kListingSectorUnset = -99999;
// The most rows the Customize dialog lets a listing hold; a state from the layout or a test may
// ask for more.
constexpr int32_t kListingMaximumResults = 10000;
// The sort code of a fresh listing and of an unknown column (portapr1).
constexpr int32_t kListingDefaultSort = 90;

// The settings of one Results Listing. Selection kind, setup ident, side, sector, filters,
// maximum results, description and view name are what the layout keeps; the sort code and the
// reverse flag live as long as the window.
struct ListingState {
  int32_t sortCode = 0;
  int32_t reverse = 0;
  int32_t selectionKind = 0;  // 0 one setup, 1 one strategy group, 2 all results
  int32_t setupIdent = 0;     // kind 0: a setup ident; kind 1: the strategy group ident
  int32_t side = 0;           // 0 long only, 1 short only, 2 long and short
  int32_t sector = kListingSectorUnset;
  std::array<ListingFilter, kListingFilterCount> filters{};
  int32_t maximumResults = 500;
  std::string description;
  std::string viewName;
  // The chosen view's column numbers as stored (its fields text) and the catalogue numbers of
  // the list columns after the four fixed ones (11, 13 and 42 passed over).
  std::string columnList;
  std::vector<int32_t> columns;
};

// A name a listed row shows (its setup's, creator database's or sector's). Rows of one name may
// share a single copy of its text, so that a fill of a million rows makes a copy per name rather
// than per row. It reads as the std::string it stands for.
class ListingName {
 public:
  ListingName() = default;
  explicit ListingName(std::string_view text) { *this = text; }
  ListingName& operator=(std::string_view text) {
    text_ = text.empty() ? nullptr : std::make_shared<const std::string>(text);
    return *this;
  }
  const std::string& str() const { return text_ ? *text_ : Empty(); }
  operator const std::string&() const { return str(); }
  bool empty() const { return !text_; }
  const char* c_str() const { return str().c_str(); }
  friend bool operator==(const ListingName& a, std::string_view b) { return a.str() == b; }

 private:
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
  std::shared_ptr<const std::string> text_;
};

// One listed result: the fixed fields of its itr row, the flags as short texts and the nine
// texts the cells and the commands need.
struct ListingRow {
#define MV_LISTING_ROW_NUMBERS(X)                                                                            \
  X(int32_t, ident) X(int32_t, str_ident) X(int32_t, pgp_ident) X(int32_t, run_pct) X(int32_t, numgain)      \
  X(int32_t, numloss) X(int32_t, numtrades) X(double, avggain) X(double, avgloss) X(double, avgtrade)        \
  X(int32_t, gaindays) X(int32_t, lossdays) X(int32_t, days) X(int32_t, gainend) X(int32_t, lossend)         \
  X(int32_t, totend) X(double, raw_apr) X(double, raw_spd) X(int32_t, eff_trd_1) X(double, eff_grs_1)        \
  X(double, eff_spd_1) X(double, eff_avg_1) X(int32_t, eff_trd_5) X(double, eff_grs_5) X(double, eff_spd_5)  \
  X(double, eff_avg_5) X(int32_t, eff_trd_10) X(double, eff_grs_10) X(double, eff_spd_10)                    \
  X(double, eff_avg_10) X(int32_t, eff_trd_15) X(double, eff_grs_15) X(double, eff_spd_15)                   \
  X(double, eff_avg_15) X(int32_t, eff_trd_20) X(double, eff_grs_20) X(double, eff_spd_20)                   \
  X(double, eff_avg_20) X(int32_t, rmv_best) X(int32_t, rmv_worst) X(int32_t, src_ident) X(int32_t, src_ctr) \
  X(double, std_trade) X(double, std_month) X(double, std_year) X(double, sh_raw_apr) X(double, sh_avg_1)    \
  X(double, sh_avg_5) X(double, sh_avg_10) X(double, sh_avg_15) X(double, sh_avg_20) X(int32_t, sym_count)   \
  X(int32_t, crt_ident) X(int32_t, crt_random) X(int32_t, run_date) X(int32_t, run_time) X(double, best_trd) \
  X(double, worst_trd) X(int32_t, first_date) X(int32_t, last_date) X(int32_t, itr_speed) X(double, ratio)   \
  X(int32_t, sh_trd_1) X(double, sh_grs_1) X(int32_t, sh_trd_5) X(double, sh_grs_5) X(int32_t, sh_trd_10)    \
  X(double, sh_grs_10) X(int32_t, sh_trd_15) X(double, sh_grs_15) X(int32_t, sh_trd_20) X(double, sh_grs_20) \
  X(double, grade) X(double, zratio) X(double, portapr1) X(double, portapr5) X(double, portapr10)            \
  X(double, portapr15) X(double, portapr20) X(int32_t, mainteqty) X(double, equityamt) X(double, entrycomm)  \
  X(double, exitcomm) X(int32_t, commtype) X(double, spreadsize) X(double, slippage) X(double, mfencomm)     \
  X(double, mfexcomm) X(int32_t, mfcommtype) X(double, mfspread) X(double, mfslipp) X(double, ftencomm)      \
  X(double, ftexcomm) X(int32_t, ftcommtype) X(double, ftspread) X(double, ftslipp) X(double, crencomm)      \
  X(double, crexcomm) X(int32_t, crcommtype) X(double, crspread) X(double, crslipp) X(double, fxmargin)      \
  X(int32_t, numlimit)
#define MV_LISTING_ROW_FLAGS(X) X(use_first) X(use_last) X(havel2) X(user1) X(user2) X(nondelete) X(ls)
  // The doubles are declared first and the whole numbers after them, so that no whole number
  // between two doubles leaves a gap: a listing of every row holds a million rows or more.
#define MV_DECLARE_double_double(name) double name = 0;
#define MV_DECLARE_double_int32_t(name)
#define MV_DECLARE_int32_t_double(name)
#define MV_DECLARE_int32_t_int32_t(name) int32_t name = 0;
#define MV_DECLARE_DOUBLE(type, name) MV_DECLARE_##type##_double(name)
#define MV_DECLARE_WHOLE(type, name) MV_DECLARE_##type##_int32_t(name)
#define MV_DECLARE_FLAG(name) char name[4] = {};
  MV_LISTING_ROW_NUMBERS(MV_DECLARE_DOUBLE)
  MV_LISTING_ROW_NUMBERS(MV_DECLARE_WHOLE)
  MV_LISTING_ROW_FLAGS(MV_DECLARE_FLAG)
#undef MV_DECLARE_double_double
#undef MV_DECLARE_double_int32_t
#undef MV_DECLARE_int32_t_double
#undef MV_DECLARE_int32_t_int32_t
#undef MV_DECLARE_DOUBLE
#undef MV_DECLARE_WHOLE
#undef MV_DECLARE_FLAG
  // The memo texts are read when a cell or a command first needs them (ReadListingRowTexts): a
  // fill reads only the fixed fields. A row made by hand counts as read.
  mutable std::string variables, entry_string, exit_string, comments, rank, conditions;
  mutable bool textsRead = true;
  ListingName setupName, creatorName, sectorName;
  // Rows handed to the comments dialog with this one.
  int32_t selectionCount = 0;
};

// A listed row as the list holds it: a pointer into the list's store, used as a unique_ptr was
// (get, ->, *). The row stays where it is while the list grows, shrinks or refills.
class ListingRowPtr {
 public:
  ListingRowPtr() = default;
  ListingRow* get() const { return row_; }
  ListingRow* operator->() const { return row_; }
  ListingRow& operator*() const { return *row_; }
  explicit operator bool() const { return row_ != nullptr; }

 private:
  friend class ListingRows;
  explicit ListingRowPtr(ListingRow* row) : row_(row) {}
  ListingRow* row_ = nullptr;
};

// A block of rows is 2 MB, the size of a huge page (see ListingRows).
constexpr size_t kListingRowBlockBytes = size_t{2} << 20;
constexpr size_t kListingRowBlock = kListingRowBlockBytes / sizeof(ListingRow);

// The rows of a listing in list order. The rows themselves live in blocks of the list's own
// (kListingRowBlock rows each), so that filling a million rows allocates five hundred blocks
// rather than a row at a time; a row the list gives up keeps its place in its block for the next fill.
// A block's pages are mapped when it is made (core/PopulatedMemory.h): a listing of every row
// would otherwise take a page fault every four rows. Its calls are named as a standard
// container's, so that it reads as the vector of rows it replaced.
class ListingRows {
 public:
  ListingRows() = default;
  ListingRows(const ListingRows&) = delete;
  ListingRows& operator=(const ListingRows&) = delete;
  ListingRows(ListingRows&& other) noexcept;
  ListingRows& operator=(ListingRows&& other) noexcept;
  ~ListingRows();

  using iterator = std::vector<ListingRowPtr>::iterator;
  using const_iterator = std::vector<ListingRowPtr>::const_iterator;

  size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  ListingRowPtr& operator[](size_t i) { return order_[i]; }
  const ListingRowPtr& operator[](size_t i) const { return order_[i]; }
  ListingRowPtr& front() { return order_.front(); }
  const ListingRowPtr& front() const { return order_.front(); }
  ListingRowPtr& back() { return order_.back(); }
  const ListingRowPtr& back() const { return order_.back(); }
  iterator begin() { return order_.begin(); }
  iterator end() { return order_.end(); }
  const_iterator begin() const { return order_.begin(); }
  const_iterator end() const { return order_.end(); }

  // A fresh row at the end.
  ListingRow& emplace_back();
  // The row moved in at the end (the pointer itself is not kept).
  void push_back(std::unique_ptr<ListingRow> row);
  // Fewer rows: those past `count` give up their texts and are kept for reuse; more: fresh rows
  // at the end.
  void resize(size_t count);
  void reserve(size_t count);
  // Every row and block given back.
  void clear();

 private:
  // Memory for kListingRowBlock rows: mapped with its pages in place, or from the heap when
  // that cannot be had. Rows are made in it as they are first handed out.
  struct Block {
    PopulatedMemory mapped;
    std::unique_ptr<unsigned char[]> heap;
    ListingRow* rows = nullptr;
  };
  ListingRow* TakeSlot();

  std::vector<ListingRowPtr> order_;
  std::vector<Block> blocks_;
  std::vector<ListingRow*> spare_;  // emptied rows of the blocks, the next to hand out last
  size_t used_ = 0;                  // rows of the blocks handed out at least once
};

// ---- The query ----

// The sort code asked for by a request: -1 keeps the block's code and order; 0 to 3 the fixed
// columns (havel2, user1, user2, ls); 4 or more the list column (request - 4). A new code starts
// with the largest values first, the same code again reverses. 1 for another negative request
// (nothing changed), else 0.
int ApplyListingSortRequest(ListingState& state, int request);
// The code handed to the query: on the short and the combined side the daily and portfolio
// returns sort by their short fields, and the entry/exit price settings by their texts.
int32_t ListingQuerySortCode(const ListingState& state);
// The dBASE filter expression over itr for the block (reads ocs and mul of the system database
// under the database lock for a OneClick setup).
std::string BuildListingFilter(const ListingState& state);

// Refills `rows` for the block with the sort request (see ApplyListingSortRequest): rows of the
// old list are reused in order, new ones added, the surplus freed. `selected` (result idents)
// is kept as it is: the window reselects by ident afterwards. 1 for a refused request (rows
// untouched), else 0; a failed query leaves no rows and its text in `error`.
[[nodiscard]] int BuildResultsListing(ListingState& state, ListingRows& rows, int request,
                                      std::string* error = nullptr);

// Whether a result is combined (Multi-System, dynamic system or OneClick archive).
bool IsCombinedResult(int32_t strIdent);
// The Detailed Analysis mark of a row ("Y" or empty) from its folder under `databaseFolder`
// (DA_Long, or DA_Short for a short result that is not combined).
void MarkListingAnalysis(ListingRow& row, const std::string& databaseFolder);

// ---- Rows, columns and cells ----

void CopyResultToRow(const CombinationResult& result, ListingRow& row);
// Reads the row's memo texts from itr of the current Results Database (under the database lock)
// unless they were read; a row whose record is gone keeps empty texts.
void ReadListingRowTexts(const ListingRow& row);
// The same for several rows with one opening of the table (the rows a window is about to paint).
void ReadListingRowTexts(const std::vector<const ListingRow*>& rows);
// Whether a list column shows a memo text (entry, exit, rank, entry and exit price).
bool IsListingMemoColumn(const ListingState& state, int column);
void CopyRowToResult(const ListingRow& row, CombinationResult& result);

// The window title: the side, "Positions: " and the description.
std::string ListingTitle(const ListingState& state);
// One list column: its header, its width in 96-dpi units and whether it is right-aligned.
struct ListingColumn {
  int32_t number = 0;  // catalogue number; 0 for the four fixed columns
  std::string header;
  int32_t width = 100;
  bool rightAligned = false;
};
// Reads the chosen view's column list (vew type 0 of the system database, under the lock) into
// the block and gives every column of the list: "D", "1", "2", "LS", then the view's columns.
std::vector<ListingColumn> LoadListingColumns(ListingState& state);
// The columns of the block's column list as they are (no table read).
std::vector<ListingColumn> ListingColumnsOf(const ListingState& state);
// The catalogue column number of a list column index (index 4 onward), 0 for a fixed column or
// none.
int32_t ListingColumnNumber(const ListingState& state, int listColumn);
// Saves a list column's width (pixels at `dpi`) for the chosen view in 96-dpi units; false when
// the column has no catalogue number.
[[nodiscard]] bool SaveListingColumnWidth(const ListingState& state, int listColumn, int pixels, int dpi);
// The pixels of a width in 96-dpi units at `dpi`, keeping the sign.
int ListingColumnPixels(int width, int dpi);

// Cell flags: 1 append "%", 2 thousands separators, 4 the currency symbol in front.
constexpr int kCellPercent = 1, kCellThousands = 2, kCellCurrency = 4;
// A cell's text as shown: over 255 characters cut to 252 and "..."; then the flags.
std::string ListingCellText(std::string text, int flags);
// The text of a cell (list column `column` of `row`); empty for an empty cell.
std::string GetListingCellText(const ListingState& state, const ListingRow& row, int column);

// ---- The fresh listing ----

// The block of a listing opened from the menu before any customisation: every result of the
// current Results Database, both sides, all sectors, the maximum of Results Database setting 59
// (1 to 10,000, else 500), the view of setting 54 or the first view.
ListingState FreshListingState();

// The listing of a run, as the Processor's "&Results" opens it: the setup ident and sector the
// run's results carry, the run's name, both sides unless the Trade Settings' side (Results
// Database setting 304) is short only for a strategy or an AutoSearch, the maximum of setting 59.
ListingState ListingStateForRun(const StrategyJobRequest& request, int32_t sideSetting);
// Whether an open listing already shows what `wanted` asks for: the same selection, setup and
// sector, and a side that holds the run's (a listing of both sides holds either).
bool ListingShowsRun(const ListingState& open, const ListingState& wanted, int32_t sideSetting);

// Installs what the results reader asks of higher floors for the listing's sorting: the
// Detailed Analysis check (sort code 68) and the order texts of the conditions (124, 125).
void InstallResultsListingServices();

// The persistent fields as the window layout keeps them, and back.
ListingLayoutRow ListingLayoutRowOf(const ListingState& state, const std::string& placement);
ListingState ListingStateOf(const ListingLayoutRow& row);

}  // namespace mv
