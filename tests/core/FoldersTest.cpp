/*
 * Tests for the functions that find the program's folders and settings files. Each test builds
 * files under a fresh scoped folder and checks where the base data folder resolves: from
 * XDG_DATA_HOME, from HOME, or through redirect.ini. It also covers reading and writing the
 * program and common ini files, the checks that a data folder or base data is present, instance
 * names, version parsing, installer lookup and the builders for result and symbol paths.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/IniFile.h"
#include "ScopedDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders, then writes `text` in binary mode. The default empty text
// gives a zero-length file, which these tests use as a presence marker.
void Touch(const fs::path& path, const std::string& text = "") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Base() and Root() end in a slash, so the tests add relative parts by plain string concatenation.
class FoldersTest : public testing::Test {
 protected:
  std::string Base() const { return folders_.Base(); }

  std::string Root() const { return folders_.Root(); }
  fs::path RootPath() const { return fs::path(folders_.Root()); }

  test::ScopedDataFolder folders_;
};

TEST_F(FoldersTest, DefaultBaseFolderIsCreatedUnderXdgDataHome) {
  // The base folder does not exist until the first GetBaseDataFolder call, which creates it. After
  // that call Common/ also exists, while Main/ is only named.
  EXPECT_FALSE(fs::exists(Base()));
  EXPECT_EQ(GetBaseDataFolder(), Base());
  EXPECT_TRUE(fs::is_directory(Base()));
  EXPECT_EQ(GetDataFolder(), Base() + "Main/");
  EXPECT_EQ(GetCommonFolder(), Base() + "Common/");
  EXPECT_TRUE(fs::is_directory(Base() + "Common/"));
  EXPECT_EQ(GetProgramFolder(), Root() + "prog/");
}

// A relative XDG_DATA_HOME is ignored, and the folder falls back to HOME/.local/share. HOME is
// saved first so it can be put back afterwards.
TEST_F(FoldersTest, HomeIsUsedWhenXdgDataHomeIsNotAbsolute) {
  std::optional<std::string> home;
  if (const char* h = std::getenv("HOME")) home = h;
  setenv("HOME", (Root() + "home").c_str(), 1);
  setenv("XDG_DATA_HOME", "relative/path", 1);
  EXPECT_EQ(GetBaseDataFolder(), Root() + "home/.local/share/Morvelandium Data/");
  // HOME is restored only if it was set when the test began.
  if (home) setenv("HOME", home->c_str(), 1);
}

TEST_F(FoldersTest, RedirectIniNamesTheBaseFolderWhichIsNotCreated) {
  // The section name is matched without regard to case and blanks around '=' are allowed. The
  // backslash in the value comes back as '/', and "Morvelandium Data/" is added to the redirected
  // path.
  Touch(RootPath() / "prog/redirect.ini", "[morvelandium]\nRedirectPath = " + Root() + "D\\Data\n");
  EXPECT_EQ(GetBaseDataFolder(), Root() + "D/Data/Morvelandium Data/");
  // Unlike the default folder, a redirected base folder is not created.
  EXPECT_FALSE(fs::exists(RootPath() / "D"));

  // Computed once: a later change of redirect.ini is not seen during the run.
  Touch(RootPath() / "prog/redirect.ini", "[Morvelandium]\nRedirectPath=/elsewhere\n");
  EXPECT_EQ(GetBaseDataFolder(), Root() + "D/Data/Morvelandium Data/");

  // An empty value means no redirection.
  ResetBaseDataFolderForTesting();
  Touch(RootPath() / "prog/redirect.ini", "[Morvelandium]\nRedirectPath=\n");
  EXPECT_EQ(GetBaseDataFolder(), Base());
}

TEST_F(FoldersTest, SettingsFilesRoundTrip) {
  fs::create_directories(Base() + "Main");
  EXPECT_EQ(WriteProgramIniKey("DebugCode", "H "), 0);
  EXPECT_EQ(ReadProgramIniValue("MORVELANDIUM", "debugcode"), "H");  // the reader trims blanks
  EXPECT_EQ(WriteProgramIniValue("Morvelandium", "Quoted", "\"x  \""), 0);
  EXPECT_EQ(ReadProgramIniValue("Morvelandium", "Quoted"), "x  ");  // as stored
  EXPECT_EQ(ReadProgramIniKey("Quoted"), "x");                      // trailing blanks removed

  EXPECT_EQ(WriteProgramIniInt("Processor", "Pause", -42), 0);
  EXPECT_EQ(ReadProgramIniInt("Processor", "Pause"), -42);
  // Pairs of stored text and expected integer. Leading digits are read ("12abc" gives 12), a
  // leading blank and '+' are accepted, and non-numeric or empty text gives 0. A value beyond
  // int32 range gives 0, while INT32_MIN itself parses.
  const std::pair<const char*, int32_t> ints[] = {
      {"12abc", 12}, {"abc", 0}, {"", 0}, {" +7", 7}, {"99999999999", 0}, {"-2147483648", INT32_MIN},
  };
  for (auto [text, value] : ints) {
    ASSERT_EQ(WriteProgramIniValue("N", "V", text), 0);
    EXPECT_EQ(ReadProgramIniInt("N", "V"), value) << text;
  }
  EXPECT_EQ(ReadProgramIniInt("N", "Missing"), 0);

  EXPECT_EQ(WriteCommonIniValue("Morvelandium", "Maint", "12  "), 0);
  EXPECT_EQ(ReadCommonIniValue("Morvelandium", "Maint"), "12");
  // The common settings live in Base()/Common/Common.ini, so the generic reader sees the same
  // trimmed value.
  EXPECT_EQ(ReadIniValue(Base() + "Common/Common.ini", "Morvelandium", "Maint"), "12");

  // A missing data folder: nothing is written, nothing read.
  InstallationName = "Absent";
  EXPECT_EQ(WriteProgramIniKey("DebugCode", "x"), 1);
  EXPECT_EQ(ReadProgramIniKey("DebugCode"), "");
}

TEST_F(FoldersTest, InstallationChecks) {
  std::string data = GetDataFolder();
  // A data folder counts only when both system/cfg.dbf and Morvelandium.ini are present, so each
  // alone still gives 0.
  EXPECT_EQ(IsDataFolder(data), 0);
  Touch(data + "system/cfg.dbf");
  EXPECT_EQ(IsDataFolder(data), 0);  // Morvelandium.ini missing
  Touch(data + "Morvelandium.ini");
  EXPECT_EQ(IsDataFolder(data), 1);

  EXPECT_EQ(HasBaseData(), 0);
  // Base data is detected by Common/BaseData/system/cfg.dbf.
  Touch(GetCommonFolder() + "BaseData/system/cfg.dbf");
  EXPECT_EQ(HasBaseData(), 1);

  std::string path;
  Touch(RootPath() / "prog/help.html");
  // A copy in the data folder wins over one in the program folder. With neither present, the call
  // returns 1 and leaves the bare name in `path`.
  EXPECT_EQ(LocateDataFile("help.html", path), 0);
  EXPECT_EQ(path, Root() + "prog/help.html");
  Touch(data + "help.html");
  EXPECT_EQ(LocateDataFile("help.html", path), 0);
  EXPECT_EQ(path, data + "help.html");
  EXPECT_EQ(LocateDataFile("none.html", path), 1);
  EXPECT_EQ(path, "none.html");
}

TEST_F(FoldersTest, InstanceNames) {
  std::string title, mutexName;
  MakeInstanceNames("Main", &title, &mutexName);
  EXPECT_EQ(title, "Morvelandium");
  EXPECT_EQ(mutexName, "MVInstance_Main");
  // A value starting with a nonzero number turns multiple instances on, which adds " - <name>" to
  // the title. A null mutex pointer is accepted.
  ASSERT_EQ(WriteCommonIniValue("Morvelandium", "MultipleInstances", "1 yes"), 0);
  MakeInstanceNames("Main", &title, nullptr);
  EXPECT_EQ(title, "Morvelandium - Main");
  ASSERT_EQ(WriteCommonIniValue("Morvelandium", "MultipleInstances", "0"), 0);
  MakeInstanceNames("Main", &title, nullptr);
  EXPECT_EQ(title, "Morvelandium");
}

// Separators may be commas or dots, with blanks around the parts. Example: "3, 1, 25" gives
// 3*100000 + 1*1000 + 25 = 301025. Parts after the third are ignored, and a single part gives 0.
TEST(Version, ParseVersionNumber) {
  const std::pair<const char*, int32_t> cases[] = {
      {"3, 1, 25", 301025}, {"3.1", 300000}, {"3", 0},           {"", 0},
      {"3.1.25.7", 301025}, {"10.0.900", 1000900}, {" 2 . 5 . 1 ", 205001},
  };
  for (auto [text, number] : cases) EXPECT_EQ(ParseVersionNumber(text), number) << text;

  std::string text;
  int32_t number = GetProgramVersion(&text, 1);
  EXPECT_EQ(number, ParseVersionNumber(text));
  EXPECT_GT(number, 0);
  // A beta version is one whose version text contains a space.
  EXPECT_EQ(text.find(' ') == std::string::npos, IsBetaVersion() == 0);
}

TEST_F(FoldersTest, InstallerWithTheHighestNumberWins) {
  // With no installer present, the bare name mvinstaller is returned. Among files named
  // mvinstaller<N>, the highest N wins. Folders and other prefixes are skipped. On equal numbers,
  // the later name wins.
  EXPECT_EQ(FindInstallerProgram(), Root() + "prog/mvinstaller");
  for (const char* name : {"mvinstaller", "mvinstaller7", "mvinstaller12", "mvinstaller9", "other12"})
    Touch(RootPath() / "prog" / name);
  fs::create_directories(RootPath() / "prog/mvinstaller99");  // a folder is no program
  EXPECT_EQ(FindInstallerProgram(), Root() + "prog/mvinstaller12");
  Touch(RootPath() / "prog/mvinstaller12b");  // same number, later name
  EXPECT_EQ(FindInstallerProgram(), Root() + "prog/mvinstaller12b");
}

TEST_F(FoldersTest, PathBuilders) {
  // A flag of 1 selects DA_Short and 0 selects DA_Long. Both live under Root()/results/Results1/
  // unless another results folder is given.
  EXPECT_EQ(GetDetailFolder(17, 1), Root() + "results/Results1/DA_Short/17/");
  EXPECT_EQ(GetDetailFolder(17, 0), Root() + "results/Results1/DA_Long/17/");
  EXPECT_EQ(GetDetailFolderIn(5, 0, "Other"), Root() + "results/Other/DA_Long/5/");
  EXPECT_EQ(GetOneClickFolder(3), Base() + "Main/oneclick/3/");
  // A flag of 1 files the list under Index/<list name>/. A flag of 0 files it under Stock/ without
  // the list name.
  EXPECT_EQ(MakeSymbolListPath("SP500", "US", 1, "list.txt"), Base() + "Main/Symbols/US/Index/SP500/list.txt");
  EXPECT_EQ(MakeSymbolListPath("SP500", "US", 0, "list.txt"), Base() + "Main/Symbols/US/Stock/list.txt");
  EXPECT_EQ(MakeSectorListPath("Tech.txt"), Base() + "Main/Sectors/Tech.txt");

  std::string folder = Root() + "da/";
  EXPECT_EQ(HasDetailAnalysis(folder, 4), 0);
  Touch(folder + "4/dtl.dbf");
  Touch(folder + "4/working");
  // A detail analysis counts only when dtl.dbf exists and no "working" marker sits beside it.
  EXPECT_EQ(HasDetailAnalysis(folder, 4), 0);  // still running
  fs::remove(folder + "4/working");
  EXPECT_EQ(HasDetailAnalysis(folder, 4), 1);
}

}  // namespace
}  // namespace mv
