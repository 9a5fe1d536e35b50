// The Screener window opened by command 32878 over the program's own databases: Calculate runs
// the screen on the worker and lists the selected securities, a header click sorts them, and
// Export writes what the list shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QListWidget>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <fstream>
#include <memory>
#include <sstream>

#include "ProgramFrameTest.h"
#include "core/AppState.h"
#include "core/HelpTopic.h"
#include "core/LookupCache.h"
#include "core/Files.h"
#include "core/ui/DialogHelpers.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "prices/PriceFile.h"
#include "formula/ui/FormulaEdit.h"
#include "results/ScreenerPanel.h"
#include "results/ScreenerSetups.h"
#include "prices/SectorSetup.h"
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include "setups/ui/CalculationBuilderDialog.h"
#include "results/ui/ScreenerWindow.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "shell/ui/ChildWindows.h"
#include "shell/ui/MainFrame.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// Fixture for the Screener window, built on ProgramFrameTest, which opens the program databases
// and makes the main window on first use; it adds the Screener's opener and three securities with
// two price bars each. TearDown resets the frame before calling Uninstall, so the window is gone
// before its opener is removed.
class ScreenerWindowTest : public test::ProgramFrameTest {
 protected:
  void SetUp() override {
    // The base SetUp has to run first: it installs the program's hooks and opens the databases
    // that WritePriceFile and Put write into below.
    ProgramFrameTest::SetUp();
    // Installed before any window is opened, so the main frame can answer CMD_SCREENER in Open and
    // in the tests.
    InstallScreener();
    // Three securities CSYM, BSYM and ASYM with closes on 2 and 3 January 2025.
    const double closes[][2] = {{10, 12}, {20, 18}, {30, 33}};
    // Idents run from 1 to 3, and ident n takes row n-1 of closes.
    for (int32_t ident = 1; ident <= 3; ++ident) {
      Prices bars[2] = {};
      for (int b = 0; b < 2; ++b) {
        // The two bars fall on 2 and 3 January 2025; adding b to the date works only because the
        // days are consecutive within one month.
        bars[b].date = 20250102 + b;
        // Open, high, low and close are all set to the close, so every price a formula reads on
        // that bar has the same value.
        bars[b].open = bars[b].high = bars[b].low = bars[b].close = closes[ident - 1][b];
        bars[b].volume = 100;
      }
      // 'D' minus the ident gives C, B and A, so ident 1 is CSYM and ident 3 is ASYM; symbol order
      // runs against ident order, so a sort by symbol is visible.
      const std::string symbol = std::string(1, static_cast<char>('D' - ident)) + "SYM";
      // A price file that can't be written ends this test's SetUp at once, before its security row
      // is stored.
      ASSERT_EQ(0, WritePriceFile(nullptr, ident, symbol, bars, 2, 0));
      // Zero-initialised, so every field not set below stays zero.
      SecurityRecord row{};
      row.ident = ident;
      test::Text(row.symbol, symbol.c_str());
      test::Text(row.desc, ("Company " + std::to_string(ident)).c_str());
      row.exchange = 1;
      row.firstdate = 20250102;
      row.lastdate = 20250103;
      test::Put(SecuritiesDb, row);
    }
  }
  // Runs from the base TearDown after the main window is destroyed.
  void Uninstall() override { UnregisterWindows("Screener"); }
  // Goes through the frame's command handler the way the menu does; processEvents lets the
  // sub-window appear. Returns null when no child of the Screener class exists or its widget is
  // not a ScreenerWindow.
  ScreenerWindow* Open() {
    Frame().OnCommand(CMD_SCREENER);
    QApplication::processEvents();
    QMdiSubWindow* child = FindMdiChild(Frame().MdiClient(), kScreenerClass);
    return child ? dynamic_cast<ScreenerWindow*>(child->widget()) : nullptr;
  }
  // Closes the MDI sub-window, which is the Screener's parent, then flushes deferred deletes so
  // the window is destroyed and its close-time saving is done before the test reads settings or
  // opens another window.
  void Close(ScreenerWindow* window) {
    window->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  static std::vector<std::string> Headers(QTreeWidget* list) {
    std::vector<std::string> titles;
    for (int c = 0; c < list->columnCount(); ++c) titles.push_back(list->headerItem()->text(c).toStdString());
    return titles;
  }
  // Reads the rows in their current order, so it reflects any sort applied by a header click.
  static std::vector<std::string> Column(QTreeWidget* list, int column) {
    std::vector<std::string> texts;
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
      texts.push_back(list->topLevelItem(r)->text(column).toStdString());
    }
    return texts;
  }
};

TEST_F(ScreenerWindowTest, CalculateSortAndExport) {
  MainFrame& frame = Frame();
  ASSERT_TRUE(MainFrame::CommandAvailable(CMD_SCREENER));
  frame.OnCommand(CMD_SCREENER);
  QApplication::processEvents();
  QMdiSubWindow* child = FindMdiChild(frame.MdiClient(), kScreenerClass);
  ASSERT_NE(child, nullptr);
  auto* window = dynamic_cast<ScreenerWindow*>(child->widget());
  ASSERT_NE(window, nullptr);
  // 3 January is the second bar, so the close there and the change from 2 January are used.
  window->findChild<QDateEdit*>("dateEdit")->setDate(QDate(2025, 1, 3));
  // The expected ranks match a percent change from the prior close: ASYM 30 to 33 gives 10, BSYM
  // 20 to 18 gives -10.
  window->findChild<QPlainTextEdit*>("rankEdit")->setPlainText("proc(close, 1)");
  // Drops CSYM, whose close of 12 is not above 15, and keeps BSYM at 18 and ASYM at 33.
  window->findChild<QPlainTextEdit*>("selectionEdit")->setPlainText("close > 15");
  window->findChild<QPushButton*>("calculateButton")->click();
  QTreeWidget* list = window->List();
  // Calculate runs on the worker, so the test pumps events until there are two rows and the first
  // row's symbol is filled in.
  ASSERT_TRUE(test::ProcessEventsUntil(
      [&] { return list->topLevelItemCount() == 2 && !list->topLevelItem(0)->text(0).isEmpty(); }));
  // The first rank column, descending.
  EXPECT_EQ((std::vector<std::string>{"ASYM", "BSYM"}), Column(list, 0));
  // Column 3 is the Rank column, after Symbol, Description and Close Price; ranks show six
  // decimals while the close shows four.
  EXPECT_EQ((std::vector<std::string>{"10.000000", "-10.000000"}), Column(list, 3));
  EXPECT_EQ((std::vector<std::string>{"33.0000", "18.0000"}), Column(list, 2));
  // Symbol: ascending on the first click, reversed on the second.
  list->header()->sectionClicked(0);
  EXPECT_EQ((std::vector<std::string>{"ASYM", "BSYM"}), Column(list, 0));
  list->header()->sectionClicked(0);
  EXPECT_EQ((std::vector<std::string>{"BSYM", "ASYM"}), Column(list, 0));

  // The export lands as temp1.csv in the test's data folder.
  const std::string path = window->Export(false);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(folder_.Path() + "temp1.csv", path);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The file follows the list as it stands after the second click, BSYM first, with the same
  // number texts as the cells.
  EXPECT_EQ("Symbol,Description,Close Price,Rank\nBSYM,Company 2,18.0000,-10.000000\nASYM,Company 3,33.0000,10.000000\n",
            text.str());
  // None of the steps above raised a message box.
  EXPECT_EQ(0u, boxes_.Count());
  child->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  std::string selection;
  // Closing the window kept the selection formula in the system database; the setting is read back
  // from there.
  ASSERT_EQ(0, GetLongSetting(&SystemDb, 10, 0, &selection));
  EXPECT_EQ("close > 15", selection);
}

TEST_F(ScreenerWindowTest, RankColumnsSettingsButtonsAndWidthsOfThePanel) {
  // The last state: three rank columns, a selection and an open setup.
  ScreenerPanelState last = NewScreenerPanel("[All Securities]");
  last.columns = {{"Change", "proc(close, 1)"}, {"Close", "close"}, {"Double", "close * 2"}};
  last.selection = "close > 15";
  last.setupName = "Movers";
  ASSERT_EQ(0, WriteScreenerPanel(&SystemDb, last));
  std::vector<int> topics;
  // The handler records help topics instead of showing help; the previous handler is put back once
  // the help buttons are checked.
  const HelpHandler previousHelp =
      SetHelpHandler([&topics](WindowHandle, HelpBook, int topic) { topics.push_back(topic); });

  ScreenerWindow* window = Open();
  ASSERT_NE(window, nullptr);
  QTreeWidget* list = window->List();
  EXPECT_EQ("Screener - Movers", window->parentWidget()->windowTitle().toStdString());
  EXPECT_EQ((std::vector<std::string>{"Symbol", "Description", "Close Price", "Change", "Close", "Double"}),
            Headers(list));
  auto* rank = window->findChild<QPlainTextEdit*>("rankEdit");
  // The rank edit shows the first column's formula.
  EXPECT_EQ("proc(close, 1)", rank->toPlainText().toStdString());

  // Every rank column is calculated and shown.
  window->findChild<QDateEdit*>("dateEdit")->setDate(QDate(2025, 1, 3));
  window->findChild<QPushButton*>("calculateButton")->click();
  ASSERT_TRUE(test::ProcessEventsUntil(
      [&] { return list->topLevelItemCount() == 2 && !list->topLevelItem(0)->text(0).isEmpty(); }));
  // Rows stay in descending Change order, ASYM then BSYM: the Close column shows 33 and 18, and
  // Double shows twice those, 66 and 36.
  EXPECT_EQ((std::vector<std::string>{"33.000000", "18.000000"}), Column(list, 4));
  EXPECT_EQ((std::vector<std::string>{"66.000000", "36.000000"}), Column(list, 5));

  // "&Save..." is greyed for [All Sectors] only.
  auto* sector = window->findChild<QComboBox*>("sectorCombo");
  auto* save = window->findChild<QPushButton*>("saveSymbolsButton");
  EXPECT_TRUE(save->isEnabled());
  // Index 2 is the sector choice that greys "&Save..."; going back to index 1 enables it again.
  sector->setCurrentIndex(2);
  EXPECT_FALSE(save->isEnabled());
  sector->setCurrentIndex(1);
  EXPECT_TRUE(save->isEnabled());

  // Verify reports success as well as failure; Help opens each formula's topic.
  window->findChild<QPushButton*>("verifyRank")->click();
  window->findChild<QPlainTextEdit*>("selectionEdit")->setPlainText("close >");
  window->findChild<QPushButton*>("verifySelection")->click();
  // Both verify results go through the recorded message boxes: the valid rank formula gives a box
  // without a warning icon, the broken "close >" gives one with it.
  ASSERT_EQ(2u, boxes_.Count());
  EXPECT_EQ(boxes_.Boxes()[0].flags & MB_ICONWARNING, 0u) << boxes_.Boxes()[0].text;
  EXPECT_NE(boxes_.Boxes()[1].flags & MB_ICONWARNING, 0u) << boxes_.Boxes()[1].text;
  for (const char* name : {"helpRank", "helpSelection", "helpButton"}) window->findChild<QPushButton*>(name)->click();
  EXPECT_EQ((std::vector<int>{10019, 10016, 10219}), topics);
  SetHelpHandler(previousHelp);

  // Builder puts what it builds at the caret of its formula.
  auto* selection = window->findChild<FormulaEdit*>("selectionEdit");
  selection->setPlainText("close > ");
  selection->moveCursor(QTextCursor::End);
  // The handler runs when the Builder's modal dialog appears; it picks row 1 of the standard
  // values and confirms, and rejects if the dialog is still open so the modal loop always ends.
  test::WhenModalShown([](QWidget* widget) {
    auto* builder = qobject_cast<CalculationBuilderDialog*>(widget);
    ASSERT_NE(builder, nullptr);
    builder->display->setCurrentIndex(kDisplayStandardValues);
    builder->list->setCurrentRow(1);  // "Open Price"
    builder->okButton->click();
    if (builder->isVisible()) builder->reject();
  });
  window->findChild<QPushButton*>("builderSelection")->click();
  // With the caret at the end of "close > ", the built name is appended there.
  EXPECT_EQ("close > open", selection->StoredText());

  // A dragged rank column keeps its width under its title, read again by the next window.
  list->header()->resizeSection(4, 77);
  // The width is saved after a short delay: wait for it, however slow the machine.
  const std::string widthKey = std::string("SCREENER\x0b") + "Close";
  QElapsedTimer waited;
  waited.start();
  // Polls for up to 20 seconds, pumping events in 50 ms slices, until the saved width reads 77.
  while (GetColumnWidth(1, widthKey, 0, 125) != 77 && waited.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  EXPECT_EQ(77, GetColumnWidth(1, widthKey, 0, 125));
  // Moves the sector back to the first entry before closing; the panel kept at the end holds "[All
  // Securities]".
  sector->setCurrentIndex(0);
  Close(window);
  window = Open();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(77, window->List()->columnWidth(4));
  // All three rank columns and the open setup name survive a close and reopen.
  EXPECT_EQ(3u, window->Columns().size());
  EXPECT_EQ("Screener - Movers", window->parentWidget()->windowTitle().toStdString());

  // New: no setup, empty formulas, one column "Rank"; closing keeps that.
  window->findChild<QPushButton*>("newButton")->click();
  EXPECT_EQ("Screener", window->parentWidget()->windowTitle().toStdString());
  EXPECT_TRUE(window->findChild<QPlainTextEdit*>("rankEdit")->toPlainText().isEmpty());
  EXPECT_TRUE(window->findChild<QPlainTextEdit*>("selectionEdit")->toPlainText().isEmpty());
  EXPECT_EQ((std::vector<std::string>{"Symbol", "Description", "Close Price", "Rank"}), Headers(window->List()));
  Close(window);
  // Reads back what closing the window stored, confirming that New's empty state is what was kept.
  const ScreenerPanelState kept = ReadScreenerPanel(&SystemDb);
  EXPECT_EQ(1u, kept.columns.size());
  EXPECT_EQ("", kept.setupName);
  EXPECT_EQ("[All Securities]", kept.sector);
}


// Save As stores the panel as a setup and titles the frame; More adds a column through the
// Column Setup and moves it first, which puts its formula in the Rank edit; Save... stores the
// listed securities as a new sector.
TEST_F(ScreenerWindowTest, SaveSetupAsAddAndMoveAColumnAndSaveSymbols) {
  ScreenerWindow* window = Open();
  ASSERT_NE(window, nullptr);
  window->findChild<QDateEdit*>("dateEdit")->setDate(QDate(2025, 1, 3));
  window->findChild<QPlainTextEdit*>("rankEdit")->setPlainText("proc(close, 1)");
  window->findChild<QPlainTextEdit*>("selectionEdit")->setPlainText("close > 15");

  test::WhenModalShown([](QWidget* dialog) {
    // The name has trailing spaces; the title and the stored setup both come out as "Mine", so the
    // name is trimmed.
    dialog->findChild<QLineEdit*>("nameEdit")->setText("Mine  ");
    dialog->findChild<QPushButton*>("okButton")->click();
  });
  window->findChild<QPushButton*>("saveAsButton")->click();
  EXPECT_EQ(window->windowTitle().toStdString(), "Screener - Mine");
  OpenedScreenerSetup opened;
  ASSERT_TRUE(OpenScreenerSetup("Mine", &opened).Passed());
  EXPECT_EQ(opened.selection, "close > 15");
  EXPECT_EQ(opened.columns[0].formula, "proc(close, 1)");

  // More: Add opens the Column Setup (filled in and confirmed), then the new column moves up.
  test::WhenModalShown([](QWidget* columns) {
    auto* list = columns->findChild<QListWidget*>("columnList");
    test::WhenModalShown([](QWidget* setup) {
      setup->findChild<QLineEdit*>("nameEdit")->setText("Close");
      setup->findChild<FormulaEdit*>("formulaEdit")->SetStoredText("close");
      setup->findChild<QPushButton*>("okButton")->click();
    });
    columns->findChild<QPushButton*>("addButton")->click();
    // One column existed; the added one becomes the second and is selected.
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentRow(), 1);
    columns->findChild<QPushButton*>("moveUpButton")->click();
    EXPECT_EQ(list->item(0)->text().toStdString(), "Close");
    columns->findChild<QPushButton*>("closeButton")->click();
  });
  // Answers the next recorded box, the question whether to save the column changes, with yes, so
  // "Mine" is rewritten with the new order.
  boxes_.Answer(IDYES);  // "Save Changes": saves the open setup
  window->findChild<QPushButton*>("moreButton")->click();
  ASSERT_EQ(window->Columns().size(), 2u);
  EXPECT_EQ(window->Columns()[0].title, "Close");
  // Moving "Close" first puts its formula in the Rank edit.
  EXPECT_EQ(window->findChild<FormulaEdit*>("rankEdit")->StoredText(), "close");
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "Save column changes to 'Mine'?");
  ASSERT_TRUE(OpenScreenerSetup("Mine", &opened).Passed());
  ASSERT_EQ(opened.columns.size(), 2u);
  EXPECT_EQ(opened.columns[0].title, "Close");
  EXPECT_EQ(opened.columns[1].formula, "proc(close, 1)");

  // The selection is still "close > 15", so BSYM and ASYM are listed again.
  window->findChild<QPushButton*>("calculateButton")->click();
  QTreeWidget* list = window->List();
  ASSERT_TRUE(test::ProcessEventsUntil(
      [&] { return list->topLevelItemCount() == 2 && !list->topLevelItem(0)->text(0).isEmpty(); }));
  test::WhenModalShown([](QWidget* dialog) {
    dialog->findChild<QRadioButton*>("newRadio")->setChecked(true);
    dialog->findChild<QLineEdit*>("newSectorEdit")->setText("Picked");
    dialog->findChild<QPushButton*>("okButton")->click();
  });
  window->findChild<QPushButton*>("saveSymbolsButton")->click();
  int32_t ident = 0;
  for (const SectorRecord& row : ListSectors()) {
    if (std::string(row.grp_name) == "Picked") ident = row.grp_ident;
  }
  ASSERT_NE(ident, 0);
  std::vector<int32_t> members = ReadSectorMembers(ident);
  std::sort(members.begin(), members.end());
  // Idents 2 and 3 are BSYM and ASYM; the members are sorted because their stored order is not
  // checked.
  EXPECT_EQ(members, (std::vector<int32_t>{2, 3}));
  std::string remembered;
  // The sector name chosen for the saved symbols is remembered as a setting.
  GetSettingString(&SystemDb, kScreenerSymbolsSectorSetting, 0, &remembered);
  EXPECT_EQ(remembered, "Picked");
  Close(window);
}


// The Setups Listing: Open puts a setup's sector, formulas and columns on the panel; Delete asks
// first and forgets the open setup when it is the one deleted (names without regard to case).
TEST_F(ScreenerWindowTest, SetupsListingOpensAndDeletes) {
  ScreenerPanelView view;
  view.sectorPosition = 1;
  view.columns = {{"First", ""}, {"Second", "close * 2"}};
  view.rankText = "proc(close, 1)";
  view.selectionText = "close > 1";
  ASSERT_TRUE(SaveScreenerSetupAs("Indexes", view, nullptr).Passed());
  view.sectorPosition = 2;
  // Both setups have the same formulas and columns and differ only in sector position, 1 against
  // 2.
  ASSERT_TRUE(SaveScreenerSetupAs("Everything", view, nullptr).Passed());
  ScreenerWindow* window = Open();
  ASSERT_NE(window, nullptr);

  test::WhenModalShown([](QWidget* dialog) {
    auto* list = dialog->findChild<QListWidget*>("setupList");
    ASSERT_EQ(list->count(), 2);
    // "Everything" is listed first although it was saved second.
    EXPECT_EQ(list->item(0)->text().toStdString(), "Everything");
    list->setCurrentRow(0);
    dialog->findChild<QPushButton*>("openButton")->click();
  });
  window->findChild<QPushButton*>("openButton")->click();
  EXPECT_EQ(window->windowTitle().toStdString(), "Screener - Everything");
  // Sector position 2 is restored, and with it "&Save..." is greyed as in the previous test.
  EXPECT_EQ(window->findChild<QComboBox*>("sectorCombo")->currentIndex(), 2);
  EXPECT_FALSE(window->findChild<QPushButton*>("saveSymbolsButton")->isEnabled());
  EXPECT_EQ(window->findChild<FormulaEdit*>("rankEdit")->StoredText(), "proc(close, 1)");
  EXPECT_EQ(window->findChild<FormulaEdit*>("selectionEdit")->StoredText(), "close > 1");
  // A column with an empty formula still gets its header.
  EXPECT_EQ(Headers(window->List()),
            (std::vector<std::string>{"Symbol", "Description", "Close Price", "First", "Second"}));

  // The open setup name is set in a different case from the stored "Everything", so the case-blind
  // match on delete is what clears it.
  window->SetSetupName("EVERYTHING");
  // Answers the Confirm Delete question with yes.
  boxes_.Answer(IDYES);
  test::WhenModalShown([](QWidget* dialog) {
    auto* list = dialog->findChild<QListWidget*>("setupList");
    list->setCurrentRow(0);
    dialog->findChild<QPushButton*>("deleteButton")->click();
    // After the delete one setup remains and the selection stays on row 0.
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(list->currentRow(), 0);
    dialog->findChild<QPushButton*>("closeButton")->click();
  });
  window->findChild<QPushButton*>("openButton")->click();
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Confirm Delete");
  // Deleting the open setup clears its name and takes it out of the title.
  EXPECT_EQ(window->SetupName(), "");
  EXPECT_EQ(window->windowTitle().toStdString(), "Screener");
  EXPECT_EQ(ListScreenerSetupNames(), (std::vector<std::string>{"Indexes"}));
  Close(window);
}

}  // namespace
}  // namespace mv
