// The trades of a Detailed Analysis as rows of table dtl, and the portfolio flags the reports
// set on each trade in memory before the rows are written.
#pragma once

#include <cstdint>
#include <string>

#include "db/ResultsRecords.h"
#include "db/TableHandle.h"

namespace mv {

// Report kinds of SetDetailTradeFlag.
constexpr int DETAIL_FLAG_TRADES = 0;          // trade report: port flags
constexpr int DETAIL_FLAG_EQUITY_FIXED = 1;    // equity report, fixed sizing: fport flags
constexpr int DETAIL_FLAG_EQUITY_VARIABLE = 2; // equity report, variable sizing: vport flags

// Marks the trade as taken in the report of the kind and portfolio size: sizes 1 to 20 set the
// flag of that number, sizes above 20 the "00" flag of the kind. Size 0 (all trades), negative
// sizes and unknown kinds set nothing.
void SetDetailTradeFlag(TradeDetailRecord& record, int kind, int32_t portfolioSize);

// Writes the trades of the running job's DayTradeStore in the day slots firstSlot..lastSlot
// (both included), in store order, into table dtl of the handle's folder, each with `ls` from
// the trade's short flag. The table is opened once under the database lock; while the
// Processor is paused it is closed and the lock released. 0 when done or stopped; 1 when the
// table did not open or an insert failed, with the table layer's text in `error`.
int StoreDetailTrades(int32_t firstSlot, int32_t lastSlot, TableHandle* handle, std::string* error);

}  // namespace mv
