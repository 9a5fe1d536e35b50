/*
 * Holds the per-combination totals between trades and between combinations. MakePeriodKeys turns a
 * sell date into the month and year keys, and the add and remove paths both go through it, so a
 * removed trade comes off the same two entries it was added to. ResetCombinationWork moves every
 * period entry into SparePeriods, and AddTradePeriodReturn takes them back for new keys. A list
 * reset for each combination therefore keeps its table nodes instead of allocating them again.
 * TakeListedTrade rebuilds a list entry's store key to pull the trade itself out of DayTradeStore.
 */
#include "run/CombinationWork.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace mv {

bool MakePeriodKeys(DayNumber sellDay, std::string& monthKey, std::string& yearKey) {
  int month = 0;
  int day = 0;
  int year = 0;
  // DayNumberToYmd is called only for a positive day; otherwise year stays 0 and the keys come
  // back empty with false.
  if (sellDay > 0) DayNumberToYmd(sellDay, month, day, year);
  if (year <= 0 || month <= 0) {
    monthKey.clear();
    yearKey.clear();
    return false;
  }
  // "M%04d%02d" and "Y%04d", written without the formatter into one buffer, the year's key being
  // the month's first letters: a trade makes two keys under the controller's lock.
  char text[32];
  // The digits start one byte in so that text[0] can hold the letter; both keys are read from this
  // one buffer.
  char* const yearDigits = text + 1;
  char* end = std::to_chars(yearDigits, text + 16, year).ptr;
  const auto yearLength = static_cast<size_t>(end - yearDigits);
  // A year under four digits is shifted right and zero-padded, for example 987 becoming "0987".
  if (yearLength < 4) {
    std::memmove(yearDigits + (4 - yearLength), yearDigits, yearLength);
    std::memset(yearDigits, '0', 4 - yearLength);
    end = yearDigits + 4;
  }
  // The year key is the letter plus the four or more year digits. For 2023 and month 7:
  // yearKeyLength is 5, then '0' and '7' follow, giving "M202307"; text[0] becomes 'Y' and the
  // first 5 bytes give "Y2023".
  const auto yearKeyLength = static_cast<size_t>(end - text);
  if (month < 10) *end++ = '0';
  end = std::to_chars(end, text + sizeof text, month).ptr;
  text[0] = 'M';
  monthKey.assign(text, static_cast<size_t>(end - text));
  text[0] = 'Y';
  yearKey.assign(text, yearKeyLength);
  return true;
}

bool AddPeriodReturn(PeriodTable& table, DayNumber sellDay, double tradeReturn) {
  std::string monthKey;
  std::string yearKey;
  if (!MakePeriodKeys(sellDay, monthKey, yearKey)) return false;
  // Every trade counts once under its month and once under its year.
  for (const std::string* key : {&monthKey, &yearKey}) {
    PeriodSum& entry = table[*key];
    entry.sum += tradeReturn;
    entry.count += 1;
  }
  return true;
}

bool AddTradePeriodReturn(CombinationWork& work, DayNumber sellDay, double tradeReturn) {
  std::string monthKey;
  std::string yearKey;
  if (!MakePeriodKeys(sellDay, monthKey, yearKey)) return false;
  AddTradePeriodReturn(work, monthKey, yearKey, tradeReturn);
  return true;
}

void AddTradePeriodReturn(CombinationWork& work, const std::string& monthKey, const std::string& yearKey,
                          double tradeReturn) {
  for (const std::string* key : {&monthKey, &yearKey}) {
    auto at = work.Periods.find(*key);
    if (at == work.Periods.end() && !work.SparePeriods.empty()) {
      // Inserted as operator[] inserts a new key, so the table's order is the same.
      PeriodTable::node_type entry = std::move(work.SparePeriods.back());
      work.SparePeriods.pop_back();
      // A spare node still holds the key and sums of an earlier combination, so both are replaced
      // before it is inserted.
      entry.key() = *key;
      entry.mapped() = PeriodSum{};
      at = work.Periods.insert(std::move(entry)).position;
    } else if (at == work.Periods.end()) {
      at = work.Periods.try_emplace(*key).first;
    }
    at->second.sum += tradeReturn;
    at->second.count += 1;
  }
}

// A missing key is ignored. An entry whose count falls to 0 stays in the table.
void SubtractPeriodReturn(PeriodTable& table, const std::string& key, double tradeReturn) {
  auto found = table.find(key);
  if (found == table.end()) return;
  found->second.sum -= tradeReturn;
  found->second.count -= 1;
}

void ComputePeriodStdDevs(const PeriodTable& table, double& monthDeviation, double& yearDeviation) {
  RunningStats months;
  RunningStats years;
  for (const auto& [key, entry] : table) {
    // Entries emptied by SubtractPeriodReturn have count 0 and are skipped here, so no average
    // divides by zero.
    if (entry.count == 0 || key.empty()) continue;
    const double average = entry.sum / entry.count;
    if (key[0] == 'M') RunningStatsAdd(months, average);
    if (key[0] == 'Y') RunningStatsAdd(years, average);
  }
  monthDeviation = RunningStatsStdDev(months);
  yearDeviation = RunningStatsStdDev(years);
}

void ClearPeriodTable(PeriodTable& table) { table.clear(); }

void ResetCombinationWork(CombinationWorkList& list) {
  for (auto& work : list) {
    work->RandomSum = 0;
    work->RandomSumSquares = 0;
    work->RandomCount = 0;
    work->TradeStats = RunningStats{};
    if (!work->Result) work->Result = std::make_unique<CombinationResult>();
    // The row is zeroed bytewise and only pgp_ident is set again, from ResultGroupIdent.
    std::memset(static_cast<void*>(work->Result.get()), 0, sizeof(CombinationResult));
    work->Result->pgp_ident = work->ResultGroupIdent;
    // The entries are kept for the next combination's months and years.
    while (!work->Periods.empty()) work->SparePeriods.push_back(work->Periods.extract(work->Periods.begin()));
    work->BestTrades.clear();
    work->WorstTrades.clear();
  }
}

void CopyCombinationWorkItems(const CombinationWorkList& from, CombinationWorkList& to) {
  // Items already in `to` are reused: the reset below empties everything not copied here, so a
  // list set up again for every combination allocates and zeroes its rows only once.
  to.resize(from.size());
  for (size_t i = 0; i < from.size(); ++i) {
    if (!to[i]) to[i] = std::make_unique<CombinationWork>();
    CombinationWork& copy = *to[i];
    const CombinationWork& item = *from[i];
    copy.SectorIdent = item.SectorIdent;
    copy.ResultGroupIdent = item.ResultGroupIdent;
    copy.SectorName = item.SectorName;
    copy.SectorMissing = item.SectorMissing;
    copy.SymbolCount = item.SymbolCount;
    copy.htSymbols = item.htSymbols;
  }
  ResetCombinationWork(to);
}

void FreeCombinationWork(CombinationWorkList& list) { list.clear(); }

void RemoveTradeFromCombination(CombinationWork& work, const BestWorstEntry& entry) {
  std::string monthKey;
  std::string yearKey;
  if (!MakePeriodKeys(entry.ExitDay, monthKey, yearKey)) return;
  // An item with SectorIdent 0 covers all securities, so only a sector item checks membership.
  if (work.SectorIdent != 0 && !work.htSymbols.contains(entry.SymbolIdent)) return;
  CombinationResult& row = *work.Result;
  row.avgtrade -= entry.Return;
  row.days -= entry.BarsHeld;
  row.raw_spd -= entry.SpreadValue;
  row.numtrades -= 1;
  row.numlimit -= entry.NoAdjustFillCount;
  const bool win = entry.IsWinner != 0;
  (win ? row.gaindays : row.lossdays) -= entry.BarsHeld;
  (win ? row.numgain : row.numloss) -= 1;
  (win ? row.avggain : row.avgloss) -= entry.Return;
  // A trade closed at the data's end is also taken off totend and off the gain or loss end count.
  if (entry.ExitedAtDataEnd) {
    row.totend -= 1;
    (win ? row.gainend : row.lossend) -= 1;
  }
  RunningStatsRemove(work.TradeStats, entry.Return);
  SubtractPeriodReturn(work.Periods, monthKey, entry.Return);
  SubtractPeriodReturn(work.Periods, yearKey, entry.Return);
}

std::unique_ptr<TradeRecord> TakeListedTrade(DayTradeStore& store, const BestWorstEntry& entry) {
  char key[kTradeListKeyBytes];
  // The store key is the entry's 27-byte SortKey followed by as many leading bytes of Symbol as
  // fill kTradeListKeyBytes.
  std::memcpy(key, entry.SortKey, sizeof entry.SortKey);
  std::memcpy(key + sizeof entry.SortKey, entry.Symbol, kTradeListKeyBytes - sizeof entry.SortKey);
  return store.TakeTrade(entry.StoreSlot, key, entry.SymbolIdent);
}

}  // namespace mv
