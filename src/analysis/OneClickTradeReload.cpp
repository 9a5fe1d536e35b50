#include "analysis/OneClickTradeReload.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/Files.h"
#include "core/Folders.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "run/CombinationWork.h"
#include "run/OneClickTradeFiles.h"
#include "run/SymbolEvaluation.h"
#include "run/TradeReturns.h"
#include "run/TradeSettings.h"

namespace mv {
namespace {

// The longest line of a day file taken at once.
constexpr int kDayLineMaximum = 260;

// Calls `visit` with the path of every file of the folder that matches the pattern.
template <class Visit>
void ForEachFile(const std::string& folder, const char* pattern, Visit visit) {
  FileFind find;
  for (int found = FileFindFirst(folder + pattern, find, FIND_FILES); found == 0; found = FileFindNext(find)) {
    visit(folder + find.name);
  }
  FileFindClose(find);
}

void ReadDayFile(const std::string& path, DayNumber firstDay, std::span<char> dayFlags) {
  FilePtr file = OpenFileShared(path, "r", ShareMode::DenyWrite);
  if (!file) return;
  char buffer[kDayLineMaximum + 1];
  while (std::fgets(buffer, sizeof buffer, file.get())) {
    std::string line = buffer;
    StripLineEnd(line);
    const int64_t slot = ParseInt64(line) - firstDay;
    if (slot >= 0 && slot < kTradeFileSlotCount && static_cast<size_t>(slot) < dayFlags.size()) {
      dayFlags[static_cast<size_t>(slot)] = '1';
    }
  }
}

// The symbol of a trade's detail: its text before the first tab.
std::string_view DetailSymbol(const TradeDetailRecord& d) {
  const std::string_view text(d.symbol, strnlen(d.symbol, sizeof d.symbol));
  return text.substr(0, text.find('\t'));
}

// The trade's costs under the current settings; returns its net percent return (measure 2).
double RecomputeTradeCosts(const TradeSettings& settings, TradeRecord& trade) {
  TradeDetailRecord& d = trade.Detail;
  const int32_t kind = SecurityKindIndex(d.product);
  d.spread = settings.SpreadSize[kind];
  if (kind == SECURITY_KIND_FOREX) {
    CachedForexPair pair{};
    LookupForexPair(DetailSymbol(d), pair);
    if (pair.spread != 0) d.spread = pair.spread;
  }
  ApplySlippageAndSpread(&d, settings, trade.EntryNoAdjust, trade.ExitNoAdjust, 0);
  const bool leveraged = kind == SECURITY_KIND_FUTURE || kind == SECURITY_KIND_FOREX;
  d.gainloss = ComputeTradeReturnPercent(settings, d, 0, 1, 1, RETURN_RAW_PERCENT,
                                         leveraged ? LEVERAGE_ON : LEVERAGE_OFF, 0);
  const double raw = ComputeTradeReturnPercent(settings, d, 0, 1, 1, RETURN_RAW_PERCENT, LEVERAGE_BY_KIND, 0);
  ComputeTradeCostEffects(settings, d, kind, IsShortTrade(d), raw, trade.SlippageEffect, trade.SpreadEffect);
  return ComputeTradeReturnPercent(settings, d, 0, 1, 1, RETURN_NET_PERCENT, LEVERAGE_ON, 0);
}

double NetReturn(const TradeSettings& settings, const TradeRecord& trade) {
  return ComputeTradeReturnPercent(settings, trade.Detail, 0, 1, 1, RETURN_NET_PERCENT, LEVERAGE_ON, 0);
}

// The best and worst `keep` trades of the store by TradeReturn leave it and the type-2 sum.
void RemoveBestAndWorst(const TradeSettings& settings, int32_t keep, double& type2Sum) {
  if (keep <= 0) return;
  DayTradeStore& store = RunDayTradeStore;
  CombinationWorkList lists;
  lists.push_back(std::make_unique<CombinationWork>());  // all securities
  for (int32_t slot = store.NextSlot(0); slot < kDaySlotCount; slot = store.NextSlot(slot + 1)) {
    for (const std::unique_ptr<TradeRecord>& trade : store.Slot(slot)->trades) {
      BestWorstEntry entry;
      entry.Return = trade->TradeReturn;
      // The list key is the return times 10,000, truncated; a return read from a damaged file
      // may be anything, so the key is kept within its range.
      const double scaled = entry.Return * 10000;
      entry.Key = std::isnan(scaled) ? 0 : static_cast<int32_t>(std::clamp(scaled, -2147483647.0, 2147483647.0));
      entry.StoreSlot = slot;
      entry.SymbolIdent = trade->SymbolIdent;
      std::memcpy(entry.SortKey, trade->SortKey, sizeof entry.SortKey);
      std::memcpy(entry.Symbol, trade->Symbol, sizeof entry.Symbol);
      RecordBestWorstTrade(lists, nullptr, keep, entry);
    }
  }
  const CombinationWork& work = *lists.front();
  for (const auto* list : {&work.BestTrades, &work.WorstTrades}) {
    for (const BestWorstEntry& entry : *list) {
      if (std::unique_ptr<TradeRecord> trade = TakeListedTrade(store, entry)) type2Sum -= NetReturn(settings, *trade);
    }
  }
}

}  // namespace

int ReloadOneClickTrades(int32_t setupIdent, DayNumber firstDay, std::span<char> dayFlags, double& randomSum,
                         double& randomSumSquares, int32_t& randomCount, double& type2Sum, double& movementSum) {
  const TradeSettings& settings = RunTradeSettings;
  type2Sum = 0;
  const std::string folder = GetOneClickFolder(setupIdent) + "dynamic/";
  ForEachFile(folder, "*.vtd", [&](const std::string& path) { ReadDayFile(path, firstDay, dayFlags); });

  TradeFileHeader totals;
  ForEachFile(folder, "*.trf", [&](const std::string& path) {
    const TradeFileRead read = ReadTradeFile(path, firstDay, totals, [&](int32_t slot, std::unique_ptr<TradeRecord> trade) {
      type2Sum += RecomputeTradeCosts(settings, *trade);
      // Slots 0 to 10,000 always lie inside the store.
      (void)RunDayTradeStore.StoreTrade(slot, std::move(trade));
    });
    if (read == TradeFileRead::Corrupt) ReportCorruptTradeFile(setupIdent);
  });
  randomSum = totals.RandomSum;
  randomSumSquares = totals.RandomSumSquares;
  randomCount = totals.RandomCount;
  movementSum = totals.MovementSum;

  RemoveBestAndWorst(settings, settings.RemoveBestWorstTrades, type2Sum);
  return 0;
}

}  // namespace mv
