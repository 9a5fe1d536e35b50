/*
 * Keeps one shared, counted copy of the sector list and the symbol table read from the securities
 * database, and fills the sector and symbol combos of chart views from them. The first
 * LoadChartSymbolLists reads both lists and the last FreeChartSymbolLists drops them, so calls
 * must pair. ReloadChartSectorList rereads the sectors while they are in use. Lists are handed out
 * as shared pointers to read-only data, so a view that holds the symbol table keeps its records
 * alive after a free.
 */
#include "charts/ChartSymbolLists.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "core/LookupCache.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableRows.h"

namespace mv {

namespace {

// The mutex guards the count and both pointers; readers copy a pointer under it and then use the
// data after unlocking.
struct SharedLists {
  std::mutex mutex;
  int useCount = 0;
  std::shared_ptr<const std::vector<ChartSectorRow>> sectors;
  std::shared_ptr<const ChartSymbolTable> symbols;
};

SharedLists& Shared() {
  static SharedLists lists;
  return lists;
}

// These empty lists are returned when nothing is loaded, so callers never receive a null pointer.
const auto kNoSectors = std::make_shared<const std::vector<ChartSectorRow>>();
const auto kNoSymbols = std::make_shared<const ChartSymbolTable>();

// The order of a sorted list box: without regard to case, equal texts in the order added.
bool SortsBefore(std::string_view a, std::string_view b) {
  return ToUpperAscii(a) < ToUpperAscii(b);
}

std::shared_ptr<const std::vector<ChartSectorRow>> ReadSectorList(WindowHandle owner) {
  auto rows = std::make_shared<std::vector<ChartSectorRow>>();
  // The three fixed rows always come first. FillChartSymbolCombo relies on this and skips the
  // first three rows when it lists real sectors.
  rows->push_back({kChartAllSecuritiesRow, kChartAllSecurities});
  rows->push_back({kChartAllIndexesRow, kChartAllIndexes});
  rows->push_back({kChartAllSectorsRow, kChartAllSectors});
  DatabaseLockGuard lock;
  LocalTableHandle local(&SecuritiesDb);
  TableWalkGuard guard(&local.handle);
  SectorRecord sector{};
  // Tag "key" is the sector name without case.
  for (int rc = cbselectfirstsortkey(owner, &local.handle, &sector, 0, nullptr, 1, nullptr); rc == 0;
       rc = cbselectnextsortkey(owner, &local.handle, &sector, nullptr, 1, nullptr)) {
    rows->push_back({sector.grp_name, sector.grp_ident});
  }
  return rows;
}

std::shared_ptr<const ChartSymbolTable> ReadSymbolList(WindowHandle owner) {
  auto table = std::make_shared<ChartSymbolTable>();
  DatabaseLockGuard lock;
  LocalTableHandle local(&SecuritiesDb);
  TableWalkGuard guard(&local.handle);
  SecurityRecord security{};
  // Tag "key1" is the symbol without case.
  for (int rc = cbselectfirstsortkey(owner, &local.handle, &security, 1, nullptr, 1, nullptr); rc == 0;
       rc = cbselectnextsortkey(owner, &local.handle, &security, nullptr, 1, nullptr)) {
    // The map gives each identity's index in records, taken before push_back so that it points at
    // the new element. For a repeated identity, emplace keeps the first index.
    table->idents.emplace(security.ident, table->records.size());
    table->records.push_back(security);
  }
  return table;
}

// The members of a sector that sym knows, sorted by symbol. Identities that sym lacks are
// skipped.
std::vector<const SecurityRecord*> SectorMembers(WindowHandle owner, int32_t sectorIdent,
                                                 const ChartSymbolTable& symbols) {
  std::vector<const SecurityRecord*> members;
  {
    DatabaseLockGuard lock;
    LocalTableHandle local(&SecuritiesDb);
    TableWalkGuard guard(&local.handle);
    // The block is zeroed so that only the sector identity is set as the key of the walk.
    auto block = std::make_unique<SectorMemberBlock>();
    std::memset(block.get(), 0, sizeof *block);
    block->ident = sectorIdent;
    // Tag "key1" is the sector identity alone.
    for (int rc = cbselectfirstbykey(owner, &local.handle, block.get(), 1, nullptr, nullptr); rc == 0;
         rc = cbselectnextbykey(owner, &local.handle, block.get(), nullptr, nullptr)) {
      std::string_view list(block->sym_idents);
      // The comma list "12,x,7" yields 12 and 7. For "x" strtol reads no digit, so that item is
      // skipped, and so is an empty item.
      while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string item(list.substr(0, comma));
        // With no comma left, this item is the last one, and emptying the view ends the loop.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        char* end = nullptr;
        const long ident = std::strtol(item.c_str(), &end, 10);
        if (end == item.c_str()) continue;
        const auto found = symbols.idents.find(static_cast<int32_t>(ident));
        // The pointers point into symbols.records, so they stay valid only while that table is
        // alive.
        if (found != symbols.idents.end()) members.push_back(&symbols.records[found->second]);
      }
    }
  }
  // Members from every block are gathered first and sorted by symbol after the lock is released.
  std::stable_sort(members.begin(), members.end(), [](const SecurityRecord* a, const SecurityRecord* b) {
    return SortsBefore(a->symbol, b->symbol);
  });
  return members;
}

}  // namespace

int LoadChartSymbolLists(WindowHandle owner) {
  SharedLists& lists = Shared();
  std::lock_guard hold(lists.mutex);
  // Only the first user reads the database; later loads only raise the count.
  if (++lists.useCount == 1) {
    lists.sectors = ReadSectorList(owner);
    lists.symbols = ReadSymbolList(owner);
  }
  return 0;
}

int FreeChartSymbolLists() {
  SharedLists& lists = Shared();
  std::lock_guard hold(lists.mutex);
  // An extra free holds the count at zero instead of letting it go negative. Resetting the
  // pointers leaves data that views still hold alive.
  if (--lists.useCount <= 0) {
    lists.useCount = 0;
    lists.sectors.reset();
    lists.symbols.reset();
  }
  return 0;
}

int ReloadChartSectorList(WindowHandle owner) {
  SharedLists& lists = Shared();
  std::lock_guard hold(lists.mutex);
  // Without a chart window there is no list to renew; the next first use reads pgp anyway.
  if (lists.useCount > 0) lists.sectors = ReadSectorList(owner);
  return 0;
}

int ChartSymbolListsUseCount() {
  SharedLists& lists = Shared();
  std::lock_guard hold(lists.mutex);
  return lists.useCount;
}

std::shared_ptr<const std::vector<ChartSectorRow>> ChartSectorList() {
  SharedLists& lists = Shared();
  std::lock_guard hold(lists.mutex);
  return lists.sectors ? lists.sectors : kNoSectors;
}

std::shared_ptr<const ChartSymbolTable> ChartSymbolList() {
  SharedLists& lists = Shared();
  std::lock_guard hold(lists.mutex);
  return lists.symbols ? lists.symbols : kNoSymbols;
}

void FillSectorCombo(ChartViewCombos& view) {
  // The view copies the rows, so a later reload does not change them until the view is refilled.
  // The view starts with no row selected.
  view.sectors = *ChartSectorList();
  view.sectorIndex = -1;
}

void RefillSectorCombo(ChartViewCombos& view) {
  // The selected name is taken before the refill and selected again by name; when it is gone,
  // nothing stays selected.
  const std::string selected = SelectedChartSector(view);
  FillSectorCombo(view);
  if (selected.empty()) return;
  for (size_t i = 0; i < view.sectors.size(); ++i) {
    if (view.sectors[i].name == selected) {
      view.sectorIndex = static_cast<int>(i);
      return;
    }
  }
}

int ClearSymbolCombo(ChartViewCombos& view) {
  view.symbols.clear();
  view.symbolIndex = -1;
  view.held.reset();
  return 0;
}

int FillChartSymbolCombo(WindowHandle owner, ChartViewCombos& view) {
  ClearSymbolCombo(view);
  // symbolUserData is 1 only for the All Sectors list of names, and 0 otherwise.
  view.symbolUserData = 0;
  // Without a selected sector row, the symbol combo stays empty.
  if (view.sectorIndex < 0 || view.sectorIndex >= static_cast<int>(view.sectors.size())) return 0;
  const ChartSectorRow& selected = view.sectors[view.sectorIndex];
  const auto sectors = ChartSectorList();
  if (selected.ident == kChartAllSectors) {
    view.equalsEnabled = false;
    view.symbolUserData = 1;
    // These rows have no record: "All Securities", then the exchange names from the cache sorted
    // without case, then every real sector name.
    view.symbols.push_back({nullptr, "All Securities"});
    std::vector<std::string> exchanges;
    CacheWalk(ExchangeNameCache, [&](const char*, const void* payload) {
      exchanges.emplace_back(static_cast<const char*>(payload));
      return true;
    });
    std::stable_sort(exchanges.begin(), exchanges.end(), SortsBefore);
    for (std::string& name : exchanges) view.symbols.push_back({nullptr, std::move(name)});
    for (size_t i = 3; i < sectors->size(); ++i) view.symbols.push_back({nullptr, (*sectors)[i].name});
  } else {
    view.equalsEnabled = true;
    // Holding the table keeps the record pointers in the rows valid after a free or reload.
    view.held = ChartSymbolList();
    const ChartSymbolTable& symbols = *view.held;
    if (selected.ident == kChartAllIndexes || selected.ident == kChartAllSecurities) {
      const bool indexes = selected.ident == kChartAllIndexes;
      for (const SecurityRecord& record : symbols.records) {
        // Records of category 2 are indexes. All Indexes lists only those records, and All
        // Securities lists all the others.
        if ((record.category == 2) == indexes) view.symbols.push_back({&record, {}});
      }
    } else {
      // The sector is found by name in the current shared list, which may be newer than the view's
      // copy. The min call guards a list shorter than three rows.
      const auto row = std::find_if(sectors->begin() + std::min<size_t>(3, sectors->size()), sectors->end(),
                                    [&](const ChartSectorRow& r) { return r.name == selected.name; });
      if (row != sectors->end()) {
        for (const SecurityRecord* record : SectorMembers(owner, row->ident, symbols)) {
          view.symbols.push_back({record, {}});
        }
      }
    }
  }
  if (!view.symbols.empty()) view.symbolIndex = 0;
  return 0;
}

std::string SelectedChartSector(const ChartViewCombos& view) {
  if (view.sectorIndex < 0 || view.sectorIndex >= static_cast<int>(view.sectors.size())) return {};
  return view.sectors[view.sectorIndex].name;
}

std::string SelectedChartSymbol(const ChartViewCombos& view) {
  std::string first, second;
  SymbolComboRowTexts(view, view.symbolIndex, first, second);
  return first;
}

void SymbolComboRowTexts(const ChartViewCombos& view, int row, std::string& first, std::string& second) {
  first.clear();
  second.clear();
  // A row out of range, including -1, gives two empty texts.
  if (row < 0 || row >= static_cast<int>(view.symbols.size())) return;
  const ChartSymbolComboRow& item = view.symbols[row];
  // Name rows give only the first text; symbol rows give the symbol and its description.
  if (item.record == nullptr) {
    first = item.name;
  } else {
    first = item.record->symbol;
    second = item.record->desc;
  }
}

}  // namespace mv
