// The charts that judge each trade against the price range it lived through: the entry, exit
// and total efficiency of every trade marked at its exit (kinds 24 to 26, drawn by the trade
// return and Trades Report builders), and the maximum favourable and adverse excursion charts
// (kinds 27 and 28) that scatter every trade by how far the price ran for or against it and by
// its result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/ResultsRecords.h"
#include "viewer/AnalysisCharts.h"

namespace mv {

// One trade's efficiency in percent, dated with its exit day.
struct TradeEfficiency {
  DateInt date = 0;
  double value = 0;
};

// The efficiencies of the chart kind (24 entry, 25 exit, 26 total) of the trades of the report
// kind's portfolio, in ascending exit-date order (trades of one day in stored order). A trade
// outside the portfolio, and one whose lowprice, highprice and maxrange are all 0, is left out.
// With buy, sell, high and low the trade's prices (a zero range giving 0):
//   entry: long (high - buy) / (high - low), short (buy - low) / (high - low);
//   exit:  long (sell - low) / (high - low), short (high - sell) / (high - low);
//   total: long (sell - buy) / (high - low), short (buy - sell) / (high - low).
std::vector<TradeEfficiency> ComputeTradeEfficiencies(std::vector<TradeDetailRecord> trades, int32_t chartKind,
                                                      int32_t reportKind, int32_t portfolioSize);

// The efficiency chart over the positions (their dates and x values): the invisible scale
// series "EFFICIENCY" (100 and 0 alternating) and one marker per efficiency at the first
// position of its exit day. An efficiency dated before the position walked (its exit is not
// among the positions) is passed over, so that it does not hold back the markers after it.
void DrawEfficiencyChart(ChartSurface& surface, const ChartSlotSettings& colours, const std::vector<DateInt>& dates,
                         const std::vector<double>& xs, const std::vector<TradeEfficiency>& efficiencies);

// The most trades an excursion chart holds, and the trade count from which it thins its markers.
constexpr int32_t kExcursionTradeLimit = 99999;
constexpr int32_t kExcursionThinningFrom = 500;

// One trade of an excursion chart: its excursion in tenths of a percent and its return.
struct TradeExcursion {
  int32_t x = 0;
  double result = 0;
};
// The excursions of the chart kind (27 favourable, 28 adverse) of the portfolio's trades in
// stored order, at most 99,999, each priced at its extremes (the largest of highprice, buy and
// sell; the smallest of lowprice, buy and sell) through the trade arithmetic with the Trade
// Settings, net of costs. An excursion below 0 is placed at 0.
std::vector<TradeExcursion> ComputeTradeExcursions(const std::vector<TradeDetailRecord>& trades, int32_t chartKind,
                                                   int32_t reportKind, int32_t portfolioSize,
                                                   const TradeSettings& settings);

// Kinds 27 and 28, slot 15. 1 when the analysis's settings row is missing (nothing drawn).
int BuildExcursionChart(const AnalysisChartJob& job);
// Draws the excursion chart of the trades: the invisible "Top" series from position 0 to the
// largest x, and one marker per trade (thinned from 500 trades on: one per x bucket and result
// rounded to a tenth), "Top" raised at each marker to the marker's height.
void DrawExcursionChart(ChartSurface& surface, const ChartSlotSettings& colours,
                        const std::vector<TradeExcursion>& trades);

}  // namespace mv
