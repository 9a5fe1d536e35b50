// The table sets of the databases, the templates, and opening a Results Database: the archive of
// an oversized results table and the seeding of a new database from the current one.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DbFixture.h"
#include "core/AppState.h"
#include "core/ScopedDataFolder.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableSets.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// SetUp places the system and prices folders under the scoped data root and points SystemDb and
// ResultsDb at their folders; TearDown resets the three global handles and clears folders and
// paths so the next test starts from nothing. The fake clock fixes the time used in archive names.
class TableSetsTest : public test::DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    SystemPath = folder.Root() + "system/";
    PricesPath = folder.Root() + "prices/";
    EXPECT_EQ(SetTableDirectory(&SystemDb, SystemPath), 0);
    EXPECT_EQ(SetTableDirectory(&ResultsDb, ResultsPath + Database), 0);
  }
  void TearDown() override {
    for (TableHandle* h : {&SystemDb, &SecuritiesDb, &ResultsDb}) {
      ResetTableHandle(h);
      h->folder.clear();
    }
    SystemPath.clear();
    PricesPath.clear();
    DbFixture::TearDown();
  }
  // Returns the sorted stems of the .dbf files in a folder, so whole table sets compare as lists.
  static std::vector<std::string> Dbfs(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.path().extension() == ".dbf") names.push_back(e.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  test::ScopedDataFolder folder;
  test::FakeClock clock{{2024, 3, 2, 14, 5, 9, 0, 6}};
};

TEST_F(TableSetsTest, SystemAndSecuritiesSets) {
  EXPECT_EQ(EnsureSystemTables(), 0);
  EXPECT_EQ(EnsureSecuritiesTables(), 0);
  std::vector<std::string> system;
  // The expected names come from the catalogue entries of SystemTableSet.
  for (int t : SystemTableSet) system.push_back(FindTableDefinition(t)->name);
  std::sort(system.begin(), system.end());
  EXPECT_EQ(Dbfs(SystemPath), system);
  EXPECT_EQ(Dbfs(SystemPath).size(), 36u);
  EXPECT_EQ(Dbfs(PricesPath),
            (std::vector<std::string>{"cdn", "cfg", "exc", "fnd", "fpm", "grs", "pgp", "pip", "sym"}));
  // Creating both sets raises no message box.
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(TableSetsTest, TemplatesAreMadeAgainOnceForTheCurrentCatalogue) {
  ASSERT_EQ(EnsureTable(&SystemDb, TABLE_CFG), 0);
  fs::create_directories(TemplateFolder());
  // The first call removes this stale file; afterwards setting 354 holds 2 and the data files are
  // only dta, dtl and ocr, with their memo and index files.
  std::ofstream(TemplateFolder() + "stale.dbf") << "old";
  EXPECT_EQ(EnsureTemplateTables(), 0);
  EXPECT_EQ(GetSettingInt(&SystemDb, 354, 0), 2);
  EXPECT_FALSE(fs::exists(TemplateFolder() + "stale.dbf"));
  EXPECT_EQ(Dbfs(TemplateFolder()), (std::vector<std::string>{"dta", "dtl", "ocr"}));
  for (const char* f : {"dta.fpt", "ocr.fpt", "dtl.cdx"}) EXPECT_TRUE(fs::exists(TemplateFolder() + f)) << f;

  // With the setting at 2 the folder is left as it is.
  std::ofstream(TemplateFolder() + "mine.txt") << "kept";
  const auto before = fs::last_write_time(TemplateFolder() + "dta.dbf");
  // The second call keeps an unrelated file and does not rewrite dta.dbf.
  EXPECT_EQ(EnsureTemplateTables(), 0);
  EXPECT_TRUE(fs::exists(TemplateFolder() + "mine.txt"));
  EXPECT_EQ(fs::last_write_time(TemplateFolder() + "dta.dbf"), before);
}

TEST_F(TableSetsTest, AnOversizedResultsTableIsArchived) {
  StartupInProgress = 1;
  const std::string db = ResultsPath + "Big/";
  EXPECT_EQ(OpenResultsDatabase(nullptr, "Big"), 0);
  // The limit is 1.5 × 1024³ = 1610612736 bytes; one byte more makes the next open archive the
  // table.
  fs::resize_file(db + "itr.dbf", 1610612737);
  EXPECT_EQ(OpenResultsDatabase(nullptr, "Big"), 0);
  for (const char* ext : {"dbf", "cdx", "fpt"}) {
    // For each of the data, index and memo files the archive name adds the fake clock's date and
    // time to itr.
    EXPECT_TRUE(fs::exists(db + "itr_20240302_140509." + ext)) << ext;
    EXPECT_TRUE(fs::exists(db + "itr." + ext)) << ext;  // a new empty table
  }
  EXPECT_EQ(fs::file_size(db + "itr_20240302_140509.dbf"), 1610612737u);
  EXPECT_LT(fs::file_size(db + "itr.dbf"), 100000u);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Table Size Overflow");
  // The warning names the archived .fpt file.
  EXPECT_EQ(boxes.Boxes()[0].text,
            "WARNING: Results Database Table exceeded maximum size of 1.5GB.  This table has been archived:\n\n" + db +
                "itr_20240302_140509.fpt");
  // Exactly at the limit nothing happens.
  fs::resize_file(db + "itr.dbf", 1610612736);
  EXPECT_EQ(OpenResultsDatabase(nullptr, "Big"), 0);
  EXPECT_EQ(boxes.Count(), 1u);
}

TEST_F(TableSetsTest, ANewDatabaseStartsWithTheCurrentOnesSettings) {
  ASSERT_EQ(EnsureTable(&ResultsDb, TABLE_CFG), 0);
  // Settings in the current database, some of which a new database takes over.
  ASSERT_EQ(PutSetting(&ResultsDb, 18, 0, 123456, 0, nullptr), 0);
  ASSERT_EQ(PutSettingInt(&ResultsDb, 3, 0, 55), 0);
  ASSERT_EQ(PutSettingString(&ResultsDb, 74, 0, "trade"), 0);
  ASSERT_EQ(PutSetting(&ResultsDb, 142, 4, 1, 2.0, "x"), 0);
  ASSERT_EQ(PutSetting(&ResultsDb, 142, 9, 1, 3.0, "y"), 0);

  // Opening a database that does not exist yet seeds its settings: 18 and 74 keep their values, 3
  // is not copied, and 142 reads back with zero and empty values.
  EXPECT_EQ(OpenResultsDatabase(nullptr, "New"), 0);
  TableHandle fresh;
  EXPECT_EQ(SetTableDirectory(&fresh, ResultsPath + "New"), 0);
  EXPECT_EQ(GetSettingInt(&fresh, 18, 0), 123456);
  EXPECT_EQ(GetSettingInt(&fresh, 3, 0), 0);
  std::string text;
  EXPECT_EQ(GetSettingString(&fresh, 74, 0, &text), 0);
  EXPECT_EQ(text, "trade");
  for (int32_t seq : {4, 9}) {
    int32_t i = -1;
    double d = -1;
    EXPECT_EQ(GetSetting(&fresh, 142, seq, &i, &d, &text), 0);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(text, "");
  }
  EXPECT_EQ(GetSettingInt(&ResultsDb, 3, 0), 55);  // the current database keeps its own
  // The new folder holds only the cfg, itr and que tables.
  EXPECT_EQ(Dbfs(fresh.folder), (std::vector<std::string>{"cfg", "itr", "que"}));

  // During start-up nothing is copied.
  StartupInProgress = 1;
  // With StartupInProgress set the new database gets no copied settings.
  EXPECT_EQ(OpenResultsDatabase(nullptr, "Startup"), 0);
  TableHandle started;
  EXPECT_EQ(SetTableDirectory(&started, ResultsPath + "Startup"), 0);
  EXPECT_EQ(GetSettingInt(&started, 18, 0), 0);
}

TEST_F(TableSetsTest, ANameThatLeavesTheResultsFolderIsRefused) {
  // Names that would leave the results folder, and an empty name, still return 0 but make no
  // folder outside it.
  for (const char* name : {"../outside", "a/b", "..", ""}) {
    EXPECT_EQ(OpenResultsDatabase(nullptr, name), 0);
  }
  EXPECT_FALSE(fs::exists(folder.Root() + "outside"));
  EXPECT_FALSE(fs::exists(ResultsPath + "a"));
}

}  // namespace
}  // namespace mv
