// "Display Chart" of the Portfolio Manager's Positions Listing, on real portfolio tables and price
// files: what a position's chart is opened with (its symbol, side and the formulas that mark its
// entry and exit, an open position running to today), and the menu item, offered only with a
// row chosen, opening that chart in the MDI area that holds the window, as Enter on the row does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTableWidget>
#include <QTimer>
#include <memory>
#include <string>

#include "PortfolioFixture.h"
#include "charts/ui/ChartWindowWidget.h"
#include "core/Dates.h"
#include "run/TradeSettings.h"
#include "signals/ui/PortfolioManagerWindow.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv::test {
namespace {

TEST(PositionChartArgsTest, APositionsChartMarksItsEntryAndExitOrRunsToToday) {
  struct Case {
    const char* what;
    double shares;
    int32_t ls;
    DateInt exitDate;
    const char* exit;
    DateInt lastDay;
    bool isShort;
  };
  const Case cases[] = {
      {"closed long", 0, 0, 20240112, "ref(date, 1) = 20240112", 20240112, false},
      {"closed short", 0, 1, 20240119, "ref(date, 1) = 20240119", 20240119, true},
      // An open position's exit date is today's valuation, not an exit.
      {"open long", 100, 0, 20240131, "0 = 1", 20240131, false},
      {"closed without an exit date", 0, 0, 0, "0 = 1", 20240131, false},
  };
  for (const Case& c : cases) {
    PortfolioPosition p;
    p.symbol = "ABC";
    p.EntryDate = 20240108;
    p.shares = c.shares;
    p.ls = c.ls;
    p.ExitDate = c.exitDate;
    const ResultChartArgs args = PositionChartArgs(p, 20240131);
    EXPECT_EQ(args.sector, "All Securities") << c.what;
    EXPECT_EQ(args.symbol, "ABC") << c.what;
    EXPECT_EQ(args.entry, "ref(date, 1) = 20240108") << c.what;
    EXPECT_EQ(args.exit, c.exit) << c.what;
    EXPECT_EQ(args.firstDay, DateIntToDayNumber(20240108)) << c.what;
    EXPECT_EQ(args.lastDay, DateIntToDayNumber(c.lastDay)) << c.what;
    EXPECT_EQ(args.isShort, c.isShort) << c.what;
    EXPECT_EQ(args.templateKey, 4) << c.what;
    EXPECT_TRUE(args.orderText.empty()) << c.what;
  }
}

class PositionChartWindowTest : public PortfolioFixture {
 protected:
  void SetUp() override {
    PortfolioFixture::SetUp();
    for (TableType t : {TABLE_CHT, TABLE_PGP}) Create(SystemDb, t);
    for (TableType t : {TABLE_PGP, TABLE_GRS}) Create(SecuritiesDb, t);
    clock_.SetDate(20240131);
    savedSettings_ = CurrentTradeSettings;
    CurrentTradeSettings = settings_;
    // AAA comes first among all securities: a chart that missed the position's symbol shows it.
    AddSecurity(1, "AAA", 1, DatesBetween(20240101, 20240131, true), std::vector<double>(23, 20.5));
    AddSecurity(2, "ABC", 1, DatesBetween(20240101, 20240131, true), std::vector<double>(23, 10.5));
    Put(SystemDb, portfolio_);
    // One open position of ABC entered on 8 January.
    Store({Entry(10, "ABC", 20240108, 0, 10, 100, 5, 1000, 1005)});
  }
  void TearDown() override {
    CurrentTradeSettings = savedSettings_;
    PortfolioFixture::TearDown();
  }
  // Opens the Positions Listing's menu on `row` (-1: no row chosen); whether "Display Chart"
  // was offered, chosen when it was.
  bool ChooseDisplayChart(PortfolioManagerWindow& window, int row) {
    window.viewCombo->setCurrentIndex(window.viewCombo->findData(kPortfolioPositionsView));
    QTableWidget* list = window.positionsList;
    list->setCurrentCell(row, row < 0 ? -1 : 0);
    if (row < 0) list->clearSelection();
    bool offered = false;
    QTimer::singleShot(50, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* action : menu->actions()) {
        if (action->text() != "Display Chart") continue;
        offered = action->isEnabled();
        if (!offered) continue;
        // Chosen with the keyboard, as the menu's exec() then returns it.
        menu->setActiveAction(action);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &enter);
        return;
      }
      menu->close();
    });
    const QPoint inside = list->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, list->viewport()->mapTo(&window, inside),
                            list->viewport()->mapToGlobal(inside));
    QApplication::sendEvent(&window, &event);
    return offered;
  }

  FakeClock clock_;
  TestDataFolder folder_;
  RecordingMessageBox boxes_;
  TradeSettings savedSettings_{};
};

TEST_F(PositionChartWindowTest, DisplayChartOpensThePositionsChartBesideTheWindow) {
  QMdiArea area;
  area.resize(1000, 700);
  auto* window = new PortfolioManagerWindow(nullptr, "Mine");
  QMdiSubWindow* child = area.addSubWindow(window);
  child->resize(900, 550);
  child->show();
  area.show();
  QApplication::processEvents();
  ASSERT_EQ(window->positionsList->rowCount(), 1);

  EXPECT_FALSE(ChooseDisplayChart(*window, -1));
  EXPECT_EQ(area.subWindowList().size(), 1);

  ASSERT_TRUE(ChooseDisplayChart(*window, 0));
  QApplication::processEvents();
  ASSERT_EQ(area.subWindowList().size(), 2);
  ChartWindowWidget* chart = nullptr;
  for (QMdiSubWindow* child : area.subWindowList())
    if (!chart) chart = dynamic_cast<ChartWindowWidget*>(child->widget());
  ASSERT_NE(chart, nullptr);
  const ChartWindow& c = chart->Chart();
  EXPECT_EQ(c.symbolName, "ABC");
  const ChartValue* marks = nullptr;
  for (const ChartPanel& panel : c.panels)
    for (const ChartValue& v : panel.values)
      if (v.kind == 3) marks = &v;
  ASSERT_NE(marks, nullptr);
  EXPECT_NE(marks->entry.find("ref(date, 1) = 20240108"), std::string::npos) << marks->entry;
  EXPECT_NE(marks->exit.find("0 = 1"), std::string::npos) << marks->exit;
  EXPECT_EQ(marks->shortSide, 0);

  // Enter on the chosen row opens another chart of it.
  window->positionsList->setCurrentCell(0, 0);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(window->positionsList, &enter);
  QApplication::processEvents();
  EXPECT_EQ(area.subWindowList().size(), 3);
  EXPECT_EQ(boxes_.Count(), 0u) << boxes_.Boxes()[0].text;
}

}  // namespace
}  // namespace mv::test
