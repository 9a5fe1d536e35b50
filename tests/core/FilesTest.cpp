#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "core/Files.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ---- OpenFileShared ----

TEST(OpenFileShared, MissingFileForReadingFailsAtOnce) {
  test::TempDir dir;
  test::InstantSleep sleep;
  EXPECT_EQ(OpenFileShared(dir.str() + "none.prc", "rb", ShareMode::DenyWrite), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(sleep.Waits().empty());
  EXPECT_FALSE(fs::exists(dir.path() / "none.prc"));
}

TEST(OpenFileShared, ReadWriteOnMissingFileCreatesItEmpty) {
  test::TempDir dir;
  std::string path = dir.str() + "new.prc";
  FilePtr f = OpenFileShared(path, "r+b", ShareMode::DenyAll);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fwrite("abc", 1, 3, f.get()), 3u);
  f.reset();
  EXPECT_EQ(ReadText(path), "abc");
}

TEST(OpenFileShared, ReadersShareAndBlockWritersWhoLeaveTheFileIntact) {
  test::TempDir dir;
  test::InstantSleep sleep;
  std::string path = dir.str() + "1.prc";
  WriteText(path, "price data");
  FilePtr r1 = OpenFileShared(path, "rb", ShareMode::DenyWrite);
  FilePtr r2 = OpenFileShared(path, "rb", ShareMode::DenyWrite);
  ASSERT_NE(r1, nullptr);
  ASSERT_NE(r2, nullptr);
  EXPECT_TRUE(sleep.Waits().empty());

  EXPECT_EQ(OpenFileShared(path, "wb", ShareMode::DenyAll), nullptr);
  // One try and 20 retries, 500 ms apart: about ten seconds in all.
  EXPECT_EQ(sleep.Waits(), std::vector<uint32_t>(20, 500));
  EXPECT_EQ(ReadText(path), "price data");  // the refused writer truncated nothing

  r1.reset();
  r2.reset();
  FilePtr w = OpenFileShared(path, "wb", ShareMode::DenyAll);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(fs::file_size(path), 0u);  // truncated once the lock was held
}

TEST(OpenFileShared, WriterBlocksReadersAndAppenders) {
  test::TempDir dir;
  test::InstantSleep sleep;
  std::string path = dir.str() + "log.txt";
  FilePtr w = OpenFileShared(path, "a", ShareMode::DenyAll);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(OpenFileShared(path, "r", ShareMode::DenyWrite), nullptr);
  EXPECT_EQ(OpenFileShared(path, "a", ShareMode::DenyAll), nullptr);
  EXPECT_EQ(sleep.Waits().size(), 40u);
}

TEST(OpenFileShared, WaitingThreadGetsTheFileOnceTheHolderCloses) {
  test::TempDir dir;
  test::InstantSleep sleep;
  std::string path = dir.str() + "2.prc";
  WriteText(path, "x");

  std::mutex m;
  std::condition_variable cv;
  bool holding = false, release = false, released = false;
  std::thread holder([&] {
    FilePtr w = OpenFileShared(path, "r+b", ShareMode::DenyAll);
    ASSERT_NE(w, nullptr);
    std::unique_lock<std::mutex> lock(m);
    holding = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    w.reset();
    released = true;
    cv.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return holding; });
  }
  int waits = 0;
  sleep.OnSleep([&](uint32_t) {
    if (++waits == 3) {
      std::unique_lock<std::mutex> lock(m);
      release = true;
      cv.notify_all();
      cv.wait(lock, [&] { return released; });
    }
  });
  FilePtr r = OpenFileShared(path, "rb", ShareMode::DenyWrite);
  EXPECT_NE(r, nullptr);
  EXPECT_EQ(sleep.Waits().size(), 3u);
  holder.join();
}

// The share modes hold between processes too: a child holds the file while the parent tries.
TEST(OpenFileShared, LocksHoldBetweenProcesses) {
  test::TempDir dir;
  test::InstantSleep sleep;
  std::string path = dir.str() + "3.prc";
  WriteText(path, "shared");

  for (bool childWrites : {true, false}) {
    SCOPED_TRACE(childWrites ? "child writes" : "child reads");
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FilePtr f = childWrites ? OpenFileShared(path, "ab", ShareMode::DenyAll)
                              : OpenFileShared(path, "rb", ShareMode::DenyWrite);
      char c = f ? 'y' : 'n';
      if (write(ready[1], &c, 1) != 1) _exit(2);
      if (read(go[0], &c, 1) != 1) _exit(3);
      _exit(f ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    EXPECT_EQ(OpenFileShared(path, "wb", ShareMode::DenyAll), nullptr);
    if (childWrites) {
      EXPECT_EQ(OpenFileShared(path, "rb", ShareMode::DenyWrite), nullptr);
    } else {
      EXPECT_NE(OpenFileShared(path, "rb", ShareMode::DenyWrite), nullptr);  // readers share
    }
    EXPECT_EQ(ReadText(path), "shared");

    ASSERT_EQ(write(go[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    EXPECT_NE(OpenFileShared(path, "r+b", ShareMode::DenyAll), nullptr);
  }
}

TEST(OpenFileShared, PermanentFailuresDoNotWait) {
  test::TempDir dir;
  test::InstantSleep sleep;
  EXPECT_EQ(OpenFileShared(dir.str() + "no/such/folder.txt", "w", ShareMode::DenyAll), nullptr);
  EXPECT_EQ(OpenFileShared(dir.str() + "x", "q", ShareMode::DenyAll), nullptr);
  EXPECT_TRUE(sleep.Waits().empty());
}

TEST(OpenNumberedTempFile, SkipsNamesHeldByOthers) {
  test::TempDir dir;
  std::string first, second;
  FilePtr a = OpenNumberedTempFile(dir.str(), "temp", ".txt", &first);
  FilePtr b = OpenNumberedTempFile(dir.str(), "temp", ".txt", &second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(first, dir.str() + "temp1.txt");
  EXPECT_EQ(second, dir.str() + "temp2.txt");
  EXPECT_EQ(OpenNumberedTempFile(dir.str() + "missing/", "temp", ".txt", &first), nullptr);
}

// ---- Listings and folders ----

std::set<std::string> List(const std::string& pattern, int32_t filter) {
  std::set<std::string> names;
  FileFind find;
  for (int r = FileFindFirst(pattern, find, filter); r == 0; r = FileFindNext(find)) names.insert(find.name);
  FileFindClose(find);
  return names;
}

TEST(FileFind, FiltersFilesAndFolders) {
  test::TempDir dir;
  WriteText(dir.str() + "a.txt", "12345");
  WriteText(dir.str() + "B.TXT", "");
  WriteText(dir.str() + "noext", "");
  WriteText(dir.str() + "[x].txt", "");
  fs::create_directory(dir.path() / "sub");

  EXPECT_EQ(List(dir.str() + "*.*", FIND_FILES), (std::set<std::string>{"a.txt", "B.TXT", "noext", "[x].txt"}));
  EXPECT_EQ(List(dir.str() + "*.txt", FIND_FILES), (std::set<std::string>{"a.txt", "B.TXT", "[x].txt"}));
  EXPECT_EQ(List(dir.str() + "[x].*", FIND_FILES), (std::set<std::string>{"[x].txt"}));
  EXPECT_EQ(List(dir.str() + "?.txt", FIND_FILES), (std::set<std::string>{"a.txt", "B.TXT"}));
  EXPECT_EQ(List(dir.str() + "*.*", FIND_FOLDERS), (std::set<std::string>{".", "..", "sub"}));
  EXPECT_EQ(List(dir.str() + "*.*", FIND_FOLDERS_NO_DOTS), (std::set<std::string>{"sub"}));
  EXPECT_TRUE(List(dir.str() + "missing/*.*", FIND_FILES).empty());

  FileFind find;
  ASSERT_EQ(FileFindFirst(dir.str() + "a.*", find, FIND_FILES), 0);
  EXPECT_EQ(find.size, 5);
  EXPECT_EQ(FileFindNext(find), 1);
  EXPECT_EQ(FileFindClose(find), 0);
  EXPECT_EQ(FileFindNext(find), 1);  // ended listing
  FileFind never;
  EXPECT_EQ(FileFindNext(never), 1);
}

TEST(CreateFolderPath, CreatesEveryMissingLevel) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "a");
  EXPECT_EQ(CreateFolderPath(dir.str() + "a/b/c"), 0);
  EXPECT_TRUE(fs::is_directory(dir.path() / "a/b/c"));
  EXPECT_EQ(CreateFolderPath(dir.str() + "a/b/c/"), 0);  // existing, trailing separator

  EXPECT_EQ(CreateFolderPath("relative/folder"), 1);
  EXPECT_FALSE(fs::exists("relative"));
  EXPECT_EQ(CreateFolderPath(""), 1);

  WriteText(dir.str() + "file", "");
  EXPECT_EQ(CreateFolderPath(dir.str() + "file/sub"), 1);
}

TEST(FileFacts, SizesCopiesAndTradeFiles) {
  test::TempDir dir;
  std::string src = dir.str() + "src.bin", dst = dir.str() + "dst.bin";
  WriteText(src, std::string(100000, 'x'));
  EXPECT_EQ(GetFileSizeByName(src), 100000);
  EXPECT_EQ(GetFileSizeByName(dir.str() + "none"), 0);

  WriteText(dst, "keep");
  EXPECT_EQ(CopyFileBytes(src, dst, 1), 0);
  EXPECT_EQ(ReadText(dst), "keep");
  EXPECT_EQ(CopyFileBytes(src, dst, 0), 1);
  EXPECT_EQ(ReadText(dst), ReadText(src));
  EXPECT_EQ(CopyFileBytes(dir.str() + "none", dir.str() + "other", 0), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "other"));

  const std::pair<size_t, int> trade[] = {{100, 1}, {711, 0}, {712, 1}, {100 + 2 * 612, 1}, {0, 0}, {99, 0}};
  for (auto [size, expected] : trade) {
    WriteText(dir.str() + "t.trf", std::string(size, '\0'));
    EXPECT_EQ(IsTradeFileSizeValid(dir.str() + "t.trf"), expected) << size;
  }
  EXPECT_EQ(IsTradeFileSizeValid(dir.str() + "missing.trf"), 1);

  FileTimes times;
  EXPECT_EQ(GetFileTimes(src, times), 0);
  EXPECT_GT(times.lastWrite.tv_sec, 0);
  EXPECT_GT(times.creation.tv_sec, 0);
  EXPECT_EQ(GetFileTimes(dir.str() + "none", times), 0);
  EXPECT_EQ(times.lastWrite.tv_sec, 0);
}

// ---- Programs ----

TEST(SplitCommandLine, QuotesGroupNothingElseIsInterpreted) {
  EXPECT_EQ(SplitCommandLine("  a  \"b c\" d;rm\t$HOME  "),
            (std::vector<std::string>{"a", "b c", "d;rm", "$HOME"}));
  EXPECT_EQ(SplitCommandLine("\"\""), (std::vector<std::string>{""}));
  EXPECT_TRUE(SplitCommandLine("   ").empty());
}

// A folder on PATH with stand-ins for xdg-open and an editor that record their arguments.
class FakePrograms : public testing::Test {
 protected:
  void SetUp() override {
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (const char* v : {"VISUAL", "EDITOR"}) {
      const char* value = std::getenv(v);
      saved_.emplace_back(v, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(v);
    }
    setenv("PATH", (dir_.str() + "bin:/usr/bin:/bin").c_str(), 1);
    fs::create_directory(dir_.path() / "bin");
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  // A script that writes one argument per line to <name>.out and exits with `status`.
  void AddProgram(const std::string& name, int status) {
    std::string path = dir_.str() + "bin/" + name;
    WriteText(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + dir_.str() + name +
                        ".part\"\n/bin/mv \"" + dir_.str() + name + ".part\" \"" + dir_.str() + name + ".out\"\nexit " +
                        std::to_string(status) + "\n");
    fs::permissions(path, fs::perms::owner_all);
  }
  // Waits (up to 20 s) for a program's record.
  std::string Output(const std::string& name) {
    std::string path = dir_.str() + name + ".out";
    for (int i = 0; i < 2000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ReadText(path);
  }
  bool Ran(const std::string& name) { return fs::exists(dir_.str() + name + ".out"); }

  test::TempDir dir_;
  std::string oldPath_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(FakePrograms, OpenDocumentPassesThePathAsOneArgument) {
  AddProgram("xdg-open", 0);
  std::string doc = dir_.str() + "a b;echo \"x\" $(id).txt";
  EXPECT_EQ(OpenDocument(doc), 0);
  EXPECT_EQ(Output("xdg-open"), doc + "\n");
}

TEST_F(FakePrograms, OpenDocumentFallsBackToTheEditor) {
  AddProgram("xdg-open", 3);
  AddProgram("myeditor", 0);
  setenv("EDITOR", "myeditor --wait", 1);
  EXPECT_EQ(OpenDocument("/tmp/doc.txt"), 0);
  EXPECT_EQ(Output("myeditor"), "--wait\n/tmp/doc.txt\n");

  // Without xdg-open at all the editor starts directly; VISUAL wins over EDITOR.
  fs::remove(dir_.path() / "bin/xdg-open");
  fs::remove(dir_.path() / "myeditor.out");
  setenv("PATH", (dir_.str() + "bin").c_str(), 1);
  AddProgram("visual", 0);
  setenv("VISUAL", "visual", 1);
  EXPECT_EQ(OpenDocument("/tmp/doc2.txt"), 0);
  EXPECT_EQ(Output("visual"), "/tmp/doc2.txt\n");
  EXPECT_FALSE(Ran("myeditor"));

  unsetenv("VISUAL");
  unsetenv("EDITOR");
  EXPECT_EQ(OpenDocument("/tmp/doc3.txt"), 1);
}

TEST_F(FakePrograms, RunElevatedStartsWithoutAShell) {
  AddProgram("upgrader", 0);
  EXPECT_EQ(RunElevated("upgrader", "/S \"C:/Program Files\" ;touch x"), 0);
  EXPECT_EQ(Output("upgrader"), "/S\nC:/Program Files\n;touch\nx\n");
  EXPECT_EQ(RunElevated("no-such-program-here", ""), 1);
  EXPECT_EQ(StartProgram({}), 1);
}

TEST(PlatformAnswers, RegistryAndDialup) {
  EXPECT_EQ(GetOpenCommandForExtension(".txt"), "");
  EXPECT_EQ(TestClassesRootWrite(), 1);
  EXPECT_EQ(IsDialupEntryMissing("Work"), 1);
}

}  // namespace
}  // namespace mv
