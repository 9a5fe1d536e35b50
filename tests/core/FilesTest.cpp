/*
 * Exercises the core file layer. OpenFileShared adds share modes on top of fopen modes: DenyWrite
 * readers share with each other, and a DenyAll holder excludes everyone. A refused open retries
 * twenty times, 500 ms apart, through the InstantSleep seam, which records each wait instead of
 * sleeping; permanent failures return at once. Other tests cover numbered temporary files and
 * copies that never write through links, path containment and opening folders inside a root,
 * wildcard listings, and folder creation. They also cover splitting command lines, starting
 * programs without a shell through FakePrograms scripts, mount-table lookup, waiting for network
 * drives, and CheckFolderUsable with its worded causes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "core/Files.h"
#include "core/JobControl.h"
#include "core/MessageBox.h"
#include "FakePrograms.h"
#include "TextFiles.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// ---- OpenFileShared ----

TEST(OpenFileShared, MissingFileForReadingFailsAtOnce) {
  test::TempDir dir;
  test::InstantSleep sleep;
  // For a read mode a missing file is a permanent failure: errno is ENOENT, no retry wait is
  // recorded and nothing is created.
  EXPECT_EQ(OpenFileShared(dir.str() + "none.prc", "rb", ShareMode::DenyWrite), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(sleep.Waits().empty());
  EXPECT_FALSE(fs::exists(dir.path() / "none.prc"));
}

TEST(OpenFileShared, ReadWriteOnMissingFileCreatesItEmpty) {
  test::TempDir dir;
  std::string path = dir.str() + "new.prc";
  // Plain fopen "r+b" fails on a missing file; this call instead creates the file empty and
  // returns it open for writing.
  FilePtr f = OpenFileShared(path, "r+b", ShareMode::DenyAll);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fwrite("abc", 1, 3, f.get()), 3u);
  f.reset();
  EXPECT_EQ(test::ReadTextFile(path), "abc");
}

TEST(OpenFileShared, ReadersShareAndBlockWritersWhoLeaveTheFileIntact) {
  test::TempDir dir;
  test::InstantSleep sleep;
  std::string path = dir.str() + "1.prc";
  test::WriteTextFile(path, "price data");
  // Two DenyWrite readers hold the file at the same time without any wait.
  FilePtr r1 = OpenFileShared(path, "rb", ShareMode::DenyWrite);
  FilePtr r2 = OpenFileShared(path, "rb", ShareMode::DenyWrite);
  ASSERT_NE(r1, nullptr);
  ASSERT_NE(r2, nullptr);
  EXPECT_TRUE(sleep.Waits().empty());

  // The DenyAll writer is refused while the readers hold the file. Because the "wb" attempt left
  // the content intact, truncation happens only once the lock is won, as the later successful open
  // shows.
  EXPECT_EQ(OpenFileShared(path, "wb", ShareMode::DenyAll), nullptr);
  // One try and 20 retries, 500 ms apart: about ten seconds in all.
  EXPECT_EQ(sleep.Waits(), std::vector<uint32_t>(20, 500));
  EXPECT_EQ(test::ReadTextFile(path), "price data");  // the refused writer truncated nothing

  r1.reset();
  r2.reset();
  // With both readers closed, the writer gets the lock and the file is truncated to zero bytes.
  FilePtr w = OpenFileShared(path, "wb", ShareMode::DenyAll);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(fs::file_size(path), 0u);  // truncated once the lock was held
}

TEST(OpenFileShared, WriterBlocksReadersAndAppenders) {
  test::TempDir dir;
  test::InstantSleep sleep;
  std::string path = dir.str() + "log.txt";
  // Append mode with DenyAll shuts out both a DenyWrite reader and a second appender. Each refused
  // open records its 20 waits, 40 in all.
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
  test::WriteTextFile(path, "x");

  std::mutex m;
  std::condition_variable cv;
  bool holding = false, release = false, released = false;
  // The holder thread opens with DenyAll and announces it; the main thread waits for that, so the
  // reader below always starts while the lock is held.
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
  // On the third wait the hook lets the holder close and blocks until it has done so. The fourth
  // attempt then opens the file, and exactly three waits are recorded.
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
  test::WriteTextFile(path, "shared");

  for (bool childWrites : {true, false}) {
    SCOPED_TRACE(childWrites ? "child writes" : "child reads");
    // ready carries the child's open result to the parent. go keeps the child alive, and so its
    // lock held, until the parent has made its attempts.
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
      // _exit leaves the forked copy without running the parent's atexit handlers or test
      // teardown; exit status 0 tells the parent the child had the file.
      _exit(f ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    // Each FilePtr returned in these checks is a temporary that closes at the end of its
    // statement, so a successful reader open does not keep holding the file.
    EXPECT_EQ(OpenFileShared(path, "wb", ShareMode::DenyAll), nullptr);
    if (childWrites) {
      EXPECT_EQ(OpenFileShared(path, "rb", ShareMode::DenyWrite), nullptr);
    } else {
      EXPECT_NE(OpenFileShared(path, "rb", ShareMode::DenyWrite), nullptr);  // readers share
    }
    EXPECT_EQ(test::ReadTextFile(path), "shared");

    ASSERT_EQ(write(go[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    // Once the child has exited its lock is gone, and a DenyAll open succeeds.
    EXPECT_NE(OpenFileShared(path, "r+b", ShareMode::DenyAll), nullptr);
  }
}

TEST(OpenFileShared, PermanentFailuresDoNotWait) {
  test::TempDir dir;
  test::InstantSleep sleep;
  // A missing folder and an unknown mode string both fail without any retry wait.
  EXPECT_EQ(OpenFileShared(dir.str() + "no/such/folder.txt", "w", ShareMode::DenyAll), nullptr);
  EXPECT_EQ(OpenFileShared(dir.str() + "x", "q", ShareMode::DenyAll), nullptr);
  EXPECT_TRUE(sleep.Waits().empty());
}

// A folder is no file: it cannot be opened, sized or copied, in any mode, and nothing waits.
TEST(OpenFileShared, FolderIsNoFile) {
  test::TempDir dir;
  test::InstantSleep sleep;
  fs::create_directories(dir.path() / "folder");
  std::string folder = dir.str() + "folder";
  for (const char* mode : {"r", "rb", "r+", "w", "a"}) {
    EXPECT_FALSE(OpenFileShared(folder, mode, ShareMode::DenyWrite)) << mode;
    EXPECT_FALSE(OpenFileShared(folder, mode, ShareMode::DenyAll)) << mode;
    EXPECT_FALSE(OpenFileShared(folder, mode, ShareMode::DenyNone)) << mode;
  }
  EXPECT_TRUE(sleep.Waits().empty());
  EXPECT_TRUE(fs::is_directory(folder));

  // A folder reports size 0 and passes the trade file size check. CopyFileBytes returns 0 for it
  // without creating the target.
  EXPECT_EQ(GetFileSizeByName(folder), 0);
  EXPECT_EQ(IsTradeFileSizeValid(folder), 1);  // the caller's own open then fails
  EXPECT_EQ(CopyFileBytes(folder, dir.str() + "copy", 0), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "copy"));  // the target is not even created
}

TEST(OpenNumberedTempFile, SkipsNamesHeldByOthers) {
  test::TempDir dir;
  std::string first, second;
  // The first call creates temp1.txt, so the second call, made while that file is still open, gets
  // temp2.txt. A missing folder yields nullptr.
  FilePtr a = OpenNumberedTempFile(dir.str(), "temp", ".txt", &first);
  FilePtr b = OpenNumberedTempFile(dir.str(), "temp", ".txt", &second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(first, dir.str() + "temp1.txt");
  EXPECT_EQ(second, dir.str() + "temp2.txt");
  EXPECT_EQ(OpenNumberedTempFile(dir.str() + "missing/", "temp", ".txt", &first), nullptr);
}

// A link planted under a temporary name (to a file outside, or to nothing) is skipped, never
// written through; so is a folder of that name.
TEST(OpenNumberedTempFile, NeverOpensAnExistingNameOrALink) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "out");
  test::WriteTextFile(dir.str() + "outside.txt", "keep");
  fs::create_symlink(dir.path() / "outside.txt", dir.path() / "out" / "temp1.txt");
  fs::create_symlink(dir.path() / "nothing.txt", dir.path() / "out" / "temp2.txt");
  fs::create_directory(dir.path() / "out" / "temp3.txt");
  // Numbers 1 to 4 are taken by a link to a file, a link to nothing, a folder and a regular file,
  // so the search ends at temp5.txt and writes land only there.
  test::WriteTextFile(dir.str() + "out/temp4.txt", "left by a crash");

  std::string path;
  FilePtr f = OpenNumberedTempFile(dir.str() + "out/", "temp", ".txt", &path);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(path, dir.str() + "out/temp5.txt");
  std::fputs("new", f.get());
  f.reset();
  EXPECT_EQ(test::ReadTextFile(path), "new");
  EXPECT_EQ(test::ReadTextFile(dir.str() + "outside.txt"), "keep");
  EXPECT_FALSE(fs::exists(dir.path() / "nothing.txt"));
  EXPECT_EQ(test::ReadTextFile(dir.str() + "out/temp4.txt"), "left by a crash");
}

// ---- Staying inside a folder ----

TEST(IsPathInside, ComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* root;
    bool inside;
  };
  const Case cases[] = {
      {"/data", "/data", true},     {"/data/a/b", "/data", true}, {"/data/a", "/data/", true},
      {"/database", "/data", false}, {"/dat", "/data", false},    {"/other/data", "/data", false},
      {"/anything", "/", true},     {"relative", "/", false},     {"/data", "/data/a", false},
  };
  // Containment compares whole path components: "/database" is not inside "/data", and a trailing
  // separator on the root makes no difference. "/" holds every absolute path, while a relative
  // path, or a parent of the root, is never inside.
  for (const auto& c : cases) EXPECT_EQ(IsPathInside(c.path, c.root), c.inside) << c.path << " in " << c.root;
}

TEST(OpenFolderInside, CreatesLevelByLevelAndNeverPassesALink) {
  test::TempDir dir;
  fs::path root = dir.path() / "root";
  fs::path outside = dir.path() / "outside";
  fs::create_directories(root);
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, root / "link");
  test::WriteTextFile((root / "file").string(), "");

  // The "." and empty components are skipped, and a, b and c are created one level at a time; the
  // returned descriptor is for folder c.
  int fd = OpenFolderInside(root.string(), "a/./b//c", true);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(CreateNewFileAt(fd, "x", 0644) >= 0, true);
  // CreateNewFileAt creates exclusively, so a second call on the same name fails with EEXIST.
  EXPECT_EQ(CreateNewFileAt(fd, "x", 0644), -1);  // taken
  EXPECT_EQ(errno, EEXIST);
  close(fd);
  EXPECT_TRUE(fs::exists(root / "a/b/c/x"));
  EXPECT_EQ(OpenFolderInside(root.string(), "a/b", false) >= 0, true);

  const char* refused[] = {"link", "link/deeper", "a/../../outside", "file/sub", "missing"};
  for (const char* relative : refused) {
    errno = 0;
    // The third argument allows creation for every refused path except "missing", which must then
    // fail without being made. The others must fail with ELOOP, ENOTDIR or EINVAL, whether they
    // pass a link, a file or ".." out of the root.
    int bad = OpenFolderInside(root.string(), relative, std::string(relative) != "missing");
    EXPECT_EQ(bad, -1) << relative;
    if (bad >= 0) close(bad);
    if (std::string(relative) != "missing") {
      EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR || errno == EINVAL) << relative << " " << errno;
    }
  }
  // Nothing was created in outside through the link.
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(root / "missing"));

  // A link at a file's name is never opened by a new file.
  fs::create_symlink(outside / "victim", root / "a" / "planted");
  int a = OpenFolderInside(root.string(), "a", false);
  ASSERT_GE(a, 0);
  // planted is a link to the absent outside/victim. The exclusive create fails on that link
  // instead of creating victim through it.
  EXPECT_EQ(CreateNewFileAt(a, "planted", 0644), -1);
  close(a);
  EXPECT_FALSE(fs::exists(outside / "victim"));
}

// Copies that create or replace a file never write through a link at the target's name.
TEST(FileFacts, CopiesNeverWriteThroughALink) {
  test::TempDir dir;
  std::string src = dir.str() + "src.txt";
  test::WriteTextFile(src, "new bytes");
  test::WriteTextFile(dir.str() + "victim.txt", "keep");
  fs::create_symlink(dir.path() / "victim.txt", dir.path() / "link.txt");
  fs::create_symlink(dir.path() / "made.txt", dir.path() / "dangling.txt");

  // Only when missing: a link, even one to nothing, is something that exists.
  EXPECT_EQ(CopyFileBytes(src, dir.str() + "dangling.txt", 1), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "made.txt"));
  EXPECT_EQ(CopyFileBytes(src, dir.str() + "link.txt", 1), 0);
  EXPECT_EQ(test::ReadTextFile(dir.str() + "victim.txt"), "keep");
  EXPECT_EQ(CopyFileBytes(src, dir.str() + "fresh.txt", 1), 1);
  EXPECT_EQ(test::ReadTextFile(dir.str() + "fresh.txt"), "new bytes");

  // Replacing puts a file in the link's place and leaves what it pointed to alone.
  EXPECT_EQ(ReplaceWithCopy(src, dir.str() + "link.txt"), 0);
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir.path() / "link.txt")));
  EXPECT_EQ(test::ReadTextFile(dir.str() + "link.txt"), "new bytes");
  EXPECT_EQ(test::ReadTextFile(dir.str() + "victim.txt"), "keep");
  // A temporary name planted as a link is skipped.
  test::WriteTextFile(dir.str() + "victim2.txt", "keep too");
  fs::create_symlink(dir.path() / "victim2.txt", dir.path() / "target.txt~1.tmp");
  test::WriteTextFile(dir.str() + "target.txt", "old");
  // The copy is staged under target.txt~N.tmp. ~1 is a planted link, so ~2 is used, and afterwards
  // no ~2 file remains.
  EXPECT_EQ(ReplaceWithCopy(src, dir.str() + "target.txt"), 0);
  EXPECT_EQ(test::ReadTextFile(dir.str() + "target.txt"), "new bytes");
  EXPECT_EQ(test::ReadTextFile(dir.str() + "victim2.txt"), "keep too");
  EXPECT_FALSE(fs::exists(dir.path() / "target.txt~2.tmp"));
  // A missing source leaves the target as it was.
  EXPECT_EQ(ReplaceWithCopy(dir.str() + "none", dir.str() + "target.txt"), 1);
  EXPECT_EQ(test::ReadTextFile(dir.str() + "target.txt"), "new bytes");
}

// ---- Listings and folders ----

std::set<std::string> List(const std::string& pattern, int32_t filter) {
  std::set<std::string> names;
  FileFind find;
  // FileFindFirst and FileFindNext return 0 while a name is found; FileFindClose runs even when
  // nothing matched.
  for (int r = FileFindFirst(pattern, find, filter); r == 0; r = FileFindNext(find)) names.insert(find.name);
  FileFindClose(find);
  return names;
}

TEST(FileFind, FiltersFilesAndFolders) {
  test::TempDir dir;
  test::WriteTextFile(dir.str() + "a.txt", "12345");
  test::WriteTextFile(dir.str() + "B.TXT", "");
  test::WriteTextFile(dir.str() + "noext", "");
  test::WriteTextFile(dir.str() + "[x].txt", "");
  fs::create_directory(dir.path() / "sub");

  // Patterns follow DOS rules: "*.*" also matches a name with no dot, matching ignores case,
  // brackets are literal characters, and "?" stands for exactly one character.
  EXPECT_EQ(List(dir.str() + "*.*", FIND_FILES), (std::set<std::string>{"a.txt", "B.TXT", "noext", "[x].txt"}));
  EXPECT_EQ(List(dir.str() + "*.txt", FIND_FILES), (std::set<std::string>{"a.txt", "B.TXT", "[x].txt"}));
  EXPECT_EQ(List(dir.str() + "[x].*", FIND_FILES), (std::set<std::string>{"[x].txt"}));
  EXPECT_EQ(List(dir.str() + "?.txt", FIND_FILES), (std::set<std::string>{"a.txt", "B.TXT"}));
  // FIND_FOLDERS reports "." and ".." besides real subfolders, and FIND_FOLDERS_NO_DOTS leaves
  // them out.
  EXPECT_EQ(List(dir.str() + "*.*", FIND_FOLDERS), (std::set<std::string>{".", "..", "sub"}));
  EXPECT_EQ(List(dir.str() + "*.*", FIND_FOLDERS_NO_DOTS), (std::set<std::string>{"sub"}));
  EXPECT_TRUE(List(dir.str() + "missing/*.*", FIND_FILES).empty());

  FileFind find;
  ASSERT_EQ(FileFindFirst(dir.str() + "a.*", find, FIND_FILES), 0);
  EXPECT_EQ(find.size, 5);
  // FileFindNext returns 1 after the single match, after closing, and on a FileFind that was never
  // started.
  EXPECT_EQ(FileFindNext(find), 1);
  EXPECT_EQ(FileFindClose(find), 0);
  EXPECT_EQ(FileFindNext(find), 1);  // ended listing
  FileFind never;
  EXPECT_EQ(FileFindNext(never), 1);
}

TEST(CreateFolderPath, CreatesEveryMissingLevel) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "a");
  // Returns 0 once every missing level exists, and also when the whole path already exists and
  // ends with a separator.
  EXPECT_EQ(CreateFolderPath(dir.str() + "a/b/c"), 0);
  EXPECT_TRUE(fs::is_directory(dir.path() / "a/b/c"));
  EXPECT_EQ(CreateFolderPath(dir.str() + "a/b/c/"), 0);  // existing, trailing separator

  // A relative path returns 1 and creates nothing in the working folder. An empty path and a path
  // through a file also return 1.
  EXPECT_EQ(CreateFolderPath("relative/folder"), 1);
  EXPECT_FALSE(fs::exists("relative"));
  EXPECT_EQ(CreateFolderPath(""), 1);

  test::WriteTextFile(dir.str() + "file", "");
  EXPECT_EQ(CreateFolderPath(dir.str() + "file/sub"), 1);
}

TEST(FileFacts, SizesCopiesAndTradeFiles) {
  test::TempDir dir;
  std::string src = dir.str() + "src.bin", dst = dir.str() + "dst.bin";
  test::WriteTextFile(src, std::string(100000, 'x'));
  EXPECT_EQ(GetFileSizeByName(src), 100000);
  EXPECT_EQ(GetFileSizeByName(dir.str() + "none"), 0);

  test::WriteTextFile(dst, "keep");
  // With 1 an existing target is left as it is and 0 is returned; with 0 it is overwritten and 1
  // is returned. A missing source gives 0 and creates no target.
  EXPECT_EQ(CopyFileBytes(src, dst, 1), 0);
  EXPECT_EQ(test::ReadTextFile(dst), "keep");
  EXPECT_EQ(CopyFileBytes(src, dst, 0), 1);
  EXPECT_EQ(test::ReadTextFile(dst), test::ReadTextFile(src));
  EXPECT_EQ(CopyFileBytes(dir.str() + "none", dir.str() + "other", 0), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "other"));

  // The sizes accepted here fit 100 plus a multiple of 612: 712 = 100 + 612 and 1324 = 100 + 2 ×
  // 612. The sizes 711, 99 and 0 are refused, and a missing file counts as valid.
  const std::pair<size_t, int> trade[] = {{100, 1}, {711, 0}, {712, 1}, {100 + 2 * 612, 1}, {0, 0}, {99, 0}};
  for (auto [size, expected] : trade) {
    test::WriteTextFile(dir.str() + "t.trf", std::string(size, '\0'));
    EXPECT_EQ(IsTradeFileSizeValid(dir.str() + "t.trf"), expected) << size;
  }
  EXPECT_EQ(IsTradeFileSizeValid(dir.str() + "missing.trf"), 1);

  FileTimes times;
  // GetFileTimes returns 0 whether or not the file exists; for a missing file the times read back
  // as zero.
  EXPECT_EQ(GetFileTimes(src, times), 0);
  EXPECT_GT(times.lastWrite.tv_sec, 0);
  EXPECT_GT(times.creation.tv_sec, 0);
  EXPECT_EQ(GetFileTimes(dir.str() + "none", times), 0);
  EXPECT_EQ(times.lastWrite.tv_sec, 0);
}

// ---- Programs ----

TEST(SplitCommandLine, QuotesGroupNothingElseIsInterpreted) {
  // Blanks and tabs separate arguments, and double quotes group them and are removed; ";", "$" and
  // the rest stay literal. An empty quoted pair gives one empty argument, and blanks alone give
  // none.
  EXPECT_EQ(SplitCommandLine("  a  \"b c\" d;rm\t$HOME  "),
            (std::vector<std::string>{"a", "b c", "d;rm", "$HOME"}));
  EXPECT_EQ(SplitCommandLine("\"\""), (std::vector<std::string>{""}));
  EXPECT_TRUE(SplitCommandLine("   ").empty());
}

using test::FakePrograms;

TEST_F(FakePrograms, OpenDocumentPassesThePathAsOneArgument) {
  AddProgram("xdg-open", 0);
  std::string doc = dir_.str() + "a b;echo \"x\" $(id).txt";
  // The path with blanks, a semicolon, quotes and $(id) reaches xdg-open as a single argument, so
  // no shell interpreted it.
  EXPECT_EQ(OpenDocument(doc), 0);
  EXPECT_EQ(Output("xdg-open"), doc + "\n");
}

TEST_F(FakePrograms, OpenDocumentFallsBackToTheEditor) {
  AddProgram("xdg-open", 3);
  AddProgram("myeditor", 0);
  // When xdg-open exits with a failure status, the EDITOR command runs, split into words, with the
  // document path appended.
  setenv("EDITOR", "myeditor --wait", 1);
  EXPECT_EQ(OpenDocument("/tmp/doc.txt"), 0);
  EXPECT_EQ(Output("myeditor"), "--wait\n/tmp/doc.txt\n");

  // Without xdg-open at all the editor starts directly; VISUAL wins over EDITOR.
  fs::remove(dir_.path() / "bin/xdg-open");
  fs::remove(dir_.path() / "myeditor.out");
  // PATH now holds only the fake bin folder, so no xdg-open from the system folders can be found.
  setenv("PATH", (dir_.str() + "bin").c_str(), 1);
  AddProgram("visual", 0);
  setenv("VISUAL", "visual", 1);
  EXPECT_EQ(OpenDocument("/tmp/doc2.txt"), 0);
  EXPECT_EQ(Output("visual"), "/tmp/doc2.txt\n");
  EXPECT_FALSE(Ran("myeditor"));

  unsetenv("VISUAL");
  unsetenv("EDITOR");
  // With neither xdg-open nor an editor, OpenDocument returns 1.
  EXPECT_EQ(OpenDocument("/tmp/doc3.txt"), 1);
}

// xdg-open that finds no program for the file, and no editor: a box says where the file is, once
// xdg-open has ended (on the thread that waited for it); without xdg-open at once.
TEST_F(FakePrograms, AFileNoProgramOpensIsShownWithItsPlace) {
  std::mutex lock;
  std::condition_variable shown;
  std::vector<MessageBoxRequest> boxes;
  // The handler records each box and wakes the waiter. Boxes can arrive from the thread that
  // waited for xdg-open, so each check waits up to 20 s.
  MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& box) {
    std::lock_guard<std::mutex> hold(lock);
    boxes.push_back(box);
    shown.notify_all();
    return IDOK;
  });
  auto waitForBoxes = [&](size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    return shown.wait_for(hold, std::chrono::seconds(20), [&] { return boxes.size() >= count; });
  };
  AddProgram("xdg-open", 3);
  const std::string doc = dir_.str() + "Sectors/list.txt";
  // OpenDocument returns 0 once xdg-open has started; the box follows after xdg-open fails. With
  // no xdg-open at all, it returns 1.
  EXPECT_EQ(OpenDocument(doc), 0);
  ASSERT_TRUE(waitForBoxes(1));
  EXPECT_TRUE(Ran("xdg-open"));
  // An editor that cannot be started is no better.
  setenv("EDITOR", (dir_.str() + "no-such-editor").c_str(), 1);
  EXPECT_EQ(OpenDocument(doc), 0);
  ASSERT_TRUE(waitForBoxes(2));
  unsetenv("EDITOR");
  fs::remove(dir_.path() / "bin/xdg-open");
  setenv("PATH", (dir_.str() + "bin").c_str(), 1);
  EXPECT_EQ(OpenDocument(doc), 1);
  // The previous handler is restored before the checks. All three boxes carry the fixed title, and
  // their text is the fixed message followed by the document path.
  SetMessageBoxHandler(std::move(previous));
  ASSERT_EQ(boxes.size(), 3u);
  for (const MessageBoxRequest& box : boxes) {
    EXPECT_EQ(box.title, kNoProgramTitle);
    EXPECT_EQ(box.text, std::string(kNoProgramText) + doc);
  }
}

TEST_F(FakePrograms, RunElevatedStartsWithoutAShell) {
  AddProgram("upgrader", 0);
  // The argument string is split the way SplitCommandLine splits it, so ";touch" and "x" arrive as
  // plain arguments. An unknown program and an empty argument list both give 1.
  EXPECT_EQ(RunElevated("upgrader", "/S \"C:/Program Files\" ;touch x"), 0);
  EXPECT_EQ(Output("upgrader"), "/S\nC:/Program Files\n;touch\nx\n");
  EXPECT_EQ(RunElevated("no-such-program-here", ""), 1);
  EXPECT_EQ(StartProgram({}), 1);
}

// ---- Network drives ----

std::string MountTable(const std::string& netMount) {
  // The kernel writes a blank in a mount point as "\040" (the temporary folder may hold one).
  std::string escaped;
  // The lines follow the /proc/self/mountinfo layout: the mount point is the fifth field and the
  // file system type follows the " - " separator.
  for (char c : netMount) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
  return "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
         "40 22 0:50 / /mnt/my\\040share rw - cifs //server/share rw\n"
         "41 22 0:51 / " + escaped + " rw,relatime - nfs4 server:/export rw\n"
         "42 22 0:52 / /home rw - ext4 /dev/sda2 rw\n";
}

TEST(NetworkDrive, FindsTheLongestMountPoint) {
  // A path belongs to the longest mount point that contains it by whole components, so
  // "/net/database/x" falls to "/". "\040" is read back as a blank, and a relative path gives no
  // mount point and no type.
  std::string table = MountTable("/net/data");
  struct Case {
    const char* path;
    const char* mount;
    const char* type;
  };
  const Case cases[] = {
      {"/net/data/MetaStock/", "/net/data", "nfs4"}, {"/net/data", "/net/data", "nfs4"},
      {"/net/database/x", "/", "ext4"},               {"/mnt/my share/a", "/mnt/my share", "cifs"},
      {"/home/u/file", "/home", "ext4"},             {"relative", "", ""},
  };
  for (const auto& c : cases) {
    std::string type;
    EXPECT_EQ(FindMountPoint(c.path, table, &type), c.mount) << c.path;
    EXPECT_EQ(type, c.type) << c.path;
  }
  // cifs counts as a network file system type; ext4 does not.
  EXPECT_TRUE(IsNetworkFileSystemType("cifs"));
  EXPECT_FALSE(IsNetworkFileSystemType("ext4"));
}

TEST(NetworkDrive, WaitsForAnAbsentNetworkDriveAndLogsOnce) {
  test::TempDir dir;
  test::InstantSleep sleep;
  test::EventCapture events;
  // The mount point lies in the temporary folder and is listed as nfs4, so it counts as a network
  // drive. While its folder is absent, the drive is treated as not answering.
  std::string mount = dir.str() + "net";
  std::string table = MountTable(mount);
  std::vector<std::string> seen;

  // A local path: nothing happens.
  EXPECT_EQ(WaitForNetworkDriveIn("/home/u/ms/", seen, table), 0);
  EXPECT_TRUE(seen.empty());

  // The drive does not answer at all: 16 failures, one second apart, one event.
  EXPECT_EQ(WaitForNetworkDriveIn(mount + "/ms/", seen, table), 0);
  EXPECT_EQ(sleep.Waits(), std::vector<uint32_t>(15, 1000));
  ASSERT_EQ(events.Count(), 1u);
  EXPECT_EQ(events.Events()[0].flags, 1);
  EXPECT_EQ(events.Events()[0].text, "Retrying import from network drive for MetaStock import: " + mount + "/ms/");
  // The mount point is recorded in seen, and the call returns 0 even though the drive never
  // answered.
  EXPECT_EQ(seen, std::vector<std::string>{mount});

  // A drive already waited for is not waited for again.
  EXPECT_EQ(WaitForNetworkDriveIn(mount + "/other/", seen, table), 0);
  EXPECT_EQ(sleep.Waits().size(), 15u);

  // A drive that answers after three seconds.
  seen.clear();
  events.Clear();
  int waits = 0;
  sleep.OnSleep([&](uint32_t) {
    // The folder appears during the third wait, so the next check finds it. The wait ends after
    // three sleeps and still logs one event.
    if (++waits == 3) std::filesystem::create_directory(mount);
  });
  EXPECT_EQ(WaitForNetworkDriveIn(mount + "/ms/", seen, table), 0);
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(events.Count(), 1u);
}

TEST(NetworkDrive, StopRequestEndsTheWait) {
  test::TempDir dir;
  test::InstantSleep sleep;
  test::EventCapture events;
  std::vector<std::string> seen;
  // Setting JobStopRequested during the first wait ends the loop after that one sleep. The flag is
  // reset afterwards so that later tests run normally.
  sleep.OnSleep([&](uint32_t) { JobStopRequested = 1; });
  WaitForNetworkDriveIn(dir.str() + "net/ms", seen, MountTable(dir.str() + "net"));
  EXPECT_EQ(sleep.Waits().size(), 1u);
  JobStopRequested = 0;
}

TEST(PlatformAnswers, RegistryAndDialup) {
  // The expected answers are fixed: no open command for .txt, and 1 from both the write check and
  // the dial-up lookup.
  EXPECT_EQ(GetOpenCommandForExtension(".txt"), "");
  EXPECT_EQ(TestClassesRootWrite(), 1);
  EXPECT_EQ(IsDialupEntryMissing("Work"), 1);
}


// ---- CheckFolderUsable ----

// Real folders that cannot be used, as they hold for root too: a file where the folder or a
// folder of its path must be, a FIFO, a link that leads nowhere. A usable folder is made and
// keeps nothing of the check.
TEST(CheckFolderUsable, TellsTheFolderOrPartThatCannotBeUsed) {
  test::TempDir dir;
  const std::string root = dir.str();
  // A plain file, a FIFO and a dangling link each sit where a folder is needed.
  std::ofstream(root + "file") << "x";
  ASSERT_EQ(::mkfifo((root + "fifo").c_str(), 0600), 0);
  fs::create_symlink(root + "nowhere", root + "dangling");
  const struct {
    std::string folder;
    int error;
    std::string path;
  } cases[] = {
      {root + "file/", ENOTDIR, root + "file"},
      {root + "file/data/system/", ENOTDIR, root + "file"},
      {root + "fifo/", ENOTDIR, root + "fifo"},
      {root + "dangling/", ENOENT, root + "dangling"},
      {root + "dangling/data/", ENOENT, root + "dangling"},
      {"relative/folder/", ENOENT, "relative/folder/"},
  };
  for (const auto& c : cases) {
    // FolderProblem names the first part of the path that fails. That is the file or FIFO with
    // ENOTDIR, or the dangling link with ENOENT; for a relative folder it is the whole path with
    // ENOENT.
    const FolderProblem problem = CheckFolderUsable(c.folder);
    EXPECT_EQ(problem.error, c.error) << c.folder;
    EXPECT_EQ(problem.path, c.path) << c.folder;
  }
  // The dangling link's target is never created.
  EXPECT_FALSE(fs::exists(root + "nowhere"));

  const std::string fresh = root + "a/b/c/";
  // A missing fresh path is created level by level and left empty.
  EXPECT_EQ(CheckFolderUsable(fresh).error, 0);
  EXPECT_TRUE(fs::is_directory(fresh));
  EXPECT_TRUE(fs::is_empty(fresh));
  // Again on the folder that now exists, through a link to it.
  fs::create_directory_symlink(root + "a", root + "link");
  // Checking the existing folder again, this time through a link to it, still succeeds and leaves
  // it empty.
  EXPECT_EQ(CheckFolderUsable(root + "link/b/c").error, 0);
  EXPECT_TRUE(fs::is_empty(fresh));
}

// The cause names the path and says what is wrong, for each kind of failure the system reports.
TEST(CheckFolderUsable, CausesInWords) {
  const std::string path = "/data/Morvelandium Data";
  const struct {
    int error;
    std::string cause;
  } cases[] = {
      {ENOTDIR, "\"" + path + "\" is a file, not a folder."},
      {EEXIST, "\"" + path + "\" is a file, not a folder."},
      {EACCES, "Permission denied: this user may not create, write or read \"" + path + "\"."},
      {EPERM, "Permission denied: this user may not create, write or read \"" + path + "\"."},
      {EROFS, "\"" + path + "\" lies on a read-only file system."},
      {ENOSPC, "The disk that holds \"" + path + "\" is full."},
      {EDQUOT, "The disk that holds \"" + path + "\" is full."},
      {ENOENT, "\"" + path + "\" does not exist and cannot be made (a link that leads nowhere)."},
      {ELOOP, "The links in the path \"" + path + "\" lead in a circle."},
      {EIO, "\"" + path + "\": " + std::string(std::strerror(EIO)) + "."},
      {0, ""},
  };
  // Errors that mean the same thing to the user share one sentence: EEXIST with ENOTDIR, EPERM
  // with EACCES, and EDQUOT with ENOSPC. Unlisted errors use strerror, and 0 gives an empty cause.
  for (const auto& c : cases) EXPECT_EQ(FolderProblemCause({c.error, path}), c.cause) << c.error;
}

}  // namespace
}  // namespace mv
