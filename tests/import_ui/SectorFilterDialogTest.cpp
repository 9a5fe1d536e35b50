// The Filter Import Sectors dialog offscreen: the sectors of an ASCII sector file listed with
// their checks, changed with the buttons and a double-click, stored by OK and left alone by
// Cancel; and the dialog opened by the scheduler's Import Sectors page.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/ui/DialogHelpers.h"
#include "db/TableRows.h"
#include "import/SectorImportJob.h"
#include "import/ui/SectorFilterDialog.h"
#include "jobs/ImportSchedulePages.h"
#include "jobs/SchedulesFixture.h"
#include "jobs/ui/ImportSchedulePages.h"
#include "jobs/ui/SchedulesDialogs.h"
#include "support/QtModalDriver.h"

namespace mv::test {
namespace {

// Each test gets an empty pgf filter table and a Sectors folder holding list.txt. Only "###" lines
// at the start of a line become sectors, so "AA" and the indented line are not listed. "###Mid,
// Caps" is shown as "Mid- Caps", and names sort without regard to case: alpha, Mid- Caps, Zeta.
class SectorFilterDialogTest : public SchedulesTest {
 protected:
  void SetUp() override {
    SchedulesTest::SetUp();
    std::string path;
    EXPECT_EQ(BuildTablePath(&SystemDb, TABLE_PGF, &path), 0);
    EXPECT_EQ(CreateCatalogueTable(path, TABLE_PGF), 0);
    std::filesystem::create_directories(data_.Path() + "Sectors");
    std::ofstream(MakeSectorListPath("list.txt"), std::ios::binary)
        << "###Zeta\nAA\n###alpha\n###Mid, Caps\n  ###Indented\n";
  }
  // Clears the opener that InstallSectorFilterDialog sets and the running-job type, so neither
  // leaks into other tests.
  void TearDown() override {
    SetSectorFilterOpener(nullptr);
    CurrentJobType = 0;
    SchedulesTest::TearDown();
  }
  // Inserts one ASCII filter row straight into the table, reporting the insert's error text on
  // failure.
  static void PutFilter(const char* name, int32_t exclude) {
    SectorImportFilter row{};
    row.type = SECTOR_SOURCE_ASCII;
    CopyFixedText(row.name, name);
    row.exclude = exclude;
    LockedLocalHandle sys(&SystemDb);
    std::string error;
    ASSERT_EQ(cbinsert(nullptr, sys.get(), &row, &error), 0) << error;
  }
  // The pgf rows as "type|name|exclude" in table order.
  static std::vector<std::string> FilterRows() {
    std::vector<std::string> rows;
    SectorImportFilter row{};
    ForEachTableRow(&SystemDb, TABLE_PGF, &row, [&] {
      rows.push_back(std::to_string(row.type) + "|" + row.name + "|" + std::to_string(row.exclude));
      return true;
    });
    return rows;
  }
  // Lists each item as its name plus "+" when checked or "-" when unchecked.
  static std::vector<std::string> Shown(const SectorFilterDialog& dialog) {
    std::vector<std::string> out;
    for (const SectorFilterItem& item : dialog.Items()) out.push_back(item.name + (item.checked ? "+" : "-"));
    return out;
  }
  static SectorFilterRequest AsciiRequest() {
    SectorFilterRequest request;
    request.source = SECTOR_SOURCE_ASCII;
    request.sectorFile = "list.txt";
    return request;
  }
};

TEST_F(SectorFilterDialogTest, ChecksChangeWithTheButtonsAndOkStoresTheUncheckedSectors) {
  // The stored "MID- CAPS" exclusion matches "Mid- Caps" despite the case difference, so that
  // sector opens unchecked while the others open checked.
  PutFilter("MID- CAPS", 1);
  SectorFilterDialog dialog(AsciiRequest(), nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Filter Import Sectors");
  EXPECT_EQ(Shown(dialog), (std::vector<std::string>{"alpha+", "Mid- Caps-", "Zeta+"}));

  // Uncheck acts only on the selected items 0 and 2. Item 1 was already unchecked, so all three
  // end unchecked.
  dialog.list->item(0)->setSelected(true);
  dialog.list->item(2)->setSelected(true);
  dialog.findChild<QPushButton*>("uncheckButton")->click();
  EXPECT_EQ(Shown(dialog), (std::vector<std::string>{"alpha-", "Mid- Caps-", "Zeta-"}));
  // A double-click toggles just the clicked item, here turning Mid- Caps back on.
  emit dialog.list->itemDoubleClicked(dialog.list->item(1));
  EXPECT_EQ(Shown(dialog), (std::vector<std::string>{"alpha-", "Mid- Caps+", "Zeta-"}));
  // Check All and Uncheck All ignore the selection. Check, like Uncheck, acts only on the selected
  // row.
  dialog.findChild<QPushButton*>("checkAllButton")->click();
  EXPECT_EQ(Shown(dialog), (std::vector<std::string>{"alpha+", "Mid- Caps+", "Zeta+"}));
  dialog.findChild<QPushButton*>("uncheckAllButton")->click();
  dialog.list->clearSelection();
  dialog.list->item(1)->setSelected(true);
  dialog.findChild<QPushButton*>("checkButton")->click();
  EXPECT_EQ(Shown(dialog), (std::vector<std::string>{"alpha-", "Mid- Caps+", "Zeta-"}));

  // Cancel changes nothing; OK clears the old exclusion and stores the unchecked names.
  dialog.findChild<QPushButton*>("cancelButton")->click();
  // The dialog is not run modally, so after Cancel the same object still takes the OK click below.
  EXPECT_EQ(FilterRows(), (std::vector<std::string>{"2|MID- CAPS|1"}));
  dialog.findChild<QPushButton*>("okButton")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Rows are printed with type 2 for the ASCII source. The old row keeps its stored case but gets
  // exclude 0, and the two unchecked sectors are appended with their displayed case.
  EXPECT_EQ(FilterRows(), (std::vector<std::string>{"2|MID- CAPS|0", "2|alpha|1", "2|Zeta|1"}));

  // The next opening shows what was stored.
  SectorFilterDialog again(AsciiRequest(), nullptr);
  EXPECT_EQ(Shown(again), (std::vector<std::string>{"alpha-", "Mid- Caps+", "Zeta-"}));
}

TEST_F(SectorFilterDialogTest, TheImportSectorsPageOpensTheListForItsSourceAndFile) {
  // Wires the page's filter button to open this dialog, and the stored last sector file tells the
  // page which list to read.
  InstallSectorFilterDialog();
  EXPECT_EQ(PutSettingString(&SystemDb, SETTING_LAST_SECTOR_FILE, 0, "list.txt"), 0);
  ScheduleSetupDialog setup(nullptr, nullptr, {});
  SelectComboByData(setup.typeCombo, SCHEDULE_IMPORT_SECTORS);
  ASSERT_NE(setup.page, nullptr);
  SelectComboByData(setup.page->findChild<QComboBox*>("sourceCombo"), SECTOR_SOURCE_ASCII);

  std::vector<std::string> shown;
  // Runs when the modal appears. It records the names, unchecks the first (alpha) and presses OK,
  // so only alpha is stored as excluded.
  WhenModalShown([&shown](QWidget* modal) {
    auto* dialog = qobject_cast<SectorFilterDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    for (const SectorFilterItem& item : dialog->Items()) shown.push_back(item.name);
    dialog->list->item(0)->setSelected(true);
    dialog->findChild<QPushButton*>("uncheckButton")->click();
    dialog->findChild<QPushButton*>("okButton")->click();
  });
  setup.page->findChild<QPushButton*>("filterButton")->click();
  EXPECT_EQ(shown, (std::vector<std::string>{"alpha", "Mid- Caps", "Zeta"}));
  EXPECT_EQ(FilterRows(), (std::vector<std::string>{"2|alpha|1"}));

  // While a sector import runs the page only says so.
  RecordingMessageBox boxes;
  CurrentJobType = JOB_IMPORT_SECTORS;
  setup.page->findChild<QPushButton*>("filterButton")->click();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Sector Import in Progress");
}

}  // namespace
}  // namespace mv::test
