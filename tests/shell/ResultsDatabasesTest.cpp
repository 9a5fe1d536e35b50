// The Results Databases of a real data folder: the list with its sizes, the name rules, a new
// database made and switched to while the controller runs, and deletions that never leave the
// results folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "jobs/Controller.h"
#include "shell/ProgramServices.h"
#include "shell/ResultsDatabases.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Each test opens the program's databases in a fresh test data folder with the services installed;
// TearDown stops the controller, shuts the program down and clears the global flags so the next
// test starts from the same state.
class ResultsDatabasesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallProgramServices();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    LoadSystemValues();
    LoadResultsDatabaseValues();
    StartupInProgress = 0;
  }
  void TearDown() override {
    StopController();
    ShutDownProgram();
    ProgramClosing = 0;
    JobStopRequested = 0;
    StartupInProgress = 0;
  }
  // ResultsPath ends in a slash, so database names are appended to it directly.
  std::string Root() const { return ResultsPath; }

  test::TestDataFolder folder_;
  test::RecordingMessageBox boxes_;
};

// Bytes are divided by 1048576 and rounded half up to two decimals: 5243 bytes are 0.005001 MB and
// give 0.01, and 5 GiB plus 15729 bytes is 5120.015 MB and gives 5120.02; 3 TiB still prints as a
// plain number.
TEST(ResultsDatabaseTexts, SizesAreWholeMegabytesRoundedHalfUpAtAnySize) {
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "0.00 MB"},
      {5242, "0.00 MB"},  // 0.004999 MB
      {5243, "0.01 MB"},  // 0.005001 MB
      {1048576, "1.00 MB"},
      {1572864, "1.50 MB"},
      {(int64_t{4} << 30) + 1, "4096.00 MB"},
      {(int64_t{5} << 30) + 3 * 5243, "5120.02 MB"},
      {int64_t{3} << 40, "3145728.00 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(FormatDatabaseSize(bytes), text) << bytes;
}

// Each refusal names the first forbidden character in the name, so "a:b?c" reports the colon and
// "<>" the less-than sign; dots inside a name are allowed, as in "v1.2".
TEST(ResultsDatabaseTexts, NamesThatAreNoPlainFolderAreRefused) {
  const std::string invalidTitle = "Invalid Character";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "A Database Name is required."},
      {"Bonds?2", "The character ? is not allowed in a Database Name."},
      {"a:b?c", "The character : is not allowed in a Database Name."},
      {"x/y", "The character / is not allowed in a Database Name."},
      {"x\\y", "The character \\ is not allowed in a Database Name."},
      {"say \"hi\"", "The character \" is not allowed in a Database Name."},
      {"<>", "The character < is not allowed in a Database Name."},
      {"a|b", "The character | is not allowed in a Database Name."},
      {"*", "The character * is not allowed in a Database Name."},
      {".", "A Database Name cannot begin or end with a dot or a blank."},
      {"..", "A Database Name cannot begin or end with a dot or a blank."},
      {".hidden", "A Database Name cannot begin or end with a dot or a blank."},
      {"Bonds.", "A Database Name cannot begin or end with a dot or a blank."},
      {" Bonds", "A Database Name cannot begin or end with a dot or a blank."},
      {"tab\there", "A Database Name cannot hold control characters."},
      {"Bonds 2024", ""},
      {"v1.2", ""},
  };
  for (const auto& [name, text] : cases) {
    const DialogCheck check = CheckResultsDatabaseName(name);
    EXPECT_EQ(check.text, text) << name;
    if (!text.empty()) {
      // An empty name is a missing entry and any other refusal an invalid character; every refusal
      // points at field 1.
      EXPECT_EQ(check.title, name.empty() ? "Missing Entry" : invalidTitle) << name;
      EXPECT_EQ(check.field, 1);
    }
  }
  // Only trailing blanks and tabs are trimmed; leading blanks stay and are then refused by the
  // name check.
  EXPECT_EQ(TrimDatabaseName("Bonds  \t "), "Bonds");
  EXPECT_EQ(TrimDatabaseName("  Bonds"), "  Bonds");
}

TEST_F(ResultsDatabasesTest, TheListHoldsTheFoldersOfShortNamesWithTheirSizes) {
  fs::create_directories(Root() + "Alpha/DA_Long/7");
  std::ofstream(Root() + "Alpha/DA_Long/7/dtl.dbf") << std::string(3000, 'x');
  // A 25-character folder is listed and a 26-character one is not; the link to a folder outside
  // and the plain file are left out too.
  fs::create_directories(Root() + std::string(25, 'b'));
  fs::create_directories(Root() + std::string(26, 'c'));
  fs::create_directories(fs::path(folder_.Path()) / "outside");
  fs::create_directory_symlink(fs::path(folder_.Path()) / "outside", Root() + "linked");
  std::ofstream(Root() + "plain file") << "x";

  std::vector<std::string> names;
  for (const ResultsDatabaseItem& item : ListResultsDatabases()) {
    names.push_back(item.name);
    if (item.name == "Alpha") {
      // Alpha's size counts the 3000 bytes in its nested DA_Long/7 folder.
      EXPECT_EQ(item.bytes, 3000);
    }
    if (item.name == "Default") {  // the current database's tables
      int64_t bytes = 0;
      for (const auto& entry : fs::recursive_directory_iterator(Root() + "Default")) {
        if (entry.is_regular_file()) bytes += static_cast<int64_t>(entry.file_size());
      }
      EXPECT_EQ(item.bytes, bytes);
      EXPECT_GT(bytes, 0);
    }
  }
  // The expected order is alphabetical without regard to case; in plain byte order the lower-case
  // name would come after "Default".
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", std::string(25, 'b'), "Default"}));
}

TEST_F(ResultsDatabasesTest, ANewNameIsMadeFromTheCurrentDatabaseAndSwitchedToWhileTheControllerRuns) {
  // Setting 4321 holds 77 in Default before Bonds is made from it.
  ASSERT_EQ(PutSettingInt(&ResultsDb, 4321, 0, 77), 0);
  ASSERT_EQ(StartController(), 0);
  // PrepareResultsDatabase only makes the new tables; the current database stays Default until the
  // switch.
  ASSERT_EQ(PrepareResultsDatabase(nullptr, "Bonds"), 0);
  for (const char* table : {"cfg.dbf", "itr.dbf", "que.dbf"}) EXPECT_TRUE(fs::exists(Root() + "Bonds/" + table));
  EXPECT_EQ(Database, "Default");

  EXPECT_FALSE(IsCurrentResultsDatabase("Bonds"));
  // The current name is compared without regard to case.
  EXPECT_TRUE(IsCurrentResultsDatabase("dEfAuLt"));
  ASSERT_EQ(SwitchResultsDatabase("Bonds"), 0);
  EXPECT_EQ(Database, "Bonds");
  EXPECT_EQ(ReadProgramIniKey("Database"), "Bonds");
  EXPECT_EQ(ResultsDb.folder, Root() + "Bonds/");
  // The new database's settings were seeded from the one that was current.
  EXPECT_EQ(GetSettingInt(&ResultsDb, 4321, 0), 77);
  ASSERT_EQ(PutSettingInt(&ResultsDb, 4321, 0, 5), 0);
  TableHandle old;
  EXPECT_EQ(SetTableDirectory(&old, Root() + "Default"), 0);
  // Writing 5 in Bonds leaves 77 in Default, so Bonds got its own copy of the settings.
  EXPECT_EQ(GetSettingInt(&old, 4321, 0), 77);

  // Refused names never reach the folder.
  EXPECT_EQ(SwitchResultsDatabase(".."), 1);
  EXPECT_EQ(PrepareResultsDatabase(nullptr, "../escape"), 1);
  EXPECT_EQ(Database, "Bonds");
  EXPECT_FALSE(fs::exists(folder_.Path() + "escape"));
}

TEST_F(ResultsDatabasesTest, DeletionRefusesTheCurrentDatabaseAndNeverFollowsALink) {
  EXPECT_EQ(CheckDeleteResultsDatabase("").text, "No items are currently selected.");
  EXPECT_EQ(CheckDeleteResultsDatabase("").title, "No Items");
  // The current database is recognised without regard to case, and the refusal also carries the
  // title "No Items".
  const DialogCheck current = CheckDeleteResultsDatabase("DEFAULT");
  EXPECT_EQ(current.text,
            "You cannnot delete the selected Results Database because it is currently in use by Morvelandium.  To "
            "delete it you must first switch to a different Results Database.");
  EXPECT_EQ(current.title, "No Items");
  // Deleting the current database returns 1 and leaves its tables in place.
  EXPECT_EQ(DeleteResultsDatabase("Default"), 1);
  EXPECT_TRUE(fs::exists(Root() + "Default/itr.dbf"));

  // A database holding a link to a folder elsewhere: the link goes, what it points at stays.
  const fs::path outside = fs::path(folder_.Path()) / "keep";
  fs::create_directories(outside);
  std::ofstream(outside / "precious.txt") << "keep me";
  ASSERT_EQ(PrepareResultsDatabase(nullptr, "Old"), 0);
  fs::create_directory_symlink(outside, Root() + "Old/DA_Long");
  EXPECT_TRUE(CheckDeleteResultsDatabase("Old").Passed());
  EXPECT_EQ(DeleteResultsDatabase("Old"), 0);
  EXPECT_FALSE(fs::exists(Root() + "Old"));
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));

  // A database that is itself a link is not deleted through it.
  fs::create_directory_symlink(outside, Root() + "Linked");
  // Linked is itself a link and is refused with 1.
  EXPECT_EQ(DeleteResultsDatabase("Linked"), 1);
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));
  EXPECT_EQ(DeleteResultsDatabase(".."), 1);
  // A name with no folder returns 0.
  EXPECT_EQ(DeleteResultsDatabase("Missing"), 0);
}

}  // namespace
}  // namespace mv
