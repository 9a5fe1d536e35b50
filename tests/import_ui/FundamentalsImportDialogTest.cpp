// The Import Fundamentals dialog offscreen: its opening values from the remembered settings, the
// layout list, OK's refusals, and the job and settings that OK leaves.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "core/Folders.h"
#include "db/Settings.h"
#include "import/ui/FundamentalsImportDialog.h"
#include "jobs/JobQueue.h"
#include "jobs/JobRequestText.h"
#include "jobs/SchedulesFixture.h"
#include "jobs/ui/AsciiFormatGroup.h"

namespace mv::test {
namespace {

class FundamentalsImportDialogTest : public SchedulesTest {
 protected:
  // This reads each row text of the dialog's layout list, top to bottom.
  static std::vector<std::string> LayoutTexts(const FundamentalsImportDialog& dialog) {
    std::vector<std::string> texts;
    QListWidget* list = dialog.layout->LayoutList();
    for (int i = 0; i < list->count(); ++i) texts.push_back(list->item(i)->text().toStdString());
    return texts;
  }
  static std::string SettingTextOf(int32_t ident) {
    std::string text;
    GetSettingString(&SystemDb, ident, 0, &text);
    return text;
  }
  // OK's refusals are counted and their titles read from here.
  RecordingMessageBox boxes_;
};

TEST_F(FundamentalsImportDialogTest, OpensWithTheRememberedChoicesAndOkQueuesTheJob) {
  EXPECT_EQ(PutSettingString(&SystemDb, SETTING_FUNDAMENTALS_FOLDER, 0, "/data/fund"), 0);
  // The layout 4,1,5,6 opens as Symbol, Date YMD, Value Name and Value. The fourth field is the
  // keep flag, which the next test changes from 1 to 0.
  EXPECT_EQ(PutSettingString(&SystemDb, SETTING_FUNDAMENTALS_OPTIONS, 0, "0\t1\t1\t1\t4,1,5,6\t0\t"), 0);
  int processorShown = 0;
  FundamentalsImportDialog dialog(nullptr, [&processorShown] { ++processorShown; });
  dialog.show();
  EXPECT_EQ(dialog.directory->text(), "/data/fund");
  EXPECT_EQ(dialog.delimiter->currentText(), "Tab");
  EXPECT_EQ(dialog.bypassHeader->currentText(), "Yes");
  EXPECT_TRUE(dialog.keep->isChecked());
  EXPECT_EQ(LayoutTexts(dialog), (std::vector<std::string>{"Symbol", "Date YMD", "Value Name", "Value"}));
  EXPECT_EQ(dialog.layout->LayoutList()->currentRow(), 0);

  // Symbol from the file name as well as from the layout: refused, nothing queued or remembered.
  dialog.fileNames->setCurrentIndex(1);
  dialog.keep->setChecked(false);
  dialog.findChild<QPushButton*>("okButton")->click();
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Multiple Symbol Definitions");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(ListQueueRecords().empty());
  EXPECT_EQ(SettingTextOf(SETTING_FUNDAMENTALS_OPTIONS), "0\t1\t1\t1\t4,1,5,6\t0\t");
  // Unchecking keep stores 0 even though OK then refused.
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_KEEP_SECTORS, 0), 0);  // the keep flag is remembered at once

  dialog.fileNames->setCurrentIndex(0);
  // The trailing spaces are trimmed from both the job string and the stored folder. The job string
  // is the folder, a tab, then the options.
  dialog.directory->setText("/data/other  ");
  dialog.findChild<QPushButton*>("okButton")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The callback given to the dialog runs once, only on the accepted OK.
  EXPECT_EQ(processorShown, 1);
  const std::vector<QueueRow> rows = ListQueueRecords();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].job.type, JOB_IMPORT_FUNDAMENTALS);
  EXPECT_STREQ(rows[0].job.name, "Import Fundamentals");
  EXPECT_EQ(std::string(rows[0].job.string), "/data/other\t0\t1\t1\t0\t4,1,5,6\t0\t");
  EXPECT_EQ(SettingTextOf(SETTING_FUNDAMENTALS_FOLDER), "/data/other");
  EXPECT_EQ(SettingTextOf(SETTING_FUNDAMENTALS_OPTIONS), "0\t1\t1\t0\t4,1,5,6\t0\t");
}

TEST_F(FundamentalsImportDialogTest, ANewDialogOffersTheDataFolderAndRefusesInOrder) {
  FundamentalsImportDialog dialog(nullptr);
  EXPECT_EQ(dialog.directory->text().toStdString(), GetDataFolder());
  EXPECT_TRUE(LayoutTexts(dialog).empty());
  struct Case {
    const char* directory;
    int subDirectories;
    int fileNames;
    const char* layout;
    const char* title;
  };
  // The cases read index 1 of subDirectories and fileNames as giving the symbol and index 2 as
  // giving the date. Layout codes are 1 Date, 4 Symbol, 5 Value Name and 6 Value. Each case passes
  // the checks before its own: a blank directory is refused before any layout check.
  const Case cases[] = {
      {"   ", 0, 0, "4,5,6", "Missing Directory"},
      {"/d", 1, 1, "5,6", "Multiple Symbol Definitions"},
      {"/d", 2, 0, "1,4,5,6", "Multiple Date Definitions"},
      {"/d", 2, 2, "4,5,6", "Multiple Date Definitions"},
      {"/d", 0, 0, "1,5,6", "Undefined Symbol Location"},
      {"/d", 1, 0, "1,6", "Undefined Value Name Location"},
      {"/d", 0, 1, "5", "Undefined Value Location"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    dialog.directory->setText(c.directory);
    dialog.subDirectories->setCurrentIndex(c.subDirectories);
    dialog.fileNames->setCurrentIndex(c.fileNames);
    // A fresh editor for each case keeps the previous case's layout from carrying over before
    // Load.
    dialog.layout->editor = LayoutEditor(kFundamentalsLayoutFields);
    dialog.layout->Load(c.layout);
    const size_t before = boxes_.Count();
    dialog.findChild<QPushButton*>("okButton")->click();
    ASSERT_EQ(boxes_.Count(), before + 1);
    EXPECT_EQ(boxes_.Boxes().back().title, c.title);
  }
  // No refusal queued a job.
  EXPECT_TRUE(ListQueueRecords().empty());
}

}  // namespace
}  // namespace mv::test
