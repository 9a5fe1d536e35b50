/*
 * Works out the chart window's context menu and runs its commands. ChartPanelAt and
 * FindChartSelection turn a mouse position and the control's selected series into a
 * ChartMenuContext, from which ChartMenuDisabled and BuildChartMenu make the menu.
 * ChartMenuToolCommand maps menu ids onto toolbar tool ids for RunChartToolCommand. The delete,
 * panel and zoom commands change the ChartWindow model and the ChartControl together and report in
 * a ChartCommandOutcome whether the caller should reload or mark the chart changed. Saving passes
 * the control's panel edges to SaveChart through a small adapter.
 */
#include "charts/ChartMenu.h"

#include <algorithm>
#include <set>

#include "charts/ChartOpen.h"
#include "charts/ChartPanels.h"
#include "charts/ChartStore.h"
#include "charts/ChartRefresh.h"
#include "core/MessageBox.h"

namespace mv {

namespace {

// Menu texts indexed by study type 0 to 12, the same numbers kTools gives the line-study tools;
// BuildChartMenu adds each one's type to kMenuEllipse.
constexpr const char* kStudyTexts[] = {"&Ellipse",          "&Rectangle",
                                       "&Trend Line",       "&Speed Lines",
                                       "&Gann Fan",         "&Fibonacci Arcs",
                                       "&Fibonacci Fan",    "&Fibonacci Retracements",
                                       "&Fibonacci Time Zones", "&Tirone Levels",
                                       "&Quadrant Lines",   "&Raff Regression",
                                       "&Error Channels"};

// Each toolbar drawing command with the type name used for its timestamped key and its study type;
// -1 marks the text tool, which starts a text object instead of a line study.
constexpr ChartDrawingTool kTools[] = {
    {50001, "Ellipse", 0},        {50002, "Rectangle", 1},         {50003, "TrendLine", 2},
    {50004, "SpeedLines", 3},     {50005, "GannFan", 4},           {50006, "FibonacciArcs", 5},
    {50007, "FibonacciFan", 6},   {50008, "FibonacciRetracements", 7}, {50009, "FibonacciTimeZones", 8},
    {50010, "TironeLevels", 9},   {50011, "QuadrantLines", 10},    {50012, "RaffRegression", 11},
    {50013, "ErrorChannels", 12}, {50015, "Text", -1}};

// An enabled, non-separator entry without a submenu.
ChartMenuEntry Item(int command, const char* text) { return {command, text, true, false, {}}; }
ChartMenuEntry Separator() { return {0, "", true, true, {}}; }

}  // namespace

// Ids are gathered in a set so a command disabled by several rules appears once, and the result
// comes back sorted ascending. Example: one panel under the pointer (panelNumber 1, panelCount 1)
// holding one value, with a value selected, disables Delete Panel, Move Up, Move Down and Delete
// Value.
std::vector<int> ChartMenuDisabled(const ChartMenuContext& c) {
  std::set<int> off;
  // panelNumber 0 means the pointer is over no panel, as ChartPanelAt reports it, so no value or
  // panel command has a target.
  if (c.panelNumber == 0) off.insert({kMenuAddValue, kMenuEditValue, kMenuDeleteValue, kMenuPanelUp, kMenuPanelDown, kMenuDeletePanel});
  if (c.selectionState == 0) off.insert({kMenuEditValue, kMenuDeleteValue});
  // Selection state 3 is a text drawing, which can be deleted but not edited.
  if (c.selectionState == 3) off.insert(kMenuEditValue);
  if (c.panelCount == 1) {
    off.insert({kMenuDeletePanel, kMenuPanelUp, kMenuPanelDown});
    if (c.valuesOfOnlyPanel == 1) off.insert(kMenuDeleteValue);
  }
  if (c.panelNumber == 1) off.insert(kMenuPanelUp);
  // The bottom panel cannot move down.
  if (c.panelNumber != 0 && c.panelNumber == c.panelCount) off.insert(kMenuPanelDown);
  return {off.begin(), off.end()};
}

std::vector<ChartMenuEntry> BuildChartMenu(const ChartMenuContext& context) {
  ChartMenuEntry drawing{0, "&Drawing Tools", true, false, {}};
  // User Text is placed after the third study, so the submenu order is not the study-type order.
  for (int type : {0, 1, 2}) drawing.submenu.push_back(Item(kMenuEllipse + type, kStudyTexts[type]));
  drawing.submenu.push_back(Item(kMenuUserText, "User Text"));
  for (int type = 3; type < 13; ++type) drawing.submenu.push_back(Item(kMenuEllipse + type, kStudyTexts[type]));
  drawing.submenu.push_back(Separator());
  drawing.submenu.push_back(Item(kMenuClearDrawings, "&Clear All Drawings"));

  std::vector<ChartMenuEntry> menu = {
      Item(kMenuZoomIn, "Zoom &In"),
      Item(kMenuZoomOut, "Zoom &Out"),
      Item(kMenuZoomSelect, "&Zoom Select"),
      Item(kMenuZoomAll, "Zoom Out &Full"),
      Separator(),
      Item(kMenuAddValue, "&Add Chart Value"),
      Item(kMenuEditValue, "&Edit Chart Value"),
      Item(kMenuDeleteValue, "&Delete Chart Value"),
      Separator(),
      drawing,
      Item(kMenuToolbar, context.toolbarHidden ? "Show Line Study Toolbar" : "Hide Line Study Toolbar"),
      Separator(),
      Item(kMenuSettings, "&Chart Settings"),
      Item(kMenuNotes, "&Chart Notes"),
      Item(kMenuSwitch, "&Switch Chart"),
      Separator(),
      Item(kMenuPanelAbove, "&Add Panel Above"),
      Item(kMenuPanelBelow, "&Add Panel Below"),
      Item(kMenuPanelUp, "&Move Panel Up"),
      Item(kMenuPanelDown, "&Move Panel Down"),
      Item(kMenuDeletePanel, "&Delete Panel"),
      Separator(),
      Item(kMenuSave, "&Save Chart"),
      Item(kMenuSaveAs, "&Save Chart As..."),
      Item(kMenuSaveImage, "&Save Image to File..."),
      Separator(),
      Item(kMenuPrint, "&Print Chart..."),
  };
  // Entries whose command is in the disabled list are greyed; all others stay enabled.
  const std::vector<int> off = ChartMenuDisabled(context);
  for (ChartMenuEntry& entry : menu) {
    if (std::find(off.begin(), off.end(), entry.command) != off.end()) entry.enabled = false;
  }
  return menu;
}

// Returns 0 for commands that have no toolbar counterpart. The offsets map the zoom ids and the
// drawing ids range for range.
int ChartMenuToolCommand(int menuCommand) {
  if (menuCommand >= kMenuZoomIn && menuCommand <= kMenuZoomAll) return kToolZoomIn + (menuCommand - kMenuZoomIn);
  if (menuCommand >= kMenuEllipse && menuCommand <= kMenuErrorChannels) return kToolCrossHairs + (menuCommand - 14);
  if (menuCommand == kMenuUserText) return kToolText;
  if (menuCommand == kMenuClearDrawings) return kToolClearDrawings;
  return 0;
}

// Save on a chart that has never been stored turns into Save As, so a name is asked for.
int ResolveChartSaveCommand(int command, bool isStored) {
  return command == kMenuSave && !isStored ? kMenuSaveAs : command;
}

// Returns the 1-based panel whose vertical span holds y, bottom edge excluded; 0 when y falls in
// none.
int ChartPanelAt(const ChartControl& control, int y) {
  for (int i = 0; i < control.panelCount(); ++i) {
    if (y >= control.panelTop(i) && y < control.panelBottom(i)) return i + 1;
  }
  return 0;
}

// For a series whose name holds ".CLOSE", the first such occurrence is swapped for OPEN, HIGH and
// LOW, keeping what follows; 6 is the length of ".CLOSE". Example: "X.CLOSE.2" also gives
// "X.OPEN.2", "X.HIGH.2", "X.LOW.2".
std::vector<std::string> ChartValueSeriesNames(const std::string& seriesName) {
  std::vector<std::string> names{seriesName};
  const size_t at = seriesName.find(".CLOSE");
  if (at != std::string::npos) {
    for (const char* field : {".OPEN", ".HIGH", ".LOW"}) {
      names.push_back(seriesName.substr(0, at) + field + seriesName.substr(at + 6));
    }
  }
  return names;
}

// Returns the first value, in panel then value order, of which any OHLC sibling name is selected.
// Panel and value are 0-based indexes into the window.
ChartSelection FindChartSelection(const ChartWindow& window, const std::function<bool(const std::string&)>& isSelected) {
  ChartSelection selection;
  for (size_t p = 0; p < window.panels.size(); ++p) {
    const std::vector<ChartValue>& values = window.panels[p].values;
    for (size_t v = 0; v < values.size(); ++v) {
      bool hit = false;
      for (const std::string& name : ChartValueSeriesNames(values[v].seriesName)) {
        if (!name.empty() && isSelected(name)) {
          hit = true;
          break;
        }
      }
      if (!hit) continue;
      // Kind 4 (line study) gives state 2, kind 5 (text) gives 3, and every other kind gives 1.
      selection.state = values[v].kind == 4 ? 2 : values[v].kind == 5 ? 3 : 1;
      selection.panel = static_cast<int>(p);
      selection.value = static_cast<int>(v);
      selection.seriesName = values[v].seriesName;
      return selection;
    }
  }
  return selection;
}

const ChartDrawingTool* ChartDrawingToolFor(int toolCommand) {
  for (const ChartDrawingTool& tool : kTools) {
    if (tool.command == toolCommand) return &tool;
  }
  return nullptr;
}

// Point-and-figure charts do not zoom, so the step is returned as constructed. Example: 100
// records in view of 500 gives In 25 or Out 50; with 150 in total, Zoom Out becomes All.
ChartZoomStep ChartZoomStepFor(int toolCommand, int inView, int total, int displayStyle) {
  ChartZoomStep step;
  if (displayStyle == kStylePointAndFigure) return step;
  switch (toolCommand) {
    case kToolZoomIn:
      if (inView > 1) step = {ChartZoomStep::In, inView / 4};
      break;
    case kToolZoomOut:
      step = 2 * inView < total ? ChartZoomStep{ChartZoomStep::Out, inView / 2} : ChartZoomStep{ChartZoomStep::All, 0};
      break;
    case kToolZoomAll:
      step = {ChartZoomStep::All, 0};
      break;
    default:
      break;
  }
  return step;
}

// ---- Commands ----

ChartCommandOutcome DeleteChartSelection(WindowHandle owner, ChartWindow& window, ChartControl& control,
                                         const ChartSelection& selection) {
  // A missing or out-of-range selection returns the outcome untouched, so nothing reloads.
  ChartCommandOutcome outcome;
  if (selection.state == 0 || selection.panel < 0 || selection.panel >= static_cast<int>(window.panels.size())) {
    return outcome;
  }
  if (selection.state == 2 || selection.state == 3) {
    // Drawings go without a question and leave the chart unchanged.
    control.deleteDrawing(selection.state == 2 ? kDrawingLineStudy : kDrawingText, selection.seriesName);
    control.refresh();
    // The selection names a value of the chart, so one is removed.
    (void)RemoveChartValue(window, selection.seriesName);
    return outcome;
  }
  ChartPanel& panel = window.panels[static_cast<size_t>(selection.panel)];
  // The warning differs when this is the panel's last value, since the panel then goes as well.
  const std::string question = panel.values.size() <= 1 ? kDeleteLastItemQuestion : kDeleteItemQuestion;
  if (ShowMessageBox(owner, question, "Confirm Delete", MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) return outcome;
  const ChartValue& value = panel.values[static_cast<size_t>(selection.value)];
  // Kind-3 values are removed from the model only; other kinds also have every OHLC sibling series
  // removed from the control.
  if (value.kind == 3) {
    (void)RemoveChartValue(window, selection.seriesName);
  } else {
    for (const std::string& name : ChartValueSeriesNames(selection.seriesName)) control.removeSeries(name);
    (void)RemoveChartValue(window, selection.seriesName);
    // A panel left empty is removed, so no empty panel stays in the model.
    if (panel.values.empty()) RemoveChartPanel(window, selection.panel);
  }
  outcome.reload = true;
  outcome.changed = true;
  return outcome;
}

// panelNumber is 1-based. The last remaining panel cannot be deleted; the user is told why
// instead.
ChartCommandOutcome DeleteChartPanelCommand(WindowHandle owner, ChartWindow& window, int panelNumber) {
  ChartCommandOutcome outcome;
  if (panelNumber < 1 || panelNumber > static_cast<int>(window.panels.size())) return outcome;
  if (window.panels.size() <= 1) {
    ShowMessageBox(owner, kLastPanelText, "Panel Required", MB_OK | MB_ICONINFORMATION);
    return outcome;
  }
  if (ShowMessageBox(owner, kDeletePanelQuestion, "Confirm Delete", MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
    return outcome;
  }
  RemoveChartPanel(window, panelNumber - 1);
  outcome.reload = true;
  outcome.changed = true;
  return outcome;
}

ChartCommandOutcome ChartPanelCommand(ChartWindow& window, int command, int panelNumber) {
  ChartCommandOutcome outcome;
  const int count = static_cast<int>(window.panels.size());
  switch (command) {
    case kMenuPanelAbove:
    case kMenuPanelBelow: {
      // Outside every panel the new panel goes next to the top one.
      ChartPanel panel;
      // panelNumber 0 clamps to 1, so index 0 is split. A non-zero result means the split failed
      // and the outcome stays empty.
      if (SplitChartPanel(window, panel, std::max(panelNumber, 1) - 1, command == kMenuPanelAbove) != 0) break;
      outcome.reload = outcome.changed = true;
      break;
    }
    case kMenuPanelUp:
      if (panelNumber >= 2 && panelNumber <= count) {
        MoveChartPanel(window, panelNumber - 1, true);
        // Moves set only reload, not changed.
        outcome.reload = true;
      }
      break;
    case kMenuPanelDown:
      if (panelNumber >= 1 && panelNumber < count) {
        MoveChartPanel(window, panelNumber - 1, false);
        outcome.reload = true;
      }
      break;
    default:
      break;
  }
  return outcome;
}

ChartCommandOutcome RunChartToolCommand(WindowHandle owner, ChartWindow& window, ChartControl& control,
                                        int toolCommand) {
  ChartCommandOutcome outcome;
  // The control's command state is switched off and on again before any tool command runs.
  control.setCommandReady(false);
  control.setCommandReady(true);
  UpdateChartControl(&control);
  const ChartSettings& settings = window.settings;
  // Cross hairs toggle on the control's current state and report the new state to the caller.
  if (toolCommand == kToolCrossHairs) {
    const bool on = !control.crossHairs();
    control.setCrossHairs(on);
    outcome.crossHairsOn = on;
    return outcome;
  }
  if (const ChartDrawingTool* tool = ChartDrawingToolFor(toolCommand)) {
    // The timestamped key names both the drawing in the control and the value added below, so
    // FindChartSelection and DeleteChartSelection can find it later.
    const std::string key = MakeTimestampName(tool->typeName);
    if (tool->studyType < 0) {
      control.setDrawingColour(settings.userTextColour);
      control.setFontSize(kUserTextSize);
      control.setFontName(kUserTextFont);
      control.startTextObject(key);
    } else {
      control.setDrawingColour(settings.lineStudyColour);
      control.startLineStudy(tool->studyType, key);
    }
    ChartValue value;
    value.kind = tool->studyType < 0 ? 5 : 4;
    value.seriesName = key;
    // The panel was made or looked up just before, so it exists.
    (void)AddChartValue(window, 0, std::move(value));
    return outcome;
  }
  if (toolCommand == kToolClearDrawings) {
    if (ShowMessageBox(owner, kRemoveDrawingsQuestion, "Confirm Remove", MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES) {
      control.removeDrawings();
      outcome.reload = true;
    }
    return outcome;
  }
  if (toolCommand == kToolZoomSelect) {
    if (settings.displayStyle == kStylePointAndFigure) return outcome;
    control.setZoomColour(settings.zoomColour);
    // The owner window's handle is given to the control as the window to notify when the zoom
    // selection ends.
    control.setZoomNoticeWindow(reinterpret_cast<intptr_t>(owner));
    control.zoomSelect();
    return outcome;
  }
  const ChartZoomStep step =
      ChartZoomStepFor(toolCommand, control.recordsInView(), control.recordCount(), settings.displayStyle);
  switch (step.action) {
    case ChartZoomStep::None:
      return outcome;
    case ChartZoomStep::In:
      control.zoomIn(step.records);
      break;
    case ChartZoomStep::Out:
      control.zoomOut(step.records);
      break;
    case ChartZoomStep::All:
      control.showAll();
      break;
  }
  control.refresh();
  outcome.zoomChanged = true;
  // Only a zoom that actually happened refreshes the control and updates the scroll bar.
  outcome.scrollBar = ChartZoomChanged(window, control);
  // Zoom Out Full stores -1, meaning all bars are visible.
  if (toolCommand == kToolZoomAll) window.settings.visibleBars = -1;
  return outcome;
}

// Takes every field from the edited copy except the identity fields (kind, title, series name,
// sequence and the reserved and snap fields), which stay as they were in the target.
void ApplyEditedChartValue(ChartValue& target, const ChartValue& edited) {
  ChartValue merged = edited;
  merged.kind = target.kind;
  merged.title = target.title;
  merged.reserved = target.reserved;
  merged.snapText = target.snapText;
  merged.reservedFlag = target.reservedFlag;
  merged.sequence = target.sequence;
  merged.seriesName = target.seriesName;
  target = std::move(merged);
}

namespace {
// Gives SaveChart the panel edges of the live control through the ChartPanelEdges interface; it
// holds a reference, so it must not outlive the control.
class ViewPanelEdges : public ChartPanelEdges {
 public:
  explicit ViewPanelEdges(const ChartControl& control) : control_(control) {}
  int PanelCount() const override { return control_.panelCount(); }
  int PanelTop(int panel) const override { return control_.panelTop(panel); }
  int PanelBottom(int panel) const override { return control_.panelBottom(panel); }

 private:
  const ChartControl& control_;
};
}  // namespace

// Returns 1 when SaveChart fails, leaving isChanged as it was; otherwise clears it and returns 0.
int SaveChartFromView(WindowHandle owner, ChartWindow& window, const ChartControl& control) {
  const ViewPanelEdges edges(control);
  if (SaveChart(owner, window, &edges) != 0) return 1;
  window.isChanged = false;
  return 0;
}

// The name, stored flag and title are set whether or not the save succeeds.
int SaveChartAsFromView(WindowHandle owner, ChartWindow& window, const ChartControl& control, const std::string& name) {
  window.name = name;
  window.isStored = true;
  const int result = SaveChartFromView(owner, window, control);
  window.title = "Chart - " + name;
  return result;
}

}  // namespace mv
