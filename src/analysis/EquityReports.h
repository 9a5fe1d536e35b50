// The equity report of a combination: what an account would have done had it followed the
// run's trades with a portfolio of N positions, fixed or variable sizing, day by day.
//
// BuildEquityReports walks the run's period one calendar day at a time over the trades left in
// the running job's DayTradeStore (RunDayTradeStore) under the running job's Trade Settings
// (RunTradeSettings). It keeps an account with cash, a margin loan, short-sale proceeds and
// futures margin deposits; credits and charges interest; opens the day's candidate trades in the
// store's order while the portfolio has room and money; closes positions on their exit days
// (among positions exiting the same day the one opened last first); marks the positions to
// market every day; writes the day-by-day account into "eqf%d.csv" / "eqv%d.csv"
// (EquityDetailFile.h) and turns what it collected into a ReportRecord (EquityMeasures.h),
// stored as a dta row of kind 16 (fixed) or 17 (variable).
//
// What it changes in the store: SizedProfit is zeroed for every trade of the period's slots, and
// each trade the portfolio opens gets its SizedProfit and SizedReturnPct, under variable sizing
// its vareqty of the portfolio size, and (year and month 0) its fport / vport flag. The fixed
// and the variable report of one size therefore run one after the other, never at once; the
// day slots also receive the closes of the held securities.
//
// The OneClick scoring, the robustness tests and the performance variables ask for the record
// only: set NoOutput and read the ReportRecord (no file, no row).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/ReportRecords.h"
#include "core/Dates.h"
#include "core/HashTable.h"
#include "db/TableHandle.h"

namespace mv {

struct EquityReportRequest {
  // The simulated days as DayTradeStore slot indexes (the Detailed Analysis: 0 and the period's
  // day count - 1).
  int32_t FirstDayIndex = 0;
  int32_t LastDayIndex = 0;
  // The most positions open at once: 1 to 20 or the custom size.
  int32_t PortfolioSize = 1;
  // The result's detail tables: the dta row goes into its folder, and the equity detail file.
  TableHandle* Handle = nullptr;
  // The dta row's year and month; every caller passes 0. Either non-zero: no equity detail file
  // and no portfolio flags.
  int32_t Year = 0;
  int32_t Month = 0;
  // 1 fixed sizing, 0 variable sizing.
  int32_t FixedSizing = 1;
  // The period as DayNumbers; FirstDay is the DayNumber of slot 0.
  DayNumber FirstDay = 0;
  DayNumber LastDay = 0;
  // One character per slot: '1' on trading days (days with prices).
  std::string_view DayFlags;
  // Non-zero: a symbol held is not bought again while it is held.
  int32_t OnePositionPerSymbol = 0;
  // 0, or the most open positions that may come from one system.
  int32_t PositionsPerSystem = 0;
  // Sum, sum of squares and count of the returns of the run's random trades (the Z-Ratio
  // baseline).
  double RandomSum = 0;
  double RandomSumSquares = 0;
  int32_t RandomCount = 0;
  // Non-zero: fill the record only (no file, no dta row).
  int32_t NoOutput = 0;
  // Stored unchanged as PctOfPerfect.
  double PctOfPerfect = 0;
  // Null, or the run's prices held in memory (PositionValues.h).
  HashTable<Etype>* PriceCache = nullptr;
  // The program INI switches "Debug" (test files) and "DetailOnWeekends" (balance rows on days
  // without prices) as the caller read them; unset: read from the program INI here.
  std::optional<bool> Debug;
  std::optional<bool> DetailOnWeekends;
};

// Builds the report into `report` (zeroed first). 0 when the report was built (and, unless
// NoOutput, its row stored); 1 when the equity detail file could not be created ("Error creating
// equity detail file." in `error`, nothing simulated) or the dta row could not be stored (the
// table layer's reason in `error`). A stop request ends the day loop early ("Stopping...") and
// the report is still finished and stored from the days done; while the Processor is paused the
// loop waits ("Paused.", then "Processing.").
int BuildEquityReports(const EquityReportRequest& request, ReportRecord& report, std::string* error);

// The text of an equity detail file that cannot be created.
constexpr const char* kEquityFileErrorText = "Error creating equity detail file.";

}  // namespace mv
