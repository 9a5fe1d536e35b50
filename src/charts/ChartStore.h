// Stored charts: one row of table cht of the system database per chart (name, chart text, notes),
// written, read and deleted under the database lock; the settings of a new chart window; and the
// default name of a new chart.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "charts/ChartRecord.h"

namespace mv {

// What saving asks of the chart control: the pixel edges of its panels, by panel number.
class ChartPanelEdges {
 public:
  virtual ~ChartPanelEdges() = default;
  virtual int PanelCount() const = 0;
  virtual int PanelTop(int panel) const = 0;
  virtual int PanelBottom(int panel) const = 0;
};

// Sets each panel's height from the control: (bottom - top + 1) x 100 / (bottom of the last
// panel + 1), or 100 / panel count when the control reports no height.
void TakeChartPanelHeights(ChartWindow& window, const ChartPanelEdges& edges);

// Writes the window's chart to its row of cht (updated, or inserted when there is none). With
// `edges`, the panel heights are first taken from the control; without, the panels keep theirs.
// A chart text longer than the field holds is refused with a message naming the chart, and
// nothing is written. 0 when written, 1 when refused or the write failed (the record operation
// showed its box owned by `owner`).
int SaveChart(WindowHandle owner, ChartWindow& window, const ChartPanelEdges* edges);
// Names the window after the chart ("Chart - <name>") and, when cht has a row of that name, adds
// its notes, panels, values, settings, sector, symbol and zoom position to the window. Returns 0,
// also when there is no such row.
int LoadChart(WindowHandle owner, const std::string& name, ChartWindow& window);
// Deletes the row of that name. Returns 0; a database failure shows the record operation's box
// owned by `owner`.
int DeleteChart(WindowHandle owner, const std::string& name);

// The settings of a new chart window from the numbered settings of the system database (a
// visible bar count of 100), and its host window.
int InitChartWindow(WindowHandle host, ChartWindow& window);

// An open window of the main window: its class and title.
struct OpenWindowTitle {
  std::string windowClass;
  std::string title;
};
// "Chart<n>" for the first n of 1 to 9999 for which no chart window is titled "Chart - Chart<n>";
// empty when every number is taken.
std::string NextChartName(const std::vector<OpenWindowTitle>& openWindows);

}  // namespace mv
