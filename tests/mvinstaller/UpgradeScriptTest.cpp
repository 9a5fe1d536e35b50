// The upgrade script run in process on a program folder and a base data folder made by the test:
// line reading, macros, each command with its failure texts, and the paths a script may name.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/IniFile.h"
#include "core/MessageBox.h"
#include "shell/Upgrade.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Copies the stream buffer whole. A missing file gives an empty string.
std::string ScriptReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Parent folders are created first. The plain output mode already truncates an existing file.
void ScriptWriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class UpgradeScriptTest : public ::testing::Test {
 protected:
  // Common lies inside the base folder. TempFolder is made here because RunScript writes the
  // script into it, and files placed there are what [downloaddir] names.
  void SetUp() override {
    run_.programFolder = root_.str() + "prog/";
    run_.baseFolder = root_.str() + "base/";
    run_.commonFolder = run_.baseFolder + "Common/";
    fs::create_directories(run_.programFolder);
    fs::create_directories(run_.TempFolder());
  }

  // Writes the script of update "mvupdate0709001.zip" and runs it on the program folder.
  int RunScript(const std::string& text) {
    // The script's name carries the digits of the update's name: mvupdate0709001.zip looks for
    // mvscript0709001.dat, and lastVersion becomes "0709001".
    ScriptWriteFile(run_.TempFolder() + "mvscript0709001.dat", text);
    return RunUpgradeScript(run_, run_.programFolder, "mvupdate0709001.zip");
  }
  std::string Prog(const std::string& name) const { return run_.programFolder + name; }
  std::string Base(const std::string& name) const { return run_.baseFolder + name; }

  test::TempDir root_;
  // sleep_ records requested waits without waiting, and boxes_ records boxes and hands out queued
  // answers.
  test::InstantSleep sleep_;
  test::RecordingMessageBox boxes_;
  UpgradeRun run_;
};

TEST(UpgradeVersionTest, VersionTextsReadAsTwoTwoAndThreeDigits) {
  // The last three digits are the third part, the two before them the second, and the rest the
  // first. For example "1203015" splits into 12, 03 and 015, giving 12.3.15. "1" gives 0.0.1 and
  // "" gives 0.0.0.
  const std::pair<const char*, const char*> cases[] = {
      {"0709001", "7.9.1"}, {"709001", "7.9.1"}, {"1203015", "12.3.15"}, {"1", "0.0.1"}, {"", "0.0.0"}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(FormatUpgradeVersion(text), expected) << text;
}

TEST_F(UpgradeScriptTest, LinesAreTrimmedSplitAtTheirLengthAndEmptyOnesSkipped) {
  const std::string longLine = "msg " + std::string(2500, 'x');
  // Blanks, tabs and CR are trimmed, and lines left empty are dropped. The 2504-character line
  // splits into 1999 characters and the remaining 505. The final line counts even without a
  // newline.
  ScriptWriteFile(Base("lines.dat"), "  delete a  \r\n\r\n   \nsleep 5\t\n" + longLine + "\nlast");
  const std::vector<std::string> lines = ReadScriptLines(Base("lines.dat"));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "delete a");
  EXPECT_EQ(lines[1], "sleep 5");
  EXPECT_EQ(lines[2], longLine.substr(0, 1999));
  EXPECT_EQ(lines[3], longLine.substr(1999));
  EXPECT_EQ(lines[4], "last");
}

// Command names match in any case and after leading blanks. Deleting a missing file is no failure,
// and unknown commands are skipped.
TEST_F(UpgradeScriptTest, FileCommandsWorkOnTheProgramAndBaseFolders) {
  ScriptWriteFile(Prog("old.txt"), "old");
  ScriptWriteFile(Prog("new.txt"), "new");
  ScriptWriteFile(Prog("kept.txt"), "kept");
  ScriptWriteFile(Prog("gone.txt"), "gone");
  ScriptWriteFile(run_.TempFolder() + "payload.txt", "payload");
  ScriptWriteFile(Base("tree/sub/file.txt"), "tree");
  // A mode unlike the default, so the check below shows whose permissions the replaced file took.
  ASSERT_EQ(::chmod(Prog("new.txt").c_str(), 0751), 0);
  const int result = RunScript(
      "  REPLACE [programdir]new.txt,[programdir]old.txt\n"
      "copy [programdir]new.txt,[programdir]kept.txt\n"
      "Copy [downloaddir]payload.txt,[programdir]payload.txt\n"
      "delete [programdir]gone.txt\n"
      "delete [programdir]never-there.txt\n"
      "mkdir [basedir]made/a/b\n"
      "removedir [basedir]tree\n"
      "unknown words are passed over\n");
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(run_.failed) << run_.failureText;
  EXPECT_EQ(ScriptReadFile(Prog("old.txt")), "new");
  struct stat info {};
  ASSERT_EQ(::stat(Prog("old.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0751u) << "a replaced program file keeps the new file's permissions";
  // copy leaves an existing target untouched, while replace overwrites it.
  EXPECT_EQ(ScriptReadFile(Prog("kept.txt")), "kept");
  EXPECT_EQ(ScriptReadFile(Prog("payload.txt")), "payload");
  EXPECT_FALSE(fs::exists(Prog("gone.txt")));
  EXPECT_TRUE(fs::is_directory(Base("made/a/b")));
  EXPECT_FALSE(fs::exists(Base("tree")));
  EXPECT_EQ(run_.lastVersion, "0709001");
}

TEST_F(UpgradeScriptTest, MacrosOfDateAndTimeAndBackslashesInPaths) {
  const std::time_t before = std::time(nullptr);
  // ##YYMMDD and ##HHMMSS expand to digits, and the backslash separates folders, so this makes
  // d<date>/t<time>.
  ASSERT_EQ(RunScript("mkdir [basedir]d##YYMMDD\\t##HHMMSS\n"), 0);
  std::tm local{};
  localtime_r(&before, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d", &local);
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(run_.baseFolder)) made.push_back(entry.path().filename());
  std::sort(made.begin(), made.end());
  // ASCII order puts "Common" before the lowercase "d…" folder, so the new folder is made[1].
  ASSERT_EQ(made.size(), 2u);  // Common and the new folder
  EXPECT_EQ(made[1], std::string("d") + date) << "eight digits: the year has four";
  const std::vector<std::string> inner = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Base(made[1]))) names.push_back(entry.path().filename());
    return names;
  }();
  ASSERT_EQ(inner.size(), 1u);
  // The time folder's name is "t" followed by six digits, seven characters in all.
  EXPECT_EQ(inner[0].size(), 7u);
  EXPECT_EQ(inner[0][0], 't');
}

// A stopping failure: result 1, the text recorded, the lines after it not run.
TEST_F(UpgradeScriptTest, StoppingFailuresRecordTheirTexts) {
  ScriptWriteFile(Prog("a.txt"), "a");
  ScriptWriteFile(root_.str() + "outside/victim.txt", "victim");
  // A link inside the program folder leads outside it. The path check must reject names through it
  // even though the text stays under [programdir].
  fs::create_symlink(root_.str() + "outside", Prog("link"));
  struct Case {
    std::string line;
    std::string text;
  };
  const std::string prog = run_.programFolder;
  const Case cases[] = {
      {"replace [programdir]a.txt", "Corrupted 'replace' statement in script."},
      {"copy [programdir]a.txt", "Corrupted 'copy' statement in script."},
      {"run /nonexistent/program -x", "Failed to run executable in the script: No such file or directory"},
      {"register [programdir]missing.so", "Failed to register library in the script: " + prog + "missing.so"},
      {"copy [programdir]a.txt,[winsysdir]\\a.txt",
       "The upgrade script names a Windows system folder, which this system does not have."},
      {"delete " + root_.str() + "outside/victim.txt",
       "The upgrade script names a path outside the program and data folders: " + root_.str() + "outside/victim.txt"},
      {"delete [programdir]../outside/victim.txt",
       "The upgrade script names a path outside the program and data folders: " + prog + "../outside/victim.txt"},
      {"delete [programdir]link/victim.txt",
       "The upgrade script names a path outside the program and data folders: " + prog + "link/victim.txt"},
      {"replace [programdir]a.txt,[programdir]link/victim.txt",
       "The upgrade script names a path outside the program and data folders: " + prog + "link/victim.txt"},
      {"removedir relative/folder",
       "The upgrade script names a path outside the program and data folders: relative/folder"},
  };
  for (const Case& c : cases) {
    // A failure stays recorded across runs, so each case clears it before running.
    run_.failed = false;
    run_.failureText.clear();
    // The mkdir after the failing line shows that nothing after a stopping failure runs.
    EXPECT_EQ(RunScript(c.line + "\nmkdir [basedir]after\n"), 1) << c.line;
    EXPECT_TRUE(run_.failed) << c.line;
    EXPECT_EQ(run_.failureText, c.text) << c.line;
    EXPECT_FALSE(fs::exists(Base("after"))) << c.line;
  }
  EXPECT_EQ(ScriptReadFile(root_.str() + "outside/victim.txt"), "victim");
}

TEST_F(UpgradeScriptTest, AFailedReplacementIsRecordedAndTheScriptGoesOn) {
  ScriptWriteFile(Prog("new.txt"), "new");
  // A non-empty folder at the target keeps the replacement from ever succeeding. The failure is
  // recorded, the result stays 0, and the next line still runs.
  fs::create_directories(Prog("occupied.txt/inner"));  // a folder where the file must go
  EXPECT_EQ(RunScript("replace [programdir]new.txt,[programdir]occupied.txt\nmkdir [basedir]after\n"), 0);
  EXPECT_TRUE(run_.failed);
  EXPECT_EQ(run_.failureText,
            "Failed replacement of file in the script.  Please reboot your computer before trying again.");
  EXPECT_TRUE(fs::exists(Base("after")));
  EXPECT_EQ(sleep_.Waits().size(), 19u) << "20 tries a second apart";
}

TEST_F(UpgradeScriptTest, RunStartsTheProgramWithoutAShellAndWaits) {
  // The quoted parameter reaches the program as one argument; ">" is no redirection.
  // The file's name is quoted for that shell: the temporary folder's path may hold blanks.
  ASSERT_EQ(RunScript("run /bin/sh -c \"echo ran > '[programdir]ran.txt'\" ignored > [programdir]not.txt\n"), 0);
  EXPECT_FALSE(run_.failed) << run_.failureText;
  EXPECT_EQ(ScriptReadFile(Prog("ran.txt")), "ran\n");
  EXPECT_FALSE(fs::exists(Prog("not.txt")));
}

TEST_F(UpgradeScriptTest, RegisterRecordsTheLibraryAtItsFinalPlace) {
  ScriptWriteFile(run_.StagingFolder() + "libdata.so", "library");
  // The first call returns 1 because the script has not been written yet, so failed must be reset
  // before the second call.
  ASSERT_EQ(RunUpgradeScript(run_, run_.StagingFolder(), "mvupdate0709001.zip"), 1)
      << "the script is missing until written";
  run_.failed = false;
  ScriptWriteFile(run_.TempFolder() + "mvscript0709001.dat", "register [programdir]libdata.so\n");
  // The library is looked up in the staging folder passed here, yet plugins.ini records its path
  // in run_.programFolder.
  ASSERT_EQ(RunUpgradeScript(run_, run_.StagingFolder(), "mvupdate0709001.zip"), 0);
  EXPECT_FALSE(run_.failed) << run_.failureText;
  EXPECT_EQ(ReadIniValue(run_.commonFolder + "plugins.ini", "DataAccess", "Library"), Prog("libdata.so"));
}

TEST_F(UpgradeScriptTest, SleepsAndBoxes) {
  // Answers are used in order: the two msg boxes take IDOK, the first ask takes IDYES, and the
  // second ask takes IDNO, which ends the script.
  for (int answer : {IDOK, IDOK, IDYES, IDNO}) boxes_.Answer(answer);
  ASSERT_EQ(RunScript("sleep 250\nsleep -5\nsleep many\nmsg Hello there\nmsg Done;Title\n"
                      "ask Go on?\nASK Really go on?;Question\nmkdir [basedir]after\n"),
            0);
  EXPECT_FALSE(run_.failed) << "a No ends the script without failure";
  EXPECT_FALSE(fs::exists(Base("after")));
  // sleep 250 waits 250 ms, sleep -5 waits 1000 ms, and sleep many waits 0 ms.
  EXPECT_EQ(sleep_.Waits(), (std::vector<uint32_t>{250, 1000, 0}));
  const std::vector<test::RecordedBox> boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].text, "Hello there");
  EXPECT_EQ(boxes[0].title, "Morvelandium");
  EXPECT_EQ(boxes[1].text, "Done");
  EXPECT_EQ(boxes[1].title, "Title");
  EXPECT_EQ(boxes[2].title, "Confirmation");
  EXPECT_EQ(boxes[2].flags & MB_BUTTONMASK, MB_YESNO);
  EXPECT_EQ(boxes[3].text, "Really go on?");
  EXPECT_EQ(boxes[3].title, "Question");
}

TEST_F(UpgradeScriptTest, AMissingScriptFails) {
  // A missing script fails with result 1, but lastVersion is still taken from the update's name.
  EXPECT_EQ(RunUpgradeScript(run_, run_.programFolder, "mvupdate0709002.zip"), 1);
  EXPECT_EQ(run_.failureText, "Unable to open upgrade script.");
  EXPECT_EQ(run_.lastVersion, "0709002");
}

}  // namespace
}  // namespace mv
