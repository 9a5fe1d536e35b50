/*
 * Checks ReadIniValue and WriteIniValue from core/IniFile.h against real files in a per-test
 * TempDir. The reader must match section and key names regardless of case, use the first match,
 * trim, and strip quotes. The writer must change only the line it targets, refuse names or values
 * that would not read back, and leave unreadable paths alone. Concurrent threads and forked
 * processes must lose no update. Python's configparser then reads a written file as a second,
 * independent reader.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "core/IniFile.h"
#include "TextFiles.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Each case reads the same file, so the cases together pin down the lookup rules rather than one
// value each.
TEST(IniFile, ReadsWithPrivateProfileRules) {
  test::TempDir dir;
  std::string path = dir.str() + "a.ini";
  // Lines end in CRLF, so every expected value also shows the carriage return is dropped. The file
  // also has a key before any section, a line without "=", a repeat of DebugCode in other case, "[
  // Other ]" with inner spaces, and a second Morvelandium section in upper case.
  test::WriteTextFile(path,
            "orphan=before any section\r\n"
            "; a comment\r\n"
            "[Morvelandium]\r\n"
            "  DebugCode =  H1  \r\n"
            "Quoted=\"  spaced  \"\r\n"
            "Single='x'\r\n"
            "Half=\"open\r\n"
            "just some text\r\n"
            "debugcode=second\r\n"
            "Empty=\r\n"
            "[ Other ]\r\n"
            "Key=other\r\n"
            "[MORVELANDIUM]\r\n"
            "Late=not seen\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    bool found;
  };
  // "  DebugCode =  H1  " gives "H1", and the later "debugcode=second" is ignored. A pair of
  // double or single quotes is stripped once, keeping the inner spaces. "Half" has no closing
  // quote, so its quote stays. "Empty=" counts as found with "". A line without "=" is no key, and
  // "orphan" lies outside every section.
  const Case cases[] = {
      {"morvelandium", "DEBUGCODE", "H1", true},  // case-insensitive, first match wins, trimmed
      {"Morvelandium", "Quoted", "  spaced  ", true},
      {"Morvelandium", "Single", "x", true},
      {"Morvelandium", "Half", "\"open", true},
      {"Morvelandium", "Empty", "", true},
      {"Morvelandium", "just some text", "", false},
      {"Morvelandium", "Late", "", false},  // only the first section of a name counts
      {"Other", "key", "other", true},
      {"Morvelandium", "orphan", "", false},
      {"Missing", "Key", "", false},
  };
  for (const auto& c : cases) {
    // found starts as the opposite of the expected flag, so a reader that never set it would fail
    // the check.
    bool found = !c.found;
    EXPECT_EQ(ReadIniValue(path, c.section, c.key, &found), c.value) << c.section << "/" << c.key;
    EXPECT_EQ(found, c.found) << c.section << "/" << c.key;
  }
  bool found = true;
  // A file that does not exist behaves like a missing key: "" with found cleared.
  EXPECT_EQ(ReadIniValue(dir.str() + "none.ini", "a", "b", &found), "");
  EXPECT_FALSE(found);
}

TEST(IniFile, WritesKeepEverythingElse) {
  test::TempDir dir;
  std::string path = dir.str() + "b.ini";
  test::WriteTextFile(path,
            "; keep me\r\n"
            "[Morvelandium]\r\n"
            "DebugCode=old\r\n"
            "garbage line without equals\r\n"
            "\r\n"
            "[Other]\r\n"
            "Key=1\r\n");
  // Section and key match regardless of case, and the value is replaced in place. The stored
  // spelling "DebugCode" is kept, as the expected text shows.
  EXPECT_EQ(WriteIniValue(path, "MORVELANDIUM", "debugcode", "new"), 0);
  // A new key in an existing section goes after its last non-blank line: after the line without
  // "=" but before the blank line ahead of "[Other]".
  EXPECT_EQ(WriteIniValue(path, "Morvelandium", "Added", "v"), 0);
  // A section that is not there is appended at the end. Like every added line, it uses the CRLF
  // endings the file already has.
  EXPECT_EQ(WriteIniValue(path, "Third", "K", "3"), 0);
  EXPECT_EQ(test::ReadTextFile(path),
            "; keep me\r\n"
            "[Morvelandium]\r\n"
            "DebugCode=new\r\n"
            "garbage line without equals\r\n"
            "Added=v\r\n"
            "\r\n"
            "[Other]\r\n"
            "Key=1\r\n"
            "[Third]\r\n"
            "K=3\r\n");
  EXPECT_EQ(ReadIniValue(path, "third", "k"), "3");

  // No temporary files are left behind.
  int files = 0;
  for (auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
  // Only b.ini may remain; anything else used while writing must be gone.
  EXPECT_EQ(files, 1);
}

TEST(IniFile, NewFileAndRefusedWrites) {
  test::TempDir dir;
  std::string path = dir.str() + "new.ini";
  // A file that does not exist yet is created with LF line endings.
  EXPECT_EQ(WriteIniValue(path, "S", "K", "V"), 0);
  EXPECT_EQ(test::ReadTextFile(path), "[S]\nK=V\n");
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // Each of these would read back differently: a CR or LF in the value, a key holding "=" or
  // starting with "[", a section holding "]" or a newline, and an empty key. Each write returns 1.
  const Case refused[] = {
      {"S", "K", "two\nlines"}, {"S", "K", "cr\rhere"}, {"S", "a=b", "v"}, {"S", "[x", "v"},
      {"S]", "K", "v"},         {"S\n[T]", "K", "v"},  {"S", "", "v"},
  };
  for (const auto& c : refused) EXPECT_EQ(WriteIniValue(path, c.section, c.key, c.value), 1) << c.key << c.value;
  // None of the refused writes touched the file.
  EXPECT_EQ(test::ReadTextFile(path), "[S]\nK=V\n");
  // A missing parent folder makes the write fail with 1.
  EXPECT_EQ(WriteIniValue(dir.str() + "missing/x.ini", "S", "K", "V"), 1);
  // A folder where the file should be cannot be read, so it is not replaced.
  fs::create_directory(dir.path() / "folder.ini");
  EXPECT_EQ(WriteIniValue(dir.str() + "folder.ini", "S", "K", "V"), 1);
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder.ini"));
}

// Faults that stop root as well as anyone else: a link that points to itself and a folder
// where the file should be. Neither is replaced by a new file.
TEST(IniFile, UnreadableFileIsNotReplaced) {
  test::TempDir dir;
  std::string loop = dir.str() + "loop.ini";
  // A relative link named loop.ini that points at loop.ini, so resolving it never ends. After the
  // failed write, symlink_status (which does not follow the link) must still show the same link.
  ASSERT_EQ(symlink("loop.ini", loop.c_str()), 0);
  EXPECT_EQ(WriteIniValue(loop, "S", "K", "W"), 1);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(loop)));
  EXPECT_EQ(fs::read_symlink(loop), "loop.ini");

  std::string folder = dir.str() + "folder.ini";
  fs::create_directory(folder);
  // A file inside the folder shows the folder was neither removed nor emptied.
  test::WriteTextFile(folder + "/inside", "x");
  EXPECT_EQ(WriteIniValue(folder, "S", "K", "W"), 1);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(test::ReadTextFile(folder + "/inside"), "x");

  // A file without read permission stops everyone but root.
  if (geteuid() != 0) {
    std::string path = dir.str() + "locked.ini";
    test::WriteTextFile(path, "[S]\nK=V\n");
    // Mode 0200 lets the owner write but not read, so the old content cannot be read and the write
    // must fail rather than replace it.
    chmod(path.c_str(), 0200);
    EXPECT_EQ(WriteIniValue(path, "S", "K", "W"), 1);
    // Read permission comes back before the content is checked.
    chmod(path.c_str(), 0600);
    EXPECT_EQ(test::ReadTextFile(path), "[S]\nK=V\n");
  }
}

// Four threads each write 25 keys into their own section of one file. All 100 values must survive,
// so no writer may overwrite the file from a stale copy.
TEST(IniFile, ConcurrentWritersLoseNothing) {
  test::TempDir dir;
  std::string path = dir.str() + "c.ini";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // An ASSERT inside the lambda returns only from the lambda, ending that thread's loop; the
    // failure is still recorded.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i)
        ASSERT_EQ(WriteIniValue(path, "T" + std::to_string(t), "K" + std::to_string(i), std::to_string(i * t)), 0);
    });
  }
  for (auto& th : threads) th.join();
  // The expected value is i*t; for example, T3/K7 must hold "21" and every key of T0 "0".
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 25; ++i)
      EXPECT_EQ(ReadIniValue(path, "T" + std::to_string(t), "K" + std::to_string(i)), std::to_string(i * t));
}

// Two processes write 30 keys each into one section of one file, so the writes must exclude each
// other across processes, not only across threads.
TEST(IniFile, ConcurrentProgramsLoseNothing) {
  test::TempDir dir;
  std::string path = dir.str() + "Common.ini";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  const char* who = pid == 0 ? "child" : "parent";
  for (int i = 0; i < 30; ++i)
    if (WriteIniValue(path, "Morvelandium", std::string(who) + std::to_string(i), "1") != 0 && pid == 0) _exit(1);
  // _exit ends the child without running atexit handlers or static destructors, so only the parent
  // goes on to check and report.
  if (pid == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A normal exit with 0 means all 30 of the child's writes succeeded.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const char* name : {"child", "parent"})
    for (int i = 0; i < 30; ++i) EXPECT_EQ(ReadIniValue(path, "Morvelandium", name + std::to_string(i)), "1") << name << i;
}

// Python's configparser reads what we write.
TEST(IniFile, IndependentReaderAgrees) {
  test::TempDir dir;
  std::string path = dir.str() + "p.ini";
  // The value has spaces and slashes and is written without quoting. configparser lower-cases
  // option names, so the script reads "resultspath".
  ASSERT_EQ(WriteIniValue(path, "Morvelandium", "ResultsPath", "/home/u/Morvelandium Data/Main/results/"), 0);
  ASSERT_EQ(WriteIniValue(path, "Morvelandium", "Database", "Results 1"), 0);
  ASSERT_EQ(WriteIniValue(path, "Net", "Port", "5150"), 0);
  // Database is written again after another section was added. configparser's default strict mode
  // rejects a repeated option, so the second write must replace the first in place.
  ASSERT_EQ(WriteIniValue(path, "Morvelandium", "Database", "Results 2"), 0);
  std::string script = dir.str() + "read.py";
  test::WriteTextFile(script,
            "import configparser, sys\n"
            "c = configparser.ConfigParser(interpolation=None)\n"
            "c.read(sys.argv[1])\n"
            "print(c['Morvelandium']['resultspath'] + '|' + c['Morvelandium']['database'] + '|' + c['Net']['port'])\n");
  // Both paths are wrapped in single quotes for the shell that popen runs.
  std::string cmd = "/usr/bin/python3 '" + script + "' '" + path + "'";
  std::FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[512] = {};
  // buf holds at most 511 bytes; n bytes are used, not a terminator. pclose returning 0 means the
  // script exited cleanly.
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  ASSERT_EQ(pclose(p), 0);
  EXPECT_EQ(std::string(buf, n), "/home/u/Morvelandium Data/Main/results/|Results 2|5150\n");
}

}  // namespace
}  // namespace mv
