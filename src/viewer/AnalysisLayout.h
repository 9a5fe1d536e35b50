// The geometry of a Detailed Analysis window as plain arithmetic: where the page surfaces go for
// a client size, the split between the chart and the list of the Monte Carlo page and its drag
// limits, the axis captions of the excursion charts, and the report view's scroll range. Lengths
// are written for 96 pixels per inch and scaled as (n x dpi + 48) / 96; the window passes 96 and
// lets Qt's own high-DPI scaling do the rest, tests pass other resolutions.
#pragma once

#include <cstdint>
#include <string>

namespace mv {

struct LayoutRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool visible = false;
  bool operator==(const LayoutRect&) const = default;
};

struct AnalysisLayoutInput {
  int width = 0, height = 0;  // the client size
  int dpiX = 96, dpiY = 96;
  bool chart = false, report = false, list = false, review = false;  // the surfaces shown
  int32_t chartKind = 1;
  int32_t reportKind = 0;
  int splitHeight = 0;
  // System metrics: the sizing-frame height, the vertical scroll bar's width, the edges.
  int sizingFrame = 4, scrollWidth = 16, edgeX = 2, edgeY = 2;
  int buttonW = 64, buttonH = 23;  // the size of "&Help"
};

struct AnalysisLayout {
  int width = 0;  // the width laid out (at least the minimum)
  int pageTop = 0, pageHeight = 0;
  LayoutRect tabs, blank, placeholder;
  LayoutRect chart, horizontalCaption, verticalCaption;
  LayoutRect report, scrollBar;
  LayoutRect list;
  LayoutRect review, add, update, remove, note;
  LayoutRect help, exportButton, views;
};

// u(n) and x(n) of the conventions.
int ScaleDown(int n, int dpiY);
int ScaleAcross(int n, int dpiX);
// The smallest width laid out: 600 plus the allowance 45 per 24 dpi above 96.
int AnalysisMinimumWidth(int dpiX, int dpiY);
// The page area of a client height: its top (u(45) + 3 u(27)) and its height (H - top - u(10)).
int AnalysisPageTop(int dpiY);
int AnalysisPageHeight(int height, int dpiY);
// A new window's split: three quarters of the page area's height, truncated.
int InitialSplitHeight(int clientHeight, int dpiY);

AnalysisLayout LayoutAnalysisWindow(const AnalysisLayoutInput& in);

// The excursion charts' captions: shown for chart kinds 27 and 28; the vertical one written one
// character per line.
bool ChartKindHasCaptions(int32_t chartKind);
std::string VerticalCaptionText();  // "Gross Profit Percent", a line feed after each character
std::string HorizontalCaptionText(int32_t chartKind);  // "Run-Up Percent" (27), "Drawdown Percent" (28)
// Whether a change of chart kind lays the window out again (to or from 27 and 28, not between them).
bool ChartKindChangeRelayouts(int32_t previousKind, int32_t newKind);

// ---- Report view scrolling ----

// The report's line count: 47 for the Trades Report, 64 otherwise.
int ReportLineCount(int32_t reportKind);
// The lines the view shows (its client height / u(15)) and the largest position (lines - shown).
int ReportVisibleLines(int clientHeight, int dpiY);
int ReportScrollMaximum(int32_t reportKind, int clientHeight, int dpiY);
enum class ScrollRequest { LineUp, LineDown, PageUp, PageDown, Thumb, Other };
// The position after a request; a report shorter than the view stays at 0.
int ScrollReport(ScrollRequest request, int position, int thumb, int32_t reportKind, int clientHeight, int dpiY);

// ---- The splitter ----

// A drag step with the body's window rectangle top and bottom (screen), the cursor's screen y and
// its y in the body: either the cursor goes back to a limit (`clampTo`, the split unchanged) or
// the split takes the new height.
struct SplitterStep {
  bool clamped = false;
  int clampTo = 0;
  int splitHeight = 0;
};
SplitterStep DragSplitter(int bodyTop, int bodyBottom, int cursorScreenY, int cursorClientY, int captionHeight,
                          int sizingFrame, int currentSplit, int dpiY);

}  // namespace mv
