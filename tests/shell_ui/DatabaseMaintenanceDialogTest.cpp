// The Database Maintenance window over a real data folder: counts, the question, a whole Pack
// Tables pass with the status box, the closing box and the refreshed counts.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <cstdio>

#include "core/ui/StatusDialog.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SystemRecords.h"
#include "db/TableRows.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/ui/DatabaseMaintenanceDialog.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// Five strategies are inserted and ident 3 is then deleted, so the table holds one deleted record
// for the pack to remove.
class DatabaseMaintenanceDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallProgramServices();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    // The previous handler is kept so TearDown can restore it after InstallStatusDialog replaces
    // it.
    previousStatus_ = SetStatusDialogHandler({});
    InstallStatusDialog();
    DatabaseLockGuard lock;
    LocalTableHandle system(&SystemDb);
    for (int32_t i = 1; i <= 5; ++i) {
      StrategySetup s{};
      s.ident = i;
      std::snprintf(s.name, sizeof s.name, "S%d", i);
      ASSERT_EQ(cbinsert(nullptr, &system.handle, &s, nullptr), 0);
    }
    StrategySetup gone{};
    gone.ident = 3;
    ASSERT_EQ(cbdelete(nullptr, &system.handle, &gone, 1, nullptr), 0);
  }
  void TearDown() override {
    SetStatusDialogHandler(previousStatus_);
    ShutDownProgram();
  }
  test::TestDataFolder folder_;
  test::RecordingMessageBox boxes_;
  StatusDialogHandler previousStatus_;
};

TEST_F(DatabaseMaintenanceDialogTest, PackTablesAsksRunsAndRefreshesTheCounts) {
  DatabaseMaintenanceDialog dialog;
  dialog.show();
  // Row 1 is "Strategies:".
  EXPECT_EQ(dialog.TotalLabel(1)->text().toStdString(), "5");
  EXPECT_EQ(dialog.DeletedLabel(1)->text().toStdString(), "1");

  // No makes PackButton return without starting a run.
  boxes_.Answer(IDNO);
  dialog.PackButton()->click();
  EXPECT_FALSE(dialog.Running());
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Confirm Pack Tables");
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "It is recommended that backups be performed prior to running a Pack Tables.  Are you sure you want to "
            "perform a Pack Tables now?");
  EXPECT_EQ(boxes_.Boxes()[0].flags, MB_YESNOCANCEL | MB_ICONQUESTION);

  boxes_.Answer(IDYES);
  dialog.PackButton()->click();
  // A pack pass gets up to 60 seconds to finish.
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return !dialog.Running(); }, 60000));
  // The counts can refresh after the run ends, so the test waits again for the deleted count to
  // reach 0.
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return dialog.DeletedLabel(1)->text() == "0"; }));
  // Packing drops the deleted record: 5 - 1 = 4.
  EXPECT_EQ(dialog.TotalLabel(1)->text().toStdString(), "4");
  EXPECT_EQ(boxes_.Boxes().back().title, "Done");
  EXPECT_EQ(boxes_.Boxes().back().text, "Table packing is complete.");
}

}  // namespace
}  // namespace mv
