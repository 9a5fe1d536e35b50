// Filling a chart control from a chart window: the prices of the selected symbol or sector index
// are read from the price store, every value of every panel becomes control series (prices,
// volume, calculations with their zero lines, indicator markers), the panels get their saved
// edges back, and the visible range is set. LoadAllChartSeries works out what is selected;
// LoadChartSeries does the work.
//
// Series names are unique within one load and in capitals: a price value "<SYMBOL>.OPEN", ".HIGH",
// ".LOW", ".CLOSE" (the symbol's "." turned to blanks; "<SYMBOL> (2).CLOSE" for a second value of
// the same symbol), a volume value "<SYMBOL> VOLUME", a calculation the first 25 characters of
// its formula, an empty panel "EMPTY", "EMPTY1", ..., a zero line "ZERO1", ..., an indicator
// "0Signals", "1Signals", ....
//
// Main thread only; the symbol table is read under the database lock.
#pragma once

#include <cstdint>
#include <string>

#include "charts/ChartControl.h"
#include "charts/ChartPanels.h"
#include "charts/ChartRecord.h"

namespace mv {

// What a load shows: a sector index, or a symbol (-1 when no symbol row is selected), with the
// sector and symbol texts and the symbol's exchange that the window takes over.
struct ChartSymbolSelection {
  bool isSectorIndex = false;
  std::string sectorIndexName;
  int32_t symbolId = -1;
  std::string sectorText;
  std::string symbolText;
  int32_t exchangeId = 0;
  bool operator==(const ChartSymbolSelection&) const = default;
};

// The selection of the window: its fixed symbol; else a sector index name of the symbol combo
// (rows that are names); else the selected symbol row, with the sector text from the sector
// combo ("[All Securities]" and "[All Indexes]" give "All Securities", "[All Sectors]" the
// symbol row's text, another row its own text, no row nothing).
ChartSymbolSelection SelectChartSymbol(const ChartWindow& window);

// What the view does after a load: set its scroll bar from the control (a focus period was
// brought into view), or scroll to the end.
struct ChartLoadOutcome {
  bool scrollBarSet = false;
  ChartScrollBar scrollBar;
  bool scrollToEnd = false;
};

// Clears the control and fills it from the window for the selection. Without bars the chart
// stays empty. The control's repaint (or, with an indicator value, the refresh of
// ChartRefreshFor) ends the load.
ChartLoadOutcome LoadChartSeries(ChartWindow& window, ChartControl& control, const ChartSymbolSelection& selection);

// LoadChartSeries for the window's selection, then the control's repaint.
ChartLoadOutcome LoadAllChartSeries(ChartWindow& window, ChartControl& control);

// The name of a calculation's series before it is made unique: the first 25 characters of the
// formula without carriage returns and line feeds.
std::string CalculationSeriesText(const std::string& formula);

}  // namespace mv
