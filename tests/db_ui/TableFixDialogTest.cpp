// The repair status window over a real damaged table.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/ScopedDataFolder.h"
#include "db/DbFixture.h"
#include "db/SystemRecords.h"
#include "db/ui/TableFixDialog.h"
#include "support/QtModalDriver.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Each test starts from a CFG table of 30 records whose last record is cut short, with the fix
// runner cleared and the fix dialog installed. TearDown puts back the runner that was set before.
class TableFixDialogTest : public test::DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // SetTableFixRunner returns the runner it replaces, which is kept for TearDown.
    previous = SetTableFixRunner({});
    InstallTableFixDialog();
    ASSERT_EQ(EnsureTable(&handle, TABLE_CFG), 0);
    for (int32_t i = 1; i <= 30; ++i) {
      SettingRecord r{};
      r.ident = i;
      r.ivalue = i;
      ASSERT_EQ(cbinsert(nullptr, &handle, &r, nullptr), 0);
    }
    // The last record cut short: the header counts one record more than the file holds.
    const std::string path = PathOf(TABLE_CFG);
    // Removing two bytes leaves record 30 incomplete while the header still counts 30 records.
    fs::resize_file(path, fs::file_size(path) - 2);
  }
  void TearDown() override {
    SetTableFixRunner(previous);
    DbFixture::TearDown();
  }
  // After the repair 29 is expected, because the record that was cut short is dropped.
  int32_t Records() { return CountRecords(&handle, TABLE_CFG); }

  TableFixRunner previous;
  test::ScopedDataFolder folder;
};

TEST_F(TableFixDialogTest, TheWindowShowsTheRepairAndCannotBeCancelled) {
  // The defaults of -1 and false make every check fail if the dialog is never shown.
  struct Seen {
    std::string title;
    std::string note;
    int minimum = -1;
    int maximum = -1;
    bool visibleAfterReject = false;
  };
  auto seen = std::make_shared<Seen>();
  test::WhenModalShown([seen](QWidget* widget) {
    auto* dialog = qobject_cast<TableFixDialog*>(widget);
    if (!dialog) return;
    seen->title = dialog->windowTitle().toStdString();
    seen->note = dialog->Note()->text().toStdString();
    seen->minimum = dialog->Bar()->minimum();
    seen->maximum = dialog->Bar()->maximum();
    // The dialog is rejected to show that it cannot be cancelled, so it must still be visible
    // afterwards.
    dialog->reject();
    seen->visibleAfterReject = dialog->isVisible();
  });
  // Opening the damaged table starts the repair, and the callback above runs while the window is
  // shown.
  EXPECT_EQ(OpenTable(&handle, TABLE_CFG), 0);
  CloseTable(&handle);
  EXPECT_EQ(seen->title, "Critical Table Fix Status");
  EXPECT_EQ(seen->note.rfind("NOTE:  Morvelandium is performing a critical fix to a corrupted table.", 0), 0u);
  EXPECT_EQ(seen->minimum, 0);
  EXPECT_EQ(seen->maximum, 10);
  EXPECT_TRUE(seen->visibleAfterReject);
  // The repair reports twice, first "Corrupt Table" and then "Success".
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Corrupt Table");
  EXPECT_EQ(boxes.Boxes()[1].title, "Success");
  EXPECT_EQ(Records(), 29);
}

TEST_F(TableFixDialogTest, AWorkerThreadRepairsWithoutTheWindow) {
  bool modalSeen = false;
  test::WhenModalShown([&](QWidget*) { modalSeen = true; }, 500);
  int rc = -1;
  std::thread worker([&] { rc = OpenTable(&handle, TABLE_CFG); });
  worker.join();
  // The predicate never holds, so events are processed for the whole bound, giving any window
  // raised from the worker time to reach the callback before modalSeen is checked.
  test::ProcessEventsUntil([] { return false; }, 600);
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(modalSeen);
  CloseTable(&handle);
  EXPECT_EQ(Records(), 29);
}

}  // namespace
}  // namespace mv
