/*
 * Builds and serves the Results Listing. A ListingState (selection, sector, side, filters, sort,
 * maximum and view) becomes a filter expression and a sort code for a ResultReader, and
 * BuildResultsListing fills ListingRows from the records the reader gathers. Rows live in
 * block-allocated slots that ListingRows recycles from one fill to the next; each row holds
 * numbers, flags and shared names, while its memo texts are read only when a cell or a command
 * needs them, through ReadListingRowTexts and the textsRead mark. Column lists come from a saved
 * view, widths are kept in 96-dpi units, and FreshListingState, ListingStateForRun and the
 * layout-row conversions make the states a listing opens with.
 */
#include "results/ResultsListing.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/Keywords.h"
#include "core/LookupCache.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "core/TrackedAlloc.h"
#include "db/CacheLoaders.h"
#include "db/ColumnCatalogues.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/ResultReader.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableRows.h"
#include "formula/StrategyTexts.h"
#include "core/FixedText.h"
#include "results/ListingColumns.h"
#include "results/ListingCustomize.h"
#include "results/Views.h"
#include "shell/SystemValues.h"

namespace mv {

namespace {

// A row is short only when its side letter is 'S'; a blank or 'L' counts as long.
bool IsShortRow(const ListingRow& row) { return row.ls[0] == 'S'; }

std::string ItrFieldName(int32_t field) {
  const TableDefinition* def = FindTableDefinition(TABLE_ITR);
  // An empty name comes back when itr has no definition or the field number lies outside it.
  if (!def || field < 0 || field >= def->fieldCount) return {};
  return def->fields[field].name;
}

// The number of a filter as the expression writes it.
std::string FilterNumber(double value) {
  std::string text;
  FormatDecimal(value, text, 1, 6);
  return text;
}

// The mirror of a field on short rows, with whether the mirror (or the field itself, on the long
// side) is negated. A row whose side is blank is a long row, as the side filter takes it.
struct Mirror {
  int32_t field;
  int32_t mirror;
  int form;  // 0 plain, 1 mirror negated, 2 long side negated, 3 short side negates the field
};
// Most pairs appear in both directions; 17 maps to 48 only, and 8 and 9 mirror each other with
// different forms. Example: a filter on field 8 > 5 tests field 8 > 5 on long rows and field 9 *
// -1 > 5 on short rows.
constexpr Mirror kMirrors[] = {{5, 6, 0},  {6, 5, 0},  {11, 12, 0}, {12, 11, 0}, {14, 15, 0}, {15, 14, 0},
                               {17, 48, 0}, {8, 9, 1}, {59, 60, 1}, {60, 59, 1}, {9, 8, 2},   {10, 10, 3}};

std::string Printf(const char* format, auto... args) {
  // The first call only measures; a negative result from a format error leaves an empty string.
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
  std::snprintf(out.data(), out.size() + 1, format, args...);
  return out;
}

// Appends one ".AND." term; comparison 0 becomes ">", 1 "<" and any other value "=".
void AppendFilter(std::string& text, const ListingFilter& f) {
  const std::string name = ItrFieldName(f.field);
  const char* op = f.comparison == 0 ? ">" : f.comparison == 1 ? "<" : "=";
  const std::string value = FilterNumber(f.value);
  const char* v = value.c_str();
  // Field 73 has no stored mirror: it is computed as numgain / numtrades * 100 on long rows and
  // numloss / numtrades * 100 on short rows.
  if (f.field == 73) {
    text += Printf(".AND. ((ls <> 'S' .AND. numgain / numtrades * 100 %s %s) .OR. (ls = 'S' .AND. numloss / numtrades * "
                   "100 %s %s)) ",
                   op, v, op, v);
    return;
  }
  // A field in kMirrors tests itself on long rows and its mirror on short rows; a field not listed
  // falls through to one plain test on every row.
  for (const Mirror& m : kMirrors) {
    if (m.field != f.field) continue;
    const std::string mirror = ItrFieldName(m.mirror);
    const char* a = name.c_str();
    const char* b = mirror.c_str();
    // Equal to 0 needs no sign.
    const int form = (f.comparison == 2 && f.value == 0 && (m.form == 1 || m.form == 2)) ? 0 : m.form;
    switch (form) {
      case 0:
        text += Printf(".AND. ((ls <> 'S' .AND. %s %s %s) .OR. (ls = 'S' .AND. %s %s %s)) ", a, op, v, b, op, v);
        break;
      case 1:
        text += Printf(".AND. ((ls <> 'S' .AND. %s %s %s) .OR. (ls = 'S' .AND. %s * -1 %s %s)) ", a, op, v, b, op, v);
        break;
      case 2:
        text += Printf(".AND. ((ls <> 'S' .AND. %s * -1 %s %s) .OR. (ls = 'S' .AND. %s %s %s)) ", a, op, v, b, op, v);
        break;
      default:
        text += Printf(".AND. ((ls <> 'S' .AND. %s %s %s) .OR. (ls = 'S' .AND. %s  * -1%s %s)) ", a, op, v, a, op, v);
        break;
    }
    return;
  }
  text += Printf(".AND. %s %s %s ", name.c_str(), op, v);
}

// The ident of the "OC: " Multi-System of OneClick setup `oneClick`, or 0.
int32_t OneClickMultiSystem(int32_t oneClick) {
  // The lock is held through both the setup read and the walk of the mul rows.
  DatabaseLockGuard lock;
  OneClickSetup setup{};
  setup.ident = oneClick;
  LocalTableHandle ocs(&SystemDb);
  // A OneClick setup that cannot be read gives 0, and the filter then adds no Multi-System term.
  if (cbchain(nullptr, &ocs.handle, &setup, nullptr, 0, nullptr) != 0) return 0;
  const std::string wanted = "OC: " + TrimBlanksRight(FixedText(setup.name));
  int32_t found = 0;
  MultiSystemSetup mul{};
  // Names are compared with trailing blanks trimmed on both sides; the lambda returns false once a
  // match is found.
  ForEachTableRow(&SystemDb, TABLE_MUL, &mul, [&] {
    if (TrimBlanksRight(FixedText(mul.name)) != wanted) return true;
    found = mul.ident;
    return false;
  });
  return found;
}

// The idents of the finished Detailed Analyses of one folder (DA_Long or DA_Short).
std::unordered_set<int32_t> ReadyAnalyses(const std::string& folder) {
  std::unordered_set<int32_t> ready;
  std::error_code ec;
  // With an error code the iterator does not throw: a missing or unreadable folder gives no
  // idents.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // Only names made of digits alone are taken as idents: "1234" counts, "1234.tmp" does not.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int32_t ident = static_cast<int32_t>(std::strtol(name.c_str(), nullptr, 10));
    // A digit-named entry counts as ready only when HasDetailAnalysis passes it.
    if (HasDetailAnalysis(folder, ident)) ready.insert(ident);
  }
  return ready;
}

// The memo fields of itr, read only for the rows a cell or a command needs them for.
constexpr const char* kMemoFields[] = {"variables", "entry_string", "exit_string", "comments", "rank", "conditions"};

// The fields of itr a listed row holds (its numbers and flags), ended by -1: what a fill reads.
// The memos and the two key texts are left in the record.
const int* RowFields() {
  // Built once on first call from the listing row's macro lists, so the field set follows the
  // numbers and flags ListingRow declares.
  static const std::vector<int> fields = [] {
    std::vector<int> list;
#define MV_ROW_NUMBER_FIELD(type, name) list.push_back(FindFieldNumber(TABLE_ITR, #name));
#define MV_ROW_FLAG_FIELD(name) list.push_back(FindFieldNumber(TABLE_ITR, #name));
    MV_LISTING_ROW_NUMBERS(MV_ROW_NUMBER_FIELD)
    MV_LISTING_ROW_FLAGS(MV_ROW_FLAG_FIELD)
#undef MV_ROW_NUMBER_FIELD
#undef MV_ROW_FLAG_FIELD
    // In the order of the record, and none the table lacks.
    std::erase_if(list, [](int field) { return field < 0; });
    std::sort(list.begin(), list.end());
    // The -1 ends the list, since readers take it as a bare pointer.
    list.push_back(-1);
    return list;
  }();
  // The pointer stays valid for the rest of the run, as the static vector never changes after it
  // is built.
  return fields.data();
}
const int* MemoFields() {
  static const std::vector<int> fields = [] {
    // The ident comes first, then the six memos in kMemoFields order, ended by -1.
    std::vector<int> list = {FindFieldNumber(TABLE_ITR, "ident")};
    for (const char* memo : kMemoFields) list.push_back(FindFieldNumber(TABLE_ITR, memo));
    list.push_back(-1);
    return list;
  }();
  return fields.data();
}

}  // namespace

bool IsCombinedResult(int32_t strIdent) {
  return IsMultiSystemIdent(strIdent) || IsDynamicSystemIdent(strIdent) || IsOneClickArchiveIdent(strIdent);
}

int32_t ListingColumnNumber(const ListingState& state, int listColumn) {
  // List columns 0 to 3 are the fixed ones, so list column 4 maps to state.columns[0]; a fixed or
  // out-of-range column gives 0.
  const int i = listColumn - 4;
  if (i < 0 || i >= static_cast<int>(state.columns.size())) return 0;
  return state.columns[static_cast<size_t>(i)];
}

// A request of -1 keeps the sort and passes; any other negative request fails. Choosing the column
// already sorted by flips reverse, while a new column sorts with reverse 0: clicking one header
// twice sets its code, then reverse 1.
int ApplyListingSortRequest(ListingState& state, int request) {
  if (request == -1) return 0;
  if (request < 0) return 1;
  int32_t code = kListingDefaultSort;
  if (request < kListingFixedColumnCount) {
    code = ListingFixedColumns()[static_cast<size_t>(request)].sortCode;
  } else if (const ResultColumn* c = FindResultColumn(ListingColumnNumber(state, request))) {
    code = c->code;
  }
  if (code == state.sortCode) {
    state.reverse = state.reverse ? 0 : 1;
  } else {
    state.reverse = 0;
    state.sortCode = code;
  }
  return 0;
}

int32_t ListingQuerySortCode(const ListingState& state) {
  const int32_t code = state.sortCode;
  // Only on short-only or both-sides listings do these six codes map to others; 122 and 123 map to
  // 64 and 65 on every side.
  if (state.side == 1 || state.side == 2) {
    switch (code) {
      case 17: return 48;
      case 22: return 49;
      case 26: return 50;
      case 30: return 51;
      case 34: return 52;
      case 38: return 53;
      default: break;
    }
  }
  if (code == 122) return 64;
  if (code == 123) return 65;
  return code;
}

std::string BuildListingFilter(const ListingState& state) {
  std::string text = ".NOT. DELETED() ";
  if (state.selectionKind == 0) {
    const int32_t w = state.setupIdent;
    // A OneClick selection w covers str_ident w, w + 1000000 and w + 2000000, plus its "OC: "
    // Multi-System's ident + 1000000, the setup itself being w - 2000000. Example: w = 2000005
    // reads setup 5.
    if (IsOneClickIdent(w)) {
      text += Printf(".AND. (str_ident = %d ", w);
      text += Printf(".OR. str_ident = %d ", w + 1000000);
      text += Printf(".OR. str_ident = %d ", w + 2000000);
      if (const int32_t multi = OneClickMultiSystem(w - 2000000)) text += Printf(".OR. str_ident = %d ", multi + 1000000);
      text += ") ";
    } else {
      text += Printf(".AND. str_ident = %d ", w);
    }
  }
  // A negative sector lists every sector; 0 still adds a term.
  if (state.sector >= 0) text += Printf(".AND. pgp_ident = %d ", state.sector);
  // Side 2 adds no term, so both sides are listed; the long filter also takes a blank side.
  if (state.side == 1) text += ".AND. (ls = 'S') ";
  if (state.side == 0) text += ".AND. (ls = 'L' .OR. ls = ' ') ";
  for (const ListingFilter& f : state.filters) {
    if (f.on) AppendFilter(text, f);
  }
  return text;
}

void MarkListingAnalysis(ListingRow& row, const std::string& databaseFolder) {
  // A combined result always looks in DA_Long, whatever its side letter.
  const bool shortFolder = IsShortRow(row) && !IsCombinedResult(row.str_ident);
  const std::string folder = databaseFolder + (shortFolder ? "/DA_Short/" : "/DA_Long/");
  CopyFixedText(row.havel2, HasDetailAnalysis(folder, row.ident) ? "Y" : "");
}

namespace {

// What a row given up holds on the heap: its texts.
void ReleaseRowTexts(ListingRow& row) {
  // Swapping with an empty string frees the capacity, which assigning "" would keep.
  for (std::string* text :
       {&row.variables, &row.entry_string, &row.exit_string, &row.comments, &row.rank, &row.conditions})
    std::string().swap(*text);
  for (ListingName* name : {&row.setupName, &row.creatorName, &row.sectorName}) *name = ListingName();
}

void CopyResultValues(const CombinationResult& r, ListingRow& row);

// The names of one fill, each text made once and shared by the rows that show it.
class FillNames {
 public:
  // Lookup by string_view builds no string, thanks to the transparent hash and equal_to<>. The
  // returned reference stays valid while the FillNames lives, as unordered_map never moves its
  // elements on insert.
  const ListingName& Get(std::string_view text) {
    auto found = names_.find(text);
    if (found == names_.end()) found = names_.emplace(std::string(text), ListingName(text)).first;
    return found->second;
  }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, ListingName, Hash, std::equal_to<>> names_;
};

}  // namespace

ListingRow* ListingRows::TakeSlot() {
  // A spare slot is reused first, reset to a fresh row.
  if (!spare_.empty()) {
    ListingRow* row = spare_.back();
    spare_.pop_back();
    *row = ListingRow{};
    return row;
  }
  // Row i lives in block i / kListingRowBlock at i % kListingRowBlock, so a new block is added
  // only when every slot so far is used.
  if (used_ == blocks_.size() * kListingRowBlock) {
    Block block;
    block.mapped = PopulatedMemory(kListingRowBlockBytes);
    // When PopulatedMemory gives nothing, a heap array of the same size backs the block.
    if (!block.mapped) block.heap = std::make_unique<unsigned char[]>(kListingRowBlockBytes);
    block.rows = static_cast<ListingRow*>(block.mapped ? block.mapped.Data() : block.heap.get());
    blocks_.push_back(std::move(block));
  }
  // The slot is raw memory until this placement new constructs the row.
  ListingRow* row = new (&blocks_[used_ / kListingRowBlock].rows[used_ % kListingRowBlock]) ListingRow;
  ++used_;
  return row;
}

ListingRows::ListingRows(ListingRows&& other) noexcept
    : order_(std::move(other.order_)),
      blocks_(std::move(other.blocks_)),
      spare_(std::move(other.spare_)),
      used_(std::exchange(other.used_, 0)) {
  other.order_.clear();
  other.blocks_.clear();
  other.spare_.clear();
}

ListingRows& ListingRows::operator=(ListingRows&& other) noexcept {
  if (this != &other) {
    // This side's rows are destroyed first, before it takes the other's blocks.
    clear();
    order_ = std::move(other.order_);
    blocks_ = std::move(other.blocks_);
    spare_ = std::move(other.spare_);
    used_ = std::exchange(other.used_, 0);
    other.order_.clear();
    other.blocks_.clear();
    other.spare_.clear();
  }
  return *this;
}

ListingRows::~ListingRows() { clear(); }

ListingRow& ListingRows::emplace_back() {
  order_.push_back(ListingRowPtr(TakeSlot()));
  return *order_.back();
}

void ListingRows::push_back(std::unique_ptr<ListingRow> row) {
  ListingRow& slot = emplace_back();
  // A null row leaves the new slot as a default row.
  if (row) slot = std::move(*row);
}

void ListingRows::resize(size_t count) {
  // Shrinking frees each dropped row's texts and parks it on spare_; the slot stays constructed
  // and is reset when TakeSlot hands it out again.
  while (order_.size() > count) {
    ListingRow* row = order_.back().get();
    order_.pop_back();
    ReleaseRowTexts(*row);
    spare_.push_back(row);
  }
  // Growing reserves once, then takes a slot per new row.
  if (order_.size() < count) reserve(count);
  while (order_.size() < count) emplace_back();
}

void ListingRows::reserve(size_t count) { order_.reserve(count); }

void ListingRows::clear() {
  // order_ and spare_ hold only pointers into the blocks, so they are emptied first; then every
  // constructed slot, spare ones included, is destroyed in place before its block goes.
  order_.clear();
  spare_.clear();
  for (size_t i = 0; i < used_; ++i) blocks_[i / kListingRowBlock].rows[i % kListingRowBlock].~ListingRow();
  blocks_.clear();
  used_ = 0;
}

namespace {

// The results the reader gathered, in list order: from the largest sort value unless
// `fromSmallest`, at most the reader's maximum.
std::vector<ListedResult> ListedInOrder(ResultReader& reader, bool fromSmallest) {
  const size_t maximum = static_cast<size_t>(reader.maximumResults);
  std::vector<ListedResult> listed;
  // Without a linked list the flat list is used, reversed when the largest sort value must come
  // first, then cut to the maximum.
  if (reader.resultList.count == 0) {
    listed = std::move(reader.flatList);
    if (!fromSmallest) std::reverse(listed.begin(), listed.end());
    if (listed.size() > maximum) listed.resize(maximum);
    return listed;
  }
  // The linked list is walked from either end, stopping at the maximum.
  for (LinkListNode* node = fromSmallest ? reader.resultList.first : reader.resultList.last;
       node && listed.size() < maximum; node = fromSmallest ? node->next : node->prev) {
    const auto& entry = *static_cast<const ResultListEntry*>(node->data);
    listed.push_back({entry.ident, entry.record});
  }
  return listed;
}

}  // namespace

// Returns 1 only for a bad sort request. A reader failure still returns 0, with the reader's
// message in error and the list left empty.
int BuildResultsListing(ListingState& state, ListingRows& rows, int request, std::string* error) {
  if (error) error->clear();
  if (ApplyListingSortRequest(state, request) != 0) return 1;

  // The analysis folders are listed once per fill.
  const std::string databaseFolder = ResultsPath + Database;
  const std::unordered_set<int32_t> readyLong = ReadyAnalyses(databaseFolder + "/DA_Long/");
  const std::unordered_set<int32_t> readyShort = ReadyAnalyses(databaseFolder + "/DA_Short/");

  auto reader = std::make_unique<ResultReader>();
  reader->sortColumn = ListingQuerySortCode(state);
  reader->ascending = state.reverse;
  // Only a group selection (kind 1) filters by group; the other kinds rely on the query.
  reader->groupFilter = state.selectionKind == 1 ? state.setupIdent : 0;
  reader->query = BuildListingFilter(state);
  // At least one result is always asked for.
  reader->maximumResults = std::max(1, state.maximumResults);
  reader->flatNumbers = true;

  size_t filled = 0;
  {
    DatabaseLockGuard lock;
    auto result = std::make_unique<CombinationResult>();
    std::string failure;
    (void)cbselectitrfirst(nullptr, *reader, *result, &failure);
    if (!failure.empty() && error) *error = failure;
    if (failure.empty()) {
      // The listed entries in list order, then read in the order of their records: a walk the
      // table serves from its read-ahead, where a keyed read per row would seek and read each.
      const std::vector<ListedResult> listed = ListedInOrder(*reader, state.reverse != 0);
      std::vector<uint32_t> order(listed.size());
      for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
      // The indices are sorted by record position, while listed keeps the list's order.
      std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return listed[a].record < listed[b].record; });
      // The rows of the old list keep their places; the new ones behind them are handed out in
      // the order of the records, so that they are written one after another in their blocks
      // rather than scattered over them, and take their places in the list after.
      const size_t reused = std::min(rows.size(), listed.size());
      // Example: 3 old rows and 5 listed: entries 0 to 2 refill their own rows, and the two new
      // slots go to entries 3 and 4 in record order.
      if (rows.size() < listed.size()) rows.resize(listed.size());
      std::vector<ListingRowPtr> placed(listed.size() - reused);
      size_t fresh = reused;
      std::vector<bool> kept(listed.size(), false);
      FillNames names;
      for (const uint32_t at : order) {
        // An entry past the reused rows takes the next new slot, so new slots follow record order.
        if (at >= reused) placed[at - reused] = rows[fresh++];
        const ListedResult& entry = listed[at];
        result->ident = entry.ident;
        // A record that cannot be read leaves its row unfilled and not kept; it is dropped when
        // the list closes up below.
        if (ReadResultRowAt(nullptr, *reader, entry.record, *result, nullptr, RowFields()) != 0) continue;
        ListingRow& row = at < reused ? *rows[at] : *placed[at - reused];
        CopyResultValues(*result, row);
        // The three names come from one FillNames, so rows with the same text share one
        // ListingName.
        row.setupName = names.Get(FixedText(result->setupName));
        row.creatorName = names.Get(FixedText(result->databaseName));
        row.sectorName = names.Get(FixedText(result->sectorName));
        // The memos were not read (RowFields leaves them out), so the texts are read again on
        // demand.
        row.textsRead = false;
        const bool shortFolder = result->ls[0] == 'S' && !IsCombinedResult(result->str_ident);
        // The folder sets read at the start decide the mark, with no file check per row.
        CopyFixedText(row.havel2, (shortFolder ? readyShort : readyLong).count(row.ident) ? "Y" : "");
        kept[at] = true;
      }
      std::copy(placed.begin(), placed.end(), rows.begin() + static_cast<std::ptrdiff_t>(reused));
      // Rows left out close up, keeping the list's order.
      for (size_t i = 0; i < listed.size(); ++i) {
        // Example: kept = {true, false, true}: row 0 stays, row 2 swaps into place 1, and filled
        // ends at 2.
        if (kept[i]) std::swap(rows[filled++], rows[i]);
      }
    }
    std::string closing;
    // The reader is closed whether or not the select failed.
    CloseResultReader(nullptr, *reader, &closing);
  }
  // Rows past the kept count, every row when the reader failed, are freed and parked as spares.
  rows.resize(filled);
  return 0;
}

namespace {

// Everything of a result a row holds but its three names.
void CopyResultValues(const CombinationResult& r, ListingRow& row) {
#define MV_COPY_NUMBER(type, name) row.name = r.name;
#define MV_COPY_FLAG(name) CopyFixedText(row.name, FixedText(r.name));
  MV_LISTING_ROW_NUMBERS(MV_COPY_NUMBER)
  MV_LISTING_ROW_FLAGS(MV_COPY_FLAG)
#undef MV_COPY_NUMBER
#undef MV_COPY_FLAG
  row.variables = std::string(FixedText(r.variables));
  // Each memo takes the heap text when the record has one, else its fixed buffer.
  row.entry_string = r.entryText ? std::string(r.entryText) : std::string(FixedText(r.entry_string));
  row.exit_string = r.exitText ? std::string(r.exitText) : std::string(FixedText(r.exit_string));
  row.comments = std::string(FixedText(r.comments));
  row.rank = r.rankText ? std::string(r.rankText) : std::string(FixedText(r.rank));
  row.conditions = r.conditionsText ? std::string(r.conditionsText) : std::string(FixedText(r.conditions));
}

}  // namespace

// Unlike a fill, each name here is made for this row alone rather than shared.
void CopyResultToRow(const CombinationResult& r, ListingRow& row) {
  CopyResultValues(r, row);
  row.setupName = FixedText(r.setupName);
  row.creatorName = FixedText(r.databaseName);
  row.sectorName = FixedText(r.sectorName);
}

namespace {

void ReadRowTexts(TableHandle* itr, const ListingRow& row, CombinationResult& record) {
  // The row is marked read before the read, so a read that fails is not tried again and the row
  // keeps its earlier texts.
  row.textsRead = true;
  // The record is reset so heap pointers from an earlier row cannot carry over.
  record = CombinationResult{};
  record.ident = row.ident;
  if (cbchain(nullptr, itr, &record, MemoFields(), 0, nullptr) != 0) return;
  row.variables = FixedText(record.variables);
  row.entry_string = record.entryText ? std::string(record.entryText) : std::string(FixedText(record.entry_string));
  row.exit_string = record.exitText ? std::string(record.exitText) : std::string(FixedText(record.exit_string));
  row.comments = FixedText(record.comments);
  row.rank = record.rankText ? std::string(record.rankText) : std::string(FixedText(record.rank));
  row.conditions = record.conditionsText ? std::string(record.conditionsText) : std::string(FixedText(record.conditions));
  for (char** heap : {&record.entryText, &record.exitText, &record.rankText, &record.conditionsText}) {
    FreeTracked(*heap);
    *heap = nullptr;
  }
}

}  // namespace

// Collects the rows still unread, then reads them all under one lock and one itr handle; when none
// need reading, nothing is locked.
void ReadListingRowTexts(const std::vector<const ListingRow*>& rows) {
  std::vector<const ListingRow*> wanted;
  for (const ListingRow* row : rows) {
    if (row && !row->textsRead) wanted.push_back(row);
  }
  if (wanted.empty()) return;
  auto record = std::make_unique<CombinationResult>();
  DatabaseLockGuard lock;
  LocalTableHandle itr(&ResultsDb);
  for (const ListingRow* row : wanted) ReadRowTexts(&itr.handle, *row, *record);
}

void ReadListingRowTexts(const ListingRow& row) { ReadListingRowTexts(std::vector<const ListingRow*>{&row}); }

bool IsListingMemoColumn(const ListingState& state, int column) {
  const ListingColumnRow* row = FindListingColumnRow(ListingColumnNumber(state, column));
  return row && row->source == ListingCellSource::Memo;
}

void CopyRowToResult(const ListingRow& row, CombinationResult& r) {
  // The texts are read first so the record gets the memo texts rather than a row's unread ones.
  ReadListingRowTexts(row);
#define MV_COPY_NUMBER(type, name) r.name = row.name;
#define MV_COPY_FLAG(name) CopyFixedText(r.name, FixedText(row.name));
  MV_LISTING_ROW_NUMBERS(MV_COPY_NUMBER)
  MV_LISTING_ROW_FLAGS(MV_COPY_FLAG)
#undef MV_COPY_NUMBER
#undef MV_COPY_FLAG
  CopyFixedText(r.variables, row.variables);
  CopyFixedText(r.entry_string, row.entry_string);
  CopyFixedText(r.exit_string, row.exit_string);
  CopyFixedText(r.comments, row.comments);
  CopyFixedText(r.rank, row.rank);
  CopyFixedText(r.conditions, row.conditions);
  CopyFixedText(r.setupName, row.setupName.str());
  CopyFixedText(r.databaseName, row.creatorName.str());
  CopyFixedText(r.sectorName, row.sectorName.str());
}

std::string ListingTitle(const ListingState& state) {
  // Side 0 gives "Long Positions: ...", 1 "Short Positions: ...", and any other "Long and Short
  // Positions: ...".
  std::string title = state.side == 0 ? "Long " : state.side == 1 ? "Short " : std::string("Long") + " and Short ";
  return title + "Positions: " + state.description;
}

std::vector<ListingColumn> ListingColumnsOf(const ListingState& state) {
  std::vector<ListingColumn> columns;
  // Fixed columns carry number 0 and are never right-aligned.
  for (const ListingFixedColumn& fixed : ListingFixedColumns()) columns.push_back({0, fixed.header, fixed.width, false});
  for (const int32_t number : state.columns) {
    const ResultColumn* c = FindResultColumn(number);
    const ListingColumnRow* row = FindListingColumnRow(number);
    // A number missing from either catalogue is left out of the columns.
    if (!c || !row) continue;
    ListingColumn column;
    column.number = number;
    column.header = c->name;
    column.rightAligned = row->align == ListingCellAlign::Right;
    // 100 is the width when the view has none saved for this column.
    column.width = GetColumnWidth(0, state.viewName, number, 100);
    columns.push_back(std::move(column));
  }
  return columns;
}

std::vector<ListingColumn> LoadListingColumns(ListingState& state) {
  std::string fields;
  // A view that cannot be found gives an empty list: only the fixed columns show.
  if (FindView(0, state.viewName, &fields) != 0) fields.clear();
  state.columnList = fields;
  state.columns.clear();
  size_t start = 0;
  // The <= visits the piece after the last comma too. Example: "5, 12,x,,7" keeps 5, 12 and 7 when
  // the catalogue has them.
  while (start <= fields.size()) {
    size_t end = fields.find(',', start);
    if (end == std::string::npos) end = fields.size();
    std::string trimmed = fields.substr(start, end - start);
    start = end + 1;
    trimmed.erase(0, trimmed.find_first_not_of(' '));
    trimmed = TrimBlanksRight(trimmed);
    if (trimmed.empty() || trimmed.find_first_not_of("0123456789") != std::string::npos) continue;
    const int32_t number = static_cast<int32_t>(std::strtol(trimmed.c_str(), nullptr, 10));
    // 11, 13 and 42 are never shown; the catalogue has no entry for them.
    if (FindResultColumn(number)) state.columns.push_back(number);
  }
  return ListingColumnsOf(state);
}

int ListingColumnPixels(int width, int dpi) {
  // Scales 96-dpi units to pixels, rounding half up on the magnitude and keeping the sign: 100 at
  // 144 dpi gives (14400 + 48) / 96 = 150.
  const int magnitude = (std::abs(width) * dpi + 48) / 96;
  return width < 0 ? -magnitude : magnitude;
}

bool SaveListingColumnWidth(const ListingState& state, int listColumn, int pixels, int dpi) {
  const int32_t number = ListingColumnNumber(state, listColumn);
  if (number == 0 || dpi <= 0) return false;
  // The reverse of ListingColumnPixels: 150 pixels at 144 dpi gives (14400 + 72) / 144 = 100.
  const int32_t units = (pixels * 96 + dpi / 2) / dpi;
  return SaveColumnWidth(0, state.viewName, number, units) == 0;
}

std::string ListingCellText(std::string text, int flags) {
  // A long text is cut to 299 characters, then anything over 255 becomes its first 252 plus "...",
  // 255 in all; the percent sign and currency symbol come after the cut.
  if (text.size() > 299) text.resize(299);
  if (text.size() > 255) text = text.substr(0, 252) + "...";
  if (flags & kCellPercent) text += "%";
  if (flags & kCellCurrency) text = CurrentSystemValues()->CurrencySymbol.substr(0, 1) + text;
  return text;
}

std::string GetListingCellText(const ListingState& state, const ListingRow& r, int column) {
  // The fixed columns are served by their own cell functions.
  if (column >= 0 && column < kListingFixedColumnCount) return ListingFixedColumns()[static_cast<size_t>(column)].cell({r});
  const ListingColumnRow* row = FindListingColumnRow(ListingColumnNumber(state, column));
  if (!row) return {};
  const bool combined = IsCombinedResult(r.str_ident);
  // Memo texts of a combined result are not read here.
  if (!combined && row->source == ListingCellSource::Memo) ReadListingRowTexts(r);
  return row->cell({r, IsShortRow(r), combined});
}

// ---- The fresh listing ----

namespace {

int32_t SectorNamed(const std::string& name) {
  // An empty name and a name no sector has both give 0.
  if (name.empty()) return 0;
  DatabaseLockGuard lock;
  int32_t found = 0;
  SectorRecord sector{};
  ForEachTableRow(&SystemDb, TABLE_PGP, &sector, [&] {
    if (TrimBlanksRight(FixedText(sector.grp_name)) != name) return true;
    found = sector.grp_ident;
    return false;
  });
  return found;
}

}  // namespace

ListingState FreshListingState() {
  ListingState state;
  std::string text;
  const int selection = GetSettingString(&ResultsDb, 55, 0, &text) == 0 ? std::atoi(text.c_str()) : 0;
  std::string wanted;
  (void)GetSettingString(&ResultsDb, 56, 0, &wanted);
  state.selectionKind = 2;
  state.description = "All Results";
  // Selections 0 to 5 except 3 pick a setup from ListingSetupChoices: the saved name when found,
  // else the first. Selection 1 becomes kind 1, the others kind 0; any other selection lists all
  // results.
  if (selection >= 0 && selection <= 5 && selection != 3) {
    const std::vector<ListingChoice> entries = ListingSetupChoices(selection);
    // With nothing to offer, the listing shows every result, as "All Results" would.
    if (!entries.empty()) {
      auto chosen = std::find_if(entries.begin(), entries.end(), [&](const ListingChoice& e) { return e.name == wanted; });
      if (chosen == entries.end()) chosen = entries.begin();
      state.selectionKind = selection == 1 ? 1 : 0;
      state.setupIdent = chosen->ident;
      state.description = chosen->name;
    }
  }
  std::string sectorName;
  (void)GetSettingString(&ResultsDb, 95, 0, &sectorName);
  state.sector = SectorNamed(sectorName);
  std::string side;
  (void)GetSettingString(&ResultsDb, 58, 0, &side);
  state.side = side == "1" ? 1 : side == "2" ? 2 : 0;
  // A Multi-System or OneClick setup lists every sector, and a Multi-System setup both sides.
  if (state.selectionKind == 0 && (IsMultiSystemIdent(state.setupIdent) || IsOneClickIdent(state.setupIdent)))
    state.sector = -1;
  if (state.selectionKind == 0 && IsMultiSystemIdent(state.setupIdent)) state.side = 2;
  for (int i = 0; i < kListingFilterCount; ++i) {
    ListingFilter& f = state.filters[static_cast<size_t>(i)];
    f.on = GetSettingInt(&ResultsDb, 125, i);
    f.field = GetSettingInt(&ResultsDb, 126, i);
    f.comparison = GetSettingInt(&ResultsDb, 127, i);
    f.value = GetSettingDouble(&ResultsDb, 128, i);
    // A filter that is off or has field 0 is reset to the default filter.
    if (!f.on || f.field == 0) f = ListingFilter{};
  }
  std::string maximum;
  (void)GetSettingString(&ResultsDb, 59, 0, &maximum);
  // The text setting wins when it is not empty; a maximum outside 1 to kListingMaximumResults
  // becomes 500.
  const int32_t m = maximum.empty() ? GetSettingInt(&ResultsDb, 59, 0) : std::atoi(maximum.c_str());
  state.maximumResults = m >= 1 && m <= kListingMaximumResults ? m : 500;
  std::string view;
  if (GetSettingString(&ResultsDb, 54, 0, &view) == 0 && !view.empty()) state.viewName = view;
  return state;
}

ListingState ListingStateForRun(const StrategyJobRequest& request, int32_t sideSetting) {
  ListingState state;
  state.selectionKind = 0;
  state.description = request.name;
  int32_t ident = request.setupIdent;
  // Kind 1 uses the setup ident as it is; kind 3 adds 2000000; kind 2 adds 1000000 except for a
  // Multi-System; any other kind lists by the negated AutoSearch ident.
  switch (request.setupKind) {
    case 1: break;
    case 3: ident = request.setupIdent + 2000000; break;
    case 2:
      if (IsMultiSystemIdent(request.setupIdent)) {
        // The Multi-System of a OneClick setup lists under that setup.
        DatabaseLockGuard lock;
        MultiSystemSetup multi{};
        // The mul row is read by the Multi-System ident less 1000000.
        multi.ident = request.setupIdent - 1000000;
        LocalTableHandle mul(&SystemDb);
        if (cbchain(nullptr, &mul.handle, &multi, nullptr, 0, nullptr) == 0 &&
            std::string_view(FixedText(multi.name)).substr(0, 4) == "OC: ") {
          const std::string name = TrimBlanksRight(std::string_view(FixedText(multi.name)).substr(4));
          auto setup = std::make_unique<OneClickSetup>();
          ForEachTableRow(&SystemDb, TABLE_OCS, setup.get(), [&] {
            if (TrimBlanksRight(FixedText(setup->name)) != name) return true;
            ident = setup->ident + 2000000;
            return false;
          });
        }
      } else {
        ident = request.setupIdent + 1000000;
      }
      break;
    default:
      ident = -request.autoSearchIdent;
      // A run of every AutoSearch setup lists every result.
      if (ident == 0) state.selectionKind = 2;
      break;
  }
  state.setupIdent = ident;
  // Combined setups list every sector, as do sector idents -2 and -3; -1 lists sector 0.
  if (IsMultiSystemIdent(ident) || IsOneClickIdent(ident) || IsDynamicSystemIdent(ident) ||
      IsOneClickArchiveIdent(ident)) {
    state.sector = -1;
  } else if (request.sectorIdent == -2 || request.sectorIdent == -3) {
    state.sector = -1;
  } else if (request.sectorIdent == -1) {
    state.sector = 0;
  } else {
    state.sector = request.sectorIdent;
  }
  const bool plain = request.setupKind == 1 || request.setupKind == 0;
  // Short-only is chosen only when sideSetting is 1 and the setup is plain (kind 0 or 1); anything
  // else lists both sides.
  state.side = sideSetting == 1 && plain ? 1 : 2;
  const int32_t m = GetSettingInt(&ResultsDb, 59, 0);
  std::string maximum;
  // The text setting wins when it can be read; otherwise the number setting is used. A value below
  // 1 becomes 500, and one above kListingMaximumResults is cut to it.
  const int32_t typed = GetSettingString(&ResultsDb, 59, 0, &maximum) == 0 ? std::atoi(maximum.c_str()) : m;
  state.maximumResults = typed >= 1 ? std::min(typed, kListingMaximumResults) : 500;
  return state;
}

bool ListingShowsRun(const ListingState& open, const ListingState& wanted, int32_t sideSetting) {
  // Selection, setup and sector must match exactly before the side is judged.
  if (open.selectionKind != wanted.selectionKind || open.setupIdent != wanted.setupIdent ||
      open.sector != wanted.sector)
    return false;
  // Setting 2 needs a both-sides listing, setting 1 short or both, and any other long or both.
  if (sideSetting == 2) return open.side == 2;
  if (sideSetting == 1) return open.side == 1 || open.side == 2;
  return open.side == 0 || open.side == 2;
}

void InstallResultsListingServices() {
  SetDetailAnalysisCheck([](const std::string& databaseFolder, int32_t ident, bool shortSide) {
    std::string folder = databaseFolder;
    // A trailing slash is added only when the folder lacks one.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return HasDetailAnalysis(folder + (shortSide ? "DA_Short/" : "DA_Long/"), ident) == 0;
  });
  SetOrderTypeText([](const std::string& conditions, int exitSide) {
    std::string entryPrice, exitPrice;
    int32_t entryKind = 0, exitKind = 0;
    ParseOrderTypes(conditions, entryPrice, exitPrice, entryKind, exitKind);
    const int32_t kind = exitSide ? exitKind : entryKind;
    // Kind 1 reads "Limit: ", 2 "Stop: " and any other "Market: ", followed by that side's price.
    return std::string(kind == 1 ? "Limit: " : kind == 2 ? "Stop: " : "Market: ") + (exitSide ? exitPrice : entryPrice);
  });
}

ListingLayoutRow ListingLayoutRowOf(const ListingState& state, const std::string& placement) {
  ListingLayoutRow row;
  row.placement = placement;
  row.view = state.viewName;
  row.selectionKind = state.selectionKind;
  row.setupIdent = state.setupIdent;
  row.side = state.side;
  row.sector = state.sector;
  // Only these fields travel: the sort code, reverse and column list are not stored in the layout
  // row.
  row.maxResults = state.maximumResults;
  row.description = state.description;
  for (size_t i = 0; i < state.filters.size(); ++i) {
    row.filters[i] = {state.filters[i].on, state.filters[i].field, state.filters[i].comparison, state.filters[i].value};
  }
  return row;
}

ListingState ListingStateOf(const ListingLayoutRow& row) {
  ListingState state;
  state.viewName = row.view;
  state.selectionKind = row.selectionKind;
  state.setupIdent = row.setupIdent;
  state.side = row.side;
  state.sector = row.sector;
  // A stored maximum below 1 comes back as 1.
  state.maximumResults = std::max(1, row.maxResults);
  state.description = row.description;
  for (size_t i = 0; i < state.filters.size(); ++i) {
    state.filters[i] = {row.filters[i].on, row.filters[i].field, row.filters[i].comparison, row.filters[i].value};
  }
  return state;
}

}  // namespace mv
