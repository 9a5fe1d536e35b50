#include "db/ResultReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "core/InstalledFunction.h"
#include "core/Keywords.h"
#include "core/Numbers.h"
#include "core/LookupCache.h"
#include "core/Strings.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "db/xbase/Relate.h"

namespace mv {

namespace {

// itr field numbers the walk reads directly.
constexpr int kItrIdent = 0;
constexpr int kItrStrIdent = 1;
constexpr int kItrPgpIdent = 2;
constexpr int kItrNumGain = 5;
constexpr int kItrNumLoss = 6;
constexpr int kItrNumTrades = 7;
constexpr int kItrCrtIdent = 55;
constexpr int kItrRunDate = 57;
constexpr int kItrRunTime = 58;
constexpr int kItrEntryString = 64;
constexpr int kItrExitString = 65;
constexpr int kItrHaveL2 = 68;
constexpr int kItrRank = 84;
constexpr int kItrLs = 86;
constexpr int kItrConditions = 87;

struct SetupNameEntry {
  char name[108];
  int32_t groups[3];
};

void CopyText(char* to, size_t size, std::string_view from) {
  const size_t n = std::min(size - 1, from.size());
  if (n > 0) std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool IsMultiIdent(int32_t strIdent) {
  const SetupKind kind = SetupKindOfIdent(strIdent);
  return kind == SetupKind::MultiSystem || kind == SetupKind::DynamicSystem || kind == SetupKind::OneClickArchive;
}

// The setup's display name and strategy groups: from the cache, else from its table (then
// cached).
SetupNameEntry ResolveSetup(WindowHandle owner, ResultReader& reader, int32_t strIdent, std::string* error) {
  const std::string key = DecimalText(strIdent);
  if (const void* payload = CacheFindHeld(reader.setupNames, key)) {
    SetupNameEntry entry;
    std::memcpy(&entry, payload, sizeof entry);
    return entry;
  }
  SetupNameEntry entry{};
  std::string name;
  const int32_t own = SetupOwnIdent(strIdent);
  switch (SetupKindOfIdent(strIdent)) {
    case SetupKind::AutoSearch: {
      AutoSearchSetup setup{};
      setup.grp_ident = own;
      const int fields[] = {0, 1, -1};
      name = cbchain(owner, &reader.autoSearch, &setup, fields, 1, error) == 0
                 ? "[" + std::string(setup.grp_name) + "]"
                 : "error - autosearch link not found";
      break;
    }
    case SetupKind::MultiSystem: {
      MultiSystemSetup setup{};
      setup.ident = own;
      const int fields[] = {0, 1, -1};
      if (cbchain(owner, &reader.multiSystems, &setup, fields, 1, error) == 0) {
        std::string_view own_name = setup.name;
        if (own_name.substr(0, 4) == "OC: ") own_name.remove_prefix(4);
        name = "MS:" + std::string(own_name);
      } else {
        name = "error - multi-system link not found";
      }
      break;
    }
    case SetupKind::OneClick:
    case SetupKind::DynamicSystem:
    case SetupKind::OneClickArchive: {
      OneClickSetup setup{};
      setup.ident = own;
      const int fields[] = {0, 1, -1};
      const char* prefix = SetupKindOfIdent(strIdent) == SetupKind::OneClickArchive ? "AR:" : "OC:";
      name = cbchain(owner, &reader.oneClick, &setup, fields, 0, error) == 0
                 ? prefix + std::string(setup.name)
                 : "error - OneClick link not found";
      break;
    }
    case SetupKind::Strategy: {
      auto setup = std::make_unique<StrategySetup>();
      setup->ident = own;
      const int fields[] = {0, 1, 5, 6, 7, -1};
      if (cbchain(owner, &reader.strategies, setup.get(), fields, 1, error) == 0) {
        name = setup->name;
        std::copy(std::begin(setup->stg), std::end(setup->stg), entry.groups);
      } else {
        name = "error - strategy link not found";
      }
      break;
    }
  }
  CopyText(entry.name, sizeof entry.name, name);
  CacheInsertHeld(reader.setupNames, key, &entry, sizeof entry);
  return entry;
}

// A name held in one of the reader's caches, inserted when missing; the text stays where it is
// until the cache is emptied. Empty only when the cache cannot take it (out of memory).
std::string_view HeldName(HashTable<Etype>& cache, const std::string& key, const std::string& name) {
  (void)CacheInsertHeld(cache, key, name.c_str(), name.size() + 1);
  const void* payload = CacheFindHeld(cache, key);
  return payload ? static_cast<const char*>(payload) : std::string_view();
}

std::string_view ResolveSector(WindowHandle owner, ResultReader& reader, int32_t pgpIdent, std::string* error) {
  const std::string key = DecimalText(pgpIdent);
  if (const void* payload = CacheFindHeld(reader.sectorNames, key)) return static_cast<const char*>(payload);
  SectorRecord sector{};
  sector.grp_ident = pgpIdent;
  const int fields[] = {0, 1, -1};
  std::string name;
  if (cbchain(owner, &reader.sectors, &sector, fields, 1, error) == 0) {
    name = sector.grp_name;
  } else {
    name = pgpIdent == 0 ? "[All Securities]" : "error - sector link not found";
  }
  return HeldName(reader.sectorNames, key, name);
}

std::string_view ResolveDatabase(WindowHandle owner, ResultReader& reader, int32_t crtIdent, std::string* error) {
  const std::string key = DecimalText(crtIdent);
  if (const void* payload = CacheFindHeld(reader.databaseNames, key)) return static_cast<const char*>(payload);
  DatabaseIdentity database{};
  database.dbidentity = crtIdent;
  const int fields[] = {0, 2, -1};
  const std::string name = cbchain(owner, &reader.databases, &database, fields, 1, error) == 0
                               ? std::string(database.dbname)
                               : "error - database link not found";
  return HeldName(reader.databaseNames, key, name);
}

bool ExcludedByGroup(const SetupNameEntry& setup, int32_t strIdent, int32_t groupFilter) {
  if (SetupKindOfIdent(strIdent) != SetupKind::Strategy) return true;
  if (groupFilter == 0) return false;
  return std::find(std::begin(setup.groups), std::end(setup.groups), groupFilter) == std::end(setup.groups);
}

void PointHandles(ResultReader& reader) {
  reader.results.folder = ResultsDb.folder;
  for (TableHandle* h : {&reader.strategies, &reader.autoSearch, &reader.sectors, &reader.databases,
                         &reader.multiSystems, &reader.oneClick}) {
    h->folder = SystemDb.folder;
  }
}

// Leaves itr open on the reader's results handle with tag "key" selected (the walk's relation,
// if any, freed), so that cbchain seeks by ident.
void PrepareResultsForChain(ResultReader& reader) {
  TableHandle& h = reader.results;
  if (h.relation) {
    xbase::relate4free(h.relation, 0);
    h.relation = nullptr;
  }
  if (h.table) {
    h.selectedTag = xbase::d4tag(h.table, "key");
    xbase::d4tagSelect(h.table, h.selectedTag);
  }
}

InstalledFunction<DetailAnalysisCheck>& DaCheck() {
  static InstalledFunction<DetailAnalysisCheck> f;
  return f;
}
InstalledFunction<OrderTypeText>& OrderText() {
  static InstalledFunction<OrderTypeText> f;
  return f;
}

// How the list orders its entries for a sort column.
int32_t CompareModeOf(int32_t column) {
  switch (column) {
    case 55: case 64: case 65: case 84: case 124: case 125:
      return LINKLIST_COMPARE_TEXT;
    case kColumnSetupName: case kColumnSectorName:
      return LINKLIST_COMPARE_BYTES;
    default:
      return LINKLIST_COMPARE_DOUBLE;
  }
}

// The list's order between a value and a node's value.
int CompareValue(int32_t mode, const char* a, const char* b) {
  if (mode == LINKLIST_COMPARE_DOUBLE) {
    double x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return (x > y) - (x < y);
  }
  if (mode == LINKLIST_COMPARE_TEXT) {
    for (size_t i = 0; i < 256; ++i) {
      int x = static_cast<unsigned char>(ToLowerAscii(a[i])), y = static_cast<unsigned char>(ToLowerAscii(b[i]));
      if (x != y) return x - y;
      if (x == 0) return 0;
    }
    return 0;
  }
  return std::memcmp(a, b, 256);
}

// The "full" test: numbers by value, texts byte by byte.
int CompareForFull(int32_t mode, const char* a, const char* b) {
  if (mode == LINKLIST_COMPARE_DOUBLE) return CompareValue(mode, a, b);
  return std::strncmp(a, b, 256);
}

int32_t KeyLengthOf(int32_t mode) { return mode == LINKLIST_COMPARE_DOUBLE ? 8 : 256; }

void SeekSkipIndex(LinkList& list, LinkListNode** index, int32_t n, const char* value) {
  LinkListNode* before = nullptr;
  bool anySlot = false;
  for (int32_t i = 0; i < n; ++i) {
    LinkListNode* slot = index[i];
    if (!slot) continue;
    if (CompareValue(list.compareMode, static_cast<const char*>(slot->data), value) > 0) {
      LinkListSetCursor(list, before ? before : list.first);
      return;
    }
    before = slot;
    anySlot = true;
  }
  LinkListSetCursor(list, anySlot ? before : list.first);
}

// The short-side twin of a column.
int32_t ShortTwin(int32_t column) {
  switch (column) {
    case 5: return 6;
    case 6: return 5;
    case 8: return 9;
    case 9: return 8;
    case 11: return 12;
    case 12: return 11;
    case 14: return 15;
    case 15: return 14;
    case 59: return 60;
    case 60: return 59;
    case 17: return 48;
    case 22: return 49;
    case 26: return 50;
    case 30: return 51;
    case 34: return 52;
    case 38: return 53;
    default: return column;
  }
}

// True when the list is full and a formula memo, compared without case over its own length with
// the entry it would have to beat, would not enter: such a row is passed over before its memo is
// stripped.
bool MemoCannotEnter(const ResultReader& reader, const std::string& memo) {
  const LinkList& list = reader.resultList;
  if (list.count < reader.maximumResults || !list.first) return false;
  const LinkListNode* edge = reader.ascending ? list.last : list.first;
  const int c = CompareNoCaseN(memo, static_cast<const char*>(edge->data), memo.size());
  return reader.ascending ? c >= 0 : c <= 0;
}

void SetNumber(ResultListEntry& entry, double value) { std::memcpy(entry.value, &value, sizeof value); }
void SetText(ResultListEntry& entry, std::string_view text) { CopyText(entry.value, sizeof entry.value, text); }

// The sort value of the results handle's current record; false when the row is passed over.
// Keyed by the sort code: for a Results Listing column the field code of its catalogue row
// (db/ColumnCatalogues.h), so a column of one itr field needs no case here.
bool SortValue(WindowHandle owner, ResultReader& reader, int32_t strIdent, std::string* error,
               ResultListEntry& entry) {
  BoundField* const* f = reader.results.fields.data();
  const int fieldCount = reader.results.fieldCount;
  const bool multi = IsMultiIdent(strIdent);
  const bool shortRow = IsShort(f[kItrLs]->Text()) != 0;
  int32_t column = reader.sortColumn;
  bool negate = false;
  if (shortRow && !multi) {
    negate = column == 8 || column == 9 || column == 10 || column == 59 || column == 60;
    column = ShortTwin(column);
  }
  double number = 0;
  switch (column) {
    case 39:
    case 40:
      number = TrimRight(f[column]->Text()).empty() ? 1.0 : 0.0;
      break;
    case 55:
      SetText(entry, ResolveDatabase(owner, reader, f[kItrCrtIdent]->Long(), error));
      return true;
    case 57:
      number = static_cast<double>(f[kItrRunDate]->Long()) * 1000000.0 + f[kItrRunTime]->Long();
      break;
    case 64:
    case 65: {
      if (multi) {
        SetText(entry, "(multiple)");
        return true;
      }
      const std::string memo = f[column == 64 ? kItrEntryString : kItrExitString]->MemoText();
      if (MemoCannotEnter(reader, memo)) return false;
      std::string stripped;
      StripFormulaComments(memo, stripped, 1, 255);
      SetText(entry, stripped);
      return true;
    }
    case kItrHaveL2: {
      const DetailAnalysisCheck check = DaCheck().Get();
      const bool missing = !check || check(reader.results.folder, f[kItrIdent]->Long(), shortRow && !multi);
      number = missing ? 1.0 : 0.0;
      break;
    }
    case 69:
    case 70: {
      const std::string text = f[column]->Text();
      const bool blank = TrimRight(text).empty();
      if (reader.ascending && blank) {
        number = std::numeric_limits<double>::infinity();
      } else {
        number = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
      }
      break;
    }
    case kColumnWinPercent: {
      const int32_t trades = f[kItrNumTrades]->Long();
      const int32_t wins = f[shortRow && !multi ? kItrNumLoss : kItrNumGain]->Long();
      number = trades == 0 ? 0 : wins * 100.0 / trades;
      break;
    }
    case kItrRank: {
      const std::string rank = f[kItrRank]->MemoText();
      SetText(entry, rank.empty() ? std::string_view() : std::string_view(rank).substr(1, 255));
      return true;
    }
    case kItrLs:
      number = shortRow ? 1.0 : 0.0;
      break;
    case kColumnSetupName:
      SetText(entry, ResolveSetup(owner, reader, strIdent, error).name);
      return true;
    case kColumnSectorName:
      SetText(entry, ResolveSector(owner, reader, f[kItrPgpIdent]->Long(), error));
      return true;
    case kColumnEntryOrder:
    case kColumnExitOrder: {
      if (multi) {
        SetText(entry, "(multiple)");
        return true;
      }
      const OrderTypeText describe = OrderText().Get();
      SetText(entry, describe ? describe(f[kItrConditions]->MemoText(), column == kColumnExitOrder) : std::string());
      return true;
    }
    default:
      number = column >= 0 && column < fieldCount ? f[column]->Double() : 0;
      break;
  }
  SetNumber(entry, negate ? -number : number);
  return true;
}

// Puts the entry into the bounded sorted list.
void AddToList(ResultReader& reader, const ResultListEntry& entry) {
  LinkList& list = reader.resultList;
  const int32_t mode = list.compareMode;
  const int32_t keyLength = KeyLengthOf(mode);
  if (list.count >= reader.maximumResults) {
    if (!list.first) return;
    LinkListNode* edge = reader.ascending ? list.last : list.first;
    const int c = CompareForFull(mode, entry.value, static_cast<const char*>(edge->data));
    if (reader.ascending ? c >= 0 : c <= 0) return;
    RemoveSkipIndexEntry(list, reader.skipIndex.data(), reader.skipSlots, edge);
    if (reader.ascending) {
      LinkListRemoveLast(list);
    } else {
      LinkListRemoveFirst(list);
    }
  }
  if (reader.maximumResults > 100) {
    if (reader.skipSlots == 0 && list.count / 100 > 0) {
      reader.skipSlots = BuildSkipIndex(list, reader.skipIndex.data(), list.count / 100);
      reader.skipInserts = 0;
    }
    if (reader.skipSlots > 0) {
      SeekSkipIndex(list, reader.skipIndex.data(), reader.skipSlots, entry.value);
      // Fails only when out of memory, which the program does not survive anyway.
      (void)LinkListInsertFromCursor(list, &entry, sizeof entry, keyLength, 0);
      if (++reader.skipInserts > 100) {
        reader.skipSlots = BuildSkipIndex(list, reader.skipIndex.data(), list.count / 100);
        reader.skipInserts = 0;
      }
      return;
    }
  }
  // Fails only when out of memory, which the program does not survive anyway.
  (void)LinkListInsertSorted(list, &entry, sizeof entry, keyLength, 0);
}

}  // namespace

ResultReader::~ResultReader() {
  CloseResultReader(nullptr, *this, nullptr);
  LinkListClear(resultList);
}

DetailAnalysisCheck SetDetailAnalysisCheck(DetailAnalysisCheck check) { return DaCheck().Swap(std::move(check)); }
OrderTypeText SetOrderTypeText(OrderTypeText describe) { return OrderText().Swap(std::move(describe)); }

namespace {

// Fills the setup, sector and database names of a row read from itr; 1 when the group filter
// leaves it out.
int ResolveRowNames(WindowHandle owner, ResultReader& reader, CombinationResult& row, std::string* error) {
  const SetupNameEntry setup = ResolveSetup(owner, reader, row.str_ident, error);
  if (reader.groupFilter != 0 && ExcludedByGroup(setup, row.str_ident, reader.groupFilter)) return 1;
  CopyText(row.setupName, sizeof row.setupName, setup.name);
  CopyText(row.sectorName, sizeof row.sectorName, ResolveSector(owner, reader, row.pgp_ident, error));
  CopyText(row.databaseName, sizeof row.databaseName, ResolveDatabase(owner, reader, row.crt_ident, error));
  return 0;
}

}  // namespace

int ReadResultRow(WindowHandle owner, ResultReader& reader, CombinationResult& row, std::string* error,
                  const int* readFields) {
  if (reader.results.folder.empty()) PointHandles(reader);
  PrepareResultsForChain(reader);
  // No such row: the whole record is zeroed, its ident too.
  if (cbchain(owner, &reader.results, &row, readFields, 0, error) != 0) row = CombinationResult{};
  return ResolveRowNames(owner, reader, row, error);
}

int ReadResultRowAt(WindowHandle owner, ResultReader& reader, uint32_t record, CombinationResult& row,
                    std::string* error, const int* readFields) {
  xbase::DATA4* table = reader.results.table;
  // The record is taken only while it holds the row's ident and is not deleted; anything else
  // (the table reopened, packed or changed since the walk) finds the row by its ident.
  if (record == 0 || !table || xbase::d4go(table, static_cast<long>(record)) != 0 || xbase::d4deleted(table) ||
      reader.results.fields[kItrIdent]->Long() != row.ident)
    return ReadResultRow(owner, reader, row, error, readFields);
  if (ReadCurrentRecord(&reader.results, &row, readFields) != 0)
    return ReadResultRow(owner, reader, row, error, readFields);
  return ResolveRowNames(owner, reader, row, error);
}

bool IsResultExcludedByGroup(WindowHandle owner, ResultReader& reader, CombinationResult& row, std::string* error) {
  row.str_ident = reader.results.table ? reader.results.fields[kItrStrIdent]->Long() : row.str_ident;
  if (SetupKindOfIdent(row.str_ident) != SetupKind::Strategy) return true;
  if (reader.groupFilter == 0) return false;
  return ExcludedByGroup(ResolveSetup(owner, reader, row.str_ident, error), row.str_ident, reader.groupFilter);
}

namespace {

// The results table opened with a relation that walks the caller's query (rows not deleted
// without one); false, reported, when the table, the relation or the query fails.
bool OpenResultRelation(WindowHandle owner, ResultReader& reader, std::string* error) {
  PointHandles(reader);
  if (OpenTable(&reader.results, TABLE_ITR) != 0) {
    ReportDbError(owner, reader.results.errorText, error, "cbselectitrfirst-opentable", TABLE_ITR);
    return false;
  }
  // The catalogue's tags never bear field names, so the walk always runs through a relation
  // with the caller's query.
  xbase::RELATE4* relation = xbase::relate4init(reader.results.table);
  if (!relation) {
    CloseTable(&reader.results);
    ReportDbError(owner, GetDbErrorText(&TableEngineContext(), xbase::kErrMemory), error,
                  "cbselectitrfirst-relate4init", TABLE_ITR);
    return false;
  }
  reader.results.relation = relation;
  reader.throughRelation = 1;
  const std::string query = reader.query.empty() ? std::string(NOT_DELETED_FILTER) : reader.query;
  // A query text the engine refuses (a malformed listing filter) is reported, not walked as if
  // it had matched every row.
  if (const int rc = xbase::relate4querySet(relation, query); rc != 0) {
    ReportDbError(owner, GetDbErrorText(&TableEngineContext(), rc) + ": " + xbase::relate4errorText(relation), error,
                  "cbselectitrfirst-relate4querySet", TABLE_ITR);
    CloseTable(&reader.results);
    return false;
  }
  return true;
}

// The tables the walk looks rows up in, each on its ident tag; false, reported, when one
// cannot be opened.
bool OpenLookupTables(WindowHandle owner, ResultReader& reader, std::string* error) {
  const struct {
    TableHandle* handle;
    TableType type;
    const char* tag;
  } others[] = {{&reader.strategies, TABLE_STR, "key1"},   {&reader.multiSystems, TABLE_MUL, "key1"},
                {&reader.oneClick, TABLE_OCS, "key"},      {&reader.autoSearch, TABLE_GRP, "key1"},
                {&reader.sectors, TABLE_PGP, "key1"},      {&reader.databases, TABLE_DBN, "key1"}};
  for (const auto& o : others) {
    if (OpenTable(o.handle, o.type) != 0) {
      ReportDbError(owner, o.handle->errorText, error, "cbselectitrfirst-opentable", o.type);
      return false;
    }
    o.handle->selectedTag = xbase::d4tag(o.handle->table, o.tag);
    xbase::d4tagSelect(o.handle->table, o.handle->selectedTag);
  }
  return true;
}

// A numeric sort value of a row, with the row it belongs to.
struct GatheredResult {
  double value;
  int32_t ident;
  uint32_t record;
};

// Numbers are gathered with the list's rules (a full list refuses a value that does not beat
// its edge; a value goes before those equal to it) and then appended to the list in order:
// the same list as inserting node by node, without its quadratic walks when the list is long.
// Until the list would be full they are only collected and sorted once at the end; from then
// on an ordered tree keeps the bound.
class GatheredResults {
 public:
  GatheredResults(size_t maximum, bool ascending) : maximum_(maximum), ascending_(ascending) {}

  void Add(const GatheredResult& g) {
    if (!bounded_) {
      if (collected_.size() < maximum_) {
        collected_.push_back(g);
        return;
      }
      // Full: the tree takes over, filled in walk order as it would have been.
      for (const GatheredResult& c : collected_) numbers_.emplace_hint(numbers_.lower_bound(c.value), c.value, c);
      collected_ = {};
      bounded_ = true;
    }
    if (numbers_.size() >= maximum_) {
      if (numbers_.empty()) return;
      const auto edge = ascending_ ? std::prev(numbers_.end()) : numbers_.begin();
      if (ascending_ ? !(g.value < edge->first) : !(g.value > edge->first)) return;
      numbers_.erase(edge);
    }
    numbers_.emplace_hint(numbers_.lower_bound(g.value), g.value, g);
  }

  void AppendTo(LinkList& list) const {
    ForEachInOrder([&](const GatheredResult& g) {
      ResultListEntry entry{};
      std::memcpy(entry.value, &g.value, sizeof g.value);
      entry.ident = g.ident;
      entry.record = g.record;
      // Fails only when out of memory, which the program does not survive anyway.
      (void)LinkListAppend(list, &entry, sizeof entry);
    });
  }

  void AppendTo(std::vector<ListedResult>& list) const {
    list.reserve(list.size() + (bounded_ ? numbers_.size() : collected_.size()));
    ForEachInOrder([&](const GatheredResult& g) { list.push_back({g.ident, g.record}); });
  }

 private:
  // The results in the list's order, smallest first.
  template <class Append>
  void ForEachInOrder(Append append) const {
    if (bounded_) {
      for (const auto& [value, g] : numbers_) append(g);
      return;
    }
    // Ascending values; of equal values the one walked last first, as the tree orders them.
    std::vector<uint32_t> order(collected_.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      const double x = collected_[a].value, y = collected_[b].value;
      return x < y || (!(y < x) && a > b);
    });
    for (const uint32_t i : order) append(collected_[i]);
  }

  const size_t maximum_;
  const bool ascending_;
  std::vector<GatheredResult> collected_;
  std::multimap<double, GatheredResult> numbers_;
  bool bounded_ = false;
};

}  // namespace

int cbselectitrfirst(WindowHandle owner, ResultReader& reader, CombinationResult& scratch, std::string* error) {
  if (error) error->clear();
  reader.walkStarted = 0;
  reader.throughRelation = 0;
  LinkListClear(reader.resultList);
  reader.flatList.clear();
  reader.resultList.compareMode = LINKLIST_COMPARE_DOUBLE;
  reader.skipSlots = 0;
  reader.skipInserts = 0;
  reader.skipIndex.fill(nullptr);
  if (!OpenResultRelation(owner, reader, error)) return 1;
  xbase::RELATE4* relation = reader.results.relation;
  if (!OpenLookupTables(owner, reader, error)) return 1;

  reader.resultList.compareMode = CompareModeOf(reader.sortColumn);
  const bool forward = reader.ascending != 0;
  const bool numeric = reader.resultList.compareMode == LINKLIST_COMPARE_DOUBLE;
  GatheredResults numbers(static_cast<size_t>(std::max<int32_t>(reader.maximumResults, 0)), reader.ascending != 0);
  for (int rc = forward ? xbase::relate4top(relation) : xbase::relate4bottom(relation); rc == 0;
       rc = xbase::relate4skip(relation, forward ? 1 : -1)) {
    reader.walkStarted = 1;
    const int32_t strIdent = reader.results.fields[kItrStrIdent]->Long();
    if (reader.groupFilter != 0 && IsResultExcludedByGroup(owner, reader, scratch, error)) continue;
    ResultListEntry entry{};
    entry.ident = reader.results.fields[kItrIdent]->Long();
    entry.record = static_cast<uint32_t>(xbase::d4recNo(reader.results.table));
    if (!SortValue(owner, reader, strIdent, error, entry)) continue;
    if (!numeric) {
      AddToList(reader, entry);
      continue;
    }
    GatheredResult g{0, entry.ident, entry.record};
    std::memcpy(&g.value, entry.value, sizeof g.value);
    // A field whose text reads as "nan" would have no place in the order: it counts as lowest.
    if (std::isnan(g.value)) g.value = -std::numeric_limits<double>::infinity();
    numbers.Add(g);
  }
  if (numeric && reader.flatNumbers) {
    numbers.AppendTo(reader.flatList);
  } else {
    numbers.AppendTo(reader.resultList);
  }
  PrepareResultsForChain(reader);
  return 1;
}

void CloseResultReader(WindowHandle, ResultReader& reader, std::string* error) {
  if (error) error->clear();
  for (TableHandle* h : {&reader.results, &reader.strategies, &reader.autoSearch, &reader.sectors,
                         &reader.databases, &reader.multiSystems, &reader.oneClick}) {
    CloseTable(h);
  }
  reader.setupNames.HashTableClear();
  reader.sectorNames.HashTableClear();
  reader.databaseNames.HashTableClear();
  reader.skipSlots = 0;
  reader.skipIndex.fill(nullptr);
}

// ---- Skip index ----

int32_t BuildSkipIndex(LinkList& list, LinkListNode** index, int32_t n) {
  n = std::min(n, kSkipIndexSlots);
  if (n <= 0 || list.count <= 0) return 0;
  const int32_t step = std::max(1, list.count / n);
  int32_t slots = 0, position = 0;
  for (LinkListNode* node = list.first; node && slots < n; node = node->next, ++position) {
    if (position % step == 0) index[slots++] = node;
  }
  for (int32_t i = slots; i < kSkipIndexSlots; ++i) index[i] = nullptr;
  return slots;
}

void SeekSkipIndexNumber(LinkList& list, LinkListNode** index, int32_t n, double value, int) {
  char key[256] = {};
  std::memcpy(key, &value, sizeof value);
  SeekSkipIndex(list, index, n, key);
}

void SeekSkipIndexText(LinkList& list, LinkListNode** index, int32_t n, const char* text, int) {
  char key[256] = {};
  CopyText(key, sizeof key, text);
  SeekSkipIndex(list, index, n, key);
}

void RemoveSkipIndexEntry(LinkList&, LinkListNode** index, int32_t& n, const LinkListNode* node) {
  for (int32_t i = 0; i < n; ++i) {
    if (index[i] == node) index[i] = nullptr;
  }
  while (n > 0 && !index[n - 1]) --n;
}

}  // namespace mv
