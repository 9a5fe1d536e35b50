#include "core/Maintenance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "InstallationFixture.h"
#include "core/AppState.h"
#include "core/Folders.h"
#include "core/Zip.h"

namespace mv {
namespace {

using test::ReadFile;
using test::WriteFile;
namespace fs = std::filesystem;

class MaintenanceTest : public test::InstallationTest {
 protected:
  // Scripts live in the "maint" folder under the program folder.
  fs::path Maint() const { return fs::path(ProgramFolder()) / "maint"; }
  // A script folder with its .dat file holding the lines.
  fs::path Script(const std::string& name, const std::vector<std::string>& lines) {
    fs::path folder = Maint() / name;
    std::string text;
    // Lines are joined with "\r\n", and commands still parse with those line ends.
    for (const std::string& l : lines) text += l + "\r\n";
    WriteFile(folder / (name + ".dat"), text);
    return folder;
  }
  // This is the number of the last phase-A script run, as text. It is empty while none has been
  // recorded.
  std::string Maint_() const { return ReadCommonIniValue("Morvelandium", "Maint"); }
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const auto& e : events_.Events()) {
      // Only error events count, so the info events logged for each command are left out.
      if (e.flags & EVENT_ERROR) out.push_back(e.text);
    }
    return out;
  }

  // The clock is fixed at 2024-03-15 09:05:07, which the ##YYMMDD-##hhmmss macro turns into
  // 20240315-090507.
  test::FakeClock clock_{{2024, 3, 15, 9, 5, 7, 0, 5}};
  // Each requested pause is recorded in milliseconds and returns at once.
  test::InstantSleep sleep_;
  test::EventCapture events_;
  test::FakeTables tables_;
};

TEST_F(MaintenanceTest, PendingScriptsRunOnceInNameOrder) {
  // Recording 1 beforehand makes A0000001 count as run, so the folder "one" never appears.
  EXPECT_EQ(WriteCommonIniValue("Morvelandium", "Maint", "1"), 0);
  Script("A0000001", {"mkdir [datadir]one"});
  Script("A0000010", {"replace [maintdir]f.txt,[datadir]order.txt"});
  WriteFile(Maint() / "A0000010" / "f.txt", "ten");
  // A0000002 and A0000010 write the same target. "ten" winning shows that they run in name order,
  // 2 before 10.
  Script("A0000002", {"replace [maintdir]f.txt,[datadir]order.txt"});
  WriteFile(Maint() / "A0000002" / "f.txt", "two");
  Script("A0000003", {});  // no .dat file below
  fs::remove(Maint() / "A0000003" / "A0000003.dat");
  // None of these runs: too short, a lowercase letter, another phase, a non-digit, nine
  // characters.
  for (const char* ignored : {"A12", "a0000003", "B0000004", "A000000x", "A00000011"}) {
    Script(ignored, {std::string("mkdir [datadir]") + ignored});
  }

  EXPECT_EQ(RunMaintenanceScripts('A'), 0);
  EXPECT_EQ(ReadFile(DataFolder() + "order.txt"), "ten");
  // The highest number run is recorded, not the count of scripts.
  EXPECT_EQ(Maint_(), "10");
  for (const char* ignored : {"one", "A12", "a0000003", "B0000004", "A000000x", "A00000011"}) {
    EXPECT_FALSE(fs::exists(DataFolder() + ignored)) << ignored;
  }

  // A later script with a lower number never runs; nothing runs twice.
  Script("A0000005", {"mkdir [datadir]five"});
  WriteFile(DataFolder() + "order.txt", "changed");
  EXPECT_EQ(RunMaintenanceScripts('A'), 0);
  EXPECT_FALSE(fs::exists(DataFolder() + "five"));
  EXPECT_EQ(ReadFile(DataFolder() + "order.txt"), "changed");
  EXPECT_EQ(Maint_(), "10");
}

TEST_F(MaintenanceTest, ScriptWithoutItsFileStaysUnrun) {
  fs::create_directories(Maint() / "A0000004");
  // A folder with no .dat file runs nothing and records nothing, so it is picked up once the file
  // appears.
  EXPECT_EQ(RunMaintenanceScripts('A'), 0);
  EXPECT_EQ(Maint_(), "");
  Script("A0000004", {"mkdir [datadir]four"});
  EXPECT_EQ(RunMaintenanceScripts('A'), 0);
  EXPECT_TRUE(fs::is_directory(DataFolder() + "four"));
  EXPECT_EQ(Maint_(), "4");
}

TEST_F(MaintenanceTest, CommandsAndMacros) {
  WriteFile(DataFolder() + "existing.txt", "old");
  WriteFile(DataFolder() + "doomed.txt", "x");
  WriteFile(DataFolder() + "gone/sub/f.txt", "x");
  WriteFile(dir_.path() / "zipsrc" / "z.txt", "zipped");
  std::string error;
  fs::create_directories(Maint() / "A0000001");
  // The zip calls take no archive handle and share one open archive: create, then add, then close,
  // in that order.
  ASSERT_EQ(CreateZipFile((Maint() / "A0000001" / "pack.zip").string(), error), 0);
  ASSERT_EQ(AddFileToZip((dir_.path() / "zipsrc" / "z.txt").string(), "in/z.txt", error), 0);
  ASSERT_EQ(CloseZipFile(error), 0);
  // Command words ignore case and may be followed by several blanks, as in "Replace". [maintdir]
  // is this script's own folder.
  Script("A0000001", {
                         "MKDIR [DATADIR]Symbols/##YYMMDD-##hhmmss",
                         "copy [maintdir]new.txt,[datadir]existing.txt",
                         "copy [maintdir]new.txt,[datadir]fresh.txt",
                         "copy [maintdir]missing.txt,[datadir]never.txt",
                         "copy [maintdir]new.txt",  // no comma: nothing
                         "Replace   [maintdir]new.txt,[datadir]replaced.txt",
                         "delete [datadir]doomed.txt",
                         "mkdir [commondir]Unpacked",
                         "unzip [maintdir]pack.zip,[commondir]Unpacked",
                         "removedir [datadir]gone",
                         "mkdir  [datadir]blank",  // mkdir keeps the blank: not a path
                         "copyright [maintdir]new.txt,[datadir]quirk.txt",  // taken as "copy"
                         "rename [datadir]existing.txt,[datadir]x.txt",
                         "",
                     });
  WriteFile(Maint() / "A0000001" / "new.txt", "new");
  WriteFile(DataFolder() + "replaced.txt", "before");

  RunMaintenanceScripts('A');
  EXPECT_TRUE(fs::is_directory(DataFolder() + "Symbols/20240315-090507"));
  // copy leaves an existing target as it was, while replace below overwrites one.
  EXPECT_EQ(ReadFile(DataFolder() + "existing.txt"), "old");
  EXPECT_EQ(ReadFile(DataFolder() + "fresh.txt"), "new");
  // A missing source creates nothing.
  EXPECT_FALSE(fs::exists(DataFolder() + "never.txt"));
  EXPECT_EQ(ReadFile(DataFolder() + "replaced.txt"), "new");
  EXPECT_FALSE(fs::exists(DataFolder() + "doomed.txt"));
  EXPECT_EQ(ReadFile(GetCommonFolder() + "Unpacked/in/z.txt"), "zipped");
  // removedir takes the folder together with everything below it.
  EXPECT_FALSE(fs::exists(DataFolder() + "gone"));
  EXPECT_FALSE(fs::exists(DataFolder() + "blank"));
  EXPECT_FALSE(fs::exists(DataFolder() + "quirk.txt"));  // its argument starts at "ight"
  // rename moves nothing: existing.txt keeps "old" and x.txt never appears.
  EXPECT_FALSE(fs::exists(DataFolder() + "x.txt"));
  EXPECT_EQ(Maint_(), "1");
  // Every recognised command is logged.
  std::vector<test::CapturedEvent> events = events_.Events();
  size_t logged = static_cast<size_t>(std::count_if(events.begin(), events.end(), [](auto& e) {
    return e.text.rfind("Maintenance script A0000001: ", 0) == 0 && e.flags == EVENT_INFO;
  }));
  // The script has thirteen non-empty lines but logs only twelve commands, each as an info event
  // carrying the script-name prefix.
  EXPECT_EQ(logged, 1u + 12u);  // "started" and twelve commands
}

TEST_F(MaintenanceTest, SleepIsBounded) {
  Script("A0000001", {"sleep -5", "sleep 60000", "sleep 250", "SLEEP 10000"});
  RunMaintenanceScripts('A');
  // -5 becomes 1000, 60000 is cut to 10000, and 250 and 10000 pass as written.
  EXPECT_EQ(sleep_.Waits(), (std::vector<uint32_t>{1000, 10000, 250, 10000}));
}

// A termination signal stops a script after the command that runs (a pause gives up at once);
// the script is not marked as run, and the next start runs it whole.
TEST_F(MaintenanceTest, ATerminationSignalStopsTheScriptUnrecorded) {
  EXPECT_EQ(WriteCommonIniValue("Morvelandium", "Maint", "1"), 0);
  Script("A0000002", {"mkdir [datadir]one", "sleep 5000", "mkdir [datadir]two"});
  // Set before the run, the signal lets the first mkdir finish, makes the pause give up without
  // waiting, and stops the script before "two".
  TerminationSignal = SIGTERM;
  EXPECT_EQ(RunMaintenanceScripts('A'), 0);
  // The signal is cleared so that the rerun below and later tests run normally.
  TerminationSignal = 0;
  EXPECT_TRUE(fs::exists(DataFolder() + "one"));
  EXPECT_FALSE(fs::exists(DataFolder() + "two"));
  EXPECT_TRUE(sleep_.Waits().empty());
  // It is still 1, because a stopped script is not recorded as run.
  EXPECT_EQ(Maint_(), "1");

  // The whole script runs again, pause included, and only then is 2 recorded.
  EXPECT_EQ(RunMaintenanceScripts('A'), 0);
  EXPECT_TRUE(fs::exists(DataFolder() + "two"));
  EXPECT_EQ(sleep_.Waits(), (std::vector<uint32_t>{5000}));
  EXPECT_EQ(Maint_(), "2");
}

TEST_F(MaintenanceTest, PathsOutsideTheDataFoldersAreRefused) {
  fs::path outside = dir_.path() / "outside";
  WriteFile(outside / "victim.txt", "keep");
  fs::create_directory_symlink(outside, DataFolder() + "dirlink");
  fs::create_symlink(outside / "victim.txt", DataFolder() + "filelink");
  std::string error;
  ASSERT_EQ(CreateZipFile((dir_.path() / "evil.zip").string(), error), 0);
  ASSERT_EQ(AddFileToZip((outside / "victim.txt").string(), "../escaped.txt", error), 0);
  ASSERT_EQ(CloseZipFile(error), 0);
  fs::create_directories(Maint() / "A0000001");
  fs::copy_file(dir_.path() / "evil.zip", Maint() / "A0000001" / "evil.zip");

  // Each hostile line must be refused with one error. The lines cover ".." segments, absolute
  // paths outside the folders, routes through a link to outside, relative paths, removing the data
  // or base folder itself, an archive entry leading out, and a non-archive unzipped outside.
  const std::string hostile[] = {
      "mkdir [datadir]../escaped",
      "mkdir " + outside.string() + "/made",
      "mkdir [datadir]dirlink/made",
      "mkdir relative/folder",
      "copy [maintdir]new.txt,[datadir]dirlink/planted.txt",
      "copy " + outside.string() + "/victim.txt,[datadir]stolen.txt",
      "replace [maintdir]new.txt,[datadir]filelink",
      "replace [maintdir]new.txt,[basedir]../victim.txt",
      "delete " + outside.string() + "/victim.txt",
      "delete [datadir]dirlink/victim.txt",
      "removedir [datadir]",
      "removedir [basedir]",
      "unzip [maintdir]evil.zip,[datadir]",
      "unzip [maintdir]new.txt,[datadir]../unzipped",
  };
  std::vector<std::string> lines(std::begin(hostile), std::end(hostile));
  // These three lines raise no error and show that a refusal does not stop the script: later lines
  // still run.
  lines.push_back("removedir [datadir]dirlink");  // a link, not a folder: nothing happens
  lines.push_back("delete [datadir]filelink");  // a link inside: the link itself goes
  lines.push_back("mkdir [datadir]after");
  Script("A0000001", lines);
  WriteFile(Maint() / "A0000001" / "new.txt", "new");

  RunMaintenanceScripts('A');
  EXPECT_EQ(test::ReadFile(outside / "victim.txt"), "keep");
  std::vector<std::string> inOutside;
  for (auto& e : fs::directory_iterator(outside)) inOutside.push_back(e.path().filename().string());
  EXPECT_EQ(inOutside, std::vector<std::string>{"victim.txt"});
  EXPECT_FALSE(fs::exists(BaseFolder() + "escaped"));
  EXPECT_FALSE(fs::exists(dir_.path() / "xdg" / "victim.txt"));
  EXPECT_FALSE(fs::exists(DataFolder() + "stolen.txt"));
  EXPECT_FALSE(fs::exists(DataFolder() + "unzipped/escaped.txt"));
  EXPECT_FALSE(fs::exists(DataFolder() + "escaped.txt"));
  // removedir of [datadir] itself was refused, so the data folder and its system folder remain.
  EXPECT_TRUE(fs::is_directory(DataFolder() + "system"));
  EXPECT_TRUE(fs::is_symlink(DataFolder() + "dirlink"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(DataFolder() + "filelink")));
  EXPECT_TRUE(fs::is_directory(DataFolder() + "after"));

  std::vector<std::string> errors = Errors();
  // There is one error for each hostile line and none for the last three lines.
  EXPECT_EQ(errors.size(), std::size(hostile));
  for (const std::string& e : errors) EXPECT_EQ(e.rfind("Maintenance script A0000001: ", 0), 0u) << e;
  // The first error names the ".." it refused. The thirteenth, for the archive holding
  // "../escaped.txt", reports an unsafe entry.
  EXPECT_NE(errors[0].find("\"..\""), std::string::npos) << errors[0];
  EXPECT_NE(errors[12].find("Unsafe entry"), std::string::npos) << errors[12];
}

// The replace command writes its copy to a new temporary file: a link planted under a
// temporary name beside the target is skipped, and what it points to stays as it was.
TEST_F(MaintenanceTest, ReplaceNeverWritesThroughAPlantedTemporary) {
  fs::path outside = dir_.path() / "outside";
  WriteFile(outside / "victim.txt", "keep");
  WriteFile(DataFolder() + "replaced.txt", "before");
  // Links sit under both a pid-suffixed ".mvtmp" name and a "~1.tmp" name beside the target.
  const std::string planted[] = {"replaced.txt.mvtmp" + std::to_string(getpid()), "replaced.txt~1.tmp"};
  for (const std::string& name : planted) fs::create_symlink(outside / "victim.txt", DataFolder() + name);
  Script("A0000001", {"replace [maintdir]new.txt,[datadir]replaced.txt"});
  WriteFile(Maint() / "A0000001" / "new.txt", "new");

  RunMaintenanceScripts('A');
  EXPECT_EQ(ReadFile(outside / "victim.txt"), "keep");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(DataFolder() + "replaced.txt")));
  EXPECT_EQ(ReadFile(DataFolder() + "replaced.txt"), "new");
  // The replace still succeeds with no error and both links remain, so it wrote through neither
  // name.
  for (const std::string& name : planted) EXPECT_TRUE(fs::is_symlink(fs::symlink_status(DataFolder() + name)));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(MaintenanceTest, ScriptsOthersCanWriteDoNotRun) {
  Script("A0000001", {"mkdir [datadir]one"});
  struct Case {
    fs::path path;
    fs::perms extra;
  };
  // Each case adds one write bit: others on the maint folder, group on the script folder, others
  // on the .dat file and others on the program folder. The bit is taken away again before the next
  // case, so each refusal comes from one cause.
  for (const Case& c : {Case{Maint(), fs::perms::others_write}, Case{Maint() / "A0000001", fs::perms::group_write},
                        Case{Maint() / "A0000001" / "A0000001.dat", fs::perms::others_write},
                        Case{ProgramFolder(), fs::perms::others_write}}) {
    SCOPED_TRACE(c.path.string());
    events_.Clear();
    fs::permissions(c.path, c.extra, fs::perm_options::add);
    RunMaintenanceScripts('A');
    EXPECT_FALSE(fs::exists(DataFolder() + "one"));
    EXPECT_EQ(Maint_(), "");
    // Each refusal logs exactly one error, runs nothing and records nothing.
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("may be written by other users"), std::string::npos) << Errors()[0];
    fs::permissions(c.path, c.extra, fs::perm_options::remove);
  }
  // With every added bit removed again, the script runs.
  RunMaintenanceScripts('A');
  EXPECT_TRUE(fs::exists(DataFolder() + "one"));
}

TEST_F(MaintenanceTest, PhaseBKeepsItsNumberInTheSystemSettings) {
  // Phase B starts after number 3, as stored in the system settings.
  tables_.settings[{SettingsDatabase::System, SETTING_MAINTENANCE_PHASE_B}] = 3;
  Script("B0000003", {"mkdir [datadir]b3"});
  Script("B0000007", {"mkdir [datadir]b7"});
  Script("A0000009", {"mkdir [datadir]a9"});
  RunMaintenanceScripts('B');
  EXPECT_FALSE(fs::exists(DataFolder() + "b3"));
  EXPECT_TRUE(fs::exists(DataFolder() + "b7"));
  EXPECT_FALSE(fs::exists(DataFolder() + "a9"));
  // B0000007 runs and moves the setting to 7. B0000003, which is not above 3, and the phase-A
  // script stay unrun, and the ini number is left alone.
  EXPECT_EQ((tables_.settings[{SettingsDatabase::System, SETTING_MAINTENANCE_PHASE_B}]), 7);
  EXPECT_EQ(Maint_(), "");

  // Without the settings, phase B waits.
  DataTableHooks none;
  // SetDataTableHooks returns the hooks it replaces. Empty hooks leave no settings to read, so
  // phase B runs nothing, and the saved hooks are put back afterwards.
  DataTableHooks saved = SetDataTableHooks(none);
  Script("B0000008", {"mkdir [datadir]b8"});
  RunMaintenanceScripts('B');
  EXPECT_FALSE(fs::exists(DataFolder() + "b8"));
  SetDataTableHooks(saved);
}

}  // namespace
}  // namespace mv
