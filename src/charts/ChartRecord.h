// The in-memory form of a chart: its display settings, its panels from top to bottom with the
// values drawn in each, and the state of the chart window that the stored chart text carries
// (name, notes, zoom position, the sector and symbol shown). The chart window's widgets show
// this state; everything that reads or writes a chart works on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "charts/ChartSymbolLists.h"
#include "core/MessageBox.h"
#include "setups/ChartValues.h"

namespace mv {

// The display settings of one chart window, in the order of the chart text's settings text
// (positions 1 to 36). Colours are 0x00BBGGRR values.
struct ChartSettings {
  int32_t panelSeparators = 0;        // 1
  int32_t panelBorders = 0;           // 2
  int32_t displayTitles = 0;          // 3
  int32_t displayXGrid = 0;           // 4
  int32_t displayYGrid = 0;           // 5
  int32_t backgroundColour = 0;       // 6
  int32_t foregroundColour = 0;       // 7
  int32_t gridColour = 0;             // 8
  int32_t gradientTopColour = 0;      // 9
  int32_t gradientBottomColour = 0;   // 10
  int32_t separatorColour = 0;        // 11 horizontal separator
  int32_t upColour = 0;               // 12
  int32_t downColour = 0;             // 13
  int32_t priceLineColour = 0;        // 14 new price values
  int32_t volumeLineColour = 0;       // 15 new volume values
  int32_t calculationLineColour = 0;  // 16 new calculation values
  int32_t outlineUpColour = 0;        // 17 candle outline
  int32_t outlineDownColour = 0;      // 18
  int32_t priceStyle = 0;             // 19 0 bar, 1 line, 2 candle, 3 bar (HLC)
  int32_t threeDCandles = 0;          // 20
  int32_t scaleAlignment = 0;         // 21 0 right, 1 left
  int32_t lineStudyToolbarHidden = 0; // 22
  int32_t lineStudyColour = 0;        // 23
  int32_t visibleBars = 0;            // 24 bars the zoom shows, -1 for all
  int32_t userTextColour = 0;         // 25
  int32_t zoomColour = 0;             // 26
  int32_t displayStyle = 0;           // 27 0 standard ... 7 candle volume
  double pfBoxSize = 0;               // 28 point and figure
  double pfReversal = 0;              // 29
  double renkoBoxSize = 0;            // 30
  double kagiReversal = 0;            // 31
  double kagiPointsOrPercent = 0;     // 32
  double breakSize = 0;               // 33 three line break
  int32_t periodicity = 0;            // 34 0 daily ... 4 yearly, 5 to 12 two- to nine-day
  int32_t rightSpace = 0;             // 35 never below 0
  int32_t scaleType = 0;              // 36 0 linear, 1 log

  bool operator==(const ChartSettings&) const = default;
};

// One panel of a chart window.
struct ChartPanel {
  int32_t number = 0;              // 0 for the top panel, then 1, 2 ... without gaps
  WindowHandle window = nullptr;   // the chart window's control host when the panel was added
  int32_t reserved = 0;
  double height = 0;               // share of the chart height in percent
  int32_t savedTop = -1;           // the panel's top in the control; -1 when unknown
  int32_t savedBottom = -1;
  std::vector<ChartValue> values;  // ordered by kind, then by the order of addition
};

// The part of a chart window that the chart record and the panel operations work on.
struct ChartWindow {
  std::string name;   // the chart's name (the cht row)
  std::string title;  // the window title
  std::string notes;
  std::vector<ChartPanel> panels;  // in panel order
  ChartSettings settings;
  int32_t zoomPosition = 0;        // position of the view's zoom slider
  ChartViewCombos view;            // the view's sector and symbol combos
  std::string switchChartName;     // set while "Switch Chart" loads another chart
  bool isStored = false;           // opened from a stored chart
  bool isChanged = false;          // values, panels or settings edited since the last save
  int32_t signalContext = 0;       // the context a result chart's indicator is evaluated in
  WindowHandle hostWindow = nullptr;
  WindowHandle controlWindow = nullptr;  // the window that hosts the chart control
  // What the chart shows now: the sector and symbol texts and the symbol's exchange, as the
  // last load of the series set them.
  std::string sectorName;
  std::string symbolName;
  int32_t exchangeId = 0;
  // A chart that always shows one symbol (a chart tab of another window).
  bool fixedSymbol = false;
  int32_t fixedSymbolId = 0;
  int32_t fixedExchangeId = 0;
  std::string fixedSymbolName;
  // Day numbers of a period to bring into view at the next load (0 = none); cleared once used.
  int32_t focusFirstDay = 0;
  int32_t focusLastDay = 0;
};

}  // namespace mv
