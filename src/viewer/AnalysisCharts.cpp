/*
 * Routes a Detailed Analysis chart kind to the builder that draws it, and wraps that build in the
 * steps every chart shares. BuildAnalysisChart clears and primes the surface, asks
 * RouteAnalysisChart for a builder and flag, and runs it through RunBuilder. It then lays the
 * settings of the slot recorded in the window state over the drawing and has the chart repainted.
 * The kinds table is the only lookup behind routing; its row index is the kind minus one, so
 * FindAnalysisChartKind reaches a row without searching. The helpers at the end are what builders
 * call for x positions, series, sign colours and the zero line.
 */
#include "viewer/AnalysisCharts.h"

#include <algorithm>

#include "charts/ChartRefresh.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "viewer/EquityCharts.h"
#include "viewer/ExcursionCharts.h"
#include "viewer/MonteCarloCharts.h"
#include "viewer/TradeReturnCharts.h"

namespace mv {

namespace {

using B = AnalysisChartBuilder;

// Dispatches on the routed builder; only the monthly, quarterly and annual profit builders take
// the route's flag (0 realized, 1 unrealized). Each builder's return value comes back here, but
// BuildAnalysisChart casts it away.
int RunBuilder(const AnalysisChartJob& job, const AnalysisChartRoute& route) {
  switch (route.builder) {
    case B::Equity: return BuildEquityChart(job);
    case B::Underwater: return BuildUnderwaterChart(job);
    case B::MonthlyProfit: return BuildMonthlyProfitChart(job, route.flag);
    case B::QuarterlyProfit: return BuildQuarterlyProfitChart(job, route.flag);
    case B::AnnualProfit: return BuildAnnualProfitChart(job, route.flag);
    case B::TradeReturn: return BuildTradeReturnChart(job);
    case B::TradesReport: return BuildTradesReportChart(job);
    case B::MonteCarlo: return BuildMonteCarloChart(job);
    case B::Excursion: return BuildExcursionChart(job);
    case B::AllVersusPortfolio: return BuildAllVersusPortfolioChart(job);
    case B::DaysHeld: return BuildDaysHeldChart(job);
    case B::ShiftAnnualReturn: return BuildShiftAnnualReturnChart(job);
    case B::ShiftMonteCarlo: return BuildShiftMonteCarloChart(job);
  }
  // Reached only for a builder value outside the enumeration, since every named builder returns
  // from its own case.
  return 1;
}

}  // namespace

const std::vector<AnalysisChartKindEntry>& AnalysisChartKinds() {
  // Rows must stay in kind order with kind N at index N - 1, because FindAnalysisChartKind indexes
  // by kind - 1 instead of searching. A row inserted out of place would send every later kind to
  // the wrong builder and slot. Several kinds share a builder and slot, for example 8 to 11 all go
  // to the Monte Carlo builder with slot 9.
  static const std::vector<AnalysisChartKindEntry> kinds = {
      {1, "Unrealized Equity", B::Equity, 0, -1, false},
      {2, "Realized Equity", B::Equity, 1, -1, false},
      {3, "Position Count", B::Equity, 4, -1, false},
      {4, "Trade Returns Over Time", B::TradeReturn, 5, -1, false},
      {5, "Trade Returns Sorted", B::TradeReturn, 6, -1, false},
      {6, "Realized and Unrealized Equity", B::Equity, 2, -1, false},
      {7, "Accrued Returns", B::TradesReport, 7, -1, true},
      {8, "Monte Carlo Annual Returns", B::MonteCarlo, 9, -1, false},
      {9, "Monte Carlo Percent Profitable", B::MonteCarlo, 9, -1, false},
      {10, "Monte Carlo Maximum Drawdowns", B::MonteCarlo, 9, -1, false},
      {11, "Monte Carlo Trade Returns", B::MonteCarlo, 9, -1, false},
      {12, "Underwater Equity Curve", B::Underwater, 10, -1, false},
      {13, "Monthly Net Profit - Realized", B::MonthlyProfit, 8, 0, false},
      {14, "Monthly Net Profit - Unrealized", B::MonthlyProfit, 8, 1, false},
      {15, "Monthly Net Profit", B::TradesReport, 8, -1, true},
      {16, "Equity Curve", B::Equity, 3, -1, false},
      {17, "Equity Drawdowns", B::Equity, 11, -1, false},
      {18, "Annual Net Profit - Realized", B::AnnualProfit, 12, 0, false},
      {19, "Annual Net Profit - Unrealized", B::AnnualProfit, 12, 1, false},
      {20, "Annual Net Profit", B::TradesReport, 12, -1, true},
      {21, "Quarterly Net Profit - Realized", B::QuarterlyProfit, 13, 0, false},
      {22, "Quarterly Net Profit - Unrealized", B::QuarterlyProfit, 13, 1, false},
      {23, "Quarterly Net Profit", B::TradesReport, 13, -1, true},
      {24, "Entry Efficiency", B::TradeReturn, 14, -1, false},
      {25, "Exit Efficiency", B::TradeReturn, 14, -1, false},
      {26, "Total Efficiency", B::TradeReturn, 14, -1, false},
      {27, "Maximum Favorable Excursion", B::Excursion, 15, 1, false},
      {28, "Maximum Adverse Excursion", B::Excursion, 15, 1, false},
      {29, "Trade Returns - All Versus Portfolio", B::AllVersusPortfolio, 16, -1, false},
      {30, "Trade Returns By Days Held", B::DaysHeld, 17, -1, false},
      {31, "Parm Shifts - Average Annual Return", B::ShiftAnnualReturn, 18, -1, false},
      {32, "Parm Shifts - Monte Carlo Returns", B::ShiftMonteCarlo, 18, -1, false},
  };
  return kinds;
}

const AnalysisChartKindEntry* FindAnalysisChartKind(int32_t kind) {
  const auto& kinds = AnalysisChartKinds();
  // Kind 0, negatives and anything past the last row return null. Example: kind 5 reads kinds[4],
  // "Trade Returns Sorted".
  if (kind < 1 || kind > static_cast<int32_t>(kinds.size())) return nullptr;
  return &kinds[static_cast<size_t>(kind - 1)];
}

AnalysisChartRoute RouteAnalysisChart(int32_t reportKind, int32_t chartKind) {
  // The Trades Report never consults the table, so the table's builder column governs only the
  // equity reports. For example, kind 16 on report 2 goes to the trades-report builder, not
  // Equity.
  if (reportKind == 2) {
    switch (chartKind) {
      case kChartDaysHeld: return {B::DaysHeld, -1};
      case kChartAllVersusPortfolio: return {B::AllVersusPortfolio, -1};
      case kChartFavorableExcursion:
      case kChartAdverseExcursion: return {B::Excursion, 1};
      default: return {B::TradesReport, -1};
    }
  }
  const AnalysisChartKindEntry* entry = FindAnalysisChartKind(chartKind);
  // An unknown kind falls back to the equity builder with no flag instead of failing.
  if (!entry) return {B::Equity, -1};
  return {entry->builder, entry->flag};
}

int BuildAnalysisChart(const AnalysisChartJob& job) {
  // job.surface and job.state must be set; both are dereferenced without a check.
  ChartSurface& surface = *job.surface;
  // The surface is cleared and its base properties set before the builder runs, so nothing from
  // the previous chart remains and the builder's own settings override these defaults.
  surface.clearAll();
  surface.setProp7(false);
  surface.setProp15(true);
  surface.setProp34(0);
  (void)RunBuilder(job, RouteAnalysisChart(job.reportKind, job.state->chartKind));
  // Applied after the builder so it reads the slot the builder just recorded in the state, and so
  // the slot's settings are laid over what the builder drew.
  ApplySlotSettings(surface, AnalysisChartSlot(job.state->settingsSlot));
  // With the new charts method on, the repaint is posted to the charts thread, and only when a
  // control exists; with a null control nothing is posted here. Otherwise the surface refreshes
  // itself.
  if (NewChartsMethod.load() != 0) {
    if (job.control) (void)PostChartRefresh(job.control);
  } else {
    surface.refresh();
  }
  // Runs on both paths, after the repaint choice.
  surface.applyAndRedraw();
  return 0;
}

double AnalysisChartX(const ChartSurface& surface, DateInt date) {
  int year = 0, month = 0, day = 0;
  (void)DateIntToYmd(date, year, month, day);
  // Every dated point sits at 12:30:00 on its day, so all points of one date share one x. The
  // conversion's result is ignored, so the year, month and day passed on are whatever it left in
  // the zero-initialised values.
  return surface.dateX(year, month, day, 12, 30, 0);
}

void AddAnalysisSeries(ChartSurface& surface, const std::string& name, int type, int panel, int32_t colour,
                       int weight, int prop2) {
  // The series must exist before its colour and weight are set by name; prop2 comes last, and the
  // caller appends points afterwards.
  surface.addSeries(name, type, panel);
  surface.setSeriesColor(name, colour);
  surface.setSeriesWeight(name, weight);
  surface.setProp2(prop2);
}

// Example: 0 and 12.5 take value[0], while -0.01 takes value[1]; a NaN fails the test and also
// takes value[1].
int32_t SignColour(double value, const ChartSlotSettings& slot) { return value >= 0 ? slot.value[0] : slot.value[1]; }

void AddZeroLine(ChartSurface& surface, int panel, const std::vector<double>& xs, const ChartSlotSettings& slot) {
  // Always value[3] at weight 1; one zero point per x, so the line spans exactly the x values
  // passed in.
  AddAnalysisSeries(surface, "ZERO", kSeriesLine, panel, slot.value[3], 1, 2);
  for (double x : xs) surface.appendPoint("ZERO", x, 0);
}

}  // namespace mv
