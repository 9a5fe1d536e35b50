// The trades report of a combination: what its trades returned, in percent points of trade
// returns, when a portfolio of N positions took them in signal order (the money view is the
// equity report's, EquityReports.h).
//
// BuildTradesReport replays the trades of the running job's DayTradeStore (RunDayTradeStore)
// day by day: it closes positions on their exit day index before the day's openings (so a trade
// entered and exited on one day closes on the next day), opens the
// day's candidates in store order while slots are free, and sums every closed trade's net
// percent return into a ReportRecord. FinishTradeReportRow turns the sums into the measures and
// stores row 10 (whole run), 11 (one year) or 12 (one month) of table dta. A year or month row
// counts that period alone: its winning and losing streaks start with it, and a period that
// starts with positions open starts a wave (WaveCount).
//
// The whole-run pass that stores rows also writes "ptd%d.csv" (the points detail file, one line
// per closed trade, CR LF) and marks each trade the portfolio took with its port flag
// (SetDetailTradeFlag), which tells the Monte Carlo simulation which trades belong to the
// portfolio. OneClick scoring, the robustness tests and the performance variables set Rerun to
// get the record alone (no file, no row).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/ReportRecords.h"
#include "core/Dates.h"
#include "core/Numbers.h"
#include "db/TableHandle.h"

namespace mv {

struct TradesReportRequest {
  // The replayed days as DayTradeStore slot indexes, both included (callers: 0 and
  // LastDay - FirstDay).
  int32_t FirstIndex = 0;
  int32_t LastIndex = 0;
  // 1 to 999 positions; 0 = All Trades (every candidate is taken).
  int32_t PortfolioSize = 1;
  // The analysis folder: rows go to its dta, the points file into the folder.
  TableHandle* Handle = nullptr;
  // 1 = cut the replay into calendar years (rows 11) or months (rows 12).
  int32_t ByYear = 0;
  int32_t ByMonth = 0;
  // The day of index 0 and the run's last day.
  DayNumber FirstDay = 0;
  DayNumber LastDay = 0;
  // One character per day index; '1' marks a day with prices.
  std::string_view DayFlags;
  // 1 = a symbol held, or already picked today, is not taken again.
  int32_t NoSymbolReuse = 0;
  // 0, or the most open positions per system (the text after the first TAB of the detail
  // symbol).
  int32_t MaxPerSystem = 0;
  // Sum, sum of squares and count of the gainloss of all candidate trades (the Z-Ratio baseline).
  double CandidateSum = 0;
  double CandidateSumSquares = 0;
  int32_t CandidateCount = 0;
  // 1 = compute only: no dta row and no points file.
  int32_t Rerun = 0;
  // For All Trades in the by-year and by-month passes: MaxPos of the whole-run All Trades report.
  int32_t AllTradesPositions = 0;
  // Copied into PctOfPerfect.
  double PctOfPerfect = 0;
};

// The figures of one period that FinishTradeReportRow needs besides the record's sums.
struct TradeReportPeriod {
  RunningStats Trades;   // net percent returns of the closed trades
  RunningStats Yearly;   // year sums per position, years with trades
  RunningStats Monthly;  // month sums per position, months with trades
  double HeldPositionDays = 0;
  double AvailablePositionDays = 0;
  int32_t CalendarDays = 0;
  std::vector<double> Returns;  // net percent returns in closing order
};

// Replays the period(s) and stores their rows. 0 when done (a stop ends the replay early and the
// rows of the periods seen are still stored); 1 when the points file cannot be created ("Error
// creating points detail file." in `error`, nothing written) or a row could not be stored (the
// table layer's reason in `error`; the pass still stores the other rows).
int BuildTradesReport(const TradesReportRequest& request, ReportRecord& report, std::string* error);

// Finishes the record of the period ending in `year` and `month` (0 and 0 for the whole run)
// and, unless Rerun, inserts its row: 0 done, 1 when the insert failed (reason in `error`).
int FinishTradeReportRow(const TradesReportRequest& request, int32_t year, int32_t month, TradeReportPeriod& period,
                         ReportRecord& report, std::string* error);

// The text of a points file that cannot be created.
constexpr const char* kPointsFileErrorText = "Error creating points detail file.";

}  // namespace mv
