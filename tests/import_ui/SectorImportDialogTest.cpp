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
#include "import/SectorImportJob.h"
#include "import/ui/SectorImportDialog.h"
#include "jobs/ImportSchedulePages.h"
#include "jobs/JobQueue.h"
#include "jobs/JobRequestText.h"
#include "jobs/SchedulesFixture.h"

namespace mv::test {
namespace {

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
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_SECTOR_SOURCE, 0, SECTOR_SOURCE_ASCII), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_KEEP_SECTORS, 0, 1), 0);
  int processorShown = 0;
  SectorImportDialog dialog(nullptr, [&processorShown] { ++processorShown; });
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
  EXPECT_EQ(visible(), (std::vector<bool>{false, false, false}));
  dialog.source->setCurrentIndex(1);  // TeleChart 2007
  EXPECT_EQ(visible(), (std::vector<bool>{false, false, true}));
  dialog.source->setCurrentIndex(3);  // MetaStock Format, without a directory
  EXPECT_EQ(visible(), (std::vector<bool>{false, true, false}));
  dialog.findChild<QPushButton*>("okButton")->click();
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "No Directory Specified");
  EXPECT_TRUE(dialog.isVisible());

  dialog.source->setCurrentIndex(0);
  dialog.sectorFile->setEditText("  ");
  dialog.findChild<QPushButton*>("okButton")->click();
  ASSERT_EQ(boxes_.Count(), 2u);
  EXPECT_EQ(boxes_.Boxes()[1].title, "No Sector File Specified");
  EXPECT_TRUE(ListQueueRecords().empty());

  dialog.sectorFile->setEditText("dow.txt");
  dialog.findChild<QPushButton*>("okButton")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(processorShown, 1);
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
  dialog.findChild<QPushButton*>("filterButton")->click();
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Sector Import in Progress");
  EXPECT_EQ(boxes_.Boxes()[0].text, "The Sector Filters feature cannot be used while a Sector Import is in progress.");
}

}  // namespace
}  // namespace mv::test
