// The installation rules on real folders: names, the listing, selection, removal, renaming
// and the create modes with their space tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Folders.h"
#include "shell/InstanceLock.h"
#include "shell/Installations.h"
#include "support/InstallationBase.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

using test::MakeTestDataFolder;
using test::WriteTestFile;

// The exact body expected for every Invalid Characters refusal.
const char* const kInvalidText = "The following characters are not allowed in the name:\n\\ / : * ? \" < > |  ;~ ^ ,";

// base_ comes from the InstallationBase fixture and holds the installations. dir_ is a separate
// temporary folder used as a link target and as an alternate source.
class Installations : public test::InstallationBase {
 protected:
  test::TempDir dir_;
};

TEST_F(Installations, NameRulesRefuseWithTheDialogTexts) {
  const struct {
    std::string name;
    const char* title;
  } cases[] = {
      {"", "Missing Name"},
      {"Trading 2", nullptr},
      {std::string(25, 'a'), nullptr},
      {std::string(26, 'a'), "Name Too Long"},
      {"a\\b", "Invalid Characters"}, {"a/b", "Invalid Characters"}, {"a:b", "Invalid Characters"},
      {"a*b", "Invalid Characters"},  {"a?b", "Invalid Characters"}, {"a\"b", "Invalid Characters"},
      {"a<b", "Invalid Characters"},  {"a>b", "Invalid Characters"}, {"a|b", "Invalid Characters"},
      {"a;b", "Invalid Characters"},  {"a~b", "Invalid Characters"}, {"a^b", "Invalid Characters"},
      {"a,b", "Invalid Characters"},  {"a\tb", "Invalid Characters"}, {"a\x7f", "Invalid Characters"},
      {".", "Invalid Characters"},    {"..", "Invalid Characters"},  {"x..y", "Invalid Characters"},
      {"Common", "Reserved Name"},    {"common", "Reserved Name"},   {"COMMON", "Reserved Name"},
      {"v1.2", nullptr},
  };
  // A null title means the name must pass, and a passing check carries an empty title. The
  // boundaries tested: 25 characters pass and 26 fail. Tab and DEL are refused. ".", ".." and any
  // name containing ".." are refused, while the single dot in "v1.2" passes. "Common" is reserved
  // in every case tested.
  for (const auto& c : cases) {
    const DialogCheck check = CheckInstallationNameRules(c.name);
    EXPECT_EQ(check.Passed(), c.title == nullptr) << c.name;
    EXPECT_EQ(check.title, c.title ? c.title : "") << c.name;
  }
  EXPECT_EQ(CheckInstallationNameRules("a/b").text, kInvalidText);
  EXPECT_EQ(CheckInstallationNameRules("common").text, "The name 'Common' is reserved for internal use.");
  EXPECT_EQ(CheckInstallationNameRules("").text, "A Name entry is required.");
  // The second argument switches to rename wording: both title and text say "New Name", and the
  // focus goes to the new-name item.
  const DialogCheck rename = CheckInstallationNameRules("", true);
  EXPECT_EQ(rename.text, "A New Name entry is required.");
  EXPECT_EQ(rename.title, "Missing New Name");
  EXPECT_EQ(rename.field, ITEM_INSTALLATION_NEW_NAME);

  // Trailing blanks go before the comparison with the list, which ignores case.
  std::string name = "main ";
  // The name is passed by reference and trimmed in place. "main " becomes "main", which then
  // matches "Main" in the list despite the case difference.
  const DialogCheck inUse = CheckNewInstallationName(name, {"Main", "Other"}, false);
  EXPECT_EQ(name, "main");
  EXPECT_EQ(inUse.title, "Name in Use");
  EXPECT_EQ(inUse.text, "The entered Name is already in use.");
  name = "   ";
  // A name of only blanks trims to empty and so counts as missing.
  EXPECT_EQ(CheckNewInstallationName(name, {}, false).title, "Missing Name");

  // The command line keeps the same rules and names the refused installation.
  EXPECT_TRUE(CheckCommandLineInstallation("Trading 2").Passed());
  // A path-like argument fails the same character rule. The text starts with a sentence naming the
  // refused installation, followed by the rule text.
  const DialogCheck command = CheckCommandLineInstallation("../elsewhere");
  EXPECT_EQ(command.title, "Invalid Characters");
  EXPECT_EQ(command.text.find("The installation '../elsewhere' cannot be opened."), 0u) << command.text;
}

TEST_F(Installations, TheListHoldsTheSubfoldersButCommonLongNamesFilesAndLinks) {
  for (const std::string& name : {std::string("Main"), std::string("trading 2"), std::string("Alpha"),
                                  std::string("Common"), std::string(26, 'x')}) {
    // "Common" and the 26-character name are refused by the name rules, so neither may appear in
    // the listing.
    fs::create_directories(base_ + name);
  }
  fs::create_directories(base_ + std::string(25, 'y'));
  WriteTestFile(base_ + "notes.txt");
  // A directory symlink inside the base is left out, like the plain file.
  fs::create_directory_symlink(dir_.path(), base_ + "Linked");
  const std::vector<std::string> expected = {"Alpha", "Main", "trading 2", std::string(25, 'y')};
  EXPECT_EQ(ListInstallations(base_), expected);

  // With no value stored, the default is "Main". Writing DefaultInstall to the common ini file
  // changes it.
  EXPECT_EQ(DefaultInstallationName(), "Main");
  EXPECT_EQ(WriteCommonIniValue("Morvelandium", "DefaultInstall", "Alpha"), 0);
  EXPECT_EQ(DefaultInstallationName(), "Alpha");
}

TEST_F(Installations, SelectRefusesNothingSelectedInUseAndIncompleteFolders) {
  MakeTestDataFolder(base_ + "Main");
  // "Half" holds a single file, while MakeTestDataFolder builds a complete folder. The one file is
  // not enough to count as an installation.
  WriteTestFile(base_ + "Half/system/cfg.dbf");
  EXPECT_EQ(CheckSelectInstallation(base_, "").text,
            "Please select an Installation from the list, or click New to create a new Installation");
  EXPECT_EQ(CheckSelectInstallation(base_, "").title, "No Selection");
  const DialogCheck half = CheckSelectInstallation(base_, "Half");
  EXPECT_EQ(half.title, "Incomplete Installation");
  EXPECT_EQ(half.text,
            "The selected Installation is missing one or more files.  Please select another installation from the "
            "list or click New to create a new installation.");
  EXPECT_TRUE(CheckSelectInstallation(base_, "Main").Passed());

  // Holding the instance locks for "Main" makes this process count as a running copy of it.
  // Selection refuses it even though the folder is complete.
  ASSERT_EQ(TakeInstanceLocks("Main"), 0);
  const DialogCheck busy = CheckSelectInstallation(base_, "Main");
  EXPECT_EQ(busy.title, "Installation in Use");
  EXPECT_EQ(busy.text, "The selected installation is already in use.");
}

TEST_F(Installations, RemoveRefusesTheLastAndAnInstallationInUseAndNeverFollowsLinks) {
  // The second argument is the number of installations. With 1 the selection is the last one and
  // is refused, while 2 passes.
  EXPECT_EQ(CheckRemoveSelection("", 3).text, "No installations are currently selected.");
  EXPECT_EQ(CheckRemoveSelection("Main", 1).text, "Removing the last installation is not allowed.");
  EXPECT_EQ(CheckRemoveSelection("Main", 1).title, "Last Installation");
  EXPECT_TRUE(CheckRemoveSelection("Main", 2).Passed());

  MakeTestDataFolder(base_ + "Old");
  WriteTestFile(dir_.path() / "outside" / "keep.txt");
  // Old/prices is a link to a folder outside the base. Removal must delete the link and not its
  // target's contents.
  fs::create_directory_symlink(dir_.path() / "outside", base_ + "Old/prices");
  ASSERT_EQ(TakeInstanceLocks("Old"), 0);
  const DialogCheck busy = RemoveInstallation(base_, "Old");
  // While locked, removal refuses before touching any file.
  EXPECT_EQ(busy.text, "The selected installation is currently in use and cannot be removed.");
  EXPECT_TRUE(fs::exists(base_ + "Old/system/cfg.dbf"));
  // The second removal can pass only after the locks are released.
  ReleaseInstanceLocks();

  EXPECT_TRUE(RemoveInstallation(base_, "Old").Passed());
  EXPECT_FALSE(fs::exists(base_ + "Old"));
  EXPECT_TRUE(fs::exists(dir_.path() / "outside" / "keep.txt"));
}

TEST_F(Installations, RenameMovesTheFolderAndTheDefaultAndRefusesWhatItMustNotTouch) {
  MakeTestDataFolder(base_ + "Main");
  MakeTestDataFolder(base_ + "Other");
  EXPECT_EQ(WriteCommonIniValue("Morvelandium", "DefaultInstall", "Main"), 0);
  const std::vector<std::string> list = {"Main", "Other"};

  std::string name = "other";
  EXPECT_EQ(RenameInstallation(base_, "Main", name, list).title, "Name in Use");
  // The check runs against the whole list, including the installation being renamed. A case
  // variant of its own name is refused.
  name = "main";  // the old name itself counts too
  EXPECT_EQ(RenameInstallation(base_, "Main", name, list).title, "Name in Use");
  name = "";
  EXPECT_EQ(RenameInstallation(base_, "Main", name, list).title, "Missing New Name");

  // A running copy keeps its folder.
  ASSERT_EQ(TakeInstanceLocks("Other"), 0);
  name = "Moved";
  // A locked installation gets the generic rename error, and its folder stays where it was.
  const DialogCheck busy = RenameInstallation(base_, "Other", name, list);
  EXPECT_EQ(busy.title, "Rename Error");
  EXPECT_EQ(busy.text, "The rename could not be completed. One or more files may be in use.");
  EXPECT_TRUE(fs::exists(base_ + "Other"));
  ReleaseInstanceLocks();

  // A folder that the list does not show is never replaced.
  fs::create_directories(base_ + "Common");
  name = "Trading 2 ";
  // The trailing blank is trimmed in place. The folder moves, and the DefaultInstall value that
  // named "Main" follows it to the new name.
  ASSERT_TRUE(RenameInstallation(base_, "Main", name, list).Passed());
  EXPECT_EQ(name, "Trading 2");
  EXPECT_TRUE(fs::exists(base_ + "Trading 2/system/cfg.dbf"));
  EXPECT_FALSE(fs::exists(base_ + "Main"));
  EXPECT_EQ(ReadCommonIniValue("Morvelandium", "DefaultInstall"), "Trading 2");

  fs::create_directories(base_ + "Hidden");
  WriteTestFile(base_ + "Hidden/mine.txt");
  name = "Hidden";
  // "Hidden" is not in the passed list, so the name check passes. The existing folder still blocks
  // the rename: its file stays and the default is unchanged.
  EXPECT_EQ(RenameInstallation(base_, "Other", name, {"Other", "Trading 2"}).title, "Rename Error");
  EXPECT_TRUE(fs::exists(base_ + "Hidden/mine.txt"));
  EXPECT_EQ(ReadCommonIniValue("Morvelandium", "DefaultInstall"), "Trading 2");
}

TEST_F(Installations, SpaceIsMeasuredOnTheFileSystemOfTheFolder) {
  const fs::space_info space = fs::space(dir_.path());
  // Integer division by 1024 twice turns available bytes into whole megabytes.
  const int64_t expected = static_cast<int64_t>(space.available / 1024 / 1024);
  // Both read the same file system a moment apart.
  EXPECT_NEAR(static_cast<double>(FreeMegabytes(dir_.str() + "not/yet/made/")), static_cast<double>(expected), 64);
  EXPECT_TRUE(SameFileSystem(dir_.str(), dir_.str() + "missing/child/"));
  // /proc is a separate file system, and DriveOfPath reports its mount point rather than the full
  // path.
  EXPECT_FALSE(SameFileSystem(dir_.str(), "/proc/self/"));
  EXPECT_FALSE(DriveOfPath(dir_.str()).empty());
  EXPECT_EQ(DriveOfPath("/proc/self/status"), "/proc");
}

class CreateInstallation : public Installations {
 protected:
  DialogCheck Plan(CreateMode mode, const std::string& name, const std::string& existing, const std::string& path,
                   int64_t freeMb, CreatePlan* plan = nullptr) {
    // The installation listing is read from disk on each call. The space function ignores its path
    // and returns freeMb, so each test sets the free space directly.
    CreateInstallationRequest request;
    request.name = name;
    request.mode = mode;
    request.existing = existing;
    request.path = path;
    return PlanCreateInstallation(base_, request, ListInstallations(base_), plan,
                                  [freeMb](const std::string&) { return freeMb; });
  }
};

TEST_F(CreateInstallation, NewCopiesTheTemplateWhenFiveHundredMegabytesAreFree) {
  MakeTestDataFolder(base_ + "Common/BaseData");
  CreatePlan plan;
  ASSERT_TRUE(Plan(CreateMode::New, "Trading 2", "", "", 500, &plan).Passed());
  // A new installation copies the template folder under Common/BaseData into base_ plus the name.
  // Both paths end in a separator, and move stays false.
  EXPECT_EQ(plan.source, base_ + "Common/BaseData/");
  EXPECT_EQ(plan.target, base_ + "Trading 2/");
  EXPECT_FALSE(plan.move);

  // The New mode needs 500 MB: 500 passes and 499 is refused, and the text gives both figures.
  const DialogCheck small = Plan(CreateMode::New, "Trading 2", "", "", 499);
  EXPECT_EQ(small.title, "Insufficient Disk Space");
  EXPECT_EQ(small.text, "There is insufficient disk space on your '" + DriveOfPath(base_) +
                            "' drive to create a new Data Folder.\n\nSpace Available: 499mb\nSpace Required: 500mb");

  // Deleting one template file makes the template incomplete. The focus then goes to the cancel
  // item.
  fs::remove(base_ + "Common/BaseData/Morvelandium.ini");
  const DialogCheck missing = Plan(CreateMode::New, "Trading 2", "", "", 900);
  EXPECT_EQ(missing.title, "Missing Files");
  EXPECT_EQ(missing.text,
            "One or more files are missing from the Installation Template. Please reinstall Morvelandium and try again.");
  EXPECT_EQ(missing.field, ITEM_INSTALLATION_CANCEL);

  // Whatever stands under the name already is never written into.
  WriteTestFile(base_ + "Stray");
  EXPECT_EQ(Plan(CreateMode::New, "Stray", "", "", 900).title, "Name in Use");
  fs::create_directory_symlink(dir_.path(), base_ + "Pointer");
  EXPECT_EQ(Plan(CreateMode::New, "Pointer", "", "", 900).title, "Name in Use");
}

TEST_F(CreateInstallation, CopyFromAnExistingInstallationChecksChoiceUseFilesAndSpace) {
  MakeTestDataFolder(base_ + "Main");
  // A 3 MB price file in Main raises the space needed for copying it to 503 MB. The checks at 502
  // and 503 below sit on either side of that figure.
  WriteTestFile(base_ + "Main/prices/big.prc", std::string(3 * 1024 * 1024, 'p'));
  fs::create_directories(base_ + "Broken/system");

  EXPECT_EQ(Plan(CreateMode::CopyExisting, "New", "", "", 9000).text,
            "Please select an Existing Installation from the list.");
  // "Broken" has only an empty system folder, so it is incomplete.
  EXPECT_EQ(Plan(CreateMode::CopyExisting, "New", "Broken", "", 9000).title, "Incomplete Installation");
  const DialogCheck room = Plan(CreateMode::CopyExisting, "New", "Main", "", 502);
  EXPECT_EQ(room.text, "There is insufficient disk space on your '" + DriveOfPath(base_) +
                           "' drive to copy this Data Folder.\n\nSpace Available: 502mb\nSpace Required: 503mb");
  CreatePlan plan;
  ASSERT_TRUE(Plan(CreateMode::CopyExisting, "New", "Main", "", 503, &plan).Passed());
  EXPECT_EQ(plan.source, base_ + "Main/");

  // With 9000 MB free, this refusal can only come from the instance lock.
  ASSERT_EQ(TakeInstanceLocks("Main"), 0);
  EXPECT_EQ(Plan(CreateMode::CopyExisting, "New", "Main", "", 9000).text,
            "The selected installation is currently in use and cannot be copied.  Please close that installation and "
            "try again.");
}

TEST_F(CreateInstallation, AlternateSourcesNeedAPathToADataFolderAndAMoveOnOneFileSystemNeedsNoRoom) {
  const std::string source = dir_.str() + "elsewhere/Data";
  MakeTestDataFolder(source);
  for (CreateMode mode : {CreateMode::MoveAlternate, CreateMode::CopyAlternate}) {
    // A path of only blanks counts as missing.
    const DialogCheck none = Plan(mode, "New", "", "   ", 9000);
    EXPECT_EQ(none.title, "Path Required");
    EXPECT_EQ(none.text, "Please enter the path for an existing Morvelandium installation.");
    const DialogCheck bad = Plan(mode, "New", "", dir_.str() + "nothing", 9000);
    EXPECT_EQ(bad.title, "Incomplete Installation");
    EXPECT_EQ(bad.text, "The entered Directory is invalid or missing one or more installation files.");
  }
  // Within one file system the move renames: no free space is needed.
  CreatePlan plan;
  // Trailing blanks are trimmed from the path and a separator is appended, as the source check
  // shows.
  ASSERT_TRUE(Plan(CreateMode::MoveAlternate, "New", "", source + "  ", 0, &plan).Passed());
  EXPECT_TRUE(plan.move);
  EXPECT_EQ(plan.source, source + "/");
  // The backup file lies in Common/backups, and its name after that folder is 19 characters long.
  EXPECT_EQ(plan.backupFile.rfind(base_ + "Common/backups/", 0), 0u) << plan.backupFile;
  EXPECT_EQ(plan.backupFile.size(), (base_ + "Common/backups/").size() + 19);

  // The copy mode is refused at 0 MB free and reports 500 MB required for this small source.
  const DialogCheck copy = Plan(CreateMode::CopyAlternate, "New", "", source, 0);
  EXPECT_EQ(copy.text, "There is insufficient disk space on your '" + DriveOfPath(base_) +
                           "' drive to copy this Data Folder.\n\nSpace Available: 0mb\nSpace Required: 500mb");
}

}  // namespace
}  // namespace mv
