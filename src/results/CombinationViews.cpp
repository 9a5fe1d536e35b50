/*
 * Builds the plain-text views of stored result combinations: one strategy's pages, the member
 * systems of a Multi-System result, and the periods and systems of a OneClick dynamic result. Each
 * loader holds the database lock and local table handles only while it reads, then turns
 * fixed-width record text into trimmed strings. CombinationPagesOf is the shared step that every
 * view applies to one strategy's entry, exit, rank and conditions strings. DynamicPeriodSystems
 * needs a DynamicView already filled by LoadDynamicView, because it takes setupIdent, setupName
 * and the shared position settings from it.
 */
#include "results/CombinationViews.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/Strings.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "core/FixedText.h"
#include "core/TrackedAlloc.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableRows.h"
#include "formula/StrategyTexts.h"
#include "results/ListingCommands.h"

namespace mv {

// These are indexed by CombinationPages::rankOrder and by entryKind/exitKind, so their order must
// match the values CombinationPagesOf produces.
const char* const kRankOrderTexts[3] = {"Ascending", "Descending", "Alphabetical"};
const char* const kOrderKindTexts[3] = {"Market", "Limit", "Stop"};

namespace {

// A dynamic-system result stores its OneClick setup ident raised by this amount, and
// LoadDynamicView subtracts it again: a strIdent of 3000012 gives setup 12.
constexpr int32_t kDynamicSystemOffset = 3000000;
// The ident tags of str and pgp.
constexpr int kStrIdentTag = 1, kPgpIdentTag = 1;

// Prefers the heap copy of a text when one was read and otherwise falls back to the record's fixed
// buffer.
std::string HeapOr(const char* heap, const char* buffer) { return std::string(heap ? heap : buffer); }

// The names of strategies and sectors of the system database. The caller holds the lock.
std::string StrategyName(TableHandle* str, int32_t ident) {
  auto setup = std::make_unique<StrategySetup>();
  setup->ident = ident;
  const int fields[] = {FindFieldNumber(TABLE_STR, "name"), FindFieldNumber(TABLE_STR, "ident"), -1};
  // Only the name and ident fields are read, and any nonzero status from the chained read is shown
  // as "(deleted)".
  if (cbchain(nullptr, str, setup.get(), fields, kStrIdentTag, nullptr) != 0) return "(deleted)";
  return TrimBlanksRight(FixedText(setup->name));
}
std::string SectorName(TableHandle* pgp, int32_t ident) {
  // Ident 0 is the all-securities group, so it is answered without reading pgp.
  if (ident == 0) return "All Securities";
  SectorRecord sector{};
  sector.grp_ident = ident;
  if (cbchain(nullptr, pgp, &sector, nullptr, kPgpIdentTag, nullptr) != 0) return "(not found)";
  return TrimBlanksRight(FixedText(sector.grp_name));
}

}  // namespace

CombinationPages CombinationPagesOf(std::string_view entry, std::string_view exit, std::string_view rank,
                                    std::string_view conditions) {
  CombinationPages pages;
  pages.entry = std::string(entry);
  pages.exit = std::string(exit);
  (void)BuildRuleListText(pages.entry);
  (void)BuildRuleListText(pages.exit);
  if (rank.empty()) {
    pages.rankOrder = 2;
  } else {
    // The first character carries the order and the rest is the formula: "<RSI" gives Descending
    // with the formula "RSI", any other first character gives Ascending, and an empty rank means
    // Alphabetical with no formula.
    pages.rankOrder = rank[0] == '<' ? 1 : 0;
    pages.rankFormula = std::string(rank.substr(1));
  }
  int32_t entryKind = 0, exitKind = 0;
  ParseOrderTypes(conditions, pages.entryPrice, pages.exitPrice, entryKind, exitKind);
  // Only Limit (1) and Stop (2) are kept, and any other parsed kind becomes Market (0), so a kind
  // always indexes kOrderKindTexts.
  pages.entryKind = entryKind == 1 || entryKind == 2 ? entryKind : 0;
  pages.exitKind = exitKind == 1 || exitKind == 2 ? exitKind : 0;
  return pages;
}

CombinationView LoadCombinationView(const CombinationResult& given) {
  auto record = std::make_unique<CombinationResult>(given);
  // The heap texts belong to the given record: the copy reads its own.
  record->entryText = record->exitText = record->rankText = record->conditionsText = nullptr;
  bool read = false;
  {
    DatabaseLockGuard lock;
    LocalTableHandle itr(&ResultsDb);
    read = cbchain(nullptr, &itr.handle, record.get(), nullptr, 0, nullptr) == 0;
  }
  // When the reread fails, the given row supplies the flags and texts. The setup and sector names
  // come from the given row in both cases.
  const CombinationResult& r = read ? *record : given;
  CombinationView view;
  view.ident = given.ident;
  view.setupName = TrimBlanksRight(FixedText(given.setupName));
  view.sectorName = TrimBlanksRight(FixedText(given.sectorName));
  view.shortSide = r.ls[0] == 'S';
  view.useFirst = r.use_first[0] == 'Y';
  view.useLast = r.use_last[0] == 'Y';
  view.pages = CombinationPagesOf(HeapOr(r.entryText, r.entry_string), HeapOr(r.exitText, r.exit_string),
                                  HeapOr(r.rankText, r.rank), HeapOr(r.conditionsText, r.conditions));
  // The pages already hold their own std::string copies, so the copy's heap texts can be freed
  // here after their last use.
  for (char** heap : {&record->entryText, &record->exitText, &record->rankText, &record->conditionsText}) {
    FreeTracked(*heap);
    *heap = nullptr;
  }
  return view;
}

int LoadMultiSystemView(int32_t resultIdent, MultiSystemView& view) {
  view = MultiSystemView{};
  view.ident = resultIdent;
  bool failed = false;
  const std::vector<SystemListEntryPtr> members = ReadResultSystems(resultIdent, &failed);
  // If the member list cannot be read, the result is 1 and the view is left empty apart from its
  // ident.
  if (failed) return 1;
  DatabaseLockGuard lock;
  LocalTableHandle str(&SystemDb);
  LocalTableHandle pgp(&SystemDb);
  for (const SystemListEntryPtr& m : members) {
    CombinationSystem system;
    system.name = StrategyName(&str.handle, m->strategyIdent);
    system.sectorIdent = m->sectorIdent;
    system.sectorName = SectorName(&pgp.handle, m->sectorIdent);
    system.priority = m->priority;
    system.shortSide = m->shortSide != 0;
    system.useFirst = m->useFirst != 0;
    system.useLast = m->useLast != 0;
    system.noSymbolReuse = m->noSymbolReuse != 0;
    system.maxPositions = m->maxPositions;
    system.pages = CombinationPagesOf(m->entry, m->exit, m->rank, m->conditions);
    // This is overwritten on each pass, so the view keeps the maximum positions of the last
    // member, or 0 when there are no members.
    view.maxPositions = system.maxPositions;
    view.systems.push_back(std::move(system));
  }
  return 0;
}

int LoadDynamicView(int32_t resultIdent, int32_t strIdent, DynamicView& view) {
  view = DynamicView{};
  view.ident = resultIdent;
  view.setupIdent = strIdent - kDynamicSystemOffset;
  DatabaseLockGuard lock;
  auto setup = std::make_unique<OneClickSetup>();
  setup->ident = view.setupIdent;
  {
    LocalTableHandle ocs(&SystemDb);
    // A missing setup returns 1 before any period is read. The lock guard still releases on that
    // return.
    if (cbchain(nullptr, &ocs.handle, setup.get(), nullptr, 0, nullptr) != 0) return 1;
  }
  view.setupName = TrimBlanksRight(FixedText(setup->name));
  view.maxPositions = setup->maxpos;
  view.useFirst = setup->use_first != 0;
  view.useLast = setup->use_last != 0;
  // The stored flag is inverted here: a symreuse of 0 means no symbol reuse.
  view.noSymbolReuse = setup->symreuse == 0;
  auto row = std::make_unique<DynamicStrategy>();
  row->ocs_ident = view.setupIdent;
  const int fields[] = {FindFieldNumber(TABLE_DYN, "ocs_ident"), FindFieldNumber(TABLE_DYN, "begdate"),
                        FindFieldNumber(TABLE_DYN, "enddate"), -1};
  // Rows are filtered on the setup ident only, and just the three listed fields are read for each
  // row.
  const int where[] = {fields[0], -1};
  ForEachTableRow(
      &SystemDb, TABLE_DYN, row.get(),
      [&] {
        const DynamicPeriod period{row->begdate, row->enddate};
        // Many rows can share one period's dates, so a period is added once for each distinct
        // begin and end pair.
        const bool known = std::any_of(view.periods.begin(), view.periods.end(), [&](const DynamicPeriod& p) {
          return p.begin == period.begin && p.end == period.end;
        });
        if (!known) view.periods.push_back(period);
        return true;
      },
      fields, where);
  // The sort is stable, so two periods with the same begin keep the order in which they were read.
  std::stable_sort(view.periods.begin(), view.periods.end(),
                   [](const DynamicPeriod& a, const DynamicPeriod& b) { return a.begin < b.begin; });
  return 0;
}

std::vector<CombinationSystem> DynamicPeriodSystems(const DynamicView& view, int32_t begin) {
  std::vector<DynamicStrategy> rows;
  {
    DatabaseLockGuard lock;
    auto key = std::make_unique<DynamicStrategy>();
    key->ocs_ident = view.setupIdent;
    key->begdate = begin;
    // Both the setup ident and the begin date must match. The key values are copied into the
    // buffer that receives each matching row.
    const int where[] = {FindFieldNumber(TABLE_DYN, "ocs_ident"), FindFieldNumber(TABLE_DYN, "begdate"), -1};
    auto row = std::make_unique<DynamicStrategy>(*key);
    ForEachTableRow(
        &SystemDb, TABLE_DYN, row.get(),
        [&] {
          rows.push_back(*row);
          return true;
        },
        nullptr, where);
  }
  // Rows are gathered under one lock and sorted outside it, and the sector names are then looked
  // up under a second lock.
  std::stable_sort(rows.begin(), rows.end(), [](const DynamicStrategy& a, const DynamicStrategy& b) { return a.ident < b.ident; });
  std::vector<CombinationSystem> systems;
  DatabaseLockGuard lock;
  LocalTableHandle pgp(&SystemDb);
  for (const DynamicStrategy& row : rows) {
    CombinationSystem system;
    char name[160];
    // The name joins the setup name, the begin date as a date integer zero-padded to eight digits,
    // and the row ident after "#".
    std::snprintf(name, sizeof name, "OC: %s %08ld #%d", view.setupName.c_str(),
                  static_cast<long>(DayNumberToDateInt(row.begdate)), row.ident);
    system.name = name;
    system.sectorIdent = row.pgp_ident;
    system.sectorName = SectorName(&pgp.handle, row.pgp_ident);
    system.shortSide = row.ls != 0;
    // Priority follows the row ident in steps of five, so ident 3 gives 15 and the ident order is
    // kept.
    system.priority = row.ident * 5;
    // The position and reuse settings come from the setup and are the same for every system of the
    // period.
    system.useFirst = view.useFirst;
    system.useLast = view.useLast;
    system.noSymbolReuse = view.noSymbolReuse;
    system.maxPositions = view.maxPositions;
    system.pages = CombinationPagesOf(FixedText(row.entry_str), FixedText(row.exit_str), FixedText(row.rank),
                                      FixedText(row.conditions));
    systems.push_back(std::move(system));
  }
  return systems;
}

std::string DynamicPeriodText(int32_t day) {
  // DayFirstDates chooses format 1 instead of 0 for the date integer of the day number.
  return FormatDateInt(DayFirstDates.load() ? 1 : 0, DayNumberToDateInt(day));
}

}  // namespace mv
