/*
 * Exercises the zip layer end to end on real files in temporary folders. It covers extraction with
 * and without overwrite, refusal of entries or target-folder links that would reach outside, error
 * texts, writing archives with the backup comment, cancel from a status box, the comment layout
 * and CRC-32. MakeZip builds archives with libzip directly so that names and link entries can be
 * chosen freely. Writing goes through CreateZipFile, then the Add calls, then one Close call, in
 * that order. CancelWhenRunning runs a long operation on a worker thread and confirms Cancel once
 * a file on disk shows the operation is under way.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/StatusDialog.h"
#include "core/Zip.h"
#include "support/TestSeams.h"

namespace mv {
namespace {
namespace fs = std::filesystem;

// Returns the whole file as bytes; binary mode keeps content as stored.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
  // Creates missing parent folders first so tests can name nested paths directly.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

struct RawEntry {
  std::string name;
  std::string data;
  // When set, MakeZip marks the entry as a Unix symbolic link whose target is data.
  bool link = false;
};

// Builds a zip directly with libzip, so that entries can carry names our writer never makes.
void MakeZip(const fs::path& path, const std::vector<RawEntry>& entries, const std::string& comment = "") {
  int err = 0;
  // ZIP_TRUNCATE empties any file already at path, so one path can be reused between cases.
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  for (const RawEntry& e : entries) {
    // The last argument 0 tells libzip not to free the buffer, and libzip reads it at zip_close.
    // The entries must outlive that call, which the caller's vector does.
    zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    // ZIP_FL_ENC_RAW stores the name bytes without encoding conversion.
    zip_int64_t index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
    ASSERT_GE(index, 0) << e.name;
    if (e.link) {
      // The Unix file mode sits in the upper 16 bits of the external attributes; S_IFLNK | 0777
      // makes the entry a link.
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
  }
  if (!comment.empty()) zip_set_archive_comment(za, comment.data(), static_cast<zip_uint16_t>(comment.size()));
  // zip_close writes the archive. A failing ASSERT in this void helper returns only from the
  // helper.
  ASSERT_EQ(zip_close(za), 0);
}

TEST(Zip, ExtractsWithSubfoldersAndHonoursOverwriteFlag) {
  test::TempDir dir;
  fs::path zip = dir.path() / "a.zip";
  // Covers a plain file, a subfolder, a backslash-separated name and a folder entry ending in a
  // slash.
  MakeZip(zip, {{"top.txt", "new top"}, {"sub/inner.txt", "inner"}, {"win\\style.txt", "bs"}, {"empty/", ""}});
  fs::path out = dir.path() / "out";
  fs::create_directories(out);
  WriteFile(out / "top.txt", "old top");

  std::string error;
  ASSERT_EQ(ExtractZipNoOverwrite(zip.string(), out.string(), error), 0) << error;
  // The no-overwrite call keeps the existing top.txt but still writes the new files.
  EXPECT_EQ(ReadFile(out / "top.txt"), "old top");
  EXPECT_EQ(ReadFile(out / "sub" / "inner.txt"), "inner");
  // The backslash is taken as a folder separator.
  EXPECT_EQ(ReadFile(out / "win" / "style.txt"), "bs");
  EXPECT_TRUE(fs::is_directory(out / "empty"));

  ASSERT_EQ(ExtractZip(zip.string(), out.string(), error), 0) << error;
  // A plain extract replaces the file written before.
  EXPECT_EQ(ReadFile(out / "top.txt"), "new top");
}

TEST(Zip, RefusesEntriesThatLeaveTheFolderAndWritesNothing) {
  // Each archive puts a harmless entry first, then one that leaves the folder. The ways out are
  // '..', a nested '..', an absolute path, a backslash '..' and a link to a folder outside.
  const std::vector<RawEntry> bad[] = {
      {{"ok.txt", "fine"}, {"../escape.txt", "evil"}},
      {{"ok.txt", "fine"}, {"sub/../../escape.txt", "evil"}},
      {{"ok.txt", "fine"}, {"/tmp/escape.txt", "evil"}},
      {{"ok.txt", "fine"}, {"..\\escape.txt", "evil"}},
      {{"ok.txt", "fine"}, {"link", "/etc", true}},
  };
  for (const auto& entries : bad) {
    test::TempDir dir;
    fs::path zip = dir.path() / "bad.zip";
    MakeZip(zip, entries);
    // Extracting two levels down lets an escape by one '..' land in out/, where the test checks
    // for it.
    fs::path out = dir.path() / "out" / "inner";
    fs::create_directories(out);
    std::string error;
    EXPECT_EQ(ExtractZip(zip.string(), out.string(), error), 1) << entries.back().name;
    EXPECT_NE(error.find("Unsafe entry"), std::string::npos) << error;
    // ok.txt is absent, so the entries are checked before any is written.
    EXPECT_FALSE(fs::exists(out / "ok.txt")) << entries.back().name;
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "escape.txt"));
    EXPECT_FALSE(fs::exists(out / "link"));
  }
}

// Links in the target folder: a folder link never lets folders or files appear outside, a link
// at an entry's name is refused, and a link planted under an entry's temporary name is skipped,
// never written through.
TEST(Zip, RefusesToWriteThroughALinkInTheTargetFolder) {
  test::TempDir dir;
  fs::path outside = dir.path() / "outside";
  fs::path out = dir.path() / "out";
  fs::create_directories(outside);
  fs::create_directories(out);
  // out/sub links to outside, and out/file.txt links to a file there; the entries below aim
  // through or at these links.
  fs::create_directory_symlink(outside, out / "sub");
  WriteFile(outside / "victim.txt", "keep");
  fs::create_symlink(outside / "victim.txt", out / "file.txt");

  fs::path zip = dir.path() / "z.zip";
  std::string error;
  // A file or folder under the folder link, at any depth, and a file at the file link's name are
  // each refused.
  for (const char* entry : {"sub/planted.txt", "sub/deeper/planted.txt", "sub/made/", "file.txt"}) {
    MakeZip(zip, {{entry, "evil"}});
    EXPECT_EQ(ExtractZip(zip.string(), out.string(), error), 1) << entry;
    EXPECT_NE(error.find("Unsafe entry"), std::string::npos) << error;
  }
  std::vector<std::string> inOutside;
  for (auto& e : fs::directory_iterator(outside)) inOutside.push_back(e.path().filename().string());
  // outside still holds only victim.txt with its text, so no refused entry created anything there.
  EXPECT_EQ(inOutside, std::vector<std::string>{"victim.txt"});
  EXPECT_EQ(ReadFile(outside / "victim.txt"), "keep");

  // Links are planted at the temporary name and at the next numbered one. made.txt does not exist,
  // so writing through the second link would create it.
  fs::create_symlink(outside / "victim.txt", out / "new.txt.unzip-tmp");
  fs::create_symlink(outside / "made.txt", out / "new.txt.unzip-tmp1");
  MakeZip(zip, {{"new.txt", "data"}});
  // Extraction still succeeds: the planted names are passed over, not written through or removed.
  ASSERT_EQ(ExtractZip(zip.string(), out.string(), error), 0) << error;
  EXPECT_EQ(ReadFile(outside / "victim.txt"), "keep");
  EXPECT_FALSE(fs::exists(outside / "made.txt"));
  // new.txt ends up as a regular file holding the data, and no further numbered temporary file is
  // left behind.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(out / "new.txt")));
  EXPECT_EQ(ReadFile(out / "new.txt"), "data");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out / "new.txt.unzip-tmp")));
  EXPECT_FALSE(fs::exists(out / "new.txt.unzip-tmp2"));
}

TEST(Zip, FailuresCarryTheirTexts) {
  test::TempDir dir;
  std::string error;
  // Each failure returns 1 and sets a fixed text for a missing archive, unreadable bytes or a
  // missing target.
  EXPECT_EQ(ExtractZip((dir.path() / "missing.zip").string(), dir.str(), error), 1);
  EXPECT_EQ(error, "Unable to open compressed file.");

  WriteFile(dir.path() / "not.zip", std::string(200, 'x'));
  EXPECT_EQ(ExtractZip((dir.path() / "not.zip").string(), dir.str(), error), 1);
  EXPECT_EQ(error, "The compressed file could not be read.");

  MakeZip(dir.path() / "a.zip", {{"a.txt", "a"}});
  EXPECT_EQ(ExtractZip((dir.path() / "a.zip").string(), (dir.path() / "nofolder").string(), error), 1);
  EXPECT_EQ(error, "Target directory does not exist.");

  // Known codes map to fixed texts. Any other code, negative ones too, gives 'Undefined
  // compression error:' with the number.
  EXPECT_EQ(ZipErrorText(2), "The compressed file contains and old compression method and could not be read.");
  EXPECT_EQ(ZipErrorText(8), "User break;");
  EXPECT_EQ(ZipErrorText(-1), "Undefined compression error: -1");
  EXPECT_EQ(ZipErrorText(77), "Undefined compression error: 77");
}

TEST(Zip, WritesFilesAndFoldersAndReadsTheCommentBack) {
  test::TempDir dir;
  fs::path data = dir.path() / "data";
  WriteFile(data / "system" / "cfg.dbf", "cfg");
  WriteFile(data / "prices" / "1.prc", "prc");
  WriteFile(data / "notes.txt", "notes");
  // The name starts with '..' but is not a '..' step, so it must be kept, not refused.
  WriteFile(data / "sub" / "..dots.txt", "dots");  // a name that begins with "..", below the base
  fs::path zip = dir.path() / "backup.zip";
  // A file already at the archive path is replaced by the new archive.
  WriteFile(zip, "an old file in the way");

  std::string error;
  ASSERT_EQ(CreateZipFile(zip.string(), error), 0) << error;
  // Stores notes.txt under a different name in the archive.
  ASSERT_EQ(AddFileToZip((data / "notes.txt").string(), "renamed.txt", error), 0);
  // Adds each file under data, including subfolders, named relative to data, so notes.txt goes in
  // a second time under its own name.
  ASSERT_EQ(AddWildcardToZip((data / "*.*").string(), data.string(), error, 1), 0);
  // A missing source returns 1 without spoiling the open archive, which still closes with 0.
  EXPECT_EQ(AddFileToZip((data / "none.txt").string(), "none.txt", error), 1);
  ASSERT_EQ(CloseZipWithBackupComment(error), 0) << error;

  std::string comment;
  ASSERT_EQ(ReadZipComment(zip.string(), comment, error), 0);
  // The comment is the fixed prefix followed by 14 date-time digits and 10 more digits, as
  // BackupCommentLayout shows.
  EXPECT_EQ(comment.rfind("Morvelandium Backup File: 9457612", 0), 0u) << comment;
  EXPECT_EQ(comment.size(), std::string("Morvelandium Backup File: 9457612").size() + 14 + 10);

  fs::path out = dir.path() / "restored";
  fs::create_directories(out);
  ASSERT_EQ(ExtractZip(zip.string(), out.string(), error), 0) << error;
  EXPECT_EQ(ReadFile(out / "renamed.txt"), "notes");
  EXPECT_EQ(ReadFile(out / "system" / "cfg.dbf"), "cfg");
  EXPECT_EQ(ReadFile(out / "prices" / "1.prc"), "prc");
  EXPECT_EQ(ReadFile(out / "notes.txt"), "notes");
  EXPECT_EQ(ReadFile(out / "sub" / "..dots.txt"), "dots");

  // A close without a sequence is refused; a comment over 100 characters is cut.
  EXPECT_EQ(CloseZipFile(error), 1);
  // A 150-character comment comes back as its first 100.
  MakeZip(dir.path() / "long.zip", {{"a", "a"}}, std::string(150, 'c'));
  ASSERT_EQ(ReadZipComment((dir.path() / "long.zip").string(), comment, error), 0);
  EXPECT_EQ(comment, std::string(100, 'c'));
  MakeZip(dir.path() / "none.zip", {{"a", "a"}});
  // When the archive has no comment, ReadZipComment clears the output instead of leaving the old
  // text.
  comment = "stale";
  ASSERT_EQ(ReadZipComment((dir.path() / "none.zip").string(), comment, error), 0);
  EXPECT_EQ(comment, "");
}

TEST(Zip, AZipWithNothingListedIsStillWrittenWithItsComment) {
  test::TempDir dir;
  std::string error, comment;
  // Runs once with a plain close and once with the backup comment; each writes an archive with no
  // entries.
  for (bool withComment : {false, true}) {
    fs::path zip = dir.path() / (withComment ? "backup.zip" : "plain.zip");
    ASSERT_EQ(CreateZipFile(zip.string(), error), 0) << error;
    ASSERT_EQ(withComment ? CloseZipWithBackupComment(error) : CloseZipFile(error), 0) << error;
    ASSERT_TRUE(fs::exists(zip));
    comment = "stale";
    ASSERT_EQ(ReadZipComment(zip.string(), comment, error), 0) << error;
    if (withComment) {
      EXPECT_EQ(comment.rfind("Morvelandium Backup File: 9457612", 0), 0u) << comment;
    } else {
      EXPECT_EQ(comment, "");
    }
    fs::path out = dir.path() / "out";
    fs::create_directories(out);
    EXPECT_EQ(ExtractZip(zip.string(), out.string(), error), 0) << error;
    // An archive with no entries extracts to nothing.
    EXPECT_TRUE(fs::is_empty(out));
  }
}

// True once a file of `folder` has a name that contains `part`.
bool FolderHasFileNamed(const fs::path& folder, const std::string& part) {
  // The error_code overload makes a missing folder count as no match instead of throwing.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().find(part) != std::string::npos) return true;
  }
  return false;
}

// Runs `work` on a second thread and, once `running()` shows it is part way, confirms Cancel
// of a status box whose task runs a zip operation. Returns what `work` returned.
int CancelWhenRunning(const std::function<int()>& work, const std::function<bool()>& running,
                      StatusRequest& request) {
  // Marks the request as running a zip operation before the worker starts.
  request.zipRunning = 1;
  int result = -1;
  std::thread worker([&] { result = work(); });
  bool seen = false;
  // Polls every 100 µs for up to 60 s. If the operation ends before it is seen, Cancel is never
  // confirmed and the check below fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    seen = running();
    if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  if (seen) ConfirmStatusCancel(request);
  worker.join();
  // Cleared only after the worker has joined, so the flag covers the whole operation.
  request.zipRunning = 0;
  EXPECT_TRUE(seen) << "the zip operation was never seen running";
  return result;
}

TEST(Zip, ConfirmedCancelStopsARunningExtractionAndCompressionAndLeavesNoPart) {
  test::TempDir dir;
  std::string error;

  // Extraction: one large entry, cancelled while its temporary file is being written.
  fs::path archive = dir.path() / "large.zip";
  // 64 MiB (64 << 20 bytes) makes the write long enough to be caught while its .unzip-tmp file
  // exists.
  MakeZip(archive, {{"big.bin", std::string(size_t{64} << 20, 'x')}});
  fs::path out = dir.path() / "out";
  fs::create_directories(out);
  {
    StatusRequest request;
    int code = CancelWhenRunning([&] { return ExtractZip(archive.string(), out.string(), error); },
                                 [&] { return FolderHasFileNamed(out, ".unzip-tmp"); }, request);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(error, ZipErrorText(ZIP_ERR_USER_BREAK));
    // The request records the confirmed cancel as 1.
    EXPECT_EQ(request.cancelled.load(), 1);
    EXPECT_TRUE(fs::is_empty(out)) << "a cancelled extraction leaves neither the entry nor its temporary file";
  }
  // The cancel belonged to that operation: the next extraction runs to its end.
  ASSERT_EQ(ExtractZip(archive.string(), out.string(), error), 0) << error;
  // The cancel did not stay set: all 64 MiB are written this time.
  EXPECT_EQ(fs::file_size(out / "big.bin"), size_t{64} << 20);

  // Compression: data that does not compress, cancelled while the archive is being written.
  fs::path source = dir.path() / "random.bin";
  {
    // The fixed seed 7 gives the same data on every run. Random bytes barely compress, so the
    // close spends its time writing.
    std::mt19937_64 random(7);
    std::string data(size_t{48} << 20, '\0');
    // Fills 8 bytes per draw; 48 << 20 is a multiple of 8, so no tail is left at zero.
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
      const uint64_t value = random();
      std::memcpy(&data[i], &value, 8);
    }
    WriteFile(source, data);
  }
  fs::path backups = dir.path() / "backups";
  fs::create_directories(backups);
  fs::path zip = backups / "backup.zip";
  // The poll below treats a file in backups whose name contains backup.zip as the sign that
  // CloseZipFile is writing.
  ASSERT_EQ(CreateZipFile(zip.string(), error), 0) << error;
  ASSERT_EQ(AddFileToZip(source.string(), "random.bin", error), 0) << error;
  {
    StatusRequest request;
    int code = CancelWhenRunning([&] { return CloseZipFile(error); },
                                 [&] { return FolderHasFileNamed(backups, "backup.zip"); }, request);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(error, ZipErrorText(ZIP_ERR_USER_BREAK));
    EXPECT_TRUE(fs::is_empty(backups)) << "a cancelled backup leaves neither the archive nor a temporary file";
  }
}

TEST(Zip, BackupCommentLayout) {
  // The prefix is followed by 2024 12 31 23 59 59 as 14 digits, then 300000 zero-padded to ten
  // digits: 0000300000.
  EXPECT_EQ(ComposeBackupComment(2024, 12, 31, 23, 59, 59, 300000),
            "Morvelandium Backup File: 9457612202412312359590000300000");
}

TEST(Crc32, StandardCheckValueAndPiecewiseUpdate) {
  const std::string text = "123456789";
  // 0xCBF43926 is the standard CRC-32 check value for "123456789".
  EXPECT_EQ(Crc32Update(0, text.data(), text.size()), 0xCBF43926u);
  uint32_t crc = Crc32Update(0, text.data(), 4);
  // Passing the previous result continues the checksum: 4 bytes and then 5 give the same value as
  // all 9 at once.
  crc = Crc32Update(crc, text.data() + 4, 5);
  EXPECT_EQ(crc, 0xCBF43926u);
  // A null pointer with length 5 returns 0, and an empty buffer leaves 0 unchanged.
  EXPECT_EQ(Crc32Update(0, nullptr, 5), 0u);
  EXPECT_EQ(Crc32Update(0, "", 0), 0u);
  std::string big(1000, 'z');
  uint32_t whole = Crc32Update(0, big.data(), big.size());
  uint32_t parts = 0;
  // In 37-byte steps, 27 full pieces cover 999 bytes and the last piece is 1 byte.
  for (size_t i = 0; i < big.size(); i += 37) parts = Crc32Update(parts, big.data() + i, std::min<size_t>(37, big.size() - i));
  EXPECT_EQ(whole, parts);
}

}  // namespace
}  // namespace mv
