// The measures of an equity report: what the day-by-day account simulation (EquityReports.h)
// collects while it walks the days, and how the collection becomes the ReportRecord fields.
//
// The simulation counts its trades and periods through the calls below as it goes; after the
// last day FinishEquityMeasures turns the sums into averages and ratios in a fixed order (some
// measures are built from others). "U" fields of the record are taken on equity (the account
// marked to market), the others on closed equity. Every division by zero gives 0.
//
// Reading the figures: MaxDrawD(U) is the money depth of the deepest percent drawdown, not the
// largest money drawdown; SharpeRatio is monthly (mean monthly percent return on equity less a
// twelfth of the money-market rate, over the population deviation of the monthly returns), not
// annualised; KRatio is the 1996 form on the linear equity of the trading days, fixed sizing
// only; CpdAnnReturn counts calendar years of 365 days, the benchmark years of 253 bars;
// AvgPosDrawDPct averages each opened position's fall from its peak to its trough in percent of
// its value at the peak, its money plus the run-up from its entry price (EquityReports.cpp),
// whatever other reports ran.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/ReportRecords.h"
#include "core/Dates.h"
#include "core/Numbers.h"
#include "prices/PriceFile.h"

namespace mv {

// One calendar month of the period with its month-end equity and its two retracements.
struct MonthEquityEntry {
  int32_t Key = 0;                  // year * 100 + month
  double PriorPeakRetracement = 0;  // percent below the highest earlier month-end equity
  double LaterRetracement = 0;      // largest percent fall from this month's end to a later one
  double EndEquity = 0;
  int32_t CompleteMonth = 0;        // 1 when the month ended inside the period
};

// A month or a year of the period while it runs.
struct EquityPeriod {
  double ClosedStart = 0;  // closed equity when the period began
  double EquityStart = 0;  // equity when the period began
  bool Active = false;     // a position was open on one of its days
};

// Everything the simulation collects for the measures besides the fields it sets in the record
// directly (the trade sums live in the record's own fields until FinishEquityMeasures divides
// them).
struct EquityFigures {
  // Sum of BarsHeld of the winners, the losers and all opened trades.
  int64_t WinDays = 0;
  int64_t LossDays = 0;
  int64_t AllDays = 0;
  // SizedReturnPct of every opened trade, in opening order.
  std::vector<double> TradeReturns;
  // SizedReturnPct of every closed trade (AddClosedTradeReturn), and whether they differ
  // (whether one is not the same return as the first, SameReturn).
  RunningStats ClosedTradeReturns;
  bool ClosedReturnsDiffer = false;
  double FirstClosedReturn = 0;
  // Period returns in percent: monthly and yearly, on closed equity and on equity.
  RunningStats MonthlyClosed;
  RunningStats YearlyClosed;
  RunningStats MonthlyEquity;
  RunningStats YearlyEquity;
  EquityPeriod Month;
  EquityPeriod Year;
  // Equity at the end of each trading day (every day is kept, however long the period).
  std::vector<double> EquitySeries;
  // One entry per calendar month of the period, in key order.
  std::vector<MonthEquityEntry> Months;
  // "%06d%lf" of month key and month-end equity, kept in text order.
  std::vector<std::string> MonthEnds;
  // Z-Ratio sums of the opened trades' gainloss.
  double ZSum = 0;
  double ZSumSquares = 0;
  int32_t ZCount = 0;
  // The run's random trades, the Z-Ratio baseline.
  double RandomSum = 0;
  double RandomSumSquares = 0;
  int32_t RandomCount = 0;
  // Money and percent returns of the opened trades' peak-to-trough copies.
  double DrawdownSum = 0;
  double DrawdownPctSum = 0;
  int32_t DrawdownCount = 0;
  // Portfolio size and open count summed over the trading days.
  double PossiblePositionDays = 0;
  double UsedPositionDays = 0;
  // Peak and lowest closed equity and equity.
  double PeakClosed = 0;
  double LowClosed = 0;
  double PeakEquity = 0;
  double LowEquity = 0;
  double ClosedEquity = 0;  // at the end
  int32_t DayCount = 0;     // last day index - first day index + 1
};

// Sets the peaks, lows and period starts to the starting equity.
void StartEquityFigures(EquityFigures& figures, double startingEquity);

// Counts a trade the portfolio opened: profit R = its SizedProfit, percent p = its
// SizedReturnPct, held `barsHeld` bars. A trade is a loser when p < 0 beyond 0.0000001; a return
// of 0 counts as a winner.
void CountOpenedTrade(EquityFigures& figures, ReportRecord& report, double profit, double percent,
                      int32_t barsHeld);
// True when a percent return counts as a loss (below 0 beyond 0.0000001).
bool IsLosingReturn(double percent);
// Adds the SizedReturnPct of a closed trade to the statistics of SDevTrade.
void AddClosedTradeReturn(EquityFigures& figures, double percent);

// Ends the running month (or year) at the closed equity and equity given and starts the next:
// its returns go into the period statistics, its counts, wins, losses, best and worst into the
// record. `isMonth` chooses the month or the year fields.
void ClosePeriod(EquityFigures& figures, ReportRecord& report, bool isMonth, double closedEquity, double equity);

// The month-end list entry of a month: "%06d%lf" of the key and the equity.
std::string MonthEndText(int32_t monthKey, double equity);
// Inserts the text into the month-end list, keeping text order.
void AddMonthEnd(EquityFigures& figures, const std::string& text);

// Fills each month's two retracements from the month-end list and returns the average
// retracement: the larger of each month's two values, summed over the months and divided by
// their count.
double ComputeMonthRetracements(std::vector<MonthEquityEntry>& months, const std::vector<std::string>& monthEnds);

// What FinishEquityMeasures needs besides the figures.
struct EquityFinishInputs {
  int32_t FixedSizing = 1;
  int32_t PortfolioSize = 1;
  double MoneyMarketRate = 0;  // percent a year
  double PctOfPerfect = 0;
  bool DebugFiles = false;     // write test_rrr%d.csv and test_kratio%d.csv (fixed sizing only)
  // The trades of the period for the select profits: SizedProfit and SizedReturnPct of each.
  std::vector<std::pair<float, float>> PeriodTrades;
  // The benchmark returns, from ComputeBenchmarkReturns (0 and 0 without a benchmark).
  double BenchmarkAvgAnnReturn = 0;
  double BenchmarkCpdAnnReturn = 0;
};

// The finishing steps, in order: Z-Ratio, month retracements, average position drawdown,
// averages, profit factor, equity extremes, percent profitable and end equity, deviations, net
// profit, percent averages, DailyROR, skew and kurtosis, percent of perfect, payoff and recovery
// factors, gain and annual returns, Sharpe ratio, K-Ratio, win/loss ratio, RRRatio, percent in
// market, select profits, RINA index and the benchmark returns.
void FinishEquityMeasures(EquityFigures& figures, const EquityFinishInputs& inputs, ReportRecord& report);

// The daily bars of the security with the symbol (letter case ignored) dated first..last, at
// most 10,000, and the security's category; empty when the symbol is empty or not in table sym of the securities database.
// The security is looked up under the database lock.
std::vector<Prices> ReadBenchmarkBars(const char* symbol, DayNumber first, DayNumber last,
                                      int32_t* category = nullptr);

// The benchmark's annual returns over the days first..last: the symbol looked up in table sym of
// the securities database (under the database lock), at most 10,000 daily bars read. With n
// bars from close c0 to close cn: average ((cn - c0) * 100 / c0) * 253 / n; compound the average
// when the period has fewer than 365 days, -101 when cn < 0, else ((cn / c0)^(253 / n) - 1) * 100.
// Both 0 when the symbol is empty, unknown or has no bars.
void ComputeBenchmarkReturns(const char* symbol, DayNumber first, DayNumber last, int32_t dayCount,
                             double& avgAnnReturn, double& cpdAnnReturn);

}  // namespace mv
