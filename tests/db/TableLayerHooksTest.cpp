// The table layer's hooks as core code calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DbFixture.h"
#include "core/DataTableHooks.h"
#include "db/DatabaseLock.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableLayerHooks.h"

namespace mv {
namespace {

// SetUp saves and clears the installed hooks and points the two global handles at their own
// subfolders holding the tables the hooks use; TearDown restores the saved hooks and empties the
// folders so later tests start without them.
class TableLayerHooksTest : public test::DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    saved = SetDataTableHooks({});
    EXPECT_EQ(SetTableDirectory(&SystemDb, dir.str() + "data/system"), 0);
    EXPECT_EQ(SetTableDirectory(&SecuritiesDb, dir.str() + "data/prices"), 0);
    ASSERT_EQ(EnsureTable(&SystemDb, TABLE_CFG), 0);
    ASSERT_EQ(EnsureTable(&SystemDb, TABLE_USR), 0);
    ASSERT_EQ(EnsureTable(&SecuritiesDb, TABLE_CFG), 0);
    ASSERT_EQ(EnsureTable(&SecuritiesDb, TABLE_CDN), 0);
  }
  void TearDown() override {
    SetDataTableHooks(saved);
    for (TableHandle* h : {&SystemDb, &SecuritiesDb}) h->folder.clear();
    DbFixture::TearDown();
  }
  DataTableHooks saved;
};

TEST_F(TableLayerHooksTest, HooksReachTheTables) {
  DataTableHooks mine;
  bool backedUp = false;
  mine.backup = [&](BackupRequest&) { backedUp = true; };
  SetDataTableHooks(mine);
  // Registration adds the table layer's hooks while keeping the backup hook set just before it.
  RegisterTableLayerHooks();
  DataTableHooks hooks = GetDataTableHooks();
  ASSERT_TRUE(hooks.backup);  // another layer's hook is kept
  BackupRequest request;
  hooks.backup(request);
  EXPECT_TRUE(backedUp);

  auto formula = Zeroed<CustomFormulaRecord>();
  const struct {
    const char* name;
    const char* dll;
    int32_t type;
  } rows[] = {{"LIBA", "liba.so", 0}, {"SCRIPT", "", 1}, {"LIBB", "libb.so", 0}, {"OTHER", "other.so", 1}};
  for (const auto& r : rows) {
    std::memset(formula.get(), 0, sizeof *formula);
    std::strcpy(formula->name, r.name);
    std::strcpy(formula->dll, r.dll);
    formula->type = r.type;
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, formula.get(), nullptr), 0);
  }
  {
    // The library names are read between lockDatabase and unlockDatabase, and the lock is held by
    // this thread only in between.
    hooks.lockDatabase();
    EXPECT_TRUE(DatabaseLockHeldByThisThread());
    EXPECT_EQ(hooks.libraryFileNames(dir.str() + "data"), (std::vector<std::string>{"liba.so", "libb.so"}));
    hooks.unlockDatabase();
    EXPECT_FALSE(DatabaseLockHeldByThisThread());
  }
  EXPECT_TRUE(hooks.libraryFileNames(dir.str() + "nowhere").empty());

  auto condition = Zeroed<SectorCondition>();
  std::strcpy(condition->sector, "TECH");
  ASSERT_EQ(cbinsert(nullptr, &SecuritiesDb, condition.get(), nullptr), 0);
  // Emptying the conditions table removes the record just inserted.
  EXPECT_EQ(hooks.emptyConditionsTable(), 0);
  EXPECT_EQ(CountRecords(&SecuritiesDb, TABLE_CDN), 0);

  // A write goes only to the chosen database's settings.
  EXPECT_EQ(hooks.writeSettingInt(SettingsDatabase::Securities, 238, 12), 0);
  EXPECT_EQ(GetSettingInt(&SecuritiesDb, 238, 0), 12);
  EXPECT_EQ(GetSettingInt(&SystemDb, 238, 0), 0);
  int32_t value = -1;
  // A missing setting reads as 1 with the value set to 0; once written it reads as 0 with the
  // stored value.
  EXPECT_EQ(hooks.readSettingInt(SettingsDatabase::System, 401, value), 1);
  EXPECT_EQ(value, 0);
  ASSERT_EQ(hooks.writeSettingInt(SettingsDatabase::System, 401, 7), 0);
  EXPECT_EQ(hooks.readSettingInt(SettingsDatabase::System, 401, value), 0);
  EXPECT_EQ(value, 7);
}

}  // namespace
}  // namespace mv
