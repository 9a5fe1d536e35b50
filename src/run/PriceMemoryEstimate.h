// How much memory the prices of a run would take if it kept them in memory: the estimate with
// which the Run Combinations dialog recommends (or rules out) retrieving prices from RAM. It is
// worked out from the securities table alone, without opening a price file: every security the
// run would load adds its bars in the load period at 28 bytes a bar plus 278 bytes, and every
// sector item (and the all-securities item) adds 31,745 bytes.
//
// Figures are 64-bit: 8,000 securities of 6,300 bars already pass 2^31 bytes.
#pragma once

#include <cstdint>

#include "core/Dates.h"
#include "db/SecuritiesRecords.h"

namespace mv {

constexpr int64_t kPriceBytesPerBar = 28;
constexpr int64_t kPriceBytesPerSecurity = 278;
constexpr int64_t kPriceBytesPerSectorUnit = 31745;

// The days whose prices a run loads: from the later of the evaluation start and the first date
// of prices, less the lead-up days, to the earlier of the evaluation end and the last date of
// prices. An evaluation date of 0 sets no bound.
struct PriceLoadPeriod {
  DayNumber start = 0;
  DayNumber end = 0;
};
PriceLoadPeriod MakePriceLoadPeriod(DayNumber evaluationStart, DayNumber evaluationEnd, int32_t leadUpDays,
                                    DayNumber firstPrices, DayNumber lastPrices);

// The bytes of one security's prices in the period, 0 when it has no bar there. A security whose
// data starts inside the period and ends by its end counts all its `totdays` bars; otherwise its
// bars are `totdays` x (days of the overlap) / (days from its first to its last date), truncated.
int64_t SecurityPriceBytes(const SecurityRecord& security, const PriceLoadPeriod& period);

// The estimators. Each returns bytes and adds the number of securities it takes (those with at
// least one bar in the period) to `*count` when `count` is given. A setup or sector that cannot
// be found gives 0. They read the securities, system and Results databases (settings 32, 39 and
// the lead-up days; the Sectors Inclusion Filter, settings 117 and 118) under the database lock.
//
// Every security that is not an index, not excluded and not on an excluded exchange, plus one
// unit; `withSectors` adds a unit for each sector whose member count the inclusion limits admit.
int64_t EstimateAllSecuritiesPriceMemory(bool withSectors, int32_t* count);
// The members of one sector (`singleSector` set: the sector always counts its unit) or of every
// sector the inclusion limits admit (sectorIdent -1), each security once, indexes included.
int64_t EstimateSectorsPriceMemory(int32_t sectorIdent, bool singleSector, int32_t* count);
// The sectors of a Multi-System setup's members, each with its unit; a member on all securities
// makes it the all-securities estimate without sectors.
int64_t EstimateMultiSystemPriceMemory(int32_t setupIdent, int32_t* count);
// A OneClick setup: without chosen sectors the all-sectors estimate within the limits; with
// them, those sectors over the setup's own evaluation period (with "[All Securities]" among them,
// every security over that period).
int64_t EstimateOneClickPriceMemory(int32_t setupIdent, int32_t* count);

}  // namespace mv
