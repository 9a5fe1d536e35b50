// The charts of a Detailed Analysis window: the chart kinds its "View:" combos offer, which
// builder draws each kind and with which chart-settings slot, the dispatcher that clears the
// chart, hands the work to the builder and then dresses the chart in the slot's settings, and
// the steps every builder shares (a dated point's x, the series procedure, bars coloured by
// sign, the "ZERO" line).
//
// Builders read only what the Detailed Analysis run left in the analysis folder (table dta, the
// equity and points detail files) and draw on a ChartSurface; nothing survives a build but the
// slot recorded in the window's state. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "charts/ChartControl.h"
#include "charts/ChartSlots.h"
#include "charts/ChartSurface.h"
#include "core/Dates.h"
#include "core/MessageBox.h"
#include "viewer/AnalysisWindowState.h"

namespace mv {

// Chart kinds (the item data of the "View:" entries).
enum AnalysisChartKind : int32_t {
  kChartUnrealizedEquity = 1,
  kChartRealizedEquity = 2,
  kChartPositionCount = 3,
  kChartTradeReturnsOverTime = 4,
  kChartTradeReturnsSorted = 5,
  kChartRealizedAndUnrealized = 6,
  kChartAccruedReturns = 7,
  kChartMonteCarloAnnualReturns = 8,
  kChartMonteCarloPercentProfitable = 9,
  kChartMonteCarloMaximumDrawdowns = 10,
  kChartMonteCarloTradeReturns = 11,
  kChartUnderwater = 12,
  kChartMonthlyRealized = 13,
  kChartMonthlyUnrealized = 14,
  kChartMonthlyTrades = 15,
  kChartEquityCurve = 16,
  kChartEquityDrawdowns = 17,
  kChartAnnualRealized = 18,
  kChartAnnualUnrealized = 19,
  kChartAnnualTrades = 20,
  kChartQuarterlyRealized = 21,
  kChartQuarterlyUnrealized = 22,
  kChartQuarterlyTrades = 23,
  kChartEntryEfficiency = 24,
  kChartExitEfficiency = 25,
  kChartTotalEfficiency = 26,
  kChartFavorableExcursion = 27,
  kChartAdverseExcursion = 28,
  kChartAllVersusPortfolio = 29,
  kChartDaysHeld = 30,
  kChartShiftAnnualReturn = 31,
  kChartShiftMonteCarlo = 32,
};

enum class AnalysisChartBuilder {
  Equity,
  TradeReturn,
  TradesReport,
  MonteCarlo,
  Underwater,
  MonthlyProfit,
  QuarterlyProfit,
  AnnualProfit,
  Excursion,
  AllVersusPortfolio,
  DaysHeld,
  ShiftAnnualReturn,
  ShiftMonteCarlo,
};

// One row of the table of chart kinds.
struct AnalysisChartKindEntry {
  int32_t kind;
  const char* view;  // the "View:" entry
  AnalysisChartBuilder builder;  // for the equity reports (kinds 0, 1); for the Trades Report
                                 // only kinds, its own builder
  int32_t slot;      // the chart-settings slot the builder sets
  int32_t flag;      // the builder's fourth argument: 0 realized, 1 unrealized (periodic profit),
                     // 1 (excursion); -1 none
  bool tradesReportOnly;
};
// The 32 chart kinds in kind order.
const std::vector<AnalysisChartKindEntry>& AnalysisChartKinds();
// The row of a kind; null for a kind outside the table.
const AnalysisChartKindEntry* FindAnalysisChartKind(int32_t kind);

// The builder a report kind and chart kind go to, and its fourth argument. The Trades Report
// (2) sends 30, 29, 27 and 28 to their own builders and every other kind to the trades-report
// builder; the equity reports follow the table, and a kind outside it goes to the equity
// builder, which draws nothing for it.
struct AnalysisChartRoute {
  AnalysisChartBuilder builder = AnalysisChartBuilder::Equity;
  int32_t flag = -1;
};
AnalysisChartRoute RouteAnalysisChart(int32_t reportKind, int32_t chartKind);

// ---- One build ----

// What a build draws on and reads: the surface (and the same chart as a ChartControl, which the
// charts thread is handed for its repaint; null: the surface repaints itself), the window's
// state (its analysis folder and chart kind; the build records the slot in it), the report kind
// of "Report:", the number of "Portfolio Size:" (0 for "[All]"), the screen's vertical dots per
// inch, and the owner of the overflow message.
struct AnalysisChartJob {
  ChartSurface* surface = nullptr;
  ChartControl* control = nullptr;
  AnalysisWindowState* state = nullptr;
  int32_t reportKind = 0;
  int32_t portfolioSize = 1;
  int dpiY = 96;
  WindowHandle owner = nullptr;
};

// Draws the chart of the state's chart kind: clears the surface, runs the builder, applies the
// settings of the slot the builder recorded (the last one recorded when the builder records
// none), and has the chart repainted, through the charts thread unless the old charts method is
// in use. Returns 0.
int BuildAnalysisChart(const AnalysisChartJob& job);

// ---- What the builders share ----

// The x of a dated point: that day at 12:30:00.
double AnalysisChartX(const ChartSurface& surface, DateInt date);
// The series procedure: adds the series to the panel with its colour and weight, then sets
// property 2 (the points follow).
void AddAnalysisSeries(ChartSurface& surface, const std::string& name, int type, int panel, int32_t colour,
                       int weight, int prop2);
// The colour of a bar coloured by its sign: value colour 1 at or above zero, value colour 2
// below.
int32_t SignColour(double value, const ChartSlotSettings& slot);
// The "ZERO" line: 0 at every x, in value colour 4.
void AddZeroLine(ChartSurface& surface, int panel, const std::vector<double>& xs, const ChartSlotSettings& slot);

// The limit of a day- or trade-indexed chart and its messages (title "Overflow").
constexpr int32_t kChartEntryLimit = 100000;
constexpr const char* kChartOverflowTitle = "Overflow";
constexpr const char* kChartDaysOverflowText = "An overflow of more than 100,000 days have been requested.";
constexpr const char* kChartPositionsOverflowText = "An overflow of more than 100,000 positions have been requested.";

}  // namespace mv
