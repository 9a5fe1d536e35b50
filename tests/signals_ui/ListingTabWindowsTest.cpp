// The listing's tab windows over the program's own tables: the selected row's symbol reaches
// each tab through the listing's queued report and changes what it shows (the chart's pixels,
// the fundamentals report, the recent trades of the day); the notes are stored in the setup's
// row and read back; Tab Setup's layout editor stores what the fundamentals tab then shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "charts/ChartOpen.h"
#include "charts/ChartStore.h"
#include "charts/ui/ChartWidget.h"
#include "core/AppState.h"
#include "core/Fundamentals.h"
#include "db/CacheLoaders.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "prices/PriceFile.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "signals/ListingTabContents.h"
#include "signals/SignalFile.h"
#include "signals/SignalFolders.h"
#include "signals/SignalSetups.h"
#include "ListingTabsFixture.h"
#include "signals/ui/ListingTabWindows.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/UserKeys.h"

namespace mv::test {
namespace {

using ListingTabWindowsTest = ListingTabsTest;

// The chart's pixels that are not its background.
int InkPixels(const QImage& image) {
  const QColor background = image.pixelColor(image.width() - 3, 3);
  int count = 0;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) count += image.pixelColor(x, y) != background;
  }
  return count;
}

TEST_F(ListingTabWindowsTest, TheSelectedRowChangesEveryTab) {
  AddTab("Chart", kChartTab, 0, "Prices");
  AddTab("Fundamentals", kFundamentalsTab, 1);
  AddTab("Recent", kRecentTradesTab, 2, FormatRecentTradesSettings({90, 0, 0xF8F8F8, 0}));
  const int32_t layout = FundamentalsLayoutIdent("Fundamentals", true);
  ASSERT_NE(layout, 0);
  ASSERT_TRUE(SaveFundamentalsLayout(layout, {{0, 0, 0, "Earnings"}, {0, 1, 1, "EPS"}, {2, 0, 0, "Sales"},
                                              {2, 1, 1, "Sales"}})
                  .Passed());

  DailySignalsWindow window(nullptr, evening_, DateIntToDayNumber(kTabDay));
  window.resize(1000, 700);
  window.show();
  ASSERT_EQ(window.displayCombo->currentText(), "Evening");
  ASSERT_TRUE(Settled(window, "T1"));
  auto* chart = TabOf<ChartTabWindow>(window, 0);
  auto* fundamentals = TabOf<FundamentalsTabWindow>(window, 1);
  auto* recent = TabOf<RecentTradesTabWindow>(window, 2);
  ASSERT_TRUE(chart && fundamentals && recent);

  // Chart: the stored chart named by the settings, on T1's prices.
  window.tabBar->setCurrentIndex(0);
  QApplication::processEvents();
  EXPECT_EQ(chart->chartCombo->currentText(), "Prices");
  EXPECT_EQ(chart->Chart().fixedSymbolId, 1);
  EXPECT_GT(chart->Control()->recordCount(), 0);
  const QImage t1 = chart->Control()->grab().toImage();
  EXPECT_GT(InkPixels(t1), 50);

  // Fundamentals: the later of T1's two values, its date, "N/A" and the gap line.
  auto cell = [](QStandardItemModel* m, int r, int c) {
    const QStandardItem* item = m->item(r, c);
    return item ? item->text().toStdString() : std::string();
  };
  ASSERT_EQ(fundamentals->Model()->rowCount(), 3);
  EXPECT_EQ(cell(fundamentals->Model(), 0, 0), "Earnings");
  EXPECT_EQ(cell(fundamentals->Model(), 0, 1), "03/01/2024");
  EXPECT_EQ(cell(fundamentals->Model(), 0, 2), "2.25");
  EXPECT_EQ(cell(fundamentals->Model(), 1, 0), "");
  EXPECT_EQ(cell(fundamentals->Model(), 2, 2), "N/A");

  // Recent trades: only the O line inside 90 days of the day.
  ASSERT_EQ(recent->Model()->rowCount(), 1);
  EXPECT_EQ(cell(recent->Model(), 0, kRecentSymbolColumn), "T1");
  EXPECT_EQ(cell(recent->Model(), 0, 5), "05/10/2024");

  // The second row: T2 everywhere.
  window.SelectRow(1);
  ASSERT_TRUE(Settled(window, "T2"));
  EXPECT_EQ(chart->Chart().fixedSymbolId, 2);
  const QImage t2 = chart->Control()->grab().toImage();
  EXPECT_GT(InkPixels(t2), 50);
  EXPECT_NE(t1, t2);
  EXPECT_EQ(cell(fundamentals->Model(), 0, 1), "Current");
  EXPECT_EQ(cell(fundamentals->Model(), 0, 2), "7.5");
  ASSERT_EQ(recent->Model()->rowCount(), 1);  // the setup's trades, whatever the row

  // Switching the chart keeps the symbol.
  chart->SwitchChart();
  EXPECT_EQ(chart->Chart().fixedSymbolId, 2);
  EXPECT_EQ(chart->Control()->grab().toImage(), t2);

  // "All Securities": no recent trades.
  Choose(window, "All Securities");
  ASSERT_TRUE(Settled(window, "T1"));
  EXPECT_EQ(recent->Model()->rowCount(), 0);
}

TEST_F(ListingTabWindowsTest, NotesAreKeptPerSetupAndDisabledForSecurities) {
  AddTab("Notes", kNotesTab, 0);
  auto window = std::make_unique<DailySignalsWindow>(nullptr, evening_, DateIntToDayNumber(kTabDay));
  window->show();
  ASSERT_TRUE(Settled(*window, "T1"));
  auto* notes = TabOf<NotesTabWindow>(*window, 0);
  ASSERT_NE(notes, nullptr);
  EXPECT_TRUE(notes->edit->isEnabled());
  EXPECT_EQ(notes->edit->toPlainText(), "evening notes");
  notes->edit->setPlainText("buy T1 early   ");

  // Another setup: the first one's notes are stored, without the trailing blanks.
  Choose(*window, "Morning");
  ASSERT_TRUE(Settled(*window, "T2"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return notes->NotesIdent() == morning_; }));
  EXPECT_EQ(LoadSignalSetup(evening_)->notes, std::string("buy T1 early"));
  EXPECT_EQ(notes->edit->toPlainText(), "");
  notes->edit->setPlainText("morning plan");

  // Securities: empty and disabled; the morning notes were stored on the way.
  Choose(*window, "All Securities");
  ASSERT_TRUE(ProcessEventsUntil([&] { return !notes->edit->isEnabled(); }));
  EXPECT_EQ(notes->edit->toPlainText(), "");
  EXPECT_EQ(LoadSignalSetup(morning_)->notes, std::string("morning plan"));

  // Back to the first setup: its notes come back; an edit survives closing the listing.
  Choose(*window, "Evening");
  ASSERT_TRUE(ProcessEventsUntil([&] { return notes->NotesIdent() == evening_; }));
  EXPECT_EQ(notes->edit->toPlainText(), "buy T1 early");
  notes->edit->setPlainText("closing note\n");
  window.reset();
  EXPECT_EQ(LoadSignalSetup(evening_)->notes, std::string("closing note\n"));
}

// The keys a user presses, sent to the chart of the Chart tab, to the tab and to the listing,
// with the Chart tab shown and with the Notes tab shown: each is taken and the chart stays.
TEST_F(ListingTabWindowsTest, KeysPressedOnTheChartTabAreTaken) {
  AddTab("Chart", kChartTab, 0, "Prices");
  AddTab("Notes", kNotesTab, 1);
  DailySignalsWindow window(nullptr, evening_, DateIntToDayNumber(kTabDay));
  window.resize(1000, 700);
  window.show();
  ASSERT_TRUE(Settled(window, "T1"));
  auto* chart = TabOf<ChartTabWindow>(window, 0);
  ASSERT_NE(chart, nullptr);
  const int records = chart->Control()->recordCount();
  ASSERT_GT(records, 0);
  for (int tab : {0, 1}) {
    window.tabBar->setCurrentIndex(tab);
    QApplication::processEvents();
    chart->Control()->setFocus();
    for (QWidget* target : {static_cast<QWidget*>(chart->Control()), static_cast<QWidget*>(chart),
                            static_cast<QWidget*>(&window)}) {
      test::PressUserKeys(target);
    }
  }
  QApplication::processEvents();
  EXPECT_EQ(chart->Control()->recordCount(), records);
  EXPECT_EQ(chart->Chart().fixedSymbolId, 1);
}

TEST_F(ListingTabWindowsTest, TheLayoutEditorStoresWhatTheTabShows) {
  std::vector<ListingTab> entries;
  TabSetupDialog setup(nullptr, nullptr, entries);
  setup.nameEdit->setText("Funds");
  setup.typeCombo->setCurrentIndex(setup.typeCombo->findText("Fundamental Data"));
  FundamentalsLayoutPage* page = setup.layoutPage;
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->available->item(0)->text(), "[blank]");
  ASSERT_EQ(page->available->item(1)->text(), "Eps");
  // An arrow without an item is refused; with one it fills the selected line.
  page->SelectLine(0);
  page->available->setCurrentRow(-1);
  page->Arrow(1);
  EXPECT_EQ(boxes_.Boxes().back().title, "No Item Selected");
  page->available->setCurrentRow(1);
  page->Arrow(1);
  page->Buffer().SetText(0, 0, "Earnings");
  page->SelectLine(3);
  page->available->setCurrentRow(1);
  page->Arrow(4);
  setup.accept();
  ASSERT_EQ(setup.result(), QDialog::Accepted);
  const int32_t ident = FundamentalsLayoutIdent("Funds", false);
  EXPECT_EQ(LoadFundamentalsLayout(ident),
            (std::vector<FundamentalsLayoutCell>{{0, 0, 0, "Earnings"}, {0, 1, 1, "Eps"}, {3, 4, 1, "Eps"}}));

  DailySignalsWindow window(nullptr, evening_, DateIntToDayNumber(kTabDay));
  window.show();
  ASSERT_TRUE(Settled(window, "T1"));
  auto* tab = TabOf<FundamentalsTabWindow>(window, 0);
  ASSERT_NE(tab, nullptr);
  ASSERT_EQ(tab->Model()->rowCount(), 4);
  EXPECT_EQ(tab->Model()->item(3, 5)->text(), "2.25");
}

}  // namespace
}  // namespace mv::test
