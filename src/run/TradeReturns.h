// What one simulated trade earned and what it cost to enter and leave it: slippage and spread on
// its prices, the price grid of its security, its return in one of the return measures, the
// simple percent move of a price pair, and the Z-ratio of two sets of trade returns.
//
// The run workers call these for every trade they simulate; the results loop, the period
// returns, the OneClick scoring, the Detailed Analysis and the viewer recompute returns from
// stored trades with them.
#pragma once

#include <cstdint>

#include "db/ResultsRecords.h"
#include "run/PositionSizing.h"
#include "run/TradeErrors.h"
#include "run/TradeSettings.h"

namespace mv {

// Return measures of ComputeTradeReturnPercent.
constexpr int32_t RETURN_RAW_PERCENT = 1;           // buyprice/sellprice, no commissions, percent
constexpr int32_t RETURN_NET_PERCENT = 2;           // adjusted prices, commissions, percent
constexpr int32_t RETURN_ADJUSTED_PERCENT = 3;      // adjusted prices, no commissions, percent
constexpr int32_t RETURN_NET_MONEY = 4;             // adjusted prices, commissions, money
constexpr int32_t RETURN_RAW_MONEY = 5;             // buyprice/sellprice, no commissions, money
constexpr int32_t RETURN_PERCENT_WITH_EXCURSION = 8;  // raw prices, percent of capital + excursion

// Leverage modes of ComputeTradeReturnPercent (stock and mutual-fund trades only).
constexpr int32_t LEVERAGE_ON = 1;
constexpr int32_t LEVERAGE_OFF = 2;
constexpr int32_t LEVERAGE_BY_KIND = 3;  // LeverageOnTradesReport of the kind decides

// Prices a trade (or a copy of one) at other prices: buyprice and adjentry become `buy`,
// sellprice and adjexit become `sell`, copied as they are. Returns the record, so that the call
// can stand where a return is computed from it.
TradeDetailRecord& SetTradePrices(TradeDetailRecord& record, double buy, double sell);

// 1 when the record's ls field says short (its text begins with 'S'). Inline: the returns of
// every trade ask for it several times.
inline int32_t IsShortTrade(const TradeDetailRecord& record) { return record.ls[0] == 'S' ? 1 : 0; }

// Moves adjentry and adjexit against the trader by the slippage percent of the kind and half
// the record's spread (forex: spread ticks), and puts them on the tick grid: a buy pays more, a
// sell gets less. A flag '1' leaves that side at its raw price. With writeBack the adjusted
// prices also replace buyprice and sellprice.
void ApplySlippageAndSpread(TradeDetailRecord* record, const TradeSettings& settings, char entryFlag, char exitFlag,
                            int32_t writeBack);

// The price grid: decimals of a tick, the distance of a price above the grid line below it, and
// the price put on the grid downwards or upwards (rounded to 5 decimals).
int TickDecimals(double tick);
double TickRemainder(double price, double tick);
double RoundToTick(double price, double tick, int32_t up);

// A trade's return in one of the measures above (any other measure gives 0). A quantity of 0
// lets the function compute it; a non-zero quantity is used by measures 5 and 8, and by measure
// 1 except for a stock or mutual-fund trade with leverage off.
double ComputeTradeReturnPercent(const TradeSettings& settings, const TradeDetailRecord& record, double equity,
                                 int32_t portfolioSize, int32_t fixedAmounts, int32_t measure, int32_t leverageMode,
                                 double quantity);

// The two cost effects of a trade from its detail after ApplySlippageAndSpread (raw prices in
// buyprice and sellprice, adjusted ones in adjentry and adjexit), all in measure 1 or 3 with the
// leverage of the kind: the slippage effect |R1 - R2| and the spread effect |R2 - R3|, where R1
// is `rawReturn` (the detail's measure-1 return), R2 that of a copy whose prices are moved by the
// kind's slippage percent against the trader, and R3 the detail's measure-3 return.
void ComputeTradeCostEffects(const TradeSettings& settings, const TradeDetailRecord& detail, int32_t kind,
                             int32_t isShort, double rawReturn, float& slippageEffect, float& spreadEffect);

// The percent move from entry to exit for the side: futures by point value over margin, forex
// times the leverage (margin), others on the entry price. Inline: the bar walk asks for it on
// every bar of an open trade.
inline double ComputeTradeProfitPercent(double entry, double exit, int32_t isShort, int32_t kind, double margin,
                                        double pointValue) {
  const double move = isShort ? entry - exit : exit - entry;
  const int32_t k = SecurityKindIndex(kind);
  if (k == SECURITY_KIND_FUTURE) return DivideOrZero(move * pointValue * 100, margin, "futures margin");
  if (k == SECURITY_KIND_FOREX) return DivideOrZero(move * margin, entry, "entry price") * 100;
  return DivideOrZero(move * 100, entry, "entry price");
}

// The z-score of the difference of the means of two sets given by their sums, sums of squares
// and counts; 0 when either count is below 2.
double ComputeZRatio(double sum1, double sumSquares1, int32_t count1, double sum2, double sumSquares2, int32_t count2);

}  // namespace mv
