// What the open positions of the equity simulation are worth on a day, the margin state of its
// stock positions and the forex rollover interest.
//
// Prices come from the closes kept in the day slots of the running job's DayTradeStore
// (RunDayTradeStore): for each security the simulation holds, the close of each day of its
// holding period, filled on demand by LoadPositionPrices from a price cache or the price files.
// Every slot computed from a date is checked against the store's range; a date outside it is
// skipped.
//
// The margin routines read the running job's Trade Settings (RunTradeSettings).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/Dates.h"
#include "core/HashTable.h"
#include "prices/PriceFile.h"
#include "run/TradeRecords.h"

namespace mv {

// One open position of the equity simulation.
struct OpenPosition {
  int32_t ExitDay = 0;  // the trade's ExitDayIndex
  int32_t Marker = 1;
  TradeRecord* Trade = nullptr;  // the trade in the DayTradeStore
  double Shares = 0;             // shares, contracts or units
  // Long stock: own money after the entry commission; short stock: the sale proceeds after the
  // entry commission; future: the margin deposit; forex: the money put in after the entry
  // commission.
  double CashPart = 0;
  // Long stock: the margin loan; short stock: the short deposit; 0 for futures and forex.
  double LoanPart = 0;
  // Short stock: what full short leverage added to the position (0 without it).
  double LeveragePart = 0;
};

// The payload of a price cache entry (a HashTable<Etype> keyed by the security ident in
// decimal): the security's price records held in memory, in date order, and their count.
struct CachedPriceRecords {
  const PriceRecord* Records = nullptr;
  int32_t Count = 0;
};

// Position classes of ComputePositionValue.
constexpr int POSITION_LONG_STOCK = 0;
constexpr int POSITION_SHORT_STOCK = 1;
constexpr int POSITION_FUTURES = 2;
constexpr int POSITION_FOREX = 3;
constexpr int kPositionClasses = 4;

// Margin disabled for longs: LongMarginDisabled set for stocks and for mutual funds.
bool LongMarginDisabledForStocks();

// The margin percent of the stock positions of one side: short (value + cash) * 100 / value;
// long (value + cash - loan) / value * 100, or 0 when margin is disabled for longs. A value of
// 0 gives 0.
double ComputeMarginPercent(double value, double loan, double cash, int isShort);
// The money needed to bring the side back to its maintenance margin; 0 when the margin percent
// is at or above the maintenance margin, when the value is 0, and for longs when margin is
// disabled for longs.
double ComputeMarginCall(double value, double loan, double cash, double marginPercent, int isShort);
// The part of the cash the side's positions tie up: short value * (ShortMaintenanceMargin -
// 100) / 100; long the shortfall of the own money (value - loan) below the maintenance margin,
// else 0. 0 when the value is 0 and for longs when margin is disabled for longs.
double ComputeMarginRequirement(double value, double loan, int isShort);

// The value of the open positions of one class on the day `dayIndex` (a slot index: DayNumber
// minus `firstDay`), at the close of the last trading day (day flag '1') at or before it. 0
// when no trading day precedes it. A position without a close in the ten slots up to that day
// adds nothing. Not rounded.
double ComputePositionValue(const std::vector<OpenPosition>& positions, int32_t dayIndex, int positionClass,
                            DayNumber firstDay, std::string_view dayFlags, HashTable<Etype>* priceCache);
// The values of all four classes at once (indexed by class), in one walk over the positions.
void ComputePositionValues(const std::vector<OpenPosition>& positions, int32_t dayIndex, DayNumber firstDay,
                           std::string_view dayFlags, HashTable<Etype>* priceCache, double values[kPositionClasses]);
// The day's rollover interest of the open forex positions with a carry value, rounded to
// 2 decimals; a short position pays what a long one earns.
double ComputeForexRollover(const std::vector<OpenPosition>& positions, int32_t dayIndex, DayNumber firstDay,
                            std::string_view dayFlags, HashTable<Etype>* priceCache);
// Stores the closes of the security for the days fromDay..toDay (DayNumbers) in the store's
// day slots, from the price cache when it holds the whole period, else from the price file.
// Returns true when no price could be read for the period; false otherwise, also at once when
// the from day's slot already holds the security.
bool LoadPositionPrices(int32_t symbolIdent, DayNumber fromDay, DayNumber toDay, DayNumber firstDay,
                        HashTable<Etype>* priceCache);

}  // namespace mv
