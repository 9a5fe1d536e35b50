/*
 * Turns one row of a result's trade list into what a chart of that trade needs: the symbol, a
 * sector name, entry and exit days, and a formula for each day. LoadTradeCombination reads the
 * result's itr row: the setup ident, the sector ident and, for Multi-System or OneClick-archive
 * results, the memo. ResolveTradeChart then picks the sector by the kind of setup. It asks the
 * lookups for the dynamic-system sector and for the sector name, and TableTradeChartLookups backs
 * those lookups with keyed reads of the system database.
 */
#include "viewer/AnalysisTradeChart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/FixedText.h"
#include "core/Keywords.h"
#include "core/Strings.h"
#include "core/TrackedAlloc.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordHelpers.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableHandle.h"

namespace mv {

namespace {

constexpr int kItrIdentTag = 0;  // itr "key": ident
constexpr int kPgpIdentTag = 1;  // pgp: grp_ident
constexpr int kDynKeyTag = 0;    // dyn "key": ocs_ident, begdate, ident
// Where the setup idents of the dynamic systems of OneClick setups begin.
constexpr int32_t kDynamicOffset = 3000000;

std::string TradeFormula(DayNumber day) {
  char text[48];
  // The 48-byte buffer holds the fixed text plus the day as a date integer.
  std::snprintf(text, sizeof text, "ref(date, 1) = %ld", static_cast<long>(DayNumberToDateInt(day)));
  return text;
}

// The sector ident of the component whose setup ident is `component`, from the memo's entries
// after its leading character; 0 when no entry has it.
int32_t ComponentSector(const std::string& memo, int64_t component) {
  // The first memo character is skipped, and entries are separated by '\x0B', each entry being
  // "<ident>,<sector>"; with memo "x12,5\x0B34,8", component 34 gives 8.
  if (memo.size() < 2) return 0;
  size_t start = 1;
  while (start <= memo.size()) {
    size_t end = memo.find('\x0B', start);
    if (end == std::string::npos) end = memo.size();
    const std::string entry = memo.substr(start, end - start);
    char* after = nullptr;
    const long ident = std::strtol(entry.c_str(), &after, 10);
    // Checking `after` stops an entry with no leading number from matching component 0.
    if (after != entry.c_str() && ident == component) {
      const size_t comma = entry.find(',');
      // A matching entry without a comma gives sector 0.
      return comma == std::string::npos
                 ? 0
                 : static_cast<int32_t>(std::strtol(entry.c_str() + comma + 1, nullptr, 10));
    }
    start = end + 1;
  }
  return 0;
}

}  // namespace

bool IsTradesPage(int32_t reportKind, int tab) {
  // The trades list is tab 4 of an equity report and tab 6 of the Trades Report.
  return ((reportKind == 0 || reportKind == 1) && tab == 4) || (reportKind == 2 && tab == 6);
}

TradeChartTarget ResolveTradeChart(const TradeCombination& combination, const TradeListRow& row,
                                   const TradeChartLookups& lookups) {
  TradeChartTarget target;
  // The symbol is kept to at most 99 characters.
  target.symbol = row.symbol.substr(0, 99);
  const int32_t setup = combination.setupIdent;
  int32_t sector = 0;
  if (IsMultiSystemIdent(setup) || IsOneClickArchiveIdent(setup)) {
    sector = ComponentSector(combination.memo, row.component);
  } else if (IsDynamicSystemIdent(setup)) {
    // "OC: <setup> <YYYYMMDD> #<n>": the number after the last " #", the date after the last
    // blank before it.
    const size_t hash = row.strategy.rfind(" #");
    // A strategy text without " #", or no lookup set, leaves the sector at 0.
    if (hash != std::string::npos && lookups.dynamicSector) {
      const auto number = static_cast<int32_t>(std::strtol(row.strategy.c_str() + hash + 2, nullptr, 10));
      const std::string head = row.strategy.substr(0, hash);
      const size_t blank = head.rfind(' ');
      const auto date = static_cast<DateInt>(
          std::strtol(head.c_str() + (blank == std::string::npos ? 0 : blank + 1), nullptr, 10));
      // The OneClick ident is the setup ident minus 3000000, so 3000012 looks up OneClick 12.
      const int32_t found = lookups.dynamicSector(setup - kDynamicOffset, DateIntToDayNumber(date), number);
      // A lookup result of -1 (not found) or 0 gives sector 0.
      sector = found > 0 ? found : 0;
    }
  } else {
    sector = combination.sectorIdent;
  }
  // With sector 0 or no name lookup, the sector name stays empty.
  if (sector != 0 && lookups.sectorName) target.sector = lookups.sectorName(sector);
  target.entryDay = ParseDateTextToDayNumber(row.entryDate);
  target.exitDay = ParseDateTextToDayNumber(row.exitDate);
  target.entryFormula = TradeFormula(target.entryDay);
  target.exitFormula = TradeFormula(target.exitDay);
  // Only the exact text "Short" marks the trade as short.
  target.isShort = row.side == "Short";
  return target;
}

bool LoadTradeCombination(int32_t combinationId, TradeCombination& combination) {
  // The target is reset first, so a failed read leaves a default combination.
  combination = TradeCombination{};
  auto row = std::make_unique<CombinationResult>();
  std::memset(static_cast<void*>(row.get()), 0, sizeof(CombinationResult));
  row->ident = combinationId;
  {
    LockedLocalHandle local(&ResultsDb);
    std::string ignored;
    if (!local.Has(TABLE_ITR) ||
        cbchain(nullptr, local.get(), row.get(), nullptr, kItrIdentTag, &ignored) != 0 ||
        row->ident != combinationId) {
      return false;
    }
  }
  combination.setupIdent = row->str_ident;
  combination.sectorIdent = row->pgp_ident;
  if (IsMultiSystemIdent(row->str_ident) || IsOneClickArchiveIdent(row->str_ident)) {
    // The pointers are cleared so that the free loop below sees null for any text that
    // ReadResultMemos did not set.
    row->entryText = row->exitText = row->rankText = row->conditionsText = nullptr;
    DatabaseLockGuard lock;
    if (ReadResultMemos(&ResultsDb, row.get(), 0) == 0) {
      combination.memo =
          row->entryText ? std::string(row->entryText) : std::string(FixedText(row->entry_string));
    }
    // All four texts are freed even when the memo read failed.
    for (char* text : {row->entryText, row->exitText, row->rankText, row->conditionsText}) {
      if (text) FreeTracked(text);
    }
  }
  return true;
}

TradeChartLookups TableTradeChartLookups() {
  TradeChartLookups lookups;
  lookups.sectorName = [](int32_t ident) -> std::string {
    SectorRecord sector{};
    sector.grp_ident = ident;
    LockedLocalHandle local(&SystemDb);
    if (cbchain(nullptr, local.get(), &sector, nullptr, kPgpIdentTag, nullptr) != 0 ||
        sector.grp_ident != ident) {
      return {};
    }
    return TrimBlanksRight(FixedText(sector.grp_name));
  };
  lookups.dynamicSector = [](int32_t oneClick, DayNumber day, int32_t number) -> int32_t {
    auto row = std::make_unique<DynamicStrategy>();
    std::memset(static_cast<void*>(row.get()), 0, sizeof(DynamicStrategy));
    row->ocs_ident = oneClick;
    row->begdate = day;
    row->ident = number;
    LockedLocalHandle local(&SystemDb);
    // All three key fields must match the row read; otherwise the lookup returns -1.
    if (cbchain(nullptr, local.get(), row.get(), nullptr, kDynKeyTag, nullptr) != 0 ||
        row->ocs_ident != oneClick || row->begdate != day || row->ident != number) {
      return -1;
    }
    return row->pgp_ident;
  };
  return lookups;
}

}  // namespace mv
