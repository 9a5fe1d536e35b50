// A data folder of an older release through the real start-up: "Database Upgrade Required"
// answered Yes converts the results table and upgrades the small tables, and the start goes
// on; a second start asks nothing and changes nothing; No ends the start with nothing changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "UpgradeTestSupport.h"
#include "core/AppState.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "db/Settings.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

class UpgradeStartup : public ::testing::Test {
 protected:
  void SetUp() override { InstallProgramServices(); }
  void TearDown() override {
    ShutDownProgram();
    ProgramClosing = 0;
    JobStopRequested = 0;
    StartupInProgress = 0;
  }

  void Replace(const std::string& folder, TableType type, int fields) {
    const std::string base = folder + FindTableDefinition(type)->name;
    for (const char* ext : {".dbf", ".cdx", ".fpt"}) fs::remove(base + ext);
    test::MakeOldTable(folder, type, fields);
  }

  // An older data folder: the results table of 85 fields and a few small tables of old layouts.
  void MakeOldDataFolder() {
    ASSERT_EQ(OpenProgramDatabases(), 0);
    Replace(ResultsDb.folder, TABLE_ITR, 85);
    for (int i = 1; i <= 3; ++i) {
      test::AppendRow(ResultsDb.folder + "itr.dbf", {{"ident", std::to_string(i)}, {"entry_stri", "close > open"}});
    }
    Replace(SystemDb.folder, TABLE_SIG, 21);
    test::AppendRow(SystemDb.folder + "sig.dbf", {{"ident", "3"}, {"name", "Daily"}});
    Replace(SystemDb.folder, TABLE_OCS, 44);
    test::AppendRow(SystemDb.folder + "ocs.dbf", {{"ident", "1"}, {"name", "Search"}});
    Replace(SystemDb.folder, TABLE_SGS, 2);
    test::AppendRow(SystemDb.folder + "sgs.dbf", {{"sig_ident", "3"}, {"pgp_ident", "4"}});
    Replace(SecuritiesDb.folder, TABLE_PIP, 5);
    test::AppendRow(SecuritiesDb.folder + "pip.dbf", {{"pair", "EURUSD"}});
  }

  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const std::string& folder : {SystemDb.folder, SecuritiesDb.folder, ResultsDb.folder}) {
      for (const char* name : {"itr.dbf", "itr.fpt", "sig.dbf", "ocs.dbf", "sgs.dbf", "sgs.fpt", "pip.dbf"}) {
        if (fs::exists(folder + name)) files[folder + name] = test::FileBytes(folder + name);
      }
    }
    return files;
  }

  test::TestDataFolder folder_;
};

TEST_F(UpgradeStartup, YesUpgradesEverythingAndASecondStartChangesNothing) {
  MakeOldDataFolder();
  {
    test::RecordingMessageBox boxes;
    boxes.Answer(IDYES);  // "Database Upgrade Required"
    boxes.Answer(IDYES);  // the program has no backup routine yet: go on without a backup
    ASSERT_EQ(RunStartupSteps(), 0);
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].title, "Database Upgrade Required");
    EXPECT_EQ(boxes.Boxes()[1].title, "Backup Failed");
  }
  const struct {
    std::string path;
    TableType type;
    size_t fields;
  } expected[] = {{ResultsDb.folder + "itr.dbf", TABLE_ITR, 118}, {SystemDb.folder + "sig.dbf", TABLE_SIG, 32},
                  {SystemDb.folder + "ocs.dbf", TABLE_OCS, 92},   {SystemDb.folder + "sgs.dbf", TABLE_SGS, 10},
                  {SecuritiesDb.folder + "pip.dbf", TABLE_PIP, 8}};
  for (const auto& e : expected) {
    const test::ReadBack back = test::ReadWithPython(e.path);
    ASSERT_TRUE(back.ok) << back.output.substr(0, 300);
    EXPECT_EQ(back.fields, test::CatalogueLayout(e.type, static_cast<int>(e.fields))) << e.path;
  }
  EXPECT_EQ(test::ReadWithPython(ResultsDb.folder + "itr.dbf").rows.size(), 3u);
  EXPECT_EQ(test::ReadWithPython(SystemDb.folder + "sgs.dbf").rows.at(0).at("NAME"), "System #1");
  EXPECT_EQ(test::ReadWithPython(SystemDb.folder + "ocs.dbf").rows.at(0).at("PORTSIZEM"), "-1");
  for (int32_t guard : {160, 319, 323, 343, 398}) EXPECT_EQ(GetSettingInt(&SystemDb, guard, 0), 1) << guard;

  const auto before = Files();
  ShutDownProgram();
  ProgramClosing = 0;
  ASSERT_EQ(OpenProgramDatabases(), 0);
  test::RecordingMessageBox boxes;
  ASSERT_EQ(RunStartupSteps(), 0);
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_EQ(Files(), before);
}

TEST_F(UpgradeStartup, NoEndsTheStartWithTheTablesUntouched) {
  MakeOldDataFolder();
  const auto before = Files();
  test::RecordingMessageBox boxes;
  boxes.Answer(IDNO);
  EXPECT_EQ(RunStartupSteps(), 1);
  EXPECT_EQ(Files(), before);
}

// A conversion that does not end in a converted table ends the start: a cancel (here the answer
// No to "Backup Failed", which stops the conversion before its first row), and a Results Database
// folder that lacks one of its table files, which the conversion passes over. Either way the
// results table keeps its old layout and the program does not go on with it.
TEST_F(UpgradeStartup, AConversionThatLeavesTheOldTableEndsTheStart) {
  const struct {
    const char* name;
    const char* removed;  // a file of the Results Database folder removed before the start
    int backupAnswer;     // 0: no "Backup Failed" question expected
    const char* lastTitle;
  } cases[] = {{"cancelled", nullptr, IDNO, "Backup Failed"},
               {"incomplete folder", "que.fpt", 0, "Upgrade Error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeOldDataFolder();
    if (c.removed) {
      ASSERT_TRUE(fs::remove(ResultsDb.folder + c.removed));
    }
    const std::string before = test::FileBytes(ResultsDb.folder + "itr.dbf");
    test::RecordingMessageBox boxes;
    boxes.Answer(IDYES);  // "Database Upgrade Required"
    if (c.backupAnswer != 0) boxes.Answer(c.backupAnswer);
    EXPECT_EQ(RunStartupSteps(), 1);
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].title, c.lastTitle);
    if (c.backupAnswer == 0) {
      EXPECT_NE(boxes.Boxes()[1].text.find(ResultsDb.folder), std::string::npos) << boxes.Boxes()[1].text;
    }
    EXPECT_EQ(test::FileBytes(ResultsDb.folder + "itr.dbf"), before);
    EXPECT_EQ(test::ReadWithPython(ResultsDb.folder + "itr.dbf").fields, test::CatalogueLayout(TABLE_ITR, 85));
    EXPECT_FALSE(fs::exists(ResultsDb.folder + "temp"));
    // The start ended before the program's values were loaded and its start was logged.
    EXPECT_EQ(ReadProgramIniInt("Main", "Startup"), 1);
    ShutDownProgram();
    ProgramClosing = 0;
  }
}

}  // namespace
}  // namespace mv
