#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/StatusDialog.h"
#include "exchange/ExchangeTestTools.h"
#include "exchange/ZipArchive.h"
#include "support/TestSeams.h"

namespace mv {
namespace {
namespace fs = std::filesystem;
using test::Quoted;
using test::ReadWhole;
using test::RunCommand;
using test::WriteWhole;

// What Python's zipfile finds in a zip: the comment, then per entry its name and contents,
// after its own CRC check of every entry (testzip).
std::string PythonView(const fs::path& zip) {
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "bad = z.testzip()\n"
      "print('bad' if bad else 'crc ok')\n"
      "print(z.comment.decode('latin-1'))\n"
      "for i in z.infolist(): print(i.filename + '=' + z.read(i).decode('latin-1'))\n";
  return RunCommand("python3 -c " + Quoted(script) + " " + Quoted(zip) + " 2>&1").output;
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string data(size, '\0');
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const uint64_t value = random();
    std::memcpy(&data[i], &value, 8);
  }
  return data;
}

struct RawEntry {
  std::string name;
  std::string data;
  bool link = false;
};

// A zip made directly with libzip, so that entries can carry names the writer never makes.
void MakeRawZip(const fs::path& path, const std::vector<RawEntry>& entries) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  for (const RawEntry& e : entries) {
    zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    zip_int64_t index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
    ASSERT_GE(index, 0) << e.name;
    if (e.link) {
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
  }
  ASSERT_EQ(zip_close(za), 0);
}

// Every file below a folder, as paths relative to it.
std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(folder)) {
    out.push_back(fs::relative(e.path(), folder).generic_string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ZipArchive, OutsideReadersOpenWhatTheWriterWritesAndFindItsComment) {
  test::TempDir dir;
  WriteWhole(dir.path() / "data/Morvelandium.dat", "1\tline\t\r\n");
  WriteWhole(dir.path() / "data/system/cfg.dbf", "cfg table");
  WriteWhole(dir.path() / "data/system/sub/deep.txt", "deep");
  WriteWhole(dir.path() / "data/system/skip.tmp", "no");
  const fs::path zip = dir.path() / "out.mve";
  WriteWhole(zip, "an older file at the path");

  ZipWriter writer;
  std::string error;
  ASSERT_EQ(writer.Create(zip.string(), error), 0) << error;
  ASSERT_EQ(writer.AddFile((dir.path() / "data/Morvelandium.dat").string(), "Morvelandium.dat", error), 0);
  ASSERT_EQ(writer.AddWildcard((dir.path() / "data/system/*.dbf").string(), (dir.path() / "data").string(), error, 0),
            0);
  ASSERT_EQ(writer.AddWildcard((dir.path() / "data/system/sub/*.*").string(), (dir.path() / "data").string(), error,
                               1),
            0);
  ASSERT_EQ(writer.AddFile((dir.path() / "data/nothing").string(), "x", error), 1);
  EXPECT_EQ(error, "Unable to open compressed file.");
  ASSERT_EQ(writer.CloseWithBackupComment(error), 0) << error;

  const test::CommandResult check = RunCommand("unzip -t " + Quoted(zip) + " 2>&1");
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("No errors detected"), std::string::npos) << check.output;
  const test::CommandResult comment = RunCommand("unzip -z " + Quoted(zip));
  EXPECT_NE(comment.output.find("Morvelandium Backup File: 9457612"), std::string::npos) << comment.output;

  const std::string view = PythonView(zip);
  EXPECT_EQ(view.substr(0, view.find('\n')), "crc ok") << view;
  EXPECT_NE(view.find("Morvelandium.dat=1\tline\t\r\n"), std::string::npos) << view;
  EXPECT_NE(view.find("system/cfg.dbf=cfg table"), std::string::npos) << view;
  EXPECT_NE(view.find("system/sub/deep.txt=deep"), std::string::npos) << view;
  EXPECT_EQ(view.find("skip.tmp"), std::string::npos) << view;
  // The comment: magic, UTC stamp (14 digits), version padded to 10 digits.
  const size_t at = view.find("Morvelandium Backup File: 9457612");
  ASSERT_NE(at, std::string::npos);
  const std::string tail = view.substr(at + 33, view.find('\n', at) - at - 33);
  EXPECT_EQ(tail.size(), 24u) << tail;
  EXPECT_EQ(tail.find_first_not_of("0123456789"), std::string::npos) << tail;

  // The reader finds the same comment; a zip without one and a missing file give "".
  ZipReader reader;
  std::string text = "stale";
  ASSERT_EQ(reader.ReadComment(zip.string(), text, error), 0);
  EXPECT_EQ(text.rfind("Morvelandium Backup File: 9457612", 0), 0u);
  text = "stale";
  EXPECT_EQ(reader.ReadComment((dir.path() / "missing.zip").string(), text, error), 1);
  EXPECT_EQ(text, "");
  EXPECT_EQ(error, "Unable to open compressed file.");

  // A comment longer than 100 characters is read back cut to 100.
  ZipWriter second;
  ASSERT_EQ(second.Create((dir.path() / "long.zip").string(), error), 0);
  ASSERT_EQ(second.AddFile((dir.path() / "data/system/cfg.dbf").string(), "cfg.dbf", error), 0);
  ASSERT_EQ(second.CloseWithComment(std::string(150, 'c'), error), 0) << error;
  EXPECT_EQ(RunCommand("unzip -t " + Quoted(dir.path() / "long.zip") + " >/dev/null 2>&1").status, 0);
  ASSERT_EQ(reader.ReadComment((dir.path() / "long.zip").string(), text, error), 0);
  EXPECT_EQ(text, std::string(100, 'c'));

  // Closed without a comment: an empty one.
  ZipWriter plain;
  ASSERT_EQ(plain.Create((dir.path() / "plain.zip").string(), error), 0);
  ASSERT_EQ(plain.AddFile((dir.path() / "data/system/cfg.dbf").string(), "system\\cfg.dbf", error), 0);
  ASSERT_EQ(plain.Close(error), 0) << error;
  ASSERT_EQ(reader.ReadComment((dir.path() / "plain.zip").string(), text, error), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(RunCommand("unzip -Z1 " + Quoted(dir.path() / "plain.zip")).output, "system/cfg.dbf\n");
}

TEST(ZipArchive, ExtractionRefusesEveryEntryThatLeavesTheTargetAndWritesNothing) {
  struct Case {
    const char* what;
    RawEntry bad;
  };
  const Case cases[] = {
      {"absolute name", {"/tmp/evil.txt", "x"}},
      {"drive letter", {"C:/evil.txt", "x"}},
      {"drive letter with backslash", {"C:\\evil.txt", "x"}},
      {"parent folder", {"../evil.txt", "x"}},
      {"parent folder deeper in", {"sub/../../evil.txt", "x"}},
      {"parent folder with backslashes", {"sub\\..\\..\\evil.txt", "x"}},
      {"link entry", {"link", "/etc", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path zip = dir.path() / "bad.zip";
    // A harmless entry first: it must not be written either.
    MakeRawZip(zip, {{"good.txt", "good"}, c.bad});
    const fs::path target = dir.path() / "target";
    fs::create_directories(target);
    ZipReader reader;
    std::string error;
    EXPECT_EQ(reader.Extract(zip.string(), target.string(), error), 1);
    EXPECT_EQ(reader.lastCode(), ZIP_ERR_UNSAFE_ENTRY);
    EXPECT_NE(error.find("Unsafe entry"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_EQ(FilesBelow(dir.path()), (std::vector<std::string>{"bad.zip", "target"}));
  }
}

// A zip written by Python's zipfile: `count` entries of `size` zero bytes each, deflated. With
// `declare` the sizes its headers declare are patched to that many bytes.
void MakeZerosZip(const fs::path& zip, int count, size_t size, long declare = -1) {
  const std::string script = R"PY(
import sys, struct, zipfile
path, count, size, declare = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
z = zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED);
for i in range(count):
    z.writestr('zeros%d.bin' % i, bytes(size))
z.close()
if declare >= 0:
    data = bytearray(open(path, 'rb').read())
    # The uncompressed size of every local header and every central directory record.
    for signature, offset in ((b'PK\x03\x04', 22), (b'PK\x01\x02', 24)):
        at = data.find(signature)
        while at >= 0:
            struct.pack_into('<I', data, at + offset, declare)
            at = data.find(signature, at + 4)
    open(path, 'wb').write(data)
)PY";
  const test::CommandResult r = RunCommand("/usr/bin/python3 -c " + Quoted(script) + " " + Quoted(zip) + " " +
                                           std::to_string(count) + " " + std::to_string(size) + " " +
                                           std::to_string(declare) + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
}

// The largest file below a folder.
uintmax_t LargestFileBelow(const fs::path& folder) {
  uintmax_t largest = 0;
  for (auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) largest = std::max(largest, e.file_size());
  }
  return largest;
}

TEST(ZipArchive, ExtractionStopsWhereTheBytesWrittenPassTheTotalOrTheRatio) {
  struct Case {
    const char* what;
    int count;
    size_t size;
    long declare;
    uint64_t maxTotal, maxRatio, allowance;
    int code;
  };
  const Case cases[] = {
      {"within both limits", 2, 100000, -1, 1 << 20, 100, 1 << 20, ZIP_OK},
      {"past the total", 3, 1 << 20, -1, 2 << 20, 100000, 64 << 20, ZIP_ERR_TOO_LARGE},
      {"past the total in one entry", 1, 4 << 20, -1, 1 << 20, 100000, 64 << 20, ZIP_ERR_TOO_LARGE},
      {"past the ratio", 1, 8 << 20, -1, 1ull << 36, 100, 64 << 10, ZIP_ERR_TOO_LARGE},
      {"the ratio only past its allowance", 1, 1 << 20, -1, 1ull << 36, 100, 2 << 20, ZIP_OK},
      // The headers declare 10 bytes; what is written is counted.
      {"declared sizes that lie", 1, 5000, 10, 1000, 100000, 64 << 20, ZIP_ERR_TOO_LARGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path zip = dir.path() / "bomb.zip";
    MakeZerosZip(zip, c.count, c.size, c.declare);
    const fs::path target = dir.path() / "target";
    fs::create_directories(target);
    ZipControl control;
    control.maxTotalBytes = c.maxTotal;
    control.maxRatio = c.maxRatio;
    control.ratioAllowance = c.allowance;
    std::string error;
    const int code = ExtractZipArchive(zip.string(), target.string(), true, control, error);
    if (c.code == ZIP_OK) {
      EXPECT_EQ(code, ZIP_OK) << error;
      EXPECT_EQ(FilesBelow(target).size(), static_cast<size_t>(c.count));
      continue;
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(error, "The compressed file expands beyond the size allowed.");
    // Never more written than the limit allows.
    EXPECT_LE(LargestFileBelow(target), std::min<uint64_t>(c.maxTotal, std::max<uint64_t>(c.allowance, fs::file_size(zip) * c.maxRatio)));
    for (const std::string& name : FilesBelow(target)) EXPECT_EQ(name.find("unzip-tmp"), std::string::npos) << name;
  }
}

TEST(ZipArchive, ExtractionRefusesToFollowALinkInTheTarget) {
  test::TempDir dir;
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside);
  const fs::path target = dir.path() / "target";
  fs::create_directories(target);
  fs::create_directory_symlink(outside, target / "sub");
  MakeRawZip(dir.path() / "a.zip", {{"sub/planted.txt", "x"}});
  ZipReader reader;
  std::string error;
  EXPECT_EQ(reader.Extract((dir.path() / "a.zip").string(), target.string(), error), 1);
  EXPECT_EQ(reader.lastCode(), ZIP_ERR_UNSAFE_ENTRY);
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST(ZipArchive, ExtractionReportsProgressAndKeepsExistingFilesWhenAsked) {
  test::TempDir dir;
  const fs::path zip = dir.path() / "a.zip";
  MakeRawZip(zip, {{"a.txt", "new a"}, {"win\\b.txt", "b"}, {"c/d/e.txt", "e"}, {"empty/", ""}});
  const fs::path target = dir.path() / "t";
  WriteWhole(target / "a.txt", "old a");

  ZipReader reader;
  std::vector<double> seen;
  reader.SetProgress([&](double done) { seen.push_back(done); });
  std::string error;
  ASSERT_EQ(reader.ExtractNoOverwrite(zip.string(), target.string(), error), 0) << error;
  EXPECT_EQ(ReadWhole(target / "a.txt"), "old a");
  EXPECT_EQ(ReadWhole(target / "win/b.txt"), "b");
  EXPECT_EQ(ReadWhole(target / "c/d/e.txt"), "e");
  EXPECT_TRUE(fs::is_directory(target / "empty"));
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 1.0);
  // No temporary file stays behind.
  for (const std::string& name : FilesBelow(target)) EXPECT_EQ(name.find("unzip-tmp"), std::string::npos) << name;

  ASSERT_EQ(reader.Extract(zip.string(), target.string(), error), 0) << error;
  EXPECT_EQ(ReadWhole(target / "a.txt"), "new a");

  EXPECT_EQ(reader.Extract((dir.path() / "none.zip").string(), target.string(), error), 1);
  EXPECT_EQ(error, "Unable to open compressed file.");
  EXPECT_EQ(reader.Extract(zip.string(), (dir.path() / "nofolder").string(), error), 1);
  EXPECT_EQ(error, "Target directory does not exist.");
}

TEST(ZipArchive, CancelMidCompressReturnsUserBreakAndLeavesNoFile) {
  test::TempDir dir;
  WriteWhole(dir.path() / "src/one.bin", RandomBytes(size_t{3} << 20, 1));
  WriteWhole(dir.path() / "src/two.bin", RandomBytes(size_t{3} << 20, 2));
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);

  ZipWriter writer;
  std::string error;
  ASSERT_EQ(writer.Create((out / "backup.mvb").string(), error), 0);
  ASSERT_EQ(writer.AddWildcard((dir.path() / "src/*.*").string(), (dir.path() / "src").string(), error, 0), 0);
  // Cancelled part way, from the progress report of the working thread itself.
  double cancelledAt = -1;
  writer.SetProgress([&](double done) {
    if (cancelledAt < 0 && done > 0.0 && done < 1.0) {
      cancelledAt = done;
      writer.Cancel();
    }
  });
  EXPECT_EQ(writer.CloseWithBackupComment(error), 1);
  EXPECT_GT(cancelledAt, 0.0);
  EXPECT_EQ(writer.lastCode(), 8);
  EXPECT_EQ(error, "User break;");
  EXPECT_TRUE(fs::is_empty(out)) << "neither the zip nor a temporary file is left";
}

TEST(ZipArchive, EachOperationHasItsOwnCancel) {
  test::TempDir dir;
  WriteWhole(dir.path() / "a.txt", "a");
  std::string error;

  // Two writers at once, on two threads: cancelling one leaves the other alone.
  ZipWriter backup;
  ZipWriter exported;
  ASSERT_EQ(backup.Create((dir.path() / "backup.mvb").string(), error), 0);
  ASSERT_EQ(exported.Create((dir.path() / "export.mve").string(), error), 0);
  std::string backupError;
  std::string exportError;
  ASSERT_EQ(backup.AddFile((dir.path() / "a.txt").string(), "a.txt", backupError), 0);
  ASSERT_EQ(exported.AddFile((dir.path() / "a.txt").string(), "Morvelandium.dat", exportError), 0);
  backup.Cancel();
  int backupResult = -1;
  int exportResult = -1;
  std::thread first([&] { backupResult = backup.CloseWithBackupComment(backupError); });
  std::thread second([&] { exportResult = exported.CloseWithBackupComment(exportError); });
  first.join();
  second.join();
  EXPECT_EQ(backupResult, 1);
  EXPECT_EQ(backup.lastCode(), ZIP_ERR_USER_BREAK);
  EXPECT_FALSE(fs::exists(dir.path() / "backup.mvb"));
  EXPECT_EQ(exportResult, 0) << exportError;
  EXPECT_TRUE(fs::exists(dir.path() / "export.mve"));

  // The process-wide cancel of the older calls does not reach an object.
  CancelZipOperation();
  ZipReader reader;
  ASSERT_EQ(reader.Extract((dir.path() / "export.mve").string(), (dir.path()).string(), error), 0) << error;
  EXPECT_EQ(ReadWhole(dir.path() / "Morvelandium.dat"), "a");

  // A status box's Cancel reaches the operation that watches its flag.
  StatusRequest request;
  ZipReader watched;
  watched.WatchCancelFlag(&request.cancelled);
  request.cancelled = 1;
  EXPECT_EQ(watched.Extract((dir.path() / "export.mve").string(), dir.path().string(), error), 1);
  EXPECT_EQ(watched.lastCode(), ZIP_ERR_USER_BREAK);
}

TEST(ZipArchive, ErrorTextsOfEveryCode) {
  const char* const texts[] = {
      "The compressed file could not be read.",
      "The compressed file contains and old compression method and could not be read.",
      "Unable to read from compressed file.",
      "Unable to open compressed file.",
      "Unable to write to file.",
      "Unable to create new file.",
      "Error in compression function.",
      "User break;",
      "File already exists.",
      "Unable to delete old compressed file.",
      "Unable to rename temporary file.",
      "Unable to create temporary file.",
      "Target directory does not exist.",
      "Unable to open temporary file.",
      "The last volume of a spanned compression set is required.",
      "Unable to find a volume of the spanned compression file.",
  };
  for (int code = 1; code <= 16; ++code) EXPECT_EQ(ZipErrorText(code), texts[code - 1]) << code;
  EXPECT_EQ(ZipErrorText(0), "Undefined compression error: 0");
  EXPECT_EQ(ZipErrorText(17), "Undefined compression error: 17");
  EXPECT_EQ(ZipErrorText(-1), "Undefined compression error: -1");
}

TEST(ZipArchive, Crc32EqualsZlibOnRandomBuffersAndAcrossCalls) {
  test::TempDir dir;
  const std::string data = RandomBytes(100003, 9);
  WriteWhole(dir.path() / "data.bin", data);
  // zlib's value of the whole buffer and of its prefixes of these lengths, from Python.
  const size_t cuts[] = {0, 1, 7, 8, 9, 63, 4096, 100003};
  std::string script = "import sys, zlib\nd = open(sys.argv[1], 'rb').read()\n";
  for (size_t cut : cuts) script += "print(zlib.crc32(d[:" + std::to_string(cut) + "]))\n";
  const test::CommandResult python = RunCommand("python3 -c " + Quoted(script) + " " + Quoted(dir.path() / "data.bin"));
  ASSERT_EQ(python.status, 0);
  std::istringstream lines(python.output);
  for (size_t cut : cuts) {
    uint64_t expected = 0;
    lines >> expected;
    EXPECT_EQ(Crc32Update(0, data.data(), cut), expected) << cut;
    // The same value from two calls split anywhere.
    const size_t half = cut / 3;
    EXPECT_EQ(Crc32Update(Crc32Update(0, data.data(), half), data.data() + half, cut - half), expected) << cut;
  }
  EXPECT_EQ(Crc32Update(12345, nullptr, 10), 0u);
}

}  // namespace
}  // namespace mv
