/*
 * Checks the data-folder routines against real files under the fixture's temporary directory:
 * copying on a worker thread with progress and cancel, moving with roll-back, sizes and file
 * counts, deletion that does not follow links, condition and sector index cleanup, signal date
 * listing and backup requests. Each test builds a tree with MakeDataFolder and WriteFile, runs one
 * routine, then compares the result with a sorted TreeOf listing taken beforehand or spelled out
 * in full. tables_ supplies the library file names that the routines copy or move, and records
 * locks, settings, emptied conditions and backups for the assertions. RecordingMessageBox and
 * InstantSleep collect the message boxes and waits the routines produce, so their texts and
 * lengths can be checked.
 */
#include "core/DataFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "InstallationFixture.h"
#include "core/Files.h"
#include "core/LinkList.h"

namespace mv {
namespace {

using test::MakeDataFolder;
using test::ReadFile;
using test::WriteFile;
namespace fs = std::filesystem;

// Every file and folder below `root`, as relative paths, sorted.
std::vector<std::string> TreeOf(const fs::path& root) {
  std::vector<std::string> out;
  // A missing root lists as empty, so a target that a cancel or a failed move removed compares
  // equal to an empty before-listing.
  if (!fs::exists(root)) return out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    // Folders get a trailing slash so that a folder and a file with the same name differ. A link
    // to a folder gets no slash, and because the iterator is built without
    // follow_directory_symlink, its contents are never listed; this is how the tests see that
    // links were not followed.
    out.push_back(fs::relative(e.path(), root).string() + (e.is_directory() && !e.is_symlink() ? "/" : ""));
  }
  // Sorted because directory iteration order is unspecified, so listings can be compared as whole
  // vectors.
  std::sort(out.begin(), out.end());
  return out;
}

class DataFolderTest : public test::InstallationTest {
 protected:
  // A source installation with files in three standard subfolders, a nested folder, a library
  // file and a folder that is not a standard one.
  std::string MakeSource() {
    // The returned path ends in a slash, the form every routine in these tests is given.
    fs::path src = dir_.path() / "src";
    MakeDataFolder(src);
    WriteFile(src / "Symbols" / "a.txt", "symbols a");
    WriteFile(src / "Symbols" / "US" / "Stock" / "b.txt", "symbols b");
    WriteFile(src / "results" / "r.dbf", "results");
    // A top-level file that the tests name in tables_.libraries to have it carried along with the
    // standard folders.
    WriteFile(src / "mylib.so", "library");
    // Not a standard subfolder, so copies and moves leave it out; after a move it is all that
    // remains in the source.
    WriteFile(src / "private" / "p.txt", "not standard");
    return src.string() + "/";
  }
  // Tests fill libraries here and read back the recorded locks, settings, emptied conditions and
  // backups.
  test::FakeTables tables_;
};

TEST_F(DataFolderTest, CopyKeepsWhatTheTargetHoldsAndCompletesTheProgress) {
  std::string src = MakeSource();
  // The second name climbs out of the source folder, and the copy must not write it beside dst, as
  // the escape.so check confirms.
  tables_.libraries = {"mylib.so", "../escape.so"};
  fs::path dst = dir_.path() / "dst";
  // Files already in the target: a.txt and the ini keep their own contents, while the library file
  // is overwritten by the source's copy.
  WriteFile(dst / "Symbols" / "a.txt", "kept");
  WriteFile(dst / "Morvelandium.ini", "own ini");
  WriteFile(dst / "mylib.so", "old library");

  CopyJob job;
  job.source = src;
  job.target = dst.string() + "/";
  std::thread worker = StartCopyDataFolderThread(job);
  ASSERT_TRUE(worker.joinable());
  // Joining before the checks makes the job's counters and progress final.
  worker.join();

  EXPECT_EQ(job.done.load(), 1);
  EXPECT_EQ(ReadFile(dst / "Symbols" / "a.txt"), "kept");
  EXPECT_EQ(ReadFile(dst / "Morvelandium.ini"), "own ini");
  EXPECT_EQ(ReadFile(dst / "Symbols" / "US" / "Stock" / "b.txt"), "symbols b");
  EXPECT_EQ(ReadFile(dst / "system" / "cfg.dbf"), "cfg");
  EXPECT_EQ(ReadFile(dst / "mylib.so"), "library");  // library files are copied over
  EXPECT_FALSE(fs::exists(dst / "private"));
  EXPECT_FALSE(fs::exists(dir_.path() / "escape.so"));
  // The library list was read while the tables were locked, and from the source folder only.
  EXPECT_TRUE(tables_.lockedDuringLibraryRead);
  EXPECT_EQ(tables_.libraryFolders, std::vector<std::string>{src});

  // Seven files in the source tree: the four in standard folders are counted as they go.
  EXPECT_EQ(job.total.load(), 7);
  EXPECT_EQ(job.copied.load(), 4);
  // Progress keeps the last shown state, which fits a show made with copied at 3, as in
  // ProgressTexts: file 3+1 of 7, (3+1)*100/7 = 57 after truncation, and bar position 3+2 = 5 on a
  // maximum equal to the total.
  CopyProgress p = job.Progress();
  EXPECT_EQ(p.fileText, "Copying file 4 of 7");
  EXPECT_EQ(p.percentText, "57% Complete");
  EXPECT_EQ(p.barMaximum, 7);
  EXPECT_EQ(p.barPosition, 5);
}

// A library file at the target that is a link is replaced by the copy; what it pointed to
// stays as it was.
TEST_F(DataFolderTest, LibraryCopyReplacesALinkWithoutWritingThroughIt) {
  std::string src = MakeSource();
  tables_.libraries = {"mylib.so"};
  fs::path dst = dir_.path() / "dst";
  fs::create_directories(dst);
  WriteFile(dir_.path() / "victim.so", "keep");
  // The target's library path is a link to a file outside the target.
  fs::create_symlink(dir_.path() / "victim.so", dst / "mylib.so");

  CopyJob job;
  job.source = src;
  job.target = dst.string() + "/";
  std::thread worker = StartCopyDataFolderThread(job);
  worker.join();

  // Writing through the link would have changed victim.so.
  EXPECT_EQ(ReadFile(dir_.path() / "victim.so"), "keep");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dst / "mylib.so")));
  EXPECT_EQ(ReadFile(dst / "mylib.so"), "library");
}

TEST_F(DataFolderTest, ProgressTexts) {
  struct Case {
    int32_t total, copied;
    const char* file;
    const char* percent;
    int32_t barMax, barPos;
  };
  // The rows fit this rule: the file number is copied+1 capped at the total, the percent is
  // (copied+1)*100/total truncated (2*100/3 = 66), and the bar position is copied+2. Once the file
  // number reaches the total, both bar fields become 100000.
  const Case cases[] = {
      {4, 0, "Copying file 1 of 4", "25% Complete", 4, 2},
      {3, 1, "Copying file 2 of 3", "66% Complete", 3, 3},
      {4, 3, "Copying file 4 of 4", "100% Complete", 100000, 100000},
      {4, 9, "Copying file 4 of 4", "100% Complete", 100000, 100000},  // never beyond the total
  };
  for (const Case& c : cases) {
    CopyJob job;
    job.total = c.total;
    job.copied = c.copied;
    // Preset to the total, so the check shows whether ShowCopyProgress replaces it at the end.
    job.progress.barMaximum = c.total;
    ShowCopyProgress(job);
    CopyProgress p = job.Progress();
    EXPECT_EQ(p.fileText, c.file);
    EXPECT_EQ(p.percentText, c.percent);
    EXPECT_EQ(p.barMaximum, c.barMax);
    EXPECT_EQ(p.barPosition, c.barPos);
  }
}

TEST_F(DataFolderTest, CancelTakesBackOnlyWhatTheCopyAdded) {
  std::string src = MakeSource();
  tables_.libraries = {"mylib.so"};
  // Runs once into a new folder and once into one that already holds files, so the undo must tell
  // added files from existing ones.
  for (bool targetExisted : {false, true}) {
    SCOPED_TRACE(targetExisted);
    // The extra inst level makes the copy create two folders, and the cancel must remove both when
    // they were new.
    fs::path dst = dir_.path() / (targetExisted ? "dst-old" : "dst-new") / "inst";
    if (targetExisted) {
      WriteFile(dst / "Symbols" / "mine.txt", "mine");
      WriteFile(dst / "notes.txt", "notes");
    }
    std::vector<std::string> before = TreeOf(dst);

    CopyJob job;
    job.source = src;
    job.target = dst.string() + "/";
    std::vector<std::string> texts;
    // Called on each progress update, including the one before counting, as the first recorded
    // text shows.
    job.onProgress = [&](CopyJob& j) {
      texts.push_back(j.progress.fileText);
      if (j.copied.load() == 2) j.cancel = 1;  // after two files were copied
    };
    // Run on this thread, so the callback and the checks need no join.
    CopyDataFolderThread(job);

    EXPECT_EQ(job.done.load(), 1);
    EXPECT_EQ(texts.front(), "Calculating Number of Files ...");
    // The update that set cancel was shown with copied at 2, and no update followed it.
    EXPECT_EQ(texts.back(), "Copying file 3 of 7");
    EXPECT_EQ(TreeOf(dst), before);
    if (!targetExisted) {
      EXPECT_FALSE(fs::exists(dst.parent_path())) << "created parents go too";
    }
    // Undoing touches only the target; the source keeps its files.
    EXPECT_EQ(ReadFile(fs::path(src) / "Symbols" / "a.txt"), "symbols a");
  }
}

TEST_F(DataFolderTest, CopyIntoItsOwnSubfolderStopsAtTheTarget) {
  std::string src = MakeSource();
  WriteFile(fs::path(src) / "backups" / "old.zip", "zip");
  CopyJob job;
  job.source = src;
  // The target lies inside the source's backups folder, which is itself copied.
  job.target = src + "backups/copy/";
  CopyDataFolderThread(job);
  EXPECT_EQ(ReadFile(fs::path(src) / "backups" / "copy" / "backups" / "old.zip"), "zip");
  // The copy does not descend into the folder it is writing, so no copy/backups/copy chain forms.
  EXPECT_FALSE(fs::exists(fs::path(src) / "backups" / "copy" / "backups" / "copy"));
}

TEST_F(DataFolderTest, CopyFolderTreeDoesNotFollowLinks) {
  fs::path outside = dir_.path() / "outside";
  WriteFile(outside / "secret.txt", "secret");
  fs::path src = dir_.path() / "tree";
  WriteFile(src / "f.txt", "f");
  fs::create_directory_symlink(outside, src / "linkdir");
  fs::create_symlink(outside / "secret.txt", src / "link.txt");
  // Returns 0 with a null third argument, and both links, the one to a folder and the one to a
  // file, are left out of the copy.
  ASSERT_EQ(CopyFolderTree(src.string() + "/", (dir_.path() / "copy").string() + "/", nullptr), 0);
  EXPECT_EQ(TreeOf(dir_.path() / "copy"), std::vector<std::string>{"f.txt"});
}

TEST_F(DataFolderTest, MoveMovesTheStandardPartsLibrariesAndIni) {
  std::string src = MakeSource();
  // missing.so is not in the source, yet the move still succeeds and shows no message.
  tables_.libraries = {"mylib.so", "missing.so"};
  fs::path dst = dir_.path() / "new" / "inst";
  test::RecordingMessageBox boxes;
  ASSERT_EQ(MoveDataFolder(src, dst.string() + "/", 0), 0);
  EXPECT_EQ(boxes.Count(), 0u);
  // The standard folders, the listed library and the ini all arrive in the newly created nested
  // target.
  EXPECT_EQ(TreeOf(dst), (std::vector<std::string>{"Morvelandium.ini", "Symbols/", "Symbols/US/", "Symbols/US/Stock/",
                                                   "Symbols/US/Stock/b.txt", "Symbols/a.txt", "mylib.so", "results/",
                                                   "results/r.dbf", "system/", "system/cfg.dbf"}));
  EXPECT_EQ(TreeOf(src), (std::vector<std::string>{"private/", "private/p.txt"}));
}

TEST_F(DataFolderTest, FailedMoveMovesEverythingBack) {
  struct Case {
    const char* blocker;  // what already stands in the target
    bool folder;
    const char* text;
    const char* title;
  };
  // One case blocks a folder and the other a library file; each must fail, report once, and leave
  // the source as it was.
  const Case cases[] = {
      {"Sectors", true, "Unable to move directory: %sSectors. You may wish to try a Copy instead.",
       "Error Moving Directory"},
      {"mylib.so", false, "Unable to move file: %smylib.so. You may wish to try a Copy instead.", "Error Moving File"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocker);
    // Each case starts clean, since the previous case's blocker would otherwise still stand in the
    // target.
    fs::remove_all(dir_.path() / "src");
    fs::remove_all(dir_.path() / "dst");
    std::string src = MakeSource();
    // Gives the source a Sectors folder for the blocking folder to collide with.
    WriteFile(fs::path(src) / "Sectors" / "s.txt", "sectors");
    tables_.libraries = {"mylib.so"};
    std::vector<std::string> before = TreeOf(src);
    fs::path dst = dir_.path() / "dst";
    if (c.folder) {
      fs::create_directories(dst / c.blocker);
    } else {
      WriteFile(dst / c.blocker, "theirs");
    }

    test::RecordingMessageBox boxes;
    EXPECT_EQ(MoveDataFolder(src, dst.string() + "/", 0), 1);
    ASSERT_EQ(boxes.Count(), 1u);
    char expected[512];
    std::snprintf(expected, sizeof expected, c.text, src.c_str());
    // rfind at position 0 tests that the box text starts with the formatted message; the system's
    // error text follows it.
    EXPECT_EQ(boxes.Boxes()[0].text.rfind(expected, 0), 0u) << boxes.Boxes()[0].text;
    EXPECT_NE(boxes.Boxes()[0].text.find("File exists"), std::string::npos);
    EXPECT_EQ(boxes.Boxes()[0].title, c.title);
    EXPECT_EQ(boxes.Boxes()[0].flags, MB_OK | MB_ICONWARNING);
    // Whatever moved before the failure was moved back: the source is whole, and the target holds
    // only the blocker.
    EXPECT_EQ(TreeOf(src), before);
    EXPECT_EQ(TreeOf(dst), std::vector<std::string>{std::string(c.blocker) + (c.folder ? "/" : "")});

    test::RecordingMessageBox quiet;
    // A third argument of 1 gives the same failure and roll-back without showing a message box.
    EXPECT_EQ(MoveDataFolder(src, dst.string() + "/", 1), 1);
    EXPECT_EQ(quiet.Count(), 0u);
    EXPECT_EQ(TreeOf(src), before);
  }
  // A source holding only the leftover blocker file also fails, and no target folder is created.
  EXPECT_EQ(MoveDataFolder((dir_.path() / "dst").string() + "/", (dir_.path() / "x").string() + "/", 0), 1);
  EXPECT_FALSE(fs::exists(dir_.path() / "x"));
}

// Temporary folder under /dev/shm, a memory file system on Linux, used to get a target on another
// device; path stays empty when mkdtemp fails.
class ShmDir {
 public:
  ShmDir() {
    char name[] = "/dev/shm/mvtestXXXXXX";
    // mkdtemp replaces the XXXXXX in name itself, so on success name is the created path.
    if (::mkdtemp(name)) path = name;
  }
  ~ShmDir() {
    if (!path.empty()) fs::remove_all(path);
  }
  fs::path path;
};

bool OnOtherFileSystem(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  // Different st_dev values mean different file systems; a failing stat counts as the same one,
  // which makes the caller skip.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev != sb.st_dev;
}

TEST_F(DataFolderTest, MoveAcrossFileSystemsCopiesThenDeletes) {
  ShmDir other;
  if (other.path.empty() || !OnOtherFileSystem(dir_.path(), other.path)) GTEST_SKIP() << "no second file system";
  std::string src = MakeSource();
  tables_.libraries = {"mylib.so"};
  // A relative link, expected to arrive as a link with the same target text rather than as a copy
  // of a.txt.
  fs::create_symlink("a.txt", fs::path(src) / "Symbols" / "link");
  // Narrowed permissions, checked on the moved file to show that modes are carried across.
  fs::permissions(fs::path(src) / "results" / "r.dbf", fs::perms::owner_read | fs::perms::owner_write);
  std::vector<std::string> before = TreeOf(src);

  fs::path dst = other.path / "inst";
  ASSERT_EQ(MoveDataFolder(src, dst.string() + "/", 1), 0);
  EXPECT_EQ(TreeOf(src), (std::vector<std::string>{"private/", "private/p.txt"}));
  EXPECT_EQ(ReadFile(dst / "Symbols" / "US" / "Stock" / "b.txt"), "symbols b");
  EXPECT_EQ(fs::read_symlink(dst / "Symbols" / "link"), "a.txt");
  EXPECT_EQ(fs::status(dst / "results" / "r.dbf").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // Something that cannot be copied (a pipe) in the third folder: all goes back, and the
  // target folder the move created goes too.
  std::string src2 = (dir_.path() / "src2").string() + "/";
  MakeDataFolder(src2);
  WriteFile(fs::path(src2) / "Symbols" / "a.txt", "a");
  fs::create_directories(fs::path(src2) / "Sectors");
  ASSERT_EQ(::mkfifo((src2 + "Sectors/pipe").c_str(), 0600), 0);
  std::vector<std::string> before2 = TreeOf(src2);
  test::RecordingMessageBox boxes;
  EXPECT_EQ(MoveDataFolder(src2, (other.path / "inst2").string() + "/", 0), 1);
  EXPECT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(TreeOf(src2), before2);
  EXPECT_FALSE(fs::exists(other.path / "inst2"));
}

TEST_F(DataFolderTest, SizesAndCounts) {
  fs::path d = dir_.path() / "inst";
  WriteFile(d / "system" / "cfg.dbf", "12345");
  WriteFile(d / "system" / "sub" / "x.dbf", "123");
  WriteFile(d / "prices" / "1.prc", "1234567890");
  WriteFile(d / "other" / "big.bin", std::string(1000, 'b'));
  WriteFile(d / "top.txt", "12");
  WriteFile(dir_.path() / "outside" / "huge.bin", std::string(5000, 'h'));
  fs::create_directory_symlink(dir_.path() / "outside", d / "prices" / "link");
  std::string folder = d.string() + "/";

  // The folder size counts only files directly in system, so cfg.dbf's 5 bytes; the tree size adds
  // sub/x.dbf's 3 bytes for a total of 8.
  EXPECT_EQ(GetFolderSize(folder + "system/"), 5);
  EXPECT_EQ(GetTreeSize(folder + "system/"), 8);
  EXPECT_EQ(CountFolderFiles(folder + "system/"), 1);
  EXPECT_EQ(CountTreeFiles(folder + "system/"), 2);
  // 18 is system's 8 bytes plus prices' 10; other/ and top.txt lie outside the standard
  // subfolders.
  EXPECT_EQ(GetDataFolderSize(folder), 18);  // only the standard subfolders; links not followed
  // Whole tree: 8 + 10 + 1000 + 2 = 1020; the 5000-byte file behind the prices link is not
  // counted.
  EXPECT_EQ(GetTreeSize(folder), 1020);
  // A missing folder counts as 0 files rather than failing.
  EXPECT_EQ(CountTreeFiles(folder + "missing/"), 0);
}

TEST_F(DataFolderTest, DeleteFolderTreeRemovesDeepestFirstAndNeverFollowsLinks) {
  fs::path outside = dir_.path() / "outside";
  WriteFile(outside / "keep.txt", "keep");
  fs::path d = dir_.path() / "Tree";
  // Nested folders with neighbouring names (b and b-c, a and A) and a backslash in a name, all of
  // which must go.
  WriteFile(d / "a" / "b" / "c" / "deep.txt");
  WriteFile(d / "a" / "b-c" / "x.txt");
  WriteFile(d / "A" / "upper.txt");
  WriteFile(d / "back\\slash" / "in.txt");  // "\" is part of a name here, not a separator
  WriteFile(d / "top.txt");
  fs::create_directory_symlink(outside, d / "a" / "link");
  fs::create_symlink(outside / "keep.txt", d / "a" / "b" / "filelink");

  EXPECT_EQ(DeleteFolderTree(d.string() + "/"), 0);
  EXPECT_FALSE(fs::exists(d));
  EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");
  EXPECT_EQ(DeleteFolderTree(d.string() + "/"), 0);  // nothing there

  // A folder that is a link is not followed.
  fs::create_directory_symlink(outside, dir_.path() / "dirlink");
  // Both calls return 1 for a folder path that is a link, and the folder it points to keeps its
  // file.
  EXPECT_EQ(DeleteFolderAndFiles((dir_.path() / "dirlink").string() + "/"), 1);
  EXPECT_EQ(DeleteFolderTree((dir_.path() / "dirlink").string() + "/"), 1);
  EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");
}

TEST_F(DataFolderTest, DeleteHelpers) {
  fs::path d = dir_.path() / "idx";
  WriteFile(d / "Tech.idx");
  WriteFile(d / "Banks.IDX");
  WriteFile(d / "notes.txt");
  fs::create_directories(d / "sub.idx");
  // The pattern matches Tech.idx and Banks.IDX regardless of case, and leaves the folder sub.idx
  // alone.
  EXPECT_EQ(DeleteMatchingFiles(d.string() + "/", "*.idx"), 0);
  EXPECT_EQ(TreeOf(d), (std::vector<std::string>{"notes.txt", "sub.idx/"}));
  // A missing folder is not an error.
  EXPECT_EQ(DeleteMatchingFiles((dir_.path() / "none").string() + "/", "*"), 0);

  EXPECT_EQ(DeleteFolderAndFiles((dir_.path() / "none").string() + "/"), 0);
  // Returns 1 because the folder cannot be removed while sub.idx is in it, though its files are
  // deleted.
  EXPECT_EQ(DeleteFolderAndFiles(d.string() + "/"), 1);  // sub.idx is still in it
  EXPECT_EQ(TreeOf(d), std::vector<std::string>{"sub.idx/"});

  // Records each requested wait instead of sleeping.
  test::InstantSleep sleep;
  WriteFile(dir_.path() / "rm" / "f1");
  WriteFile(dir_.path() / "rm" / "s" / "f2");
  fs::create_directories(dir_.path() / "rm" / "empty");
  EXPECT_EQ(RemoveFolderRecursive((dir_.path() / "rm").string() + "/"), 0);
  EXPECT_FALSE(fs::exists(dir_.path() / "rm"));
  // Files of rm and of s, then each of the three folders.
  EXPECT_EQ(sleep.Waits(), (std::vector<uint32_t>{10, 10, 10, 10, 10}));
}

TEST_F(DataFolderTest, ConditionFilesAndSectorIndexes) {
  // Conditions live under PricesPath when it is set.
  PricesPath = DataFolder() + "prices/";
  std::string conditions = GetConditionsFolder();
  EXPECT_EQ(conditions, DataFolder() + "prices/Conditions/");
  // Without a prices folder of its own the program uses the data folder's standard one, the
  // same folder that a copy or a move of the data folder carries.
  PricesPath.clear();
  EXPECT_EQ(GetConditionsFolder(), DataFolder() + kStandardSubfolders[4] + "/Conditions/");
  PricesPath = DataFolder() + "prices/";
  WriteFile(conditions + "1.cnd");
  WriteFile(conditions + "2.cnd");
  // A nonzero counter that the deletion must reset.
  tables_.settings[{SettingsDatabase::Securities, SETTING_CONDITIONS_COUNTER}] = 17;

  // Empties the conditions folder but keeps it, and empties the table once under the lock, which
  // is released again (depth back to 0).
  EXPECT_EQ(DeleteConditionFiles(), 0);
  EXPECT_TRUE(fs::is_directory(conditions));
  EXPECT_TRUE(fs::is_empty(conditions));
  EXPECT_EQ(tables_.conditionsEmptied, 1);
  EXPECT_TRUE(tables_.lockedDuringEmpty);
  EXPECT_EQ(tables_.lockDepth, 0);
  EXPECT_EQ((tables_.settings[{SettingsDatabase::Securities, SETTING_CONDITIONS_COUNTER}]), 0);

  std::string indexes = PricesPath + "Indexes/";
  WriteFile(indexes + "Tech.idx");
  WriteFile(indexes + "keep.txt");
  WriteFile(conditions + "3.cnd");
  tables_.settings[{SettingsDatabase::Securities, SETTING_CONDITIONS_COUNTER}] = 3;
  // Deletes only the .idx files from the index folder; it also removes the conditions folder
  // itself, empties the table a second time and resets the counter.
  EXPECT_EQ(DeleteSectorIndexFiles(indexes), 0);
  EXPECT_EQ(TreeOf(indexes), std::vector<std::string>{"keep.txt"});
  EXPECT_FALSE(fs::exists(conditions));
  EXPECT_EQ(tables_.conditionsEmptied, 2);
  EXPECT_EQ((tables_.settings[{SettingsDatabase::Securities, SETTING_CONDITIONS_COUNTER}]), 0);
}

TEST_F(DataFolderTest, SignalDateFilesAreSortedUniqueDates) {
  // Month-first order, which sets the form of each entry's dateText.
  DayFirstDates = 0;
  std::string folder = DataFolder() + "RIVidirav/Daily/";
  WriteFile(folder + "20240315.csv");
  WriteFile(folder + "20240314.CSV");
  // Only eight-digit names that are real dates with a .csv extension, in either case, are listed;
  // the other files are skipped.
  WriteFile(folder + "notes.csv");
  WriteFile(folder + "20240230.csv");  // no such day
  WriteFile(folder + "2024031.csv");
  WriteFile(folder + "20240316.txt");
  LinkList list;
  EXPECT_EQ(ListSignalDateFiles("Daily", list), 0);
  // Entries compare as 32-bit integers, so the list comes out in date order.
  EXPECT_EQ(list.compareMode, LINKLIST_COMPARE_INT32);
  std::vector<std::string> seen;
  for (auto* f = static_cast<SignalDateFile*>(LinkListFirst(list)); f;
       f = static_cast<SignalDateFile*>(LinkListNext(list))) {
    seen.push_back(std::to_string(f->date) + " " + f->dateText + " " + f->path);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"20240314 03/14/2024 " + folder + "20240314.CSV",
                                            "20240315 03/15/2024 " + folder + "20240315.csv"}));

  // A date file one level up, which a name that leaves Daily could reach.
  WriteFile(DataFolder() + "RIVidirav/20240101.csv");
  for (const char* bad : {"..", "../Daily", "", "a/b"}) {
    // Names that are empty, climb out of the folder or hold a separator fail, and the list filled
    // by the earlier call is left empty.
    EXPECT_EQ(ListSignalDateFiles(bad, list), 1) << bad;
    EXPECT_EQ(list.count, 0);
  }
}

TEST_F(DataFolderTest, BackupRunsThroughTheRegisteredRoutine) {
  std::string message;
  EXPECT_EQ(RunBackupRequest(DataFolder(), "/tmp/b.zip", message), 0);
  EXPECT_EQ(message, "Backup Complete");
  ASSERT_EQ(tables_.backups.size(), 1u);
  EXPECT_EQ(tables_.backups[0].kind, 2);
  EXPECT_EQ(tables_.backups[0].dataFolder, DataFolder());
  EXPECT_EQ(tables_.backups[0].backupFile, "/tmp/b.zip");
}

}  // namespace
}  // namespace mv
