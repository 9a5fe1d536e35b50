// The analysis charts as the chart widget draws them, off screen: the colour of a profit bar by
// its sign, the end of the equity line and the starting-equity line, the underwater chart's
// fixed top panel, each probed at the pixels the widget's geometry gives for the data.
#include <gtest/gtest.h>

#include <QImage>

#include "charts/ui/ChartWidget.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "viewer/AnalysisCharts.h"
#include "viewer_charts/ChartsFixture.h"

namespace mv {
namespace {

const QSize kPictureSize(640, 420);

// Slots 0, 8 and 10 on a plain black ground without grids: value colours yellow, red, white and
// cyan (0x00BBGGRR), bars in green and red.
void InstallPictureSlots() {
  ChangeSystemValues([](SystemValues& v) {
    for (int32_t slot : {0, 8, 10}) {
      int32_t* x = v.AnalysisCharts[slot].value;
      const int32_t values[16] = {0x000000, 0xFFFFFF, 0x808080, 0x000000, 0x000000, 0x00FF00,
                                  slot == 8 ? 0x00FF00 : 0x00FFFF, 0x0000FF, 0xFFFFFF, 0xFFFF00,
                                  1, 0, 0, 0, 0, 0};
      std::copy(std::begin(values), std::end(values), x);
    }
  });
}

bool Near(const QImage& image, int x, int y, const QColor& colour, int reach = 1) {
  for (int dx = -reach; dx <= reach; ++dx) {
    for (int dy = -reach; dy <= reach; ++dy) {
      if (image.pixelColor(x + dx, y + dy) == colour) return true;
    }
  }
  return false;
}

class AnalysisChartPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPictureSlots();
    NewChartsMethod = 0;
    StartTableEngine();
    folder_ = dir_.str() + "DA_Long/5/";
    // Months ending +10 %, -10 % and +10 % from 1,000 (realized); unrealized equity ending the
    // months at 1,050, 945 (10 % under water) and 1,200.
    test::WriteAnalysisFolder(folder_, 20200101, 20200331, 1000,
                              {{20200115, "B", 0, 1050, 1010},
                               {20200131, "B", 0, 1100, 1050},
                               {20200228, "B", 0, 990, 945},
                               {20200331, "B", 0, 1089, 1200}});
    chart_.resize(kPictureSize);
  }
  void TearDown() override { NewChartsMethod = 1; }

  void Build(int32_t kind) {
    state_.folder = folder_;
    state_.chartKind = kind;
    AnalysisChartJob job{&chart_, &chart_, &state_, 0, 1, 96, nullptr};
    ASSERT_EQ(BuildAnalysisChart(job), 0);
  }

  test::TempDir dir_;
  std::string folder_;
  ChartWidget chart_;
  AnalysisWindowState state_;
};

TEST_F(AnalysisChartPicture, ProfitBarsTakeTheColourOfTheirSign) {
  Build(kChartMonthlyRealized);
  ASSERT_EQ(chart_.recordCount(), 4);  // the leading point and three months
  EXPECT_NEAR(chart_.pointValue("MONTHLY PROFIT", 3), -10, 1e-9);
  const QImage image = chart_.renderImage(kPictureSize);
  const QColor green(0, 255, 0), red(255, 0, 0), black(0, 0, 0);
  struct Probe {
    int record;
    double value;
    QColor colour;
  };
  for (const Probe& p : {Probe{2, 5, green}, Probe{3, -5, red}, Probe{4, 5, green}}) {
    const int x = chart_.recordX(p.record, kPictureSize), y = chart_.valueY(0, p.value, kPictureSize);
    EXPECT_EQ(image.pixelColor(x, y), p.colour) << "record " << p.record;
  }
  // Nothing above the positive bars' tops or below the negative one's.
  EXPECT_EQ(image.pixelColor(chart_.recordX(2, kPictureSize), chart_.valueY(0, 10, kPictureSize) - 3), black);
  EXPECT_EQ(image.pixelColor(chart_.recordX(3, kPictureSize), chart_.valueY(0, -10, kPictureSize) + 3), black);
  // The background is the slot's: black where nothing is drawn.
  EXPECT_EQ(image.pixelColor(chart_.recordX(3, kPictureSize), chart_.valueY(0, 8, kPictureSize)), black);
}

TEST_F(AnalysisChartPicture, TheEquityLineEndsAtTheLastDaysEquityAboveTheStartingEquity) {
  Build(kChartUnrealizedEquity);
  const int last = chart_.recordCount();
  ASSERT_EQ(last, 91);  // 1 January to 31 March 2020
  EXPECT_EQ(chart_.pointValue("UNREALIZED EQUITY", last), 1200);
  const QImage image = chart_.renderImage(kPictureSize);
  const QColor yellow(255, 255, 0), cyan(0, 255, 255);
  EXPECT_TRUE(Near(image, chart_.recordX(last, kPictureSize), chart_.valueY(0, 1200, kPictureSize), yellow));
  // From the 15th of January to the end of the month the line holds 1,010.
  EXPECT_TRUE(Near(image, chart_.recordX(20, kPictureSize), chart_.valueY(0, 1010, kPictureSize), yellow));
  EXPECT_FALSE(Near(image, chart_.recordX(20, kPictureSize), chart_.valueY(0, 1200, kPictureSize), yellow, 2));
  // The starting equity runs flat at 1,000 from the first day to the last.
  for (int record : {1, 45, last}) {
    EXPECT_TRUE(Near(image, chart_.recordX(record, kPictureSize), chart_.valueY(0, 1000, kPictureSize), cyan))
        << record;
  }
}

TEST_F(AnalysisChartPicture, TheUnderwaterChartDrawsItsNewHighsInAThirtyPixelPanelAboveTheWaterLine) {
  Build(kChartUnderwater);
  ASSERT_EQ(chart_.panelCount(), 2);
  ASSERT_EQ(chart_.recordCount(), 3);
  EXPECT_EQ(chart_.panelBottom(0) - chart_.panelTop(0) + 1, 30);
  const QImage image = chart_.renderImage(kPictureSize);
  const QColor yellow(255, 255, 0), red(255, 0, 0), black(0, 0, 0);
  // March is the new high (a yellow bar), February none.
  EXPECT_EQ(image.pixelColor(chart_.recordX(3, kPictureSize), chart_.valueY(0, 0.5, kPictureSize)), yellow);
  EXPECT_EQ(image.pixelColor(chart_.recordX(2, kPictureSize), chart_.valueY(0, 0.5, kPictureSize)), black);
  // The red water line: 10 % under in February, at the top again in March.
  EXPECT_TRUE(Near(image, chart_.recordX(2, kPictureSize), chart_.valueY(1, -10, kPictureSize), red));
  EXPECT_TRUE(Near(image, chart_.recordX(3, kPictureSize), chart_.valueY(1, 0, kPictureSize), red));
  EXPECT_GT(chart_.valueY(1, 0, kPictureSize), chart_.panelBottom(0));
}

}  // namespace
}  // namespace mv
