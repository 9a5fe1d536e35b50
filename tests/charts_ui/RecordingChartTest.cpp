// The recording surfaces log every call in order with its arguments and give back what a
// builder reads: panel numbers, points by record and the visible range.
#include <gtest/gtest.h>

#include "charts/RecordingChart.h"

namespace mv {
namespace {

// Drives one full chart build through RecordingSurface, then compares its whole call log at the
// end.
TEST(RecordingSurface, LogsABuildInOrderAndReadsPointsBack) {
  RecordingSurface surface;
  surface.clearAll();
  surface.setBackgroundColor(0x000000);
  surface.setProp7(false);
  surface.setProp15(true);
  const int panel = surface.addPanel();
  surface.addSeries("UNREALIZED EQUITY", kSeriesLine, panel);
  surface.setSeriesColor("UNREALIZED EQUITY", 0x00FFFF);
  surface.setSeriesWeight("UNREALIZED EQUITY", 2);
  surface.setProp2(0);
  // The date becomes a day number plus the fraction of the day: 12:30 is 12.5/24, about 0.5208, as
  // the log shows.
  const double x = surface.dateX(2000, 1, 3, 12, 30, 0);
  surface.appendPoint("UNREALIZED EQUITY", x, 100000.5);
  // The next record's x is one day later, and its value is the no-value marker, which the log
  // writes as -987654321.
  surface.appendPoint("UNREALIZED EQUITY", x + 1, kChartNoValue);
  surface.setBarColor(1, "UNREALIZED EQUITY", 0x0000FF);
  surface.addMarker(0, 100000.5, 1, kMarkerUp, "Top", "A");
  surface.setMarkerFlag(kMarkerUp, "Top", false);
  surface.setPointValue("UNREALIZED EQUITY", 1, 7.25);
  // Reads of points are logged too, each with the value it gave back.
  EXPECT_EQ(surface.pointValue("UNREALIZED EQUITY", 1), 7.25);
  EXPECT_EQ(surface.pointValue("UNREALIZED EQUITY", 2), kChartNoValue);
  EXPECT_EQ(surface.pointValue("UNREALIZED EQUITY", 3), kChartNoValue);  // beyond the points
  // A series that was never added reads as no value.
  EXPECT_EQ(surface.pointValue("OTHER", 1), kChartNoValue);
  surface.applyAndRedraw();
  surface.release();
  // 1 January 2000 is day 730,120, so 3 January at 12:30 is 730,122 and 12.5 hours.
  EXPECT_DOUBLE_EQ(x, 730122 + 12.5 / 24);
  // Colours are logged in decimal (0x00FFFF is 65535), and the series and marker kinds by their
  // numbers, 502 and 350.
  const std::vector<std::string> expected = {
      "clearAll()",
      "setBackgroundColor(0)",
      "setProp7(false)",
      "setProp15(true)",
      "addPanel() -> 0",
      "addSeries(UNREALIZED EQUITY, 502, 0)",
      "setSeriesColor(UNREALIZED EQUITY, 65535)",
      "setSeriesWeight(UNREALIZED EQUITY, 2)",
      "setProp2(0)",
      "dateX(2000, 1, 3, 12, 30, 0) -> 730122.5208",
      "appendPoint(UNREALIZED EQUITY, 730122.5208, 100000.5)",
      "appendPoint(UNREALIZED EQUITY, 730123.5208, -987654321)",
      "setBarColor(1, UNREALIZED EQUITY, 255)",
      "addMarker(0, 100000.5, 1, 350, Top, A)",
      "setMarkerFlag(350, Top, false)",
      "setPointValue(UNREALIZED EQUITY, 1, 7.25)",
      "pointValue(UNREALIZED EQUITY, 1) -> 7.25",
      "pointValue(UNREALIZED EQUITY, 2) -> -987654321",
      "pointValue(UNREALIZED EQUITY, 3) -> -987654321",
      "pointValue(OTHER, 1) -> -987654321",
      "applyAndRedraw()",
      "release()",
  };
  // The whole vector is compared, so an extra, missing or reordered call fails the test.
  EXPECT_EQ(surface.calls, expected);
}

TEST(RecordingChartControl, KeepsPanelsRecordsAndTheVisibleRange) {
  RecordingChartControl control;
  // Panels are numbered from 0 in the order they are added.
  EXPECT_EQ(control.addPanel(), 0);
  EXPECT_EQ(control.addPanel(), 1);
  // addSeries gives 1 when it adds the series and 0 when it refuses.
  EXPECT_EQ(control.addSeries("DEMO.CLOSE", kSeriesCandle, 0), 1);
  EXPECT_EQ(control.addSeries("DEMO.CLOSE", kSeriesCandle, 0), 0);  // the name is taken
  EXPECT_EQ(control.addSeries("LOST", kSeriesLine, 5), 0);          // no such panel
  // Five records, 1 to 5 March 2024, each at 12:30 with value d.
  for (int d = 1; d <= 5; ++d) control.appendValue("DEMO.CLOSE", control.dateValue(2024, 3, d, 12, 30, 0), d);
  EXPECT_EQ(control.recordCount(), 5);
  // With no range set, every record is in view.
  EXPECT_EQ(control.recordsInView(), 5);
  control.setLastVisible(5);
  control.setFirstVisible(4);
  // The range 4 to 5 counts both ends, so 2 records.
  EXPECT_EQ(control.recordsInView(), 2);
  EXPECT_EQ(control.firstVisible(), 4);
  control.setPanelBottom(0, 199);
  EXPECT_EQ(control.panelBottom(0), 199);
  // A panel top that was never set reads as -1.
  EXPECT_EQ(control.panelTop(1), -1);
  control.setCrossHairs(true);
  EXPECT_TRUE(control.crossHairs());
  control.selectedSeries = "DEMO.CLOSE";
  EXPECT_TRUE(control.seriesSelected("DEMO.CLOSE"));
  control.setDrawingSetting(kDrawingLineStudy, "TRENDLINE 1", 255);
  EXPECT_EQ(control.drawingSetting(kDrawingLineStudy, "TRENDLINE 1"), 255);
  control.removeAll();
  EXPECT_EQ(control.panelCount(), 0);
  EXPECT_EQ(control.recordCount(), 0);
  // Index 2 is the first addSeries, after the two addPanel calls; kSeriesCandle is logged as 501.
  EXPECT_EQ(control.calls[2], "addSeries(DEMO.CLOSE, 501, 0) -> 1");
  EXPECT_EQ(control.calls[3], "addSeries(DEMO.CLOSE, 501, 0) -> 0");
  // Index 5 is the first dateValue, after the third addSeries: 738946 plus 12.5/24.
  EXPECT_EQ(control.calls[5], "dateValue(2024, 3, 1, 12, 30, 0) -> 738946.5208");
  EXPECT_EQ(control.calls[6], "appendValue(DEMO.CLOSE, 738946.5208, 1)");
  // The last entry is the read in the recordCount check just after removeAll.
  EXPECT_EQ(control.calls.back(), "recordCount() -> 0");
}

}  // namespace
}  // namespace mv
