/*
 * Computes every rectangle of the analysis window from a client size, a resolution and the set of
 * visible surfaces, using arithmetic only and no window calls. It also holds the related rules for
 * excursion captions, report scrolling and splitter dragging. LayoutAnalysisWindow builds one page
 * rectangle from AnalysisPageTop and AnalysisPageHeight, then places the chart, report, list and
 * review controls inside it according to the input flags. ScrollReport and DragSplitter take the
 * current position and return the next one, and the caller applies it.
 */
#include "viewer/AnalysisLayout.h"

#include <algorithm>

#include "core/DpiScale.h"

namespace mv {

namespace {

LayoutRect Shown(int x, int y, int w, int h) { return LayoutRect{x, y, w, h, true}; }

}  // namespace

int ScaleDown(int n, int dpiY) { return ScaleLength(n, dpiY); }
int ScaleAcross(int n, int dpiX) { return ScaleLength(n, dpiX); }

int AnalysisMinimumWidth(int dpiX, int dpiY) { return ScaleForDpi(600, 45, dpiX, dpiY); }

// Example at 96 dpi: 45 + 3 x 27 = 126 pixels above the page.
int AnalysisPageTop(int dpiY) { return ScaleDown(45, dpiY) + 3 * ScaleDown(27, dpiY); }

// Example: a 600-pixel client at 96 dpi leaves 600 - 126 - 10 = 464; a short client gives zero or
// a negative height.
int AnalysisPageHeight(int height, int dpiY) { return height - AnalysisPageTop(dpiY) - ScaleDown(10, dpiY); }

int InitialSplitHeight(int clientHeight, int dpiY) {
  // Example: a 464-pixel page gives 464 x 0.75 = 348.
  return static_cast<int>(AnalysisPageHeight(clientHeight, dpiY) * 0.75);
}

bool ChartKindHasCaptions(int32_t chartKind) { return chartKind == 27 || chartKind == 28; }

std::string VerticalCaptionText() {
  std::string text;
  for (const char c : std::string("Gross Profit Percent")) {
    text += c;
    text += '\n';
  }
  return text;
}

std::string HorizontalCaptionText(int32_t chartKind) {
  return chartKind == 27 ? "Run-Up Percent" : chartKind == 28 ? "Drawdown Percent" : "";
}

bool ChartKindChangeRelayouts(int32_t previousKind, int32_t newKind) {
  return ChartKindHasCaptions(previousKind) != ChartKindHasCaptions(newKind);
}

AnalysisLayout LayoutAnalysisWindow(const AnalysisLayoutInput& in) {
  const auto u = [&](int n) { return ScaleDown(n, in.dpiY); };
  const auto x = [&](int n) { return ScaleAcross(n, in.dpiX); };
  AnalysisLayout out;
  // The width is raised to the minimum so rectangles never shrink past it; the height is not
  // clamped, so A can be zero or negative.
  const int W = std::max(in.width, AnalysisMinimumWidth(in.dpiX, in.dpiY));
  const int H = in.height;
  const int Y0 = AnalysisPageTop(in.dpiY);
  const int A = AnalysisPageHeight(H, in.dpiY);
  out.width = W;
  out.pageTop = Y0;
  out.pageHeight = A;
  const LayoutRect page = Shown(10, Y0, W - 20, A);

  out.tabs = Shown(5, u(27) + u(25), W - 10, H - u(25) - u(27) - 5);
  out.blank = Shown(8, u(27) + u(25) + 22, W - 16, H - u(25) - u(27) - 31);

  // The chart alone, with room for the excursion charts' captions.
  if (in.chart && !in.list) {
    out.placeholder = page;
    out.placeholder.visible = false;
    // With captions, m = 16 moves the chart right and shortens it by 16 to free the left and
    // bottom strips for the vertical and horizontal captions.
    const int m = ChartKindHasCaptions(in.chartKind) ? 16 : 0;
    out.chart = Shown(10 + m, Y0, W - m - 20, A - m);
    if (m == 16) {
      // The horizontal caption gets height u(16) only while the chart keeps a positive height,
      // otherwise 0.
      out.horizontalCaption = Shown(10, H - u(10) - u(14), W - m, A - m > 0 ? u(16) : 0);
      out.verticalCaption =
          Shown(10, Y0 + (A - m) / 2 - (260 * in.dpiY + 48) / 192, x(13), A - m < u(260) ? 0 : u(260));
    }
  }
  if (in.report) {
    out.report = page;
    const int f = in.edgeY;
    // The scroll bar is inset from the right by the edge and the page margin, and shortened by the
    // edge at top and bottom.
    out.scrollBar = Shown(W - in.scrollWidth - in.edgeX - 10, Y0 + f, in.scrollWidth, A - 2 * f);
  }
  if (in.chart && in.list) {
    // The split is capped so the list keeps at least the sizing frame's height. Example: split
    // 400, A 364 and frame 4 give a chart of 360 and a list of 4.
    const int c = std::min(in.splitHeight, A - in.sizingFrame);
    out.chart = Shown(10, Y0, W - 20, c);
    out.list = Shown(10, Y0 + c, W - 20, A - c);
  } else if (in.list) {
    out.list = page;
  }
  if (in.review) {
    out.review = Shown(10, Y0, x(500), A);
    out.add = Shown(x(520), Y0, x(60), u(20));
    out.update = Shown(x(520), Y0 + u(25), x(60), u(20));
    out.remove = Shown(x(520), Y0 + 2 * u(25), x(60), u(20));
    out.note = Shown(x(520), Y0 + 3 * u(25), x(237), u(87));
  }
  const int b = in.buttonW, h = in.buttonH;
  // From the right: Help, Export, then Views, each one button width further left, all 3 pixels in
  // from the edge and 1 down.
  out.help = Shown(W - b - 3, 1, b, h);
  out.exportButton = Shown(W - 2 * b - 3, 1, b, h);
  out.views = Shown(W - 3 * b - 3, 1, b, h);
  return out;
}

int ReportLineCount(int32_t reportKind) { return reportKind == 2 ? 47 : 64; }

int ReportVisibleLines(int clientHeight, int dpiY) { return clientHeight / ScaleDown(15, dpiY); }

int ReportScrollMaximum(int32_t reportKind, int clientHeight, int dpiY) {
  return ReportLineCount(reportKind) - ReportVisibleLines(clientHeight, dpiY);
}

int ScrollReport(ScrollRequest request, int position, int thumb, int32_t reportKind, int clientHeight, int dpiY) {
  const int L = ReportVisibleLines(clientHeight, dpiY);
  int p = position;
  switch (request) {
    case ScrollRequest::LineUp: p -= 1; break;
    case ScrollRequest::LineDown: p += 1; break;
    case ScrollRequest::PageUp: p -= L - 1; break;
    case ScrollRequest::PageDown: p += L - 1; break;
    case ScrollRequest::Thumb: p = thumb; break;
    case ScrollRequest::Other: return position;
  }
  const int M = ReportLineCount(reportKind) - L;
  // A report shorter than the view makes M negative, and this test sends the position to 0 instead
  // of M. Example: 64 lines with 20 shown gives M = 44, so page down from 40 gives 40 + 19 = 59,
  // clamped to 44.
  if (std::min(p, M) < 0) {
    p = 0;
  } else if (p >= M) {
    p = M;
  }
  return p;
}

SplitterStep DragSplitter(int bodyTop, int bodyBottom, int cursorScreenY, int cursorClientY, int captionHeight,
                          int sizingFrame, int currentSplit, int dpiY) {
  const auto u = [&](int n) { return ScaleDown(n, dpiY); };
  // Limits in screen coordinates. The top is the body top plus the page top, one more u(27), the
  // caption and two sizing frames; the bottom is 8 pixels above the body's bottom.
  const int top = bodyTop + u(45) + 4 * u(27) + captionHeight + 2 * sizingFrame;
  const int bottom = bodyBottom - 8;
  SplitterStep step;
  step.splitHeight = currentSplit;
  // Outside the limits the split keeps its current value and the caller moves the cursor back to
  // clampTo.
  if (cursorScreenY < top) {
    step.clamped = true;
    step.clampTo = top;
  } else if (cursorScreenY > bottom) {
    step.clamped = true;
    step.clampTo = bottom;
  } else {
    // Inside the limits, the split is the cursor's client y less the page top.
    step.splitHeight = cursorClientY - 3 * u(27) - u(45);
  }
  return step;
}

}  // namespace mv
