// The chart view's context menu and drawing-tool commands: which panel and which value a right
// click finds, the menu built for it with the items it disables, and what the value, panel,
// drawing and zoom commands do to the chart window and to the chart control. The dialogs some
// commands open belong to the window layer; the commands here take their answers.
//
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "charts/ChartControl.h"
#include "charts/ChartPanels.h"
#include "charts/ChartRecord.h"

namespace mv {

// Commands the context menu returns.
enum ChartMenuCommand : int {
  kMenuAddValue = 1,
  kMenuEditValue = 2,
  kMenuDeleteValue = 3,
  kMenuNotes = 4,
  kMenuPanelAbove = 5,
  kMenuPanelUp = 6,
  kMenuPanelDown = 7,
  kMenuDeletePanel = 8,
  kMenuSave = 9,
  kMenuSaveAs = 10,
  kMenuSaveImage = 11,
  kMenuPrint = 12,
  kMenuSettings = 13,
  kMenuEllipse = 15,  // 15 to 27: the line studies, in their type order
  kMenuErrorChannels = 27,
  kMenuClearDrawings = 28,
  kMenuToolbar = 29,
  kMenuUserText = 30,
  kMenuPanelBelow = 31,
  kMenuZoomIn = 32,
  kMenuZoomOut = 33,
  kMenuZoomSelect = 34,
  kMenuZoomAll = 35,
  kMenuSwitch = 36,
};

// Commands of the drawing toolbar, which the menu's zoom and drawing items send on.
enum ChartToolCommand : int {
  kToolCrossHairs = 50000,
  kToolEllipse = 50001,  // 50001 to 50013: line studies 0 to 12
  kToolErrorChannels = 50013,
  kToolClearDrawings = 50014,
  kToolText = 50015,
  kToolZoomIn = 50016,
  kToolZoomOut = 50017,
  kToolZoomSelect = 50018,
  kToolZoomAll = 50019,
};

// One entry of the menu: a command with its text, a separator, or a submenu (command 0 and
// entries of its own).
struct ChartMenuEntry {
  int command = 0;
  std::string text;
  bool enabled = true;
  bool separator = false;
  std::vector<ChartMenuEntry> submenu;
};

// What a right click found.
struct ChartMenuContext {
  int panelNumber = 0;     // the panel under the cursor from 1; 0 for none
  int selectionState = 0;  // 0 nothing selected, 1 a series, 2 a line study, 3 a text object
  int panelCount = 0;
  int valuesOfOnlyPanel = 0;  // with one panel: how many values it holds
  bool toolbarHidden = false;
};

// The items a click disables, in ascending order.
std::vector<int> ChartMenuDisabled(const ChartMenuContext& context);
// The menu for a click, in its order, with the disabled items marked.
std::vector<ChartMenuEntry> BuildChartMenu(const ChartMenuContext& context);
// The toolbar command a menu item sends (zoom, drawing and clear items); 0 for any other item.
int ChartMenuToolCommand(int menuCommand);
// "&Save Chart" on a chart that was never stored acts as "&Save Chart As...".
int ResolveChartSaveCommand(int command, bool isStored);

// The panel (numbered from 1) whose top and bottom edges hold `y`, a pixel row of the chart
// control; 0 when none does.
int ChartPanelAt(const ChartControl& control, int y);

// The value the user selected: the first value, panel by panel, whose series is selected; a
// price value (its name ending in ".CLOSE") is found through any of its four names.
struct ChartSelection {
  int state = 0;  // 0 none, 1 a series, 2 a line study, 3 a text object
  int panel = -1;
  int value = -1;
  std::string seriesName;
};
ChartSelection FindChartSelection(const ChartWindow& window, const std::function<bool(const std::string&)>& isSelected);
// The names of a value's series: for a ".CLOSE" name also its ".OPEN", ".HIGH" and ".LOW" names.
std::vector<std::string> ChartValueSeriesNames(const std::string& seriesName);

// The drawing tool of a toolbar command 50001 to 50013 or 50015: the type name its keys start
// with and its study type (-1 for text). Null for any other command.
struct ChartDrawingTool {
  int command;
  const char* typeName;
  int studyType;
};
const ChartDrawingTool* ChartDrawingToolFor(int toolCommand);

// The zoom the toolbar's zoom commands make: Zoom In by a quarter of the records in view when
// more than one is in view; Zoom Out by half when twice the records in view are fewer than all
// of them, else all; nothing with the Point and Figure style.
struct ChartZoomStep {
  enum Action { None, In, Out, All };
  Action action = None;
  int records = 0;
};
ChartZoomStep ChartZoomStepFor(int toolCommand, int inView, int total, int displayStyle);

// ---- Commands ----

inline constexpr const char* kDeleteItemQuestion = "Are you sure you want to delete the selected item?";
inline constexpr const char* kDeleteLastItemQuestion =
    "Are you sure you want to delete the selected item?  Since this is the last item on the panel, the entire "
    "panel will also be deleted.";
inline constexpr const char* kDeletePanelQuestion = "Are you sure you want to delete the selected panel?";
inline constexpr const char* kLastPanelText = "The last panel on the chart cannot be removed";
inline constexpr const char* kRemoveDrawingsQuestion = "Are you sure you want to remove all Drawings?";
// The font of user text. The stored name keeps its spelling; the surface takes a sans-serif face.
inline constexpr const char* kUserTextFont = "Ariel";
inline constexpr int kUserTextSize = 11;

// What a command leaves for the window to do.
struct ChartCommandOutcome {
  bool reload = false;       // load the series again
  bool changed = false;      // mark the chart changed
  bool zoomChanged = false;  // the zoom changed: the scroll bar takes `scrollBar`
  ChartScrollBar scrollBar;
  bool crossHairsOn = false; // the cross hairs were turned on: watch for the control turning them off
};

// "&Delete Chart Value" of the selection: a drawing goes at once; a series after the question
// (Yes), with its panel when it was the panel's last value and not an indicator.
ChartCommandOutcome DeleteChartSelection(WindowHandle owner, ChartWindow& window, ChartControl& control,
                                         const ChartSelection& selection);
// "&Delete Panel" of panel `panelNumber` (from 1).
ChartCommandOutcome DeleteChartPanelCommand(WindowHandle owner, ChartWindow& window, int panelNumber);
// "&Add Panel Above"/"&Add Panel Below", "&Move Panel Up"/"&Move Panel Down".
ChartCommandOutcome ChartPanelCommand(ChartWindow& window, int command, int panelNumber);
// A toolbar command 50000 to 50019. The zoom commands store the records then in view as the
// chart's visible bar count (-1 after Zoom Out Full).
ChartCommandOutcome RunChartToolCommand(WindowHandle owner, ChartWindow& window, ChartControl& control,
                                        int toolCommand);

// "&Edit Chart Value" of a series: the edited value's fields replace the selected value's, except
// its kind, title, field 6 and fields 13 and 14 of the stored value order (and what is kept in
// memory only).
void ApplyEditedChartValue(ChartValue& target, const ChartValue& edited);

// "&Save Chart": the chart stored under its name with the panel heights the control shows; the
// change mark cleared. "&Save Chart As..." first takes the new name, marks the chart stored and
// names the window "Chart - <name>". 0 when written.
[[nodiscard]] int SaveChartFromView(WindowHandle owner, ChartWindow& window, const ChartControl& control);
[[nodiscard]] int SaveChartAsFromView(WindowHandle owner, ChartWindow& window, const ChartControl& control,
                                      const std::string& name);

}  // namespace mv
