// The Import Sectors dialog offscreen: its source list and pages, OK's refusal and the job it
// queues, and "&Filter..." while a sector import runs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "core/Folders.h"
#include "core/JobControl.h"
#include "db/Settings.h"
#include "import/MetaStockReader.h"
#include "import/SectorImportJob.h"
#include "import/ui/SectorImportDialog.h"
#include "jobs/ImportSchedulePages.h"
#include "jobs/JobQueue.h"
#include "jobs/JobRequestText.h"
#include "jobs/ui/ImportSchedulePages.h"
#include "jobs/SchedulesFixture.h"

namespace mv::test {
namespace {

// Each test has a Sectors folder holding dow.txt with one sector, so the sector-file combo has an
// entry to preselect.
class SectorImportDialogTest : public SchedulesTest {
 protected:
  void SetUp() override {
    SchedulesTest::SetUp();
    std::filesystem::create_directories(data_.Path() + "Sectors");
    std::ofstream(MakeSectorListPath("dow.txt")) << "###Dow\nAA\n";
  }
  void TearDown() override {
    CurrentJobType = 0;
    SchedulesTest::TearDown();
  }
  RecordingMessageBox boxes_;
};

TEST_F(SectorImportDialogTest, PagesFollowTheSourceAndOkQueuesTheJob) {
  // The stored source and keep flag are what the new dialog shows on opening.
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_SECTOR_SOURCE, 0, SECTOR_SOURCE_ASCII), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_KEEP_SECTORS, 0, 1), 0);
  int processorShown = 0;
  // The callback counts how often the dialog asks for the processor to be shown. It is expected
  // once, after a successful OK.
  SectorImportDialog dialog(nullptr, [&processorShown] { ++processorShown; });
  // The dialog must be shown, because isVisible() is false for widgets of a window that was never
  // shown.
  dialog.show();
  std::vector<std::string> labels;
  for (int i = 0; i < dialog.source->count(); ++i) labels.push_back(dialog.source->itemText(i).toStdString());
  EXPECT_EQ(labels, (std::vector<std::string>{"ASCII", "TeleChart 2007", "Quotes Plus", "MetaStock Format"}));
  EXPECT_EQ(dialog.source->currentText(), "ASCII");
  EXPECT_TRUE(dialog.keep->isChecked());
  EXPECT_EQ(dialog.sectorFile->currentText(), "dow.txt");
  const auto visible = [&dialog] {
    return std::vector<bool>{dialog.asciiPage->isVisible(), dialog.metaStockPage->isVisible(),
                             dialog.teleChartPage->isVisible()};
  };
  EXPECT_EQ(visible(), (std::vector<bool>{true, false, false}));
  dialog.source->setCurrentIndex(2);  // Quotes Plus
  // Quotes Plus has no page of its own, so all three pages are hidden.
  EXPECT_EQ(visible(), (std::vector<bool>{false, false, false}));
  dialog.source->setCurrentIndex(1);  // TeleChart 2007
  EXPECT_EQ(visible(), (std::vector<bool>{false, false, true}));
  dialog.source->setCurrentIndex(3);  // MetaStock Format, without a directory
  EXPECT_EQ(visible(), (std::vector<bool>{false, true, false}));
  // MetaStock with no folders listed is refused, and the dialog stays open.
  dialog.findChild<QPushButton*>("okButton")->click();
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "No Directory Specified");
  EXPECT_TRUE(dialog.isVisible());

  dialog.source->setCurrentIndex(0);
  // A blank sector file is refused the same way, and no job is queued.
  dialog.sectorFile->setEditText("  ");
  dialog.findChild<QPushButton*>("okButton")->click();
  ASSERT_EQ(boxes_.Count(), 2u);
  EXPECT_EQ(boxes_.Boxes()[1].title, "No Sector File Specified");
  EXPECT_TRUE(ListQueueRecords().empty());

  dialog.sectorFile->setEditText("dow.txt");
  dialog.findChild<QPushButton*>("okButton")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(processorShown, 1);
  // The accepted OK queues one "Import Sectors" job. Its parameter text parses back to the source,
  // the file and keepExisting 1 from the stored keep setting.
  const std::vector<QueueRow> rows = ListQueueRecords();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].job.type, JOB_IMPORT_SECTORS);
  EXPECT_STREQ(rows[0].job.name, "Import Sectors");
  ImportSectorsJobRequest request;
  ASSERT_EQ(ParseImportSectorsJobParams(rows[0].job.string, request), 0);
  EXPECT_EQ(request.source, SECTOR_SOURCE_ASCII);
  EXPECT_EQ(request.sectorFile, "dow.txt");
  EXPECT_EQ(request.keepExisting, 1);
}

TEST_F(SectorImportDialogTest, TheFilterIsRefusedWhileASectorImportRuns) {
  SectorImportDialog dialog(nullptr);
  CurrentJobType = JOB_IMPORT_SECTORS;
  // The filter is refused because CurrentJobType names a sector import. No filter dialog opens.
  dialog.findChild<QPushButton*>("filterButton")->click();
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Sector Import in Progress");
  EXPECT_EQ(boxes_.Boxes()[0].text, "The Sector Filters feature cannot be used while a Sector Import is in progress.");
}

// The MetaStock page: "&Add" takes folders that hold MetaStock-format data and refuses others,
// "&Delete" and "Delete A&ll" confirm first; every change is kept in the folder rows at once,
// and OK then queues the MetaStock sector import.
TEST_F(SectorImportDialogTest, TheMetaStockPageEditsItsDirectoriesAndOkQueuesTheJob) {
  // This reader lets AddFolder tell folders with MetaStock data from others. "one" has its EMASTER
  // one level down in "deep", "two" has MASTER directly, and "plain" has neither.
  SetMetaStockReaderFactory([] { return std::make_unique<MetaStockFolderReader>(); });
  namespace fs = std::filesystem;
  const std::string base = data_.Path() + "ms/";
  for (const char* folder : {"one/deep", "two", "plain"}) fs::create_directories(base + folder);
  std::ofstream(base + "one/deep/EMASTER") << "";
  std::ofstream(base + "two/MASTER") << "";

  SectorImportDialog dialog(nullptr);
  dialog.show();
  dialog.source->setCurrentIndex(3);  // MetaStock Format
  ASSERT_NE(dialog.folderList, nullptr);
  std::vector<std::string> texts;
  for (const char* name : {"addFolderButton", "deleteFolderButton", "deleteAllFoldersButton"})
    texts.push_back(dialog.metaStockPage->findChild<QPushButton*>(name)->text().toStdString());
  EXPECT_EQ(texts, (std::vector<std::string>{"&Add", "&Delete", "Delete A&ll"}));
  // Reads the stored folder rows, which the page writes on every change.
  const auto rows = [] { return ReadScheduleFolderRows(SETTING_SCHEDULE_SECTOR_FOLDERS, 0); };

  // A folder without data is refused with "Invalid Directory" and is not listed.
  dialog.folderList->AddFolder(base + "plain");
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Invalid Directory");
  EXPECT_EQ(dialog.folders->count(), 0);
  dialog.folderList->AddFolder(base + "one");  // data in a subfolder
  dialog.folderList->AddFolder(base + "two");
  // Adding "one" again leaves a single entry, so the rows stay one and two.
  dialog.folderList->AddFolder(base + "one");  // listed already
  EXPECT_EQ(rows(), (std::vector<std::string>{base + "one", base + "two"}));
  std::string browse;
  GetSettingString(&SystemDb, SETTING_METASTOCK_SECTOR_BROWSE_FOLDER, 0, &browse);
  // After these calls the browse-folder setting holds base + "one".
  EXPECT_EQ(browse, base + "one");

  dialog.folders->setCurrentRow(0);
  // Answering No to the confirmation deletes nothing. The Yes answer below removes the selected
  // row, "one".
  boxes_.Answer(IDNO);
  dialog.metaStockPage->findChild<QPushButton*>("deleteFolderButton")->click();
  EXPECT_EQ(rows().size(), 2u);
  boxes_.Answer(IDYES);
  dialog.metaStockPage->findChild<QPushButton*>("deleteFolderButton")->click();
  EXPECT_EQ(rows(), (std::vector<std::string>{base + "two"}));
  EXPECT_EQ(boxes_.Boxes().back().title, "Confirm Delete");
  dialog.folders->clearSelection();
  dialog.folders->setCurrentRow(-1);
  // Delete All works without a selected row. The last answer given was Yes.
  dialog.metaStockPage->findChild<QPushButton*>("deleteAllFoldersButton")->click();  // no selection needed
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(dialog.folders->count(), 0);

  dialog.folderList->AddFolder(base + "two");
  dialog.findChild<QPushButton*>("okButton")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const std::vector<QueueRow> queued = ListQueueRecords();
  ASSERT_EQ(queued.size(), 1u);
  ImportSectorsJobRequest request;
  ASSERT_EQ(ParseImportSectorsJobParams(queued[0].job.string, request), 0);
  EXPECT_EQ(request.source, SECTOR_SOURCE_METASTOCK);
  // OK queues the MetaStock import and leaves the stored folder rows as they were.
  EXPECT_EQ(rows(), (std::vector<std::string>{base + "two"}));
  // The factory is reset so later tests do not get this reader.
  SetMetaStockReaderFactory(nullptr);
}

}  // namespace
}  // namespace mv::test
