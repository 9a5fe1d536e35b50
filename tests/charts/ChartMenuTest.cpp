// The chart view's context menu and drawing-tool commands without a window: the items a right
// click disables, the menu's order and texts, the selection found through a price series' four
// names, the zoom steps, and what the delete, panel and toolbar commands do to the chart and to
// a recording chart control.
#include <gtest/gtest.h>

#include <algorithm>

#include "charts/ChartMenu.h"
#include "charts/ChartPanels.h"
#include "charts/RecordingChart.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// True when `key` is `prefix` followed by the 17 digits of a timestamp.
bool IsTimestampedKey(const std::string& key, const std::string& prefix) {
  // Checking the length first rejects any key that is not exactly 17 characters longer than the
  // prefix, so "TRENDLINE 20241129101500123" passes with its 10-character prefix and 27 characters
  // in all.
  if (key.size() != prefix.size() + 17 || key.compare(0, prefix.size(), prefix) != 0) return false;
  // Only the characters after the prefix are tested; the compare above already matched the prefix
  // itself.
  for (size_t i = prefix.size(); i < key.size(); ++i)
    if (key[i] < '0' || key[i] > '9') return false;
  return true;
}

// One row of the enabling table. The name only labels a failing case in the output. The disabled
// list must be written in ascending order because both checks below compare it as a whole vector.
struct MenuEnablingCase {
  const char* name;
  ChartMenuContext context;
  std::vector<int> disabled;
};

// Read against the menu texts in the next test. Outside any panel, items 1, 2 and 3 and every
// panel move and delete are off. The top panel loses Move Panel Up (6) and the bottom one Move
// Panel Down (7). No selection greys Edit and Delete (2, 3), while user text greys only Edit. A
// lone panel loses 6, 7 and 8, and also Delete (3) when it holds a single value.
TEST(ChartMenu, DisabledItemsFollowPanelSelectionAndPanelCount) {
  // {panel under the cursor, selection state, panel count, values of the only panel}
  const MenuEnablingCase cases[] = {
      {"outside every panel", {0, 0, 2, 0}, {1, 2, 3, 6, 7, 8}},
      {"outside, a line study selected", {0, 2, 2, 0}, {1, 2, 3, 6, 7, 8}},
      {"top of two, nothing selected", {1, 0, 2, 0}, {2, 3, 6}},
      {"bottom of two, a series", {2, 1, 2, 0}, {7}},
      {"middle of three, a series", {2, 1, 3, 0}, {}},
      {"middle of three, a line study", {2, 2, 3, 0}, {}},
      {"middle of three, user text", {2, 3, 3, 0}, {2}},
      {"last of three, nothing", {3, 0, 3, 0}, {2, 3, 7}},
      {"one panel holding one value", {1, 1, 1, 1}, {3, 6, 7, 8}},
      {"one panel holding two values", {1, 1, 1, 2}, {6, 7, 8}},
      {"one panel, its value a text", {1, 3, 1, 1}, {2, 3, 6, 7, 8}},
      {"outside, one panel of one value", {0, 1, 1, 1}, {1, 2, 3, 6, 7, 8}},
  };
  // Each context is checked twice, through the bare list and through the entries of the menu
  // actually built, so the two cannot drift apart.
  for (const MenuEnablingCase& c : cases) {
    EXPECT_EQ(ChartMenuDisabled(c.context), c.disabled) << c.name;
    // The built menu greys exactly those items.
    std::vector<int> greyed;
    // Only top-level entries are walked, so the drawing tools submenu's items never appear in
    // these lists.
    for (const ChartMenuEntry& e : BuildChartMenu(c.context)) {
      if (!e.enabled) greyed.push_back(e.command);
    }
    // Sorting is needed because menu order is not numeric order: Add Panel Below (31) sits between
    // 5 and 6.
    std::sort(greyed.begin(), greyed.end());
    EXPECT_EQ(greyed, c.disabled) << c.name;
  }
}

TEST(ChartMenu, ItemsComeInTheirGroupsWithTheirTexts) {
  // Top panel of two with a series selected; toolbarHidden keeps its default, which gives the Hide
  // text.
  ChartMenuContext context{1, 1, 2, 0};
  std::vector<std::string> top;
  const ChartMenuEntry* drawing = nullptr;
  // The menu is kept in a named variable because drawing points at one of its entries and must not
  // outlive it.
  const auto menu = BuildChartMenu(context);
  for (const ChartMenuEntry& e : menu) {
    // A separator becomes "-" and an entry with a submenu is recorded by its text alone and
    // remembered. Every other entry is recorded as its command number and text.
    if (e.separator) top.push_back("-");
    else if (!e.submenu.empty()) {
      top.push_back(e.text);
      drawing = &e;
    } else top.push_back(std::to_string(e.command) + " " + e.text);
  }
  // The zoom items 32 to 35 lead the menu and Switch Chart (36) sits in the notes group, so
  // command numbers say nothing about position.
  const std::vector<std::string> expected = {
      "32 Zoom &In", "33 Zoom &Out", "34 &Zoom Select", "35 Zoom Out &Full", "-",
      "1 &Add Chart Value", "2 &Edit Chart Value", "3 &Delete Chart Value", "-",
      "&Drawing Tools", "29 Hide Line Study Toolbar", "-",
      "13 &Chart Settings", "4 &Chart Notes", "36 &Switch Chart", "-",
      "5 &Add Panel Above", "31 &Add Panel Below", "6 &Move Panel Up", "7 &Move Panel Down", "8 &Delete Panel", "-",
      "9 &Save Chart", "10 &Save Chart As...", "11 &Save Image to File...", "-",
      "12 &Print Chart..."};
  EXPECT_EQ(top, expected);
  ASSERT_NE(drawing, nullptr);
  std::vector<std::string> tools;
  // Submenu entries are flattened the same way. User Text (30) sits among the studies after Trend
  // Line, and Clear All Drawings (28) follows the separator.
  for (const ChartMenuEntry& e : drawing->submenu) tools.push_back(e.separator ? "-" : std::to_string(e.command) + " " + e.text);
  const std::vector<std::string> expectedTools = {
      "15 &Ellipse", "16 &Rectangle", "17 &Trend Line", "30 User Text", "18 &Speed Lines", "19 &Gann Fan",
      "20 &Fibonacci Arcs", "21 &Fibonacci Fan", "22 &Fibonacci Retracements", "23 &Fibonacci Time Zones",
      "24 &Tirone Levels", "25 &Quadrant Lines", "26 &Raff Regression", "27 &Error Channels", "-",
      "28 &Clear All Drawings"};
  EXPECT_EQ(tools, expectedTools);

  // Only the toolbar flag changes, so the same command 29 must now carry the Show text.
  context.toolbarHidden = true;
  bool found = false;
  for (const ChartMenuEntry& e : BuildChartMenu(context)) {
    // found is overwritten on every entry with that command, so the last such entry decides.
    if (e.command == kMenuToolbar) found = e.text == "Show Line Study Toolbar";
  }
  EXPECT_TRUE(found);
}

TEST(ChartMenu, MenuItemsSendTheirToolbarCommands) {
  // Line studies map in step, from Ellipse 15 to 50001 through Error Channels 27 to 50013. Zoom 32
  // to 35 map to 50016 to 50019. Add Chart Value, the toolbar toggle and Print have no toolbar
  // command and give 0.
  const std::pair<int, int> cases[] = {{32, 50016}, {33, 50017}, {34, 50018}, {35, 50019}, {15, 50001}, {17, 50003},
                                       {18, 50004}, {27, 50013}, {30, 50015}, {28, 50014}, {1, 0},       {29, 0},
                                       {12, 0}};
  for (auto [menu, tool] : cases) EXPECT_EQ(ChartMenuToolCommand(menu), tool) << menu;
  // Every line-study item's command names the tool of the same study type.
  for (int menu = kMenuEllipse; menu <= kMenuErrorChannels; ++menu) {
    const ChartDrawingTool* tool = ChartDrawingToolFor(ChartMenuToolCommand(menu));
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->studyType, menu - kMenuEllipse);
  }
  EXPECT_STREQ(ChartDrawingToolFor(50008)->typeName, "FibonacciRetracements");
  EXPECT_STREQ(ChartDrawingToolFor(50015)->typeName, "Text");
  // Neither 50014, which is Clear All Drawings' command above, nor 50000 has a drawing tool, so
  // the lookup gives null for both.
  EXPECT_EQ(ChartDrawingToolFor(50014), nullptr);
  EXPECT_EQ(ChartDrawingToolFor(50000), nullptr);

  // Save is turned into Save As when the second argument is false; Save As stays Save As.
  EXPECT_EQ(ResolveChartSaveCommand(kMenuSave, false), kMenuSaveAs);
  EXPECT_EQ(ResolveChartSaveCommand(kMenuSave, true), kMenuSave);
  EXPECT_EQ(ResolveChartSaveCommand(kMenuSaveAs, true), kMenuSaveAs);
}

// Panel edges come from the control. A top edge belongs to its panel and a bottom edge does not.
// Panels are numbered from 1, and 0 means no panel, as for y -1 and 300.
TEST(ChartMenu, PanelUnderThePointByTheControlsEdges) {
  RecordingChartControl control;
  control.addPanel();
  control.addPanel();
  // The control's panel indices start at 0, while ChartPanelAt answers from 1.
  control.setPanelTop(0, 0);
  control.setPanelBottom(0, 200);
  control.setPanelTop(1, 200);
  control.setPanelBottom(1, 300);
  const std::pair<int, int> cases[] = {{-1, 0}, {0, 1}, {199, 1}, {200, 2}, {299, 2}, {300, 0}};
  for (auto [y, panel] : cases) EXPECT_EQ(ChartPanelAt(control, y), panel) << y;
}

// Two panels: price, moving average and trend line in panel 0, and volume, text and RSI in panel
// 1. Kinds 4 and 5 are the line study and user text kinds, as the tool test below confirms.
ChartWindow MenuTwoPanelChart() {
  ChartWindow window;
  window.panels.resize(2);
  window.panels[1].number = 1;
  const auto add = [&](int panel, int kind, const char* name) {
    ChartValue v;
    v.kind = kind;
    v.seriesName = name;
    EXPECT_EQ(AddChartValue(window, panel, v), 0);
  };
  add(0, 0, "AAA.CLOSE");
  add(0, 2, "MOV(CLOSE, 30)");
  add(1, 1, "AAA VOLUME");
  add(0, 4, "TRENDLINE 20241129101500123");
  add(1, 5, "TEXT 20241129101501000");
  // RSI is added after the text, yet the selection test finds it at value 1 and the text at value
  // 2, so AddChartValue does not simply append the indicator behind the text value.
  add(1, 3, "RSI");
  return window;
}

// Any of the four price names selects the close series at value 0. States are 1 for a series,
// volume or indicator, 2 for a line study and 3 for user text, the same codes as the menu context.
// An unknown name gives state 0 with panel and value -1.
TEST(ChartMenu, SelectionIsFoundThroughAnyNameOfAPriceSeries) {
  const ChartWindow window = MenuTwoPanelChart();
  struct SelectionCase {
    const char* selected;
    int state, panel, value;
  };
  const SelectionCase cases[] = {
      {"AAA.OPEN", 1, 0, 0},          {"AAA.HIGH", 1, 0, 0}, {"AAA.LOW", 1, 0, 0}, {"AAA.CLOSE", 1, 0, 0},
      {"MOV(CLOSE, 30)", 1, 0, 1},    {"TRENDLINE 20241129101500123", 2, 0, 2},
      {"RSI", 1, 1, 1},               {"TEXT 20241129101501000", 3, 1, 2},
      {"AAA VOLUME", 1, 1, 0},        {"BBB.HIGH", 0, -1, -1}, {"", 0, -1, -1}};
  for (const SelectionCase& c : cases) {
    // Only the case's own name answers true here, so the empty name matches nothing.
    const ChartSelection s = FindChartSelection(window, [&](const std::string& name) { return name == c.selected; });
    EXPECT_EQ(s.state, c.state) << c.selected;
    EXPECT_EQ(s.panel, c.panel) << c.selected;
    EXPECT_EQ(s.value, c.value) << c.selected;
  }
}

TEST(ChartMenu, ZoomSteps) {
  struct ZoomCase {
    int command, inView, total, style;
    ChartZoomStep::Action action;
    int records;
  };
  // Zoom In asks for a quarter of the records in view, using integer division: 100 gives 25, 7
  // gives 1, 3 gives 0 yet still zooms, and 1 does nothing. Zoom Out asks for half: 40 gives 20
  // and 49 gives 24, while 50 of 100 turns into showing all. Style 1 blocks every command, and
  // style 2 zooms like style 0.
  const ZoomCase cases[] = {
      {kToolZoomIn, 100, 300, 0, ChartZoomStep::In, 25},  {kToolZoomIn, 7, 300, 0, ChartZoomStep::In, 1},
      {kToolZoomIn, 3, 300, 0, ChartZoomStep::In, 0},     {kToolZoomIn, 1, 300, 0, ChartZoomStep::None, 0},
      {kToolZoomOut, 40, 100, 0, ChartZoomStep::Out, 20}, {kToolZoomOut, 49, 100, 2, ChartZoomStep::Out, 24},
      {kToolZoomOut, 50, 100, 0, ChartZoomStep::All, 0},  {kToolZoomAll, 50, 100, 0, ChartZoomStep::All, 0},
      {kToolZoomIn, 100, 300, 1, ChartZoomStep::None, 0}, {kToolZoomOut, 40, 300, 1, ChartZoomStep::None, 0},
      {kToolZoomAll, 40, 300, 1, ChartZoomStep::None, 0}};
  for (const ZoomCase& c : cases) {
    const ChartZoomStep step = ChartZoomStepFor(c.command, c.inView, c.total, c.style);
    EXPECT_EQ(step.action, c.action) << c.command << " " << c.inView;
    EXPECT_EQ(step.records, c.records) << c.command << " " << c.inView;
  }
}

// Exact-text lookup in the control's call log that ignores order.
bool MenuLogHas(const RecordingChartControl& control, const std::string& call) {
  return std::find(control.calls.begin(), control.calls.end(), call) != control.calls.end();
}

TEST(ChartMenu, DeletingDrawingsSeriesAndPanels) {
  // One recorder serves every block below, so its box count accumulates across them.
  test::RecordingMessageBox boxes;
  // A drawing goes without a question and leaves the chart unchanged.
  {
    ChartWindow window = MenuTwoPanelChart();
    RecordingChartControl control;
    // rfind from position 0 is a starts-with test.
    ChartSelection s = FindChartSelection(window, [](const std::string& n) { return n.rfind("TRENDLINE", 0) == 0; });
    const ChartCommandOutcome out = DeleteChartSelection(nullptr, window, control, s);
    // The drawing is removed through the control with no box, and its value leaves the panel,
    // which drops from three values to two. Even so, the outcome reports no change.
    EXPECT_TRUE(MenuLogHas(control, "deleteDrawing(604, TRENDLINE 20241129101500123)"));
    EXPECT_EQ(window.panels[0].values.size(), 2u);
    EXPECT_FALSE(out.changed);
    s = FindChartSelection(window, [](const std::string& n) { return n.rfind("TEXT", 0) == 0; });
    DeleteChartSelection(nullptr, window, control, s);
    EXPECT_TRUE(MenuLogHas(control, "deleteDrawing(504, TEXT 20241129101501000)"));
    EXPECT_EQ(window.panels[1].values.size(), 2u);
    EXPECT_EQ(boxes.Count(), 0u);
  }
  // A price series asks; No keeps it, Yes removes all four series names.
  {
    ChartWindow window = MenuTwoPanelChart();
    RecordingChartControl control;
    // AAA.LOW resolves to the close series value, so the whole price series is the target.
    const ChartSelection s = FindChartSelection(window, [](const std::string& n) { return n == "AAA.LOW"; });
    boxes.Answer(IDNO);
    // Answering No keeps all three values and asks for no reload.
    EXPECT_FALSE(DeleteChartSelection(nullptr, window, control, s).reload);
    EXPECT_EQ(window.panels[0].values.size(), 3u);
    boxes.Answer(IDYES);
    const ChartCommandOutcome out = DeleteChartSelection(nullptr, window, control, s);
    EXPECT_TRUE(out.reload && out.changed);
    for (const char* name : {"AAA.CLOSE", "AAA.OPEN", "AAA.HIGH", "AAA.LOW"}) {
      EXPECT_TRUE(MenuLogHas(control, std::string("removeSeries(") + name + ")")) << name;
    }
    // Panel 0 keeps the moving average and the trend line, so no panel is removed.
    EXPECT_EQ(window.panels.size(), 2u);
    // There are two boxes, one per attempt; the second is the question answered Yes.
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, kDeleteItemQuestion);
    EXPECT_EQ(boxes.Boxes()[1].title, "Confirm Delete");
    EXPECT_EQ(boxes.Boxes()[1].flags, MB_YESNOCANCEL | MB_ICONQUESTION);
  }
  // The last value of a panel takes the panel with it, unless it is an indicator.
  {
    // Volume is the only value of panel 1, and both panels are 50 high.
    ChartWindow window;
    window.panels.resize(2);
    window.panels[1].number = 1;
    window.panels[0].height = window.panels[1].height = 50;
    ChartValue volume;
    volume.kind = 1;
    volume.seriesName = "AAA VOLUME";
    EXPECT_EQ(AddChartValue(window, 1, volume), 0);
    // The copy is taken before any deletion, so the indicator case starts from the same layout
    // with only the value's kind set to 3.
    ChartWindow indicatorWindow = window;
    indicatorWindow.panels[1].values[0].kind = 3;
    RecordingChartControl control;
    const auto selectVolume = [](const std::string& n) { return n == "AAA VOLUME"; };
    boxes.Answer(IDYES);
    DeleteChartSelection(nullptr, window, control, FindChartSelection(window, selectVolume));
    EXPECT_EQ(boxes.Boxes().back().text, kDeleteLastItemQuestion);
    ASSERT_EQ(window.panels.size(), 1u);
    // The removed panel's 50 goes to the panel that is left, making 100.
    EXPECT_DOUBLE_EQ(window.panels[0].height, 100);
    boxes.Answer(IDYES);
    DeleteChartSelection(nullptr, indicatorWindow, control, FindChartSelection(indicatorWindow, selectVolume));
    EXPECT_EQ(indicatorWindow.panels.size(), 2u);
    // An indicator's panel survives, now empty.
    EXPECT_TRUE(indicatorWindow.panels[1].values.empty());
  }
  // Panels: the last one stays; another goes after the question.
  {
    ChartWindow window = MenuTwoPanelChart();
    // Earlier blocks left boxes in the recorder, so counts are taken relative to this point.
    const size_t before = boxes.Count();
    boxes.Answer(IDYES);
    // Panel numbers start at 1, so 2 is the volume panel, deleted after the question.
    EXPECT_TRUE(DeleteChartPanelCommand(nullptr, window, 2).reload);
    ASSERT_EQ(window.panels.size(), 1u);
    // Panel 1 is now the only panel, so the command refuses with an information box and asks
    // nothing, which is why one Yes answer suffices.
    EXPECT_FALSE(DeleteChartPanelCommand(nullptr, window, 1).reload);
    ASSERT_EQ(window.panels.size(), 1u);
    const auto all = boxes.Boxes();
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_EQ(all[before].text, kDeletePanelQuestion);
    EXPECT_EQ(all[before + 1].text, "The last panel on the chart cannot be removed");
    EXPECT_EQ(all[before + 1].title, "Panel Required");
    EXPECT_EQ(all[before + 1].flags, MB_OK | MB_ICONINFORMATION);
  }
}

TEST(ChartMenu, PanelCommandsSplitAndMove) {
  ChartWindow window = MenuTwoPanelChart();
  window.panels[0].height = 60;
  window.panels[1].height = 40;
  // A new empty panel goes below panel 1 and gets half of panel 1's 60, that is 30.
  ChartCommandOutcome out = ChartPanelCommand(window, kMenuPanelBelow, 1);
  EXPECT_TRUE(out.reload && out.changed);
  ASSERT_EQ(window.panels.size(), 3u);
  EXPECT_TRUE(window.panels[1].values.empty());
  EXPECT_DOUBLE_EQ(window.panels[1].height, 30);
  // Moving changes the order but does not mark the chart changed; the ends stay put.
  out = ChartPanelCommand(window, kMenuPanelUp, 3);
  EXPECT_TRUE(out.reload);
  EXPECT_FALSE(out.changed);
  EXPECT_EQ(window.panels[1].values.size(), 3u);  // the volume panel moved up
  // The top panel cannot move up and the bottom one cannot move down; neither asks for a reload.
  EXPECT_FALSE(ChartPanelCommand(window, kMenuPanelUp, 1).reload);
  EXPECT_FALSE(ChartPanelCommand(window, kMenuPanelDown, 3).reload);
  // Adding a panel above panel 1 puts a new empty panel first, giving four.
  out = ChartPanelCommand(window, kMenuPanelAbove, 1);
  ASSERT_EQ(window.panels.size(), 4u);
  EXPECT_TRUE(window.panels[0].values.empty());
}

TEST(ChartMenu, ToolCommandsStartDrawingsZoomAndToggleCrossHairs) {
  test::RecordingMessageBox boxes;
  ChartWindow window = MenuTwoPanelChart();
  // As decimals these are 16711935 and 65535, the values that setDrawingColour receives below.
  window.settings.lineStudyColour = 0x00FF00FF;
  window.settings.userTextColour = 0x0000FFFF;
  RecordingChartControl control;
  control.addPanel();
  // One panel and a 300-point series give the control records to zoom over.
  control.addSeries("X", kSeriesLine, 0);
  for (int i = 1; i <= 300; ++i) control.appendValue("X", i, i);

  // A trend line: the colour of line studies, the study started under a timestamped key, and a
  // line-study value of that key in the top panel.
  control.calls.clear();
  RunChartToolCommand(nullptr, window, control, 50003);
  const ChartValue& study = window.panels[0].values.back();
  EXPECT_EQ(study.kind, 4);
  EXPECT_TRUE(IsTimestampedKey(study.seriesName, "TRENDLINE ")) << study.seriesName;
  // The control is made not ready, then ready again, and redrawn before the colour is set and the
  // type 2 study starts under the value's own key.
  const std::vector<std::string> expected = {"setCommandReady(false)", "setCommandReady(true)", "applyAndRedraw()",
                                             "setDrawingColour(16711935)",
                                             "startLineStudy(2, " + study.seriesName + ")"};
  EXPECT_EQ(control.calls, expected);
  // User text: its colour, font size 11 and the font name, a text value.
  control.calls.clear();
  RunChartToolCommand(nullptr, window, control, kToolText);
  const ChartValue& text = window.panels[0].values.back();
  EXPECT_EQ(text.kind, 5);
  EXPECT_TRUE(IsTimestampedKey(text.seriesName, "TEXT ")) << text.seriesName;
  EXPECT_TRUE(MenuLogHas(control, "setDrawingColour(65535)"));
  EXPECT_TRUE(MenuLogHas(control, "setFontSize(11)"));
  EXPECT_TRUE(MenuLogHas(control, "setFontName(Ariel)"));
  EXPECT_TRUE(MenuLogHas(control, "startTextObject(" + text.seriesName + ")"));

  // Zoom In by a quarter; with three records in view by none; Zoom Out Full leaves -1 bars.
  control.setFirstVisible(201);
  control.setLastVisible(300);
  control.calls.clear();
  ChartCommandOutcome out = RunChartToolCommand(nullptr, window, control, kToolZoomIn);
  EXPECT_TRUE(MenuLogHas(control, "zoomIn(25)"));
  EXPECT_TRUE(out.zoomChanged);
  EXPECT_EQ(window.settings.visibleBars, 100);  // the recording control does not zoom itself
  // Records 298 to 300 leave three in view, and a quarter of three is 0 under integer division.
  control.setFirstVisible(298);
  control.calls.clear();
  RunChartToolCommand(nullptr, window, control, kToolZoomIn);
  EXPECT_TRUE(MenuLogHas(control, "zoomIn(0)"));
  // Zoom Out Full shows everything and records -1 as the visible bar count.
  out = RunChartToolCommand(nullptr, window, control, kToolZoomAll);
  EXPECT_TRUE(MenuLogHas(control, "showAll()"));
  EXPECT_EQ(window.settings.visibleBars, -1);
  // Point and Figure: no zoom at all.
  window.settings.displayStyle = kStylePointAndFigure;
  // The log is cleared so the checks below see only the calls made from here on.
  control.calls.clear();
  for (int command : {kToolZoomIn, kToolZoomOut, kToolZoomSelect, kToolZoomAll}) {
    EXPECT_FALSE(RunChartToolCommand(nullptr, window, control, command).zoomChanged);
  }
  for (const std::string& call : control.calls) {
    EXPECT_EQ(call.find("zoom"), std::string::npos) << call;
    EXPECT_NE(call, "showAll()");
  }

  // Clear All Drawings asks; Yes removes the drawings, whose values stay.
  const size_t values = window.panels[0].values.size();
  boxes.Answer(IDNO);
  EXPECT_FALSE(RunChartToolCommand(nullptr, window, control, kToolClearDrawings).reload);
  // The log has not been cleared since the zoom checks, so this confirms that No made no removal
  // call at all.
  EXPECT_FALSE(MenuLogHas(control, "removeDrawings()"));
  boxes.Answer(IDYES);
  EXPECT_TRUE(RunChartToolCommand(nullptr, window, control, kToolClearDrawings).reload);
  EXPECT_TRUE(MenuLogHas(control, "removeDrawings()"));
  EXPECT_EQ(window.panels[0].values.size(), values);
  EXPECT_EQ(boxes.Boxes().back().text, kRemoveDrawingsQuestion);
  EXPECT_EQ(boxes.Boxes().back().title, "Confirm Remove");

  // Cross hairs flip.
  EXPECT_TRUE(RunChartToolCommand(nullptr, window, control, kToolCrossHairs).crossHairsOn);
  EXPECT_TRUE(control.crossHairs());
  EXPECT_FALSE(RunChartToolCommand(nullptr, window, control, kToolCrossHairs).crossHairsOn);
  EXPECT_FALSE(control.crossHairs());
}

}  // namespace
}  // namespace mv
