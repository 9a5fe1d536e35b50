/*
 * Builds the symbol lists a run evaluates from the securities and system databases, and the sector
 * items and cursor that walk them. Reader helpers copy sym, exc, grs, pgp and OneClick rows out
 * under the database lock and sort them. LoadRunSymbols then appends sampled, completed SymbolWork
 * entries. The union loaders resolve system-database groups or names to securities sectors and
 * load them one after another through one shared SymbolLoadState and included set.
 * BuildSectorSymbolLists turns sectors into CombinationWork items kept in SectorIdent order, which
 * NextCursorSector and NextCursorSymbol walk in that order. LoadAlternateDataSymbols fills one
 * heap-entry list per used Alternate Data set with the same completion as run symbols.
 */
#include "run/SymbolLists.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/AppState.h"
#include "core/EventSink.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "core/Keywords.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/SecuritiesRecords.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "prices/SectorSetup.h"
#include "run/SymbolEvaluation.h"
#include "run/TradeSettings.h"

namespace mv {
namespace {

// Values of SecurityKindOfCategory that choose the futures and forex branches of CompleteEntry;
// kCategoryIndex is the sym category the all-securities loaders skip.
constexpr int kKindFuture = 2;
constexpr int kKindForex = 3;
constexpr int kCategoryIndex = 2;

// snprintf truncates the text to fit the 48-byte buffer.
void ReportLoading(int32_t number) {
  char text[48];
  std::snprintf(text, sizeof text, kLoadingSymbolsText, number);
  ReportProcessorProgress(PROGRESS_STATUS_LINE, text, 0);
}

// Every sym row, in the order of the tag "key" (ident).
std::vector<SecurityRecord> ReadSecurities() {
  // Rows are copied out so the lock is released before sorting; stable_sort keeps the table's read
  // order for equal idents.
  std::vector<SecurityRecord> rows;
  {
    DatabaseLockGuard lock;
    SecurityRecord record{};
    ForEachTableRow(&SecuritiesDb, TABLE_SYM, &record, [&] {
      rows.push_back(record);
      return true;
    });
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const SecurityRecord& a, const SecurityRecord& b) { return a.ident < b.ident; });
  return rows;
}

std::unordered_set<int32_t> ReadExcludedExchanges() {
  std::unordered_set<int32_t> excluded;
  DatabaseLockGuard lock;
  ExchangeRecord record{};
  ForEachTableRow(&SecuritiesDb, TABLE_EXC, &record, [&] {
    // Only the exact text "Y" marks an exchange excluded.
    if (std::string_view(record.exclude) == "Y") excluded.insert(record.ident);
    return true;
  });
  return excluded;
}

// The idents of the grs rows of one sector (sectorIdent 0 or above) or of every sector (below
// 0), grouped by sector in ascending order, each sector's idents in the order of its blocks.
std::vector<std::pair<int32_t, std::vector<int32_t>>> ReadSectorMemberIdents(int32_t sectorIdent) {
  // The member text is copied out of the reused row buffer, so parsing happens after the lock is
  // released.
  struct Block {
    int32_t sector;
    int32_t seq;
    std::string text;
  };
  std::vector<Block> blocks;
  {
    DatabaseLockGuard lock;
    // The row is zeroed before its ident is set as the key.
    auto block = std::make_unique<SectorMemberBlock>();
    std::memset(block.get(), 0, sizeof *block);
    block->ident = sectorIdent;
    // The filter array is passed only for a single sector; a negative ident passes null and every
    // grs row is read.
    const int where[] = {0, -1};
    ForEachTableRow(&SecuritiesDb, TABLE_GRS, block.get(), [&] {
      blocks.push_back({block->ident, block->ident_seq, block->sym_idents});
      return true;
    }, nullptr, sectorIdent >= 0 ? where : nullptr);
  }
  std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
    return a.sector != b.sector ? a.sector < b.sector : a.seq < b.seq;
  });
  std::vector<std::pair<int32_t, std::vector<int32_t>>> sectors;
  // Each pass gathers one run of equal sectors. For example, blocks of sectors 5, 5, 7 give two
  // pairs: sector 5 with both texts parsed together, then sector 7.
  for (size_t i = 0; i < blocks.size();) {
    std::vector<std::string> texts;
    size_t j = i;
    for (; j < blocks.size() && blocks[j].sector == blocks[i].sector; ++j) texts.push_back(std::move(blocks[j].text));
    sectors.emplace_back(blocks[i].sector, ParseSectorMemberTexts(texts));
    i = j;
  }
  return sectors;
}

// Fills the entry from its sym row under the given Trade Settings. False (with the error event)
// for a future whose product is not defined: such a security is left out of the run.
bool CompleteEntry(SymbolWork& entry, const SecurityRecord& record, const TradeSettings& settings = RunTradeSettings) {
  // snprintf copies the fixed symbol field and truncates it to entry.Symbol.
  std::snprintf(entry.Symbol, sizeof entry.Symbol, "%s", record.symbol);
  entry.ExchangeIdent = record.exchange;
  int kind = SecurityKindOfCategory(record.category);
  entry.SecurityKind = static_cast<int8_t>(kind);
  // A kind outside 0..kSecurityKinds-1 gets no spread from the settings.
  entry.Spread = kind >= 0 && kind < kSecurityKinds ? settings.SpreadSize[kind] : 0;
  if (kind == kKindFuture) {
    FuturesProduct product{};
    // A nonzero result means the product is not defined. The entry is then partly filled, and the
    // caller must drop it.
    if (LookupFuturesProduct(entry.ExchangeIdent, entry.Symbol, product) != 0) {
      char text[160];
      std::snprintf(text, sizeof text, kUndefinedFuturesText, entry.Symbol);
      LogEvent(EVENT_ERROR, text);
      return false;
    }
    entry.PointValue = product.pointval;
    entry.Margin = product.margin;
    entry.MinTick = product.mintick;
    entry.LotSize = product.lotsize;
  } else if (kind == kKindForex) {
    // Settings give the forex defaults; a cached pair value replaces one only when it is nonzero,
    // while MinTick always comes from the pair.
    entry.LotSize = settings.ForexLotSize;
    entry.Margin = settings.ForexLeverage;
    CachedForexPair pair{};
    LookupForexPair(entry.Symbol, pair);
    entry.MinTick = pair.pip;
    if (pair.leverage != 0) entry.Margin = pair.leverage;
    if (pair.spread != 0) entry.Spread = pair.spread;
    if (pair.ctc != 0) entry.CarryValue = pair.ctc;
  }
  return true;
}

// Securities are visited in ident order. Index-category rows, rows marked "Y" and rows on excluded
// exchanges are skipped before counting, so progress counts candidates, not taken entries.
void LoadAllSecurities(std::vector<SymbolWork>& symbols, int32_t utilization, SymbolLoadState& state) {
  std::unordered_set<int32_t> excludedExchanges = ReadExcludedExchanges();
  int32_t counted = 0;
  for (const SecurityRecord& record : ReadSecurities()) {
    // A stop request returns at once and keeps the entries appended so far.
    if (JobStopRequested.load()) return;
    if (record.category == kCategoryIndex || std::string_view(record.exclude) == "Y" ||
        excludedExchanges.count(record.exchange))
      continue;
    ReportLoading(++counted);
    // Sampling comes before completion, so an undefined future still uses up a sampling slot.
    if (!TakeBySampling(utilization, state.SampleCounter)) continue;
    SymbolWork entry;
    entry.SymbolIdent = record.ident;
    if (CompleteEntry(entry, record)) symbols.push_back(entry);
  }
}

void LoadSector(std::vector<SymbolWork>& symbols, int32_t sectorIdent, int32_t utilization,
                std::unordered_set<int32_t>* included, SymbolLoadState& state) {
  // Unlike LoadAllSecurities, only the security's own exclude flag applies here; exchange
  // exclusions and index categories do not.
  std::vector<SecurityRecord> securities = ReadSecurities();
  // The excluded set is built once per load state, so later sectors of a union load reuse it.
  if (!state.ExcludedLoaded) {
    for (const SecurityRecord& record : securities)
      if (std::string_view(record.exclude) == "Y") state.ExcludedIdents.insert(record.ident);
    state.ExcludedLoaded = 1;
  }
  for (const auto& sector : ReadSectorMemberIdents(sectorIdent)) {
    for (int32_t ident : sector.second) {
      if (JobStopRequested.load()) return;
      if (state.ExcludedIdents.count(ident)) continue;
      // insert fails for an ident taken by an earlier sector, so a union holds each security once;
      // without `included`, an ident repeated within one sector is appended again.
      if (included && !included->insert(ident).second) continue;
      if (!TakeBySampling(utilization, state.SampleCounter)) continue;
      SymbolWork entry;
      entry.SymbolIdent = ident;
      // Only the ident is set here; the completion pass below fills the rest.
      symbols.push_back(entry);
    }
  }

  // Complete every entry still without a symbol text; an undefined future leaves the list and
  // the later entries move down, keeping their own data.
  std::unordered_map<int32_t, const SecurityRecord*> byIdent;
  // The pointers refer into `securities`, which outlives the map.
  for (const SecurityRecord& record : securities) byIdent.emplace(record.ident, &record);
  int32_t number = 0;
  for (size_t i = 0; i < symbols.size();) {
    SymbolWork& entry = symbols[i];
    // An entry whose symbol text is already set, such as one completed by an earlier call of a
    // union load, is passed over.
    if (entry.Symbol[0] != '\0') {
      ++i;
      continue;
    }
    if (JobStopRequested.load()) return;
    ReportLoading(++number);
    auto found = byIdent.find(entry.SymbolIdent);
    // A member without a sym row stays in the list with only its ident.
    if (found == byIdent.end()) {
      ++i;
      continue;
    }
    if (CompleteEntry(entry, *found->second)) {
      ++i;
    } else {
      // i is not advanced, because the next entry has moved into slot i.
      symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}


// ---- Sectors of the two databases ----------------------------------------------------------

constexpr int kPgpNameTag = 0;   // UPPER(grp_name)
constexpr int kPgpIdentTag = 1;  // grp_ident
constexpr int kListOcsIdentTag = 0;  // ident
// A negative sector ident makes LoadRunSymbols load every security.
constexpr int kAllSecurities = -1;

// `row` is both the search key and the result; cbchain returns 0 when a row was found and read
// into it.
bool ReadSectorRow(TableHandle* db, int tag, SectorRecord& row) {
  DatabaseLockGuard lock;
  LocalTableHandle local(db);
  std::string error;
  return cbchain(nullptr, &local.handle, &row, nullptr, tag, &error) == 0;
}

bool SectorByIdent(TableHandle* db, int32_t ident, SectorRecord& row) {
  // The row is cleared so that only grp_ident serves as key.
  row = SectorRecord{};
  row.grp_ident = ident;
  return ReadSectorRow(db, kPgpIdentTag, row);
}

// By name without regard to case (the tag's key is the upper-cased name).
bool SectorByName(TableHandle* db, std::string_view name, SectorRecord& row) {
  row = SectorRecord{};
  // A name must be non-empty and leave room in grp_name for its terminator, or no lookup is made.
  if (name.empty() || name.size() >= sizeof row.grp_name) return false;
  CopyFixedText(row.grp_name, name);
  return ReadSectorRow(db, kPgpNameTag, row);
}

// The system-database group named `name`, inserted when missing. 0 when it cannot be written.
int32_t SystemGroupOfName(std::string_view name) {
  // The lookup and the insert of a missing group happen under one lock.
  DatabaseLockGuard lock;
  SectorRecord group{};
  if (SectorByName(&SystemDb, name, group)) return group.grp_ident;
  group = SectorRecord{};
  CopyFixedText(group.grp_name, name);
  group.grp_ident = NextIdent(nullptr, COUNTER_SECTOR, &SystemDb);
  group.src_ident = CurrentDatabaseIdentity.load();
  LocalTableHandle local(&SystemDb);
  std::string error;
  // An ident of 0 or below from the counter is treated as a failed write.
  if (group.grp_ident <= 0 || cbinsert(nullptr, &local.handle, &group, &error) != 0) return 0;
  return group.grp_ident;
}

// The securities-database sector of the same name as a system-database group; 0 when either
// is missing.
int32_t SecuritiesSectorOfGroup(int32_t groupIdent) {
  SectorRecord group{};
  SectorRecord sector{};
  if (!SectorByIdent(&SystemDb, groupIdent, group)) return 0;
  if (!SectorByName(&SecuritiesDb, group.grp_name, sector)) return 0;
  return sector.grp_ident;
}

void AddOnce(std::vector<int32_t>& list, int32_t value) {
  // A linear search keeps first-seen order; lists here hold a few sector idents.
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// Loads the sectors one after another at 100 %, each security once.
void LoadSectorUnion(std::vector<SymbolWork>& symbols, const std::vector<int32_t>& sectors) {
  // One included set and one load state for all sectors carry the sampling counter and the
  // excluded idents from one sector to the next.
  std::unordered_set<int32_t> included;
  SymbolLoadState state;
  for (int32_t sector : sectors) {
    if (JobStopRequested.load()) return;
    LoadRunSymbols(symbols, sector, 100, &included, &state);
  }
}

// The sector names a OneClick setup selects, in the table's order; `selected` is false when
// the setup does not restrict its sectors (or cannot be read).
std::vector<std::string> OneClickSectorNames(int32_t setupIdent, bool& selected) {
  std::vector<std::string> names;
  DatabaseLockGuard lock;
  auto setup = std::make_unique<OneClickSetup>();
  std::memset(setup.get(), 0, sizeof *setup);
  setup->ident = setupIdent;
  {
    LocalTableHandle local(&SystemDb);
    std::string error;
    // `selected` is true only when the setup row was found and its selsect flag is nonzero.
    selected = cbchain(nullptr, &local.handle, setup.get(), nullptr, kListOcsIdentTag, &error) == 0 &&
               setup->selsect != 0;
  }
  if (!selected) return names;
  OneClickSector row{};
  row.ident = setupIdent;
  const int where[] = {0, -1};
  ForEachTableRow(&SystemDb, TABLE_OCP, &row, [&] {
    std::string name(FixedText(row.text));
    // Names repeated in ocp rows are kept once, at their first position.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    return true;
  }, nullptr, where);
  return names;
}

bool WithinInclusionLimits(int32_t count) {
  // The atomics are read on each call, so newly loaded limits apply to the next check.
  return SectorInclusionLimits{SectorMinimumSymbolCount.load(), SectorMaximumSymbolCount.load()}.Admit(count);
}

std::unique_ptr<CombinationWork> NewSectorItem(int32_t sectorIdent) {
  auto item = std::make_unique<CombinationWork>();
  item->SectorIdent = sectorIdent;
  item->Result->pgp_ident = sectorIdent;
  return item;
}

// Inserts after the items of the same or a lower key.
void InsertSectorItem(CombinationWorkList& results, std::unique_ptr<CombinationWork> item) {
  // upper_bound keeps `results` sorted by SectorIdent, with equal keys in insertion order. For
  // example, keys 0, 3, 3, 7 take a new 3 just before 7.
  auto at = std::upper_bound(results.begin(), results.end(), item->SectorIdent,
                             [](int32_t key, const std::unique_ptr<CombinationWork>& w) { return key < w->SectorIdent; });
  results.insert(at, std::move(item));
}

}  // namespace

// Both start at 0, which Admit treats as no limit.
std::atomic<int32_t> SectorMinimumSymbolCount{0};
std::atomic<int32_t> SectorMaximumSymbolCount{0};

SectorInclusionLimits ReadSectorInclusionLimits(TableHandle* resultsDb) {
  // Setting numbers of the Sectors Inclusion Filter; a missing setting reads as 0.
  constexpr int32_t kMinimumSetting = 117;
  constexpr int32_t kMaximumSetting = 118;
  return {GetSettingInt(resultsDb, kMinimumSetting, 0), GetSettingInt(resultsDb, kMaximumSetting, 0)};
}

void LoadSectorInclusionLimits(TableHandle* resultsDb) {
  const SectorInclusionLimits limits = ReadSectorInclusionLimits(resultsDb);
  // The limits are published into the globals that WithinInclusionLimits reads.
  SectorMinimumSymbolCount = limits.minimum;
  SectorMaximumSymbolCount = limits.maximum;
}

// Public forwards to the helpers of the anonymous namespace.
std::unordered_set<int32_t> ExcludedExchangeIdents() { return ReadExcludedExchanges(); }

std::vector<std::pair<int32_t, std::vector<int32_t>>> SectorMemberIdents(int32_t sectorIdent) {
  return ReadSectorMemberIdents(sectorIdent);
}

int32_t SecuritiesSectorForGroup(int32_t groupIdent) { return SecuritiesSectorOfGroup(groupIdent); }

bool FindSecuritiesSectorByName(std::string_view name, SectorRecord& row) {
  return SectorByName(&SecuritiesDb, name, row);
}

std::vector<std::string> OneClickSelectedSectorNames(int32_t setupIdent, bool& selected) {
  return OneClickSectorNames(setupIdent, selected);
}

// The counter cycles through 0..1 at 50 % and 0..3 at 25 % and 75 %, and it carries over between
// calls and sectors. At 75 %, counters 0, 1, 2 take and 3 skips, giving take, take, take, skip; at
// 25 % only counter 0 takes. At 100 % and for unknown values, the counter is left unchanged.
bool TakeBySampling(int32_t utilization, int32_t& counter) {
  switch (utilization) {
    case 100:
      return true;
    case 50: {
      bool take = counter == 0;
      counter = (counter + 1) % 2;
      return take;
    }
    case 25: {
      bool take = counter == 0;
      counter = (counter + 1) % 4;
      return take;
    }
    case 75: {
      bool take = counter <= 2;
      counter = (counter + 1) % 4;
      return take;
    }
    default:
      return false;
  }
}

int LoadRunSymbols(std::vector<SymbolWork>& symbols, int32_t sectorIdent, int32_t utilization,
                   std::unordered_set<int32_t>* included, SymbolLoadState* state) {
  // A caller without a state gets a fresh local one, so sampling starts at counter 0 and the
  // excluded set is read again.
  SymbolLoadState local;
  SymbolLoadState& s = state ? *state : local;
  if (sectorIdent < 0) {
    LoadAllSecurities(symbols, utilization, s);
  } else {
    LoadSector(symbols, sectorIdent, utilization, included, s);
  }
  // Count is the whole list size, including entries appended before this call.
  s.Count = static_cast<int32_t>(symbols.size());
  return 0;
}

std::vector<int32_t> MultiSystemGroupIdents(int32_t setupIdent) {
  std::vector<std::pair<int32_t, int32_t>> members;  // seq, group
  {
    DatabaseLockGuard lock;
    MultiSystemMember member{};
    member.ident = setupIdent;
    const int where[] = {0, -1};
    ForEachTableRow(&SystemDb, TABLE_MU2, &member, [&] {
      members.emplace_back(member.seq, member.pgp_ident);
      return true;
    }, nullptr, where);
  }
  // Pairs sort by seq, then by group; AddOnce then keeps each group at its first position.
  std::stable_sort(members.begin(), members.end());
  std::vector<int32_t> groups;
  for (const auto& member : members) AddOnce(groups, member.second);
  return groups;
}

int LoadMultiSystemSymbols(std::vector<SymbolWork>& symbols, int32_t setupIdent) {
  const std::vector<int32_t> groups = MultiSystemGroupIdents(setupIdent);
  // A member whose group is 0 stands for all securities and overrides every other member.
  if (std::find(groups.begin(), groups.end(), 0) != groups.end())
    return LoadRunSymbols(symbols, kAllSecurities, 100, nullptr, nullptr);
  std::vector<int32_t> sectors;
  for (int32_t group : groups) {
    // A group whose securities sector cannot be found gives 0 and is skipped silently.
    if (int32_t sector = SecuritiesSectorOfGroup(group)) AddOnce(sectors, sector);
  }
  LoadSectorUnion(symbols, sectors);
  return 0;
}

int LoadOneClickSymbols(std::vector<SymbolWork>& symbols, int32_t setupIdent) {
  bool selected = false;
  std::vector<std::string> names = OneClickSectorNames(setupIdent, selected);
  // An unreadable setup, one that does not restrict its sectors, or one naming "[All Securities]"
  // loads every security.
  if (!selected || std::find(names.begin(), names.end(), kAllSecuritiesSectorName) != names.end())
    return LoadRunSymbols(symbols, kAllSecurities, 100, nullptr, nullptr);
  std::vector<int32_t> sectors;
  for (const std::string& name : names) {
    SectorRecord sector{};
    if (SectorByName(&SecuritiesDb, name, sector)) AddOnce(sectors, sector.grp_ident);
  }
  LoadSectorUnion(symbols, sectors);
  return 0;
}

int LoadMemberTextSymbols(std::vector<SymbolWork>& symbols, std::string_view memberText, std::string& errorText) {
  errorText.clear();
  std::vector<std::string_view> records;
  // The first character is dropped; an empty text gives one empty record, which is skipped, so
  // nothing is loaded and 0 is returned.
  std::string_view rest = memberText.empty() ? memberText : memberText.substr(1);
  for (;;) {
    size_t end = rest.find('\v');
    records.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  bool all = false;
  std::vector<int32_t> sectors;
  // Only every third record starts a member; the two after it are not read.
  for (size_t i = 0; i < records.size(); i += 3) {
    // The text ends with a separator: the empty record after it is no member.
    if (records[i].empty()) continue;
    std::string_view first = records[i];
    size_t comma = first.find(',');
    // The field runs from after the first comma to the next comma, with leading spaces removed.
    // For example, "x, 12,y" gives "12" and group 12.
    std::string_view field = comma == std::string_view::npos ? std::string_view() : first.substr(comma + 1);
    field = field.substr(0, field.find(','));
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    int32_t group = 0;
    // from_chars leaves group at 0 when no digits parse, so such a member counts as all
    // securities.
    std::from_chars(field.data(), field.data() + field.size(), group);
    if (group == 0) {
      all = true;
      continue;
    }
    SectorRecord systemGroup{};
    if (!SectorByIdent(&SystemDb, group, systemGroup)) {
      errorText = kMissingMultiSystemSectorText;
      // The first missing group or sector ends the call before anything is loaded.
      return 1;
    }
    SectorRecord sector{};
    if (!SectorByName(&SecuritiesDb, systemGroup.grp_name, sector)) {
      char text[256];
      std::snprintf(text, sizeof text, kSectorSetupsGoneText, systemGroup.grp_name);
      errorText = text;
      return 1;
    }
    AddOnce(sectors, sector.grp_ident);
  }
  // A member on all securities loads every security, even when sectors were listed as well.
  if (all) return LoadRunSymbols(symbols, kAllSecurities, 100, nullptr, nullptr);
  LoadSectorUnion(symbols, sectors);
  return 0;
}

int BuildSectorSymbolLists(int32_t selector, CombinationWorkList& results, int32_t runSymbolCount,
                           const SymbolWorkTable& table, int32_t oneClickSetup) {
  // True for kSectorAllAndEach and kSectorListsOrRandom, the selectors that make one item per
  // sector.
  const bool everySector = selector <= kSectorAllAndEach;
  // A OneClick setup that selects its sectors names the items it gets.
  bool chosenOnly = false;
  bool chosenAll = false;
  std::unordered_set<int32_t> chosen;
  // OneClick sector choices apply to selectors below 1 except kSectorAllAsOne; names that are not
  // found are skipped.
  if (oneClickSetup != 0 && selector < 1 && selector != kSectorAllAsOne) {
    std::vector<std::string> names = OneClickSectorNames(oneClickSetup, chosenOnly);
    for (const std::string& name : names) {
      SectorRecord sector{};
      if (name == kAllSecuritiesSectorName) {
        chosenAll = true;
      } else if (SectorByName(&SecuritiesDb, name, sector)) {
        chosen.insert(sector.grp_ident);
      }
    }
  }

  // The all-securities item is made always for kSectorAllAsOne. With a OneClick choice, it is made
  // only when "[All Securities]" is named; otherwise it is made for an every-sector run whose run
  // symbol count passes the inclusion limits.
  const bool allItem = selector == kSectorAllAsOne ||
                       (chosenOnly ? chosenAll : everySector && WithinInclusionLimits(runSymbolCount));
  if (allItem) {
    auto item = NewSectorItem(0);
    item->SymbolCount = runSymbolCount;
    InsertSectorItem(results, std::move(item));
  }
  if (selector == kSectorAllAsOne) return 0;

  if (everySector || selector >= 1) {
    // Each sector gets an item counting only the members present in the run's table.
    for (const auto& [sector, idents] : ReadSectorMemberIdents(everySector ? kAllSecurities : selector)) {
      auto item = NewSectorItem(sector);
      for (int32_t ident : idents) {
        if (!table.contains(ident)) continue;
        item->htSymbols.insert(ident);
        ++item->SymbolCount;  // a security listed twice counts twice
      }
      // A OneClick choice keeps only the chosen sectors. A single-sector selector keeps its item
      // whatever its count, and every-sector runs apply the inclusion limits to the item's count.
      const bool keep = chosenOnly ? chosen.contains(sector) : selector >= 0 || WithinInclusionLimits(item->SymbolCount);
      if (keep) InsertSectorItem(results, std::move(item));
    }
  }

  const bool dropExcludedFromRandom = selector == kSectorListsOrRandom && oneClickSetup == 0;
  for (auto it = results.begin(); it != results.end();) {
    CombinationWork& item = **it;
    // Items with SectorIdent below 1 are the all-securities item and need no sector row.
    if (item.SectorIdent < 1) {
      item.SectorName = "All Securities";
      ++it;
      continue;
    }
    SectorRecord sector{};
    // An item whose sector row is gone is flagged and kept.
    if (!SectorByIdent(&SecuritiesDb, item.SectorIdent, sector)) {
      item.SectorMissing = 1;
      ++it;
      continue;
    }
    item.SectorName = std::string(FixedText(sector.grp_name));
    // The matching system-database group is found or created here; 0 flags the item as missing.
    item.ResultGroupIdent = SystemGroupOfName(item.SectorName);
    if (item.ResultGroupIdent == 0) item.SectorMissing = 1;
    // Only kSectorListsOrRandom outside OneClick drops sectors marked ex_random, after naming
    // them.
    if (dropExcludedFromRandom && sector.ex_random == 1) {
      it = results.erase(it);
    } else {
      ++it;
    }
  }
  return 0;
}

int32_t ResolveResultGroupIdent(int32_t sectorIdent) {
  DatabaseLockGuard lock;
  SectorRecord sector{};
  if (!SectorByIdent(&SecuritiesDb, sectorIdent, sector)) return 0;
  return SystemGroupOfName(FixedText(sector.grp_name));
}

int NextCursorSector(SectorCursor& cursor, const CombinationWorkList& results) {
  // A cursor still holding a symbol stays on its item until NextCursorSymbol reports the end.
  if (cursor.HasSymbol) return 0;
  CombinationWork* next = nullptr;
  for (const auto& item : results) {
    // `results` is sorted by SectorIdent, so the first item with a greater key is the next one.
    if (!cursor.Current || item->SectorIdent > cursor.Current->SectorIdent) {
      next = item.get();
      break;
    }
  }
  if (!next) return 1;
  cursor.Current = next;
  ++cursor.SectorCount;
  cursor.SymbolCount = 0;
  cursor.Position = 0;
  cursor.LastIdent = 0;
  cursor.Order.clear();
  // The all-securities item walks the table itself and needs no Order.
  if (next->SectorIdent != 0) {
    cursor.Order.assign(next->htSymbols.begin(), next->htSymbols.end());
    std::sort(cursor.Order.begin(), cursor.Order.end());
  }
  return 0;
}

int NextCursorSymbol(SectorCursor& cursor, const SymbolWorkTable& table) {
  SymbolWork* found = nullptr;
  if (cursor.Current && cursor.Current->SectorIdent == 0) {
    // Position 0 starts at the first ident. Later calls resume after LastIdent, so the walk
    // continues correctly even if entries are added or removed between calls.
    auto it = cursor.Position == 0 ? table.begin() : table.upper_bound(cursor.LastIdent);
    if (it != table.end()) {
      ++cursor.Position;
      cursor.LastIdent = it->first;
      found = it->second;
    }
  } else if (cursor.Current) {
    // Idents no longer in the table are skipped until one is found or Order runs out.
    while (!found && cursor.Position < cursor.Order.size()) {
      auto it = table.find(cursor.Order[cursor.Position++]);
      if (it != table.end()) found = it->second;
    }
  }
  if (!found) {
    // Clearing HasSymbol at the end lets NextCursorSector move on.
    cursor.HasSymbol = 0;
    return 1;
  }
  cursor.CurrentSymbol = found;
  ++cursor.SymbolCount;
  cursor.HasSymbol = 1;
  return 0;
}


// ---- Alternate data sets ------------------------------------------------------------------

namespace {

void ReportAlternateLoading(int32_t set, int32_t count) {
  char text[64];
  std::snprintf(text, sizeof text, kLoadingAlternateSymbolsText, set, count);
  ReportProcessorProgress(PROGRESS_STATUS_LINE, text, 0);
}

// The securities a sector set leaves out: those marked excluded and those of excluded exchanges.
std::unordered_set<int32_t> ReadExcludedSecurities(const std::vector<SecurityRecord>& securities) {
  // Unlike LoadSector's exclusions, this set also covers securities on excluded exchanges.
  const std::unordered_set<int32_t> exchanges = ReadExcludedExchanges();
  std::unordered_set<int32_t> excluded;
  for (const SecurityRecord& record : securities) {
    if (std::string_view(record.exclude) == "Y" || exchanges.count(record.exchange)) excluded.insert(record.ident);
  }
  return excluded;
}

// Appends the entry of the security when its sym row is there and, for a future, its product.
void AppendAlternateEntry(std::vector<std::unique_ptr<SymbolWork>>& list, const SecurityRecord& record,
                          const TradeSettings& settings) {
  // Each entry lives on the heap, so its address stays the same as the list grows.
  auto entry = std::make_unique<SymbolWork>();
  entry->SymbolIdent = record.ident;
  if (CompleteEntry(*entry, record, settings)) list.push_back(std::move(entry));
}

}  // namespace

std::unordered_set<int32_t> ReadExcludedSecurityIdents() { return ReadExcludedSecurities(ReadSecurities()); }

int LoadAlternateDataSymbols(AlternateSymbolLists& lists, const OneClickSetup& setup,
                             const std::unordered_set<int32_t>* excluded, const TradeSettings& settings) {
  // Earlier lists are released first; when no set is used, they stay empty and 1 is returned.
  FreeAlternateDataSymbols(lists);
  bool anyUsed = false;
  bool anySector = false;
  for (const AltEvaluation& set : setup.alt) {
    anyUsed = anyUsed || set.use != 0;
    anySector = anySector || (set.use != 0 && set.pgp != 0);
  }
  if (!anyUsed) return 1;

  // The sym rows are read once for every set, in ident order.
  const std::vector<SecurityRecord> securities = ReadSecurities();
  std::unordered_map<int32_t, const SecurityRecord*> byIdent;
  for (const SecurityRecord& record : securities) byIdent.emplace(record.ident, &record);
  std::unordered_set<int32_t> ownExcluded;
  // A caller-supplied set is used as given; otherwise it is read only when some used set names a
  // sector.
  if (!excluded && anySector) {
    ownExcluded = ReadExcludedSecurities(securities);
    excluded = &ownExcluded;
  }

  for (int32_t n = 1; n <= kAlternateDataSets; ++n) {
    const AltEvaluation& set = setup.alt[n - 1];
    if (set.use == 0) continue;
    // Set n fills list n - 1.
    auto& list = lists[static_cast<size_t>(n - 1)];
    // The lock is held for the whole walk of one set, as for a run's own symbol list.
    DatabaseLockGuard lock;
    int32_t count = 0;
    if (set.pgp != 0) {
      SectorRecord group{};
      SectorRecord sector{};
      const bool groupFound = SectorByIdent(&SystemDb, set.pgp, group);
      if (!groupFound || !SectorByName(&SecuritiesDb, FixedText(group.grp_name), sector)) {
        char text[200];
        // An empty name is printed when the group itself is missing.
        std::snprintf(text, sizeof text, kAlternateSectorMissingText, groupFound ? group.grp_name : "", n);
        LogEvent(EVENT_ERROR, text);
        continue;
      }
      for (const auto& members : ReadSectorMemberIdents(sector.grp_ident)) {
        for (int32_t ident : members.second) {
          if (excluded && excluded->count(ident)) continue;
          // Progress counts candidates, including members without a sym row and undefined futures.
          ReportAlternateLoading(n, ++count);
          auto found = byIdent.find(ident);
          if (found != byIdent.end()) AppendAlternateEntry(list, *found->second, settings);
        }
      }
    } else {
      // Excluded exchanges are read again for each all-securities set, while the lock is held.
      const std::unordered_set<int32_t> exchanges = ReadExcludedExchanges();
      for (const SecurityRecord& record : securities) {
        if (record.category == kCategoryIndex || std::string_view(record.exclude) == "Y" ||
            exchanges.count(record.exchange))
          continue;
        ReportAlternateLoading(n, ++count);
        AppendAlternateEntry(list, record, settings);
      }
    }
  }
  return 1;
}

void FreeAlternateDataSymbols(AlternateSymbolLists& lists) {
  for (auto& list : lists) {
    // Held prices are released before clear destroys the entries.
    for (auto& entry : list) ReleaseHeldPrices(*entry);
    list.clear();
  }
}

}  // namespace mv
