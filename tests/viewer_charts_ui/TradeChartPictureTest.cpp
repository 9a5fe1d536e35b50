// The excursion and parameter-shift charts as the chart widget draws them, off screen: a
// winning trade's up marker and a losing trade's down marker at their results over their
// excursion buckets, and the shift bars coloured by sign with the absent shifts left empty.
#include <gtest/gtest.h>

#include <QImage>

#include "analysis/ReportRecords.h"
#include "analysis/ReportRows.h"
#include "charts/ui/ChartWidget.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "viewer/AnalysisCharts.h"
#include "viewer_charts/ChartsFixture.h"

namespace mv {
namespace {

const QSize kTradePictureSize(640, 420);

// Slots 15 and 18 on black without grids: value colours green, red, white, cyan.
void InstallTradePictureSlots() {
  ChangeSystemValues([](SystemValues& v) {
    for (int32_t slot : {15, 18}) {
      const int32_t values[16] = {0x000000, 0xFFFFFF, 0x808080, 0x000000, 0x000000, 0x00FF00,
                                  0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFF00, 1, 0, 0, 0, 0, 0};
      std::copy(std::begin(values), std::end(values), v.AnalysisCharts[slot].value);
    }
  });
}

TradeDetailRecord PictureTrade(double buy, double sell, double low, double high) {
  TradeDetailRecord t{};
  t.ls[0] = 'L';
  t.buyprice = t.adjentry = buy;
  t.sellprice = t.adjexit = sell;
  t.lowprice = low;
  t.highprice = high;
  t.buydate = 20200102;
  t.selldate = 20200110;
  t.daysheld = 6;
  t.vareqty[0] = 10000;
  return t;
}

class TradeChartPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallTradePictureSlots();
    NewChartsMethod = 0;
    StartTableEngine();
    folder_ = dir_.str() + "DA_Long/5/";
    test::WriteAnalysisFolder(folder_, 20200101, 20200131, 10000, {});
    chart_.resize(kTradePictureSize);
    // Fixed amounts of 10,000 without margin: a return is the move over the entry price.
    state_.tradeSettings.TradeAmount = 10000;
    for (auto& disabled : state_.tradeSettings.LongMarginDisabled) disabled = 1;
  }
  void TearDown() override { NewChartsMethod = 1; }

  void Build(int32_t reportKind, int32_t kind, int32_t size) {
    state_.folder = folder_;
    state_.chartKind = kind;
    AnalysisChartJob job{&chart_, &chart_, &state_, reportKind, size, 96, nullptr};
    ASSERT_EQ(BuildAnalysisChart(job), 0);
  }

  test::TempDir dir_;
  std::string folder_;
  ChartWidget chart_;
  AnalysisWindowState state_;
};

TEST_F(TradeChartPicture, ExcursionMarkersPointUpForGainsAndDownForLossesAtTheirBuckets) {
  {
    TableHandle handle;
    std::string path, error;
    ASSERT_EQ(SetTableDirectory(&handle, folder_), 0);
    ASSERT_EQ(BuildTablePath(&handle, TABLE_DTL, &path), 0);
    ASSERT_EQ(CreateCatalogueTable(path, TABLE_DTL), 0);
    DatabaseLockGuard lock;
    // +20 % after a run-up of 30 % (bucket 300); -10 % after a run-up of 5 % (bucket 50).
    for (TradeDetailRecord t : {PictureTrade(10, 12, 9, 13), PictureTrade(10, 9, 8, 10.5)}) {
      ASSERT_EQ(cbinsert(nullptr, &handle, TABLE_DTL, &t, &error), 0) << error;
    }
  }
  Build(2, kChartFavorableExcursion, 0);
  ASSERT_EQ(chart_.recordCount(), 301);
  EXPECT_NEAR(chart_.pointValue("Top", 301), 20, 1e-9);
  EXPECT_NEAR(chart_.pointValue("Top", 51), 10, 1e-9);
  const QImage image = chart_.renderImage(kTradePictureSize);
  const QColor green(0, 200, 0), red(230, 0, 0), black(0, 0, 0);
  const int winX = chart_.recordX(301, kTradePictureSize), lossX = chart_.recordX(51, kTradePictureSize);
  const int winY = chart_.valueY(0, 20, kTradePictureSize), lossY = chart_.valueY(0, 10, kTradePictureSize);
  // An up marker hangs its tip at the value and widens below it; a down marker stands above.
  EXPECT_EQ(image.pixelColor(winX, winY + 6), green);
  EXPECT_EQ(image.pixelColor(lossX, lossY - 6), red);
  EXPECT_EQ(image.pixelColor(lossX, lossY + 6), black);
  // "Top" only widens the scale: nothing is drawn between the markers.
  EXPECT_EQ(image.pixelColor(chart_.recordX(150, kTradePictureSize), chart_.valueY(0, 0, kTradePictureSize) - 3),
            black);
}

TEST_F(TradeChartPicture, ShiftBarsTakeTheColourOfTheirSignAndAbsentShiftsStayEmpty) {
  {
    TableHandle handle;
    ASSERT_EQ(SetTableDirectory(&handle, folder_), 0);
    for (int32_t step : {1, 2}) {
      ShiftResult shift{};
      shift.AvgAnnReturn = step == 1 ? 4 : -4;
      std::string text, error;
      ASSERT_EQ(WriteStatsRow(shift, text), 0);
      ASSERT_EQ(InsertReportRow(&handle, {REPORT_SHIFT_FIXED, 1, step, 1}, text, &error), 0) << error;
    }
  }
  Build(0, kChartShiftAnnualReturn, 1);
  ASSERT_EQ(chart_.recordCount(), 11);
  const QImage image = chart_.renderImage(kTradePictureSize);
  const QColor green(0, 255, 0), red(255, 0, 0), black(0, 0, 0);
  EXPECT_EQ(image.pixelColor(chart_.recordX(7, kTradePictureSize), chart_.valueY(0, 2, kTradePictureSize)), green);
  EXPECT_EQ(image.pixelColor(chart_.recordX(8, kTradePictureSize), chart_.valueY(0, -2, kTradePictureSize)), red);
  EXPECT_EQ(image.pixelColor(chart_.recordX(2, kTradePictureSize), chart_.valueY(0, 2, kTradePictureSize)), black);
  EXPECT_EQ(image.pixelColor(chart_.recordX(2, kTradePictureSize), chart_.valueY(0, -2, kTradePictureSize)), black);
}

}  // namespace
}  // namespace mv
