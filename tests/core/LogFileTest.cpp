#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "core/LogFile.h"
#include "TextFiles.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(test::ReadTextFile(path));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

int FilesIn(const fs::path& dir) {
  int n = 0;
  for (auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

TEST(LogFile, LineFormat) {
  test::TempDir dir;
  test::FakeClock clock({2024, 3, 15, 14, 2, 7, 0, 5});
  std::string path = dir.str() + "Events.txt";
  LogFile log;
  ASSERT_EQ(LogFileOpenNoTrim(log, path, 1, 0, 5), 0);
  log.writeFlags = 1;
  LogFileWriteFlags(log, 2, "disk full\r\nsecond line dropped");
  LogFileWriteFlags(log, 0, "zero flags");
  LogFileWriteFlags(log, -5, "negative");
  LogFileWriteFlags(log, 1, "unix end\nrest");
  LogFileWriteFlags(log, 1, "lone \r stays");
  log.writeFlags = 0;
  LocalTime at{2024, 3, 15, 9, 5, 1, 0, 5};
  LogFileWriteAt(log, &at, "no flags");
  EXPECT_EQ(test::ReadTextFile(path),
            "20240315 14:02:07 2 disk full\n"
            "20240315 14:02:07 0 zero flags\n"
            "20240315 14:02:07 -5 negative\n"
            "20240315 14:02:07 1 unix end\n"
            "20240315 14:02:07 1 lone \r stays\n"
            "20240315 09:05:01 no flags\n");
}

TEST(LogFile, DisabledLogWritesNothing) {
  test::TempDir dir;
  test::FakeClock clock;
  std::string path = dir.str() + "Debug.txt";
  LogFile log;
  LogFileOpenNoTrim(log, path, 0, 0, 5);
  LogFileWriteFlags(log, 1, "x");
  clock.SetDate(20240316);
  LogFileWriteFlags(log, 1, "y");
  EXPECT_FALSE(fs::exists(path));
}

TEST(LogFile, TrimKeepsTheLastDaysAndDropsUndatedLines) {
  test::TempDir dir;
  test::FakeClock clock;
  clock.SetDate(20240315);
  std::string path = dir.str() + "Events.txt";
  test::WriteTextFile(path,
            "20240309 23:59:59 1 gone\n"
            "\n"
            "20240310 00:00:00 1 kept: cut-off day\r\n"
            "  undated continuation\n"
            "Undated text that begins with a letter\n"
            "20240312 ab:cd\n"
            "2024031X 00:00:00 1 not a date\n"
            "20240315 10:00:00 1 today\n"
            "20240315 11:00:00 1 no line end");
  LogFile log;
  LogFileOpenNoTrim(log, path, 1, 0, 5);
  EXPECT_EQ(Lines(path), (std::vector<std::string>{"20240310 00:00:00 1 kept: cut-off day\r", "20240312 ab:cd",
                                                   "20240315 10:00:00 1 today", "20240315 11:00:00 1 no line end"}));
  EXPECT_EQ(log.lastTrimDate, PackLogDate(2024, 3, 15));
  EXPECT_EQ(LogFileIsStale(log), 0);
  EXPECT_EQ(FilesIn(dir.path()), 1);  // the temporary file is gone

  // The next day's first write trims first: 10 March now falls out.
  log.writeFlags = 1;
  clock.SetDate(20240316);
  EXPECT_EQ(LogFileIsStale(log), 1);
  LogFileWriteFlags(log, 1, "new day");
  EXPECT_EQ(Lines(path), (std::vector<std::string>{"20240312 ab:cd", "20240315 10:00:00 1 today",
                                                   "20240315 11:00:00 1 no line end", "20240316 14:02:07 1 new day"}));
  EXPECT_EQ(log.lastTrimDate, PackLogDate(2024, 3, 16));
}

// A link planted as the trim's temporary file is skipped: the trim neither writes to what it
// points to nor puts the link in the log's place, so later entries stay in the log.
TEST(LogFile, TrimNeverUsesAPlantedTemporaryLink) {
  test::TempDir dir;
  test::FakeClock clock;
  clock.SetDate(20240315);
  fs::create_directory(dir.path() / "logs");
  test::WriteTextFile(dir.str() + "outside.txt", "keep\n");
  fs::create_symlink(dir.path() / "outside.txt", dir.path() / "logs" / "temp1.txt");
  std::string path = dir.str() + "logs/Events.txt";
  test::WriteTextFile(path, "20200101 00:00:00 old\n20240315 00:00:00 new\n");

  LogFile log;
  LogFileOpen(log, path, 1, 5);
  LogFileWriteAt(log, nullptr, "later");
  EXPECT_EQ(test::ReadTextFile(dir.str() + "outside.txt"), "keep\n");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(path)));
  ASSERT_EQ(Lines(path).size(), 2u);
  EXPECT_EQ(Lines(path)[0], "20240315 00:00:00 new");
  EXPECT_EQ(log.lastTrimDate, PackLogDate(2024, 3, 15));
}

TEST(LogFile, NoTrimAndMissingFile) {
  test::TempDir dir;
  test::FakeClock clock;
  std::string path = dir.str() + "Server.txt";
  test::WriteTextFile(path, "20000101 00:00:00 ancient\n");
  LogFile keep;
  LogFileOpenNoTrim(keep, path, 1, 1, 5);
  clock.SetDate(20240316);
  LogFileWriteAt(keep, nullptr, "x");
  EXPECT_EQ(Lines(path).size(), 2u);

  LogFile missing;
  LogFileOpen(missing, dir.str() + "none.txt", 1, 5);
  EXPECT_EQ(missing.lastTrimDate, 0);  // nothing to trim: tried again at the next write
  EXPECT_FALSE(fs::exists(dir.path() / "none.txt"));
}

// When no temporary file can be made the log keeps every line and tries again later.
TEST(LogFile, UntrimmableLogKeepsItsLines) {
  test::TempDir dir;
  test::FakeClock clock;
  std::string path = dir.str() + "Events.txt";
  const std::string content = "20200101 00:00:00 old\n20240315 00:00:00 new\n";
  test::WriteTextFile(path, content);
  for (int i = 1; i <= 999; ++i) fs::create_directory(dir.path() / ("temp" + std::to_string(i) + ".txt"));
  LogFile log;
  LogFileOpen(log, path, 1, 5);
  EXPECT_EQ(test::ReadTextFile(path), content);
  EXPECT_EQ(log.lastTrimDate, 0);

  LogFileWriteAt(log, nullptr, "still written");
  EXPECT_EQ(Lines(path).size(), 3u);
  EXPECT_EQ(LogFileIsStale(log), 1);

  fs::remove(dir.path() / "temp500.txt");
  LogFileWriteAt(log, nullptr, "trimmed now");
  EXPECT_EQ(Lines(path), (std::vector<std::string>{"20240315 00:00:00 new", "20240315 14:02:07 still written",
                                                   "20240315 14:02:07 trimmed now"}));
  EXPECT_FALSE(fs::exists(dir.path() / "temp500.txt"));
}

TEST(LogFile, UnwritableLogLosesTheEntryQuietly) {
  test::TempDir dir;
  test::FakeClock clock;
  test::InstantSleep sleep;
  LogFile log;
  LogFileOpen(log, dir.str() + "missing/Events.txt", 1, 5);
  LogFileWriteAt(log, nullptr, "lost");
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
  EXPECT_TRUE(sleep.Waits().empty());
}

TEST(LogFile, ThreadsNeverInterleave) {
  test::TempDir dir;
  std::string path = dir.str() + "Events.txt";
  LogFile log;
  LogFileOpen(log, path, 1, 5);
  log.writeFlags = 1;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) LogFileWriteFlags(log, t, "thread " + std::to_string(t) + " entry " + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  auto lines = Lines(path);
  ASSERT_EQ(lines.size(), 800u);
  for (const auto& l : lines) {
    ASSERT_GE(l.size(), 20u);
    int t = l[18] - '0';
    EXPECT_EQ(l.substr(18, 10), std::to_string(t) + " thread " + std::to_string(t)) << l;
  }
}

// Two processes appending to one log: the exclusive open keeps every line whole.
TEST(LogFile, ProcessesNeverInterleave) {
  test::TempDir dir;
  std::string path = dir.str() + "ServerLog.txt";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  bool child = pid == 0;
  LogFile log;
  LogFileOpenNoTrim(log, path, 1, 1, 5);
  std::string text = std::string(child ? "child " : "parent ") + std::string(300, child ? 'c' : 'p');
  for (int i = 0; i < 300; ++i) LogFileWriteAt(log, nullptr, text);
  if (child) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  auto lines = Lines(path);
  ASSERT_EQ(lines.size(), 600u);
  int fromChild = 0;
  for (const auto& l : lines) {
    std::string body = l.substr(18);
    bool isChild = body.starts_with("child ");
    fromChild += isChild;
    EXPECT_EQ(body, std::string(isChild ? "child " : "parent ") + std::string(300, isChild ? 'c' : 'p'));
  }
  EXPECT_EQ(fromChild, 300);
}

TEST(LogFile, DeleteAndClose) {
  test::TempDir dir;
  std::string path = dir.str() + "Events.txt";
  LogFile log;
  LogFileOpen(log, path, 1, 5);
  LogFileWriteAt(log, nullptr, "x");
  EXPECT_EQ(LogFileDelete(log), 0);
  EXPECT_FALSE(fs::exists(path));
  LogFileWriteAt(log, nullptr, "y");
  EXPECT_EQ(Lines(path).size(), 1u);
  LogFileClose(log);
  LogFileWriteAt(log, nullptr, "after close");
  EXPECT_EQ(Lines(path).size(), 1u);
}

// A log bounded by size never outgrows the bound: it is cut to its newest whole lines, which stay
// in order without a gap; an entry that could not fit is dropped, not half written.
TEST(LogFile, ALogBoundedBySizeKeepsItsNewestWholeLines) {
  test::TempDir dir;
  test::FakeClock clock;
  const std::string path = dir.str() + "ServerReceive.txt";
  LogFile log;
  LogFileOpenNoTrim(log, path, 1, 1, 5);
  EXPECT_EQ(log.maxBytes, kLogFileMaxBytes);  // a log not trimmed by date is bounded all the same
  log.maxBytes = 1000;
  for (int i = 0; i < 400; ++i) {
    // Entries of 27 to 96 bytes, so the cut falls anywhere in a line.
    LogFileWriteAt(log, nullptr, "entry " + std::to_string(i) + " " + std::string(i * 7 % 70, 'x'));
    ASSERT_LE(fs::file_size(path), 1000u) << i;
  }
  const std::vector<std::string> lines = Lines(path);
  ASSERT_GE(lines.size(), 5u);
  // At least the newest half of the bound, less one line, stays.
  EXPECT_GE(fs::file_size(path), 500u - 96u);
  const int first = std::stoi(lines[0].substr(24));
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::string entry = "entry " + std::to_string(first + static_cast<int>(k)) + " ";
    EXPECT_EQ(lines[k].substr(0, 18), "20240315 14:02:07 ") << lines[k];
    EXPECT_EQ(lines[k].substr(18, entry.size()), entry) << lines[k];
    EXPECT_EQ(lines[k].size(), 18 + entry.size() + (first + k) * 7 % 70) << lines[k];
  }
  EXPECT_EQ(first + static_cast<int>(lines.size()) - 1, 399);
  EXPECT_EQ(FilesIn(dir.path()), 1);  // no temporary file left behind

  // An entry larger than the bound is not written.
  const auto before = fs::file_size(path);
  LogFileWriteAt(log, nullptr, std::string(2000, 'y'));
  EXPECT_EQ(fs::file_size(path), before);

  // A log that cannot be cut (no temporary file can be made) takes no more entries.
  for (int i = 1; i <= 999; ++i) fs::create_directory(dir.path() / ("temp" + std::to_string(i) + ".txt"));
  for (int i = 0; i < 30; ++i) LogFileWriteAt(log, nullptr, "more " + std::string(60, 'z'));
  EXPECT_LE(fs::file_size(path), 1000u);
  EXPECT_EQ(Lines(path).back().substr(18, 5), "more ");
}

}  // namespace
}  // namespace mv
