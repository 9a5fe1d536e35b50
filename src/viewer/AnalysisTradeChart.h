// A trade of a Detailed Analysis trades page shown on its symbol's chart: which row values the
// command reads, how the sector, the trade-marking formulas and the days are worked out from
// them and from the result's itr row, and the table reads behind it.
//
// Main thread only; the table reads take the database lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/Dates.h"

namespace mv {

// The values of one trades-list row: column 1 symbol, 2 side ("Long" or "Short"), 3 entry date,
// 5 exit date (both in the user's date order), the "Strategy" cell (dynamic-system trades:
// "OC: <setup> <YYYYMMDD> #<n>") and the row's component setup ident.
struct TradeListRow {
  std::string symbol;
  std::string side;
  std::string entryDate;
  std::string exitDate;
  std::string strategy;
  int64_t component = 0;
};

// What the result's itr row tells: its setup and sector idents and its first long memo, which
// for a Multi-System or OneClick-archive result lists the components after one leading
// character, entries separated by 0x0B, each "<setup ident>,<sector ident>,...".
struct TradeCombination {
  int32_t setupIdent = 0;
  int32_t sectorIdent = 0;
  std::string memo;
};

// The table reads the resolver needs: a sector's name by ident ("" when none), and the sector
// ident of a dyn row (OneClick setup ident, begin day, number; -1 when there is no such row).
struct TradeChartLookups {
  std::function<std::string(int32_t sectorIdent)> sectorName;
  std::function<int32_t(int32_t oneClickIdent, DayNumber beginDay, int32_t number)> dynamicSector;
};

// The chart the trade opens: sector and symbol, the entry and exit formulas
// "ref(date, 1) = <YYYYMMDD>", the entry and exit days and the short flag.
struct TradeChartTarget {
  std::string sector;
  std::string symbol;
  std::string entryFormula;
  std::string exitFormula;
  DayNumber entryDay = 0;
  DayNumber exitDay = 0;
  bool isShort = false;
  bool operator==(const TradeChartTarget&) const = default;
};

inline constexpr const char* kCombinationNotFoundText =
    "Unable to locate the combination in the results database.";
inline constexpr const char* kCombinationNotFoundTitle = "Combination Not Found";
// The template sequence of setting 368 a trade's chart opens with.
inline constexpr int32_t kTradeChartTemplate = 2;

// Whether the report kind and tab show a trades list: report kinds 0 and 1 on tab 4, the Trades
// Report (2) on tab 6.
bool IsTradesPage(int32_t reportKind, int tab);

// Works the chart out from the row and the result. A sector that cannot be found stays empty.
TradeChartTarget ResolveTradeChart(const TradeCombination& combination, const TradeListRow& row,
                                   const TradeChartLookups& lookups);

// The result's itr row of the current Results Database; false when it is missing.
bool LoadTradeCombination(int32_t combinationId, TradeCombination& combination);
// The lookups over the system database's pgp and dyn tables.
TradeChartLookups TableTradeChartLookups();

}  // namespace mv
