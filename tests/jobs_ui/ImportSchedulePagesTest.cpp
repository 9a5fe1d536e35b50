// The import pages of the Schedules Setup dialog offscreen: a MetaStock Format price schedule
// saved with three folders, reopened, switched to TeleChart 2007 and back, and an ASCII sector
// schedule saved after its "&Edit" created the sector file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/JobControl.h"
#include "core/ui/DialogHelpers.h"
#include "jobs/ImportSchedulePages.h"
#include "jobs/SchedulesFixture.h"
#include "jobs/ui/ImportSchedulePages.h"
#include "jobs/ui/SchedulesDialogs.h"

namespace mv::test {
namespace {

class ImportSchedulePagesUiTest : public SchedulesTest {
 protected:
  void TearDown() override {
    SetScheduleFileOpener(nullptr);
    CurrentJobType = 0;
    SchedulesTest::TearDown();
  }
  template <class T>
  static T* Child(QWidget* parent, const char* name) {
    T* child = parent->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  // A Setup dialog with the page of this type shown.
  static void ChooseType(ScheduleSetupDialog& setup, int32_t type) {
    SelectComboByData(setup.typeCombo, type);
    ASSERT_NE(setup.page, nullptr);
  }
  static void ChooseSource(SchedulePage* page, int32_t source) {
    SelectComboByData(Child<QComboBox>(page, "sourceCombo"), source);
  }
  RecordingMessageBox boxes_;
};

TEST_F(ImportSchedulePagesUiTest, MetaStockPriceScheduleKeepsItsFoldersAcrossASourceSwitch) {
  ScheduleSetupDialog setup(nullptr, nullptr, {});
  setup.nameEdit->setText("Nightly Prices");
  ChooseType(setup, SCHEDULE_IMPORT_PRICES);
  // A new price schedule starts on Yahoo! Finance.
  EXPECT_EQ(Child<QComboBox>(setup.page, "sourceCombo")->currentText(), "Yahoo! Finance");
  ChooseSource(setup.page, PRICE_SOURCE_METASTOCK);
  auto* folders = setup.page->findChild<MetaStockFolderList*>();
  ASSERT_NE(folders, nullptr);

  // Without a folder OK is refused.
  setup.accept();
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Missing Directory");
  EXPECT_TRUE(ReadSchedules().empty());

  for (const char* folder : {"/ms/stocks", "/ms/funds", "/ms/indexes"}) folders->AddFolder(folder);
  folders->AddFolder("/ms/funds");  // already listed
  EXPECT_EQ(folders->list->count(), 3);
  EXPECT_EQ(folders->list->currentRow(), 1);
  Child<QLineEdit>(setup.page, "exchangeEdit")->setText("NYSE");
  Child<QLineEdit>(setup.page, "multiplierEdit")->setText("2");
  setup.accept();
  ASSERT_EQ(setup.result(), QDialog::Accepted);
  ASSERT_EQ(ReadSchedules().size(), 1u);
  const Schedule saved = ReadSchedules()[0];
  EXPECT_EQ(std::string(saved.settings), "1\t0\t\t\t" + std::string(17, '\t') + "NYSE\t\t\t0\t\t\t\t2\t");
  EXPECT_EQ(ReadScheduleFolderRows(SETTING_SCHEDULE_PRICE_FOLDERS, saved.ident),
            (std::vector<std::string>{"/ms/stocks", "/ms/funds", "/ms/indexes"}));

  // Reopened: the MetaStock values; TeleChart 2007 shows its empty field 20 and the stored
  // multiplier; back on MetaStock Format the stored values return.
  ScheduleSetupDialog reopened(nullptr, &saved, ReadSchedules());
  SchedulePage* page = reopened.page;
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Child<QComboBox>(page, "sourceCombo")->currentData().toInt(), PRICE_SOURCE_METASTOCK);
  EXPECT_EQ(page->findChild<MetaStockFolderList*>()->list->count(), 3);
  ChooseSource(page, PRICE_SOURCE_TELECHART);
  EXPECT_EQ(page->findChild<MetaStockFolderList*>(), nullptr);
  EXPECT_FALSE(Child<QCheckBox>(page, "importFundamentals")->isChecked());
  EXPECT_EQ(Child<QLineEdit>(page, "multiplierEdit")->text(), "2");
  ChooseSource(page, PRICE_SOURCE_METASTOCK);
  auto* back = page->findChild<MetaStockFolderList*>();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Folders(), (std::vector<std::string>{"/ms/stocks", "/ms/funds", "/ms/indexes"}));
  EXPECT_EQ(Child<QLineEdit>(page, "exchangeEdit")->text(), "NYSE");

  // "Delete &All" needs no selection here; the next save leaves no rows behind.
  back->list->clearSelection();
  back->list->setCurrentRow(-1);
  boxes_.Answer(IDYES);
  back->DeleteAll();
  EXPECT_EQ(back->list->count(), 0);
  back->AddFolder("/ms/only");
  reopened.accept();
  ASSERT_EQ(reopened.result(), QDialog::Accepted);
  EXPECT_EQ(ReadScheduleFolderRows(SETTING_SCHEDULE_PRICE_FOLDERS, saved.ident),
            (std::vector<std::string>{"/ms/only"}));
  EXPECT_EQ(ReadSchedules()[0].ident, saved.ident);
}

TEST_F(ImportSchedulePagesUiTest, AsciiSectorScheduleEditsItsFileAndSavesFiveFields) {
  std::vector<std::string> opened;
  SetScheduleFileOpener([&opened](const std::string& path) {
    opened.push_back(path);
    return 0;
  });
  ScheduleSetupDialog setup(nullptr, nullptr, {});
  setup.nameEdit->setText("Sectors");
  ChooseType(setup, SCHEDULE_IMPORT_SECTORS);
  SchedulePage* page = setup.page;
  EXPECT_EQ(Child<QComboBox>(page, "sourceCombo")->currentText(), "ASCII");

  // "&Filter..." while a sector import runs only says so.
  CurrentJobType = JOB_IMPORT_SECTORS;
  Child<QPushButton>(page, "filterButton")->click();
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Sector Import in Progress");
  CurrentJobType = 0;

  // The MetaStock list's "Delete A&ll" first needs a selected row.
  ChooseSource(page, PRICE_SOURCE_METASTOCK);
  auto* folders = page->findChild<MetaStockFolderList*>();
  ASSERT_NE(folders, nullptr);
  folders->DeleteAll();
  EXPECT_EQ(boxes_.Boxes().back().title, "No Items");

  ChooseSource(page, PRICE_SOURCE_ASCII);
  auto* file = Child<QComboBox>(page, "sectorFileCombo");
  setup.accept();
  EXPECT_EQ(boxes_.Boxes().back().title, "Missing Sector File");
  file->setCurrentText("majors.txt");
  Child<QPushButton>(page, "editSectorFileButton")->click();
  const std::string path = data_.Path() + "Sectors/majors.txt";
  EXPECT_EQ(opened, std::vector<std::string>{path});
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), SectorFileTemplate());

  Child<QCheckBox>(page, "keepSectors")->setChecked(true);
  setup.accept();
  ASSERT_EQ(setup.result(), QDialog::Accepted);
  ASSERT_EQ(ReadSchedules().size(), 1u);
  EXPECT_STREQ(ReadSchedules()[0].settings, "2\t\tmajors.txt\t\t1");
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_KEEP_SECTORS, 0), 1);
}

}  // namespace
}  // namespace mv::test
