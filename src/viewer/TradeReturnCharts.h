// The charts of single trades' returns: the trade returns over time and sorted for the fixed and
// variable equity reports (from the equity detail file), every chart of the Trades Report drawn
// from the points detail file "ptd%d.csv" (accrued returns, position count, trade returns over
// time and sorted, monthly, quarterly and annual net profit, the efficiency charts), the returns
// of all trades against those of the portfolio and the average return by days held (from the
// trade rows of table dtl).
//
// Also what the trade-based charts share: the analysis's trade rows and the rule that says
// whether a trade belongs to the chosen portfolio size of a report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/ResultsRecords.h"
#include "viewer/AnalysisCharts.h"

namespace mv {

// The symbol of a trade line's description: the text after the first "shares ", at most 25
// characters, cut before the first " @"; empty when "shares " is absent.
std::string ExtractSharesSymbol(std::string_view description);

// The returns of the closed trades of an equity detail file, keyed by the exit line's date text
// followed by the symbol, in percent.
using ExitReturnMap = std::unordered_map<std::string, double>;

// Fills the map from the equity detail file: every entry line ("Buy " but not "Buy Cover", or
// "Sell Short") puts its symbol and column 3 into an open-entry book; every exit line ("Sell "
// but not "Sell Short", or "Buy Cover") takes the first entry of its symbol (case-insensitive)
// found searching from the book's second entry to its last and then its first, computes the
// return and removes the entry. An exit with no entry is ignored. Returns 1 when the file cannot
// be opened, else 0. `side` is not used.
int IndexExitReturns(ExitReturnMap& map, const std::string& path, int32_t side);

// Whether the trade belongs to the portfolio of the report kind (0 fixed: fport flags, 1
// variable: vport, 2 trades: port) and size: the flag numbered like the size, the "00" flag above
// 20; size 0 ("[All]") takes every trade.
bool TradeInPortfolio(const TradeDetailRecord& trade, int32_t reportKind, int32_t portfolioSize);
// The trade amount of the size: vareqty numbered like it, vareqty00 above 20 (size 1 for "[All]").
double TradeAmountOfSize(const TradeDetailRecord& trade, int32_t portfolioSize);

// The trade rows of the analysis folder in stored order; empty when the table is absent.
std::vector<TradeDetailRecord> ReadAnalysisTrades(const std::string& folder);
// The same rows one at a time, each in one record that `visit` sees (and may not keep).
// `readFields` (field numbers of table dtl ended by -1) reads only those fields, the others
// left zero; null reads all.
void ForEachAnalysisTrade(const std::string& folder, const int* readFields,
                          const std::function<void(const TradeDetailRecord&)>& visit);

// The points detail file of a portfolio size ("ptd0.csv" for "[All]").
std::string PointsDetailPath(const std::string& folder, int32_t portfolioSize);

// Kinds 4 and 5 (slots 5 and 6) and the efficiency kinds 24 to 26 (slot 14) of the equity
// reports. 1 when the equity detail file cannot be opened.
int BuildTradeReturnChart(const AnalysisChartJob& job);
// Kinds 3, 4, 5, 7, 15, 20, 23 and 24 to 26 of the Trades Report. 1 when the points detail file
// cannot be opened.
int BuildTradesReportChart(const AnalysisChartJob& job);
// Kind 29, slot 16.
int BuildAllVersusPortfolioChart(const AnalysisChartJob& job);
// Kind 30, slot 17.
int BuildDaysHeldChart(const AnalysisChartJob& job);

// The x of the date of a day number at 12:30:00, for the charts whose points lie in order on a
// position axis and take the n-th day after a base day as their x (day numbers too early for an
// eight-digit date included).
double AnalysisChartDayX(const ChartSurface& surface, DayNumber day);

// The sorted order of the sorted-returns charts: the returns of 0 or more in ascending order,
// then the negative ones in ascending order (the largest loss first).
void SortReturnsForChart(std::vector<double>& returns);

}  // namespace mv
