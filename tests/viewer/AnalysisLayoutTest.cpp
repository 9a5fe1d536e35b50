// The Detailed Analysis window's geometry as a table of client sizes, resolutions and pages:
// the minimum width, the excursion charts' caption margin, the split of the Monte Carlo page and
// its drag limits, and the report view's scroll range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/AnalysisLayout.h"

namespace mv {
namespace {

// Builds a visible rectangle; the {} entries in the case tables are default LayoutRects, compared
// field by field with the output.
LayoutRect R(int x, int y, int w, int h) { return LayoutRect{x, y, w, h, true}; }

// Only the chart flag is set, and one dpi serves both axes.
AnalysisLayoutInput ChartPage(int w, int h, int32_t kind, int dpi = 96) {
  AnalysisLayoutInput in;
  in.width = w;
  in.height = h;
  in.dpiX = in.dpiY = dpi;
  in.chart = true;
  in.chartKind = kind;
  return in;
}

TEST(AnalysisLayout, PageAreaAndFirstSplit) {
  // 126 matches u(45) + 3 × u(27) at 96 dpi, and the 144 dpi units below give 68 + 3 × 41 = 191
  // the same way.
  EXPECT_EQ(AnalysisPageTop(96), 126);
  // The page runs from its top to u(10) above the bottom: 700 − 126 − 10 = 564, and at 144 dpi 700
  // − 191 − 15 = 494.
  EXPECT_EQ(AnalysisPageHeight(700, 96), 564);
  EXPECT_EQ(InitialSplitHeight(700, 96), 423);  // 564 x 0.75
  EXPECT_EQ(InitialSplitHeight(701, 96), 423);  // 565 x 0.75 = 423.75, truncated
  // At 144 dpi: u(45) = 68, u(27) = 41, u(10) = 15.
  EXPECT_EQ(AnalysisPageTop(144), 191);
  EXPECT_EQ(AnalysisPageHeight(700, 144), 494);
  EXPECT_EQ(AnalysisMinimumWidth(96, 96), 600);
  EXPECT_EQ(AnalysisMinimumWidth(144, 144), 1035);  // 900 and the allowance 45 twice, scaled
}

TEST(AnalysisLayout, ChartPagesByKindAndSize) {
  struct Case {
    const char* name;
    AnalysisLayoutInput in;
    LayoutRect chart, horizontal, vertical;
  };
  // Caption kinds 27 and 28 take 16 pixels on the left and at the bottom: 980 − 16 = 964 wide and
  // 564 − 16 = 548 high. The horizontal caption starts 2 below, at 126 + 548 + 2 = 676, and the
  // 260-high vertical one is centred, 126 + (548 − 260) / 2 = 270. On lower pages the caption
  // heights drop to 0 while the vertical top stays at the chart's middle less 130, and a chart
  // height of 140 − 126 − 10 − 16 = −12 comes out as it is.
  const std::vector<Case> cases = {
      {"plain chart", ChartPage(1000, 700, 1), R(10, 126, 980, 564), {}, {}},
      {"run-up captions", ChartPage(1000, 700, 27), R(26, 126, 964, 548), R(10, 676, 984, 16), R(10, 270, 13, 260)},
      {"drawdown captions", ChartPage(1000, 700, 28), R(26, 126, 964, 548), R(10, 676, 984, 16), R(10, 270, 13, 260)},
      // Narrower than the minimum: laid out 600 wide.
      {"narrow", ChartPage(400, 700, 1), R(10, 126, 580, 564), {}, {}},
      // Too low for the vertical caption, then too low for either.
      {"low", ChartPage(1000, 300, 27), R(26, 126, 964, 148), R(10, 276, 984, 16), R(10, 126 + 74 - 130, 13, 0)},
      {"lower", ChartPage(1000, 140, 28), R(26, 126, 964, -12), R(10, 116, 984, 0), R(10, 126 - 6 - 130, 13, 0)},
      {"144 dpi", ChartPage(1200, 900, 1, 144), R(10, 191, 1180, 694), {}, {}},
  };
  for (const Case& c : cases) {
    const AnalysisLayout out = LayoutAnalysisWindow(c.in);
    // At 144 dpi the side margins stay 10 pixels (1200 − 20 = 1180) while the bottom one scales
    // (900 − 191 − 15 = 694).
    EXPECT_EQ(out.chart, c.chart) << c.name;
    EXPECT_EQ(out.horizontalCaption, c.horizontal) << c.name;
    EXPECT_EQ(out.verticalCaption, c.vertical) << c.name;
    EXPECT_FALSE(out.list.visible) << c.name;
    EXPECT_FALSE(out.placeholder.visible) << c.name;
  }
  // The buttons keep to the right edge of the width laid out.
  const AnalysisLayout narrow = LayoutAnalysisWindow(ChartPage(400, 700, 1));
  EXPECT_EQ(narrow.width, 600);
  // Help ends three pixels inside the 600 laid out (533 + 64 = 597), and Export and Views follow
  // leftwards, 64 apart.
  EXPECT_EQ(narrow.help, R(533, 1, 64, 23));
  EXPECT_EQ(narrow.exportButton, R(469, 1, 64, 23));
  EXPECT_EQ(narrow.views, R(405, 1, 64, 23));
  EXPECT_EQ(narrow.tabs, R(5, 52, 590, 700 - 25 - 27 - 5));
}

// The list starts right under the chart and takes the rest of the 564-pixel page: 126 + 423 = 549
// and 564 − 423 = 141. Splits of 560 and 5000 are both cut to 560, which leaves a 4-pixel list.
TEST(AnalysisLayout, MonteCarloSplitIsCutToThePageArea) {
  struct Case {
    int split;
    LayoutRect chart, list;
  };
  for (const Case& c : std::vector<Case>{{423, R(10, 126, 980, 423), R(10, 549, 980, 141)},
                                         {560, R(10, 126, 980, 560), R(10, 686, 980, 4)},
                                         {5000, R(10, 126, 980, 560), R(10, 686, 980, 4)}}) {
    AnalysisLayoutInput in = ChartPage(1000, 700, 8);
    in.list = true;
    in.splitHeight = c.split;
    const AnalysisLayout out = LayoutAnalysisWindow(in);
    EXPECT_EQ(out.chart, c.chart) << c.split;
    EXPECT_EQ(out.list, c.list) << c.split;
    EXPECT_FALSE(out.horizontalCaption.visible);
  }
}

TEST(AnalysisLayout, ListReportAndReviewPages) {
  AnalysisLayoutInput list;
  list.width = 1000;
  list.height = 700;
  list.list = true;
  EXPECT_EQ(LayoutAnalysisWindow(list).list, R(10, 126, 980, 564));
  EXPECT_FALSE(LayoutAnalysisWindow(list).chart.visible);

  AnalysisLayoutInput report = list;
  report.list = false;
  report.report = true;
  const AnalysisLayout r = LayoutAnalysisWindow(report);
  EXPECT_EQ(r.report, R(10, 126, 980, 564));
  // The scroll bar sits 2 pixels inside the report's right, top and bottom edges: 990 − 2 − 16 =
  // 972, y 128, and 564 − 4 = 560 high.
  EXPECT_EQ(r.scrollBar, R(1000 - 16 - 2 - 10, 128, 16, 560));

  AnalysisLayoutInput review = list;
  review.list = false;
  review.review = true;
  review.dpiX = review.dpiY = 120;  // x(n) = u(n) = (120 n + 48) / 96
  const AnalysisLayout v = LayoutAnalysisWindow(review);
  // 56 + 3 × 34 is u(45) + 3 × u(27) at 120 dpi, the same sum that gives the page top, and the 13
  // taken off the bottom is (1200 + 48) / 96 = u(10).
  const int y0 = 56 + 3 * 34;
  EXPECT_EQ(v.review, R(10, y0, 625, 700 - y0 - 13));
  EXPECT_EQ(v.add, R(650, y0, 75, 25));
  EXPECT_EQ(v.update, R(650, y0 + 31, 75, 25));
  EXPECT_EQ(v.remove, R(650, y0 + 62, 75, 25));
  EXPECT_EQ(v.note, R(650, y0 + 93, 296, 109));
}

TEST(AnalysisLayout, CaptionsAndWhenAKindChangeLaysOutAgain) {
  std::string expected;
  for (const char c : std::string("Gross Profit Percent")) expected += std::string(1, c) + "\n";
  EXPECT_EQ(VerticalCaptionText(), expected);
  EXPECT_EQ(HorizontalCaptionText(27), "Run-Up Percent");
  EXPECT_EQ(HorizontalCaptionText(28), "Drawdown Percent");
  EXPECT_TRUE(ChartKindChangeRelayouts(1, 27));
  EXPECT_TRUE(ChartKindChangeRelayouts(28, 5));
  EXPECT_FALSE(ChartKindChangeRelayouts(27, 28));
  EXPECT_FALSE(ChartKindChangeRelayouts(1, 2));
}

// 300 / 20 gives 15-pixel lines at 96 dpi, so the maximum is the line count less 20. PageDown
// moves 19, a page less one line, and each result is clamped to between 0 and that maximum, while
// Other keeps the position. 1200 and 750 pixels hold 80 and 50 lines, more than either report, so
// the maximum there is 0.
TEST(AnalysisLayout, ReportScrollStaysInsideTheReport) {
  struct Case {
    ScrollRequest request;
    int position, thumb, kind, height, expected;
  };
  // 300 pixels show 20 lines: the equity report (64 lines) scrolls to 44, the trades report (47) to 27.
  const std::vector<Case> cases = {
      {ScrollRequest::LineDown, 0, 0, 0, 300, 1},   {ScrollRequest::LineDown, 44, 0, 0, 300, 44},
      {ScrollRequest::LineUp, 0, 0, 0, 300, 0},     {ScrollRequest::PageDown, 0, 0, 0, 300, 19},
      {ScrollRequest::PageDown, 30, 0, 0, 300, 44}, {ScrollRequest::PageUp, 5, 0, 0, 300, 0},
      {ScrollRequest::Thumb, 0, 50, 0, 300, 44},    {ScrollRequest::Thumb, 0, 30, 2, 300, 27},
      {ScrollRequest::Other, 7, 0, 0, 300, 7},
      // Taller than the report: every request leaves 0.
      {ScrollRequest::LineDown, 0, 0, 0, 1200, 0},  {ScrollRequest::Thumb, 0, 10, 2, 750, 0},
      {ScrollRequest::PageDown, 0, 0, 2, 750, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScrollReport(c.request, c.position, c.thumb, c.kind, c.height, 96), c.expected)
        << static_cast<int>(c.request) << " " << c.position << " " << c.kind << " " << c.height;
  }
  EXPECT_EQ(ReportScrollMaximum(0, 300, 96), 44);
  EXPECT_EQ(ReportScrollMaximum(2, 300, 96), 27);
}

TEST(AnalysisLayout, SplitterDragKeepsToItsLimits) {
  // Body from 100 to 800 on the screen; caption 20, sizing frame 4: top limit 100+45+108+20+8.
  const SplitterStep above = DragSplitter(100, 800, 200, 100, 20, 4, 300, 96);
  // A third argument of 200 is above the top limit 281 and one of 900 below the bottom limit 800 −
  // 2 × 4 = 792; each comes back clamped to its limit with the split left at 300.
  EXPECT_TRUE(above.clamped);
  EXPECT_EQ(above.clampTo, 281);
  EXPECT_EQ(above.splitHeight, 300);
  const SplitterStep below = DragSplitter(100, 800, 900, 800, 20, 4, 300, 96);
  EXPECT_TRUE(below.clamped);
  EXPECT_EQ(below.clampTo, 792);
  EXPECT_EQ(below.splitHeight, 300);
  const SplitterStep inside = DragSplitter(100, 800, 500, 400, 20, 4, 300, 96);
  EXPECT_FALSE(inside.clamped);
  // Inside the limits the split is the fourth argument less 81 + 45 = 126, the page top at 96 dpi.
  EXPECT_EQ(inside.splitHeight, 400 - 81 - 45);
}

}  // namespace
}  // namespace mv
