// The Detailed Analysis window's Charts page on an analysis the program wrote: the chart widget
// in the chart area shows the chart of the "View:" entry for the selected report and portfolio
// size, drawn from that size's detail file, and follows the combos as the user changes them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <fstream>
#include <string>
#include <vector>

#include "charts/ui/ChartWidget.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "viewer/AnalysisCharts.h"
#include "support/UserKeys.h"
#include "viewer/ui/AnalysisWindow.h"
#include "viewer_charts/ChartsFixture.h"

namespace mv {
namespace {

// The unrealized equity (column 9) of a detail file's last line, read as plain text.
double LastUnrealizedEquity(const std::string& file) {
  std::ifstream in(file);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty() && line != "\r") last = line;
  }
  std::vector<std::string> fields;
  std::string field;
  std::istringstream split(last);
  while (std::getline(split, field, ',')) fields.push_back(field);
  return fields.size() >= 9 ? std::strtod(fields[8].c_str(), nullptr) : -1;
}

// Chooses an entry as the user does, which sends the combo's activation.
void ChooseEntry(QComboBox* combo, const QString& text) {
  const int index = combo->findText(text, Qt::MatchExactly);
  ASSERT_GE(index, 0) << text.toStdString();
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

class AnalysisChartWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    analysis_.SetUp();
    test::Create(SystemDb, TABLE_VEW);
    NewChartsMethod = 0;
    // Slot 0: yellow equity on black, no grids.
    ChangeSystemValues([](SystemValues& v) {
      const int32_t values[16] = {0, 0xFFFFFF, 0x808080, 0, 0, 0x00FF00, 0x00FFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFF00,
                                  1, 0, 0, 0, 0, 0};
      std::copy(std::begin(values), std::end(values), v.AnalysisCharts[0].value);
    });
    area_.resize(1100, 760);
    area_.show();
  }
  void TearDown() override {
    for (QMdiSubWindow* child : area_.subWindowList()) delete child;
    NewChartsMethod = 1;
    analysis_.TearDown();
  }

  test::WrittenAnalysis analysis_;
  QMdiArea area_;
};

TEST_F(AnalysisChartWindow, TheChartsPageDrawsTheChosenViewOfTheChosenSizeAndReport) {
  QMdiSubWindow* child = OpenDetailedAnalysisListing(&area_, analysis_.ident, 0);
  ASSERT_NE(child, nullptr);
  auto* window = dynamic_cast<AnalysisWindow*>(child->widget());
  ASSERT_NE(window, nullptr);
  QApplication::processEvents();
  ASSERT_EQ(window->ReportKind(), 0);
  ASSERT_EQ(window->CurrentTab(), 0);
  ChartWidget* chart = window->Chart();
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->parentWidget(), window->ChartArea());
  EXPECT_TRUE(chart->isVisible());
  EXPECT_EQ(window->ViewCombo()->currentText(), "Unrealized Equity");
  EXPECT_EQ(window->SizeCombo()->currentText(), "1");
  // The chart fills the area inside its frame.
  EXPECT_GE(chart->width(), window->ChartArea()->width() - 8);
  EXPECT_GE(chart->height(), window->ChartArea()->height() - 8);

  // Size 1: one point a day, ending at the last line of eqf1.csv.
  const int days = chart->recordCount();
  EXPECT_GT(days, 1000);
  EXPECT_EQ(chart->pointValue("UNREALIZED EQUITY", days), LastUnrealizedEquity(analysis_.folder + "eqf1.csv"));
  EXPECT_NE(chart->pointValue("S2", days), kChartNoValue);
  EXPECT_EQ(window->State().settingsSlot, 0);
  // The line's end in the slot's yellow, where the chart is shown.
  const QImage image = chart->renderImage(chart->size());
  const int x = chart->recordX(days, chart->size());
  const int y = chart->valueY(0, chart->pointValue("UNREALIZED EQUITY", days), chart->size());
  bool yellow = false;
  for (int dx = -1; dx <= 1; ++dx) {
    for (int dy = -1; dy <= 1; ++dy) yellow = yellow || image.pixelColor(x + dx, y + dy) == QColor(255, 255, 0);
  }
  EXPECT_TRUE(yellow);

  // Size 5, then the variable report of size 5: each its own file.
  ChooseEntry(window->SizeCombo(), "5");
  EXPECT_EQ(chart->pointValue("UNREALIZED EQUITY", days), LastUnrealizedEquity(analysis_.folder + "eqf5.csv"));
  ChooseEntry(window->ReportCombo(), "Variable Trade Equity");
  ASSERT_EQ(window->ReportKind(), 1);
  EXPECT_EQ(window->ViewCombo()->currentText(), "Unrealized Equity");
  EXPECT_EQ(chart->pointValue("UNREALIZED EQUITY", days), LastUnrealizedEquity(analysis_.folder + "eqv5.csv"));
  EXPECT_NE(LastUnrealizedEquity(analysis_.folder + "eqv5.csv"), LastUnrealizedEquity(analysis_.folder + "eqf5.csv"));

  // Another view: the monthly profit in its own slot, and the underwater curve.
  ChooseEntry(window->ViewCombo(), "Monthly Net Profit - Realized");
  EXPECT_EQ(window->State().chartKind, kChartMonthlyRealized);
  EXPECT_EQ(window->State().settingsSlot, 8);
  EXPECT_EQ(chart->pointValue("MONTHLY PROFIT", 1), 0);
  EXPECT_EQ(chart->pointValue("UNREALIZED EQUITY", 1), kChartNoValue);
  ChooseEntry(window->ViewCombo(), "Underwater Equity Curve");
  EXPECT_EQ(window->State().settingsSlot, 10);
  EXPECT_EQ(chart->panelCount(), 2);
  EXPECT_EQ(chart->pointValue("NEW HIGHS", 1), 0);
}

// The keys a user presses, sent to the Detailed Analysis chart and to its window: each is taken
// and the chart stays.
TEST_F(AnalysisChartWindow, KeysPressedOnTheChartAreTaken) {
  QMdiSubWindow* child = OpenDetailedAnalysisListing(&area_, analysis_.ident, 0);
  ASSERT_NE(child, nullptr);
  auto* window = dynamic_cast<AnalysisWindow*>(child->widget());
  ASSERT_NE(window, nullptr);
  QApplication::processEvents();
  ChartWidget* chart = window->Chart();
  ASSERT_NE(chart, nullptr);
  const int days = chart->recordCount();
  chart->setFocus();
  for (QWidget* target : {static_cast<QWidget*>(chart), static_cast<QWidget*>(window)}) test::PressUserKeys(target);
  EXPECT_EQ(window->Chart(), chart);
  EXPECT_EQ(chart->recordCount(), days);
}

}  // namespace
}  // namespace mv
