// The chart window on the program's own databases, opened from the main window's "&Charts..."
// through the Charts Listing: its arrows walk the symbols and sectors (wrapping), "=" jumps to a
// typed symbol, a zoom rectangle becomes the chart's visible bar count and resets the scroll bar,
// the scroll bar moves the view, and a changed chart closed with Yes is stored under the name
// "Save Chart As . . ." gives it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <memory>

#include "charts/ChartMenu.h"
#include "charts/ChartOpen.h"
#include "charts/ChartPanels.h"
#include "charts/ui/ChartWidget.h"
#include "charts/ui/ChartWindowWidget.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "core/ui/DialogHelpers.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/TableHandle.h"
#include "prices/PriceFile.h"
#include "shell/MainFrameLogic.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "shell/Tips.h"
#include "shell/ui/MainFrame.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"
#include "support/UserKeys.h"

namespace mv {
namespace {

class ChartWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallProgramServices();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    LoadSystemValues();
    InstallChartWindows();
    // AAA, BBB and CCC with 300 daily bars each (closes differ per symbol); BBB and CCC form
    // the sector "Tech".
    const char* symbols[] = {"AAA", "BBB", "CCC"};
    for (int32_t ident = 1; ident <= 3; ++ident) {
      std::vector<Prices> bars(300);
      for (int i = 0; i < 300; ++i) {
        Prices& b = bars[static_cast<size_t>(i)];
        b.date = DayNumberToDateInt(DateIntToDayNumber(20230102) + i);
        b.close = 10.0 * ident + i % 17;
        b.open = b.close - 0.5;
        b.high = b.close + 1;
        b.low = b.close - 1;
        b.volume = 1000 + i;
      }
      AddStock(ident, symbols[ident - 1], bars);
    }
    SectorRecord sector{};
    sector.grp_ident = 40;
    test::Text(sector.grp_name, "Tech");
    test::Put(SecuritiesDb, sector);
    SectorMemberBlock members{};
    members.ident = 40;
    test::Text(members.sym_idents, "2,3");
    test::Put(SecuritiesDb, members);
  }
  // A stock's price file and its row in the securities table.
  static void AddStock(int32_t ident, const char* symbol, const std::vector<Prices>& bars) {
    ASSERT_EQ(WritePriceFile(nullptr, ident, symbol, bars.data(), static_cast<int32_t>(bars.size()), 0), 0);
    SecurityRecord row{};
    row.ident = ident;
    test::Text(row.symbol, symbol);
    row.category = 1;
    row.exchange = 1;
    row.firstdate = bars.front().date;
    row.lastdate = bars.back().date;
    test::Put(SecuritiesDb, row);
  }
  void TearDown() override {
    frame_.reset();
    UnregisterWindows("Charts");
    ShutDownProgram();
    ProgramClosing = 0;
    StartupInProgress = 0;
  }
  MainFrame& Frame() {
    if (!frame_) {
      frame_ = std::make_unique<MainFrame>("Morvelandium");
      frame_->resize(1100, 760);
      frame_->show();
      QApplication::processEvents();
    }
    return *frame_;
  }
  static void Click(ChartWindowWidget* window, const char* name) {
    auto* button = window->findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  // "&Charts..." and New in the Charts Listing: the new chart window's frame; null when none.
  QMdiSubWindow* OpenNewChart() {
    test::WhenModalShown([](QWidget* dialog) {
      EXPECT_EQ(dialog->windowTitle().toStdString(), "Charts Listing");
      EXPECT_EQ(dialog->findChild<QListWidget*>("charts")->count(), 0);
      dialog->findChild<QPushButton*>("new")->click();
    });
    Frame().CommandAction(CMD_CHARTS)->trigger();
    QApplication::processEvents();
    return FindMdiChild(Frame().MdiClient(), kChartsClass);
  }
  static std::string Shown(ChartWindowWidget* window) {
    return window->SectorCombo()->currentText().toStdString() + "/" + window->Chart().symbolName;
  }

  test::TestDataFolder folder_;
  test::RecordingMessageBox boxes_;
  std::unique_ptr<MainFrame> frame_;
};

TEST_F(ChartWindowTest, OpenWalkZoomEditAndCloseWithYes) {
  MainFrame& frame = Frame();
  ASSERT_TRUE(MainFrame::CommandAvailable(CMD_CHARTS));
  ASSERT_TRUE(frame.CommandAction(CMD_CHARTS)->isEnabled());
  QMdiSubWindow* child = OpenNewChart();
  ASSERT_NE(child, nullptr);
  auto* window = dynamic_cast<ChartWindowWidget*>(child->widget());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(child->windowTitle().toStdString(), "Chart - Chart1");
  EXPECT_EQ(child->size(), frame.MdiClient()->viewport()->size());
  ChartWidget* control = window->Control();
  EXPECT_EQ(Shown(window), "[All Securities]/AAA");
  EXPECT_EQ(control->recordCount(), 300);
  // A new window shows its last 100 bars, the scroll bar at its end.
  EXPECT_EQ(control->recordsInView(), 100);
  EXPECT_EQ(window->ScrollBar()->maximum(), 200);
  EXPECT_EQ(window->ScrollBar()->value(), 200);
  const double aaaClose = control->pointValue("AAA.CLOSE", 299);

  // The symbol arrows wrap both ways and load the series of the symbol selected.
  Click(window, "symbolPrevious");
  EXPECT_EQ(Shown(window), "[All Securities]/CCC");
  EXPECT_NE(control->pointValue("CCC.CLOSE", 299), aaaClose);
  Click(window, "symbolNext");
  EXPECT_EQ(Shown(window), "[All Securities]/AAA");
  Click(window, "symbolNext");
  EXPECT_EQ(window->SymbolCombo()->currentIndex(), 1);
  EXPECT_EQ(Shown(window), "[All Securities]/BBB");
  // The sector arrows too: before the first row comes the last, "Tech", with its first symbol.
  Click(window, "sectorPrevious");
  EXPECT_EQ(Shown(window), "Tech/BBB");
  Click(window, "sectorNext");
  EXPECT_EQ(Shown(window), "[All Securities]/AAA");

  // "=" opens Jump To Symbol; a symbol typed in small letters is found.
  test::WhenModalShown([](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Jump To Symbol");
    dialog->findChild<QLineEdit*>("jumpSymbol")->setText("ccc");
    QMetaObject::invokeMethod(dialog, "accept");
  });
  Click(window, "jumpToSymbol");
  EXPECT_EQ(Shown(window), "[All Securities]/CCC");

  // A zoom rectangle over part of the chart: its records in view become the visible bar count
  // and the scroll bar's range follows.
  control->zoomSelect();
  const QRect plot = control->plotRect(control->size());
  const QPoint from(plot.left() + plot.width() / 4, plot.center().y());
  const QPoint to(plot.left() + plot.width() * 3 / 4, plot.center().y());
  QTest::mousePress(control, Qt::LeftButton, {}, from);
  QTest::mouseMove(control, to);
  QTest::mouseRelease(control, Qt::LeftButton, {}, to);
  const int inView = control->recordsInView();
  ASSERT_GT(inView, 10);
  ASSERT_LT(inView, 100);
  EXPECT_EQ(window->Chart().settings.visibleBars, inView);
  EXPECT_EQ(window->ScrollBar()->maximum(), 300 - inView);
  EXPECT_EQ(window->ScrollBar()->value(), control->firstVisible() - 1);

  // A line to the left moves the view by one record, a page by the records in view.
  const int first = control->firstVisible();
  window->ScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(control->firstVisible(), first - 1);
  EXPECT_EQ(window->ScrollBar()->value(), first - 2);
  window->ScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(control->firstVisible(), first - 1 - inView);
  EXPECT_EQ(control->recordsInView(), inView);

  // A panel split off the price panel changes the chart.
  window->EditChart([](ChartWindow& chart) {
    ChartPanel panel;
    EXPECT_EQ(SplitChartPanel(chart, panel, 0, false), 0);
  });
  ASSERT_EQ(window->Chart().panels.size(), 2u);
  EXPECT_TRUE(window->Chart().isChanged);

  // Closing asks; Yes on a chart never saved asks its name, and the chart is stored.
  boxes_.Answer(IDYES);
  test::WhenModalShown([](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Save Chart As . . .");
    dialog->findChild<QLineEdit*>("chartName")->setText("Walked ");
    QMetaObject::invokeMethod(dialog, "accept");
  });
  child->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_EQ(FindMdiChild(frame.MdiClient(), kChartsClass), nullptr);
  const auto boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Save changes to chart: Chart1?");
  EXPECT_EQ(boxes[0].title, "Changed Chart");

  EXPECT_EQ(StoredChartNames(), std::vector<std::string>{"Walked"});
  ChartWindow stored;
  LoadChart(nullptr, "Walked", stored);
  ASSERT_EQ(stored.panels.size(), 2u);
  EXPECT_EQ(stored.panels[0].values.size(), 1u);
  EXPECT_EQ(stored.panels[0].values[0].kind, 0);
  EXPECT_EQ(stored.settings.visibleBars, inView);

  // Opened again from the listing, the stored chart shows its name and the symbol it was closed on.
  test::WhenModalShown([](QWidget* dialog) {
    auto* list = dialog->findChild<QListWidget*>("charts");
    ASSERT_EQ(list->count(), 1);
    list->setCurrentRow(0);
    dialog->findChild<QPushButton*>("open")->click();
  });
  frame.OnCommand(CMD_CHARTS_LISTING);
  QApplication::processEvents();
  child = FindMdiChild(frame.MdiClient(), kChartsClass);
  ASSERT_NE(child, nullptr);
  window = dynamic_cast<ChartWindowWidget*>(child->widget());
  EXPECT_EQ(child->windowTitle().toStdString(), "Chart - Walked");
  EXPECT_TRUE(window->Chart().isStored);
  EXPECT_EQ(Shown(window), "[All Securities]/CCC");
  EXPECT_EQ(window->Control()->recordsInView(), inView);
  // Unchanged, it closes without a question.
  child->close();
  QApplication::processEvents();
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
}

// A symbol whose price never moved (249 bars of 10) opens like any other on its last 100 bars
// with the scroll bar at its end, and the toolbar's zoom narrows and widens that view.
TEST_F(ChartWindowTest, AFlatPriceSymbolOpensOnItsLastBarsAndZooms) {
  std::vector<Prices> bars(249);
  for (int i = 0; i < 249; ++i) {
    Prices& b = bars[static_cast<size_t>(i)];
    b.date = DayNumberToDateInt(DateIntToDayNumber(20240102) + i);
    b.open = b.high = b.low = b.close = 10;
    b.volume = 500;
  }
  AddStock(4, "FLAT", bars);

  QMdiSubWindow* child = OpenNewChart();
  ASSERT_NE(child, nullptr);
  auto* window = dynamic_cast<ChartWindowWidget*>(child->widget());
  ASSERT_NE(window, nullptr);
  test::WhenModalShown([](QWidget* dialog) {
    dialog->findChild<QLineEdit*>("jumpSymbol")->setText("FLAT");
    QMetaObject::invokeMethod(dialog, "accept");
  });
  Click(window, "jumpToSymbol");
  ASSERT_EQ(Shown(window), "[All Securities]/FLAT");
  ChartWidget* control = window->Control();
  EXPECT_EQ(control->recordCount(), 249);
  EXPECT_EQ(control->recordsInView(), 100);
  EXPECT_EQ(control->firstVisible(), 150);
  EXPECT_EQ(control->lastVisible(), 249);
  EXPECT_EQ(window->ScrollBar()->maximum(), 149);
  EXPECT_EQ(window->ScrollBar()->value(), 149);
  EXPECT_DOUBLE_EQ(control->pointValue("FLAT.CLOSE", 248), 10);

  auto tool = [&](int command) {
    auto* toolbar = window->findChild<QToolBar*>("lineStudyToolbar");
    ASSERT_NE(toolbar, nullptr);
    for (QAction* action : toolbar->actions()) {
      if (action->data().toInt() == command) return action->trigger();
    }
    FAIL() << "no toolbar command " << command;
  };
  // Zoom In keeps the newest bar and shows three quarters of the records in view.
  tool(kToolZoomIn);
  EXPECT_EQ(control->recordsInView(), 75);
  EXPECT_EQ(control->lastVisible(), 249);
  EXPECT_EQ(window->Chart().settings.visibleBars, 75);
  EXPECT_EQ(window->ScrollBar()->maximum(), 249 - 75);
  tool(kToolZoomOut);
  EXPECT_EQ(control->recordsInView(), 75 + 37);
  EXPECT_EQ(control->lastVisible(), 249);
  tool(kToolZoomAll);
  EXPECT_EQ(control->recordsInView(), 249);
  EXPECT_EQ(window->ScrollBar()->maximum(), 0);
}

TEST_F(ChartWindowTest, TheChartTipFollowsAWindowOpenedAfterTheStartUp) {
  ChangeSystemValues([](SystemValues& values) { values.ShowTipsEnabled = 1; });
  std::vector<TipRecord> shown;
  SetTipsDialog([&](const TipRecord& tip) {
    shown.push_back(tip);
    return CloseTipsDialog(tip, false, false, IDOK);
  });
  MainFrame& frame = Frame();
  // A window the start-up opens (a restored layout) arms no tip; the next window's comes once
  // it is up. Had the first armed one, its tip would have come first, and the tip only once.
  StartupInProgress = 1;
  QMdiSubWindow* during = OpenChartWindow(frame.MdiClient(), nullptr);
  StartupInProgress = 0;
  QMdiSubWindow* after = OpenChartWindow(frame.MdiClient(), nullptr);
  EXPECT_TRUE(shown.empty());  // not at once
  QTRY_COMPARE_WITH_TIMEOUT(shown.size(), size_t{1}, 5000);
  EXPECT_EQ(shown[0].number, 3);
  EXPECT_EQ(shown[0].owner, static_cast<WindowHandle>(after->widget()));
  EXPECT_NE(shown[0].owner, static_cast<WindowHandle>(during->widget()));
  EXPECT_EQ(after->windowTitle().toStdString(), "Chart - Chart2");
  SetTipsDialog({});
}

TEST_F(ChartWindowTest, WithoutTheChartsTheCommandsAreGreyed) {
  UnregisterWindows("Charts");
  EXPECT_FALSE(MainFrame::CommandAvailable(CMD_CHARTS));
  EXPECT_FALSE(MainFrame::CommandAvailable(CMD_CHARTS_LISTING));
  EXPECT_FALSE(Frame().CommandAction(CMD_CHARTS)->isEnabled());
}

// The keys a user presses on a chart, sent to the chart control that a click gave the focus and
// to the window around it: each is taken and the chart stays as it was.
TEST_F(ChartWindowTest, KeysPressedOnTheChartAreTaken) {
  QMdiSubWindow* child = OpenNewChart();
  ASSERT_NE(child, nullptr);
  auto* window = dynamic_cast<ChartWindowWidget*>(child->widget());
  ASSERT_NE(window, nullptr);
  ChartWidget* control = window->Control();
  QTest::mouseClick(control, Qt::LeftButton, {}, control->plotRect(control->size()).center());
  for (QWidget* target : {static_cast<QWidget*>(control), static_cast<QWidget*>(window)}) test::PressUserKeys(target);
  QApplication::processEvents();
  EXPECT_EQ(FindMdiChild(Frame().MdiClient(), kChartsClass), child);
  EXPECT_EQ(control->recordCount(), 300);
  EXPECT_EQ(control->recordsInView(), 100);
}

}  // namespace
}  // namespace mv
