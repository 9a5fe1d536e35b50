// The identity a data folder gives each Results Database it meets, on the real dbn and cfg
// tables of a temporary system database.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "shell/SystemValues.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv::test {
namespace {

class IdentityTables : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTableEngine();
    ASSERT_EQ(SetTableDirectory(&SystemDb, data.Path() + "system"), 0);
    ASSERT_EQ(EnsureTable(&SystemDb, TABLE_DBN), 0);
    ASSERT_EQ(EnsureTable(&SystemDb, TABLE_CFG), 0);
  }
  void TearDown() override {
    ResetTableHandle(&SystemDb);
    SystemDb.folder.clear();
  }
  int RowCount() {
    int rows = 0;
    DatabaseIdentity row{};
    std::string error;
    for (int rc = cbselectfirstasc(nullptr, &SystemDb, &row, nullptr, nullptr, &error); rc == 0;
         rc = cbselectnextasc(nullptr, &SystemDb, &row, &error)) {
      ++rows;
    }
    return rows;
  }

  TestDataFolder data;
  RecordingMessageBox boxes;
};

TEST_F(IdentityTables, NewPairsRaiseTheCounterOnceAndAKnownPairInAnyCaseIsFound) {
  ASSERT_EQ(PutSettingInt(&SystemDb, COUNTER_DATABASE_IDENTITY, 0, 6), 0);
  const int32_t first = GetDatabaseIdentity("Main DB", 123456789);
  EXPECT_EQ(first, 7);
  EXPECT_EQ(GetSettingInt(&SystemDb, COUNTER_DATABASE_IDENTITY, 0), 7);
  EXPECT_EQ(GetDatabaseIdentity("MAIN db", 123456789), first);
  EXPECT_EQ(GetDatabaseIdentity("main db", 123456789), first);
  EXPECT_EQ(GetSettingInt(&SystemDb, COUNTER_DATABASE_IDENTITY, 0), 7);
  // The same name with another number is another database.
  EXPECT_EQ(GetDatabaseIdentity("Main DB", 5), 8);
  EXPECT_EQ(RowCount(), 2);
}

// The counter lags behind the table (an identity 5 is already stored while the counter says 4):
// the insert of the next pair is refused by the unique identity tag. Nothing is handed out, the
// counter stays at 4 and the failure is logged.
TEST_F(IdentityTables, ARefusedInsertGivesZeroLogsAndLeavesTheCounter) {
  DatabaseIdentity taken{};
  std::snprintf(taken.dbname, sizeof taken.dbname, "%s", "Other");
  taken.dbrandom = 42;
  taken.dbidentity = 5;
  std::string error;
  ASSERT_EQ(cbinsert(nullptr, &SystemDb, &taken, &error), 0) << error;
  ASSERT_EQ(PutSettingInt(&SystemDb, COUNTER_DATABASE_IDENTITY, 0, 4), 0);

  EventCapture events;
  EXPECT_EQ(GetDatabaseIdentity("Fresh", 77), 0);
  EXPECT_EQ(GetSettingInt(&SystemDb, COUNTER_DATABASE_IDENTITY, 0), 4);
  EXPECT_EQ(RowCount(), 1);
  bool logged = false;
  for (const CapturedEvent& e : events.Events()) {
    if (e.text.find("dbn") != std::string::npos) logged = true;
  }
  EXPECT_TRUE(logged);
  EXPECT_EQ(boxes.Count(), 0u);
}

}  // namespace
}  // namespace mv::test
