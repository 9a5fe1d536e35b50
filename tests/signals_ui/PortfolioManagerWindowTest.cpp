// The Portfolio Manager window over real tables and price files: a position is entered, exited
// and a deposit recorded through the dialogs as a user fills them, and the listings, the ledger
// and pm2 then show what was stored; the Activity Listing's export is read back by Python's csv
// module.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <map>
#include <sstream>

#include "ExternalTool.h"
#include "PortfolioFixture.h"
#include "core/AppState.h"
#include "charts/ui/ChartWidget.h"
#include "core/ui/DateEdit.h"
#include "run/TradeSettings.h"
#include "shell/SystemValues.h"
#include "signals/PortfolioTables.h"
#include "signals/ui/PortfolioDialogs.h"
#include "signals/ui/PortfolioManagerWindow.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"
#include "support/UserKeys.h"

namespace mv::test {
namespace {

void TypeInto(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  emit edit->textEdited(text);
}

void TypeDate(DateEdit* field, const QString& text) {
  field->LineEdit()->setText(text);
  field->CommitText();
}

QString Cell(QTableWidget* list, int row, int column) {
  QTableWidgetItem* item = list->item(row, column);
  return item ? item->text() : QString();
}

class PortfolioManagerWindowTest : public PortfolioFixture {
 protected:
  void SetUp() override {
    PortfolioFixture::SetUp();
    DayFirstDates = 0;
    clock_.SetDate(20240131);
    ChangeSystemValues([](SystemValues& values) {
      values.CurrencySymbol = "$";
      values.PortfolioPercent300 = 5;
      values.PortfolioPercent299 = 5;
    });
    savedSettings_ = CurrentTradeSettings;
    CurrentTradeSettings = settings_;
    // ABC: weekdays of January, closing 10.5 rising 0.1 a day.
    std::vector<double> closes;
    const auto weekdays = DatesBetween(20240101, 20240131, true);
    for (size_t i = 0; i < weekdays.size(); ++i) closes.push_back(10.5 + 0.1 * static_cast<double>(i));
    AddSecurity(1, "ABC", 1, weekdays, closes);
    Put(SystemDb, portfolio_);
  }
  void TearDown() override {
    CurrentTradeSettings = savedSettings_;
    PortfolioFixture::TearDown();
  }

  FakeClock clock_;
  TestDataFolder folder_;
  RecordingMessageBox boxes_;
  TradeSettings savedSettings_{};
};

TEST_F(PortfolioManagerWindowTest, EntryExitAndDepositThroughTheDialogs) {
  PortfolioManagerWindow window(nullptr, "Mine");
  window.show();
  EXPECT_EQ("Performance Report", window.viewCombo->currentText());
  EXPECT_TRUE(window.reportPane->isVisible());

  // Nothing to exit yet: the dialog says so and does not open.
  window.exitButton->click();
  ASSERT_EQ(1u, boxes_.Count());
  EXPECT_EQ("There are currently no Open Positions in the Portfolio.", boxes_.Boxes()[0].text);
  EXPECT_EQ("No Positions to Exit", boxes_.Boxes()[0].title);

  // Enter: 100 ABC at 10 with a commission of 5 on 8 January.
  QString entryTotal, entryLeverage, entryLabel;
  WhenModalShown([&](QWidget* shown) {
    auto* dialog = qobject_cast<PositionEntryDialog*>(shown);
    ASSERT_NE(nullptr, dialog);
    TypeInto(dialog->symbol, "ABC");
    TypeDate(dialog->date, "01/08/2024");
    TypeInto(dialog->price, "10");
    TypeInto(dialog->shares, "100");
    TypeInto(dialog->commission, "5");
    entryTotal = dialog->total->text();
    entryLeverage = dialog->leverage->text();
    entryLabel = dialog->totalLabel->text();
    EXPECT_EQ("1000.00", dialog->amount->text());
    dialog->okButton->click();
  });
  window.enterButton->click();
  EXPECT_EQ("1005.00", entryTotal);
  EXPECT_EQ("0", entryLeverage);
  EXPECT_EQ("Total Debit:", entryLabel);
  ASSERT_EQ(1, window.activityList->rowCount());

  // Exit: the open entry is offered with its 100 shares; at 12 with 5 commission the proposal
  // is 1,195.
  QString exitTotal, exitShares;
  int listed = 0;
  WhenModalShown([&](QWidget* shown) {
    auto* dialog = qobject_cast<PositionExitDialog*>(shown);
    ASSERT_NE(nullptr, dialog);
    listed = dialog->entries->count();
    exitShares = dialog->shares->text();
    TypeDate(dialog->date, "01/12/2024");
    TypeInto(dialog->price, "12");
    TypeInto(dialog->commission, "5");
    exitTotal = dialog->total->text();
    // More shares than the position holds are refused, and the dialog stays.
    TypeInto(dialog->shares, "150");
    dialog->okButton->click();
    EXPECT_TRUE(dialog->isVisible());
    TypeInto(dialog->shares, "100");
    dialog->okButton->click();
  });
  window.exitButton->click();
  EXPECT_EQ(1, listed);
  ASSERT_EQ(2u, boxes_.Count());
  EXPECT_EQ("The entered Shares cannot be more than the 100 shares remaining in the position.", boxes_.Boxes()[1].text);
  EXPECT_EQ("100", exitShares);
  EXPECT_EQ("1195.00", exitTotal);

  // A deposit of 1,000 on 15 January, after a refused empty description.
  WhenModalShown([&](QWidget* shown) {
    auto* dialog = qobject_cast<CashTransactionDialog*>(shown);
    ASSERT_NE(nullptr, dialog);
    TypeDate(dialog->date, "01/15/2024");
    TypeInto(dialog->amount, "1000");
    dialog->okButton->click();
    EXPECT_TRUE(dialog->isVisible());
    TypeInto(dialog->description, "Deposit");
    dialog->okButton->click();
  });
  window.cashButton->click();
  ASSERT_EQ(3u, boxes_.Count());
  EXPECT_EQ("Please enter a Description for the adjustment.", boxes_.Boxes()[2].text);

  // pm2 holds the three rows, the entry with its holding statistics (8 to 12 January: 5 bars).
  const auto stored = LoadPortfolioTransactions(portfolio_.portident);
  ASSERT_EQ(3u, stored.size());
  EXPECT_EQ(kPortfolioEntry, stored[0].type);
  EXPECT_DOUBLE_EQ(1005, stored[0].trdamt);
  EXPECT_DOUBLE_EQ(1000, stored[0].posamt);
  EXPECT_EQ(4, stored[0].daysheld);
  // Its worst fall, from the high of 12 on 8 January to that day's low of 10: 200 on its 100
  // shares. The fixture's Trade Settings have a Trade Amount of 0, so the percent is of the
  // position's 1,000.
  EXPECT_DOUBLE_EQ(-200, stored[0].drawdamt);
  EXPECT_DOUBLE_EQ(-20, stored[0].drawdpct);
  EXPECT_EQ(kPortfolioExit, stored[1].type);
  EXPECT_EQ(stored[0].ident, stored[1].ident);
  EXPECT_DOUBLE_EQ(1195, stored[1].trdamt);
  EXPECT_EQ(kPortfolioCash, stored[2].type);
  EXPECT_DOUBLE_EQ(1000, stored[2].amt);

  // The listings, rebuilt from the tables.
  ASSERT_EQ(3, window.activityList->rowCount());
  EXPECT_EQ("Buy", Cell(window.activityList, 0, 1));
  EXPECT_EQ("$1,005.00", Cell(window.activityList, 0, 10));
  EXPECT_EQ("Sell 100 shares ABC @ 12", Cell(window.activityList, 1, 4));
  EXPECT_EQ("$1,195.00", Cell(window.activityList, 1, 11));
  EXPECT_EQ("Cash", Cell(window.activityList, 2, 1));
  EXPECT_EQ("$1,000.00", Cell(window.activityList, 2, 11));
  ASSERT_EQ(1, window.positionsList->rowCount());
  EXPECT_EQ("Closed", Cell(window.positionsList, 0, 0));
  EXPECT_EQ("01/12/2024", Cell(window.positionsList, 0, 6));
  EXPECT_EQ("$190.00", Cell(window.positionsList, 0, 9));
  EXPECT_EQ("4", Cell(window.positionsList, 0, 11));
  // The ledger: one end-of-day row a calendar day, 100,000 + 190 + 1,000 at the end.
  const int days = window.equityList->rowCount();
  ASSERT_EQ(31, days);
  EXPECT_EQ("01/31/2024", Cell(window.equityList, days - 1, 0));
  EXPECT_EQ("$101,190.00", Cell(window.equityList, days - 1, 7));
  EXPECT_EQ("$101,190.00", Cell(window.equityList, days - 1, 4));
  EXPECT_EQ("Deposit", Cell(window.equityList, 14, 1));
  EXPECT_DOUBLE_EQ(1000, window.State().report.Deposits);

  // The views: a listing shows alone.
  window.viewCombo->setCurrentIndex(window.viewCombo->findText("Activity Listing"));
  EXPECT_TRUE(window.activityList->isVisible());
  EXPECT_FALSE(window.reportPane->isVisible());
  window.viewCombo->setCurrentIndex(window.viewCombo->findText("Chart - Maximum Adverse Excursion"));
  EXPECT_TRUE(window.chart->isVisible());
  EXPECT_TRUE(window.horizontalCaption->isVisible());
  EXPECT_EQ("Drawdown Percent", window.horizontalCaption->text());
  EXPECT_EQ(16, window.chart->x());

  // A header click sorts the Activity Listing newest first.
  emit window.activityList->horizontalHeader()->sectionClicked(0);
  EXPECT_EQ("Cash", Cell(window.activityList, 0, 1));

  // The export, read back by Python's csv module: 12 titles and three rows of 12 fields, the
  // money cells as plain numbers.
  const std::string path = window.ExportListing(kPortfolioActivityView, false);
  ASSERT_FALSE(path.empty());
  const char* script =
      "import csv, sys\n"
      "rows = list(csv.reader(open(sys.argv[1], newline='')))\n"
      "print(len(rows), len(rows[0]))\n"
      "for r in rows[1:]:\n"
      "    print(len(r), r[1], float(r[10] or 0) + float(r[11] or 0), r[4].replace(' ', '_'))\n";
  const auto result = xbase::test::RunTool({"/usr/bin/python3", "-c", script, path});
  ASSERT_EQ(0, result.status) << result.output;
  EXPECT_EQ("4 12\n12 Cash 1000.0 Deposit\n12 Sell 1195.0 Sell_100_shares_ABC_@_12\n"
            "12 Buy 1005.0 Buy_100_shares_ABC_@_10\n",
            result.output);
}

// Entries and partial exits of a stock and a future through the dialogs, "Include Open
// Positions" unticked: both positions are still held and show their whole result, the report's
// end equity is the ledger's last equity, and both count as open.
TEST_F(PortfolioManagerWindowTest, PositionsStillHeldAfterPartialExits) {
  // ESH4 closes 4000 + i on weekday i of January (4005 on the 8th, 4009 on the 12th, 4022 on the
  // 31st); 50 a point, a margin of 5,000 a contract.
  std::vector<double> es;
  const auto weekdays = DatesBetween(20240101, 20240131, true);
  for (size_t i = 0; i < weekdays.size(); ++i) es.push_back(4000 + static_cast<double>(i));
  AddFuturesProduct("ES", 50, 1, 5000);
  AddSecurity(3, "ESH4", 4, weekdays, es);
  PortfolioManagerWindow window(nullptr, "Mine");
  ASSERT_EQ(0, window.State().portfolio.includeop);

  auto enter = [&](const char* symbol, const char* price, const char* shares, const char* commission) {
    QString total;
    WhenModalShown([&](QWidget* shown) {
      auto* dialog = qobject_cast<PositionEntryDialog*>(shown);
      ASSERT_NE(nullptr, dialog);
      TypeInto(dialog->symbol, symbol);
      TypeDate(dialog->date, "01/08/2024");
      TypeInto(dialog->price, price);
      TypeInto(dialog->shares, shares);
      TypeInto(dialog->commission, commission);
      total = dialog->total->text();
      dialog->okButton->click();
    });
    window.enterButton->click();
    return total;
  };
  auto exit = [&](const char* symbol, const char* price, const char* shares, const char* commission) {
    QString total;
    WhenModalShown([&](QWidget* shown) {
      auto* dialog = qobject_cast<PositionExitDialog*>(shown);
      ASSERT_NE(nullptr, dialog);
      for (int row = 0; row < dialog->entries->count(); ++row)
        if (dialog->entries->item(row)->text().contains(symbol)) dialog->entries->setCurrentRow(row);
      TypeDate(dialog->date, "01/12/2024");
      TypeInto(dialog->price, price);
      TypeInto(dialog->shares, shares);
      TypeInto(dialog->commission, commission);
      total = dialog->total->text();
      dialog->okButton->click();
    });
    window.exitButton->click();
    return total;
  };
  EXPECT_EQ("1005.00", enter("ABC", "10", "100", "5"));
  EXPECT_EQ("10010.00", enter("ESH4", "4005", "2", "10"));
  EXPECT_EQ("545.00", exit("ABC", "11", "50", "5"));
  EXPECT_EQ("5195.00", exit("ESH4", "4009", "1", "5"));  // 4 points, the margin back, less 5
  ASSERT_EQ(0u, boxes_.Count());
  ASSERT_EQ(4, window.activityList->rowCount());

  // By hand: ABC -1,005 + 545 + 50 x 12.70 = 175; ESH4 -10,010 + 5,195 + 17 x 50 + 5,000 = 1,035.
  ASSERT_EQ(2, window.positionsList->rowCount());
  std::map<QString, QString> gains;
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ("Open", Cell(window.positionsList, row, 0));
    gains[Cell(window.positionsList, row, 2)] = Cell(window.positionsList, row, 9);
  }
  EXPECT_EQ("$175.00", gains["ABC"]);
  EXPECT_EQ("$1,035.00", gains["ESH4"]);
  const int days = window.equityList->rowCount();
  EXPECT_EQ("$101,210.00", Cell(window.equityList, days - 1, 7));

  const PortfolioReport& report = window.State().report;
  EXPECT_NEAR(101210, report.record.EndEquity, 1e-6);
  EXPECT_NEAR(1.21, report.record.GainLoss, 1e-9);
  EXPECT_EQ(2, report.record.NumTrades);  // partly exited positions are trades of the report
  EXPECT_NEAR(1210, report.record.NetProfit, 1e-6);
  EXPECT_EQ(2, report.OpenPositionCount);
  // Both held on the 18 weekdays from 8 to 31 January, out of 23 weekdays of 5 slots.
  EXPECT_NEAR(2 * 18 * 100.0 / (23 * 5), report.record.PctInMkt, 1e-9);

  QString filled;
  WhenModalShown([&](QWidget* shown) {
    auto* dialog = qobject_cast<SharesCalculationDialog*>(shown);
    ASSERT_NE(nullptr, dialog);
    filled = dialog->findChild<QLineEdit*>("portfolioFilled")->text();
    dialog->doneButton->click();
  });
  window.sharesButton->click();
  EXPECT_EQ("2", filled);
}

// The report's Sharpe ratio takes the Trade Settings' money-market rate: gains of 1,000, 3,000
// and -500 booked through the Cash dialog in three months of a 100,000 portfolio, at 6 % a year.
TEST_F(PortfolioManagerWindowTest, TheSharpeRatioSubtractsTheMoneyMarketRate) {
  clock_.SetDate(20240331);
  CurrentTradeSettings.MoneyMarketRate = 6;
  PortfolioManagerWindow window(nullptr, "Mine");
  for (const auto& [date, amount] : {std::pair{"01/15/2024", "1000"}, std::pair{"02/15/2024", "3000"},
                                     std::pair{"03/15/2024", "-500"}}) {
    WhenModalShown([&](QWidget* shown) {
      auto* dialog = qobject_cast<CashTransactionDialog*>(shown);
      ASSERT_NE(nullptr, dialog);
      TypeInto(dialog->description, "Interest");
      TypeDate(dialog->date, date);
      TypeInto(dialog->amount, amount);
      dialog->includeGainLoss->setChecked(true);
      dialog->okButton->click();
    });
    window.cashButton->click();
  }
  ASSERT_EQ(0u, boxes_.Count());
  const ReportRecord& r = window.State().report.record;
  EXPECT_EQ(3, r.NumMonths);
  // numpy: r = [1000/100000, 3000/101000, -500/104000] x 100; (r.mean() - 6 / 12) / r.std().
  EXPECT_NEAR(0.4691368473128762, r.SharpeRatio, 1e-12);
}

TEST_F(PortfolioManagerWindowTest, UpdatesAndDeletesFromTheActivityListing) {
  Store({Entry(11, "ABC", 20240108, 0, 10, 100, 5, 1000, 1005), Exit(11, 0, "ABC", 20240112, 0, 12, 100, 5, 1195),
         Cash(12, 20240110, -250, 0, "Withdrawal")});
  PortfolioManagerWindow window(nullptr, "Mine");
  ASSERT_EQ(3, window.activityList->rowCount());
  // The withdrawal shows as a negative debit.
  EXPECT_EQ("$-250.00", Cell(window.activityList, 1, 10));
  EXPECT_EQ("", Cell(window.activityList, 1, 11));

  // An exited entry cannot be updated.
  window.ActivityCommand(0, 1);
  ASSERT_EQ(1u, boxes_.Count());
  EXPECT_EQ("Unable to Update", boxes_.Boxes()[0].title);

  // Updating the cash transaction's date moves it.
  WhenModalShown([&](QWidget* shown) {
    auto* dialog = qobject_cast<CashTransactionDialog*>(shown);
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ("Withdrawal", dialog->description->text());
    EXPECT_EQ("-250", dialog->amount->text());
    TypeDate(dialog->date, "01/20/2024");
    dialog->okButton->click();
  });
  window.ActivityCommand(1, 1);
  EXPECT_EQ("01/20/2024", Cell(window.activityList, 2, 0));

  // Deleting the entry asks about its exits and removes both.
  boxes_.Answer(IDYES);
  window.ActivityCommand(0, 2);
  ASSERT_EQ(2u, boxes_.Count());
  EXPECT_EQ("The Entry as well as all Exits will be deleted.  Are you sure you want to delete the selected "
            "Position Entry?",
            boxes_.Boxes()[1].text);
  EXPECT_EQ("Confirm Delete", boxes_.Boxes()[1].title);
  ASSERT_EQ(1, window.activityList->rowCount());
  EXPECT_EQ(0, window.positionsList->rowCount());
  EXPECT_EQ(1u, LoadPortfolioTransactions(portfolio_.portident).size());
}

TEST_F(PortfolioManagerWindowTest, SharesCalculationProposesAndKeepsItsPercentages) {
  PortfolioManagerWindow window(nullptr, "Mine");
  QString shares, summary, below, above, tradeAmount;
  WhenModalShown([&](QWidget* shown) {
    auto* dialog = qobject_cast<SharesCalculationDialog*>(shown);
    ASSERT_NE(nullptr, dialog);
    tradeAmount = dialog->tradeAmount->text();
    TypeInto(dialog->tradeAmount, "10000");
    TypeInto(dialog->price, "33");
    shares = dialog->shares->text();
    summary = dialog->summary->text();
    below = dialog->belowPrice->text();
    TypeInto(dialog->abovePercent, "10");
    above = dialog->abovePrice->text();
    dialog->doneButton->click();
  });
  window.sharesButton->click();
  EXPECT_EQ("20000.00", tradeAmount);  // 100,000 over five positions
  EXPECT_EQ("303", shares);
  EXPECT_EQ("Total: $9,999.00", summary);
  EXPECT_EQ("31.35", below);
  EXPECT_EQ("36.3", above);
  EXPECT_DOUBLE_EQ(10, CurrentSystemValues()->PortfolioPercent300);
}

// The keys a user presses, sent to the Portfolio Manager's chart and to its window: each is taken.
TEST_F(PortfolioManagerWindowTest, KeysPressedOnTheChartAreTaken) {
  PortfolioManagerWindow window(nullptr, "Mine");
  window.show();
  QApplication::processEvents();
  window.chart->setFocus();
  for (QWidget* target : {static_cast<QWidget*>(window.chart), static_cast<QWidget*>(&window)}) {
    test::PressUserKeys(target);
  }
  EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace mv::test
