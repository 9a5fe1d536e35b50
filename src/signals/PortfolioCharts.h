// The charts of the Portfolio Manager: the twenty-one chart views of its "View:" combo (equity
// against a benchmark, cash, drawdowns, position count, underwater, periodic profit, trade
// returns, efficiency and excursions), each drawn on a ChartSurface from the portfolio's ledger
// rows, positions and transactions. Every build starts from a cleared chart dressed in the
// view's chart-settings slot and ends with the chart laid out again; nothing of a previous view
// survives. The builders read memory only (the benchmark's bars are read beforehand by
// ReadPortfolioBenchmark) and never change the positions they are given: the excursion views
// widen each trade's price range on a copy. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "charts/ChartControl.h"
#include "charts/ChartSlots.h"
#include "charts/ChartSurface.h"
#include "signals/Portfolio.h"

namespace mv {

// The chart views (item data of the "View:" combo) and the slot each draws with; -1 for a view
// that is no chart (0 to 3 are the listings and the report).
int32_t PortfolioChartSlot(int32_t view);

// A deposit (amount above 0) or withdrawal (below 0) of the portfolio.
struct PortfolioCashFlow {
  DayNumber day = 0;
  double amount = 0;
};
// The deposits and withdrawals: cash transactions that are not gains (`includegl` 0), in date
// order.
std::vector<PortfolioCashFlow> PortfolioCashFlows(const std::vector<PortfolioActivity>& transactions);

// The benchmark bought with the portfolio's money: a capital that starts at `startEquity` and
// takes every deposit and withdrawal, spent on shares at the close of the first bar dated
// exactly on a plotted day; after that each day's new money buys (a withdrawal sells) shares at
// that day's close. One value per day of `days` (ascending): the shares' worth at the close of
// the last bar on or before the day, or kChartNoValue before the first purchase. Empty bars give
// only empty values.
std::vector<double> SimulateBenchmark(double startEquity, const std::vector<Prices>& bars,
                                      const std::vector<PortfolioCashFlow>& flows, const std::vector<DayNumber>& days);

// What a chart view is drawn from.
struct PortfolioChartData {
  PortfolioRecord portfolio{};
  const std::vector<PortfolioActivity>* transactions = nullptr;
  const std::vector<PortfolioPosition>* positions = nullptr;
  const std::vector<PortfolioDayRow>* rows = nullptr;
  // The benchmark's daily bars; empty: the equity views draw no benchmark series.
  std::vector<Prices> benchmarkBars;
  // A slot's settings; null: the program's slots in memory.
  std::function<ChartSlotSettings(int32_t)> slotSettings;
  int dpiY = 96;  // the screen's vertical dots per inch (the underwater view's top panel)
};

// The benchmark's daily bars from the portfolio's start date to the last end-of-day row: none
// when the portfolio names no benchmark, or the symbol is unknown or has no bars.
std::vector<Prices> ReadPortfolioBenchmark(const PortfolioRecord& portfolio, const std::vector<PortfolioDayRow>& rows,
                                           PortfolioMarket& market);

// Draws the chart view on the surface: sets the view's slot up (recorded in `slot`), adds the
// view's panel and series and their points, lays the chart out and has it repainted (through
// the charts thread with the new charts method when a control is given). A view that is no
// chart draws nothing and leaves `slot`. Returns 0.
int BuildPortfolioChart(ChartSurface& surface, int32_t view, const PortfolioChartData& data, int32_t& slot,
                        ChartControl* control = nullptr);

// The chart's preparation for a slot: cleared, then the date axis, the slot's colours and
// switches and its scale side.
void SetUpPortfolioChart(ChartSurface& surface, const ChartSlotSettings& settings);

}  // namespace mv
