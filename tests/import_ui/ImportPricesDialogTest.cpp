// The Import Prices dialog offscreen: its pages by source, a refusal that keeps it open, and an
// ASCII import queued by its OK and run by the job controller into real tables.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <fstream>

#include "core/ui/DateEdit.h"
#include "core/ui/DialogHelpers.h"
#include "db/Settings.h"
#include "import/AsciiPriceImport.h"
#include "import/ImportFixture.h"
#include "import/ImportPricesDialogLogic.h"
#include "import/ui/ImportPricesDialog.h"
#include "jobs/Controller.h"
#include "jobs/JobQueue.h"

namespace mv::test {
namespace {

// Each test starts with no job queue keys, no price index rebuild hook, a reset processor status
// and StartupInProgress at 0, so jobs queued by earlier tests never show up here. TearDown
// re-registers the ASCII source with an empty value, expecting 0, so the runner installed by
// RegisterAsciiPriceImport does not carry into later tests.
class ImportPricesDialogUiTest : public ImportTablesTest {
 protected:
  void SetUp() override {
    ImportTablesTest::SetUp();
    SetPriceImportIndexRebuild({});
    ClearJobQueueKeys();
    ResetProcessorStatus();
    StartupInProgress = 0;
  }
  void TearDown() override {
    EXPECT_EQ(RegisterPriceImportSource(PRICE_SOURCE_ASCII, {}), 0);
    ClearJobQueueKeys();
    CurrentJobRequest = nullptr;
    ImportTablesTest::TearDown();
  }
  // Looks a child up by object name. A missing name fails the expectation with that name and
  // returns null.
  template <class T>
  static T* Child(QWidget* parent, const char* name) {
    T* child = parent->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  static QWidget* ShownPage(ImportPricesDialog& dialog) {
    return Child<QStackedWidget>(&dialog, "sourcePages")->currentWidget();
  }
  // Selects by the item's data (the source id), not by its index, so the test does not depend on
  // the combo's order.
  static void Choose(ImportPricesDialog& dialog, int32_t source) {
    SelectComboByData(Child<QComboBox>(&dialog, "sourceCombo"), source);
  }
};

TEST_F(ImportPricesDialogUiTest, EachSourceShowsItsPageAndTheLastSourceComesBack) {
  {
    // The dialog is scoped so that it is destroyed before the settings below are written and a
    // second dialog reads them.
    ImportPricesDialog dialog(nullptr, nullptr);
    // With no source stored, the dialog opens on Yahoo, with the fundamentals box disabled.
    EXPECT_EQ(dialog.Source(), PRICE_SOURCE_YAHOO);
    auto* fundamentals = Child<QCheckBox>(&dialog, "importFundamentals");
    EXPECT_FALSE(fundamentals->isEnabled());
    const std::pair<int32_t, const char*> pages[] = {{PRICE_SOURCE_ASCII, "asciiPage"},
                                                     {PRICE_SOURCE_METASTOCK, "metaStockPage"},
                                                     {PRICE_SOURCE_QUOTES_PLUS, "quotesPlusPage"},
                                                     {PRICE_SOURCE_TELECHART, "noPage"}};
    for (auto [source, name] : pages) {
      Choose(dialog, source);
      EXPECT_EQ(ShownPage(dialog)->objectName().toStdString(), name);
    }
    // The loop ends on TeleChart, whose page is "noPage". Fundamentals are then enabled and
    // checked by default.
    EXPECT_TRUE(fundamentals->isEnabled());
    EXPECT_TRUE(fundamentals->isChecked());
    // The ASCII page's fourteen fields, sorted, with the layout empty.
    Choose(dialog, PRICE_SOURCE_ASCII);
    EXPECT_EQ(Child<QListWidget>(&dialog, "availableFields")->count(), 14);
    // The first entry reading "Close Price" shows that the fourteen available fields are listed in
    // sorted order, not in layout order.
    EXPECT_EQ(Child<QListWidget>(&dialog, "availableFields")->item(0)->text().toStdString(), "Close Price");
    EXPECT_EQ(Child<QListWidget>(&dialog, "layoutFields")->count(), 0);
  }
  // A stored last source of 1000 brings the next dialog back on TeleChart, and "no fundamentals"
  // set to 1 leaves the box unchecked.
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_LAST_PRICE_SOURCE, 0, 1000), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_NO_FUNDAMENTALS, 0, 1), 0);
  ImportPricesDialog dialog(nullptr, nullptr);
  EXPECT_EQ(dialog.Source(), PRICE_SOURCE_TELECHART);
  EXPECT_FALSE(Child<QCheckBox>(&dialog, "importFundamentals")->isChecked());
}

TEST_F(ImportPricesDialogUiTest, ARefusedOkKeepsTheDialogOpenAndQueuesNothing) {
  ImportPricesDialog dialog(nullptr, nullptr);
  Choose(dialog, PRICE_SOURCE_ASCII);
  Child<QLineEdit>(&dialog, "directoryEdit")->setText("   ");
  dialog.show();
  dialog.accept();
  // The whitespace-only directory is refused with exactly one box, and the dialog stays shown
  // because accept() did not close it.
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Missing Directory");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(ListQueueRecords().empty());
  // The source and multiplier were remembered before the page's checks.
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_LAST_PRICE_SOURCE, 0), PRICE_SOURCE_ASCII);

  // A first date on the last date is refused before any page check.
  Child<QCheckBox>(&dialog, "useFirstDate")->setChecked(true);
  // Equal first and last dates of 20240105 are refused. Only one new box appears, so the directory
  // check is not reached again.
  Child<QCheckBox>(&dialog, "useLastDate")->setChecked(true);
  Child<DateEdit>(&dialog, "firstDate")->Setup(20240105, 0);
  Child<DateEdit>(&dialog, "lastDate")->Setup(20240105, 0);
  dialog.accept();
  ASSERT_EQ(boxes_.Count(), 2u);
  EXPECT_EQ(boxes_.Boxes()[1].text, "The entered 'Last Date' must be after the entered 'First Date'.");
  EXPECT_TRUE(ListQueueRecords().empty());
}

TEST_F(ImportPricesDialogUiTest, AnAsciiImportQueuedByOkRunsIntoTheTables) {
  TempDir files;
  // Two CRLF-terminated rows for SPY. The security's name comes from the file name.
  std::ofstream(files.path() / "SPY.csv", std::ios::binary)
      << "Date,Open,High,Low,Close,Adj Close,Volume\r\n2024-01-02,472.16,473.67,470.49,472.65,465.1,123623700\r\n"
         "2024-01-03,470.43,471.19,468.17,468.79,461.3,103585900\r\n";
  // The layout as the page remembers it from an earlier import.
  EXPECT_EQ(PutSettingString(&SystemDb, SETTING_ASCII_PRICE_LAYOUT, 1,
                             "1,4,5,6,7,0,8\t\t\t0\t0\t0\t1\t0.000000\t\t\t"),
            0);
  RegisterAsciiPriceImport();

  ImportPricesDialog dialog(nullptr, nullptr);
  Choose(dialog, PRICE_SOURCE_ASCII);
  // The seven layout fields match the seven numbers of the stored sequence "1,4,5,6,7,0,8".
  EXPECT_EQ(Child<QListWidget>(&dialog, "layoutFields")->count(), 7);
  EXPECT_EQ(Child<QComboBox>(&dialog, "bypassCombo")->currentText().toStdString(), "Yes");
  Child<QLineEdit>(&dialog, "directoryEdit")->setText(QString::fromStdString(files.path().string()));
  // The multiplier scales volume only. The close stays 472.65, and volume 123623700 becomes
  // 123623700 × 2 = 247247400.
  Child<QLineEdit>(&dialog, "multiplierEdit")->setText("2");
  dialog.accept();
  // The streamed text is evaluated only when the assertion fails, and then at least one box
  // exists.
  ASSERT_EQ(boxes_.Count(), 0u) << boxes_.Boxes()[0].text;
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The queued request keeps the first tab-separated part of the stored layout as its field
  // sequence.
  EXPECT_EQ(dialog.Queued().fieldSequence, "1,4,5,6,7,0,8");
  std::string folder;
  // After OK, slot 0 of the ASCII layout setting holds the chosen folder, while slot 1 holds the
  // layout written above.
  GetSettingString(&SystemDb, SETTING_ASCII_PRICE_LAYOUT, 0, &folder);
  EXPECT_EQ(folder, files.path().string());

  const std::vector<std::string> keys = ListJobQueueKeys();
  ASSERT_EQ(keys.size(), 1u);
  // Runs the one queued job on the test thread. The bars read back for SPY come from the two CSV
  // rows, the second dated 20240103.
  RunQueuedJob(keys[0]);
  const SecurityRecord spy = Row("SPY");
  ASSERT_NE(spy.ident, 0);
  const std::vector<Prices> bars = ReadBack(spy.ident);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].close, 472.65);
  EXPECT_EQ(bars[0].volume, 247247400);  // times 2
  EXPECT_EQ(bars[1].date, 20240103);
}

}  // namespace
}  // namespace mv::test
