// What a chart window does apart from its widgets: the content it builds from the request its
// opener hands over (a stored chart, a new chart with one value, the chart of a result), the
// default layout of a new chart, the question before a changed chart closes, and the sums of the
// view's arrows, scroll bar and zoom.
//
// Main thread only; the chart and symbol tables are read under the database lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "charts/ChartControl.h"
#include "charts/ChartPanels.h"
#include "charts/ChartRecord.h"
#include "charts/ChartSeriesLoad.h"
#include "charts/ChartStore.h"

namespace mv {

// One calculation row of a result chart's rule list: an entry and an exit formula and whether
// each is charted (a panel of its own, the calculations in it).
struct ChartRuleItem {
  std::string entry;
  std::string exit;
  bool chartEntry = false;
  bool chartExit = false;
};

// What an opener asks of a new chart window. The window owns it and frees it on every path.
struct ChartOpenRequest {
  enum Kind : int32_t { StoredChart = 0, NewWithValue = 1, ResultChart = 2 };
  int32_t kind = StoredChart;
  std::string chartName;      // kind 0
  ChartValue value;           // kind 1: shown beside the prices
  std::string sector;         // kinds 1 and 2 ("[All Sectors]" allowed)
  std::string symbol;         // kind 2
  std::string templateChart;  // kind 2: stored chart whose layout is used; empty for the default
  std::string entryString;    // kind 2
  std::string exitString;
  std::string orderText;      // order types of the indicator value
  int32_t firstDay = 0, lastDay = 0, context = 0;
  bool isShort = false;
  // Kind 2, optional: the calculations of extra panels, with their colours and the indicator's
  // trade-dates field.
  bool hasRuleList = false;
  std::vector<ChartRuleItem> rules;
  int32_t ruleEntryColour = 0, ruleExitColour = 0, tradeDatesFlag = 0;
};

// The windows' colours of the trade marks of a result chart: green entries, red exits.
inline constexpr int32_t kChartEntryMarkColour = 65280;
inline constexpr int32_t kChartExitMarkColour = 255;

// Settings of the system database that shape a new chart's default layout.
inline constexpr int32_t kSettingIncludeVolumePanel = 208;
inline constexpr int32_t kSettingIncludeAverageLine = 209;
inline constexpr const char* kDefaultAverageFormula = "mov(close, 30, simple)";

// The one-time tip a new chart window shows half a second after it opened.
inline constexpr int32_t kChartWindowTip = 3;

// Sets the control's twenty display properties from the window's settings, in the order of
// ChartSettingsProperties.
void ApplyChartSettings(const ChartWindow& window, ChartControl& control);

// "Chart - <name>" after taking the next free "Chart<n>" name.
void NameNewChart(ChartWindow& window, const std::vector<OpenWindowTitle>& openWindows);

// The default layout of a new chart: a fresh name; panel 0 (75 with a volume panel, else 100)
// with the price and, when setting 209 is on, the 30-day average; with setting 208 a panel of 25
// with the volume.
void BuildDefaultChartLayout(ChartWindow& window, const std::vector<OpenWindowTitle>& openWindows);

// A new chart view's combos: the shared symbol lists taken (LoadChartSymbolLists), the sectors
// filled with the first row selected and that sector's symbols, unless the chart shows a fixed
// symbol. The window's closing gives the lists back (FreeChartSymbolLists).
void PrepareChartView(WindowHandle owner, ChartWindow& window);

// The loads of the series a step made: how many, and what the last one asks of the view.
struct ChartLoads {
  int count = 0;
  ChartLoadOutcome last;
};

// The sector-changed and symbol-changed commands of the view: refill the symbols (and load the
// series unless `refillOnly`), or load the series.
void ChartSectorChanged(WindowHandle owner, ChartWindow& window, ChartControl& control, bool refillOnly,
                        ChartLoads& loads);
void ChartSymbolChanged(ChartWindow& window, ChartControl& control, ChartLoads& loads);

// Builds a new chart window's content from the request (null: the default layout), with the
// window's symbol lists loaded and its combos filled, and loads the series. A request of an
// unknown kind leaves the window empty. `openWindows` names the chart windows open already.
ChartLoads BuildChartContent(WindowHandle owner, ChartWindow& window, ChartControl& control,
                             const ChartOpenRequest* request, const std::vector<OpenWindowTitle>& openWindows);

// The question before a changed chart closes, with the chart's name.
std::string ChartSaveQuestion(const std::string& name);
inline constexpr const char* kChartSaveQuestionTitle = "Changed Chart";

// Asks a name for a chart never saved: true with the name, false when cancelled.
using ChartNameAsker = std::function<bool(std::string& name)>;

// Closing a chart window: a changed chart asks whether to save it (Yes saves it, under its name
// when it is stored, else under a name `askName` gives; a cancelled name saves nothing), then
// the control loses its drawings and its series. The window always closes. Returns 1 when the
// chart was written, else 0.
int CloseChartWindow(WindowHandle owner, ChartWindow& window, ChartControl& control, const ChartNameAsker& askName);

// A name or symbol a naming dialog refuses: the box it shows.
struct ChartNameRefusal {
  std::string text;
  std::string title;
};
// "Save Chart As . . .": the name without trailing blanks; false with the refusal when it is
// empty, holds one of ", ; | :" or is a stored chart's name (compared without case).
bool CheckSaveChartName(std::string& name, ChartNameRefusal& refusal);
// "Jump To Symbol": selects the first symbol row whose symbol equals the text (without trailing
// blanks and without case); false with the refusal when the text is empty or no row has it.
bool JumpToChartSymbol(ChartViewCombos& view, std::string text, ChartNameRefusal& refusal);

// The names of the stored charts, sorted without case.
std::vector<std::string> StoredChartNames();

// The stored chart a result chart takes as its template: text setting 368 with that sub-key,
// empty unless cht still holds a chart of that name.
std::string ResultChartTemplate(int32_t key);
inline constexpr int32_t kSettingChartTemplates = 368;

// The row an arrow of a combo selects: the previous or next row, wrapping at either end; -1
// for an empty combo.
int WrapComboRow(int current, int count, bool next);

// The view's scroll bar moves.
enum class ChartScrollKind { LineLeft, LineRight, PageLeft, PageRight, Thumb };
// What a scroll does to the control's visible range (records from 1) and the thumb. For a
// thumb move the control is first told that the last record is `total`, then the new range.
struct ChartScrollMove {
  bool moved = false;
  int first = 0;
  int last = 0;
  int thumb = 0;
  bool operator==(const ChartScrollMove&) const = default;
};
// `first`, `last`, `visible` and `total` as the control reports them, the bar as it stands and
// the new thumb position of a thumb move.
ChartScrollMove ChartScrollStep(ChartScrollKind kind, int first, int last, int visible, int total,
                                const ChartScrollBar& bar, int thumbPosition = 0);

// The zoom changed: the scroll bar set again from the control and the records in view kept as
// the visible bar count of the chart.
ChartScrollBar ChartZoomChanged(ChartWindow& window, const ChartControl& control);

}  // namespace mv
