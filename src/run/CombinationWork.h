// The in-memory work of one strategy combination over one sector: the totals the workers and the
// search run accumulate, the best and worst trades kept aside for removal, the month and year
// return sums, and the itr row being built. The results loop (ResultsLoop.h) turns each item into
// a row of table itr.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Dates.h"
#include "core/Numbers.h"
#include "db/ResultsRecords.h"
#include "run/DayTradeStore.h"

namespace mv {

// Sum and count of the returns of the trades that closed in one month or year.
struct PeriodSum {
  double sum = 0;
  int32_t count = 0;
};
// Keys "M%04d%02d" (year, month) and "Y%04d" (year) of a trade's sell date.
using PeriodTable = std::unordered_map<std::string, PeriodSum>;

// One trade of the best or worst list of a combination.
struct BestWorstEntry {
  int32_t Key = 0;  // the return times 10,000, truncated; the list's order
  double Return = 0;  // the trade's TradeReturn, percent
  int32_t BarsHeld = 0;
  double SpreadValue = 0;  // the trade's part of raw_spd
  int32_t IsWinner = 0;  // 1 when the trade gained for its side
  DayNumber EntryDay = 0;
  int32_t ExitedAtDataEnd = 0;
  int32_t SymbolIdent = 0;
  char SortKey[27] = {};
  char Symbol[17] = {};
  int32_t NoAdjustFillCount = 0;  // no-adjust fills among the entry and exit prices, 0..2
  DayNumber ExitDay = 0;
  int32_t StoreSlot = 0;  // the DayTradeStore slot that holds the trade
};

struct CombinationWork {
  int32_t SectorIdent = 0;  // 0: all securities
  int32_t ResultGroupIdent = 0;  // the row's pgp_ident
  std::string SectorName;
  int32_t SectorMissing = 0;
  int32_t SymbolCount = 0;
  std::unique_ptr<CombinationResult> Result = std::make_unique<CombinationResult>();
  // The sector's security idents; not consulted when SectorIdent is 0.
  std::unordered_set<int32_t> htSymbols;
  RunningStats TradeStats;
  PeriodTable Periods;
  // The entries of Periods taken out by the last reset, given again to the periods of the next
  // combination (AddTradePeriodReturn) instead of allocating one per new month or year.
  std::vector<PeriodTable::node_type> SparePeriods;
  // Ascending by Key.
  std::vector<BestWorstEntry> BestTrades;
  std::vector<BestWorstEntry> WorstTrades;
  double RandomSum = 0;
  double RandomSumSquares = 0;
  int32_t RandomCount = 0;
};

using CombinationWorkList = std::vector<std::unique_ptr<CombinationWork>>;

// The month and year keys of a sell date; false (keys empty) when the date is not valid.
bool MakePeriodKeys(DayNumber sellDay, std::string& monthKey, std::string& yearKey);
// Adds a trade's return under the month and the year of its sell date; false (nothing added)
// for an invalid date.
[[nodiscard]] bool AddPeriodReturn(PeriodTable& table, DayNumber sellDay, double tradeReturn);
// AddPeriodReturn into the item's table, a new key taking an entry of its SparePeriods when it
// has one.
[[nodiscard]] bool AddTradePeriodReturn(CombinationWork& work, DayNumber sellDay, double tradeReturn);
// The same with the keys MakePeriodKeys made of a valid sell date.
void AddTradePeriodReturn(CombinationWork& work, const std::string& monthKey, const std::string& yearKey,
                          double tradeReturn);
// Subtracts the return from the key's sum and 1 from its count when the key is there.
void SubtractPeriodReturn(PeriodTable& table, const std::string& key, double tradeReturn);
// Population standard deviations of the average returns of the months and of the years that
// hold trades; 0 for a kind without any.
void ComputePeriodStdDevs(const PeriodTable& table, double& monthDeviation, double& yearDeviation);
void ClearPeriodTable(PeriodTable& table);

// Takes the trade that an entry of a best or worst list stands for out of its slot of the store:
// the one with the entry's 43-byte list key (sort key and symbol), the entry's security's when
// several share the key. Null when the slot holds none.
std::unique_ptr<TradeRecord> TakeListedTrade(DayTradeStore& store, const BestWorstEntry& entry);

// Before each combination pass: sums, statistics, period table and trade lists emptied; the row
// zeroed with its pgp_ident set to the item's ResultGroupIdent.
void ResetCombinationWork(CombinationWorkList& list);
// Makes `to` a list of the same items as `from` (sector, result group, name, symbols), each
// reset as by ResetCombinationWork: the work of another combination over the same sectors.
void CopyCombinationWorkItems(const CombinationWorkList& from, CombinationWorkList& to);
// When the run ends: frees every item and empties the list.
void FreeCombinationWork(CombinationWorkList& list);

// Takes one trade out of the item's totals (the row's sums and counts, the trade statistics and
// the period table). Nothing changes for a trade without a valid sell date or one whose security
// is outside the item's sector.
void RemoveTradeFromCombination(CombinationWork& work, const BestWorstEntry& entry);

}  // namespace mv
