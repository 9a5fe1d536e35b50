// The chart commands of a Detailed Analysis window on an analysis the program wrote: a colour
// changed in "Chart Settings" is the colour the chart is drawn with next; the chart's picture
// saved to a file and read back; a trade of the trades page shown on its symbol's chart with
// its entry and exit marked on their bars.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTimer>
#include <QStandardItemModel>
#include <QTabBar>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "charts/ChartManagement.h"
#include "charts/ChartOpen.h"
#include "charts/ChartSeriesLoad.h"
#include "charts/ChartStore.h"
#include "charts/RecordingChart.h"
#include "charts/ui/ChartDialogs.h"
#include "charts/ui/ChartWidget.h"
#include "charts/ui/ChartWindowWidget.h"
#include "db/Settings.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "viewer/AnalysisChartSettings.h"
#include "viewer/ui/AnalysisChartDialogs.h"
#include "viewer/ui/AnalysisPageList.h"
#include "viewer/ui/AnalysisWindow.h"
#include "viewer_charts/ChartsFixture.h"

namespace mv {
namespace {

// Whether the picture shows `colour` within one pixel of (x, y).
bool ColourNear(const QImage& image, int x, int y, const QColor& colour) {
  for (int dx = -1; dx <= 1; ++dx) {
    for (int dy = -1; dy <= 1; ++dy) {
      if (image.pixelColor(x + dx, y + dy) == colour) return true;
    }
  }
  return false;
}

std::string FileHead(const std::string& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(n));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

class AnalysisChartCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    analysis_.SetUp();
    test::Create(SystemDb, TABLE_VEW);
    test::Create(SystemDb, TABLE_CHT);
    NewChartsMethod = 0;
    // The start-up's load: the slots' factory values written and read.
    ASSERT_EQ(LoadSystemValues(), 0);
    area_.resize(1100, 760);
    area_.show();
    QMdiSubWindow* child = OpenDetailedAnalysisListing(&area_, analysis_.ident, 0);
    ASSERT_NE(child, nullptr);
    window_ = dynamic_cast<AnalysisWindow*>(child->widget());
    ASSERT_NE(window_, nullptr);
    QApplication::processEvents();
  }
  void TearDown() override {
    for (QMdiSubWindow* child : area_.subWindowList()) delete child;
    NewChartsMethod = 1;
    analysis_.TearDown();
  }

  // The pixel of the unrealized equity's last point.
  QPoint LastPoint() const {
    ChartWidget* chart = window_->Chart();
    const int days = chart->recordCount();
    return {chart->recordX(days, chart->size()),
            chart->valueY(0, chart->pointValue("UNREALIZED EQUITY", days), chart->size())};
  }

  test::WrittenAnalysis analysis_;
  QMdiArea area_;
  AnalysisWindow* window_ = nullptr;
};

TEST_F(AnalysisChartCommands, AColourChosenInChartSettingsIsWhatTheNextChartDraws) {
  ChartWidget* chart = window_->Chart();
  ASSERT_EQ(window_->State().settingsSlot, 0);
  QPoint at = LastPoint();
  // The factory colour of the unrealized equity (value colour 1 of slot 0): 0x00FFFF is yellow.
  EXPECT_TRUE(ColourNear(chart->renderImage(chart->size()), at.x(), at.y(), QColor(255, 255, 0)));

  // The dialog as the user sees it for slot 0, then a red first button and a white background.
  std::vector<std::string> labels;
  bool dialogSeen = false;
  test::WhenModalShown([&](QWidget* modal) {
    auto* dialog = qobject_cast<AnalysisChartSettingsDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialogSeen = true;
    for (QLabel* label : dialog->ValueLabels()) {
      labels.push_back(label->isVisibleTo(dialog) ? label->text().toStdString() : "");
    }
    EXPECT_EQ(dialog->ValueButtons()[0]->Colour(), 0x00FFFF);
    dialog->ValueButtons()[0]->SetColour(0x0000FF);
    dialog->ChartColours()[0]->SetColour(0xFFFFFF);
    dialog->accept();
  });
  EditAnalysisChartSettings(window_);
  ASSERT_TRUE(dialogSeen);
  EXPECT_EQ(labels,
            (std::vector<std::string>{"Unrealized Equity:", "Benchmark Equity:", "Starting Equity:", ""}));
  // Stored, and the chart drawn again with it: a red line on white.
  EXPECT_EQ(GetSettingInt(&SystemDb, 228, 0), 0x0000FF);
  EXPECT_EQ(GetSettingInt(&SystemDb, 222, 0), 0xFFFFFF);
  at = LastPoint();
  const QImage image = chart->renderImage(chart->size());
  EXPECT_TRUE(ColourNear(image, at.x(), at.y(), QColor(255, 0, 0)));
  EXPECT_FALSE(ColourNear(image, at.x(), at.y(), QColor(255, 255, 0)));

  // A new start reads the stored colour: the chart of a reopened window is red again.
  ChangeSystemValues([](SystemValues& v) { v.AnalysisCharts[0] = AnalysisChartDefaults(0); });
  ASSERT_EQ(LoadSystemValues(), 0);
  EXPECT_EQ(AnalysisChartSlot(0).value[0], 0x0000FF);

  // Cancel changes nothing.
  test::WhenModalShown([&](QWidget* modal) {
    auto* dialog = qobject_cast<AnalysisChartSettingsDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->ValueButtons()[0]->SetColour(0x00FF00);
    dialog->reject();
  });
  EditAnalysisChartSettings(window_);
  EXPECT_EQ(GetSettingInt(&SystemDb, 228, 0), 0x0000FF);
}

TEST_F(AnalysisChartCommands, TheChartsPictureIsSavedByItsExtensionAndReadsBack) {
  ChartWidget* chart = window_->Chart();
  const QImage shown = chart->renderImage(chart->size());
  const std::string dir = analysis_.folder + "images/";
  std::filesystem::create_directories(dir);
  const struct {
    const char* name;
    const char* written;
    std::string magic;
    bool lossless;
  } cases[] = {
      {"a.png", "a.png", "\x89PNG", true},
      {"b.JPG", "b.JPG", "\xFF\xD8\xFF", false},  // upper case: JPEG all the same
      {"c.bmp", "c.bmp", "BM", true},
      {"d.gif", "d.gif", "GIF8", false},
      {"e.xyz", "e.xyz.png", "\x89PNG", true},  // an unknown ending: PNG, and says so by its name
  };
  for (const auto& c : cases) {
    const std::string written = SaveAnalysisChartImageTo(chart, dir + c.name);
    EXPECT_EQ(written, dir + c.written) << c.name;
    EXPECT_EQ(FileHead(written, c.magic.size()), c.magic) << c.name;
    QImage back(QString::fromStdString(written));
    ASSERT_FALSE(back.isNull()) << c.name;
    EXPECT_EQ(back.size(), shown.size()) << c.name;
    if (c.lossless) {
      const QPoint at = LastPoint();
      EXPECT_EQ(back.pixelColor(at), shown.pixelColor(at)) << c.name;
      EXPECT_EQ(back.pixelColor(5, 5), shown.pixelColor(5, 5)) << c.name;
    }
  }
  // No file where nothing can be written.
  EXPECT_EQ(SaveAnalysisChartImageTo(chart, dir + "missing/f.png"), "");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "~temp1.bmp"));
}

// The marks in the recorded addMarker calls: record and label.
std::vector<std::pair<int, std::string>> TradeMarksOf(const RecordingChartControl& control) {
  std::vector<std::pair<int, std::string>> marks;
  for (const std::string& call : control.calls) {
    if (call.rfind("addMarker(", 0) != 0) continue;
    std::vector<std::string> args;
    std::stringstream in(call.substr(10, call.size() - 11));
    std::string arg;
    while (std::getline(in, arg, ',')) args.push_back(arg.substr(arg.find_first_not_of(' ')));
    marks.emplace_back(std::stoi(args.at(2)), args.at(5));
  }
  return marks;
}

TEST_F(AnalysisChartCommands, ATradeOfTheTradesPageOpensItsSymbolWithEntryAndExitMarked) {
  // A trade of the written analysis, as the trades page lists it: "#", symbol, side, entry date,
  // entry price, exit date.
  const int32_t buy = 20150204, sell = 20150211;
  QStandardItemModel list(1, 7);
  list.setHorizontalHeaderLabels(
      {"#", "Symbol", "Side", "Entry Date", "Entry Price", "Exit Date", "Strategy"});
  const QStringList cells = {"1", "S2", "Long", "02/04/2015", "30.00", "02/11/2015", ""};
  for (int c = 0; c < cells.size(); ++c) list.setItem(0, c, new QStandardItem(cells[c]));
  const TradeListRow row = TradeListRowOf(list, 0, 0);
  EXPECT_EQ(row.symbol, "S2");
  EXPECT_EQ(row.exitDate, "02/11/2015");

  // Not on a trades page: nothing opens.
  EXPECT_EQ(ShowAnalysisTrade(window_, &row), nullptr);
  window_->SelectTab(4);
  ASSERT_EQ(window_->CurrentTab(), 4);
  QMdiSubWindow* child = ShowAnalysisTrade(window_, &row);
  ASSERT_NE(child, nullptr);
  QApplication::processEvents();
  auto* chartWindow = dynamic_cast<ChartWindowWidget*>(child->widget());
  ASSERT_NE(chartWindow, nullptr);
  EXPECT_EQ(area_.activeSubWindow(), child);
  ChartWindow& chart = chartWindow->Chart();
  EXPECT_EQ(chart.symbolName, "S2");
  // The price panel carries the trade as its marks, in the result charts' colours.
  ASSERT_FALSE(chart.panels.empty());
  const ChartValue* marks = nullptr;
  for (const ChartValue& v : chart.panels[0].values) {
    if (v.kind == 3) marks = &v;
  }
  ASSERT_NE(marks, nullptr);
  EXPECT_NE(marks->entry.find("ref(date, 1) = 20150204"), std::string::npos) << marks->entry;
  EXPECT_NE(marks->exit.find("ref(date, 1) = 20150211"), std::string::npos) << marks->exit;
  EXPECT_EQ(marks->shortSide, 0);

  // Loaded into the recording control: one entry and one exit, on the bars of those days (the
  // generated prices have a bar every day from the first date).
  RecordingChartControl recording;
  LoadAllChartSeries(chart, recording);
  const int first = DateIntToDayNumber(test::WrittenAnalysis::kFirstDate);
  const std::vector<std::pair<int, std::string>> expected = {{DateIntToDayNumber(buy) - first + 1, "Buy"},
                                                             {DateIntToDayNumber(sell) - first + 1, "Sell"}};
  EXPECT_EQ(TradeMarksOf(recording), expected);
}

// The trades page's context menu offers "&Display Trade On Chart" for the selected row; the other
// pages offer only the column's help.
TEST_F(AnalysisChartCommands, TheTradesPagesMenuShowsTheSelectedTradeOnItsChart) {
  // The menu shown over the list: its entries, and the one of `choose` chosen.
  const auto menuAt = [&](const QPoint& point, const QString& choose) {
    QStringList entries;
    QTimer::singleShot(50, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        entries << action->text();
        if (action->text() == choose) action->trigger();
      }
      menu->close();
    });
    emit window_->List()->customContextMenuRequested(point);
    return entries;
  };
  window_->SelectTab(3);
  QAbstractItemModel* model = window_->List()->model();
  ASSERT_GT(model->rowCount(), 0);
  QPoint cell = window_->List()->visualRect(model->index(0, 1)).center();
  QStringList entries = menuAt(cell, "");
  ASSERT_EQ(entries.size(), 1);
  EXPECT_TRUE(entries[0].startsWith("&Help for Column "));

  window_->SelectTab(4);
  ASSERT_GT(model->rowCount(), 0);
  const int last = model->rowCount() - 1;
  const std::string symbol = model->index(last, 1).data().toString().toStdString();
  cell = window_->List()->visualRect(model->index(0, 1)).center();
  // Without a selected row the choice opens nothing.
  window_->List()->clearSelection();
  entries = menuAt(cell, "&Display Trade On Chart");
  EXPECT_EQ(entries.size(), 2);
  EXPECT_EQ(entries.value(1), "&Display Trade On Chart");
  EXPECT_EQ(area_.subWindowList().size(), 1);
  // The selected row's trade.
  window_->List()->selectRow(last);
  menuAt(cell, "&Display Trade On Chart");
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return area_.subWindowList().size() == 2; }));
  auto* chartWindow = dynamic_cast<ChartWindowWidget*>(area_.activeSubWindow()->widget());
  ASSERT_NE(chartWindow, nullptr);
  EXPECT_EQ(chartWindow->Chart().symbolName, symbol);
  const ChartValue* marks = nullptr;
  for (const ChartValue& v : chartWindow->Chart().panels.at(0).values) {
    if (v.kind == 3) marks = &v;
  }
  ASSERT_NE(marks, nullptr);
  const std::string entry = model->index(last, 3).data().toString().toStdString();
  // The entry mark is the row's entry date (shown as MM/DD/YYYY, marked as YYYYMMDD).
  ASSERT_EQ(entry.size(), 10u);
  EXPECT_NE(marks->entry.find("ref(date, 1) = " + entry.substr(6, 4) + entry.substr(0, 2) + entry.substr(3, 2)),
            std::string::npos)
      << marks->entry;
}

class DefaultChartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OpenProgramDatabases(), 0);
    for (const char* name : {"Weekly Momentum", "Daily Trend"}) {
      ChartWindow chart;
      (void)InitChartWindow(nullptr, chart);
      BuildDefaultChartLayout(chart, {});
      chart.name = name;
      ASSERT_EQ(SaveChart(nullptr, chart, nullptr), 0);
    }
  }
  void TearDown() override { CloseProgramDatabases(); }
  test::TestDataFolder folder_;
};

TEST_F(DefaultChartsTest, TheDialogShowsTheStoredTemplatesAndStoresTheChosenOnes) {
  (void)PutSettingString(&SystemDb, kSettingDefaultCharts, 2, "weekly momentum");
  (void)PutSettingString(&SystemDb, kSettingDefaultCharts, 5, "Deleted Chart");
  DefaultChartsDialog dialog;
  const auto& combos = dialog.Combos();
  ASSERT_EQ(combos.size(), 6u);
  QStringList entries;
  for (int i = 0; i < combos[0]->count(); ++i) entries << combos[0]->itemText(i);
  EXPECT_EQ(entries, (QStringList{"[New Chart]", "Daily Trend", "Weekly Momentum"}));
  EXPECT_EQ(combos[0]->currentText(), "[New Chart]");
  EXPECT_EQ(combos[1]->currentText(), "Weekly Momentum");  // found without regard to case
  EXPECT_EQ(combos[4]->currentText(), "[New Chart]");      // a chart no longer stored
  // The chart opening code drops the deleted name too.
  EXPECT_EQ(ResultChartTemplate(5), "");

  combos[0]->setCurrentIndex(combos[0]->findText("Daily Trend"));
  combos[1]->setCurrentIndex(0);
  dialog.accept();
  EXPECT_EQ(LoadDefaultChart(1), "Daily Trend");
  EXPECT_EQ(LoadDefaultChart(2), "");
  EXPECT_EQ(LoadDefaultChart(5), "");
  EXPECT_EQ(ResultChartTemplate(1), "Daily Trend");
  EXPECT_EQ(ResultChartTemplate(2), "");
}

}  // namespace
}  // namespace mv
