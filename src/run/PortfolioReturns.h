// Portfolio replays of one combination pass over the trades of the running job's DayTradeStore:
// the annual percentage return of a portfolio of a given size, the raw return per bar held, and
// the long and short counts of the trades a portfolio took.
//
// A replay walks the store's slots in order. Each slot first closes the positions whose exit
// slot has been reached (a position exiting in this slot is closed before this slot's trades are
// considered), then takes the slot's eligible trades in list order while the portfolio has room.
// A run that evaluated only a sample of the symbols (utilization 25, 50 or 75 %) walks each slot
// again so that the portfolio fills about as fast as with every symbol: four walks at 25 %, two
// at 50 %, two at 75 % with the second taking about a third of the slot's trades.
//
// Trade returns are those of ComputeTradeReturnPercent under RunTradeSettings: measure 2, fixed
// amounts, leverage by kind.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>

namespace mv {

// What limits which trades a replay may take.
struct PortfolioRules {
  // Security idents of the sector; consulted when not null and sectorIdent is above 0.
  const std::unordered_set<int32_t>* sectorSymbols = nullptr;
  int32_t sectorIdent = 0;
  // 1: no second position in a symbol that is held.
  int32_t noSymbolReuse = 0;
  // Above 0: at most that many open positions per member strategy (the part of the trade's
  // detail symbol after its first tab).
  int32_t memberLimit = 0;
};

// The long and short figures of the trades a portfolio took.
struct PortfolioTradeStats {
  int32_t longCount = 0;
  double longAverage = 0;
  double averageSpread = 0;
  int32_t shortCount = 0;
  double shortAverage = 0;
};

// (return total / size x 365) / (lastSlot - firstSlot + 1); 0 without slots or size.
double ComputePortAPR(int32_t firstSlot, int32_t lastSlot, int32_t portfolioSize, int32_t utilization,
                      const PortfolioRules& rules);
// ComputePortAPR at each of the portfolio sizes, into `aprs` (as many as the sizes), the same
// figures worked out together: with fixed amounts while the trade amount is kept, each trade's
// return is worked out once for every size.
void ComputePortAPRs(int32_t firstSlot, int32_t lastSlot, std::span<const int32_t> portfolioSizes,
                     int32_t utilization, const PortfolioRules& rules, std::span<double> aprs);
// The mean return of every eligible trade divided by the whole part of their mean bars held
// when that is above 1, else the mean return; 0 without trades.
double ComputeRawAPR(int32_t firstSlot, int32_t lastSlot, const PortfolioRules& rules);
// ComputePortAPR that also fills the long and short figures; with separateSides 0 every trade
// counts as long.
double ComputePortfolioTradeStats(int32_t firstSlot, int32_t lastSlot, int32_t portfolioSize, int32_t utilization,
                                  const PortfolioRules& rules, int32_t separateSides, PortfolioTradeStats& stats);

}  // namespace mv
